#pragma once

#include "interfaces/audio_player.h"
#include "interfaces/media_item.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

// What the system's now-playing controls can ask for.
enum class MediaAction { stop, pause, play, rewind, skipToPrevious, skipToNext, fastForward, seek, playMediaItem };

inline size_t qHash(MediaAction action, size_t seed = 0) noexcept {
    return ::qHash(int(action), seed);
}

// A headset or media-key click: media = one click, next = a double click, previous = a triple click.
enum class MediaButton { media, next, previous };

enum class RepeatMode { none, one, all, group };
enum class ShuffleMode { none, all, group };

// One button of the system's controls.
struct MediaControl {
    QString label; // "Play", "Pause", "Previous", "Next"
    MediaAction action = MediaAction::play;

    static MediaControl play() { return {QStringLiteral("Play"), MediaAction::play}; }
    static MediaControl pause() { return {QStringLiteral("Pause"), MediaAction::pause}; }
    static MediaControl skipToPrevious() { return {QStringLiteral("Previous"), MediaAction::skipToPrevious}; }
    static MediaControl skipToNext() { return {QStringLiteral("Next"), MediaAction::skipToNext}; }

    bool operator==(const MediaControl &) const = default;
};

// The playback state shown by the system's controls. The position moves on from updatePosition at
// updateTime by speed while playing is true and the state is ready.
struct MediaPlaybackState {
    AudioProcessingState processingState = AudioProcessingState::idle;
    bool playing = false;
    QList<MediaControl> controls;
    QList<int> compactActionIndices;
    QSet<MediaAction> systemActions;
    std::chrono::milliseconds updatePosition{0};
    std::chrono::milliseconds bufferedPosition{0};
    double speed = 1.0;
    QDateTime updateTime;
    RepeatMode repeatMode = RepeatMode::none;
    ShuffleMode shuffleMode = ShuffleMode::none;
    bool captioningEnabled = false;

    // Where the position is at time now.
    std::chrono::milliseconds positionAt(const QDateTime &now) const {
        if (!playing || processingState != AudioProcessingState::ready || !updateTime.isValid())
            return updatePosition;
        const auto elapsed = std::max<qint64>(0, updateTime.msecsTo(now));
        return updatePosition + std::chrono::milliseconds(qint64(double(elapsed) * speed));
    }

    bool operator==(const MediaPlaybackState &) const = default;
};

// Constant settings of the session, fixed when it is registered.
struct MediaSessionConfig {
    bool resumeOnClick = true;
    QString channelId;   // the application's id; also names the session on the bus
    QString channelName; // the application's display name, shown as the player's identity
    QString channelDescription;
    QString notificationIcon;
    bool showNotificationBadge = false;
    bool notificationClickStartsActivity = true;
    bool notificationOngoing = false;
    bool stopForegroundOnPause = true;
    std::chrono::milliseconds fastForwardInterval{15000};
    std::chrono::milliseconds rewindInterval{15000};
    bool preloadArtwork = false;
};

// The receiver of the system controls' commands: the playback engine. Each call starts the engine's own
// operation; the session does not wait for it to finish (a play() runs as long as playback does).
class IMediaSessionHandler {
public:
    virtual ~IMediaSessionHandler();

    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> seek(std::chrono::milliseconds position) = 0;
    virtual QCoro::Task<> skipToNext() = 0;
    virtual QCoro::Task<> skipToPrevious() = 0;
    // The configured interval forward or back, clamped to the item.
    virtual QCoro::Task<> fastForward() = 0;
    virtual QCoro::Task<> rewind() = 0;
    // media toggles play and pause (play while not playing), next and previous skip.
    virtual QCoro::Task<> click(MediaButton button) = 0;
    virtual QCoro::Task<> playMediaItem(const MediaItem &item) = 0;
};

// Raised when the session cannot be registered (no session bus, the name is taken).
class MediaSessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's now-playing session and media keys (plugin "background audio service"). The engine
// registers itself once and then pushes what the controls show.
class IMediaSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IMediaSession() override;

    // Publishes the session and routes the system's commands to handler, which must outlive the
    // session. Fails with MediaSessionError when the session cannot be published; the state calls below
    // then only keep their values. A second registration fails too.
    virtual QCoro::Task<> registerHandler(IMediaSessionHandler *handler, MediaSessionConfig config) = 0;
    virtual bool isRegistered() const = 0;

    virtual void setPlaybackState(const MediaPlaybackState &state) = 0;
    virtual void setMediaItem(const std::optional<MediaItem> &item) = 0;
    virtual void setQueue(const QList<MediaItem> &queue) = 0;
};
