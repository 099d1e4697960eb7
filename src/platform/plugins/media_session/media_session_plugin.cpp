/*
 * Publishes the player on the session bus and carries traffic both ways. Inward, the adaptors pass
 * property reads and commands to the plugin, which checks the commands and starts the handler's
 * operations without waiting for them. Outward, the setters snapshot the announced properties,
 * store the new state and send only the differences. State may be set before registerHandler()
 * succeeds: it is stored silently and is there to be read once the object is on the bus.
 */
#include "media_session_plugin.h"

#include "mpris_adaptors.h"

#include "first_screen_gate.h"
#include "off_main_thread.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcMediaSession, "qy.media_session")

using std::chrono::milliseconds;

namespace {
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// MPRIS counts time in microseconds: 1500 ms becomes 1500000.
qlonglong micros(milliseconds value) {
    return qlonglong(value.count()) * 1000;
}

// A session bus that has not answered within this time is taken for none.
constexpr milliseconds kBusPatience{3000};

// A jump of the position by more than this against where it should be is announced as a seek.
constexpr milliseconds kSeekedTolerance{1500};
} // namespace

// ---- adaptors ----

MprisRootAdaptor::MprisRootAdaptor(QObject *carrier, MediaSessionPlugin *session)
    : QDBusAbstractAdaptor(carrier), _session(session) {}
QString MprisRootAdaptor::identity() const {
    return _session->identity();
}
QString MprisRootAdaptor::desktopEntry() const {
    return _session->desktopEntry();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject *carrier, MediaSessionPlugin *session)
    : QDBusAbstractAdaptor(carrier), _session(session) {}
QString MprisPlayerAdaptor::playbackStatus() const {
    return _session->playbackStatus();
}
double MprisPlayerAdaptor::rate() const {
    return _session->rate();
}
QVariantMap MprisPlayerAdaptor::metadata() const {
    return _session->metadata();
}
qlonglong MprisPlayerAdaptor::position() const {
    return _session->positionMicroseconds();
}
// The rate is the engine's to choose; the controls only show it.
double MprisPlayerAdaptor::minimumRate() const {
    // The announced range has to include both normal speed and the current rate: at 1.5 it is 1.0
    // to 1.5, at 0.75 it is 0.75 to 1.0.
    return std::min(1.0, _session->rate());
}
double MprisPlayerAdaptor::maximumRate() const {
    return std::max(1.0, _session->rate());
}
bool MprisPlayerAdaptor::canGoNext() const {
    return _session->canGoNext();
}
bool MprisPlayerAdaptor::canGoPrevious() const {
    return _session->canGoPrevious();
}
bool MprisPlayerAdaptor::canPlay() const {
    return _session->canPlay();
}
bool MprisPlayerAdaptor::canPause() const {
    return _session->canPause();
}
bool MprisPlayerAdaptor::canSeek() const {
    return _session->canSeek();
}
void MprisPlayerAdaptor::Next() {
    _session->onNext();
}
void MprisPlayerAdaptor::Previous() {
    _session->onPrevious();
}
void MprisPlayerAdaptor::Pause() {
    _session->onPause();
}
void MprisPlayerAdaptor::PlayPause() {
    _session->onPlayPause();
}
void MprisPlayerAdaptor::Stop() {
    _session->onStop();
}
void MprisPlayerAdaptor::Play() {
    _session->onPlay();
}
void MprisPlayerAdaptor::Seek(qlonglong offset) {
    _session->onSeek(offset);
}
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId, qlonglong position) {
    _session->onSetPosition(trackId.path(), position);
}

// ---- session ----

MediaSessionPlugin::MediaSessionPlugin(QObject *parent) : IMediaSession(parent) {}

// _bus is set only once registration has succeeded, hence the check. The carrier object has no
// parent, so it is deleted by hand and takes its two adaptors with it.
MediaSessionPlugin::~MediaSessionPlugin() {
    if (_registered) {
        _bus->unregisterService(_busName);
        _bus->unregisterObject(kObjectPath);
    }
    delete _object;
}

// For "9am.my app" the space becomes '_' and the first element gains a leading '_', giving
// "org.mpris.MediaPlayer2._9am.my_app". Empty elements from doubled or outer dots are dropped.
QString MediaSessionPlugin::busNameFor(const QString &applicationId) {
    QString element;
    for (const QChar c : applicationId) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                             c == u'_' || c == u'-' || c == u'.';
        element += allowed ? c : QChar(u'_');
    }
    // Every dot-separated element must be non-empty and must not start with a digit.
    QStringList parts = element.split(u'.', Qt::SkipEmptyParts);
    for (auto &part : parts)
        if (part.front().isDigit())
            part.prepend(u'_');
    // An id that is empty or made of dots alone leaves no element; the fixed one keeps the name
    // valid.
    if (parts.isEmpty())
        parts << QStringLiteral("app");
    return QStringLiteral("org.mpris.MediaPlayer2.") + parts.join(u'.');
}

// Waits for the first screen, reaches the bus off the main thread, then publishes the object and
// claims the name. Failures arrive as MediaSessionError when the task is awaited. The handler is
// not owned and must stay alive as long as commands can arrive.
QCoro::Task<> MediaSessionPlugin::registerHandler(IMediaSessionHandler *handler, MediaSessionConfig config) {
    if (_registered || _registering)
        throw MediaSessionError("the media session is already registered");
    if (!handler)
        throw MediaSessionError("the media session needs a handler");
    // The bus is met once the first screen is up, and from a pool thread: connecting may start a bus (X11's
    // autolaunch) or wait on one that does not answer.
    _registering = true;
    // The plugin may be destroyed while this coroutine is suspended, so after each co_await self
    // is checked before any member is touched. The config is a by-value parameter and lives in the
    // coroutine frame.
    QPointer<MediaSessionPlugin> self(this);
    co_await FirstScreenGate::opened();
    if (!self)
        throw MediaSessionError("the media session was closed");
    struct BusState {
        bool connected = false;
        QString error;
    };
    // An empty optional means the time ran out; a BusState with connected false means the bus
    // answered with a failure. The two get different messages.
    const std::optional<BusState> reached = co_await offMainThread<BusState>(
        [] {
            const QDBusConnection bus = QDBusConnection::sessionBus();
            return BusState{bus.isConnected(), bus.lastError().message()};
        },
        kBusPatience);
    if (!self)
        throw MediaSessionError("the media session was closed");
    // Cleared before the checks that may throw, so registration can be tried again after a
    // failure.
    _registering = false;
    if (!reached)
        throw MediaSessionError("no session bus: no answer within " + std::to_string(kBusPatience.count()) + " ms");
    if (!reached->connected)
        throw MediaSessionError("no session bus: " + reached->error.toStdString());
    // Qt shares one session connection per process, so this picks up the connection opened on the
    // pool thread instead of connecting again.
    auto bus = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());

    // The adaptors are children of this object, and ExportAdaptors publishes them rather than the
    // object itself. Until both registrations succeed it belongs to this function, so each failure
    // path deletes it.
    auto *object = new QObject;
    new MprisRootAdaptor(object, this);
    new MprisPlayerAdaptor(object, this);
    const QString name = busNameFor(config.channelId);
    // The object goes up before the name is claimed: a desktop that sees the name appear can query
    // the object right away.
    if (!bus->registerObject(kObjectPath, object, QDBusConnection::ExportAdaptors)) {
        delete object;
        throw MediaSessionError("the media session object could not be published: " +
                                bus->lastError().message().toStdString());
    }
    if (!bus->registerService(name)) {
        // Read before the object is withdrawn, since a later call on the connection may replace
        // the last error.
        const auto reason = bus->lastError().message();
        bus->unregisterObject(kObjectPath);
        delete object;
        throw MediaSessionError("the bus name " + name.toStdString() + " is not ours: " + reason.toStdString());
    }
    // Members are filled only after both registrations have succeeded, so a failed attempt leaves
    // the plugin as unregistered as before.
    _bus = std::move(bus);
    _object = object;
    _handler = handler;
    _config = std::move(config);
    _busName = name;
    _registered = true;
    qCDebug(lcMediaSession) << "media session published as" << name;
    co_return;
}

void MediaSessionPlugin::setPlaybackState(const MediaPlaybackState &state) {
    const auto before = announcedProperties();
    const auto now = QDateTime::currentDateTime();
    // Asked of the old state, so it must come before the assignment below. The new state's own
    // time is used where valid, so a late delivery does not look like a jump.
    const milliseconds expected = _state.positionAt(state.updateTime.isValid() ? state.updateTime : now);
    const milliseconds jumped = state.updatePosition - expected;
    _state = state;
    announce(before);
    // Position is not among the announced properties, so desktops learn of jumps through Seeked.
    // With 15000 ms expected, a new position of 16000 passes silently, while 17000 emits
    // Seeked(17000000).
    if (_registered && _item && (jumped > kSeekedTolerance || jumped < -kSeekedTolerance)) {
        if (auto *player = _object->findChild<MprisPlayerAdaptor *>())
            emit player->Seeked(micros(state.updatePosition));
    }
}

void MediaSessionPlugin::setMediaItem(const std::optional<MediaItem> &item) {
    const auto before = announcedProperties();
    // Only a different id counts as a new track; filling in the duration or cover of the current
    // item keeps its track id. Clearing the item keeps the serial, and setting the same item after
    // that raises it.
    if (item && (!_item || _item->id != item->id))
        ++_trackSerial;
    _item = item;
    announce(before);
}

void MediaSessionPlugin::setQueue(const QList<MediaItem> &queue) {
    _queue = queue;
}

// A missing item or an idle engine wins over the playing flag. A completed track reads "Paused"
// even while that flag is still set.
QString MediaSessionPlugin::playbackStatus() const {
    if (!_item || _state.processingState == AudioProcessingState::idle)
        return QStringLiteral("Stopped");
    if (_state.playing && _state.processingState != AudioProcessingState::completed)
        return QStringLiteral("Playing");
    return QStringLiteral("Paused");
}

QString MediaSessionPlugin::trackId() const {
    if (!_item)
        return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    // The serial stands in for the item's id, which may hold characters that a D-Bus object path
    // does not allow.
    return QStringLiteral("/org/mpris/MediaPlayer2/track/%1").arg(_trackSerial);
}

QVariantMap MediaSessionPlugin::metadata() const {
    QVariantMap map;
    // The track id must travel as an object path, not as a string, so it is wrapped in its D-Bus
    // type. It is present even without an item.
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
    if (!_item)
        return map;
    if (_item->duration)
        map.insert(QStringLiteral("mpris:length"), micros(*_item->duration));
    map.insert(QStringLiteral("xesam:title"), _item->title);
    if (_item->album)
        map.insert(QStringLiteral("xesam:album"), *_item->album);
    // MPRIS defines the artist as a list of strings, so the single name is wrapped in one. Absent
    // values are left out of the map rather than sent empty.
    if (!_item->artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{_item->artist});
    if (_item->artUri && _item->artUri->isValid())
        map.insert(QStringLiteral("mpris:artUrl"), _item->artUri->toString());
    map.insert(QStringLiteral("xesam:url"), _item->id);
    return map;
}

qlonglong MediaSessionPlugin::positionMicroseconds() const {
    return micros(_state.positionAt(QDateTime::currentDateTime()));
}

bool MediaSessionPlugin::canGoNext() const {
    // Either source is enough: the action may be offered as a system action or as a visible
    // control.
    return _item && (_state.systemActions.contains(MediaAction::skipToNext) ||
                     _state.controls.contains(MediaControl::skipToNext()));
}

bool MediaSessionPlugin::canGoPrevious() const {
    return _item && (_state.systemActions.contains(MediaAction::skipToPrevious) ||
                     _state.controls.contains(MediaControl::skipToPrevious()));
}

// True while already playing as well: this depends on having an item, not on the playback state.
bool MediaSessionPlugin::canPlay() const {
    return _item.has_value();
}
bool MediaSessionPlugin::canPause() const {
    return _item.has_value();
}
bool MediaSessionPlugin::canSeek() const {
    return _item && _state.systemActions.contains(MediaAction::seek);
}

// The rate bounds repeat the formulas of MprisPlayerAdaptor and must stay equal to them, or a
// signal would contradict a property read.
QVariantMap MediaSessionPlugin::announcedProperties() const {
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Rate"), rate()},
        {QStringLiteral("MinimumRate"), std::min(1.0, rate())},
        {QStringLiteral("MaximumRate"), std::max(1.0, rate())},
        {QStringLiteral("CanGoNext"), canGoNext()},
        {QStringLiteral("CanGoPrevious"), canGoPrevious()},
        {QStringLiteral("CanPlay"), canPlay()},
        {QStringLiteral("CanPause"), canPause()},
        {QStringLiteral("CanSeek"), canSeek()},
    };
}

// Callers take the snapshot before they change any state and call this afterwards. If only playing
// turns false, the signal carries PlaybackStatus alone; if nothing visible changed, none is sent.
void MediaSessionPlugin::announce(const QVariantMap &before) {
    if (!_registered)
        return;
    const auto after = announcedProperties();
    QVariantMap changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    if (changed.isEmpty())
        return;
    // Qt's adaptors do not send this signal for their properties, so it is built by hand.
    auto signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that changed without their value being sent; it is empty
    // because each changed one carries its value.
    signal << kPlayerInterface << changed << QStringList();
    _bus->send(signal);
}

// The lambda captures nothing on purpose: parameters move into the coroutine frame, while captures
// would die with the lambda at the end of this statement. Nobody awaits the outer task, so
// exceptions are caught and logged inside it.
void MediaSessionPlugin::run(QCoro::Task<> task, const char *what) {
    // The engine's operations run on (a play() lasts as long as playback does); the bus call is answered now.
    [](QCoro::Task<> running, QString name) -> QCoro::Task<> {
        try {
            co_await std::move(running);
        } catch (const std::exception &error) {
            qCWarning(lcMediaSession).noquote() << name << "from the media session failed:" << error.what();
        }
    }(std::move(task), QString::fromLatin1(what));
}

// A desktop may call Next although CanGoNext is false, so the condition is checked again here.
void MediaSessionPlugin::onNext() {
    if (_handler && canGoNext())
        run(_handler->skipToNext(), "Next");
}

void MediaSessionPlugin::onPrevious() {
    if (_handler && canGoPrevious())
        run(_handler->skipToPrevious(), "Previous");
}

// Pause, PlayPause, Stop and Play need only a handler; they reach the engine even when no item is
// set.
void MediaSessionPlugin::onPause() {
    if (_handler)
        run(_handler->pause(), "Pause");
}

// A desktop's play/pause key is the one button of a headset: one click.
void MediaSessionPlugin::onPlayPause() {
    if (_handler)
        run(_handler->click(MediaButton::media), "PlayPause");
}

void MediaSessionPlugin::onStop() {
    if (_handler)
        run(_handler->stop(), "Stop");
}

void MediaSessionPlugin::onPlay() {
    if (_handler)
        run(_handler->play(), "Play");
}

// The session's seek steps are the configured fast-forward and rewind intervals, whatever offset the
// desktop asks for.
void MediaSessionPlugin::onSeek(qlonglong offsetMicroseconds) {
    if (!_handler || !canSeek())
        return;
    // Only the sign counts: offsets of 5 and 60 seconds both give one fast-forward step, and zero
    // does nothing.
    if (offsetMicroseconds > 0)
        run(_handler->fastForward(), "Seek");
    else if (offsetMicroseconds < 0)
        run(_handler->rewind(), "Seek");
}

void MediaSessionPlugin::onSetPosition(const QString &trackPath, qlonglong positionMicroseconds) {
    // The track path guards against late requests: one made for ".../track/3" is ignored once
    // track 4 is current. Negative positions and those past a known duration are ignored too, not
    // clamped.
    if (!_handler || !canSeek() || trackPath != trackId() || positionMicroseconds < 0)
        return;
    if (_item && _item->duration && positionMicroseconds > micros(*_item->duration))
        return;
    // Integer division drops the part below a millisecond: 1234567 becomes 1234 ms.
    run(_handler->seek(milliseconds(positionMicroseconds / 1000)), "SetPosition");
}
