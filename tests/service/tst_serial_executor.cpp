/*
 * Hands coroutines to a serial executor and checks that they run one after another in call order,
 * that each result or exception reaches its own caller, and that the queue moves on after a
 * failure. The helper tasks write start and end marks into a trace list, so an overlap or a wrong
 * order shows as a different sequence of strings. Tasks are handed in first and awaited
 * afterwards; the whole trace is compared once their results are in.
 */
#include "test_env.h"

#include "service/serial_executor.h"

#include <QCoroTimer>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {
// A task that notes when it starts and ends, with a wait in between.
QCoro::Task<int> step(QStringList *trace, QString name, int waitMs, int value) {
    // The name is held by value in the coroutine and survives the wait; the trace is a bare
    // pointer, so the list must outlive the task.
    trace->append(name + QStringLiteral(" start"));
    co_await QCoro::sleepFor(std::chrono::milliseconds(waitMs));
    trace->append(name + QStringLiteral(" end"));
    co_return value;
}

QCoro::Task<> failAfterWait(QStringList *trace) {
    trace->append(QStringLiteral("failing start"));
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    throw std::runtime_error("task failed");
}

QCoro::Task<> failAtOnce(QStringList *trace) {
    trace->append(QStringLiteral("failing start"));
    throw std::runtime_error("task failed");
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of being stored in the returned task.
    co_return;
}
} // namespace

class TestSerialExecutor : public QObject {
    Q_OBJECT
private slots:
    void tasksRunOneAtATimeInCallOrder() {
        TestEnv env;
        SerialExecutor executor;
        QStringList trace;
        // The first task waits longest: run alone it would finish last.
        QCoro::Task<int> a = executor.run([&] { return step(&trace, "a", 40, 1); });
        QCoro::Task<int> b = executor.run([&] { return step(&trace, "b", 5, 2); });
        QCoro::Task<QString> c = executor.run([&]() -> QCoro::Task<QString> { co_return QStringLiteral("c"); });
        // Nothing but the first has started yet.
        QCOMPARE(trace, QStringList{"a start"});

        // Awaited in reverse: c can finish only after a and b, so their results are already there
        // when they are asked for.
        QCOMPARE(awaitTask(std::move(c)), QStringLiteral("c"));
        QCOMPARE(awaitTask(std::move(b)), 2);
        QCOMPARE(awaitTask(std::move(a)), 1);
        QCOMPARE(trace, (QStringList{"a start", "a end", "b start", "b end"}));
    }

    void failingTaskGivesItsErrorToItsCallerAndTheNextRuns_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("throws after waiting") << 0;
        QTest::newRow("throws before its first wait") << 1;
        QTest::newRow("the callable itself throws") << 2;
    }
    void failingTaskGivesItsErrorToItsCallerAndTheNextRuns() {
        QFETCH(int, kind);
        TestEnv env;
        SerialExecutor executor;
        QStringList trace;
        // This lambda is not a coroutine. Kinds 0 and 1 return a task that carries the exception,
        // while kind 2 throws before there is a task, and the caller must see the same error
        // either way.
        QCoro::Task<> failing = executor.run([&]() -> QCoro::Task<> {
            if (kind == 0)
                return failAfterWait(&trace);
            if (kind == 1)
                return failAtOnce(&trace);
            trace.append(QStringLiteral("failing start"));
            throw std::runtime_error("task failed");
        });
        QCoro::Task<int> next = executor.run([&] { return step(&trace, "next", 1, 7); });

        try {
            awaitTask(std::move(failing));
            QFAIL("the failing task's caller got no error");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("task failed"));
        }
        QCOMPARE(awaitTask(std::move(next)), 7);
        QCOMPARE(trace, (QStringList{"failing start", "next start", "next end"}));
        // The error went to its caller only, not to the guarded context.
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
    }

    void queuedTasksRunWithoutWaitingCallersAndOutliveTheExecutor() {
        TestEnv env;
        QStringList trace;
        QCoro::Task<int> last;
        {
            SerialExecutor executor;
            // The callers of the first two never wait for them.
            (void)executor.run([&] { return step(&trace, "a", 10, 1); });
            (void)executor.run([&] { return step(&trace, "b", 1, 2); });
            // The scope closes while a is still in its 10 ms wait, so b and c start after the
            // executor is gone. The trace lives outside the scope because the lambdas refer to it.
            last = executor.run([&] { return step(&trace, "c", 1, 3); });
        }
        QCOMPARE(awaitTask(std::move(last)), 3);
        QCOMPARE(trace, (QStringList{"a start", "a end", "b start", "b end", "c start", "c end"}));
    }

    void taskHandedInWhileAnotherRunsStartsAfterIt() {
        TestEnv env;
        SerialExecutor executor;
        QStringList trace;
        QCoro::Task<int> inner;
        // A task that hands in another one while it runs: the new one waits for the running one.
        QCoro::Task<int> outer = executor.run([&]() -> QCoro::Task<int> {
            trace.append(QStringLiteral("outer start"));
            // Kept outside the lambda and awaited by the test. Awaiting it here would deadlock:
            // inner starts only after outer ends.
            inner = executor.run([&] { return step(&trace, "inner", 1, 2); });
            // Long enough for inner to start and finish in between if the executor let the two
            // overlap.
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            trace.append(QStringLiteral("outer end"));
            co_return 1;
        });
        QCOMPARE(awaitTask(std::move(outer)), 1);
        QCOMPARE(awaitTask(std::move(inner)), 2);
        QCOMPARE(trace, (QStringList{"outer start", "outer end", "inner start", "inner end"}));
    }
};

QY_TEST_MAIN(TestSerialExecutor)
#include "tst_serial_executor.moc"
