#pragma once

#include "interfaces/audio_player.h"
#include "one_shot.h"
#include "plugins/mpv/mpv_session.h"

#include <QTimer>

#include <memory>
#include <vector>

struct mpv_event;

struct MpvPlayerOptions {
    // mpv's audio output driver ("null" plays silently at real speed); empty: mpv's own choice.
    QString audioOutput;
    // ffmpeg's reconnects of a broken HTTP body pause 0, 1, 3, 7, ... seconds and give up past this cap.
    std::chrono::seconds reconnectDelayMax{7};
    // Further mpv options, as name and value (the tests point the "pcm" output at a file with "ao-pcm-file").
    MpvSession::Options moreOptions;
};

// The audio player on libmpv. mpv holds one file at a time: the playlist, its order and the moving on
// at the end of an item are ours, so a failed item fails its load instead of being skipped, and every
// jump is reported. Events come from the shared libmpv session, on this object's thread.
class MpvAudioPlayer : public IAudioPlayer {
    Q_OBJECT
public:
    // Throws std::runtime_error when libmpv cannot be started.
    explicit MpvAudioPlayer(const MpvPlayerOptions &options, QObject *parent = nullptr);
    ~MpvAudioPlayer() override;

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
    std::chrono::milliseconds position() const override;
    std::chrono::milliseconds bufferedPosition() const override;
    std::optional<std::chrono::milliseconds> duration() const override { return _duration; }
    std::optional<int> currentIndex() const override { return _index; }
    QList<AudioSource> sequence() const override { return _sequence; }
    std::optional<AudioSource> currentSource() const override;
    PlaybackEvent playbackEvent() const override;
    double speed() const override { return _speed; }
    double volume() const override { return _volume; }
    LoopMode loopMode() const override { return _loopMode; }
    bool shuffleModeEnabled() const override { return _shuffleEnabled; }
    QList<int> shuffleIndices() const override { return _shuffleIndices; }
    std::optional<int> nextIndex() const override;
    std::optional<int> previousIndex() const override;

private:
    using LoadCompletion = OneShot<std::optional<std::chrono::milliseconds>>;
    using PlayCompletion = OneShot<bool>;

    void onDrained();
    void handleEvent(const mpv_event &event);
    void onFileLoaded();
    void onEndFile(int reason, int error);
    void onEndReached();
    void onPlaybackRestart();

    // Starts loading the item at index in mpv, paused; the load's outcome arrives as events.
    void loadItem(int index, std::optional<std::chrono::milliseconds> start);
    void unload();
    void failLoad(const PlayerError &error);
    void interruptLoad();
    void failPlayback(const PlayerError &error);
    void completePlays();
    PlayerError errorFromLog(int mpvError) const;

    void setState(AudioProcessingState state);
    void setPlaying(bool playing);
    void setIndex(std::optional<int> index);
    void setDuration(std::optional<std::chrono::milliseconds> duration);
    void emitEvent();
    void emitPosition();
    void updateTicking();
    void applyPause();
    QList<int> order() const;
    void reshuffle();

    bool command(const QStringList &args) { return _session->command(args); }
    std::optional<double> doubleProperty(const char *name) const { return _session->doubleProperty(name); }
    bool flagProperty(const char *name) const { return _session->flagProperty(name); }
    void setFlag(const char *name, bool value) { _session->setFlag(name, value); }
    void setDouble(const char *name, double value) { _session->setDouble(name, value); }

    std::unique_ptr<MpvSession> _session;
    QTimer _tick;

    QList<AudioSource> _sequence;
    std::optional<int> _index;
    LoopMode _loopMode = LoopMode::off;
    bool _endingItem = false; // the end of an item is being announced before the player moves on
    bool _shuffleEnabled = false;
    QList<int> _shuffleIndices;

    bool _playing = false;
    AudioProcessingState _state = AudioProcessingState::idle;
    double _speed = 1.0;
    double _volume = 1.0;
    std::optional<std::chrono::milliseconds> _duration;
    std::chrono::milliseconds _position{0};               // the position while nothing is loaded, and the last one seen
    std::optional<std::chrono::milliseconds> _seekTarget; // reported until mpv has taken the seek
    std::chrono::milliseconds _lastEmittedBuffered{-1};

    // The mpv playlist entry that belongs to the item now loading or loaded; -1 for none.
    qint64 _entryId = -1;
    qint64 _startedEntryId = -1;
    bool _loaded = false;
    bool _pausedForCache = false;
    std::optional<std::chrono::milliseconds> _seekAfterLoad;
    // Ends seen in the current batch of events, judged once the batch (and mpv's log) is drained.
    std::optional<std::pair<int, int>> _pendingEndFile;
    bool _pendingEndReached = false;

    std::shared_ptr<LoadCompletion> _pendingLoad;
    std::vector<std::shared_ptr<PlayCompletion>> _pendingPlays;
};
