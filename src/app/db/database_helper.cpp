#include "db/database_helper.h"

#include "interfaces/standard_directories.h"
#include "plugin_registry.h"
#include "utils/log_utils.h"

#include "json/json.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <chrono>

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

// Runs one statement; a failure becomes an exception with SQLite's text.
QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &arguments = {}) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw DatabaseError(QStringLiteral("%1 (%2)").arg(query.lastError().text(), sql).toStdString());
    for (const QVariant &argument : arguments)
        query.addBindValue(argument);
    if (!query.exec())
        throw DatabaseError(QStringLiteral("%1 (%2)").arg(query.lastError().text(), sql).toStdString());
    return query;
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
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw DatabaseOpenError(QStringLiteral("cannot create the database folder %1").arg(folder).toStdString());

    if (QSqlDatabase::contains(kConnectionName))
        QSqlDatabase::removeDatabase(kConnectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
    db.setDatabaseName(path);
    auto fail = [&](const QString &why) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnectionName);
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
    } catch (const std::exception &e) {
        throw fail(QString::fromUtf8(e.what()));
    }
    co_return db;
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
