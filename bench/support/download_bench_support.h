#pragma once

// What the download benches share: a large media file on disk for the file server, the API on an in-process fake
// backend (it only takes the play records that every download sends), and one whole download through the real
// download manager, timed from adding the task until its finished row has left the task list.
#include "bench_support.h"
#include "fake_backend.h"
#include "file_server.h"

#include "db/database_helper.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "service/app_file_paths.h"
#include "service/download_manager_service.h"
#include "service/download_media_paths.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <stdexcept>
#include <string>

namespace bench {

// A task without a value, in a form the event-loop runner takes.
inline QCoro::Task<int> done(QCoro::Task<> task) {
    co_await std::move(task);
    co_return 0;
}

// Writes size bytes of a fixed pattern to path; false when it cannot.
inline bool writePatternFile(const QString &path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(4 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += block.size()) {
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char(((written + i) * 2654435761u) >> 13);
        const qint64 part = std::min<qint64>(block.size(), size - written);
        if (file.write(block.constData(), part) != part)
            return false;
    }
    return file.flush();
}

// Points the app's API at the server, which answers the play record of every download.
inline void serveTheApi(FakeBackend &api) {
    api.routeJson("POST", "/api/podcast-management/play-record", "true");
    (void)runInEventLoop(UserData::getInstance(), 10000);
    (void)runInEventLoop(
        done(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(api.baseUrl()))), 10000);
    AppNet::resetForTests();
}

// Where the download manager puts the episode's file.
inline QString managerFileOf(const QString &id) {
    LocalAudioBean probe;
    probe.episodeId = id;
    return mediaStagePath(AppFilePaths::applicationDocuments(), probe);
}

// Seconds from adding the task until its finished row has left the task list, through a download manager that
// starts afresh (as after a restart) with an empty list.
inline double managerDownloadSeconds(const QString &id, const QString &url) {
    DownloadManagerService::resetForTests();
    DownloadManagerService &manager = DownloadManagerService::instance();
    (void)runInEventLoop(manager.fetchTasks(), 10000);
    LocalAudioBean row;
    row.episodeId = id;
    row.name = QStringLiteral("大文件 ") + id;
    row.podcastName = QStringLiteral("基准");
    row.pathUrl = url;
    return secondsOf([&] {
        if (const std::optional<QString> failure = runInEventLoop(manager.addTask(row), 10000))
            throw std::runtime_error("the task was not added: " + failure->toStdString());
        QEventLoop loop;
        QObject::connect(&manager, &DownloadManagerService::tasksChanged, &loop,
                         [&](const QList<LocalAudioBean> &tasks) {
                             if (tasks.isEmpty())
                                 loop.quit();
                         });
        if (!manager.tasksStream() || !manager.tasksStream()->isEmpty())
            loop.exec();
    });
}

// Removes the episode's file and row again, so that the next round starts from nothing.
inline void removeManagerDownload(const QString &id) {
    QFile::remove(managerFileOf(id));
    (void)runInEventLoop(DatabaseHelper::instance().deleteAudioByEpisodeId(id), 10000);
}

// Writes a file of size bytes under home, serves it from a file server of its own and the API from api: the
// file's address, or none (the reason printed) when a part did not start.
inline std::optional<QString> serveBigFile(const QString &home, qint64 size, FileServerProcess &files,
                                           FakeBackend &api) {
    const QString source = QDir(home).filePath(QStringLiteral("served/big.mp3"));
    if (!writePatternFile(source, size)) {
        std::fprintf(stderr, "cannot write the served file\n");
        return std::nullopt;
    }
    if (!files.start(source)) {
        std::fprintf(stderr, "the file server did not start\n");
        return std::nullopt;
    }
    if (!api.start()) {
        std::fprintf(stderr, "the fake backend did not start\n");
        return std::nullopt;
    }
    serveTheApi(api);
    return files.url(QStringLiteral("/media/big.mp3"));
}

} // namespace bench
