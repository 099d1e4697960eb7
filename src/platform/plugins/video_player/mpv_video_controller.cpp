/*
 * Plays one location through an mpv session and publishes its state with value() and
 * valueChanged(). initialize() starts the load, but with the render API it waits until a context
 * is attached or createView() falls back to playing without pictures. handleEvent() only notes
 * that a file or the playback has ended; onDrained() acts on it, telling a failure from a normal
 * end. Whether mpv is paused and the tick timer runs follows from _wantPlaying, _initialized,
 * _failed and _ended, so code that changes these during playback must call applyPause() or
 * updateTicking() afterwards.
 */
#include "mpv_video_controller.h"

#include "mpv_video_view.h"

#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QPalette>
#include <QWidget>

#include <mpv/client.h>

Q_LOGGING_CATEGORY(lcVideoPlayer, "qy.video_player")

using std::chrono::milliseconds;

namespace {

// Rounds to the nearest millisecond for values from zero up: 1.2346 s becomes 1235 ms.
milliseconds fromSeconds(double value) {
    return milliseconds(qint64(value * 1000.0 + 0.5));
}
// Always with a decimal point whatever the locale, as mpv expects: 1500 ms becomes "1.500".
QString secondsText(milliseconds value) {
    return QString::number(double(value.count()) / 1000.0, 'f', 3);
}

// While a video plays its position is published this often.
constexpr milliseconds kTickInterval{250};

} // namespace

MpvVideoController::MpvVideoController(const QString &location, const MpvVideoOptions &options, QObject *parent)
    : IVideoPlayerController(parent), _location(location) {
    const QString vo = options.videoOutput.isEmpty() ? QStringLiteral("libmpv") : options.videoOutput;
    // With any other output mpv needs no render context, so the load does not have to wait for a
    // view.
    _renderApi = vo == QLatin1String("libmpv");
    MpvSession::Options extra{{"vo", vo}, {"hwdec", QStringLiteral("no")}, {"osc", QStringLiteral("no")}};
    if (!options.audioOutput.isEmpty())
        extra.emplace_back("ao", options.audioOutput);
    _session = std::make_unique<MpvSession>(extra, options.reconnectDelayMax);
    _session->onEvent = [this](const mpv_event &event) { handleEvent(event); };
    _session->onDrained = [this] { onDrained(); };
    // Both callbacks read the members at the time of the call, so the session always sees the
    // current state of the load.
    _session->hasItem = [this] { return _loadStarted && !_failed; };
    _session->isOpening = [this] { return _loadStarted && !_initialized && !_failed; };
    mpv_handle *mpv = _session->handle();
    // mpv reports changes to these as events, and a property without a value arrives with another
    // format and no data, which is why handleEvent() checks the format before reading.
    mpv_observe_property(mpv, 0, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, 0, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, 0, "duration", MPV_FORMAT_DOUBLE);

    _tick.setInterval(int(kTickInterval.count()));
    connect(&_tick, &QTimer::timeout, this, &IVideoPlayerController::valueChanged);
}

MpvVideoController::~MpvVideoController() {
    // Sent while the session still exists, because mpv requires a render context to be freed
    // before its handle is destroyed.
    emit closing();
    // Ended before the waiters are failed, so that no session callback runs while they resume.
    _session.reset();
    if (auto init = std::exchange(_pendingInit, nullptr))
        init->fail(std::make_exception_ptr(VideoPlayerException("the video player was closed")));
}

QWidget *MpvVideoController::createView(QWidget *parent) {
    if (_renderApi) {
        // Creating a context is the test for OpenGL; the probe itself is dropped at the end of the
        // block.
        QOpenGLContext probe;
        if (probe.create())
            return new MpvVideoView(this, parent);
        // No GL here (the offscreen platform): the video still loads and plays, without pictures.
        qCWarning(lcVideoPlayer) << "no OpenGL for the video view: the video plays without pictures";
        // From here on initialize() no longer waits for a render context; a load that was already
        // waiting for one is started below.
        _renderApi = false;
        mpv_set_property_string(_session->handle(), "vo", "null");
        if (_pendingInit && !_loadStarted)
            startLoad();
    }
    // Pictures that are not drawn here (the null output) leave a black area.
    auto *blank = new QWidget(parent);
    blank->setAutoFillBackground(true);
    QPalette palette = blank->palette();
    palette.setColor(QPalette::Window, Qt::black);
    blank->setPalette(palette);
    return blank;
}

// Releases a load that initialize() held back for want of a context. Without a waiting
// initialize() nothing starts, and a second context does not load the file again.
void MpvVideoController::renderContextAttached() {
    _hasRenderContext = true;
    if (_pendingInit && !_loadStarted)
        startLoad();
}

// ---- commands ----

QCoro::Task<> MpvVideoController::initialize() {
    // Calls made during the load wait for the same completion; later ones return at once or throw
    // the stored error.
    if (_initialized)
        co_return;
    if (_failed)
        throw VideoPlayerException(_errorDescription.value_or(QStringLiteral("the video failed")).toStdString());
    auto completion = _pendingInit ? _pendingInit : std::make_shared<OneShot<>>();
    _pendingInit = completion;
    // Comes after _pendingInit is set, because startLoad() can fail at once and must find the
    // completion to fail it. The local copy keeps the completion alive when the member is cleared.
    if (!_loadStarted && (!_renderApi || _hasRenderContext))
        startLoad();
    co_await *completion;
}

// Does nothing before initialization, and a play asked for that early is not remembered.
QCoro::Task<> MpvVideoController::play() {
    if (!_initialized || _failed)
        co_return;
    if (_ended) {
        // At the end a play starts over, as players do.
        _ended = false;
        // Makes the position read 0 at once rather than the old end, until mpv reports that
        // playback has restarted.
        _seekTarget = milliseconds(0);
        _session->command({QStringLiteral("seek"), QStringLiteral("0"), QStringLiteral("absolute+exact")});
    }
    _wantPlaying = true;
    applyPause();
    emit valueChanged();
}

QCoro::Task<> MpvVideoController::pause() {
    _wantPlaying = false;
    if (_initialized && !_failed) {
        // Keeps the latest position as the fallback for when mpv has none to give.
        _position = currentPosition();
        applyPause();
    }
    emit valueChanged();
    co_return;
}

QCoro::Task<> MpvVideoController::seekTo(milliseconds position) {
    if (!_initialized || _failed)
        co_return;
    // With a duration of 10 s, a request for 12 s goes to 10 s and a negative one to 0.
    const milliseconds target = std::clamp(position, milliseconds(0), _duration);
    _seekTarget = target;
    _position = target;
    _ended = false;
    _session->command({QStringLiteral("seek"), secondsText(target), QStringLiteral("absolute+exact")});
    // Clearing _ended may set the video going again: after an end reached while playing, seeking
    // back plays on from there.
    applyPause();
    emit valueChanged();
}

QCoro::Task<> MpvVideoController::setVolume(double volume) {
    // mpv counts from 0 to 100, so 0.25 becomes 25, and 1.5 is first cut to 1.0.
    _volume = std::clamp(volume, 0.0, 1.0);
    _session->setDouble("volume", _volume * 100.0);
    emit valueChanged();
    co_return;
}

VideoPlayerValue MpvVideoController::value() const {
    VideoPlayerValue value;
    value.isInitialized = _initialized;
    value.duration = _duration;
    value.position = currentPosition();
    // Tells what was asked for, not whether pictures move: it stays true while the player is
    // buffering.
    value.isPlaying = _initialized && !_failed && _wantPlaying && !_ended;
    value.isBuffering = _initialized && !_failed && _buffering;
    value.aspectRatio = _aspectRatio;
    value.errorDescription = _errorDescription;
    return value;
}

// The order of the checks matters. A seek under way reports its target, so the position does not
// jump back to where mpv still is; an end reports the full duration; then mpv is asked, and the
// stored position serves when it has no answer or playback has failed.
milliseconds MpvVideoController::currentPosition() const {
    if (_seekTarget)
        return *_seekTarget;
    if (_ended || _reachingEnd)
        return _duration;
    if (_fileLoaded && !_failed) {
        if (const auto pos = _session->doubleProperty("time-pos"))
            return std::clamp(fromSeconds(*pos), milliseconds(0), std::max(_duration, milliseconds(0)));
    }
    return _position;
}

// ---- mpv ----

void MpvVideoController::startLoad() {
    // Set before the command, so a repeated call cannot load twice and the session's callbacks
    // already see an item.
    _loadStarted = true;
    _session->beginItem();
    const QByteArray location = _location.toUtf8();
    const char *args[] = {"loadfile", location.constData(), "replace", nullptr};
    // The result only tells whether mpv took the command; a source that cannot be opened is
    // reported later by an end-file event.
    if (const int rc = mpv_command(_session->handle(), args); rc < 0)
        failInitialization(QString::fromUtf8(mpv_error_string(rc)));
}

void MpvVideoController::handleEvent(const mpv_event &event) {
    switch (event.event_id) {
    case MPV_EVENT_FILE_LOADED:
        onFileLoaded();
        break;
    case MPV_EVENT_VIDEO_RECONFIG:
        // For files whose picture size was not known when they were loaded.
        if (_fileLoaded && !_initialized)
            completeInitialization();
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        // Other reasons, such as the stop command sent after a failure, are not an end of playback
        // and are ignored.
        if (end->reason == MPV_END_FILE_REASON_ERROR || end->reason == MPV_END_FILE_REASON_EOF)
            _pendingEndFile = std::make_pair(int(end->reason), end->error);
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        if (_seekTarget) {
            _seekTarget.reset();
            // An end reported while the seek was under way was ignored below, so the flag is read
            // again here; otherwise a seek to the very end would never finish the video.
            if (_session->flagProperty("eof-reached"))
                _pendingEndReached = true;
            emit valueChanged();
        }
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        const QLatin1String name(property->name);
        if (name == QLatin1String("eof-reached")) {
            if (property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data) && _initialized &&
                !_seekTarget)
                _pendingEndReached = true;
        } else if (name == QLatin1String("paused-for-cache")) {
            _buffering = property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data);
            emit valueChanged();
        } else if (name == QLatin1String("duration")) {
            // Earlier values are not needed, as completeInitialization() reads the duration
            // itself.
            if (_initialized && property->format == MPV_FORMAT_DOUBLE) {
                _duration = fromSeconds(*static_cast<double *>(property->data));
                emit valueChanged();
            }
        }
        break;
    }
    default:
        break;
    }
}

void MpvVideoController::onDrained() {
    if (const auto end = std::exchange(_pendingEndFile, std::nullopt)) {
        // Before initialization even a normal end means that nothing could be shown, so it counts
        // as a failed load.
        if (!_initialized) {
            failInitialization(
                _session
                    ->failureFromLog(end->first == MPV_END_FILE_REASON_ERROR ? end->second : MPV_ERROR_LOADING_FAILED)
                    .message);
            return;
        }
        if (end->first == MPV_END_FILE_REASON_ERROR) {
            failPlayback(_session->failureFromLog(end->second).message);
            return;
        }
        _pendingEndReached = true;
    }
    // The exchange stands first so the note is cleared even when the other conditions reject it,
    // and cannot end a later playback.
    if (std::exchange(_pendingEndReached, false) && _initialized && !_failed && !_ended)
        onEndReached();
}

void MpvVideoController::onFileLoaded() {
    _fileLoaded = true;
    // A body that is not a video (a picture-less audio file, a page) is not something this player can show.
    if (!_session->intProperty("current-tracks/video/id")) {
        failInitialization(QStringLiteral("no video stream in the source"));
        return;
    }
    // The picture's size is known once the first frame is decoded; a file that already says so is done.
    if (_session->intProperty("video-params/dw").value_or(0) > 0)
        completeInitialization();
}

void MpvVideoController::completeInitialization() {
    // Both the loaded file and a video reconfiguration can lead here; only the first one counts.
    if (_initialized || _failed)
        return;
    const qint64 width = _session->intProperty("video-params/dw").value_or(0);
    const qint64 height = _session->intProperty("video-params/dh").value_or(0);
    // A display size of 1920 by 1080 gives about 1.78; an unknown size gives 1.
    _aspectRatio = width > 0 && height > 0 ? double(width) / double(height) : 1.0;
    const auto length = _session->doubleProperty("duration");
    _duration = length && *length > 0 ? fromSeconds(*length) : milliseconds(0);
    _position = milliseconds(0);
    _initialized = true;
    // Until play() is called _wantPlaying is false, so the video stays paused on its first frame.
    applyPause();
    emit valueChanged();
    // Resolved last, so that the code waiting in initialize() resumes with the whole state in
    // place. The member is emptied first, as that code may call back into this object.
    if (auto init = std::exchange(_pendingInit, nullptr))
        init->resolve({});
}

void MpvVideoController::failInitialization(const QString &message) {
    qCDebug(lcVideoPlayer) << "load failed:" << message;
    // The state is set before listeners and waiters hear of it; later initialize() calls throw
    // this same message.
    _failed = true;
    _errorDescription = message;
    _session->command({QStringLiteral("stop")});
    emit valueChanged();
    if (auto init = std::exchange(_pendingInit, nullptr))
        init->fail(std::make_exception_ptr(VideoPlayerException(message.toStdString())));
}

void MpvVideoController::failPlayback(const QString &message) {
    qCDebug(lcVideoPlayer) << "playback failed:" << message;
    // Read before _failed is set, since currentPosition() no longer asks mpv after a failure.
    _position = currentPosition();
    _seekTarget.reset();
    _failed = true;
    _errorDescription = message;
    _session->command({QStringLiteral("stop")});
    updateTicking();
    emit valueChanged();
}

void MpvVideoController::onEndReached() {
    // A body cut mid-file ends like a finished one: only mpv's log tells them apart.
    const auto length = _duration > milliseconds(0) ? std::optional<milliseconds>(_duration) : std::nullopt;
    // Runs before anything is marked as ended, so a cut download is reported as a failure at the
    // position it reached. An unknown duration is passed as no value, not as zero.
    if (const auto cut = _session->cutShortFailure(currentPosition(), length)) {
        failPlayback(cut->message);
        return;
    }
    // Listeners see the last position while the video still counts as playing, so a completion at the very
    // end is not missed between two ticks.
    _seekTarget.reset();
    _position = _duration;
    // For a 10 s video listeners first see 10 s and still playing, then 10 s and stopped.
    _reachingEnd = true;
    emit valueChanged();
    _reachingEnd = false;
    // A seek made by a listener leaves a target behind, and ending now would override it.
    if (_ended || _failed || _seekTarget)
        return; // a listener took the player elsewhere meanwhile
    _ended = true;
    applyPause();
    emit valueChanged();
}

// The one place that sets mpv's pause flag, derived afresh from the state each time, so calling it
// again is harmless.
void MpvVideoController::applyPause() {
    _session->setFlag("pause", !(_wantPlaying && _initialized && !_failed && !_ended));
    updateTicking();
}

void MpvVideoController::updateTicking() {
    const bool moving = _wantPlaying && _initialized && !_failed && !_ended;
    // Started only when idle, since starting a running QTimer would begin its interval anew and
    // delay the next tick.
    if (moving && !_tick.isActive())
        _tick.start();
    else if (!moving && _tick.isActive())
        _tick.stop();
}
