#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QWidget;

// A controller's values at one moment.
struct VideoPlayerValue {
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0}; // zero until initialised
    bool isInitialized = false;
    bool isPlaying = false;   // playing now: false while paused, after the end and after an error
    bool isBuffering = false; // waiting for data
    double aspectRatio = 1.0; // width over height of the picture once initialised
    // Set when playback failed after the initialisation; the HTTP status, when there was one, is in the text.
    std::optional<QString> errorDescription;

    bool hasError() const { return errorDescription.has_value(); }
};

// Thrown by a controller's initialisation (and by the factory for a location it cannot open); what() describes
// the failure, with the HTTP status in it when the server answered with an error.
class VideoPlayerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One video: loads it, plays it and shows it. valueChanged() follows every change of value(), and comes about
// four times a second while the video plays.
class IVideoPlayerController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IVideoPlayerController() override;

    // Opens the video and reads its length and shape; the first frame waits, paused. Throws
    // VideoPlayerException when the source cannot be played.
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> seekTo(std::chrono::milliseconds position) = 0;
    // 0 (silent) to 1.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual VideoPlayerValue value() const = 0;
    virtual double volume() const = 0;

    // A view that shows this controller's pictures, owned by parent. A view made before initialize() lets the
    // picture appear as soon as it is decoded.
    virtual QWidget *createView(QWidget *parent) = 0;

signals:
    void valueChanged();
};

// The video player plugin: makes controllers, owned by the caller.
class IVideoPlayerFactory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IVideoPlayerFactory() override;

    // An http(s) URL.
    virtual std::unique_ptr<IVideoPlayerController> networkUrl(const QString &url) = 0;
    // A file on this machine.
    virtual std::unique_ptr<IVideoPlayerController> file(const QString &path) = 0;
    // A content location; throws VideoPlayerException where the platform has no handler for them.
    virtual std::unique_ptr<IVideoPlayerController> contentUri(const QString &uri) = 0;
};
