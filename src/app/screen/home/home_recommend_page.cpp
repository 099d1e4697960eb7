/*
 * Shows the home's recommendation page: a search bar with an unread badge, a strip of tabs and a
 * scrolling column of blocks, with an error layer over them. The widgets are created in the
 * constructor, and from then on the view model's changed signal runs _render(), which reads the
 * model afresh, picks the blocks for the selected tab and fills just those. Clicks, tab choices
 * and pulls go the other way, as calls into the view model. The first load runs as a coroutine
 * that may outlive the page or the model, so both are held through QPointer across its waits.
 */
#include "screen/home/home_recommend_page.h"

#include "after_first_paint.h"
#include "cw/pull_to_refresh.h"
#include "cw/web_scroll_refresher.h"
#include "design/my_theme.h"
#include "first_screen_gate.h"
#include "generated/l10n.h"
#include "interfaces/app_lifecycle.h"
#include "navigate/navigate_utils.h"
#include "plugin_registry.h"
#include "screen/home/home_banner_box.h"
#include "startup_trace.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/screen_metrics.h"
#include "vm/home/home_recommend_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/asset_image.h"
#include "widget/channel_tab_bar.h"
#include "widget/circular_progress_indicator.h"
#include "widget/line_icons.h"
#include "widget/text_label.h"
#include "widget/view_width.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

const QString HomeRecommendPage::loadingText = QStringLiteral("正在加载数据...");

namespace {
// Height without the status bar: 15 px of padding above and below the 35 px field, 15 + 35 + 15 =
// 65. A change to the field's height or the row's margins has to be matched here.
constexpr int kRecSearchBarHeight = 65;
constexpr int kRecSearchFieldHeight = 35;
// Upper limit for the banners' width on a channel tab; the other tabs use the full viewport width.
constexpr double kChannelContentMaxWidth = 1280;
// How long the pull indicator stays after a pull. It is a fixed time and does not wait for the
// requests to end.
constexpr std::chrono::milliseconds kRefreshHold{500};

// The blocks of the column in their order; which of them show depends on the selected tab.
const QStringList kRecommendSections{"_menu",           "_updateWidget",      "_livestreamSection", "_channelSection",
                                     "_personalGrowth", "_bigCategoryWidget", "_mineRec",           "_recList"};
// Used for a selected tab that has an id but is not a channel tab. "_bigCategoryWidget" is in both
// lists, so one widget serves both kinds of tab.
const QStringList kCategorySections{"_normalWidget", "_bigCategoryWidget"};
// One container is created for each name here, top to bottom. The names must match the two lists
// above and the comparisons in _render(): a block listed there but not here would have no
// container to show.
const QStringList kColumnOrder{"_menu",           "_updateWidget",     "_livestreamSection", "_channelSection",
                               "_personalGrowth", "_normalWidget",     "_bigCategoryWidget", "_mineRec",
                               "_recList",        "_channelTabContent"};

// The search field look-alike: a light grey pill with the search picture and the hint; one button.
class RecommendSearchField : public QAbstractButton {
public:
    explicit RecommendSearchField(QWidget *parent) : QAbstractButton(parent) {
        setAccessibleName(QStringLiteral("搜索"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(kRecSearchFieldHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        makeAccessibleLeafButton(this);
        _icon = new AssetImage(QStringLiteral(":/images/support/ic_search.webp"), QSize(16, 16), this);
        // Centred by integer division: (35 - 16) / 2 gives 9, so the picture sits at (15, 9).
        _icon->move(15, (kRecSearchFieldHeight - 16) / 2);
        // The picture is a child lying over the button; letting the mouse through makes a press on
        // it count as a press on the button.
        _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? QColor(0xE6, 0xE6, 0xE6) : QColor(0xF2, 0xF2, 0xF2));
        // The radius is capped at half the height. At 35 px that is 17.5, below 32, so the ends
        // are full half circles.
        p.drawRoundedRect(QRectF(rect()), std::min(32.0, height() / 2.0), std::min(32.0, height() / 2.0));
        p.setPen(QColor(0x99, 0x99, 0x99));
        p.setFont(lightTheme().font(TextRole::bodyMedium));
        // The hint starts at 41: the picture's left offset of 15, its width of 16 and a gap of 10.
        p.drawText(rect().adjusted(15 + 16 + 10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   IntlUtils::localizations()->hintRecommendSearch());
        if (hasFocus()) {
            p.setPen(QPen(lightPrimary(), 1));
            p.setBrush(Qt::NoBrush);
            // A 1 px pen is centred on its path, so the half pixel inset keeps the whole focus
            // ring inside the widget instead of cutting off its outer half.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
        }
    }

private:
    AssetImage *_icon;
};

// The message button: the picture with the unread badge over its corner.
class RecommendMessageButton : public QAbstractButton {
public:
    explicit RecommendMessageButton(QWidget *parent) : QAbstractButton(parent) {
        setAccessibleName(QStringLiteral("消息"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(48, 48);
        makeAccessibleLeafButton(this);
        auto *icon = new AssetImage(QStringLiteral(":/images/recommend/ic_home_rec_msg.webp"), QSize(24, 24), this);
        icon->move(12, 12);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge = makePlainLabel(this);
        badge->setAlignment(Qt::AlignCenter);
        QFont font = badge->font();
        font.setPixelSize(8);
        badge->setFont(font);
        badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: #F44336; border-radius: 6px; "
                                            "padding: 0 3px; }"));
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge->hide();
    }
    // Zero and negative counts hide the badge. 1 to 999 are shown as digits and 1000 or more as
    // "999+", which keeps the badge from growing with the number.
    void setCount(qint64 count) {
        if (count < 1) {
            badge->hide();
            return;
        }
        badge->setText(count >= 1000 ? QStringLiteral("999+") : QString::number(count));
        badge->adjustSize();
        // The minimum width equals the height of 12, so with the 6 px radius a single digit sits
        // in a circle, while longer texts widen it to a pill.
        badge->resize(std::max(badge->width(), 12), 12);
        // 2 px in from the picture's right edge, 12 px up from its bottom.
        badge->move(12 + 24 - 2 - badge->width() / 2, 12 + 24 - 12 - badge->height());
        badge->show();
        badge->raise();
    }

    // Owned by the button as a child. The page keeps the same pointer in _badge and reads the text
    // from it for badgeText().
    QLabel *badge;

protected:
    void paintEvent(QPaintEvent *) override {
        // The picture and the badge are child widgets that paint themselves. Only the round
        // highlight is drawn here, for focus and, twice as strong, for a press.
        if (!hasFocus() && !isDown())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, isDown() ? 30 : 15));
        p.drawEllipse(rect().adjusted(4, 4, -4, -4));
    }
};

// Black at 30 % over the whole page, with the error card in the middle.
class RecommendErrorLayer : public QWidget {
public:
    explicit RecommendErrorLayer(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // An alpha of 77 out of 255 is about 0.30.
        p.fillRect(rect(), QColor(0, 0, 0, 77));
    }
};

// Paints only a white rounded rectangle, so the dimmed page stays visible around its corners.
class RecommendErrorCard : public QWidget {
public:
    explicit RecommendErrorCard(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};
} // namespace

// The view model is not owned and must not be null, since _render() uses it unchecked. Each widget
// that _render() touches, the error layer included, has to exist before changed is connected and
// before the first _render() at the end.
HomeRecommendPage::HomeRecommendPage(HomeRecommendViewModel *viewModel, std::function<void(int)> switchTab,
                                     QWidget *parent)
    : QWidget(parent), _recommendViewModel(viewModel), _switchTab(std::move(switchTab)) {
    setObjectName(QStringLiteral("HomeRecommendPage"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    _searchBar = _buildSearchBar();
    page->addWidget(_searchBar);
    _tabBar = new ChannelTabBar(this);
    _tabBar->onSelected = [this](const QString &id) { _onTabSelected(id); };
    page->addWidget(_tabBar);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("recommendContent"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width and grows in height with its blocks, so only
    // vertical scrolling remains.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content = new QWidget;
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);

    _loadingView = new QWidget(_content);
    _loadingView->setObjectName(QStringLiteral("recommendLoading"));
    auto *loading = new QVBoxLayout(_loadingView);
    loading->setContentsMargins(0, 80, 0, 80);
    loading->setSpacing(16);
    auto *spinner = new CircularProgressIndicator(lightPrimary(), 3, _loadingView);
    spinner->setAccessibleName(QStringLiteral("正在加载"));
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *loadingLabel = makePlainLabel(loadingText, _loadingView);
    loadingLabel->setStyleSheet(QStringLiteral("color: #999999;"));
    loading->addWidget(loadingLabel, 0, Qt::AlignHCenter);
    _column->addWidget(_loadingView);

    // The banner slot is not part of _sections. _render() sets its visibility separately, because
    // its rule differs from the name lists.
    _bannerSlot = new QWidget(_content);
    _bannerSlot->setObjectName(QStringLiteral("_banner"));
    auto *bannerColumn = new QVBoxLayout(_bannerSlot);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    _column->addWidget(_bannerSlot);
    for (const QString &name : kColumnOrder)
        _column->addWidget(_section(name));

    // Set up without load-more: the blocks are not paged, and both end texts are left empty.
    _refresher = new WebScrollRefresher(_content);
    WebScrollRefresher::Fields fields;
    fields.enableLoadMore = false;
    fields.hasMore = false;
    fields.noMoreText = QString();
    fields.emptyText = QString();
    fields.scrollController = _scroll->verticalScrollBar();
    fields.showIndicator = true;
    _refresher->setFields(fields);
    _column->addWidget(_refresher);
    // Takes up spare height, so that a short column stays at the top of the viewport instead of
    // spreading out.
    _column->addStretch(1);
    _scroll->setWidget(_content);
    page->addWidget(_scroll, 1);
    // The banners take the viewport's width, which a shown scroll bar narrows while the page keeps its own.
    _bannerWidth = new ViewWidth(_bannerSlot, [this] {
        // The same condition under which _render() shows the slot. While loading or on a channel
        // tab a width change does nothing here, and the next _render() picks up the new width.
        if (!_recommendViewModel->initialLoading && !_recommendViewModel->isChannelTab())
            _renderBanners();
    });
    _bannerWidth->follow();

    _pull = new PullToRefresh(_scroll);
    _pull->setLoadEnabled(false);
    // The refresh runs detached and the indicator closes after 500 ms whether or not the answers
    // are in; late answers reach the page through changed. The page is the timer's context, so the
    // callback is dropped if the page goes first.
    _pull->setOnRefresh([this] {
        startDetached(_recommendViewModel->refreshDoSomething());
        AppClock::instance().singleShot(kRefreshHold, this, [this] { _pull->finishRefresh(); });
    });

    // Over everything, search bar and strip included.
    _errorOverlay = new RecommendErrorLayer(this);
    _errorOverlay->setObjectName(QStringLiteral("recommendError"));
    // Only the card is laid out by this layout, centred in the layer. The layer itself is in no
    // layout and gets its geometry by hand.
    auto *overlayColumn = new QVBoxLayout(_errorOverlay);
    auto *card = new RecommendErrorCard(_errorOverlay);
    card->setFixedWidth(280);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 24, 24, 20);
    cardColumn->setSpacing(12);
    auto *icon = makePlainLabel(card);
    icon->setPixmap(LineIcons::pixmap(LineIcons::Shape::errorCircle, 48, lightTheme().color(ColorRole::error),
                                      devicePixelRatioF()));
    cardColumn->addWidget(icon, 0, Qt::AlignHCenter);
    _errorText = makePlainLabel(card);
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    cardColumn->addWidget(_errorText);
    auto *retry = new QPushButton(QStringLiteral("重试"), card);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setMinimumHeight(40);
    retry->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; "
                                        "border-radius: 20px; padding: 0 24px; }")
                             .arg(lightPrimary().name()));
    connect(retry, &QPushButton::clicked, this, [this] { startDetached(_recommendViewModel->refreshDoSomething()); });
    _retryButton = retry;
    cardColumn->addWidget(retry, 0, Qt::AlignHCenter);
    overlayColumn->addWidget(card, 0, Qt::AlignCenter);
    _errorOverlay->hide();

    connect(_recommendViewModel, &HomeRecommendViewModel::changed, this, [this] { _render(); });
    // The lifecycle service is optional. Without a global registry, or without the plugin in it,
    // the page works the same but does not refresh stale data on resume.
    if (PluginRegistry::hasGlobal()) {
        if (IAppLifecycle *lifecycle = PluginRegistry::global().find<IAppLifecycle>())
            connect(lifecycle, &IAppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
                if (state == AppLifecycleState::resumed)
                    startDetached(_recommendViewModel->refreshStaleOnResume());
            });
    }
    _render();
    // A QCoro task starts running at once, so this goes as far as its first real wait before the
    // constructor returns. It has to come after the widgets and the connection, as its model
    // changes can already trigger _render().
    startDetached(requestPermission());
}

HomeRecommendPage::~HomeRecommendPage() = default;

// Creates an empty container whose object name is the key _render() uses to show or hide it.
// Containers join _sections in call order, so that list is also the order on screen. _content owns
// them.
QWidget *HomeRecommendPage::_section(const QString &name) {
    auto *section = new QWidget(_content);
    section->setObjectName(name);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _sections << section;
    return section;
}

QScrollBar *HomeRecommendPage::scrollController() const {
    return _scroll->verticalScrollBar();
}

// Plain numbers without leading zeros: 5 March gives "3" and "5".
std::pair<QString, QString> HomeRecommendPage::monthAndDay(const QDate &date) {
    return {QString::number(date.month()), QString::number(date.day())};
}

// isHidden() tells whether the badge itself was hidden, not whether it is on screen, so the answer
// also holds while the page or its window is not shown.
std::optional<QString> HomeRecommendPage::badgeText() const {
    if (!_badge || _badge->isHidden())
        return std::nullopt;
    return _badge->text();
}

// Names in the order of the column: loading view, banners, then the blocks. Like badgeText() it
// relies on isHidden(), so it works before the page is on screen.
QStringList HomeRecommendPage::shownSections() const {
    QStringList names;
    if (!_loadingView->isHidden())
        names << _loadingView->objectName();
    if (!_bannerSlot->isHidden() && !_recommendViewModel->isChannelTab())
        names << _bannerSlot->objectName();
    for (const QWidget *section : _sections) {
        if (!section->isHidden())
            names << section->objectName();
    }
    return names;
}

// Runs the first load: raises the loading state, starts the requests, waits for six of them and
// lowers the state again. The state has to fall on the failure path too, or the page would stay on
// the spinner with its error layer held back.
QCoro::Task<> HomeRecommendPage::requestPermission() {
    // The view model belongs to the shell, which may close while the loads run.
    const QPointer<HomeRecommendViewModel> model(_recommendViewModel);
    const QPointer<HomeRecommendPage> self(this);
    // As the first screen, the home keeps the media player's start out of the way of its requests until its
    // answers have painted; a failed load (or a page closed first) lets it go as this load ends.
    auto lease = std::make_shared<FirstScreenGate::Lease>(FirstScreenGate::lease());
    const auto [month, day] = monthAndDay(AppClock::instance().now().toLocalTime().date());
    model->todayMonth = month;
    model->todayDay = day;
    model->setInitialLoading(true);
    StartupTrace::mark("home first load starts");
    // Not among the awaited tasks: a slow or failing answer here neither prolongs the loading
    // state nor ends it with an error.
    startDetached(model->queryChannelHomeData());
    // All six start before any is awaited.
    QCoro::Task<> today = model->queryDayData();
    QCoro::Task<> tabs = model->queryHomeTopTabData();
    QCoro::Task<> blocks = model->queryHomeBigCategoryData();
    QCoro::Task<> tags = model->queryTagLabelData();
    QCoro::Task<> count = model->queryMsgCount();
    QCoro::Task<> livestreams = model->queryLivestreamRecommendList();
    try {
        // Since all are already running, the wait lasts as long as the slowest: loads of 200, 500
        // and 300 ms take 500, not 1000. An error surfaces when its own task's turn comes.
        co_await std::move(today);
        co_await std::move(tabs);
        co_await std::move(blocks);
        co_await std::move(tags);
        co_await std::move(count);
        co_await std::move(livestreams);
    } catch (...) {
        // The loading state ends; the error goes on to the guarded context and the version check is skipped.
        if (model)
            model->setInitialLoading(false);
        throw;
    }
    // If the model went away during the waits there is nothing left to update, and the lease goes
    // with the coroutine.
    if (!model)
        co_return;
    model->setInitialLoading(false);
    // setInitialLoading drew the blocks with every answer of the load.
    if (self) {
        self->_firstLoadDrawn = true;
        AfterFirstPaint::schedule(self, [lease] { lease->end(); });
    }
    // Needs only the model, so it runs even when the page has been closed in the meantime.
    startDetached(model->queryNewAppVersion());
}

QWidget *HomeRecommendPage::_buildSearchBar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("recommendSearchBar"));
    const int top = int(ScreenStatics::statusBarHeight());
    // The bar reaches up behind the status bar, and the top margin grows by the same amount. With
    // a status bar of 24 the bar is 89 high and the margin 39, which leaves 89 - 39 - 15 = 35 for
    // the field.
    bar->setFixedHeight(kRecSearchBarHeight + top);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(15, top + 15, 15, 15);
    row->setSpacing(10);
    _searchButton = new RecommendSearchField(bar);
    connect(_searchButton, &QAbstractButton::clicked, this,
            [this] { startDetached(_recommendViewModel->backToPage(this, _switchTab)); });
    row->addWidget(_searchButton, 1, Qt::AlignVCenter);
    auto *message = new RecommendMessageButton(bar);
    _badge = message->badge;
    // _render() casts this pointer back to RecommendMessageButton with a static_cast, so nothing
    // of another type may be stored here.
    _messageButton = message;
    connect(message, &QAbstractButton::clicked, this, [this] { startDetached(_openMsgPage()); });
    row->addWidget(message, 0, Qt::AlignVCenter);
    return bar;
}

// Asks for the message count again once the push has completed, so the badge catches up. The page
// may be destroyed during the wait, hence the check through the QPointer before the members are
// used.
QCoro::Task<> HomeRecommendPage::_openMsgPage() {
    const QPointer<HomeRecommendPage> self(this);
    NavigateUtils::getInstance(this);
    QCoro::Task<QVariant> pushing = NavigatorProxy::instance().pushNamed(QStringLiteral("/mine/msg"));
    co_await std::move(pushing);
    if (self)
        startDetached(self->_recommendViewModel->queryMsgCountNoContext());
}

void HomeRecommendPage::_onTabSelected(const QString &tabId) {
    // Selecting the current tab again changes nothing and keeps the scroll position.
    if (tabId == _recommendViewModel->selectedTabId)
        return;
    // Has to happen before the switch: afterwards selectedTabId names the new tab, and the old
    // tab's offset would be stored under the wrong id.
    _recommendViewModel->rememberScrollOffset(_recommendViewModel->selectedTabId,
                                              _scroll->verticalScrollBar()->value());
    // Set before the model changes, because a changed signal sent from within that call runs
    // _render() straight away, and that is where the pending restore is picked up.
    _pendingRestore = tabId;
    _recommendViewModel->changeCheckedTabIndexValue(tabId);
}

// True while the selected tab's content is still to come. A channel page that failed counts as
// finished, since otherwise a pending restore would wait for content that is not on its way.
bool HomeRecommendPage::_tabContentLoading() const {
    const HomeRecommendViewModel *m = _recommendViewModel;
    if (m->initialLoading)
        return true;
    if (m->isChannelTab() && !m->selectedChannelPage)
        return !m->channelPageFailed;
    return false;
}

// Called on each _render(). While the content is loading the request stays pending and the next
// changed tries again. Once accepted it is cleared, so later renders do not pull the user back to
// the old offset.
void HomeRecommendPage::_restoreScrollIfReady() {
    if (!_pendingRestore || *_pendingRestore != _recommendViewModel->selectedTabId || _tabContentLoading())
        return;
    const QString tabId = *_pendingRestore;
    _pendingRestore.reset();
    // After the frame: the column has its new height by then.
    QTimer::singleShot(0, this, [this, tabId] {
        // The scroll area takes the column's new height (sections shown or hidden for the new tab) only on a later
        // layout pass: size the column now, or the offset is clamped to the range of the tab left behind.
        _content->layout()->activate();
        const QSize room = _scroll->viewport()->size();
        // The column is at least as high as the viewport: a hint of 300 in a viewport of 700 gives
        // 700 and nothing to scroll, while a hint of 2000 stays 2000.
        _content->resize(room.width(), std::max(_content->sizeHint().height(), room.height()));
        QScrollBar *bar = _scroll->verticalScrollBar();
        const double offset = _recommendViewModel->scrollOffsetOf(tabId);
        // The content may have become shorter since the offset was stored: a remembered 900 with a
        // maximum of 640 ends at 640.
        bar->setValue(std::clamp(int(std::lround(offset)), 0, bar->maximum()));
    });
}

// Builds the banner box anew only when something it depends on has changed. _render() calls this
// on many unrelated changes, such as a new message count, and those must not replace a box in use.
void HomeRecommendPage::_renderBanners() {
    HomeRecommendViewModel *m = _recommendViewModel;
    const bool channel = m->isChannelTab();
    const double view = _bannerWidth->width();
    // In a view 1600 wide a channel tab gets 1280 and the other tabs 1600; below 1280 both get the
    // view's width.
    const double width = channel ? std::min<double>(kChannelContentMaxWidth, view) : view;
    const QWidget *top = window();
    const bool landscape = top && top->width() > top->height();
    // The key holds all that the box is built from: width, orientation, kind of tab, and each
    // banner's id, picture and type. One banner with id 7, picture u and type 2 at width 390 in
    // portrait gives "390PR|7u2". A new input to the box has to be added here, or its changes will
    // not show.
    QString key = QString::number(width) + (landscape ? QStringLiteral("L") : QStringLiteral("P")) +
                  (channel ? QStringLiteral("C") : QStringLiteral("R"));
    for (const BannerBean &banner : m->bannerList)
        key += QLatin1Char('|') + banner.id.value_or(QString()) + banner.imageFullUrl.value_or(QString()) +
               QString::number(banner.contentType);
    if (key == _bannerKey && _bannerBox)
        return;
    _bannerKey = key;
    // Deleted later rather than at once, because the old box may still be on the call stack, for
    // example when its own click leads to a change of the model.
    if (_bannerBox)
        _bannerBox->deleteLater();
    const QPointer<HomeRecommendPage> self(this);
    _bannerBox = new HomeBannerBox(m->bannerList, width, landscape, channel, [self](int position) {
        if (self)
            self->_recommendViewModel->jumpBannerPage(self, position);
    });
    _bannerSlot->layout()->addWidget(_bannerBox);
}

// Brings the page in line with the model and may run any number of times. One-time work is guarded
// by _dialogScheduled, _pendingRestore and _bannerKey, so repeated signals do not repeat it.
void HomeRecommendPage::_render() {
    HomeRecommendViewModel *m = _recommendViewModel;
    // 1. The update dialog, after the frame.
    if (m->showUpdateDialog && !_dialogScheduled) {
        // Several changed signals can arrive before the timer fires; the flag lets only one dialog
        // be scheduled. The model is asked again in the callback, since the request may have been
        // withdrawn by then.
        _dialogScheduled = true;
        QTimer::singleShot(0, this, [this] {
            _dialogScheduled = false;
            if (_recommendViewModel->showUpdateDialog)
                _recommendViewModel->displayUpdateDialog(this);
        });
    }
    // 2. A remembered offset waiting for its tab's content.
    _restoreScrollIfReady();
    // 3. The search bar's badge and the strip.
    static_cast<RecommendMessageButton *>(_messageButton)->setCount(m->msgCount);
    QList<ChannelTabItem> items;
    for (const HomeTopBean &tab : m->topTabs)
        items << ChannelTabItem{tab.id.value_or(QString()), tab.name.value_or(QString())};
    _tabBar->setTabs(items, m->selectedTabId, m->tabSource == HomeTabSource::channels);
    // 4. The content: the first match wins.
    QStringList shown;
    // While loading, the list stays empty, so the blocks are hidden and none is filled. The
    // channel test comes before the id test because a channel tab with an id would otherwise get
    // the category blocks. An empty id means the recommendation blocks.
    if (!m->initialLoading) {
        if (m->isChannelTab())
            shown = {QStringLiteral("_channelTabContent")};
        else if (!m->selectedTabId.isEmpty())
            shown = kCategorySections;
        else
            shown = kRecommendSections;
    }
    _loadingView->setVisible(m->initialLoading);
    // A channel tab's banners belong to its content, which lays them out at its own width.
    _bannerSlot->setVisible(!m->initialLoading && !m->isChannelTab());
    // Visibility is settled for all the containers before any is filled, so the blocks of the
    // previous tab are gone by then.
    for (QWidget *section : std::as_const(_sections))
        section->setVisible(shown.contains(section->objectName()));
    if (!m->initialLoading && !m->isChannelTab())
        _renderBanners();
    _followPlayer();
    // Only the shown blocks are filled; a hidden one keeps its old content until its tab is
    // selected. A name without a branch is passed over silently, so a new block needs an entry in
    // kColumnOrder, one in a section list and a branch here.
    for (const QString &name : std::as_const(shown)) {
        if (name == QLatin1String("_menu"))
            _menu();
        else if (name == QLatin1String("_updateWidget"))
            _updateWidget();
        else if (name == QLatin1String("_livestreamSection"))
            _livestreamSection();
        else if (name == QLatin1String("_channelSection"))
            _channelSection();
        else if (name == QLatin1String("_personalGrowth"))
            _personalGrowth();
        else if (name == QLatin1String("_normalWidget"))
            _normalWidget();
        else if (name == QLatin1String("_bigCategoryWidget"))
            _bigCategoryWidget();
        else if (name == QLatin1String("_mineRec"))
            _mineRec();
        else if (name == QLatin1String("_recList"))
            _recList();
        else if (name == QLatin1String("_channelTabContent"))
            _channelTabContent();
    }
    // 5. The error layer, once loading has ended.
    const bool showError = m->hasError && !m->initialLoading;
    // Set even when the layer stays hidden, so the text is already current when it appears.
    _errorText->setText(m->errorMessage);
    _errorOverlay->setGeometry(rect());
    _errorOverlay->setVisible(showError);
    if (showError)
        _errorOverlay->raise();
}

// The error layer is in no layout, as it must cover the search bar and the strip too, so it has to
// be stretched by hand on each resize.
void HomeRecommendPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _errorOverlay->setGeometry(rect());
}
