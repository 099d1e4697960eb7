/*
 * Loads and holds the data behind the home page: the tab strip, the selected tab's page, the
 * recommend feed, the unread count, livestreams and the update prompt. The loads are coroutines
 * that ask a repository, write the answer into fields and emit changed(). Choosing a tab takes a
 * new request id, empties the old tab's blocks and starts one detached load; tab answers are
 * compared with the current id before they are stored. Since the object can be destroyed during a
 * suspension, a resumed load checks a QPointer to itself before it touches members.
 */
#include "vm/home/home_recommend_view_model.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/episode_loading_dialog.h"
#include "navigate/navigate_utils.h"
#include "repository/episode_repository.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/url_launcher_utils.h"
#include "widget/update_dialog.h"

#include <QPointer>
#include <QScopeGuard>
#include <QVariantMap>

#include <algorithm>

#include <exception>

namespace {
const QString kRecommendTabName = QStringLiteral("推荐");
const QString kUnnamedChannel = QStringLiteral("未命名频道");
const QString kRecommendLoadFailed = QStringLiteral("加载推荐数据失败，请重试");
const QString kTabLoadFailed = QStringLiteral("加载标签页数据失败，请重试");
// Also serves as the identity of the banner loader's error: _clearErrorIf compares by text, so
// this message and the category one must stay different from the others.
const QString kBannerLoadFailed = QStringLiteral("加载广告数据失败");
const QString kCategoryLoadFailed = QStringLiteral("加载频道数据失败，请重试");
const QString kTodayLoadFailed = QStringLiteral("加载每日推荐数据失败，请重试");
const QString kMsgCountFailed = QStringLiteral("加载留言数量失败，请重试");
const QString kRefreshFailed = QStringLiteral("刷新数据失败，请重试");

// False for an empty string as well as for one made of spaces only, so _resolveTopTabs gives both
// the placeholder name instead of a blank tab.
bool hasNonBlankCharacter(const QString &text) {
    for (const QChar c : text) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

QString errorOf(std::exception_ptr error) {
    return LogUtils::errorText(error);
}
} // namespace

HomeRecommendViewModel::HomeRecommendViewModel(QObject *parent) : QObject(parent) {}

// ---- top tabs and channel pages ----

int HomeRecommendViewModel::_nextRequestId() {
    // Issuing an id also makes it the current one, which is how a new load outdates those before
    // it: with the counter at 4 this returns 5, and a load still carrying 4 is no longer current.
    ++_requestCounter;
    _currentRequestId = _requestCounter;
    return _currentRequestId;
}

// An age of exactly freshForMs already counts as stale. If the clock was set back after the fetch,
// the age is negative and lies below any positive limit, so the data counts as fresh.
bool HomeRecommendViewModel::_isOlderThanFreshness(const QDateTime &fetchedAt) {
    return fetchedAt.msecsTo(AppClock::instance().now()) >= freshForMs;
}

void HomeRecommendViewModel::_setError(const QString &message) {
    hasError = true;
    errorMessage = message;
}

void HomeRecommendViewModel::_clearError() {
    hasError = false;
    errorMessage.clear();
}

// The error fields are shared by several loaders, so one that succeeds takes back only its own
// message and leaves an error set by another load standing.
void HomeRecommendViewModel::_clearErrorIf(const QString &own) {
    if (errorMessage == own)
        _clearError();
}

// Puts the recommend tab first, under an empty id, which is why an empty tab id means the
// recommend tab in the other methods. A navigation list with entries becomes channel tabs, so
// three channels give four tabs; a missing and an empty list both fall back to the category query.
QCoro::Task<std::pair<HomeTabSource, QList<HomeTopBean>>>
HomeRecommendViewModel::_resolveTopTabs(std::optional<QList<ChannelNavigationBean>> navigation, bool silentError) {
    QList<HomeTopBean> tabs{HomeTopBean(HomeTabKind::recommend, kRecommendTabName, QString())};
    if (navigation && !navigation->isEmpty()) {
        for (const ChannelNavigationBean &entry : *navigation) {
            const QString name = hasNonBlankCharacter(entry.name) ? entry.name : kUnnamedChannel;
            tabs << HomeTopBean(HomeTabKind::channel, name, entry.id);
        }
        co_return std::pair{HomeTabSource::channels, tabs};
    }
    QCoro::Task<QList<HomeTopBean>> asking = _homeRepository.queryRecommendTopTabData(silentError);
    const QList<HomeTopBean> categories = co_await std::move(asking);
    // mid() stops at the end of a shorter list, so the strip holds at most maxLegacyCategories
    // tabs besides the recommend tab.
    tabs << categories.mid(0, maxLegacyCategories);
    co_return std::pair{HomeTabSource::legacyCategories, tabs};
}

// Loads the strip first and the home banners after it. isLoadingTopTabs stays up until both are
// done, and refreshNavigationIfStale stands aside for that time. When the navigation or category
// query throws, the previous strip and its fetch time are kept.
QCoro::Task<> HomeRecommendViewModel::queryHomeTopTabData() {
    const QPointer<HomeRecommendViewModel> self(this);
    isLoadingTopTabs = true;
    _clearError();
    emit changed();
    try {
        QCoro::Task<std::optional<QList<ChannelNavigationBean>>> asking = _channelRepository.queryNavigation();
        std::optional<QList<ChannelNavigationBean>> navigation = co_await std::move(asking);
        if (!self)
            co_return;
        QCoro::Task<std::pair<HomeTabSource, QList<HomeTopBean>>> resolving = _resolveTopTabs(std::move(navigation));
        const auto [source, tabs] = co_await std::move(resolving);
        if (!self)
            co_return;
        tabSource = source;
        topTabs = tabs;
        // Starts the age that refreshNavigationIfStale measures; until a first strip has been
        // stored here, that method does nothing.
        _navigationFetchedAt = AppClock::instance().now();
        QCoro::Task<> banners = queryBannerData();
        co_await std::move(banners);
        if (!self)
            co_return;
        _clearError();
    } catch (...) {
        if (!self)
            co_return;
        _setError(kRecommendLoadFailed);
        debugPrint(QStringLiteral("加载推荐顶部页签失败: ") + errorOf(std::current_exception()));
    }
    isLoadingTopTabs = false;
    emit changed();
}

// An id that is not in the strip counts as a category, so changeCheckedTabIndexValue loads it
// through the category queries.
HomeTabKind HomeRecommendViewModel::tabKindOf(const QString &tabId) const {
    if (tabId.isEmpty())
        return HomeTabKind::recommend;
    for (const HomeTopBean &tab : topTabs) {
        if (tab.id == tabId)
            return tab.kind;
    }
    return HomeTabKind::category;
}

// Nothing suspends before changed(), so listeners see the new tab already emptied and in its
// loading state. The request id has to be taken before the load starts, because the load tests it
// at once and queryBannerData captures the current id as it begins.
void HomeRecommendViewModel::changeCheckedTabIndexValue(const QString &tabId) {
    if (tabId == selectedTabId)
        return;
    const int requestId = _nextRequestId();
    selectedTabId = tabId;
    homeCategoryList.clear();
    leadCategory.reset();
    leadAlbumList.clear();
    selectedChannelPage.reset();
    channelPageFailed = false;
    // A category load of the tab left drops its answer and would never end this; the new tab's own category load
    // sets it again.
    isLoadingTabData = false;
    initialLoading = true;
    _clearError();
    emit changed();
    if (tabKindOf(tabId) == HomeTabKind::channel) {
        // A channel's banners arrive inside its page, so none are asked for separately and the old
        // ones go at once.
        bannerList = {};
        startDetached(_loadChannelTab(tabId, requestId));
    } else {
        // The old banners stay until the new tab's replace them.
        startDetached(_loadTabData(tabId, requestId));
    }
}

// Loads banners, then blocks, and after each wait checks that it is still the current load. An
// outdated load leaves without touching initialLoading, which by then belongs to the load that
// replaced it. The tab id is taken by value because the coroutine outlives the call that started
// it.
QCoro::Task<> HomeRecommendViewModel::_loadTabData(QString tabId, int requestId) {
    const QPointer<HomeRecommendViewModel> self(this);
    const auto dropped = [&] {
        debugPrint(QStringLiteral("丢弃过期的页签加载: ") + tabId + QStringLiteral(" #") + QString::number(requestId));
    };
    if (!_isCurrent(requestId)) {
        dropped();
        co_return;
    }
    try {
        QCoro::Task<> banners = queryBannerData(tabId);
        co_await std::move(banners);
        if (!self)
            co_return;
        if (!_isCurrent(requestId)) {
            dropped();
            co_return;
        }
        // The category query is handed this load's id. queryHomeBigCategoryData captures the
        // current id instead, which is the same one, since it was checked just above with no
        // suspension in between.
        if (tabId.isEmpty()) {
            QCoro::Task<> blocks = queryHomeBigCategoryData();
            co_await std::move(blocks);
        } else {
            QCoro::Task<> blocks = queryCategoryAndAlbumListByTab(tabId, requestId);
            co_await std::move(blocks);
        }
        if (!self)
            co_return;
        if (!_isCurrent(requestId)) {
            dropped();
            co_return;
        }
        _clearError();
    } catch (...) {
        if (!self)
            co_return;
        if (!_isCurrent(requestId)) {
            debugPrint(QStringLiteral("丢弃过期页签的错误: ") + errorOf(std::current_exception()));
            co_return;
        }
        // The recommend blocks' errors end up here, because queryHomeBigCategoryData has no
        // handler; the banner and category loaders turn a failed query into a message of their
        // own.
        _setError(kTabLoadFailed);
    }
    if (!_isCurrent(requestId))
        co_return;
    initialLoading = false;
    emit changed();
}

// Shows the cached page while it is fresh and otherwise asks the repository; reloadCheckedChannel
// sets force to pass over the cache. Both ways meet at the end, where only the load that is still
// current lowers initialLoading.
QCoro::Task<> HomeRecommendViewModel::_loadChannelTab(QString tabId, int requestId, bool force) {
    const QPointer<HomeRecommendViewModel> self(this);
    // The iterator is used only before the first suspension. While this coroutine waits, another
    // load may insert into the cache, so the iterator must not be used after the co_await.
    const auto cached = _channelPageCache.constFind(tabId);
    if (!force && cached != _channelPageCache.cend() && !_isOlderThanFreshness(cached->fetchedAt)) {
        _showChannelPage(cached->page);
    } else {
        try {
            QCoro::Task<std::optional<ChannelPageBean>> asking = _channelRepository.queryPage(tabId);
            const std::optional<ChannelPageBean> page = co_await std::move(asking);
            if (!self)
                co_return;
            // Leaves before the insert below, so a page that arrives after its tab was left is not
            // cached either.
            if (!_isCurrent(requestId)) {
                debugPrint(QStringLiteral("丢弃过期的频道页: ") + tabId);
                co_return;
            }
            // An answer without a page is handled as an exception is: page and banners are emptied
            // and channelPageFailed is set, while the shared errorMessage stays as it is. Neither
            // case touches the cache, so an entry stored earlier remains there.
            if (!page) {
                selectedChannelPage.reset();
                channelPageFailed = true;
                bannerList.clear();
            } else {
                _channelPageCache.insert(tabId, ChannelPageEntry{*page, AppClock::instance().now()});
                _showChannelPage(*page);
            }
        } catch (...) {
            if (!self || !_isCurrent(requestId))
                co_return;
            selectedChannelPage.reset();
            channelPageFailed = true;
            bannerList.clear();
            debugPrint(QStringLiteral("加载频道页失败: ") + errorOf(std::current_exception()));
        }
    }
    if (!_isCurrent(requestId))
        co_return;
    initialLoading = false;
    emit changed();
}

// Used for cached and fetched pages alike, so that the page, its failure flag and its banners
// change together.
void HomeRecommendViewModel::_showChannelPage(const ChannelPageBean &page) {
    selectedChannelPage = page;
    channelPageFailed = false;
    bannerList = page.banners;
}

// The new id outdates a channel load still under way. The page on show stays in
// selectedChannelPage until the answer replaces it or the load fails. Does nothing when the
// selected tab is not a channel.
QCoro::Task<> HomeRecommendViewModel::reloadCheckedChannel() {
    if (!isChannelTab())
        co_return;
    const int requestId = _nextRequestId();
    channelPageFailed = false;
    _clearError();
    initialLoading = true;
    emit changed();
    QCoro::Task<> loading = _loadChannelTab(selectedTabId, requestId, true);
    co_await std::move(loading);
}

// QCoro tasks run eagerly, from the call to their first suspension, so the awaits below only wait
// for the ends. No member is touched after the first co_await, so this frame needs no QPointer of
// its own.
QCoro::Task<> HomeRecommendViewModel::refreshStaleOnResume() {
    // Both start before either is awaited.
    QCoro::Task<> navigation = refreshNavigationIfStale();
    QCoro::Task<> livestreams = refreshLivestreamsIfStale();
    co_await std::move(navigation);
    co_await std::move(livestreams);
}

// Refreshes the strip quietly: no loading flag that listeners could show is announced, and a
// failure is only logged. It returns at once while the strip is fresh, still loading, or already
// being refreshed.
QCoro::Task<> HomeRecommendViewModel::refreshNavigationIfStale() {
    if (!_navigationFetchedAt || isLoadingTopTabs || _refreshingNavigation ||
        !_isOlderThanFreshness(*_navigationFetchedAt))
        co_return;
    const QPointer<HomeRecommendViewModel> self(this);
    _refreshingNavigation = true;
    try {
        QCoro::Task<std::optional<QList<ChannelNavigationBean>>> asking = _channelRepository.queryNavigation();
        std::optional<QList<ChannelNavigationBean>> navigation = co_await std::move(asking);
        if (!self)
            co_return;
        // Without a navigation answer the strip and its fetch time stay as they are, so the next
        // call asks again. An empty list does count as an answer and goes through the category
        // fallback.
        if (navigation) {
            QCoro::Task<std::pair<HomeTabSource, QList<HomeTopBean>>> resolving =
                _resolveTopTabs(std::move(navigation), true);
            const auto [source, tabs] = co_await std::move(resolving);
            if (!self)
                co_return;
            _navigationFetchedAt = AppClock::instance().now();
            // Neither channels nor categories came back, so the strip on show is kept instead of
            // shrinking to a single tab. The fetch time has already moved on, so the next attempt
            // waits until the strip is stale again.
            const bool recommendAlone = source == HomeTabSource::legacyCategories && tabs.size() < 2;
            const bool unchanged = source == tabSource && _sameTabs(tabs, topTabs);
            if (!recommendAlone && !unchanged) {
                tabSource = source;
                topTabs = tabs;
                // The recommend tab is in every strip, so it can stay selected. Another tab may
                // have vanished: with "b" selected and a new strip of "", "a" and "c", the
                // selection falls back to the recommend tab, and that switch emits changed()
                // itself, which announces the new strip too.
                if (selectedTabId.isEmpty()) {
                    emit changed();
                } else {
                    const bool stillThere = std::any_of(
                        tabs.cbegin(), tabs.cend(), [this](const HomeTopBean &tab) { return tab.id == selectedTabId; });
                    if (stillThere)
                        emit changed();
                    else
                        changeCheckedTabIndexValue(QString());
                }
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        debugPrint(QStringLiteral("回前台刷新顶部页签失败: ") + errorOf(std::current_exception()));
    }
    _refreshingNavigation = false;
}

// Compares position by position, so the same tabs in another order count as different and the
// reordered strip is shown.
bool HomeRecommendViewModel::_sameTabs(const QList<HomeTopBean> &a, const QList<HomeTopBean> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).id != b.at(i).id || a.at(i).name != b.at(i).name || a.at(i).kind != b.at(i).kind)
            return false;
    }
    return true;
}

// Waits for queryLivestreamRecommendList to have stored a list once; before that there is no age
// to measure, and the first load has to come from elsewhere.
QCoro::Task<> HomeRecommendViewModel::refreshLivestreamsIfStale() {
    if (!_livestreamsFetchedAt || !_isOlderThanFreshness(*_livestreamsFetchedAt))
        co_return;
    QCoro::Task<> loading = queryLivestreamRecommendList(true);
    co_await std::move(loading);
}

// Opens the search page and suspends until it returns a result. Only a bool that is true moves on
// to tab 3; a result of another type, false or an empty callback does nothing. The callback is a
// by-value parameter, so the frame keeps its own copy during the wait.
QCoro::Task<> HomeRecommendViewModel::backToPage(QWidget *context, std::function<void(int)> switchTab) {
    NavigateUtils::getInstance(context);
    QCoro::Task<QVariant> pushing = NavigatorProxy::instance().pushNamed(QStringLiteral("/search/main"));
    const QVariant result = co_await std::move(pushing);
    if (result.typeId() == QMetaType::Bool && result.toBool() && switchTab)
        switchTab(3);
}

// ---- the feed ----

QCoro::Task<> HomeRecommendViewModel::queryBannerData(QString topTabId) {
    // An empty topTabId asks for the home banners, another id for that category's.
    const QPointer<HomeRecommendViewModel> self(this);
    // The first load asks for the home banners without a request id of its own, and the strip can be tapped
    // meanwhile: the answer belongs to the tab and the load it was asked for, never to the tab selected when it
    // arrives.
    const int requestId = _currentRequestId;
    const auto dropped = [&] {
        debugPrint(QStringLiteral("丢弃过期的横幅: ") + topTabId + QStringLiteral(" #") + QString::number(requestId));
    };
    emit changed();
    try {
        QList<BannerBean> banners;
        if (!topTabId.isEmpty()) {
            QCoro::Task<QList<BannerBean>> asking = _homeRepository.queryBannerByCategoryTab(topTabId);
            banners = co_await std::move(asking);
        } else {
            QCoro::Task<QList<BannerBean>> asking = _homeRepository.queryHomeRecommendBannerData();
            banners = co_await std::move(asking);
        }
        if (!self)
            co_return;
        // Both the tab and the id have to match. If the home banners were asked for under id 4 and
        // a tap has since made 5 current, the answer is dropped and cannot replace the banners of
        // the tapped tab.
        if (!_isCurrentFor(topTabId, requestId)) {
            dropped();
            co_return;
        }
        bannerList = banners;
        _clearErrorIf(kBannerLoadFailed);
    } catch (...) {
        if (!self)
            co_return;
        // A late failure gets the same test as a late answer, or the tab now shown would report an
        // error that is not its own.
        if (!_isCurrentFor(topTabId, requestId)) {
            dropped();
            co_return;
        }
        _setError(kBannerLoadFailed);
    }
    emit changed();
}

// A failed query leaves the blocks untouched, and the exception passes to whoever awaits this
// task.
QCoro::Task<> HomeRecommendViewModel::queryHomeBigCategoryData() {
    const QPointer<HomeRecommendViewModel> self(this);
    // These are the recommend tab's blocks: a tab tapped while they are on their way (or the recommend tab left
    // and chosen again, which asks anew) drops them.
    const int requestId = _currentRequestId;
    QCoro::Task<QList<HomeCategoryBean>> asking = _homeRepository.queryHomeRecommendCategoryData();
    const QList<HomeCategoryBean> blocks = co_await std::move(asking);
    if (!self)
        co_return;
    if (!_isCurrentFor(QString(), requestId)) {
        debugPrint(QStringLiteral("丢弃过期的推荐分类: #") + QString::number(requestId));
        co_return;
    }
    homeCategoryList.clear();
    if (!blocks.isEmpty()) {
        // The first block is taken out as the lead and the rest form the list. For blocks A, B and
        // C, leadCategory is A and homeCategoryList holds B and C; if A has albums 1, 2 and 3,
        // leadAlbumList holds 2 and 3.
        leadCategory = blocks.first();
        const QList<AlbumBean> &albums = blocks.first().albums;
        // The recommend tab's lead block shows its first album elsewhere.
        if (!albums.isEmpty())
            leadAlbumList = albums.mid(1);
        homeCategoryList = blocks.mid(1);
    }
    emit changed();
}

// Checks that it is current before raising isLoadingTabData, so an outdated call cannot put the
// tab now shown into a loading state. The old blocks stay until the answer is there.
QCoro::Task<> HomeRecommendViewModel::queryCategoryAndAlbumListByTab(QString categoryId, std::optional<int> requestId) {
    const QPointer<HomeRecommendViewModel> self(this);
    // The error block's retry asks without a request id: it stands for the load of the tab shown as it asks, and
    // its answer is not for a tab chosen after it.
    const auto current = [this, categoryId, id = requestId.value_or(_currentRequestId)] {
        return _isCurrentFor(categoryId, id);
    };
    if (!current())
        co_return;
    isLoadingTabData = true;
    _clearError();
    emit changed();
    try {
        QCoro::Task<QList<HomeCategoryBean>> asking =
            _homeRepository.queryCategoryAndAlbumData(qy::ordered_json{{"CategoryId", categoryId.toStdString()}});
        const QList<HomeCategoryBean> blocks = co_await std::move(asking);
        // The self test has to come first: current() reads members through the captured this
        // pointer, which must not be used once the object is gone.
        if (!self || !current())
            co_return;
        homeCategoryList.clear();
        if (!blocks.isEmpty()) {
            // Unlike on the recommend tab, the lead block keeps its first album here.
            leadCategory = blocks.first();
            if (!blocks.first().albums.isEmpty())
                leadAlbumList = blocks.first().albums;
            homeCategoryList = blocks.mid(1);
        } else {
            // An empty answer has to clear the lead as well, or the lead block of an earlier load
            // would stay above an empty list.
            leadCategory.reset();
            leadAlbumList.clear();
        }
        _clearErrorIf(kCategoryLoadFailed);
    } catch (...) {
        if (!self || !current())
            co_return;
        _setError(kCategoryLoadFailed);
    }
    isLoadingTabData = false;
    emit changed();
}

// bannerList can be replaced or emptied by a load between drawing a banner and the tap on it, so
// an index outside the present list is ignored.
void HomeRecommendViewModel::jumpBannerPage(QWidget *context, int index) {
    if (index < 0 || index >= bannerList.size())
        return;
    const BannerBean banner = bannerList.at(index);
    NavigateUtils::getInstance(context);
    const QString contentId = banner.contentId.value_or(QString());
    const QString title = banner.title.value_or(QString());
    const QString link = banner.link.value_or(QString());
    NavigatorProxy &navigator = NavigatorProxy::instance();
    // The type decides which field counts: 1, 2 and 5 use contentId, 8 and 9 use the link. Absent
    // fields have become empty strings by now, and only case 9 does nothing for an empty one.
    switch (banner.contentType) {
    case 1:
        startDetached(navigator.pushNamed(QStringLiteral("/program/details"), QVariantMap{{"CategoryId", contentId}}));
        break;
    case 2:
        startDetached(queryEpisodeByEpisodeId(context, contentId));
        break;
    case 5:
        startDetached(navigator.pushNamed(QStringLiteral("/collect/recDetails"), QVariantMap{{"albumId", contentId}}));
        break;
    case 8:
        startDetached(navigator.pushNamed(QStringLiteral("/web"), QVariantMap{{"webTitle", title}, {"webUrl", link}}));
        break;
    case 9:
        if (!link.isEmpty())
            startDetached(UrlLauncherUtils::tryLaunchUrl(link));
        break;
    default:
        debugPrint(QStringLiteral("Unknown banner content type: ") + QString::number(banner.contentType));
        break;
    }
}

// Watches the page that asked, not the view model: no member is used here, so the answer is still
// handled when the view model has gone. A failure is logged and shown as a toast.
QCoro::Task<> HomeRecommendViewModel::queryEpisodeByEpisodeId(QWidget *context, QString episodeId) {
    const QPointer<QWidget> page(context);
    // Closes the box on every way out of this frame, a thrown error included.
    const std::unique_ptr<EpisodeLoadingDialog::Guard> box = EpisodeLoadingDialog::open(context);
    try {
        QCoro::Task<AudioBean> fetching = EpisodeRepository().queryEpisodeByEpisodeId(episodeId);
        const AudioBean episode = co_await std::move(fetching);
        if (page) {
            // The guard would hold the box open until this frame ends, so it is closed by hand
            // before the episode is opened.
            box->close();
            EpisodeNavigationUtils::navigateToEpisode(page, episode);
        } else if (!episode.id.value_or(QString()).isEmpty() &&
                   (episode.episodeType == EpisodeTypeEnum::audio || episode.episodeType == EpisodeTypeEnum::unknown)) {
            // The page that asked is gone: only something that plays as audio is still worth starting; an empty
            // record or a video, article or picture would open a viewer nobody asked for any more.
            AppUtils::instance().jumpAndPlayAudio(episode);
        }
    } catch (...) {
        box->close();
        debugPrint(QStringLiteral("Error loading episode: ") + errorOf(std::current_exception()));
        AppUtils::instance().showToast(QStringLiteral("加载音频失败"));
    }
}

QCoro::Task<> HomeRecommendViewModel::queryDayData() {
    const QPointer<HomeRecommendViewModel> self(this);
    emit changed();
    try {
        QCoro::Task<QList<AudioBean>> asking =
            _homeRepository.queryEveryDayEpisodeData(qy::ordered_json{{"SkipCount", 0}, {"MaxResultCount", 4}});
        const QList<AudioBean> episodes = co_await std::move(asking);
        if (!self)
            co_return;
        // Pointers let the loop fill four separate members by index, and std::min keeps it inside
        // the array if more than four episodes come back. With two episodes only the first two
        // covers are written and the others keep their values; an episode without a podcast or
        // logo writes an empty string.
        QString *covers[] = {&todayCover1, &todayCover2, &todayCover3, &todayCover4};
        for (qsizetype i = 0; i < std::min<qsizetype>(episodes.size(), 4); ++i) {
            const AudioBean &episode = episodes.at(i);
            *covers[i] = episode.podcast ? episode.podcast->logoFullUrl.value_or(QString()) : QString();
        }
    } catch (...) {
        if (!self)
            co_return;
        _setError(kTodayLoadFailed);
    }
    emit changed();
}

// An empty answer keeps the tags and episodes already shown. Otherwise the first tag becomes the
// selected one, because starting its episode query also sets selectedTagId.
QCoro::Task<> HomeRecommendViewModel::queryTagLabelData() {
    const QPointer<HomeRecommendViewModel> self(this);
    QCoro::Task<QList<RecommendHotTagBean>> asking =
        _homeRepository.queryHomeRecommendHotTags(qy::ordered_json{{"SkipCount", 0}, {"MaxResultCount", 10}});
    const QList<RecommendHotTagBean> tags = co_await std::move(asking);
    if (!self || tags.isEmpty())
        co_return;
    hotTagList = tags;
    startDetached(queryContentDataWithCheckedTag(tags.first().id.value_or(QString())));
}

// An empty id changes the selection only: the query returns at once for it, without a new
// generation and without clearing the episodes.
void HomeRecommendViewModel::changeMineRecTabIndexValue(const QString &tagId) {
    if (tagId == selectedTagId)
        return;
    selectedTagId = tagId;
    startDetached(queryContentDataWithCheckedTag(tagId));
}

QCoro::Task<> HomeRecommendViewModel::queryContentDataWithCheckedTag(QString tagId) {
    if (tagId.isEmpty())
        co_return;
    const QPointer<HomeRecommendViewModel> self(this);
    // Only the latest request may fill the list, and only while its tag is still the selected one: an earlier
    // answer arriving late would mix two tags' episodes or repeat the same tag's rows.
    const quint64 generation = ++_tagGeneration;
    isLoadingTagEpisodes = true;
    selectedTagId = tagId;
    emit changed();
    tagEpisodeList.clear();
    // With tag A asked for as generation 7 and tag B as 8, A's answer finds 8 here and is dropped,
    // whichever of the two arrives first.
    const auto latest = [this, generation] { return generation == _tagGeneration; };
    try {
        QCoro::Task<QList<AudioBean>> asking = _homeRepository.queryAudioListWithTag(
            qy::ordered_json{{"SkipCount", 0}, {"MaxResultCount", 10}, {"TagId", tagId.toStdString()}});
        const QList<AudioBean> episodes = co_await std::move(asking);
        if (!self || !latest())
            co_return;
        // The tag is compared as well because the selection can change without a new generation,
        // when changeMineRecTabIndexValue is given an empty id.
        if (!episodes.isEmpty() && selectedTagId == tagId)
            tagEpisodeList << episodes;
    } catch (...) {
        // Only the latest request may end the loading state, since a newer one would still be
        // running behind an outdated failure. The exception is passed on in both cases, and no
        // error message is set here.
        if (self && latest()) {
            isLoadingTagEpisodes = false;
            emit changed();
        }
        throw;
    }
    isLoadingTagEpisodes = false;
    emit changed();
}

// A failure becomes the shared error message, and msgCount keeps its last value.
QCoro::Task<> HomeRecommendViewModel::queryMsgCount() {
    const QPointer<HomeRecommendViewModel> self(this);
    emit changed();
    try {
        QCoro::Task<MsgCountBean> counting = _homeRepository.queryHomeUnreadMsgCount();
        const MsgCountBean count = co_await std::move(counting);
        if (!self)
            co_return;
        msgCount = count.count;
    } catch (...) {
        if (!self)
            co_return;
        _setError(kMsgCountFailed);
    }
    emit changed();
}

// Sets no error message: a failure goes to the awaiting caller, which updateReadCount passes on in
// turn.
QCoro::Task<> HomeRecommendViewModel::queryMsgCountNoContext() {
    const QPointer<HomeRecommendViewModel> self(this);
    QCoro::Task<MsgCountBean> counting = _homeRepository.queryHomeUnreadMsgCountNoContext();
    const MsgCountBean count = co_await std::move(counting);
    if (!self)
        co_return;
    msgCount = count.count;
    emit changed();
}

QCoro::Task<> HomeRecommendViewModel::updateReadCount() {
    QCoro::Task<> counting = queryMsgCountNoContext();
    co_await std::move(counting);
}

// One query runs at a time, and a call made meanwhile is dropped, not queued. A failure is only
// logged; the list and its fetch time stay, so refreshLivestreamsIfStale still sees the old age.
QCoro::Task<> HomeRecommendViewModel::queryLivestreamRecommendList(bool background) {
    if (isLoadingLivestreams)
        co_return;
    const QPointer<HomeRecommendViewModel> self(this);
    isLoadingLivestreams = true;
    emit changed();
    try {
        QCoro::Task<QList<LivestreamBean>> asking = _livestreamRepository.queryLivestreamList(
            qy::ordered_json{{"SkipCount", 0}, {"MaxResultCount", 20}}, background);
        const QList<LivestreamBean> livestreams = co_await std::move(asking);
        if (!self)
            co_return;
        // A background refresh that finds nothing keeps what is shown, and its age, so the next resume asks again.
        if (!(background && livestreams.isEmpty() && !livestreamList.isEmpty())) {
            // A foreground load gets here even with an empty answer and then empties the list, as
            // does a background one when nothing was shown before. Both restart the age.
            livestreamList = livestreams;
            _livestreamsFetchedAt = AppClock::instance().now();
        }
    } catch (...) {
        if (!self)
            co_return;
        debugPrint(QStringLiteral("加载推荐直播失败: ") + errorOf(std::current_exception()));
    }
    isLoadingLivestreams = false;
    emit changed();
}

// Calls made during a load are folded into one further load: three of them set the same flag, and
// a single reload follows when the running load succeeds.
QCoro::Task<> HomeRecommendViewModel::queryChannelHomeData() {
    if (isLoadingChannelHome) {
        _channelHomeReloadPending = true;
        co_return;
    }
    const QPointer<HomeRecommendViewModel> self(this);
    isLoadingChannelHome = true;
    emit changed();
    QList<ChannelBean> channels;
    try {
        QCoro::Task<QList<ChannelBean>> asking = _channelRepository.queryHome();
        channels = co_await std::move(asking);
    } catch (...) {
        // Without this the flag would stay up after a failure, and each later call would only mark
        // a reload and return. The channels shown before are kept.
        if (self) {
            isLoadingChannelHome = false;
            emit changed();
        }
        throw;
    }
    if (!self)
        co_return;
    channelHomeList = channels;
    isLoadingChannelHome = false;
    emit changed();
    // isLoadingChannelHome must be down before the repeated call, which would otherwise turn back
    // at its own check. The pending flag is lowered first too, so that only a call made during the
    // second load leads to a third.
    if (_channelHomeReloadPending) {
        _channelHomeReloadPending = false;
        QCoro::Task<> again = queryChannelHomeData();
        co_await std::move(again);
    }
}

// Starts the loads for the selected tab without waiting for them; each one stores its own answer
// and emits changed() when it is done.
QCoro::Task<> HomeRecommendViewModel::refreshDoSomething() {
    initialLoading = true;
    _clearError();
    emit changed();
    homeCategoryList.clear();
    hotTagList.clear();
    leadAlbumList.clear();
    try {
        if (isChannelTab()) {
            startDetached(reloadCheckedChannel());
        } else if (!selectedTabId.isEmpty()) {
            // The new id drops answers still on their way from before the refresh. It has to be
            // taken before queryBannerData is called, which captures the current id as it starts.
            const int requestId = _nextRequestId();
            startDetached(queryBannerData(selectedTabId));
            startDetached(queryCategoryAndAlbumListByTab(selectedTabId, requestId));
        } else {
            // These five do not wait for one another, so the parts of the feed fill in the order
            // their answers arrive. The livestreams are asked for in the foreground, so an empty
            // answer does replace the list.
            startDetached(queryHomeBigCategoryData());
            startDetached(queryTagLabelData());
            startDetached(queryMsgCount());
            startDetached(queryLivestreamRecommendList(false));
            startDetached(queryChannelHomeData());
        }
        _clearError();
    } catch (...) {
        _setError(kRefreshFailed);
    }
    initialLoading = false;
    emit changed();
    co_return;
}

void HomeRecommendViewModel::setInitialLoading(bool loading) {
    initialLoading = loading;
    emit changed();
}

void HomeRecommendViewModel::loadIgnoredVersion() {
    _ignoredVersion = UserData::instance().getStringValue(PrefKeys::ignoredUpdateVersion);
}

// Raises showUpdateDialog when the version on offer is newer than the installed one and was not
// ignored. A failure is only logged, so a check that cannot finish sets no error message.
QCoro::Task<> HomeRecommendViewModel::queryNewAppVersion() {
    const QPointer<HomeRecommendViewModel> self(this);
    _checkingVersion = true;
    // Cleared on every way out, while the view model still exists.
    const auto done = qScopeGuard([self] {
        if (self)
            self->_checkingVersion = false;
    });
    try {
        // Read from the preferences only if nothing has loaded it yet; ignoreCurrentVersion later
        // changes this copy along with the stored value.
        if (!_ignoredVersion)
            loadIgnoredVersion();
        QCoro::Task<QString> reading = AppUtils::instance().platformAppVersion();
        const QString installed = co_await std::move(reading);
        if (!self)
            co_return;
        QCoro::Task<UpdateVersionBean> asking =
            _homeRepository.queryNewAppVersion(qy::ordered_json{{"platformType", 0}});
        const UpdateVersionBean answer = co_await std::move(asking);
        // A version code of zero or less counts as no version on offer, and an earlier
        // latestVersion is then kept.
        if (!self || answer.versionCode <= 0)
            co_return;
        latestVersion = answer;
        // Compares the exact text, so ignoring version A silences A alone and a later B is offered
        // again. A forced update skips this test, even if the same version was ignored before.
        if (!answer.forceUpdate && _ignoredVersion == answer.versionNumber.value_or(QString())) {
            debugPrint(QStringLiteral("已忽略的版本: ") + answer.versionNumber.value_or(QString()));
            co_return;
        }
        if (answer.isNewerThan(installed)) {
            showUpdateDialog = true;
            emit changed();
        }
    } catch (...) {
        debugPrint(QStringLiteral("Error checking for updates: ") + errorOf(std::current_exception()));
    }
}

// Allows one dialog at a time: _updateDialogShowing goes up here and comes down in whichever
// callback runs, or when showing the dialog throws. The callbacks hold a QPointer because the
// dialog may outlive the view model.
void HomeRecommendViewModel::displayUpdateDialog(QWidget *context) {
    if (_updateDialogShowing || !context)
        return;
    _updateDialogShowing = true;
    const QPointer<HomeRecommendViewModel> self(this);
    const bool forced = latestVersion && latestVersion->forceUpdate;
    auto onDismiss = [self] {
        if (!self)
            return;
        self->_updateDialogShowing = false;
        self->showUpdateDialog = false;
        emit self->changed();
    };
    auto onIgnore = [self] {
        if (!self)
            return;
        self->_updateDialogShowing = false;
        self->ignoreCurrentVersion();
    };
    // Lowers only the flag for the open dialog; showUpdateDialog is left to the dismiss and ignore
    // callbacks.
    auto onClosed = [self] {
        if (self)
            self->_updateDialogShowing = false;
    };
    // Takes all it needs as parameters and captures nothing: a coroutine copies its parameters
    // into its frame, while captures stay in the lambda object, which is destroyed when this
    // method returns.
    auto showing = [](QPointer<HomeRecommendViewModel> self, QCoro::Task<> dialog) -> QCoro::Task<> {
        try {
            co_await std::move(dialog);
        } catch (...) {
            // If the dialog failed to show, the callbacks may never run, and with the flag left up
            // no later call could open a dialog.
            if (self)
                self->_updateDialogShowing = false;
            debugPrint(QStringLiteral("更新对话框未能显示: ") + errorOf(std::current_exception()));
        }
    };
    startDetached(showing(self, UpdateDialog::instance().showUpdateDialog(context, latestVersion, onClosed, onDismiss,
                                                                          onIgnore, !forced)));
}

// The copy in memory is set before the detached write is started, so the next queryNewAppVersion
// respects the choice even if the write has not finished.
void HomeRecommendViewModel::ignoreCurrentVersion() {
    if (!latestVersion)
        return;
    _ignoredVersion = latestVersion->versionNumber.value_or(QString());
    startDetached(UserData::instance().setStringValue(PrefKeys::ignoredUpdateVersion, *_ignoredVersion));
    showUpdateDialog = false;
    emit changed();
}
