// What the download manager page costs a running download: one 256 MiB download through the download manager,
// served on loopback by a sendfile server in a process of its own (so that the server never limits the client),
// with the page shown (offscreen) following its progress, against the same download with no page. One unmeasured
// warm-up round, then the two kinds take turns, the one that goes first changing each round. Rates in MB/s
// (10^6 bytes per second). The last two lines are "download_screen: <MB/s> MB/s" and "ratio: <with page / without>".
#include "bench_support.h"
#include "download_bench_support.h"
#include "fake_backend.h"
#include "file_server.h"
#include "test_env.h"

#include "screen/mine/download_manager_page.h"
#include "service/download_manager_service.h"
#include "utils/log_utils.h"

#include <QDir>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
constexpr qint64 kBytes = qint64(256) << 20;
constexpr int kRounds = 31;
constexpr double kTarget = 0.9;

// One download's rate, with or without the page shown.
double downloadRate(bool shown, int serial, const QString &url) {
    const QString id = QStringLiteral("big-%1").arg(serial);
    std::unique_ptr<DownloadManagerPage> page;
    if (shown) {
        page = std::make_unique<DownloadManagerPage>();
        page->resize(1280, 800);
        page->show();
    }
    const double seconds = bench::managerDownloadSeconds(id, url);
    page.reset();
    const bool whole = QFileInfo(bench::managerFileOf(id)).size() == kBytes;
    bench::removeManagerDownload(id);
    if (!whole)
        throw std::runtime_error("a round did not download the whole file");
    return double(kBytes) / 1e6 / seconds;
}

void print(const char *name, const std::vector<double> &rates) {
    const Spread s = spreadOf(rates);
    std::printf("%-15s min %5.0f  median %5.0f  p75 %5.0f MB/s\n", name, s.min, s.median, s.p75);
}
} // namespace

int main(int argc, char **argv) {
    if (const std::optional<int> served = bench::fileServerMain(argc, argv))
        return *served;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};

    bench::FileServerProcess files;
    FakeBackend api;
    const std::optional<QString> served = bench::serveBigFile(env.home(), kBytes, files, api);
    if (!served)
        return 1;
    const QString url = *served;

    std::vector<double> withPage;
    std::vector<double> without;
    int serial = 0;
    try {
        const double warmWith = downloadRate(true, ++serial, url);
        const double warmWithout = downloadRate(false, ++serial, url);
        std::printf("warm-up: with the page %.0f MB/s, without %.0f MB/s\n", warmWith, warmWithout);
        for (int round = 1; round <= kRounds; ++round) {
            const bool pageFirst = round % 2 == 1;
            const double first = downloadRate(pageFirst, ++serial, url);
            const double second = downloadRate(!pageFirst, ++serial, url);
            withPage.push_back(pageFirst ? first : second);
            without.push_back(pageFirst ? second : first);
            std::printf("round %d: with the page %.0f MB/s, without %.0f MB/s\n", round, withPage.back(),
                        without.back());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    DownloadManagerService::resetForTests();
    api.stop();

    std::printf("download_screen (256 MiB over loopback from a sendfile server in its own process, %d rounds, "
                "turns alternating):\n",
                kRounds);
    print("with the page", withPage);
    print("without a page", without);
    const double ours = medianOf(withPage);
    std::printf("target: with the page / without >= %.1f (medians)\n", kTarget);
    std::printf("download_screen: %.0f MB/s\n", ours);
    std::printf("ratio: %.2f\n", ours / medianOf(without));
    return 0;
}
