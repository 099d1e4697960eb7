// Time to audio when the first CDN candidate of an item refuses connections, against two healthy candidates.
// Rounds alternate between the two set-ups in one run; before each round the resolver forgets what it learnt
// (remembered successes, failure counts, verdicts), else it would soon skip the dead host. Each figure is the
// median of its rounds: from the play request to a position past zero while playing, with the real player.
//
// Usage: bench_cdn_failover [rounds]
#include "bench_support.h"
#include "engine_bench_support.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "sample_catalogue.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "plugins/audio_player/audio_player_plugin.h"
#include "service/audio_player_service.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/log_utils.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {
MediaItem routedTone(int round) {
    MediaItem item;
    item.id = QStringLiteral("https://media.example.com/tone-%1.wav").arg(round);
    item.title = QStringLiteral("Tone %1").arg(round);
    item.extras.insert(QStringLiteral("playingEpisodeId"), QStringLiteral("tone-%1").arg(round));
    item.extras.insert(QStringLiteral("playingCdnUrl"), QStringLiteral("podcast/tone.wav"));
    item.extras.insert(QStringLiteral("playingCdnBaseUrlType"), MediaItem::integerValue(1));
    return item;
}

// A resolver that knows nothing yet about the hosts, with these candidates for the item's type.
void freshResolver(const QStringList &candidates) {
    CdnBaseUrlResolver::resetForTests();
    qy::ordered_json list = qy::ordered_json::array();
    for (const QString &candidate : candidates)
        list.push_back(candidate.toStdString());
    const qy::ordered_json config = {{"configVersion", "bench"},
                                     {"groups", qy::ordered_json::array({{{"baseUrlType", 1}, {"candidates", list}}})},
                                     {"apiHosts", qy::ordered_json::array()}};
    runInEventLoop(
        [](QString text) -> QCoro::Task<bool> {
            co_await UserData::instance().setStringValue(PrefKeys::cdnBaseUrlConfigJson, text);
            co_await CdnBaseUrlResolver::instance().bootstrapFromCache();
            co_return true;
        }(QString::fromStdString(config.dump())),
        10000);
    if (CdnBaseUrlResolver::instance().candidatesFor(CdnBaseUrlType::fromOrdinal(1)) != candidates)
        throw std::runtime_error("the candidates did not load");
}

double timedRound(AudioPlayerService &engine, const QStringList &candidates, int n) {
    freshResolver(candidates);
    QElapsedTimer since;
    since.start();
    engine.playMediaItem(routedTone(n));
    const double seconds = waitForAudio(engine, since);
    runInEventLoop(stopEngine(&engine), 10000);
    return seconds;
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = nullptr; // keep the figures readable
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1]) | 1) : 15;

    FakeBackend api;
    FakeBackend hostA;
    FakeBackend hostB;
    if (!api.start() || !hostA.start() || !hostB.start())
        return 1;
    for (FakeBackend *host : {&hostA, &hostB})
        host->serveFile("/media/podcast/tone.wav", makeWavTone(6, 440, 44100), "audio/wav");
    const QString baseA = QString::fromStdString(hostA.baseUrl()) + "/media";
    const QString baseB = QString::fromStdString(hostB.baseUrl()) + "/media";
    const QString refused = QStringLiteral("http://127.0.0.1:%1/media").arg(FakeBackend::refusedPort());
    const QStringList healthy{baseA, baseB};
    const QStringList refusedFirst{refused, baseA};

    BenchEngine bench(api);
    AudioPlayerService *engine = bench.engine;

    // Warm both paths: the first load of a process pays for codec and network set-up.
    int n = 0;
    timedRound(*engine, healthy, n++);
    timedRound(*engine, refusedFirst, n++);

    std::vector<double> healthyTimes, failoverTimes;
    for (int i = 0; i < rounds; ++i) {
        // Alternate which goes first, so neither always follows the other.
        if (i % 2 == 0) {
            healthyTimes.push_back(timedRound(*engine, healthy, n++));
            failoverTimes.push_back(timedRound(*engine, refusedFirst, n++));
        } else {
            failoverTimes.push_back(timedRound(*engine, refusedFirst, n++));
            healthyTimes.push_back(timedRound(*engine, healthy, n++));
        }
    }
    if (hostA.count("GET", "/media/podcast/tone.wav") < std::size_t(2 * rounds))
        throw std::runtime_error("the healthy host did not serve every round");

    const double healthyMedian = medianOf(healthyTimes);
    const double failoverMedian = medianOf(failoverTimes);
    std::printf("medians of %d rounds each; time from the play request to a position past zero while playing\n",
                rounds);
    std::printf("target: the first candidate refusing adds at most 100 ms\n");
    std::printf("both candidates healthy: %.1f ms\n", healthyMedian * 1000);
    std::printf("first candidate refusing: %.1f ms\n", failoverMedian * 1000);
    std::printf("extra for the failover: %.1f ms\n", (failoverMedian - healthyMedian) * 1000);
    std::printf("ratio: %.2f\n", failoverMedian / healthyMedian);
    return 0;
}
