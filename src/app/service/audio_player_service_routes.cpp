// The engine's source loading with route failover, its playback errors and its stall watchdog: one load at a
// time with the newest winning, a time-out per attempt, moving a failing item onto another CDN base, telling the
// resolver which bases worked, and the user-facing error card.

#include "audio_player_service.h"
#include "audio_player_service_internal.h"

#include "net/app_net.h"
#include "service/cdn_probe_service.h"
#include "service/download_storage_service.h"
#include "service/livestream_heartbeat_service.h"
#include "service/player_error_gate.h"
#include "utils/app_clock.h"
#include "utils/cdn_error_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/shared_result.h"

#include <cstdlib>
#include <stdexcept>

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using namespace audio_player_internal;

namespace {
// An attempt while another route is left is cut short, so that the budget leaves time for the others; the last or
// only route gets the long time-out. Every attempt gets at least the minimum, however little budget is left.
constexpr milliseconds kRouteTimeout = 15s;
constexpr milliseconds kLastRouteTimeout = 30s;
constexpr milliseconds kMinimumAttemptTimeout = 1s;
// Runs from the first attempt and includes the stops in between. After two time-outs of 15 s at
// most 15 s are left, so a last route gets those and not its usual 30 s.
constexpr milliseconds kLoadBudget = 45s;
// Counted from the first buffering report of a stall; repeated reports do not restart it.
constexpr milliseconds kStallTimeout = 30s;
constexpr milliseconds kLoadingErrorAutoClear = 10s;
// How long a load waits for a player that is still loading after the stop before it.
constexpr milliseconds kStopLoadingWaitLimit = 1s;

// The card when this machine's sound output could not be opened.
const QString kAudioOutputErrorTitle = QStringLiteral("音频输出错误");
const QString kAudioOutputErrorMessage = QStringLiteral("无法打开音频输出，请检查声音设置");

// Only a PlayerException can be local. A load time-out or any other exception gives false.
bool isLocalFailure(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const PlayerException &e) {
        return e.error().isLocal();
    } catch (...) {
        return false;
    }
}

const QString kCdnUrlKey = QStringLiteral("playingCdnUrl");
const QString kCdnTypeKey = QStringLiteral("playingCdnBaseUrlType");

// One load attempt took longer than its time-out.
class LoadTimeoutError : public std::runtime_error {
public:
    LoadTimeoutError() : std::runtime_error("音频加载超时，请检查网络连接") {}
};

// A player failure brings its own code; for anything else the information is taken from the
// error's text.
CdnErrorInfo errorInfoOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const PlayerException &e) {
        return CdnErrorInfo{e.code(), QString::fromUtf8(e.what())};
    } catch (...) {
        return CdnErrorInfo::fromText(LogUtils::errorText(error));
    }
}

// Runs one playlist load and settles outcome with its result. A free function with its arguments by value: the
// load may outlive the attempt that started it (a timed-out attempt leaves it to the next stop).
QCoro::Task<> driveLoad(IAudioPlayer *player, QList<AudioSource> sources, int index, SharedResult<> outcome) {
    try {
        co_await player->setAudioSources(std::move(sources), index);
        outcome.setValue();
    } catch (...) {
        // After a time-out the outcome is settled already, and this late failure changes nothing.
        outcome.setError(std::current_exception());
    }
}
} // namespace

// ---- the published error

void AudioPlayerService::_notifyLoadingError(const QString &title, const QString &message, bool autoClear) {
    const std::optional<MediaItem> current = mediaItem();
    // Stays empty without a current item or without the key. _safeSetAudioSource compares it with
    // its target to decide whether the card may stay.
    std::optional<QString> episodeId;
    if (current) {
        const QVariant value = current->extras.value(kEpisodeIdKey);
        if (value.isValid())
            episodeId = value.toString();
    }
    _loadingError = LoadingError{title, message, episodeId};
    // Without this a card meant to stay would be removed by the countdown of the card before it.
    _loadingErrorClearTimer.stop();
    if (autoClear)
        AppClock::instance().start(_loadingErrorClearTimer, kLoadingErrorAutoClear);
    emit loadingErrorChanged(_loadingError);
}

void AudioPlayerService::_notifyAllRoutesFailed() {
    _notifyLoadingError(QStringLiteral("无法播放"), QStringLiteral("暂时连不上音频线路，请检查网络后重试"), false);
}

// Emits even when no error was set, so listeners must cope with repeated empty notifications.
void AudioPlayerService::clearLoadingError() {
    _loadingErrorClearTimer.stop();
    _loadingError.reset();
    emit loadingErrorChanged(_loadingError);
}

void AudioPlayerService::_onPlayerError(const PlayerError &error) {
    // A failure of this machine's sound output says nothing about the media hosts: nothing is probed for it.
    if (_isLivestreamMode) {
        // An error of a stream already left is ignored.
        if (_livePlaybackEpoch != _liveEpoch)
            return;
        // Follows the epoch test, so an error of a stream already left causes no probe either.
        if (!error.isLocal())
            _probePlaybackFailure();
        // Raises the live epoch at once, before anything is awaited, so the next error of this
        // stream ends at the test above.
        _onLivePlaybackError();
        return;
    }
    // The error belongs to a source being replaced.
    if (_isSettingSource)
        return;
    if (!error.isLocal())
        _probePlaybackFailure();
    startDetached(_onOnDemandPlaybackError(error));
}

void AudioPlayerService::_probePlaybackFailure() {
    try {
        // The probe runs beside the recovery. If starting it throws, that is logged and the
        // recovery goes on.
        startDetached(CdnProbeService::instance().maybeProbe(QStringLiteral("playback_failure")));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("cdn probe on playback failure skipped: ") + QString::fromUtf8(e.what()));
    }
}

// The error is taken by value, as the coroutine goes on after the caller's reference may have
// ended. The path is: pause, check the network, make sure no newer request has come, then choose
// between another route and a card.
QCoro::Task<> AudioPlayerService::_onOnDemandPlaybackError(PlayerError error) {
    // 1. Taken before anything is awaited: the player's playing flag still says whether the item was playing.
    const int sequence = _errorGate->loadSequence();
    // With the load sequence and the item id this forms the snapshot that is compared after the
    // connectivity check.
    const int generation = _playGeneration;
    const std::optional<QString> id = mediaItem() ? std::optional<QString>(mediaItem()->id) : std::nullopt;
    const bool wasPlaying = _audioPlayer->playing();
    // 2.
    startDetached(logFailure(_audioPlayer->pause(), QStringLiteral("Pause after a playback error failed: ")));
    // 3.
    const CdnErrorInfo info{error.code, error.toString()};
    const bool missing = CdnErrorUtils::isHttpForbiddenOrNotFound(info);
    // 4.
    const bool online = co_await _isOnline();
    // 5. A request made meanwhile owns the player.
    const std::optional<QString> idNow = mediaItem() ? std::optional<QString>(mediaItem()->id) : std::nullopt;
    // Each part catches another kind of newer request: a load holding the slot, a load that has
    // come and gone, a newer play, and a changed item. In all of them the error no longer concerns
    // what the player holds.
    if (_isSettingSource || _errorGate->loadSequence() != sequence || _playGeneration != generation || idNow != id) {
        debugPrint(QStringLiteral("Playback error left to a newer request: ") + error.toString());
        co_return;
    }
    // 6. Not for a failure of this machine's sound output, which is no route failure.
    if (online && _isRouteFailure(info))
        _reportCdnFailureForCurrentItem(QStringLiteral("playback error"));
    // 7.
    const milliseconds position = _positionOfCurrentItem();
    // The sound output failed: no other host would do better. The item stays at its position, so that play()
    // opens the output again once sound works.
    if (error.isLocal()) {
        // Not awaited, so the card appears without waiting for the seek.
        startDetached(logFailure(_audioPlayer->seek(position), QStringLiteral("Seek after an output error failed: ")));
        _notifyLoadingError(kAudioOutputErrorTitle, kAudioOutputErrorMessage);
        co_return;
    }
    // 8. The item reloads on another route at its position and plays on.
    if (online && wasPlaying && _canContinueOnNextRoute(info)) {
        // Only for an item that was playing, since the continuation ends in play() and would
        // otherwise start something the listener had paused.
        co_await _continueOnNextRoute(position);
        co_return;
    }
    // 9. So that a later play resumes there.
    startDetached(logFailure(_audioPlayer->seek(position), QStringLiteral("Seek after a playback error failed: ")));
    // 10.
    if (online && wasPlaying && _recoveredRoutesExhausted(info)) {
        // Kept for retryCurrentAudio, which resumes this item at this position instead of asking
        // the player.
        _routesFailedItemId = id;
        _routesFailedPosition = position;
        _notifyAllRoutesFailed();
        co_return;
    }
    // 11.
    if (!online)
        _notifyLoadingError(QStringLiteral("网络错误"), QStringLiteral("网络连接已断开，请检查网络设置"));
    else if (missing)
        _notifyLoadingError(QStringLiteral("资源错误"), QStringLiteral("音频资源无法访问，可能已过期或被删除"));
    else
        _notifyLoadingError(QStringLiteral("播放错误"), QStringLiteral("音频播放出现问题：") + error.toString());
}

bool AudioPlayerService::_recoveredRoutesExhausted(const CdnErrorInfo &error) {
    // Asked only after no other route was found: the item had already moved on while playing and none is left.
    if (!mediaItem() || !_isRouteFailure(error))
        return false;
    // A non-empty set means that at least one base was dropped for this item on the present
    // network. After a change of item or network the set is emptied first and the answer is false.
    return !_recoveryRoutesOf(*mediaItem())->isEmpty();
}

// Prefers the last position recorded for the same item and falls back to the player when the
// record belongs to another one.
milliseconds AudioPlayerService::_positionOfCurrentItem() const {
    // The player's own position may already have been reset by the failure.
    if (mediaItem() && _lastPositionItemId == mediaItem()->id)
        return _lastPosition;
    return _audioPlayer->position();
}

// ---- the buffering watchdog

void AudioPlayerService::_handleBufferingState(const PlayerState &state) {
    // A load attempt answers for its own buffering.
    if (_loadAttemptActive)
        return;
    if (state.processingState == AudioProcessingState::buffering) {
        if (_bufferingStartedAt)
            return; // the same stall
        // Set once per stall, so that repeated buffering reports do not push the deadline back.
        _bufferingStartedAt = AppClock::instance().now();
        _bufferingTimer.stop();
        _armBufferingTimer();
        return;
    }
    if (!_bufferingStartedAt)
        return;
    _cancelBufferingWatch();
    // Only ready proves that playback can go on. When the stall ends in another state, the watch
    // stops and the card stays.
    if (state.processingState == AudioProcessingState::ready && _loadingError)
        clearLoadingError();
}

void AudioPlayerService::_armBufferingTimer() {
    // Both values record whose stall the timer measures. The epoch is empty for an on-demand item,
    // which makes _onStall skip the epoch test.
    _bufferingTimerEpoch = _isLivestreamMode ? std::optional<int>(_liveEpoch) : std::nullopt;
    _bufferingTimerItemId = mediaItem() ? std::optional<QString>(mediaItem()->id) : std::nullopt;
    AppClock::instance().start(_bufferingTimer, kStallTimeout);
}

void AudioPlayerService::_cancelBufferingWatch() {
    // An empty start time is what lets the next buffering report begin a new watch.
    _bufferingStartedAt.reset();
    _bufferingTimer.stop();
}

void AudioPlayerService::_onBufferingTimeout() {
    startDetached(_onStall(_bufferingTimerEpoch, _bufferingTimerItemId));
}

// The timer only says that 30 s have passed, so epoch, player state and load flag are tested again
// before anything is done.
QCoro::Task<> AudioPlayerService::_onStall(std::optional<int> epoch, std::optional<QString> itemId) {
    // 1.
    if (epoch && *epoch != _liveEpoch)
        co_return;
    // 2.
    if (_audioPlayer->processingState() != AudioProcessingState::buffering || _loadAttemptActive)
        co_return;
    // 3.
    if (_isLivestreamMode) {
        // Ended here because the stream has stalled; a later successful load starts a session
        // again if none is open.
        startDetached(LivestreamHeartbeatService::instance().end());
        co_await _scheduleLivestreamReconnect();
        co_return;
    }
    // 4.
    const bool handedOver = co_await _continueStalledItem(itemId);
    if (handedOver)
        co_return;
    if (AppNet::instance().networkAvailable())
        _notifyLoadingError(QStringLiteral("缓冲超时"),
                            QStringLiteral("网络状况不佳，音频缓冲超时。请检查网络连接后重试。"));
    else
        _notifyLoadingError(QStringLiteral("网络已断开"), QStringLiteral("请检查网络连接后重试"));
    try {
        co_await _audioPlayer->pause();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Pause after a stall failed: ") + QString::fromUtf8(e.what()));
    }
}

// Tries to move a stalled item to another route. False means that nothing was changed and the
// caller has to show the card and pause.
QCoro::Task<bool> AudioPlayerService::_continueStalledItem(std::optional<QString> itemId) {
    if (!_audioPlayer->playing())
        co_return false;
    const bool online = co_await _isOnline();
    // The listener may have paused or another load may have begun during the connectivity check,
    // so the playing flag is asked a second time.
    if (!online || _isSettingSource || !_audioPlayer->playing())
        co_return false;
    // The id comes from the moment the timer was armed; an item that followed since must not be
    // reloaded for its predecessor's stall.
    if (!mediaItem() || mediaItem()->id != itemId)
        co_return false;
    const QString reason = QStringLiteral("buffering timeout");
    // A stall brings no player error, so one is made from the text for the common route test.
    if (!_canContinueOnNextRoute(CdnErrorInfo::fromText(reason)))
        co_return false;
    _probePlaybackFailure();
    // Must precede the continuation, which replaces the entry in _resolvedUrls with the next
    // route; afterwards the wrong base would be blamed.
    _reportCdnFailureForCurrentItem(reason);
    co_await _continueOnNextRoute(_positionOfCurrentItem());
    co_return true;
}

// A livestream is resumed by opening it anew. An on-demand item is stopped, given 200 ms and
// played again from the remembered or the current position.
QCoro::Task<> AudioPlayerService::retryCurrentAudio() {
    clearLoadingError();
    if (_isLivestreamMode && _currentLiveSource) {
        co_await _resumeLivestream();
        co_return;
    }
    if (!mediaItem()) {
        debugPrint(QStringLiteral("retryCurrentAudio: no current media item"));
        co_return;
    }
    // A copy, because the current item may change while the stop and the delay are awaited.
    const MediaItem item = *mediaItem();
    std::optional<milliseconds> resume;
    // The remembered position is used only if it was stored for this very item. It may itself be
    // empty, and then the player is asked below.
    if (_routesFailedItemId == item.id)
        resume = _routesFailedPosition;
    try {
        co_await _audioPlayer->stop();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("retryCurrentAudio stop failed: ") + QString::fromUtf8(e.what()));
    }
    co_await AppClock::instance().delay(200ms);
    if (!resume)
        resume = _audioPlayer->position();
    bool failed = false;
    try {
        co_await playMediaItemWithCurrentDuration(item, *resume);
    } catch (...) {
        failed = true;
    }
    // Replaces whatever card the failed load has put up.
    if (failed)
        _notifyLoadingError(QStringLiteral("重试失败"), QStringLiteral("无法重新加载音频，请稍后再试"));
}

// ---- sources and loads

AudioSource AudioPlayerService::_audioSourceFor(const MediaItem &item, const QSet<QString> &excludeBases) {
    // 1.
    if (DownloadStorageService::isContent(item.id))
        return AudioSource::uri(item.id, item);
    // 2.
    std::optional<qint64> type;
    const QVariant typeValue = item.extras.value(kCdnTypeKey);
    // The type is passed on only if the stored value is an integer; otherwise the resolver gets
    // none.
    if (MediaItem::isInteger(typeValue))
        type = typeValue.toLongLong();
    const CdnResolvedUrl resolved =
        CdnBaseUrlResolver::instance().resolveDetailed(type, item.id, extrasText(item, kCdnUrlKey), excludeBases);
    // Remembers which base this item is now using. Time-outs, failure reports and the search for
    // the next route read this entry, so each rebuild of the source must pass through here.
    _resolvedUrls.insert(item.id, resolved);
    // 3.
    const QString url = resolved.url.value_or(item.id);
    _traceCdnRoute(QStringLiteral("attempt"), resolved);
    // 4.
    if (!url.toLower().startsWith(QLatin1String("http")))
        return AudioSource::file(url, item);
    // A local path was taken out above by its missing "http" prefix, tested without regard to
    // case.
    return AudioSource::uri(url, item);
}

void AudioPlayerService::_traceCdnRoute(const QString &stage, const CdnResolvedUrl &resolved) {
    if (!resolved.baseUrlType || !resolved.base)
        return;
    // Only the type and the host are logged, not the full url.
    const QString host = QUrl(*resolved.base).host();
    if (host.isEmpty())
        return;
    debugPrint(QStringLiteral("CDN route ") + stage + QStringLiteral(": type=") + resolved.baseUrlType->toString() +
               QStringLiteral(" host=") + host);
}

// One load at a time, the newest winning. It raises the epoch and generation, waits for the slot,
// stops the player and then tries one route after another until one loads, none is left or a newer
// request appears. A given recoveryRoutes continues an existing chain. A failure is thrown after
// the card is published, a supersession without one.
QCoro::Task<> AudioPlayerService::_safeSetAudioSource(QList<AudioSource> sources, int index,
                                                      std::optional<milliseconds> initialPosition,
                                                      std::shared_ptr<QSet<QString>> recoveryRoutes) {
    // 1.
    _supersedeStopAfterCurrent();
    // 2. A new route chain for the item.
    if (!recoveryRoutes)
        _recoveryRoutes->clear();
    // 3.
    _setLiveEpoch(_liveEpoch + 1);
    // Raised before the wait for the slot, so the load still holding it finds itself outdated when
    // its attempt fails.
    const int gen = ++_loadGeneration;
    // 4.
    co_await _sourceSettled();
    // 5.
    _isSettingSource = true;
    // Waiters take a handle to this result; _releaseSourceSlot settles it on the normal way out
    // and in the outer catch.
    _sourceSettingCompleter = SharedResult<>();
    try {
        // 6. An error about another episode goes; one about this episode stays until the load succeeds.
        std::optional<MediaItem> target;
        // An index outside the list leaves the target empty. The load is still tried, but no other
        // route is looked for.
        if (index >= 0 && index < sources.size())
            target = sources.at(index).tag;
        if (_loadingError && target && _loadingError->playingEpisodeId != extrasText(*target, kEpisodeIdKey))
            clearLoadingError();
        // 7.
        if (_isLivestreamMode)
            _exitLivestreamMode();
        // Read after _exitLivestreamMode, which raises the epoch itself. A value read earlier
        // would make the test after the first failed route end the load as superseded.
        const int epoch = _liveEpoch;
        // 8.
        co_await _completeStopAndWait();
        // 9.
        RouteAttempts attempts;
        attempts.networkEpoch = CdnBaseUrlResolver::instance().netEpoch();
        attempts.startedAtMs = AppClock::instance().monotonicMs();
        // The set is shared, not copied, so bases that fail during this load are also left out by
        // a later recovery of the same item.
        if (recoveryRoutes)
            attempts.recoveryRoutes = recoveryRoutes;
        QList<AudioSource> current = sources;
        // 10.
        for (;;) {
            // While this is set, _handleBufferingState and _onStall stand back, so the watchdog
            // does not act on the buffering of a load. Every way out of the loop has to reset it.
            _loadAttemptActive = true;
            // Worked out anew for each attempt, from the routes and the budget still left.
            const milliseconds timeout = _routeTimeout(current, index, attempts);
            std::exception_ptr failure;
            try {
                QCoro::Task<> tracked = _errorGate->trackLoad(
                    [this, current, index, timeout] { return _attemptLoad(current, index, timeout); });
                co_await std::move(tracked);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                // Once the load succeeds, the position remembered for a retry is out of date.
                _routesFailedItemId.reset();
                clearLoadingError();
                _loadAttemptActive = false;
                break;
            }
            // A load cut short by a stop (or by anything else that took the player meanwhile) belongs to that
            // command: it ends as superseded, and no host is blamed for it.
            if (gen != _loadGeneration || isInterruptedLoad(failure)) {
                _loadAttemptActive = false;
                throw SourceLoadSuperseded(textOf(failure));
            }
            // An empty result means giving up; attempts.exhausted then tells whether routes or
            // budget ran out or the failure was of another kind.
            const std::optional<QList<AudioSource>> next =
                _sourceOnNextRoute(current, index, failure, attempts, gen, epoch);
            if (next) {
                current = *next;
                // Also ends the load that a timed-out attempt has left running in the player.
                co_await _stopBeforeNextRoute();
                // The stop was awaited, so a newer request may have come; the next attempt would
                // then take the player away from it.
                if (gen != _loadGeneration || epoch != _liveEpoch) {
                    _loadAttemptActive = false;
                    throw SourceLoadSuperseded(textOf(failure));
                }
                continue;
            }
            // The load gives up.
            const bool timedOut = holds<LoadTimeoutError>(failure);
            // Routes that failed earlier were reported in _sourceOnNextRoute, so this covers the
            // last one. A missing file or a failed sound output is blamed on no host.
            if (timedOut || _isRouteFailure(failure))
                _reportCdnFailureForCurrentItem(timedOut ? QStringLiteral("load timeout")
                                                         : QStringLiteral("load failure"));
            if (attempts.exhausted) {
                // Together with the position below this lets retryCurrentAudio start where this
                // load was meant to begin.
                _routesFailedItemId = target ? std::optional<QString>(target->id) : std::nullopt;
                _routesFailedPosition = initialPosition;
                _notifyAllRoutesFailed();
            } else if (timedOut) {
                _notifyLoadingError(QStringLiteral("加载超时"), QStringLiteral("音频加载超时，请检查网络后重试"));
            } else if (isLocalFailure(failure)) {
                _notifyLoadingError(kAudioOutputErrorTitle, kAudioOutputErrorMessage);
            } else {
                _notifyLoadingError(QStringLiteral("加载失败"), QStringLiteral("音频加载失败：") + textOf(failure));
            }
            try {
                co_await _audioPlayer->stop();
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("Error stopping audio player after a failed load: ") +
                           QString::fromUtf8(e.what()));
            }
            _loadAttemptActive = false;
            // Thrown only after the card, the stop and the reset of the flag. The outer catch
            // releases the slot and passes the error to the caller.
            std::rethrow_exception(failure);
        }
        // 11.
        if (initialPosition && *initialPosition > 0ms)
            co_await _applyInitialPosition(*initialPosition);
    } catch (...) {
        // Without this a failed or superseded load would keep the slot, and later loads would wait
        // for it without end.
        _releaseSourceSlot();
        throw;
    }
    // 12.
    _releaseSourceSlot();
}

// Ends with whichever settles the outcome first, the player's load or the timer.
QCoro::Task<> AudioPlayerService::_attemptLoad(QList<AudioSource> sources, int index, milliseconds timeout) {
    const SharedResult<> outcome;
    // Runs detached with its own copies, since the player may answer after this attempt has timed
    // out and its frame is gone.
    startDetached(driveLoad(_audioPlayer.get(), std::move(sources), index, outcome));
    // The player's own load is not cancelled by the time-out: the stop that follows ends it.
    AppClock::instance().singleShot(timeout, outcome.lifetime(),
                                    [outcome] { outcome.setError(std::make_exception_ptr(LoadTimeoutError())); });
    co_await outcome.result();
}

// With two routes the first gets 15 s; if it uses them up, the second gets what remains of the
// budget, just under 30 s after the stop. With 10 s left an attempt gets 10 s, with 400 ms left it
// gets the minimum of 1 s.
milliseconds AudioPlayerService::_routeTimeout(const QList<AudioSource> &sources, int index,
                                               const RouteAttempts &attempts) {
    // 1. - 2.
    bool another = false;
    if (index >= 0 && index < sources.size()) {
        const MediaItem &item = sources.at(index).tag;
        // An item without an entry, such as downloaded content, has no other route and gets the
        // long time-out.
        const auto it = _resolvedUrls.constFind(item.id);
        if (it != _resolvedUrls.constEnd() && it->baseUrlType && it->base)
            another = _hasAnotherRoute(item, *it, attempts);
    }
    // 3.
    const milliseconds perRoute = another ? kRouteTimeout : kLastRouteTimeout;
    // 4. An item without routes, or one whose only route is being tried.
    if (!another && attempts.recoveryRoutes->isEmpty())
        return kLastRouteTimeout;
    // 5.
    const milliseconds left = kLoadBudget - milliseconds(AppClock::instance().monotonicMs() - attempts.startedAtMs);
    // The budget only shortens a time-out, it never extends one beyond the limit for its kind of
    // route.
    if (left >= perRoute)
        return perRoute;
    if (left <= kMinimumAttemptTimeout)
        return kMinimumAttemptTimeout;
    return left;
}

// Asks the resolver what it would choose without the failed bases and the present one. Nothing is
// stored in _resolvedUrls, so asking does not change the route in use.
bool AudioPlayerService::_hasAnotherRoute(const MediaItem &item, const CdnResolvedUrl &resolved,
                                          const RouteAttempts &attempts) {
    // A copy, so that adding the present base does not mark it as failed in the shared set.
    QSet<QString> exclude = *attempts.recoveryRoutes;
    if (resolved.base)
        exclude.insert(*resolved.base);
    std::optional<qint64> type;
    const QVariant typeValue = item.extras.value(kCdnTypeKey);
    if (MediaItem::isInteger(typeValue))
        type = typeValue.toLongLong();
    const CdnResolvedUrl again =
        CdnBaseUrlResolver::instance().resolveDetailed(type, item.id, extrasText(item, kCdnUrlKey), exclude);
    // A result without a type or a base is no route, even if it carries a url.
    return again.baseUrlType.has_value() && again.base.has_value();
}

// Builds the whole playlist again with the failing item on another base. The early returns differ:
// without a route, with a failure of another kind or after a newer request exhausted stays false,
// while a spent budget or no route left sets it and so selects another card.
std::optional<QList<AudioSource>> AudioPlayerService::_sourceOnNextRoute(const QList<AudioSource> &current, int index,
                                                                         const std::exception_ptr &error,
                                                                         RouteAttempts &attempts, int gen, int epoch) {
    // 1.
    if (index < 0 || index >= current.size())
        return std::nullopt;
    const MediaItem &item = current.at(index).tag;
    const auto it = _resolvedUrls.constFind(item.id);
    if (it == _resolvedUrls.constEnd() || !it->baseUrlType || !it->base)
        return std::nullopt;
    // 2.
    if (!_isRouteFailure(error) || gen != _loadGeneration || epoch != _liveEpoch)
        return std::nullopt;
    // 3.
    const qint64 networkEpoch = CdnBaseUrlResolver::instance().netEpoch();
    // Bases that failed on the previous network may work on this one, so they become available
    // again. The start time stays, so the budget goes on running.
    if (networkEpoch != attempts.networkEpoch) {
        attempts.networkEpoch = networkEpoch;
        attempts.recoveryRoutes->clear();
    }
    // 4.
    if (AppClock::instance().monotonicMs() - attempts.startedAtMs >= kLoadBudget.count()) {
        attempts.exhausted = true;
        return std::nullopt;
    }
    // 5.
    if (!_hasAnotherRoute(item, *it, attempts)) {
        attempts.exhausted = true;
        return std::nullopt;
    }
    // 6.
    QList<MediaItem> items;
    for (const AudioSource &child : current) {
        // An item without an id cannot be resolved again. The test runs before anything is marked
        // or reported, so returning here leaves the failed route unmarked.
        if (child.tag.id.isEmpty())
            return std::nullopt;
        items << child.tag;
    }
    // 7. Copied first: the rebuild below replaces the entry.
    const CdnResolvedUrl failed = *it;
    const QString title = item.title;
    // Inserted before the rebuild, because _audioSourceFor leaves out exactly the bases in this
    // set.
    attempts.recoveryRoutes->insert(*failed.base);
    _reportedReadyItemId.reset();
    CdnBaseUrlResolver::instance().report(failed, false);
    debugPrint(QStringLiteral("🔀 Route ") + *failed.base + QStringLiteral(" failed (") + textOf(error) +
               QStringLiteral("), trying the next one for ") + title);
    // 8.
    QList<AudioSource> next;
    // The other items are resolved without exclusions, as the failure concerned only this one.
    // They are rebuilt too because a load replaces the entire playlist.
    for (qsizetype i = 0; i < items.size(); ++i)
        next << (i == index ? _audioSourceFor(items.at(i), *attempts.recoveryRoutes) : _audioSourceFor(items.at(i)));
    return next;
}

// Used when a playing item fails or stalls. It marks the present base as failed, loads the queue
// again at the given position and plays on, unless a newer command came meanwhile.
QCoro::Task<> AudioPlayerService::_continueOnNextRoute(milliseconds position) {
    // 1.
    if (!mediaItem())
        co_return;
    const MediaItem item = *mediaItem();
    qsizetype index = -1;
    for (qsizetype i = 0; i < queue().size(); ++i) {
        if (queue().at(i).id == item.id) {
            index = i;
            break;
        }
    }
    const std::shared_ptr<QSet<QString>> routes = _recoveryRoutesOf(item);
    // Added before the sources are built, otherwise the resolver could return the base that has
    // just failed.
    if (const auto it = _resolvedUrls.constFind(item.id); it != _resolvedUrls.constEnd() && it->base)
        routes->insert(*it->base);
    debugPrint(QStringLiteral("🔀 ") + item.title + QStringLiteral(" failed at ") +
               QString::number(wholeSeconds(position)) + QStringLiteral("s, continuing on the next route"));
    // 2.
    QList<MediaItem> list = queue();
    // An item that is not in the queue is loaded alone, as a list of one with index 0.
    if (index < 0) {
        list = {item};
        index = 0;
    }
    // 3.
    const int generation = _playGeneration;
    // 4.
    QList<AudioSource> sources;
    for (qsizetype i = 0; i < list.size(); ++i)
        sources << (i == index ? _audioSourceFor(list.at(i), *routes) : _audioSourceFor(list.at(i)));
    // 5. The load raises the live epoch before its first wait, so the epoch read here includes its own raise.
    QCoro::Task<> load = _safeSetAudioSource(sources, int(index), position, routes);
    const int epoch = _liveEpoch;
    std::exception_ptr failure;
    try {
        co_await std::move(load);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // No card from here: the load has published its own, or was superseded and must show none.
        debugPrint(QStringLiteral("Continuing on the next route ended: ") + textOf(failure));
        co_return;
    }
    // 6. A newer command owns the player.
    if (_liveEpoch != epoch || _playGeneration != generation)
        co_return;
    // 7.
    co_await play();
}

// Only answers whether another base exists; _continueOnNextRoute does the move. Without an item, a
// resolved route or a route failure the answer is false.
bool AudioPlayerService::_canContinueOnNextRoute(const CdnErrorInfo &error) {
    if (!mediaItem())
        return false;
    const MediaItem item = *mediaItem();
    const auto it = _resolvedUrls.constFind(item.id);
    if (it == _resolvedUrls.constEnd() || !it->baseUrlType || !it->base)
        return false;
    const CdnResolvedUrl resolved = *it;
    if (!_isRouteFailure(error))
        return false;
    // Filled just for the question. _hasAnotherRoute reads only the set of failed bases from it,
    // so no load budget applies here.
    RouteAttempts attempts;
    attempts.networkEpoch = CdnBaseUrlResolver::instance().netEpoch();
    attempts.startedAtMs = AppClock::instance().monotonicMs();
    attempts.recoveryRoutes = _recoveryRoutesOf(item);
    return _hasAnotherRoute(item, resolved, attempts);
}

std::shared_ptr<QSet<QString>> AudioPlayerService::_recoveryRoutesOf(const MediaItem &item) {
    const qint64 epoch = CdnBaseUrlResolver::instance().netEpoch();
    // Failed bases hold for one item on one network. When either changes, the set starts empty.
    if (_recoveryItemId != item.id || _recoveryNetworkEpoch != epoch) {
        _recoveryItemId = item.id;
        _recoveryNetworkEpoch = epoch;
        // Emptied in place, so those who already hold the shared pointer see the change as well.
        _recoveryRoutes->clear();
    }
    return _recoveryRoutes;
}

QCoro::Task<> AudioPlayerService::_applyInitialPosition(milliseconds initialPosition) {
    // Waits at most 30 times 200 ms, about 6 s, for the duration to become known.
    for (int wait = 0; !_audioPlayer->duration() && wait < 30; ++wait)
        co_await AppClock::instance().delay(200ms);
    if (!_audioPlayer->duration()) {
        debugPrint(QStringLiteral("Initial position left: the duration stayed unknown"));
        // A normal return, so the load still counts as successful and the item simply starts where
        // the player is.
        co_return;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool seekFailed = false;
        try {
            co_await _audioPlayer->seek(initialPosition);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("Initial seek failed: ") + QString::fromUtf8(e.what()));
            seekFailed = true;
        }
        // A failed seek goes straight to the next try, without the delays below; it uses up one of
        // the three.
        if (seekFailed)
            continue;
        co_await AppClock::instance().delay(300ms);
        // The difference is cut to whole seconds, so 3.9 s off still passes and 4.0 s does not.
        if (std::llabs(wholeSeconds(_audioPlayer->position() - initialPosition)) <= 3)
            co_return;
        co_await AppClock::instance().delay(200ms);
    }
    // Not an error either: the load stands, at whatever position the player has reached.
    debugPrint(QStringLiteral("Initial position not reached after 3 tries"));
}

void AudioPlayerService::_reportCdnFailureForCurrentItem(const QString &reason) {
    _reportedReadyItemId.reset();
    try {
        if (!mediaItem())
            return;
        // An item that was not resolved has no entry, and then no base can be blamed.
        const auto it = _resolvedUrls.constFind(mediaItem()->id);
        if (it == _resolvedUrls.constEnd())
            return;
        CdnBaseUrlResolver::instance().report(*it, false);
        debugPrint(QStringLiteral("📉 cdn report(failure) via ") + reason + QStringLiteral(": ") +
                   it->base.value_or(QStringLiteral("(not attributable)")));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("cdn report(failure) skipped: ") + QString::fromUtf8(e.what()));
    }
}

bool AudioPlayerService::_isRouteFailure(const std::exception_ptr &error) {
    return _isRouteFailure(errorInfoOf(error));
}

bool AudioPlayerService::_isRouteFailure(const CdnErrorInfo &error) {
    // A missing file is missing on every base, and a sound output that cannot open fails on every base.
    if (error.code && PlayerError::isLocal(*error.code))
        return false;
    // Everything not recognised as a fault of the resource counts as a route failure, including
    // time-outs and errors without a code, so that another base is tried in doubt.
    return !CdnErrorUtils::isCdnResourceError(error);
}

QCoro::Task<> AudioPlayerService::_completeStopAndWait() {
    try {
        // An error of this stop is only logged, and the load goes on regardless.
        co_await _audioPlayer->stop();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Error stopping audio player before a load: ") + QString::fromUtf8(e.what()));
    }
    if (stopSettleDelay() > 0ms)
        co_await AppClock::instance().delay(stopSettleDelay());
    // Usually the stop has left the player free, and the wait below is skipped.
    if (_audioPlayer->processingState() != AudioProcessingState::loading)
        co_return;
    // A player that is still loading is waited for until it reports another state, for a second at most: the load
    // goes on the moment the player is free, not at the next step of a poll.
    const SharedResult<> released;
    QObject watch; // ends the connection with this wait
    QObject::connect(_audioPlayer.get(), &IAudioPlayer::processingStateChanged, &watch,
                     [released](AudioProcessingState state) {
                         if (state != AudioProcessingState::loading)
                             released.setValue();
                     });
    // The state change and this limit settle the same result, and the first one ends the wait.
    // After the limit the load goes on even if the player still reports loading.
    AppClock::instance().singleShot(kStopLoadingWaitLimit, released.lifetime(), [released] { released.setValue(); });
    co_await released.result();
}

// Waits neither for the settle time nor for the player to leave its loading state, unlike
// _completeStopAndWait before the first attempt.
QCoro::Task<> AudioPlayerService::_stopBeforeNextRoute() {
    try {
        co_await _audioPlayer->stop();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Error stopping audio player before the next route: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> AudioPlayerService::_sourceSettled() {
    // A loop, since several loads may wait for one release and the first to resume takes the slot
    // again.
    while (_isSettingSource) {
        if (_sourceSettingCompleter) {
            // Held as a copy, because the member is reset before the result is settled.
            const SharedResult<> settled = *_sourceSettingCompleter;
            co_await settled.result();
        } else {
            co_await AppClock::instance().delay(50ms);
        }
    }
}

void AudioPlayerService::_releaseSourceSlot() {
    _isSettingSource = false;
    if (_sourceSettingCompleter) {
        const SharedResult<> settled = *_sourceSettingCompleter;
        // Reset before settling: a waiter resumed by setValue may take the slot at once and store
        // its own result here, which a later reset would wipe out.
        _sourceSettingCompleter.reset();
        settled.setValue();
    }
}
