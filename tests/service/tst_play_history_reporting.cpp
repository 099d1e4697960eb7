/*
 * Runs the audio engine against a fake backend and a fake player and checks what it reports about
 * listening: progress saves, the restore of the last episode, and completions with their retries.
 * The fixture answers the history address, logs what arrives there and can delay or fail writes. A
 * test moves the player or calls the engine, then looks at the log, the preferences and the
 * engine's state. Much of that state is shared by the process (UserData, AppNet, AppClock, the
 * isUpdate flag), so the fixture sets or resets what it relies on. Fixed waits before a count give
 * an unwanted request time to show up.
 */
#include "engine_fixture.h"
#include "qtest_printers.h"

#include "service/finished_episodes_service.h"
#include "service/guest_device_service.h"
#include "utils/app_clock.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
const std::string kDevicePath = "/api/podcast-management/device";
const std::string kHistoryListPath = "/api/podcast-management/play-history/flutter";
const std::string kAlbumEpisodesPath = "/api/podcast-management/album-episode/flutter";

// A bearer token shaped like a signed one, naming the account in its payload.
QString tokenFor(const QString &subject) {
    // The subject goes between the quotes as it is, so it must not contain a quote or a backslash.
    const QByteArray payload = QByteArray(R"({"sub":")") + subject.toUtf8() + R"(","name":"x"})";
    return QStringLiteral("hdr.") +
           QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".sig");
}

// The queue's text as the preferences hold it now; a queue that has been emptied reads "[]".
QString storedCompletions() {
    return UserData::instance().getStringValue(PrefKeys::pendingCompletionsV1);
}

// Returned as text so that a test can splice it into a larger answer. The number makes the id, so
// episodeJson(2) is e2, and the length is 600 s.
std::string episodeJson(int n, long long size = 1000) {
    qy::ordered_json episode = {{"id", "e" + std::to_string(n)},
                                {"name", "第" + std::to_string(n) + "集"},
                                {"fullUrl", "https://media.example.com/e" + std::to_string(n) + ".mp3"},
                                {"duration", 600},
                                {"size", size},
                                {"episodeType", 1}};
    return episode.dump();
}

// The completion writes among the history writes (play starts and progress saves go to the same address).
struct HistoryLog {
    // The route handler appends while a test reads, so both take this lock.
    std::mutex mutex;
    // Holds whatever came to the address, with its arrival time; the fixture's filters pick out
    // completions or positions afterwards, and the times give the gaps between retries.
    std::vector<std::pair<std::chrono::steady_clock::time_point, FakeRequest>> requests;
};

// An engine on the fake backend whose history endpoint fails the first `failures` writes (the first of them
// after `firstDelayMs`) and then answers with answerJson.
struct PlayHistoryReportingFixture : EngineFixture {
    // Shared with the route handler, which keeps its own references. The fixture's members are
    // destroyed before the server in its base, and a handler still running then must find these
    // alive.
    std::shared_ptr<HistoryLog> history = std::make_shared<HistoryLog>();
    // Failures still to be given. Each failed write takes one off, so 3 means three errors and
    // then success, and a large number means errors throughout.
    std::shared_ptr<std::atomic<int>> failures = std::make_shared<std::atomic<int>>(0);
    // The first write takes the delay and leaves 0 behind, so a test can also watch this value to
    // learn that the write has arrived.
    std::shared_ptr<std::atomic<int>> firstDelayMs = std::make_shared<std::atomic<int>>(0);
    // The default answer says the episode is finished and counted, so a completion is settled by
    // it. It has no lock: replace it before the first write is sent.
    std::shared_ptr<std::string> answerJson = std::make_shared<std::string>(
        R"({"id":"h2","episodeId":"a","currentDuration":600,"totalDuration":600,"finished":true,"completedCount":1})");

    PlayHistoryReportingFixture() {
        // The flag is static and makes guarded writes skip while it is set, so one left over from
        // an earlier test would swallow this test's writes.
        AudioPlayerService::isUpdate = false;
        FinishedEpisodesService::resetForTests();
        GuestDeviceService::resetForTests();
        // The device id that guest writes carry in the expected bodies. With it in place a guest
        // has no need to register first.
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("d9")));
        server.route("POST", kPlayHistoryPath,
                     [log = history, failures = failures, delay = firstDelayMs,
                      answer = answerJson](const FakeRequest &request) {
                         // Taking the value and clearing it in one step lets a single request have
                         // the delay.
                         int wait = delay->exchange(0);
                         if (wait > 0)
                             std::this_thread::sleep_for(milliseconds(wait));
                         {
                             // Locked for the append alone and not during the sleep, so a test can
                             // read the log while a write is being held up.
                             std::lock_guard lock(log->mutex);
                             log->requests.emplace_back(std::chrono::steady_clock::now(), request);
                         }
                         // The request has been logged by now, so failed attempts are counted by
                         // the tests as well.
                         if (failures->load() > 0) {
                             --*failures;
                             return FakeResponse{500, R"({"error":{"message":"busy"}})", "application/json", {}};
                         }
                         return FakeResponse{200, *answer, "application/json", {}};
                     });
    }
    ~PlayHistoryReportingFixture() {
        AppClock::instance().reset();
        // Lets answers that are still on their way be handled while the engine and the server
        // exist. The finished marks are cleared after it, so that a late answer cannot leave one
        // for the next test.
        QTest::qWait(100);
        FinishedEpisodesService::resetForTests();
    }

    // The completion writes so far (those at more than 0 s of a 600 s item), in arrival order.
    std::vector<std::pair<std::chrono::steady_clock::time_point, FakeRequest>> completionWrites() const {
        std::lock_guard lock(history->mutex);
        std::vector<std::pair<std::chrono::steady_clock::time_point, FakeRequest>> out;
        // Goes by a length of exactly 600. A completion of the hour-long test item has 3600 and is
        // looked up with hasWrite instead.
        for (const auto &entry : history->requests)
            if (qy::parseJson(entry.second.body).value("currentDuration", 0) == 600)
                out.push_back(entry);
        return out;
    }
    // Sets the user id, the token and the request header together. It sends no
    // LoginStateChangedEvent; a test that wants the engine to react emits that itself.
    void signIn(const QString &userId, const QString &token) {
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, userId));
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, token));
        AppNet::instance().addTokenToHead(token);
    }
    void signOut() { signIn(QString(), QString()); }
    // Compares the body as text, so the order of the keys is part of the check.
    bool hasWrite(const std::string &body) const {
        std::lock_guard lock(history->mutex);
        return std::any_of(history->requests.begin(), history->requests.end(),
                           [&](const auto &entry) { return entry.second.body == body; });
    }
    // The history writes past 0 s: progress and forced saves.
    std::vector<qy::ordered_json> positionWrites() const {
        std::lock_guard lock(history->mutex);
        std::vector<qy::ordered_json> out;
        for (const auto &entry : history->requests) {
            qy::ordered_json body = qy::parseJson(entry.second.body);
            // Play starts are at 0 s and fall out here; a body without the field counts as 0 too.
            if (body.value("currentDuration", 0) > 0)
                out.push_back(body);
        }
        return out;
    }
    // The app starts again over the same home: stores reopened, a new HTTP client and a new engine.
    void restart() {
        // The engine comes last, so that it is built on the reopened preferences and the new
        // client. The server and its log stay, which lets a test compare counts from before and
        // after.
        env.reopenStores();
        awaitTask(UserData::getInstance());
        PluginRegistry::setGlobal(&registry);
        AppNet::resetForTests();
        AudioPlayerService::resetForTests();
        engine = awaitTask(AudioPlayerService::getInstance());
    }
    // Reads the disk and not UserData, to show what a restart would find. A file that cannot be
    // opened gives empty text, so a check that something is absent needs a check beside it that
    // something is present.
    QString preferencesFileText() const {
        QFile file(env.preferencesFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};
} // namespace

class TestPlayHistoryReporting : public QObject {
    Q_OBJECT
private slots:
    // ---- history writes

    void pauseSavesWholeSecondsUnderTheListenersIdentity_data() {
        QTest::addColumn<int>("positionMs");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("albumId");
        QTest::addColumn<QString>("expected"); // "" when nothing is sent
        // 900 ms is 0 whole seconds, and a position of 0 is not worth a save.
        QTest::newRow("under a second") << 900 << ""
                                        << "album-1"
                                        << "";
        QTest::newRow("guest") << 1200 << ""
                               << "album-1"
                               << R"({"episodeId":"a","currentDuration":1,"albumId":"album-1","deviceId":"d9"})";
        // 61999 ms is cut to 61 s and not rounded to 62. With a user id the body has no deviceId.
        QTest::newRow("signed in") << 61999 << "u-1"
                                   << "album-1"
                                   << R"({"episodeId":"a","currentDuration":61,"albumId":"album-1"})";
        // An empty album id leaves the key out of the body altogether.
        QTest::newRow("no album") << 5000 << ""
                                  << ""
                                  << R"({"episodeId":"a","currentDuration":5,"deviceId":"d9"})";
    }
    void pauseSavesWholeSecondsUnderTheListenersIdentity() {
        QFETCH(int, positionMs);
        QFETCH(QString, userId);
        QFETCH(QString, albumId);
        QFETCH(QString, expected);
        PlayHistoryReportingFixture f;
        // An empty user id makes the listener a guest, whose writes name the device.
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, userId));
        MediaItem item = episodeItem("a");
        item.extras.insert(QStringLiteral("playingAlbumId"), albumId);
        f.engine->playMediaItem(item);
        // The play start: a record at 0 s.
        QTRY_COMPARE(f.historyPosts(), std::size_t(1));
        // The write of the play start holds the flag. Pausing before it is released would skip the
        // save this test is about.
        QTRY_VERIFY(!AudioPlayerService::isUpdate);
        f.player().advanceTo(milliseconds(positionMs));
        awaitTask(f.engine->pauseWithDuration());
        QTest::qWait(200);
        // One write for the play start and, from one full second on, one for the pause.
        QCOMPARE(f.historyPosts(), std::size_t(expected.isEmpty() ? 1 : 2));
        if (!expected.isEmpty())
            QCOMPARE(QString::fromStdString(f.server.requests().back().body), expected);
        QVERIFY(!f.player().playing());
    }

    void guardedWritesAreSkippedWhileOneRuns() {
        PlayHistoryReportingFixture f;
        f.engine->playMediaItem(episodeItem("a"));
        QTRY_COMPARE(f.historyPosts(), std::size_t(1));
        QTRY_VERIFY(!AudioPlayerService::isUpdate);
        f.player().advanceTo(30s);
        *f.firstDelayMs = 300;
        // Not awaited: its answer takes 300 ms, and the next two saves have to fall into that
        // time.
        QCoro::Task<> slow = f.engine->updatePlayHistoryToServer();
        // No event loop has run since the call, so the flag is set before the write first waits.
        // Two calls in a row therefore cannot both get through.
        QVERIFY(AudioPlayerService::isUpdate);
        // Returns without sending; the skipped position is not queued for later.
        awaitTask(f.engine->updatePlayHistoryToServer());
        QCOMPARE(f.env.logLinesStartingWith("Play history update already in progress, skipping").size(), 1);
        awaitTask(f.engine->pause()); // its save is skipped too
        awaitTask(std::move(slow));
        QVERIFY(!AudioPlayerService::isUpdate);
        QTest::qWait(100);
        // The play start and the slow write; neither the second call nor the pause added one.
        QCOMPARE(f.historyPosts(), std::size_t(2));
        // One reset for each write that was sent. The skipped calls must leave the flag alone,
        // because it belongs to the write still running.
        QCOMPARE(f.env.logLinesStartingWith("Reset isUpdate flag to false").size(), 2);
    }

    // The first save is at 10 s. A second one is dropped when it is for the same episode, less
    // than 3 s further on and less than 3 s later: 12 s at once is dropped, while 13 s, or 12 s
    // after 3000 ms, is sent. Another episode is sent even at the same position.
    void forcedSavesCloseTogetherAreSentOnce_data() {
        QTest::addColumn<QString>("secondEpisode");
        QTest::addColumn<int>("secondPositionS");
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<int>("forcedWrites");
        QTest::newRow("same, close, at once") << "a" << 12 << 0 << 1;
        QTest::newRow("same, 3 s further") << "a" << 13 << 0 << 2;
        QTest::newRow("same, 3 s later") << "a" << 12 << 3000 << 2;
        QTest::newRow("same, just under 3 s later") << "a" << 12 << 2900 << 1;
        QTest::newRow("another episode") << "b" << 10 << 0 << 2;
    }
    void forcedSavesCloseTogetherAreSentOnce() {
        QFETCH(QString, secondEpisode);
        QFETCH(int, secondPositionS);
        QFETCH(int, laterMs);
        QFETCH(int, forcedWrites);
        PlayHistoryReportingFixture f;
        f.engine->playMediaItem(episodeItem("a"));
        QTRY_COMPARE(f.historyPosts(), std::size_t(1));
        f.player().advanceTo(10s);
        awaitTask(AudioPlayerServiceProbe::stopCurrentAndSaveProgress(*f.engine));
        QVERIFY(!f.player().playing());
        // Counts positions past 0 s, so the play start is not in the way.
        QTRY_COMPARE(f.positionWrites().size(), std::size_t(1));

        // Playing again, somewhat later, perhaps another episode.
        AppClock::instance().jumpWallTime(milliseconds(laterMs));
        f.engine->setMediaItem(episodeItem(secondEpisode));
        startDetached(f.player().play());
        // play() was started without waiting, and a forced save does nothing unless the engine
        // sees the item playing.
        QTRY_VERIFY(f.engine->playbackState().playing);
        f.player().advanceTo(std::chrono::seconds(secondPositionS));
        awaitTask(AudioPlayerServiceProbe::stopCurrentAndSaveProgress(*f.engine));
        QVERIFY(!f.player().playing()); // stopped either way
        QTest::qWait(200);
        const auto writes = f.positionWrites();
        QCOMPARE(int(writes.size()), forcedWrites);
        QCOMPARE(f.env.logLinesStartingWith("🔧 Skipping duplicate save request for same episode: a").size(),
                 forcedWrites == 1 ? 1 : 0);
        // If the second save was dropped, the last write is still the first one, at 10 s of a.
        QCOMPARE(writes.back()["currentDuration"], qy::ordered_json(forcedWrites == 1 ? 10 : secondPositionS));
        QCOMPARE(writes.back()["episodeId"], qy::ordered_json(forcedWrites == 1 ? "a" : secondEpisode.toStdString()));
    }

    void forcedSaveNeedsAPlayingItem() {
        PlayHistoryReportingFixture f;
        f.engine->playMediaItem(episodeItem("a"));
        QTRY_COMPARE(f.historyPosts(), std::size_t(1));
        f.player().advanceTo(10s);
        // Pauses the player itself, because pausing through the engine would save the position and
        // spoil the count.
        awaitTask(f.player().pause());
        // The stop calls are compared with this count, so stops from before the save do not
        // matter.
        const int stops = f.player().stopCalls;
        awaitTask(AudioPlayerServiceProbe::stopCurrentAndSaveProgress(*f.engine));
        QCOMPARE(f.player().stopCalls, stops); // nothing at all happens
        QTest::qWait(100);
        QCOMPARE(f.historyPosts(), std::size_t(1));
    }

    // The answer to the plain play start at 0 s is enough to mark the episode; no completion has
    // to be sent. The look-up ignores letter case, hence AB12 and ab12.
    void historyAnswerMarksTheEpisodeFinished() {
        PlayHistoryReportingFixture f;
        *f.answerJson = R"({"id":"h3","finished":true,"completedCount":2})";
        f.engine->playMediaItem(episodeItem("AB12"));
        QTRY_COMPARE(f.historyPosts(), std::size_t(1));
        QTRY_VERIFY(FinishedEpisodesService::instance().isFinished("ab12"));
    }

    // ---- restore

    void restoreWhileOfflineAsksNothing() {
        PlayHistoryReportingFixture f;
        // With no connection the restore ends before it asks for the history.
        f.connectivity->results = {ConnectivityResult::none};
        awaitTask(f.engine->restoreFromServerPlayHistory());
        QCOMPARE(f.server.count("GET", kHistoryListPath), std::size_t(0));
        QCOMPARE(f.env.logLinesStartingWith("🎵 No network connection available").size(), 1);
    }

    void restorePutsTheLastEpisodeIntoThePlayerWithoutPlaying() {
        PlayHistoryReportingFixture f;
        // The record names no album, so the episode inside it is all there is to put into the
        // queue.
        f.server.routeJson("GET", kHistoryListPath,
                           R"({"items":[{"id":"h1","episodeId":"e2","albumId":null,"currentDuration":75,"episode":)" +
                               episodeJson(2) + R"(}],"totalCount":4})");
        awaitTask(f.engine->restoreFromServerPlayHistory());
        const FakeRequest asked = f.server.requests().back();
        // One record is asked for, the latest position being all a restore needs, and a guest is
        // named by the device id.
        QCOMPARE(asked.rawQuery, std::string("MaxResultCount=1&SkipCount=0&EpisodeType=1&deviceId=d9"));
        QCOMPARE(f.engine->queue().size(), 1);
        QVERIFY(f.engine->mediaItem());
        QCOMPARE(f.engine->mediaItem()->extras.value("playingEpisodeId").toString(), QStringLiteral("e2"));
        QCOMPARE(f.player().loads.size(), 1);
        // The position comes from currentDuration in the record, so playing would go on from
        // there.
        QCOMPARE(f.player().position(), 75s);
        QVERIFY(!f.player().playing());
        QCOMPARE(f.env.logLinesStartingWith("🎵 Play history restored successfully").size(), 1);
        QCOMPARE(f.historyPosts(), std::size_t(0)); // nothing played, nothing written
    }

    // A restore whose history answers after the listener has started an episode leaves that episode playing.
    void aLateRestoreLeavesWhatTheListenerStarted() {
        PlayHistoryReportingFixture f;
        f.server.routeJson("GET", kHistoryListPath,
                           R"({"items":[{"id":"h1","episodeId":"e2","albumId":null,"currentDuration":75,"episode":)" +
                               episodeJson(2) + R"(}],"totalCount":4})");
        // Holds the answer back for half a second, long enough for the listener's episode to start
        // first.
        f.server.fault("GET", kHistoryListPath, FakeFault{.delayBeforeHeadersMs = 500});
        // Kept running while the listener starts x; it is awaited once x is playing.
        QCoro::Task<> restoring = f.engine->restoreFromServerPlayHistory();
        startDetached(f.engine->playNewQueue({episodeItem(QStringLiteral("x"))}, 0));
        QTRY_VERIFY(f.player().playing());
        awaitTask(std::move(restoring));
        QCOMPARE(f.env.logLinesStartingWith("🎵 Restore dropped: the listener started playback meanwhile").size(), 1);
        QCOMPARE(f.env.logLinesStartingWith("🎵 Play history restored successfully").size(), 0);
        QCOMPARE(f.engine->queue().size(), 1);
        QCOMPARE(f.engine->mediaItem()->extras.value("playingEpisodeId").toString(), QStringLiteral("x"));
        // The one load is the listener's. The late restore did not reach the player, not even to
        // be undone again.
        QCOMPARE(f.player().loads.size(), 1);
        QVERIFY(f.player().playing());
    }

    // The album has 35 episodes and the restore asks for the first 30, so e12 is found and e33 is
    // not.
    void restoreOfAnAlbumEpisodeLoadsTheAlbumsFirstPage_data() {
        QTest::addColumn<int>("episode");
        QTest::addColumn<bool>("restored");
        QTest::newRow("among the first 30") << 12 << true;
        QTest::newRow("past the first 30") << 33 << false;
    }
    void restoreOfAnAlbumEpisodeLoadsTheAlbumsFirstPage() {
        QFETCH(int, episode);
        QFETCH(bool, restored);
        PlayHistoryReportingFixture f;
        // The user id alone makes this a signed-in restore, as seen in the query without a device
        // id.
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("u-1")));
        f.server.routeJson("GET", kHistoryListPath,
                           R"({"items":[{"id":"h1","episodeId":"e)" + std::to_string(episode) +
                               R"(","albumId":"al1","currentDuration":0,"episode":)" + episodeJson(episode) + "}]}");
        f.server.route("GET", kAlbumEpisodesPath, [](const FakeRequest &request) {
            // The album holds 35 episodes; the server pages as asked.
            const int max = std::stoi(request.queryParam("MaxResultCount"));
            qy::ordered_json items = qy::ordered_json::array();
            // Cuts the answer to the size asked for: with 30 asked, e31 to e35 are left out
            // although totalCount says 35.
            for (int n = 1; n <= std::min(35, max); ++n)
                items.push_back({{"albumId", "al1"},
                                 {"episodeId", "e" + std::to_string(n)},
                                 {"podcastName", "晨光电台"},
                                 {"episode", qy::parseJson(episodeJson(n))}});
            return FakeResponse{
                200, qy::ordered_json{{"items", items}, {"totalCount", 35}}.dump(), "application/json", {}};
        });
        awaitTask(f.engine->restoreFromServerPlayHistory());
        // The album page is asked for last, after the history record that names the album.
        QCOMPARE(f.server.requests().back().rawQuery, std::string("albumId=al1&MaxResultCount=30&SkipCount=0"));
        // A signed-in user is asked for without a device id.
        QCOMPARE(f.server.requests().at(f.server.requests().size() - 2).rawQuery,
                 std::string("MaxResultCount=1&SkipCount=0&EpisodeType=1"));
        // When the episode is not on the page the restore leaves queue and player empty and does
        // not fall back to another episode of the album.
        if (!restored) {
            QVERIFY(f.engine->queue().isEmpty());
            QVERIFY(f.player().loads.isEmpty());
            return;
        }
        QCOMPARE(f.engine->queue().size(), 30);
        // The index counts from 0, so e12 is at 11.
        QCOMPARE(f.player().loads.last().index, episode - 1);
        QCOMPARE(f.engine->mediaItem()->extras.value("playingEpisodeId").toString(),
                 QStringLiteral("e%1").arg(episode));
        QCOMPARE(f.engine->mediaItem()->extras.value("playingAlbumId").toString(), QStringLiteral("al1"));
        // The artist is taken from the podcastName of the album's entry, as the episode's own data
        // has none.
        QCOMPARE(f.engine->mediaItem()->artist, QStringLiteral("晨光电台"));
        QVERIFY(!f.player().playing());
    }

    // ---- completions

    void completionIsStoredBeforeItsFirstSendAndRetried() {
        PlayHistoryReportingFixture f;
        AppClock::instance().setSpeedFactor(10); // the 1, 2 and 4 s waits take a tenth
        *f.failures = 3;
        *f.firstDelayMs = 400;
        // Started without waiting, so that the test can look at the store while the first send is
        // unanswered.
        QCoro::Task<> saving = AudioPlayerServiceProbe::saveCompletion(*f.engine, episodeItem("a"), 600s);
        // While the first send is on its way, the record is in the preferences file already.
        QTRY_COMPARE(f.firstDelayMs->load(), 0);
        // The delay has been taken, so the request is with the server and its handler sleeps for
        // 400 ms. What is stored now was written before any answer came.
        QVERIFY(storedCompletions().contains(R"("episodeId":"a","seconds":600,"albumId":"album-1")"));
        QVERIFY(f.preferencesFileText().contains("pendingCompletionsV1"));
        awaitTask(std::move(saving));

        const auto writes = f.completionWrites();
        // The first send and three retries; the fourth attempt is the first to get a 200.
        QCOMPARE(writes.size(), std::size_t(4));
        QCOMPARE(QString::fromStdString(writes[0].second.body),
                 QStringLiteral(R"({"episodeId":"a","currentDuration":600,"albumId":"album-1","deviceId":"d9"})"));
        // A guest has no token, so the header is missing and the body's deviceId says who
        // listened.
        QCOMPARE(writes[0].second.header("Authorization"), std::string());
        // 1, 2 and 4 s apart in app time.
        const double gaps[] = {1000, 2000, 4000};
        for (int i = 1; i < 4; ++i) {
            const auto gap = std::chrono::duration_cast<milliseconds>(writes[std::size_t(i)].first -
                                                                      writes[std::size_t(i - 1)].first);
            // Real time is a tenth of app time: the first gap must be at least 90 ms, which is 900
            // of the 1000 ms. There is no upper bound, since a slow machine may stretch a gap.
            QVERIFY2(gap.count() * 10 >= gaps[i - 1] * 0.9, qPrintable(QString::number(gap.count())));
        }
        QTRY_COMPARE(storedCompletions(), QStringLiteral("[]"));
        // The mark comes from the answer to the last attempt, as the failed ones said nothing
        // about the episode.
        QVERIFY(FinishedEpisodesService::instance().isFinished("a"));
        QVERIFY(f.toasts->texts.isEmpty()); // completion sends are silent
    }

    // An answer of finished: false is a valid reply and not a failure, so the record is settled by
    // one send and leaves the store without a mark.
    void completionTheServerDoesNotCountIsDroppedWithoutRetry() {
        PlayHistoryReportingFixture f;
        *f.answerJson = R"({"id":"h2","finished":false,"completedCount":0})";
        awaitTask(AudioPlayerServiceProbe::saveCompletion(*f.engine, episodeItem("a"), 600s));
        QTest::qWait(300);
        QCOMPARE(f.completionWrites().size(), std::size_t(1));
        QCOMPARE(storedCompletions(), QStringLiteral("[]"));
        QVERIFY(!FinishedEpisodesService::instance().isFinished("a"));
    }

    void guestWithoutDeviceIdTriesFourTimesThenDrops() {
        PlayHistoryReportingFixture f;
        // At this speed the 5 s wait for a device id takes 250 ms, while the 1500 ms of the
        // registration amount to 30 s.
        AppClock::instance().setSpeedFactor(20);
        // Takes away the id the fixture stored, so the completion has to ask for a registration.
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QString()));
        // The handler holds this by reference, so the test must not return before the registration
        // is over.
        std::atomic<bool> registering{false};
        f.server.route("POST", kDevicePath, [&registering](const FakeRequest &) {
            registering = true;
            std::this_thread::sleep_for(1500ms); // far beyond the 5 s (app time) the completion waits
            registering = false;
            return FakeResponse{200, R"({"id":"late-device"})", "application/json", {}};
        });
        *f.failures = 100;
        awaitTask(AudioPlayerServiceProbe::saveCompletion(*f.engine, episodeItem("a"), 600s));
        const auto writes = f.completionWrites();
        QCOMPARE(writes.size(), std::size_t(4));
        // The wait ran out, so the completion goes out without naming a device.
        QVERIFY(!qy::parseJson(writes[0].second.body).contains("deviceId"));
        // With neither a subject nor a device the record could not be matched to an identity
        // later, so it is not kept after the fourth failure.
        QVERIFY(awaitTask(AudioPlayerServiceProbe::pendingCompletions(*f.engine)).isEmpty());
        QVERIFY(!storedCompletions().contains("episodeId"));
        // The registration still ends before the server stops.
        QTRY_VERIFY_WITH_TIMEOUT(!registering, 5000);
        // The flag turns false just before the answer is returned, so this leaves time for the
        // answer itself.
        QTest::qWait(100);
    }

    void stopAfterCurrentRecordsTheFinishedItem() {
        PlayHistoryReportingFixture f;
        // Two items, because the end of the first one shows as a move to the second.
        startDetached(f.engine->playNewQueue({episodeItem("a"), episodeItem("b")}, 0));
        QTRY_COMPARE(f.historyPosts(), std::size_t(1));
        // The start of a has to be written first, or its write would still hold the flag.
        QTRY_VERIFY(!AudioPlayerService::isUpdate);
        AudioPlayerServiceProbe::setStopAfterCurrent(*f.engine, true);
        // The player goes on to the next item before any position reached the end of the hour-long first one.
        f.player().moveToIndex(1);
        // The body has the full 3600 s although the player reported no such position: the length
        // comes from the item that ended.
        QTRY_VERIFY(f.hasWrite(R"({"episodeId":"a","currentDuration":3600,"albumId":"album-1","deviceId":"d9"})"));
    }

    void recordsWaitForTheirOwnIdentityAcrossARestart() {
        PlayHistoryReportingFixture f;
        AppClock::instance().setSpeedFactor(20);
        const QString tokenA = tokenFor(QStringLiteral("acct-A"));
        f.signIn(QStringLiteral("uA"), tokenA);
        *f.failures = 1000;
        // All attempts fail, but unlike a guest without a device this record has an owner, so it
        // stays in the store.
        awaitTask(AudioPlayerServiceProbe::saveCompletion(*f.engine, episodeItem("a"), 600s));
        QTest::qWait(200); // the flush that follows fails too
        QCOMPARE(f.completionWrites().front().second.header("Authorization"), ("Bearer " + tokenA).toStdString());
        QVERIFY(!qy::parseJson(f.completionWrites().front().second.body).contains("deviceId"));
        // The owner is stored as the subject from the token's payload and the device is left
        // empty, in keeping with one owner per record.
        QVERIFY(storedCompletions().contains(R"("tokenSubject":"acct-A","deviceId":"")"));

        *f.failures = 0;
        // Signed out before the restart, so the new engine starts as a guest. The server answers
        // normally again by now, so a record sent under the wrong identity would succeed and show
        // up in the counts.
        f.signOut();
        f.restart();
        // No token text in the preferences file or in the log.
        QVERIFY(!f.preferencesFileText().contains(tokenA));
        // Shows that the file was read and still holds the record, which gives the check above its
        // meaning.
        QVERIFY(f.preferencesFileText().contains("acct-A"));
        QVERIFY(f.env.logLinesContaining(tokenA).isEmpty());
        // The middle part is looked for on its own as well, since the payload could be logged
        // without the rest of the token.
        QVERIFY(f.env.logLinesContaining(tokenA.section('.', 1, 1)).isEmpty());

        // As a guest and as another account the record stays and is not sent.
        const std::size_t sent = f.completionWrites().size();
        // Tried first as a guest, through a direct flush; the other accounts are tried through the
        // login event.
        f.engine->flushPendingCompletions();
        QTest::qWait(200);
        f.signIn(QStringLiteral("uB"), tokenFor(QStringLiteral("acct-B")));
        // The event makes the engine flush for whoever is signed in now, so it must come after
        // signIn.
        EventBus::instance().emit_(LoginStateChangedEvent{});
        QTest::qWait(200);
        QCOMPARE(f.completionWrites().size(), sent);
        QVERIFY(storedCompletions().contains("acct-A"));

        // A again: sent with A's header and removed.
        f.signIn(QStringLiteral("uA"), tokenA);
        EventBus::instance().emit_(LoginStateChangedEvent{});
        // Exactly one more write: the record is sent once for its owner, with no leftovers from
        // the two attempts in between.
        QTRY_COMPARE(f.completionWrites().size(), sent + 1);
        // The header comes from the present sign-in, as the stored record holds the subject and no
        // token.
        QCOMPARE(f.completionWrites().back().second.header("Authorization"), ("Bearer " + tokenA).toStdString());
        QTRY_COMPARE(storedCompletions(), QStringLiteral("[]"));
    }
};

QY_TEST_MAIN(TestPlayHistoryReporting)
#include "tst_play_history_reporting.moc"
