// Time and processor time per request of AppNet.get against a bare QNetworkAccessManager that sends the same
// requests and decodes the same answers with the same decoder (straight from the reply's bytes, no copy), for
// answers of 2 KB, 1 MB and 16 MB of JSON from a loopback server in a process of its own (so the processor time
// is the client's alone). At 2 KB AppNet is measured on two paths: with a stored "apiBaseUrl" override, and on
// the production path, where the resolver chooses the API base from a cached candidate configuration and the
// real connectivity plugin answers the interceptor; the large answers take the production path. For the large
// answers the bench also records the longest time the event loop stood still (a 10 ms timer's longest gap).
// Every round awaits its requests in a real event loop, rounds alternate the order of the sides, and each figure
// gives the best round, the median and the 75th percentile.
//
// Usage: bench_net_pipeline [rounds]
#include "bench_support.h"
#include "fake_backend.h"
#include "server_process.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "plugin_registry.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "plugins/package_info/package_info_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "plugins/toast/toast_plugin.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/log_utils.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
// A page of episodes of at least the given size.
std::string jsonOfSize(std::size_t bytes) {
    std::string text = R"({"items":[)";
    int items = 0;
    while (text.size() < bytes) {
        if (items)
            text += ',';
        text += R"({"id":"3fa85f64-5717-4562-b3fc-)" + std::to_string(100000000000LL + items) +
                R"(","name":"海岛夜话 第)" + std::to_string(items) + R"(期","duration":)" +
                std::to_string(300 + items % 3000) + R"(,"ratio":0.5,"tags":["故事","夜"]})";
        ++items;
    }
    return text + R"(],"totalCount":)" + std::to_string(items) + '}';
}

struct AnswerSize {
    const char *name;
    const char *path;
    std::size_t bytes;
    int requestsPerRound;
};
const AnswerSize kSizes[] = {
    {"2 KB", "/api/bench-2kb", 2000, 100},
    {"1 MB", "/api/bench-1mb", 1 << 20, 2},
    // The largest answers AppNet reads are 16 MiB (a build setting); 20 MB would fail as too large.
    {"16 MB", "/api/bench-16mb", 16000000, 1},
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The longest time the event loop went without running a 10 ms timer.
class LoopWatch {
public:
    LoopWatch() {
        QObject::connect(&_timer, &QTimer::timeout, [this] { _longest = std::max(_longest, _since.restart()); });
        _since.start();
        _timer.start(10);
    }
    double longestGapSeconds() const { return double(std::max(_longest, _since.elapsed())) / 1000.0; }

private:
    QTimer _timer;
    QElapsedTimer _since;
    qint64 _longest = 0;
};

QCoro::Task<bool> pipelineRequests(QString path, int count) {
    for (int i = 0; i < count; ++i) {
        const NetResult result = co_await AppNet::instance().get(path);
        if (result.isFailure())
            throw std::runtime_error("pipeline request failed: " + result.failure().message->toStdString());
        if (result.body().empty())
            throw std::runtime_error("pipeline answer was empty");
    }
    co_return true;
}

QCoro::Task<bool> bareRequests(QNetworkAccessManager &manager, QUrl url, int count) {
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(url);
        request.setRawHeader("Accept-Language", "zh-Hans");
        QNetworkReply *reply = manager.get(request);
        co_await qCoro(reply).waitForFinished();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError ||
            qy::parseJson(std::string_view(body.constData(), std::size_t(body.size()))).empty())
            throw std::runtime_error("bare request failed");
    }
    co_return true;
}

// What one round of one side measured, per request.
struct Sample {
    double wallSeconds;
    double cpuSeconds;
    double longestStallSeconds;
};

template <class Work> Sample measure(int count, Work &&work) {
    LoopWatch watch;
    const double cpuStart = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    work();
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const double longestStall = watch.longestGapSeconds();
    // Work a side left to worker threads (a large answer is freed there) belongs to its round's processor time.
    QThreadPool::globalInstance()->waitForDone();
    return {wallSeconds / count, (cpuSeconds() - cpuStart) / count, longestStall};
}

// The plugins the host registers, with the real connectivity plugin; the secret store keeps to its file,
// as in the tests (no secret service runs here).
void registerProductionPlugins(PluginRegistry &registry) {
    auto connectivity = std::make_unique<ConnectivityPlugin>();
    connectivity->loadBackend(); // as the host does once the first screen is up
    registry.registerPlugin(QStringLiteral("ConnectivityPlugin"), std::move(connectivity));
    registry.registerPlugin(QStringLiteral("PackageInfoPlugin"), std::make_unique<PackageInfoPlugin>());
    registry.registerPlugin(QStringLiteral("PathProviderPlugin"), std::make_unique<PathProviderPlugin>());
    registry.registerPlugin(QStringLiteral("SharedPreferencesPlugin"), std::make_unique<SharedPreferencesPlugin>());
    registry.registerPlugin(QStringLiteral("SecureStoragePlugin"),
                            std::make_unique<SecureStoragePlugin>(SecureStoragePlugin::Backend::fileOnly));
    registry.registerPlugin(QStringLiteral("ToastPlugin"), std::make_unique<ToastPlugin>());
}

struct Side {
    std::string name;
    std::function<void(const AnswerSize &)> run; // one round: requestsPerRound requests
    std::vector<Sample> samples;
};

std::vector<double> pick(const std::vector<Sample> &samples, double Sample::*field) {
    std::vector<double> values;
    for (const Sample &sample : samples)
        values.push_back(sample.*field);
    return values;
}
} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
        FakeBackend server;
        for (const AnswerSize &size : kSizes)
            server.routeJson("GET", size.path, jsonOfSize(size.bytes));
        return serveUntilStdinCloses(server);
    }

    EngineApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1]) | 1) : 21;
    constexpr int kRoundTimeoutMs = 120000;

    TestEnv env; // a temporary home; its fake plugins are replaced below
    PluginRegistry registry;
    registerProductionPlugins(registry);
    PluginRegistry::setGlobal(&registry);
    UserData::resetForTests();
    AppNet::resetForTests();
    CdnBaseUrlResolver::resetForTests();

    ServerProcess server(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    const QString serverBase = QString::fromStdString(server.baseUrl());
    awaitTask(UserData::getInstance());
    // The server is the only API candidate of the cached configuration.
    const qy::ordered_json config = {
        {"configVersion", "bench"},
        {"groups", qy::ordered_json::array({{{"baseUrlType", 4}, {"candidates", {"https://img.example"}}}})},
        {"apiHosts", qy::ordered_json::array({serverBase.toStdString()})}};
    awaitTask(
        UserData::instance().setStringValue(PrefKeys::cdnBaseUrlConfigJson, QString::fromStdString(config.dump())));
    awaitTask(CdnBaseUrlResolver::instance().bootstrapFromCache());
    if (CdnBaseUrlResolver::instance().selectedApiBase() != serverBase) {
        std::fprintf(stderr, "the resolver did not choose the server\n");
        return 1;
    }
    debugPrintFunction() = nullptr; // keep the figures readable

    QNetworkAccessManager manager;
    auto withOverride = [&](bool on) {
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, on ? serverBase : QString()));
    };
    auto bare = [&](const AnswerSize &size) {
        runInEventLoop(bareRequests(manager, QUrl(serverBase + QLatin1String(size.path)), size.requestsPerRound),
                       kRoundTimeoutMs);
    };
    auto pipeline = [&](bool storedBase) {
        return [&, storedBase](const AnswerSize &size) {
            withOverride(storedBase);
            runInEventLoop(pipelineRequests(QLatin1String(size.path), size.requestsPerRound), kRoundTimeoutMs);
        };
    };

    std::printf("answers from a server process; %d rounds per figure; each figure: best round, median, 75th "
                "percentile\n",
                rounds);
    const auto started = std::chrono::steady_clock::now();
    std::vector<double> headline;
    std::vector<double> headlineBase;
    std::vector<double> stallOurs;
    for (const AnswerSize &size : kSizes) {
        const bool small = size.bytes < 100000;
        std::vector<Side> sides;
        sides.push_back({"bare QNetworkAccessManager", bare, {}});
        if (small)
            sides.push_back({"AppNet.get, stored API base", pipeline(true), {}});
        sides.push_back({"AppNet.get, resolver-chosen API base", pipeline(false), {}});
        // Warm up every side (connections, caches), then alternate the order round by round.
        for (Side &side : sides)
            side.run(size);
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < sides.size(); ++i) {
                Side &side = sides[round % 2 == 0 ? i : sides.size() - 1 - i];
                side.samples.push_back(measure(size.requestsPerRound, [&] { side.run(size); }));
            }
        }
        std::printf("\n%s answers, %d requests per side and round\n", size.name, size.requestsPerRound);
        const double unitScale = small ? 1e6 : 1e3;
        const char *unit = small ? "us/request" : "ms/request";
        for (const Side &side : sides) {
            printSpread((side.name + ", time").c_str(), pick(side.samples, &Sample::wallSeconds), unitScale, unit);
            printSpread((side.name + ", CPU").c_str(), pick(side.samples, &Sample::cpuSeconds), unitScale, unit);
            if (!small)
                printSpread((side.name + ", longest loop stall").c_str(),
                            pick(side.samples, &Sample::longestStallSeconds), 1e3, "ms");
        }
        const Side &base = sides.front();
        const Side &ours = sides.back();
        const double wallRatio =
            medianOf(pick(ours.samples, &Sample::wallSeconds)) / medianOf(pick(base.samples, &Sample::wallSeconds));
        const double cpuRatio =
            medianOf(pick(ours.samples, &Sample::cpuSeconds)) / medianOf(pick(base.samples, &Sample::cpuSeconds));
        std::printf("ratio %s time (production path / bare): %.3f\n", size.name, wallRatio);
        std::printf("ratio %s CPU (production path / bare): %.3f\n", size.name, cpuRatio);
        if (small) {
            std::printf("ratio %s time, stored API base / bare: %.3f\n", size.name,
                        medianOf(pick(sides[1].samples, &Sample::wallSeconds)) /
                            medianOf(pick(base.samples, &Sample::wallSeconds)));
            headline = pick(ours.samples, &Sample::wallSeconds);
            headlineBase = pick(base.samples, &Sample::wallSeconds);
        }
        if (size.bytes == kSizes[2].bytes)
            stallOurs = pick(ours.samples, &Sample::longestStallSeconds);
    }
    if (!CdnBaseUrlResolver::instance().apiLastSuccess()) {
        std::fprintf(stderr, "the production path never reported its API base\n");
        return 1;
    }
    std::printf("\nbench took %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::printf("longest loop stall while AppNet takes a 16 MB answer: %.1f ms\n", medianOf(stallOurs) * 1e3);
    std::printf("AppNet.get 2 KB, production path: %.1f us/request\n", medianOf(headline) * 1e6);
    std::printf("ratio: %.3f\n", medianOf(headline) / medianOf(headlineBase));
    // Nothing may reach for this registry's plugins once it is gone.
    UserData::resetForTests();
    AppNet::resetForTests();
    CdnBaseUrlResolver::resetForTests();
    PluginRegistry::setGlobal(nullptr);
    return 0;
}
