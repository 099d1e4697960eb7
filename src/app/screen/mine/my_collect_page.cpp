/*
 * Builds a favourites page with three tabs, each a PagedListView fed by its own PagingController,
 * and keeps the episode and album rows in step with favourite changes. The page widget only paints
 * its background and forwards to its state object, which builds the widgets in its constructor but
 * registers page-request handlers, bus subscriptions and engine tracking on the first show.
 * Episode and album answers pass through that tab's change tracker before they are appended, and
 * bus events go through the same tracker, so both edit one list consistently. The coroutines hold
 * a QPointer to the state and test it after a wait, because the page can be destroyed meanwhile.
 */
#include "screen/mine/my_collect_page.h"

#include "cw/pull_to_refresh.h"
#include "dialog/cancel_collection_dialog.h"
#include "dialog/global_loader.h"
#include "generated/l10n.h"
#include "repository/album_repository.h"
#include "repository/episode_repository.h"
#include "route/page_stack.h"
#include "screen/mine/my_collect_parts.h"
#include "service/audio_player_service.h"
#include "utils/app_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "vm/mine/my_collect_view_model.h"
#include "widget/album_paged_rows.h"
#include "widget/drag_scroll.h"
#include "widget/episode_paged_rows.h"
#include "widget/favorite_livestream_rows.h"
#include "widget/page_title_bar.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

const QString MyCollectPageState::loadingText = QStringLiteral("正在加载收藏内容...");
const QString MyCollectPageState::failedText = QStringLiteral("加载失败，请重试");
const QString MyCollectPageState::noEpisodesText = QStringLiteral("暂无收藏的单集");
const QString MyCollectPageState::noAlbumsText = QStringLiteral("暂无收藏的合集");
const QString MyCollectPageState::invalidEpisodeIdText = QStringLiteral("无效的节目ID");
const QString MyCollectPageState::episodeCancelFailedText = QStringLiteral("取消收藏失败，请重试");
const QString MyCollectPageState::audioRoute = QStringLiteral("/play/audio");

namespace {
constexpr QRgb kCollectMenuGrey = 0xFF999999;

// Also handed to the episode tracker as its way to identify a row. A missing id and an empty one
// both come out as the empty string, so episodeRowData and showCancelCollectionDialog test for
// emptiness before they rely on it.
QString collectEpisodeId(const AudioBean &episode) {
    return episode.id.value_or(QString());
}

QString collectAlbumId(const AlbumBean &album) {
    return album.id.value_or(QString());
}

// Turns a zero-based page key into an offset: key 0 with a page size of 10 skips nothing, key 2
// skips 20. The key counts server pages, not rows on show, so rows filtered out or removed locally
// do not shift it.
qy::ordered_json collectPageQuery(int key, int pageSize) {
    return {{"MaxResultCount", pageSize}, {"SkipCount", key * pageSize}};
}

// A favourite change heard on the bus, applied to the list of its tab: with no row list only the state is kept.
template <class Item>
void applyCollectChange(PagingController<Item> *controller, FavoriteChangeTracker<Item> &changes, const QString &id,
                        bool isFavorite) {
    // The null row pointer tells the tracker that there is nothing to edit yet. The change still
    // has to be recorded, because the first page is filtered against it when it arrives.
    if (!controller->hasRowList()) {
        changes.apply(id, isFavorite, nullptr);
        return;
    }
    // The tracker edits a copy, and the controller gets it back only when apply returns true, so
    // an event that alters no row does not reset the list.
    QList<Item> rows = controller->items();
    if (changes.apply(id, isFavorite, &rows))
        controller->setItems(std::move(rows));
}

// After a page was appended: the rows announced as favourites again go back to their places.
template <class Item>
void restoreCollectRows(PagingController<Item> *controller, FavoriteChangeTracker<Item> &changes) {
    if (!controller->hasRowList())
        return;
    // Works on a copy as applyCollectChange does. It has to run after the append, so that the
    // tracker sees the newly added rows when it looks for the place of a restored one.
    QList<Item> rows = controller->items();
    if (changes.restore(&rows))
        controller->setItems(std::move(rows));
}

// One answered page of a tab that follows favourite changes: filtered against what was announced and appended with
// the next key when the server's page was full (counted before the filter).
// True when the page was appended.
template <class Item>
bool appendCollectPage(PageRequest<Item> &request, PagingController<Item> *controller,
                       FavoriteChangeTracker<Item> &changes, const QList<Item> &rows, int pageSize) {
    // Counted on the server's rows, since a filtered page can be short without being the last.
    // With a page size of 10, an answer of 10 rows of which 2 are dropped appends 8 and still asks
    // for key + 1, while an answer of 9 ends the list. If the total is an exact multiple of 10,
    // one more request returns no rows and ends it.
    const bool more = rows.size() >= pageSize;
    // The rows already listed go to the filter too; for a first page there is no row list, and it
    // gets null instead.
    QList<Item> kept = changes.filterPage(controller->hasRowList() ? &controller->items() : nullptr, rows);
    return more ? request.appendPage(std::move(kept), request.key + 1) : request.appendLastPage(std::move(kept));
}
} // namespace

// The palette colour shows only because auto-fill is on; a plain child QWidget does not otherwise
// paint its Window colour. The state is a QObject child of the page, so it is deleted with it and
// needs no delete here.
MyCollectPage::MyCollectPage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MyCollectPage"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    _state = new MyCollectPageState(this);
}

bool MyCollectPage::firstDataDrawn() const {
    return _state->firstDataDrawn();
}

// Qt sends this on every show, for instance when the page is uncovered again, so the once-only
// work is guarded inside pageFirstShown().
void MyCollectPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _state->pageFirstShown();
}

// The view model and the controllers are children of this state and end with it, whereas the
// widgets belong to the page. Each tracker is given the function that reads the id of its kind of
// row; livestreams have no tracker, as a change there reloads the whole list.
MyCollectPageState::MyCollectPageState(MyCollectPage *page)
    : QObject(page), _page(page), _viewModel(new MyCollectViewModel(this)),
      _episodeController(new PagingController<AudioBean>(this)),
      _albumController(new PagingController<AlbumBean>(this)),
      _livestreamController(new PagingController<LivestreamBean>(this)), _episodeChanges(collectEpisodeId),
      _albumChanges(collectAlbumId) {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    auto *bar = new PageTitleBar(texts->collectListStr(), nullptr, page);
    bar->setObjectName(QStringLiteral("collectAppBar"));
    _back = bar->backButton();

    // The tab strip: the titles side by side in a row that scrolls sideways when the window is too narrow.
    auto *strip = new QScrollArea(page);
    strip->setObjectName(QStringLiteral("collectTabStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setFixedHeight(MyCollectTabButton::kHeight);
    strip->setWidgetResizable(true);
    auto *titles = new QWidget(strip);
    titles->setAutoFillBackground(false);
    auto *titleRow = new QHBoxLayout(titles);
    titleRow->setContentsMargins(4, 0, 4, 0);
    titleRow->setSpacing(0);
    for (int i = 0; i < kTabCount; ++i) {
        auto *tab = new MyCollectTabButton(_viewModel->tabTitles.value(i), titles);
        tab->setObjectName(QStringLiteral("collectTab%1").arg(i));
        connect(tab, &QAbstractButton::clicked, this, [this, i] { tabItemWidget(i); });
        titleRow->addWidget(tab);
        _tabs[std::size_t(i)] = tab;
    }
    titleRow->addStretch(1);
    strip->setWidget(titles);
    strip->viewport()->setAutoFillBackground(false);
    DragScroll::install(strip);
    auto *switchTabs = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), page);
    switchTabs->setContext(Qt::WidgetWithChildrenShortcut);
    // Wraps round after the last tab: from index 2, (2 + 1) % 3 gives 0. It goes through
    // tabItemWidget like a click, so a tab that has no row list yet is loaded this way too. The
    // shortcut works only while focus is on the page or one of its children.
    connect(switchTabs, &QShortcut::activated, this,
            [this] { tabItemWidget((_viewModel->checkedTabIndex + 1) % kTabCount); });

    // The play-all row, on the episode tab only.
    auto *playAllRow = new QWidget(page);
    playAllRow->setObjectName(QStringLiteral("collectPlayAllRow"));
    auto *playAllLine = new QHBoxLayout(playAllRow);
    playAllLine->setContentsMargins(8, 0, 16, 0);
    _playAll = new MyCollectPlayAllButton(texts->playAllStr(), playAllRow);
    connect(_playAll, &QAbstractButton::clicked, this, [this] { _onPlayAllTap(); });
    playAllLine->addWidget(_playAll);
    playAllLine->addStretch(1);

    // The cast holds because _buildContent() creates a QStackedWidget and returns it as a plain
    // QWidget; changing the container there means changing this line.
    _content = static_cast<QStackedWidget *>(_buildContent());
    // Tab changes reach the screen through this signal: tabItemWidget only sets the index in the
    // view model and does not touch the widgets itself.
    connect(_viewModel, &MyCollectViewModel::changed, this, &MyCollectPageState::_render);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(strip);
    layout->addWidget(playAllRow);
    layout->addWidget(_content, 1);
    // Has to stay after the building above, since _render() dereferences the tabs, the pulls, the
    // play-all button and the stacked widget. It gives the page its first look without waiting for
    // a change signal.
    _render();
}

// If the page was never shown, the three connection handles are still empty, and disconnecting an
// empty handle does nothing. _engine is a QPointer, so it reads as null when the engine was
// destroyed first or never arrived.
MyCollectPageState::~MyCollectPageState() {
    // The bus and the engine must not call into a state that is going.
    disconnect(_livestreamFavoriteChanges);
    disconnect(_albumFavoriteChanges);
    disconnect(_episodeFavoriteChanges);
    if (_engine)
        disconnect(_engine, nullptr, this, nullptr);
}

// A slot number in _lists is also the tab number: 0 episodes, 1 albums, 2 livestreams. The lists
// are all created before the three build methods run, because those methods index into the array,
// and the pulls are attached to finished lists.
QWidget *MyCollectPageState::_buildContent() {
    auto *content = new QStackedWidget(_page);
    content->setObjectName(QStringLiteral("collectContent"));
    for (int i = 0; i < kTabCount; ++i) {
        auto *list = new PagedListView(content);
        list->setFrameShape(QFrame::NoFrame);
        _lists[std::size_t(i)] = list;
        content->addWidget(list);
    }
    _lists[0]->setObjectName(QStringLiteral("collectEpisodeList"));
    _lists[1]->setObjectName(QStringLiteral("collectAlbumList"));
    _lists[2]->setObjectName(QStringLiteral("collectLivestreamList"));
    _buildEpisodesList();
    _buildAlbumsList();
    _buildLivestreamsList();
    for (int i = 0; i < kTabCount; ++i) {
        // Each list can be pulled however short it is; F5 reloads the tab on show (see _render).
        _pulls[std::size_t(i)] = PullToRefresh::reloading(_lists[std::size_t(i)], _page, [this, i] { _refreshTab(i); });
    }
    return content;
}

void MyCollectPageState::_buildEpisodesList() {
    PagedRowDelegate<AudioBean> rows =
        episodeRowDelegate<AudioBean>([this](const AudioBean &episode, const PagedRowPlace &place) {
            return episodeRowData(episode, place.index, place.count);
        });
    // Named, so a row can be found by name (the screenshot tool right-clicks the first one).
    rows.createRow = [](QWidget *parent) {
        auto *row = new EpisodeItemWidget({}, parent);
        row->setObjectName(QStringLiteral("collectEpisodeRow"));
        return row;
    };
    _lists[0]->setController(_episodeController, std::move(rows));
    PagedStateViews::install(_lists[0],
                             {.loading = loadingText,
                              .failed = failedText,
                              .empty = noEpisodesText,
                              .failedLook = PagedStateViews::redFailedLook},
                             [this] { _episodeController->refresh(); });
}

void MyCollectPageState::_buildAlbumsList() {
    PagedRowDelegate<AlbumBean> rows =
        albumRowDelegate<AlbumBean>([this](const AlbumBean &album, const PagedRowPlace &place) {
            return albumRowData(album, place.index, place.count);
        });
    // The delegate's own bindRow is moved into the new closure before the closure replaces it, so
    // the wrapper calls the original and not itself. Binding comes first because the menu button
    // comes from the row data; the pointer is tested as a row may have none.
    rows.bindRow = [this, bind = std::move(rows.bindRow)](QWidget *row, const AlbumBean &album,
                                                          const PagedRowPlace &place) {
        bind(row, album, place);
        // Named, so the menu can be found by name (the screenshot tool opens the first one).
        if (AlbumMoreMenuButton *menu = static_cast<AlbumItemWidget *>(row)->callerMenuButton())
            menu->setObjectName(QStringLiteral("collectAlbumMenuButton"));
    };
    _lists[1]->setController(_albumController, std::move(rows));
    PagedStateViews::install(_lists[1],
                             {.loading = loadingText,
                              .failed = failedText,
                              .empty = noAlbumsText,
                              .failedLook = PagedStateViews::redFailedLook},
                             [this] { _albumController->refresh(); });
}

// Retry works differently here: the error views call retryLastFailedRequest(), where the episode
// and album tabs refresh the list from its start.
void MyCollectPageState::_buildLivestreamsList() {
    PagedListView *list = _lists[2];
    list->setController(_livestreamController, FavoriteLivestreamRows::delegate(_page));
    using StateView = PagedListView::StateView;
    // The list's stock views: a bare spinner while loading, the English errors, and nothing after the last row.
    list->setStateView(StateView::firstPageError, PagedStateViews::stockFirstPageError(
                                                      [this] { _livestreamController->retryLastFailedRequest(); }));
    list->setStateView(StateView::noItems, FavoriteLivestreamRows::noFavoritesView());
    list->setStateView(StateView::nextPageError, PagedStateViews::stockNextPageError(
                                                     [this] { _livestreamController->retryLastFailedRequest(); }));
    auto *end = new QWidget;
    end->setFixedHeight(0);
    list->setStateView(StateView::noMoreItems, end);
}

PagingControllerBase *MyCollectPageState::controller(int tab) const {
    switch (tab) {
    case MyCollectViewModel::kEpisodeTab:
        return _episodeController;
    case MyCollectViewModel::kAlbumTab:
        return _albumController;
    default:
        return _livestreamController;
    }
}

// The index is clamped so that it can safely address the array: a checked index of -1 gives list
// 0, and 5 gives list 2.
PagedListView *MyCollectPageState::shownList() const {
    return _lists[std::size_t(std::clamp(_viewModel->checkedTabIndex, 0, kTabCount - 1))];
}

void MyCollectPageState::pageFirstShown() {
    if (_shown)
        return;
    // Set before anything else, so that a second show neither replaces the handlers nor subscribes
    // to the bus twice, which would apply each favourite change two times.
    _shown = true;
    // A loading box left over from the page that opened this one goes once the first frame is out.
    QTimer::singleShot(0, this, [] {
        if (GlobalLoader::instance().isVisible())
            GlobalLoader::instance().hide();
    });
    _episodeController->setPageRequestListener(
        [this](PageRequest<AudioBean> request) { return _fetchEpisodesPage(std::move(request)); });
    _albumController->setPageRequestListener(
        [this](PageRequest<AlbumBean> request) { return _fetchAlbumsPage(std::move(request)); });
    _livestreamController->setPageRequestListener(
        [this](PageRequest<LivestreamBean> request) { return _fetchLivestreamsPage(std::move(request)); });
    // The connections live as long as this state, hence as long as the page.
    EventBus &bus = EventBus::instance();
    // What the event says is ignored: the whole list is asked for again instead of editing a row.
    // Without a row list nothing is done, since tabItemWidget loads such a tab when it is
    // selected.
    _livestreamFavoriteChanges =
        bus.on<LivestreamFavoriteChangedEvent>(this, [this](const LivestreamFavoriteChangedEvent &) {
            if (_isOpen() && _livestreamController->hasRowList())
                _livestreamController->refresh();
        });
    _albumFavoriteChanges = bus.on<AlbumFavoriteChangedEvent>(this, [this](const AlbumFavoriteChangedEvent &event) {
        if (_isOpen())
            applyCollectChange(_albumController, _albumChanges, event.albumId, event.isFavorite);
    });
    _episodeFavoriteChanges =
        bus.on<EpisodeFavoriteChangedEvent>(this, [this](const EpisodeFavoriteChangedEvent &event) {
            if (_isOpen())
                applyCollectChange(_episodeController, _episodeChanges, event.episodeId, event.isFavorite);
        });
    startDetached(_followEngine());
}

// Complements the QPointer tests in the coroutines: the pointer tells whether the state still
// exists, this tells whether the router's stack still holds its page. Code resuming after a wait
// needs both, with the pointer tested first.
bool MyCollectPageState::_isOpen() const {
    // A page shown outside the router's stack counts as open for as long as it lives.
    const auto *stack = qobject_cast<const PageStack *>(_page->parentWidget());
    return !stack || stack->holds(_page);
}

// The error and empty states count only once their view is really visible. In the other states it
// takes at least one built row, so a list that is still loading its first page gives false.
bool MyCollectPageState::firstDataDrawn() const {
    const PagingStatus status = _episodeController->status();
    if (status == PagingStatus::firstPageError || status == PagingStatus::noItemsFound)
        return _lists[0]->shownStateView() && _lists[0]->shownStateView()->isVisible();
    return !_lists[0]->builtRows().isEmpty();
}

void MyCollectPageState::_render() {
    const int checked = _viewModel->checkedTabIndex;
    for (int i = 0; i < kTabCount; ++i) {
        _tabs[std::size_t(i)]->setSelectedTab(i == checked);
        // F5 belongs to the list on show: the hidden lists give it up.
        _pulls[std::size_t(i)]->setRefreshEnabled(i == std::clamp(checked, 0, kTabCount - 1));
    }
    // The button's parent is the whole play-all row; hiding that row rather than the button lets
    // the layout close the gap on the other tabs.
    _playAll->parentWidget()->setVisible(checked == MyCollectViewModel::kEpisodeTab);
    _content->setCurrentWidget(shownList());
}

void MyCollectPageState::tabItemWidget(int index) {
    _viewModel->changeCheckedTabIndexValue(index);
    // A tab with a row list (an empty one too) is not loaded again; one without (never loaded, or its first page
    // failed) is asked again.
    PagingControllerBase *tab = controller(index);
    if (!tab->hasRowList())
        tab->refresh();
}

void MyCollectPageState::_refreshTab(int tab) {
    controller(tab)->refresh();
}

// ---- rows ----

EpisodeItemData MyCollectPageState::episodeRowData(const AudioBean &episode, int index, int count) {
    EpisodeItemData data;
    data.episode = episode;
    data.style = EpisodeItemStyle::list;
    data.showMoreMenu = true;
    // A row without an id is never the one playing.
    const QString id = collectEpisodeId(episode);
    // Without the emptiness test, a row lacking an id would be marked as playing whenever nothing
    // plays, because both sides would then be the empty string.
    data.isPlaying = !id.isEmpty() && _playingEpisodeId.value_or(QString()) == id;
    data.showTimelineDate = false;
    // Places count from zero: with 10 rows, index 9 is the last and gets no divider, while index 8
    // keeps its own.
    data.isLast = index + 1 == count;
    data.showPodcastIcon = true;
    data.showPodcastName = true;
    data.showDivider = !data.isLast;
    data.showDeleteOption = true;
    // The callbacks are stored in row data and may run after this state is gone, hence the weak
    // pointer. They capture the episode by value, because the reference passed in belongs to the
    // caller and is not theirs to keep.
    const QPointer<MyCollectPageState> self(this);
    data.onTap = [self, episode] {
        if (self)
            self->onEpisodeTap(episode);
    };
    // Only the delete action is handled here; other actions pass without effect. It opens the same
    // dialog as the row action below, so both ways of removing an episode share one path.
    data.onMenuAction = [self, episode](EpisodeMenuAction action) {
        if (self && action == EpisodeMenuAction::delete_)
            startDetached(self->showCancelCollectionDialog(episode));
    };
    // The swipe's delete action, in its desktop form.
    EpisodeRowAction remove;
    remove.label = IntlUtils::localizations()->deleteStr();
    remove.run = [self, episode] {
        if (self)
            startDetached(self->showCancelCollectionDialog(episode));
    };
    data.rowAction = std::move(remove);
    return data;
}

AlbumItemData MyCollectPageState::albumRowData(const AlbumBean &album, int index, int count) {
    AlbumItemData data;
    data.album = album;
    data.style = AlbumItemStyle::list;
    AlbumMoreMenuButtonParams menu;
    menu.album = album;
    menu.iconColor = QColor::fromRgba(kCollectMenuGrey);
    menu.showUnfavoriteOption = true;
    const QPointer<MyCollectPageState> self(this);
    menu.onMenuAction = [self, album](AlbumMenuAction action) {
        if (self && action == AlbumMenuAction::unfavorite)
            startDetached(self->showCancelAlbumDialog(album));
    };
    // The row takes its menu from these parameters, so the standard one is switched off below.
    // _buildAlbumsList later finds this button through callerMenuButton().
    data.moreMenuButton = std::move(menu);
    data.showMoreMenu = false;
    data.isLast = index + 1 == count;
    return data;
}

// ---- playing ----

QCoro::Task<> MyCollectPageState::_followEngine() {
    // The engine is obtained asynchronously and the page may close before it arrives. A failure is
    // only logged: the lists work without an engine, and no row is then marked as playing.
    const QPointer<MyCollectPageState> self(this);
    AudioPlayerService *engine = nullptr;
    try {
        QCoro::Task<AudioPlayerService *> creating = AudioPlayerService::getInstance();
        engine = co_await std::move(creating);
    } catch (...) {
        debugPrint(QStringLiteral("MyCollectPage: no playback engine: ") +
                   LogUtils::errorText(std::current_exception()));
    }
    if (!self || !engine)
        co_return;
    self->_engine = engine;
    connect(engine, &BaseAudioHandler::mediaItemChanged, self, &MyCollectPageState::_onPlayingItemChanged);
    // Called once by hand, because an item that was already playing before the connection was made
    // sends no change signal.
    self->_onPlayingItemChanged();
}

void MyCollectPageState::_onPlayingItemChanged() {
    const std::optional<QString> playing =
        _engine ? AppUtils::playingEpisodeIdOf(_engine->mediaItem()) : std::optional<QString>();
    if (playing == _playingEpisodeId)
        return;
    // Stored before the rows are bound again, since episodeRowData reads it to decide which row
    // carries the mark. The comparison above spares that work when the item changed but the
    // episode did not.
    _playingEpisodeId = playing;
    // The marks change in place: the episode rows built are bound again, nothing is asked of the server.
    _lists[0]->rebindBuiltRows();
}

void MyCollectPageState::onEpisodeTap(const AudioBean &episode) {
    // The order of the tests matters: an episode with a page of its own is opened even if it is
    // also queued, and a queued one is jumped to so that the current queue is kept. Only when
    // neither applies is the queue replaced.
    if (EpisodeNavigationUtils::opensOwnPage(episode)) {
        EpisodeNavigationUtils::navigateToEpisode(_page, episode);
        return;
    }
    if (_engine && _engine->findPlayTagInQueue(collectEpisodeId(episode)) != -1) {
        AppUtils::instance().jumpAndPlayAudio(episode);
        return;
    }
    // The loaded rows in list order; the tapped one's place among them (none: the queue starts at its first item).
    const QList<AudioBean> &rows = _episodeController->items();
    AppUtils::instance().startNewPlayback(rows, rows.indexOf(episode));
}

void MyCollectPageState::_onPlayAllTap() {
    // Takes just the rows loaded so far: of 23 favourites with one page of 10 loaded, 10 are
    // handed over, and no further page is fetched for it.
    AppUtils::instance().startNewPlayback(_episodeController->items(), 0);
}

// ---- unfavourite ----

QCoro::Task<> MyCollectPageState::showCancelCollectionDialog(AudioBean episode) {
    // The episode parameter is taken by value so that the coroutine owns its copy across the
    // waits; a reference to the row's data could dangle by then.
    const QPointer<MyCollectPageState> self(this);
    QCoro::Task<QVariant> asking = CancelCollectionDialog::show(_page);
    const QVariant answer = co_await std::move(asking);
    // Only an explicit boolean true goes on. The type is checked first because toBool() would also
    // convert numbers and strings, and a dialog closed without an answer need not yield a bool.
    if (answer.typeId() != QMetaType::Bool || !answer.toBool() || !self || !self->_isOpen())
        co_return;
    const QString id = collectEpisodeId(episode);
    if (id.isEmpty()) {
        AppUtils::instance().showToast(invalidEpisodeIdText);
        co_return;
    }
    GlobalLoader::instance().show(self->_page, MyCollectViewModel::cancellingText);
    bool isFavorite = true;
    try {
        // The call toggles on the server, and its result is the state afterwards: false means the
        // episode is no longer a favourite, which is the success case here.
        QCoro::Task<bool> toggling = EpisodeRepository().addOrCancelEpisodeFavorite(id);
        isFavorite = co_await std::move(toggling);
    } catch (...) {
        debugPrint(QStringLiteral("MyCollectPage cancel episode error: ") +
                   LogUtils::errorText(std::current_exception()));
        GlobalLoader::instance().hide();
        AppUtils::instance().showToast(episodeCancelFailedText);
        co_return;
    }
    // Reached through the singleton and not through self, as the page may have gone during the
    // wait while the loading box still has to close. The error path above hides it for the same
    // reason.
    GlobalLoader::instance().hide();
    if (isFavorite) {
        // The toggle made it a favourite again: reported, not toggled back.
        AppUtils::instance().showToast(episodeCancelFailedText);
        co_return;
    }
    // A page closed meanwhile skips the row removal but still gets the success toast. Removing by
    // id does no harm if a bus event already took the row out: nothing matches then.
    if (self && self->_isOpen()) {
        QList<AudioBean> rows = self->_episodeController->items();
        rows.removeIf([&id](const AudioBean &row) { return collectEpisodeId(row) == id; });
        self->_episodeController->setItems(std::move(rows));
    }
    AppUtils::instance().showToast(MyCollectViewModel::cancelSucceededText);
}

QCoro::Task<> MyCollectPageState::showCancelAlbumDialog(AlbumBean album) {
    const QPointer<MyCollectPageState> self(this);
    QCoro::Task<QVariant> asking = CancelCollectionDialog::show(_page);
    const QVariant answer = co_await std::move(asking);
    if (answer.typeId() != QMetaType::Bool || !answer.toBool() || !self || !self->_isOpen())
        co_return;
    QCoro::Task<bool> cancelling = self->_viewModel->cancelCollectionProgram(self->_page, album);
    const bool cancelled = co_await std::move(cancelling);
    // The list changes only after the view model confirms the removal; on false, the album keeps
    // its row.
    if (!cancelled || !self || !self->_isOpen())
        co_return;
    QList<AlbumBean> rows = self->_albumController->items();
    // Rows are matched with AlbumBean's own equality against the copy taken when the menu was
    // bound, not by id as for episodes.
    rows.removeIf([&album](const AlbumBean &row) { return row == album; });
    self->_albumController->setItems(std::move(rows));
}

// ---- pages ----

QCoro::Task<> MyCollectPageState::_fetchEpisodesPage(PageRequest<AudioBean> request) {
    const QPointer<MyCollectPageState> self(this);
    try {
        QCoro::Task<QList<AudioBean>> asking =
            EpisodeRepository().queryMyCollectEpisodeList(collectPageQuery(request.key, kPageSize));
        const QList<AudioBean> rows = co_await std::move(asking);
        // An answer for a closed page, or for a list refreshed meanwhile, is dropped.
        if (!self || !request.isCurrent() || !self->_isOpen())
            co_return;
        // Restoring depends on a successful append, because it reads the controller's items and
        // puts rows back among them.
        if (appendCollectPage(request, self->_episodeController, self->_episodeChanges, rows, kPageSize))
            self->_restoreConfirmedEpisodes();
    } catch (...) {
        // A raised error (a malformed record) is the list's error, with its retry.
        request.setError(LogUtils::errorText(std::current_exception()));
    }
}

QCoro::Task<> MyCollectPageState::_fetchAlbumsPage(PageRequest<AlbumBean> request) {
    const QPointer<MyCollectPageState> self(this);
    try {
        QCoro::Task<QList<AlbumBean>> asking =
            AlbumRepository().queryMyCollectAlbumList(collectPageQuery(request.key, kPageSize));
        const QList<AlbumBean> rows = co_await std::move(asking);
        if (!self || !request.isCurrent() || !self->_isOpen())
            co_return;
        if (appendCollectPage(request, self->_albumController, self->_albumChanges, rows, kPageSize))
            self->_restoreConfirmedAlbums();
    } catch (...) {
        request.setError(LogUtils::errorText(std::current_exception()));
    }
}

QCoro::Task<> MyCollectPageState::_fetchLivestreamsPage(PageRequest<LivestreamBean> request) {
    const QPointer<MyCollectPageState> self(this);
    try {
        // The same offset rule with this tab's larger page: key 1 skips 100 rows.
        qy::ordered_json query = {{"SkipCount", request.key * kLivestreamPageSize},
                                  {"MaxResultCount", kLivestreamPageSize}};
        QCoro::Task<QList<LivestreamBean>> asking = _viewModel->queryMyCollectLivestreamList(std::move(query));
        QList<LivestreamBean> rows = co_await std::move(asking);
        if (!self)
            co_return;
        // These rows go in as the server sent them, with no tracker to filter them, because a
        // livestream favourite change refreshes the list instead.
        request.appendIndexedPage(std::move(rows), kLivestreamPageSize);
    } catch (...) {
        request.setError(LogUtils::errorText(std::current_exception()));
    }
}

void MyCollectPageState::_restoreConfirmedEpisodes() {
    restoreCollectRows(_episodeController, _episodeChanges);
}

void MyCollectPageState::_restoreConfirmedAlbums() {
    restoreCollectRows(_albumController, _albumChanges);
}
