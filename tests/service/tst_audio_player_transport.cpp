// Pause, stop, seek, the moves through the queue, the play modes and what the end of an item leads to, over the real
// libmpv player (null audio output) and tones from the fake backend.
#include "qtest_printers.h"
#include "tone_queue_fixture.h"

#include "plugins/audio_player/audio_player_plugin.h"
#include "utils/app_random.h"
#include "utils/guarded_context.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
// The toast for a listener's pause() while nothing plays: the call is turned into a play. It is
// compared in full, so a change of the wording in the engine has to be made here too.
const QString kNotPlayingPause = QStringLiteral("检测到错误调用，重定向到 play()");

// The tests below rely on two lengths of sound: the tone "long" ends at 12 s, and the tones named
// by single letters end at 3 s, whatever length their items declare.
struct TransportFixture : ToneQueueFixture {
    TransportFixture() : ToneQueueFixture(12) {}
    // Each toggle is awaited, so the next one starts from the mode just set. From the sequential
    // start, 1 gives shuffle, 2 gives repeatOne, and 3 comes back to sequential, by then with the
    // player's loop mode set to all.
    void toggleModes(int times) {
        for (int i = 0; i < times; ++i)
            awaitTask(engine->togglePlaybackMode());
    }
};
} // namespace

class TestAudioPlayerTransport : public QObject {
    Q_OBJECT
private slots:
    void pauseWhileNothingPlays_data() {
        QTest::addColumn<bool>("fromVideoPage");
        QTest::newRow("the listener's pause plays") << false;
        QTest::newRow("the video page's pause does nothing") << true;
    }

    // The item is first paused through the video page's route, which leaves the count of history
    // posts at the one from the play start. The second pause() then meets a paused engine, and the
    // flag alone decides whether it starts playback.
    void pauseWhileNothingPlays() {
        QFETCH(bool, fromVideoPage);
        TransportFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        engine.playMediaItem(fixture.tone("long", std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.audible(), 10000);
        QTRY_COMPARE(fixture.historyPosts(), std::size_t(1));
        // The video page pausing the audio saves nothing.
        awaitTask(engine.pause(true));
        QVERIFY(!engine.isPlaying());
        const milliseconds pausedAt = engine.currentPosition();

        startDetached(engine.pause(fromVideoPage));
        if (fromVideoPage) {
            // A wrongly started playback would need a moment to show, so the negative case waits
            // before it looks.
            QTest::qWait(500);
            QVERIFY(!engine.isPlaying());
            QVERIFY(fixture.toasts->texts.isEmpty());
        } else {
            QCOMPARE(fixture.toasts->texts, QStringList{kNotPlayingPause});
            // The position must pass the paused one by more than 200 ms: isPlaying() alone could
            // be true without the sound moving on.
            QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying() && engine.currentPosition() > pausedAt + 200ms, 5000);
        }
        QCOMPARE(fixture.historyPosts(), std::size_t(1));
    }

    // Here stop() meets an item that is already paused, whose progress the pause has saved. It
    // adds no post, and the source stays loaded at its position.
    void stopWhilePausedKeepsThePlaylistAndSavesNothing() {
        TransportFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        const MediaItem item = fixture.tone("long", std::nullopt);
        engine.playMediaItem(item);
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentPosition() >= 1200ms, 10000);
        awaitTask(engine.pause());
        // Both posts must have arrived before stop() is called; one still on its way would
        // otherwise be counted as if stop() had made it.
        QTRY_COMPARE(fixture.historyPosts(), std::size_t(2)); // the play start and the pause's progress
        const milliseconds pausedAt = engine.currentPosition();

        awaitTask(engine.stop());
        QTest::qWait(300);
        QCOMPARE(fixture.historyPosts(), std::size_t(2));
        QCOMPARE(engine.player().sequence().size(), 1);
        // Ready, not idle: the paused item can go on from where it was. The end of the last item
        // in sequential mode, in theEndOfTheLastItem, leaves the player idle instead.
        QCOMPARE(engine.player().processingState(), AudioProcessingState::ready);
        QCOMPARE(engine.currentPosition(), pausedAt);
        QCOMPARE(fixture.current(), item.id);
    }

    void movesStopAtTheEndsOfTheQueue_data() {
        QTest::addColumn<int>("queueLength");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("toast");
        const QString last = QStringLiteral("已经是最后一首了");
        QTest::newRow("next on the last item") << 2 << 1 << true << last;
        QTest::newRow("next on a one-item queue") << 1 << 0 << true << last;
        // With no items startQueue() is not called, so the start index of -1 is never used. The
        // skip then meets an engine that has been given nothing to play.
        QTest::newRow("next on an empty queue") << 0 << -1 << true << last;
        QTest::newRow("previous on the first item") << 2 << 0 << false << QStringLiteral("已经是第一首了");
    }

    void movesStopAtTheEndsOfTheQueue() {
        QFETCH(int, queueLength);
        QFETCH(int, start);
        QFETCH(bool, next);
        QFETCH(QString, toast);
        TransportFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        // mid(0, queueLength) takes the first items: 0 gives an empty list, 1 gives just "a", and
        // 2 gives both.
        const QList<MediaItem> items = QList<MediaItem>{fixture.tone("a"), fixture.tone("b")}.mid(0, queueLength);
        if (!items.isEmpty())
            QVERIFY(fixture.startQueue(items, start));
        const QString before = fixture.current();
        const std::optional<int> indexBefore = fixture.index();

        awaitTask(next ? engine.skipToNext() : engine.skipToPrevious());
        QCOMPARE(fixture.toasts->texts, QStringList{toast});
        // The toast comes with the call, but a wrong move to another item could follow later, so
        // the index and the item are compared after a pause.
        QTest::qWait(200);
        QCOMPARE(fixture.index(), indexBefore);
        QCOMPARE(fixture.current(), before);
    }

    // The start is chosen so that a neighbour exists in the direction of the skip: next from 0
    // could reach 1, previous from 1 could reach 0. Staying put is then due to the mode and not to
    // the end of the queue.
    void repeatOneRestartsTheCurrentItem_data() {
        QTest::addColumn<bool>("next");
        QTest::addColumn<int>("start");
        QTest::newRow("next") << true << 0;
        QTest::newRow("previous") << false << 1;
    }

    void repeatOneRestartsTheCurrentItem() {
        QFETCH(bool, next);
        QFETCH(int, start);
        TransportFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        const QList<MediaItem> items{fixture.tone("a"), fixture.tone("b")};
        QVERIFY(fixture.startQueue(items, start));
        fixture.toggleModes(2);
        QVERIFY(engine.playbackMode() == PlaybackMode::repeatOne);
        // Two seconds into a 3 s tone, a position below 1 s can come only from a restart.
        awaitTask(engine.seek(2s));
        QTRY_VERIFY(engine.currentPosition() >= 2s);

        startDetached(next ? engine.skipToNext() : engine.skipToPrevious());
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentPosition() < 1s, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.audible(), 3000);
        QCOMPARE(fixture.index(), std::optional<int>(start));
        QCOMPARE(fixture.current(), items.at(start).id);
        // These two toasts come from toggling the mode twice. A third would mean that the skip was
        // handled as a move past an end of the queue.
        QCOMPARE(fixture.toasts->texts.join(QLatin1Char('|')), QStringLiteral("随机播放|单曲循环"));
    }

    void skipTargetsAreClamped_data() {
        QTest::addColumn<milliseconds>("target");
        QTest::addColumn<std::optional<milliseconds>>("length");
        QTest::addColumn<milliseconds>("expected");
        QTest::newRow("before the start") << milliseconds(-5s) << std::optional<milliseconds>(100s) << milliseconds(0);
        QTest::newRow("past the end") << milliseconds(105s) << std::optional<milliseconds>(100s) << milliseconds(100s);
        QTest::newRow("at the end") << milliseconds(100s) << std::optional<milliseconds>(100s) << milliseconds(100s);
        // Without a length there is no upper bound, so 50 s passes through unchanged.
        QTest::newRow("unknown length") << milliseconds(50s) << std::optional<milliseconds>() << milliseconds(50s);
    }

    void skipTargetsAreClamped() {
        QFETCH(milliseconds, target);
        QFETCH(std::optional<milliseconds>, length);
        QFETCH(milliseconds, expected);
        QCOMPARE(clampSkipTarget(target, length), expected);
    }

    // From 7 s, ten seconds forward would be 17 s and stops at 12 s; from 4 s, ten back would be
    // -6 s and stops at 0. The item declares no length, and the end still holds. It is paused
    // first so that the position stands still and can be compared exactly.
    void tenSecondSkipsStopAtTheEndsOfTheItem() {
        TransportFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        engine.playMediaItem(fixture.tone("long", std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.audible(), 10000);
        awaitTask(engine.pause());
        awaitTask(engine.seek(7s));
        awaitTask(engine.skipForward10s());
        QCOMPARE(engine.currentPosition(), milliseconds(12s));
        awaitTask(engine.seek(4s));
        awaitTask(engine.skipBack10s());
        QCOMPARE(engine.currentPosition(), milliseconds(0));
    }

    void playModesCycleWithThePlayersLoopMode() {
        TransportFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        QVERIFY(engine.playbackMode() == PlaybackMode::sequential);
        QSignalSpy published(&engine, &AudioPlayerService::playbackModeChanged);
        // The order of the rows is the cycle itself: each step starts from the mode the row before
        // has left, so rows cannot be swapped or run alone.
        const struct {
            QString toast;
            PlaybackMode mode;
            LoopMode loop;
        } steps[] = {{QStringLiteral("随机播放"), PlaybackMode::shuffle, LoopMode::off},
                     {QStringLiteral("单曲循环"), PlaybackMode::repeatOne, LoopMode::one},
                     {QStringLiteral("顺序播放"), PlaybackMode::sequential, LoopMode::all}};
        for (const auto &step : steps) {
            fixture.toasts->texts.clear();
            awaitTask(engine.togglePlaybackMode());
            QCOMPARE(fixture.toasts->texts, QStringList{step.toast});
            QVERIFY(engine.playbackMode() == step.mode);
            // takeLast() also removes the signal, so a toggle that published nothing cannot pass
            // on the signal of an earlier step.
            QVERIFY(published.takeLast().at(0).value<PlaybackMode>() == step.mode);
            QCOMPARE(engine.player().loopMode(), step.loop);
            // The player's own shuffle stays off even in shuffle mode; the engine picks the random
            // item itself, as shuffleJumpsToARandomItem shows.
            QVERIFY(!engine.player().shuffleModeEnabled());
        }
    }

    // The tone lasts 3 s in each row; what varies is the length its item declares. In sequential
    // mode 3 declared seconds match and playback stops on index 1, while 5 do not match and the
    // first item, index 0, follows. In repeatOne the item at index 1 starts over.
    void theEndOfTheLastItem_data() {
        QTest::addColumn<int>("toggles");
        QTest::addColumn<int>("declaredSeconds");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<int>("nextIndex");
        QTest::newRow("sequential, declared length matches: stops") << 3 << 3 << true << 1;
        QTest::newRow("sequential, declared length differs: the first comes back") << 3 << 5 << false << 0;
        QTest::newRow("sequential before any toggle, length matches: stops") << 0 << 3 << true << 1;
        QTest::newRow("repeatOne: the item again") << 2 << 5 << false << 1;
    }

    void theEndOfTheLastItem() {
        QFETCH(int, toggles);
        QFETCH(int, declaredSeconds);
        QFETCH(bool, stops);
        QFETCH(int, nextIndex);
        TransportFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        const QList<MediaItem> items{fixture.tone("a"), fixture.tone("b", milliseconds(declaredSeconds * 1000))};
        QVERIFY(fixture.startQueue(items, 1));
        fixture.toggleModes(toggles);
        // The flag stays set once the position has passed 2.9 s. A restart drops the position
        // again, so looking at the current position later could miss the end. It also keeps the
        // checks below from passing before the end was reached.
        bool sawEnd = false;
        QObject::connect(&engine, &AudioPlayerService::positionChanged, &engine,
                         [&](milliseconds position) { sawEnd = sawEnd || position >= 2900ms; });
        awaitTask(engine.seek(2s));
        QTRY_VERIFY_WITH_TIMEOUT(sawEnd, 5000);
        if (stops) {
            QTRY_COMPARE_WITH_TIMEOUT(engine.player().processingState(), AudioProcessingState::idle, 3000);
            QVERIFY(!engine.isPlaying());
        } else {
            // A position below 1.5 s, after one of at least 2.9 s, shows a fresh start, and
            // audible() that it is really playing.
            QTRY_VERIFY_WITH_TIMEOUT(
                fixture.index() == nextIndex && engine.currentPosition() < 1500ms && fixture.audible(), 5000);
        }
        // A stop at the end keeps the last item current, so the index stays 1 instead of being
        // cleared.
        QCOMPARE(fixture.index(), std::optional<int>(nextIndex));
        QCOMPARE(fixture.current(), items.at(nextIndex).id);
    }

    void shuffleJumpsToARandomItem() {
        TransportFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        const QList<MediaItem> items{fixture.tone("a"), fixture.tone("b"), fixture.tone("c")};
        QVERIFY(fixture.startQueue(items, 0));
        fixture.toggleModes(1);
        // A seed whose first draw is the last item, which the player's own advance would not reach.
        quint32 seed = 1;
        // The same seed gives the same numbers, so the loop tries seeds until the first number
        // below 3 is 2. This holds as long as the engine draws in the same way, with the number of
        // queued items as the bound.
        while (QRandomGenerator(seed).bounded(3u) != 2)
            ++seed;
        awaitTask(engine.seek(2s));
        // Seeded as late as possible, with about 1 s of the tone left: any draw between here and
        // the end of the item would use up the one that was chosen.
        AppRandom::instance().seed(seed);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.index() == 2 && fixture.audible(), 5000);
        QCOMPARE(fixture.current(), items.at(2).id);
    }

    // cleanPlayOldList() empties the engine's queue but leaves the item in the player, so it can
    // still be played to its end. That end then finds shuffle mode with nothing to choose from.
    void shuffleOverAnEmptiedQueueMakesNoJump() {
        TransportFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        const MediaItem item = fixture.tone("a", std::nullopt);
        QVERIFY(fixture.startQueue({item}, 0));
        fixture.toggleModes(1);
        awaitTask(engine.pause());
        awaitTask(engine.cleanPlayOldList());
        QVERIFY(engine.queue().isEmpty());
        // From 2 s only the last second of the tone has to be played.
        awaitTask(engine.seek(2s));
        startDetached(engine.play());
        QTRY_COMPARE_WITH_TIMEOUT(engine.player().processingState(), AudioProcessingState::completed, 5000);
        // A wrong jump would come after the end was reported, so the state is looked at again half
        // a second later.
        QTest::qWait(500);
        // A jump to an index drawn from no items would have started the item again.
        QCOMPARE(engine.player().processingState(), AudioProcessingState::completed);
        QCOMPARE(engine.currentPosition(), milliseconds(3s));
        QCOMPARE(fixture.current(), item.id);
    }

    void speedAppliesOutsideLivestreams() {
        TransportFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        QSignalSpy published(&engine, &AudioPlayerService::playbackSpeedChanged);
        engine.playMediaItem(fixture.tone("long", std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.audible(), 10000);
        engine.setPlaybackSpeed(1.5);
        QCOMPARE(published.takeLast().at(0).toDouble(), 1.5);
        QTRY_COMPARE(engine.player().speed(), 1.5);
        // The system controls show the player's speed.
        QTRY_COMPARE(fixture.session->playbackState.speed, 1.5);

        // In livestream mode the engine still stores and publishes the chosen 2.0, but the player
        // runs at 1.0: neither the new speed nor the earlier 1.5 reaches it.
        AudioPlayerServiceProbe::setLivestreamMode(engine, true);
        engine.setPlaybackSpeed(2.0);
        QCOMPARE(engine.playbackSpeed(), 2.0);
        QCOMPARE(published.takeLast().at(0).toDouble(), 2.0);
        QTest::qWait(100);
        QCOMPARE(engine.player().speed(), 1.0);
        AudioPlayerServiceProbe::setLivestreamMode(engine, false);
    }

    // A seek meant for one item lands only while that item is the player's; the scripted player shows where seeks
    // went.
    void seekForAnItemThatIsNoLongerCurrentIsIgnored_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("the item is current") << "current";
        QTest::newRow("another item is current") << "another";
        QTest::newRow("a source is being set") << "loading";
    }

    // The id given to seek() names the item the seek is meant for. With "a" playing, a seek for
    // "a" lands and one for "b" is dropped. While "b" is loading, a seek for "b" is dropped as
    // well, although the id is that of the item on its way.
    void seekForAnItemThatIsNoLongerCurrentIsIgnored() {
        QFETCH(QString, situation);
        EngineFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        const MediaItem a = episodeItem(QStringLiteral("a"));
        const MediaItem b = episodeItem(QStringLiteral("b"));
        engine.playMediaItem(a);
        QTRY_VERIFY(engine.isPlaying());
        QString expected = a.id;
        if (situation == QLatin1String("another")) {
            expected = b.id;
        } else if (situation == QLatin1String("loading")) {
            // Loads must be held before "b" is requested; otherwise its load could finish before
            // the seek, and the engine would no longer be setting a source.
            fixture.player().holdLoads = true;
            engine.playMediaItem(b);
            QTRY_VERIFY(fixture.player().hasPendingLoad());
            QVERIFY(AudioPlayerServiceProbe::isSettingSource(engine));
            expected = b.id;
        }
        // Starting an item may seek too, so the list is cleared to leave just what the call below
        // adds.
        fixture.player().seeks.clear();
        awaitTask(engine.seek(42s, expected));
        const QList<milliseconds> wanted =
            situation == QLatin1String("current") ? QList<milliseconds>{42s} : QList<milliseconds>{};
        QCOMPARE(fixture.player().seeks, wanted);
        // In the loading case the held load is let go before the fixture is taken down.
        if (fixture.player().hasPendingLoad())
            fixture.player().releaseLoad();
    }
};

QY_TEST_MAIN(TestAudioPlayerTransport)
#include "tst_audio_player_transport.moc"
