/*
 * Follows PlayHistoryUtils::playHistoryItem from a history entry to what the audio engine ends up
 * with: the entry's album, its episode alone, a given history list, an item already queued or, for
 * a video, no audio at all. The tests build their own PlayHistoryUtilsFixture, whose fake server
 * answers the album request and whose player, toasts and log are inspected afterwards. Playback is
 * mostly started detached, so a test first polls for a sign of progress and then reads queue,
 * index and position.
 */
#include "engine_fixture.h"
#include "qtest_printers.h"

#include "bean/play_history_bean.h"
#include "utils/guarded_context.h"
#include "utils/play_history_utils.h"

#include <QWidget>
#include <QtTest>

#include <limits>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
const std::string kAlbumEpisodesPath = "/api/podcast-management/album-episode/flutter";

// The defaults describe a playable audio episode. A size of 0 keeps an episode out of the album
// queue, and type 2 sends it to the video page.
qy::ordered_json episodeJson(int n, long long size = 1000, int type = 1) {
    return {{"id", "e" + std::to_string(n)},
            {"name", "第" + std::to_string(n) + "集"},
            {"fullUrl", "https://media.example.com/e" + std::to_string(n) + ".mp3"},
            {"duration", 3000},
            {"size", size},
            {"episodeType", type}};
}

// All ids follow from n: 7 gives entry h7 for episode e7. The position is in seconds, and the
// nested episode has no albumId of its own.
PlayHistoryBean entryOf(int n, const QString &albumId, bool finished, qint64 seconds = 1200, int type = 1) {
    qy::ordered_json json = {{"id", "h" + std::to_string(n)},
                             {"episodeId", "e" + std::to_string(n)},
                             {"currentDuration", seconds},
                             {"finished", finished},
                             {"episode", episodeJson(n, 1000, type)}};
    // An empty album id is written as JSON null, so the entry belongs to no album.
    json["albumId"] = albumId.isEmpty() ? qy::ordered_json(nullptr) : qy::ordered_json(albumId.toStdString());
    return PlayHistoryBean::fromJson(json);
}

// Gives an empty string while nothing is loaded, so it can be polled before playback has begun.
QString currentEpisode(const AudioPlayerService &engine) {
    return engine.mediaItem() ? engine.mediaItem()->extras.value("playingEpisodeId").toString() : QString();
}

QStringList queued(const AudioPlayerService &engine) {
    QStringList ids;
    for (const MediaItem &item : engine.queue())
        ids << item.extras.value("playingEpisodeId").toString();
    return ids;
}

struct PlayHistoryUtilsFixture : EngineFixture {
    // As a member it is destroyed after the destructor's body, so it still exists while the
    // stopped routine winds down.
    QWidget page;
    // The album al1 holds 35 episodes; e3 has no size. The server pages as asked.
    PlayHistoryUtilsFixture() {
        // The flag is static, so a value left by an earlier test would carry over into this one.
        AudioPlayerService::isUpdate = false;
        server.route("GET", kAlbumEpisodesPath, [](const FakeRequest &request) {
            // std::stoi throws on missing or non-numeric text, so this handler relies on the
            // request carrying MaxResultCount.
            const int max = std::stoi(request.queryParam("MaxResultCount"));
            qy::ordered_json items = qy::ordered_json::array();
            // A maximum of 30 gives e1 to e30, while totalCount still reports 35.
            for (int n = 1; n <= std::min(35, max); ++n)
                items.push_back({{"albumId", "al1"},
                                 {"episodeId", "e" + std::to_string(n)},
                                 {"albumName", "清晨精选"},
                                 {"episode", episodeJson(n, n == 3 ? 0 : 1000)}});
            return FakeResponse{
                200, qy::ordered_json{{"items", items}, {"totalCount", 35}}.dump(), "application/json", {}};
        });
    }
    // Started without waiting, as the pages do: a routine that starts playback returns only when it pauses.
    void play(const PlayHistoryBean &entry, const QList<PlayHistoryBean> &list = {}) {
        startDetached(PlayHistoryUtils::playHistoryItem(&page, entry, list));
    }
    ~PlayHistoryUtilsFixture() {
        // Playback ends, so the routine does too.
        startDetached(engine->stop());
        // The stop was started detached; this wait runs the event loop so that it and the playback
        // routine can finish before the members are destroyed.
        QTest::qWait(100);
    }
};
} // namespace

class TestPlayHistoryUtils : public QObject {
    Q_OBJECT
private slots:
    void finishedEntriesStartFromTheBeginning_data() {
        QTest::addColumn<bool>("finished");
        QTest::addColumn<qint64>("storedS");
        QTest::addColumn<int>("startS");
        QTest::newRow("finished") << true << qint64(1200) << 0;
        QTest::newRow("not finished") << false << qint64(1200) << 1200;
        // A position no episode can have would overflow as milliseconds: it starts from the beginning.
        QTest::newRow("largest stored position") << false << std::numeric_limits<qint64>::max() << 0;
        // Multiplying this value by 1000 would leave the qint64 range as well, and a negative
        // start has no meaning.
        QTest::newRow("negative stored position") << false << std::numeric_limits<qint64>::min() << 0;
    }
    void finishedEntriesStartFromTheBeginning() {
        QFETCH(bool, finished);
        QFETCH(qint64, storedS);
        QFETCH(int, startS);
        PlayHistoryUtilsFixture f;
        // The null QString means no album, so the queue is expected to hold this one episode.
        f.play(entryOf(7, QString(), finished, storedS));
        QTRY_VERIFY(f.player().playing());
        QCOMPARE(queued(*f.engine), QStringList{"e7"});
        QCOMPARE(f.player().position(), std::chrono::seconds(startS));
    }

    void albumEntryPlaysTheAlbumsFirstThirtyFromTheEntry() {
        PlayHistoryUtilsFixture f;
        PlayHistoryBean entry = entryOf(12, QStringLiteral("al1"), false);
        entry.episode->albumId.reset(); // filled in from the entry
        f.play(entry);
        QTRY_VERIFY(f.player().playing());
        std::string albumQuery;
        // If the album was never requested the string stays empty and the comparison below fails.
        for (const FakeRequest &request : f.server.requests())
            if (request.path == kAlbumEpisodesPath)
                albumQuery = request.rawQuery;
        QCOMPARE(albumQuery, std::string("albumId=al1&MaxResultCount=30&SkipCount=0"));
        // The episode without size stays out, with its toast.
        QCOMPARE(f.toasts->texts, QStringList{"第3集当前资源不可播放"});
        const QStringList ids = queued(*f.engine);
        // Thirty items were asked for and e3 is dropped, which leaves 29.
        QCOMPARE(ids.size(), 29);
        QVERIFY(!ids.contains("e3"));
        QCOMPARE(ids.last(), QStringLiteral("e30"));
        QTRY_VERIFY(f.player().playing());
        QCOMPARE(currentEpisode(*f.engine), QStringLiteral("e12"));
        // The index counts in the filtered queue: e12 would be at 11 among all items, but without
        // e3 it moves to 10. Using 11 would start e13.
        QCOMPARE(f.player().loads.last().index, 10);
        QCOMPARE(f.player().position(), 1200s);
        QCOMPARE(f.engine->mediaItem()->extras.value("playingAlbumId").toString(), QStringLiteral("al1"));
    }

    void albumEntryBeyondTheFirstPageStartsTheAlbumAtItsFirstItem() {
        PlayHistoryUtilsFixture f;
        // Episode e33 lies past the thirty requested, so it is not in the queue. Playback begins
        // at e1 but keeps the entry's stored 90 seconds.
        f.play(entryOf(33, QStringLiteral("al1"), false, 90));
        QTRY_VERIFY(f.player().playing());
        QCOMPARE(queued(*f.engine).size(), 29);
        QCOMPARE(currentEpisode(*f.engine), QStringLiteral("e1"));
        QCOMPARE(f.player().position(), 90s);
    }

    void albumWithoutUsableAnswer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("toast");
        // Tells whether the entry's own episode is expected to play when the album gives nothing
        // to queue.
        QTest::addColumn<bool>("playsAlone");
        QTest::newRow("empty album") << R"({"items":[],"totalCount":0})"
                                     << "专辑播放列表为空" << true;
        // The empty answer is a marker and is not served: the test function replaces it with a
        // status 500 response.
        QTest::newRow("request failed") << ""
                                        << "专辑播放列表为空" << true;
        // The list has an item but no episode in it. This case ends with the toast and does not
        // fall back to the entry's episode.
        QTest::newRow("links without episodes") << R"({"items":[{"albumId":"al1","episodeId":"e1"}],"totalCount":1})"
                                                << "专辑中没有有效的音频" << false;
    }
    void albumWithoutUsableAnswer() {
        QFETCH(QString, answer);
        QFETCH(QString, toast);
        QFETCH(bool, playsAlone);
        PlayHistoryUtilsFixture f;
        // Either route must take precedence over the one the fixture registered for the same path.
        if (answer.isEmpty())
            f.server.routeJson("GET", kAlbumEpisodesPath, R"({"error":{"message":"坏了"}})", 500);
        else
            f.server.routeJson("GET", kAlbumEpisodesPath, answer.toStdString());
        f.play(entryOf(12, QStringLiteral("al1"), false));
        QTRY_VERIFY(f.toasts->texts.contains(toast));
        if (!playsAlone) {
            // Something that should not happen cannot be polled for, so a fixed wait gives an
            // unwanted load time to show up.
            QTest::qWait(100);
            QVERIFY(f.player().loads.isEmpty());
            QVERIFY(f.engine->queue().isEmpty());
            return;
        }
        QTRY_VERIFY(f.player().playing());
        QCOMPARE(queued(*f.engine), QStringList{"e12"});
        QCOMPARE(f.player().position(), 1200s);
    }

    void failingAlbumPlaybackFallsBackAndTheErrorReachesTheCaller() {
        PlayHistoryUtilsFixture f;
        // With this set, the album attempt fails and is reported by toast and log, and the
        // fallback fails too, so its error reaches the caller.
        AudioPlayerService::setCreationErrorForTests(QStringLiteral("no audio output"));
        bool failed = false;
        try {
            // Awaited instead of detached, so that the exception arrives in this try block.
            awaitTask(PlayHistoryUtils::playHistoryItem(&f.page, entryOf(12, QStringLiteral("al1"), false), {}));
        } catch (const std::exception &e) {
            failed = QString::fromUtf8(e.what()) == QStringLiteral("no audio output");
        }
        // Reset before the checks, because a failing QVERIFY returns at once and would leave the
        // error set for later tests.
        AudioPlayerService::setCreationErrorForTests(QString());
        QVERIFY(failed);
        QVERIFY(f.toasts->texts.contains("加载专辑播放列表失败"));
        QCOMPARE(f.env.logLinesStartingWith("💥 Error loading album playlist: no audio output").size(), 1);
    }

    void queuedEntrySwitchesWithoutNewQueue() {
        PlayHistoryUtilsFixture f;
        // Queues e1 and e2 and starts at index 0, so e2 is queued but not current when its entry
        // is played.
        startDetached(f.engine->playNewQueue({AppUtils::convertAudioBeanToMediaItemBean(entryOf(1, "", false).episode),
                                              AppUtils::convertAudioBeanToMediaItemBean(entryOf(2, "", false).episode)},
                                             0));
        QTRY_VERIFY(f.player().playing());
        f.play(entryOf(2, QString(), false, 300));
        // Waiting for playing() would prove nothing here, since e1 is already playing; the change
        // of episode is the sign to wait for.
        QTRY_COMPARE(currentEpisode(*f.engine), QStringLiteral("e2"));
        // Both items are still there; a new queue for this entry would hold e2 alone.
        QCOMPARE(queued(*f.engine), (QStringList{"e1", "e2"}));
        QTRY_COMPARE(f.player().position(), 300s);
    }

    void entryFromAHistoryListPlaysThatList() {
        PlayHistoryUtilsFixture f;
        QList<PlayHistoryBean> list;
        // Each entry gets its own position, e1 at 10 seconds up to e10 at 100, so the 50 seconds
        // checked below can only be those of e5.
        for (int n = 1; n <= 10; ++n)
            list << entryOf(n, QString(), false, n * 10);
        f.play(list.at(4), list);
        QTRY_COMPARE(currentEpisode(*f.engine), QStringLiteral("e5"));
        QTRY_VERIFY(f.player().playing());
        QCOMPARE(queued(*f.engine), (QStringList{"e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9", "e10"}));
        QCOMPARE(currentEpisode(*f.engine), QStringLiteral("e5"));
        QCOMPARE(f.player().position(), 50s);
    }

    void videoEntryOpensTheVideoPageInstead() {
        PlayHistoryUtilsFixture f;
        // The last argument makes it a video. The entry also names an album, so the zero album
        // requests below show that the type decides first.
        f.play(entryOf(9, QStringLiteral("al1"), false, 10, 2));
        // The log line is polled because the routine runs detached; the checks for no request and
        // no load come after it.
        QTRY_COMPARE(f.env.logLinesStartingWith("🎬 Video episode detected, navigating to video player").size(), 1);
        QCOMPARE(f.env.logLinesStartingWith("=== EpisodeNavigationUtils.navigateToEpisode ===").size(), 1);
        QCOMPARE(f.server.count("GET", kAlbumEpisodesPath), std::size_t(0));
        QVERIFY(f.player().loads.isEmpty());
    }
};

QY_TEST_MAIN(TestPlayHistoryUtils)
#include "tst_play_history_utils.moc"
