#pragma once

#include "interfaces/audio_player.h"
#include "utils/shared_result.h"

#include <QHash>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>

// An audio player whose every state a test sets by hand: loads that wait until released or fail on request,
// positions, states, index changes and errors on demand, for what a real player cannot be made to do at a chosen
// moment. It keeps the contract of the real one: a load completes ready and paused, a newer load or a stop fails
// a waiting one with the interrupted error, and play() completes at the next pause, stop or completion.
class FakeAudioPlayer : public IAudioPlayer {
    Q_OBJECT
public:
    struct Load {
        QList<AudioSource> sources;
        int index = 0;
    };

    using IAudioPlayer::IAudioPlayer;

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

    bool playing() const override { return _playing; }
    AudioProcessingState processingState() const override { return _state; }
    PlayerState playerState() const override { return {_playing, _state}; }
    std::chrono::milliseconds position() const override { return _position; }
    std::chrono::milliseconds bufferedPosition() const override { return _position; }
    std::optional<std::chrono::milliseconds> duration() const override { return _duration; }
    std::optional<int> currentIndex() const override { return _index; }
    QList<AudioSource> sequence() const override { return _sequence; }
    std::optional<AudioSource> currentSource() const override;
    PlaybackEvent playbackEvent() const override;
    double speed() const override { return _speed; }
    double volume() const override { return _volume; }
    LoopMode loopMode() const override { return _loopMode; }
    bool shuffleModeEnabled() const override { return _shuffleEnabled; }
    QList<int> shuffleIndices() const override;
    std::optional<int> nextIndex() const override;
    std::optional<int> previousIndex() const override;

    // Scripting.
    // While true, loads wait for releaseLoad() or failLoad(); otherwise they complete at once.
    bool holdLoads = false;
    // The duration a completed load reports, by location; defaultDuration for the others.
    QHash<QString, std::chrono::milliseconds> durations;
    std::optional<std::chrono::milliseconds> defaultDuration = std::chrono::minutes(60);
    // Loads of these locations fail at once with the error.
    QHash<QString, PlayerError> failingLocations;
    // Seeks fail with this error while set.
    std::optional<PlayerError> seekError;
    // Positions seeks land on are capped here while set (a stream that cannot go that far).
    std::optional<std::chrono::milliseconds> seekCeiling;
    // While true, a stop leaves a loading player loading (as one still letting go of its load), until
    // setProcessingState() moves it on.
    bool stopLeavesLoading = false;

    bool hasPendingLoad() const { return _pendingLoad.has_value(); }
    void releaseLoad();
    void failLoad(const PlayerError &error);
    // The position as playback moves it on (emits the position).
    void advanceTo(std::chrono::milliseconds position);
    void setProcessingState(AudioProcessingState state);
    // The player moves on to index by itself, as at the end of an item.
    void moveToIndex(std::optional<int> index);
    // The last item ended with loop off.
    void complete();
    void raiseError(const PlayerError &error);

    // What was asked of it.
    QList<Load> loads;
    QList<std::chrono::milliseconds> seeks;
    int playCalls = 0;
    int pauseCalls = 0;
    int stopCalls = 0;

private:
    void _finishLoad();
    void _emitState();
    void _settlePlays();

    bool _playing = false;
    AudioProcessingState _state = AudioProcessingState::idle;
    std::chrono::milliseconds _position{0};
    std::optional<std::chrono::milliseconds> _duration;
    std::optional<int> _index;
    QList<AudioSource> _sequence;
    double _speed = 1.0;
    double _volume = 1.0;
    LoopMode _loopMode = LoopMode::off;
    bool _shuffleEnabled = false;
    std::optional<SharedResult<std::optional<std::chrono::milliseconds>>> _pendingLoad;
    QList<SharedResult<>> _playWaiters;
};

// Makes FakeAudioPlayers and keeps a pointer to the last one made.
class FakeAudioPlayerFactory : public IAudioPlayerFactory {
    Q_OBJECT
public:
    using IAudioPlayerFactory::IAudioPlayerFactory;

    std::unique_ptr<IAudioPlayer> createPlayer() override {
        auto player = std::make_unique<FakeAudioPlayer>();
        last = player.get();
        ++created;
        return player;
    }

    FakeAudioPlayer *last = nullptr;
    int created = 0;
};
