// The livestream half of the playback engine: entering and leaving livestream mode, loading a stream with a
// time-out, resuming a dropped stream, and reconnecting a lost one by itself.

#include "audio_player_service.h"
#include "audio_player_service_internal.h"

#include "interfaces/connectivity.h"
#include "plugin_registry.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/livestream_heartbeat_service.h"
#include "service/player_error_gate.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/shared_result.h"

#include <QUrl>

#include <algorithm>
#include <stdexcept>

using namespace std::chrono_literals;
using audio_player_internal::holds;
using std::chrono::milliseconds;

namespace {
// The time-out branch of _loadLiveUrl logs "30s" as fixed text, so a change here needs one there
// too.
constexpr milliseconds kLiveLoadTimeout = 30s;
constexpr milliseconds kLiveReconnectDelay = 3s;
// The log line in _waitForNetworkThenReconnect spells this limit out as 5 min.
constexpr milliseconds kNetworkWaitLimit = 300s;
// An attempt exactly 600000 ms old has left the window: recentLiveReconnectAttempts counts with
// "<" and the pruning in _liveReconnectAttempt removes with ">=", so both agree on the edge.
constexpr qint64 kReconnectWindowMs = 600'000;
// With 0 to 4 recent attempts another one is scheduled, logged as 1/5 to 5/5; with 5 the engine
// gives up. The message shown to the listener names the 5 literally.
constexpr int kMaxReconnectAttempts = 5;

// A live load that has not answered within its time-out.
class LiveLoadTimeout : public std::runtime_error {
public:
    LiveLoadTimeout() : std::runtime_error("直播连接超时") {}
};

QString nonNull(const std::optional<QString> &text) {
    return text.value_or(QString());
}

// A text that is present but empty counts as missing, which the artwork fallback and the url
// checks rely on.
bool nonEmpty(const std::optional<QString> &text) {
    return text && !text->isEmpty();
}

// An empty list gives false, so a report without entries counts as offline.
bool anyOnline(const QList<ConnectivityResult> &results) {
    return std::any_of(results.begin(), results.end(), [](auto r) { return r != ConnectivityResult::none; });
}

// The media item a livestream publishes as the current item.
MediaItem liveMediaItem(const LivestreamBean &live, const LivestreamSourceBean &source) {
    // playLivestream publishes this item before it loads, because _loadLiveUrl takes the current
    // item as the tag of its source.
    MediaItem item;
    // Only an absent source id brings the fallback made from the livestream's id; an id that is
    // present but empty is used as it is.
    item.id = source.id ? *source.id : QStringLiteral("livestream-") + nonNull(live.id);
    item.title = nonNull(live.name);
    item.artist = nonNull(live.description);
    // The source's own logo wins over the livestream's, and empty strings are passed over. With
    // neither, artUri stays unset.
    const std::optional<QString> art =
        nonEmpty(source.logoFullUrl) ? source.logoFullUrl : (nonEmpty(live.logoFullUrl) ? live.logoFullUrl : std::nullopt);
    if (art)
        item.artUri = QUrl(CdnBaseUrlResolver::instance().resolve(*art).value_or(QString()));
    item.extras.insert(QStringLiteral("isLive"), true);
    item.extras.insert(QStringLiteral("livestreamId"), MediaItem::textValue(live.id));
    item.extras.insert(QStringLiteral("sourceId"), MediaItem::textValue(source.id));
    item.extras.insert(QStringLiteral("playingPodcastId"), MediaItem::textValue(live.podcastId));
    // The order is the reverse of the artwork above: the livestream's logo comes first, and only
    // its presence is tested. The text is stored without going through the resolver.
    const QString icon = live.logoFullUrl ? *live.logoFullUrl : nonNull(source.logoFullUrl);
    item.extras.insert(QStringLiteral("playingAlbumIcon"), icon);
    item.extras.insert(QStringLiteral("playingAuthorIcon"), icon);
    return item;
}

// Sets the player's source and settles outcome with true, or with the failure unless something settled it first.
QCoro::Task<> driveLiveLoad(PlayerErrorGate *gate, IAudioPlayer *player, AudioSource source,
                            SharedResult<bool> outcome) {
    try {
        QCoro::Task<> tracked = gate->trackLoad([player, source]() -> QCoro::Task<> {
            // A stream is loaded as a playlist with one entry, hence index 0.
            QCoro::Task<std::optional<milliseconds>> load = player->setAudioSources({source}, 0);
            co_await std::move(load);
        });
        co_await std::move(tracked);
        outcome.setValue(true);
    } catch (...) {
        // setError answers false when a time-out or a newer epoch settled the outcome first.
        // Nobody waits for this failure any more, so it is only logged.
        if (!outcome.setError(std::current_exception()))
            debugPrint(QStringLiteral("🔴 live load result after its wait ended: ") +
                       LogUtils::errorText(std::current_exception()));
    }
}

// Settles outcome with false once the live epoch moves on.
QCoro::Task<> settleOnEpochChange(SharedResult<> changed, SharedResult<bool> outcome) {
    QCoro::Task<> waited = changed.result();
    co_await std::move(waited);
    // False stands for "superseded" and is no error, so callers end quietly on it. If the load has
    // settled the outcome already, this late value has no effect.
    outcome.setValue(false);
}

void stopTimer(std::unique_ptr<QTimer> &timer) {
    // release() below leaves the pointer null, so a second call for the same timer ends here.
    if (!timer)
        return;
    timer->stop();
    // It may be the timer whose timeout is running now.
    timer.release()->deleteLater();
}
} // namespace

// With now at 600000 ms, an attempt at 0 ms is no longer counted and one at 1 ms still is. An
// attempt dated after now, as when the clock was set back, gives a negative age and counts.
int recentLiveReconnectAttempts(const QList<QDateTime> &attempts, const QDateTime &now) {
    const qint64 nowMs = now.toMSecsSinceEpoch();
    return int(std::count_if(attempts.begin(), attempts.end(), [nowMs](const QDateTime &at) {
        return nowMs - at.toMSecsSinceEpoch() < kReconnectWindowMs;
    }));
}

// ---- livestream mode

QCoro::Task<> AudioPlayerService::playLivestream(LivestreamBean live, LivestreamSourceBean source) {
    // Counted before the detach check, so a call that is blocked there is counted as well.
    ++_listenerPlays;
    // 1.
    if (_playbackBlockedByDetach(QStringLiteral("playLivestream")))
        co_return;
    // 2.
    _supersedeStopAfterCurrent();
    debugPrint(QStringLiteral("🔴 ===== playLivestream START ====="));
    debugPrint(QStringLiteral("🔴 channel: ") + nonNull(live.name) + QStringLiteral(" url: ") + nonNull(source.url));
    // 3. An on-demand load still under way counts as superseded.
    _setUserPausedLivestream(false);
    // This number identifies the request. After a wait the code compares it with _liveEpoch, and a
    // difference means that a newer command has taken over.
    const int epoch = _liveEpoch + 1;
    _setLiveEpoch(epoch);
    // Makes an on-demand load in _safeSetAudioSource see a foreign generation when its attempt
    // fails, so it ends as superseded instead of showing a card or blaming a host.
    ++_loadGeneration;
    _cancelLiveReconnect();
    // A play the listener asked for starts with the full number of automatic attempts again.
    _liveReconnectAttempts.clear();
    // 4.
    while (_isSettingSource) {
        // The flag is tested again after each wait, because another waiter may have taken the slot
        // first.
        debugPrint(QStringLiteral("🔴 Waiting for prior audio source operation..."));
        if (_sourceSettingCompleter) {
            // A copy of the handle is awaited, since _releaseSourceSlot resets the member before
            // it settles the result.
            const SharedResult<> settled = *_sourceSettingCompleter;
            QCoro::Task<> waited = settled.result();
            co_await std::move(waited);
        } else {
            co_await AppClock::instance().delay(50ms);
        }
    }
    // 5.
    if (_liveEpoch != epoch) {
        // The slot has not been taken yet at this point, so leaving needs no release.
        debugPrint(QStringLiteral("🔴 playLivestream superseded while waiting"));
        co_return;
    }
    // 6.
    _isSettingSource = true;
    _sourceSettingCompleter = SharedResult<>();
    // Failures of the load are kept here and reported only after the slot is released. C++ also
    // allows no co_await inside a catch handler.
    std::exception_ptr failure;
    // 7.
    startDetached(LivestreamHeartbeatService::instance().end());
    try {
        // A failing stop does not matter here, as the source it concerns is about to be replaced.
        co_await _audioPlayer->stop();
    } catch (...) {
    }
    // 8.
    if (_liveEpoch == epoch) {
        // The epoch was tested once more because the stop above gave a newer request time to
        // arrive. A superseded call skips this block but still reaches the release below.
        try {
            // 9.
            setQueue({});
            _lastSavedEpisodeId.clear();
            _isLivestreamMode = true;
            _applyPlayerSpeed();
            setStopAfterCurrent(false);
            // Stored before the load and not after it: when the load fails,
            // _scheduleLivestreamReconnect needs both values and skips without them.
            _currentLivestream = live;
            _currentLiveSource = source;
            emit isLiveStreamChanged(true);
            // 10.
            setMediaItem(liveMediaItem(live, source));
            // 11.
            if (!nonEmpty(source.url))
                throw std::logic_error("Livestream source has empty url");
            // 12.
            QCoro::Task<bool> loading = _loadLiveUrl(*source.url, epoch);
            // False means superseded, true means loaded for this epoch; a time-out or a load error
            // arrives as an exception.
            const bool ok = co_await std::move(loading);
            if (!ok) {
                debugPrint(QStringLiteral("🔴 playLivestream superseded while loading"));
            } else {
                // 13.
                _startLivePlayback(epoch);
                clearLoadingError();
                _cancelLiveReconnect();
                debugPrint(QStringLiteral("🔴 Livestream play requested"));
                _startLiveHeartbeat(live, source);
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Success, failure and supersession all pass through here. A newer playLivestream may be
    // waiting for exactly this release.
    _releaseSourceSlot();
    debugPrint(QStringLiteral("🔴 ===== playLivestream END ====="));
    // 14.
    if (failure) {
        const QString text = LogUtils::errorText(failure);
        debugPrint(QStringLiteral("❌ playLivestream error: ") + text);
        // When a newer request has taken over, its state must not be covered by this one's error
        // card or get a reconnect for the old stream.
        if (_liveEpoch == epoch) {
            _notifyLoadingError(QStringLiteral("直播加载失败"), text);
            // After an empty url this leads to no new attempt: the scheduler sees the empty url
            // and gives up, and its message replaces the card just shown.
            startDetached(_scheduleLivestreamReconnect());
        }
    }
}

// The load, the time-out and an epoch change compete to settle one shared outcome, and the first
// decides. The result is true if the load won and the epoch still holds, and false if superseded;
// a failure or time-out is thrown. The caller must have set the epoch beforehand, or the answer is
// false at once.
QCoro::Task<bool> AudioPlayerService::_loadLiveUrl(QString url, int epoch) {
    // 1.
    if (_liveEpoch != epoch)
        co_return false;
    // 2. - 3.
    const SharedResult<bool> outcome;
    // Needed so that a superseded caller is freed at once instead of waiting for the player's
    // answer or the 30 s limit.
    startDetached(settleOnEpochChange(_liveEpochChanged, outcome));
    // 4.
    // A time-out after the load settled changes nothing: the first outcome stands.
    AppClock::instance().singleShot(kLiveLoadTimeout, outcome.lifetime(),
                                    [outcome] { outcome.setError(std::make_exception_ptr(LiveLoadTimeout())); });
    // 5. The source is the stream's own url, as given.
    MediaItem tag = mediaItem() ? *mediaItem() : MediaItem{};
    startDetached(driveLiveLoad(_errorGate.get(), _audioPlayer.get(), AudioSource::uri(url, tag), outcome));
    std::exception_ptr failure;
    bool ok = false;
    try {
        QCoro::Task<bool> settled = outcome.result();
        ok = co_await std::move(settled);
    } catch (...) {
        // Carried out of the handler because the stop below has to be awaited, which a catch
        // handler does not allow.
        failure = std::current_exception();
    }
    // 6.
    if (!failure)
        co_return ok && _liveEpoch == epoch;
    // 7.
    if (holds<LiveLoadTimeout>(failure)) {
        debugPrint(QStringLiteral("🔴 live load timed out after 30s"));
        // The time-out only ends the wait, so the player has to be stopped to end its load. With a
        // newer epoch the stop would hit the newer request's stream instead.
        if (_liveEpoch == epoch) {
            try {
                co_await _audioPlayer->stop();
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("Error stopping player after live load timeout: ") +
                           QString::fromUtf8(e.what()));
            }
        }
    }
    std::rethrow_exception(failure);
}

void AudioPlayerService::_startLivePlayback(int epoch) {
    // _onPlayerError handles a live error only while this equals _liveEpoch. It is set before
    // play() so that an error raised during the start already counts for this stream.
    _livePlaybackEpoch = epoch;
    // Detached, so that the callers go on without waiting for play() to finish; playLivestream
    // still holds the source slot here.
    startDetached(_runLivePlay(epoch));
}

// A failed play shows the card and ends the heartbeat but schedules no reconnect. That path starts
// in _onPlayerError and runs through _onLivePlaybackError.
QCoro::Task<> AudioPlayerService::_runLivePlay(int epoch) {
    try {
        co_await _audioPlayer->play();
    } catch (...) {
        const QString text = LogUtils::errorText(std::current_exception());
        debugPrint(QStringLiteral("❌ Livestream play error: ") + text);
        if (_liveEpoch == epoch) {
            _notifyLoadingError(QStringLiteral("直播加载失败"), text);
            startDetached(LivestreamHeartbeatService::instance().end());
        }
    }
}

void AudioPlayerService::_startLiveHeartbeat(const LivestreamBean &live, const LivestreamSourceBean &source) {
    // The probes keep this bare pointer, so they may be called only while the engine's player
    // exists.
    IAudioPlayer *player = _audioPlayer.get();
    const LivestreamHeartbeatService::Probe isBuffering = [player] {
        const AudioProcessingState state = player->processingState();
        // Loading counts as buffering too, so the probe also answers true while a stream is being
        // opened.
        return state == AudioProcessingState::buffering || state == AudioProcessingState::loading;
    };
    const LivestreamHeartbeatService::Probe isPlaying = [player] { return player->playing(); };
    startDetached(LivestreamHeartbeatService::instance().start(live, source, isBuffering, isPlaying));
}

void AudioPlayerService::_setUserPausedLivestream(bool paused) {
    if (_userPausedLivestream == paused)
        return;
    _userPausedLivestream = paused;
    emit userPausedLivestreamChanged(paused);
}

// Loads the stored stream again under a new epoch. Unlike playLivestream it neither takes the
// source slot nor touches the queue or the media item.
QCoro::Task<> AudioPlayerService::_resumeLivestream() {
    // 1.
    if (_playbackBlockedByDetach(QStringLiteral("resumeLivestream")))
        co_return;
    // 2.
    _setUserPausedLivestream(false);
    const int epoch = _liveEpoch + 1;
    _setLiveEpoch(epoch);
    _cancelLiveReconnect();
    // As with a new play, the listener's own action gives back all automatic attempts.
    _liveReconnectAttempts.clear();
    std::exception_ptr failure;
    try {
        // 3.
        const QString url = _currentLiveSource ? nonNull(_currentLiveSource->url) : QString();
        QCoro::Task<bool> loading = _loadLiveUrl(url, epoch);
        const bool ok = co_await std::move(loading);
        if (!ok)
            co_return;
        // 4.
        _startLivePlayback(epoch);
        clearLoadingError();
        debugPrint(QStringLiteral("🔴 Livestream resume: re-established connection"));
        if (_currentLivestream && _currentLiveSource)
            _startLiveHeartbeat(*_currentLivestream, *_currentLiveSource);
    } catch (...) {
        failure = std::current_exception();
    }
    // 5.
    if (!failure)
        co_return;
    const QString text = LogUtils::errorText(failure);
    debugPrint(QStringLiteral("❌ Livestream resume failed: ") + text);
    if (_liveEpoch != epoch)
        co_return;
    _notifyLoadingError(QStringLiteral("直播连接失败"), text);
    // The wait covers only the decision on the next step; the attempt itself runs later from a
    // timer.
    QCoro::Task<> decided = _scheduleLivestreamReconnect();
    co_await std::move(decided);
}

void AudioPlayerService::_exitLivestreamMode() {
    debugPrint(QStringLiteral("🔴 exit livestream mode"));
    // Raised first, so that loads, reconnect timers and network waits of the stream find
    // themselves outdated. _safeSetAudioSource reads its epoch only after this call for the same
    // reason.
    _setLiveEpoch(_liveEpoch + 1);
    _setUserPausedLivestream(false);
    _cancelLiveReconnect();
    _liveReconnectAttempts.clear();
    _isLivestreamMode = false;
    _applyPlayerSpeed();
    // Without these two values a late _scheduleLivestreamReconnect skips.
    _currentLivestream.reset();
    _currentLiveSource.reset();
    emit isLiveStreamChanged(false);
    startDetached(LivestreamHeartbeatService::instance().end());
}

// Stops the player instead of pausing it. The mode and the stored stream stay, so that
// _resumeLivestream can open the stream anew.
QCoro::Task<> AudioPlayerService::_pauseLivestream() {
    // A timer left armed could start the stream again after the listener paused it.
    _cancelLiveReconnect();
    _setUserPausedLivestream(true);
    startDetached(LivestreamHeartbeatService::instance().end());
    try {
        co_await _audioPlayer->stop();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Error stopping livestream on pause: ") + QString::fromUtf8(e.what()));
    }
    debugPrint(QStringLiteral("🔴 Livestream pause: stream stopped (drop), userPaused=true"));
}

// Differs from the pause in leaving the user-paused flag alone. The livestream mode and the stored
// stream stay as well; _exitLivestreamMode clears those.
QCoro::Task<> AudioPlayerService::_stopLivestream() {
    _cancelLiveReconnect();
    startDetached(LivestreamHeartbeatService::instance().end());
    try {
        co_await _audioPlayer->stop();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Error stopping livestream: ") + QString::fromUtf8(e.what()));
    }
}

// ---- reconnection

void AudioPlayerService::_onLivePlaybackError() {
    // 1.
    const int epoch = _liveEpoch + 1;
    // Also silences further errors of the same broken stream. If it was started under epoch 7,
    // this makes the epoch 8, and _onPlayerError ignores the next error because 7 differs from 8
    // until playback is started again.
    _setLiveEpoch(epoch);
    _cancelLiveReconnect();
    startDetached(LivestreamHeartbeatService::instance().end());
    // 2.
    startDetached(_afterLivePlaybackError(epoch));
}

QCoro::Task<> AudioPlayerService::_afterLivePlaybackError(int epoch) {
    try {
        co_await _audioPlayer->stop();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Error stopping livestream after playback error: ") + QString::fromUtf8(e.what()));
    }
    // A play, resume or exit during the stop raises the epoch, and the reconnect is then no longer
    // wanted.
    if (_liveEpoch != epoch)
        co_return;
    QCoro::Task<> decided = _scheduleLivestreamReconnect();
    co_await std::move(decided);
}

// Decides between waiting for the network, a delayed attempt and giving up; it loads nothing
// itself. Each failed attempt comes back here, and the count within the window ends that chain.
QCoro::Task<> AudioPlayerService::_scheduleLivestreamReconnect() {
    // 1.
    if (!_isLivestreamMode || !_currentLivestream || !_currentLiveSource) {
        debugPrint(QStringLiteral("🔁 reconnect: skip — not in livestream mode"));
        co_return;
    }
    // 2.
    if (!nonEmpty(_currentLiveSource->url)) {
        // Repeating a load without an address cannot help, so no attempt is spent on it.
        QCoro::Task<> gaveUp = _giveUpLivestream(QStringLiteral("直播地址无效,请换一个频道或线路"));
        co_await std::move(gaveUp);
        co_return;
    }
    // 3.
    const int generation = ++_liveReconnectGeneration;
    // The epoch tells streams and loads apart, the generation tells two schedules within one epoch
    // apart. Both are taken before the connectivity check because either may change while it is
    // awaited.
    const int epoch = _liveEpoch;
    // 4.
    QCoro::Task<bool> checked = _isOnline();
    const bool online = co_await std::move(checked);
    // 5.
    if (!_isLivestreamMode || _liveEpoch != epoch || _liveReconnectGeneration != generation) {
        debugPrint(QStringLiteral("🔁 reconnect: aborted — paused / stopped / left livestream / superseded"));
        co_return;
    }
    // 6. - 7.
    const int recent = recentLiveReconnectAttempts(_liveReconnectAttempts, AppClock::instance().now());
    // Being offline is tested before the count, so time without a network uses up no attempts and
    // never leads straight to giving up.
    const LiveReconnectStep step = !online                            ? LiveReconnectStep::waitForNetwork
                                   : recent < kMaxReconnectAttempts ? LiveReconnectStep::attempt
                                                                    : LiveReconnectStep::giveUp;
    switch (step) {
    case LiveReconnectStep::giveUp: {
        // 8.
        debugPrint(QStringLiteral("🔁 reconnect: gave up after 5 attempts within 10 min"));
        QCoro::Task<> gaveUp = _giveUpLivestream(QStringLiteral("已尝试 5 次重连失败,请手动点击播放重试"));
        co_await std::move(gaveUp);
        break;
    }
    case LiveReconnectStep::attempt: {
        // 9.
        debugPrint(QStringLiteral("🔁 reconnect: attempt %1/%2 in %3s").arg(recent + 1).arg(kMaxReconnectAttempts).arg(3));
        // Drops an attempt timer armed earlier, so that at most one is pending.
        _cancelLiveReconnect();
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        // The numbers are captured by value, so a timeout that comes late is compared with the
        // state of that moment.
        connect(timer.get(), &QTimer::timeout, this,
                [this, generation, epoch] { startDetached(_liveReconnectAttempt(generation, epoch)); });
        AppClock::instance().start(*timer, kLiveReconnectDelay);
        _liveReconnectTimer = std::move(timer);
        break;
    }
    case LiveReconnectStep::waitForNetwork:
        // 10.
        _waitForNetworkThenReconnect(epoch);
        break;
    }
}

QCoro::Task<> AudioPlayerService::_liveReconnectAttempt(int generation, int epoch) {
    // 1.
    if (!_isLivestreamMode || _liveEpoch != epoch) {
        debugPrint(QStringLiteral("🔁 reconnect: aborted — paused / stopped / left livestream"));
        co_return;
    }
    if (!_currentLivestream || !_currentLiveSource)
        co_return;
    // 2.
    QCoro::Task<bool> checked = _isOnline();
    // The first check covered the 3 s delay, this one covers the wait for the connectivity answer,
    // during which a newer schedule may also have started.
    const bool online = co_await std::move(checked);
    if (!_isLivestreamMode || _liveEpoch != epoch || _liveReconnectGeneration != generation)
        co_return;
    // 3.
    if (!online) {
        // Left before the attempt is recorded below, so an attempt that finds no network is not
        // counted.
        _waitForNetworkThenReconnect(epoch);
        co_return;
    }
    // 4.
    const QDateTime now = AppClock::instance().now();
    _liveReconnectAttempts.erase(std::remove_if(_liveReconnectAttempts.begin(), _liveReconnectAttempts.end(),
                                                [&now](const QDateTime &at) {
                                                    return now.toMSecsSinceEpoch() - at.toMSecsSinceEpoch() >=
                                                           kReconnectWindowMs;
                                                }),
                                 _liveReconnectAttempts.end());
    // Recorded before the load and after the pruning, so a failed attempt counts towards the
    // limit.
    _liveReconnectAttempts.append(now);
    // Each attempt gets its own epoch, which outdates whatever is still waiting on the one before.
    const int attemptEpoch = _liveEpoch + 1;
    _setLiveEpoch(attemptEpoch);
    // Copies, because _exitLivestreamMode may reset the members while the load is awaited.
    const LivestreamBean live = *_currentLivestream;
    const LivestreamSourceBean source = *_currentLiveSource;
    std::exception_ptr failure;
    try {
        // 5.
        debugPrint(QStringLiteral("🔁 reconnect: re-setUrl + play"));
        QCoro::Task<bool> loading = _loadLiveUrl(nonNull(source.url), attemptEpoch);
        const bool ok = co_await std::move(loading);
        if (!ok)
            co_return;
        // 6.
        _startLivePlayback(attemptEpoch);
        debugPrint(QStringLiteral("🔁 reconnect: success"));
        clearLoadingError();
        // A session that is open or just being opened goes on; only when there is none is a new
        // one started.
        const LivestreamHeartbeatService &heartbeat = LivestreamHeartbeatService::instance();
        if (!heartbeat.sessionId() && !heartbeat.isStarting())
            _startLiveHeartbeat(live, source);
    } catch (...) {
        failure = std::current_exception();
    }
    // 7. The failed attempt stays counted.
    if (!failure || _liveEpoch != attemptEpoch)
        co_return;
    debugPrint(QStringLiteral("🔁 reconnect: failed — ") + LogUtils::errorText(failure) +
               QStringLiteral(", will retry"));
    QCoro::Task<> decided = _scheduleLivestreamReconnect();
    co_await std::move(decided);
}

void AudioPlayerService::_waitForNetworkThenReconnect(int epoch) {
    // 1.
    debugPrint(QStringLiteral("🔁 reconnect: offline — waiting for the network"));
    // Must come before the new token and card: it resets the token and, if a network wait was
    // active, clears the card.
    _cancelLiveReconnect();
    // 2.
    const quint64 token = ++_networkWaitTokens;
    _networkWaitToken = token;
    _setLivestreamWaitingForNetwork(true);
    // The last argument keeps the card from clearing itself. It stays until _cancelLiveReconnect
    // ends the wait or another card replaces it.
    _notifyLoadingError(QStringLiteral("网络已断开"), QStringLiteral("网络恢复后将自动重连直播"), false);
    // 3.
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    connect(timer.get(), &QTimer::timeout, this, [this, token, epoch] {
        if (_networkWaitToken != token || !_isLivestreamMode || _liveEpoch != epoch)
            return;
        debugPrint(QStringLiteral("🔁 reconnect: still offline after 5 min, giving up"));
        startDetached(_giveUpLivestream(QStringLiteral("网络长时间未恢复,请手动点击播放重试")));
    });
    AppClock::instance().start(*timer, kNetworkWaitLimit);
    _networkWaitTimer = std::move(timer);
    // 4. A connectivity report that lists anything but none, or a check made now (the network may have come
    // back while the wait was set up).
    QMetaObject::Connection subscription;
    // Without a connectivity service the wait still has the single check at the end and the time
    // limit.
    if (IConnectivity *connectivity =
            PluginRegistry::hasGlobal() ? PluginRegistry::global().find<IConnectivity>() : nullptr) {
        // Shared with the handler to drop a report equal to the one before. It starts without a
        // value, so the first report always passes.
        auto last = std::make_shared<std::optional<QList<ConnectivityResult>>>();
        subscription = connect(connectivity, &IConnectivity::connectivityChanged, this,
                               [this, token, epoch, last](const QList<ConnectivityResult> &results) {
                                   if (*last == results)
                                       return;
                                   *last = results;
                                   if (anyOnline(results))
                                       _onNetworkBack(token, epoch);
                               });
    }
    // Stored even when nothing was connected: a value here marks an active wait, and without it
    // _cancelLiveReconnect would return before clearing the waiting flag and the card.
    _networkWaitSubscription = subscription;
    startDetached(_checkNetworkBackNow(token, epoch));
}

QCoro::Task<> AudioPlayerService::_checkNetworkBackNow(quint64 token, int epoch) {
    QCoro::Task<bool> checked = _isOnline();
    const bool online = co_await std::move(checked);
    // Whether this wait is still the current one is tested in _onNetworkBack by its token.
    if (online && _liveEpoch == epoch)
        _onNetworkBack(token, epoch);
}

void AudioPlayerService::_onNetworkBack(quint64 token, int epoch) {
    // 5.
    if (_networkWaitToken != token)
        return;
    // Resets the token, so when a report and the direct check both arrive, only the first gets
    // through. It precedes the mode and epoch tests so that an outdated wait is taken down too.
    _cancelLiveReconnect();
    if (!_isLivestreamMode)
        return;
    if (_liveEpoch != epoch)
        return;
    debugPrint(QStringLiteral("🔁 reconnect: network is back"));
    // Goes through the scheduler and not straight to a load, so the limit, the 3 s delay and a
    // fresh connectivity check still apply.
    startDetached(_scheduleLivestreamReconnect());
}

void AudioPlayerService::_cancelLiveReconnect() {
    stopTimer(_liveReconnectTimer);
    stopTimer(_networkWaitTimer);
    // Callbacks of the wait that are already on their way compare their token with this and do
    // nothing.
    _networkWaitToken.reset();
    if (!_networkWaitSubscription)
        return;
    const QMetaObject::Connection subscription = *_networkWaitSubscription;
    // Emptied before the signals below go out, so a call made from one of their handlers returns
    // at the test above.
    _networkWaitSubscription.reset();
    disconnect(subscription);
    _setLivestreamWaitingForNetwork(false);
    // Reached only if a network wait was active; cancelling a mere attempt timer leaves the shown
    // card alone.
    clearLoadingError();
}

QCoro::Task<> AudioPlayerService::_giveUpLivestream(QString message) {
    // Comes before the notification, as it may clear the card.
    _cancelLiveReconnect();
    _notifyLoadingError(QStringLiteral("直播中断"), message);
    QCoro::Task<> paused = pause();
    co_await std::move(paused);
}

void AudioPlayerService::_setLivestreamWaitingForNetwork(bool waiting) {
    if (_livestreamWaitingForNetwork == waiting)
        return;
    _livestreamWaitingForNetwork = waiting;
    emit livestreamWaitingForNetworkChanged(waiting);
}
