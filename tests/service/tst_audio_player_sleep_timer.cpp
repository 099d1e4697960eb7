// The sleep timer and stop after current, over the real libmpv player (null audio output) and tones from the fake
// backend; the app clock runs fast or jumps where the timer's length would make the test slow.
#include "qtest_printers.h"
#include "tone_queue_fixture.h"

#include "plugins/audio_player/audio_player_plugin.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
// Adds a count of finished items to the tone queue, so tests can tell that an item was played to
// its end.
struct SleepFixture : ToneQueueFixture {
    SleepFixture() : ToneQueueFixture(30) {}
    // Completion records carry the item's length; play starts and progress saves carry less.
    std::size_t completionPosts(int seconds) const {
        std::size_t count = 0;
        // A record without currentDuration reads as -1, which matches no real length and is
        // therefore not counted.
        for (const auto &body : historyBodies())
            count += body.value("currentDuration", -1) == seconds ? 1 : 0;
        return count;
    }
};
} // namespace

class TestAudioPlayerSleepTimer : public QObject {
    Q_OBJECT
private slots:
    void theTextFormNamesTheOption() {
        // Spells out the full text for each option, so renaming an enumerator or dropping the type
        // prefix shows up here.
        const QList<std::pair<SleepTimerOption, QString>> options{
            {SleepTimerOption::min15, QStringLiteral("SleepTimerOption.min15")},
            {SleepTimerOption::min30, QStringLiteral("SleepTimerOption.min30")},
            {SleepTimerOption::min45, QStringLiteral("SleepTimerOption.min45")},
            {SleepTimerOption::min60, QStringLiteral("SleepTimerOption.min60")},
            {SleepTimerOption::afterCurrentEpisode, QStringLiteral("SleepTimerOption.afterCurrentEpisode")},
            {SleepTimerOption::off, QStringLiteral("SleepTimerOption.off")}};
        for (const auto &[option, text] : options)
            QCOMPARE(toString(option), text);
    }

    // The comparison is strict: a timer ending at this very millisecond has not expired, one that
    // ended a millisecond earlier has. With no timer set, nothing can expire.
    void expiryIsStrictlyAfterTheEnd_data() {
        QTest::addColumn<std::optional<QDateTime>>("endsAt");
        QTest::addColumn<bool>("expired");
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        QTest::newRow("no timer") << std::optional<QDateTime>() << false;
        QTest::newRow("ends now") << std::optional<QDateTime>(now) << false;
        QTest::newRow("ended 1 ms ago") << std::optional<QDateTime>(now.addMSecs(-1)) << true;
    }

    void expiryIsStrictlyAfterTheEnd() {
        QFETCH(std::optional<QDateTime>, endsAt);
        QFETCH(bool, expired);
        QCOMPARE(sleepTimerExpired(endsAt, QDateTime::fromMSecsSinceEpoch(1'700'000'000'000)), expired);
    }

    void timerAndStopAfterCurrentExcludeEachOther() {
        EngineFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        QSignalSpy endsAt(&engine, &AudioPlayerService::sleepTimerEndsAtChanged);
        QSignalSpy stopAfter(&engine, &AudioPlayerService::stopAfterCurrentChanged);

        const QDateTime before = AppClock::instance().now();
        engine.setSleepTimer(45min, SleepTimerOption::min45);
        QVERIFY(engine.sleepTimerEndsAt());
        // The end is expected 2700 s after the time read before the call; the second of tolerance
        // covers what passes between the two clock readings.
        QVERIFY(qAbs(before.addSecs(45 * 60).msecsTo(*engine.sleepTimerEndsAt())) < 1000);
        QCOMPARE(endsAt.takeLast().at(0).value<std::optional<QDateTime>>(), engine.sleepTimerEndsAt());
        QCOMPARE(engine.sleepTimerOption(), std::optional<SleepTimerOption>(SleepTimerOption::min45));
        // Checked apart from the end time, because the running timer and the published end are
        // separate state that has to be set and cleared together.
        QVERIFY(AudioPlayerServiceProbe::sleepTimerRunning(engine));

        // Setting one mode clears the other completely: end time, option and running timer all go,
        // and listeners receive an empty end time. The opposite direction is checked with the
        // 15-minute timer below.
        engine.setStopAfterCurrent(true);
        QVERIFY(engine.stopAfterCurrent());
        QCOMPARE(stopAfter.takeLast().at(0).toBool(), true);
        QVERIFY(!engine.sleepTimerEndsAt());
        QVERIFY(!engine.sleepTimerOption());
        QVERIFY(!AudioPlayerServiceProbe::sleepTimerRunning(engine));
        QCOMPARE(endsAt.takeLast().at(0).value<std::optional<QDateTime>>(), std::optional<QDateTime>());

        engine.setSleepTimer(15min, SleepTimerOption::min15);
        QVERIFY(!engine.stopAfterCurrent());
        QCOMPARE(stopAfter.takeLast().at(0).toBool(), false);
        QCOMPARE(engine.sleepTimerOption(), std::optional<SleepTimerOption>(SleepTimerOption::min15));

        engine.cancelSleepTimer();
        QVERIFY(!engine.sleepTimerEndsAt());
        QVERIFY(!engine.sleepTimerOption());
        QVERIFY(!AudioPlayerServiceProbe::sleepTimerRunning(engine));
    }

    void expiryPausesOnce_data() {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("the timer, on a fast clock") << "timer";
        QTest::newRow("the position check, after the wall clock jumped") << "position";
        QTest::newRow("both at once") << "both";
    }

    void expiryPausesOnce() {
        QFETCH(QString, trigger);
        SleepFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        engine.playMediaItem(fixture.tone("long", std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.audible(), 10000);
        QSignalSpy endsAt(&engine, &AudioPlayerService::sleepTimerEndsAtChanged);
        if (trigger == QLatin1String("timer")) {
            AppClock::instance().setSpeedFactor(60);
            // At 60 times the speed, a 60 s timer ends after one real second. The option is just a
            // label here and does not set the length.
            engine.setSleepTimer(60s, SleepTimerOption::min15);
        } else if (trigger == QLatin1String("position")) {
            // The timer is far off; only the check on each position sees that the time has passed.
            engine.setSleepTimer(15min, SleepTimerOption::min15);
            // Jumping 16 minutes passes the 15-minute end without moving the timer itself closer
            // to firing.
            AppClock::instance().jumpWallTime(16min);
        } else {
            engine.setSleepTimer(15min, SleepTimerOption::min15);
            // Two expiries in a row stand for the timer and the position check noticing the end
            // together. The second has to find the timer already cleared and do nothing.
            AudioPlayerServiceProbe::onSleepTimerExpired(engine);
            AudioPlayerServiceProbe::onSleepTimerExpired(engine);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(), 5000);
        AppClock::instance().setSpeedFactor(1);
        QVERIFY(!engine.sleepTimerEndsAt());
        QVERIFY(!engine.sleepTimerOption());
        QVERIFY(!AudioPlayerServiceProbe::sleepTimerRunning(engine));
        QCOMPARE(endsAt.takeLast().at(0).value<std::optional<QDateTime>>(), std::optional<QDateTime>());
        // A second pause would have found nothing playing and started playback again.
        QTest::qWait(600);
        QVERIFY(!engine.isPlaying());
        QVERIFY(fixture.toasts->texts.isEmpty());
    }

    void expiryWhileNothingPlaysOnlyClears() {
        SleepFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        AppClock::instance().setSpeedFactor(60);
        // Half a real second at this speed. No item has been loaded, so the expiry has nothing to
        // pause and must not start the player, which is why it has to be idle at the end.
        engine.setSleepTimer(30s, SleepTimerOption::min15);
        QTRY_VERIFY_WITH_TIMEOUT(!engine.sleepTimerEndsAt(), 5000);
        AppClock::instance().setSpeedFactor(1);
        QVERIFY(!engine.sleepTimerOption());
        QTest::qWait(300);
        QVERIFY(!engine.isPlaying());
        QVERIFY(fixture.toasts->texts.isEmpty());
        QCOMPARE(engine.player().processingState(), AudioProcessingState::idle);
    }

    void stopAfterCurrentHoldsTheItemAtItsEnd_data() {
        QTest::addColumn<int>("start");
        QTest::newRow("the first of two, instead of going on") << 0;
        QTest::newRow("the last, instead of stopping") << 1;
    }

    void stopAfterCurrentHoldsTheItemAtItsEnd() {
        QFETCH(int, start);
        SleepFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        const QList<MediaItem> items{fixture.tone("a"), fixture.tone("b")};
        QVERIFY(fixture.startQueue(items, start));
        QSignalSpy stopAfter(&engine, &AudioPlayerService::stopAfterCurrentChanged);
        engine.setStopAfterCurrent(true);
        // The tones last 3 s, so about one second is left to play after the seek. The flag is set
        // beforehand so that it is in force when the end comes.
        awaitTask(engine.seek(2s));
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(), 5000);
        // The request holds for one item only: it switches itself off on use, so the next play
        // goes through the queue as usual.
        QCOMPARE(stopAfter.takeLast().at(0).toBool(), false);
        QVERIFY(!engine.stopAfterCurrent());
        // Held at the end of the finished item, not moved on and not stopped.
        QTest::qWait(500);
        QVERIFY(!engine.isPlaying());
        QCOMPARE(fixture.index(), std::optional<int>(start));
        QCOMPARE(fixture.current(), items.at(start).id);
        QVERIFY(engine.player().processingState() != AudioProcessingState::idle);
        // Close to the full 3 s, with 100 ms of tolerance for where the real player reports its
        // last position. A stop or a move to the next item would have shown a much smaller value.
        QVERIFY2(engine.currentPosition() >= 2900ms, qPrintable(QString::number(engine.currentPosition().count())));
        // Being held at the end still counts as finishing the item, and it is recorded once.
        QTRY_COMPARE(fixture.completionPosts(3), std::size_t(1));
    }

    void playDuringThePauseAfterCurrentSupersedesIt() {
        SleepFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        const QList<MediaItem> items{fixture.tone("a"), fixture.tone("b")};
        QVERIFY(fixture.startQueue(items, 0));
        engine.setStopAfterCurrent(true);
        // The listener presses play just as the pause begins, before it has paused anything.
        QObject::connect(&engine, &AudioPlayerService::stopAfterCurrentChanged, &engine, [&engine](bool on) {
            if (!on)
                QTimer::singleShot(0, &engine, [&engine] { startDetached(engine.play()); });
        });
        awaitTask(engine.seek(2s));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.index() == 1 && fixture.audible(), 5000);
        // A pause that was merely delayed, not given up, would stop the second tone during this
        // wait.
        QTest::qWait(500);
        QVERIFY(engine.isPlaying());
        QCOMPARE(fixture.index(), std::optional<int>(1));
        QCOMPARE(fixture.current(), items.at(1).id);
        // The second tone has to start from its beginning; the 2 s seek belonged to the first and
        // must not carry over.
        QVERIFY(engine.currentPosition() < 2s);
    }
};

QY_TEST_MAIN(TestAudioPlayerSleepTimer)
#include "tst_audio_player_sleep_timer.moc"
