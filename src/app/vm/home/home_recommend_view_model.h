#pragma once

#include "bean/album_bean.h"
#include "bean/audio_bean.h"
#include "bean/banner_bean.h"
#include "bean/channel_bean.h"
#include "bean/home_category_bean.h"
#include "bean/home_top_bean.h"
#include "bean/livestream_bean.h"
#include "bean/recomend_hot_tag_bean.h"
#include "bean/update_version_bean.h"
#include "repository/channel_repository.h"
#include "repository/home_repository.h"
#include "repository/livestream_repository.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QWidget;

// Where the strip of top tabs came from.
enum class HomeTabSource { none, channels, legacyCategories };

// The recommend tab's state, created once by the home shell and shared with the page that draws it: the strip
// of top tabs ("推荐", then the editorial channels or, without any, the server's top categories), the selected
// tab's content (a channel page, or banners and category blocks), the feed of the recommend tab (today's covers,
// hot tags and their episodes, livestreams, the channel home), the unread badge and the new-version offer.
//
// Every load of a tab's content keeps the tab and the request id it was started for; an answer whose tab is no
// longer selected, or whose id is no longer current, changes nothing, so a quick change of tabs never shows the tab
// that was left, nor one tab's banners or blocks on another. Every change is followed by changed().
class HomeRecommendViewModel : public QObject {
    Q_OBJECT
public:
    // How long a channel page, the strip and the livestreams count as fresh.
    static constexpr qint64 freshForMs = 300'000;
    static constexpr int maxLegacyCategories = 15;

    explicit HomeRecommendViewModel(QObject *parent = nullptr);

    qint64 msgCount = 0;
    QString selectedTabId; // "" is the recommend tab
    QString todayMonth;
    QString todayDay;
    QList<BannerBean> bannerList;
    int tagPageIndex = 0;
    QList<HomeTopBean> topTabs;
    HomeTabSource tabSource = HomeTabSource::none;
    std::optional<ChannelPageBean> selectedChannelPage;
    bool channelPageFailed = false;
    QList<HomeCategoryBean> homeCategoryList;
    QList<RecommendHotTagBean> hotTagList;
    QList<AudioBean> tagEpisodeList;
    QString todayCover1;
    QString todayCover2;
    QString todayCover3;
    QString todayCover4;
    QString selectedTagId;
    std::optional<HomeCategoryBean> leadCategory;
    QList<AlbumBean> leadAlbumList;
    QList<LivestreamBean> livestreamList;
    bool isLoadingLivestreams = false;
    QList<ChannelBean> channelHomeList;
    bool isLoadingChannelHome = false;
    bool initialLoading = false;
    bool hasError = false;
    QString errorMessage;
    bool isLoadingTopTabs = false;
    bool isLoadingTabData = false;
    bool isLoadingTagEpisodes = false;
    std::optional<UpdateVersionBean> latestVersion;
    bool showUpdateDialog = false;

    // ---- top tabs and channel pages ----

    // The first resolution of the strip, then the home banners.
    QCoro::Task<> queryHomeTopTabData();
    HomeTabKind tabKindOf(const QString &tabId) const;
    bool isChannelTab() const { return tabKindOf(selectedTabId) == HomeTabKind::channel; }
    // Selects a tab and starts loading its content; the selected tab again does nothing.
    void changeCheckedTabIndexValue(const QString &tabId);
    // Retry and pull-to-refresh of a channel tab: asks the server again whatever the cache holds.
    QCoro::Task<> reloadCheckedChannel();
    // What the app does when it comes back to the front: a strip or livestreams older than five minutes are
    // asked for again.
    QCoro::Task<> refreshStaleOnResume();
    QCoro::Task<> refreshNavigationIfStale();
    QCoro::Task<> refreshLivestreamsIfStale();
    void rememberScrollOffset(const QString &tabId, double offset) { _scrollOffsets.insert(tabId, offset); }
    double scrollOffsetOf(const QString &tabId) const { return _scrollOffsets.value(tabId, 0.0); }
    // Opens the search page; when it closes with true, switchTab(3) shows the shell's category tab.
    QCoro::Task<> backToPage(QWidget *context, std::function<void(int)> switchTab);
    static bool _sameTabs(const QList<HomeTopBean> &a, const QList<HomeTopBean> &b);

    // ---- the feed ----

    QCoro::Task<> queryBannerData(QString topTabId = QString());
    QCoro::Task<> queryHomeBigCategoryData();
    // The answer is dropped once categoryId is no longer the selected tab or a newer load of it has started; without
    // a requestId the load counts as the one current when it starts.
    QCoro::Task<> queryCategoryAndAlbumListByTab(QString categoryId, std::optional<int> requestId = std::nullopt);
    void jumpBannerPage(QWidget *context, int index);
    // Fetches a banner's episode behind a wait box and opens it.
    QCoro::Task<> queryEpisodeByEpisodeId(QWidget *context, QString episodeId);
    QCoro::Task<> queryDayData();
    QCoro::Task<> queryTagLabelData();
    void changeMineRecTabIndexValue(const QString &tagId);
    QCoro::Task<> queryContentDataWithCheckedTag(QString tagId);
    QCoro::Task<> queryMsgCount();
    // Reads the unread count (0 when the request fails) and notifies.
    QCoro::Task<> queryMsgCountNoContext();
    // The shell's refresh of the badge when the recommend tab is tapped.
    QCoro::Task<> updateReadCount();
    // A background request shows no error and keeps a shown list when the answer comes back empty.
    QCoro::Task<> queryLivestreamRecommendList(bool background = false);
    // Calls while a request runs are folded into one more request after it.
    QCoro::Task<> queryChannelHomeData();
    QCoro::Task<> refreshDoSomething();
    void setInitialLoading(bool loading);
    QCoro::Task<> queryNewAppVersion();
    void loadIgnoredVersion();
    void displayUpdateDialog(QWidget *context);
    void ignoreCurrentVersion();

    // Read-only views of the private bookkeeping, for the page and for tests.
    int currentRequestId() const { return _currentRequestId; }
    std::optional<QDateTime> navigationFetchedAt() const { return _navigationFetchedAt; }
    std::optional<QDateTime> livestreamsFetchedAt() const { return _livestreamsFetchedAt; }
    bool isUpdateDialogShowing() const { return _updateDialogShowing; }
    // The new-version check runs.
    bool isCheckingVersion() const { return _checkingVersion; }
    std::optional<QString> ignoredVersion() const { return _ignoredVersion; }

signals:
    void changed();

private:
    struct ChannelPageEntry {
        ChannelPageBean page;
        QDateTime fetchedAt;
    };

    QCoro::Task<std::pair<HomeTabSource, QList<HomeTopBean>>>
    _resolveTopTabs(std::optional<QList<ChannelNavigationBean>> navigation, bool silentError = false);
    QCoro::Task<> _loadTabData(QString tabId, int requestId);
    QCoro::Task<> _loadChannelTab(QString tabId, int requestId, bool force = false);
    void _showChannelPage(const ChannelPageBean &page);
    int _nextRequestId();
    bool _isCurrent(int requestId) const { return requestId == _currentRequestId; }
    // A load started for one tab under one request id: its answer may still be shown only while that tab is
    // selected and no newer load of the selected tab has started.
    bool _isCurrentFor(const QString &tabId, int requestId) const {
        return tabId == selectedTabId && _isCurrent(requestId);
    }
    static bool _isOlderThanFreshness(const QDateTime &fetchedAt);
    void _setError(const QString &message);
    void _clearError();
    // Clears the error only when it is this one: a load that succeeds beside another that failed leaves that
    // failure shown.
    void _clearErrorIf(const QString &own);

    QHash<QString, ChannelPageEntry> _channelPageCache;
    QHash<QString, double> _scrollOffsets;
    int _requestCounter = 0;
    int _currentRequestId = 0;
    std::optional<QDateTime> _navigationFetchedAt;
    bool _refreshingNavigation = false;
    std::optional<QDateTime> _livestreamsFetchedAt;
    bool _channelHomeReloadPending = false;
    bool _updateDialogShowing = false;
    bool _checkingVersion = false;
    std::optional<QString> _ignoredVersion;
    // Each hot-tag episode request takes the next number; only the latest one may fill the list.
    quint64 _tagGeneration = 0;

    HomeRepository _homeRepository;
    ChannelRepository _channelRepository;
    LivestreamRepository _livestreamRepository;
};
