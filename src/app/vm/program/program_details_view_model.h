#pragma once

#include "bean/album_bean.h"
#include "bean/audio_bean.h"
#include "bean/livestream_bean.h"
#include "bean/podcast_bean.h"
#include "repository/livestream_repository.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QWidget;

// The tabs of the podcast page, in index order.
enum class PodcastDetailTab { episodes, albums, livestreams };
// "PodcastDetailTab." followed by the value's name.
QString toString(PodcastDetailTab tab);

// Everything the podcast page shows: the podcast record, its episodes (pages of 10), albums (pages of 30) and
// livestreams (up to 50, reused for 300 s), the follow state and the alpha of the page's top bar. Lists page by
// hand: a page counter, a flag that another page may follow and busy flags that make a repeated call a no-op.
// Every change is announced by changed(). It shows no toast of its own.
class ProgramDetailsViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kEpisodePageSize = 10;
    static constexpr int kAlbumPageSize = 30;
    static constexpr int kLivestreamCount = 50;
    static constexpr std::chrono::seconds kLivestreamReuse{300};
    // The scroll offset at which the top bar is fully opaque.
    static constexpr double kBarOpaqueOffset = 200.0;

    explicit ProgramDetailsViewModel(QObject *parent = nullptr);

    QString podcastId;
    QString userId;
    std::optional<PodcastBean> podcast;
    PodcastDetailTab currentTab = PodcastDetailTab::episodes;
    QList<AudioBean> episodes;
    int episodePage = 0;
    bool canMoreEpisodes = true;
    bool isLoadingEpisodes = false;
    QList<AlbumBean> albums;
    int albumPage = 0;
    bool canMoreAlbums = true;
    bool isLoadingAlbums = false;
    bool isLoadingMore = false;
    QList<LivestreamBean> livestreams;
    std::optional<QDateTime> livestreamsFetchedAt;
    bool isLoadingLivestreams = false;
    bool isSubscribed = false;
    bool isCheckingSubscription = false;
    bool isSubscribing = false;
    int barAlpha = 0;

    // Another page of the current list tab may follow; never on the livestreams tab.
    bool canMore() const;
    // The livestream list is empty, never filled, or 300 s old or more.
    bool livestreamsNeedRefresh() const;

    QCoro::Task<> queryAllEpisodeByPodcast();
    QCoro::Task<> queryAllAlbumByPodcast();
    QCoro::Task<> loadMoreSomething();
    QCoro::Task<> switchTab(PodcastDetailTab tab);
    QCoro::Task<> changeIsProgramValue();
    QCoro::Task<> queryLivestreamsByPodcast();
    QCoro::Task<> queryPodcastSubscribedState();
    QCoro::Task<> addOrCancelSubscribedThisPodcast();
    QCoro::Task<> queryPodcastDetailsData(QWidget *context);
    void changeBarBackground(double offset);

    LivestreamRepository &livestreamRepository() { return _livestreamRepository; }

signals:
    void changed();

private:
    // How one page load ended: rows appended, an empty answer (the repositories' failure value too), or an
    // error raised while it loaded.
    enum class PageOutcome { appended, empty, failed };
    QCoro::Task<PageOutcome> _loadEpisodePage();
    QCoro::Task<PageOutcome> _loadAlbumPage();

    LivestreamRepository _livestreamRepository;
};
