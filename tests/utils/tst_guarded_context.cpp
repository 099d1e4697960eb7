/*
 * Lets errors escape from detached coroutines, a timer handler and a queued slot, and checks that
 * each ends as one "mainErr:" log line while the event loop keeps running. Three small coroutines
 * supply a late throw, an immediate throw and a quiet success. A test creates its TestEnv first,
 * so the log starts empty, then starts the work and waits up to 2000 ms for a line or a flag.
 */
#include "test_env.h"

#include "utils/app_clock.h"
#include "utils/guarded_context.h"

#include <QCoroTimer>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

namespace {
QCoro::Task<int> failLater(QString message) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    throw std::runtime_error(message.toStdString());
}

QCoro::Task<> failAtOnce() {
    throw std::logic_error("failed before the first await");
    // Never reached, but a coroutine keyword in the body is what makes this a coroutine. Without
    // it the exception would leave the call itself, before startDetached had a task to guard.
    co_return;
}

QCoro::Task<> succeedLater(bool *done) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    *done = true;
}
} // namespace

class TestGuardedContext : public QObject {
    Q_OBJECT
private slots:
    void detachedTaskErrorPrintsOneLineAndLoopGoesOn() {
        TestEnv env;
        startDetached(failLater(QStringLiteral("lost answer")));
        QTRY_COMPARE_WITH_TIMEOUT(env.logLinesStartingWith("mainErr:").size(), 1, 2000);
        QCOMPARE(env.logLinesStartingWith("mainErr:").first(), QStringLiteral("mainErr:lost answer"));

        // The loop still runs: a timer fires afterwards.
        bool fired = false;
        QTimer::singleShot(1, [&] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);
        QCOMPARE(env.logLines().size(), 1);
    }

    void synchronousThrowInsideTaskIsCaught() {
        TestEnv env;
        startDetached(failAtOnce());
        // No wait is needed: a QCoro task runs at once up to its first suspension, so the throw is
        // over when startDetached returns.
        QCOMPARE(env.logLines(), QStringList{"mainErr:failed before the first await"});
    }

    void successfulDetachedTaskPrintsNothing() {
        TestEnv env;
        bool done = false;
        startDetached(succeedLater(&done));
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
        QVERIFY(env.logLines().isEmpty());
    }

    void eventHandlerErrorPrintsOneLineAndLoopGoesOn() {
        TestEnv env;
        QObject context;
        QTimer::singleShot(1, &context, [] { throw std::runtime_error("timer handler failed"); });
        QTRY_COMPARE_WITH_TIMEOUT(env.logLines().size(), 1, 2000);
        QCOMPARE(env.logLines().first(), QStringLiteral("mainErr:timer handler failed"));

        bool fired = false;
        // Reuses the same context object, so the earlier throw must not have stopped its later
        // timers.
        AppClock::instance().singleShot(std::chrono::milliseconds(1), &context, [&] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);
        QCOMPARE(env.logLines().size(), 1);
    }

    void queuedSlotErrorIsCaught() {
        TestEnv env;
        QObject context;
        QMetaObject::invokeMethod(
            &context, [] { throw std::invalid_argument("queued slot failed"); }, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(env.logLines(), QStringList{"mainErr:queued slot failed"}, 2000);
    }
};

QY_TEST_MAIN(TestGuardedContext)
#include "tst_guarded_context.moc"
