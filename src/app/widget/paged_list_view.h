#pragma once

#include "widget/paging_controller.h"
#include "widget/virtual_list_view.h"

#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// Where a row stands, for a delegate's height and binding. width is the list's, and landscape says whether
// the window is wider than it is tall.
struct PagedRowPlace {
    int index = 0;
    int count = 0;
    int width = 0;
    bool landscape = false;
    bool isLast() const { return index + 1 == count; }
};

// How a paged list draws its items: a row widget made once and bound to item after item as the list
// scrolls, and each row's height from its item and place alone (no text is laid out to find it).
template <class Item> struct PagedRowDelegate {
    std::function<QWidget *(QWidget *parent)> createRow;
    std::function<void(QWidget *row, const Item &item, const PagedRowPlace &place)> bindRow;
    std::function<int(const Item &item, const PagedRowPlace &place)> rowHeight;
};

// The list of a PagingController: its rows, built only in view and recycled as it scrolls, and a view for each
// state of the list. With no rows, the state view fills the list: first-page loading (a spinner), the
// first-page error or the empty list (the page's texts). After the rows comes one row: the next page loading
// (a spinner), its error (a tap, Enter or Space retries it) or the end of the list. A page may replace any of
// these views.
//
// The list asks its controller for the first page whenever it is shown waiting for one, and for the next key
// once its last row comes within one view height of the view's bottom, at once while the rows do not fill the
// view.
class PagedListView : public VirtualListView {
    Q_OBJECT
public:
    enum class StateView { firstPageProgress, firstPageError, noItems, nextPageProgress, nextPageError, noMoreItems };
    static constexpr int kStateViewCount = int(StateView::noMoreItems) + 1;

    static const QString loadingLabel; // "正在加载"
    static const QString retryText;    // "加载失败，点击重试"
    static const QString retryLabel;   // "加载失败,点击重试"
    static const QString noMoreText;   // "到底了"
    static const QString defaultNoItemsText;
    // The height of the rows after the list's rows.
    static constexpr int kEndRowHeight = 60;

    explicit PagedListView(QWidget *parent = nullptr);
    ~PagedListView() override;

    // The view does not own the controller; it lets go of it when the controller is destroyed.
    template <class Item> void setController(PagingController<Item> *controller, PagedRowDelegate<Item> delegate);
    PagingControllerBase *controller() const { return _controller; }

    // Replaces one of the state views (the view takes ownership); null brings back the built-in one.
    void setStateView(StateView which, QWidget *view);
    // The same, with a view that make builds the first time the list needs it: a page's error and empty views are
    // then not built while its first page loads, as they seldom show.
    void setStateViewMaker(StateView which, std::function<QWidget *()> make);
    QWidget *stateView(StateView which);
    // The page's texts of the built-in first-page error and empty views.
    void setFirstPageErrorText(const QString &text);
    void setNoItemsText(const QString &text);
    // The height of the built-in rows after the list's rows (kEndRowHeight unless told).
    void setEndRowHeight(int height);
    int endRowHeight() const { return _endRowHeight; }

    // The state view for a status, and the one shown now (none without a controller).
    static StateView stateViewFor(PagingStatus status);
    std::optional<StateView> shownState() const;
    QWidget *shownStateView() const { return trailer(); }

    int rowCount() const override;
    // Measures and binds every row again, after something the rows show changed outside the items.
    void refreshRows() { rowsChanged(0); }
    // Binds the rows built again in place, after something they show changed that leaves every height as it was
    // (a playing mark): nothing is measured.
    void rebindBuiltRows();

    // The row widgets built, in list order.
    QList<QWidget *> builtRows() const { return builtRowWidgets(); }
    QWidget *builtRow(int index) const { return builtRowWidget(index); }

    QList<QWidget *> accessibleChildren() const override;

protected:
    int measureRow(int index, int width, bool landscape) const override;
    QWidget *createRow(int index) override;
    void bindRow(QWidget *row, int index) override;
    void rowsLaidOut() override;
    int trailerHeight() const override;

private:
    // The controller's items seen through its delegate, without their type.
    struct Rows {
        std::function<int(int index, const PagedRowPlace &place)> height;
        std::function<QWidget *(QWidget *parent)> create;
        std::function<void(QWidget *row, int index, const PagedRowPlace &place)> bind;
    };

    void _attach(PagingControllerBase *controller, Rows rows);
    void _onChanged(int firstChangedItem);
    void _showState();
    void _scheduleLoadCheck();
    void _checkLoad();
    QWidget *_makeBuiltIn(StateView which);
    PagedRowPlace _place(int index) const;

    QPointer<PagingControllerBase> _controller;
    Rows _rows;
    QMetaObject::Connection _changedConnection;
    QMetaObject::Connection _destroyedConnection;
    std::array<QPointer<QWidget>, kStateViewCount> _stateViews;
    std::array<bool, kStateViewCount> _builtIn{};
    std::array<std::function<QWidget *()>, kStateViewCount> _stateViewMakers;
    QString _firstPageErrorText;
    QString _noItemsText;
    int _endRowHeight = kEndRowHeight;
    bool _checkPending = false;
};

template <class Item>
void PagedListView::setController(PagingController<Item> *controller, PagedRowDelegate<Item> delegate) {
    Rows rows;
    // The controller outlives these calls: the view lets go of it (and of them) when it is destroyed.
    rows.height = [controller, height = std::move(delegate.rowHeight)](int index, const PagedRowPlace &place) {
        return height(controller->items()[index], place);
    };
    rows.create = std::move(delegate.createRow);
    rows.bind = [controller, bind = std::move(delegate.bindRow)](QWidget *row, int index, const PagedRowPlace &place) {
        bind(row, controller->items()[index], place);
    };
    _attach(controller, std::move(rows));
}
