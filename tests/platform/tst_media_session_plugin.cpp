/*
 * Publishes a MediaSessionPlugin on the session bus and talks to it over a second connection, so
 * calls and signals really cross the bus. Method calls end in RecordingHandler, which notes them
 * as text; state set on the session comes back as properties and as signals collected in
 * _announced and _seeked. initTestCase registers once for the whole run, and init returns the
 * session to a paused episode and empties the records before a test. Three tests do without that
 * shared session, and they are the ones that still run where there is no bus.
 */
#include "test_env.h"

#include "fake_backend.h"
#include "first_screen_gate.h"
#include "plugins/audio_player/audio_player_plugin.h"
#include "plugins/media_session/media_session_plugin.h"
#include "sample_catalogue.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QtTest>

using std::chrono::milliseconds;

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");

// Stands in for the playback engine: writes down every operation the session calls.
class RecordingHandler : public IMediaSessionHandler {
public:
    QStringList calls;

    QCoro::Task<> play() override { return record(QStringLiteral("play")); }
    QCoro::Task<> pause() override { return record(QStringLiteral("pause")); }
    QCoro::Task<> stop() override { return record(QStringLiteral("stop")); }
    QCoro::Task<> seek(milliseconds position) override {
        return record(QStringLiteral("seek %1").arg(position.count()));
    }
    QCoro::Task<> skipToNext() override { return record(QStringLiteral("skipToNext")); }
    QCoro::Task<> skipToPrevious() override { return record(QStringLiteral("skipToPrevious")); }
    QCoro::Task<> fastForward() override { return record(QStringLiteral("fastForward")); }
    QCoro::Task<> rewind() override { return record(QStringLiteral("rewind")); }
    // The button's numeric value picks the name, so the array must keep the order of the
    // MediaButton enumerators.
    QCoro::Task<> click(MediaButton button) override {
        static const char *names[] = {"media", "next", "previous"};
        return record(QStringLiteral("click %1").arg(QLatin1String(names[int(button)])));
    }
    QCoro::Task<> playMediaItem(const MediaItem &item) override {
        return record(QStringLiteral("playMediaItem %1").arg(item.id));
    }

private:
    // The text is taken by value because a coroutine keeps its parameters in its own frame, while
    // a reference to the caller's temporary could dangle. QCoro tasks start at once, so the call
    // is noted even before anyone awaits it.
    QCoro::Task<> record(QString call) {
        calls << call;
        co_return;
    }
};

// The id becomes the last part of the bus name and the channel name becomes the MPRIS Identity;
// publishedUnderTheAppIdWithItsIdentity checks both.
MediaSessionConfig config() {
    MediaSessionConfig c;
    c.channelId = QStringLiteral("qingyu-tingfang");
    c.channelName = QStringLiteral("青屿听坊");
    c.channelDescription = QStringLiteral("音频播放控制");
    return c;
}

// The common starting item of the tests. Its 600000 ms appear on the bus as 600000000, as MPRIS
// counts in microseconds, and they are the end that setPositionSeeksTheCurrentTrackOnly seeks
// past.
MediaItem episode() {
    MediaItem item;
    item.id = QStringLiteral("http://127.0.0.1/cdn/a.mp3");
    item.title = QStringLiteral("第一集");
    item.album = QStringLiteral("专辑");
    item.artist = QStringLiteral("播客");
    item.duration = milliseconds(600000);
    item.artUri = QUrl(QStringLiteral("http://127.0.0.1/logo.png"));
    return item;
}

// What the engine shows for an episode, or for a livestream (one play/pause control, no seek or skips).
MediaPlaybackState state(bool playing, bool live = false, milliseconds position = milliseconds(0)) {
    MediaPlaybackState s;
    s.processingState = AudioProcessingState::ready;
    s.playing = playing;
    // A single control that changes with the state: pause while playing, play while paused.
    const auto toggle = playing ? MediaControl::pause() : MediaControl::play();
    if (live) {
        s.controls = {toggle};
        // Compact indices are positions in controls, so they have to match its length: one entry
        // for a livestream, three for an episode.
        s.compactActionIndices = {0};
        s.systemActions = {MediaAction::play, MediaAction::pause};
    } else {
        s.controls = {MediaControl::skipToPrevious(), toggle, MediaControl::skipToNext()};
        s.compactActionIndices = {0, 1, 2};
        s.systemActions = {MediaAction::seek, MediaAction::play, MediaAction::pause, MediaAction::skipToPrevious,
                           MediaAction::skipToNext};
    }
    // The position holds for the moment in updateTime. While playing, later positions are worked
    // out from the two together, so a test that changes one by hand has to move the other with it.
    s.updatePosition = position;
    s.updateTime = QDateTime::currentDateTime();
    return s;
}

// A nested a{sv} arrives still marshalled.
QVariantMap asMap(const QVariant &value) {
    // A map that is still marshalled has to be read out with qdbus_cast, as toMap would give an
    // empty one. Values that are already plain maps take the second way.
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// Set by runs that provide a bus of their own. There a missing bus is a failure, while in other
// runs the tests that need one are skipped.
bool expectBus() {
    return qEnvironmentVariable("QY_EXPECT_SESSION_BUS") == QLatin1String("1");
}

// Held through a shared_ptr by the test and the coroutine, so it stays valid for whichever of them
// finishes last.
struct Registration {
    bool done = false;
    QString error;
};

// Turns a registration into something a test can poll: done is set after success and after a
// MediaSessionError, and error is filled only in the second case. The session and the handler are
// plain pointers and have to outlive the coroutine.
QCoro::Task<> registerInto(MediaSessionPlugin *session, IMediaSessionHandler *handler, MediaSessionConfig config,
                           std::shared_ptr<Registration> outcome) {
    try {
        co_await session->registerHandler(handler, std::move(config));
    } catch (const MediaSessionError &e) {
        outcome->error = QString::fromUtf8(e.what());
    }
    outcome->done = true;
}

} // namespace

// The MPRIS2 session on a private session bus, driven by a second connection as a desktop shell would.
class TestMediaSessionPlugin : public QObject {
    Q_OBJECT
private:
    // Stays null when there is no bus, which is how init knows to skip.
    std::unique_ptr<MediaSessionPlugin> _session;
    RecordingHandler _handler;
    // QDBusConnection has no default constructor, and the connection is made only once the session
    // is registered.
    std::optional<QDBusConnection> _client;
    // One map for each PropertiesChanged signal of the player interface, oldest first, holding
    // only what that signal reported as changed.
    QList<QVariantMap> _announced;
    QList<qlonglong> _seeked;

    QString service() const { return _session->busName(); }

    // Calls without blocking the loop: the session answers on this very thread.
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &args = {}) {
        auto message = QDBusMessage::createMethodCall(service(), kPath, interface, method);
        message.setArguments(args);
        // The bus gives up after 5 s and the loop waits 6 s, so a silent session normally ends in
        // the bus's own error reply. The test.Timeout error below is for the case where even that
        // does not come.
        QDBusPendingCall pending = _client->asyncCall(message, 5000);
        const bool finished = QTest::qWaitFor([&] { return pending.isFinished(); }, 6000);
        if (!finished)
            return QDBusMessage::createError(QStringLiteral("test.Timeout"), QStringLiteral("no answer"));
        return pending.reply();
    }
    // Get wraps its value in a D-Bus variant, which is taken off here. An error reply gives an
    // invalid QVariant, which toBool reads as false and toString as empty.
    QVariant property(const QString &interface, const QString &name) {
        const auto reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }
    QVariantMap metadata() { return asMap(property(kPlayer, QStringLiteral("Metadata"))); }
    // The latest announced value, whatever announcements of earlier steps are still on their way.
    QString announcedStatus() const {
        // Searched from the newest backwards, passing over signals that were about other
        // properties.
        for (auto it = _announced.crbegin(); it != _announced.crend(); ++it)
            if (it->contains(QStringLiteral("PlaybackStatus")))
                return it->value(QStringLiteral("PlaybackStatus")).toString();
        return {};
    }
    QString announcedTitle() const {
        for (auto it = _announced.crbegin(); it != _announced.crend(); ++it)
            if (it->contains(QStringLiteral("Metadata")))
                return asMap(it->value(QStringLiteral("Metadata"))).value(QStringLiteral("xesam:title")).toString();
        return {};
    }
    // The bus keeps the order of messages from one sender to one receiver, so once the answer to
    // Ping is here the earlier signals have arrived too.
    void drain() {
        // A round trip through the session flushes the signals it sent before it.
        call(QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    }

private slots:
    // Qt Test runs only private slots without parameters as tests, so this one and onSeeked can
    // stand among them and be called by signals alone.
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &) {
        if (interface == kPlayer)
            _announced << changed;
    }
    void onSeeked(qlonglong position) { _seeked << position; }

    // The session registers first, because the client subscribes to the bus name it then holds.
    // Without a bus the function returns early and leaves _session and _client empty.
    void initTestCase() {
        const bool hasBus = QDBusConnection::sessionBus().isConnected();
        if (expectBus())
            QVERIFY2(hasBus, "this run should have a private session bus");
        if (!hasBus)
            return;
        _session = std::make_unique<MediaSessionPlugin>();
        awaitTask(_session->registerHandler(&_handler, config()));
        // A connection with its own name is separate from the shared sessionBus(), which makes the
        // test a real outside client.
        _client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop-shell"));
        QVERIFY(_client->isConnected());
        QVERIFY(_client->connect(service(), kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), this,
                                 SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
        QVERIFY(_client->connect(service(), kPath, kPlayer, QStringLiteral("Seeked"), this, SLOT(onSeeked(qlonglong))));
    }

    void init() {
        const QByteArray test = QTest::currentTestFunction();
        if (test == "withoutABusPlaybackGoesOn" || test == "busNameIsMadeFromTheAppId" ||
            test == "registrationWaitsForTheFirstScreen")
            return; // need no published session
        if (!_session)
            QSKIP("no session bus in this run");
        // The starting point for the tests: a known episode, paused at 0.
        _session->setMediaItem(episode());
        _session->setPlaybackState(state(false));
        // Must come before the clearing: signals caused by the two calls above could otherwise
        // arrive later and be taken for the test's own.
        drain();
        _handler.calls.clear();
        _announced.clear();
        _seeked.clear();
    }

    void publishedUnderTheAppIdWithItsIdentity() {
        QCOMPARE(service(), QStringLiteral("org.mpris.MediaPlayer2.qingyu-tingfang"));
        QVERIFY(_client->interface()->isServiceRegistered(service()));
        QCOMPARE(property(kRoot, QStringLiteral("Identity")).toString(), QStringLiteral("青屿听坊"));
        QCOMPARE(property(kRoot, QStringLiteral("CanQuit")).toBool(), false);
        // The session is registered already, and a second registration has to be reported, not
        // ignored.
        QVERIFY_THROWS_EXCEPTION(MediaSessionError, awaitTask(_session->registerHandler(&_handler, config())));
    }

    // Letters, digits, dots and hyphens stay; another character becomes one underscore, so two
    // Chinese characters and a space give "___app". A part of a bus name may not begin with a
    // digit, hence "_1app". An empty id would leave the name ending in a dot, so "app" takes its
    // place.
    void busNameIsMadeFromTheAppId_data() {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("busName");
        QTest::newRow("plain") << "qingyu-tingfang"
                               << "org.mpris.MediaPlayer2.qingyu-tingfang";
        QTest::newRow("reverse domain") << "com.qingyu.app"
                                        << "org.mpris.MediaPlayer2.com.qingyu.app";
        QTest::newRow("odd characters") << "青屿 app"
                                        << "org.mpris.MediaPlayer2.___app";
        QTest::newRow("leading digit") << "1app"
                                       << "org.mpris.MediaPlayer2._1app";
        QTest::newRow("empty") << ""
                               << "org.mpris.MediaPlayer2.app";
    }

    void busNameIsMadeFromTheAppId() {
        QFETCH(QString, appId);
        QFETCH(QString, busName);
        QCOMPARE(MediaSessionPlugin::busNameFor(appId), busName);
    }

    // Seek carries an offset in microseconds, but just its sign counts here: 5000000 becomes
    // fastForward and -5000000 becomes rewind, with the engine choosing the step. An offset of 0
    // calls nothing. PlayPause goes on as a click, which leaves the choice between play and pause
    // to the engine.
    void commandsReachTheEngine_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("PlayPause is one click") << "PlayPause" << QVariantList{} << "click media";
        QTest::newRow("Play") << "Play" << QVariantList{} << "play";
        QTest::newRow("Pause") << "Pause" << QVariantList{} << "pause";
        QTest::newRow("Stop") << "Stop" << QVariantList{} << "stop";
        QTest::newRow("Next") << "Next" << QVariantList{} << "skipToNext";
        QTest::newRow("Previous") << "Previous" << QVariantList{} << "skipToPrevious";
        QTest::newRow("Seek forward") << "Seek" << QVariantList{qlonglong(5000000)} << "fastForward";
        QTest::newRow("Seek back") << "Seek" << QVariantList{qlonglong(-5000000)} << "rewind";
        QTest::newRow("Seek nowhere") << "Seek" << QVariantList{qlonglong(0)} << "";
    }

    void commandsReachTheEngine() {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        const auto reply = call(kPlayer, method, args);
        // A normal reply is expected even where the command leads to no operation, as with the
        // offset of 0.
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(_handler.calls, expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    void setPositionSeeksTheCurrentTrackOnly() {
        const auto track = metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
        QVERIFY(track.path().startsWith(kPath));
        // Microseconds come in and milliseconds go out: 12000000 becomes a seek to 12000.
        call(kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(12000000)});
        QCOMPARE(_handler.calls, QStringList{QStringLiteral("seek 12000")});
        // A stale track id (the item changed meanwhile) and a position past the end do nothing.
        call(kPlayer, QStringLiteral("SetPosition"),
             {QVariant::fromValue(QDBusObjectPath(kPath + QStringLiteral("/track/old"))), qlonglong(1000000)});
        // 700000000 µs is 700 s, past the episode's end at 600 s. The id is the current one, so
        // only the position can be the reason to ignore it.
        call(kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(700000000)});
        QCOMPARE(_handler.calls.size(), 1);
    }

    // Playing on moves the position without a word; a jump is announced.
    void aJumpOfThePositionIsAnnouncedAsSeeked() {
        auto playing = state(true, false, milliseconds(10000));
        _session->setPlaybackState(playing);
        // Position and time move on by the same 300 ms, which is just what playing at normal speed
        // would give, so nothing has jumped.
        playing.updatePosition = milliseconds(10300);
        playing.updateTime = playing.updateTime.addMSecs(300);
        _session->setPlaybackState(playing);
        // From about 10 s to 95 s within moments, which playing cannot explain. Had the 300 ms
        // step been announced as well, the last two entries would be 10300000 and 95000000, and
        // the comparison would fail.
        _session->setPlaybackState(state(true, false, milliseconds(95000)));
        // From the paused start at 0 to 10 s is a jump too; the 300 ms of playing between is not.
        QTRY_COMPARE_WITH_TIMEOUT(_seeked.mid(_seeked.size() - 2), (QList<qlonglong>{10000000, 95000000}), 3000);
    }

    // The livestream state leaves seek and both skips out of its system actions. The properties
    // must say so, and the commands must be held back as well, since a client may send them
    // anyway. The one recorded call shows that PlayPause still gets through.
    void livestreamOffersNoSeekOrSkips() {
        _session->setPlaybackState(state(true, true));
        QCOMPARE(property(kPlayer, QStringLiteral("CanSeek")).toBool(), false);
        QCOMPARE(property(kPlayer, QStringLiteral("CanGoNext")).toBool(), false);
        QCOMPARE(property(kPlayer, QStringLiteral("CanGoPrevious")).toBool(), false);
        call(kPlayer, QStringLiteral("Next"));
        call(kPlayer, QStringLiteral("Previous"));
        call(kPlayer, QStringLiteral("Seek"), {qlonglong(5000000)});
        call(kPlayer, QStringLiteral("PlayPause"));
        QCOMPARE(_handler.calls, QStringList{QStringLiteral("click media")});
    }

    void statusAndMetadataFollowTheEngine() {
        // This is the state set by init, before the test has changed anything.
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        auto shown = metadata();
        QCOMPARE(shown.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("第一集"));
        QCOMPARE(shown.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("专辑"));
        QCOMPARE(shown.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("播客")});
        QCOMPARE(shown.value(QStringLiteral("mpris:length")).toLongLong(), qlonglong(600000000));
        QCOMPARE(shown.value(QStringLiteral("mpris:artUrl")).toString(), QStringLiteral("http://127.0.0.1/logo.png"));

        _session->setPlaybackState(state(true, false, milliseconds(10000)));
        QTRY_COMPARE_WITH_TIMEOUT(announcedStatus(), QStringLiteral("Playing"), 3000);
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        // The session is asked a little after the 10 s were set, so the running position has moved
        // on; the two seconds of room allow for slow bus calls.
        const auto position = property(kPlayer, QStringLiteral("Position")).toLongLong();
        QVERIFY2(position >= 10000000 && position < 12000000, qPrintable(QString::number(position)));

        auto next = episode();
        next.id = QStringLiteral("http://127.0.0.1/cdn/b.mp3");
        next.title = QStringLiteral("第二集");
        // A duration that is not known has to be left out of the metadata, not sent as 0.
        next.duration.reset();
        // Read before the item changes, to be compared with the new track id. Clients send that id
        // back with SetPosition, so a new item needs a new one.
        const auto before = metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
        _session->setMediaItem(next);
        QTRY_COMPARE_WITH_TIMEOUT(announcedTitle(), QStringLiteral("第二集"), 3000);
        shown = metadata();
        QCOMPARE(shown.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("第二集"));
        QVERIFY2(!shown.contains(QStringLiteral("mpris:length")), "an item without duration has no length");
        QVERIFY(shown.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>() != before);

        _session->setPlaybackState(state(false, false, milliseconds(10000)));
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        auto idle = state(false);
        // playing is false here just as in the paused state above, so it is the processing state
        // that makes the difference between Paused and Stopped.
        idle.processingState = AudioProcessingState::idle;
        _session->setPlaybackState(idle);
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    }

    // The controls show the engine's speed; the session has no repeat or shuffle, and the shell sets none of them.
    void rateFollowsTheEngineWhileLoopAndShuffleStayOff() {
        auto faster = state(true, false, milliseconds(1000));
        faster.speed = 1.5;
        _session->setPlaybackState(faster);
        QCOMPARE(property(kPlayer, QStringLiteral("Rate")).toDouble(), 1.5);
        QCOMPARE(property(kPlayer, QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));
        // Compared as a QVariant, so a failed read does not pass for false: it would give an
        // invalid value.
        QCOMPARE(property(kPlayer, QStringLiteral("Shuffle")), QVariant(false));
        // The values differ from the current ones (2.0 against 1.5, Track against None, true
        // against false), so a change that was accepted would be a real one. The rate and loop
        // status are read again afterwards to show that the refused calls left nothing behind.
        for (const auto &[name, value] : {std::pair{QStringLiteral("Rate"), QVariant(2.0)},
                                          std::pair{QStringLiteral("LoopStatus"), QVariant(QStringLiteral("Track"))},
                                          std::pair{QStringLiteral("Shuffle"), QVariant(true)}}) {
            const auto reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                                    {kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
            QVERIFY2(reply.type() == QDBusMessage::ErrorMessage, qPrintable(name));
        }
        QCOMPARE(property(kPlayer, QStringLiteral("Rate")).toDouble(), 1.5);
        QCOMPARE(property(kPlayer, QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));
        QVERIFY(_handler.calls.isEmpty());
    }

    // Connecting to the bus may start one or keep the caller waiting: registration waits for the first screen.
    void registrationWaitsForTheFirstScreen() {
        MediaSessionPlugin session;
        RecordingHandler handler;
        FirstScreenGate::hold();
        // The gate is shared by the whole process. A failed check leaves the function early, and
        // the guard then still opens the gate for the tests after it; on the normal way release
        // runs twice.
        const auto release = qScopeGuard([] { FirstScreenGate::release(); });
        auto outcome = std::make_shared<Registration>();
        QCoro::Task<> registering = registerInto(&session, &handler, config(), outcome);
        // Keeps the event loop running for 300 ms, so a registration that did not wait for the
        // gate would have its chance to finish.
        QTest::qWait(300);
        QVERIFY(!outcome->done);
        FirstScreenGate::release();
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 10000);
        // With a bus, the session of this run holds the name already.
        QVERIFY(!outcome->error.isEmpty());
        // The reason for the error depends on the run: with a bus the name is already taken,
        // without one there is nothing to connect to. Only the second text is checked.
        if (!expectBus())
            QVERIFY2(outcome->error.startsWith(QStringLiteral("no session bus: ")), qPrintable(outcome->error));
        QVERIFY(!session.isRegistered());
    }

    // Without a session bus the session cannot be published; that is reported, and playback is unaffected.
    void withoutABusPlaybackGoesOn() {
        if (QDBusConnection::sessionBus().isConnected())
            QSKIP("this run has a session bus");
        // Getting here means there is no bus, which must not happen in a run that promised one.
        QVERIFY(!expectBus());
        MediaSessionPlugin session;
        RecordingHandler handler;
        QVERIFY_THROWS_EXCEPTION(MediaSessionError, awaitTask(session.registerHandler(&handler, config())));
        QVERIFY(!session.isRegistered());
        // State is still accepted and kept after the failed registration: playbackStatus answers
        // from the session itself, without a bus.
        session.setMediaItem(episode());
        session.setPlaybackState(state(true));
        QCOMPARE(session.playbackStatus(), QStringLiteral("Playing"));

        FakeBackend backend;
        QVERIFY(backend.start());
        backend.serveFile("/tone.wav", makeWavTone(3, 440), "audio/wav");
        AudioPlayerPlugin plugin;
        // Set before the player is created; with this output the test needs no sound device.
        plugin.setAudioOutput(QStringLiteral("null"));
        auto player = plugin.createPlayer();
        MediaItem tag;
        tag.id = QStringLiteral("tone");
        awaitTask(player->setAudioSources(
            {AudioSource::uri(QString::fromStdString(backend.baseUrl()) + QStringLiteral("/tone.wav"), tag)}, 0));
        bool playReturned = false;
        // The pointers are passed as parameters, not captured. The lambda object is gone at the
        // end of this statement and its captures would go with it, while parameters are kept in
        // the coroutine's frame.
        auto playing = [](IAudioPlayer *p, bool *returned) -> QCoro::Task<> {
            co_await p->play();
            *returned = true;
        }(player.get(), &playReturned);
        // Waits for real progress past 200 ms, as play having been called does not yet show that
        // sound is running.
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > milliseconds(200), 5000);
        awaitTask(player->pause());
        // The task from play is expected to finish once the player is paused, so the coroutine is
        // over before the flag and the player it points to go away.
        QTRY_VERIFY_WITH_TIMEOUT(playReturned, 2000);
    }
};

QY_TEST_MAIN(TestMediaSessionPlugin)
#include "tst_media_session_plugin.moc"
