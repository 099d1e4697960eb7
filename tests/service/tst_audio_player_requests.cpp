/*
 * Sends play requests to the engine over a fake player whose loads, position and state the tests
 * steer by hand, so a request can be held at a chosen point. A request settles the queue and the
 * current item, then reaches the player as a load or a seek, or ends early with a toast; the tests
 * read the outcome from the player's recorded calls, the queue, the history posts and the toasts.
 * Where a request starts playback they poll the player and do not rely on the call's return. The
 * CDN resolver is shared by the whole process, so candidates given to it must be reset afterwards.
 */
#include "engine_fixture.h"
#include "qtest_printers.h"

#include "repository/cdn_baseurl_repository.h"
#include "service/download_storage_service.h"
#include "utils/guarded_context.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
// Compares queues by episode and not by item id: the id is the location, which differs between the
// online and the downloaded copy of one episode.
QStringList episodesOf(const QList<MediaItem> &items) {
    QStringList ids;
    for (const MediaItem &item : items)
        ids << item.extras.value("playingEpisodeId").toString();
    return ids;
}

// Gives an empty string while nothing is current, so it can be polled before the first item
// arrives.
QString currentEpisode(const AudioPlayerService &engine) {
    return engine.mediaItem() ? engine.mediaItem()->extras.value("playingEpisodeId").toString() : QString();
}

// Two candidate bases of the first media type, from the API's candidates endpoint. Nobody serves them: the fake
// player never fetches anything.
QStringList offerTwoBases(EngineFixture &fixture) {
    // The resolver outlives each fixture, so anything an earlier test left in it is dropped first.
    // The route must then be in place before loadConfig() asks for it.
    CdnBaseUrlResolver::resetForTests();
    const QStringList bases{QStringLiteral("http://127.0.0.1:9/one"), QStringLiteral("http://127.0.0.1:9/two")};
    const qy::ordered_json config = {
        {"configVersion", "two-bases"},
        {"groups", qy::ordered_json::array(
                       {{{"baseUrlType", 1}, {"candidates", {bases.at(0).toStdString(), bases.at(1).toStdString()}}}})},
        {"apiHosts", qy::ordered_json::array({fixture.server.baseUrl()})}};
    fixture.server.routeJson("GET", CdnBaseUrlRepository::candidatesPath.toStdString(), config.dump());
    awaitTask(CdnBaseUrlResolver::instance().loadConfig());
    // QCOMPARE cannot be used here, as it returns without a value on failure and this function
    // returns a list. Going on without the candidates would make the caller's checks meaningless,
    // so the run ends.
    if (CdnBaseUrlResolver::instance().candidatesFor(CdnBaseUrlType::fromOrdinal(1)) != bases)
        qFatal("the candidates did not load");
    return bases;
}

// An episode whose media lies on the first type's bases.
MediaItem routedRequestItem(const QString &episodeId) {
    // The path is relative and gets joined to a base of type 1, the type offerTwoBases() fills:
    // episode "a" becomes the first base followed by /podcast/a.wav.
    MediaItem item = episodeItem(episodeId);
    item.extras.insert(QStringLiteral("playingCdnUrl"), QStringLiteral("podcast/") + episodeId + ".wav");
    item.extras.insert(QStringLiteral("playingCdnBaseUrlType"), MediaItem::integerValue(1));
    return item;
}
} // namespace

class TestAudioPlayerRequests : public QObject {
    Q_OBJECT
private slots:
    // The rule in the rows: a local copy that exists wins over any different current location, and
    // an online one wins only over a local copy that is gone. Equal locations are never a reason
    // to replace.
    void anIncomingItemReplacesAQueuedOneOnlyForABetterCopy_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("prefer");
        const QString online = QStringLiteral("https://media.example.com/a.mp3");
        const QString otherOnline = QStringLiteral("http://media.example.com/a.mp3");
        const QString local = QStringLiteral("/downloads/audio/a.mp3");
        const QString otherLocal = QStringLiteral("/downloads/audio/a-2.mp3");
        QTest::newRow("online, local there") << online << local << QStringList{local} << true;
        QTest::newRow("online, local gone") << online << local << QStringList{} << false;
        QTest::newRow("local there, online") << local << online << QStringList{local} << false;
        QTest::newRow("local gone, online") << local << online << QStringList{} << true;
        QTest::newRow("online, online") << online << otherOnline << QStringList{} << false;
        QTest::newRow("local, same local") << local << local << QStringList{local} << false;
        QTest::newRow("local, other local there") << local << otherLocal << QStringList{otherLocal} << true;
        QTest::newRow("local, other local gone") << local << otherLocal << QStringList{local} << false;
        // An empty current location stands for no current item.
        QTest::newRow("nothing current, local there") << "" << local << QStringList{local} << true;
        // The scheme check is case-sensitive, so this address is looked up like a path. It is
        // listed as existing and therefore wins; taken as online it would lose, as in the "online,
        // online" row.
        QTest::newRow("upper-case scheme is local")
            << online << "HTTPS://media.example.com/a.mp3" << QStringList{"HTTPS://media.example.com/a.mp3"} << true;
    }
    void anIncomingItemReplacesAQueuedOneOnlyForABetterCopy() {
        QFETCH(QString, current);
        QFETCH(QString, incoming);
        QFETCH(QStringList, existing);
        QFETCH(bool, prefer);
        // The existence check is passed in, so the rule runs against the row's list without
        // touching the disk.
        const auto exists = [&existing](const QString &location) { return existing.contains(location); };
        QCOMPARE(AudioPlayerService::preferIncomingQueueItem(current, incoming, exists), prefer);
    }

    void theEpisodeAlreadyPlayingOnlyMoves_data() {
        QTest::addColumn<int>("seconds");
        QTest::newRow("no position: nothing happens") << 0;
        QTest::newRow("a position: seek only") << 1200;
    }
    // Asking for the episode that is already playing must not load or stop anything. Zero seconds
    // means that no position was asked for, not a seek to the start: the player stays at 30 s.
    // With 1200 the only effect on the player is one seek to that second.
    void theEpisodeAlreadyPlayingOnlyMoves() {
        QFETCH(int, seconds);
        EngineFixture fixture;
        fixture.engine->playMediaItem(episodeItem("a"));
        QTRY_COMPARE(fixture.historyPosts(), std::size_t(1));
        fixture.player().advanceTo(30s);
        // The counts are taken before the second request, so the comparison covers just what that
        // request did.
        const int loads = fixture.player().loads.size();
        const int stops = fixture.player().stopCalls;
        awaitTask(fixture.engine->playMediaItemWithCurrentDuration(episodeItem("a"), std::chrono::seconds(seconds)));
        QCOMPARE(fixture.player().loads.size(), loads);
        QCOMPARE(fixture.player().stopCalls, stops);
        QVERIFY(fixture.player().playing());
        if (seconds == 0) {
            QVERIFY(fixture.player().seeks.isEmpty());
            QCOMPARE(fixture.player().position(), 30s);
        } else {
            QCOMPARE(fixture.player().seeks, QList<milliseconds>{std::chrono::seconds(seconds)});
            // The flag is still raised when the request returns and drops by itself a little
            // later, hence one immediate check and one wait.
            QVERIFY(AudioPlayerServiceProbe::skipPlayStartSaving(*fixture.engine));
            QTRY_VERIFY_WITH_TIMEOUT(!AudioPlayerServiceProbe::skipPlayStartSaving(*fixture.engine), 3000);
        }
        // Leaves time for a late post to arrive; comparing at once would miss a second record
        // still on its way.
        QTest::qWait(200);
        QCOMPARE(fixture.historyPosts(), std::size_t(1));
        QVERIFY(fixture.toasts->texts.isEmpty());
    }

    void aSeekThatLandsShortIsTriedOnceMore() {
        EngineFixture fixture;
        fixture.engine->playMediaItem(episodeItem("a"));
        QTRY_VERIFY(fixture.player().playing());
        // The fake cannot get past 100 s, so the seek to 1200 s lands short both times. The engine
        // repeats it once and then accepts the result, without loading the item again.
        fixture.player().seekCeiling = 100s;
        awaitTask(fixture.engine->playMediaItemWithCurrentDuration(episodeItem("a"), 1200s));
        QCOMPARE(fixture.player().seeks, (QList<milliseconds>{1200s, 1200s}));
        QCOMPARE(fixture.player().loads.size(), 1);
    }

    void aDownloadedCopyTakesOverWhereTheOnlineItemWas() {
        EngineFixture fixture;
        const QString local = fixture.writeFile(QStringLiteral("a.mp3"));
        startDetached(fixture.engine->playNewQueue({episodeItem("a"), episodeItem("b")}, 0));
        QTRY_COMPARE(fixture.historyPosts(), std::size_t(1));
        // A distinctive position to follow: 42 s must turn up both as the seek after the new load
        // and as the saved position of the online item.
        fixture.player().advanceTo(42s);
        startDetached(fixture.engine->playMediaItemWithCurrentDuration(episodeItem("a", local)));
        QTRY_COMPARE(fixture.player().loads.size(), 2);
        const FakeAudioPlayer::Load load = fixture.player().loads.last();
        // The takeover loads the whole queue again, with the copy in the place of the online entry
        // and "b" unchanged behind it.
        QCOMPARE(load.index, 0);
        QCOMPARE(load.sources.at(0).kind, AudioSource::Kind::file);
        QCOMPARE(load.sources.at(0).location, local);
        QCOMPARE(load.sources.at(1).location, episodeItem("b").id);
        QTRY_VERIFY(fixture.player().playing());
        QCOMPARE(fixture.player().seeks, QList<milliseconds>{42s});
        // The queue entry is replaced, not joined by a second one for the same episode.
        QCOMPARE(fixture.engine->queue().at(0).id, local);
        QCOMPARE(fixture.engine->mediaItem()->id, local);
        QTest::qWait(200);
        // The play start and the forced save of the position left; the copy taking over is no new start.
        QCOMPARE(fixture.historyPosts(), std::size_t(2));
        QCOMPARE(fixture.historyBodies().back()["currentDuration"], qy::ordered_json(42));
    }

    void aQueuedDownloadedCopyStaysWhenTheOnlineItemComes() {
        EngineFixture fixture;
        const QString local = fixture.writeFile(QStringLiteral("a.mp3"));
        // Index 5 lies outside the two items, so this fills the queue without starting anything.
        awaitTask(fixture.engine->playNewQueue({episodeItem("a", local), episodeItem("b")}, 5));
        startDetached(fixture.engine->playMediaItemWithCurrentDuration(episodeItem("a")));
        QTRY_VERIFY(fixture.player().playing());
        // The player gets the queued file because it exists, while the current item is the one
        // that was asked for. The two ids therefore differ here.
        QCOMPARE(fixture.player().loads.last().sources.at(0).location, local);
        QCOMPARE(fixture.engine->mediaItem()->id, episodeItem("a").id);
    }

    // Valid places run from 0 up to and including the queue's size, which is 2 here: 2 appends,
    // while 3 and -1 fall back to the front.
    void anUnqueuedEpisodeGoesInAtItsPlaceOrAtTheFront_data() {
        QTest::addColumn<int>("tagIndex");
        QTest::addColumn<QStringList>("queue");
        QTest::newRow("negative") << -1 << QStringList{"z", "x", "y"};
        QTest::newRow("front") << 0 << QStringList{"z", "x", "y"};
        QTest::newRow("middle") << 1 << QStringList{"x", "z", "y"};
        QTest::newRow("end") << 2 << QStringList{"x", "y", "z"};
        QTest::newRow("past the end") << 3 << QStringList{"z", "x", "y"};
    }
    void anUnqueuedEpisodeGoesInAtItsPlaceOrAtTheFront() {
        QFETCH(int, tagIndex);
        QFETCH(QStringList, queue);
        EngineFixture fixture;
        awaitTask(fixture.engine->playNewQueue({episodeItem("x"), episodeItem("y")}, -1));
        // Serves as the connection's context. Declared after the fixture, it is destroyed first,
        // so the counter is not touched during the fixture's teardown.
        QObject listener;
        int published = 0;
        QObject::connect(fixture.engine, &BaseAudioHandler::queueChanged, &listener, [&published] { ++published; });
        startDetached(fixture.engine->playMediaItemWithCurrentDuration(episodeItem("z"), 0ms, tagIndex));
        QTRY_VERIFY(fixture.player().playing());
        QCOMPARE(episodesOf(fixture.engine->queue()), queue);
        QCOMPARE(published, 0); // inserted in place
        // The load must start at the inserted item's own place; an index computed before the
        // insertion would play a neighbour.
        QCOMPARE(fixture.player().loads.last().index, queue.indexOf("z"));
        QCOMPARE(fixture.player().currentSource()->tag.extras.value("playingEpisodeId").toString(),
                 QStringLiteral("z"));
    }

    // Without a usable start index the queue is still replaced and announced exactly once, even
    // when empty, but nothing becomes current and the player is left alone.
    void aNewQueueWithoutAStartOnlyPublishes_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("index");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("negative index") << 2 << -1;
        QTest::newRow("index past the end") << 2 << 2;
    }
    void aNewQueueWithoutAStartOnlyPublishes() {
        QFETCH(int, size);
        QFETCH(int, index);
        EngineFixture fixture;
        QList<MediaItem> items;
        for (int i = 0; i < size; ++i)
            items << episodeItem(QString::number(i));
        QObject listener;
        int published = 0;
        QObject::connect(fixture.engine, &BaseAudioHandler::queueChanged, &listener, [&published] { ++published; });
        awaitTask(fixture.engine->playNewQueue(items, index));
        QCOMPARE(published, 1);
        QCOMPARE(fixture.engine->queue(), items);
        QCOMPARE(fixture.engine->mediaItem(), std::nullopt);
        QVERIFY(fixture.player().loads.isEmpty());
        QCOMPARE(fixture.player().playCalls, 0);
        QVERIFY(fixture.toasts->texts.isEmpty());
    }

    void playingWithNothingToPlaySaysSo() {
        EngineFixture fixture;
        // With no item at all play() ends in a toast and does not reach the player.
        awaitTask(fixture.engine->play());
        QCOMPARE(fixture.toasts->texts, QStringList{"没有可播放的音频"});
        QCOMPARE(fixture.player().playCalls, 0);
    }

    void aCompletedItemPlaysAgainFromTheStart_data() {
        QTest::addColumn<bool>("completed");
        QTest::newRow("completed") << true;
        QTest::newRow("at its end") << false;
    }
    // An item can be over in two ways: the player reports completion, or it is merely paused with
    // its position at the duration. play() has to rewind in both, with a single seek to zero.
    void aCompletedItemPlaysAgainFromTheStart() {
        QFETCH(bool, completed);
        EngineFixture fixture;
        fixture.player().defaultDuration = 5s;
        startDetached(fixture.engine->playNewQueue({episodeItem("a")}, 0));
        QTRY_VERIFY(fixture.player().playing());
        if (completed) {
            fixture.player().complete();
            awaitTask(fixture.engine->pause());
        } else {
            awaitTask(fixture.engine->pause());
            // Moved after the pause and without complete(), so only the position, 5 s of 5 s,
            // tells that the item is over.
            fixture.player().advanceTo(5s);
        }
        startDetached(fixture.engine->play());
        QTRY_VERIFY(fixture.player().playing());
        QCOMPARE(fixture.player().seeks, QList<milliseconds>{0ms});
        QCOMPARE(fixture.player().position(), 0ms);
    }

    void aDeletedDownloadIsShownButNotPlayed() {
        EngineFixture fixture;
        // The path lies in the test's own home, and no file is written there.
        const MediaItem gone = episodeItem("d", fixture.env.home() + QStringLiteral("/audio/gone.mp3"));
        awaitTask(fixture.engine->playNewQueue({episodeItem("x")}, -1));
        awaitTask(fixture.engine->playMediaItemWithCurrentDuration(gone));
        QCOMPARE(fixture.toasts->texts, QStringList{"音频文件不存在"});
        // The failed item still becomes current and enters the queue at the front, before "x";
        // only the load is left out.
        QCOMPARE(fixture.engine->mediaItem(), std::optional<MediaItem>(gone));
        QCOMPARE(episodesOf(fixture.engine->queue()), (QStringList{"d", "x"}));
        QVERIFY(fixture.player().loads.isEmpty());
        // Both flags belong to a single request. An early exit has to lower them as well, or the
        // next request would start with them set.
        QVERIFY(!AudioPlayerServiceProbe::manualMediaItemUpdate(*fixture.engine));
        QVERIFY(!AudioPlayerServiceProbe::forceSavePlayStart(*fixture.engine));
    }

    void aContentLocationIsAskedAboutThroughTheStorage() {
        EngineFixture fixture;
        const MediaItem content = episodeItem("c", QStringLiteral("content://downloads/audio/c"));
        // A content location is neither fetched nor checked as a plain file: the question goes to
        // the storage channel, which has no handler here. The failed question surfaces as a
        // playback error, not as the missing file toast of the test above.
        awaitTask(fixture.engine->playMediaItemWithCurrentDuration(content));
        QCOMPARE(fixture.toasts->texts,
                 QStringList{"播放音频时出错: No implementation found for method stat on channel download_storage"});
        QVERIFY(fixture.player().loads.isEmpty());
        QVERIFY(!AudioPlayerServiceProbe::manualMediaItemUpdate(*fixture.engine));
    }

    void anOlderRequestGivesWaySilently() {
        EngineFixture fixture;
        // Keeps each load pending until the test fails or releases it, which makes the overlap of
        // the two requests repeatable.
        fixture.player().holdLoads = true;
        startDetached(fixture.engine->playMediaItemWithCurrentDuration(episodeItem("a")));
        QTRY_VERIFY(fixture.player().hasPendingLoad());
        startDetached(fixture.engine->playMediaItemWithCurrentDuration(episodeItem("b")));
        // The newer item is current while the older load is still open, so the failure that
        // follows meets a request that has already been replaced.
        QTRY_COMPARE(currentEpisode(*fixture.engine), QStringLiteral("b"));
        // The first load fails only now, after the newer request came: it ends superseded.
        fixture.player().failLoad(PlayerError{PlayerError::kSourceError, QStringLiteral("refused"), 0});
        QTRY_COMPARE(fixture.player().loads.size(), 2);
        QTRY_VERIFY(fixture.player().hasPendingLoad());
        fixture.player().releaseLoad();
        QTRY_VERIFY(fixture.player().playing());
        QCOMPARE(fixture.player().currentSource()->tag.extras.value("playingEpisodeId").toString(),
                 QStringLiteral("b"));
        QCOMPARE(currentEpisode(*fixture.engine), QStringLiteral("b"));
        // The older failure leaves no trace: no toast, no loading error and no failure report
        // against a host.
        QVERIFY(fixture.toasts->texts.isEmpty());
        QCOMPARE(fixture.engine->currentLoadingError(), std::nullopt);
        QCOMPARE(fixture.env.logLinesContaining("cdn report(failure)").size(), 0);
    }

    // A stop while the item loads (the listener opened a video episode, or pressed the system's stop) takes the
    // player over: the load ends as a superseded one does, and its host is not blamed for it.
    void aRequestInterruptedByAStopEndsSilently_data() {
        // Both entry points are covered, since each starts its load through a different call.
        QTest::addColumn<bool>("asNewQueue");
        QTest::newRow("a new queue") << true;
        QTest::newRow("one item") << false;
    }
    void aRequestInterruptedByAStopEndsSilently() {
        QFETCH(bool, asNewQueue);
        EngineFixture fixture;
        const QStringList bases = offerTwoBases(fixture);
        // A failing QCOMPARE returns from the test at once; the guard resets the shared resolver
        // on that way out too.
        const auto forgetBases = qScopeGuard([] { CdnBaseUrlResolver::resetForTests(); });
        fixture.player().holdLoads = true;
        const MediaItem item = routedRequestItem("a");
        if (asNewQueue)
            startDetached(fixture.engine->playNewQueue({item}, 0));
        else
            startDetached(fixture.engine->playMediaItemWithCurrentDuration(item));
        QTRY_VERIFY(fixture.player().hasPendingLoad());
        // Confirms that the load really goes through the first base, so the later checks for a
        // switch or a report have something to catch.
        QCOMPARE(fixture.player().loads.last().sources.at(0).location, bases.at(0) + QStringLiteral("/podcast/a.wav"));
        awaitTask(fixture.engine->stop());
        // stop() returning does not mean that the interrupted request has finished. The test waits
        // until the request has let go, then a little longer for late effects.
        QTRY_VERIFY(!AudioPlayerServiceProbe::isSettingSource(*fixture.engine));
        QTest::qWait(100);
        QCOMPARE(fixture.engine->currentLoadingError(), std::nullopt);
        QCOMPARE(fixture.toasts->texts, QStringList());
        QCOMPARE(fixture.player().loads.size(), 1); // not moved to the other base
        QCOMPARE(fixture.env.logLinesContaining("cdn report(failure)").size(), 0);
        QCOMPARE(fixture.env.logLinesStartingWith(QStringLiteral("🔀 Route ")).size(), 0);
        // The second base was not promoted either: a stop says nothing about how well a host
        // works.
        QCOMPARE(CdnBaseUrlResolver::instance().lead(CdnBaseUrlType::fromOrdinal(1)), std::nullopt);
        QCOMPARE(fixture.player().processingState(), AudioProcessingState::idle);
        QVERIFY(!fixture.engine->isPlaying());
        QCOMPARE(fixture.player().playCalls, 0);
        QCOMPARE(currentEpisode(*fixture.engine), QStringLiteral("a"));
    }

    // A player may still be loading after the stop that comes before a new load. The new load waits for it to let
    // go: at once when it reports another state, or after a second when it never does.
    void aNewLoadWaitsForAPlayerStillLoadingAfterTheStop_data() {
        QTest::addColumn<bool>("letsGo");
        QTest::newRow("the player lets go") << true;
        QTest::newRow("the player holds on") << false;
    }
    void aNewLoadWaitsForAPlayerStillLoadingAfterTheStop() {
        QFETCH(bool, letsGo);
        EngineFixture fixture;
        FakeAudioPlayer &player = fixture.player();
        startDetached(fixture.engine->playMediaItemWithCurrentDuration(episodeItem("a")));
        QTRY_VERIFY(player.playing());
        awaitTask(fixture.engine->pause());
        // The paused player goes back to loading (it reopens its source, say) and does not let go at a stop.
        player.setProcessingState(AudioProcessingState::loading);
        // Makes the fake stay in loading through the stop that precedes the new load, the
        // situation the wait exists for.
        player.stopLeavesLoading = true;
        const int stopsBefore = player.stopCalls;
        // Started by the stop itself (a stop always reports the state).
        QElapsedTimer sinceStop;
        QObject watch;
        connect(&player, &IAudioPlayer::processingStateChanged, &watch, [&] {
            // Only a stop made by the new request counts, and only the first one starts the clock,
            // so later state changes do not shift the measurement.
            if (player.stopCalls > stopsBefore && !sinceStop.isValid())
                sinceStop.start();
        });
        startDetached(fixture.engine->playMediaItemWithCurrentDuration(episodeItem("b")));
        QTRY_VERIFY(sinceStop.isValid());
        QCOMPARE(player.processingState(), AudioProcessingState::loading);
        // Well past the settle time after the stop (300 ms), the load still waits.
        QTest::qWait(int(std::max<qint64>(0, 700 - sinceStop.elapsed())));
        // Still only the load of "a": the request for "b" has stopped the player but not yet
        // handed over its source.
        QCOMPARE(player.loads.size(), 1);
        if (letsGo) {
            player.setProcessingState(AudioProcessingState::idle);
            // No timer has to run first: the load starts in the turn that hears of the change.
            QCoreApplication::processEvents();
            QCOMPARE(player.loads.size(), 2);
        } else {
            // The wait ends a second after the settle time, not before.
            QTest::qWait(int(std::max<qint64>(0, 1200 - sinceStop.elapsed())));
            QCOMPARE(player.loads.size(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(player.loads.size(), 2, 5000);
            // The lower bound is the 300 ms settle time plus the one second wait. The check at
            // 1200 ms above sits just before it.
            QVERIFY2(sinceStop.elapsed() >= 1300, qPrintable(QString::number(sinceStop.elapsed())));
        }
        QCOMPARE(player.loads.last().sources.at(player.loads.last().index).tag.extras.value("playingEpisodeId"),
                 QVariant(QStringLiteral("b")));
        QTRY_VERIFY(player.playing());
        QCOMPARE(currentEpisode(*fixture.engine), QStringLiteral("b"));
    }

    // Episode "a" stands at places 1 and 2 under different locations; the search goes by episode
    // id and gives 1. Without a match, or with an empty queue, it gives -1.
    void findingAnEpisodeGivesItsFirstPlace() {
        EngineFixture fixture;
        QCOMPARE(fixture.engine->findPlayTagInQueue(QStringLiteral("a")), -1);
        awaitTask(fixture.engine->playNewQueue(
            {episodeItem("x"), episodeItem("a"), episodeItem("a", QStringLiteral("/d/a.mp3"))}, -1));
        QCOMPARE(fixture.engine->findPlayTagInQueue(QStringLiteral("a")), 1);
        QCOMPARE(fixture.engine->findPlayTagInQueue(QStringLiteral("nope")), -1);
    }

    void theItemAtThePlayersIndexCanBeMadeCurrent() {
        EngineFixture fixture;
        startDetached(fixture.engine->playNewQueue({episodeItem("a"), episodeItem("b")}, 0));
        QTRY_VERIFY(fixture.player().playing());
        // Puts the current item out of step with the player, which is still at index 0 of the
        // queue. The call below takes the item at that index, so "a" becomes current again.
        fixture.engine->setMediaItem(episodeItem("elsewhere"));
        awaitTask(fixture.engine->addNewPlayingMediaItem());
        QCOMPARE(currentEpisode(*fixture.engine), QStringLiteral("a"));
        // An index the queue does not have changes nothing.
        awaitTask(fixture.engine->cleanPlayOldList());
        fixture.engine->setMediaItem(episodeItem("elsewhere"));
        awaitTask(fixture.engine->addNewPlayingMediaItem());
        QCOMPARE(currentEpisode(*fixture.engine), QStringLiteral("elsewhere"));
    }

    void theSessionCanAskForAGivenItem() {
        EngineFixture fixture;
        // The request comes in through the session's handler and ends in the same engine, which
        // publishes the current item back to the session.
        awaitTask(fixture.session->handler->playMediaItem(episodeItem("s")));
        QTRY_VERIFY(fixture.player().playing());
        QCOMPARE(currentEpisode(*fixture.engine), QStringLiteral("s"));
        QCOMPARE(fixture.session->mediaItem->extras.value("playingEpisodeId").toString(), QStringLiteral("s"));
        // The session's queue stays empty although the engine's holds "s": the item was inserted
        // in place, and such an insertion sends no queue change.
        QCOMPARE(episodesOf(fixture.session->queue), QStringList{});
        QCOMPARE(episodesOf(fixture.engine->queue()), QStringList{"s"});
    }

    void cleaningTheOldListEmptiesItInPlace() {
        EngineFixture fixture;
        startDetached(fixture.engine->playNewQueue({episodeItem("a"), episodeItem("b")}, 0));
        QTRY_VERIFY(fixture.player().playing());
        QObject listener;
        int published = 0;
        QObject::connect(fixture.engine, &BaseAudioHandler::queueChanged, &listener, [&published] { ++published; });
        // Empties the queue without announcing it and leaves the player idle. The current item
        // survives, so a listener still sees "a" and has to read the queue itself to notice the
        // change.
        awaitTask(fixture.engine->cleanPlayOldList());
        QVERIFY(fixture.engine->queue().isEmpty());
        QCOMPARE(published, 0);
        QCOMPARE(fixture.player().processingState(), AudioProcessingState::idle);
        QCOMPARE(currentEpisode(*fixture.engine), QStringLiteral("a"));
    }
};

QY_TEST_MAIN(TestAudioPlayerRequests)
#include "tst_audio_player_requests.moc"
