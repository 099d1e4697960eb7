/*
 * Stands in for video playback in tests: the factory builds a controller for each network URL or
 * file path, hands ownership to the caller and keeps a guarded pointer, through which the test
 * reaches it. Code under test awaits initialize(), which stays suspended until the test calls
 * finishLoad() or failLoad(). Both sides then change the same current value, and valueChanged()
 * tells listeners to read it again.
 */
#pragma once
// A video player the test drives by hand: loads succeed or fail when the test says, and the test sets the
// position, the playing flag and errors, for timings that a real player cannot be made to hit exactly.

#include "interfaces/video_player.h"
#include "one_shot.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class FakeVideoController : public IVideoPlayerController {
    Q_OBJECT
public:
    explicit FakeVideoController(QString location) : location(std::move(location)) {}

    QCoro::Task<> initialize() override {
        // The coroutine holds its own reference, so the wait outlives the moment when finishLoad()
        // or failLoad() empties pendingInit.
        auto wait = std::make_shared<OneShot<>>();
        pendingInit = wait;
        co_await *wait;
    }
    QCoro::Task<> play() override {
        current.isPlaying = true;
        emit valueChanged();
        co_return;
    }
    QCoro::Task<> pause() override {
        current.isPlaying = false;
        emit valueChanged();
        co_return;
    }
    QCoro::Task<> seekTo(std::chrono::milliseconds position) override {
        // Only requests made through seekTo() are listed; moveTo() changes the position without
        // adding one.
        seeks << position;
        current.position = position;
        emit valueChanged();
        co_return;
    }
    QCoro::Task<> setVolume(double volume) override {
        _volume = volume;
        co_return;
    }
    VideoPlayerValue value() const override { return current; }
    double volume() const override { return _volume; }
    QWidget *createView(QWidget *parent) override { return new QWidget(parent); }

    // The test's controls.
    void finishLoad(std::chrono::milliseconds duration, double aspectRatio = 16.0 / 9.0) {
        // The value is filled in before the wait resolves, so the resumed caller already sees an
        // initialized player. No valueChanged() is emitted here.
        current.isInitialized = true;
        current.duration = duration;
        current.aspectRatio = aspectRatio;
        if (auto wait = std::exchange(pendingInit, nullptr))
            wait->resolve({});
    }
    void failLoad(const QString &message) {
        // Taking the wait out leaves null behind, so a repeated call does nothing; current is not
        // touched.
        if (auto wait = std::exchange(pendingInit, nullptr))
            wait->fail(std::make_exception_ptr(VideoPlayerException(message.toStdString())));
    }
    void moveTo(std::chrono::milliseconds position) {
        current.position = position;
        emit valueChanged();
    }
    void failPlayback(const QString &description) {
        current.errorDescription = description;
        // Both fields change before the single signal, so no listener sees the error with
        // isPlaying still true.
        current.isPlaying = false;
        emit valueChanged();
    }

    QString location;
    VideoPlayerValue current;
    QList<std::chrono::milliseconds> seeks;
    std::shared_ptr<OneShot<>> pendingInit;

private:
    double _volume = 1;
};

class FakeVideoPlayerFactory : public IVideoPlayerFactory {
    Q_OBJECT
public:
    std::unique_ptr<IVideoPlayerController> networkUrl(const QString &url) override { return make(url); }
    std::unique_ptr<IVideoPlayerController> file(const QString &path) override { return make(path); }
    std::unique_ptr<IVideoPlayerController> contentUri(const QString &uri) override {
        throw VideoPlayerException("content URIs cannot be opened on this platform: " + uri.toStdString());
    }
    // The controllers made so far; a released one reads as null.
    QList<QPointer<FakeVideoController>> made;
    // Null when nothing was made, and also when the newest was released: with two made and the
    // second gone, this gives null, not the first.
    FakeVideoController *last() const { return made.isEmpty() ? nullptr : made.last().data(); }

private:
    std::unique_ptr<IVideoPlayerController> make(const QString &location) {
        auto controller = std::make_unique<FakeVideoController>(location);
        // Noted before ownership moves to the caller; the QPointer does not keep the controller
        // alive.
        made << controller.get();
        return controller;
    }
};
