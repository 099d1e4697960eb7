#include "engine_fixture.h"
#include "qtest_printers.h"

#include "utils/app_clock.h"
#include "utils/guarded_context.h"

#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
// Bases differ only in the letter, so a test can name the route it expects. There is no trailing
// slash, which is why expected locations are built by appending "/podcast/a.mp3".
QString candidate(char letter) {
    return QStringLiteral("https://cdn-%1.example.com/media").arg(QChar::fromLatin1(letter));
}

// Type 1 with two candidate bases, loaded from the cache as at start-up.
void configureRoutes() {
    // The group's baseUrlType of 1 has to match the type routedItem() puts on its items, or the
    // candidates would not apply to them. Candidate a comes first, and a load with no earlier
    // result is expected to use it.
    const qy::ordered_json config = {
        {"configVersion", "t1"},
        {"groups",
         qy::ordered_json::array(
             {{{"baseUrlType", 1}, {"candidates", {candidate('a').toStdString(), candidate('b').toStdString()}}}})},
        {"apiHosts", qy::ordered_json::array()}};
    // Awaited before the bootstrap, because bootstrapFromCache() can only find the configuration
    // once the write is in.
    awaitTask(
        UserData::instance().setStringValue(PrefKeys::cdnBaseUrlConfigJson, QString::fromStdString(config.dump())));
    awaitTask(CdnBaseUrlResolver::instance().bootstrapFromCache());
}

// The item carries a relative path and a base type instead of relying on its own id as the
// location. For episode "a" the path is podcast/a.mp3, which joined to candidate a gives the
// location the tests expect the player to load.
MediaItem routedItem(const QString &episodeId) {
    MediaItem item = episodeItem(episodeId);
    item.extras.insert(QStringLiteral("playingCdnUrl"),
                       QStringLiteral("podcast/") + episodeId + QStringLiteral(".mp3"));
    item.extras.insert(QStringLiteral("playingCdnBaseUrlType"), MediaItem::integerValue(1));
    return item;
}

// Keeps the order of the controls, so comparing the result also checks their order, on which the
// compact indices depend.
QStringList labelsOf(const MediaPlaybackState &state) {
    QStringList labels;
    for (const MediaControl &control : state.controls)
        labels << control.label;
    return labels;
}
} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the rows for the slot
// of the same name. The test body runs once per row, so each row gets a fresh EngineFixture.
class TestAudioPlayerService : public QObject {
    Q_OBJECT
private slots:
    void overlappingCallsShareOneEngineAndOneStartUp() {
        EngineFixture fixture;
        // Forgets the instance the fixture made, so that the calls below have to build a new one.
        AudioPlayerService::resetForTests();
        // The fixture has already gone through one start-up, so the checks compare against these
        // baselines and not against absolute counts.
        const int sessionsBefore = fixture.session->registrations;
        const int playersBefore = fixture.players->created;
        // Both calls are made before either completes.
        QCoro::Task<AudioPlayerService *> first = AudioPlayerService::getInstance();
        QCoro::Task<AudioPlayerService *> second = AudioPlayerService::getInstance();
        AudioPlayerService *a = awaitTask(std::move(first));
        AudioPlayerService *b = awaitTask(std::move(second));
        QCOMPARE(a, b);
        // Shows that the reset took effect; without this check, two calls both handing back the
        // fixture's engine would pass the comparison above.
        QVERIFY(a != fixture.engine);
        QCOMPARE(awaitTask(AudioPlayerService::getInstance()), a);
        QCOMPARE(fixture.players->created, playersBefore + 1);
        // Polled because registration with the session may still be under way when getInstance()
        // has completed, while the player count can be compared at once.
        QTRY_COMPARE(fixture.session->registrations, sessionsBefore + 1);
        QCOMPARE(fixture.session->config.channelName, QStringLiteral("青屿听坊"));
        QCOMPARE(fixture.session->config.channelDescription, QStringLiteral("音频播放控制"));
        // This is the step that fastForwardAndRewindStayWithinTheItem relies on: 10 s forward
        // becomes 25 s.
        QCOMPARE(fixture.session->config.fastForwardInterval, 15000ms);
    }

    // The queue holds a, a second copy of a, and b at indices 0 to 2. So 3 and -1 point outside
    // it, 1 is a different item of the same episode, and only 2 may change what is published.
    void theCurrentIndexPublishesOnlyAnotherQueuedEpisode_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expectedEpisode");
        QTest::newRow("past the end") << 3 << "a";
        QTest::newRow("negative") << -1 << "a";
        QTest::newRow("same episode queued twice") << 1 << "a";
        QTest::newRow("another episode") << 2 << "b";
    }
    void theCurrentIndexPublishesOnlyAnotherQueuedEpisode() {
        QFETCH(int, index);
        QFETCH(QString, expectedEpisode);
        EngineFixture fixture;
        // Same episode id but another URL, and so another item id. That difference lets the final
        // check tell which of the two copies is published.
        MediaItem again = episodeItem(QStringLiteral("a"), QStringLiteral("https://media.example.com/a-again.mp3"));
        startDetached(fixture.engine->playNewQueue({episodeItem("a"), again, episodeItem("b")}, 0));
        QTRY_VERIFY(fixture.player().playing());
        // The published item is compared straight after this call without polling, so the engine
        // has to handle an index change synchronously.
        fixture.player().moveToIndex(index);
        QCOMPARE(fixture.engine->mediaItem()->extras.value("playingEpisodeId").toString(), expectedEpisode);
        if (expectedEpisode == QLatin1String("a"))
            QCOMPARE(fixture.engine->mediaItem()->id, episodeItem("a").id); // not replaced by the other copy
    }

    void aRouteSuccessIsReportedOncePerItemUntilAFailureReport() {
        EngineFixture fixture;
        // Has to come before the queue starts, since the item has only a relative path for the
        // engine to resolve against a candidate.
        configureRoutes();
        auto &resolver = CdnBaseUrlResolver::instance();
        const auto type = CdnBaseUrlType::fromOrdinal(1);
        startDetached(fixture.engine->playNewQueue({routedItem("a")}, 0));
        QTRY_VERIFY(fixture.player().playing());
        QCOMPARE(fixture.player().loads.last().sources.first().location, candidate('a') + "/podcast/a.mp3");
        // The lead was not set by the test: reaching the ready state during the load reported
        // candidate a as a success.
        QCOMPARE(resolver.lead(type), std::optional<QString>(candidate('a')));

        // Someone else drops the lead; a second ready state of the same item reports nothing.
        resolver.reportFailure(type, candidate('a'));
        QCOMPARE(resolver.lead(type), std::nullopt);
        // Passing through buffering makes the following ready a real change of state. Setting
        // ready on a player that is already ready might not count as a second arrival.
        fixture.player().setProcessingState(AudioProcessingState::buffering);
        fixture.player().setProcessingState(AudioProcessingState::ready);
        QCOMPARE(resolver.lead(type), std::nullopt);

        // After the engine's own failure report the next ready state reports again.
        AudioPlayerServiceProbe::reportCdnFailure(*fixture.engine);
        fixture.player().setProcessingState(AudioProcessingState::buffering);
        fixture.player().setProcessingState(AudioProcessingState::ready);
        QCOMPARE(resolver.lead(type), std::optional<QString>(candidate('a')));
    }

    void playStartsAreRecordedOncePerNewStart() {
        EngineFixture fixture;
        // This stored value is what the record below carries as deviceId, so it has to be in place
        // before the first play start.
        awaitTask(UserData::instance().setStringValue(QStringLiteral("myDefId"), QStringLiteral("guest-7")));
        AudioPlayerService &engine = *fixture.engine;

        // A new episode: one record at 0 seconds.
        engine.playMediaItem(episodeItem("a"));
        QTRY_COMPARE(fixture.historyPosts(), std::size_t(1));
        // Compares the serialized text, so the order of the keys is fixed along with their values;
        // ordered_json keeps insertion order.
        QCOMPARE(QString::fromStdString(fixture.historyBodies().at(0).dump()),
                 QStringLiteral(R"({"episodeId":"a","currentDuration":0,"albumId":"album-1","deviceId":"guest-7"})"));
        QTRY_COMPARE(fixture.server.count("POST", "/api/podcast-management/cdn-probe/funnel"), std::size_t(1));

        // Pause and resume: no record.
        awaitTask(engine.pause());
        startDetached(engine.play());
        QTRY_VERIFY(fixture.player().playing());
        // Leaves time for an unwanted record to arrive; checking the count at once could pass
        // merely because the post was still on its way.
        QTest::qWait(300);
        QCOMPARE(fixture.historyPosts(), std::size_t(1));

        // The same episode asked for again while paused starts anew: recorded although it is the same.
        awaitTask(engine.pause());
        // Two loads in total show that this request loads the episode again and does not just
        // resume the paused player.
        engine.playMediaItem(episodeItem("a"));
        QTRY_COMPARE(fixture.historyPosts(), std::size_t(2));
        QCOMPARE(fixture.player().loads.size(), 2);
        // The mark that forces a record for an unchanged episode is used up by that record. If it
        // stayed set, a later resume could be recorded as a new start.
        QVERIFY(!AudioPlayerServiceProbe::forceSavePlayStart(engine));

        // A start at a saved position is not recorded, and the mark is gone half a second later.
        engine.playMediaItem(episodeItem("b"));
        QTRY_COMPARE(fixture.historyPosts(), std::size_t(3));
        // The 40 s position has two effects checked below: the player is sent there, and the start
        // is marked as not to be recorded, so the count stays at 3.
        startDetached(engine.playMediaItemWithCurrentDuration(episodeItem("c"), 40s));
        QTRY_COMPARE(fixture.engine->mediaItem()->extras.value("playingEpisodeId").toString(), QStringLiteral("c"));
        QTRY_VERIFY(fixture.player().playing());
        QVERIFY(fixture.player().seeks.contains(40s));
        QVERIFY(AudioPlayerServiceProbe::skipPlayStartSaving(engine));
        // The mark has to clear by itself, otherwise the next genuine start would go unrecorded
        // too.
        QTRY_VERIFY_WITH_TIMEOUT(!AudioPlayerServiceProbe::skipPlayStartSaving(engine), 3000);
        // Covers the moment after the mark has gone, when a postponed record for c would show up
        // as a fourth post.
        QTest::qWait(200);
        QCOMPARE(fixture.historyPosts(), std::size_t(3));
    }

    void anItemWithoutEpisodeIdRecordsNothing() {
        EngineFixture fixture;
        MediaItem item = episodeItem("a");
        // Only the id is removed; the item still has its location, so it plays normally and just
        // the history is affected.
        item.extras.remove("playingEpisodeId");
        fixture.engine->playMediaItem(item);
        QTRY_VERIFY(fixture.player().playing());
        // Waiting for this line proves that saving was attempted and turned down. Without it, a
        // count of zero could simply mean that the check came too early.
        QTRY_VERIFY(!fixture.env.logLinesContaining("Episode ID is empty, cannot save play history").isEmpty());
        QCOMPARE(fixture.historyPosts(), std::size_t(0));
    }

    // The compact indices point into the list of controls: three buttons give 0, 1, 2, while a
    // livestream has a single button and so only 0. The seekable column stands for seeking and
    // both skips, which come and go together.
    void theSessionShowsTheControlsOfTheMode_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("compact");
        QTest::addColumn<bool>("seekable");
        QTest::newRow("on demand, paused")
            << false << false << QStringList{"Previous", "Play", "Next"} << QList<int>{0, 1, 2} << true;
        QTest::newRow("on demand, playing")
            << false << true << QStringList{"Previous", "Pause", "Next"} << QList<int>{0, 1, 2} << true;
        QTest::newRow("livestream, paused") << true << false << QStringList{"Play"} << QList<int>{0} << false;
        QTest::newRow("livestream, playing") << true << true << QStringList{"Pause"} << QList<int>{0} << false;
    }
    void theSessionShowsTheControlsOfTheMode() {
        QFETCH(bool, live);
        QFETCH(bool, playing);
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, compact);
        QFETCH(bool, seekable);
        EngineFixture fixture;
        startDetached(fixture.engine->playNewQueue({episodeItem("a")}, 0));
        QTRY_VERIFY(fixture.player().playing());
        // Moves the player to a known place before any pause, so that the same 12 s is expected as
        // updatePosition in playing and paused rows.
        fixture.player().advanceTo(12s);
        if (!playing)
            awaitTask(fixture.engine->pause());
        // Switches the mode directly through the probe, so an ordinary on-demand item can serve
        // for the livestream rows as well.
        AudioPlayerServiceProbe::setLivestreamMode(*fixture.engine, live);
        // Builds the state on request from the player's present values, which lets the mode just
        // set be seen without waiting for another player event.
        const MediaPlaybackState state = AudioPlayerServiceProbe::transformEvent(*fixture.engine);
        QCOMPARE(labelsOf(state), labels);
        QCOMPARE(state.compactActionIndices, compact);
        QCOMPARE(state.playing, playing);
        QCOMPARE(state.processingState, AudioProcessingState::ready);
        QCOMPARE(state.updatePosition, 12s);
        QCOMPARE(state.systemActions.contains(MediaAction::seek), seekable);
        QCOMPARE(state.systemActions.contains(MediaAction::skipToNext), seekable);
        QCOMPARE(state.systemActions.contains(MediaAction::skipToPrevious), seekable);
        // Play and pause remain available in both modes, whichever of the two buttons is showing.
        QVERIFY(state.systemActions.contains(MediaAction::play) && state.systemActions.contains(MediaAction::pause));
        QCOMPARE(state.repeatMode, RepeatMode::none);
        QCOMPARE(state.shuffleMode, ShuffleMode::none);
        AudioPlayerServiceProbe::setLivestreamMode(*fixture.engine, false);
        // What the session was last sent follows the player.
        if (!live)
            QCOMPARE(labelsOf(fixture.session->playbackState), labels);
    }

    void headsetClicksToggleAndSkip() {
        EngineFixture fixture;
        IMediaSessionHandler *handler = fixture.session->handler;
        QVERIFY(handler);
        // Starts in the middle of three items, so that there is a neighbour to move to in both
        // directions.
        startDetached(fixture.engine->playNewQueue({episodeItem("a"), episodeItem("b"), episodeItem("c")}, 1));
        QTRY_VERIFY(fixture.player().playing());
        // One click pauses a playing session and plays a paused one.
        awaitTask(handler->click(MediaButton::media));
        QVERIFY(!fixture.player().playing());
        // Started detached, unlike the pausing click above: a call that begins playback does not
        // complete until the next pause, so awaiting it here would block the test.
        startDetached(handler->click(MediaButton::media));
        QTRY_VERIFY(fixture.player().playing());
        // A double click goes to the next item, a triple click to the previous one. Each move goes on playing, so
        // it completes only at the next pause.
        startDetached(handler->click(MediaButton::next));
        QTRY_COMPARE(fixture.player().currentIndex(), std::optional<int>(2));
        QCOMPARE(fixture.engine->mediaItem()->extras.value("playingEpisodeId").toString(), QStringLiteral("c"));
        startDetached(handler->click(MediaButton::previous));
        QTRY_COMPARE(fixture.player().currentIndex(), std::optional<int>(1));
        startDetached(handler->click(MediaButton::previous));
        QTRY_COMPARE(fixture.player().currentIndex(), std::optional<int>(0));
        // The session has to be told of the move as well; the index alone shows only that the
        // player went there.
        QCOMPARE(fixture.session->mediaItem->extras.value("playingEpisodeId").toString(), QStringLiteral("a"));
    }

    // The step is 15 s. Forward, 10 becomes 25, and 50 would become 65 but is held at the length
    // of 60. Back, 40 becomes 25, and 5 would become -10 but is held at 0.
    void fastForwardAndRewindStayWithinTheItem_data() {
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("fromSeconds");
        QTest::addColumn<int>("expectedSeconds");
        QTest::newRow("forward") << true << 10 << 25;
        QTest::newRow("forward past the end") << true << 50 << 60;
        QTest::newRow("back") << false << 40 << 25;
        QTest::newRow("back past the start") << false << 5 << 0;
    }
    void fastForwardAndRewindStayWithinTheItem() {
        QFETCH(bool, forward);
        QFETCH(int, fromSeconds);
        QFETCH(int, expectedSeconds);
        EngineFixture fixture;
        MediaItem item = episodeItem("a");
        // The length gives the forward step its upper limit; the row starting at 50 s depends on
        // it.
        item.duration = 60s;
        startDetached(fixture.engine->playNewQueue({item}, 0));
        QTRY_VERIFY(fixture.player().playing());
        // Paused so that the starting position is set by the seek alone and does not depend on how
        // long playback has run.
        awaitTask(fixture.engine->pause());
        awaitTask(fixture.engine->seek(std::chrono::seconds(fromSeconds)));
        IMediaSessionHandler *handler = fixture.session->handler;
        awaitTask(forward ? handler->fastForward() : handler->rewind());
        QCOMPARE(fixture.player().position(), milliseconds(std::chrono::seconds(expectedSeconds)));
    }

    void playbackGoesOnWithoutAMediaSession() {
        EngineFixture fixture(/*refuseSession=*/true);
        // Comparing the whole list checks that the failure is logged exactly once, so registration
        // is not repeated in a loop.
        QTRY_COMPARE(fixture.env.logLinesStartingWith("Media session registration failed: "),
                     QStringList{"Media session registration failed: no session bus"});
        startDetached(fixture.engine->playNewQueue({episodeItem("a")}, 0));
        QTRY_VERIFY(fixture.player().playing());
        // The play start still reaches the history, so more than the sound keeps working without a
        // session.
        QTRY_COMPARE(fixture.historyPosts(), std::size_t(1));
    }

    void aDetachedAppStartsNothingUntilResumed() {
        EngineFixture fixture;
        startDetached(fixture.engine->playNewQueue({episodeItem("a"), episodeItem("b")}, 0));
        QTRY_VERIFY(fixture.player().playing());
        awaitTask(fixture.engine->stopForAppDetached());
        QCOMPARE(fixture.player().processingState(), AudioProcessingState::idle);
        QVERIFY(!fixture.player().playing());
        QCOMPARE(fixture.env.logLinesContaining("Stopping AudioPlayerService for app detach (instance kept)").size(),
                 1);
        // Taken after the detach, so that any further call to the player's play shows up as a
        // difference.
        const int plays = fixture.player().playCalls;
        // These calls can be awaited only because they are refused. Had playback started, the task
        // would not complete until a pause and the test would hang here.
        awaitTask(fixture.engine->play());
        awaitTask(fixture.engine->skipToNext());
        QCOMPARE(fixture.player().playCalls, plays);
        QCOMPARE(fixture.env.logLinesContaining("⏹️ play: app detached, not starting playback").size(), 1);
        QCOMPARE(fixture.env.logLinesContaining("⏹️ skipToNext: app detached, not starting playback").size(), 1);
        // Lifts the block but does not start playback by itself; the test has to call play again.
        fixture.engine->onAppResumed();
        QCOMPARE(fixture.env.logLinesContaining("App resumed after detach, playback allowed again").size(), 1);
        startDetached(fixture.engine->play());
        QTRY_VERIFY(fixture.player().playing());
    }

    // Closing the window while an episode plays keeps the place reached, as a pause does; nothing playing (a pause
    // saved it already) or under a second in, nothing more is written.
    void aDetachKeepsThePlaceReached_data() {
        QTest::addColumn<int>("reachedMs");
        QTest::addColumn<bool>("pausedFirst");
        QTest::addColumn<int>("savedSeconds"); // -1: no write on detach
        // Positions are saved as whole seconds, cut off and not rounded: 42600 ms gives 42, not
        // 43. In the next row 800 ms would give 0, and nothing is written.
        QTest::newRow("playing at 42.6 s") << 42600 << false << 42;
        QTest::newRow("playing under a second in") << 800 << false << -1;
        QTest::newRow("paused at 42.6 s") << 42600 << true << -1;
    }
    void aDetachKeepsThePlaceReached() {
        QFETCH(int, reachedMs);
        QFETCH(bool, pausedFirst);
        QFETCH(int, savedSeconds);
        EngineFixture fixture;
        startDetached(fixture.engine->playNewQueue({episodeItem("a")}, 0));
        QTRY_VERIFY(fixture.player().playing());
        // Waits for the record of the play start, which could otherwise arrive after the baseline
        // is taken and be mistaken for the detach's write.
        QTRY_COMPARE(fixture.historyPosts(), std::size_t(1)); // the play start
        fixture.player().advanceTo(milliseconds(reachedMs));
        if (pausedFirst) {
            awaitTask(fixture.engine->pause());
            // The pause writes the position itself. Waiting for that second record puts it into
            // the baseline, so the detach is then expected to add nothing.
            QTRY_COMPARE(fixture.historyPosts(), std::size_t(2));
        }
        const std::size_t before = fixture.historyPosts();
        awaitTask(fixture.engine->stopForAppDetached());
        QVERIFY(!fixture.player().playing());
        // Gives a stray or duplicate write time to arrive, which matters most for the rows that
        // expect none.
        QTest::qWait(100);
        if (savedSeconds < 0) {
            QCOMPARE(fixture.historyPosts(), before);
            return;
        }
        // Awaited by the detach itself: the write is in before the exit goes on.
        QCOMPARE(fixture.historyPosts(), before + 1);
        const qy::ordered_json body = fixture.historyBodies().back();
        QCOMPARE(body["episodeId"].get<std::string>(), std::string("a"));
        QCOMPARE(body["currentDuration"].get<int>(), savedSeconds);
    }

    void theLoadingErrorClearsItselfAfterTenSecondsUnlessItMustStay_data() {
        QTest::addColumn<bool>("autoClear");
        QTest::newRow("auto-clear") << true;
        QTest::newRow("kept") << false;
    }
    void theLoadingErrorClearsItselfAfterTenSecondsUnlessItMustStay() {
        QFETCH(bool, autoClear);
        EngineFixture fixture;
        AppClock::instance().setSpeedFactor(20); // 10 s in half a second
        // A failing check returns from the slot early, and the clock is shared by the tests after
        // it, so the speed is put back by a scope guard and not by a last statement.
        const auto restore = qScopeGuard([] { AppClock::instance().setSpeedFactor(1); });
        startDetached(fixture.engine->playNewQueue({episodeItem("a")}, 0));
        QTRY_VERIFY(fixture.player().playing());
        AudioPlayerServiceProbe::notifyLoadingError(*fixture.engine, QStringLiteral("加载失败"), autoClear);
        // The episode id was not passed in; the engine takes it from the item that is current when
        // the error is raised.
        QCOMPARE(fixture.engine->currentLoadingError()->playingEpisodeId, std::optional<QString>("a"));
        // At factor 20, 200 ms make 4 s, well short of the ten, so both rows must still have the
        // error.
        QTest::qWait(200); // 4 s of app time
        QVERIFY(fixture.engine->currentLoadingError().has_value());
        if (autoClear)
            QTRY_VERIFY_WITH_TIMEOUT(!fixture.engine->currentLoadingError().has_value(), 3000);
        else {
            // Together with the first wait this makes 24 s, more than twice the time after which
            // an auto-clearing error would be gone.
            QTest::qWait(1000); // 20 s of app time
            QVERIFY(fixture.engine->currentLoadingError().has_value());
        }
    }

    void aNewErrorRestartsTheCountAndOneThatStaysStopsIt() {
        EngineFixture fixture;
        AppClock::instance().setSpeedFactor(20); // 10 s in half a second
        const auto restore = qScopeGuard([] { AppClock::instance().setSpeedFactor(1); });
        startDetached(fixture.engine->playNewQueue({episodeItem("a")}, 0));
        QTRY_VERIFY(fixture.player().playing());
        AudioPlayerServiceProbe::notifyLoadingError(*fixture.engine, QStringLiteral("加载失败"), true);
        QTest::qWait(300); // 6 s
        AudioPlayerServiceProbe::notifyLoadingError(*fixture.engine, QStringLiteral("播放错误"), true);
        // Twelve seconds have passed since the first error but only six since the second. A count
        // that was not restarted would already have cleared the second error at ten seconds.
        QTest::qWait(300); // 12 s: the first error's count would have ended
        QCOMPARE(fixture.engine->currentLoadingError()->title, QStringLiteral("播放错误"));
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.engine->currentLoadingError().has_value(), 3000);

        AudioPlayerServiceProbe::notifyLoadingError(*fixture.engine, QStringLiteral("加载失败"), true);
        // Replaces an error whose count is still running by one that must stay. If that count were
        // not stopped, it would remove this error after 10 s, inside the 14 s waited below.
        AudioPlayerServiceProbe::notifyLoadingError(*fixture.engine, QStringLiteral("无法播放"), false);
        QTest::qWait(700); // 14 s
        QCOMPARE(fixture.engine->currentLoadingError()->title, QStringLiteral("无法播放"));
    }

    // After a failed load of "a", a new load keeps the error while it runs when it is for "a" again, and drops it as
    // it starts when it is for another episode; a load that succeeds leaves no error either way.
    void anErrorAboutTheEpisodeBeingLoadedStaysUntilItLoads_data() {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("keptWhileLoading");
        QTest::newRow("the same episode again") << "a" << true;
        QTest::newRow("another episode") << "b" << false;
    }
    void anErrorAboutTheEpisodeBeingLoadedStaysUntilItLoads() {
        QFETCH(QString, next);
        QFETCH(bool, keptWhileLoading);
        EngineFixture fixture;
        const MediaItem a = episodeItem("a");
        // Failures are looked up by location, and for an item without a route the location is its
        // id.
        fixture.player().failingLocations.insert(a.id, PlayerError{404, QStringLiteral("HTTP error"), 0});
        startDetached(fixture.engine->playNewQueue({a, episodeItem("b")}, 0));
        QTRY_VERIFY(fixture.engine->currentLoadingError().has_value());
        // Copied as a whole, so that the later comparison can tell the untouched old error from a
        // new one with the same title.
        const LoadingError failed = *fixture.engine->currentLoadingError();
        QCOMPARE(failed.title, QStringLiteral("加载失败"));
        QCOMPARE(failed.playingEpisodeId, std::optional<QString>("a"));

        fixture.player().failingLocations.clear();
        // Holds the second load open. Without this it could finish at once, and the state during
        // loading could not be observed.
        fixture.player().holdLoads = true;
        startDetached(fixture.engine->playMediaItemWithCurrentDuration(episodeItem(next)));
        QTRY_VERIFY(fixture.player().hasPendingLoad());
        // Lets anything that would clear the error late take effect before it is compared.
        QTest::qWait(100);
        const std::optional<LoadingError> whileLoading =
            keptWhileLoading ? std::optional<LoadingError>(failed) : std::nullopt;
        QCOMPARE(fixture.engine->currentLoadingError(), whileLoading);
        fixture.player().releaseLoad();
        QTRY_VERIFY(fixture.player().playing());
        QCOMPARE(fixture.engine->currentLoadingError(), std::nullopt);
        QCOMPARE(fixture.engine->mediaItem()->extras.value("playingEpisodeId").toString(), next);
    }

    // What is blamed depends on the failure. A timeout or a refused connection counts against the
    // route: its failure is reported and the item is remembered for a later retry. A 404 means
    // that the file is missing, so the route keeps its lead even for a routed item. Without routes
    // there is nothing to report or remember.
    void aLoadThatGivesUpPublishesOneError_data() {
        QTest::addColumn<bool>("routed");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<bool>("failureReported");
        // code 0: the attempt times out.
        QTest::newRow("no routes, missing") << false << 404 << "加载失败" << false << false;
        QTest::newRow("no routes, timed out") << false << 0 << "加载超时" << false << false;
        QTest::newRow("one route left, timed out") << true << 0 << "无法播放" << true << true;
        QTest::newRow("one route left, refused") << true << 1 << "无法播放" << true << true;
        QTest::newRow("one route left, missing") << true << 404 << "加载失败" << false << false;
    }
    void aLoadThatGivesUpPublishesOneError() {
        QFETCH(bool, routed);
        QFETCH(int, code);
        QFETCH(QString, title);
        QFETCH(bool, remembered);
        QFETCH(bool, failureReported);
        EngineFixture fixture;
        // One candidate only, so no other route exists.
        const qy::ordered_json config = {
            {"configVersion", "t1"},
            {"groups", qy::ordered_json::array({{{"baseUrlType", 1}, {"candidates", {candidate('a').toStdString()}}}})},
            {"apiHosts", qy::ordered_json::array()}};
        awaitTask(
            UserData::instance().setStringValue(PrefKeys::cdnBaseUrlConfigJson, QString::fromStdString(config.dump())));
        awaitTask(CdnBaseUrlResolver::instance().bootstrapFromCache());
        auto &resolver = CdnBaseUrlResolver::instance();
        const auto type = CdnBaseUrlType::fromOrdinal(1);
        // Gives the route a lead to lose. A reported failure can then be seen as the lead
        // disappearing; without this line it would be empty in all the rows.
        resolver.reportSuccess(type, candidate('a'));
        AppClock::instance().setSpeedFactor(100); // the 30 s attempt in 0.3 s
        const auto restore = qScopeGuard([] { AppClock::instance().setSpeedFactor(1); });
        const MediaItem item = routed ? routedItem("a") : episodeItem("a");
        // The failure has to be registered under the address the player is really given: the
        // resolved one for a routed item, the id otherwise.
        const QString location = routed ? candidate('a') + "/podcast/a.mp3" : item.id;
        if (code == 0)
            fixture.player().holdLoads = true;
        else
            fixture.player().failingLocations.insert(location, PlayerError{code, QStringLiteral("HTTP error"), 0});
        startDetached(fixture.engine->playMediaItemWithCurrentDuration(item, 7s));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.engine->currentLoadingError().has_value(), 5000);
        QCOMPARE(fixture.engine->currentLoadingError()->title, title);
        if (code == 404)
            QCOMPARE(fixture.engine->currentLoadingError()->message, QStringLiteral("音频加载失败：(404) HTTP error"));
        QCOMPARE(AudioPlayerServiceProbe::routesFailedItemId(*fixture.engine).has_value(), remembered);
        // The lead set above survives exactly when no failure was reported, hence the negation.
        QCOMPARE(resolver.lead(type).has_value(), !failureReported);
        // One toast is expected for the whole load, however the failure was handled inside the
        // engine.
        QTRY_COMPARE(fixture.toasts->texts.size(), 1);
        QVERIFY(fixture.toasts->texts.first().startsWith(QStringLiteral("设置音频源失败: ")));
        QVERIFY(!fixture.player().playing());
        // The mark for a manual change of item must not outlive the failed load, where it could
        // affect how later index changes are treated.
        QVERIFY(!AudioPlayerServiceProbe::manualMediaItemUpdate(*fixture.engine));
    }

    void playAfterEveryRouteFailedLoadsTheItemAgainAtItsPosition() {
        EngineFixture fixture;
        const qy::ordered_json config = {
            {"configVersion", "t1"},
            {"groups", qy::ordered_json::array({{{"baseUrlType", 1}, {"candidates", {candidate('a').toStdString()}}}})},
            {"apiHosts", qy::ordered_json::array()}};
        awaitTask(
            UserData::instance().setStringValue(PrefKeys::cdnBaseUrlConfigJson, QString::fromStdString(config.dump())));
        awaitTask(CdnBaseUrlResolver::instance().bootstrapFromCache());
        const QString location = candidate('a') + "/podcast/a.mp3";
        fixture.player().failingLocations.insert(location, PlayerError{1, QStringLiteral("refused"), 0});
        // The item sits at index 1 and starts at 7 s, so neither value is a default. A retry that
        // lost the index or the position would fail the checks below.
        startDetached(fixture.engine->playNewQueue({routedItem("b"), routedItem("a")}, 1, 7s));
        QTRY_COMPARE(AudioPlayerServiceProbe::routesFailedItemId(*fixture.engine),
                     std::optional<QString>(routedItem("a").id));
        QCOMPARE(fixture.engine->currentLoadingError()->title, QStringLiteral("无法播放"));
        // With a single candidate there is no second route to try, so giving up takes just one
        // load.
        QCOMPARE(fixture.player().loads.size(), 1);

        // The route works again: play starts a fresh load of the item where it was to start.
        fixture.player().failingLocations.clear();
        startDetached(fixture.engine->play());
        QTRY_VERIFY(fixture.player().playing());
        QCOMPARE(fixture.player().loads.size(), 2);
        QCOMPARE(fixture.player().loads.last().index, 1);
        // Exactly one seek in total: the failed load never got as far as seeking, and the retry
        // applies the original 7 s once.
        QCOMPARE(fixture.player().seeks, QList<milliseconds>{7s});
        QCOMPARE(fixture.engine->currentLoadingError(), std::nullopt);
        // Forgotten after the successful load, so the next play resumes normally and does not load
        // the item again.
        QCOMPARE(AudioPlayerServiceProbe::routesFailedItemId(*fixture.engine), std::nullopt);
    }

    void theNetworkSignatureFollowsConnectivity() {
        EngineFixture fixture;
        auto &resolver = CdnBaseUrlResolver::instance();
        // The names come out sorted although wifi was passed first, so the same connections listed
        // in another order give the same signature.
        QCOMPARE(AudioPlayerServiceProbe::networkSignature({ConnectivityResult::wifi, ConnectivityResult::ethernet}),
                 QStringLiteral("ethernet,wifi"));
        // The resolver outlives a single test, so its epoch may have any value here and only the
        // increases are checked.
        const qint64 epoch = resolver.netEpoch();
        fixture.connectivity->setResults({ConnectivityResult::wifi, ConnectivityResult::ethernet});
        QCOMPARE(resolver.netEpoch(), epoch + 1);
        // Repeating the same set leaves the signature unchanged, so the epoch stays where it is;
        // only a real change of network moves it on.
        fixture.connectivity->setResults({ConnectivityResult::wifi, ConnectivityResult::ethernet});
        QCOMPARE(resolver.netEpoch(), epoch + 1);
        fixture.connectivity->setResults({ConnectivityResult::wifi});
        QCOMPARE(resolver.netEpoch(), epoch + 2);
    }

    void aFailedConnectivityCheckSkipsTheSignature() {
        EngineFixture fixture;
        // Set before the reset, because the check under test happens while a new instance starts
        // up. The fixture's own engine has already passed that stage.
        fixture.connectivity->failing = true;
        AudioPlayerService::resetForTests();
        // Completing at all is part of the test: the failed check is logged and start-up goes on.
        awaitTask(AudioPlayerService::getInstance());
        QCOMPARE(fixture.env.logLinesStartingWith("network signature skipped: "),
                 QStringList{"network signature skipped: connectivity unavailable"});
    }

    void onlineMeansAnyConnection_data() {
        QTest::addColumn<QList<ConnectivityResult>>("results");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("online");
        QTest::newRow("none") << QList<ConnectivityResult>{ConnectivityResult::none} << false << false;
        QTest::newRow("wifi") << QList<ConnectivityResult>{ConnectivityResult::wifi} << false << true;
        // A mixed list counts as online, so a single entry other than none is enough and the
        // presence of none does not decide.
        QTest::newRow("none and vpn") << QList<ConnectivityResult>{ConnectivityResult::none, ConnectivityResult::vpn}
                                      << false << true;
        // The empty list plays no part in this row, since the check fails before giving a result;
        // an unknown state is taken as online.
        QTest::newRow("check fails") << QList<ConnectivityResult>{} << true << true;
    }
    void onlineMeansAnyConnection() {
        QFETCH(QList<ConnectivityResult>, results);
        QFETCH(bool, failing);
        QFETCH(bool, online);
        EngineFixture fixture;
        fixture.connectivity->results = results;
        fixture.connectivity->failing = failing;
        QCOMPARE(awaitTask(AudioPlayerServiceProbe::isOnline(*fixture.engine)), online);
        QCOMPARE(fixture.env.logLinesStartingWith("connectivity check failed, assuming online: ").size(),
                 failing ? 1 : 0);
    }
};

QY_TEST_MAIN(TestAudioPlayerService)
#include "tst_audio_player_service.moc"
