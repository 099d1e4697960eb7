#include "db/database_helper.h"

#include "interfaces/standard_directories.h"
#include "plugin_registry.h"
#include "plugins/private_files.h"
#include "utils/log_utils.h"

#include "json/json.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <unistd.h>

const QString DatabaseHelper::fileName = QStringLiteral("local_audio.db");
const QString DatabaseHelper::tableName = QStringLiteral("local_audio");

namespace {

const QString kConnectionName = QStringLiteral("qy_local_audio");

const QString kCreateTable = QStringLiteral("CREATE TABLE local_audio (\n"
                                            "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                            "  name TEXT,\n"
                                            "  logoFullUrl TEXT,\n"
                                            "  description TEXT,\n"
                                            "  logo TEXT,\n"
                                            "  episodeId TEXT,\n"
                                            "  albumName TEXT,\n"
                                            "  publishDate TEXT,\n"
                                            "  podcastId TEXT,\n"
                                            "  textWebUrl TEXT,\n"
                                            "  videoUrl TEXT,\n"
                                            "  pathUrl TEXT,\n"
                                            "  filePath TEXT,\n"
                                            "  podcastName TEXT,\n"
                                            "  albumId TEXT,\n"
                                            "  playedCountStr TEXT,\n"
                                            "  duration INTEGER,\n"
                                            "  isDownloaded INTEGER,\n"
                                            "  progress INTEGER,\n"
                                            "  downloadedSize INTEGER,\n"
                                            "  totalSize INTEGER\n"
                                            ")");

const QString kAddAlbumName = QStringLiteral("ALTER TABLE local_audio ADD COLUMN albumName TEXT");

// The files SQLite keeps beside the database while it is in use; they belong to that one file.
const QStringList kSideFileSuffixes = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

// The file is not a sound database: its header or its pages are broken.
class DamagedDatabaseError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// SQLite's primary result codes for a damaged file (the driver reports them as its native error code).
bool isDamage(const QSqlError &error) {
    constexpr int kCorrupt = 11;
    constexpr int kNotADatabase = 26;
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == kCorrupt || code == kNotADatabase);
}

[[noreturn]] void throwFor(const QSqlError &error, const QString &sql) {
    const std::string text = QStringLiteral("%1 (%2)").arg(error.text(), sql).toStdString();
    if (isDamage(error))
        throw DamagedDatabaseError(text);
    throw DatabaseError(text);
}

// Runs one statement; a failure becomes an exception with SQLite's text.
QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &arguments = {}) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throwFor(query.lastError(), sql);
    for (const QVariant &argument : arguments)
        query.addBindValue(argument);
    if (!query.exec())
        throwFor(query.lastError(), sql);
    return query;
}

constexpr QFile::Permissions kOwnerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The rows name what the user listens to and where it came from: the folder is the owner's alone, whatever the
// mode of the folder above it. One that exists and is ours is tightened; one of another user is left as it is.
bool makeOwnerOnlyFolder(const QString &folder) {
    const QFileInfo info(folder);
    if (!info.exists()) {
        if (!QDir().mkpath(info.absolutePath()))
            return false;
        if (!QDir().mkdir(folder, kOwnerOnlyFolder) && !QFileInfo(folder).isDir())
            return false;
    }
    if (!QFileInfo(folder).isDir())
        return false;
    if (QFileInfo(folder).ownerId() == ::getuid())
        qy::restrictToOwner(folder);
    return true;
}

// Creates the database file owner-only before SQLite opens it (SQLite gives its side files the mode of the
// database file), and tightens a file and side files that an older build left readable to others.
void makeOwnerOnlyFile(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    QStringList files{path};
    for (const QString &suffix : kSideFileSuffixes)
        files << path + suffix;
    for (const QString &file : std::as_const(files)) {
        const QFileInfo info(file);
        if (info.isFile() && !info.isSymLink() && info.ownerId() == ::getuid())
            qy::restrictToOwner(file);
    }
}

// Moves a damaged database out of the way with its side files (a journal left beside a new file would be played
// into it), so that it can still be looked at by hand. Gives where the database went; throws when it stays.
QString moveDamagedAside(const QString &path) {
    const QString aside = qy::moveAside(path);
    if (aside.isEmpty())
        throw DatabaseOpenError(
            QStringLiteral("the damaged downloads database %1 cannot be moved aside").arg(path).toStdString());
    for (const QString &suffix : kSideFileSuffixes) {
        const QString side = path + suffix;
        if (!QFileInfo::exists(side))
            continue;
        if (!QFile::rename(side, aside + suffix) && !QFile::remove(side))
            throw DatabaseOpenError(
                QStringLiteral("the side file %1 of a damaged database cannot be moved aside").arg(side).toStdString());
    }
    return aside;
}

QVariant toVariant(const qy::ordered_json &value) {
    if (value.is_null())
        return QVariant(QMetaType::fromType<QString>());
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QVariant::fromValue<qint64>(value.get<qint64>());
}

qy::ordered_json toJson(const QVariant &value) {
    if (value.isNull())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::Double:
        return value.toDouble();
    default:
        return value.toString().toStdString();
    }
}

LocalAudioBean rowOf(const QSqlRecord &record) {
    qy::ordered_json map = qy::ordered_json::object();
    for (int i = 0; i < record.count(); ++i)
        map[record.fieldName(i).toStdString()] = toJson(record.value(i));
    return LocalAudioBean::fromJson(map);
}

// One transaction that rolls back unless committed, so a schema change and its version bump land together.
class Transaction {
public:
    explicit Transaction(QSqlDatabase db) : _db(std::move(db)) {
        if (!_db.transaction())
            throw DatabaseError(_db.lastError().text().toStdString());
    }
    ~Transaction() {
        if (!_committed)
            _db.rollback();
    }
    void commit() {
        if (!_db.commit())
            throw DatabaseError(_db.lastError().text().toStdString());
        _committed = true;
    }

private:
    QSqlDatabase _db;
    bool _committed = false;
};

} // namespace

DatabaseHelper &DatabaseHelper::instance() {
    static DatabaseHelper helper;
    return helper;
}

QString DatabaseHelper::databasePath() {
    const QString data = PluginRegistry::global().get<IStandardDirectories>().applicationSupportPath();
    return data + QStringLiteral("/databases/") + fileName;
}

QCoro::Task<QSqlDatabase> DatabaseHelper::database() {
    if (_database) {
        QSqlDatabase open = *_database;
        co_return open;
    }
    QCoro::Task<QSqlDatabase> opening = _opening.run([this]() -> QCoro::Task<QSqlDatabase> {
        QCoro::Task<QSqlDatabase> init = _initDatabase();
        QSqlDatabase db = co_await std::move(init);
        _database = db;
        co_return db;
    });
    co_return co_await std::move(opening);
}

QCoro::Task<QSqlDatabase> DatabaseHelper::_initDatabase() {
    // Opening is asynchronous for its callers: everyone who asks in this turn of the event loop shares it.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    const QString path = databasePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeOwnerOnlyFolder(folder))
        throw DatabaseOpenError(QStringLiteral("cannot create the database folder %1").arg(folder).toStdString());
    try {
        co_return _openFile(path);
    } catch (const DamagedDatabaseError &e) {
        // As with the preferences file: a damaged file must not keep the user from downloading. It costs the
        // rows (the downloaded files stay on disk), never the feature; the file stays beside for recovery.
        const QString aside = moveDamagedAside(path);
        LogUtils::error(QStringLiteral("downloads database \"%1\" is damaged (%2): moved it aside to \"%3\", "
                                       "starting a new one")
                            .arg(path, QString::fromUtf8(e.what()), aside));
    }
    co_return _openFile(path);
}

QSqlDatabase DatabaseHelper::_openFile(const QString &path) {
    makeOwnerOnlyFile(path);
    if (QSqlDatabase::contains(kConnectionName))
        QSqlDatabase::removeDatabase(kConnectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
    db.setDatabaseName(path);
    auto drop = [&] {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnectionName);
    };
    auto fail = [&](const QString &why) {
        drop();
        return DatabaseOpenError(
            QStringLiteral("cannot open the downloads database %1: %2").arg(path, why).toStdString());
    };
    if (!db.open())
        throw fail(db.lastError().text());

    try {
        // Reading the header first: a file that is not a database fails here, before anything is written to it.
        QSqlQuery versionQuery = exec(db, QStringLiteral("PRAGMA user_version"));
        const int current = versionQuery.next() ? versionQuery.value(0).toInt() : 0;
        versionQuery.finish();
        // A file whose header reads but whose pages are broken (cut short, overwritten) fails later and at random;
        // it is found here, also before anything is written to it.
        {
            QSqlQuery check = exec(db, QStringLiteral("PRAGMA quick_check"));
            const QString verdict = check.next() ? check.value(0).toString() : QStringLiteral("no answer");
            if (verdict != QLatin1String("ok"))
                throw DamagedDatabaseError(QStringLiteral("quick_check: %1").arg(verdict).toStdString());
        }
        // A process killed mid-write leaves either the old or the new row, never a torn one; NORMAL is enough
        // for that in WAL mode.
        exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"));

        if (current == 0) {
            Transaction transaction(db);
            exec(db, kCreateTable);
            exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version));
            transaction.commit();
        } else if (current < version) {
            Transaction transaction(db);
            exec(db, kAddAlbumName);
            exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version));
            transaction.commit();
        }
    } catch (const DamagedDatabaseError &) {
        drop();
        throw;
    } catch (const std::exception &e) {
        throw fail(QString::fromUtf8(e.what()));
    }
    return db;
}

void DatabaseHelper::close() {
    if (_database) {
        _database->close();
        _database.reset();
    }
    if (QSqlDatabase::contains(kConnectionName))
        QSqlDatabase::removeDatabase(kConnectionName);
}

QCoro::Task<QList<LocalAudioBean>> DatabaseHelper::_selectRows(QString where, QVariantList arguments) {
    QCoro::Task<QSqlDatabase> opening = database();
    const QSqlDatabase db = co_await std::move(opening);
    QString sql = QStringLiteral("SELECT * FROM local_audio");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    QSqlQuery query = exec(db, sql, arguments);
    QList<LocalAudioBean> rows;
    while (query.next())
        rows.append(rowOf(query.record()));
    co_return rows;
}

QCoro::Task<std::optional<LocalAudioBean>> DatabaseHelper::queryAudioByEpisodeId(QString episodeId) {
    QCoro::Task<QList<LocalAudioBean>> select = _selectRows(QStringLiteral("episodeId = ?"), {episodeId});
    const QList<LocalAudioBean> rows = co_await std::move(select);
    if (rows.isEmpty())
        co_return std::nullopt;
    std::optional<LocalAudioBean> first = rows.constFirst();
    co_return first;
}

QCoro::Task<QList<LocalAudioBean>> DatabaseHelper::fetchCompletedTasks() {
    QCoro::Task<QList<LocalAudioBean>> select = _selectRows(QStringLiteral("isDownloaded = ?"), {1});
    co_return co_await std::move(select);
}

QCoro::Task<QList<LocalAudioBean>> DatabaseHelper::fetchIncompleteTasks() {
    QCoro::Task<QList<LocalAudioBean>> select = _selectRows(QStringLiteral("isDownloaded = ?"), {0});
    co_return co_await std::move(select);
}

QCoro::Task<QList<LocalAudioBean>> DatabaseHelper::fetchAllAudio() {
    QCoro::Task<QList<LocalAudioBean>> select = _selectRows(QString(), {});
    co_return co_await std::move(select);
}

QCoro::Task<QStringList> DatabaseHelper::fetchDownloadedEpisodeIds() {
    QCoro::Task<QSqlDatabase> opening = database();
    const QSqlDatabase db = co_await std::move(opening);
    QSqlQuery query = exec(db, QStringLiteral("SELECT episodeId FROM local_audio WHERE isDownloaded = ?"), {1});
    QStringList ids;
    while (query.next())
        ids.append(query.value(0).toString());
    co_return ids;
}

QCoro::Task<QList<DownloadedEpisode>> DatabaseHelper::fetchDownloadedEpisodes() {
    QCoro::Task<QSqlDatabase> opening = database();
    const QSqlDatabase db = co_await std::move(opening);
    QSqlQuery query =
        exec(db, QStringLiteral("SELECT episodeId, textWebUrl FROM local_audio WHERE isDownloaded = ?"), {1});
    QList<DownloadedEpisode> rows;
    while (query.next())
        rows.append({query.value(0).toString(), query.value(1).toString()});
    co_return rows;
}

QCoro::Task<qint64> DatabaseHelper::insertAudio(LocalAudioBean row) {
    QCoro::Task<QSqlDatabase> opening = database();
    const QSqlDatabase db = co_await std::move(opening);
    debugPrint(QStringLiteral("=== Inserting to DB: episodeId=%1, videoUrl=%2, filePath=%3 ===")
                   .arg(row.episodeId.value_or(QStringLiteral("null")), row.videoUrl.value_or(QStringLiteral("null")),
                        row.filePath.value_or(QStringLiteral("null"))));
    qy::ordered_json map = row.toJson();
    map.erase("id");
    QStringList columns;
    QStringList marks;
    QVariantList values;
    // The column names are the record's own fixed keys; every value is bound.
    for (auto it = map.begin(); it != map.end(); ++it) {
        columns << QString::fromStdString(it.key());
        marks << QStringLiteral("?");
        values << toVariant(it.value());
    }
    const QSqlQuery query = exec(db,
                                 QStringLiteral("INSERT INTO local_audio (%1) VALUES (%2)")
                                     .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                                 values);
    co_return query.lastInsertId().toLongLong();
}

QCoro::Task<int> DatabaseHelper::updateUnfinishedAudio(LocalAudioBean row) {
    QCoro::Task<QSqlDatabase> opening = database();
    const QSqlDatabase db = co_await std::move(opening);
    const qy::ordered_json map = row.toJson();
    QStringList assignments;
    QVariantList values;
    for (auto it = map.begin(); it != map.end(); ++it) {
        assignments << QString::fromStdString(it.key()) + QStringLiteral(" = ?");
        values << toVariant(it.value());
    }
    values << (row.episodeId ? QVariant(*row.episodeId) : QVariant(QMetaType::fromType<QString>())) << 0;
    const QSqlQuery query = exec(db,
                                 QStringLiteral("UPDATE local_audio SET %1 WHERE episodeId = ? AND isDownloaded = ?")
                                     .arg(assignments.join(QStringLiteral(", "))),
                                 values);
    co_return query.numRowsAffected();
}

QCoro::Task<int> DatabaseHelper::deleteAudioByEpisodeId(QString episodeId) {
    QCoro::Task<QSqlDatabase> opening = database();
    const QSqlDatabase db = co_await std::move(opening);
    const QSqlQuery query = exec(db, QStringLiteral("DELETE FROM local_audio WHERE episodeId = ?"), {episodeId});
    co_return query.numRowsAffected();
}
