/*
 * Drives one shared player: requests to play, pause, seek and skip become calls on it, and its
 * signals become published state, saved progress and completions. A play request settles the flags
 * and the queue, loads the sources and ends in play(); the player's index, position and state
 * signals then keep the current item up to date. Much of this runs in coroutines that can be
 * overtaken while they wait, so counters such as _playGeneration, _loadGeneration, _liveEpoch and
 * _stopAfterCurrentIntent are raised by newer requests and compared by older ones before they act.
 * Livestreams branch off early in play(), pause() and stop().
 */
#include "audio_player_service.h"
#include "audio_player_service_internal.h"

#include "db/user_data.h"
#include "interfaces/audio_session.h"
#include "interfaces/connectivity.h"
#include "interfaces/package_info.h"
#include "plugin_registry.h"
#include "repository/play_history_repository.h"
#include "service/download_storage_service.h"
#include "service/install_funnel_service.h"
#include "service/player_error_gate.h"
#include "utils/app_clock.h"
#include "utils/app_random.h"
#include "utils/app_utils.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "json/json.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace audio_player_internal {
// Returned by reference to a function-local static, so setStopSettleDelayForBench() can change the
// wait while the program runs. The change lasts until the next call or the end of the process.
milliseconds &stopSettleDelay() {
    static milliseconds delay = 300ms;
    return delay;
}

// A stored exception can be examined only by throwing it again. Callers use the answer to leave
// out the error toast when a load was merely interrupted; a null pointer must not be passed in.
bool isInterruptedLoad(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const PlayerException &e) {
        return e.code() == PlayerError::kInterrupted;
    } catch (...) {
        return false;
    }
}

QString textOf(const std::exception_ptr &error) {
    return LogUtils::errorText(error);
}

// The type is checked before the conversion because toString() would also turn a number into text.
// A missing key gives an invalid variant and so ends as nullopt as well, while an empty string is
// returned as a value.
std::optional<QString> extrasText(const MediaItem &item, const QString &key) {
    const QVariant value = item.extras.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Both parameters are taken by value, because the coroutine can outlive the expression that
// started it and references would then dangle. Since everything thrown is caught here, a save or a
// player command can be started detached without anyone awaiting it, and a failure leaves just a
// log line.
QCoro::Task<> logFailure(QCoro::Task<> task, QString prefix) {
    try {
        co_await std::move(task);
    } catch (...) {
        debugPrint(prefix + LogUtils::errorText(std::current_exception()));
    }
}
} // namespace audio_player_internal

using namespace audio_player_internal;

namespace {
// How long play-start records stay suppressed after a seek or a resumed start has finished, so
// that a playing flag which turns on a little late is not counted as a new start.
constexpr milliseconds kSkipPlayStartHold = 500ms;

QString &creationErrorForTests() {
    static QString error;
    return error;
}

// A reference to the pointer, so that callers can both read and replace the engine. The pointer
// does not own it: resetForTests() clears the slot and the old engine lives on.
AudioPlayerService *&engineSlot() {
    static AudioPlayerService *engine = nullptr;
    return engine;
}

// Two items are of the same episode when their episode ids are equal; two items without one count as the same.
bool sameEpisode(const MediaItem &a, const MediaItem &b) {
    // The item ids are left out of the comparison, because the online copy of an episode and its
    // local file have different ids and must still be recognised as one episode.
    return a.extras.value(kEpisodeIdKey) == b.extras.value(kEpisodeIdKey);
}

// The prefix covers http and https alike. Any other id, including an empty one, is treated as
// local.
bool isOnlineId(const QString &id) {
    return id.startsWith(QLatin1String("http"));
}

} // namespace

QString toString(PlaybackMode mode) {
    switch (mode) {
    case PlaybackMode::sequential:
        return QStringLiteral("sequential");
    case PlaybackMode::shuffle:
        return QStringLiteral("shuffle");
    case PlaybackMode::repeatOne:
        return QStringLiteral("repeatOne");
    }
    // Answers for a value that matches no case, such as an integer cast to the enum; without it
    // the function would end without returning anything.
    return QStringLiteral("sequential");
}

// ---- creation and start-up

void AudioPlayerService::setCreationErrorForTests(const QString &error) {
    creationErrorForTests() = error;
}

void AudioPlayerService::setStopSettleDelayForBench(milliseconds delay) {
    stopSettleDelay() = delay;
}

void AudioPlayerService::resetForTests() {
    AudioPlayerService *old = engineSlot();
    if (!old)
        return;
    // The slot is emptied first, so that the next getInstance() builds a fresh engine whatever the
    // old one still has to finish.
    engineSlot() = nullptr;
    for (const QMetaObject::Connection &connection : std::as_const(old->_subscriptions))
        QObject::disconnect(connection);
    // Many of the player's signals were connected without being listed in _subscriptions, so they
    // need this sweep of their own. The list is needed too, because it also holds connections from
    // the event bus and the connectivity plugin.
    QObject::disconnect(old->_audioPlayer.get(), nullptr, old, nullptr);
    // A retired engine tells no one anything: its late work must not reach listeners of an earlier test.
    QObject::disconnect(old, nullptr, nullptr, nullptr);
    old->attachSession(nullptr);
    old->_loadingErrorClearTimer.stop();
    old->_bufferingTimer.stop();
    old->_sleepTimer.stop();
    if (old->_errorGate)
        old->_errorGate->close();
    // Work of the old engine may still be under way, so it is kept rather than destroyed.
    startDetached(logFailure(old->_audioPlayer->stop(), QStringLiteral("Retired engine stop failed: ")));
}

// The slot is filled before start-up runs, so a call made from within start-up gets the same
// engine instead of creating a second player. A creation error set for tests is looked at first
// and fails the call even when an engine exists.
QCoro::Task<AudioPlayerService *> AudioPlayerService::getInstance() {
    if (!creationErrorForTests().isEmpty())
        throw std::runtime_error(creationErrorForTests().toStdString());
    if (AudioPlayerService *existing = engineSlot())
        co_return existing;
    auto *engine = new AudioPlayerService();
    engineSlot() = engine;
    co_await engine->_initialize();
    co_return engine;
}

// The plugin registry must already hold a player factory, because the player is created in the
// initializer list. The three timers are single-shot and are started on demand; the player's
// signals are not connected until _initialize().
AudioPlayerService::AudioPlayerService()
    : _audioPlayer(PluginRegistry::global().get<IAudioPlayerFactory>().createPlayer()),
      _lastSaveTime(AppClock::instance().now()) {
    _loadingErrorClearTimer.setSingleShot(true);
    connect(&_loadingErrorClearTimer, &QTimer::timeout, this, [this] { clearLoadingError(); });
    _bufferingTimer.setSingleShot(true);
    connect(&_bufferingTimer, &QTimer::timeout, this, &AudioPlayerService::_onBufferingTimeout);
    _sleepTimer.setSingleShot(true);
    connect(&_sleepTimer, &QTimer::timeout, this, &AudioPlayerService::_onSleepTimerExpired);
}

AudioPlayerService::~AudioPlayerService() = default;

// Nothing in the body is awaited, so start-up completes in one go inside getInstance(). Pending
// completions are flushed here, again whenever the network is reported as online, and on a login
// change or a logout.
QCoro::Task<> AudioPlayerService::_initialize() {
    // 1.
    _setupListeners();
    // 2.
    flushPendingCompletions();
    // The plugin is optional: with a null pointer steps 3 and 6 are skipped, and step 5 throws
    // into its own catch and leaves a log line.
    IConnectivity *connectivity =
        PluginRegistry::hasGlobal() ? PluginRegistry::global().find<IConnectivity>() : nullptr;
    // 3.
    if (connectivity) {
        _subscriptions << connect(
            connectivity, &IConnectivity::connectivityChanged, this, [this](const QList<ConnectivityResult> &results) {
                // An empty list counts as offline, because any_of finds nothing in it. A list with
                // "none" and one other value counts as online.
                const bool online =
                    std::any_of(results.begin(), results.end(), [](auto r) { return r != ConnectivityResult::none; });
                if (online)
                    flushPendingCompletions();
            });
    }
    // 4.
    _subscriptions << EventBus::instance().on<LoginStateChangedEvent>(
        this, [this](const LoginStateChangedEvent &) { flushPendingCompletions(); });
    _subscriptions << EventBus::instance().on<LogoutEvent>(this,
                                                           [this](const LogoutEvent &) { flushPendingCompletions(); });
    // 5. The plugin answers at once, so the check needs no waiting.
    try {
        if (!connectivity)
            throw std::runtime_error("no connectivity plugin");
        const QList<ConnectivityResult> results = connectivity->checkConnectivity();
        CdnBaseUrlResolver::instance().onNetworkChanged(_networkSignature(results));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("network signature skipped: ") + QString::fromUtf8(e.what()));
    }
    // 6.
    if (connectivity) {
        _subscriptions << connect(connectivity, &IConnectivity::connectivityChanged, this,
                                  [this](const QList<ConnectivityResult> &results) {
                                      // Repeated reports of the same list are dropped here. The
                                      // start-up check above does not fill _lastConnectivity, so
                                      // the first signal may pass on the signature that the
                                      // resolver has already been given.
                                      if (_lastConnectivity == results)
                                          return;
                                      _lastConnectivity = results;
                                      CdnBaseUrlResolver::instance().onNetworkChanged(_networkSignature(results));
                                  });
    }
    co_return;
}

// The order of the connections is part of the behaviour: Qt calls directly connected slots in the
// order in which they were connected. The end of an item is therefore handled before
// _onPlayerState() sees the state, and both come before the published signals reach outside
// listeners.
void AudioPlayerService::_setupListeners() {
    IAudioPlayer *player = _audioPlayer.get();
    // 1.
    _subscriptions << connect(
        player, &IAudioPlayer::positionDiscontinuity, this, [this](const PositionDiscontinuity &jump) {
            // An automatic move means that the item played to its end. A seek or a skip is a jump
            // as well, but it must not use up the stop-after-current request.
            if (jump.reason != DiscontinuityReason::autoAdvance)
                return;
            if (!_stopAfterCurrent || _isLivestreamMode || _isSettingSource || _manualMediaItemUpdate)
                return;
            // The event from before the jump names the item that has finished, whereas the
            // player's own index may already point to the next one.
            const std::optional<int> index = jump.previousEvent.currentIndex;
            const QList<AudioSource> sequence = _audioPlayer->sequence();
            if (!index || *index < 0 || *index >= sequence.size())
                return;
            const AudioSource &source = sequence.at(*index);
            // The length measured by the player is preferred to the one in the tag. With neither,
            // _pauseAfterCurrent() receives no end and uses the position from before the jump
            // instead.
            const std::optional<milliseconds> duration =
                jump.previousEvent.duration ? jump.previousEvent.duration : source.tag.duration;
            startDetached(_pauseAfterCurrent(source, *index, duration, jump.previousEvent.updatePosition));
        });
    // 2.
    connect(player, &IAudioPlayer::currentIndexChanged, this, &AudioPlayerService::_onCurrentIndex);
    // 3. - 6.
    connect(player, &IAudioPlayer::positionChanged, this, &AudioPlayerService::_onPosition);
    connect(player, &IAudioPlayer::playerStateChanged, this, [this](const PlayerState &state) {
        if (state.processingState != AudioProcessingState::completed)
            return;
        // A livestream has no end: the player ends a cut stream as if it had finished, and that is a lost stream.
        if (_isLivestreamMode) {
            // The epochs differ once a pause or a stop has raised _liveEpoch, so a stream that
            // ends because the listener stopped it is not reported as lost.
            if (_livePlaybackEpoch == _liveEpoch)
                _onLivePlaybackError();
            return;
        }
        // _lastCompletionTrigger holds either a player state or a position. An announcement equal
        // to the last trigger is dropped, while a completed state that follows a position trigger
        // passes and is left to the guards in _handlePlaybackCompleted().
        if (_lastCompletionTrigger && std::holds_alternative<PlayerState>(*_lastCompletionTrigger) &&
            std::get<PlayerState>(*_lastCompletionTrigger) == state)
            return;
        _lastCompletionTrigger = state;
        startDetached(_handlePlaybackCompleted());
    });
    // 7.
    emit playbackModeChanged(_playbackMode);
    // 8.
    startDetached(_registerMediaSession());
    // 9. Playing-flag changes are no playback events, but the controls show them too.
    connect(player, &IAudioPlayer::playbackEventChanged, this, [this](const PlaybackEvent &event) {
        try {
            setPlaybackState(_transformEvent(event));
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("Playback state error: ") + QString::fromUtf8(e.what()));
        }
    });
    connect(player, &IAudioPlayer::playingChanged, this,
            [this](bool) { setPlaybackState(_transformEvent(_audioPlayer->playbackEvent())); });
    // 10.
    if (_errorGate)
        throw std::logic_error("the player's errors are already filtered");
    // Player errors reach _onPlayerError() by way of the gate. resetForTests() closes the gate to
    // silence a retired engine.
    _errorGate = std::make_unique<PlayerErrorGate>(player, [this](const PlayerError &error) { _onPlayerError(error); });
    // 11. and the published stream. A listener before these may change the player while its state is announced
    // (the end of the queue's last item stops it), so that the later announcements arrive here first: each one
    // passes on the player's state as it is now, never the older one it was emitted with, or the controls would
    // end on a stale "playing".
    connect(player, &IAudioPlayer::playerStateChanged, this,
            [this](const PlayerState &) { _onPlayerState(_audioPlayer->playerState()); });

    // The published streams.
    connect(player, &IAudioPlayer::positionChanged, this, &AudioPlayerService::positionChanged);
    connect(player, &IAudioPlayer::durationChanged, this, &AudioPlayerService::durationChanged);
    connect(player, &IAudioPlayer::playerStateChanged, this,
            [this](const PlayerState &) { emit playerStateChanged(_audioPlayer->playerState()); });
}

void AudioPlayerService::_onCurrentIndex(std::optional<int> index) {
    if (_lastIndexSeen && *_lastIndexSeen == index)
        return;
    // The index is remembered before the guards below, so a move made during a manual update or a
    // stop-after-current pause is not published later by a repeated signal. The code that holds
    // those flags publishes the right item itself.
    _lastIndexSeen = index;
    if (_manualMediaItemUpdate || _pausingAfterCurrent)
        return;
    if (!index || *index < 0 || *index >= queue().size())
        return;
    // Loading sources again can announce an index whose episode is already current, for example
    // when a local copy has taken over; the published item is then left as it is.
    const MediaItem &candidate = queue().at(*index);
    if (mediaItem() && sameEpisode(candidate, *mediaItem()))
        return;
    setMediaItem(candidate);
}

void AudioPlayerService::_onPosition(milliseconds position) {
    // 3. The end of a known duration counts as completion, as does the completed state (above). A livestream has
    // no end, whatever length its header claims.
    const std::optional<milliseconds> duration = _audioPlayer->playbackEvent().duration;
    // With a duration of 60000 ms, an update at 59900 does nothing and one at 60000 triggers the
    // completion. A second update at 60000 is taken for a repeat, while one at 60050 triggers
    // again and is left to the guards in _handlePlaybackCompleted(). An unknown or zero duration
    // never triggers here.
    if (!_isLivestreamMode && duration && *duration > 0ms && position >= *duration) {
        const bool repeated = _lastCompletionTrigger && std::holds_alternative<milliseconds>(*_lastCompletionTrigger) &&
                              std::get<milliseconds>(*_lastCompletionTrigger) == position;
        if (!repeated) {
            _lastCompletionTrigger = position;
            startDetached(_handlePlaybackCompleted());
        }
    }
    // 4.
    _observeCompletion();
    // 5.
    if (sleepTimerExpired(_sleepTimerEndsAt, AppClock::instance().now()))
        _onSleepTimerExpired();
    // 6.
    const AudioProcessingState state = _audioPlayer->processingState();
    // In other states, such as loading, the reported position need not be a place the listener
    // reached, so the kept one stays. The item id is stored beside it, so that seek() and other
    // readers can tell which item the position belongs to.
    if (!_pausingAfterCurrent && (state == AudioProcessingState::ready || state == AudioProcessingState::buffering)) {
        _lastPositionItemId = mediaItem() ? std::optional<QString>(mediaItem()->id) : std::nullopt;
        _lastPosition = position;
    }
}

// Steps 2 and 5 find a change of the playing flag by comparing it with _wasPlaying, which is why
// that field is updated last. Step 2 passes the old flag on: a stream that was playing and now is
// not gives true, meaning paused by the user, and the opposite change gives false.
void AudioPlayerService::_onPlayerState(const PlayerState &state) {
    const std::optional<MediaItem> current = mediaItem();
    // 1.
    _handleBufferingState(state);
    // 2.
    if (_isLivestreamMode && _livePlaybackEpoch == _liveEpoch && state.playing != _wasPlaying)
        _setUserPausedLivestream(_wasPlaying);
    // 3. Each item's route success is reported once, until a failure report clears the mark.
    if (state.processingState == AudioProcessingState::ready && current) {
        _routesFailedItemId.reset();
        if (current->id != _reportedReadyItemId) {
            // An item without an entry here has no route to report. It is marked below all the
            // same, so the lookup is not repeated each time the player becomes ready again.
            const auto it = _resolvedUrls.constFind(current->id);
            if (it != _resolvedUrls.constEnd()) {
                try {
                    CdnBaseUrlResolver::instance().report(*it, true);
                } catch (const std::exception &e) {
                    debugPrint(QStringLiteral("cdn report(success) skipped: ") + QString::fromUtf8(e.what()));
                }
            }
            _reportedReadyItemId = current->id;
        }
    }
    // 4.
    if (state.playing && state.processingState == AudioProcessingState::ready && current)
        startDetached(InstallFunnelService::instance().reportFirstPlayIfNeeded());
    // 5.
    if (!_wasPlaying && state.playing && current) {
        // Going from not playing to playing is either a resume or a new start. Pausing and
        // resuming an episode saves no second start, whereas playing it again from the beginning
        // through playMediaItemWithCurrentDuration() sets _forceSavePlayStart and so does save
        // one.
        if (_lastStarted && sameEpisode(*current, *_lastStarted) && !_forceSavePlayStart) {
            // A resume from pause.
            _skipPlayStartSaving = false;
        } else {
            if (_skipPlayStartSaving) {
                // Playback that begins at a given position is not recorded as a new start. The
                // flag is dropped after the hold and not at once, to cover the moments in which
                // the player is still settling.
                AppClock::instance().singleShot(kSkipPlayStartHold, this, [this] { _skipPlayStartSaving = false; });
            } else {
                const MediaItem item = *current;
                // The item is copied and the save is put off to the event loop, so the player's
                // signal can reach its remaining listeners first, and a later change of the
                // current item does not alter what is saved.
                QTimer::singleShot(0, this, [this, item] {
                    startDetached(logFailure(_savePlayStart(item), QStringLiteral("Error saving play start record: ")));
                });
            }
            _lastStarted = current;
            _forceSavePlayStart = false;
        }
    }
    // 6.
    _wasPlaying = state.playing;
}

// The event is not read. Everything comes from the player at the time of the call, which is why
// the listener for the playing flag can use this method as well as the one for playback events.
MediaPlaybackState AudioPlayerService::_transformEvent(const PlaybackEvent &) const {
    MediaPlaybackState state;
    state.processingState = _audioPlayer->processingState();
    state.playing = _audioPlayer->playing();
    state.updatePosition = _audioPlayer->position();
    state.bufferedPosition = _audioPlayer->bufferedPosition();
    state.speed = _audioPlayer->speed();
    // The time belongs to the position and the speed above: a receiver can work out the place
    // between two updates from them. A position of 10 s at speed 1.5 stands at 16 s four seconds
    // later.
    state.updateTime = AppClock::instance().now();
    state.repeatMode = RepeatMode::none;
    state.shuffleMode = ShuffleMode::none;
    state.captioningEnabled = false;
    const MediaControl playOrPause = state.playing ? MediaControl::pause() : MediaControl::play();
    // A livestream offers neither skipping nor seeking, so one button is left. The compact indices
    // are places in the controls list and must change together with it: {0} for one control, {0,
    // 1, 2} for three.
    if (_isLivestreamMode) {
        state.controls = {playOrPause};
        state.compactActionIndices = {0};
        state.systemActions = {MediaAction::play, MediaAction::pause};
    } else {
        state.controls = {MediaControl::skipToPrevious(), playOrPause, MediaControl::skipToNext()};
        state.compactActionIndices = {0, 1, 2};
        state.systemActions = {MediaAction::seek, MediaAction::play, MediaAction::pause, MediaAction::skipToPrevious,
                               MediaAction::skipToNext};
    }
    return state;
}

MediaSessionConfig AudioPlayerService::_sessionConfig() {
    MediaSessionConfig config;
    config.resumeOnClick = true;
    // The package name is optional. Without the plugin, or when it throws, this stays empty and
    // the channel takes the application's name as its id.
    QString appId;
    try {
        if (PluginRegistry::hasGlobal())
            if (auto *info = PluginRegistry::global().find<IPackageInfo>())
                appId = info->packageInfo().packageName;
    } catch (const std::exception &) {
    }
    config.channelId = appId.isEmpty() ? QCoreApplication::applicationName() : appId;
    config.channelName = QStringLiteral("青屿听坊");
    config.channelDescription = QStringLiteral("音频播放控制");
    config.notificationIcon = QStringLiteral("mipmap/ic_launcher");
    config.showNotificationBadge = false;
    config.notificationClickStartsActivity = true;
    config.notificationOngoing = false;
    config.stopForegroundOnPause = true;
    config.fastForwardInterval = 15s;
    config.rewindInterval = 15s;
    config.preloadArtwork = false;
    return config;
}

// Playback does not depend on the media session: a missing plugin or a failed registration ends in
// a log line and the player works on without it.
QCoro::Task<> AudioPlayerService::_registerMediaSession() {
    try {
        IMediaSession *session = PluginRegistry::hasGlobal() ? PluginRegistry::global().find<IMediaSession>() : nullptr;
        if (!session)
            throw std::runtime_error("no media session plugin");
        const MediaSessionConfig config = _sessionConfig();
        // The seek interval and the session are set before the registration is awaited, so both
        // are in place while it is still pending.
        setSeekInterval(config.fastForwardInterval);
        attachSession(session);
        co_await session->registerHandler(sessionHandler(), config);
        debugPrint(QStringLiteral("Media session registered"));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Media session registration failed: ") + QString::fromUtf8(e.what()));
    }
}

// ---- published values

milliseconds AudioPlayerService::currentPosition() const {
    return _audioPlayer->position();
}

bool AudioPlayerService::isPlaying() const {
    return _audioPlayer->playing();
}

PlayerState AudioPlayerService::playerState() const {
    return _audioPlayer->playerState();
}

std::optional<milliseconds> AudioPlayerService::duration() const {
    return _audioPlayer->duration();
}

// ---- connectivity

QCoro::Task<bool> AudioPlayerService::_isOnline() {
    try {
        const QList<ConnectivityResult> results = PluginRegistry::global().get<IConnectivity>().checkConnectivity();
        co_return std::any_of(results.begin(), results.end(), [](auto r) { return r != ConnectivityResult::none; });
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("connectivity check failed, assuming online: ") + QString::fromUtf8(e.what()));
    }
    // A failed check counts as online, so that a broken plugin does not by itself make the
    // application behave as if there were no network.
    co_return true;
}

QString AudioPlayerService::_networkSignature(const QList<ConnectivityResult> &results) {
    QStringList names;
    for (ConnectivityResult result : results)
        names << toString(result);
    // Sorting makes the text independent of the order in which the plugin lists the connections:
    // "a" then "b" and "b" then "a" both give "a,b". Otherwise a mere reordering would look like
    // another network.
    names.sort();
    return names.join(QLatin1Char(','));
}

// ---- the detach guard

void AudioPlayerService::onAppResumed() {
    if (!_appDetached)
        return;
    _appDetached = false;
    debugPrint(QStringLiteral("App resumed after detach, playback allowed again"));
}

QCoro::Task<> AudioPlayerService::stopForAppDetached() {
    _supersedeStopAfterCurrent();
    // The flag is set before the first wait, so that a play request which resumes while the player
    // is being stopped finds playback blocked. It stays set until onAppResumed().
    _appDetached = true;
    debugPrint(QStringLiteral("Stopping AudioPlayerService for app detach (instance kept)"));
    _cancelBufferingWatch();
    if (_isLivestreamMode) {
        // pause() raises the live epoch itself, which is why this branch leaves before the line
        // below that does so.
        co_await pause();
        co_return;
    }
    _setLiveEpoch(_liveEpoch + 1);
    // The place reached is kept as a pause keeps it: a listener who closes the window while an episode plays finds
    // it there on the next start (the album's continue-listening card reads the server's history). The position is
    // read before the player stops, and the save is awaited, so the exit waits for it within its bound.
    const bool wasPlaying = _audioPlayer->playing();
    const std::optional<MediaItem> leaving = mediaItem();
    const std::chrono::milliseconds position = _audioPlayer->position();
    try {
        co_await _audioPlayer->stop();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Error stopping audio player on app detach: ") + QString::fromUtf8(e.what()));
    }
    // An episode that was already paused is not saved again, since pause() saved its place. The
    // item and the position were copied before the stop, as both may have changed by now.
    if (wasPlaying && leaving && !isUpdate) {
        QCoro::Task<> saving =
            logFailure(_savePlayProgress(*leaving, position), QStringLiteral("Error saving play progress: "));
        co_await std::move(saving);
    }
}

bool AudioPlayerService::_playbackBlockedByDetach(const QString &caller) {
    if (!_appDetached)
        return false;
    debugPrint(QStringLiteral("⏹️ ") + caller + QStringLiteral(": app detached, not starting playback"));
    return true;
}

// ---- play requests

void AudioPlayerService::playMediaItem(const MediaItem &item) {
    startDetached(playMediaItemWithCurrentDuration(item));
}

QCoro::Task<> AudioPlayerService::playMediaItemFromSession(MediaItem item) {
    playMediaItem(item);
    co_return;
}

// Decides whether the incoming copy takes the place of the current one. An online item gives way
// to a local file that exists; a local file gives way to an online item only when the file is
// gone. Between two online items the current one stays, and between two different local files the
// incoming one wins if it exists. An empty current id, as when nothing is current, counts as
// local.
bool AudioPlayerService::preferIncomingQueueItem(const QString &currentId, const QString &incomingId,
                                                 const std::function<bool(const QString &)> &exists) {
    const bool currentOnline = isOnlineId(currentId);
    const bool incomingOnline = isOnlineId(incomingId);
    if (currentOnline && !incomingOnline)
        return exists(incomingId);
    if (!currentOnline && incomingOnline)
        return !exists(currentId);
    if (currentOnline && incomingOnline)
        return false;
    if (currentId == incomingId)
        return false;
    return exists(incomingId);
}

bool AudioPlayerService::_localFileExists(const QString &location) const {
    if (location.isEmpty())
        return false;
    // A content location cannot be tested as a file path, and this method cannot wait for a real
    // check, so the last known answer is used and an unknown one counts as present. A play request
    // makes the awaited check later.
    if (DownloadStorageService::isContent(location))
        return DownloadStorageService::instance().cachedExistence(location).value_or(true);
    return QFileInfo(location).isFile();
}

// Needed when a play request fails. A manual-update flag left standing would keep the index
// listener from publishing items, and the other two would suppress or force the record of an
// unrelated later start.
void AudioPlayerService::_clearPlayStartFlags() {
    _manualMediaItemUpdate = false;
    _skipPlayStartSaving = false;
    _forceSavePlayStart = false;
}

// Handles a request for a position in the episode that is already playing by a seek, without
// loading anything. False means that the seek threw; the caller then stops the item and loads it
// afresh.
QCoro::Task<bool> AudioPlayerService::_moveWithinPlayingItem(milliseconds position) {
    _skipPlayStartSaving = true;
    // Waits for a ready player with a known length, at most ten times 100 ms, so about one second.
    // After that the seek is tried whatever the state.
    for (int wait = 0; wait < 10 && !(_audioPlayer->processingState() == AudioProcessingState::ready &&
                                      _audioPlayer->duration().has_value());
         ++wait)
        co_await AppClock::instance().delay(100ms);
    bool seekFailed = false;
    try {
        co_await _audioPlayer->seek(position);
        co_await AppClock::instance().delay(100ms);
        // The result is compared in whole seconds and may be two off. For a target of 90 s, a
        // player standing at 88 is accepted and one standing at 87 gets the seek once more; the
        // second attempt is not checked again.
        if (std::llabs(wholeSeconds(_audioPlayer->position()) - wholeSeconds(position)) > 2) {
            co_await _audioPlayer->seek(position);
            co_await AppClock::instance().delay(100ms);
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Seek within the playing item failed: ") + QString::fromUtf8(e.what()));
        seekFailed = true;
    }
    if (seekFailed) {
        // The flag is cleared here because the caller goes on to a full reload, which sets the
        // play-start flags anew for its own case.
        _skipPlayStartSaving = false;
        co_return false;
    }
    AppClock::instance().singleShot(kSkipPlayStartHold, this, [this] { _skipPlayStartSaving = false; });
    co_return true;
}

// Plays one item within the present queue. If its episode is already playing, a seek or nothing at
// all may be enough; otherwise the running item is saved and stopped, the queue is adjusted, all
// its sources are loaded and play() starts the result. currentDuration is the position to start
// from, with zero or less meaning the beginning. tagIndex is the place at which an episode new to
// the queue is inserted.
QCoro::Task<> AudioPlayerService::playMediaItemWithCurrentDuration(MediaItem item, milliseconds currentDuration,
                                                                   qsizetype tagIndex) {
    ++_listenerPlays;
    const auto exists = [this](const QString &location) { return _localFileExists(location); };
    QList<AudioSource> sources;
    int index = 0;
    std::optional<milliseconds> start;
    std::exception_ptr failure;
    try {
        // 1.
        _supersedeStopAfterCurrent();
        // 2.
        std::optional<milliseconds> keep;
        if (playbackState().playing) {
            const std::optional<MediaItem> current = mediaItem();
            const bool same = current && sameEpisode(*current, item);
            const bool prefer = preferIncomingQueueItem(current ? current->id : QString(), item.id, exists);
            if (same && prefer) {
                // A local copy takes over the online item where it is.
                keep = _audioPlayer->position();
            } else if (same) {
                // Without a position there is nothing to do for an episode that already plays.
                // With one, a seek is tried first, and only when it fails does the request go on
                // to the full reload.
                if (currentDuration <= 0ms)
                    co_return;
                const bool moved = co_await _moveWithinPlayingItem(currentDuration);
                if (moved)
                    co_return;
            }
            co_await _stopCurrentAndSaveProgress();
        }
        // 3.
        _manualMediaItemUpdate = true;
        // 4.
        if (keep)
            start = keep;
        else if (currentDuration > 0ms)
            start = currentDuration;
        // 5.
        if (keep) {
            // There are three kinds of start. With a kept position the episode goes on from its
            // local copy, so neither flag is set. Without a position a start record is forced,
            // even for the episode that was started last. With a requested position the record is
            // skipped.
            _skipPlayStartSaving = false;
            _forceSavePlayStart = false;
        } else if (!start) {
            _forceSavePlayStart = true;
        } else {
            _skipPlayStartSaving = true;
        }
        // 6.
        setMediaItem(item);
        // 7.
        qsizetype found = -1;
        for (qsizetype i = 0; i < queue().size(); ++i) {
            if (sameEpisode(queue().at(i), item)) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            // The queued copy of the episode is exchanged only for a better one, in the sense of
            // preferIncomingQueueItem(). Its place in the queue stays the same, so neighbours and
            // indices are not disturbed.
            if (preferIncomingQueueItem(queue().at(found).id, item.id, exists)) {
                QList<MediaItem> replaced = queue();
                replaced[found] = item;
                setQueue(replaced);
            }
        } else {
            // A tagIndex equal to the queue's size is valid and appends. With three queued items,
            // 0 to 3 are taken as given, while -1 or 5 puts the item at the front.
            found = (tagIndex >= 0 && tagIndex <= queue().size()) ? tagIndex : 0;
            queueInPlace().insert(found, item);
        }
        index = int(found);
        // 8.
        for (const MediaItem &queued : queue())
            sources << _audioSourceFor(queued);
        // 9.
        if (!isOnlineId(item.id)) {
            // This awaited check settles what the cached answer above may have left open. It comes
            // before the load, so a missing file ends the request without new sources reaching the
            // player.
            const bool present = co_await DownloadStorageService::instance().exists(item.id);
            if (!present) {
                AppUtils::instance().showToast(QStringLiteral("音频文件不存在"));
                _clearPlayStartFlags();
                co_return;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // 12.
    if (failure) {
        _clearPlayStartFlags();
        const QString text = textOf(failure);
        // An interrupted request, or one whose error says that something already exists, is only
        // logged; other failures are shown to the listener.
        if (isInterruptedLoad(failure) || text.contains(QLatin1String("already exists")))
            debugPrint(QStringLiteral("Play request ended: ") + text);
        else
            AppUtils::instance().showToast(QStringLiteral("播放音频时出错: ") + text);
        co_return;
    }
    // 10.
    try {
        co_await _safeSetAudioSource(sources, index, start);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A superseded load is no failure to the listener, because a newer load has taken its
        // place, so no toast is shown. The flags are still cleared and play() is not called.
        if (!holds<SourceLoadSuperseded>(failure))
            AppUtils::instance().showToast(QStringLiteral("设置音频源失败: ") + textOf(failure));
        _clearPlayStartFlags();
        co_return;
    }
    // Published a second time, because the current item may have changed during the load. The
    // index listener is let in again only afterwards, so that it cannot replace the item in
    // between.
    setMediaItem(item);
    _manualMediaItemUpdate = false;
    // 11.
    co_await play();
}

// Replaces the whole queue and starts it at startIndex. With an empty list or an index outside it,
// the running item is still stopped and the queue replaced, but nothing is loaded or started.
QCoro::Task<> AudioPlayerService::playNewQueue(QList<MediaItem> items, qsizetype startIndex,
                                               std::optional<milliseconds> initialPosition) {
    ++_listenerPlays;
    std::exception_ptr failure;
    try {
        // 1.
        _supersedeStopAfterCurrent();
        // 2.
        if (playbackState().playing)
            co_await _stopCurrentAndSaveProgress();
        // 3.
        setQueue(items);
        // 4.
        if (!items.isEmpty() && startIndex >= 0 && startIndex < items.size()) {
            setMediaItem(items.at(startIndex));
            QList<AudioSource> sources;
            for (const MediaItem &item : std::as_const(items))
                sources << _audioSourceFor(item);
            // A positive position means going on with an episode, so its start is not recorded
            // again. A position of zero, or none, leaves the record to the rules in
            // _onPlayerState().
            const bool resumes = initialPosition && *initialPosition > 0ms;
            if (resumes)
                _skipPlayStartSaving = true;
            co_await _safeSetAudioSource(sources, int(startIndex), initialPosition);
            co_await play();
            if (resumes)
                AppClock::instance().singleShot(kSkipPlayStartHold, this, [this] { _skipPlayStartSaving = false; });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // 5.
    if (failure && !holds<SourceLoadSuperseded>(failure) && !isInterruptedLoad(failure))
        AppUtils::instance().showToast(QStringLiteral("播放新队列失败: ") + textOf(failure));
}

// The way into playback for both fresh loads and resumes. It may hand over to the livestream or to
// the retry of failed routes, which is why those cases are tested before the player is touched.
// The detach flag is asked at the top and again just before the start, because the application can
// be detached during the waits in between.
QCoro::Task<> AudioPlayerService::play() {
    // 1.
    _supersedeStopAfterCurrent();
    // _pauseAfterCurrent() compares this counter after its waits. A changed value tells it that a
    // newer play request has come and that it must leave the player alone.
    ++_playGeneration;
    // 2.
    if (_playbackBlockedByDetach(QStringLiteral("play")))
        co_return;
    // 3. A dropped or failed livestream is loaded afresh.
    if (_isLivestreamMode && _currentLiveSource && !_audioPlayer->playing()) {
        QCoro::Task<> resumed = _resumeLivestream();
        co_await std::move(resumed);
        co_return;
    }
    // 4. Every route of this item failed: a fresh route chain at its kept position.
    if (!_isLivestreamMode && _routesFailedItemId && mediaItem() && *_routesFailedItemId == mediaItem()->id) {
        // The old error is cleared before the retry, so that an error reported by the retry itself
        // remains visible.
        clearLoadingError();
        co_await retryCurrentAudio();
        co_return;
    }
    std::exception_ptr failure;
    try {
        // 5.
        if (IAudioSession *session =
                PluginRegistry::hasGlobal() ? PluginRegistry::global().find<IAudioSession>() : nullptr) {
            // A failed activation is only logged, and playback is started all the same.
            try {
                co_await session->activate();
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("Audio session activation failed: ") + QString::fromUtf8(e.what()));
            }
        }
        // 6.
        if (!_isLivestreamMode) {
            // An item at its end would finish again at once, so it is rewound first. The position
            // is checked besides the completed state because a stop-after-current pause may leave
            // an item standing at its end: a length of 60000 ms and a position of 60000 ms lead to
            // a seek to zero.
            const std::optional<milliseconds> length = _audioPlayer->duration();
            if (_audioPlayer->processingState() == AudioProcessingState::completed ||
                (length && *length > 0ms && _audioPlayer->position() >= *length))
                co_await _audioPlayer->seek(0ms);
        }
        // 7.
        if (_audioPlayer->sequence().isEmpty() && queue().isEmpty()) {
            AppUtils::instance().showToast(QStringLiteral("没有可播放的音频"));
            co_return;
        }
        // 8.
        if (_playbackBlockedByDetach(QStringLiteral("play")))
            co_return;
        // 9.
        const std::optional<LoadingError> before = _loadingError;
        co_await _audioPlayer->play();
        if (before && _loadingError == before)
            clearLoadingError();
    } catch (...) {
        failure = std::current_exception();
    }
    // 10.
    if (failure)
        AppUtils::instance().showToast(QStringLiteral("播放失败: ") + textOf(failure));
}

QCoro::Task<> AudioPlayerService::cleanPlayOldList() {
    if (playbackState().playing && mediaItem())
        co_await _stopCurrentAndSaveProgress();
    // The list is emptied in place, without a call to setQueue() or a new load, so an index from
    // the player may lie outside it afterwards. The methods that look up an item by that index
    // check the range.
    queueInPlace().clear();
}

qsizetype AudioPlayerService::findPlayTagInQueue(const QString &episodeId) const {
    for (qsizetype i = 0; i < queue().size(); ++i) {
        // The validity check matters for an empty episodeId: an item without the key would convert
        // to an empty text and match it.
        const QVariant value = queue().at(i).extras.value(kEpisodeIdKey);
        if (value.isValid() && value.toString() == episodeId)
            return i;
    }
    return -1;
}

QCoro::Task<> AudioPlayerService::addNewPlayingMediaItem() {
    // The player's index may be missing, or may lie beyond the queue when the queue was changed in
    // place; the current item is left alone then.
    const std::optional<int> index = _audioPlayer->currentIndex();
    if (index && *index >= 0 && *index < queue().size())
        setMediaItem(queue().at(*index));
    co_return;
}

// ---- transport

QCoro::Task<> AudioPlayerService::pause() {
    QCoro::Task<> pausing = pause(false);
    co_await std::move(pausing);
}

QCoro::Task<> AudioPlayerService::pause(bool fromVideoPage) {
    // 1. Also keeps a route failover under way from starting playback afterwards.
    _supersedeStopAfterCurrent();
    _setLiveEpoch(_liveEpoch + 1);
    // 2.
    if (_isLivestreamMode) {
        QCoro::Task<> dropping = _pauseLivestream();
        co_await std::move(dropping);
        co_return;
    }
    // 3.
    if (fromVideoPage) {
        // This variant saves no progress, and when nothing is playing it does nothing at all,
        // instead of turning into play() as step 4 would.
        if (_audioPlayer->playing()) {
            try {
                QCoro::Task<> pausing = _audioPlayer->pause();
                co_await std::move(pausing);
            } catch (...) {
                debugPrint(QStringLiteral("Error pausing audio for the video page: ") +
                           textOf(std::current_exception()));
            }
        }
        co_return;
    }
    // 4. A pause while nothing plays is a play request in disguise (a stale control state).
    if (!_audioPlayer->playing()) {
        AppUtils::instance().showToast(QStringLiteral("检测到错误调用，重定向到 play()"));
        QCoro::Task<> playing = play();
        co_await std::move(playing);
        co_return;
    }
    // 5.
    if (!isUpdate && mediaItem())
        startDetached(logFailure(_savePlayProgress(*mediaItem(), _audioPlayer->position()),
                                 QStringLiteral("Error saving play progress: ")));
    // The save started above was given the position from before the pause and is not awaited, so a
    // slow save does not hold the pause up.
    try {
        QCoro::Task<> pausing = _audioPlayer->pause();
        co_await std::move(pausing);
    } catch (...) {
        debugPrint(QStringLiteral("Error pausing audio player: ") + textOf(std::current_exception()));
    }
}

QCoro::Task<> AudioPlayerService::stop() {
    // 1.
    _supersedeStopAfterCurrent();
    _setLiveEpoch(_liveEpoch + 1);
    // 2.
    if (_isLivestreamMode) {
        QCoro::Task<> stopping = _stopLivestream();
        co_await std::move(stopping);
        co_return;
    }
    // 3. Only a playing item is saved and stopped; the queue and the current item stay. A load under way is not
    // playing yet but would start playback once it completes, so it is ended as well.
    try {
        // A load is ended this way only while nothing plays. When an item is still playing during
        // a load, the other branch applies, so that its progress is saved.
        if (_isSettingSource && !playbackState().playing) {
            QCoro::Task<> stopping = _audioPlayer->stop();
            co_await std::move(stopping);
        } else {
            QCoro::Task<> stopping = _stopCurrentAndSaveProgress();
            co_await std::move(stopping);
        }
    } catch (...) {
        debugPrint(QStringLiteral("Error stopping audio player: ") + textOf(std::current_exception()));
    }
}

QCoro::Task<> AudioPlayerService::seek(milliseconds position) {
    QCoro::Task<> seeking = seek(position, std::nullopt);
    co_await std::move(seeking);
}

// With an expected id, the seek is carried out only if that item is still the player's current
// source, so a position chosen for one episode cannot land in the next. While sources are being
// set the current one is uncertain, and the seek is refused then too. Without an id the seek is
// unconditional.
QCoro::Task<> AudioPlayerService::seek(milliseconds position, std::optional<QString> expectedItemId) {
    // 1.
    if (expectedItemId) {
        const std::optional<AudioSource> source = _audioPlayer->currentSource();
        if (_isSettingSource || !source || source->tag.id.isEmpty() || source->tag.id != *expectedItemId) {
            debugPrint(QStringLiteral("Seek ignored: ") + *expectedItemId + QStringLiteral(" is no longer current"));
            co_return;
        }
    }
    // 2.
    _supersedeStopAfterCurrent();
    // 3. The positions kept for the current item move with it: a retry after every route failed starts there.
    if (mediaItem() && _lastPositionItemId == mediaItem()->id)
        _lastPosition = position;
    if (mediaItem() && _routesFailedItemId == mediaItem()->id)
        _routesFailedPosition = position;
    // 4.
    try {
        QCoro::Task<> seeking = _audioPlayer->seek(position);
        co_await std::move(seeking);
    } catch (...) {
        debugPrint(QStringLiteral("Error seeking: ") + textOf(std::current_exception()));
        // The method ends here after a failed seek, because step 5 would otherwise take a place
        // that was not reached as the end of the episode.
        co_return;
    }
    // 5. A seek to the last second completes the episode at once.
    _observeCompletion(true);
}

QCoro::Task<> AudioPlayerService::skipToNext() {
    QCoro::Task<> moving = _skipTo(true);
    co_await std::move(moving);
}

QCoro::Task<> AudioPlayerService::skipToPrevious() {
    QCoro::Task<> moving = _skipTo(false);
    co_await std::move(moving);
}

// Moves by one item in either direction and starts playback there. The player is started directly
// and not through play(), so the rewind and the audio-session activation found there do not take
// place. The position of the item being left is saved without waiting for the save.
QCoro::Task<> AudioPlayerService::_skipTo(bool next) {
    const QString caller = next ? QStringLiteral("skipToNext") : QStringLiteral("skipToPrevious");
    // 1.
    const qsizetype length = queue().size();
    const std::optional<int> index = _audioPlayer->currentIndex();
    // In a queue of three, next is refused at index 2 and previous at index 0; a queue of one item
    // or none refuses both. The refusal comes before step 2, so a skip that leads nowhere does not
    // disturb a stop-after-current pause under way.
    if (next && (length <= 1 || (index && *index >= length - 1))) {
        AppUtils::instance().showToast(QStringLiteral("已经是最后一首了"));
        co_return;
    }
    if (!next && (length <= 1 || (index && *index < 1))) {
        AppUtils::instance().showToast(QStringLiteral("已经是第一首了"));
        co_return;
    }
    // 2.
    _supersedeStopAfterCurrent();
    // 3.
    if (playbackState().playing && mediaItem())
        startDetached(logFailure(_savePlayProgress(*mediaItem(), _audioPlayer->position()),
                                 QStringLiteral("Error saving play progress: ")));
    // 4.
    ++_playGeneration;
    std::exception_ptr failure;
    try {
        // 5. The move applies to the playlist being set, not to the one it replaces.
        QCoro::Task<> settled = _sourceSettled();
        // The application may be detached during this wait or the move after it, which is why the
        // detach flag is asked before playback starts.
        co_await std::move(settled);
        // 6. In loop mode one the player's next and previous item is the current one: it restarts from zero.
        QCoro::Task<> moving = next ? _audioPlayer->seekToNext() : _audioPlayer->seekToPrevious();
        co_await std::move(moving);
        // 7.
        if (_playbackBlockedByDetach(caller))
            co_return;
        // 8.
        QCoro::Task<> playing = _audioPlayer->play();
        co_await std::move(playing);
    } catch (...) {
        failure = std::current_exception();
    }
    // 9.
    if (failure)
        AppUtils::instance().showToast(
            (next ? QStringLiteral("切换下一首失败: ") : QStringLiteral("切换上一首失败: ")) + textOf(failure));
}

QCoro::Task<> AudioPlayerService::skipForward10s() {
    if (_isLivestreamMode)
        co_return;
    QCoro::Task<> seeking = seek(_clampSeekTarget(_audioPlayer->position() + 10s), std::nullopt);
    co_await std::move(seeking);
}

QCoro::Task<> AudioPlayerService::skipBack10s() {
    if (_isLivestreamMode)
        co_return;
    QCoro::Task<> seeking = seek(_clampSeekTarget(_audioPlayer->position() - 10s), std::nullopt);
    co_await std::move(seeking);
}

milliseconds AudioPlayerService::_clampSeekTarget(milliseconds target) const {
    return clampSkipTarget(target, _audioPlayer->playbackEvent().duration);
}

// For a length of 60 s, ten seconds forward from 55 s ask for 65 and give 60, and ten seconds back
// from 4 s ask for -6 and give 0. With an unknown length the target has no upper limit.
milliseconds clampSkipTarget(milliseconds target, std::optional<milliseconds> length) {
    if (target < 0ms)
        return 0ms;
    if (!length || *length >= target)
        return target;
    return *length;
}

// Goes round from sequential to shuffle to repeat-one and back. _playbackMode changes before the
// first wait, so a second call made meanwhile moves on from the new mode. If the player refuses a
// setting, the new mode stays and is announced all the same.
QCoro::Task<> AudioPlayerService::togglePlaybackMode() {
    // The player's own shuffle mode stays off: moves and the automatic advance always follow queue order.
    try {
        switch (_playbackMode) {
        case PlaybackMode::sequential: {
            AppUtils::instance().showToast(QStringLiteral("随机播放"));
            _playbackMode = PlaybackMode::shuffle;
            QCoro::Task<> reshuffling = _audioPlayer->shuffle();
            co_await std::move(reshuffling);
            // Looping is off because the random jump at the end of an item is made by
            // _handlePlaybackCompleted().
            QCoro::Task<> looping = _audioPlayer->setLoopMode(LoopMode::off);
            co_await std::move(looping);
            break;
        }
        case PlaybackMode::shuffle: {
            AppUtils::instance().showToast(QStringLiteral("单曲循环"));
            _playbackMode = PlaybackMode::repeatOne;
            QCoro::Task<> looping = _audioPlayer->setLoopMode(LoopMode::one);
            co_await std::move(looping);
            break;
        }
        case PlaybackMode::repeatOne: {
            AppUtils::instance().showToast(QStringLiteral("顺序播放"));
            _playbackMode = PlaybackMode::sequential;
            // Loop mode all would carry the player from the last item back to the first.
            // _handlePlaybackCompleted() prevents that by stopping at the end of the queue.
            QCoro::Task<> looping = _audioPlayer->setLoopMode(LoopMode::all);
            co_await std::move(looping);
            break;
        }
        }
    } catch (...) {
        debugPrint(QStringLiteral("Error setting the play mode: ") + textOf(std::current_exception()));
    }
    emit playbackModeChanged(_playbackMode);
}

// One ending can arrive twice, from the position check and from the completed state.
// _handlingCompletion lets one call through at a time and is cleared on each way out after it was
// set, since an instance left marked as busy would ignore all later endings.
QCoro::Task<> AudioPlayerService::_handlePlaybackCompleted() {
    // 1.
    if (_handlingCompletion || _pausingAfterCurrent)
        co_return;
    const std::optional<AudioSource> source = _audioPlayer->currentSource();
    // 2. The stop-after-current pause holds this item at its end.
    if (!_audioPlayer->playing() && _pausedAfterCurrentSource && source == _pausedAfterCurrentSource)
        co_return;
    // 3.
    if (_stopAfterCurrent) {
        const std::optional<int> index = _audioPlayer->currentIndex();
        if (source && index) {
            QCoro::Task<> pausing = _pauseAfterCurrent(*source, *index, _audioPlayer->playbackEvent().duration);
            co_await std::move(pausing);
        }
        co_return;
    }
    // 4.
    _handlingCompletion = true;
    try {
        const std::optional<int> index = _audioPlayer->currentIndex();
        // For an empty queue the comparison is with -1, so any index counts as the last. The stop
        // below compares whole seconds because the position and the tag's length need not agree to
        // the millisecond: 60000 ms and 60400 ms both count as 60 s.
        const bool last = index && *index >= queue().size() - 1;
        const std::optional<MediaItem> current = mediaItem();
        // The end of the queue stops playback, whatever the mode; an item without a duration never stops here.
        if (last && current && current->duration &&
            wholeSeconds(_audioPlayer->position()) == wholeSeconds(*current->duration)) {
            QCoro::Task<> stopping = stop();
            co_await std::move(stopping);
            _handlingCompletion = false;
            co_return;
        }
        switch (_playbackMode) {
        case PlaybackMode::repeatOne:
            // The seek is not awaited, so the busy flag is released without waiting for the player
            // to carry it out.
            startDetached(logFailure(_audioPlayer->seek(0ms), QStringLiteral("Error repeating the item: ")));
            break;
        case PlaybackMode::shuffle: {
            // An empty queue (a livestream ended, or the list was emptied in place) has nothing to jump to. The
            // player refuses an index its playlist lacks; that failure is only logged.
            if (queue().isEmpty()) {
                debugPrint(QStringLiteral("Shuffle jump skipped: the queue is empty"));
                break;
            }
            const int target = _getRandomIndex();
            startDetached(
                logFailure(_audioPlayer->seek(0ms, target), QStringLiteral("Error jumping to a random item: ")));
            QCoro::Task<> publishing = addNewPlayingMediaItem();
            co_await std::move(publishing);
            break;
        }
        case PlaybackMode::sequential:
            break; // the player moves on by itself
        }
    } catch (...) {
        debugPrint(QStringLiteral("Error handling the end of an item: ") + textOf(std::current_exception()));
    }
    _handlingCompletion = false;
}

// The queue must not be empty, which the caller checks: the result runs from 0 to one below the
// size, so five items give 0 to 4 and none would leave nothing to choose from.
int AudioPlayerService::_getRandomIndex() {
    // The current item may come again.
    return int(AppRandom::instance().bounded(quint32(queue().size())));
}

void AudioPlayerService::setPlaybackSpeed(double speed) {
    // The choice is stored and announced even during a livestream, although the player then stays
    // at normal speed.
    _playbackSpeed = speed;
    emit playbackSpeedChanged(speed);
    _applyPlayerSpeed();
}

void AudioPlayerService::_applyPlayerSpeed() {
    // A livestream always plays at normal speed; the chosen speed comes back when livestream mode ends.
    const double speed = _isLivestreamMode ? 1.0 : _playbackSpeed;
    startDetached(logFailure(_audioPlayer->setSpeed(speed), QStringLiteral("⚠️ setSpeed failed: ")));
}

// ---- sleep timer and stop after current

bool sleepTimerExpired(const std::optional<QDateTime> &endsAt, const QDateTime &now) {
    // The comparison is strict: at the end time itself the answer is still false. Without an end
    // time, that is with no timer set, it is false as well.
    return endsAt && now > *endsAt;
}

// The sleep timer and stop-after-current exclude each other, and the one set last wins. Switching
// stop-after-current off does not cancel the sleep timer, so the two methods do not call each
// other in a circle.
void AudioPlayerService::setSleepTimer(milliseconds duration, SleepTimerOption option) {
    // 1.
    _sleepTimer.stop();
    // 2.
    if (_stopAfterCurrent)
        setStopAfterCurrent(false);
    // 3.
    _sleepTimerEndsAt = AppClock::instance().now().addMSecs(duration.count());
    emit sleepTimerEndsAtChanged(_sleepTimerEndsAt);
    // 4.
    AppClock::instance().start(_sleepTimer, duration);
    // 5.
    _sleepTimerOption = option;
}

void AudioPlayerService::cancelSleepTimer() {
    _sleepTimer.stop();
    _sleepTimerEndsAt.reset();
    emit sleepTimerEndsAtChanged(_sleepTimerEndsAt);
    _sleepTimerOption.reset();
}

// The playing check in step 2 is essential: pause() turns into play() when nothing plays, so an
// expiring timer would otherwise start a paused episode. A livestream leaves pause() before that
// redirect and can therefore be paused in any state.
void AudioPlayerService::_onSleepTimerExpired() {
    // 1. The timer and the position check race; the later one finds the end time cleared.
    if (!_sleepTimerEndsAt)
        return;
    // 2.
    if (_audioPlayer->playing() || _isLivestreamMode)
        startDetached(logFailure(pause(), QStringLiteral("Error pausing for the sleep timer: ")));
    // 3.
    cancelSleepTimer();
}

void AudioPlayerService::setStopAfterCurrent(bool value) {
    _stopAfterCurrent = value;
    emit stopAfterCurrentChanged(value);
    if (value)
        cancelSleepTimer();
}

// Pauses at the end of the finished item and, if the player has already gone on to the next one,
// brings it back. Both the jump listener and the completion handler can call this for the same
// ending; the first call uses up the request, so the second returns at once. The arguments are
// copies, as the player's playlist may change during the waits.
QCoro::Task<> AudioPlayerService::_pauseAfterCurrent(AudioSource finished, int index,
                                                     std::optional<milliseconds> endPosition,
                                                     std::optional<milliseconds> fallbackPosition) {
    // 1.
    if (_pausingAfterCurrent || !_stopAfterCurrent)
        co_return;
    // 2. The request is used up.
    const int intent = ++_stopAfterCurrentIntent;
    _pausingAfterCurrent = true;
    _pausedAfterCurrentSource = finished;
    setStopAfterCurrent(false);
    // 3.
    const int playGeneration = _playGeneration;
    const int loadGeneration = _loadGeneration;
    const int liveEpoch = _liveEpoch;
    // Four counters are compared with the values they had at the start. A newer intent, play
    // request, load, or pause or stop changes one of them, and the steps after each wait then no
    // longer touch the player or the current item.
    const auto stillCurrentIntent = [this, intent, playGeneration, loadGeneration, liveEpoch] {
        return _stopAfterCurrentIntent == intent && _playGeneration == playGeneration &&
               _loadGeneration == loadGeneration && _liveEpoch == liveEpoch;
    };
    // 4.
    const milliseconds target = endPosition ? *endPosition : fallbackPosition.value_or(_audioPlayer->position());
    const MediaItem item = finished.tag;
    const bool hasItem = !item.id.isEmpty();
    try {
        // 5. The player may have moved on before a position update reached the threshold: the end counts.
        if (hasItem && endPosition) {
            const QString episodeId = extrasText(item, kEpisodeIdKey).value_or(QString());
            // The tracker is asked first, and the completion is saved only when it answers true.
            // The save is not awaited, so it does not delay the pause.
            if (_completionTracker.observe(episodeId, *endPosition, endPosition, true))
                startDetached(_saveCompletion(item, *endPosition));
        }
        // 6.
        QCoro::Task<> yielding = AppClock::instance().delay(0ms);
        // A delay of zero lets events that are already queued run first. A request from the
        // listener among them changes a counter and is noticed by the check that follows.
        co_await std::move(yielding);
        // 7. - 8.
        if (stillCurrentIntent()) {
            QCoro::Task<> pausing = _audioPlayer->pause();
            co_await std::move(pausing);
            // 9. The finished item stays current, standing at its end, instead of the next one.
            const QList<AudioSource> sequence = _audioPlayer->sequence();
            // The playlist may have been replaced during the pause. The seek goes ahead only if
            // the finished source still stands at this index, since the index alone could lead to
            // a different item.
            if (stillCurrentIntent() && index >= 0 && index < sequence.size() && sequence.at(index) == finished) {
                QCoro::Task<> seeking = _audioPlayer->seek(target, index);
                co_await std::move(seeking);
                // 10. The index listener may have published the next item meanwhile.
                if (stillCurrentIntent() && hasItem)
                    setMediaItem(item);
            }
        }
    } catch (...) {
        debugPrint(QStringLiteral("Error pausing after current episode: ") + textOf(std::current_exception()));
    }
    // 11.
    if (_stopAfterCurrentIntent == intent) {
        // Only the latest intent clears the flag. After a newer one it has either been cleared
        // already by _supersedeStopAfterCurrent() or belongs to another pause.
        _pausingAfterCurrent = false;
        // The intent still holds but a play request, a load or an epoch change came in between.
        // The index listener stood aside meanwhile, so the player's actual item is published here,
        // unless a play request is publishing its own.
        if (!stillCurrentIntent() && !_manualMediaItemUpdate) {
            const std::optional<AudioSource> current = _audioPlayer->currentSource();
            if (current && !current->tag.id.isEmpty())
                setMediaItem(current->tag);
        }
    }
}

// Ends a stop-after-current pause under way when the listener asks for something else; at other
// times it does nothing. Raising the intent makes the waiting _pauseAfterCurrent() fail its next
// check, so it neither pauses nor seeks over the newer request.
void AudioPlayerService::_supersedeStopAfterCurrent() {
    // 1. A held _pausedAfterCurrentSource stays until the next stop-after-current pause.
    if (!_pausingAfterCurrent)
        return;
    // 2.
    ++_stopAfterCurrentIntent;
    _pausingAfterCurrent = false;
    _pausedAfterCurrentSource.reset();
    // 3. The index listener stood aside during the pause: the current item follows the player again.
    const std::optional<int> index = _audioPlayer->currentIndex();
    const QList<AudioSource> sequence = _audioPlayer->sequence();
    if (index && *index >= 0 && *index < sequence.size() && !sequence.at(*index).tag.id.isEmpty() &&
        !_manualMediaItemUpdate) {
        const MediaItem item = sequence.at(*index).tag;
        setMediaItem(item);
        // _onPosition() keeps no positions during such a pause, so the kept place is brought over
        // to the current item here instead of staying with the finished one.
        _lastPositionItemId = item.id;
        _lastPosition = _audioPlayer->position();
    }
}

void AudioPlayerService::_setLiveEpoch(int epoch) {
    _liveEpoch = epoch;
    // The new epoch and a fresh result are in place before the old result is resolved. Code woken
    // by setValue() therefore sees the new epoch, and if it waits again it waits for the next
    // change and not on a result that is already done.
    const SharedResult<> changed = _liveEpochChanged;
    _liveEpochChanged = SharedResult<>();
    changed.setValue();
}
