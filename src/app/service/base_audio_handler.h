#pragma once

#include "interfaces/media_session.h"

#include <QList>
#include <QObject>

#include <optional>

// The engine's side of the system's now-playing session: the three values the session shows (the playback
// state, the queue and the current item), each kept with its last value so a new reader starts from it, and
// the commands the session sends. The values are pushed to the session once one is attached.
class BaseAudioHandler : public QObject {
    Q_OBJECT
public:
    explicit BaseAudioHandler(QObject *parent = nullptr);
    ~BaseAudioHandler() override;

    const MediaPlaybackState &playbackState() const { return _playbackState; }
    const QList<MediaItem> &queue() const { return _queue; }
    const std::optional<MediaItem> &mediaItem() const { return _mediaItem; }

    // Each publishes its value (also when it equals the last one) and tells the session.
    void setPlaybackState(const MediaPlaybackState &state);
    void setQueue(const QList<MediaItem> &queue);
    void setMediaItem(const std::optional<MediaItem> &item);

    // Changes the queue's list in place: readers that look again see it, but nothing is published.
    QList<MediaItem> &queueInPlace() { return _queue; }

    // The session the values go to; null detaches. Its current values are sent at once.
    void attachSession(IMediaSession *session);

    // What the session calls. It reaches this object through sessionHandler(), because the engine's own
    // playMediaItem (which starts without waiting) shares the session command's name.
    IMediaSessionHandler *sessionHandler() { return &_sessionHandler; }

    // Commands of the session.
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> seek(std::chrono::milliseconds position) = 0;
    virtual QCoro::Task<> skipToNext() = 0;
    virtual QCoro::Task<> skipToPrevious() = 0;
    virtual QCoro::Task<> playMediaItemFromSession(MediaItem item) = 0;
    // media toggles play and pause (play while the session is not playing), next and previous skip.
    virtual QCoro::Task<> click(MediaButton button);
    // The configured interval forward or back, clamped to zero and to the current item's duration.
    virtual QCoro::Task<> fastForward();
    virtual QCoro::Task<> rewind();

    // The session's fast-forward and rewind interval.
    std::chrono::milliseconds seekInterval() const { return _seekInterval; }
    void setSeekInterval(std::chrono::milliseconds interval) { _seekInterval = interval; }

signals:
    void playbackStateChanged(const MediaPlaybackState &state);
    void queueChanged(const QList<MediaItem> &queue);
    void mediaItemChanged(const std::optional<MediaItem> &item);

private:
    class SessionHandler : public IMediaSessionHandler {
    public:
        explicit SessionHandler(BaseAudioHandler &owner) : _owner(owner) {}
        QCoro::Task<> play() override { return _owner.play(); }
        QCoro::Task<> pause() override { return _owner.pause(); }
        QCoro::Task<> stop() override { return _owner.stop(); }
        QCoro::Task<> seek(std::chrono::milliseconds position) override { return _owner.seek(position); }
        QCoro::Task<> skipToNext() override { return _owner.skipToNext(); }
        QCoro::Task<> skipToPrevious() override { return _owner.skipToPrevious(); }
        QCoro::Task<> fastForward() override { return _owner.fastForward(); }
        QCoro::Task<> rewind() override { return _owner.rewind(); }
        QCoro::Task<> click(MediaButton button) override { return _owner.click(button); }
        QCoro::Task<> playMediaItem(const MediaItem &item) override { return _owner.playMediaItemFromSession(item); }

    private:
        BaseAudioHandler &_owner;
    };

    QCoro::Task<> _seekBy(std::chrono::milliseconds offset);

    MediaPlaybackState _playbackState;
    QList<MediaItem> _queue;
    std::optional<MediaItem> _mediaItem;
    SessionHandler _sessionHandler{*this};
    IMediaSession *_session = nullptr;
    std::chrono::milliseconds _seekInterval{15000};
};
