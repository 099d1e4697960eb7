#pragma once

#include "interfaces/video_player.h"
#include "one_shot.h"
#include "plugins/mpv/mpv_session.h"

#include <QTimer>

#include <memory>

struct mpv_event;

struct MpvVideoOptions {
    // mpv's video output: "libmpv" draws through the render API into the controller's view; "null" decodes
    // and drops every picture (tests).
    QString videoOutput = QStringLiteral("libmpv");
    // mpv's audio output; empty: mpv's own choice.
    QString audioOutput;
    std::chrono::seconds reconnectDelayMax{7};
};

// A video controller on libmpv. With the "libmpv" output, mpv cannot open a video before a view has given it
// a render context, so the load waits for the first view to be shown.
class MpvVideoController : public IVideoPlayerController {
    Q_OBJECT
public:
    MpvVideoController(const QString &location, const MpvVideoOptions &options, QObject *parent = nullptr);
    ~MpvVideoController() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seekTo(std::chrono::milliseconds position) override;
    QCoro::Task<> setVolume(double volume) override;
    VideoPlayerValue value() const override;
    double volume() const override { return _volume; }
    QWidget *createView(QWidget *parent) override;

    // For the view.
    mpv_handle *handle() const { return _session->handle(); }
    bool drawsThroughRenderApi() const { return _renderApi; }
    void renderContextAttached();

signals:
    // Before mpv goes away: a view frees its render context now.
    void closing();

private:
    void handleEvent(const mpv_event &event);
    void onDrained();
    void startLoad();
    void onFileLoaded();
    void completeInitialization();
    void failInitialization(const QString &message);
    void failPlayback(const QString &message);
    void onEndReached();
    void applyPause();
    void updateTicking();
    std::chrono::milliseconds currentPosition() const;

    QString _location;
    bool _renderApi = false;
    std::unique_ptr<MpvSession> _session;
    QTimer _tick;

    bool _hasRenderContext = false;
    bool _loadStarted = false;
    bool _fileLoaded = false;
    bool _initialized = false;
    bool _wantPlaying = false;
    bool _ended = false;
    bool _reachingEnd = false; // the end is being announced
    bool _buffering = false;
    bool _failed = false;
    double _volume = 1.0;
    double _aspectRatio = 1.0;
    std::chrono::milliseconds _duration{0};
    std::chrono::milliseconds _position{0};
    std::optional<std::chrono::milliseconds> _seekTarget;
    std::optional<QString> _errorDescription;
    std::optional<std::pair<int, int>> _pendingEndFile;
    bool _pendingEndReached = false;
    std::shared_ptr<OneShot<>> _pendingInit;
};
