#pragma once

#include "interfaces/media_item.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

// What the player is doing with its current item. "completed": the last item ended (loop off) and
// playback holds at its end until a seek or a new playlist.
enum class AudioProcessingState { idle, loading, buffering, ready, completed };

// Not named toString: QTest's QCOMPARE would find it by argument lookup and fail to build.
QString processingStateName(AudioProcessingState state);

// off: stop after the last item; one: repeat the current item; all: wrap from the last to the first.
enum class LoopMode { off, one, all };

// Why the position jumped: a seek that someone asked for, or the player moving on by itself to the
// next item (or to the start of the same item in loop mode one).
enum class DiscontinuityReason { seek, autoAdvance };

// One playlist entry: where to read it from and the media item it stands for.
struct AudioSource {
    enum class Kind { uri, file };
    Kind kind = Kind::uri;
    QString location; // an http(s) URL or a content location for uri, a path for file
    MediaItem tag;

    static AudioSource uri(const QString &url, const MediaItem &tag) { return {Kind::uri, url, tag}; }
    static AudioSource file(const QString &path, const MediaItem &tag) { return {Kind::file, path, tag}; }

    bool operator==(const AudioSource &) const = default;
};

// The player's values at one moment. updatePosition was the position at updateTime; while the item
// plays, the position moves on from there at the player's speed.
struct PlaybackEvent {
    AudioProcessingState processingState = AudioProcessingState::idle;
    std::chrono::milliseconds updatePosition{0};
    QDateTime updateTime;
    std::chrono::milliseconds bufferedPosition{0};
    std::optional<std::chrono::milliseconds> duration; // none while unknown, and for sources without a length
    std::optional<int> currentIndex;                   // none without a playlist

    bool operator==(const PlaybackEvent &) const = default;
};

// The playing flag is "play was requested": it stays true while loading, buffering and after completion,
// and only pause(), stop() and an error clear it.
struct PlayerState {
    bool playing = false;
    AudioProcessingState processingState = AudioProcessingState::idle;

    bool operator==(const PlayerState &) const = default;
};

struct PositionDiscontinuity {
    DiscontinuityReason reason = DiscontinuityReason::seek;
    PlaybackEvent previousEvent; // the values just before the jump (for autoAdvance: the old index and duration)
    PlaybackEvent event;         // the values just after it
};

// An error of the player: a numeric code and the player's message. Codes: the HTTP status (403, 404, ...)
// when the server answered with an error; kSourceError when an item could not be opened for another reason
// (refused connection, unreadable file, unknown format); kPlaybackError when playback of a loaded item broke
// off (a body cut mid-file); kAudioOutputError when this machine's sound output could not be opened (no device,
// the sound server down), a local failure that says nothing about the source; kInterrupted when a load was
// abandoned by stop() or a newer load.
struct PlayerError {
    static constexpr int kSourceError = 1;
    static constexpr int kPlaybackError = 2;
    static constexpr int kAudioOutputError = 3;
    static constexpr int kInterrupted = 10000000;

    int code = 0;
    QString message;
    std::optional<int> index; // the playlist index the error belongs to, when known

    // The failure is this machine's, not the source's or the network's: another host would fail the same way.
    static bool isLocal(int code) { return code == kAudioOutputError; }
    bool isLocal() const { return isLocal(code); }
    QString toString() const { return QStringLiteral("(%1) %2").arg(code).arg(message); }
};

// Thrown by the player's asynchronous calls. what() is "(code) message".
class PlayerException : public std::runtime_error {
public:
    explicit PlayerException(PlayerError error)
        : std::runtime_error(error.toString().toStdString()), _error(std::move(error)) {}
    const PlayerError &error() const { return _error; }
    int code() const { return _error.code; }
    QString message() const { return _error.message; }

private:
    PlayerError _error;
};

// The load was abandoned: stop() or a newer setAudioSources() came first. Code kInterrupted.
class PlayerInterruptedException : public PlayerException {
public:
    PlayerInterruptedException()
        : PlayerException(PlayerError{PlayerError::kInterrupted, QStringLiteral("Loading interrupted"), {}}) {}
};

// One audio player with a playlist of tagged sources. It loads one item at a time, always paused, and
// moves on by itself at the end of an item according to the loop mode. All calls and signals belong to the
// thread that created the player (the main thread).
class IAudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IAudioPlayer() override;

    // Replaces the playlist and loads the item at initialIndex (at initialPosition when given), paused
    // whatever the playing flag says; the playing flag is kept, so a player that was playing plays the new
    // item once it is loaded. Completes with the item's duration once it is loaded (ready). Fails with
    // PlayerException when the item cannot be loaded (the error is also emitted by errorOccurred), and with
    // PlayerInterruptedException when stop() or another setAudioSources() comes first. An empty list
    // unloads everything (idle) and completes with none.
    virtual QCoro::Task<std::optional<std::chrono::milliseconds>>
    setAudioSources(QList<AudioSource> sources, int initialIndex = 0,
                    std::optional<std::chrono::milliseconds> initialPosition = std::nullopt) = 0;

    // Sets the playing flag and starts playback (at once when the item is ready, once it is when it is
    // loading; a stopped player reloads its current item at the position it had). Completes only when
    // playback next pauses, stops, completes or fails, never when it starts; at once only when there is no
    // playlist or the item has completed (seek back into it first). Throws nothing.
    virtual QCoro::Task<> play() = 0;
    // Clears the playing flag; completes pending play() calls.
    virtual QCoro::Task<> pause() = 0;
    // Clears the playing flag, unloads the item (idle) and fails a pending load with the interrupted
    // error. The playlist, the index and the position stay, so play() can take it up again.
    virtual QCoro::Task<> stop() = 0;
    // Seeks within the current item, or loads the item at index and seeks there (none: its start).
    // Completes once the player has taken the position; the position getter reports it at once.
    // Seeking a completed item leaves the completed state (and plays on when the playing flag is set).
    // Throws PlayerException when there is nothing to seek in or index is outside the playlist.
    virtual QCoro::Task<> seek(std::optional<std::chrono::milliseconds> position,
                               std::optional<int> index = std::nullopt) = 0;
    // Seek to the start of nextIndex()/previousIndex(); nothing when there is none.
    virtual QCoro::Task<> seekToNext() = 0;
    virtual QCoro::Task<> seekToPrevious() = 0;
    virtual QCoro::Task<> setSpeed(double speed) = 0;
    virtual QCoro::Task<> setVolume(double volume) = 0; // 0.0 to 1.0
    virtual QCoro::Task<> setLoopMode(LoopMode mode) = 0;
    // Shuffle mode makes nextIndex()/previousIndex() follow shuffleIndices() instead of the list order.
    virtual QCoro::Task<> setShuffleModeEnabled(bool enabled) = 0;
    // Draws a new shuffle order (the current item first); shuffle mode itself is not changed.
    virtual QCoro::Task<> shuffle() = 0;

    // Current values.
    virtual bool playing() const = 0;
    virtual AudioProcessingState processingState() const = 0;
    virtual PlayerState playerState() const = 0;
    virtual std::chrono::milliseconds position() const = 0;
    virtual std::chrono::milliseconds bufferedPosition() const = 0;
    virtual std::optional<std::chrono::milliseconds> duration() const = 0;
    virtual std::optional<int> currentIndex() const = 0;
    virtual QList<AudioSource> sequence() const = 0;
    virtual std::optional<AudioSource> currentSource() const = 0; // sequence()[currentIndex()]
    virtual PlaybackEvent playbackEvent() const = 0;
    virtual double speed() const = 0;
    virtual double volume() const = 0;
    virtual LoopMode loopMode() const = 0;
    virtual bool shuffleModeEnabled() const = 0;
    virtual QList<int> shuffleIndices() const = 0;
    // Where seekToNext()/seekToPrevious() and the end of the current item lead under the loop mode:
    // the current index in loop mode one, wrapping in loop mode all, none past either end otherwise.
    virtual std::optional<int> nextIndex() const = 0;
    virtual std::optional<int> previousIndex() const = 0;
    bool hasNext() const { return nextIndex().has_value(); }
    bool hasPrevious() const { return previousIndex().has_value(); }

signals:
    // About every 200 ms while the item plays, and at once after a load, a seek and a jump. When an item ends and
    // the player moves on by itself, the item's length comes first (position() reports it meanwhile).
    void positionChanged(std::chrono::milliseconds position);
    void bufferedPositionChanged(std::chrono::milliseconds bufferedPosition);
    // Consecutive repeats are not emitted.
    void durationChanged(std::optional<std::chrono::milliseconds> duration);
    void processingStateChanged(AudioProcessingState state);
    void playingChanged(bool playing);
    // Whenever the playing flag or the processing state changes.
    void playerStateChanged(const PlayerState &state);
    void currentIndexChanged(std::optional<int> index);
    void sequenceChanged(const QList<AudioSource> &sequence);
    // Whenever one of the event's values (other than the moving position) changes, and after seeks.
    void playbackEventChanged(const PlaybackEvent &event);
    void positionDiscontinuity(const PositionDiscontinuity &discontinuity);
    // Every error, those of loads included (the load's task fails with it as well). A load's error comes before its
    // task fails; an error of a playing item comes while the playing flag is still set, which it then clears.
    void errorOccurred(const PlayerError &error);
};

// The audio player plugin: makes players.
class IAudioPlayerFactory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IAudioPlayerFactory() override;

    // A new player, owned by the caller.
    virtual std::unique_ptr<IAudioPlayer> createPlayer() = 0;
};

Q_DECLARE_METATYPE(AudioProcessingState)
Q_DECLARE_METATYPE(PlayerState)
Q_DECLARE_METATYPE(PlaybackEvent)
Q_DECLARE_METATYPE(PositionDiscontinuity)
Q_DECLARE_METATYPE(PlayerError)
