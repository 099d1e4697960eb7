/*
 * Runs the download manager against a fake server and checks queue order, pausing, retries,
 * deletion and what a restart restores. Most cases are named scenarios, each a function run over
 * its own fixture; the others store rows and compare what the manager loads from them. Cases that
 * play a restart write their rows first, then reset the manager, then load or add, because the new
 * manager has to find the rows in the database. A failed check inside a helper returns from that
 * helper alone, so a caller that must not go on asks QtTest whether the test has failed.
 */
#include "download_fixture.h"
#include "fake_plugins.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <functional>
#include <map>

namespace {

using Scenario = std::function<void(DownloadFixture &)>;

// The content is made once per id and kept, so the server and the later comparison use the same
// 262144 bytes. The returned reference stays valid as more ids are added, because std::map does
// not move its elements.
const QByteArray &bytesOf(const QString &id) {
    static std::map<QString, QByteArray> cache;
    auto it = cache.find(id);
    if (it == cache.end())
        it = cache.emplace(id, DownloadFixture::randomBytes(256 * 1024, qHash(id))).first;
    return it->second;
}

// Serves each id's file, paced so that a transfer can be caught while it runs.
void servePaced(DownloadFixture &f, const QStringList &ids) {
    for (const QString &id : ids) {
        f.serve(id, bytesOf(id));
        f.pace(id);
    }
}

// Returns once addTask has finished, so the callers can check statuses right after it. The answer
// is dropped; cases that care about a refusal call addTask themselves.
void add(DownloadFixture &f, const QString &id) {
    awaitTask(f.manager().addTask(f.row(id)));
}

// Waits for received bytes as well as for the status, because a transfer that has only just
// started may have nothing to keep or cancel. Returns false after ten seconds, so the caller has
// to check the result.
bool waitReceiving(DownloadFixture &f, const QString &id) {
    return QTest::qWaitFor(
        [&] {
            const std::optional<LocalAudioBean> t = f.task(id);
            return t && t->status == DownloadStatus::downloading && t->downloadedSize > 0;
        },
        10000);
}

// Checks the database row, the file on disk and the absence of the part file together: a completed
// download must agree in all three. After a failure here the calling scenario still runs on.
void verifyCompleted(DownloadFixture &f, const QString &id) {
    const std::optional<LocalAudioBean> row = f.stored(id);
    QVERIFY(row);
    QCOMPARE(row->isDownloaded, 1);
    QCOMPARE(row->progress, 100);
    QCOMPARE(row->downloadedSize, bytesOf(id).size());
    QCOMPARE(row->totalSize, bytesOf(id).size());
    QCOMPARE(row->filePath, f.fileOf(id));
    QVERIFY(DownloadFixture::readAll(f.fileOf(id)) == bytesOf(id));
    QVERIFY(!QFileInfo::exists(partFileOf(f.fileOf(id))));
}

// Two unfinished rows left by an earlier run, then the manager as a new process starts it.
void restartWithUnfinishedAB(DownloadFixture &f) {
    // C is served as well, for the scenario that adds it after the restart.
    servePaced(f, {"A", "B", "C"});
    f.storeUnfinished("A");
    f.storeUnfinished("B");
    // Both rows are in the database before the reset, so the new manager finds them when it loads.
    DownloadManagerService::resetForTests();
    const QList<LocalAudioBean> tasks = awaitTask(f.manager().fetchTasks());
    QCOMPARE(tasks.size(), 2);
    QCOMPARE(tasks[0].episodeId.value_or(""), QStringLiteral("A"));
    QCOMPARE(tasks[1].episodeId.value_or(""), QStringLiteral("B"));
    QCOMPARE(tasks[0].status, DownloadStatus::waiting);
    QCOMPARE(tasks[1].status, DownloadStatus::waiting);
    // Gives a transfer that starts by itself time to reach the server; without the wait the empty
    // request list would prove little.
    QTest::qWait(200);
    QVERIFY(f.mediaRequests().isEmpty());
}

// Creates the missing parent directories and treats a short write as fatal. The file is closed
// when the function returns, so the bytes are on disk for the caller.
void writeBytes(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A finished download left by an earlier run, with its handout address when it has one.
void storeCompleted(DownloadFixture &f, const QString &id, const QString &textWebUrl = QString()) {
    // Only the row is written. A case that needs the media file on disk has to write it itself.
    LocalAudioBean row = f.row(id);
    row.filePath = f.fileOf(id);
    row.isDownloaded = 1;
    row.progress = 100;
    // Without an address the row keeps whatever f.row() put there.
    if (!textWebUrl.isEmpty())
        row.textWebUrl = textWebUrl;
    awaitTask(DatabaseHelper::instance().insertAudio(row));
}

// The handout page of an episode, served under "/h/<id>.html".
QString serveHandout(DownloadFixture &f, const QString &id) {
    // The page ends in the id followed by the closing body tag, which lets a case tell whose page
    // was saved and that its end arrived.
    const std::string path = "/h/" + id.toStdString() + ".html";
    const std::string body = "<html><head></head><body>" + id.toStdString() + "</body></html>";
    f.server().route("GET", path, [body](const FakeRequest &) { return FakeResponse{200, body, "text/html", {}}; });
    return QString::fromStdString(f.server().baseUrl() + path);
}

// Built once and looked up by name. The map sorts by key, so the rows run in alphabetical order
// and not in the order written here; no scenario may depend on another.
const std::map<QString, Scenario> &scenarios() {
    static const std::map<QString, Scenario> all = {
        {"three adds while idle",
         [](DownloadFixture &f) {
             servePaced(f, {"A", "B", "C"});
             add(f, "A");
             add(f, "B");
             add(f, "C");
             // One transfer at a time: the first add starts at once, the next two queue up behind
             // it.
             QVERIFY(f.hasStatus("A", DownloadStatus::downloading));
             QVERIFY(f.hasStatus("B", DownloadStatus::waiting));
             QVERIFY(f.hasStatus("C", DownloadStatus::waiting));
             // B starts only once A's completed row is written.
             QVERIFY(f.waitStatus("B", DownloadStatus::downloading));
             verifyCompleted(f, "A");
             // A finished task leaves the list, but its id stays among the added ones.
             QVERIFY(!f.task("A"));
             QVERIFY(f.manager().addedEpisodeIds.contains("A"));
             QVERIFY(f.waitAllDone());
             verifyCompleted(f, "B");
             verifyCompleted(f, "C");
             QCOMPARE(f.mediaOrder(), QStringList({"A", "B", "C"}));
             // The play records can arrive after the downloads are done, so they are awaited
             // separately.
             QVERIFY(QTest::qWaitFor([&] { return f.playRecords().size() == 3; }, 5000));
             const QList<qy::ordered_json> records = f.playRecords();
             for (int i = 0; i < 3; ++i) {
                 const qy::ordered_json expected = {{"EpisodeId", QStringList({"A", "B", "C"})[i].toStdString()},
                                                    {"albumId", "album-1"},
                                                    {"playType", 2}};
                 // Compared as text, so the order of the keys counts as well as their values.
                 QCOMPARE(QString::fromStdString(records[i].dump()), QString::fromStdString(expected.dump()));
             }
         }},
        {"pause the running task, then resume it",
         [](DownloadFixture &f) {
             servePaced(f, {"A", "B", "C"});
             add(f, "A");
             add(f, "B");
             add(f, "C");
             QVERIFY(waitReceiving(f, "A"));
             f.manager().pauseCurrentTask();
             QVERIFY(f.hasStatus("A", DownloadStatus::paused));
             QVERIFY(f.waitStatus("B", DownloadStatus::downloading));
             // Read once B is running and A has stopped. The resumed request has to begin at
             // exactly this byte.
             const qint64 kept = QFileInfo(partFileOf(f.fileOf("A"))).size();
             QVERIFY(kept > 0);
             // B is still running, so A can only wait for its turn.
             awaitTask(f.manager().resumeTask("A"));
             QVERIFY(f.hasStatus("A", DownloadStatus::waiting));
             QVERIFY(f.waitAllDone());
             // The paused task went to the front: it ran again before C, from where it stopped.
             QCOMPARE(f.mediaOrder(), QStringList({"A", "B", "A", "C"}));
             // Index 2 is A's second run in the order A, B, A, C. If 40000 bytes were kept, the
             // range asked for is "bytes=40000-".
             QCOMPARE(f.mediaRequests()[2].second, QStringLiteral("bytes=%1-").arg(kept));
             verifyCompleted(f, "A");
             verifyCompleted(f, "C");
         }},
        {"restart with unfinished A and B, then resume B",
         [](DownloadFixture &f) {
             restartWithUnfinishedAB(f);
             // A failed check in the helper has only left the helper; without this the scenario
             // would go on from a wrong start.
             if (QTest::currentTestFailed())
                 return;
             awaitTask(f.manager().resumeTask("B"));
             // The head of the queue starts, not the task resumed.
             QVERIFY(f.hasStatus("A", DownloadStatus::downloading));
             QVERIFY(f.hasStatus("B", DownloadStatus::waiting));
             QVERIFY(f.waitAllDone());
             QCOMPARE(f.mediaOrder(), QStringList({"A", "B"}));
             verifyCompleted(f, "A");
             verifyCompleted(f, "B");
         }},
        {"restart with unfinished A and B, then add C while idle",
         [](DownloadFixture &f) {
             restartWithUnfinishedAB(f);
             if (QTest::currentTestFailed())
                 return;
             // Adding C wakes the idle queue, which begins at its head. A and B therefore run
             // before the task that was just added.
             add(f, "C");
             QVERIFY(f.hasStatus("A", DownloadStatus::downloading));
             QVERIFY(f.hasStatus("C", DownloadStatus::waiting));
             QVERIFY(f.waitAllDone());
             QCOMPARE(f.mediaOrder(), QStringList({"A", "B", "C"}));
             verifyCompleted(f, "C");
         }},
        {"delete the running task",
         [](DownloadFixture &f) {
             servePaced(f, {"A", "B"});
             add(f, "A");
             add(f, "B");
             QVERIFY(waitReceiving(f, "A"));
             // The snapshot is put in place by hand, since A never completes and would otherwise
             // have none to delete.
             const QString snapshot = TranscriptCacheService::instance().pathFor("A");
             QDir().mkpath(QFileInfo(snapshot).absolutePath());
             QFile page(snapshot);
             QVERIFY(page.open(QIODevice::WriteOnly));
             page.write("<html></html>");
             page.close();

             awaitTask(f.manager().deleteTask("A"));
             // The cancelled run had ended before the row went: the next task is already running.
             QVERIFY(f.hasStatus("B", DownloadStatus::downloading));
             QVERIFY(!f.task("A"));
             QVERIFY(!f.stored("A"));
             QVERIFY(!QFileInfo::exists(snapshot));
             QVERIFY(!f.manager().addedEpisodeIds.contains("A"));
             QVERIFY(f.waitAllDone());
             verifyCompleted(f, "B");
             // Checked again after B is done: a late write from the cancelled run would have
             // brought the row back.
             QVERIFY(!f.stored("A"));
         }},
        {"duplicate add",
         [](DownloadFixture &f) {
             servePaced(f, {"A"});
             add(f, "A");
             // Already in the list counts as stored: the entry point says so.
             QVERIFY(!awaitTask(f.manager().addTask(f.row("A"))));
             QCOMPARE(f.env().logLinesStartingWith("任务已存在: "), QStringList({"任务已存在: A"}));
             // The second add leaves one task in the list and, as the media order below shows,
             // leads to a single transfer.
             QCOMPARE(f.manager().tasksStream()->size(), 1);
             QVERIFY(f.waitAllDone());
             QCOMPARE(f.mediaOrder(), QStringList({"A"}));
         }},
        {"completed row",
         [](DownloadFixture &f) {
             servePaced(f, {"A"});
             // Despite the helper's name, this row counts as finished: isTaskDownloaded returns
             // true for it below.
             f.storeUnfinished("A", 1);
             DownloadManagerService::resetForTests();
             // The manager has just been reset and nothing was fetched explicitly, so the add
             // itself must notice the stored row. It reports no failure, but it queues nothing
             // either.
             QVERIFY(!awaitTask(f.manager().addTask(f.row("A"))));
             QCOMPARE(f.env().logLinesStartingWith("Task already in database: "),
                      QStringList({"Task already in database: A"}));
             QVERIFY(f.manager().tasksStream()->isEmpty());
             QCOMPARE(f.manager().addedEpisodeIds, QStringList({"A"}));
             QVERIFY(awaitTask(f.manager().isTaskDownloaded("A")));
             QVERIFY(f.mediaRequests().isEmpty());
         }},
        {"file-path URL",
         [](DownloadFixture &f) {
             LocalAudioBean local = f.row("X");
             // A local path in place of an http(s) URL, which the manager must turn down before it
             // stores or queues anything.
             local.pathUrl = QStringLiteral("/home/me/audio/X.mp3");
             const std::optional<QString> failure = awaitTask(f.manager().addTask(local));
             // An empty answer means the task was stored, so the placeholder makes an unexpected
             // success readable in the failure output.
             QCOMPARE(failure.value_or("<stored>"),
                      QStringLiteral("addTask: X has no http(s) download url, not added"));
             // The log line puts its own prefix before the returned text, which is why "addTask:
             // X" appears twice.
             QCOMPARE(f.env().logLinesStartingWith("addTask: X failed: "),
                      QStringList({"addTask: X failed: addTask: X has no http(s) download url, not added"}));
             QVERIFY(!f.manager().addedEpisodeIds.contains("X"));
             QVERIFY(!f.stored("X"));
             QVERIFY(f.manager().tasksStream()->isEmpty());
         }},
        {"a failed task resumed goes behind the queue",
         [](DownloadFixture &f) {
             f.serve("A", bytesOf("A"));
             // Only the first request for A gets the 500, so the retry finds a working server.
             f.server().fault("GET", DownloadFixture::mediaPath("A"), FakeFault{.status = 500, .times = 1});
             // B and C are paced so that B is still running and C still waiting when A is resumed.
             for (const QString id : {"B", "C"}) {
                 f.serve(id, bytesOf(id));
                 f.pace(id, 8 * 1024, 20);
             }
             add(f, "A");
             add(f, "B");
             add(f, "C");
             QVERIFY(f.waitStatus("A", DownloadStatus::failed));
             // A failure does not hold up the queue: B starts without anyone touching A.
             QVERIFY(f.waitStatus("B", DownloadStatus::downloading));
             QVERIFY(f.hasStatus("C", DownloadStatus::waiting));
             awaitTask(f.manager().resumeTask("A"));
             QVERIFY(f.hasStatus("A", DownloadStatus::waiting));
             QVERIFY(f.waitAllDone());
             // Unlike a paused one, it waits for C, which was queued before it was retried.
             QCOMPARE(f.mediaOrder(), QStringList({"A", "B", "C", "A"}));
             verifyCompleted(f, "A");
             verifyCompleted(f, "C");
         }},
        {"delete a finished download",
         [](DownloadFixture &f) {
             storeCompleted(f, "A");
             const QString media = f.fileOf("A");
             const QString part = partFileOf(media);
             const QString snapshot = TranscriptCacheService::instance().pathFor("A");
             writeBytes(media, bytesOf("A"));
             // A leftover part file beside the finished one, so the case can show that the delete
             // removes it too.
             writeBytes(part, bytesOf("A").left(1000));
             writeBytes(snapshot, "<html></html>");
             DownloadManagerService::resetForTests();
             awaitTask(f.manager().fetchTasks());
             // The finished row is loaded as an added id, which the delete then has to take back.
             QCOMPARE(f.manager().addedEpisodeIds, QStringList({"A"}));

             awaitTask(f.manager().deleteTask("A"));
             QVERIFY(!f.stored("A"));
             QVERIFY(!QFileInfo::exists(part));
             QVERIFY(!QFileInfo::exists(snapshot));
             QVERIFY(!f.manager().addedEpisodeIds.contains("A"));
             // The media file is the storage's to remove (the batch delete), not this step's.
             QVERIFY(DownloadFixture::readAll(media) == bytesOf("A"));
             QVERIFY(f.mediaRequests().isEmpty());
         }},
        {"start-up fills in missing handout snapshots",
         [](DownloadFixture &f) {
             TranscriptCacheService &cache = TranscriptCacheService::instance();
             // Database order: one that has its snapshot, one without a handout, one that lacks it.
             storeCompleted(f, "B", serveHandout(f, "B"));
             storeCompleted(f, "N");
             storeCompleted(f, "A", serveHandout(f, "A"));
             LocalAudioBean unfinished = f.row("C");
             unfinished.filePath = f.fileOf("C");
             // C's page is really served, so a wrong request for it would succeed and show up in
             // the count below.
             unfinished.textWebUrl = serveHandout(f, "C");
             awaitTask(DatabaseHelper::instance().insertAudio(unfinished));
             // Differs from the page the server would send, so an overwritten snapshot can be told
             // from one left alone.
             writeBytes(cache.pathFor("B"), "kept");
             DownloadManagerService::resetForTests();
             awaitTask(f.manager().fetchTasks());

             // A was stored after B and N, so a pass in database order has already dealt with
             // those two when A's page appears. The checks below that nothing happened to them
             // depend on this.
             QVERIFY(QTest::qWaitFor([&] { return DownloadFixture::readAll(cache.pathFor("A")).contains("A</body>"); },
                                     10000));
             QCOMPARE(DownloadFixture::readAll(cache.pathFor("B")), QByteArray("kept"));
             QCOMPARE(f.server().count("GET", "/h/B.html"), std::size_t(0));
             // Only finished downloads have snapshots; an unfinished one gets its snapshot when it completes.
             QCOMPARE(f.server().count("GET", "/h/C.html"), std::size_t(0));
             QVERIFY(!QFileInfo::exists(cache.pathFor("C")));
             QVERIFY(!QFileInfo::exists(cache.pathFor("N")));
             // Nothing downloads by itself.
             QVERIFY(f.mediaRequests().isEmpty());
         }},
        {"short body",
         [](DownloadFixture &f) {
             f.serve("A", bytesOf("A"));
             // The connection drops once, after 100000 of the 262144 bytes; the next request is
             // served in full.
             f.server().fault("GET", DownloadFixture::mediaPath("A"), FakeFault{.dropAfterBytes = 100000, .times = 1});
             add(f, "A");
             QVERIFY(f.waitStatus("A", DownloadStatus::failed));
             const std::optional<LocalAudioBean> row = f.stored("A");
             QVERIFY(row);
             // The row stays unfinished but keeps what is needed to continue: the bytes received
             // and the full size. The part file has to match that count.
             QCOMPARE(row->isDownloaded, 0);
             QCOMPARE(row->downloadedSize, 100000);
             QCOMPARE(row->totalSize, bytesOf("A").size());
             QCOMPARE(QFileInfo(partFileOf(f.fileOf("A"))).size(), 100000);
             awaitTask(f.manager().resumeTask("A"));
             QVERIFY(f.waitAllDone());
             QCOMPARE(f.mediaRequests().size(), 2);
             // The second request asks only for the missing 162144 bytes.
             QCOMPARE(f.mediaRequests()[1].second, QStringLiteral("bytes=100000-"));
             verifyCompleted(f, "A");
         }},
    };
    return all;
}

// Lays down rows as an earlier run leaves them, in the order given. Each entry is "<id>:<kind>" ("-" for a row
// without an id); kind is new (nothing received), paused (part file on disk), failed (ended short) or done. Every
// row carries its position in its name and sizes, so a test can tell which of two rows of one id was taken.
void storeRows(DownloadFixture &f, const QStringList &script) {
    // The index i is the position that marks the row: the third entry is named "row 2" and has a
    // total size of 1000002.
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QStringList parts = script[i].split(QLatin1Char(':'));
        const QString id = parts[0];
        const QString kind = parts[1];
        LocalAudioBean row = f.row(id);
        // A row without an id gets no file path set here either.
        if (id == QLatin1String("-"))
            row.episodeId = std::nullopt;
        else
            row.filePath = f.fileOf(id);
        row.name = QStringLiteral("row %1").arg(i);
        // The address is on a port that refuses connections, so a handout fetched by mistake
        // cannot succeed.
        row.textWebUrl = QStringLiteral("http://127.0.0.1:%1/h/%2.html").arg(FakeBackend::refusedPort()).arg(id);
        row.totalSize = 1000000 + i;
        // The received size also depends on the position: 1000 for the first row, 2000 for the
        // second.
        if (kind == QLatin1String("paused") || kind == QLatin1String("failed")) {
            row.downloadedSize = 1000 * (i + 1);
            row.progress = row.downloadedSize * 100 / row.totalSize;
        }
        // A failed row has a received size too, but no part file on disk.
        if (kind == QLatin1String("paused"))
            writeBytes(partFileOf(f.fileOf(id)), QByteArray(int(row.downloadedSize), 'x'));
        if (kind == QLatin1String("done")) {
            row.isDownloaded = 1;
            row.progress = 100;
            row.downloadedSize = row.totalSize;
        }
        // Each insert is awaited before the next, which makes the database order the order of the
        // script.
        awaitTask(DatabaseHelper::instance().insertAudio(row));
    }
}

} // namespace

class TestDownloadManagerService : public QObject {
    Q_OBJECT
private slots:
    void followsTheQueueScript_data() {
        QTest::addColumn<QString>("scenario");
        // Only the name goes into the table; the test looks the function up again by that name.
        for (const auto &[name, run] : scenarios())
            QTest::newRow(name.toUtf8().constData()) << name;
    }
    void followsTheQueueScript() {
        QFETCH(QString, scenario);
        DownloadFixture f;
        // Each row gets a new fixture, and a check that fails in the scenario returns to here.
        scenarios().at(scenario)(f);
    }

    void restoresStoredRowsInDatabaseOrder_data() {
        QTest::addColumn<QStringList>("stored");
        // Each task as "<id>@<position of the stored row it was restored from>".
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QStringList>("downloaded");
        QTest::addColumn<int>("skipped");
        QTest::newRow("nothing stored") << QStringList() << QStringList() << QStringList() << 0;
        // A is stored twice as finished but listed once, at the place of its first row.
        QTest::newRow("finished only, one repeated") << QStringList({"A:done", "B:done", "A:done", "C:done"})
                                                     << QStringList() << QStringList({"A", "B", "C"}) << 0;
        // The first unfinished row of an id wins, whatever its kind: A comes from position 0 and
        // not 2, B from 1 and not 4.
        QTest::newRow("unfinished of every kind, repeated")
            << QStringList({"A:paused", "B:failed", "A:new", "C:new", "B:paused"}) << QStringList({"A@0", "B@1", "C@3"})
            << QStringList() << 0;
        // A is finished at position 0 and unfinished at 4, so it appears both as a task and as
        // downloaded. B keeps position 1, the repeated C and D are listed once, and the row
        // without an id is the one skipped.
        QTest::newRow("mixed and interleaved, one finished episode downloading again")
            << QStringList({"A:done", "B:paused", "C:done", "B:failed", "A:new", "D:done", "C:done", "-:new",
                            "E:failed", "D:done"})
            << QStringList({"B@1", "A@4", "E@8"}) << QStringList({"A", "C", "D"}) << 1;
        // Skipped rows still take up a position, so F is restored from 2.
        QTest::newRow("rows without an id are skipped")
            << QStringList({"-:new", "-:paused", "F:new"}) << QStringList({"F@2"}) << QStringList() << 2;
    }
    void restoresStoredRowsInDatabaseOrder() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, tasks);
        QFETCH(QStringList, downloaded);
        QFETCH(int, skipped);
        DownloadFixture f;
        // The handouts are on a port that refuses, and offline the snapshot pass does not even try them.
        f.env().connectivity().results = {ConnectivityResult::none};
        storeRows(f, stored);
        // Comes after the rows are stored, so that the manager created next loads them.
        DownloadManagerService::resetForTests();

        const QList<LocalAudioBean> loaded = awaitTask(f.manager().fetchTasks());
        QStringList restored;
        for (const LocalAudioBean &task : loaded) {
            const QString name = task.name.value_or(QString());
            // Cutting "row " off the name leaves the position, so episode A restored from "row 4"
            // reads "A@4".
            restored << task.episodeId.value_or(QString()) + QLatin1Char('@') + name.mid(4);
            // Paused, failed and new rows all come back as waiting.
            QCOMPARE(task.status, DownloadStatus::waiting);
            QCOMPARE(task.isDownloaded, 0);
            // The stored values of the row it came from, untouched.
            const int position = name.mid(4).toInt();
            QCOMPARE(task.totalSize, 1000000 + position);
            QCOMPARE(task.filePath, f.fileOf(task.episodeId.value_or(QString())));
            const QString kind = stored[position].section(QLatin1Char(':'), 1);
            // A new row has received nothing; a paused or failed one at position 1 must still show
            // 2000 bytes.
            QCOMPARE(task.downloadedSize, kind == QLatin1String("new") ? 0 : 1000 * (position + 1));
        }
        QCOMPARE(restored, tasks);
        // Subscribers must see the same list that fetchTasks returned.
        QVERIFY(*f.manager().tasksStream() == loaded);
        // Holds the finished episodes only: an id with nothing but unfinished rows is not in it
        // after the load.
        QCOMPARE(f.manager().addedEpisodeIds, downloaded);
        // One log line is expected for each unfinished row without an id.
        QCOMPARE(
            f.env().logLinesStartingWith(QStringLiteral("ERROR: Skip unfinished download without episodeId: ")).size(),
            skipped);
        // Restored tasks wait: nothing is fetched until a task is added or resumed.
        QTest::qWait(100);
        QVERIFY(f.mediaRequests().isEmpty());
    }

    void publishesNothingBeforeItsFirstEmission() {
        DownloadFixture f;
        // Opening the database is asynchronous: right after creation the start-up load has not emitted yet.
        DownloadManagerService &manager = f.manager();
        QVERIFY(!manager.progressStream());
        // An unset stream means that nothing was published, while an empty list is a published
        // result, so the case first waits for a value and then looks at it.
        QVERIFY(QTest::qWaitFor([&] { return manager.tasksStream().has_value(); }, 5000));
        QVERIFY(manager.tasksStream()->isEmpty());
        // Loading an empty database starts no transfer, so there is still no progress to publish.
        QVERIFY(!manager.progressStream());
    }
};

QY_TEST_MAIN(TestDownloadManagerService)
#include "tst_download_manager_service.moc"
