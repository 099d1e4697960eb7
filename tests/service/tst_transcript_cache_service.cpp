/*
 * Runs the shared transcript cache against a fake HTTP backend and checks the files it leaves in
 * the transcript folder and the requests the backend counted. A fixture built inside each test
 * body resets the cache and starts the server, and a test then routes pages, awaits a snapshot,
 * removal or backfill, and compares bytes on disk. Snapshots are tested for naming, the inserted
 * base tag, failure, timeout and removal in mid-fetch; backfill is tested for skipping, yielding
 * to the event loop, overlap and being offline. Tests that need a call to be still under way delay
 * the server's headers and wait for its request count to rise.
 */
#include "test_files.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "test_env.h"

#include "db/database_helper.h"
#include "service/app_file_paths.h"
#include "service/transcript_cache_service.h"
#include "utils/app_clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

// Members are built in declaration order, so the environment exists before the server and before
// the cache instance is asked for. They go in reverse order, after the destructor has stopped the
// server.
struct TranscriptCacheServiceFixture {
    TestEnv env;
    FakeBackend server;
    // One instance serves the whole process, so whatever a test leaves in it would reach the next
    // one without the reset in the constructor.
    TranscriptCacheService &cache = TranscriptCacheService::instance();

    TranscriptCacheServiceFixture() {
        if (!server.start())
            qFatal("fake backend did not start");
        cache.resetForTests();
        // Backfill does no work while the device counts as offline, so each test starts out on
        // wifi. The offline test overwrites this list after building the fixture.
        env.connectivity().results = {ConnectivityResult::wifi};
    }
    ~TranscriptCacheServiceFixture() { server.stop(); }

    QString url(const std::string &path) const { return QString::fromStdString(server.baseUrl() + path); }
    // Body and status are captured by value because the handler runs later, when the arguments of
    // this call are gone.
    void page(const std::string &path, const QByteArray &body, int status = 200) {
        server.route("GET", path, [body, status](const FakeRequest &) {
            return FakeResponse{status, body.toStdString(), "text/html; charset=utf-8"};
        });
    }
    std::size_t requests(const std::string &path) const { return server.count("GET", path); }
    // Takes in every non-hidden file and not just the expected name, so a partial file left beside
    // a snapshot would make the comparison fail. A folder that does not exist gives an empty list.
    QStringList transcriptFiles() const {
        return QDir(AppFilePaths::applicationDocuments() + QStringLiteral("/transcript")).entryList(QDir::Files);
    }
};

DownloadedEpisode transcriptRowWith(const QString &id, const QString &url) {
    return {id, url};
}

} // namespace

// Makes the type known to QVariant, which the data table of the offline test uses to carry lists
// of it. It has to stand at global scope.
Q_DECLARE_METATYPE(ConnectivityResult)

class TestTranscriptCacheService : public QObject {
    Q_OBJECT
private slots:
    // The name is the Base64 of the id's UTF-8 bytes without padding. "ab" is 0x61 0x62, which
    // splits into the six-bit values 24, 22 and 8, giving YWI.
    void namesTheSnapshotByTheUrlSafeId_data() {
        QTest::addColumn<QString>("episodeId");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("ab") << "ab"
                            << "YWI.html";
        QTest::newRow("Chinese, from UTF-8") << "第一期"
                                             << "56ys5LiA5pyf.html";
        // The backslash only keeps the compiler from seeing a trigraph; the id is two question
        // marks and a greater-than sign. Its last six bits are 62, which is a plus sign in plain
        // Base64 and a hyphen in the URL-safe alphabet.
        QTest::newRow("URL-safe alphabet") << "?\?>"
                                           << "Pz8-.html";
    }
    void namesTheSnapshotByTheUrlSafeId() {
        QFETCH(QString, episodeId);
        QFETCH(QString, fileName);
        TranscriptCacheServiceFixture f;
        QCOMPARE(f.cache.pathFor(episodeId), AppFilePaths::applicationDocuments() + "/transcript/" + fileName);
    }

    // Each row gives a page as served and the exact bytes expected on disk, which fixes where the
    // base tag goes and when none is added.
    void storesThePageWithItsBase_data() {
        QTest::addColumn<QByteArray>("path"); // as sent on the wire
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("stored"); // "@" stands for the escaped address
        // The head tag is found whatever its case, and the base goes directly behind its closing
        // bracket, so attributes and the original spelling survive.
        QTest::newRow("after an upper-case head with attributes")
            << QByteArray("/h/a.html") << QByteArray() << QByteArray("<html><HEAD lang=x><title>t</title></HEAD>")
            << QByteArray("<html><HEAD lang=x><base href=\"@\"><title>t</title></HEAD>");
        // With no head to go into, the base tag becomes the very first thing in the file.
        QTest::newRow("first without a head") << QByteArray("/h/a.html") << QByteArray() << QByteArray("<p>讲义</p>")
                                              << QByteArray("<base href=\"@\"><p>讲义</p>");
        // A page that names its own base is stored byte for byte; a second base tag would compete
        // with the page's own.
        QTest::newRow("own base tag kept")
            << QByteArray("/h/a.html") << QByteArray() << QByteArray("<head><BASE href=\"/x/\"></head>")
            << QByteArray("<head><BASE href=\"/x/\"></head>");
        // The text "<base" is enough to count as a base tag, even as the start of a longer tag
        // name, so nothing is inserted here.
        QTest::newRow("basefont counts") << QByteArray("/h/a.html") << QByteArray()
                                         << QByteArray("<head><basefont size=3></head>")
                                         << QByteArray("<head><basefont size=3></head>");
        // The page is searched as raw text and not parsed, so markup inside a comment counts too.
        QTest::newRow("base in a comment counts")
            << QByteArray("/h/a.html") << QByteArray() << QByteArray("<head><!-- <base href=/> --></head>")
            << QByteArray("<head><!-- <base href=/> --></head>");
        // The address lands inside an HTML attribute, where a bare ampersand would start a
        // character reference.
        QTest::newRow("ampersand escaped")
            << QByteArray("/h/a.html") << QByteArray("?a=1&b=2") << QByteArray("<head></head>")
            << QByteArray("<head><base href=\"@\"></head>");
        // Bytes that are no UTF-8 come through unchanged.
        QTest::newRow("bytes of another charset")
            << QByteArray("/h/a.html") << QByteArray() << QByteArray("<head>\xbd\xb2\xd2\xe5</head>")
            << QByteArray("<head><base href=\"@\">\xbd\xb2\xd2\xe5</head>");
    }
    void storesThePageWithItsBase() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, stored);
        TranscriptCacheServiceFixture f;
        // The route is registered without the query, while the snapshot is asked for with it.
        f.page(path.toStdString(), body);
        const QString url = f.url(path.toStdString()) + QString::fromLatin1(query);
        QVERIFY(awaitTask(f.cache.snapshot("ab", url)));
        QString escaped = url;
        escaped.replace("&", "&amp;");
        // Rows without the placeholder are left as they are by this replacement, so they compare
        // the file with the unchanged body.
        stored.replace("@", escaped.toLatin1());
        QCOMPARE(readAll(f.cache.pathFor("ab")), stored);
        QVERIFY(awaitTask(f.cache.exists("ab")));
        // Exactly one file may remain, so no temporary file outlives a successful snapshot.
        QCOMPARE(f.transcriptFiles(), QStringList({"YWI.html"}));
    }

    // The page has a head and no base of its own, so an ASCII address would have brought a base
    // tag. With Chinese characters in the address the body is stored as it came.
    void storesThePageUnchangedForANonAsciiAddress() {
        TranscriptCacheServiceFixture f;
        const QByteArray body("<head></head><p>x</p>");
        f.page("/h/*", body);
        QVERIFY(awaitTask(f.cache.snapshot("ab", f.url("/h/讲义.html"))));
        // The request line carries the UTF-8 bytes percent-encoded: the first character becomes E8
        // AE B2.
        QCOMPARE(f.server.requests().back().path, std::string("/h/%E8%AE%B2%E4%B9%89.html"));
        QCOMPARE(readAll(f.cache.pathFor("ab")), body);
    }

    // An empty body counts as a failed fetch even with status 200; otherwise it would replace a
    // good snapshot with an empty file.
    void keepsTheOldSnapshotWhenTheFetchFails_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("404") << 404 << QByteArray("<p>missing</p>");
        QTest::newRow("empty body") << 200 << QByteArray();
        QTest::newRow("500") << 500 << QByteArray("oops");
    }
    void keepsTheOldSnapshotWhenTheFetchFails() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        TranscriptCacheServiceFixture f;
        // Stands in for an earlier successful snapshot, which the failed one must leave untouched.
        writeFile(f.cache.pathFor("ab"), "old");
        f.page("/h/a.html", body, status);
        QVERIFY(!awaitTask(f.cache.snapshot("ab", f.url("/h/a.html"))));
        QCOMPARE(readAll(f.cache.pathFor("ab")), QByteArray("old"));
        QCOMPARE(f.transcriptFiles(), QStringList({"YWI.html"}));
        // A bad status or an empty body is only reported through the false result. The log line is
        // expected for the timeout further down.
        QVERIFY(f.env.logLinesStartingWith("TranscriptCacheService.snapshot failed").isEmpty());
    }

    // An empty id or address is refused with false before anything goes out. The page is routed
    // all the same, so a stray request would show up in the count.
    void sendsNothingWithoutIdOrAddress() {
        TranscriptCacheServiceFixture f;
        f.page("/h/a.html", "<p>x</p>");
        QVERIFY(!awaitTask(f.cache.snapshot("", f.url("/h/a.html"))));
        QVERIFY(!awaitTask(f.cache.snapshot("ab", "")));
        QCOMPARE(f.requests("/h/a.html"), 0u);
        QVERIFY(!awaitTask(f.cache.exists("")));
        awaitTask(f.cache.remove("")); // changes nothing
    }

    void givesUpAfterTwentySeconds() {
        TranscriptCacheServiceFixture f;
        AppClock::instance().setSpeedFactor(100); // 20 s of app time pass in 200 ms
        f.page("/h/slow.html", "<p>late</p>");
        f.server.fault("GET", "/h/slow.html", FakeFault{.delayBeforeHeadersMs = 1000}); // 100 s of app time
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!awaitTask(f.cache.snapshot("ab", f.url("/h/slow.html"))));
        // The timeout falls at about 200 ms of real time and the server's answer at 1000 ms.
        // Staying below 900 shows that the timeout ended the call and not the late page.
        QVERIFY(elapsed.elapsed() < 900);
        QCOMPARE(f.env.logLinesStartingWith("TranscriptCacheService.snapshot failed for ab: ").size(), 1);
        QVERIFY(f.transcriptFiles().isEmpty());
    }

    void removalDuringTheFetchLeavesNoFile() {
        TranscriptCacheServiceFixture f;
        f.page("/h/a.html", "<p>x</p>");
        f.server.fault("GET", "/h/a.html", FakeFault{.delayBeforeHeadersMs = 300});
        // Starts as true so that only the finished snapshot can turn it into the expected false.
        bool result = true;
        bool done = false;
        // The coroutine works through references to these locals and to the lambda object, so all
        // of them must outlive the run; the wait for done below sees to that.
        auto taking = [&]() -> QCoro::Task<> {
            QCoro::Task<bool> snapshot = f.cache.snapshot("ab", f.url("/h/a.html"));
            result = co_await std::move(snapshot);
            done = true;
        };
        auto running = taking();
        // Removing before the request is out would not test a removal in mid-fetch. The delayed
        // headers keep the fetch open after the server has counted it.
        QVERIFY(QTest::qWaitFor([&] { return f.requests("/h/a.html") == 1; }, 5000));
        awaitTask(f.cache.remove("ab"));
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(!result);
        QVERIFY(!QFileInfo::exists(f.cache.pathFor("ab")));
        QVERIFY(f.transcriptFiles().isEmpty());
        // A later snapshot of the same episode is taken again.
        f.server.clearFaults();
        QVERIFY(awaitTask(f.cache.snapshot("ab", f.url("/h/a.html"))));
    }

    void backfillsMissingSnapshotsOneAfterAnother() {
        TranscriptCacheServiceFixture f;
        f.page("/h/1.html", "<p>1</p>");
        f.page("/h/2.html", "<p>2</p>");
        writeFile(f.cache.pathFor("have"), "kept");
        // Only "one" and "three" are fetched. "have" already has its file, the third row has no id
        // and "two" has no address. Three rows point at the second page, so its count of one
        // proves that two of them were skipped.
        awaitTask(
            f.cache.backfill({transcriptRowWith("one", f.url("/h/1.html")),
                              transcriptRowWith("have", f.url("/h/2.html")), transcriptRowWith("", f.url("/h/2.html")),
                              transcriptRowWith("two", ""), transcriptRowWith("three", f.url("/h/2.html"))}));
        QVERIFY(awaitTask(f.cache.exists("one")));
        QVERIFY(awaitTask(f.cache.exists("three")));
        QVERIFY(!awaitTask(f.cache.exists("two")));
        QCOMPARE(readAll(f.cache.pathFor("have")), QByteArray("kept"));
        QCOMPARE(f.requests("/h/1.html"), 1u);
        QCOMPARE(f.requests("/h/2.html"), 1u);
    }

    void aLongPassLetsTheEventLoopRunAndFetchesOnlyWhatIsMissing() {
        TranscriptCacheServiceFixture f;
        f.page("/h/missing.html", "<p>m</p>");
        // Two full slices and a shorter third one, so the pass crosses two slice boundaries.
        const int rows = TranscriptCacheService::rowsPerTurn * 2 + 500;
        // Missing at the very start, across the first slice boundary and near the end; every other one is there.
        const QSet<int> missing = {0, TranscriptCacheService::rowsPerTurn, rows - 2};
        QList<DownloadedEpisode> list;
        for (int i = 0; i < rows; ++i) {
            const QString id = QStringLiteral("episode-%1").arg(i);
            // Missing and present rows use different addresses, so the two request counts tell
            // which kind was fetched.
            list.append(transcriptRowWith(id, f.url(missing.contains(i) ? "/h/missing.html" : "/h/there.html")));
            if (!missing.contains(i))
                writeFile(f.cache.pathFor(id), "kept");
        }
        // Even without a page to fetch, the pass gives the event loop a turn between slices.
        QList<DownloadedEpisode> present = list;
        // Removal goes by value, and the ids are unique, so this takes out exactly the rows that
        // have no file.
        for (const int i : missing)
            present.removeOne(list[i]);
        bool done = false;
        auto passing = [&](QList<DownloadedEpisode> rowsToPass) -> QCoro::Task<> {
            QCoro::Task<> pass = f.cache.backfill(std::move(rowsToPass));
            co_await std::move(pass);
            done = true;
        };
        auto running = passing(present);
        // A coroutine runs on the caller's stack until it first suspends. A pass that never gave
        // way would already have set done here.
        QVERIFY(!done);
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QCOMPARE(f.requests("/h/there.html"), 0u);

        awaitTask(f.cache.backfill(list));
        // Three rows share this address and each needs its own file, so the page is fetched three
        // times.
        QCOMPARE(f.requests("/h/missing.html"), std::size_t(missing.size()));
        QCOMPARE(f.requests("/h/there.html"), 0u);
        for (const int i : missing)
            QVERIFY(readAll(f.cache.pathFor(QStringLiteral("episode-%1").arg(i))).contains("<p>m</p>"));
        QCOMPARE(readAll(f.cache.pathFor(QStringLiteral("episode-1"))), QByteArray("kept"));
    }

    void backfillDuringAPassDoesNothing() {
        TranscriptCacheServiceFixture f;
        f.page("/h/1.html", "<p>1</p>");
        f.page("/h/2.html", "<p>2</p>");
        // Holds the first pass open long enough for the second call to fall into it.
        f.server.fault("GET", "/h/1.html", FakeFault{.delayBeforeHeadersMs = 300});
        bool done = false;
        auto passing = [&]() -> QCoro::Task<> {
            QCoro::Task<> pass = f.cache.backfill({transcriptRowWith("one", f.url("/h/1.html"))});
            co_await std::move(pass);
            done = true;
        };
        auto running = passing();
        QVERIFY(QTest::qWaitFor([&] { return f.requests("/h/1.html") == 1; }, 5000));
        // The rows of this call are dropped and not queued: "two" still has no file after the
        // first pass has ended.
        awaitTask(f.cache.backfill({transcriptRowWith("two", f.url("/h/2.html"))}));
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QCOMPARE(f.requests("/h/2.html"), 0u);
        QVERIFY(!awaitTask(f.cache.exists("two")));
        QVERIFY(awaitTask(f.cache.exists("one")));
    }

    // A report with no entries at all counts as offline, just like an explicit none.
    void backfillSkipsThePassWhileOffline_data() {
        QTest::addColumn<QList<ConnectivityResult>>("status");
        QTest::newRow("none") << QList<ConnectivityResult>{ConnectivityResult::none};
        QTest::newRow("empty report") << QList<ConnectivityResult>{};
    }
    void backfillSkipsThePassWhileOffline() {
        QFETCH(QList<ConnectivityResult>, status);
        TranscriptCacheServiceFixture f;
        f.env.connectivity().results = status;
        f.page("/h/1.html", "<p>1</p>");
        awaitTask(f.cache.backfill({transcriptRowWith("one", f.url("/h/1.html"))}));
        QCOMPARE(f.requests("/h/1.html"), 0u);
        // The next pass runs once the device is back online.
        f.env.connectivity().results = {ConnectivityResult::ethernet};
        awaitTask(f.cache.backfill({transcriptRowWith("one", f.url("/h/1.html"))}));
        QVERIFY(awaitTask(f.cache.exists("one")));
    }
};

// The test class is defined in a .cpp file, so the moc output has to be included after it.
QY_TEST_MAIN(TestTranscriptCacheService)
#include "tst_transcript_cache_service.moc"
