#pragma once

#include "api_backend_fixture.h"

#include "db/database_helper.h"
#include "service/app_file_paths.h"
#include "service/download_manager_service.h"
#include "service/download_media_paths.h"
#include "service/download_storage_service.h"
#include "service/resumable_download.h"
#include "service/transcript_cache_service.h"

#include "json/json.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <string>

// What a download test stands on: a fresh download manager over a real database in a temporary home, the API
// on a fake backend that takes play records, and media files served by that backend under "/media/<id>.mp3".
struct DownloadFixture {
    static inline const std::string playRecordPath = "/api/podcast-management/play-record";

    ApiBackendFixture api;

    DownloadFixture() {
        DownloadManagerService::resetForTests();
        TranscriptCacheService::instance().resetForTests();
        DownloadStorageService::instance().resetForTests();
        api.server.routeJson("POST", playRecordPath, "true");
    }
    ~DownloadFixture() {
        // Every serialised step, transfer and play record the test started ends before the server goes.
        awaitTask(manager().runExclusive([] { return nothing(); }));
        if (!QTest::qWaitFor([this] { return !anyDownloading() && playRecords().size() >= starts(); }, 10000))
            qWarning("a transfer or a play record was still running when the download test ended");
        DownloadManagerService::resetForTests();
        DatabaseHelper::instance().close();
    }

    FakeBackend &server() { return api.server; }
    TestEnv &env() { return api.env; }
    // The current manager, watched: each task's latest published state is kept, from the task list and from the
    // progress events alike (both publish copies of the one row).
    DownloadManagerService &manager() {
        DownloadManagerService &current = DownloadManagerService::instance();
        if (&current != _watched) {
            _watched = &current;
            _context = std::make_unique<QObject>();
            _members.clear();
            _latest.clear();
            if (current.tasksStream())
                takeTasks(*current.tasksStream());
            QObject::connect(&current, &DownloadManagerService::tasksChanged, _context.get(),
                             [this](const QList<LocalAudioBean> &tasks) { takeTasks(tasks); });
            QObject::connect(&current, &DownloadManagerService::progressChanged, _context.get(),
                             [this](const LocalAudioBean &row) {
                                 const QString id = row.episodeId.value_or(QString());
                                 if (_members.contains(id))
                                     _latest.insert(id, row);
                             });
        }
        return current;
    }

    // Seeded bytes, the same for the same seed.
    static QByteArray randomBytes(qsizetype size, quint32 seed) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(seed);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        for (qsizetype i = size / 4 * 4; i < size; ++i)
            bytes[i] = char(generator.generate());
        return bytes;
    }

    static std::string mediaPath(const QString &id) { return "/media/" + id.toStdString() + ".mp3"; }
    QString mediaUrl(const QString &id) const { return QString::fromStdString(api.server.baseUrl() + mediaPath(id)); }
    void serve(const QString &id, const QByteArray &bytes, FakeFileOptions options = {}) {
        api.server.serveFile(mediaPath(id), bytes.toStdString(), "audio/mpeg", std::move(options));
    }
    // Sends the file's bodies in chunks with a pause between them, so a transfer can be caught running.
    void pace(const QString &id, int chunkBytes = 16 * 1024, int intervalMs = 10) {
        api.server.fault("GET", mediaPath(id),
                         FakeFault{.slowBodyChunkBytes = chunkBytes, .slowBodyIntervalMs = intervalMs});
    }

    // A new row as the entry point makes it, downloading the served file.
    LocalAudioBean row(const QString &id) const {
        LocalAudioBean row;
        row.episodeId = id;
        row.name = QStringLiteral("第%1集").arg(id);
        row.albumId = QStringLiteral("album-1");
        row.pathUrl = mediaUrl(id);
        return row;
    }
    // Where the manager puts the row's file.
    QString fileOf(const QString &id) const { return mediaStagePath(AppFilePaths::applicationDocuments(), row(id)); }
    static QByteArray readAll(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // An unfinished row left in the database, as by an earlier run.
    void storeUnfinished(const QString &id, qint64 isDownloaded = 0) {
        LocalAudioBean stored = row(id);
        stored.filePath = fileOf(id);
        stored.isDownloaded = isDownloaded;
        awaitTask(DatabaseHelper::instance().insertAudio(stored));
    }
    std::optional<LocalAudioBean> stored(const QString &id) {
        return awaitTask(DatabaseHelper::instance().queryAudioByEpisodeId(id));
    }
    QString integrityCheck() {
        QSqlQuery query(awaitTask(DatabaseHelper::instance().database()));
        if (!query.exec(QStringLiteral("PRAGMA integrity_check")) || !query.next())
            return QStringLiteral("no answer");
        return query.value(0).toString();
    }

    // The task as last published; none when it is not in the list.
    std::optional<LocalAudioBean> task(const QString &id) {
        manager();
        if (!_members.contains(id))
            return std::nullopt;
        return _latest.value(id);
    }
    bool hasStatus(const QString &id, DownloadStatus status) {
        const std::optional<LocalAudioBean> t = task(id);
        return t && t->status == status;
    }
    bool waitStatus(const QString &id, DownloadStatus status, int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return hasStatus(id, status); }, timeoutMs);
    }
    bool anyDownloading() {
        manager();
        for (const QString &id : std::as_const(_members)) {
            if (_latest.value(id).status == DownloadStatus::downloading)
                return true;
        }
        return false;
    }
    bool waitAllDone(int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return manager().tasksStream() && _members.isEmpty(); }, timeoutMs);
    }

    // The media requests in arrival order, each as its episode id and Range header.
    QList<QPair<QString, QString>> mediaRequests() const {
        QList<QPair<QString, QString>> list;
        for (const FakeRequest &request : api.server.requests()) {
            if (request.method == "GET" && request.path.rfind("/media/", 0) == 0) {
                QString id = QString::fromStdString(request.path.substr(7));
                id.chop(4);
                list.append({id, QString::fromStdString(request.header("Range"))});
            }
        }
        return list;
    }
    QStringList mediaOrder() const {
        QStringList ids;
        for (const auto &[id, range] : mediaRequests())
            ids << id;
        return ids;
    }
    QList<qy::ordered_json> playRecords() const {
        QList<qy::ordered_json> bodies;
        for (const FakeRequest &request : api.server.requests()) {
            if (request.method == "POST" && request.path == playRecordPath)
                bodies.append(qy::parseJson(request.body));
        }
        return bodies;
    }
    qsizetype starts() { return env().logLinesStartingWith(QStringLiteral("Starting download for task: ")).size(); }

private:
    static QCoro::Task<> nothing() { co_return; }

    void takeTasks(const QList<LocalAudioBean> &tasks) {
        _members.clear();
        for (const LocalAudioBean &row : tasks) {
            const QString id = row.episodeId.value_or(QString());
            _members.append(id);
            _latest.insert(id, row);
        }
    }

    DownloadManagerService *_watched = nullptr;
    std::unique_ptr<QObject> _context;
    QStringList _members;
    QHash<QString, LocalAudioBean> _latest;
};
