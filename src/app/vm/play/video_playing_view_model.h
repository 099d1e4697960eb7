#pragma once

#include "bean/audio_bean.h"
#include "bean/play_history_bean.h"
#include "bean/podcast_bean.h"
#include "interfaces/media_item.h"
#include "vm/play/comment_thread.h"

#include <QCoroTask>
#include <QObject>
#include <QRect>
#include <QString>

#include "json/json.h"

#include <optional>

class QWidget;

// What the video page shows besides its own player: the bound episode (as ids and as a media item), the podcast
// record, the follow and favourite marks, the first page of comments and the top bar's opacity; and the page's
// requests (follow, favourite, play-history writes). Every query is quiet: no loading box, no error toast.
//
// The follow and favourite toggles have no re-entry guard: each tap sends its own request, and the last answer
// decides the mark.
class VideoPlayingViewModel : public QObject {
    Q_OBJECT
public:
    explicit VideoPlayingViewModel(QObject *parent = nullptr);

    int barAlpha = 0;
    bool isSubscribed = false;
    bool isCollect = false;
    bool isCollecting = false;
    bool isSubscribing = false;
    bool isCollectLoading = false;
    bool isSubscribeLoading = false;
    QString podcastId;
    // The signed-in user's id as the page read it when it started; "" for a guest.
    QString userId;
    std::optional<MediaItem> boundMediaItem;
    std::optional<PodcastBean> podcastDetails;

    CommentThread &comments() { return _comments; }
    const CommentThread &comments() const { return _comments; }

    QString episodeId() const { return _comments.episodeId(); }
    // A different id empties the comment thread.
    void setEpisodeId(const QString &id) { _comments.setEpisodeId(id); }

    // Binds the page to an episode record; no notification.
    void bindEpisode(const AudioBean &episode);
    // The top bar's opacity from the content's scroll offset in pixels.
    void changeBarBackground(double offset);

    // Sends one play-history entry quietly; the server's entry, or an empty one when the request failed.
    QCoro::Task<PlayHistoryBean> savePlayHistory(qy::ordered_json params);
    QCoro::Task<> queryPodcastDetails(QWidget *context);
    QCoro::Task<> queryPodcastSubscribe();
    QCoro::Task<> queryEpisodeIsCollect();
    QCoro::Task<> changeSubscriptionValue();
    QCoro::Task<> addOrCancelCollectEpisode();
    // Shares the bound episode as a video, the sheet anchored at anchor; before an episode is bound it only says
    // to wait.
    QCoro::Task<> shareEpisode(std::optional<QRect> anchor);
    // The first comment page, quietly.
    QCoro::Task<> _queryCommentPage(QWidget *context);

    bool commentsEnabled() const { return podcastDetails && podcastDetails->commentsEnabled; }

signals:
    void changed();

private:
    CommentThread _comments{CommentThread::Mode::Video};
};
