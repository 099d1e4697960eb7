/*
 * Holds the state behind a video page and runs its requests as coroutines that write their answers
 * into the fields and then emit changed(). bindEpisode comes first: it supplies the ids that the
 * queries send and the media item that queryPodcastDetails completes and shareEpisode reads.
 * Coroutines that write to this object after a wait hold a QPointer to it and stop once the object
 * is gone.
 */
#include "vm/play/video_playing_view_model.h"

#include "net/net_options.h"
#include "repository/episode_repository.h"
#include "repository/play_history_repository.h"
#include "repository/podcast_repository.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/share_service.h"
#include "utils/app_utils.h"

#include <QPointer>
#include <QUrl>

#include <cmath>
#include <exception>

namespace {
const QString kVideoPlayingFailed = QStringLiteral("操作失败，请重试");
}

VideoPlayingViewModel::VideoPlayingViewModel(QObject *parent) : QObject(parent) {
    // Comment changes are forwarded to the same signal, so a listener needs changed() alone for
    // the page and its comments.
    connect(&_comments, &CommentThread::changed, this, &VideoPlayingViewModel::changed);
}

void VideoPlayingViewModel::bindEpisode(const AudioBean &episode) {
    // Absent ids become "". Only the ids and the media item are set here; the podcast record and
    // the follow and favourite marks come from their own queries, started after this.
    setEpisodeId(episode.id.value_or(QString()));
    podcastId = episode.podcastId.value_or(QString());
    boundMediaItem = AppUtils::convertAudioBeanToMediaItemBean(episode);
}

void VideoPlayingViewModel::changeBarBackground(double offset) {
    double v = offset / 100.0;
    // Full opacity is reached at 100 px. Offsets up to 10 px, negative ones included, give 0;
    // above that the value is rounded up, so 11 px gives 28.05 and thus 29, and 50 px gives 127.5
    // and thus 128.
    if (v <= 0.1)
        v = 0;
    else if (v > 1)
        v = 1;
    const int alpha = int(std::ceil(v * 255));
    // Scrolling past the limits keeps giving the same alpha, and listeners are not woken for it.
    if (alpha == barAlpha)
        return;
    barAlpha = alpha;
    emit changed();
}

QCoro::Task<PlayHistoryBean> VideoPlayingViewModel::savePlayHistory(qy::ordered_json params) {
    NetOptions options;
    options.extra.insert(NetExtra::silentError, true);
    // The repository lives in the coroutine frame, so it outlasts the request. No member is
    // touched after the wait, which is why no QPointer is needed here.
    PlayHistoryRepository repository;
    QCoro::Task<PlayHistoryBean> request = repository.addOneAudioPlayHistory(std::move(params), options);
    PlayHistoryBean entry = co_await std::move(request);
    co_return entry;
}

QCoro::Task<> VideoPlayingViewModel::queryPodcastDetails(QWidget *context) {
    if (podcastId.isEmpty())
        co_return;
    QPointer<VideoPlayingViewModel> self(this);
    PodcastRepository repository;
    QCoro::Task<std::optional<PodcastBean>> request = repository.podcastDetailsData(context, podcastId, false, true);
    std::optional<PodcastBean> answer = co_await std::move(request);
    // The page may have closed during the wait; from here on members may be used only while the
    // object lives.
    if (!self)
        co_return;
    // An empty answer replaces an earlier record too, and commentsEnabled() is then false.
    podcastDetails = answer;
    if (answer && boundMediaItem) {
        // The item is built anew from the old one: the fields not copied here fall back to their
        // defaults. The podcast's name takes the artist's place, and without a name the old artist
        // stays.
        const MediaItem old = *boundMediaItem;
        MediaItem item;
        item.id = old.id;
        item.title = old.title;
        item.album = old.album;
        item.duration = old.duration;
        item.artist = answer->name.value_or(old.artist);
        const std::optional<QString> logo = CdnBaseUrlResolver::instance().resolve(answer->logoFullUrl);
        // artUri takes the resolved logo address, while the extra "playingAuthorIcon" keeps the
        // address as the server sent it. Without a logo both are empty.
        item.artUri = QUrl(logo.value_or(QString()));
        item.playable = true;
        item.extras = old.extras;
        item.extras.insert(QStringLiteral("playingAuthorIcon"), answer->logoFullUrl.value_or(QString()));
        boundMediaItem = item;
    }
    emit changed();
}

QCoro::Task<> VideoPlayingViewModel::queryPodcastSubscribe() {
    QPointer<VideoPlayingViewModel> self(this);
    // Raised and announced before the wait, so that the page can show the check as running.
    isSubscribeLoading = true;
    emit changed();
    bool answer = false;
    try {
        PodcastRepository repository;
        QCoro::Task<bool> request = repository.queryPodcastSubscribeState(podcastId, true);
        answer = co_await std::move(request);
    } catch (const std::exception &) {
        // A failed check counts as not followed, even when the mark was set before.
        answer = false;
    }
    if (!self)
        co_return;
    isSubscribed = answer;
    isSubscribeLoading = false;
    emit changed();
}

QCoro::Task<> VideoPlayingViewModel::queryEpisodeIsCollect() {
    QPointer<VideoPlayingViewModel> self(this);
    isCollectLoading = true;
    emit changed();
    bool answer = false;
    try {
        EpisodeRepository repository;
        QCoro::Task<bool> request = repository.queryEpisodeIsFavorite(episodeId(), true);
        answer = co_await std::move(request);
    } catch (const std::exception &) {
        // As with the follow check, an error clears the mark instead of keeping the old one.
        answer = false;
    }
    if (!self)
        co_return;
    isCollect = answer;
    isCollectLoading = false;
    emit changed();
}

QCoro::Task<> VideoPlayingViewModel::changeSubscriptionValue() {
    QPointer<VideoPlayingViewModel> self(this);
    isSubscribing = true;
    emit changed();
    // The copy stays alive and unchanged in the coroutine frame, even if bindEpisode sets another
    // podcastId during the request.
    const QString id = podcastId;
    try {
        PodcastRepository repository;
        if (isSubscribed) {
            QCoro::Task<bool> request = repository.cancelSubscribePodcast(id);
            const bool done = co_await std::move(request);
            // The mark turns only after a confirmed answer; on false it stays as it is and no
            // toast appears.
            if (self && done) {
                isSubscribed = !isSubscribed;
                AppUtils::instance().showToast(QStringLiteral("取消订阅成功"));
            }
        } else {
            QCoro::Task<bool> request = repository.addSubscribePodcast(id);
            const bool done = co_await std::move(request);
            if (self && done) {
                isSubscribed = !isSubscribed;
                AppUtils::instance().showToast(QStringLiteral("订阅成功"));
            }
        }
    } catch (const std::exception &) {
        // The mark is left alone on an error, and the toast is skipped when the page has gone.
        if (self)
            AppUtils::instance().showToast(kVideoPlayingFailed);
    }
    if (!self)
        co_return;
    isSubscribing = false;
    emit changed();
}

QCoro::Task<> VideoPlayingViewModel::addOrCancelCollectEpisode() {
    QPointer<VideoPlayingViewModel> self(this);
    isCollecting = true;
    emit changed();
    try {
        EpisodeRepository repository;
        QCoro::Task<bool> request = repository.addOrCancelEpisodeFavorite(episodeId());
        // The answer is the new state and not a success flag: true means the episode is now a
        // favourite, false that it no longer is. Mark and toast both follow from it.
        const bool collected = co_await std::move(request);
        if (self) {
            isCollect = collected;
            AppUtils::instance().showToast(collected ? QStringLiteral("收藏成功") : QStringLiteral("取消收藏成功"));
        }
    } catch (const std::exception &) {
        if (self)
            AppUtils::instance().showToast(kVideoPlayingFailed);
    }
    if (!self)
        co_return;
    isCollecting = false;
    emit changed();
}

QCoro::Task<> VideoPlayingViewModel::shareEpisode(std::optional<QRect> anchor) {
    if (!boundMediaItem) {
        AppUtils::instance().showToast(QStringLiteral("节目信息加载中，请稍后重试"));
        co_return;
    }
    AudioBean episode;
    episode.id = episodeId();
    episode.name = boundMediaItem->title;
    // May still be empty when queryPodcastDetails has not answered; the episode is then shared
    // without its podcast.
    episode.podcast = podcastDetails;
    std::optional<QString> albumId;
    const QVariant album = boundMediaItem->extras.value(QStringLiteral("playingAlbumId"));
    // A missing key yields an invalid QVariant. It and a null value leave albumId without a value,
    // where toString() would have made it "".
    if (album.isValid() && !album.isNull())
        albumId = album.toString();
    QCoro::Task<> share = ShareService::instance().shareVideoEpisode(episode, albumId, anchor);
    co_await std::move(share);
}

QCoro::Task<> VideoPlayingViewModel::_queryCommentPage(QWidget *context) {
    QCoro::Task<> read = _comments._queryCommentPage(context, 0);
    co_await std::move(read);
}
