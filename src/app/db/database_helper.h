#pragma once

#include "bean/local_audio_bean.h"
#include "utils/shared_result.h"

#include <QCoroTask>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// The database file could not be opened or brought to the current schema. The message names the file.
class DatabaseOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A statement failed; the message carries SQLite's own text.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What start-up reads of a finished download: its episode id and its handout address, "" where the column is NULL.
struct DownloadedEpisode {
    QString episodeId;
    QString textWebUrl;

    bool operator==(const DownloadedEpisode &) const = default;
};

// The only owner of the downloads database: the table local_audio in "local_audio.db" under the application's
// data folder + "/databases". Opening is shared: every caller that arrives while an attempt runs waits for that
// attempt, and a failed attempt is forgotten so that the next call tries again.
//
// The folder and the file are the owner's alone (0700 / 0600). A file that is not a sound database (its header
// unreadable, or failing SQLite's quick check) is moved aside next to itself ("local_audio.db.corrupt-<time>")
// with a log line, and a new, empty database takes its place; the downloaded files are not touched.
class DatabaseHelper {
public:
    static DatabaseHelper &instance();

    static const QString fileName;    // "local_audio.db"
    static const QString tableName;   // "local_audio"
    static constexpr int version = 2; // kept in PRAGMA user_version

    // The open database, opening it on the first call.
    QCoro::Task<QSqlDatabase> database();

    // The first row the database returns for the episode, or none.
    QCoro::Task<std::optional<LocalAudioBean>> queryAudioByEpisodeId(QString episodeId);
    QCoro::Task<QList<LocalAudioBean>> fetchCompletedTasks();
    QCoro::Task<QList<LocalAudioBean>> fetchIncompleteTasks();
    QCoro::Task<QStringList> fetchDownloadedEpisodeIds();
    // The episode id and handout address of every finished row, in the order the database returns them: the two
    // columns start-up needs of those rows, read in one pass.
    QCoro::Task<QList<DownloadedEpisode>> fetchDownloadedEpisodes();
    QCoro::Task<QList<LocalAudioBean>> fetchAllAudio();
    // The new row's id; the database numbers it.
    QCoro::Task<qint64> insertAudio(LocalAudioBean row);
    // Writes every stored field of the row onto the episode's row while that row is still unfinished in the
    // database; the number of rows changed (0 once the row is complete or gone).
    QCoro::Task<int> updateUnfinishedAudio(LocalAudioBean row);
    QCoro::Task<int> deleteAudioByEpisodeId(QString episodeId);

    // The file this process opens (its folder is created on opening, not here).
    static QString databasePath();

    // Closes the connection and forgets it; the next call opens the file again, as after a restart.
    void close();

private:
    DatabaseHelper() = default;

    QCoro::Task<QSqlDatabase> _initDatabase();
    // Opens the file and brings it to the current schema; throws DatabaseOpenError, or a DatabaseError of its
    // own kind when the file is damaged.
    static QSqlDatabase _openFile(const QString &path);
    QCoro::Task<QList<LocalAudioBean>> _selectRows(QString where, QVariantList arguments);

    std::optional<QSqlDatabase> _database;
    SingleFlight<QSqlDatabase> _opening;
};
