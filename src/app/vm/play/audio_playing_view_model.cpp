/*
 * Drives the player page: it reads the state of the current episode and podcast, runs the
 * listener's toggles and steps the audio engine to another item. A skip waits until the engine
 * publishes a move, copies the new ids from the media item, clears what belonged to the old one
 * and starts a full refresh. The refresh runs five independent reads at once, each with its own
 * error handling. Since the model can be destroyed during a wait, coroutines that touch it
 * afterwards hold a guarded pointer and check it first.
 */
#include "vm/play/audio_playing_view_model.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "repository/episode_repository.h"
#include "repository/podcast_repository.h"
#include "service/audio_player_service.h"
#include "utils/app_utils.h"
#include "utils/download_helper.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

using namespace std::chrono_literals;

namespace {
const QString kOperationFailed = QStringLiteral("操作失败，请重试");

QString itemExtraText(const MediaItem &item, const QString &key) {
    const QVariant value = item.extras.value(key);
    // A missing key gives an empty string, which the queries of this model treat as nothing to
    // read.
    return value.isValid() ? value.toString() : QString();
}

void toast(const QString &text) {
    AppUtils::instance().showToast(text);
}

// Settles outcome when the work has ended, however it ended.
QCoro::Task<> settleWhenDone(QCoro::Task<> work, SharedResult<> outcome) {
    try {
        co_await std::move(work);
    } catch (...) {
        debugPrint(QStringLiteral("AudioPlayingViewModel: the skip failed"));
    }
    // Outside the try, so a failed skip also releases the waiter. The item change may have settled
    // the outcome already, so SharedResult has to accept a second setValue().
    outcome.setValue();
}

// Runs one read of the refresh and keeps its error to itself, so that the others go on.
QCoro::Task<> contained(QCoro::Task<> work, QString name) {
    // The work was started when its coroutine was called; this only waits for it. An error that
    // escaped here would end updateAllStates() at that await, before the remaining reads were
    // waited for.
    try {
        co_await std::move(work);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("AudioPlayingViewModel.updateAllStates: ") + name + QStringLiteral(" failed: ") +
                   QString::fromUtf8(e.what()));
    } catch (...) {
        debugPrint(QStringLiteral("AudioPlayingViewModel.updateAllStates: ") + name + QStringLiteral(" failed"));
    }
}
} // namespace

AudioPlayingViewModel::AudioPlayingViewModel(QObject *parent) : QObject(parent) {
    // Passes the comment thread's changes on, so listeners need only this model's signal.
    connect(&_thread, &CommentThread::changed, this, &AudioPlayingViewModel::changed);
}

AudioPlayerService *AudioPlayingViewModel::engine() {
    // Null when no player service is set or it is of another type, so callers check the pointer
    // before using it.
    return dynamic_cast<AudioPlayerService *>(AppUtils::instance().playerService);
}

void AudioPlayingViewModel::onLoginStatusChanged(QWidget *context) {
    setUserId(UserData::instance().getStringValue(PrefKeys::id));
    if (!userId().isEmpty()) {
        startDetached(updateAllStates(context));
        return;
    }
    // A guest has no marks to read, so both are cleared here instead of asking the server.
    isCollect = false;
    isSubscribed = false;
    _notify();
}

QCoro::Task<> AudioPlayingViewModel::updateAllStates(QWidget *context) {
    // The podcast id gates the whole refresh, comments included; the episode id is checked
    // separately by the reads that need it.
    if (podcastId.isEmpty()) {
        debugPrint(QStringLiteral("AudioPlayingViewModel.updateAllStates: no podcast id, nothing to read"));
        co_return;
    }
    // All five start now, in this order, and run interleaved.
    QCoro::Task<> collect = contained(queryEpisodeIsCollect(), QStringLiteral("queryEpisodeIsCollect"));
    QCoro::Task<> subscribe = contained(queryPodcastSubscribe(), QStringLiteral("queryPodcastSubscribe"));
    QCoro::Task<> download = contained(queryEpisodeDownloadState(), QStringLiteral("queryEpisodeDownloadState"));
    QCoro::Task<> details = contained(queryPodcastDetails(context), QStringLiteral("queryPodcastDetails"));
    QCoro::Task<> comments = contained(queryCommentList(context), QStringLiteral("queryCommentList"));
    // The awaits only collect the results: the total wait is about that of the slowest read, not
    // the sum of all five.
    co_await std::move(collect);
    co_await std::move(subscribe);
    co_await std::move(download);
    co_await std::move(details);
    co_await std::move(comments);
}

QCoro::Task<> AudioPlayingViewModel::queryPodcastDetails(QWidget *context) {
    if (podcastId.isEmpty())
        co_return;
    const QPointer<AudioPlayingViewModel> self(this);
    const QPointer<QWidget> ctx(context);
    PodcastRepository repository;
    std::optional<PodcastBean> answer = co_await repository.podcastDetailsData(ctx.data(), podcastId);
    if (!self)
        co_return;
    // An empty answer is stored too and replaces earlier details, so the old podcast does not stay
    // on show.
    podcastDetails = std::move(answer);
    _notify();
}

QCoro::Task<> AudioPlayingViewModel::queryPodcastSubscribe() {
    const QPointer<AudioPlayingViewModel> self(this);
    // Marks the reading of the state; isSubscribing is a separate flag for the listener's own
    // toggle.
    isSubscribeLoading = true;
    _notify();
    try {
        PodcastRepository repository;
        const bool answer = co_await repository.queryPodcastSubscribeState(podcastId);
        if (!self)
            co_return;
        isSubscribed = answer;
    } catch (...) {
        if (self) {
            isSubscribeLoading = false;
            _notify();
        }
        // The spinner is stopped first, then the error goes on to contained(), which logs it under
        // this read's name.
        throw;
    }
    isSubscribeLoading = false;
    _notify();
}

QCoro::Task<> AudioPlayingViewModel::queryEpisodeIsCollect() {
    if (episodeId().isEmpty())
        co_return;
    const QPointer<AudioPlayingViewModel> self(this);
    isCollectLoading = true;
    _notify();
    try {
        EpisodeRepository repository;
        const bool answer = co_await repository.queryEpisodeIsFavorite(episodeId());
        if (!self)
            co_return;
        isCollect = answer;
    } catch (...) {
        // The flag is reset only on a living model, but the error is rethrown either way.
        if (self) {
            isCollectLoading = false;
            _notify();
        }
        throw;
    }
    isCollectLoading = false;
    _notify();
}

QCoro::Task<> AudioPlayingViewModel::queryEpisodeDownloadState() {
    if (episodeId().isEmpty())
        co_return;
    _notify();
}

QCoro::Task<> AudioPlayingViewModel::queryCommentList(QWidget *context) {
    return _thread.queryCommentList(context);
}

QCoro::Task<> AudioPlayingViewModel::changeSubscriptionValue() {
    // One toggle at a time: a tap during a running request is dropped, not queued.
    if (isSubscribing)
        co_return;
    const QPointer<AudioPlayingViewModel> self(this);
    isSubscribing = true;
    _notify();
    const QString podcast = podcastId;
    try {
        PodcastRepository repository;
        if (isSubscribed) {
            const bool done = co_await repository.cancelSubscribePodcast(podcast);
            // The answer says whether the request succeeded, not the new state, so the mark is
            // flipped only on true. A false answer changes nothing and shows no toast.
            if (self && done) {
                isSubscribed = !isSubscribed;
                toast(QStringLiteral("取消订阅成功"));
            }
        } else {
            const bool done = co_await repository.addSubscribePodcast(podcast);
            if (self && done) {
                isSubscribed = !isSubscribed;
                toast(QStringLiteral("订阅成功"));
            }
        }
    } catch (...) {
        toast(kOperationFailed);
    }
    if (!self)
        co_return;
    // Reached after success, refusal and error, so the button becomes usable again each time.
    isSubscribing = false;
    _notify();
}

QCoro::Task<> AudioPlayingViewModel::addOrCancelCollectEpisode() {
    if (isCollecting)
        co_return;
    const QPointer<AudioPlayingViewModel> self(this);
    isCollecting = true;
    _notify();
    // Read before the request, because the account may change while it runs and the check below
    // compares the two moments.
    const bool signedInAtTap = !UserData::instance().getStringValue(PrefKeys::id).isEmpty();
    try {
        EpisodeRepository repository;
        const bool answer = co_await repository.addOrCancelEpisodeFavorite(episodeId());
        if (!self)
            co_return;
        setUserId(UserData::instance().getStringValue(PrefKeys::id));
        // Signed out while the toggle ran: the mark of the former account is not shown to the guest. A guest's own
        // tap shows whatever the server answered (a service that refuses guests has already asked to sign in).
        if (signedInAtTap && userId().isEmpty()) {
            isCollecting = false;
            _notify();
            co_return;
        }
        // Here the answer is the new state itself, so it is assigned rather than flipped; false
        // means the favourite was removed, not that the request failed.
        isCollect = answer;
        toast(answer ? QStringLiteral("收藏成功") : QStringLiteral("取消收藏成功"));
    } catch (...) {
        toast(kOperationFailed);
    }
    if (!self)
        co_return;
    isCollecting = false;
    _notify();
}

QCoro::Task<> AudioPlayingViewModel::addDownloadTask() {
    const QPointer<AudioPlayingViewModel> self(this);
    if (AudioPlayerService *player = engine()) {
        // A copy held by this coroutine, so the download keeps its item even if the player moves
        // on during the wait.
        if (const std::optional<MediaItem> item = player->mediaItem()) {
            QCoro::Task<> download = DownloadHelper::downloadFromMediaItem(*item, true, true);
            co_await std::move(download);
        }
    }
    if (self)
        _notify();
}

void AudioPlayingViewModel::setSharing(bool value) {
    isSharing = value;
    _notify();
}

SleepTimerPickerStart AudioPlayingViewModel::sleepTimerPickerStart(const AudioPlayerService *engine) {
    SleepTimerPickerStart start;
    // Stopping after the current episode takes precedence over a running timer. Without either,
    // the picker starts at off; a timer whose option is unknown starts it at 15 minutes.
    if (engine && engine->stopAfterCurrent())
        start.initialOption = SleepTimerOption::afterCurrentEpisode;
    else if (!engine || !engine->sleepTimerEndsAt())
        start.initialOption = SleepTimerOption::off;
    else
        start.initialOption = engine->sleepTimerOption().value_or(SleepTimerOption::min15);
    const bool live = engine && engine->isLivestreamMode();
    // That choice is not offered for a livestream, so the picker must not open with it selected.
    if (live && start.initialOption == SleepTimerOption::afterCurrentEpisode)
        start.initialOption = SleepTimerOption::off;
    start.allowAfterCurrentEpisode = !live;
    return start;
}

QCoro::Task<> AudioPlayingViewModel::openSleepTimerPicker(QWidget *context) {
    const QPointer<AudioPlayingViewModel> self(this);
    const SleepTimerPickerStart start = sleepTimerPickerStart(engine());
    QCoro::Task<QVariant> sheet =
        SleepTimerPickerDialog::open(context, start.initialOption, start.allowAfterCurrentEpisode);
    const QVariant result = co_await std::move(sheet);
    // Anything but a map, such as an empty result, leaves the timer as it was.
    if (!self || result.metaType() != QMetaType::fromType<QVariantMap>())
        co_return;
    const QVariant data = result.toMap().value(QStringLiteral("data"));
    // The type is checked first because value() on another type could yield a default option and
    // set a timer nobody chose.
    if (data.metaType() == QMetaType::fromType<SleepTimerOption>())
        selectSleepTimerOption(data.value<SleepTimerOption>());
}

void AudioPlayingViewModel::selectSleepTimerOption(SleepTimerOption option) {
    AudioPlayerService *player = engine();
    // Shared by the four timed choices: 30min sets the engine's timer with its option and shows
    // "已设置 30 分钟后暂停播放".
    const auto timed = [&](std::chrono::minutes minutes) {
        if (player)
            player->setSleepTimer(minutes, option);
        toast(QStringLiteral("已设置 ") + QString::number(minutes.count()) + QStringLiteral(" 分钟") +
              QStringLiteral("后暂停播放"));
    };
    switch (option) {
    case SleepTimerOption::min15:
        timed(15min);
        break;
    case SleepTimerOption::min30:
        timed(30min);
        break;
    case SleepTimerOption::min45:
        timed(45min);
        break;
    case SleepTimerOption::min60:
        timed(60min);
        break;
    case SleepTimerOption::afterCurrentEpisode:
        if (player) {
            AudioPlayerService::isUpdate = false;
            player->setStopAfterCurrent(true);
        }
        toast(QStringLiteral("已设置在播放当前音频结束后停止播放"));
        break;
    case SleepTimerOption::off:
        if (player) {
            AudioPlayerService::isUpdate = false;
            // Off has to undo both mechanisms, the countdown and the stop after the current
            // episode, since either may be active.
            player->cancelSleepTimer();
            player->setStopAfterCurrent(false);
        }
        toast(QStringLiteral("已取消设置"));
        break;
    }
}

QCoro::Task<> AudioPlayingViewModel::playNextDoSomething(QWidget *context) {
    return _skip(context, true);
}

QCoro::Task<> AudioPlayingViewModel::playPreviousDoSomething(QWidget *context) {
    return _skip(context, false);
}

QCoro::Task<> AudioPlayingViewModel::_skip(QWidget *context, bool next) {
    const QPointer<AudioPlayingViewModel> self(this);
    const QPointer<QWidget> ctx(context);
    AudioPlayerService *player = engine();
    if (player) {
        // The engine's skip stays pending while the item it moved to plays (its play request ends only at the
        // next pause), so the page goes on as soon as the move is published, or when the skip ends without one.
        const SharedResult<> moved;
        // Connected before the skip starts, because the skip runs at once and could publish its
        // item before a later connection existed.
        const QMetaObject::Connection published =
            connect(player, &BaseAudioHandler::mediaItemChanged, moved.lifetime(), [moved] { moved.setValue(); });
        // Detached, since awaiting the skip itself would hold the page until the next pause.
        startDetached(settleWhenDone(next ? player->skipToNext() : player->skipToPrevious(), moved));
        QCoro::Task<> waiting = moved.result();
        co_await std::move(waiting);
        // The first move is all this wait needs; later item changes belong to other skips.
        disconnect(published);
    }
    if (!self)
        co_return;
    podcastDetails.reset();
    // Looked up again because the service may have changed during the wait.
    player = engine();
    // Without a current item the old ids stay, and the refresh below reads that episode again.
    if (player && player->mediaItem()) {
        const MediaItem &item = *player->mediaItem();
        setEpisodeId(itemExtraText(item, QStringLiteral("playingEpisodeId")));
        podcastId = itemExtraText(item, QStringLiteral("playingPodcastId"));
        playingTextUrl = itemExtraText(item, QStringLiteral("playingTextUrl"));
        webTitle = item.title;
        playingVideoUrl = itemExtraText(item, QStringLiteral("playingVideoUrl"));
    }
    // Also when the skip stayed on the same episode: its comments are read again from the first page.
    if (!_thread.commentList().isEmpty())
        _thread.clearCommentList();
    // Cleared before notifying, so the former episode's marks do not show on the new one while the
    // refresh is still asking.
    isCollect = false;
    isSubscribed = false;
    _notify();
    // Not awaited, so the skip ends once the new item is in place. The context is null here if its
    // widget was destroyed meanwhile.
    startDetached(updateAllStates(ctx.data()));
}

int AudioPlayingViewModel::barAlphaForOffset(double offset) {
    // Offsets up to 10 stay fully transparent and those from 100 are opaque: 10 gives 0, 11 gives
    // 29 (28.05 rounded up), 50 gives 128 and 150 gives 255. Negative offsets also give 0.
    double v = offset / 100.0;
    if (v <= 0.1)
        v = 0;
    else if (v > 1)
        v = 1;
    return int(std::ceil(v * 255));
}

void AudioPlayingViewModel::changeBarBackground(double offset) {
    const int alpha = barAlphaForOffset(offset);
    // Scrolling reports many offsets with the same alpha, for example 120 and 300 both give 255,
    // and those cause no rebuild.
    if (alpha == barAlpha)
        return;
    barAlpha = alpha;
    _notify();
}
