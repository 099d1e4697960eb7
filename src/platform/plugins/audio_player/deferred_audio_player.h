#pragma once

#include "interfaces/audio_player.h"

#include <functional>
#include <memory>

// The player that the audio player plugin hands out. The real player behind it (libmpv, with the library that
// holds it) is made once the first screen is up and settled (FirstScreenGate), or by the first setAudioSources()
// when that comes earlier: the engine that owns this player is made during start-up, long before anything plays.
//
// Until then it answers as a new player does: nothing loaded, idle, not playing; speed, volume, loop and shuffle
// mode are kept and handed on. Nothing else needs the real player before a playlist exists: play() and pause()
// have nothing to act on, stop() only reports the idle state, and seek() has nothing to seek in. Once it exists,
// every call goes to it and its signals are this player's.
//
// A real player that cannot be made is a failure of this machine: setAudioSources() reports it as an error of kind
// kAudioOutputError (the load fails with it, and the next load tries again); when the first screen brings it, it
// goes to the engine's handler of uncaught errors. With the first screen already settled when it is made, the real
// player is made at once and a failure throws from the constructor, as the player's own constructor would.
class DeferredAudioPlayer : public IAudioPlayer {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<IAudioPlayer>()>;
    // prepare runs first when the real player is due (it may load what the factory needs on another thread) and
    // calls its argument once the factory may run.
    using Preparation = std::function<void(QObject *context, std::function<void()> ready)>;

    explicit DeferredAudioPlayer(Factory factory, Preparation prepare = {}, QObject *parent = nullptr);
    ~DeferredAudioPlayer() override;

    // Whether the real player has been made.
    bool started() const { return _player != nullptr; }

    QCoro::Task<std::optional<std::chrono::milliseconds>>
    setAudioSources(QList<AudioSource> sources, int initialIndex = 0,
                    std::optional<std::chrono::milliseconds> initialPosition = std::nullopt) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(std::optional<std::chrono::milliseconds> position,
                       std::optional<int> index = std::nullopt) override;
    QCoro::Task<> seekToNext() override;
    QCoro::Task<> seekToPrevious() override;
    QCoro::Task<> setSpeed(double speed) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> setLoopMode(LoopMode mode) override;
    QCoro::Task<> setShuffleModeEnabled(bool enabled) override;
    QCoro::Task<> shuffle() override;

    bool playing() const override;
    AudioProcessingState processingState() const override;
    PlayerState playerState() const override;
    std::chrono::milliseconds position() const override;
    std::chrono::milliseconds bufferedPosition() const override;
    std::optional<std::chrono::milliseconds> duration() const override;
    std::optional<int> currentIndex() const override;
    QList<AudioSource> sequence() const override;
    std::optional<AudioSource> currentSource() const override;
    PlaybackEvent playbackEvent() const override;
    double speed() const override;
    double volume() const override;
    LoopMode loopMode() const override;
    bool shuffleModeEnabled() const override;
    QList<int> shuffleIndices() const override;
    std::optional<int> nextIndex() const override;
    std::optional<int> previousIndex() const override;

private:
    // Makes the real player when there is none yet. Returns the error when it cannot be made.
    std::optional<PlayerError> start();
    // Takes the new real player's signals as its own and hands on what was set before it existed.
    void adopt();
    void startWhenPrepared();

    Factory _factory;
    Preparation _prepare;
    std::unique_ptr<IAudioPlayer> _player;
    // What the player was told before it existed.
    double _speed = 1.0;
    double _volume = 1.0;
    LoopMode _loopMode = LoopMode::off;
    bool _shuffleEnabled = false;
};
