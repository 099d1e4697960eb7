#include "screen/search/search_program_collection_page.h"

#include "cw/pull_to_refresh.h"
#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "repository/album_repository.h"
#include "repository/episode_repository.h"
#include "route/router.h"
#include "screen/search/search_bar.h"
#include "screen/search/search_episode_tap.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "utils/log_utils.h"
#include "vm/search/search_program_collection_view_model.h"
#include "widget/accessible_leaf_button.h"
#include "widget/album_paged_rows.h"
#include "widget/enter_clicks.h"
#include "widget/episode_paged_rows.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"
#include "widget/text_editing_controller.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

namespace {
constexpr int kCollectionTabRowHeight = 44;
constexpr int kCollectionTabWidth = 88;

// One of the two tabs: its label in the primary colour with a short bar under it while shown.
class SearchCollectionTab : public EnterClicks<QAbstractButton> {
public:
    SearchCollectionTab(const QString &label, const QString &name, QWidget *parent)
        : EnterClicks<QAbstractButton>(parent) {
        makeAccessibleLeafButton(this);
        setObjectName(name);
        setText(label);
        setFixedSize(kCollectionTabWidth, kCollectionTabRowHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(label);
        QFont font = lightTheme().font(TextRole::titleSmall);
        font.setPixelSize(16);
        setFont(font);
    }
    void setShown(bool shown) {
        _shown = shown;
        QFont font = this->font();
        font.setWeight(shown ? QFont::DemiBold : QFont::Normal);
        setFont(font);
        setAccessibleSelected(this, shown);
        update();
    }
    bool isShownTab() const { return _shown; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            painter.setPen(QPen(lightPrimary(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(6, 4, -6, -4), 6, 6);
        }
        painter.setFont(font());
        painter.setPen(_shown ? lightPrimary() : lightTheme().color(ColorRole::onSurfaceVariant));
        painter.drawText(rect().adjusted(0, 0, 0, -6), Qt::AlignCenter, text());
        if (_shown) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(lightPrimary());
            painter.drawRoundedRect(QRectF((width() - 20) / 2.0, height() - 8, 20, 3), 1.5, 1.5);
        }
    }

private:
    bool _shown = false;
};

SearchCollectionTab *collectionTab(QAbstractButton *button) {
    return static_cast<SearchCollectionTab *>(button);
}
} // namespace

SearchProgramCollectionPage::SearchProgramCollectionPage(QVariantMap arguments, QWidget *parent)
    : QWidget(parent), _arguments(std::move(arguments)), _viewModel(new SearchProgramCollectionViewModel(this)),
      _episodePagingController(new PagingController<AudioBean>(this)),
      _albumPagingController(new PagingController<AlbumBean>(this)) {
    setObjectName(QStringLiteral("SearchProgramCollectionPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppUtils::bgColor(this));
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    SearchBarOptions options;
    options.fieldLabel = QStringLiteral("搜索");
    options.searchButton = true;
    options.clearTooltip = false;
    _searchBar = new SearchBar(_viewModel->keywordController, options, this);
    column->addWidget(_searchBar);
    connect(_searchBar, &SearchBar::submitted, this, [this] {
        debugPrint(QStringLiteral("🔍 搜索提交: ") + _viewModel->keywordController->text());
        _submitSearch();
    });
    connect(_searchBar, &SearchBar::searchClicked, this, [this] {
        debugPrint(QStringLiteral("🔍 点击搜索按钮"));
        _submitSearch();
    });
    connect(_searchBar, &SearchBar::clearClicked, this, &SearchProgramCollectionPage::_clearSearch);
    connect(_searchBar, &SearchBar::cancelClicked, this, &SearchProgramCollectionPage::_close);

    auto *tabRow = new QWidget(this);
    tabRow->setObjectName(QStringLiteral("searchTabs"));
    tabRow->setFixedHeight(kCollectionTabRowHeight);
    auto *tabs = new QHBoxLayout(tabRow);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(8);
    _episodesTab =
        new SearchCollectionTab(IntlUtils::localizations()->programStr(), QStringLiteral("episodesTab"), tabRow);
    _albumsTab =
        new SearchCollectionTab(IntlUtils::localizations()->collectionStr(), QStringLiteral("albumsTab"), tabRow);
    tabs->addStretch(1);
    tabs->addWidget(_episodesTab);
    tabs->addWidget(_albumsTab);
    tabs->addStretch(1);
    connect(_episodesTab, &QAbstractButton::clicked, this, [this] { _onTabTapped(true); });
    connect(_albumsTab, &QAbstractButton::clicked, this, [this] { _onTabTapped(false); });
    column->addWidget(tabRow);

    _lists = new QStackedWidget(this);
    _episodeList = new PagedListView(_lists);
    _episodeList->setObjectName(QStringLiteral("episodeResults"));
    _albumList = new PagedListView(_lists);
    _albumList->setObjectName(QStringLiteral("albumResults"));
    _lists->addWidget(_episodeList);
    _lists->addWidget(_albumList);
    column->addWidget(_lists, 1);

    _episodeList->setController(
        _episodePagingController,
        episodeRowDelegate<AudioBean>([this](const AudioBean &episode, const PagedRowPlace &place) {
            EpisodeItemData data;
            data.episode = episode;
            data.style = EpisodeItemStyle::list;
            data.isPlaying = _playingEpisodeId && episode.id && *episode.id == *_playingEpisodeId;
            data.showPodcastIcon = true;
            data.showPodcastName = true;
            data.showDivider = true;
            data.isLast = false;
            data.showMoreMenu = false;
            // The caller's menu without the removal entry: sharing only.
            EpisodeMoreMenuButtonParams menu;
            menu.episode = episode;
            menu.showDeleteOption = false;
            data.moreMenuButton = std::move(menu);
            const QPointer<SearchProgramCollectionPage> self(this);
            const int index = place.index;
            data.onTap = [self, index] {
                if (self)
                    self->tapEpisode(index);
            };
            return data;
        }));
    _albumList->setController(_albumPagingController,
                              albumRowDelegate<AlbumBean>([](const AlbumBean &album, const PagedRowPlace &place) {
                                  AlbumItemData data;
                                  data.album = album;
                                  data.style = AlbumItemStyle::list;
                                  data.showMoreMenu = true;
                                  data.isLast = place.isLast();
                                  return data;
                              }));
    PagedStateViews::install(
        _episodeList, {.loading = QStringLiteral("正在搜索相关节目..."), .failed = QStringLiteral("搜索失败，请重试")},
        [this] { _refreshEpisodes(); });
    PagedStateViews::install(
        _albumList, {.loading = QStringLiteral("正在搜索相关合集..."), .failed = QStringLiteral("搜索失败，请重试")},
        [this] { _refreshAlbums(); });
    PullToRefresh::reloading(_episodeList, _episodeList, [this] { _refreshEpisodes(); });
    PullToRefresh::reloading(_albumList, _albumList, [this] { _refreshAlbums(); });

    _episodePagingController->setPageRequestListener(
        [this](PageRequest<AudioBean> request) { return _fetchEpisodePage(std::move(request)); });
    _albumPagingController->setPageRequestListener(
        [this](PageRequest<AlbumBean> request) { return _fetchAlbumPage(std::move(request)); });
    _readArguments();
    _showNoItemsTexts();
    connect(_viewModel, &SearchProgramCollectionViewModel::changed, this, &SearchProgramCollectionPage::_render);
    _followPlayer();
    _render();
}

SearchProgramCollectionPage::~SearchProgramCollectionPage() {
    // The lists go first, while the controllers they show are still there.
    delete _lists;
    _lists = nullptr;
    _episodeList = nullptr;
    _albumList = nullptr;
    _viewModel->keywordController->bind(nullptr);
}

void SearchProgramCollectionPage::_readArguments() {
    if (_arguments.isEmpty())
        return;
    const QVariant tab = _arguments.value(QStringLiteral("isAlbumTab"));
    if (tab.typeId() == QMetaType::Bool)
        _viewModel->isAlbumTab = tab.toBool();
    const QVariant podcast = _arguments.value(QStringLiteral("PodcastId"));
    if (podcast.typeId() == QMetaType::QString)
        _viewModel->podcastId = podcast.toString();
    const QVariant filter = _arguments.value(QStringLiteral("Filter"));
    if (filter.typeId() == QMetaType::QString) {
        _viewModel->keywordController->setText(filter.toString());
        _activeFilter = filter.toString();
    }
}

void SearchProgramCollectionPage::_render() {
    const bool episodes = _viewModel->isAlbumTab;
    collectionTab(_episodesTab)->setShown(episodes);
    collectionTab(_albumsTab)->setShown(!episodes);
    _lists->setCurrentWidget(episodes ? static_cast<QWidget *>(_episodeList) : _albumList);
}

void SearchProgramCollectionPage::_showNoItemsTexts() {
    const bool asked = !_activeFilter.isEmpty();
    _episodeList->setStateView(
        PagedListView::StateView::noItems,
        PagedStateViews::empty(LineIcons::Shape::searchOff,
                               asked ? QStringLiteral("暂无相关节目") : QStringLiteral("输入关键词搜索节目"), 0));
    _albumList->setStateView(
        PagedListView::StateView::noItems,
        PagedStateViews::empty(LineIcons::Shape::searchOff,
                               asked ? QStringLiteral("暂无相关合集") : QStringLiteral("输入关键词搜索合集"), 0));
}

void SearchProgramCollectionPage::_followPlayer() {
    AppUtils::instance().followPlayingEpisode(this, [this](const std::optional<QString> &id) {
        _playingEpisodeId = id;
        if (_episodeList)
            _episodeList->refreshRows();
    });
}

bool SearchProgramCollectionPage::hasShownData() const {
    PagedListView *list = _viewModel->isAlbumTab ? _episodeList : _albumList;
    return list && !list->builtRows().isEmpty();
}

void SearchProgramCollectionPage::_onTabTapped(bool episodes) {
    if (episodes == _viewModel->isAlbumTab)
        return;
    _viewModel->changeTab(episodes);
    PagingControllerBase *controller =
        episodes ? static_cast<PagingControllerBase *>(_episodePagingController) : _albumPagingController;
    // A list that never had a page (not even an empty one) starts again; one with a page stays as it is.
    const PagingStatus status = controller->status();
    if (controller->itemCount() == 0 &&
        (status == PagingStatus::loadingFirstPage || status == PagingStatus::firstPageError)) {
        if (episodes)
            _refreshEpisodes(false);
        else
            _refreshAlbums(false);
    }
}

void SearchProgramCollectionPage::_submitSearch() {
    // As typed: not trimmed, possibly empty.
    _activeFilter = _viewModel->keywordController->text();
    _showNoItemsTexts();
    _refreshEpisodes(true);
    _refreshAlbums(true);
}

void SearchProgramCollectionPage::_clearSearch() {
    _viewModel->cleanInputKeyword();
    _submitSearch();
}

void SearchProgramCollectionPage::_refreshEpisodes(bool requestIfLoading) {
    const bool wasWaiting = _episodePagingController->status() == PagingStatus::loadingFirstPage;
    ++_episodeGeneration;
    _episodePagingController->reset();
    if (wasWaiting && requestIfLoading && _viewModel->isAlbumTab)
        _episodePagingController->requestFirstPageIfWaiting();
}

void SearchProgramCollectionPage::_refreshAlbums(bool requestIfLoading) {
    const bool wasWaiting = _albumPagingController->status() == PagingStatus::loadingFirstPage;
    ++_albumGeneration;
    _albumPagingController->reset();
    if (wasWaiting && requestIfLoading && !_viewModel->isAlbumTab)
        _albumPagingController->requestFirstPageIfWaiting();
}

QCoro::Task<> SearchProgramCollectionPage::_fetchEpisodePage(PageRequest<AudioBean> request) {
    if (_activeFilter.isEmpty()) {
        request.appendLastPage({});
        co_return;
    }
    const quint64 generation = _episodeGeneration;
    // Keys in this order; the podcast last, and only inside one.
    qy::ordered_json query = qy::ordered_json::object();
    query["Filter"] = _activeFilter.toStdString();
    query["MaxResultCount"] = kEpisodePageSize;
    query["SkipCount"] = request.key * kEpisodePageSize;
    const bool inPodcast = !_viewModel->podcastId.isEmpty();
    if (inPodcast)
        query["PodcastId"] = _viewModel->podcastId.toStdString();
    QList<AudioBean> episodes;
    std::exception_ptr failure;
    try {
        EpisodeRepository repository;
        QCoro::Task<QList<AudioBean>> asking = inPodcast ? repository.queryPodcastAllEpisodeList(std::move(query))
                                                         : repository.searchAllEpisodeByPlatform(std::move(query));
        episodes = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    // The page closed, or a reset replaced this request: nothing of it may be touched.
    if (!request.isCurrent())
        co_return;
    if (generation != _episodeGeneration) {
        request.abandon();
        co_return;
    }
    if (failure) {
        LogUtils::log(QStringLiteral("SearchProgramCollection episodes page %1: %2")
                          .arg(request.key)
                          .arg(LogUtils::errorText(failure)));
        request.setError(LogUtils::errorText(failure));
        co_return;
    }
    request.appendIndexedPage(std::move(episodes), kEpisodePageSize);
}

QCoro::Task<> SearchProgramCollectionPage::_fetchAlbumPage(PageRequest<AlbumBean> request) {
    if (_activeFilter.isEmpty()) {
        request.appendLastPage({});
        co_return;
    }
    const quint64 generation = _albumGeneration;
    qy::ordered_json query = qy::ordered_json::object();
    query["Filter"] = _activeFilter.toStdString();
    query["MaxResultCount"] = kAlbumPageSize;
    query["SkipCount"] = request.key * kAlbumPageSize;
    const bool inPodcast = !_viewModel->podcastId.isEmpty();
    if (inPodcast)
        query["PodcastId"] = _viewModel->podcastId.toStdString();
    QList<AlbumBean> albums;
    std::exception_ptr failure;
    try {
        AlbumRepository repository;
        QCoro::Task<QList<AlbumBean>> asking = inPodcast ? repository.queryAllAlbumByPodcast(std::move(query))
                                                         : repository.searchAlbumInPlatform(std::move(query));
        albums = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!request.isCurrent())
        co_return;
    if (generation != _albumGeneration) {
        request.abandon();
        co_return;
    }
    if (failure) {
        LogUtils::log(QStringLiteral("SearchProgramCollection albums page %1: %2")
                          .arg(request.key)
                          .arg(LogUtils::errorText(failure)));
        request.setError(LogUtils::errorText(failure));
        co_return;
    }
    request.appendIndexedPage(std::move(albums), kAlbumPageSize);
}

void SearchProgramCollectionPage::tapEpisode(int index) {
    // A copy: the tap may start what changes the list.
    const QList<AudioBean> episodes = _episodePagingController->items();
    openSearchEpisode(this, episodes, index);
}

void SearchProgramCollectionPage::_close() {
    Router *router = Router::of(this);
    if (router && router->canPop())
        router->pop();
    else
        NavigatorProxy::instance().back();
}

void SearchProgramCollectionPage::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        _close();
        return;
    }
    QWidget::keyPressEvent(event);
}
