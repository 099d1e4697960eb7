#pragma once

#include "interfaces/media_session.h"

#include <QVariantMap>

#include <memory>

class QDBusConnection;

// The system's now-playing controls over MPRIS2 on the session bus: desktop shells, media keys and
// headset buttons reach the engine through it. The session is published under
// "org.mpris.MediaPlayer2.<application id>" with the display name as its identity.
class MediaSessionPlugin : public IMediaSession {
    Q_OBJECT
public:
    explicit MediaSessionPlugin(QObject *parent = nullptr);
    ~MediaSessionPlugin() override;

    QCoro::Task<> registerHandler(IMediaSessionHandler *handler, MediaSessionConfig config) override;
    bool isRegistered() const override { return _registered; }

    void setPlaybackState(const MediaPlaybackState &state) override;
    void setMediaItem(const std::optional<MediaItem> &item) override;
    void setQueue(const QList<MediaItem> &queue) override;

    // The well-known bus name for an application id: characters a bus name cannot hold become '_'.
    static QString busNameFor(const QString &applicationId);
    QString busName() const { return _busName; }

    // What the MPRIS properties read.
    QString identity() const { return _config.channelName; }
    QString desktopEntry() const { return _config.channelId; }
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong positionMicroseconds() const;
    double rate() const { return _state.speed; }
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    QString trackId() const; // an object path

    // The commands, as the adaptors receive them.
    void onNext();
    void onPrevious();
    void onPause();
    void onPlayPause();
    void onStop();
    void onPlay();
    void onSeek(qlonglong offsetMicroseconds);
    void onSetPosition(const QString &trackPath, qlonglong positionMicroseconds);

private:
    void run(QCoro::Task<> task, const char *what);
    void announce(const QVariantMap &before);
    QVariantMap announcedProperties() const;

    std::unique_ptr<QDBusConnection> _bus;
    QObject *_object = nullptr; // carries the two adaptors on the bus
    IMediaSessionHandler *_handler = nullptr;
    MediaSessionConfig _config;
    QString _busName;
    bool _registered = false;
    bool _registering = false;
    MediaPlaybackState _state;
    std::optional<MediaItem> _item;
    QList<MediaItem> _queue;
    quint64 _trackSerial = 0;
};
