/*
 * Drives a search page: the history list with its deletions, the hot tags and the keyword box.
 * Calls to querySearchHistoryList share one running load through historyLoad; _runHistoryLoad
 * completes that shared result, and _loadHistory repeats the request when a refresh arrived
 * meanwhile. historyGeneration marks answers as out of date, while deletedIds keeps deleted
 * entries out of later ones. Once dispose() has run, answers are no longer shown and new history
 * loads and deletions do nothing.
 */
#include "vm/search/search_main_view_model.h"

#include "repository/home_repository.h"
#include "repository/search_repository.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "widget/text_editing_controller.h"

#include "json/json.h"

#include <QWidget>

#include <exception>

SearchMainViewModel::SearchMainViewModel(QObject *parent)
    : QObject(parent), keywordController(new TextEditingController(this)) {}

SearchMainViewModel::~SearchMainViewModel() = default;

QCoro::Task<> SearchMainViewModel::querySearchHistoryList(QPointer<QWidget> context, bool refresh) {
    if (isDisposed)
        co_return;
    if (!historyLoad) {
        ++historyGeneration;
        const SharedResult<> load;
        // Stored before the load starts: one that finished at once would otherwise find nothing to
        // reset, and later calls would join a load already over.
        historyLoad = load;
        startDetached(_runHistoryLoad(context, load));
        co_await load.result();
        co_return;
    }
    if (refresh) {
        // No second request starts here. If the running pass began at generation 1, this makes it
        // 2, its answer is dropped, and the pending flag sends the loop round again. Several
        // refreshes during one pass cost one repeat.
        ++historyGeneration;
        historyRefreshPending = true;
    }
    // A copy is awaited because _runHistoryLoad clears historyLoad before it completes the result.
    const SharedResult<> running = *historyLoad;
    co_await running.result();
}

QCoro::Task<> SearchMainViewModel::_runHistoryLoad(QPointer<QWidget> context, SharedResult<> load) {
    const QPointer<SearchMainViewModel> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> loading = _loadHistory(context);
        co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The load is over, however it ended: the next call starts a new one.
    if (self && historyLoad && historyLoad->sameAs(load))
        historyLoad.reset();
    // Done even when the view model is gone, so the waiting callers are released. Since
    // historyLoad was cleared first, a caller that asks again from here starts a new load.
    if (failure)
        load.setError(failure);
    else
        load.setValue();
}

// Keeps the server's order and the first entry of each id: ids 7, 8, 7 with 8 deleted give a
// single 7. Entries without an id are left out; deleteSearchHistory could not remove them.
QList<SearchResultBean> SearchMainViewModel::shownHistory(const QList<SearchResultBean> &answer) const {
    QList<SearchResultBean> shown;
    QSet<QString> seen;
    for (const SearchResultBean &entry : answer) {
        if (!entry.id || entry.id->isEmpty() || deletedIds.contains(*entry.id) || seen.contains(*entry.id))
            continue;
        seen.insert(*entry.id);
        shown << entry;
    }
    return shown;
}

QCoro::Task<> SearchMainViewModel::_loadHistory(QPointer<QWidget> context) {
    const QPointer<SearchMainViewModel> self(this);
    while (!isDisposed && context) {
        // Cleared before the request goes out; clearing it after the answer would lose a refresh
        // that came during the wait.
        historyRefreshPending = false;
        const quint64 generation = historyGeneration;
        try {
            qy::ordered_json query = qy::ordered_json::object();
            query["SkipCount"] = historySkipCount;
            query["MaxResultCount"] = kHistoryPageSize;
            SearchRepository repository;
            QCoro::Task<QList<SearchResultBean>> asking =
                repository.querySearchHistoryListData(context.data(), std::move(query));
            const QList<SearchResultBean> answer = co_await std::move(asking);
            if (!self)
                co_return;
            // An empty answer leaves the shown list alone, but a filled one whose entries are all
            // filtered out does empty it.
            if (!isDisposed && generation == historyGeneration && !answer.isEmpty()) {
                historyList = shownHistory(answer);
                emit changed();
            }
        } catch (...) {
            // The repository's loading box is gone already; the list stays as it was, without a message.
            LogUtils::log(QStringLiteral("SearchMainViewModel history load failed: ") +
                          LogUtils::errorText(std::current_exception()));
            if (!self)
                co_return;
        }
        // A failed pass gets here too, so a refresh that is pending still has its request sent.
        if (!historyRefreshPending || isDisposed || !context)
            break;
    }
}

QCoro::Task<> SearchMainViewModel::deleteSearchHistory(QPointer<QWidget> context, int index) {
    if (isDisposed || index < 0 || index >= historyList.size())
        co_return;
    const std::optional<QString> id = historyList[index].id;
    if (!id || id->isEmpty() || deletingIds.contains(*id))
        co_return;
    // The id is copied because the index may point to another entry, or to none, once the wait is
    // over.
    const QString deleting = *id;
    deletingIds.insert(deleting);
    const QPointer<SearchMainViewModel> self(this);
    std::optional<bool> deleted;
    try {
        SearchRepository repository;
        QCoro::Task<bool> asking = repository.deleteSearchHistory(context.data(), deleting);
        deleted = co_await std::move(asking);
    } catch (...) {
        LogUtils::log(QStringLiteral("SearchMainViewModel delete failed: ") +
                      LogUtils::errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    if (!isDisposed) {
        // A false answer and a raised error, which leaves deleted empty, both end in the failure
        // toast.
        if (deleted.value_or(false)) {
            // A history answer already on its way may still hold this entry; shownHistory uses the
            // set to keep it from coming back.
            deletedIds.insert(deleting);
            // The list may be a newer one than the one tapped: every entry of the id goes.
            historyList.removeIf([&deleting](const SearchResultBean &entry) { return entry.id == deleting; });
            emit changed();
        } else {
            AppUtils::instance().showToast(QStringLiteral("删除失败"));
        }
    }
    // Released after a failure as well, so the deletion can be tried again.
    deletingIds.remove(deleting);
}

void SearchMainViewModel::cleanInputKeyword() {
    keywordController->setText(QString());
    emit changed();
}

QCoro::Task<> SearchMainViewModel::querySearchHotTags() {
    const QPointer<SearchMainViewModel> self(this);
    qy::ordered_json query = qy::ordered_json::object();
    query["SkipCount"] = 0;
    query["MaxResultCount"] = kHotTagCount;
    QList<RecommendHotTagBean> tags;
    try {
        HomeRepository repository;
        QCoro::Task<QList<RecommendHotTagBean>> asking = repository.queryHomeRecommendHotTags(std::move(query));
        tags = co_await std::move(asking);
    } catch (...) {
        // An answer the parser refuses leaves the tags as they were.
        LogUtils::log(QStringLiteral("SearchMainViewModel hot tags failed: ") +
                      LogUtils::errorText(std::current_exception()));
    }
    if (!self || isDisposed)
        co_return;
    if (!tags.isEmpty())
        hotTagList.append(tags);
    // Emitted after a failed or empty answer too, with the tags unchanged.
    emit changed();
}

void SearchMainViewModel::dispose() {
    if (isDisposed)
        return;
    // The object may live on after this, which is why the coroutines test isDisposed besides their
    // QPointer.
    isDisposed = true;
    ++historyGeneration;
    keywordController->bind(nullptr);
}
