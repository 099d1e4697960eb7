#pragma once

#include "bean/livestream_bean.h"
#include "bean/livestream_source_bean.h"
#include "constant/sleep_timer_option.h"
#include "interfaces/audio_player.h"
#include "service/base_audio_handler.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/pending_completion_queue.h"
#include "service/playback_completion_tracker.h"
#include "service/playback_engine.h"
#include "utils/shared_result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

enum class ConnectivityResult;
class PlayerErrorGate;
struct CdnErrorInfo;

enum class PlaybackMode { sequential, shuffle, repeatOne };

QString toString(PlaybackMode mode);

// What a livestream reconnect decision leads to.
enum class LiveReconnectStep { waitForNetwork, attempt, giveUp };

// How many of the attempt times lie less than 600 seconds before now.
int recentLiveReconnectAttempts(const QList<QDateTime> &attempts, const QDateTime &now);

// Where a skip by a fixed step lands: never before the start, and not past length when it is known.
std::chrono::milliseconds clampSkipTarget(std::chrono::milliseconds target,
                                          std::optional<std::chrono::milliseconds> length);
// Whether a sleep timer ending at endsAt has run out at now (strictly after its end); false without a timer.
bool sleepTimerExpired(const std::optional<QDateTime> &endsAt, const QDateTime &now);

// The user-facing playback error, shown as a card with a retry button until it is cleared.
struct LoadingError {
    QString title;
    QString message;
    std::optional<QString> playingEpisodeId; // of the item that was current when it was published

    bool operator==(const LoadingError &) const = default;
};

// The playback engine: one per process, created at start-up and reached through AppUtils. It keeps the queue and
// the current item, loads the whole queue as one playlist into its one audio player, reports play starts and route
// outcomes, and receives the system controls' commands as calls of its own operations.
class AudioPlayerService : public BaseAudioHandler, public PlaybackEngine {
    Q_OBJECT
public:
    // Creates the engine on the first call and waits for its set-up; every later call (also one made while the
    // first is still setting up) gives the same engine at once.
    static QCoro::Task<AudioPlayerService *> getInstance();

    // Test seam: while set, creating the engine fails with this error (as a missing audio output would).
    static void setCreationErrorForTests(const QString &error);
    // Retires the engine (its player is stopped, the object kept for work still under way), so the next
    // getInstance() builds a new one over the current plugin registry.
    static void resetForTests();
    // The settle time after stopping the player before a load, normally 300 ms; the time-to-audio bench measures
    // the load path with and without it.
    static void setStopSettleDelayForBench(std::chrono::milliseconds delay);

    ~AudioPlayerService() override;

    // Published state.
    std::chrono::milliseconds currentPosition() const;
    bool isPlaying() const;
    PlayerState playerState() const;
    std::optional<std::chrono::milliseconds> duration() const;
    double playbackSpeed() const { return _playbackSpeed; }
    PlaybackMode playbackMode() const { return _playbackMode; }
    const std::optional<LoadingError> &currentLoadingError() const { return _loadingError; }
    bool stopAfterCurrent() const { return _stopAfterCurrent; }
    // When the sleep timer ends (none without one), and the choice it was set with.
    const std::optional<QDateTime> &sleepTimerEndsAt() const { return _sleepTimerEndsAt; }
    const std::optional<SleepTimerOption> &sleepTimerOption() const { return _sleepTimerOption; }
    bool userPausedLivestream() const { return _userPausedLivestream; }
    bool livestreamWaitingForNetwork() const { return _livestreamWaitingForNetwork; }
    bool isLivestreamMode() const override { return _isLivestreamMode; }
    // The player itself, for the pages that read its sequence and position directly.
    IAudioPlayer &player() const { return *_audioPlayer; }

    // Play requests.
    // Starts playMediaItemWithCurrentDuration with the defaults and returns without waiting.
    void playMediaItem(const MediaItem &item) override;
    // Plays item (at currentDuration when above zero), inserting it into the queue at tagIndex when its episode
    // is not queued. Never fails: failures become toasts.
    QCoro::Task<>
    playMediaItemWithCurrentDuration(MediaItem item,
                                     std::chrono::milliseconds currentDuration = std::chrono::milliseconds(0),
                                     qsizetype tagIndex = 0);
    QCoro::Task<> playNewQueue(QList<MediaItem> items, qsizetype startIndex,
                               std::optional<std::chrono::milliseconds> initialPosition = std::nullopt) override;
    // Starts or resumes playback; completes when playback next pauses, stops or completes. Never fails.
    QCoro::Task<> play() override;
    // Stops the current item (saving its progress) when one plays, then empties the queue's list in place.
    QCoro::Task<> cleanPlayOldList();
    // The first queue position of the episode; -1 when it is not queued.
    qsizetype findPlayTagInQueue(const QString &episodeId) const;
    // Publishes the queue item at the player's index as the current item.
    QCoro::Task<> addNewPlayingMediaItem();
    // Whether an incoming item should take the place of the queued or playing one of the same episode: a local
    // copy replaces an online item when its file is there, an online item replaces a local copy that has gone.
    static bool preferIncomingQueueItem(const QString &currentId, const QString &incomingId,
                                        const std::function<bool(const QString &)> &exists);

    // Transport. None of these fails: failures are logged, or shown as toasts where the listener asked for a move.
    QCoro::Task<> pause() override;
    // The video page pauses the audio without saving anything and without the redirect to play() that a pause
    // while nothing plays gets.
    QCoro::Task<> pause(bool fromVideoPage);
    // Stops the playing item (saving its position); the queue, the playlist and the current item stay.
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(std::chrono::milliseconds position) override;
    // With expectedItemId, the seek only applies while that item is the player's current one and no source is
    // being set, so that a seek arriving after the item changed does not move the new one.
    QCoro::Task<> seek(std::chrono::milliseconds position, std::optional<QString> expectedItemId);
    QCoro::Task<> skipToNext() override;
    QCoro::Task<> skipToPrevious() override;
    QCoro::Task<> skipForward10s();
    QCoro::Task<> skipBack10s();
    // sequential -> shuffle -> repeatOne -> sequential, with the player's loop mode to match.
    QCoro::Task<> togglePlaybackMode();
    void setPlaybackSpeed(double speed);

    // Sleep timer and stop after the current item; setting one turns the other off.
    void setSleepTimer(std::chrono::milliseconds duration, SleepTimerOption option);
    void cancelSleepTimer();
    void setStopAfterCurrent(bool value);
    QCoro::Task<> playMediaItemFromSession(MediaItem item) override;

    // Play history.
    // True while a guarded history write runs: further guarded writes (and the progress save of a pause) are skipped,
    // not queued.
    static inline bool isUpdate = false;
    // Saves the current item's position (after a seek on the progress slider).
    QCoro::Task<> updatePlayHistoryToServer();
    QCoro::Task<> pauseWithDuration();
    // Puts the listener's last episode into the player, at its saved position, without playing it. Never fails.
    QCoro::Task<> restoreFromServerPlayHistory() override;
    QCoro::Task<> restorePlayHistoryAfterLogin() override;
    // Resends the stored completions that belong to the current identity; returns without waiting.
    void flushPendingCompletions();

    // Livestreams.
    // Plays a channel's stream: the queue empties, the speed is 1.0 until an episode plays again, and a lost
    // stream reconnects by itself. Never fails: failures become a loading error and a reconnect.
    QCoro::Task<> playLivestream(LivestreamBean live, LivestreamSourceBean source) override;
    const std::optional<LivestreamBean> &currentLivestream() const { return _currentLivestream; }
    const std::optional<LivestreamSourceBean> &currentLiveSource() const { return _currentLiveSource; }

    // The published error.
    void clearLoadingError();
    // Reloads the current item at its kept position. Never fails.
    QCoro::Task<> retryCurrentAudio();

    // The app's window lifecycle.
    void onAppResumed() override;
    QCoro::Task<> stopForAppDetached() override;

signals:
    void positionChanged(std::chrono::milliseconds position);
    void durationChanged(std::optional<std::chrono::milliseconds> duration);
    void playerStateChanged(const PlayerState &state);
    void playbackSpeedChanged(double speed);
    void playbackModeChanged(PlaybackMode mode);
    void loadingErrorChanged(const std::optional<LoadingError> &error);
    void stopAfterCurrentChanged(bool stopAfterCurrent);
    void isLiveStreamChanged(bool live);
    void userPausedLivestreamChanged(bool paused);
    void livestreamWaitingForNetworkChanged(bool waiting);
    void sleepTimerEndsAtChanged(const std::optional<QDateTime> &endsAt);

private:
    friend struct AudioPlayerServiceProbe; // tests reach the private steps through it

    // The bases given up for one load, and when it began. The set is shared with the caller that passed it, so
    // that the bases given up while an item plays and during its reloads add up in one place.
    struct RouteAttempts {
        qint64 networkEpoch = 0;
        qint64 startedAtMs = 0; // app clock, monotonic
        std::shared_ptr<QSet<QString>> recoveryRoutes = std::make_shared<QSet<QString>>();
        bool exhausted = false;
    };

    AudioPlayerService();

    QCoro::Task<> _initialize();
    void _setupListeners();
    void _onPlayerState(const PlayerState &state);
    void _onCurrentIndex(std::optional<int> index);
    void _onPosition(std::chrono::milliseconds position);
    MediaPlaybackState _transformEvent(const PlaybackEvent &event) const;
    static MediaSessionConfig _sessionConfig();
    QCoro::Task<> _registerMediaSession();

    // Connectivity.
    QCoro::Task<bool> _isOnline();
    static QString _networkSignature(const QList<ConnectivityResult> &results);

    // The detach guard.
    bool _playbackBlockedByDetach(const QString &caller);

    // Errors.
    void _notifyLoadingError(const QString &title, const QString &message, bool autoClear = true);
    void _notifyAllRoutesFailed();
    void _onPlayerError(const PlayerError &error);
    QCoro::Task<> _onOnDemandPlaybackError(PlayerError error);
    bool _recoveredRoutesExhausted(const CdnErrorInfo &error);
    std::chrono::milliseconds _positionOfCurrentItem() const;
    void _probePlaybackFailure();

    // The buffering watchdog.
    void _handleBufferingState(const PlayerState &state);
    void _armBufferingTimer();
    void _cancelBufferingWatch();
    void _onBufferingTimeout();
    QCoro::Task<> _onStall(std::optional<int> epoch, std::optional<QString> itemId);
    QCoro::Task<bool> _continueStalledItem(std::optional<QString> itemId);

    // Sources and loads.
    AudioSource _audioSourceFor(const MediaItem &item, const QSet<QString> &excludeBases = {});
    QCoro::Task<> _safeSetAudioSource(QList<AudioSource> sources, int index,
                                      std::optional<std::chrono::milliseconds> initialPosition,
                                      std::shared_ptr<QSet<QString>> recoveryRoutes = nullptr);
    QCoro::Task<> _attemptLoad(QList<AudioSource> sources, int index, std::chrono::milliseconds timeout);
    std::chrono::milliseconds _routeTimeout(const QList<AudioSource> &sources, int index,
                                            const RouteAttempts &attempts);
    bool _hasAnotherRoute(const MediaItem &item, const CdnResolvedUrl &resolved, const RouteAttempts &attempts);
    std::optional<QList<AudioSource>> _sourceOnNextRoute(const QList<AudioSource> &current, int index,
                                                         const std::exception_ptr &error, RouteAttempts &attempts,
                                                         int gen, int epoch);
    QCoro::Task<> _applyInitialPosition(std::chrono::milliseconds initialPosition);
    void _reportCdnFailureForCurrentItem(const QString &reason);
    static bool _isRouteFailure(const std::exception_ptr &error);
    static bool _isRouteFailure(const CdnErrorInfo &error);
    QCoro::Task<> _continueOnNextRoute(std::chrono::milliseconds position);
    bool _canContinueOnNextRoute(const CdnErrorInfo &error);
    std::shared_ptr<QSet<QString>> _recoveryRoutesOf(const MediaItem &item);
    void _traceCdnRoute(const QString &stage, const CdnResolvedUrl &resolved);
    QCoro::Task<> _completeStopAndWait();
    QCoro::Task<> _stopBeforeNextRoute();
    QCoro::Task<> _sourceSettled();
    void _releaseSourceSlot();

    // Requests.
    bool _localFileExists(const QString &location) const;
    void _clearPlayStartFlags();
    QCoro::Task<bool> _moveWithinPlayingItem(std::chrono::milliseconds position);

    // The live epoch: raised by every pause, stop and load.
    void _setLiveEpoch(int epoch);

    // Transport and play modes.
    std::chrono::milliseconds _clampSeekTarget(std::chrono::milliseconds target) const;
    QCoro::Task<> _skipTo(bool next);
    QCoro::Task<> _handlePlaybackCompleted();
    int _getRandomIndex();
    void _applyPlayerSpeed();

    // Sleep timer and stop after current.
    void _onSleepTimerExpired();
    QCoro::Task<> _pauseAfterCurrent(AudioSource finished, int index,
                                     std::optional<std::chrono::milliseconds> endPosition,
                                     std::optional<std::chrono::milliseconds> fallbackPosition = std::nullopt);
    // Called first by every transport operation the listener starts: a stop-after-current pause under way gives up.
    void _supersedeStopAfterCurrent();

    // Livestream mode.
    QCoro::Task<bool> _loadLiveUrl(QString url, int epoch);
    void _startLivePlayback(int epoch);
    QCoro::Task<> _runLivePlay(int epoch);
    void _startLiveHeartbeat(const LivestreamBean &live, const LivestreamSourceBean &source);
    void _setUserPausedLivestream(bool paused);
    QCoro::Task<> _resumeLivestream();
    void _exitLivestreamMode();
    // The live branches of pause and stop, after the epoch is raised.
    QCoro::Task<> _pauseLivestream();
    QCoro::Task<> _stopLivestream();

    // Livestream reconnection.
    void _onLivePlaybackError();
    QCoro::Task<> _afterLivePlaybackError(int epoch);
    QCoro::Task<> _scheduleLivestreamReconnect();
    QCoro::Task<> _liveReconnectAttempt(int generation, int epoch);
    void _waitForNetworkThenReconnect(int epoch);
    QCoro::Task<> _checkNetworkBackNow(quint64 token, int epoch);
    void _onNetworkBack(quint64 token, int epoch);
    void _cancelLiveReconnect();
    QCoro::Task<> _giveUpLivestream(QString message);
    void _setLivestreamWaitingForNetwork(bool waiting);

    // Play history.
    QCoro::Task<> _savePlayProgress(MediaItem item, std::chrono::milliseconds position);
    QCoro::Task<> _savePlayStart(MediaItem item);
    QCoro::Task<> _savePlayHistoryForAudio(MediaItem item, std::chrono::milliseconds duration);
    // The forced save when the engine leaves a playing item, then the player's stop.
    QCoro::Task<> _stopCurrentAndSaveProgress();
    QCoro::Task<> _sendForcedSave(qy::ordered_json body, qint64 seconds);

    // Completions.
    void _observeCompletion(bool explicitSeek = false);
    QCoro::Task<> _saveCompletion(MediaItem item, std::chrono::milliseconds duration);
    QCoro::Task<CompletionSendResult> _sendCompletion(PendingCompletion record, QString authorization, int generation);
    QCoro::Task<CompletionSendResult> _resendCompletion(PendingCompletion record);
    // The "Authorization" header the HTTP client sends now; "" when signed out.
    QString _currentAuthorization() const;
    // The guest device id, or "" when none comes within limit.
    static QCoro::Task<QString> _guestDeviceIdWithin(std::chrono::milliseconds limit);
    // Created on first use.
    PendingCompletionQueue &_pendingCompletionQueue();

    std::unique_ptr<IAudioPlayer> _audioPlayer;
    PlaybackMode _playbackMode = PlaybackMode::sequential;
    bool _stopAfterCurrent = false;
    bool _pausingAfterCurrent = false;
    int _stopAfterCurrentIntent = 0;
    std::optional<AudioSource> _pausedAfterCurrentSource;
    QTimer _sleepTimer;
    std::optional<QDateTime> _sleepTimerEndsAt;
    std::optional<SleepTimerOption> _sleepTimerOption;
    double _playbackSpeed = 1.0;
    bool _isSettingSource = false;
    std::optional<SharedResult<>> _sourceSettingCompleter;
    bool _manualMediaItemUpdate = false;
    bool _forceSavePlayStart = false;
    bool _skipPlayStartSaving = false;
    std::optional<LoadingError> _loadingError;
    int _loadGeneration = 0;
    std::optional<QString> _routesFailedItemId;
    std::optional<std::chrono::milliseconds> _routesFailedPosition;
    std::optional<QString> _lastPositionItemId;
    std::chrono::milliseconds _lastPosition{0};
    std::optional<QString> _recoveryItemId;
    std::optional<qint64> _recoveryNetworkEpoch;
    std::shared_ptr<QSet<QString>> _recoveryRoutes = std::make_shared<QSet<QString>>();
    bool _loadAttemptActive = false;
    QHash<QString, CdnResolvedUrl> _resolvedUrls;
    std::optional<QString> _reportedReadyItemId;
    int _playGeneration = 0;
    bool _appDetached = false;
    // Raised by each play the listener starts (an item, a new queue, a livestream): a history restore that began
    // before one leaves the player to it.
    quint64 _listenerPlays = 0;
    bool _userPausedLivestream = false;
    int _liveEpoch = 0;
    SharedResult<> _liveEpochChanged;
    int _livePlaybackEpoch = -1;
    QTimer _loadingErrorClearTimer;
    std::unique_ptr<PlayerErrorGate> _errorGate;
    // The buffering watchdog: when the current stall began, and the timer with what it was armed for.
    std::optional<QDateTime> _bufferingStartedAt;
    QTimer _bufferingTimer;
    std::optional<int> _bufferingTimerEpoch;
    std::optional<QString> _bufferingTimerItemId;
    bool _isLivestreamMode = false;
    std::optional<LivestreamBean> _currentLivestream;
    std::optional<LivestreamSourceBean> _currentLiveSource;
    // Livestream reconnection: when each attempt began (wall time), the decision's generation, the pending
    // attempt and the wait for the network. Timers are replaced, never reused, so a stopped one cannot fire.
    QList<QDateTime> _liveReconnectAttempts;
    int _liveReconnectGeneration = 0;
    std::unique_ptr<QTimer> _liveReconnectTimer;
    std::optional<QMetaObject::Connection> _networkWaitSubscription;
    std::unique_ptr<QTimer> _networkWaitTimer;
    std::optional<quint64> _networkWaitToken;
    quint64 _networkWaitTokens = 0;
    bool _livestreamWaitingForNetwork = false;
    bool _handlingCompletion = false;
    QList<QMetaObject::Connection> _subscriptions;

    // Duplicate guard of the forced save.
    QString _lastSavedEpisodeId;
    int _lastSavedSeconds = 0;
    QDateTime _lastSaveTime;
    PlaybackCompletionTracker _completionTracker;
    QSet<QString> _completionsInFlight; // keys of the records _saveCompletion is sending
    std::unique_ptr<PendingCompletionQueue> _pendingCompletions;

    // Memory of the player-state listener.
    bool _wasPlaying = false;
    std::optional<MediaItem> _lastStarted;
    // Memory of the distinct filters on the player's streams.
    std::optional<std::optional<int>> _lastIndexSeen;
    std::optional<std::variant<std::chrono::milliseconds, PlayerState>> _lastCompletionTrigger;
    std::optional<QList<ConnectivityResult>> _lastConnectivity;
};
