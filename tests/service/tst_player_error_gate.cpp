// The filter between the player's errors and the engine's playback-error handling.
#include "fake_audio_player.h"
#include "test_env.h"

#include "service/player_error_gate.h"
#include "utils/guarded_context.h"

#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {
// Members are built in this order and destroyed in reverse, so the player and the handled list
// exist for as long as the gate that points at them.
struct GateFixture {
    TestEnv env;
    FakeAudioPlayer player;
    QList<int> handled; // codes that reached the handler
    PlayerErrorGate gate{&player, [this](const PlayerError &error) { handled << error.code; }};

    PlayerError error(int code) const { return PlayerError{code, QStringLiteral("broken"), 0}; }
};

// A load that the player fails at once, emitting its error with the failure as the real player does.
// Plain functions returning the load's task: GCC 12 cannot take string literals into a coroutine frame.
QCoro::Task<std::optional<std::chrono::milliseconds>> failingLoad(FakeAudioPlayer *player) {
    player->failingLocations.insert(QString::fromLatin1("gone"), PlayerError{1, QString::fromLatin1("refused"), 0});
    return player->setAudioSources({AudioSource::uri(QString::fromLatin1("gone"), MediaItem())}, 0);
}

QCoro::Task<std::optional<std::chrono::milliseconds>> succeedingLoad(FakeAudioPlayer *player) {
    return player->setAudioSources({AudioSource::uri(QString::fromLatin1("here"), MediaItem())}, 0);
}

// Drops the load's duration so that it fits the Task<> action given to trackLoad(). A
// PlayerException thrown by the load still passes through the co_await to whoever awaits this
// task.
QCoro::Task<> asAction(QCoro::Task<std::optional<std::chrono::milliseconds>> load) {
    co_await std::move(load);
}
} // namespace

class TestPlayerErrorGate : public QObject {
    Q_OBJECT
private slots:
    void theLoadAbortedErrorIsAlwaysDropped() {
        GateFixture f;
        f.player.raiseError(f.error(PlayerError::kInterrupted));
        QVERIFY(f.handled.isEmpty());
        QCOMPARE(f.env.logLinesStartingWith(QStringLiteral("🔇 player error dropped (load aborted): ")).size(), 1);
        // The drop depends on the code, not on a state left behind: the next error with another
        // code reaches the handler.
        f.player.raiseError(f.error(PlayerError::kPlaybackError));
        QCOMPARE(f.handled, QList<int>{PlayerError::kPlaybackError});
    }

    void errorsDuringATrackedLoadAreLeftToIt() {
        GateFixture f;
        // Keeps the load pending until releaseLoad(), so that the 403 below arrives while the gate
        // is tracking.
        f.player.holdLoads = true;
        auto *player = &f.player;
        bool done = false;
        // The coroutine uses this lambda's captures by reference after it suspends, so the lambda
        // and the locals have to stay alive until done is set.
        auto run = [&]() -> QCoro::Task<> {
            QCoro::Task<> tracked = f.gate.trackLoad([player] { return asAction(succeedingLoad(player)); });
            co_await std::move(tracked);
            done = true;
        };
        startDetached(run());
        QCOMPARE(f.gate.loadSequence(), 1);
        QVERIFY(f.gate.isTrackingLoad());
        f.player.raiseError(f.error(403));
        QVERIFY(f.handled.isEmpty());
        QCOMPARE(f.env.logLinesStartingWith(QStringLiteral("🔇 player error dropped (left to the pending load): ")),
                 QStringList{QStringLiteral("🔇 player error dropped (left to the pending load): (403) broken")});
        f.player.releaseLoad();
        QTRY_VERIFY(done);
        // A successful load opens the gate at once.
        QVERIFY(!f.gate.isTrackingLoad());
        f.player.raiseError(f.error(PlayerError::kPlaybackError));
        QCOMPARE(f.handled, QList<int>{PlayerError::kPlaybackError});
    }

    void errorsOnTheTurnOfAFailedLoadStayWithIt() {
        GateFixture f;
        auto *player = &f.player;
        bool failed = false;
        // Starts as true so that the check below fails if the coroutine has not reached the
        // assignment.
        bool sameTurnHandled = true;
        auto run = [&]() -> QCoro::Task<> {
            try {
                QCoro::Task<> tracked = f.gate.trackLoad([player] { return asAction(failingLoad(player)); });
                co_await std::move(tracked);
            } catch (const PlayerException &) {
                failed = true;
            }
            // Still the turn of the failure: a late error of the load is not a playback error.
            player->raiseError(PlayerError{PlayerError::kSourceError, QString::fromLatin1("late"), 0});
            // Read before control returns to the event loop, because the gate may open on a later
            // turn.
            sameTurnHandled = !f.handled.isEmpty();
        };
        startDetached(run());
        QTRY_VERIFY(failed);
        QVERIFY(!sameTurnHandled);
        QVERIFY(f.handled.isEmpty()); // the load's own error went with it too
        // QTRY_VERIFY runs the event loop while it waits, which gives the gate the turn it needs
        // to end tracking; errors count again after that.
        QTRY_VERIFY(!f.gate.isTrackingLoad());
        f.player.raiseError(f.error(PlayerError::kPlaybackError));
        QCOMPARE(f.handled, QList<int>{PlayerError::kPlaybackError});
    }

    void aNewerLoadKeepsTheGateClosedAfterAnOlderOneFails() {
        GateFixture f;
        auto *player = &f.player;
        bool failed = false;
        auto older = [&]() -> QCoro::Task<> {
            try {
                QCoro::Task<> tracked = f.gate.trackLoad([player] { return asAction(failingLoad(player)); });
                co_await std::move(tracked);
            } catch (const PlayerException &) {
                failed = true;
            }
        };
        startDetached(older());
        QTRY_VERIFY(failed);
        // The next load starts before the older one's release runs.
        f.player.holdLoads = true;
        startDetached(f.gate.trackLoad([player] { return asAction(succeedingLoad(player)); }));
        // The older load was number 1. Its pending release must not open the gate now that a newer
        // load has started.
        QCOMPARE(f.gate.loadSequence(), 2);
        // Runs the event loop for 20 ms so the older release has its chance to run; without it the
        // next check would pass even if that release opened the gate.
        QTest::qWait(20);
        QVERIFY(f.gate.isTrackingLoad());
        f.player.raiseError(f.error(PlayerError::kPlaybackError));
        QVERIFY(f.handled.isEmpty());
        f.player.releaseLoad();
        QTRY_VERIFY(!f.gate.isTrackingLoad());
    }

    void aClosedGateForwardsNothing() {
        GateFixture f;
        // No load is tracked here, so it is close() alone that keeps back an error code which
        // reached the handler in other slots.
        f.gate.close();
        f.player.raiseError(f.error(PlayerError::kPlaybackError));
        QVERIFY(f.handled.isEmpty());
    }
};

QY_TEST_MAIN(TestPlayerErrorGate)
#include "tst_player_error_gate.moc"
