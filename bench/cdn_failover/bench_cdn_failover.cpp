// What the first CDN candidate of an item costs when it does not serve, each figure beside its baseline in one run:
// - refusing connections: time to audio against two healthy candidates;
// - answering 404: the engine shows its error card without moving on (a missing file is missing on every host);
//   the time to that card against a bare libmpv handle's time to report the same failure;
// - hanging (takes the connection, never answers): time to audio after the per-route time-out of 15 s, against two
//   healthy candidates. Each such round takes 15 s and more, so this figure has few rounds.
// Before each engine round the resolver forgets what it learnt (remembered and stored successes, failure counts,
// verdicts), else it would soon skip the host that fails. The engine runs without its fixed 300 ms settle after the
// stop before a load (bench_time_to_audio measures that), so that the figures show the routes alone. Times run from the
// play request to a position past zero while playing (or to the error card), with the real player; each round runs
// every set-up once, in an order that rotates from round to round; each figure gives the best round, the median and the
// 75th percentile.
//
// Usage: bench_cdn_failover [rounds] [rounds with a hanging host]
#include "bare_mpv.h"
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
#include <functional>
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

// A resolver that knows nothing yet about the hosts, with these candidates for the item's type. The base that
// worked last is stored as well as held: left in the store, it would lead the next round past a failing first host.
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
            for (const QString &key : CdnBaseUrlResolver::persistedEnvironmentKeys()) {
                if (key != PrefKeys::cdnBaseUrlConfigJson)
                    co_await UserData::instance().setStringValue(key, QString());
            }
            co_await CdnBaseUrlResolver::instance().bootstrapFromCache();
            co_return true;
        }(QString::fromStdString(config.dump())),
        10000);
    if (CdnBaseUrlResolver::instance().candidatesFor(CdnBaseUrlType::fromOrdinal(1)) != candidates)
        throw std::runtime_error("the candidates did not load");
}

double timeToAudio(AudioPlayerService &engine, const QStringList &candidates, int n) {
    freshResolver(candidates);
    QElapsedTimer since;
    since.start();
    engine.playMediaItem(routedTone(n));
    const double seconds = waitForAudio(engine, since);
    runInEventLoop(stopEngine(&engine), 10000);
    return seconds;
}

// Seconds from the play request until the engine shows a loading error.
double timeToErrorCard(AudioPlayerService &engine, const QStringList &candidates, int n) {
    freshResolver(candidates);
    engine.clearLoadingError();
    QEventLoop loop;
    QObject::connect(&engine, &AudioPlayerService::loadingErrorChanged, &loop,
                     [&](const std::optional<LoadingError> &error) {
                         if (error)
                             loop.quit();
                     });
    QTimer::singleShot(20000, &loop, [&] { loop.exit(1); });
    QElapsedTimer since;
    since.start();
    engine.playMediaItem(routedTone(n));
    if (loop.exec() != 0)
        throw std::runtime_error("the engine showed no error within 20 s");
    const double seconds = double(since.nsecsElapsed()) / 1e9;
    runInEventLoop(stopEngine(&engine), 10000);
    engine.clearLoadingError();
    return seconds;
}

struct Setup {
    std::string name;
    std::function<double()> measure;
    std::vector<double> seconds;
};

void runRounds(std::vector<Setup> &setups, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        // Each round starts one set-up later and runs forwards or backwards in turn, so that no set-up always runs
        // first, or right after the same other one.
        const std::size_t n = setups.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t at = i % 2 == 0 ? k : n - 1 - k;
            Setup &setup = setups[(at + std::size_t(i / 2)) % n];
            setup.seconds.push_back(setup.measure());
        }
    }
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = nullptr; // keep the figures readable
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1]) | 1) : 21;
    const int hangRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;

    FakeBackend api;
    FakeBackend hostA;
    FakeBackend hostB;
    FakeBackend missing; // serves nothing: every file is a 404
    FakeBackend hanging;
    if (!api.start() || !hostA.start() || !hostB.start() || !missing.start() || !hanging.start())
        return 1;
    for (FakeBackend *host : {&hostA, &hostB, &hanging})
        host->serveFile("/media/podcast/tone.wav", makeWavTone(6, 440, 44100), "audio/wav");
    // Takes the request and answers nothing for longer than the route's time-out.
    hanging.fault("GET", "/media/*", FakeFault{.delayBeforeHeadersMs = 60000});
    const auto baseOf = [](const FakeBackend &host) { return QString::fromStdString(host.baseUrl()) + "/media"; };
    const QString refused = QStringLiteral("http://127.0.0.1:%1/media").arg(FakeBackend::refusedPort());
    const QStringList healthy{baseOf(hostA), baseOf(hostB)};
    const QStringList refusedFirst{refused, baseOf(hostA)};
    const QStringList missingFirst{baseOf(missing), baseOf(hostA)};
    const QStringList hangingFirst{baseOf(hanging), baseOf(hostA)};
    const std::string missingUrl = missing.baseUrl() + "/media/podcast/tone.wav";

    BenchEngine bench(api);
    AudioPlayerService *engine = bench.engine;
    AudioPlayerService::setStopSettleDelayForBench(0ms);
    BareMpv bare;
    int n = 0;

    std::vector<Setup> setups;
    setups.push_back(
        {"both candidates healthy, time to audio", [&] { return timeToAudio(*engine, healthy, n++); }, {}});
    setups.push_back(
        {"first candidate refusing, time to audio", [&] { return timeToAudio(*engine, refusedFirst, n++); }, {}});
    setups.push_back({"bare libmpv, 404, time to the failure",
                      [&] {
                          const double seconds = bare.timeToFailure(missingUrl);
                          bare.stop();
                          return seconds;
                      },
                      {}});
    setups.push_back({"first candidate 404, time to the error card",
                      [&] { return timeToErrorCard(*engine, missingFirst, n++); },
                      {}});
    const std::size_t healthyAt = 0, refusedAt = 1, bareMissingAt = 2, missingAt = 3;

    const auto started = std::chrono::steady_clock::now();
    // Warm every set-up: the first load of a process pays for codec and network set-up.
    for (Setup &setup : setups)
        setup.measure();
    runRounds(setups, rounds);
    if (hostA.count("GET", "/media/podcast/tone.wav") < std::size_t(2 * rounds))
        throw std::runtime_error("the healthy host did not serve every round");
    if (missing.count("GET", "/media/podcast/tone.wav") < std::size_t(2 * rounds))
        throw std::runtime_error("the missing host was not asked every round");

    // The hanging host, alternating with the healthy set-up.
    std::vector<Setup> slow;
    slow.push_back({"both candidates healthy, time to audio", [&] { return timeToAudio(*engine, healthy, n++); }, {}});
    slow.push_back(
        {"first candidate hanging, time to audio", [&] { return timeToAudio(*engine, hangingFirst, n++); }, {}});
    runRounds(slow, hangRounds);

    const auto median = [](const Setup &setup) { return medianOf(setup.seconds); };
    std::printf("%d rounds per figure (%d with the hanging host)\n", rounds, hangRounds);
    std::printf("target: the first candidate refusing adds at most 100 ms\n");
    for (const Setup &setup : setups)
        printSpread(setup.name.c_str(), setup.seconds, 1000, "ms");
    printSpread("first candidate hanging, time to audio", slow[1].seconds, 1, "s");
    std::printf("extra for the refusing host: %.1f ms\n",
                (median(setups[refusedAt]) - median(setups[healthyAt])) * 1000);
    std::printf("extra for the hanging host: %.2f s\n", median(slow[1]) - median(slow[0]));
    std::printf("ratio 404 error card / bare libmpv failure: %.2f\n",
                median(setups[missingAt]) / median(setups[bareMissingAt]));
    std::printf("ratio hanging host / healthy: %.1f\n", median(slow[1]) / median(slow[0]));
    std::printf("bench took %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::printf("first candidate 404, time to the error card: %.1f ms\n", median(setups[missingAt]) * 1000);
    std::printf("first candidate hanging, time to audio: %.2f s\n", median(slow[1]));
    std::printf("first candidate refusing, time to audio: %.1f ms\n", median(setups[refusedAt]) * 1000);
    std::printf("ratio: %.2f\n", median(setups[refusedAt]) / median(setups[healthyAt]));
    return 0;
}
