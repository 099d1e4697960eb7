#pragma once

#include "bean/podcast_bean.h"
#include "dialog/sleep_timer_picker_dialog.h"
#include "vm/play/comment_thread.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class AudioPlayerService;
class QWidget;

// What the sleep timer sheet opens on, and whether it offers stopping after the current episode.
struct SleepTimerPickerStart {
    SleepTimerOption initialOption = SleepTimerOption::off;
    bool allowAfterCurrentEpisode = true;

    bool operator==(const SleepTimerPickerStart &) const = default;
};

// What the audio player page shows beside the engine's own state: the episode and podcast it is about, the
// podcast record, the follow and favourite marks with their busy and loading flags, the comment thread, the
// sharing flag and the top bar's opacity; and the page's requests (follow, favourite, download, sleep timer, the
// skip buttons). Every change the page shows is followed by changed().
//
// The engine is the one AppUtils holds; while there is none, engine calls are skipped and its values read as
// absent. Requests that await the server keep working on the object only while it lives.
class AudioPlayingViewModel : public QObject {
    Q_OBJECT
public:
    explicit AudioPlayingViewModel(QObject *parent = nullptr);

    // The engine AppUtils holds, when it is the audio player service.
    static AudioPlayerService *engine();

    int barAlpha = 0;
    bool isSubscribed = false;
    bool isCollect = false;
    bool isCollecting = false;
    bool isSubscribing = false;
    bool isCollectLoading = false;
    bool isSubscribeLoading = false;
    bool isSharing = false;
    QString podcastId;
    QString playingTextUrl;
    QString webTitle;
    QString playingVideoUrl;
    std::optional<PodcastBean> podcastDetails;

    // The comment fields and operations: the episode's comment thread.
    CommentThread &thread() { return _thread; }
    const CommentThread &thread() const { return _thread; }

    QString episodeId() const { return _thread.episodeId(); }
    // A different id starts a new comment generation; no notification.
    void setEpisodeId(const QString &id) { _thread.setEpisodeId(id); }
    QString userId() const { return _thread.userId(); }
    void setUserId(const QString &id) { _thread.setUserId(id); }

    // The page saw the stored user id change: a signed-in user gets everything read again, a guest loses the
    // favourite and follow marks at once.
    void onLoginStatusChanged(QWidget *context);
    // The five reads bound to the episode and podcast, started together; nothing while podcastId is empty.
    QCoro::Task<> updateAllStates(QWidget *context);
    QCoro::Task<> queryPodcastDetails(QWidget *context);
    QCoro::Task<> queryPodcastSubscribe();
    QCoro::Task<> queryEpisodeIsCollect();
    // The download button reads the download list itself; this only has the page redraw it.
    QCoro::Task<> queryEpisodeDownloadState();
    QCoro::Task<> queryCommentList(QWidget *context);

    // The toggles; a second tap while one runs does nothing.
    QCoro::Task<> changeSubscriptionValue();
    QCoro::Task<> addOrCancelCollectEpisode();
    QCoro::Task<> addDownloadTask();
    void setSharing(bool value);

    // The sheet's starting point from the engine's timer state.
    static SleepTimerPickerStart sleepTimerPickerStart(const AudioPlayerService *engine);
    QCoro::Task<> openSleepTimerPicker(QWidget *context);
    void selectSleepTimerOption(SleepTimerOption option);

    // Skip in the engine, then read the page's data for whatever is current afterwards.
    QCoro::Task<> playNextDoSomething(QWidget *context);
    QCoro::Task<> playPreviousDoSomething(QWidget *context);

    // The top bar's opacity (0..255) from the content's scroll offset in pixels; notifies only on a change.
    void changeBarBackground(double offset);
    static int barAlphaForOffset(double offset);

signals:
    void changed();

private:
    QCoro::Task<> _skip(QWidget *context, bool next);
    void _notify() { emit changed(); }

    CommentThread _thread{CommentThread::Mode::Audio};
};
