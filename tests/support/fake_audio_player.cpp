/*
 * Imitates a player without sound or a clock: calls change a few fields and emit the matching
 * signals, and the position moves only when a call moves it. A load waits in _pendingLoad until
 * releaseLoad() or failLoad() settles it, which happens at once unless loads are held, and a newer
 * load or stop() interrupts it. In the same way play() stays pending until pause(), stop() or
 * complete() settles its waiters.
 */
#include "fake_audio_player.h"

#include <QDateTime>

using std::chrono::milliseconds;

QCoro::Task<std::optional<milliseconds>> FakeAudioPlayer::setAudioSources(QList<AudioSource> sources, int initialIndex,
                                                                          std::optional<milliseconds> initialPosition) {
    // The earlier caller gets an interruption error. The member is cleared before setError(), so a
    // waiter that resumes there and loads again would not have its new load wiped.
    if (_pendingLoad) {
        const auto interrupted = *_pendingLoad;
        _pendingLoad.reset();
        interrupted.setError(std::make_exception_ptr(PlayerInterruptedException()));
    }
    loads << Load{sources, initialIndex};
    _sequence = sources;
    emit sequenceChanged(_sequence);
    // The index is stored unchecked, which is why currentSource() tests the range.
    _index = sources.isEmpty() ? std::nullopt : std::optional<int>(initialIndex);
    emit currentIndexChanged(_index);
    _position = initialPosition.value_or(milliseconds(0));
    // The old duration goes at once, and the new one appears only when the load is released.
    _duration.reset();
    emit durationChanged(_duration);
    // An empty list ends idle without a pending load, so there is nothing to release.
    if (sources.isEmpty()) {
        _state = AudioProcessingState::idle;
        _emitState();
        co_return std::nullopt;
    }
    _state = AudioProcessingState::loading;
    _emitState();
    const SharedResult<std::optional<milliseconds>> pending;
    // Both copies share one result. The local one is needed because releasing or failing clears
    // the member before the await below.
    _pendingLoad = pending;
    const QString location = sources.value(initialIndex).location;
    // A listed failure wins over holdLoads, so such a load fails at once even while loads are
    // held.
    if (failingLocations.contains(location))
        failLoad(failingLocations.value(location));
    else if (!holdLoads)
        releaseLoad();
    co_return co_await pending.result();
}

void FakeAudioPlayer::releaseLoad() {
    if (!_pendingLoad)
        return;
    const auto pending = *_pendingLoad;
    _pendingLoad.reset();
    // Looks at the current index and not the one loaded, since a seek may have moved it while the
    // load was held. A location without an entry in durations gets defaultDuration.
    const QString location = _index ? _sequence.value(*_index).location : QString();
    _duration = durations.contains(location) ? std::optional<milliseconds>(durations.value(location)) : defaultDuration;
    emit durationChanged(_duration);
    _state = AudioProcessingState::ready;
    _emitState();
    emit positionChanged(_position);
    // Settled last, so the awaiting caller finds the player already ready with its duration known.
    pending.setValue(_duration);
}

void FakeAudioPlayer::failLoad(const PlayerError &error) {
    if (!_pendingLoad)
        return;
    const auto pending = *_pendingLoad;
    _pendingLoad.reset();
    _state = AudioProcessingState::idle;
    // Cleared without playingChanged; listeners learn of it through playerStateChanged. Pending
    // play() calls keep waiting.
    _playing = false;
    _emitState();
    emit errorOccurred(error);
    pending.setError(std::make_exception_ptr(PlayerException(error)));
}

// Calling it while already playing emits nothing but still adds a waiter, so each call ends only
// when playback is settled.
QCoro::Task<> FakeAudioPlayer::play() {
    ++playCalls;
    const SharedResult<> done;
    _playWaiters << done;
    if (!_playing) {
        _playing = true;
        emit playingChanged(true);
        _emitState();
    }
    co_await done.result();
}

QCoro::Task<> FakeAudioPlayer::pause() {
    ++pauseCalls;
    if (_playing) {
        _playing = false;
        emit playingChanged(false);
        _emitState();
    }
    // Runs even when nothing was playing, because a failed load can leave waiters behind.
    _settlePlays();
    co_return;
}

QCoro::Task<> FakeAudioPlayer::stop() {
    ++stopCalls;
    if (_pendingLoad) {
        const auto interrupted = *_pendingLoad;
        _pendingLoad.reset();
        interrupted.setError(std::make_exception_ptr(PlayerInterruptedException()));
    }
    const bool wasPlaying = _playing;
    _playing = false;
    if (wasPlaying)
        emit playingChanged(false);
    // With stopLeavesLoading set, a stop during a load still interrupts it but keeps reporting
    // loading. The playlist, index and position are kept in either case.
    if (!(stopLeavesLoading && _state == AudioProcessingState::loading))
        _state = AudioProcessingState::idle;
    _emitState();
    _settlePlays();
    co_return;
}

// The checks throw before anything changes, so a refused seek leaves no trace in seeks or in the
// signals.
QCoro::Task<> FakeAudioPlayer::seek(std::optional<milliseconds> position, std::optional<int> index) {
    if (seekError)
        throw PlayerException(*seekError);
    if (_sequence.isEmpty())
        throw PlayerException(PlayerError{PlayerError::kSourceError, QStringLiteral("nothing to seek in"), {}});
    if (index && *index != _index) {
        if (*index < 0 || *index >= _sequence.size())
            throw PlayerException(PlayerError{PlayerError::kSourceError, QStringLiteral("index out of range"), {}});
        _index = *index;
        emit currentIndexChanged(_index);
    }
    milliseconds target = position.value_or(milliseconds(0));
    if (seekCeiling)
        target = std::min(target, *seekCeiling);
    // Records the position asked for, not the one reached: with a ceiling of 60 s, a seek to 90 s
    // is kept here as 90 s while the position becomes 60 s.
    seeks << position.value_or(milliseconds(0));
    const PlaybackEvent before = playbackEvent();
    _position = target;
    // Seeking out of a completed item makes it ready again; the playing flag is not touched.
    if (_state == AudioProcessingState::completed) {
        _state = AudioProcessingState::ready;
        _emitState();
    }
    emit positionDiscontinuity(PositionDiscontinuity{DiscontinuityReason::seek, before, playbackEvent()});
    emit positionChanged(_position);
    emit playbackEventChanged(playbackEvent());
    co_return;
}

// Without a next item this ends quietly. With LoopMode::one the next index is the current one, so
// the item restarts.
QCoro::Task<> FakeAudioPlayer::seekToNext() {
    if (const auto next = nextIndex())
        co_await seek(milliseconds(0), *next);
}

QCoro::Task<> FakeAudioPlayer::seekToPrevious() {
    if (const auto previous = previousIndex())
        co_await seek(milliseconds(0), *previous);
}

QCoro::Task<> FakeAudioPlayer::setSpeed(double speed) {
    _speed = speed;
    emit playbackEventChanged(playbackEvent());
    co_return;
}

QCoro::Task<> FakeAudioPlayer::setVolume(double volume) {
    _volume = volume;
    co_return;
}

// Affects nextIndex() and previousIndex() only; complete() does not loop by itself.
QCoro::Task<> FakeAudioPlayer::setLoopMode(LoopMode mode) {
    _loopMode = mode;
    co_return;
}

// The flag is stored but the order stays: shuffleIndices() gives 0, 1, 2 for three items either
// way.
QCoro::Task<> FakeAudioPlayer::setShuffleModeEnabled(bool enabled) {
    _shuffleEnabled = enabled;
    co_return;
}

QCoro::Task<> FakeAudioPlayer::shuffle() {
    co_return;
}

std::optional<AudioSource> FakeAudioPlayer::currentSource() const {
    if (!_index || *_index < 0 || *_index >= _sequence.size())
        return std::nullopt;
    return _sequence.at(*_index);
}

PlaybackEvent FakeAudioPlayer::playbackEvent() const {
    PlaybackEvent event;
    event.processingState = _state;
    event.updatePosition = _position;
    event.updateTime = QDateTime::currentDateTimeUtc();
    event.bufferedPosition = _position;
    event.duration = _duration;
    event.currentIndex = _index;
    return event;
}

QList<int> FakeAudioPlayer::shuffleIndices() const {
    QList<int> indices;
    for (int i = 0; i < _sequence.size(); ++i)
        indices << i;
    return indices;
}

// From index 2 of three items: none without looping, 0 with LoopMode::all, 2 with LoopMode::one.
std::optional<int> FakeAudioPlayer::nextIndex() const {
    if (!_index)
        return std::nullopt;
    if (_loopMode == LoopMode::one)
        return _index;
    if (*_index + 1 < _sequence.size())
        return *_index + 1;
    if (_loopMode == LoopMode::all && !_sequence.isEmpty())
        return 0;
    return std::nullopt;
}

std::optional<int> FakeAudioPlayer::previousIndex() const {
    if (!_index)
        return std::nullopt;
    if (_loopMode == LoopMode::one)
        return _index;
    if (*_index > 0)
        return *_index - 1;
    if (_loopMode == LoopMode::all && !_sequence.isEmpty())
        return int(_sequence.size()) - 1;
    return std::nullopt;
}

// Emits positionChanged alone, with no playback event and no check against the duration.
void FakeAudioPlayer::advanceTo(milliseconds position) {
    _position = position;
    emit positionChanged(_position);
}

void FakeAudioPlayer::setProcessingState(AudioProcessingState state) {
    _state = state;
    _emitState();
}

void FakeAudioPlayer::moveToIndex(std::optional<int> index) {
    // Captured before the fields change, so the discontinuity carries both the old and the new
    // item.
    const PlaybackEvent before = playbackEvent();
    _index = index;
    _position = milliseconds(0);
    emit positionDiscontinuity(PositionDiscontinuity{DiscontinuityReason::autoAdvance, before, playbackEvent()});
    emit currentIndexChanged(_index);
    emit playbackEventChanged(playbackEvent());
}

// Jumps to the end when the duration is known, without positionChanged. The playing flag stays as
// it was, although pending play() calls finish.
void FakeAudioPlayer::complete() {
    if (_duration)
        _position = *_duration;
    _state = AudioProcessingState::completed;
    _emitState();
    _settlePlays();
}

// Only signals; unlike failLoad(), it leaves the state and a pending load alone.
void FakeAudioPlayer::raiseError(const PlayerError &error) {
    emit errorOccurred(error);
}

void FakeAudioPlayer::_emitState() {
    emit processingStateChanged(_state);
    emit playerStateChanged(playerState());
    emit playbackEventChanged(playbackEvent());
}

void FakeAudioPlayer::_settlePlays() {
    // The list is emptied first, so a play() made by a resumed waiter joins a new list and is not
    // settled here.
    const QList<SharedResult<>> waiters = std::exchange(_playWaiters, {});
    for (const SharedResult<> &waiter : waiters)
        waiter.setValue();
}
