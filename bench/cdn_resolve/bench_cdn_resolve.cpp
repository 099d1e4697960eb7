// Media URL resolutions per second: every picture and media URL the UI shows goes through the resolver.
// A configuration of 7 types x 5 candidates, and a mix of relative URLs, full URLs on a candidate and full URLs
// on foreign hosts. Measured plain, with host verdicts present (no shortcut past the verdict walk), and with
// leads recorded below the first candidate of every type.
#include "fake_backend.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/preferences_store.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/log_utils.h"

#include <QElapsedTimer>

#include "json/json.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {
struct Request {
    std::optional<QString> fullUrl;
    std::optional<qint64> type;
    std::optional<QString> url;
};

QString candidate(int type, int rank) {
    return QStringLiteral("https://cdn%1-t%2.example.com/media/v%2").arg(rank).arg(type);
}

QString configText() {
    qy::ordered_json json = {{"configVersion", "bench"}, {"groups", qy::ordered_json::array()}};
    for (int type = 1; type <= 7; ++type) {
        qy::ordered_json candidates = qy::ordered_json::array();
        for (int rank = 0; rank < 5; ++rank)
            candidates.push_back(candidate(type, rank).toStdString());
        json["groups"].push_back({{"baseUrlType", type}, {"candidates", candidates}});
    }
    json["apiHosts"] = {"https://api1.example.com", "https://api2.example.com"};
    return QString::fromStdString(json.dump());
}

// One third each: relative, on a candidate (mostly not the chosen one, so it is rewritten), foreign.
std::vector<Request> requestMix() {
    std::vector<Request> requests;
    for (int i = 0; i < 3000; ++i) {
        const int type = 1 + i % 7;
        const QString path = QStringLiteral("/podcast/%1/episode-%2.mp3?sign=ab%3").arg(i % 97).arg(i).arg(i % 13);
        switch (i % 3) {
        case 0:
            requests.push_back({std::nullopt, type, path});
            break;
        case 1:
            requests.push_back({candidate(type, i % 5) + path, std::nullopt, std::nullopt});
            break;
        default:
            requests.push_back(
                {QStringLiteral("https://img.other-site.example.org/u/%1.jpg").arg(i), std::nullopt, std::nullopt});
            break;
        }
    }
    return requests;
}

double measure(const char *label, const std::vector<Request> &requests) {
    auto &resolver = CdnBaseUrlResolver::instance();
    qsizetype sink = 0;
    // Warm-up: host-key memo, allocator.
    for (const Request &request : requests)
        sink += resolver.resolve(request.fullUrl, request.type, request.url).value_or(QString()).size();
    const int rounds = 400;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round) {
        for (const Request &request : requests)
            sink += resolver.resolve(request.fullUrl, request.type, request.url).value_or(QString()).size();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double perSecond = double(rounds) * double(requests.size()) / seconds;
    std::printf("%-28s %12.0f resolutions/s  (%.0f ns each, checksum %lld)\n", label, perSecond, 1e9 / perSecond,
                static_cast<long long>(sink));
    return perSecond;
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = nullptr; // keep the figures readable
    FakeBackend api;
    if (!api.start())
        return 1;
    api.routeJson("GET", "/api/podcast-management/cdn-baseurl/candidates", configText().toStdString());

    awaitTask(UserData::getInstance());
    awaitTask(UserData::store()->setString(PrefKeys::apiBaseUrl, QString::fromStdString(api.baseUrl())));
    awaitTask(UserData::store()->setString(PrefKeys::cdnBaseUrlConfigJson, configText()));
    auto &resolver = CdnBaseUrlResolver::instance();
    awaitTask(resolver.bootstrapFromCache());
    // One pass now, so the minute rule keeps the timed loops from starting another.
    awaitTask(resolver.refresh());
    if (!resolver.config())
        return 1;

    const std::vector<Request> requests = requestMix();
    const double plain = measure("plain", requests);

    resolver.reportApiFailure(QStringLiteral("https://api2.example.com"));
    const double withVerdicts = measure("with a host verdict", requests);

    for (int type = 1; type <= 7; ++type)
        resolver.reportSuccess(CdnBaseUrlType::fromOrdinal(type), candidate(type, 2));
    const double withLeads = measure("with verdict and leads", requests);

    const double worst = std::min({plain, withVerdicts, withLeads});
    std::printf("slowest: %.0f resolutions/s (target 1000000): %s\n", worst, worst >= 1e6 ? "met" : "MISSED");
    return 0;
}
