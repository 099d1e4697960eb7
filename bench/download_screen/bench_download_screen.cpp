// What the download manager page costs a running download: one 256 MiB download through the download manager
// from the fake backend on loopback, with the page shown (offscreen) following its progress, against the same
// download with no page. Rounds taken in turns; medians in MB/s (10^6 bytes per second). The last two lines are
// "download_screen: <MB/s> MB/s" and "ratio: <with page / without>" (target >= 0.9).
#include "bench_support.h"
#include "fake_backend.h"
#include "test_env.h"

#include "db/database_helper.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "screen/mine/download_manager_page.h"
#include "service/app_file_paths.h"
#include "service/download_manager_service.h"
#include "service/download_media_paths.h"
#include "utils/log_utils.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
constexpr qint64 kBytes = qint64(256) << 20;
constexpr int kRounds = 5;

// A task without a value, in a form the event-loop runner takes.
QCoro::Task<int> done(QCoro::Task<> task) {
    co_await std::move(task);
    co_return 0;
}

// Seconds from adding the task until its finished row has left the task list; negative when it did not finish.
double downloadOnce(const QString &id, const QString &url) {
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
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};

    std::string bytes(std::size_t(kBytes), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 13);
    FakeBackend server;
    server.serveFile("/media/big.mp3", std::move(bytes), "audio/mpeg");
    server.routeJson("POST", "/api/podcast-management/play-record", "true");
    if (!server.start()) {
        std::fprintf(stderr, "the fake backend did not start\n");
        return 1;
    }
    (void)runInEventLoop(UserData::getInstance(), 10000);
    (void)runInEventLoop(
        done(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl()))),
        10000);
    AppNet::resetForTests();
    const QString url = QString::fromStdString(server.baseUrl()) + QStringLiteral("/media/big.mp3");

    std::vector<double> withPage;
    std::vector<double> without;
    for (int round = 0; round < kRounds * 2 + 1; ++round) {
        // Round 0 warms the caches and is not counted; then the two kinds take turns.
        const bool shown = round % 2 == 1;
        const QString id = QStringLiteral("big-%1").arg(round);
        std::unique_ptr<DownloadManagerPage> page;
        if (shown) {
            page = std::make_unique<DownloadManagerPage>();
            page->resize(1280, 800);
            page->show();
        }
        const double seconds = downloadOnce(id, url);
        page.reset();
        LocalAudioBean probe;
        probe.episodeId = id;
        const QString file = mediaStagePath(AppFilePaths::applicationDocuments(), probe);
        if (QFile(file).size() != kBytes) {
            std::fprintf(stderr, "round %d did not download the whole file\n", round);
            return 1;
        }
        QFile::remove(file);
        (void)runInEventLoop(DatabaseHelper::instance().deleteAudioByEpisodeId(id), 10000);
        if (round == 0)
            continue;
        const double rate = double(kBytes) / 1e6 / seconds;
        (shown ? withPage : without).push_back(rate);
        std::printf("round %d: %s %.0f MB/s\n", round, shown ? "with the page" : "without a page", rate);
    }
    DownloadManagerService::resetForTests();
    server.stop();

    const double ours = medianOf(withPage);
    const double baseline = medianOf(without);
    std::printf("download_screen (256 MiB, loopback, median of %d): with the page %.0f MB/s, without %.0f MB/s\n",
                kRounds, ours, baseline);
    std::printf("download_screen: %.0f MB/s\n", ours);
    std::printf("ratio: %.2f\n", ours / baseline);
    return 0;
}
