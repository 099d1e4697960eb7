#pragma once

#include "bean/audio_bean.h"
#include "bean/channel_bean.h"
#include "net/net_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Editorial channels: the channel home, the navigation, channel pages, their sections and item lists, and the
// episode behind a channel item. Every request is silent, and no method throws or logs: failure shows only in
// the result.
//
// Each request kind goes through a fetcher that gives the decoded answer or the pipeline's failure value. The
// defaults are GETs through AppNet; another fetcher runs the repository without the network.
class ChannelRepository {
public:
    using HomeFetcher = std::function<QCoro::Task<NetResult>(int itemCount)>;
    using ItemsFetcher = std::function<QCoro::Task<NetResult>(QString channelId, int skipCount, int maxResultCount)>;
    using EpisodeFetcher = std::function<QCoro::Task<NetResult>(QString episodeId)>;
    using NavigationFetcher = std::function<QCoro::Task<NetResult>()>;
    using PageFetcher = std::function<QCoro::Task<NetResult>(QString channelKey, int sectionAlbumCount)>;
    using SectionFetcher =
        std::function<QCoro::Task<NetResult>(QString channelKey, QString sectionId, int skipCount, int maxResultCount)>;

    // An empty fetcher stands for the default one.
    struct Fetchers {
        HomeFetcher homeFetcher;
        ItemsFetcher itemsFetcher;
        EpisodeFetcher episodeFetcher;
        NavigationFetcher navigationFetcher;
        PageFetcher pageFetcher;
        SectionFetcher sectionFetcher;
    };

    static const QString channelPrefix;  // "/api/podcast-management/flutter-channel/"
    static const QString homePath;       // channelPrefix + "home"
    static const QString navigationPath; // channelPrefix + "navigation"
    static const QString episodePrefix;  // "/api/podcast-management/episode/"
    static constexpr int homeItemCount = 10;
    static constexpr int sectionAlbumCount = 6;
    static constexpr int pageSize = 20; // items and section albums

    explicit ChannelRepository(Fetchers fetchers = {});

    // Every channel with a few items; empty on any failure.
    QCoro::Task<QList<ChannelBean>> queryHome();
    // The navigation entries, each id once (the first wins, order kept); none on any failure.
    QCoro::Task<std::optional<QList<ChannelNavigationBean>>> queryNavigation();
    // None on any failure and for a page without an id.
    QCoro::Task<std::optional<ChannelPageBean>> queryPage(QString channelKey);
    // 20 entries from skipCount; none on any failure.
    QCoro::Task<std::optional<ChannelSectionAlbums>> querySectionAlbums(QString channelKey, QString sectionId,
                                                                        int skipCount);
    // 20 entries from skipCount; none on any failure, "totalCount" of another type than an integer included.
    QCoro::Task<std::optional<ChannelItemsPage>> queryItems(QString channelId, int skipCount);
    // None on any failure.
    QCoro::Task<std::optional<AudioBean>> getEpisodeById(QString episodeId);

    // The default fetchers. Every id becomes one encoded path segment; an id that cannot be one ("", ".", "..")
    // gives the failure value without a request.
    static QCoro::Task<NetResult> _defaultHomeFetcher(int itemCount);
    static QCoro::Task<NetResult> _defaultItemsFetcher(QString channelId, int skipCount, int maxResultCount);
    static QCoro::Task<NetResult> _defaultEpisodeFetcher(QString episodeId);
    static QCoro::Task<NetResult> _defaultNavigationFetcher();
    static QCoro::Task<NetResult> _defaultPageFetcher(QString channelKey, int sectionAlbumCount);
    static QCoro::Task<NetResult> _defaultSectionFetcher(QString channelKey, QString sectionId, int skipCount,
                                                         int maxResultCount);

private:
    HomeFetcher _homeFetcher;
    ItemsFetcher _itemsFetcher;
    EpisodeFetcher _episodeFetcher;
    NavigationFetcher _navigationFetcher;
    PageFetcher _pageFetcher;
    SectionFetcher _sectionFetcher;
};
