#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct mpv_handle;
struct mpv_event;

// Why a load or a playback through libmpv failed: the HTTP status when the server answered with an error
// (mpv itself only says that loading failed), and a message for people.
struct MpvFailure {
    std::optional<int> httpStatus;
    QString message;
};

// One libmpv instance driven from the Qt event loop, shared by the audio and the video players. mpv's wakeup
// callback only posts to this object's thread, where a queued call drains every pending event. mpv's log is
// read for what its events leave out: the HTTP status line of an error answer and the trace of a body that was
// cut short, which otherwise ends like a finished file.
class MpvSession : public QObject {
    Q_OBJECT
public:
    using Options = std::vector<std::pair<const char *, QString>>;

    // Starts mpv with the settings every player of ours needs (no user configuration, scripts or key
    // bindings; idle; opened files start paused and stay open at their end) plus the given ones.
    // reconnectDelayMax caps ffmpeg's pauses between its range reconnects of a broken HTTP body.
    // Throws std::runtime_error when libmpv cannot be started.
    MpvSession(const Options &options, std::chrono::seconds reconnectDelayMax, QObject *parent = nullptr);
    ~MpvSession() override;

    mpv_handle *handle() const { return _mpv; }

    // Called for every event but log lines, in order, on this object's thread.
    std::function<void(const mpv_event &)> onEvent;
    // Called once the queue is empty. mpv hands out its log lines only when no other event waits, so the lines
    // that explain an end (the HTTP status, a cut body) arrive after it: ends are judged here.
    std::function<void()> onDrained;
    // Whether this session has an item open or opening. ffmpeg has one log for the whole process, which libmpv
    // hands to the first of its instances: a line that arrives while this session has no item belongs to
    // another session that has one.
    std::function<bool()> hasItem;
    // Whether that item is still opening. ffmpeg's lines go first to the sessions that open something: a load that
    // fails needs its HTTP status, while a loaded item rarely hears from ffmpeg again.
    std::function<bool()> isOpening;

    // Forgets what the log said about the previous item; call before loading the next.
    void beginItem();
    std::optional<int> httpStatus() const { return _httpStatus; }
    // The failure of a load or a playback that mpv ended with the given error code.
    MpvFailure failureFromLog(int mpvError) const;
    // The failure behind an end of file that came short of the item's length (or of an item without one):
    // an HTTP error answered to the reconnect for the rest of the body, or the body cut short. None for an end
    // that is the real one, also when ffmpeg mended a break on the way.
    std::optional<MpvFailure> cutShortFailure(std::chrono::milliseconds position,
                                              std::optional<std::chrono::milliseconds> duration) const;

    bool command(const QStringList &args);
    std::optional<double> doubleProperty(const char *name) const;
    std::optional<qint64> intProperty(const char *name) const;
    bool flagProperty(const char *name) const;
    void setFlag(const char *name, bool value);
    void setDouble(const char *name, double value);

private:
    Q_INVOKABLE void drainEvents();
    // Handles every waiting event without judging ends; the session's own queued drain still follows.
    void takeEvents();
    void handleLog(const QString &prefix, const QString &level, const QString &text);
    void noteLog(const QString &level, const QString &text);

    mpv_handle *_mpv = nullptr;
    std::shared_ptr<std::atomic_bool> _wakeupPosted;

    std::optional<int> _httpStatus;
    QString _httpStatusLine; // "HTTP error 404 Not Found"
    QString _lastLogError;
    QString _prematureEnd;
};
