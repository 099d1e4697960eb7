/*
 * Checks the download manager's view model at two levels. The batch tests call the static
 * batchDeleteDownloads with a Batch whose callbacks they answer themselves, so they can decide
 * which records exist, where an error is thrown and which files count as playing. The other tests
 * store rows in the database, run a view model over them and then look at its list, its checks,
 * the files, the records and the log. Every test sets up its TestEnv or DownloadFixture before it
 * asks for a path or stores a row. completed() builds a row, store() saves it, and ids() reduces a
 * list to episode ids for comparing.
 */
#include "download_fixture.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "recording_share_plugins.h"
#include "test_files.h"

#include "vm/mine/dowload_manager_view_model.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {
using Batch = DownloadManagerViewModel::BatchDelete;

// Asked for anew on every call instead of being kept in a static, since each test sets up its own
// environment first.
QString documents() {
    return AppFilePaths::applicationDocuments();
}

// A completed row stored in the database, its file written when bytes are given.
LocalAudioBean completed(const QString &id, const QString &path, const std::optional<QString> &videoUrl = {}) {
    // Builds the bean in memory only. store() saves it and writeFile() creates the file, so a test
    // can have a row without a file, or an old path in a row that differs from the stored one.
    LocalAudioBean row;
    row.episodeId = id;
    row.name = QStringLiteral("节目") + id;
    row.podcastName = QStringLiteral("海岛夜话");
    row.filePath = path;
    row.videoUrl = videoUrl;
    row.isDownloaded = 1;
    row.progress = 100;
    row.totalSize = 4;
    row.downloadedSize = 4;
    return row;
}

// Waits until the insert has finished, so the order of store() calls is the order in the database.
// The list shows the newest first: storing A, R, B gives B, R, A.
void store(const LocalAudioBean &row) {
    awaitTask(DatabaseHelper::instance().insertAudio(row));
}

// A row without an episode id becomes an empty string instead of being skipped, so the number of
// rows still shows in a comparison.
QStringList ids(const QList<LocalAudioBean> &rows) {
    QStringList list;
    for (const LocalAudioBean &row : rows)
        list << row.episodeId.value_or(QString());
    return list;
}

// A task that is complete at once, for callbacks that must return a task but are not coroutines
// themselves.
QCoro::Task<> nothing() {
    co_return;
}

// A QCoro task starts running when it is called, so the reload is under way before this returns.
// Both pointers must outlive the coroutine. The flag is set only when the reload ends without
// throwing.
QCoro::Task<> reloadThenMark(DownloadManagerViewModel *vm, bool *done) {
    QCoro::Task<> reloading = vm->queryLocalDownloadAudioBean();
    co_await std::move(reloading);
    *done = true;
}

// Takes the gate as a parameter, which is copied into the coroutine's frame. A capturing lambda
// that was itself a coroutine would reach its captures through the lambda object, which may be
// gone when it resumes.
QCoro::Task<> waitFor(HeldAnswer<bool> *gate) {
    co_await gate->wait();
}
} // namespace

// The slots share no members: each builds what it needs as locals. Qt Test runs a slot once for
// every row of the _data slot named after it.
class TestDownloadManagerViewModel : public QObject {
    Q_OBJECT
private slots:
    void batchDelete_data();
    void batchDelete();
    void batchStopsWhenResolvingFails();
    void deleteCheckedDownloads();
    void deleteEndsOnUnresolvableLocationWithoutReload();
    void laterReloadWinsOverEarlierOne();
    void failedReloadKeepsList();
    void resolveForPlaybackMarksVideo_data();
    void resolveForPlaybackMarksVideo();
    void checkingAndEditMode();
};

// Rows are "id=file" over files f1 and f2 in a temporary folder ("gone" names a file that was never there);
// playing and remaining name files.
void TestDownloadManagerViewModel::batchDelete_data() {
    // The columns rows and otherRows fill the batch fields of the same names, and rows alone
    // decides which ids have a record. deleted is the expected result, keptLines the expected
    // number of log lines about files that were kept.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("otherRows");
    QTest::addColumn<QStringList>("episodeIds");
    QTest::addColumn<QStringList>("playing");
    QTest::addColumn<QString>("failingId");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<int>("keptLines");

    const QStringList none;
    QTest::newRow("two rows share a file, the first goes: the file stays")
        << QStringList{"A=f1", "B=f1"} << none << QStringList{"A"} << none << QString() << QStringList{"A"}
        << QStringList{"f1"} << 1;
    // Continues the case above: A's row is gone by now, so nothing else in the batch refers to f1.
    QTest::newRow("the second of two sharing rows goes after the first: the file goes")
        << QStringList{"B=f1"} << none << QStringList{"B"} << none << QString() << QStringList{"B"} << none << 0;
    QTest::newRow("both sharing rows in one batch: the file goes once")
        << QStringList{"A=f1", "B=f1"} << none << QStringList{"A", "B"} << none << QString() << QStringList{"A", "B"}
        << none << 0;
    // Both records go, but f1 is reported as playing. So f2 disappears, f1 stays, and one line is
    // logged for it.
    QTest::newRow("a file in the player's queue stays")
        << QStringList{"A=f1", "B=f2"} << none << QStringList{"A", "B"} << QStringList{"f1"} << QString()
        << QStringList{"A", "B"} << QStringList{"f1"} << 1;
    QTest::newRow("an unfinished row's file stays") << QStringList{"A=f1"} << QStringList{"X=f1"} << QStringList{"A"}
                                                    << none << QString() << QStringList{"A"} << QStringList{"f1"} << 1;
    QTest::newRow("a file already gone: the record goes, no file is touched")
        << QStringList{"A=gone", "B=f1"} << none << QStringList{"A"} << none << QString() << QStringList{"A"}
        << QStringList{"f1"} << 0;
    // Deleting A throws, so A is missing from the result and f1 stays without a log line about
    // keeping it. B is still handled and f2 goes.
    QTest::newRow("a record that cannot be deleted is skipped and keeps its file")
        << QStringList{"A=f1", "B=f2"} << none << QStringList{"A", "B"} << none << QStringLiteral("A")
        << QStringList{"B"} << QStringList{"f1"} << 0;
    // Z is not among the rows, so deleteRecord answers 0 and the result is empty.
    QTest::newRow("no record for the id: nothing goes")
        << QStringList{"A=f1"} << none << QStringList{"Z"} << none << QString() << none << QStringList{"f1"} << 0;
}

void TestDownloadManagerViewModel::batchDelete() {
    QFETCH(QStringList, rows);
    QFETCH(QStringList, otherRows);
    QFETCH(QStringList, episodeIds);
    QFETCH(QStringList, playing);
    QFETCH(QString, failingId);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, remaining);
    QFETCH(int, keptLines);

    TestEnv env;
    // The storage service is one instance for the whole process, while this slot runs once per
    // data row.
    DownloadStorageService::instance().resetForTests();
    const QString folder = documents() + QStringLiteral("/audio");
    auto fileOf = [&](const QString &name) { return folder + QLatin1Char('/') + name + QStringLiteral(".mp3"); };
    // Both files are written for every data row, even when it mentions only one of them. The check
    // on what is left has to allow for that.
    writeFile(fileOf("f1"), "one");
    writeFile(fileOf("f2"), "two");
    // Turns "A=f1" into a completed row with id A and the path of f1.mp3 in the audio folder.
    auto toRows = [&](const QStringList &descriptions) {
        QList<LocalAudioBean> list;
        for (const QString &row : descriptions) {
            const QStringList parts = row.split(QLatin1Char('='));
            list << completed(parts[0], fileOf(parts[1]));
        }
        return list;
    };

    // These lists are captured by reference in the callbacks and must live until the batch has
    // been awaited.
    QStringList recordsAsked;
    QStringList notified;
    QStringList identified;
    Batch batch;
    batch.episodeIds = episodeIds;
    batch.rows = toRows(rows);
    batch.otherRows = toRows(otherRows);
    QSet<QString> present;
    for (const QString &row : rows)
        present.insert(row.section(QLatin1Char('='), 0, 0));
    // The id is taken by value so that it lives in the coroutine's frame. It is noted before the
    // throw, so a failing id still counts as asked. The exception is kept in the task and reaches
    // whoever awaits it.
    batch.deleteRecord = [&](QString id) -> QCoro::Task<int> {
        recordsAsked << id;
        if (id == failingId)
            throw std::runtime_error("disk I/O error");
        co_return present.contains(id) ? 1 : 0;
    };
    // Resolving and identity go to the real storage service and so work on the files written
    // above. Records, playing paths and notifications are answered by the test.
    DownloadStorageService &storage = DownloadStorageService::instance();
    batch.resolvePath = [&](QString location) { return storage.resolve(location); };
    batch.fileIdentity = [&](QString location) {
        identified << location;
        return storage.identity(location);
    };
    batch.playingPaths = [&] {
        QStringList paths;
        for (const QString &name : playing)
            paths << fileOf(name);
        return paths;
    };
    batch.onRecordDeleted = [&](QString id) -> QCoro::Task<> {
        notified << id;
        co_return;
    };

    const QStringList result = awaitTask(DownloadManagerViewModel::batchDeleteDownloads(batch));

    QCOMPARE(result, deleted);
    // onRecordDeleted runs once for each id in the result and in the same order, not for an id
    // whose delete threw or found no record.
    QCOMPARE(notified, deleted);
    // All ids are asked for in batch order, so one failing record does not end the loop.
    QCOMPARE(recordsAsked, episodeIds);
    QStringList left;
    for (const QString &name : {QStringLiteral("f1"), QStringLiteral("f2")}) {
        // A file that no row mentions still exists on disk and must not be counted. With rows A=f1
        // and B=f1 the joined text is "A=f1,B=f1", so f2 is passed over.
        const bool inRows = (rows + otherRows).join(',').contains(name);
        if (inRows && QFileInfo::exists(fileOf(name)))
            left << name;
    }
    QCOMPARE(left, remaining);
    QCOMPARE(env.logLinesStartingWith(QStringLiteral("Keep shared or playing download file: ")).size(), keptLines);
    QVERIFY(env.logLinesStartingWith(QStringLiteral("Failed to delete downloaded file ")).isEmpty());
    // A location that no longer resolves is never looked at further.
    for (const QString &path : identified)
        QVERIFY2(!path.endsWith(QStringLiteral("gone.mp3")), qPrintable(path));
    if (!failingId.isEmpty())
        QCOMPARE(env.logLinesStartingWith(QStringLiteral("Failed to delete download record ") + failingId +
                                          QStringLiteral(": disk I/O error"))
                     .size(),
                 1);
}

void TestDownloadManagerViewModel::batchStopsWhenResolvingFails() {
    TestEnv env;
    const QString file = documents() + QStringLiteral("/audio/a.mp3");
    writeFile(file, "a");
    QStringList recordsDeleted;
    Batch batch;
    batch.episodeIds = {"A", "B"};
    // Two different paths, of which only the first is written to disk.
    batch.rows = {completed("A", file), completed("B", file + QStringLiteral(".b"))};
    batch.deleteRecord = [&](QString id) -> QCoro::Task<int> {
        recordsDeleted << id;
        co_return 1;
    };
    batch.resolvePath = [](QString) -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("storage unreachable");
        // Not reached, but a co_return in the body is what makes this lambda a coroutine. Without
        // it the error would be thrown by the call itself instead of by awaiting the task.
        co_return std::nullopt;
    };
    batch.fileIdentity = [](QString location) -> QCoro::Task<QString> { co_return location; };
    batch.playingPaths = [] { return QStringList(); };
    batch.onRecordDeleted = [](QString) { return nothing(); };
    // The error leaves batchDeleteDownloads, so the caller gets no list of deleted ids, although
    // both records are gone.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(DownloadManagerViewModel::batchDeleteDownloads(batch)));
    // The records went before the error; the files stay.
    QCOMPARE(recordsDeleted, QStringList({"A", "B"}));
    QVERIFY(QFileInfo::exists(file));
}

// Through the real manager and database: a checked row whose episode is being downloaded again stays, but is
// unchecked; the others lose record, snapshot and file, and the list reloads.
void TestDownloadManagerViewModel::deleteCheckedDownloads() {
    DownloadFixture f;
    const QString fileA = documents() + QStringLiteral("/audio/A.mp3");
    const QString fileR = documents() + QStringLiteral("/audio/R.mp3");
    writeFile(fileA, "aaaa");
    writeFile(fileR, "rrrr");
    store(completed("A", fileA));
    store(completed("R", fileR));
    store(completed("B", documents() + QStringLiteral("/audio/B.mp3"))); // its file is gone
    f.storeUnfinished("R");                                              // R downloads again
    const QString snapshot = TranscriptCacheService::instance().pathFor("A");
    writeFile(snapshot, "<html></html>");
    // Comes after R's unfinished download was stored, so that the fresh manager finds it when it
    // fetches its tasks. The check on hasTask makes sure of this before the delete depends on it.
    DownloadManagerService::resetForTests();
    awaitTask(f.manager().fetchTasks());
    QVERIFY(f.manager().hasTask("R"));
    // A is listed twice so that the check at the end shows that every entry of a deleted episode
    // goes, not just the first.
    f.manager().addedEpisodeIds << "A"
                                << "B"
                                << "A";

    DownloadManagerViewModel vm;
    awaitTask(vm.queryLocalDownloadAudioBean());
    QCOMPARE(ids(vm.completedRows), QStringList({"B", "R", "A"}));
    vm.addCheckedToList("A");
    vm.addCheckedToList("R");
    vm.addCheckedToList("B");
    // Created after the checks were made, so that only signals from the delete are counted.
    QSignalSpy changes(&vm, &DownloadManagerViewModel::changed);
    awaitTask(vm.deleteAllDownloading());

    QCOMPARE(ids(vm.completedRows), QStringList({"R"}));
    // R was skipped by the delete, yet its check is cleared together with the others.
    QVERIFY(vm.checkedIds.isEmpty());
    QVERIFY(vm.isEditing == false);
    QVERIFY(!changes.isEmpty());
    QVERIFY(!QFileInfo::exists(fileA));
    QVERIFY(QFileInfo::exists(fileR));
    QVERIFY(!QFileInfo::exists(snapshot));
    QVERIFY(!f.stored("A"));
    QVERIFY(!f.stored("B"));
    QVERIFY(f.stored("R"));
    QVERIFY(!f.manager().addedEpisodeIds.contains("A"));
    QVERIFY(!f.manager().addedEpisodeIds.contains("B"));
}

void TestDownloadManagerViewModel::deleteEndsOnUnresolvableLocationWithoutReload() {
    DownloadFixture f;
    // No platform handler answers for a content location here: resolving it fails.
    store(completed("C", QStringLiteral("content://media/external/audio/media/7")));
    DownloadManagerViewModel vm;
    awaitTask(vm.queryLocalDownloadAudioBean());
    vm.addCheckedToList("C");
    // Stored after the list was loaded. It would appear as soon as anything reloaded the list,
    // which is how the checks below tell that nothing did.
    store(completed("N", documents() + QStringLiteral("/audio/N.mp3")));
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, awaitTask(vm.deleteAllDownloading()));
    // The check survives the error, so the same selection can be submitted again.
    QCOMPARE(vm.checkedIds, QStringList({"C"}));
    // Not reloaded: the row stored meanwhile is not shown. The record went before the error.
    QCOMPARE(ids(vm.completedRows), QStringList({"C"}));
    QVERIFY(!f.stored("C"));
    // The delete can run again (and meets the same location again).
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, awaitTask(vm.deleteAllDownloading()));
    // An explicit reload shows what the database holds by now: C's record is gone and N has been
    // there since before the first delete.
    awaitTask(vm.queryLocalDownloadAudioBean());
    QCOMPARE(ids(vm.completedRows), QStringList({"N"}));
}

// The first reload waits behind work of a retired manager; the second runs on the new one and ends first.
void TestDownloadManagerViewModel::laterReloadWinsOverEarlierOne() {
    DownloadFixture f;
    store(completed("A", documents() + QStringLiteral("/audio/A.mp3")));
    HeldAnswer<bool> gate;
    // Occupies the manager's exclusive section until the gate is released. The lambda only passes
    // on the task of waitFor() and is no coroutine itself.
    QCoro::Task<> blocker = f.manager().runExclusive([&gate] { return waitFor(&gate); });
    DownloadManagerViewModel vm;
    bool firstDone = false;
    // Starts at once and then waits behind the blocker, so it has to be started before the manager
    // is reset.
    QCoro::Task<> first = reloadThenMark(&vm, &firstDone);
    DownloadManagerService::resetForTests();
    store(completed("B", documents() + QStringLiteral("/audio/B.mp3")));
    awaitTask(vm.queryLocalDownloadAudioBean());
    QVERIFY(!firstDone);
    QCOMPARE(ids(vm.completedRows), QStringList({"B", "A"}));
    // Makes the two answers differ. The first reload reads the database only after the gate opens
    // and then finds A alone, while the list already shows B and A.
    awaitTask(DatabaseHelper::instance().deleteAudioByEpisodeId("B"));
    // Created after the second reload, so any signal counted here would come from the late answer.
    QSignalSpy changes(&vm, &DownloadManagerViewModel::changed);
    gate.release(true);
    awaitTask(std::move(blocker));
    QVERIFY(QTest::qWaitFor([&] { return firstDone; }, 5000));
    // The older answer (without B) came last and was dropped.
    QCOMPARE(ids(vm.completedRows), QStringList({"B", "A"}));
    QCOMPARE(changes.size(), 0);
}

void TestDownloadManagerViewModel::failedReloadKeepsList() {
    DownloadFixture f;
    store(completed("A", documents() + QStringLiteral("/audio/A.mp3")));
    DownloadManagerViewModel vm;
    // Both lists are loaded once while the database still works, so there is something to keep.
    awaitTask(vm.queryLocalDownloadAudioBean());
    awaitTask(vm.queryLocalLoadingAudioBean());
    QCOMPARE(ids(vm.completedRows), QStringList({"A"}));
    // The database file can no longer be opened: a folder stands where it was.
    DatabaseHelper::instance().close();
    // The connection was closed first, because an open one can go on reading a file that has been
    // removed.
    QVERIFY(QFile::remove(DatabaseHelper::databasePath()));
    QVERIFY(QDir().mkpath(DatabaseHelper::databasePath()));
    QSignalSpy changes(&vm, &DownloadManagerViewModel::changed);
    // Neither call throws: a failed query ends in one log line, and the list and the changed
    // signal are left alone.
    awaitTask(vm.queryLocalDownloadAudioBean());
    awaitTask(vm.queryLocalLoadingAudioBean());
    QCOMPARE(ids(vm.completedRows), QStringList({"A"}));
    QCOMPARE(changes.size(), 0);
    QCOMPARE(f.env()
                 .logLinesStartingWith(QStringLiteral("Completed downloads query failed, keep the current list: "))
                 .size(),
             1);
    QCOMPARE(f.env()
                 .logLinesStartingWith(QStringLiteral("Unfinished downloads query failed, keep the current list: "))
                 .size(),
             1);
    // Closed before the folder is removed, so that the path is free again for a database file.
    DatabaseHelper::instance().close();
    QVERIFY(QDir(DatabaseHelper::databasePath()).removeRecursively());
}

void TestDownloadManagerViewModel::resolveForPlaybackMarksVideo_data() {
    QTest::addColumn<QString>("folder");
    // Qt Test compares the type of each value with its column, so the rows below wrap every
    // address explicitly in std::optional.
    QTest::addColumn<std::optional<QString>>("storedVideoUrl");
    QTest::addColumn<std::optional<QString>>("expectedVideoUrl");
    // The optional holds an empty string here, which is not the same as holding nothing. For a
    // video this is replaced by the local marker; the audio rows show that both forms are kept
    // apart.
    QTest::newRow("video without an address") << "video" << std::optional<QString>(QString())
                                              << std::optional<QString>(DownloadManagerViewModel::localVideoMarker);
    QTest::newRow("video with its address") << "video" << std::optional<QString>("https://cdn.example/v.mp4")
                                            << std::optional<QString>("https://cdn.example/v.mp4");
    QTest::newRow("audio keeps its empty address")
        << "audio" << std::optional<QString>(QString()) << std::optional<QString>(QString());
    QTest::newRow("audio keeps no address") << "audio" << std::optional<QString>() << std::optional<QString>();
}

void TestDownloadManagerViewModel::resolveForPlaybackMarksVideo() {
    QFETCH(QString, folder);
    QFETCH(std::optional<QString>, storedVideoUrl);
    QFETCH(std::optional<QString>, expectedVideoUrl);
    DownloadFixture f;
    // The data row's folder decides the kind of file: "video" gives video/E.mp4 and "audio" gives
    // audio/E.mp3 under the documents folder.
    const QString ext = folder == "video" ? QStringLiteral(".mp4") : QStringLiteral(".mp3");
    const QString file = documents() + '/' + folder + QStringLiteral("/E") + ext;
    writeFile(file, "media");
    store(completed("E", file, storedVideoUrl));
    // The list's copy points at a path of an older install, and its own address differs from the stored one.
    auto row = std::make_shared<LocalAudioBean>(
        completed("E", QStringLiteral("/old/home/Documents/") + folder + QStringLiteral("/E") + ext,
                  QStringLiteral("https://stale.example/x")));
    // With no stored address the list's copy has none either. In the other data rows it starts out
    // with the stale one.
    if (!storedVideoUrl)
        row->videoUrl.reset();
    DownloadManagerViewModel vm;
    // The row is shared, so the changes made while resolving can be read from it afterwards.
    const std::optional<QString> local = awaitTask(vm.resolveForPlayback(row));
    QCOMPARE(local, std::optional<QString>(file));
    QCOMPARE(row->filePath, std::optional<QString>(file));
    // The address comes from the stored record, not from the list's copy: a video stored with its
    // address ends with that address, and an audio stored with an empty one ends with an empty
    // one.
    QCOMPARE(row->videoUrl, expectedVideoUrl);
    // Nothing was written back.
    QCOMPARE(f.stored("E")->videoUrl, storedVideoUrl);
}

void TestDownloadManagerViewModel::checkingAndEditMode() {
    DownloadFixture f;
    store(completed("A", documents() + QStringLiteral("/audio/A.mp3")));
    store(completed("B", documents() + QStringLiteral("/audio/B.mp3")));
    store(completed("C", documents() + QStringLiteral("/audio/C.mp3")));
    DownloadManagerViewModel vm;
    QCOMPARE(vm.tabTitles, QStringList({"正在下载", "已完成"}));
    QSignalSpy changes(&vm, &DownloadManagerViewModel::changed);
    // Switching to the completed tab loads its rows.
    vm.changeTabIndex(1);
    // changeTabIndex gives no task to wait for, so the load it starts is awaited through its
    // effect on the list.
    QVERIFY(QTest::qWaitFor([&] { return vm.completedRows.size() == 3; }, 5000));
    vm.changeTabIndex(1); // the same tab: no reload, but a change
    vm.addCheckedToList("B");
    vm.addCheckedToList("A");
    // Adds just the ids that are not checked yet, behind the existing ones: B, A becomes B, A, C.
    vm.checkedAll();
    QCOMPARE(vm.checkedIds, QStringList({"B", "A", "C"}));
    // Checking all again does not uncheck anything.
    vm.checkedAll();
    QCOMPARE(vm.checkedIds, QStringList({"B", "A", "C"}));
    // The same call that checks an id unchecks it when it is checked already.
    vm.addCheckedToList("A");
    QCOMPARE(vm.checkedIds, QStringList({"B", "C"}));
    // Two switches end where they began, and neither of them clears the checks.
    vm.changeIsEditValue();
    vm.changeIsEditValue();
    QCOMPARE(vm.checkedIds, QStringList({"B", "C"}));
    QVERIFY(!vm.isEditing);
    // Ends in a toast and adds nothing to the changes counted below.
    vm.exportChecked();
    QCOMPARE(f.env().toasts().texts, QStringList({"当前设备不支持查看手机文件位置"}));
    // Tab change, load, same tab, three checks, check all twice, one uncheck, two edit switches.
    QCOMPARE(changes.size(), 10);
}

// A Q_OBJECT class defined in a .cpp file needs its moc output included after the class.
QY_TEST_MAIN(TestDownloadManagerViewModel)
#include "tst_dowload_manager_view_model.moc"
