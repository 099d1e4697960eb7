#pragma once

#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

// Where a paged list stands. With no rows: waiting for its first page, its first page failed, or it has no rows
// at all. With rows: more may follow, the next page failed, or the list is complete.
enum class PagingStatus { loadingFirstPage, firstPageError, noItemsFound, ongoing, subsequentPageError, completed };
QString toString(PagingStatus status);

// The state of a paged list without its rows: the key of the page to ask for next (none once the list is
// complete), the error of the last request, and the request that runs. Keys are ints the page chooses (a page
// index, or a skip offset); the first is 0. One request runs at a time; every request gets a generation of its
// own, and an answer counts only while its generation is the running one, so answers to a request that a
// refresh replaced, or to a list that is gone, drop themselves.
class PagingControllerBase : public QObject {
    Q_OBJECT
public:
    static constexpr int firstKey = 0;

    explicit PagingControllerBase(QObject *parent = nullptr) : QObject(parent) {}

    virtual int itemCount() const = 0;
    std::optional<int> nextKey() const { return _nextKey; }
    const std::optional<QString> &error() const { return _error; }
    PagingStatus status() const;
    bool isRequestRunning() const { return _running != 0; }
    // Whether the list holds a row list: a page was appended since it was made, refreshed or reset (a first page
    // without rows gives an empty row list). A list waiting for its first page, or whose first page failed, has
    // none; replacing the rows does not change this.
    bool hasRowList() const { return _hasRowList; }
    // The key of the request that runs, if one does.
    std::optional<int> runningKey() const;
    // Whether an answer of the request with this generation still counts.
    bool isCurrentRequest(quint64 generation) const { return generation != 0 && generation == _running; }

    // Asks for the first page while the list has no rows and waits for one; nothing while that request runs.
    bool requestFirstPageIfWaiting();
    // Asks for the next key while more rows may follow; never while a request runs, after the end or after an
    // error.
    bool requestNextPage();

    // Drops the rows and the error and asks for the first key again. A refresh while the first page is being
    // asked for starts no second request: that request's answer is the fresh list.
    void refresh();
    // Drops the rows, the error and the running request (whose answer then drops itself) and waits for the first
    // page again, asking for nothing: the list asks for it when it is shown. For lists whose query changed, where
    // an answer already on its way belongs to the old query.
    void reset();
    // Clears the error and asks for the key that failed once more.
    void retryLastFailedRequest();
    // The running request failed; rows and the next key stay, so a retry asks the same key again.
    void setError(QString error);
    // The running request ends without an answer (its answer no longer fits what the list shows): rows, key and
    // error stay as they were, and a list still waiting for that page asks for it again.
    void abandonRunningRequest();

signals:
    // The status, the key or the error changed, or the rows did from firstChangedItem on (-1: rows untouched).
    void changed(int firstChangedItem);

protected:
    virtual bool hasListener() const = 0;
    // Hands the key to the listener as a request of this generation.
    virtual void startRequest(int key, quint64 generation) = 0;
    virtual void clearItems() = 0;
    // An answer ends the running request and, with rows, says where the next page starts.
    void answered(std::optional<int> nextKey, int firstChangedItem);

private:
    bool _request(int key);

    std::optional<int> _nextKey = firstKey;
    std::optional<QString> _error;
    bool _hasRowList = false;
    quint64 _generation = 0;
    quint64 _running = 0; // the running request's generation; 0 when none runs
    int _runningKey = 0;
};

template <class Item> class PagingController;

// One page asked of the page-request listener. It answers through the controller only while it is still the
// running request of a controller that still exists: an answer after a refresh, or after the owner (and the
// controller it owns) is gone, is dropped, and the answering methods say so by returning false.
//
// A fetcher is a coroutine of the controller's owner, which keeps the controller as a member or a child, so
// the controller lives exactly as long as the owner. After every co_await the fetcher returns unless
// isCurrent(): then the owner, its controller and this request are all still there, and `this` may be used.
//
//     QCoro::Task<> SomeViewModel::_fetchPage(PageRequest<AlbumBean> request) {
//         QCoro::Task<NetResult> asking = AppNet::instance().get(path, {}, pageQuery(request.key, kPageSize));
//         const NetResult answer = co_await std::move(asking);
//         if (!request.isCurrent())
//             co_return; // the page closed, or a refresh replaced this request
//         ...
//     }
template <class Item> class PageRequest {
public:
    PageRequest() = default;
    PageRequest(PagingController<Item> *controller, int key, quint64 generation)
        : key(key), _controller(controller), _generation(generation) {}

    int key = PagingControllerBase::firstKey;

    bool isCurrent() const { return _controller && _controller->isCurrentRequest(_generation); }
    quint64 generation() const { return _generation; }

    bool appendPage(QList<Item> items, int nextKey) {
        if (!isCurrent())
            return false;
        _controller->appendPage(std::move(items), nextKey);
        return true;
    }
    bool appendLastPage(QList<Item> items) {
        if (!isCurrent())
            return false;
        _controller->appendLastPage(std::move(items));
        return true;
    }
    // For page-index keys: a page at least pageSize long is appended with the next index; a shorter one ends
    // the list.
    bool appendIndexedPage(QList<Item> items, int pageSize) {
        if (items.size() >= pageSize)
            return appendPage(std::move(items), key + 1);
        return appendLastPage(std::move(items));
    }
    bool setError(QString error) {
        if (!isCurrent())
            return false;
        _controller->setError(std::move(error));
        return true;
    }
    // Drops the answer: the list stays as it was and asks for the page again when it still waits for it.
    bool abandon() {
        if (!isCurrent())
            return false;
        _controller->abandonRunningRequest();
        return true;
    }

private:
    QPointer<PagingController<Item>> _controller;
    quint64 _generation = 0;
};

// A paged list's rows and state. The page registers one page-request listener, a coroutine that fetches the
// key of the request it is given and answers through it; the list view asks for keys as the list needs them.
template <class Item> class PagingController : public PagingControllerBase {
public:
    using Request = PageRequest<Item>;
    using Listener = std::function<QCoro::Task<>(Request)>;

    explicit PagingController(QObject *parent = nullptr) : PagingControllerBase(parent) {}

    // The one listener; a new one replaces it. A list already waiting for a page asks again.
    void setPageRequestListener(Listener listener) {
        _listener = std::move(listener);
        emit changed(-1);
    }

    const QList<Item> &items() const { return _items; }
    int itemCount() const override { return int(_items.size()); }

    // Answers the running request, whichever it is. Fetchers answer through their request instead.
    void appendPage(QList<Item> items, int nextKey) {
        const int from = itemCount();
        _items.append(std::move(items));
        answered(nextKey, from);
    }
    void appendLastPage(QList<Item> items) {
        const int from = itemCount();
        _items.append(std::move(items));
        answered(std::nullopt, from);
    }
    // Replaces the rows, keeping the next key, the error and a running request; asks for nothing.
    void setItems(QList<Item> items) {
        _items = std::move(items);
        emit changed(0);
    }

protected:
    bool hasListener() const override { return bool(_listener); }
    void startRequest(int key, quint64 generation) override {
        startDetached(_run(_listener, Request(this, key, generation)));
    }
    void clearItems() override { _items.clear(); }

private:
    // The listener is copied into the coroutine, so a listener replaced meanwhile does not pull its captures
    // from under a running fetch. An exception that escapes the fetch fails its request (the list shows the
    // error and can retry) and then reaches the guarded context.
    static QCoro::Task<> _run(Listener listener, Request request) {
        std::exception_ptr escaped;
        try {
            QCoro::Task<> fetching = listener(request);
            co_await std::move(fetching);
        } catch (...) {
            escaped = std::current_exception();
        }
        if (escaped) {
            request.setError(LogUtils::errorText(escaped));
            std::rethrow_exception(escaped);
        }
    }

    QList<Item> _items;
    Listener _listener;
};
