#include "mpv_session.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <mpv/client.h>

#include <clocale>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcMpv, "qy.mpv")

using std::chrono::milliseconds;

namespace {

QList<MpvSession *> &liveSessions() {
    static QList<MpvSession *> sessions;
    return sessions;
}

// An end of file this much before the item's length, after a body was cut, is the cut.
constexpr milliseconds kShortEndTolerance{500};

// ffmpeg's HTTP protocol logs the status line of an error answer ("HTTP error 404 Not Found"); mpv
// itself only says that loading failed.
const QRegularExpression &httpErrorPattern() {
    static const QRegularExpression pattern(QStringLiteral("HTTP error (\\d{3})"));
    return pattern;
}

// A body that stops short ends, once ffmpeg's range reconnects give up, as an ordinary end of file;
// this line is the only trace of it.
bool isPrematureEnd(const QString &text) {
    return text.contains(QLatin1String("Stream ends prematurely"), Qt::CaseInsensitive);
}

void setOption(mpv_handle *mpv, const char *name, const QString &value) {
    const int rc = mpv_set_option_string(mpv, name, value.toUtf8().constData());
    if (rc < 0)
        qCWarning(lcMpv) << "mpv option" << name << "=" << value << "refused:" << mpv_error_string(rc);
}

} // namespace

MpvSession::MpvSession(const Options &options, std::chrono::seconds reconnectDelayMax, QObject *parent)
    : QObject(parent), _wakeupPosted(std::make_shared<std::atomic_bool>(false)) {
    // libmpv refuses to start under a locale whose decimal separator is not '.'.
    std::setlocale(LC_NUMERIC, "C");
    _mpv = mpv_create();
    if (!_mpv)
        throw std::runtime_error("libmpv could not be created");

    // No user configuration, scripts or youtube-dl hook: the hook alone turns a failed load of a few
    // milliseconds into about a tenth of a second.
    setOption(_mpv, "config", QStringLiteral("no"));
    setOption(_mpv, "load-scripts", QStringLiteral("no"));
    setOption(_mpv, "ytdl", QStringLiteral("no"));
    // Nor the built-in Lua scripts (the stats overlay, the console, conditional profiles): with no key bindings
    // nothing can open them, and each session would keep a Lua state, a thread and a subtitle renderer for them.
    setOption(_mpv, "load-stats-overlay", QStringLiteral("no"));
    setOption(_mpv, "load-osd-console", QStringLiteral("no"));
    setOption(_mpv, "load-auto-profiles", QStringLiteral("no"));
    setOption(_mpv, "audio-file-auto", QStringLiteral("no"));
    setOption(_mpv, "sub-auto", QStringLiteral("no"));
    setOption(_mpv, "resume-playback", QStringLiteral("no"));
    setOption(_mpv, "input-default-bindings", QStringLiteral("no"));
    setOption(_mpv, "terminal", QStringLiteral("no"));
    setOption(_mpv, "idle", QStringLiteral("yes"));
    // Keep an ended file open, so a completed item can be sought back into without a reload.
    setOption(_mpv, "keep-open", QStringLiteral("yes"));
    setOption(_mpv, "pause", QStringLiteral("yes"));
    // ffmpeg retries a broken HTTP body with range requests, doubling its pause up to this cap; its own cap
    // of two minutes would hold a dead route for that long before anyone hears of it.
    setOption(_mpv, "stream-lavf-o",
              QStringLiteral("reconnect_delay_max=%1").arg(std::max(0, int(reconnectDelayMax.count()))));
    for (const auto &[name, value] : options)
        setOption(_mpv, name, value);

    if (const int rc = mpv_initialize(_mpv); rc < 0) {
        mpv_terminate_destroy(_mpv);
        _mpv = nullptr;
        throw std::runtime_error(std::string("libmpv could not be initialised: ") + mpv_error_string(rc));
    }
    mpv_request_log_messages(_mpv, "warn");

    // mpv calls this on its own thread: post once, and let the queued call drain everything pending.
    mpv_set_wakeup_callback(
        _mpv,
        [](void *context) {
            auto *self = static_cast<MpvSession *>(context);
            if (!self->_wakeupPosted->exchange(true))
                QMetaObject::invokeMethod(self, "drainEvents", Qt::QueuedConnection);
        },
        this);
    liveSessions().append(this);
}

MpvSession::~MpvSession() {
    liveSessions().removeAll(this);
    if (_mpv) {
        mpv_set_wakeup_callback(_mpv, nullptr, nullptr);
        mpv_terminate_destroy(_mpv);
        _mpv = nullptr;
    }
}

void MpvSession::drainEvents() {
    _wakeupPosted->store(false);
    takeEvents();
    // ffmpeg's lines about this session's item may wait in another session's queue (the log goes to libmpv's first
    // instance): take those in before judging what ended here.
    for (MpvSession *other : std::as_const(liveSessions()))
        if (other != this)
            other->takeEvents();
    if (onDrained)
        onDrained();
}

void MpvSession::takeEvents() {
    while (_mpv) {
        mpv_event *event = mpv_wait_event(_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        if (event->event_id == MPV_EVENT_LOG_MESSAGE) {
            const auto *message = static_cast<const mpv_event_log_message *>(event->data);
            handleLog(QString::fromUtf8(message->prefix), QString::fromUtf8(message->level),
                      QString::fromUtf8(message->text).trimmed());
        } else if (onEvent) {
            onEvent(*event);
        }
    }
}

void MpvSession::handleLog(const QString &prefix, const QString &level, const QString &text) {
    qCDebug(lcMpv).noquote() << "mpv" << level << prefix << text;
    const auto has = [](MpvSession *session) { return session->hasItem && session->hasItem(); };
    const auto opening = [](MpvSession *session) { return session->isOpening && session->isOpening(); };
    if (prefix.startsWith(QLatin1String("ffmpeg"))) {
        // One log for the whole process: the line belongs to whichever session's item is opening, else to this
        // session's item, else to any other session that has one.
        QList<MpvSession *> openingSessions;
        for (MpvSession *session : std::as_const(liveSessions()))
            if (opening(session))
                openingSessions << session;
        if (!openingSessions.isEmpty()) {
            for (MpvSession *session : std::as_const(openingSessions))
                session->noteLog(level, text);
            return;
        }
        if (!has(this)) {
            for (MpvSession *other : std::as_const(liveSessions()))
                if (other != this && has(other))
                    other->noteLog(level, text);
            return;
        }
    }
    if (has(this))
        noteLog(level, text);
}

void MpvSession::noteLog(const QString &level, const QString &text) {
    if (const auto match = httpErrorPattern().match(text); match.hasMatch()) {
        _httpStatus = match.captured(1).toInt();
        _httpStatusLine = text.mid(match.capturedStart());
    }
    if (isPrematureEnd(text))
        _prematureEnd = text;
    if (level == QLatin1String("error") || level == QLatin1String("fatal") || _lastLogError.isEmpty())
        _lastLogError = text;
}

void MpvSession::beginItem() {
    _httpStatus.reset();
    _httpStatusLine.clear();
    _lastLogError.clear();
    _prematureEnd.clear();
}

MpvFailure MpvSession::failureFromLog(int mpvError) const {
    // The status line is the telling part, whatever mpv logged after it; but a sound output that could not be
    // opened is what ended the item then, whatever the server had answered before.
    if (_httpStatus && mpvError != MPV_ERROR_AO_INIT_FAILED)
        return MpvFailure{_httpStatus, _httpStatusLine};
    QString message = QString::fromUtf8(mpv_error_string(mpvError));
    if (!_lastLogError.isEmpty())
        message += QStringLiteral(": ") + _lastLogError;
    return MpvFailure{std::nullopt, message};
}

std::optional<MpvFailure> MpvSession::cutShortFailure(milliseconds position,
                                                      std::optional<milliseconds> duration) const {
    // A break that ffmpeg's reconnect mended still left its line in the log: only an end well short of the
    // item's length is the break itself.
    const bool endsShort = !duration || position + kShortEndTolerance < *duration;
    if (!endsShort)
        return std::nullopt;
    // A reconnect for the rest of the body was answered with an HTTP error: that status is why it stopped.
    if (_httpStatus)
        return MpvFailure{_httpStatus, _httpStatusLine};
    if (!_prematureEnd.isEmpty())
        return MpvFailure{std::nullopt, _prematureEnd};
    return std::nullopt;
}

bool MpvSession::command(const QStringList &args) {
    std::vector<QByteArray> utf8;
    utf8.reserve(args.size());
    for (const auto &arg : args)
        utf8.push_back(arg.toUtf8());
    std::vector<const char *> argv;
    for (const auto &arg : utf8)
        argv.push_back(arg.constData());
    argv.push_back(nullptr);
    const int rc = mpv_command(_mpv, argv.data());
    if (rc < 0)
        qCDebug(lcMpv) << "mpv command" << args << "failed:" << mpv_error_string(rc);
    return rc >= 0;
}

std::optional<double> MpvSession::doubleProperty(const char *name) const {
    double value = 0;
    if (!_mpv || mpv_get_property(_mpv, name, MPV_FORMAT_DOUBLE, &value) < 0)
        return std::nullopt;
    return value;
}

std::optional<qint64> MpvSession::intProperty(const char *name) const {
    int64_t value = 0;
    if (!_mpv || mpv_get_property(_mpv, name, MPV_FORMAT_INT64, &value) < 0)
        return std::nullopt;
    return qint64(value);
}

bool MpvSession::flagProperty(const char *name) const {
    int value = 0;
    if (!_mpv || mpv_get_property(_mpv, name, MPV_FORMAT_FLAG, &value) < 0)
        return false;
    return value != 0;
}

void MpvSession::setFlag(const char *name, bool value) {
    int flag = value ? 1 : 0;
    mpv_set_property(_mpv, name, MPV_FORMAT_FLAG, &flag);
}

void MpvSession::setDouble(const char *name, double value) {
    mpv_set_property(_mpv, name, MPV_FORMAT_DOUBLE, &value);
}
