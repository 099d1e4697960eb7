/*
 * Two D-Bus adaptors publish a media session to desktop controls. Qt answers a property read
 * through its READ accessor and delivers incoming calls to the public slots, so slot names and
 * parameter types are the wire interface and must not be restyled. No property has a WRITE
 * accessor, so clients can read Rate or Volume but not set them. Qt does not announce changes of
 * adaptor properties by itself, so a new value reaches listening clients only if PropertiesChanged
 * is sent separately.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

class MediaSessionPlugin;

// org.mpris.MediaPlayer2: who we are. The window is not raised and the app is not quit from outside.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    // Qt finds adaptors among the children of the object registered on the bus, so the carrier has
    // to be that object.
    MprisRootAdaptor(QObject *carrier, MediaSessionPlugin *session);

    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    // Raise and Quit stay callable because the interface requires them; they do nothing, in step
    // with canRaise() and canQuit().
    void Raise() {}
    void Quit() {}

private:
    MediaSessionPlugin *_session;
};

// org.mpris.MediaPlayer2.Player: the transport and what is playing.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(QString LoopStatus READ loopStatus)
    Q_PROPERTY(bool Shuffle READ shuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    MprisPlayerAdaptor(QObject *carrier, MediaSessionPlugin *session);

    QString playbackStatus() const;
    double rate() const;
    // The session's state carries no repeat or shuffle: the play mode is the app's own, shown in its controls.
    QString loopStatus() const { return QStringLiteral("None"); }
    bool shuffle() const { return false; }
    QVariantMap metadata() const;
    // A constant full volume, independent of the session.
    double volume() const { return 1.0; }
    // MPRIS counts in microseconds: 1.5 seconds is 1500000. The offset of Seek and the position in
    // Seeked use the same unit.
    qlonglong position() const;
    double minimumRate() const;
    double maximumRate() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    bool canControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Relative to the current position; a negative offset goes back.
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position);
    // Ignores its argument, matching the empty supportedUriSchemes().
    void OpenUri(const QString &) {}

signals:
    void Seeked(qlonglong position);

private:
    MediaSessionPlugin *_session;
};
