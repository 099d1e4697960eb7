// Throughput of a download: a 256 MiB file served on loopback by a sendfile server in a process of its own (so
// that the server is never what limits a client), fetched
//   - through the real download manager (adding the task until its finished row has left the list),
//   - through the bare resumable transfer (downloadResumable into a file), and
//   - by `curl -s -o`,
// each into the same documents folder. The three take turns, the one that goes first moving on each round, after
// one unmeasured warm-up round. Rates in MB/s (10^6 bytes per second). The last lines are
// "download_throughput: <manager MB/s> MB/s" and "ratio: <manager / curl>".
#include "bench_support.h"
#include "download_bench_support.h"
#include "fake_backend.h"
#include "file_server.h"
#include "test_env.h"

#include "net/cancel_token.h"
#include "net/plain_http_client.h"
#include "service/app_file_paths.h"
#include "service/resumable_download.h"
#include "utils/log_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {
constexpr qint64 kBytes = qint64(256) << 20;
constexpr int kRounds = 15;
constexpr double kTarget = 0.9;

double megabytesPerSecond(double seconds) {
    return double(kBytes) / 1e6 / seconds;
}

bool holdsTheWholeFile(const QString &path) {
    return QFileInfo(path).size() == kBytes;
}

struct Contender {
    const char *name;
    std::function<double()> seconds; // one whole fetch; throws when the file did not arrive whole
    std::vector<double> rates;
};

void print(const Contender &c) {
    const Spread s = spreadOf(c.rates);
    std::printf("%-18s min %5.0f  median %5.0f  p75 %5.0f MB/s\n", c.name, s.min, s.median, s.p75);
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
    const QString documents = AppFilePaths::applicationDocuments();
    QDir().mkpath(documents + QStringLiteral("/audio"));

    // What the server gives a client that writes nothing, so that a figure below it is the client's own.
    std::vector<double> bare;
    for (int i = 0; i < 3; ++i) {
        bare.push_back(megabytesPerSecond(secondsOf([&] {
            QProcess process;
            process.start(QStringLiteral("curl"),
                          {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), url});
            process.waitForFinished(120000);
        })));
    }
    std::printf("file server alone (curl -o /dev/null, median of 3): %.0f MB/s\n", medianOf(bare));

    int fetches = 0;
    std::vector<Contender> contenders;
    contenders.push_back({"download manager", [&] {
                              const QString id = QStringLiteral("big-%1").arg(++fetches);
                              const double seconds = bench::managerDownloadSeconds(id, url);
                              const bool whole = holdsTheWholeFile(bench::managerFileOf(id));
                              bench::removeManagerDownload(id);
                              if (!whole)
                                  throw std::runtime_error("the download manager did not fetch the whole file");
                              return seconds;
                          }});
    contenders.push_back({"downloadResumable", [&] {
                              const QString target = documents + QStringLiteral("/audio/resumable.mp3");
                              CancelToken cancel;
                              PlainHttpClient client;
                              const double seconds = secondsOf([&] {
                                  const ResumableDownloadResult result = runInEventLoop(
                                      downloadResumable(
                                          &cancel, []() -> QCoro::Task<> { co_return; }, &client, target, [](qint64) {},
                                          [](qint64, std::optional<qint64>) {}, QUrl(url)),
                                      120000);
                                  if (!result.complete)
                                      throw std::runtime_error("downloadResumable ended short");
                              });
                              const bool whole = holdsTheWholeFile(target);
                              QFile::remove(target);
                              if (!whole)
                                  throw std::runtime_error("downloadResumable did not fetch the whole file");
                              return seconds;
                          }});
    contenders.push_back(
        {"curl -o", [&] {
             const QString target = documents + QStringLiteral("/audio/curl.mp3");
             const double seconds = secondsOf([&] {
                 QProcess process;
                 process.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target, url});
                 process.waitForFinished(120000);
             });
             const bool whole = holdsTheWholeFile(target);
             QFile::remove(target);
             if (!whole)
                 throw std::runtime_error("curl did not fetch the whole file (is curl installed?)");
             return seconds;
         }});

    try {
        for (int round = 0; round <= kRounds; ++round) {
            std::string line = round == 0 ? "warm-up:" : "round " + std::to_string(round) + ":";
            for (std::size_t k = 0; k < contenders.size(); ++k) {
                Contender &c = contenders[(std::size_t(round) + k) % contenders.size()];
                const double rate = megabytesPerSecond(c.seconds());
                if (round > 0)
                    c.rates.push_back(rate);
                char part[64];
                std::snprintf(part, sizeof part, "  %s %.0f MB/s", c.name, rate);
                line += part;
            }
            std::printf("%s\n", line.c_str());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    DownloadManagerService::resetForTests();
    api.stop();

    std::printf("download_throughput (256 MiB over loopback from a sendfile server in its own process, %d rounds, "
                "turns alternating):\n",
                kRounds);
    for (const Contender &c : contenders)
        print(c);
    const double ours = medianOf(contenders[0].rates);
    const double curl = medianOf(contenders[2].rates);
    std::printf("downloadResumable / curl: %.2f (medians)\n", medianOf(contenders[1].rates) / curl);
    std::printf("target: download manager / curl >= %.1f (medians)\n", kTarget);
    std::printf("download_throughput: %.0f MB/s\n", ours);
    std::printf("ratio: %.2f\n", ours / curl);
    return 0;
}
