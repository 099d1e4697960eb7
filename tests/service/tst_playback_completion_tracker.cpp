/*
 * Checks when a playback position counts as having finished an item, and that a pass through it is
 * reported at most once. The static rule reached() is driven by a table of lengths and positions.
 * The other slots feed sequences of observations to a fresh tracker, where an earlier call decides
 * the outcome of the next: a position below the threshold arms the item, and the first one at or
 * past it returns true. The order of calls inside a slot therefore matters.
 */
#include "test_env.h"

#include "service/playback_completion_tracker.h"

#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::microseconds;

class TestPlaybackCompletionTracker : public QObject {
    Q_OBJECT
private slots:
    void thresholdNearTheEnd_data() {
        QTest::addColumn<qint64>("durationUs");
        QTest::addColumn<qint64>("positionUs");
        QTest::addColumn<bool>("reached");
        // 99 % for long items, one second before the end for short ones, 99 % again below two seconds.
        QTest::newRow("600 s at 594 s") << qint64(600'000'000) << qint64(594'000'000) << true;
        // One microsecond short of 99 % must still be false, so the bound itself counts as reached
        // and the position may not be rounded up.
        QTest::newRow("600 s at 593.999999 s") << qint64(600'000'000) << qint64(593'999'999) << false;
        QTest::newRow("50 s at 49 s") << qint64(50'000'000) << qint64(49'000'000) << true;
        QTest::newRow("50 s just before 49 s") << qint64(50'000'000) << qint64(48'999'999) << false;
        QTest::newRow("100 s at 99 s") << qint64(100'000'000) << qint64(99'000'000) << true;
        // One second before the end would be 0.5 s here, a third of the item, so the 99 % rule
        // gives 1.5 s * 0.99 = 1.485 s instead.
        QTest::newRow("1.5 s at 1.485 s") << qint64(1'500'000) << qint64(1'485'000) << true;
        QTest::newRow("1.5 s just before 1.485 s") << qint64(1'500'000) << qint64(1'484'999) << false;
        QTest::newRow("zero length never") << qint64(0) << qint64(5'000'000) << false;
        QTest::newRow("negative length never") << qint64(-1) << qint64(0) << false;
    }
    void thresholdNearTheEnd() {
        QFETCH(qint64, durationUs);
        QFETCH(qint64, positionUs);
        QFETCH(bool, reached);
        QCOMPARE(PlaybackCompletionTracker::reached(microseconds(positionUs), microseconds(durationUs)), reached);
    }

    void passFromBelowFiresOncePerPass() {
        PlaybackCompletionTracker tracker;
        const microseconds length = 600s;
        QVERIFY(!tracker.observe("e1", 590s, length));
        QVERIFY(tracker.observe("e1", 594s, length));
        QVERIFY(!tracker.observe("e1", 596s, length)); // the same pass
        QVERIFY(!tracker.observe("e1", 600s, length));
        // Back below the threshold re-arms it.
        QVERIFY(!tracker.observe("e1", 100s, length));
        QVERIFY(tracker.observe("e1", 595s, length));
    }

    void resumingPastTheThresholdDoesNotFire() {
        PlaybackCompletionTracker tracker;
        QVERIFY(!tracker.observe("e1", 595s, 600s));
        QVERIFY(!tracker.observe("e1", 598s, 600s));
        // Another episode starts from scratch, even when the first was armed.
        QVERIFY(!tracker.observe("e1", 10s, 600s));
        QVERIFY(!tracker.observe("e2", 595s, 600s));
    }

    void explicitSeekPastTheThresholdFires() {
        PlaybackCompletionTracker tracker;
        // The fourth argument marks a deliberate seek, which fires without an earlier position
        // below 594 s; the same position as a plain observation would not.
        QVERIFY(tracker.observe("e1", 599s, 600s, true));
        QVERIFY(!tracker.observe("e1", 599500ms, 600s, true)); // already fired for this pass
    }

    void observationsWithoutAUsableLengthNeitherArmNorFire() {
        PlaybackCompletionTracker tracker;
        QVERIFY(!tracker.observe("", 10s, 600s));
        QVERIFY(!tracker.observe("", 595s, 600s, true));
        QVERIFY(!tracker.observe("e1", 10s, std::nullopt)); // does not arm
        QVERIFY(!tracker.observe("e1", 595s, 600s));
        QVERIFY(!tracker.observe("e1", 10s, 0s)); // does not arm either
        QVERIFY(!tracker.observe("e1", 596s, 600s));
        // More than 2 s beyond the end is ignored, even for a seek; 2 s beyond still counts.
        QVERIFY(!tracker.observe("e1", 602001ms, 600s, true));
        // The ignored call above must not use up the pass: this one still returns true.
        QVERIFY(tracker.observe("e1", 602s, 600s, true));
    }
};

QY_TEST_MAIN(TestPlaybackCompletionTracker)
#include "tst_playback_completion_tracker.moc"
