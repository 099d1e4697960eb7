/*
 * Checks a clock that can run faster than real time and be moved, and a random source that can be
 * seeded. Both are process-wide instances, so each test makes a TestEnv before touching them. The
 * clock tests compare app time, monotonic time and real time around a speed change or a jump, with
 * some slack for the time the test itself takes.
 */
#include "test_env.h"

#include "utils/app_clock.h"
#include "utils/app_random.h"
#include "utils/guarded_context.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// The coroutine is started detached and writes through the pointer after the wait, so the flag
// must still exist then.
QCoro::Task<> waitThenMark(std::chrono::milliseconds span, bool *done) {
    co_await AppClock::instance().delay(span);
    *done = true;
}
} // namespace

class TestAppClock : public QObject {
    Q_OBJECT
private slots:
    void fifteenSecondTimersRunInMillisecondsWhenSpedUp_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("singleShot") << "singleShot";
        QTest::newRow("delay") << "delay";
        QTest::newRow("QTimer") << "timer";
    }
    // At factor 1000 a 15 s span lasts about 15 ms of real time, whichever of the three ways
    // starts it.
    void fifteenSecondTimersRunInMillisecondsWhenSpedUp() {
        QFETCH(QString, kind);
        TestEnv env;
        auto &clock = AppClock::instance();
        clock.setSpeedFactor(1000);
        const qint64 appStart = clock.nowMs();
        QElapsedTimer real;
        real.start();
        bool done = false;
        QObject context;
        QTimer timer;
        timer.setSingleShot(true);
        if (kind == "singleShot") {
            clock.singleShot(15s, &context, [&] { done = true; });
        } else if (kind == "delay") {
            startDetached(waitThenMark(15s, &done));
        } else {
            QObject::connect(&timer, &QTimer::timeout, [&] { done = true; });
            clock.start(timer, 15s);
        }
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        // Tighter than the 5 s wait above, so a timer that fires late is told apart from one that
        // never fires.
        QVERIFY2(real.elapsed() < 2000, qPrintable(QString::number(real.elapsed())));
        // now() advanced by the same factor: at least the 15 s the timer stood for.
        QVERIFY(clock.nowMs() - appStart >= 15000);
    }

    // At normal speed the 15 s callback must still be pending after 50 ms. Its context object is
    // destroyed before the flag it writes to, which cancels it.
    void unscaledClockKeepsRealTime() {
        TestEnv env;
        auto &clock = AppClock::instance();
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const qint64 now = clock.nowMs();
        QVERIFY(qAbs(now - before) < 1000);
        bool done = false;
        QObject context;
        clock.singleShot(15s, &context, [&] { done = true; });
        QTest::qWait(50);
        QVERIFY(!done);
    }

    void wallTimeJumpIsSeenByNowButNotByMonotonic() {
        TestEnv env;
        auto &clock = AppClock::instance();
        const qint64 wallBefore = clock.nowMs();
        const qint64 monoBefore = clock.monotonicMs();
        clock.jumpWallTime(std::chrono::hours(25));
        const qint64 jumped = clock.nowMs() - wallBefore;
        // 25 hours are 90,000,000 ms; the extra second allowed below covers the time that passes
        // between the two readings.
        QVERIFY(jumped >= 25LL * 3600 * 1000);
        QVERIFY(jumped < 25LL * 3600 * 1000 + 1000);
        QVERIFY(clock.monotonicMs() - monoBefore < 1000);
        QVERIFY(clock.now() > QDateTime::currentDateTime().addSecs(24 * 3600));
        // Jumps add up, so the same span with a minus sign brings the clock back to real time.
        clock.jumpWallTime(-std::chrono::hours(25));
        QVERIFY(qAbs(clock.nowMs() - QDateTime::currentMSecsSinceEpoch()) < 1000);
    }

    // A suspend or a clock correction moves the wall clock under a running app: now() follows it
    // at once, while timers and the monotonic clock do not jump.
    void nowFollowsTheWallClockWhenItJumps_data() {
        QTest::addColumn<double>("factor");
        QTest::newRow("real speed") << 1.0;
        QTest::newRow("sped up") << 100.0;
    }
    void nowFollowsTheWallClockWhenItJumps() {
        QFETCH(double, factor);
        TestEnv env;
        auto &clock = AppClock::instance();
        qint64 wall = QDateTime::currentMSecsSinceEpoch();
        // The source reads a local variable that stands still until the test changes it. It must
        // be removed before that variable goes out of scope.
        clock.setWallSourceForTests([&wall] { return wall; });
        clock.setSpeedFactor(factor);
        const qint64 monoBefore = clock.monotonicMs();
        bool fired = false;
        QObject context;
        clock.singleShot(60s, &context, [&] { fired = true; });

        const qint64 before = clock.nowMs();
        wall += 6LL * 3600 * 1000; // six hours asleep
        const qint64 after = clock.nowMs();
        QVERIFY2(after - before >= 6LL * 3600 * 1000, qPrintable(QString::number(after - before)));
        QVERIFY(after - before < 6LL * 3600 * 1000 + 5000);
        QVERIFY(clock.monotonicMs() - monoBefore < 5000);
        QVERIFY(!fired);

        wall -= 24LL * 3600 * 1000; // corrected back by a day
        // Six hours forward and 24 back leave the clock 18 hours behind, so it must read more than
        // 17 hours before the start.
        QVERIFY(clock.nowMs() < before - 17LL * 3600 * 1000);
        QVERIFY(clock.monotonicMs() >= monoBefore);
        clock.setWallSourceForTests(nullptr);
        // A sped-up clock runs ahead of real time, so the tolerance grows with the factor: 6,000
        // ms at 1 and 105,000 ms at 100.
        QVERIFY(qAbs(clock.nowMs() - QDateTime::currentMSecsSinceEpoch()) < 5000 + 1000 * factor);
    }

    void changingSpeedKeepsTimeContinuous() {
        TestEnv env;
        auto &clock = AppClock::instance();
        clock.setSpeedFactor(1000);
        QTest::qWait(20);
        // After 20 ms at factor 1000 the clock is some 20 s ahead. Slowing down has to keep that
        // lead; falling back to wall time would make the next reading smaller.
        const qint64 before = clock.nowMs();
        clock.setSpeedFactor(1);
        const qint64 after = clock.nowMs();
        QVERIFY(after >= before);
        QVERIFY(after - before < 100);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, clock.setSpeedFactor(0));
    }

    void seededRandomRepeatsAndSecureIdsDoNot() {
        TestEnv env;
        auto &random = AppRandom::instance();
        random.seed(7);
        QList<quint32> first;
        for (int i = 0; i < 5; ++i)
            first << random.bounded(1000);
        random.seed(7);
        QList<quint32> second;
        for (int i = 0; i < 5; ++i)
            second << random.bounded(1000);
        QCOMPARE(first, second);

        const QString id = AppRandom::secureHex(16);
        // 16 is a count of bytes, and each gives two hex digits.
        QCOMPARE(id.size(), 32);
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
        QVERIFY(id != AppRandom::secureHex(16));

        QList<int> items{1, 2, 3, 4, 5, 6, 7, 8};
        random.shuffle(items);
        // Only the set of elements is checked, as a shuffle may rightly leave the order unchanged.
        QList<int> sorted = items;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
};

QY_TEST_MAIN(TestAppClock)
#include "tst_app_clock.moc"
