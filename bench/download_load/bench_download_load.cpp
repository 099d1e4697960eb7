// Start-up load of stored downloads: the download manager made afresh over a real downloads database of 50,000 rows
// (49,500 finished, one in ten with a handout whose snapshot is on disk; 500 unfinished; ids repeated here and
// there), timed from creating the manager until its task list is ready (fetchTasks answers), against a plain
// QSqlQuery loop that reads the same rows and the same columns over the same connection into plain lists.
// One unmeasured warm-up of each, then 21 rounds in which the two take turns, the one that goes first changing
// each round. Also the peak memory growth of one load of each (the process's high-water mark, reset just before).
// The last lines are "download_load: <ms> ms" and "ratio: <manager / plain loop>".
//   bench_download_load [--rows N] [--rounds N]
#include "bench_support.h"
#include "peak_memory.h"
#include "test_env.h"

#include "db/database_helper.h"
#include "service/download_manager_service.h"
#include "service/transcript_cache_service.h"
#include "utils/log_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int argument(int argc, char **argv, const char *name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

QString idOf(int i) {
    return QStringLiteral("3f2a%1-7c1e-4b2d-9a8f-%2")
        .arg(i, 4, 10, QLatin1Char('0'))
        .arg(i * 7919, 12, 10, QLatin1Char('0'));
}

struct Expected {
    int tasks = 0;      // unfinished rows with an id, each id once
    int downloaded = 0; // finished rows' ids, each once
};

// Lays down the rows in one transaction and the snapshots of the finished rows' handouts.
Expected fillDatabase(QSqlDatabase db, int rows) {
    Expected expected;
    if (!db.transaction())
        throw std::runtime_error("no transaction");
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral(
            "INSERT INTO local_audio (name, logoFullUrl, description, logo, episodeId, albumName, publishDate, "
            "podcastId, textWebUrl, videoUrl, pathUrl, filePath, podcastName, albumId, playedCountStr, duration, "
            "isDownloaded, progress, downloadedSize, totalSize) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?)")))
        throw std::runtime_error(insert.lastError().text().toStdString());
    TranscriptCacheService &cache = TranscriptCacheService::instance();
    QDir().mkpath(QFileInfo(cache.pathFor(QStringLiteral("x"))).absolutePath());
    int lastUnfinished = -1;
    for (int i = 0; i < rows; ++i) {
        const bool unfinished = i % 100 == 0;
        // Now and then a row repeats the id of the row before it of its kind, as an older version could leave.
        int idNumber = i;
        if (unfinished && i % 700 == 0 && lastUnfinished >= 0)
            idNumber = lastUnfinished;
        else if (!unfinished && i % 1000 == 7)
            idNumber = i - 1;
        if (unfinished) {
            if (idNumber == i)
                ++expected.tasks;
            lastUnfinished = i;
        } else if (idNumber == i) {
            ++expected.downloaded;
        }
        const QString id = idOf(idNumber);
        const bool handout = !unfinished && i % 10 == 3;
        const QString podcast = QStringLiteral("podcast-%1").arg(i % 97);
        const QString album = QStringLiteral("album-%1").arg(i % 389);
        const QVariantList values = {
            QStringLiteral("第%1集：清晨的海岛与远方的灯塔").arg(i),
            QStringLiteral("https://cdn.example.org/podcast/%1/icon.jpg").arg(podcast),
            QStringLiteral("这一集我们聊聊海岛上的清晨、渔船归港的声音，以及一位守塔人讲述的四十年灯塔生活。第%1集。")
                .arg(i),
            QStringLiteral("https://cdn.example.org/album/%1/cover.jpg").arg(album),
            id,
            QStringLiteral("海岛故事 第%1辑").arg(i % 389),
            QStringLiteral("2024-05-%1T08:30:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
            podcast,
            handout ? QVariant(QStringLiteral("https://web.example.org/handout/%1.html").arg(id))
                    : QVariant(QMetaType::fromType<QString>()),
            QString(),
            QStringLiteral("https://cdn.example.org/podcast/%1/%2.mp3").arg(podcast, id),
            QStringLiteral("/home/listener/Documents/audio/%1.mp3").arg(id),
            QStringLiteral("海岛电台 %1").arg(i % 97),
            album,
            QStringLiteral("%1.%2万").arg(i % 50).arg(i % 10),
            1800 + i % 1800,
            unfinished ? 0 : 1,
            unfinished ? (i / 100) % 100 : 100,
            qint64(unfinished ? 1000000 : 30000000) + i,
            qint64(30000000) + i,
        };
        for (const QVariant &value : values)
            insert.addBindValue(value);
        if (!insert.exec())
            throw std::runtime_error(insert.lastError().text().toStdString());
        if (handout) {
            QFile snapshot(cache.pathFor(id));
            if (!snapshot.open(QIODevice::WriteOnly) || snapshot.write("<html></html>") <= 0)
                throw std::runtime_error("cannot write a handout snapshot");
        }
    }
    if (!db.commit())
        throw std::runtime_error("no commit");
    return expected;
}

// The download manager as after a restart, until its task list is ready; checks what it loaded.
void managerLoad(const Expected &expected) {
    DownloadManagerService::resetForTests();
    DownloadManagerService &manager = DownloadManagerService::instance();
    const QList<LocalAudioBean> tasks = runInEventLoop(manager.fetchTasks(), 600000);
    if (tasks.size() != expected.tasks || manager.addedEpisodeIds.size() != expected.downloaded)
        throw std::runtime_error("the manager loaded " + std::to_string(tasks.size()) + " tasks and " +
                                 std::to_string(manager.addedEpisodeIds.size()) + " downloaded ids, expected " +
                                 std::to_string(expected.tasks) + " and " + std::to_string(expected.downloaded));
}

// Lets the work the load started without waiting (the handout pass) end, then frees what the retired manager
// holds, so that rounds do not pile up.
void settle() {
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    DownloadManagerService::instance().addedEpisodeIds = QStringList();
}

struct PlainRows {
    std::vector<QVariantList> unfinished;
    QStringList downloadedIds;
    QStringList handouts;
};

// The same rows and columns read with plain QSqlQuery loops.
PlainRows plainLoad(const QSqlDatabase &db) {
    PlainRows read;
    QSqlQuery unfinished(db);
    unfinished.setForwardOnly(true);
    if (!unfinished.exec(QStringLiteral("SELECT * FROM local_audio WHERE isDownloaded = 0")))
        throw std::runtime_error(unfinished.lastError().text().toStdString());
    const int columns = unfinished.record().count();
    while (unfinished.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(unfinished.value(c));
        read.unfinished.push_back(std::move(row));
    }
    QSqlQuery finished(db);
    finished.setForwardOnly(true);
    if (!finished.exec(QStringLiteral("SELECT episodeId, textWebUrl FROM local_audio WHERE isDownloaded = 1")))
        throw std::runtime_error(finished.lastError().text().toStdString());
    while (finished.next()) {
        read.downloadedIds.append(finished.value(0).toString());
        read.handouts.append(finished.value(1).toString());
    }
    return read;
}

void print(const char *name, const std::vector<double> &ms, double megabytes) {
    const Spread s = spreadOf(ms);
    std::printf("%-18s min %7.1f  median %7.1f  p75 %7.1f ms   peak memory growth %6.1f MB\n", name, s.min, s.median,
                s.p75, megabytes);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    const int rows = argument(argc, argv, "--rows", 50000);
    const int rounds = argument(argc, argv, "--rounds", 21);

    try {
        const QSqlDatabase db = runInEventLoop(DatabaseHelper::instance().database(), 10000);
        const Expected expected = fillDatabase(db, rows);

        // Warm-up: the first load of each, unmeasured, with the memory each one's peak takes.
        managerLoad(expected);
        settle();
        (void)plainLoad(db);
        const double managerMemory = peakGrowthMegabytes([&] { managerLoad(expected); });
        settle();
        const double plainMemory = peakGrowthMegabytes([&] { (void)plainLoad(db); });

        std::vector<double> manager;
        std::vector<double> plain;
        for (int round = 1; round <= rounds; ++round) {
            const bool managerFirst = round % 2 == 1;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == managerFirst) {
                    manager.push_back(1000.0 * secondsOf([&] { managerLoad(expected); }));
                    settle();
                } else {
                    plain.push_back(1000.0 * secondsOf([&] { (void)plainLoad(db); }));
                }
            }
            std::printf("round %d: download manager %.1f ms, plain loop %.1f ms\n", round, manager.back(),
                        plain.back());
        }
        DownloadManagerService::resetForTests();

        std::printf("download_load (%d stored rows: %d unfinished tasks, %d downloaded ids; %d rounds, turns "
                    "alternating):\n",
                    rows, expected.tasks, expected.downloaded, rounds);
        print("download manager", manager, managerMemory);
        print("plain QSqlQuery", plain, plainMemory);
        std::printf("target: ready within 200 ms, peak memory growth within 30 MB\n");
        std::printf("download_load_memory: %.1f MB\n", managerMemory);
        std::printf("download_load: %.1f ms\n", medianOf(manager));
        std::printf("ratio: %.2f\n", medianOf(manager) / medianOf(plain));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
