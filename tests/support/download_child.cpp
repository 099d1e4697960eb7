// A separate process that runs the download manager over a test's home, for the tests that kill it with SIGKILL
// in the middle of a download and then let a fresh process finish the work.
//
//   download_child HOME APP_NAME MODE EPISODE_ID URL [LIMIT]
//     HOME      the parent test's temporary home (TestEnv::home())
//     APP_NAME  the parent's application name, so that both find the same database and documents
//     MODE      add          add the episode and download it
//               hold-commit  the same, but the completed file is never committed: the process stays in the
//                            state between the rename of the part file and the write of the finished row
//               resume       load the unfinished rows and resume the episode
//               fill         add the episode with no file allowed past LIMIT bytes, as on a disk that fills up;
//                            when the download fails, lift the limit (space was freed) and retry it
//
// Prints "progress <bytes>" after every progress event, "renamed" once the part file has become the target
// (hold-commit), "done" when the download is committed (then exits 0), "failed" when it ends in failure (exit 1).
// In fill mode a failure prints "failed part=<bytes of the part file>" and "error <the logged failure>" instead,
// and the process goes on with the retry.

#include "test_env.h"

#include "db/user_data.h"
#include "net/app_net.h"
#include "service/app_file_paths.h"
#include "service/download_manager_service.h"
#include "service/download_media_paths.h"
#include "service/download_storage_service.h"
#include "service/resumable_download.h"
#include "utils/guarded_context.h"
#include "utils/shared_result.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

namespace {

void say(const QString &line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Never ends: while it holds the storage executor, a finished download cannot be committed.
QCoro::Task<> holdForever() {
    const SharedResult<> never;
    QCoro::Task<> waiting = never.result();
    co_await std::move(waiting);
}

} // namespace

int main(int argc, char *argv[]) {
    EngineApplication app(argc, argv);
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s HOME APP_NAME add|hold-commit|resume|fill EPISODE_ID URL [LIMIT]\n", argv[0]);
        return 2;
    }
    const QDir home(QString::fromLocal8Bit(argv[1]));
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[2]));
    const QString mode = QString::fromLocal8Bit(argv[3]);
    const QString id = QString::fromLocal8Bit(argv[4]);
    const QString url = QString::fromLocal8Bit(argv[5]);

    TestEnv env;
    // The parent's folders, laid out as TestEnv lays out its own.
    qputenv("HOME", home.filePath(QStringLiteral("home")).toUtf8());
    qputenv("TMPDIR", home.filePath(QStringLiteral("tmp")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("xdg-config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("xdg-data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("xdg-cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("xdg-runtime")).toUtf8());
    env.reopenStores();
    awaitTask(UserData::getInstance());
    AppNet::resetForTests();

    LocalAudioBean row;
    row.episodeId = id;
    row.name = id;
    row.albumId = QStringLiteral("album-1");
    row.pathUrl = url;
    const QString target = mediaStagePath(AppFilePaths::applicationDocuments(), row);

    // A file may not grow past the limit: write() then stops short and fails with EFBIG, as it fails with ENOSPC
    // on a full disk (the signal the kernel sends first is ignored, as the app would have to).
    const bool filling = mode == QLatin1String("fill");
    rlimit freeSpace{};
    if (filling) {
        if (argc != 7 || ::getrlimit(RLIMIT_FSIZE, &freeSpace) != 0)
            return 2;
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit full{rlim_t(QByteArray(argv[6]).toLongLong()), freeSpace.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &full) != 0)
            return 2;
    }
    bool retried = false;

    DownloadManagerService &manager = DownloadManagerService::instance();
    bool holding = false;
    QObject::connect(&manager, &DownloadManagerService::progressChanged, &app, [&](const LocalAudioBean &changed) {
        if (changed.episodeId != id)
            return;
        say(QStringLiteral("progress %1").arg(changed.downloadedSize));
        if (mode == QLatin1String("hold-commit") && !holding && changed.status == DownloadStatus::downloading) {
            holding = true;
            startDetached(DownloadStorageService::instance().runExclusive([] { return holdForever(); }));
        }
        if (changed.status == DownloadStatus::completed) {
            say(QStringLiteral("done"));
            QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
        } else if (changed.status == DownloadStatus::failed && filling && !retried) {
            retried = true;
            say(QStringLiteral("failed part=%1").arg(QFileInfo(partFileOf(target)).size()));
            for (const QString &line : env.logLinesStartingWith(QStringLiteral("下载异常: ")))
                say(QStringLiteral("error ") + line);
            // The listener frees some space and taps the row's retry.
            ::setrlimit(RLIMIT_FSIZE, &freeSpace);
            QTimer::singleShot(0, &app, [&] { startDetached(manager.resumeTask(id)); });
        } else if (changed.status == DownloadStatus::failed) {
            say(QStringLiteral("failed"));
            QTimer::singleShot(0, &app, [] { QCoreApplication::exit(1); });
        }
    });
    QTimer renamed;
    if (mode == QLatin1String("hold-commit")) {
        QObject::connect(&renamed, &QTimer::timeout, &app, [&] {
            if (QFileInfo(target).isFile() && !QFileInfo::exists(partFileOf(target))) {
                say(QStringLiteral("renamed"));
                renamed.stop();
            }
        });
        renamed.start(2);
    }

    if (mode == QLatin1String("resume")) {
        awaitTask(manager.fetchTasks());
        startDetached(manager.resumeTask(id));
    } else {
        startDetached(manager.addTask(row));
    }
    return app.exec();
}
