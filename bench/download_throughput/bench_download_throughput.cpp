// Throughput of the resumable transfer: 512 MiB from the fake backend on loopback into a file, through
// downloadResumable, against `curl -o` from the same server into the same folder. Five rounds each, taken in
// turns; the medians are reported in MB/s (10^6 bytes per second).
#include "bench_support.h"
#include "fake_backend.h"

#include "net/cancel_token.h"
#include "net/plain_http_client.h"
#include "service/resumable_download.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr qint64 kBytes = qint64(512) << 20;
constexpr int kRounds = 5;

double megabytesPerSecond(double seconds) {
    return double(kBytes) / 1e6 / seconds;
}

bool holdsTheWholeFile(const QString &path) {
    return QFileInfo(path).size() == kBytes;
}
} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    std::string bytes(std::size_t(kBytes), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 13);
    FakeBackend server;
    server.serveFile("/media/big.mp3", std::move(bytes), "audio/mpeg");
    if (!server.start()) {
        std::fprintf(stderr, "the fake backend did not start\n");
        return 1;
    }
    const QString url = QString::fromStdString(server.baseUrl()) + QStringLiteral("/media/big.mp3");
    const QString target = QDir(folder.path()).filePath(QStringLiteral("big.mp3"));

    std::vector<double> ours;
    std::vector<double> curl;
    for (int round = 0; round < kRounds; ++round) {
        QFile::remove(target);
        const double curlSeconds = secondsOf([&] {
            QProcess process;
            process.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target, url});
            process.waitForFinished(120000);
        });
        if (!holdsTheWholeFile(target)) {
            std::fprintf(stderr, "curl did not fetch the whole file (is curl installed?)\n");
            return 1;
        }
        curl.push_back(megabytesPerSecond(curlSeconds));
        QFile::remove(target);

        CancelToken cancel;
        PlainHttpClient client;
        const double oursSeconds = secondsOf([&] {
            const ResumableDownloadResult result =
                runInEventLoop(downloadResumable(
                                   &cancel, []() -> QCoro::Task<> { co_return; }, &client, target, [](qint64) {},
                                   [](qint64, std::optional<qint64>) {}, QUrl(url)),
                               120000);
            if (!result.complete)
                std::fprintf(stderr, "downloadResumable ended short\n");
        });
        if (!holdsTheWholeFile(target)) {
            std::fprintf(stderr, "downloadResumable did not fetch the whole file\n");
            return 1;
        }
        ours.push_back(megabytesPerSecond(oursSeconds));
        std::printf("round %d: downloadResumable %.0f MB/s, curl %.0f MB/s\n", round + 1, ours.back(), curl.back());
    }
    QFile::remove(target);
    server.stop();

    const double mine = medianOf(ours);
    const double theirs = medianOf(curl);
    std::printf(
        "download_throughput (512 MiB, loopback, median of %d): downloadResumable %.0f MB/s, curl -o %.0f MB/s, "
        "ratio %.2f (target >= 0.70)\n",
        kRounds, mine, theirs, mine / theirs);
    return 0;
}
