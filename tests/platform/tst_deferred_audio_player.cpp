/*
 * Drives a DeferredAudioPlayer through its states: before, during and after the creation of the
 * player behind it. A Maker supplies that player as a fake and counts the attempts,
 * FirstScreenGate decides when creation may go ahead, and a Signals object records what the
 * deferred player emits. The tests then compare what the outside sees with what reached the fake.
 * The gate is static state shared by all the tests, so a test that needs it closed holds it before
 * constructing the player, and cleanup opens it again.
 */
#include "test_env.h"

#include "fake_audio_player.h"
#include "first_screen_gate.h"
#include "plugins/audio_player/deferred_audio_player.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>

using std::chrono::milliseconds;

namespace {
MediaItem deferredItem(const QString &id) {
    MediaItem media;
    media.id = id;
    media.title = id;
    return media;
}

// Makes the real players: fake ones (the library behind the real ones is not what is tested here), or fails
// while told to.
struct Maker {
    // Counts attempts, not successes: it goes up before the failure check, so one throw followed
    // by one good call gives 2.
    int calls = 0;
    // Not owned: the deferred player receives the unique_ptr, so this is usable only while that
    // player lives. It stays null until a creation succeeds.
    FakeAudioPlayer *last = nullptr;
    QString failure;

    // The lambda captures this, so the Maker must stay in place and outlive any player that may
    // still call the factory; the tests declare it first for that reason. The failure text is read
    // at call time, so a test can set or clear it after handing the factory over.
    DeferredAudioPlayer::Factory factory() {
        return [this]() -> std::unique_ptr<IAudioPlayer> {
            ++calls;
            if (!failure.isEmpty())
                throw std::runtime_error(failure.toStdString());
            auto player = std::make_unique<FakeAudioPlayer>();
            last = player.get();
            return player;
        };
    }
};

// Records signals from the moment it is constructed, so whatever the player emits in its own
// constructor is missed. The player is also the connection context, which ends the connections
// with it.
struct Signals {
    int events = 0;
    QList<PlayerError> errors;
    QList<AudioProcessingState> states;

    explicit Signals(IAudioPlayer &player) {
        QObject::connect(&player, &IAudioPlayer::playbackEventChanged, &player, [this] { ++events; });
        QObject::connect(&player, &IAudioPlayer::errorOccurred, &player,
                         [this](const PlayerError &error) { errors << error; });
        QObject::connect(&player, &IAudioPlayer::processingStateChanged, &player,
                         [this](AudioProcessingState state) { states << state; });
    }
};

// Turns a thrown PlayerException into its code, with 0 for a call that completes. Other exception
// types pass through and fail the test.
int codeOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const PlayerException &e) {
        return e.code();
    }
    return 0;
}

using Command = std::function<QCoro::Task<>(IAudioPlayer &)>;
} // namespace

// Lets a Command travel through the test data table as a QVariant. The macro has to stand at
// global scope, so it comes after the anonymous namespace closes.
Q_DECLARE_METATYPE(Command)

// The player that the audio player plugin hands out, in front of a real player made once the first screen is up.
class TestDeferredAudioPlayer : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and each data row, even when a failed check has returned early. Without
    // it a held gate would leak into the next test, and those that expect a player at once would
    // fail.
    void cleanup() { FirstScreenGate::release(); }

    void theRealPlayerWaitsForTheFirstScreen() {
        TestEnv env;
        Maker maker;
        FirstScreenGate::hold();
        DeferredAudioPlayer player(maker.factory());
        // Runs the event loop for a while, so a creation wrongly left to a timer or a queued call
        // would show up in the count.
        QTest::qWait(50);
        QCOMPARE(maker.calls, 0);
        QVERIFY(!player.started());
        // Meanwhile it is a new player.
        QCOMPARE(player.playerState(), PlayerState{});
        QCOMPARE(player.position(), milliseconds(0));
        QCOMPARE(player.bufferedPosition(), milliseconds(0));
        QVERIFY(!player.duration());
        QVERIFY(!player.currentIndex());
        QVERIFY(player.sequence().isEmpty());
        QVERIFY(!player.currentSource());
        QVERIFY(!player.nextIndex());
        QCOMPARE(player.playbackEvent().processingState, AudioProcessingState::idle);

        FirstScreenGate::release();
        // No event loop runs between the release and this check: the player has to be made inside
        // release() itself.
        QCOMPARE(maker.calls, 1);
        QVERIFY(player.started());
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
    }

    // A first screen that paints its data after its first frame holds a lease meanwhile: the player waits for the
    // lease to end, or for the gate's patience with leases to run out; a lease taken once the gate has settled
    // keeps nothing back.
    void aLeaseOfTheFirstScreenKeepsThePlayerBack_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("the lease ends") << QStringLiteral("ended");
        QTest::newRow("the patience runs out") << QStringLiteral("patience");
        QTest::newRow("taken once settled") << QStringLiteral("late");
    }
    void aLeaseOfTheFirstScreenKeepsThePlayerBack() {
        QFETCH(QString, how);
        Maker maker;
        if (how == QStringLiteral("late")) {
            QVERIFY(FirstScreenGate::isSettled());
            FirstScreenGate::Lease lease = FirstScreenGate::lease();
            DeferredAudioPlayer player(maker.factory());
            QVERIFY(player.started());
            return;
        }
        FirstScreenGate::hold();
        // The lease has to be taken before the release. With none outstanding, the gate would
        // settle on release and the player would be made at once.
        FirstScreenGate::Lease lease = FirstScreenGate::lease();
        DeferredAudioPlayer player(maker.factory());
        // Started before the release, so the measured time covers the whole of the gate's own
        // wait.
        QElapsedTimer waited;
        waited.start();
        FirstScreenGate::release();
        // Open and settled are separate states: the release opens the gate at once, while the
        // outstanding lease keeps it from settling, and the player waits for the latter.
        QVERIFY(FirstScreenGate::isOpen());
        QVERIFY(!FirstScreenGate::isSettled());
        QTest::qWait(50);
        QCOMPARE(maker.calls, 0);
        if (how == QStringLiteral("ended"))
            lease.end();
        QTRY_VERIFY_WITH_TIMEOUT(player.started(), FirstScreenGate::kSettlePatienceMs + 2000);
        QVERIFY(FirstScreenGate::isSettled());
        if (how == QStringLiteral("patience")) {
            // A coarse timer may fire up to a twentieth early.
            QVERIFY2(waited.elapsed() >= FirstScreenGate::kSettlePatienceMs * 9 / 10,
                     qPrintable(QString::number(waited.elapsed())));
        }
        QCOMPARE(maker.calls, 1);
        // Ending it after the patience changes nothing.
        lease.end();
        QCOMPARE(maker.calls, 1);
    }

    void withTheFirstScreenUpThePlayerIsMadeAtOnce() {
        Maker maker;
        DeferredAudioPlayer player(maker.factory());
        QCOMPARE(maker.calls, 1);
        QVERIFY(player.started());

        // The same Maker now fails. With the gate settled, creation happens in the constructor, so
        // the factory's own exception comes out of it unchanged rather than as a PlayerException.
        maker.failure = QStringLiteral("libmpv could not be created");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, std::make_unique<DeferredAudioPlayer>(maker.factory()));
    }

    // A preparation (the library loaded on a pool thread) comes first, unless a load cannot wait for it.
    void thePreparationComesBeforeThePlayer_data() {
        QTest::addColumn<bool>("loadFirst");
        QTest::newRow("prepared first") << false;
        QTest::newRow("a load first") << true;
    }
    void thePreparationComesBeforeThePlayer() {
        QFETCH(bool, loadFirst);
        Maker maker;
        // Keeps the callback, so the test decides when the preparation is finished.
        std::function<void()> whenReady;
        FirstScreenGate::hold();
        DeferredAudioPlayer player(maker.factory(), [&](QObject *context, std::function<void()> ready) {
            // A failed check here leaves only the lambda, not the test; whenReady then stays empty
            // and the check after the release fails.
            QVERIFY(context == &player);
            whenReady = std::move(ready);
        });
        FirstScreenGate::release();
        QVERIFY(whenReady);
        QCOMPARE(maker.calls, 0);
        if (loadFirst) {
            awaitTask(player.setAudioSources({AudioSource::uri(QStringLiteral("http://a/1"), deferredItem("a"))}));
            QCOMPARE(maker.calls, 1);
        }
        // In the first row this call makes the player, taking the count from 0 to 1. In the second
        // the load has already made it, and the late callback must not make another.
        whenReady();
        QCOMPARE(maker.calls, 1);
        QVERIFY(player.started());
    }

    void aLoadMakesThePlayerAtOnce() {
        Maker maker;
        FirstScreenGate::hold();
        // This preparation drops its callback, so only the load can bring the player into being.
        DeferredAudioPlayer player(maker.factory(), [](QObject *, std::function<void()>) {});
        const auto duration =
            awaitTask(player.setAudioSources({AudioSource::uri(QStringLiteral("http://a/1"), deferredItem("a"))}));
        QCOMPARE(maker.calls, 1);
        QCOMPARE(duration, std::optional<milliseconds>(std::chrono::minutes(60)));
        QCOMPARE(maker.last->loads.size(), 1);
        QCOMPARE(player.currentIndex(), std::optional<int>(0));
        QCOMPARE(player.processingState(), AudioProcessingState::ready);
        // The first screen finds it made.
        FirstScreenGate::release();
        QCOMPARE(maker.calls, 1);
    }

    // Each row gives a command, the number of playback events it should emit and the code it
    // should throw, where 0 means that it completes.
    void beforeThePlayerExistsCommandsActAsOnANewPlayer_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<int>("events");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("play") << Command([](IAudioPlayer &p) { return p.play(); }) << 0 << 0;
        QTest::newRow("pause") << Command([](IAudioPlayer &p) { return p.pause(); }) << 0 << 0;
        // Stop emits one event even though the state compared afterwards is still that of a new
        // player.
        QTest::newRow("stop") << Command([](IAudioPlayer &p) { return p.stop(); }) << 1 << 0;
        // A seek with nothing loaded is refused, while the seeks to next and previous below
        // complete without effect.
        QTest::newRow("seek") << Command([](IAudioPlayer &p) { return p.seek(milliseconds(5)); }) << 0
                              << PlayerError::kSourceError;
        QTest::newRow("seek to next") << Command([](IAudioPlayer &p) { return p.seekToNext(); }) << 0 << 0;
        QTest::newRow("seek to previous") << Command([](IAudioPlayer &p) { return p.seekToPrevious(); }) << 0 << 0;
        QTest::newRow("shuffle") << Command([](IAudioPlayer &p) { return p.shuffle(); }) << 0 << 0;
        // A speed change is announced as a playback event, unlike volume, shuffle mode and loop
        // mode. A speed of zero is refused and emits nothing.
        QTest::newRow("speed") << Command([](IAudioPlayer &p) { return p.setSpeed(1.5); }) << 1 << 0;
        QTest::newRow("zero speed") << Command([](IAudioPlayer &p) { return p.setSpeed(0); }) << 0
                                    << PlayerError::kSourceError;
        QTest::newRow("volume") << Command([](IAudioPlayer &p) { return p.setVolume(0.5); }) << 0 << 0;
        QTest::newRow("shuffle mode") << Command([](IAudioPlayer &p) { return p.setShuffleModeEnabled(true); }) << 0
                                      << 0;
        QTest::newRow("loop") << Command([](IAudioPlayer &p) { return p.setLoopMode(LoopMode::all); }) << 0 << 0;
    }
    void beforeThePlayerExistsCommandsActAsOnANewPlayer() {
        QFETCH(Command, command);
        QFETCH(int, events);
        QFETCH(int, errorCode);
        Maker maker;
        FirstScreenGate::hold();
        DeferredAudioPlayer player(maker.factory());
        Signals seen(player);
        QCOMPARE(codeOf([&] { awaitTask(command(player)); }), errorCode);
        QCOMPARE(seen.events, events);
        // A refused command reports only through its exception; errorOccurred stays silent.
        QVERIFY(seen.errors.isEmpty());
        QCOMPARE(player.playerState(), PlayerState{});
        // None of these commands is a reason to make the real player; a load is.
        QCOMPARE(maker.calls, 0);
    }

    void whatWasSetBeforeReachesThePlayer() {
        Maker maker;
        FirstScreenGate::hold();
        DeferredAudioPlayer player(maker.factory());
        awaitTask(player.setSpeed(1.5));
        awaitTask(player.setVolume(0.4));
        awaitTask(player.setLoopMode(LoopMode::one));
        awaitTask(player.setShuffleModeEnabled(true));
        // The deferred player answers with the stored values itself, as no real player exists yet.
        QCOMPARE(player.speed(), 1.5);
        QCOMPARE(player.volume(), 0.4);
        QCOMPARE(player.loopMode(), LoopMode::one);
        QVERIFY(player.shuffleModeEnabled());

        FirstScreenGate::release();
        // Stops the test here if nothing was made, before the pointer is used below.
        QVERIFY(maker.last);
        QCOMPARE(maker.last->speed(), 1.5);
        QCOMPARE(maker.last->volume(), 0.4);
        QCOMPARE(maker.last->loopMode(), LoopMode::one);
        QVERIFY(maker.last->shuffleModeEnabled());
        QCOMPARE(player.speed(), 1.5);
    }

    void theRealPlayersSignalsAndValuesAreItsOwn() {
        Maker maker;
        DeferredAudioPlayer player(maker.factory());
        // Connected to the deferred player, not to the fake, so what is recorded has been passed
        // on.
        Signals seen(player);
        awaitTask(player.setAudioSources({AudioSource::uri(QStringLiteral("http://a/1"), deferredItem("a")),
                                          AudioSource::uri(QStringLiteral("http://a/2"), deferredItem("b"))}));
        QCOMPARE(player.sequence().size(), 2);
        QCOMPARE(player.nextIndex(), std::optional<int>(1));
        // The fake is driven directly, behind the deferred player's back, to show that the
        // position is read from it and not from a copy kept since the load.
        maker.last->advanceTo(milliseconds(1234));
        QCOMPARE(player.position(), milliseconds(1234));
        const PlayerError broken{PlayerError::kPlaybackError, QStringLiteral("cut"), 0};
        maker.last->raiseError(broken);
        QCOMPARE(seen.errors.size(), 1);
        QCOMPARE(seen.errors.front().message, QStringLiteral("cut"));
        // Checks for the state's presence rather than the whole list, as a load may pass through
        // others on the way.
        QVERIFY(seen.states.contains(AudioProcessingState::ready));
        awaitTask(player.stop());
        QCOMPARE(maker.last->stopCalls, 1);
    }

    // A machine that cannot start the player fails each load with a local error; the next load tries again.
    void aPlayerThatCannotBeMadeFailsTheLoadAsALocalError() {
        TestEnv env;
        Maker maker;
        maker.failure = QStringLiteral("cannot load the media player library: gone");
        FirstScreenGate::hold();
        DeferredAudioPlayer player(maker.factory());
        Signals seen(player);
        const QList<AudioSource> sources{AudioSource::uri(QStringLiteral("http://a/1"), deferredItem("a"))};
        // The Maker's runtime_error reaches the caller as a PlayerException with the audio output
        // code, and is also emitted once through errorOccurred.
        QCOMPARE(codeOf([&] { awaitTask(player.setAudioSources(sources)); }), PlayerError::kAudioOutputError);
        QCOMPARE(seen.errors.size(), 1);
        QVERIFY(seen.errors.front().isLocal());
        QVERIFY(seen.errors.front().message.contains(QStringLiteral("gone")));
        QVERIFY(!player.started());

        // The same deferred player is used again: a failed attempt leaves it able to call the
        // factory once more, which makes the count 2.
        maker.failure.clear();
        awaitTask(player.setAudioSources(sources));
        QCOMPARE(maker.calls, 2);
        QCOMPARE(player.processingState(), AudioProcessingState::ready);
        // The load's caller was told of the failure, so it is not logged as an unhandled one as
        // well.
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
    }

    // When the first screen brings the failure, nobody waits on the player: the failure goes to the guarded context.
    void aFailureThatTheFirstScreenBringsIsReported() {
        TestEnv env;
        Maker maker;
        maker.failure = QStringLiteral("libmpv could not be created");
        FirstScreenGate::hold();
        DeferredAudioPlayer player(maker.factory());
        // The attempt is made in here, yet its exception does not escape to the caller of
        // release(); it ends up in the log, exactly once.
        FirstScreenGate::release();
        QCOMPARE(env.logLinesStartingWith("mainErr:"),
                 QStringList{"mainErr:the player could not be started: libmpv could not be created"});
        QVERIFY(!player.started());
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file;
// its meta-object is also how Qt Test finds the private slots to run.
QY_TEST_MAIN(TestDeferredAudioPlayer)
#include "tst_deferred_audio_player.moc"
