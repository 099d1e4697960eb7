/*
 * Stands in for a real audio player until that one is created. Meanwhile the setters store their
 * values, the getters answer from those or from idle defaults, and most commands do nothing. The
 * real player is made in the constructor if the first screen has settled, otherwise after the gate
 * and the optional preparation, or sooner if setAudioSources() needs it. adopt() then forwards its
 * signals and replays the stored settings, and from there on calls go straight to it.
 */
#include "deferred_audio_player.h"

#include "engine_application.h"
#include "first_screen_gate.h"

#include <QDateTime>

#include <algorithm>

using std::chrono::milliseconds;

namespace {
// A setter of a new player, which completes at once and throws nothing for a value that was taken before.
void settled(QCoro::Task<> task) {
    // The setter has already run when its task arrives here, as QCoro tasks start at the call.
    // Dropping the task also drops any exception held in it, so only values checked beforehand
    // belong here.
    Q_UNUSED(task);
}
} // namespace

DeferredAudioPlayer::DeferredAudioPlayer(Factory factory, Preparation prepare, QObject *parent)
    : IAudioPlayer(parent), _factory(std::move(factory)), _prepare(std::move(prepare)) {
    // With the first screen up and settled (or none to wait for) the player is made now, and a failure is the
    // caller's.
    if (FirstScreenGate::isSettled()) {
        // Called directly rather than through start(), which would turn the exception into a
        // returned error.
        _player = _factory();
        adopt();
        return;
    }
    FirstScreenGate::whenSettled(this, [this] { startWhenPrepared(); });
}

DeferredAudioPlayer::~DeferredAudioPlayer() = default;

// Creates the player if there is none yet and returns the error instead of throwing, so each
// caller can choose how to report it. Repeated calls are harmless: the delayed start and
// setAudioSources() may both come here, and the second finds the player present.
std::optional<PlayerError> DeferredAudioPlayer::start() {
    if (_player)
        return std::nullopt;
    try {
        _player = _factory();
    } catch (const std::exception &e) {
        // When the factory throws, _player stays null, so a later setAudioSources() tries again.
        return PlayerError{PlayerError::kAudioOutputError,
                           QStringLiteral("the player could not be started: ") + QString::fromUtf8(e.what()),
                           std::nullopt};
    }
    adopt();
    return std::nullopt;
}

// Needs _player to be set, and runs once per player, since a second run would connect the signals
// twice and deliver them doubled.
void DeferredAudioPlayer::adopt() {
    IAudioPlayer *player = _player.get();
    // The signals are connected before the settings are replayed, so changes caused by the replay
    // reach listeners too.
    connect(player, &IAudioPlayer::positionChanged, this, &IAudioPlayer::positionChanged);
    connect(player, &IAudioPlayer::bufferedPositionChanged, this, &IAudioPlayer::bufferedPositionChanged);
    connect(player, &IAudioPlayer::durationChanged, this, &IAudioPlayer::durationChanged);
    connect(player, &IAudioPlayer::processingStateChanged, this, &IAudioPlayer::processingStateChanged);
    connect(player, &IAudioPlayer::playingChanged, this, &IAudioPlayer::playingChanged);
    connect(player, &IAudioPlayer::playerStateChanged, this, &IAudioPlayer::playerStateChanged);
    connect(player, &IAudioPlayer::currentIndexChanged, this, &IAudioPlayer::currentIndexChanged);
    connect(player, &IAudioPlayer::sequenceChanged, this, &IAudioPlayer::sequenceChanged);
    connect(player, &IAudioPlayer::playbackEventChanged, this, &IAudioPlayer::playbackEventChanged);
    connect(player, &IAudioPlayer::positionDiscontinuity, this, &IAudioPlayer::positionDiscontinuity);
    connect(player, &IAudioPlayer::errorOccurred, this, &IAudioPlayer::errorOccurred);
    // What was set before it existed.
    if (_speed != 1.0)
        settled(player->setSpeed(_speed));
    // Values equal to the defaults are skipped, which relies on a new player starting with volume
    // 1.0, speed 1.0, no loop and no shuffle.
    if (_volume != 1.0)
        settled(player->setVolume(_volume));
    if (_loopMode != LoopMode::off)
        settled(player->setLoopMode(_loopMode));
    if (_shuffleEnabled)
        settled(player->setShuffleModeEnabled(true));
}

void DeferredAudioPlayer::startWhenPrepared() {
    // setAudioSources() may have created the player while the gate was still closed.
    if (_player)
        return;
    // The player can also appear while the preparation runs; start() checks for that again.
    auto begin = [this] {
        // No caller is waiting at this point, so a failure goes to the application's handler for
        // uncaught errors.
        if (const std::optional<PlayerError> error = start())
            EngineApplication::reportUncaught(error->message);
    };
    if (_prepare)
        _prepare(this, begin);
    else
        begin();
}

// ---- commands ----

QCoro::Task<std::optional<milliseconds>>
DeferredAudioPlayer::setAudioSources(QList<AudioSource> sources, int initialIndex,
                                     std::optional<milliseconds> initialPosition) {
    // The one command that creates the player on demand. A failure is both signalled, for
    // listeners, and thrown, for whoever awaits the call.
    if (const std::optional<PlayerError> error = start()) {
        emit errorOccurred(*error);
        throw PlayerException(*error);
    }
    co_return co_await _player->setAudioSources(std::move(sources), initialIndex, initialPosition);
}

// Without a player the request is not remembered: adopt() replays settings, not a pending play().
QCoro::Task<> DeferredAudioPlayer::play() {
    if (_player)
        co_await _player->play();
}

QCoro::Task<> DeferredAudioPlayer::pause() {
    if (_player)
        co_await _player->pause();
}

QCoro::Task<> DeferredAudioPlayer::stop() {
    if (_player) {
        co_await _player->stop();
        co_return;
    }
    // Listeners still get an event for the stop, built from defaults and the current time.
    emit playbackEventChanged(playbackEvent());
}

QCoro::Task<> DeferredAudioPlayer::seek(std::optional<milliseconds> position, std::optional<int> index) {
    // Unlike play() or pause(), a seek without a player is an error, which the caller sees on
    // awaiting the task.
    if (!_player)
        throw PlayerException(PlayerError{PlayerError::kSourceError, QStringLiteral("nothing to seek in"), {}});
    co_await _player->seek(position, index);
}

QCoro::Task<> DeferredAudioPlayer::seekToNext() {
    if (_player)
        co_await _player->seekToNext();
}

QCoro::Task<> DeferredAudioPlayer::seekToPrevious() {
    if (_player)
        co_await _player->seekToPrevious();
}

QCoro::Task<> DeferredAudioPlayer::setSpeed(double speed) {
    if (_player) {
        co_await _player->setSpeed(speed);
        co_return;
    }
    // Zero and negative speeds must be refused here, because the later replay goes through
    // settled(), where the player's own refusal would be lost.
    if (speed <= 0)
        throw PlayerException(PlayerError{PlayerError::kSourceError, QStringLiteral("speed must be positive"), {}});
    // Stored before the signal, so a listener that reads speed() gets the new value.
    _speed = speed;
    emit playbackEventChanged(playbackEvent());
}

QCoro::Task<> DeferredAudioPlayer::setVolume(double volume) {
    if (_player) {
        co_await _player->setVolume(volume);
        co_return;
    }
    // Out-of-range volumes are limited rather than refused: 1.4 is stored as 1.0, which adopt()
    // then skips as the default, and -0.2 becomes 0.0.
    _volume = std::clamp(volume, 0.0, 1.0);
}

QCoro::Task<> DeferredAudioPlayer::setLoopMode(LoopMode mode) {
    if (_player) {
        co_await _player->setLoopMode(mode);
        co_return;
    }
    // Kept for adopt(), with no signal until the real player exists.
    _loopMode = mode;
}

QCoro::Task<> DeferredAudioPlayer::setShuffleModeEnabled(bool enabled) {
    if (_player) {
        co_await _player->setShuffleModeEnabled(enabled);
        co_return;
    }
    _shuffleEnabled = enabled;
}

QCoro::Task<> DeferredAudioPlayer::shuffle() {
    // Dropped without a player, as there is no sequence to reorder yet.
    if (_player)
        co_await _player->shuffle();
}

// ---- values ----

bool DeferredAudioPlayer::playing() const {
    return _player && _player->playing();
}

AudioProcessingState DeferredAudioPlayer::processingState() const {
    return _player ? _player->processingState() : AudioProcessingState::idle;
}

PlayerState DeferredAudioPlayer::playerState() const {
    return _player ? _player->playerState() : PlayerState{};
}

milliseconds DeferredAudioPlayer::position() const {
    return _player ? _player->position() : milliseconds(0);
}

milliseconds DeferredAudioPlayer::bufferedPosition() const {
    return _player ? _player->bufferedPosition() : milliseconds(0);
}

std::optional<milliseconds> DeferredAudioPlayer::duration() const {
    return _player ? _player->duration() : std::nullopt;
}

std::optional<int> DeferredAudioPlayer::currentIndex() const {
    return _player ? _player->currentIndex() : std::nullopt;
}

QList<AudioSource> DeferredAudioPlayer::sequence() const {
    return _player ? _player->sequence() : QList<AudioSource>();
}

std::optional<AudioSource> DeferredAudioPlayer::currentSource() const {
    return _player ? _player->currentSource() : std::nullopt;
}

PlaybackEvent DeferredAudioPlayer::playbackEvent() const {
    if (_player)
        return _player->playbackEvent();
    PlaybackEvent event;
    // Stamped on each call, so two reads without a player can differ in updateTime.
    event.updateTime = QDateTime::currentDateTime();
    return event;
}

double DeferredAudioPlayer::speed() const {
    // _speed is no longer updated once the player exists, so the player has to be asked first; the
    // same holds for volume, loop mode and shuffle.
    return _player ? _player->speed() : _speed;
}

double DeferredAudioPlayer::volume() const {
    return _player ? _player->volume() : _volume;
}

LoopMode DeferredAudioPlayer::loopMode() const {
    return _player ? _player->loopMode() : _loopMode;
}

bool DeferredAudioPlayer::shuffleModeEnabled() const {
    return _player ? _player->shuffleModeEnabled() : _shuffleEnabled;
}

QList<int> DeferredAudioPlayer::shuffleIndices() const {
    return _player ? _player->shuffleIndices() : QList<int>();
}

std::optional<int> DeferredAudioPlayer::nextIndex() const {
    return _player ? _player->nextIndex() : std::nullopt;
}

std::optional<int> DeferredAudioPlayer::previousIndex() const {
    return _player ? _player->previousIndex() : std::nullopt;
}
