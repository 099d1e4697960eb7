// Time per request of AppNet.get against a loopback server answering 2 KB of JSON, beside a bare
// QNetworkAccessManager that sends the same requests and decodes the same answers. AppNet is measured on
// two paths: with a stored "apiBaseUrl" override, and on the production path, where the resolver chooses
// the API base from a cached candidate configuration and the real connectivity plugin answers the
// interceptor. Every round awaits its requests in a real event loop; rounds alternate the order of the
// sides (A B C, C B A, ...), and the figures are medians over the rounds.
#include "bench_support.h"
#include "fake_backend.h"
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
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {
std::string twoKilobytesOfJson() {
    qy::ordered_json items = qy::ordered_json::array();
    while (items.dump().size() < 2000)
        items.push_back(
            {{"id", "3fa85f64-5717-4562-b3fc-2c963f66afa6"}, {"name", "海岛夜话 第12期"}, {"duration", 1834}});
    return qy::ordered_json{{"items", items}, {"totalCount", items.size()}}.dump();
}

// Microseconds per request over count requests.
QCoro::Task<double> pipelineRound(int count) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const NetResult result = co_await AppNet::instance().get(QStringLiteral("/api/bench"));
        if (result.isFailure())
            throw std::runtime_error("pipeline request failed: " + result.failure().message->toStdString());
    }
    co_return double(timer.nsecsElapsed()) / 1000.0 / count;
}

QCoro::Task<double> bareRound(QNetworkAccessManager &manager, QUrl url, int count) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(url);
        request.setRawHeader("Accept-Language", "zh-Hans");
        QNetworkReply *reply = manager.get(request);
        co_await qCoro(reply).waitForFinished();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError || qy::parseJson(body.toStdString()).empty())
            throw std::runtime_error("bare request failed");
    }
    co_return double(timer.nsecsElapsed()) / 1000.0 / count;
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
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(3, atoi(argv[2]) | 1) : 9;
    constexpr int kRoundTimeoutMs = 120000;

    TestEnv env; // a temporary home; its fake plugins are replaced below
    PluginRegistry registry;
    registerProductionPlugins(registry);
    PluginRegistry::setGlobal(&registry);
    UserData::resetForTests();
    AppNet::resetForTests();
    CdnBaseUrlResolver::resetForTests();

    FakeBackend server;
    if (!server.start())
        return 1;
    server.routeJson("GET", "/api/bench", twoKilobytesOfJson());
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
    const QUrl url(serverBase + QStringLiteral("/api/bench"));
    auto withOverride = [&](bool on) {
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, on ? serverBase : QString()));
    };
    const std::vector<std::function<double(int)>> sides = {
        [&](int n) { return runInEventLoop(bareRound(manager, url, n), kRoundTimeoutMs); },
        [&](int n) {
            withOverride(true);
            return runInEventLoop(pipelineRound(n), kRoundTimeoutMs);
        },
        [&](int n) {
            withOverride(false);
            return runInEventLoop(pipelineRound(n), kRoundTimeoutMs);
        },
    };
    const char *const names[] = {"bare QNetworkAccessManager", "AppNet.get, stored API base",
                                 "AppNet.get, resolver-chosen API base"};

    // Warm up every side (connections, caches), then alternate the order round by round.
    for (const auto &side : sides)
        side(200);
    std::vector<std::vector<double>> perRequestUs(sides.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const std::size_t side = round % 2 == 0 ? i : sides.size() - 1 - i;
            perRequestUs[side].push_back(sides[side](count));
        }
    }
    if (!CdnBaseUrlResolver::instance().apiLastSuccess()) {
        std::fprintf(stderr, "the production path never reported its API base\n");
        return 1;
    }

    std::printf("%d requests per side and round, %d rounds, medians\n", count, rounds);
    std::vector<double> medians;
    for (std::size_t side = 0; side < sides.size(); ++side) {
        medians.push_back(medianOf(perRequestUs[side]));
        std::printf("%s: %.1f us/request\n", names[side], medians.back());
    }
    std::printf("ratio stored API base: %.3f\n", medians[1] / medians[0]);
    std::printf("ratio: %.3f\n", medians[2] / medians[0]);
    // Nothing may reach for this registry's plugins once it is gone.
    UserData::resetForTests();
    AppNet::resetForTests();
    CdnBaseUrlResolver::resetForTests();
    PluginRegistry::setGlobal(nullptr);
    return 0;
}
