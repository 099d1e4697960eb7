/*
 * Shows the newest episodes of the podcasts a user subscribes to: a horizontal strip picks the
 * podcast and a paged timeline lists its episodes, or a login button takes their place while the
 * view model has no user id. The view model holds the sign-in state, the subscriptions and the
 * selection, and its changed signal feeds the slots that refresh the list, bring the selection
 * into view and redraw. A refresh goes through the paging controller to _fetchPage(), which drops
 * answers for a podcast no longer selected. The _scrolled flag marks whether the strip has already
 * been moved to the selection; entering the tab, hiding the page and returning from the
 * subscription list clear it. The shell's view model is looked up late, after the first paint or
 * on the first show, and tells when this tab is entered.
 */
#include "screen/home/home_subscription_page.h"

#include "after_first_paint.h"
#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "route/page_stack.h"
#include "screen/home/home_parent_page.h"
#include "screen/mine/my_subscription_page.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "vm/home/home_parent_view_model.h"
#include "vm/home/home_subscription_view_model.h"
#include "widget/circular_progress_indicator.h"
#include "widget/drag_scroll.h"
#include "widget/episode_paged_rows.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"
#include "widget/text_label.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

using namespace std::chrono_literals;

const QString HomeSubscriptionPage::endHintText = QStringLiteral("点击右上角“订阅列表”查看更多订阅内容");

namespace {
constexpr int kSubscriptionTabIndex = 1;
constexpr int kStripAnimationMs = 300;
constexpr auto kEndHintReset = 5s;
constexpr auto kReturnRefreshDelay = 500ms;
const QColor kSubscriptionBackground(0xF4, 0xF6, 0xFB);

// An alpha of 0x22 is 34 of 255, about 13 percent, so the page's background shows through the
// band.
QColor subscriptionStripTint() {
    QColor tint = lightPrimary();
    tint.setAlpha(0x22);
    return tint;
}

// A plain widget filled with one colour.
QWidget *subscriptionFilledBox(const QColor &color, QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, color);
    box->setPalette(palette);
    return box;
}
} // namespace

HomeSubscriptionPage::HomeSubscriptionPage(HomeSubscriptionViewModel *viewModel, QWidget *parent)
    : QWidget(parent), _vm(viewModel), _pagingController(new PagingController<AudioBean>(this)) {
    setObjectName(QStringLiteral("HomeSubscriptionPage"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, kSubscriptionBackground);
    setPalette(background);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    // The app bar: the bold title in the middle, "订阅列表" at the right.
    _appBar = new QWidget(this);
    _appBar->setObjectName(QStringLiteral("subscriptionAppBar"));
    _appBar->setFixedHeight(kAppBarHeight);
    auto *title = makePlainLabel(texts->homeRecSubUpdate(), _appBar);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = lightTheme().font(TextRole::bodyLarge);
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    auto *listButton = new QPushButton(texts->subscriptionListStr(), _appBar);
    listButton->setObjectName(QStringLiteral("subscriptionListButton"));
    listButton->setFlat(true);
    listButton->setCursor(Qt::PointingHandCursor);
    // Copied from the title's font after its weight was set, so the action is bold too, at 14
    // instead of 17.
    QFont actionFont = titleFont;
    actionFont.setPixelSize(14);
    listButton->setFont(actionFont);
    listButton->setMinimumHeight(40);
    _listButton = listButton;
    // A slot cannot await a coroutine, so the task is started detached; _openSubscriptionList()
    // has to cope by itself with the page going away meanwhile.
    connect(listButton, &QPushButton::clicked, this, [this] { startDetached(_openSubscriptionList()); });
    auto *barRow = new QHBoxLayout(_appBar);
    barRow->setContentsMargins(15, 0, 15, 0);
    barRow->setSpacing(0);
    // As wide as the action on the left, so the title sits in the middle of the bar.
    barRow->addSpacing(listButton->sizeHint().width());
    barRow->addWidget(title, 1);
    barRow->addWidget(listButton);

    // Both views are built once and stay alive; _render() only switches between them. The strip
    // and the list therefore exist while signed out as well, and the code below can use them
    // without checks for null.
    _body = new QStackedWidget(this);
    _signedOutView = new QWidget(_body);
    _signedOutView->setObjectName(QStringLiteral("subscriptionSignedOut"));
    auto *loginColumn = new QVBoxLayout(_signedOutView);
    _loginButton = new SubscriptionLoginPill(QStringLiteral("去登录"), _signedOutView);
    connect(_loginButton, &QAbstractButton::clicked, this, [this] { startDetached(_openLogin()); });
    loginColumn->addWidget(_loginButton, 0, Qt::AlignCenter);
    _body->addWidget(_signedOutView);

    _signedInView = new QWidget(_body);
    _signedInView->setObjectName(QStringLiteral("subscriptionSignedIn"));
    _strip = subscriptionFilledBox(subscriptionStripTint(), _signedInView);
    _strip->setObjectName(QStringLiteral("subscriptionStrip"));
    auto *stripLayout = new QVBoxLayout(_strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    _stripSpinner = new CircularProgressIndicator(lightPrimary(), 2, _strip);
    _stripSpinner->setObjectName(QStringLiteral("subscriptionStripSpinner"));
    _stripSpinner->setFixedSize(24, 24);
    _stripSpinner->setAccessibleName(PagedListView::loadingLabel);
    stripLayout->addWidget(_stripSpinner, 0, Qt::AlignCenter);
    _topController = new QScrollArea(_strip);
    _topController->setObjectName(QStringLiteral("subscriptionStripList"));
    _topController->setFrameShape(QFrame::NoFrame);
    // _renderStrip() sizes the row of entries by hand from their widths, so the scroll area must
    // not resize it to the viewport.
    _topController->setWidgetResizable(false);
    _topController->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _topController->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _topController->viewport()->setAutoFillBackground(false);
    _entryRow = new QWidget(_topController);
    _entryRow->setObjectName(QStringLiteral("subscriptionEntries"));
    _entryRow->setAutoFillBackground(false);
    _topController->setWidget(_entryRow);
    // The scroll area paints its widget's background by default, which would tint the band twice under the
    // entries.
    _entryRow->setAutoFillBackground(false);
    _dragScroll = DragScroll::install(_topController);
    stripLayout->addWidget(_topController);
    // The animation drives the scroll bar's own value, so an automatic scroll emits valueChanged
    // like a drag does and can also trigger the end hint in _onScroll().
    _stripAnimation = new QPropertyAnimation(_topController->horizontalScrollBar(), "value", this);
    _stripAnimation->setDuration(kStripAnimationMs);
    _stripAnimation->setEasingCurve(QEasingCurve::OutCubic);

    _panel = new SubscriptionEpisodePanel(_signedInView);
    _panel->setObjectName(QStringLiteral("subscriptionEpisodePanel"));
    _list = new PagedListView(_panel);
    _list->setObjectName(QStringLiteral("subscriptionEpisodeList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->viewport()->setAutoFillBackground(false);
    auto *panelLayout = new QVBoxLayout(_panel);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(_list);
    auto *signedInColumn = new QVBoxLayout(_signedInView);
    signedInColumn->setContentsMargins(0, 0, 0, 0);
    signedInColumn->setSpacing(0);
    signedInColumn->addWidget(_strip);
    signedInColumn->addWidget(_panel, 1);
    _body->addWidget(_signedInView);

    // The episode handed in is ignored and only its place is used, because rowData() also needs
    // the row above for the date and the length of the list for the last row.
    _list->setController(_pagingController,
                         episodeRowDelegate<AudioBean>(
                             [this](const AudioBean &, const PagedRowPlace &place) { return rowData(place.index); }));
    using StateView = PagedListView::StateView;
    _list->setStateView(StateView::firstPageProgress, MySubscriptionPage::loadingView());
    // Built when first shown: a list seldom fails or comes back empty.
    _list->setStateViewMaker(StateView::firstPageError, [this] {
        return PagedStateViews::failed(
            QStringLiteral("加载失败，请重试"), 0, [this] { _refreshList(); }, PagedStateViews::redFailedLook);
    });
    _list->setStateViewMaker(StateView::noItems,
                             [] { return PagedStateViews::empty(std::nullopt, QStringLiteral("暂无数据"), 0); });
    _pull = new PullToRefresh(_list);
    _pull->setOnRefresh([this] { _refreshList(); });
    // A pull ends as soon as the controller leaves the first-page loading state, whether with
    // rows, with none or with an error, so _fetchPage() needs to know nothing about the pull.
    connect(_pagingController, &PagingControllerBase::changed, this, [this] {
        if (_pull->isRefreshing() && _pagingController->status() != PagingStatus::loadingFirstPage)
            _pull->finishRefresh();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_appBar);
    layout->addWidget(_body, 1);

    // Start, in this order: the sign-in state, the strip's scroll listener, the events, the page fetcher, the
    // view model's two listeners; then the shell's view model and the first load after the first frame.
    _vm->checkLoginStatus();
    connect(_topController->horizontalScrollBar(), &QScrollBar::valueChanged, this, &HomeSubscriptionPage::_onScroll);
    _listenToLogoutEvents();
    _pagingController->setPageRequestListener(
        [this](PageRequest<AudioBean> request) { return _fetchPage(std::move(request)); });
    // Directly connected slots run in the order they were connected, so _currentPodcastId already
    // holds the new id by the time _render() compares it.
    connect(_vm, &HomeSubscriptionViewModel::changed, this, &HomeSubscriptionPage::_onPodcastChanged);
    connect(_vm, &HomeSubscriptionViewModel::changed, this, &HomeSubscriptionPage::_onSubscriptionListChanged);
    connect(_vm, &HomeSubscriptionViewModel::changed, this, &HomeSubscriptionPage::_render);
    // Records the selection the view model brings along, so the first changed signal is not
    // mistaken for a switch to another podcast.
    _currentPodcastId = _vm->checkedPodcastId;
    _scrolled = false;
    // Noted now because the list may fill before the first paint. A view model that already has
    // subscriptions gets its episodes loaded after that paint; an empty one is asked for its
    // subscriptions first, and the episodes follow from the changed signal.
    const bool hadSubscriptions = !_vm->subList.isEmpty();
    AfterFirstPaint::schedule(this, [this, hadSubscriptions] {
        _lookUpHomeViewModel();
        if (hadSubscriptions && !_vm->checkedPodcastId.isEmpty())
            _refreshList();
    });
    if (!hadSubscriptions)
        startDetached(_vm->queryMySubPodcastList());
    _render();
}

// The connections to the view models go with the page; the shell may have destroyed its view models first.
HomeSubscriptionPage::~HomeSubscriptionPage() {
    // The strip's helper goes first: it filters the events of the strip's children, which are sent while the
    // strip itself is half destroyed.
    delete _dragScroll;
}

// The shape of the window decides, not that of the page: 800 by 600 is wide, while a square window
// counts as narrow.
bool HomeSubscriptionPage::wideLayout() const {
    const QWidget *w = window();
    return w->width() > w->height();
}

bool HomeSubscriptionPage::isSignedOutViewShown() const {
    return _body->currentWidget() == _signedOutView;
}

void HomeSubscriptionPage::_listenToLogoutEvents() {
    EventBus &bus = EventBus::instance();
    // The login state is read again before _render(), which chooses the view by the user id. The
    // query runs on detached, so the right view appears without waiting for the subscriptions.
    bus.on<LoginStateChangedEvent>(this, [this](const LoginStateChangedEvent &) {
        _vm->checkLoginStatus();
        startDetached(_vm->queryMySubPodcastList());
        _render();
    });
    bus.on<LogoutEvent>(this, [this](const LogoutEvent &) {
        _vm->checkLoginStatus();
        _render();
    });
}

void HomeSubscriptionPage::_lookUpHomeViewModel() {
    if (_homeLookedUp)
        return;
    // Set before the search, so a failed one is not repeated. _homeViewModel then stays null, and
    // the scrolls that depend on the shell's tab simply do not happen.
    _homeLookedUp = true;
    HomeParentViewModel *home = HomeParentPage::parentViewModelOf(this);
    if (!home) {
        debugPrint(QStringLiteral("HomeSubscriptionPage: the home view model was not found"));
        return;
    }
    _homeViewModel = home;
    connect(home, &HomeParentViewModel::changed, this, &HomeSubscriptionPage::_onTabChanged);
}

// ---- rendering ----

void HomeSubscriptionPage::_render() {
    // An empty user id is the only sign of being signed out. The strip is not drawn in that case
    // and no refresh is queued.
    if (_vm->userId.isEmpty()) {
        _body->setCurrentWidget(_signedOutView);
        return;
    }
    _body->setCurrentWidget(_signedInView);
    _renderStrip();
    // A new selection seen by the build refreshes the list after the frame.
    if (!_vm->checkedPodcastId.isEmpty() &&
        (_vm->lastBuiltSubIndex != _vm->checkSubIndex || _currentPodcastId != _vm->checkedPodcastId)) {
        // Both values are recorded before the refresh is queued, so another _render() that runs
        // before it finds nothing new and does not queue a second one.
        _vm->lastBuiltSubIndex = _vm->checkSubIndex;
        _currentPodcastId = _vm->checkedPodcastId;
        QMetaObject::invokeMethod(this, &HomeSubscriptionPage::_refreshList, Qt::QueuedConnection);
    }
}

// The sizes and the choice between spinner and entries are applied on every call, while the
// entries are rebuilt only when their key changes. During loading the old entries stay built but
// hidden, so the same data coming back shows them again as they were.
void HomeSubscriptionPage::_renderStrip() {
    const bool wide = wideLayout();
    const SubscriptionStripMetrics metrics = SubscriptionStripMetrics::forLayout(wide);
    _strip->setFixedHeight(metrics.stripHeight);
    _panel->layout()->setContentsMargins(metrics.listPadding, metrics.listPadding, metrics.listPadding, 0);
    _stripSpinner->setVisible(_vm->isLoading);
    _topController->setVisible(!_vm->isLoading);
    if (_vm->isLoading)
        return;
    // What the entries show; the same again keeps the entries built.
    QString key = QString::number(wide) + QLatin1Char('|') + QString::number(_vm->checkSubIndex);
    // For a wide window, selection 0 and one subscription the key reads like "1|0|id:3:name@logo".
    // The selected index is part of it, so each new selection rebuilds the entries, and that is
    // how the highlight moves. Anything else an entry comes to show must be added here, or a
    // change to it would not appear.
    for (const SubPodcastBean &subscription : _vm->subList) {
        key += QLatin1Char('|') + subscription.podcastId.value_or(QString()) + QLatin1Char(':') +
               QString::number(subscription.episodeRecentUpdatedCount) + QLatin1Char(':') +
               (subscription.podcast ? subscription.podcast->name.value_or(QString()) + QLatin1Char('@') +
                                           subscription.podcast->logoFullUrl.value_or(QString())
                                     : QString());
    }
    if (key == _builtStripKey)
        return;
    _builtStripKey = key;
    _builtWide = wide;
    // An entry may be the sender of the tap that led here: the old ones go at the next turn.
    for (SubscriptionStripEntry *entry : std::as_const(_entries)) {
        entry->hide();
        entry->deleteLater();
    }
    _entries.clear();
    // The padding is left free only above the entries, so the row's height, padding plus entry
    // height, comes out as exactly the strip's height.
    const int entryHeight = metrics.stripHeight - metrics.verticalPadding;
    int x = SubscriptionStripMetrics::kHorizontalPadding;
    for (qsizetype i = 0; i < _vm->subList.size(); ++i) {
        auto *entry =
            new SubscriptionStripEntry(_vm->subList[i], int(i), int(i) == _vm->checkSubIndex, metrics, _entryRow);
        entry->move(x, metrics.verticalPadding);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        entry->show();
        const int index = int(i);
        connect(entry, &QAbstractButton::clicked, this, [this, index] { _onEntryTapped(index); });
        _entries << entry;
        x += entry->width() + SubscriptionStripMetrics::kEntryMargin;
    }
    // Resizing the row changes the scroll range and may clamp the position, so the position is
    // saved first and put back after. The bar limits it again if the new row is shorter.
    const int value = _topController->horizontalScrollBar()->value();
    // After the loop x includes a margin behind the last entry; that margin is exchanged for the
    // closing padding. The lower bound of two paddings applies when there are no entries.
    _entryRow->resize(qMax(x - SubscriptionStripMetrics::kEntryMargin + SubscriptionStripMetrics::kHorizontalPadding,
                           SubscriptionStripMetrics::kHorizontalPadding * 2),
                      metrics.verticalPadding + entryHeight);
    _topController->horizontalScrollBar()->setValue(value);
    // The strip laid out while the shell shows this tab and the selection was not scrolled to yet.
    if (!_scrolled && _vm->checkSubIndex > 0 && _homeViewModel && _homeViewModel->homeIndex == kSubscriptionTabIndex) {
        // Queued so that the scroll starts once the current call has returned. The conditions are
        // tested again then, because a timer may have scrolled or the strip may have been hidden
        // in between.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (_stripAttached() && !_scrolled) {
                    _scrolled = true;
                    _scrollToSelectedPodcast();
                }
            },
            Qt::QueuedConnection);
    }
}

// The index must be valid for the controller's current items, as nothing here checks it.
EpisodeItemData HomeSubscriptionPage::rowData(int index) {
    const QList<AudioBean> &items = _pagingController->items();
    EpisodeItemData data;
    const AudioBean &episode = items.at(index);
    data.episode = episode;
    data.style = EpisodeItemStyle::timeline;
    const QPointer<HomeSubscriptionPage> self(this);
    // Holds its own copy of the episode, so the tap still has its data after a refresh has
    // replaced the items.
    data.onTap = [self, episode] {
        if (self)
            self->_onEpisodeTap(episode);
    };
    data.showMoreMenu = false;
    data.isPlaying = false;
    data.showDeleteOption = false;
    data.showPodcastIcon = true;
    data.showPodcastName = true;
    data.showTimelineDate = true;
    data.timelineDate = timelineDateAt(items, index);
    // Last means last of the items loaded so far, not of everything the podcast has.
    data.isLast = index == items.size() - 1;
    data.showDivider = !data.isLast;
    return data;
}

// Gives a date only to the first row of each day: for rows on days A, A and B the results are A's
// date, nothing and B's date. The first row returns its own date even if that is missing.
std::optional<QString> HomeSubscriptionPage::timelineDateAt(const QList<AudioBean> &items, int index) {
    if (index < 0 || index >= items.size())
        return std::nullopt;
    const std::optional<QString> &date = items.at(index).publishDate;
    if (index == 0)
        return date;
    // Both dates have to be present for a comparison, so a dated row directly under an undated one
    // gets no heading.
    const std::optional<QString> &above = items.at(index - 1).publishDate;
    // The calendar date is the first ten characters; a shorter text is compared whole.
    if (date && above && date->left(10) != above->left(10))
        return date;
    return std::nullopt;
}

// ---- the episode list ----

QCoro::Task<> HomeSubscriptionPage::_fetchPage(PageRequest<AudioBean> request) {
    // Everything the checks need is taken before the wait. Afterwards isCurrent() is asked first,
    // and neither the page nor the view model is used until it has agreed, since both may be gone
    // by then.
    HomeSubscriptionViewModel *model = _vm;
    const QString noted = model->checkedPodcastId;
    std::optional<QString> failure;
    QList<AudioBean> episodes;
    try {
        QCoro::Task<QList<AudioBean>> reading = model->fetchEpisodesByPage(request.key * kEpisodePageSize);
        episodes = co_await std::move(reading);
    } catch (...) {
        // Only the text is kept here; it is shown after the checks, so an error belonging to
        // another podcast does not replace the current list.
        failure = LogUtils::errorText(std::current_exception());
    }
    if (!request.isCurrent())
        co_return; // the page closed, or a refresh replaced this request
    if (model->checkedPodcastId != noted) {
        // Another podcast was picked meanwhile: its list asks for its own first page.
        request.abandon();
        co_return;
    }
    if (failure) {
        request.setError(*failure);
        co_return;
    }
    request.appendIndexedPage(std::move(episodes), kEpisodePageSize);
}

void HomeSubscriptionPage::_refreshList() {
    _pagingController->refresh();
}

void HomeSubscriptionPage::_onEpisodeTap(const AudioBean &episode) {
    // Only audio episodes and those of unknown type can start playback from this list; other types
    // go straight to the navigation helper.
    if (episode.episodeType != EpisodeTypeEnum::audio && episode.episodeType != EpisodeTypeEnum::unknown) {
        EpisodeNavigationUtils::navigateToEpisode(this, episode);
        return;
    }
    const QList<AudioBean> items = _pagingController->items();
    // The tap carries a copy of the episode, so its place is searched by equality in the items as
    // they are now, and the first match wins. Playback gets the whole loaded list with that place
    // as its start; an episode no longer in the list is opened by navigation instead.
    const qsizetype index = items.indexOf(episode);
    if (index >= 0)
        AppUtils::instance().startNewPlayback(items, index);
    else
        EpisodeNavigationUtils::navigateToEpisode(this, episode);
}

// ---- listeners ----

void HomeSubscriptionPage::_onPodcastChanged() {
    if (_vm->checkedPodcastId == _currentPodcastId)
        return;
    // The signal also fires for changes that leave the podcast alone, hence the comparison above.
    // The id is stored before the refresh, so a further signal during it does not start another.
    _currentPodcastId = _vm->checkedPodcastId;
    _refreshList();
}

void HomeSubscriptionPage::_onSubscriptionListChanged() {
    // Index 0 needs no scroll, as the strip starts there; with an empty or loading list there are
    // no entries to scroll to.
    if (!_scrolled && !_vm->subList.isEmpty() && !_vm->isLoading && _vm->checkSubIndex > 0)
        _scheduleScrollToSelection();
}

void HomeSubscriptionPage::_scheduleScrollToSelection() {
    // The strip may not be visible yet, so four attempts are set up at once. If it appears after
    // 400 ms, the attempts at 100 and 300 do nothing, the one at 500 scrolls and sets the flag,
    // and the one at 1000 finds the flag set.
    for (const auto delay : {100ms, 300ms, 500ms, 1000ms}) {
        AppClock::instance().singleShot(delay, this, [this] {
            if (_scrolled || !_stripAttached())
                return;
            _scrolled = true;
            _scrollToSelectedPodcast();
        });
    }
}

void HomeSubscriptionPage::_onTabChanged() {
    if (!_homeViewModel)
        return;
    const int index = _homeViewModel->homeIndex;
    // Only entering the tab counts: going from 0 to 1 passes, and a signal while already on 1 does
    // not. Leaving is recorded here too, which is what makes the next return count again.
    if (index != kSubscriptionTabIndex || _lastTabIndex == kSubscriptionTabIndex) {
        _lastTabIndex = index;
        return;
    }
    _lastTabIndex = kSubscriptionTabIndex;
    _scrolled = false;
    if (_vm->checkSubIndex > 0)
        AppClock::instance().singleShot(100ms, this, [this] { _scrollToSelectedPodcast(); });
}

void HomeSubscriptionPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _lookUpHomeViewModel();
    // The tab has become visible; the shell's listener may have seen it first.
    if (!_homeViewModel || _homeViewModel->homeIndex != kSubscriptionTabIndex || _lastTabIndex == kSubscriptionTabIndex)
        return;
    // Shares this record with _onTabChanged(): whichever of the two sees the tab first sets it,
    // and the other then does nothing, so one entry into the tab does not schedule two scrolls.
    _lastTabIndex = kSubscriptionTabIndex;
    _scrolled = false;
    if (_vm->checkSubIndex <= 0)
        return;
    // Tries after 300 ms and, if the strip is not ready by then, once more at 500 ms in total.
    // _scrollToSelectedPodcast() checks readiness itself, so a failed last try is harmless.
    AppClock::instance().singleShot(300ms, this, [this] {
        if (_vm->subList.isEmpty())
            return;
        if (_stripAttached()) {
            _scrollToSelectedPodcast();
            return;
        }
        AppClock::instance().singleShot(200ms, this, [this] { _scrollToSelectedPodcast(); });
    });
}

void HomeSubscriptionPage::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    _scrolled = false;
}

void HomeSubscriptionPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Only a switch between wide and narrow needs new entries, because their metrics depend on
    // nothing else; other resizes leave the strip as it is.
    if (!_vm->userId.isEmpty() && wideLayout() != _builtWide)
        _renderStrip();
}

// ---- the strip ----

bool HomeSubscriptionPage::_stripAttached() const {
    // isVisible() also requires every ancestor to be shown, so this is false while loading, while
    // signed out and while the page itself is hidden.
    return _topController->isVisible() && !_entries.isEmpty();
}

// Centres the entry in the viewport and keeps the result within the scroll range. With a pitch of
// 80 and a viewport of 320, index 5 gives 400 - 120 = 280, while index 0 gives -120 and is raised
// to 0.
int HomeSubscriptionPage::_stripTargetFor(int index) const {
    const int pitch = SubscriptionStripMetrics::kEntryPitch;
    const int viewport = _topController->viewport()->width();
    const int maximum = _topController->horizontalScrollBar()->maximum();
    return qBound(0, index * pitch - (viewport - pitch) / 2, maximum);
}

// A running scroll is stopped first and the new one starts from where the bar stands, so a quick
// second tap changes direction without a jump.
void HomeSubscriptionPage::_scrollStripTo(int offset) {
    QScrollBar *bar = _topController->horizontalScrollBar();
    _stripAnimation->stop();
    _stripAnimation->setStartValue(bar->value());
    _stripAnimation->setEndValue(offset);
    _stripAnimation->start();
}

void HomeSubscriptionPage::_scrollToSelectedPodcast() {
    if (_vm->checkSubIndex < 0 || !_stripAttached())
        return;
    _scrollStripTo(_stripTargetFor(_vm->checkSubIndex));
}

void HomeSubscriptionPage::_onEntryTapped(int index) {
    _vm->changeSubIndexValue(index);
    if (!_stripAttached())
        return;
    const int pitch = SubscriptionStripMetrics::kEntryPitch;
    const int offset = _topController->horizontalScrollBar()->value();
    const int viewport = _topController->viewport()->width();
    const int left = index * pitch;
    // An entry that is fully in view is left where it is. With a pitch of 80, a viewport of 320
    // and an offset of 100, index 2 spans 160 to 240 and stays, while index 1 starts at 80 and is
    // scrolled to the centre.
    if (left >= offset && left + pitch <= offset + viewport)
        return;
    _scrollStripTo(_stripTargetFor(index));
}

void HomeSubscriptionPage::_onScroll() {
    QScrollBar *bar = _topController->horizontalScrollBar();
    // Reaching the end again within five seconds shows no second hint. The timer only clears the
    // flag: a strip resting at its end emits no signal, so the hint returns only after another
    // scroll to the end.
    if (bar->value() != bar->maximum() || _endHintShown)
        return;
    _endHintShown = true;
    AppUtils::instance().showToast(endHintText);
    AppClock::instance().singleShot(kEndHintReset, this, [this] { _endHintShown = false; });
}

// ---- links out ----

QCoro::Task<> HomeSubscriptionPage::_openSubscriptionList() {
    // The page may be destroyed while the opened one is in front, so this pointer is tested before
    // any member is used after the wait.
    const QPointer<HomeSubscriptionPage> self(this);
    QCoro::Task<QVariant> pushing = NavigatorProxy::instance().pushNamed(QStringLiteral("/mine/subscription"));
    co_await std::move(pushing);
    if (!self)
        co_return;
    _scrolled = false;
    // Written before the query starts, so the selection is already back on the first podcast when
    // the new subscriptions arrive.
    _vm->checkSubIndex = 0;
    startDetached(_vm->queryMySubPodcastList());
    // The delay is fixed and does not wait for the query above to finish; the episodes are
    // refreshed and the strip returns to its start 500 ms later in either case.
    AppClock::instance().singleShot(kReturnRefreshDelay, this, [this] {
        _refreshList();
        _scrollStripTo(0);
    });
}

QCoro::Task<> HomeSubscriptionPage::_openLogin() {
    const QPointer<HomeSubscriptionPage> self(this);
    QCoro::Task<QVariant> pushing = NavigatorProxy::instance().pushNamed(QStringLiteral("/login/main"));
    const QVariant result = co_await std::move(pushing);
    // Only a boolean true counts as a completed login. Leaving the login page without a result
    // gives a value of another type, and then nothing is reloaded.
    if (!self || result.typeId() != QMetaType::Bool || !result.toBool())
        co_return;
    _vm->checkLoginStatus();
    startDetached(_vm->queryMySubPodcastList());
}
