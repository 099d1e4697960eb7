#include "test_env.h"
#include "test_files.h"

#include "db/database_helper.h"
#include "plugins/path_provider/path_provider_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace {

const char *kWriterVariable = "QY_DOWNLOAD_DB_WRITER";

// The row a writer process stores under id: every field follows from id, so a torn row cannot pass for whole.
LocalAudioBean writerRow(const QString &id) {
    LocalAudioBean row;
    row.episodeId = id;
    row.name = QStringLiteral("name-") + id;
    // Large enough to span several database pages.
    row.description = QString(6000, QLatin1Char('d')) + id;
    row.filePath = QStringLiteral("/downloads/audio/") + id + QStringLiteral(".mp3");
    row.totalSize = row.description->size();
    row.duration = id.size();
    return row;
}

bool isWholeWriterRow(const LocalAudioBean &row) {
    if (!row.episodeId)
        return false;
    LocalAudioBean expected = writerRow(*row.episodeId);
    // A row the writer finished carries its last update.
    if (row.isDownloaded == 1) {
        expected.isDownloaded = 1;
        expected.progress = 100;
        expected.downloadedSize = expected.totalSize;
    }
    return row == expected;
}

// The body of the writer process: stores and completes rows through the helper until it is killed.
int runWriter(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // The same folders as the test that started it: its home is in the inherited environment.
    QStandardPaths::setTestModeEnabled(true);
    PluginRegistry registry;
    registry.registerPlugin(QStringLiteral("PathProviderPlugin"), std::make_unique<PathProviderPlugin>());
    PluginRegistry::setGlobal(&registry);
    const QString prefix = QStringLiteral("p%1-").arg(QCoreApplication::applicationPid());
    auto &db = DatabaseHelper::instance();
    for (int i = 0;; ++i) {
        LocalAudioBean row = writerRow(prefix + QString::number(i));
        awaitTask(db.insertAudio(row));
        row.isDownloaded = 1;
        row.progress = 100;
        row.downloadedSize = row.totalSize;
        awaitTask(db.updateUnfinishedAudio(row));
        if (i == 0) {
            std::fputs("writing\n", stdout);
            std::fflush(stdout);
        }
    }
}

// A connection of the test's own, beside the helper's.
class RawDatabase {
public:
    explicit RawDatabase(const QString &path) {
        _db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
        _db.setDatabaseName(path);
        if (!_db.open())
            qFatal("cannot open %s", qPrintable(path));
    }
    ~RawDatabase() {
        _db.close();
        _db = QSqlDatabase();
        QSqlDatabase::removeDatabase(_name);
    }
    QSqlQuery exec(const QString &sql) {
        QSqlQuery query(_db);
        if (!query.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return query;
    }
    QVariant scalar(const QString &sql) {
        QSqlQuery query = exec(sql);
        return query.next() ? query.value(0) : QVariant();
    }

private:
    QString _name = QStringLiteral("test-raw");
    QSqlDatabase _db;
};

LocalAudioBean rowOf(const QString &id, qint64 isDownloaded = 0) {
    LocalAudioBean row;
    row.episodeId = id;
    row.name = QStringLiteral("节目 ") + id;
    row.albumName = QStringLiteral("专辑");
    row.pathUrl = QStringLiteral("https://cdn.example.com/") + id + QStringLiteral(".mp3");
    row.duration = 1200;
    row.totalSize = 4096;
    row.isDownloaded = isDownloaded;
    return row;
}

QStringList idsOf(const QList<LocalAudioBean> &rows) {
    QStringList ids;
    for (const LocalAudioBean &row : rows)
        ids << row.episodeId.value_or(QString());
    return ids;
}

} // namespace

class TestDatabaseHelper : public QObject {
    Q_OBJECT
private slots:
    void init() { DatabaseHelper::instance().close(); }
    void cleanup() { DatabaseHelper::instance().close(); }

    void aNewFileHasTheCurrentSchema() {
        TestEnv env;
        awaitTask(DatabaseHelper::instance().database());
        const QString path = DatabaseHelper::databasePath();
        QVERIFY(path.endsWith(QStringLiteral("/databases/local_audio.db")));
        QVERIFY(QFileInfo(path).isFile());
        DatabaseHelper::instance().close();

        RawDatabase raw(path);
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 2);
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QStringList columns;
        QSqlQuery info = raw.exec(QStringLiteral("PRAGMA table_info(local_audio)"));
        while (info.next())
            columns << info.value(1).toString();
        QCOMPARE(
            columns,
            QStringList({"id",        "name",           "logoFullUrl", "description",    "logo",     "episodeId",
                         "albumName", "publishDate",    "podcastId",   "textWebUrl",     "videoUrl", "pathUrl",
                         "filePath",  "podcastName",    "albumId",     "playedCountStr", "duration", "isDownloaded",
                         "progress",  "downloadedSize", "totalSize"}));
    }

    void callersInOneTurnShareOneOpening() {
        TestEnv env;
        auto &helper = DatabaseHelper::instance();
        QCoro::Task<QSqlDatabase> first = helper.database();
        QCoro::Task<QSqlDatabase> second = helper.database();
        const QSqlDatabase a = awaitTask(std::move(first));
        const QSqlDatabase b = awaitTask(std::move(second));
        // A second opening would have made a second driver (and dropped the first connection).
        QVERIFY(a.isOpen());
        QCOMPARE(a.driver(), b.driver());
        QCOMPARE(awaitTask(helper.database()).driver(), a.driver());
    }

    void aFailedOpeningFailsItsWaitersAndTheNextCallOpens() {
        TestEnv env;
        auto &helper = DatabaseHelper::instance();
        const QString folder = QFileInfo(DatabaseHelper::databasePath()).absolutePath();
        QVERIFY(QDir(folder).removeRecursively() || !QFileInfo::exists(folder));
        // A file where the databases folder belongs.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QCoro::Task<QSqlDatabase> first = helper.database();
        QCoro::Task<QSqlDatabase> second = helper.database();
        QVERIFY_THROWS_EXCEPTION(DatabaseOpenError, awaitTask(std::move(first)));
        QVERIFY_THROWS_EXCEPTION(DatabaseOpenError, awaitTask(std::move(second)));

        QVERIFY(QFile::remove(folder));
        QVERIFY(awaitTask(helper.database()).isOpen());
        QCOMPARE(awaitTask(helper.fetchAllAudio()).size(), 0);
    }

    void aVersionOneFileGainsTheAlbumNameAndKeepsItsRows() {
        TestEnv env;
        const QString path = DatabaseHelper::databasePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            RawDatabase raw(path);
            raw.exec(
                QStringLiteral("CREATE TABLE local_audio (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, "
                               "logoFullUrl TEXT, description TEXT, logo TEXT, episodeId TEXT, publishDate TEXT, "
                               "podcastId TEXT, textWebUrl TEXT, videoUrl TEXT, pathUrl TEXT, filePath TEXT, "
                               "podcastName TEXT, albumId TEXT, playedCountStr TEXT, duration INTEGER, "
                               "isDownloaded INTEGER, progress INTEGER, downloadedSize INTEGER, totalSize INTEGER)"));
            raw.exec(
                QStringLiteral("INSERT INTO local_audio (name, episodeId, filePath, duration, isDownloaded, "
                               "progress, downloadedSize, totalSize) VALUES ('旧节目', 'old-1', '/x/audio/old-1.mp3', "
                               "300, 1, 100, 2048, 2048)"));
            raw.exec(QStringLiteral("PRAGMA user_version = 1"));
        }

        const std::optional<LocalAudioBean> row = awaitTask(DatabaseHelper::instance().queryAudioByEpisodeId("old-1"));
        QVERIFY(row);
        QCOMPARE(row->name, std::optional<QString>(QStringLiteral("旧节目")));
        QCOMPARE(row->albumName, std::nullopt);
        QCOMPARE(row->filePath, std::optional<QString>(QStringLiteral("/x/audio/old-1.mp3")));
        QCOMPARE(row->duration, 300);
        QCOMPARE(row->isDownloaded, 1);
        QCOMPARE(row->totalSize, 2048);

        LocalAudioBean fresh = rowOf(QStringLiteral("new-1"));
        awaitTask(DatabaseHelper::instance().insertAudio(fresh));
        QCOMPARE(awaitTask(DatabaseHelper::instance().queryAudioByEpisodeId("new-1"))->albumName,
                 std::optional<QString>(QStringLiteral("专辑")));
        DatabaseHelper::instance().close();
        RawDatabase raw(path);
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 2);
    }

    // A damaged file does not lock downloads out: it is moved aside whole (for recovery by hand), with a log
    // line, and a new database starts in its place.
    void aDamagedFileIsMovedAsideAndANewOneStarts_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("random bytes") << "random";
        QTest::newRow("broken header") << "header";
        QTest::newRow("cut short") << "truncated";
        QTest::newRow("overwritten pages") << "pages";
        QTest::newRow("damaged file with a journal beside it") << "random-wal";
    }
    void aDamagedFileIsMovedAsideAndANewOneStarts() {
        QFETCH(QString, damage);
        TestEnv env;
        const QString path = DatabaseHelper::databasePath();
        auto &helper = DatabaseHelper::instance();
        if (damage != QLatin1String("random") && damage != QLatin1String("random-wal")) {
            // A real database with enough rows to span many pages, closed (its journal folded in).
            for (int i = 0; i < 60; ++i)
                awaitTask(helper.insertAudio(writerRow(QStringLiteral("r%1").arg(i))));
            helper.close();
        }
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QByteArray bytes = readAll(path);
        QRandomGenerator random(11);
        if (damage.startsWith(QLatin1String("random"))) {
            bytes = QByteArray(8192, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        } else if (damage == QLatin1String("header")) {
            bytes.replace(0, 16, QByteArray("not a database!!"));
        } else if (damage == QLatin1String("truncated")) {
            QVERIFY(bytes.size() > 40000);
            bytes.truncate(bytes.size() / 2);
        } else if (damage == QLatin1String("pages")) {
            QVERIFY(bytes.size() > 40000);
            QByteArray noise(8192, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
            bytes.replace(bytes.size() / 2, noise.size(), noise);
        }
        writeFile(path, bytes);
        QByteArray journal;
        if (damage == QLatin1String("random-wal")) {
            journal = QByteArray(4096, 'j');
            writeFile(path + QStringLiteral("-wal"), journal);
        }
        env.clearLog();

        QVERIFY(awaitTask(helper.database()).isOpen());
        QCOMPARE(awaitTask(helper.fetchAllAudio()).size(), 0);
        awaitTask(helper.insertAudio(rowOf(QStringLiteral("after"))));
        QCOMPARE(idsOf(awaitTask(helper.fetchAllAudio())), QStringList({"after"}));

        QStringList aside = movedAsideFiles(path);
        aside.sort();
        QVERIFY2(!aside.isEmpty(), qPrintable(aside.join(QLatin1Char(' '))));
        QCOMPARE(readAll(aside.first()), bytes);
        // The damaged file's journal never plays into the new file: SQLite drops one it cannot use as it closes
        // the damaged file, and one it left goes aside with the file.
        for (const QString &other : aside.mid(1))
            QVERIFY2(other.startsWith(aside.first() + QLatin1Char('-')), qPrintable(other));
        if (!journal.isNull())
            QVERIFY(readAll(path + QStringLiteral("-wal")) != journal);
        const QStringList lines = env.logLinesContaining(QStringLiteral("is damaged"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(path) && lines.first().contains(aside.first()), qPrintable(lines.first()));

        helper.close();
        RawDatabase raw(path);
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 2);
    }

    // A sound file is never moved: opening twice keeps the rows and sets nothing aside.
    void aSoundFileIsKept() {
        TestEnv env;
        auto &helper = DatabaseHelper::instance();
        awaitTask(helper.insertAudio(rowOf(QStringLiteral("kept"))));
        helper.close();
        QCOMPARE(idsOf(awaitTask(helper.fetchAllAudio())), QStringList({"kept"}));
        QVERIFY(movedAsideFiles(DatabaseHelper::databasePath()).isEmpty());
        QVERIFY(env.logLinesContaining(QStringLiteral("is damaged")).isEmpty());
    }

    // The rows name what the user listens to: the folder and the files are the owner's alone, whatever the mode
    // of the data folder above them, and an older build's open folder and file are tightened.
    void theDatabaseIsTheOwnersAlone_data() {
        QTest::addColumn<int>("folderMode"); // the databases folder before; 0: none
        QTest::addColumn<int>("fileMode");   // the database file before; 0: none
        QTest::newRow("new, under an open data folder") << 0 << 0;
        QTest::newRow("open folder, open file") << 0755 << 0644;
        QTest::newRow("world-writable folder, new file") << 0777 << 0;
        QTest::newRow("tight already") << 0700 << 0600;
    }
    void theDatabaseIsTheOwnersAlone() {
        QFETCH(int, folderMode);
        QFETCH(int, fileMode);
        const mode_t savedMask = ::umask(022);
        TestEnv env;
        const QString path = DatabaseHelper::databasePath();
        const QString folder = QFileInfo(path).absolutePath();
        const QString data = QFileInfo(folder).absolutePath();
        QVERIFY(QDir().mkpath(data));
        QVERIFY(::chmod(QFile::encodeName(data).constData(), 0755) == 0);
        if (folderMode != 0) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);
        }
        if (fileMode != 0) {
            {
                RawDatabase raw(path);
                raw.exec(QStringLiteral("PRAGMA user_version = 0"));
            }
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)) == 0);
        }

        auto &helper = DatabaseHelper::instance();
        awaitTask(helper.insertAudio(rowOf(QStringLiteral("private"))));
        ::umask(savedMask);
        auto modeOf = [](const QString &file) {
            struct stat info {};
            return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
        };
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(path), 0600);
        // The journal files SQLite keeps open beside it while the database is in use.
        QCOMPARE(modeOf(path + QStringLiteral("-wal")), 0600);
        QCOMPARE(modeOf(path + QStringLiteral("-shm")), 0600);
        // The data folder is not this code's to change.
        QCOMPARE(modeOf(data), 0755);
    }

    void rowsAreFoundByEpisodeAndState() {
        TestEnv env;
        auto &db = DatabaseHelper::instance();
        const qint64 first = awaitTask(db.insertAudio(rowOf("a")));
        const qint64 second = awaitTask(db.insertAudio(rowOf("b", 1)));
        awaitTask(db.insertAudio(rowOf("c")));
        LocalAudioBean duplicate = rowOf("a");
        duplicate.name = QStringLiteral("second a");
        awaitTask(db.insertAudio(duplicate));
        // The database numbers the rows.
        QCOMPARE(first, 1);
        QCOMPARE(second, 2);

        QCOMPARE(awaitTask(db.queryAudioByEpisodeId("unknown")), std::nullopt);
        const std::optional<LocalAudioBean> a = awaitTask(db.queryAudioByEpisodeId("a"));
        QVERIFY(a);
        QCOMPARE(*a, rowOf("a"));
        QCOMPARE(idsOf(awaitTask(db.fetchCompletedTasks())), QStringList({"b"}));
        QCOMPARE(idsOf(awaitTask(db.fetchIncompleteTasks())), QStringList({"a", "c", "a"}));
        QCOMPARE(awaitTask(db.fetchDownloadedEpisodeIds()), QStringList({"b"}));
        QCOMPARE(idsOf(awaitTask(db.fetchAllAudio())), QStringList({"a", "b", "c", "a"}));
        QCOMPARE(awaitTask(db.deleteAudioByEpisodeId("a")), 2);
        QCOMPARE(idsOf(awaitTask(db.fetchAllAudio())), QStringList({"b", "c"}));
    }

    void finishedRowsGiveTheirIdAndHandoutInDatabaseOrder() {
        TestEnv env;
        auto &db = DatabaseHelper::instance();
        LocalAudioBean withHandout = rowOf("b", 1);
        withHandout.textWebUrl = QStringLiteral("https://example.org/h/b.html");
        LocalAudioBean unfinishedWithHandout = rowOf("c");
        unfinishedWithHandout.textWebUrl = QStringLiteral("https://example.org/h/c.html");
        LocalAudioBean withoutId = rowOf("x", 1);
        withoutId.episodeId = std::nullopt;
        for (const LocalAudioBean &row :
             {rowOf("a"), withHandout, unfinishedWithHandout, rowOf("d", 1), withoutId, withHandout})
            awaitTask(db.insertAudio(row));
        const QList<DownloadedEpisode> expected = {
            {"b", "https://example.org/h/b.html"}, {"d", ""}, {"", ""}, {"b", "https://example.org/h/b.html"}};
        QVERIFY(awaitTask(db.fetchDownloadedEpisodes()) == expected);
        QCOMPARE(awaitTask(db.fetchDownloadedEpisodeIds()), QStringList({"b", "d", "", "b"}));
    }

    void valuesAreBoundNotSpliced() {
        TestEnv env;
        auto &db = DatabaseHelper::instance();
        const QString id = QStringLiteral("x'); DROP TABLE local_audio; --");
        awaitTask(db.insertAudio(rowOf(id)));
        QCOMPARE(awaitTask(db.queryAudioByEpisodeId(id))->episodeId, std::optional<QString>(id));
        QCOMPARE(awaitTask(db.fetchAllAudio()).size(), 1);
    }

    void onlyUnfinishedRowsAreUpdated_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<qint64>("storedState");
        QTest::addColumn<int>("changed");
        QTest::newRow("unfinished row") << true << qint64(0) << 1;
        QTest::newRow("completed row") << true << qint64(1) << 0;
        QTest::newRow("missing row") << false << qint64(0) << 0;
    }
    void onlyUnfinishedRowsAreUpdated() {
        QFETCH(bool, stored);
        QFETCH(qint64, storedState);
        QFETCH(int, changed);
        TestEnv env;
        auto &db = DatabaseHelper::instance();
        if (stored)
            awaitTask(db.insertAudio(rowOf("e", storedState)));
        LocalAudioBean update = rowOf("e", 1);
        update.progress = 100;
        update.downloadedSize = 4096;
        update.filePath = QStringLiteral("/x/audio/e.mp3");
        QCOMPARE(awaitTask(db.updateUnfinishedAudio(update)), changed);
        if (changed) {
            QCOMPARE(*awaitTask(db.queryAudioByEpisodeId("e")), update);
            // Complete now: every later write for the episode changes nothing.
            update.progress = 50;
            QCOMPARE(awaitTask(db.updateUnfinishedAudio(update)), 0);
            QCOMPARE(awaitTask(db.queryAudioByEpisodeId("e"))->progress, 100);
        }
    }

    void insertingLogsTheRow() {
        TestEnv env;
        LocalAudioBean row = rowOf("log-1");
        row.filePath = QStringLiteral("/d/audio/log-1.mp3");
        awaitTask(DatabaseHelper::instance().insertAudio(row));
        QCOMPARE(env.logLinesStartingWith(QStringLiteral("=== Inserting to DB")),
                 QStringList(QStringLiteral(
                     "=== Inserting to DB: episodeId=log-1, videoUrl=null, filePath=/d/audio/log-1.mp3 ===")));
    }

    // A writer killed at any moment leaves a sound file whose every row is whole.
    void aKilledWriterLeavesNoTornRow() {
        TestEnv env;
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("kill moments seed %u", seed);
        QRandomGenerator random(seed);
        qputenv(kWriterVariable, "1");
        for (int round = 0; round < 4; ++round) {
            QProcess writer;
            writer.setProgram(QCoreApplication::applicationFilePath());
            writer.start();
            QVERIFY(writer.waitForStarted(5000));
            QVERIFY2(writer.waitForReadyRead(20000), "the writer never wrote a row"); // a slow start on a loaded machine
            QTest::qWait(int(random.bounded(20, 250)));
            writer.kill(); // SIGKILL
            QVERIFY(writer.waitForFinished(5000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        }
        qunsetenv(kWriterVariable);

        RawDatabase raw(DatabaseHelper::databasePath());
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        const QList<LocalAudioBean> rows = awaitTask(DatabaseHelper::instance().fetchAllAudio());
        QVERIFY(rows.size() >= 4);
        for (const LocalAudioBean &row : rows)
            QVERIFY2(isWholeWriterRow(row), qPrintable(row.episodeId.value_or(QStringLiteral("(no id)"))));
    }
};

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsSet(kWriterVariable))
        return runWriter(argc, argv);
    EngineApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestDatabaseHelper tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_database_helper.moc"
