/*
 * Turns a paging controller into the rows and closing state view of a virtual list. _attach
 * connects the controller; each change runs _onChanged, which reports the changed rows to the base
 * list and lets _showState set the view for the current status as the trailer. Requests go the
 * other way: rowsLaidOut posts a _checkLoad, which asks for the first page, or for the next one
 * when the rows end near the visible area. State views are made on first use, kept per state and
 * replaced through setStateView or setStateViewMaker.
 */
#include "widget/paged_list_view.h"

#include "design/my_theme.h"
#include "widget/circular_progress_indicator.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

const QString PagedListView::loadingLabel = QStringLiteral("正在加载");
const QString PagedListView::retryText = QStringLiteral("加载失败，点击重试");
const QString PagedListView::retryLabel = QStringLiteral("加载失败,点击重试");
const QString PagedListView::noMoreText = QStringLiteral("到底了");
const QString PagedListView::defaultNoItemsText = QStringLiteral("暂无数据");

namespace {
constexpr QRgb kStatusGrey = 0xFF9E9E9E;
// The first-page views ask for at least this much room; they are given the whole view.
constexpr int kFirstPageViewMinHeight = 160;
// Marks the rows for accessibleFactory. PagedStatusRow has no Q_OBJECT, so its meta-object and
// class name are those of QAbstractButton and could not tell it from other buttons.
const char *const kStatusRowProperty = "qyPagedListStatus";

// One state view: a centred text or spinner. One that retries is a button (click, Enter or Space); the others
// are plain text or a busy indicator to assistive technology.
class PagedStatusRow : public QAbstractButton {
public:
    PagedStatusRow(const QString &text, const QString &label, bool spinner, int spinnerSide, bool retries, int height,
                   QWidget *parent)
        : QAbstractButton(parent), _height(height), _retries(retries) {
        static const bool installed = [] {
            QAccessible::installFactory(&PagedStatusRow::accessibleFactory);
            return true;
        }();
        Q_UNUSED(installed);
        // Set before the accessible name, because naming a widget can make Qt ask for its
        // interface; without the mark the factory would refuse and the row would get a plain
        // button's node.
        setProperty(kStatusRowProperty, true);
        setText(text);
        setAccessibleName(label);
        QFont font = lightTheme().font(TextRole::bodyMedium);
        font.setPixelSize(14);
        setFont(font);
        setFocusPolicy(retries ? Qt::StrongFocus : Qt::NoFocus);
        if (retries)
            setCursor(Qt::PointingHandCursor);
        if (spinner) {
            _spinner = new CircularProgressIndicator(lightPrimary(), spinnerSide >= 30 ? 3 : 2, this);
            _spinner->setFixedSize(spinnerSide, spinnerSide);
        }
    }

    bool retries() const { return _retries; }
    bool isBusy() const { return _spinner != nullptr; }
    QSize sizeHint() const override { return {0, _height}; }

    static QAccessibleInterface *accessibleFactory(const QString &, QObject *object);

protected:
    void paintEvent(QPaintEvent *) override {
        if (text().isEmpty())
            return;
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(QColor::fromRgba(kStatusGrey));
        painter.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, text());
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            painter.setBrush(Qt::NoBrush);
            // The focus frame leaves 12 px on each side of the text, so a text 126 px wide gets a
            // 150 px frame. The width is measured as if the text were one line.
            const int w = fontMetrics().horizontalAdvance(text()) + 24;
            painter.drawRoundedRect(QRectF((width() - w) / 2.0, (height() - 32) / 2.0, w, 32), 6, 6);
        }
    }
    void resizeEvent(QResizeEvent *event) override {
        QAbstractButton::resizeEvent(event);
        if (_spinner)
            _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (_retries && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    // Refusing every point keeps a row that does not retry from being pressed with the mouse.
    bool hitButton(const QPoint &pos) const override { return _retries && rect().contains(pos); }

private:
    CircularProgressIndicator *_spinner = nullptr;
    int _height;
    bool _retries;
};

// A state row is one node: a button that retries, a busy indicator, or a text; its spinner is not a node.
class PagedStatusAccessible : public QAccessibleWidget {
public:
    explicit PagedStatusAccessible(PagedStatusRow *row) : QAccessibleWidget(row) {}

    // Asked each time: the interface may be made while the row is still being built.
    QAccessible::Role role() const override {
        if (row()->retries())
            return QAccessible::Button;
        return row()->isBusy() ? QAccessible::ProgressBar : QAccessible::StaticText;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    // The name is the label and not the drawn text: a spinner row draws none, and the next-page
    // retry label differs from its text in punctuation.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return row()->retries() ? QStringList{QAccessibleActionInterface::pressAction()} : QStringList();
    }
    void doAction(const QString &name) override {
        if (row()->retries() && name == QAccessibleActionInterface::pressAction())
            row()->click();
    }

private:
    PagedStatusRow *row() const { return static_cast<PagedStatusRow *>(widget()); }
};

// Also called for other kinds of object, so the cast is made only once the mark is found; null
// leaves the object to other factories.
QAccessibleInterface *PagedStatusRow::accessibleFactory(const QString &, QObject *object) {
    if (!object || !object->isWidgetType() || !object->property(kStatusRowProperty).toBool())
        return nullptr;
    return new PagedStatusAccessible(static_cast<PagedStatusRow *>(object));
}

bool fillsList(PagedListView::StateView which) {
    return which == PagedListView::StateView::firstPageProgress || which == PagedListView::StateView::firstPageError ||
           which == PagedListView::StateView::noItems;
}
} // namespace

PagedListView::PagedListView(QWidget *parent) : VirtualListView(parent) {
    _firstPageErrorText = retryText;
    _noItemsText = defaultNoItemsText;
}

PagedListView::~PagedListView() {
    // The controller may outlive the view; it must not call back into it.
    disconnect(_changedConnection);
    disconnect(_destroyedConnection);
}

// The old connections are cut first, so a controller replaced here can no longer change the rows.
// With a null controller rowCount() is 0 and shownState() is empty, which leaves neither rows nor
// a trailer.
void PagedListView::_attach(PagingControllerBase *controller, Rows rows) {
    disconnect(_changedConnection);
    disconnect(_destroyedConnection);
    _controller = controller;
    _rows = std::move(rows);
    if (controller) {
        _changedConnection = connect(controller, &PagingControllerBase::changed, this, &PagedListView::_onChanged);
        _destroyedConnection = connect(controller, &QObject::destroyed, this, [this] {
            _rows = {};
            rowsChanged(0);
            setTrailer(nullptr);
        });
    }
    rowsChanged(0);
    _showState();
}

int PagedListView::rowCount() const {
    return _controller ? _controller->itemCount() : 0;
}

PagedRowPlace PagedListView::_place(int index) const {
    return PagedRowPlace{index, rowCount(), viewport()->width(), landscape()};
}

int PagedListView::measureRow(int index, int width, bool landscape) const {
    return _rows.height(index, PagedRowPlace{index, rowCount(), width, landscape});
}

// A new row is filled by the same function that binds it again later, so bind has to set
// everything that differs between items, including what an earlier item may have left behind.
QWidget *PagedListView::createRow(int index) {
    QWidget *row = _rows.create(viewport());
    _rows.bind(row, index, _place(index));
    return row;
}

void PagedListView::bindRow(QWidget *row, int index) {
    _rows.bind(row, index, _place(index));
}

void PagedListView::rebindBuiltRows() {
    for (QWidget *row : builtRowWidgets())
        bindRow(row, builtIndexOf(row));
}

// A negative index means that no item changed and only the state view is brought up to date. With
// 20 as the first changed item, rows from 19 on are reported.
void PagedListView::_onChanged(int firstChangedItem) {
    // The row before the first changed one may change too: it may have been the last.
    if (firstChangedItem >= 0)
        rowsChanged(firstChangedItem - 1);
    _showState();
}

// completed leaves through the return at the end; without a default case a compiler can point out
// a status that was added but not handled here.
PagedListView::StateView PagedListView::stateViewFor(PagingStatus status) {
    switch (status) {
    case PagingStatus::loadingFirstPage:
        return StateView::firstPageProgress;
    case PagingStatus::firstPageError:
        return StateView::firstPageError;
    case PagingStatus::noItemsFound:
        return StateView::noItems;
    case PagingStatus::ongoing:
        return StateView::nextPageProgress;
    case PagingStatus::subsequentPageError:
        return StateView::nextPageError;
    case PagingStatus::completed:
        break;
    }
    return StateView::noMoreItems;
}

std::optional<PagedListView::StateView> PagedListView::shownState() const {
    if (!_controller)
        return std::nullopt;
    return stateViewFor(_controller->status());
}

void PagedListView::_showState() {
    const std::optional<StateView> state = shownState();
    setTrailer(state ? stateView(*state) : nullptr);
    layoutRows();
}

// The texts and the end row height are handed over once and not followed afterwards, which is why
// their setters throw a built-in view away instead of changing it.
QWidget *PagedListView::_makeBuiltIn(StateView which) {
    QWidget *view = nullptr;
    switch (which) {
    case StateView::firstPageProgress:
        view = new PagedStatusRow({}, loadingLabel, true, 36, false, kFirstPageViewMinHeight, viewport());
        break;
    case StateView::firstPageError:
        view = new PagedStatusRow(_firstPageErrorText, _firstPageErrorText, false, 0, true, kFirstPageViewMinHeight,
                                  viewport());
        break;
    case StateView::noItems:
        view = new PagedStatusRow(_noItemsText, _noItemsText, false, 0, false, kFirstPageViewMinHeight, viewport());
        break;
    case StateView::nextPageProgress:
        view = new PagedStatusRow({}, loadingLabel, true, 20, false, _endRowHeight, viewport());
        break;
    case StateView::nextPageError:
        view = new PagedStatusRow(retryText, retryLabel, false, 0, true, _endRowHeight, viewport());
        break;
    case StateView::noMoreItems:
        view = new PagedStatusRow(noMoreText, noMoreText, false, 0, false, _endRowHeight, viewport());
        break;
    }
    // The controller is read at click time, so a view kept from an earlier controller retries on
    // the current one.
    if (which == StateView::firstPageError || which == StateView::nextPageError) {
        connect(static_cast<QAbstractButton *>(view), &QAbstractButton::clicked, this, [this] {
            if (_controller)
                _controller->retryLastFailedRequest();
        });
    }
    view->hide();
    return view;
}

// A caller's maker comes first and the built-in view is the fallback. Either result is kept, so
// the maker runs once until a setter clears the slot; _builtIn records which kind it is.
QWidget *PagedListView::stateView(StateView which) {
    const int i = int(which);
    if (!_stateViews[i] && _stateViewMakers[i]) {
        QWidget *view = _stateViewMakers[i]();
        view->setParent(viewport());
        view->hide();
        _stateViews[i] = view;
        _builtIn[i] = false;
    }
    if (!_stateViews[i]) {
        _stateViews[i] = _makeBuiltIn(which);
        _builtIn[i] = true;
    }
    return _stateViews[i];
}

// Takes over the view, which becomes a child of the viewport and is deleted when replaced. A maker
// for the state is dropped too, so null brings back the built-in view on the next use.
void PagedListView::setStateView(StateView which, QWidget *view) {
    const int i = int(which);
    QWidget *old = _stateViews[i];
    // The trailer is taken out before the delete, so the base list is not left holding a deleted
    // widget.
    const bool wasShown = old && old == trailer();
    if (wasShown)
        setTrailer(nullptr);
    delete old;
    _stateViews[i] = view;
    _builtIn[i] = false;
    _stateViewMakers[i] = nullptr;
    if (view) {
        view->setParent(viewport());
        view->hide();
    }
    if (wasShown || shownState() == which)
        _showState();
}

// Works like setStateView, but the widget is made only when the state first comes up; if that
// state is current, _showState has it made at once.
void PagedListView::setStateViewMaker(StateView which, std::function<QWidget *()> make) {
    const int i = int(which);
    QWidget *old = _stateViews[i];
    const bool wasShown = old && old == trailer();
    if (wasShown)
        setTrailer(nullptr);
    delete old;
    _stateViews[i] = nullptr;
    _builtIn[i] = false;
    _stateViewMakers[i] = std::move(make);
    if (wasShown || shownState() == which)
        _showState();
}

void PagedListView::setFirstPageErrorText(const QString &text) {
    _firstPageErrorText = text;
    // _builtIn is true only for a built-in view already made. One not made yet will take the new
    // text when it is, and a caller's own view or maker is left alone.
    if (_builtIn[int(StateView::firstPageError)])
        setStateView(StateView::firstPageError, nullptr);
}

void PagedListView::setNoItemsText(const QString &text) {
    _noItemsText = text;
    if (_builtIn[int(StateView::noItems)])
        setStateView(StateView::noItems, nullptr);
}

void PagedListView::setEndRowHeight(int height) {
    _endRowHeight = height;
    // A built-in end row has its height fixed when made, so those already made are dropped, and
    // setStateView replaces the one on show at once.
    for (StateView which : {StateView::nextPageProgress, StateView::nextPageError, StateView::noMoreItems}) {
        if (_builtIn[int(which)])
            setStateView(which, nullptr);
    }
}

// In an 800 px viewport with 100 px of header space, a first-page view whose own height is 160
// gets 700. In a 200 px viewport only 100 would be left, so it keeps its 160.
int PagedListView::trailerHeight() const {
    const int own = VirtualListView::trailerHeight();
    const std::optional<StateView> state = shownState();
    if (!state || !fillsList(*state))
        return own;
    // With no rows the state view takes the whole view under an unpinned header.
    return qMax(own, viewport()->height() - headerSpace());
}

QList<QWidget *> PagedListView::accessibleChildren() const {
    QList<QWidget *> children = builtRowWidgets();
    if (QWidget *state = trailer(); state && state->isVisibleTo(const_cast<PagedListView *>(this)))
        children << state;
    return children;
}

void PagedListView::rowsLaidOut() {
    if (!_controller || _controller->isRequestRunning())
        return;
    // Only these two statuses have something to request without the user: an error waits for the
    // retry click, and the others have no further page.
    const PagingStatus status = _controller->status();
    if (status == PagingStatus::loadingFirstPage || status == PagingStatus::ongoing)
        _scheduleLoadCheck();
}

void PagedListView::_scheduleLoadCheck() {
    // On a later turn of the event loop: a layout may run inside an answer, and a page that answers at once
    // would otherwise recurse into the next request.
    if (_checkPending)
        return;
    _checkPending = true;
    QMetaObject::invokeMethod(this, &PagedListView::_checkLoad, Qt::QueuedConnection);
}

void PagedListView::_checkLoad() {
    // Cleared before the request, so a layout caused by it can post the next check.
    _checkPending = false;
    // The list may have been hidden or lost its controller since the check was posted.
    if (!_controller || !isVisible())
        return;
    switch (_controller->status()) {
    case PagingStatus::loadingFirstPage:
        _controller->requestFirstPageIfWaiting();
        break;
    case PagingStatus::ongoing: {
        const int viewHeight = viewport()->height();
        const int lastRowBottom = headerSpace() + rowsHeight() - verticalScrollBar()->value();
        // Asks ahead by one view height. With 2100 px of header and rows in an 800 px view,
        // scrolled to 700, the last row ends at 1400, 600 below the view, and the next page is
        // requested; at 400 it ends 900 below and nothing happens. Rows too few to fill the view
        // qualify as well.
        if (lastRowBottom - viewHeight <= viewHeight)
            _controller->requestNextPage();
        break;
    }
    default:
        break;
    }
}
