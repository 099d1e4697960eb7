/*
 * Shows the items of one channel section as a virtual list under a title bar and loads them run by
 * run. _loadFirstPage() replaces the items and _loadMore() appends to them; both wait for
 * _fetch(), which goes on asking while pages hold nothing to show. _loadFirstPage() raises
 * _generation, and _fetch() drops an answer that belongs to an older one. The state lives in the
 * page's fields, and after changing them the loaders call _render(), which derives the title, the
 * count line, the rows and the widget after them. Further runs start from scrolling, from a list
 * too short to scroll, or from the footer's buttons.
 */
#include "screen/channel/channel_section_page.h"

#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "repository/channel_repository.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/accessibility_features.h"
#include "utils/app_utils.h"
#include "utils/channel_navigation_utils.h"
#include "utils/guarded_context.h"
#include "widget/channel_item_cards.h"
#include "widget/channel_state_views.h"
#include "widget/circular_progress_indicator.h"
#include "widget/line_icons.h"
#include "widget/round_ink_button.h"
#include "widget/text_label.h"
#include "widget/text_lines.h"
#include "widget/virtual_list_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
const QColor kSectionGrey(0x75, 0x75, 0x75);
const QColor kSectionEndGrey(0x9E, 0x9E, 0x9E);
constexpr int kSectionCountHeight = 36;
constexpr int kSectionSpinnerHeight = 64;
constexpr int kSectionButtonBox = 72;
constexpr int kSectionEndHeight = 56;
constexpr int kSectionSpace = 24;

// The same bounds as in barHeightFor(), so the title's font and the bar's height grow together and
// stop together at double size.
double sectionBarScale() {
    return qBound(1.0, AccessibilityFeatures::textScale(), 2.0);
}

// The bar's title: at most two lines, the last cut with an ellipsis, centred.
class SectionBarTitle : public QWidget {
public:
    explicit SectionBarTitle(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("sectionBarTitle"));
        // The title is only painted text, so mouse events go through it to the bar.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setText(const QString &text) {
        _text = text;
        // The text is drawn by paintEvent() and not held by a label, so it has to be given to
        // assistive technology here.
        setAccessibleName(text);
        update();
    }
    const QString &text() const { return _text; }
    QFont titleFont() const {
        QFont font = lightTheme().font(TextRole::titleMedium, sectionBarScale());
        font.setWeight(QFont::Bold);
        return font;
    }
    // Worked out anew from the current width and font on each call, so painting and
    // barTitleLines() give the same lines.
    QStringList lines() const { return TextLines::elidedLines(_text, titleFont(), width(), 2); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QFont font = titleFont();
        const QStringList shown = lines();
        const double line = TextLines::lineHeight(font);
        // Centres the lines as a group: with a height of 56 and lines of 24, two lines start at 4
        // and one line at 16.
        double y = (height() - line * double(shown.size())) / 2;
        painter.setFont(font);
        painter.setPen(lightTheme().textStyle(TextRole::titleMedium).color);
        for (const QString &text : shown) {
            painter.drawText(QRectF(0, y, width(), line), Qt::AlignHCenter | Qt::AlignVCenter, text);
            y += line;
        }
    }

private:
    QString _text;
};

// The bar: the leading button (back, or home when the page is the first of its stack) and the title centred over
// the whole bar.
class SectionAppBar : public QWidget {
public:
    explicit SectionAppBar(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("sectionAppBar"));
        title = new SectionBarTitle(this);
    }
    SectionBarTitle *title = nullptr;
    QList<QToolButton *> leading;

    // Needed after a resize and also after a change of the visible button, which sends the bar no
    // resize event. A button 48 wide makes side 4 + 48 + 8 = 60, so in a bar of 400 the title runs
    // from 60 to 340.
    void place() {
        constexpr int kEdge = 4;
        int side = kEdge;
        for (QToolButton *button : std::as_const(leading)) {
            // isHidden() tells whether the button itself was hidden. isVisible() would be false
            // for both buttons until the window is on the screen, and the title would get no room
            // beside them.
            if (button->isHidden())
                continue;
            // Both buttons take the same spot, which works because _updateLeading() shows exactly
            // one of them.
            button->move(kEdge, (height() - button->height()) / 2);
            side = kEdge + button->width();
        }
        side += 8;
        // The title stays centred on the bar: it keeps the leading button's room on both sides.
        title->setGeometry(side, 0, qMax(0, width() - 2 * side), height());
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        place();
    }
};

QPushButton *sectionOutlinedButton(const QString &text, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(48);
    // The radius of 24 is half the minimum height of 48, which gives the button round ends.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid #BDBDBD;"
                                         " border-radius: 24px; padding: 0 28px; }"
                                         " QPushButton:hover { background: #0F4169E1; }"
                                         " QPushButton:focus { border: 2px solid %1; }")
                              .arg(lightPrimary().name()));
    return button;
}

// A box of a fixed height with one widget centred in it.
QWidget *sectionCentredBox(QWidget *content, int height, const QString &name, QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    box->setFixedHeight(height);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(16, 0, 16, 0);
    // Adding the widget to the layout makes the box its parent, so callers pass content without a
    // parent and the box deletes it.
    row->addWidget(content, 0, Qt::AlignCenter);
    return box;
}
} // namespace

// The section's list: the count line scrolling with the rows, the rows, and after them the footer; while the page
// has no rows to show, its state view fills the list instead, so the list can still be pulled.
class ChannelSectionList : public VirtualListView {
public:
    // The list keeps a pointer to the page's items and does not own them. They must outlive it,
    // and each change to them has to be reported through showRows().
    ChannelSectionList(const QList<ChannelItemBean> *items,
                       std::function<void(const ChannelItemBean &, QWidget *)> open, QWidget *parent)
        : VirtualListView(parent), _items(items), _open(std::move(open)) {
        setObjectName(QStringLiteral("channelSectionList"));
    }

    // The rows from this index on have changed; those before it are left as they are.
    void showRows(int from) { rowsChanged(from); }
    // A negative total means it is unknown or there are no rows, and takes the count line away. A
    // total of 0 or more makes the label on first use and later only changes its text.
    void showCount(int total) {
        if (total < 0) {
            if (header())
                setHeader(nullptr, false);
            return;
        }
        auto *label = qobject_cast<QLabel *>(header());
        if (!label) {
            label = makePlainLabel();
            label->setObjectName(QStringLiteral("sectionCountLabel"));
            label->setFont(lightTheme().font(TextRole::bodySmall));
            label->setStyleSheet(
                QStringLiteral("color: %1; background: transparent; padding: 0 16px;").arg(kSectionGrey.name()));
            label->setFixedHeight(kSectionCountHeight);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            setHeader(label, false);
        }
        label->setText(QStringLiteral("共 ") + QString::number(total) + QStringLiteral(" 个专辑"));
    }
    QLabel *countLabel() const { return qobject_cast<QLabel *>(header()); }
    // The widget after the rows; a state view fills the list's height.
    void showAfterRows(QWidget *widget, bool fill) {
        // Set before the trailer changes, because trailerHeight() reads it when the rows are laid
        // out.
        _fill = fill;
        setTrailer(widget);
        layoutRows();
    }
    QWidget *afterRows() const { return trailer(); }

    // The count line, the rows built and what follows them: the footer's buttons are how assistive technology
    // loads further runs.
    QList<QWidget *> accessibleChildren() const override {
        QList<QWidget *> children;
        if (header())
            children << header();
        children << builtRowWidgets();
        if (trailer())
            children << trailer();
        return children;
    }

protected:
    int rowCount() const override { return int(_items->size()); }
    // The height comes from the item and the width, with no row widget needed, so rows that are
    // not built can be measured too.
    int measureRow(int index, int width, bool) const override {
        return ChannelItemRow::rowHeight((*_items)[index], width);
    }
    QWidget *createRow(int index) override {
        // The row starts with an empty item and is filled by bindRow(), so new and reused rows get
        // their content and tap handler in one place.
        auto *row = new ChannelItemRow({}, viewport());
        bindRow(row, index);
        return row;
    }
    void bindRow(QWidget *widget, int index) override {
        auto *row = static_cast<ChannelItemRow *>(widget);
        // The copy goes into the tap handler, so a tap opens the item the row shows even if the
        // page's list has been replaced since. Binding the row again replaces the handler as well.
        const ChannelItemBean item = (*_items)[index];
        row->setItem(item);
        row->onTap = [this, row, item] { _open(item, row); };
    }
    int trailerHeight() const override {
        // A state view gets what the header leaves of the viewport: all 600 px of a 600 px
        // viewport without a count line, and never less than 0.
        return _fill ? qMax(0, viewport()->height() - headerSpace()) : VirtualListView::trailerHeight();
    }

private:
    const QList<ChannelItemBean> *_items;
    std::function<void(const ChannelItemBean &, QWidget *)> _open;
    bool _fill = false;
};

// The page's footers and state views, made once; the list shows one at a time.
struct ChannelSectionPage::Views {
    // The bare buttons are kept for footerButton(); the list itself is given the boxes around
    // them.
    QPushButton *retry = nullptr;
    QWidget *retryBox = nullptr;
    QWidget *spinnerBox = nullptr;
    QWidget *space = nullptr;
    QWidget *end = nullptr;
    QPushButton *loadMore = nullptr;
    QWidget *loadMoreBox = nullptr;
    ChannelLoadingView *loading = nullptr;
    ChannelErrorView *error = nullptr;
    ChannelEmptyView *empty = nullptr;
};

const QString ChannelSectionPage::defaultTitle = QStringLiteral("专辑分类");
const QString ChannelSectionPage::failedText = QStringLiteral("加载失败，请重试");
const QString ChannelSectionPage::emptyTitle = QStringLiteral("这个分类下暂时没有专辑");
const QString ChannelSectionPage::retryMoreText = QStringLiteral("加载失败，点击重试");
const QString ChannelSectionPage::loadMoreText = QStringLiteral("加载更多");
const QString ChannelSectionPage::endText = QStringLiteral("到底了");
const QString ChannelSectionPage::homeTip = QStringLiteral("回到首页");

int ChannelSectionPage::barHeightFor(double textScale) {
    // A text scale below 1 keeps the plain height and one above 2 gives the same height as 2.
    return int(std::round(kBarHeight * qBound(1.0, textScale, 2.0)));
}

ChannelSectionPage::ChannelSectionPage(QString channelId, QString categoryId, QWidget *parent)
    : QWidget(parent), _channelId(std::move(channelId)), _categoryId(std::move(categoryId)),
      _views(std::make_unique<Views>()) {
    setObjectName(QStringLiteral("ChannelSectionPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppUtils::bgColor(this));
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new SectionAppBar(this);
    _bar = bar;
    _bar->setFixedHeight(barHeightFor(AccessibilityFeatures::textScale()));
    _back = RoundInkButton::createBack(bar);
    connect(_back, &QToolButton::clicked, this, [] { NavigatorProxy::instance().back(); });
    _home = RoundInkButton::create(homeTip, QStringLiteral("homeButton"), bar);
    _home->setIcon(LineIcons::icon(LineIcons::Shape::home, 24, AppUtils::textColor(this)));
    connect(_home, &QToolButton::clicked, this, [this] {
        // The router around this page comes first and the app's router is the fallback; with
        // neither, a click does nothing.
        Router *router = Router::of(this);
        if (!router)
            router = AppRouter::router();
        if (router)
            router->go(QStringLiteral("/"));
    });
    // Hidden until the first show, when _updateLeading() can ask the page stack which button
    // belongs here.
    _home->hide();
    bar->leading = {_back, _home};
    _barTitle = bar->title;
    column->addWidget(_bar);

    // The body is at most kMaxBodyWidth wide, in the middle of the page, and as high as the page leaves it; the
    // list itself spans the page, so its scroll bar is at the window's edge and the wheel works beside the column.
    _list = new ChannelSectionList(
        &_items,
        [channelId = _channelId](const ChannelItemBean &item, QWidget *row) {
            // The channel's id is captured by value, so the handler does not read the page. The
            // navigation is a coroutine that nobody waits for.
            startDetached(ChannelNavigationUtils::navigateToItem(row, item, channelId));
        },
        this);
    _list->setMaximumContentWidth(kMaxBodyWidth);
    column->addWidget(_list, 1);

    // The footers and state views live in the list's viewport; the list shows one at a time.
    QWidget *port = _list->viewport();
    Views &v = *_views;
    v.retry = sectionOutlinedButton(retryMoreText, QStringLiteral("sectionRetryButton"), nullptr);
    // Pressing this repeats the failed request: a failure leaves _nextOffset where it was, and
    // _loadMore() clears the failure mark before it asks.
    connect(v.retry, &QPushButton::clicked, this, [this] { startDetached(_loadMore()); });
    v.retryBox = sectionCentredBox(v.retry, kSectionButtonBox, QStringLiteral("sectionRetryFooter"), port);
    auto *spinner = new CircularProgressIndicator(lightPrimary(), 3);
    spinner->setFixedSize(28, 28);
    v.spinnerBox = sectionCentredBox(spinner, kSectionSpinnerHeight, QStringLiteral("sectionSpinnerFooter"), port);
    // The spinner has no text of its own, so its box carries the loading label.
    v.spinnerBox->setAccessibleName(ChannelLoadingView::label);
    v.space = new QWidget(port);
    v.space->setObjectName(QStringLiteral("sectionSpaceFooter"));
    v.space->setFixedHeight(kSectionSpace);
    auto *end = makePlainLabel(endText);
    end->setObjectName(QStringLiteral("sectionEndText"));
    end->setFont(lightTheme().font(TextRole::bodyMedium));
    end->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kSectionEndGrey.name()));
    v.end = sectionCentredBox(end, kSectionEndHeight, QStringLiteral("sectionEndFooter"), port);
    v.loadMore = sectionOutlinedButton(loadMoreText, QStringLiteral("sectionLoadMoreButton"), nullptr);
    connect(v.loadMore, &QPushButton::clicked, this, [this] { startDetached(_loadMore()); });
    v.loadMoreBox = sectionCentredBox(v.loadMore, kSectionButtonBox, QStringLiteral("sectionLoadMoreFooter"), port);
    v.loading = new ChannelLoadingView(port);
    // The error and the empty view both start over with the loading view in their place, unlike a
    // pull, which passes false.
    v.error = new ChannelErrorView(
        failedText, [this] { startDetached(_loadFirstPage(true)); }, port);
    v.empty = new ChannelEmptyView(
        emptyTitle, QStringLiteral("稍后再来看看"), [this] { startDetached(_loadFirstPage(true)); }, port);
    // They are children of the viewport and would all appear together with it; each has to wait
    // until the list takes it as its trailer.
    for (QWidget *view : {v.retryBox, v.spinnerBox, v.space, v.end, v.loadMoreBox, static_cast<QWidget *>(v.loading),
                          static_cast<QWidget *>(v.error), static_cast<QWidget *>(v.empty)})
        view->hide();

    // With false the status is left alone, so what the list shows stays in place until the answer
    // is there.
    _refresher = PullToRefresh::reloading(_list, this, [this] { startDetached(_loadFirstPage(false)); });
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _onScroll(); });

    _render(0);
    // The coroutine runs up to its first wait within this call, so the loading view is in place
    // before the constructor returns.
    startDetached(_loadFirstPage(true));
}

// Members are destroyed before QWidget's destructor deletes the child widgets, so without this the
// list would outlive _items, which it reads through a pointer.
ChannelSectionPage::~ChannelSectionPage() {
    // The list reads the items while it goes.
    delete _list;
    _list = nullptr;
}

VirtualListView *ChannelSectionPage::list() const {
    return _list;
}

QString ChannelSectionPage::barTitle() const {
    return static_cast<SectionBarTitle *>(_barTitle)->text();
}

QStringList ChannelSectionPage::barTitleLines() const {
    return static_cast<SectionBarTitle *>(_barTitle)->lines();
}

QLabel *ChannelSectionPage::countLabel() const {
    return _list->countLabel();
}

// Null while a footer or nothing follows the rows, so a result means that the page shows a state
// instead of items.
QWidget *ChannelSectionPage::stateView() const {
    QWidget *shown = _list->afterRows();
    const Views &v = *_views;
    if (shown == v.loading || shown == v.error || shown == v.empty)
        return shown;
    return nullptr;
}

QPushButton *ChannelSectionPage::footerButton() const {
    switch (footer()) {
    case Footer::retryButton:
        return _views->retry;
    case Footer::loadMoreButton:
        return _views->loadMore;
    default:
        return nullptr;
    }
}

// True only when the data can be seen, not merely when it has arrived: the first row must be built
// and visible, and so must the count line if there is a total.
bool ChannelSectionPage::firstDataShown() const {
    if (_status != Status::loaded || _items.isEmpty())
        return false;
    // With an unknown total there is no count line, so it is not waited for.
    if (_totalCount >= 0 && !(countLabel() && countLabel()->isVisible()))
        return false;
    QWidget *row = _list->builtRowWidget(0);
    return row && row->isVisible();
}

// With accessible navigation on, further runs wait for a button press instead of following the
// scroll position.
bool ChannelSectionPage::buttonMode() const {
    return AccessibilityFeatures::accessibleNavigation() && _hasMore && !_items.isEmpty();
}

// The order of the tests decides. A failure comes before the rest, so the retry button shows even
// though _hasMore is still true, and a running load puts the spinner where the button was.
ChannelSectionPage::Footer ChannelSectionPage::footer() const {
    if (_status != Status::loaded || _items.isEmpty())
        return Footer::none;
    if (_loadMoreFailed)
        return Footer::retryButton;
    if (_loadingMore)
        return Footer::spinner;
    // buttonMode() is also false when nothing more is left, so the list ends with Footer::end
    // whether or not accessible navigation is on.
    if (!buttonMode())
        return _hasMore ? Footer::space : Footer::end;
    return Footer::loadMoreButton;
}

void ChannelSectionPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Checked on each show, since the page's place in its stack can differ from the last time.
    _updateLeading();
}

void ChannelSectionPage::_updateLeading() {
    // The first page of its stack cannot go back: it offers the way home instead.
    const Router *router = Router::of(this);
    const PageStack *stack = router ? router->navigator() : nullptr;
    // Without a router or a stack this is false, and the back button is shown.
    const bool first = stack && stack->currentPage() == this && !stack->canPop();
    _back->setVisible(!first);
    _home->setVisible(first);
    // Changing which button is visible does not resize the bar, so the title's room has to be
    // worked out again here.
    static_cast<SectionAppBar *>(_bar)->place();
}

// Brings the widgets in line with the fields and changes none of the loading state.
// firstChangedItem is the first row that differs; a negative value leaves the rows alone, for
// changes that touch only the status or the footer.
void ChannelSectionPage::_render(int firstChangedItem) {
    static_cast<SectionBarTitle *>(_barTitle)->setText(_title.isEmpty() ? defaultTitle : _title);
    const Views &v = *_views;
    // Pulling is off while the loading view is shown; in the error and empty states it stays
    // possible.
    _refresher->setRefreshEnabled(_status != Status::loading);
    const bool rows = _status == Status::loaded && !_items.isEmpty();
    // -1 removes the count line, so a state view gets the full height of the viewport.
    _list->showCount(rows ? _totalCount : -1);
    if (firstChangedItem >= 0)
        _list->showRows(firstChangedItem);
    switch (_status) {
    case Status::loading:
        _list->showAfterRows(v.loading, true);
        return;
    case Status::error:
        _list->showAfterRows(v.error, true);
        return;
    case Status::loaded:
        break;
    }
    if (!rows) {
        _list->showAfterRows(v.empty, true);
        return;
    }
    switch (footer()) {
    case Footer::retryButton:
        _list->showAfterRows(v.retryBox, false);
        break;
    case Footer::spinner:
        _list->showAfterRows(v.spinnerBox, false);
        break;
    case Footer::space:
        _list->showAfterRows(v.space, false);
        break;
    case Footer::end:
        _list->showAfterRows(v.end, false);
        break;
    case Footer::loadMoreButton:
        _list->showAfterRows(v.loadMoreBox, false);
        break;
    case Footer::none:
        _list->showAfterRows(nullptr, false);
        break;
    }
}

// Gives nullopt when the page is gone or a newer first load has begun, and then the caller must
// touch nothing. Otherwise the result is either failed or holds the items and skip, the offset to
// ask for next. For example, with a total of 45 a first page of 20 entries, all dropped, moves the
// offset to 20; a second page of 20 with 3 usable items ends the loop with skip 40 and isLast
// false.
QCoro::Task<std::optional<ChannelSectionPage::FetchResult>> ChannelSectionPage::_fetch(int generation, int offset) {
    QPointer<ChannelSectionPage> self(this);
    // These copies live in the coroutine, so they stay valid even if the page is destroyed while a
    // request is out.
    const QString channelId = _channelId;
    const QString categoryId = _categoryId;
    FetchResult result;
    std::optional<ChannelSectionAlbums> previous;
    for (int sent = 0; sent < kMaxRequests; ++sent) {
        std::optional<ChannelSectionAlbums> page =
            co_await ChannelRepository().querySectionAlbums(channelId, categoryId, offset);
        // The page may have been deleted during the wait, so self is tested before any member is
        // read.
        if (!self || self->_generation != generation)
            co_return std::nullopt;
        if (!page) {
            result.failed = true;
            result.last = std::move(previous);
            result.skip = offset;
            co_return result;
        }
        result.items.append(page->items);
        // Counts the raw entries, dropped ones included, because the offset is a position in the
        // server's list and not in _items.
        offset += int(page->rawCount);
        bool isLast = false;
        // An empty page ends the list whatever total is given, so the loop cannot keep asking at
        // the same offset. With an unknown total a page shorter than pageSize is the last. With a
        // known one the offset decides: of 45 entries, 40 is not the end and 45 is.
        if (page->rawCount == 0)
            isLast = true;
        else if (page->totalCount < 0)
            isLast = page->rawCount < ChannelRepository::pageSize;
        else
            isLast = offset >= page->totalCount;
        // A last page is returned even without items; if nothing came before it, the page then
        // shows the empty view.
        if (isLast || !result.items.isEmpty()) {
            result.isLast = isLast;
            result.last = std::move(page);
            result.skip = offset;
            co_return result;
        }
        // Only entries the app drops came back: ask for the next offset at once.
        previous = std::move(page);
    }
    // Reached when kMaxRequests answers in a row held only dropped entries. The result has no
    // items, and skip records how far the asking got.
    result.last = std::move(previous);
    result.skip = offset;
    co_return result;
}

QCoro::Task<> ChannelSectionPage::_loadFirstPage(bool showSpinner) {
    QPointer<ChannelSectionPage> self(this);
    // Raising the number makes the answers of fetches already running count as outdated, including
    // one started by _loadMore().
    const int generation = ++_generation;
    if (showSpinner)
        _status = Status::loading;
    // A _loadMore() whose answer is dropped returns without clearing its flags, so they are
    // cleared here; otherwise _loadingMore would stay set and block further runs.
    _loadMoreFailed = false;
    _loadingMore = false;
    _render();
    const std::optional<FetchResult> result = co_await _fetch(generation, 0);
    // An outdated answer changes nothing: the newer load that replaced it sets the state.
    if (!result || !self)
        co_return;
    if (result->failed) {
        _status = Status::error;
        _render();
        co_return;
    }
    // The list reads _items through its pointer, so there must be no wait between this change and
    // the _render(0) that reports it.
    _items = result->items;
    _nextOffset = result->skip;
    // An empty title makes _render() show defaultTitle, and a total of -1 leaves out the count
    // line.
    _title = result->last ? result->last->title : QString();
    _totalCount = result->last ? int(result->last->totalCount) : -1;
    _hasMore = !result->isLast;
    _status = Status::loaded;
    _render(0);
    _fillViewportIfNeeded();
}

QCoro::Task<> ChannelSectionPage::_loadMore() {
    // Scrolling, the timer and the two buttons can all ask for a run; while _loadingMore is set,
    // or when nothing is left to load, the call ends here.
    if (_loadingMore || !_hasMore || _status != Status::loaded)
        co_return;
    QPointer<ChannelSectionPage> self(this);
    // Taken over and not raised: a first load that starts during the wait makes this answer
    // outdated, while this run disturbs no other.
    const int generation = _generation;
    _loadingMore = true;
    _loadMoreFailed = false;
    _render();
    const std::optional<FetchResult> result = co_await _fetch(generation, _nextOffset);
    if (!result || !self)
        co_return;
    if (result->failed) {
        // _nextOffset and _hasMore stay as they were, so a retry asks for the same run. The
        // failure mark keeps _autoLoad() false until then.
        _loadingMore = false;
        _loadMoreFailed = true;
        _render();
        co_return;
    }
    // With 20 items present and 15 new ones this is 20: the list updates from row 20 on and the
    // rows above keep their place.
    const int from = int(_items.size());
    _items.append(result->items);
    _nextOffset = result->skip;
    if (result->last)
        _totalCount = int(result->last->totalCount);
    _hasMore = !result->isLast;
    _loadingMore = false;
    _render(from);
    _fillViewportIfNeeded();
}

// The test for loads nobody pressed a button for. After a failure it stays false, or each further
// scroll step would send the failed request again.
bool ChannelSectionPage::_autoLoad() const {
    return !AccessibilityFeatures::accessibleNavigation() && _hasMore && !_loadMoreFailed && !_items.isEmpty() &&
           !_loadingMore;
}

void ChannelSectionPage::_onScroll() {
    const QScrollBar *bar = _list->verticalScrollBar();
    // A list whose scroll range is shorter than kLoadMoreDistance meets this at any position, even
    // at the top.
    if (bar->value() >= bar->maximum() - kLoadMoreDistance && _autoLoad())
        startDetached(_loadMore());
}

void ChannelSectionPage::_fillViewportIfNeeded() {
    // After the rows just shown are laid out.
    QTimer::singleShot(0, this, [this] {
        // The page is the timer's context object, so this does not run once the page is gone.
        // While the page is hidden no further run is requested.
        if (!isVisible())
            return;
        // A maximum of 0 means that all rows fit, so no scrolling could ever ask for more.
        // _loadMore() comes back here after each success, so runs follow one another until the
        // list can scroll or has ended.
        if (_list->verticalScrollBar()->maximum() <= 0 && _autoLoad())
            startDetached(_loadMore());
    });
}
