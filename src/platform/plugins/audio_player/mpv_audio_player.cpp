/*
 * Turns playlist commands into commands for a single mpv handle, and turns mpv's events back into
 * state, signals and finished tasks. Commands return or wait on a completion. The outcome arrives
 * later through handleEvent(), which acts on most events at once but leaves the end of a file to
 * onDrained(). _entryId tells events of the present item from those of an earlier one, _loaded
 * says that its file is open, and _seekTarget covers the time until a seek has landed.
 * setAudioSources() has to come before play() and seek(), which need a current index.
 */
#include "mpv_audio_player.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>

#include <mpv/client.h>

#include <coroutine>
#include <cstring>
#include <exception>

Q_LOGGING_CATEGORY(lcAudioPlayer, "qy.audio_player")

using std::chrono::milliseconds;

namespace {

double seconds(milliseconds value) {
    return double(value.count()) / 1000.0;
}
// Rounds to the nearest millisecond by adding half of one before the cast cuts off the fraction:
// 0.0126 s gives 12.6 + 0.5 = 13.1, so 13 ms. This holds for values from zero up.
milliseconds fromSeconds(double value) {
    return milliseconds(qint64(value * 1000.0 + 0.5));
}

} // namespace

MpvAudioPlayer::MpvAudioPlayer(const MpvPlayerOptions &options, QObject *parent) : IAudioPlayer(parent) {
    // Audio only: no video track is played, and embedded cover art does not open a window.
    MpvSession::Options extra{{"video", QStringLiteral("no")}, {"audio-display", QStringLiteral("no")}};
    if (!options.audioOutput.isEmpty())
        extra.emplace_back("ao", options.audioOutput);
    extra.insert(extra.end(), options.moreOptions.begin(), options.moreOptions.end());
    _session = std::make_unique<MpvSession>(extra, options.reconnectDelayMax);
    // These callbacks capture this, so the session must not outlive the player. They are set
    // before the properties are observed, because mpv reports an observed property's first value
    // without waiting for a change.
    _session->onEvent = [this](const mpv_event &event) { handleEvent(event); };
    _session->onDrained = [this] { onDrained(); };
    _session->hasItem = [this] { return _entryId >= 0; };
    // True from the moment mpv has accepted the item until its file is open.
    _session->isOpening = [this] { return _entryId >= 0 && !_loaded; };
    mpv_handle *mpv = _session->handle();
    // The formats asked for here must match the casts in handleEvent(), which tells the properties
    // apart by name; the id 0 carries no meaning.
    mpv_observe_property(mpv, 0, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, 0, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, 0, "duration", MPV_FORMAT_DOUBLE);

    // Five positions a second while playing. The timer is started and stopped by updateTicking(),
    // not here.
    _tick.setInterval(200);
    connect(&_tick, &QTimer::timeout, this, &MpvAudioPlayer::emitPosition);
}

// The session goes first, since its callbacks point into this object. After that a waiting load
// fails as interrupted and waiting play() calls finish, so that no caller is left waiting on a
// player that is gone.
MpvAudioPlayer::~MpvAudioPlayer() {
    _session.reset();
    interruptLoad();
    completePlays();
}

// ---- commands ----

QCoro::Task<std::optional<milliseconds>> MpvAudioPlayer::setAudioSources(QList<AudioSource> sources, int initialIndex,
                                                                         std::optional<milliseconds> initialPosition) {
    // This comes before the index check, so a call with a bad index still interrupts the load
    // before it, but leaves the playlist as it was.
    interruptLoad();
    // With 3 sources the indexes 0 to 2 pass and 3 throws. For an empty list the index is not
    // looked at. The exception reaches the caller when the task is awaited.
    if (!sources.isEmpty() && (initialIndex < 0 || initialIndex >= sources.size()))
        throw PlayerException(PlayerError{PlayerError::kSourceError,
                                          QStringLiteral("index %1 is outside the playlist").arg(initialIndex),
                                          initialIndex});
    const auto oldIndex = _index;
    _sequence = std::move(sources);
    _index = _sequence.isEmpty() ? std::nullopt : std::optional<int>(initialIndex);
    // Needs the new _index, because the current item is put at the front of the shuffled order.
    reshuffle();
    emit sequenceChanged(_sequence);
    // Sent after sequenceChanged, so that a listener can look the index up in the new list. A new
    // playlist that starts at the same index as the old one gives no index signal.
    if (_index != oldIndex)
        emit currentIndexChanged(_index);
    // An empty list clears the player and finishes at once with no duration; there is no event to
    // wait for.
    if (_sequence.isEmpty()) {
        unload();
        _position = milliseconds(0);
        setDuration(std::nullopt);
        setState(AudioProcessingState::idle);
        emitEvent();
        co_return std::nullopt;
    }
    auto completion = std::make_shared<LoadCompletion>();
    // Stored before loadItem(), which can fail before it returns: failLoad() then finds the
    // completion here. Stored afterwards, it would miss that failure and the wait would not end.
    // The local pointer keeps it alive once the member is emptied.
    _pendingLoad = completion;
    loadItem(initialIndex, initialPosition);
    std::optional<milliseconds> duration = co_await *completion;
    co_return duration;
}

// Once it waits, the task lasts as long as the playing does: it finishes when completePlays()
// runs, at a pause, a stop, a failure or the end of the list. Without a current item, or with a
// completed one, it returns straight away.
QCoro::Task<> MpvAudioPlayer::play() {
    if (!_index)
        co_return;
    setPlaying(true);
    if (_state == AudioProcessingState::completed)
        co_return; // nothing left to play until a seek
    // Idle with a current item means stopped or failed, so the item is opened again at the kept
    // position. An awaited load is left to go on.
    if (_state == AudioProcessingState::idle && !_pendingLoad)
        loadItem(*_index, _position);
    applyPause();
    auto completion = std::make_shared<PlayCompletion>();
    _pendingPlays.push_back(completion);
    co_await *completion;
}

QCoro::Task<> MpvAudioPlayer::pause() {
    // The flag has to change first, since applyPause() works out mpv's pause from it.
    setPlaying(false);
    applyPause();
    completePlays();
    co_return;
}

QCoro::Task<> MpvAudioPlayer::stop() {
    interruptLoad();
    // Read before unload(), which clears the seek target and _loaded that position() depends on.
    // Playlist and index stay, so a later play() can go on from here.
    if (_loaded || _entryId >= 0)
        _position = position();
    unload();
    setPlaying(false);
    setState(AudioProcessingState::idle);
    completePlays();
    emitEvent();
    co_return;
}

// A missing position means the start, and a negative one is raised to 0. What happens next depends
// on whether the item changes, is open, is still opening, or is stopped.
QCoro::Task<> MpvAudioPlayer::seek(std::optional<milliseconds> position, std::optional<int> index) {
    if (!_index)
        throw PlayerException(PlayerError{PlayerError::kSourceError, QStringLiteral("nothing to seek in"), {}});
    if (index && (*index < 0 || *index >= _sequence.size()))
        throw PlayerException(PlayerError{PlayerError::kSourceError,
                                          QStringLiteral("index %1 is outside the playlist").arg(*index), *index});
    const milliseconds target = std::max(milliseconds(0), position.value_or(milliseconds(0)));
    // Taken before anything changes, because the discontinuity signal reports both sides of the
    // jump.
    const PlaybackEvent before = playbackEvent();
    // A load that setAudioSources() still waits for is not interrupted here; it takes the outcome
    // of the newly chosen item.
    if (index && *index != *_index) {
        _position = target;
        setIndex(*index);
        loadItem(*index, target);
    } else if (_loaded) {
        // From here position() reports the target, until onPlaybackRestart() clears it. Without
        // it, listeners would see the old position again while mpv is still seeking.
        _seekTarget = target;
        command({QStringLiteral("seek"), QString::number(seconds(target), 'f', 3), QStringLiteral("absolute+exact")});
        // The completed state has to be left before applyPause(), which keeps mpv paused as long
        // as it lasts.
        if (_state == AudioProcessingState::completed)
            setState(_pausedForCache ? AudioProcessingState::buffering : AudioProcessingState::ready);
        applyPause();
    } else if (_entryId >= 0) {
        _seekAfterLoad = target; // still loading: taken once the file is open
        _position = target;
    } else {
        _position = target; // stopped: play() reopens the item there
    }
    emit positionDiscontinuity(PositionDiscontinuity{DiscontinuityReason::seek, before, playbackEvent()});
    emitEvent();
    emitPosition();
    co_return;
}

// Without a next item this does nothing. In loop mode one, nextIndex() is the current item, so
// that item starts again from 0.
QCoro::Task<> MpvAudioPlayer::seekToNext() {
    if (const auto next = nextIndex())
        co_await seek(milliseconds(0), *next);
}

QCoro::Task<> MpvAudioPlayer::seekToPrevious() {
    if (const auto previous = previousIndex())
        co_await seek(milliseconds(0), *previous);
}

QCoro::Task<> MpvAudioPlayer::setSpeed(double speed) {
    if (speed <= 0)
        throw PlayerException(PlayerError{PlayerError::kSourceError, QStringLiteral("speed must be positive"), {}});
    _speed = speed;
    setDouble("speed", speed);
    emitEvent();
    co_return;
}

// Clamped to 0..1 and scaled to mpv's percent: 0.35 is sent as 35, and 1.4 is kept as 1.0 and sent
// as 100.
QCoro::Task<> MpvAudioPlayer::setVolume(double volume) {
    _volume = std::clamp(volume, 0.0, 1.0);
    setDouble("volume", _volume * 100.0);
    co_return;
}

// mpv is not told: nextIndex() and previousIndex() read the mode when the player has to move, so a
// change made while an item plays counts at its end.
QCoro::Task<> MpvAudioPlayer::setLoopMode(LoopMode mode) {
    _loopMode = mode;
    co_return;
}

// Turning it on uses the order made by the last reshuffle(); it does not draw a new one.
QCoro::Task<> MpvAudioPlayer::setShuffleModeEnabled(bool enabled) {
    _shuffleEnabled = enabled;
    co_return;
}

QCoro::Task<> MpvAudioPlayer::shuffle() {
    reshuffle();
    co_return;
}

// ---- values ----

milliseconds MpvAudioPlayer::position() const {
    // The order of these checks matters. A pending seek wins over everything, then a finished item
    // stands at its full duration, and only then is mpv asked. _position is the fallback when
    // nothing is open or mpv has no time yet.
    if (_seekTarget)
        return *_seekTarget;
    if ((_state == AudioProcessingState::completed || _endingItem) && _duration)
        return *_duration;
    if (_loaded) {
        if (const auto pos = doubleProperty("time-pos"))
            return std::max(milliseconds(0), fromSeconds(*pos));
    }
    return _position;
}

milliseconds MpvAudioPlayer::bufferedPosition() const {
    if (!_loaded)
        return milliseconds(0);
    // A local file counts as buffered to its end. For other sources mpv's cache time is used,
    // capped at the duration: 184 s cached of a 180 s item gives 180 s.
    const auto current = currentSource();
    if (current && current->kind == AudioSource::Kind::file && _duration)
        return *_duration;
    if (const auto cached = doubleProperty("demuxer-cache-time")) {
        const auto buffered = fromSeconds(*cached);
        return _duration ? std::min(buffered, *_duration) : buffered;
    }
    return position();
}

std::optional<AudioSource> MpvAudioPlayer::currentSource() const {
    if (!_index || *_index < 0 || *_index >= _sequence.size())
        return std::nullopt;
    return _sequence.at(*_index);
}

// A snapshot of this moment. Code that reports a jump must take the earlier one before it changes
// index, position or state.
PlaybackEvent MpvAudioPlayer::playbackEvent() const {
    PlaybackEvent event;
    event.processingState = _state;
    event.updatePosition = position();
    event.updateTime = QDateTime::currentDateTime();
    event.bufferedPosition = bufferedPosition();
    event.duration = _duration;
    event.currentIndex = _index;
    return event;
}

// The shuffled order is used only when it has as many entries as the playlist; otherwise the items
// go in list order.
QList<int> MpvAudioPlayer::order() const {
    if (_shuffleEnabled && _shuffleIndices.size() == _sequence.size())
        return _shuffleIndices;
    QList<int> plain;
    plain.reserve(_sequence.size());
    for (int i = 0; i < _sequence.size(); ++i)
        plain << i;
    return plain;
}

std::optional<int> MpvAudioPlayer::nextIndex() const {
    if (!_index)
        return std::nullopt;
    if (_loopMode == LoopMode::one)
        return _index;
    const auto list = order();
    // Moves by place in the order, not by index: with the order 2, 0, 1 and item 0 current, the
    // next is 1. After item 1 there is none, or 2 again in loop mode all.
    const auto at = list.indexOf(*_index);
    if (at < 0)
        return std::nullopt;
    if (at + 1 < list.size())
        return list.at(at + 1);
    if (_loopMode == LoopMode::all)
        return list.first();
    return std::nullopt;
}

std::optional<int> MpvAudioPlayer::previousIndex() const {
    if (!_index)
        return std::nullopt;
    if (_loopMode == LoopMode::one)
        return _index;
    const auto list = order();
    // The mirror of nextIndex(): with the order 2, 0, 1, item 0 is preceded by 2, and item 2 by
    // none, or by 1 in loop mode all.
    const auto at = list.indexOf(*_index);
    if (at < 0)
        return std::nullopt;
    if (at > 0)
        return list.at(at - 1);
    if (_loopMode == LoopMode::all)
        return list.last();
    return std::nullopt;
}

// The current item is left out of the draw and then put first, so that the others all still lie
// ahead. With 4 items and item 2 current, 0, 1 and 3 are mixed, giving for example 2, 3, 0, 1.
void MpvAudioPlayer::reshuffle() {
    QList<int> indices;
    for (int i = 0; i < _sequence.size(); ++i)
        if (!_index || i != *_index)
            indices << i;
    auto *random = QRandomGenerator::global();
    // A Fisher-Yates shuffle. The upper bound of bounded() is exclusive, so i + 1 lets an entry
    // stay where it is.
    for (qsizetype i = indices.size() - 1; i > 0; --i)
        indices.swapItemsAt(i, random->bounded(int(i + 1)));
    if (_index && *_index < _sequence.size())
        indices.prepend(*_index);
    _shuffleIndices = indices;
}

// ---- mpv ----

void MpvAudioPlayer::loadItem(int index, std::optional<milliseconds> start) {
    const AudioSource &source = _sequence.at(index);
    // Forgets the previous entry first, so that its late events no longer match _entryId.
    unload();
    _session->beginItem();
    _seekAfterLoad.reset();
    _position = start.value_or(milliseconds(0));
    setDuration(std::nullopt);
    setState(AudioProcessingState::loading);
    // Always opened paused: playback starts when the file is open and play was asked for.
    setFlag("pause", true);

    // The byte arrays must live until the command has been sent, since args only points into them.
    const QByteArray location = source.location.toUtf8();
    QByteArray startOption;
    // A start of 12500 ms becomes "start=12.500". At zero the option is left out, and the argument
    // list then ends at the earlier nullptr.
    if (start && *start > milliseconds(0))
        startOption = "start=" + QByteArray::number(seconds(*start), 'f', 3);
    const char *args[] = {"loadfile", location.constData(), "replace",
                          startOption.isEmpty() ? nullptr : startOption.constData(), nullptr};
    mpv_node result;
    const int rc = mpv_command_ret(_session->handle(), args, &result);
    // mpv refused the command, so no event will follow. The failure is reported before this method
    // returns.
    if (rc < 0) {
        failLoad(PlayerError{PlayerError::kSourceError, QString::fromUtf8(mpv_error_string(rc)), index});
        return;
    }
    // The id of the new playlist entry is what later events are compared with.
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                result.u.list->values[i].format == MPV_FORMAT_INT64)
                _entryId = result.u.list->values[i].u.int64;
        }
    }
    mpv_free_node_contents(&result);
    emitEvent();
    emitPosition();
}

void MpvAudioPlayer::unload() {
    // Remembered before the fields are cleared. They are cleared before the stop command, so that
    // the end event it causes is not taken for the end of the item. State, position, index and a
    // waiting load are left to the caller.
    const bool had = _entryId >= 0 || _loaded;
    _entryId = -1;
    _loaded = false;
    _pausedForCache = false;
    _seekTarget.reset();
    _seekAfterLoad.reset();
    _pendingEndFile.reset();
    _pendingEndReached = false;
    if (had)
        command({QStringLiteral("stop")});
    updateTicking();
}

// Derives mpv's pause from _playing, _loaded and _state, so callers must have set these before.
void MpvAudioPlayer::applyPause() {
    // While the file is still opening it stays paused; onFileLoaded starts it.
    setFlag("pause", !(_playing && _loaded && _state != AudioProcessingState::completed));
    updateTicking();
}

void MpvAudioPlayer::onDrained() {
    // Each pending end is taken out before it is handled, because handling it may load another
    // item. After an end of file _loaded is false or unload() has cleared the second flag, so one
    // end is not judged twice.
    if (const auto end = std::exchange(_pendingEndFile, std::nullopt))
        onEndFile(end->first, end->second);
    if (std::exchange(_pendingEndReached, false) && _loaded && !_seekTarget)
        onEndReached();
}

void MpvAudioPlayer::handleEvent(const mpv_event &event) {
    switch (event.event_id) {
    case MPV_EVENT_START_FILE:
        // The file-loaded event carries no entry id, so the id from the start event is kept to
        // compare there.
        _startedEntryId = static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED:
        if (_entryId >= 0 && _startedEntryId == _entryId)
            onFileLoaded();
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (_entryId >= 0 && end->playlist_entry_id == _entryId)
            _pendingEndFile = std::make_pair(int(end->reason), end->error);
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        if (_loaded)
            onPlaybackRestart();
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        const QLatin1String name(property->name);
        if (name == QLatin1String("eof-reached")) {
            // An end flagged during a seek belongs to the place being left, so it is ignored here;
            // onPlaybackRestart() asks again. The format is checked first because an unavailable
            // property comes without a flag to read.
            if (property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data) && _loaded && !_seekTarget)
                _pendingEndReached = true;
        } else if (name == QLatin1String("paused-for-cache")) {
            _pausedForCache = property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data);
            // Only swaps ready and buffering. A loading, completed or idle player must not be made
            // ready by a change of the cache.
            if (_loaded && (_state == AudioProcessingState::ready || _state == AudioProcessingState::buffering))
                setState(_pausedForCache ? AudioProcessingState::buffering : AudioProcessingState::ready);
            emitEvent();
        } else if (name == QLatin1String("duration")) {
            // Later corrections only; the value at load time is taken in onFileLoaded.
            if (_loaded && _duration && property->format == MPV_FORMAT_DOUBLE) {
                setDuration(fromSeconds(*static_cast<double *>(property->data)));
                emitEvent();
            }
        }
        break;
    }
    default:
        break;
    }
}

void MpvAudioPlayer::onFileLoaded() {
    _loaded = true;
    const auto current = currentSource();
    std::optional<milliseconds> length;
    // A duration of zero or less counts as unknown.
    if (const auto value = doubleProperty("duration"); value && *value > 0)
        length = fromSeconds(*value);
    // A stream that does not say how long it is (no Content-Length) has no duration, whatever the
    // demuxer estimates from its first bytes.
    if (current && current->kind == AudioSource::Kind::uri) {
        int64_t size = -1;
        if (mpv_get_property(_session->handle(), "file-size", MPV_FORMAT_INT64, &size) < 0 || size <= 0)
            length.reset();
    }
    setDuration(length);
    // A seek made while the file was opening is sent now, and its target is reported until mpv
    // gets there.
    if (_seekAfterLoad) {
        _seekTarget = std::exchange(_seekAfterLoad, std::nullopt);
        command(
            {QStringLiteral("seek"), QString::number(seconds(*_seekTarget), 'f', 3), QStringLiteral("absolute+exact")});
    }
    setState(_pausedForCache ? AudioProcessingState::buffering : AudioProcessingState::ready);
    // Needs _loaded and the new state. This is where playback starts when play() was called during
    // the load.
    applyPause();
    emitEvent();
    emitPosition();
    // Resolved last, so the awaiting caller finds the state already published. An item opened by
    // play() or by the move to the next one may have nobody waiting.
    if (auto load = std::exchange(_pendingLoad, nullptr))
        load->resolve(_duration);
}

void MpvAudioPlayer::onEndFile(int reason, int error) {
    if (reason != MPV_END_FILE_REASON_ERROR && reason != MPV_END_FILE_REASON_EOF)
        return; // a stop or a replacement of ours
    // Decides between a failed load and an end during playback, so it is read before being
    // cleared. A file that ends before it was open has failed to load, even when mpv gives no
    // error.
    const bool wasLoaded = _loaded;
    _entryId = -1;
    _loaded = false;
    if (!wasLoaded) {
        failLoad(errorFromLog(reason == MPV_END_FILE_REASON_ERROR ? error : MPV_ERROR_LOADING_FAILED));
        return;
    }
    if (reason == MPV_END_FILE_REASON_ERROR)
        failPlayback(errorFromLog(error));
    else
        onEndReached();
}

void MpvAudioPlayer::onPlaybackRestart() {
    if (!_seekTarget)
        return;
    _seekTarget.reset();
    emitPosition();
    // A seek to (or beyond) the end: mpv may already have flagged the end while the seek was pending.
    if (flagProperty("eof-reached"))
        _pendingEndReached = true;
}

void MpvAudioPlayer::onEndReached() {
    // An item that is already completed must not complete or advance a second time.
    if (_state == AudioProcessingState::completed || !_index)
        return;
    // A stream that broke off early also looks like an end. It is reported as a failure, with the
    // HTTP status when there is one, and the playlist does not move on.
    if (const auto cut = _session->cutShortFailure(position(), _duration)) {
        failPlayback(PlayerError{cut->httpStatus.value_or(PlayerError::kPlaybackError), cut->message, _index});
        return;
    }
    auto next = nextIndex();
    if (next && _duration) {
        // The item's end reaches the position listeners before the player moves on. One of them may take the
        // player over meanwhile (a seek, a stop, another item or playlist); the move is then theirs, not ours.
        const int entry = _entryId;
        // Together with the entry id this shows whether a listener changed the item during the
        // signal.
        const auto index = _index;
        // Makes position() answer with the full duration while listeners run, so one that asks
        // gets the same value as the signal carries.
        _endingItem = true;
        emit positionChanged(*_duration);
        _endingItem = false;
        if (_entryId != entry || _index != index || !_loaded || _seekTarget ||
            _state == AudioProcessingState::completed)
            return;
        // Asked again, because a listener may have changed the loop or shuffle mode.
        next = nextIndex();
    }
    const PlaybackEvent before = [this] {
        PlaybackEvent event = playbackEvent();
        // mpv's last time can fall slightly short of the end, so the event before the jump is set
        // to the full duration.
        if (_duration)
            event.updatePosition = *_duration;
        return event;
    }();
    if (!next) {
        if (_duration)
            _position = *_duration;
        // _playing is left as it is: after a seek out of the completed state, applyPause() lets
        // playback go on without another play().
        setState(AudioProcessingState::completed);
        applyPause();
        emitEvent();
        emitPosition();
        completePlays();
        return;
    }
    // Also the case for a playlist of one item in loop mode all, where the next index is the
    // current one.
    if (*next == *_index && _loaded) {
        // Loop one: back to the start of the open file.
        _seekTarget = milliseconds(0);
        command({QStringLiteral("seek"), QStringLiteral("0"), QStringLiteral("absolute+exact")});
        applyPause();
    } else {
        // Set directly, since setIndex() would emit its signal at once, ahead of the
        // discontinuity.
        _index = *next;
        loadItem(*next, std::nullopt);
    }
    // The jump first, with the event before it, so a listener that holds on to the old item sees it
    // before the index moves.
    emit positionDiscontinuity(PositionDiscontinuity{DiscontinuityReason::autoAdvance, before, playbackEvent()});
    if (before.currentIndex != _index)
        emit currentIndexChanged(_index);
    emitEvent();
    emitPosition();
}

PlayerError MpvAudioPlayer::errorFromLog(int mpvError) const {
    const MpvFailure failure = _session->failureFromLog(mpvError);
    // mpv opens the sound output once the file is open, and ends the file when it cannot: that is this
    // machine's failure, whatever the source said before.
    if (mpvError == MPV_ERROR_AO_INIT_FAILED)
        return PlayerError{PlayerError::kAudioOutputError, failure.message, _index};
    // An HTTP status takes the place of the general source error, so a 404 from the server is
    // reported as 404.
    return PlayerError{failure.httpStatus.value_or(PlayerError::kSourceError), failure.message, _index};
}

void MpvAudioPlayer::failLoad(const PlayerError &error) {
    qCDebug(lcAudioPlayer) << "load failed:" << error.toString();
    unload();
    // Here playing is already off when the error is emitted, unlike in failPlayback(). The signal
    // is the only report of the error when no caller waits for the load.
    setPlaying(false);
    setState(AudioProcessingState::idle);
    emitEvent();
    emit errorOccurred(error);
    completePlays();
    if (auto load = std::exchange(_pendingLoad, nullptr))
        load->fail(std::make_exception_ptr(PlayerException(error)));
}

void MpvAudioPlayer::interruptLoad() {
    // Taken out before the signal, so a listener that starts a new load does not have that one
    // failed here. mpv itself is not touched.
    if (auto load = std::exchange(_pendingLoad, nullptr)) {
        const PlayerInterruptedException interrupted;
        emit errorOccurred(interrupted.error());
        load->fail(std::make_exception_ptr(interrupted));
    }
}

void MpvAudioPlayer::failPlayback(const PlayerError &error) {
    qCDebug(lcAudioPlayer) << "playback failed:" << error.toString();
    // Kept before unload() drops the seek target; a later play() reopens the item at this
    // position.
    _position = position();
    unload();
    setState(AudioProcessingState::idle);
    emitEvent();
    // Emitted while the playing flag still says whether the item was playing: a listener decides by it whether
    // the item should go on elsewhere.
    emit errorOccurred(error);
    setPlaying(false);
    completePlays();
}

void MpvAudioPlayer::completePlays() {
    // The list is emptied first, because a caller that resumes may call play() again and add to
    // it. The value true carries no meaning; play() ignores it.
    auto plays = std::exchange(_pendingPlays, {});
    for (auto &play : plays)
        play->resolve(true);
}

// ---- state publishing ----

void MpvAudioPlayer::setState(AudioProcessingState state) {
    if (_state == state)
        return;
    // The field and the timer change before the signals, so listeners that read the player back
    // see the new state. Setting the same state again emits nothing.
    _state = state;
    updateTicking();
    emit processingStateChanged(state);
    emit playerStateChanged(playerState());
}

void MpvAudioPlayer::setPlaying(bool playing) {
    if (_playing == playing)
        return;
    _playing = playing;
    updateTicking();
    emit playingChanged(playing);
    emit playerStateChanged(playerState());
}

void MpvAudioPlayer::setIndex(std::optional<int> index) {
    if (_index == index)
        return;
    _index = index;
    emit currentIndexChanged(index);
}

void MpvAudioPlayer::setDuration(std::optional<milliseconds> duration) {
    if (_duration == duration)
        return;
    _duration = duration;
    emit durationChanged(duration);
}

void MpvAudioPlayer::emitEvent() {
    emit playbackEventChanged(playbackEvent());
}

void MpvAudioPlayer::emitPosition() {
    emit positionChanged(position());
    const auto buffered = bufferedPosition();
    // Sent only on a change, unlike the position. The initial -1 differs from a real value, so the
    // first one goes out.
    if (buffered != _lastEmittedBuffered) {
        _lastEmittedBuffered = buffered;
        emit bufferedPositionChanged(buffered);
    }
}

void MpvAudioPlayer::updateTicking() {
    // Must run after each change of _playing, _loaded or _state. An active timer is not started
    // again, since that would put off its next tick.
    const bool moving =
        _playing && _loaded && (_state == AudioProcessingState::ready || _state == AudioProcessingState::buffering);
    if (moving && !_tick.isActive())
        _tick.start();
    else if (!moving && _tick.isActive())
        _tick.stop();
}
