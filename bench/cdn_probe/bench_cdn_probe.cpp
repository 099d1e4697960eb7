// Time to probe a 256 KiB range of a file on a loopback server (no handshake timing), beside a bare
// QNetworkAccessManager GET of the same range that reads the whole answer. Every round awaits its
// requests in a real event loop; rounds alternate the order of the sides (A B, B A, ...), and the
// figures are medians over the rounds.
#include "bench_support.h"
#include "fake_backend.h"
#include "test_env.h"

#include "service/cdn_probe_prober_io.h"
#include "utils/log_utils.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cstdio>
#include <string>

using namespace std::chrono_literals;

namespace {
constexpr qint64 kRangeBytes = 256 * 1024;

QCoro::Task<double> bareRound(QNetworkAccessManager &manager, QUrl url, int count) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(url);
        request.setRawHeader("Range", "bytes=0-" + QByteArray::number(kRangeBytes - 1));
        QNetworkReply *reply = manager.get(request);
        co_await qCoro(reply).waitForFinished();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError || body.size() != kRangeBytes)
            throw std::runtime_error("the bare GET failed");
    }
    co_return double(timer.nsecsElapsed()) / 1000.0 / count;
}

QCoro::Task<double> probeRound(const CdnProbeProber &prober, QString url, int count) {
    CdnProbeTargetBean target;
    target.key = QStringLiteral("bench");
    target.url = url;
    target.apex = QStringLiteral("127.0.0.1");
    target.expectedBytes = kRangeBytes;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const CdnProbeSampleResult sample = co_await prober.probe(target, false, 10s);
        if (sample.outcome != ProbeOutcome::success || sample.bytesDownloaded.value_or(0) < kRangeBytes)
            throw std::runtime_error("the probe failed: " + toString(sample.outcome).toStdString());
    }
    co_return double(timer.nsecsElapsed()) / 1000.0 / count;
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    const int count = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(3, atoi(argv[2]) | 1) : 9;
    constexpr int kRoundTimeoutMs = 120000;

    TestEnv env;
    FakeBackend server;
    if (!server.start())
        return 1;
    server.serveFile("/media/episode.mp3", std::string(1024 * 1024, 'a'), "audio/mpeg");
    const QString url = QString::fromStdString(server.baseUrl()) + QStringLiteral("/media/episode.mp3");
    debugPrintFunction() = nullptr; // keep the figures readable

    QNetworkAccessManager manager;
    const CdnProbeProber prober;
    std::vector<double> bare, probe;
    try {
        // Warm-up of both sides: connection set-up and first allocations are not what is measured.
        runInEventLoop(bareRound(manager, QUrl(url), 5), kRoundTimeoutMs);
        runInEventLoop(probeRound(prober, url, 5), kRoundTimeoutMs);
        for (int round = 0; round < rounds; ++round) {
            const bool bareFirst = round % 2 == 0;
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == bareFirst)
                    bare.push_back(runInEventLoop(bareRound(manager, QUrl(url), count), kRoundTimeoutMs));
                else
                    probe.push_back(runInEventLoop(probeRound(prober, url, count), kRoundTimeoutMs));
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const double a = medianOf(bare);
    const double b = medianOf(probe);
    std::printf("%d probes of a 256 KiB range per side and round, %d rounds, medians\n", count, rounds);
    std::printf("bare QNetworkAccessManager GET: %.1f us/request\n", a);
    std::printf("CdnProbeProber.probe: %.1f us/probe\n", b);
    std::printf("ratio: %.3f\n", b / a);
    return 0;
}
