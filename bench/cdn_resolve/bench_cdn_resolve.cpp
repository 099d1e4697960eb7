// Time of one media URL resolution: every picture and media URL the UI shows goes through the resolver.
// A configuration of 7 types x 5 candidates; each kind of URL is measured on its own (a relative URL with
// its type, a full URL on a candidate, mostly not the chosen one so it is rewritten, and a full URL on a
// foreign host), in three states: plain, with a host verdict present (no shortcut past the verdict walk),
// and with leads recorded below the first candidate of every type. Rounds rotate the order of the kinds;
// every figure is the median over the rounds.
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
#include <cstdlib>
#include <optional>
#include <string>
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

enum class Kind { relative, onCandidate, foreign };
constexpr Kind kKinds[] = {Kind::relative, Kind::onCandidate, Kind::foreign};
const char *kindName(Kind kind) {
    switch (kind) {
    case Kind::relative:
        return "relative URL";
    case Kind::onCandidate:
        return "full URL on a candidate";
    case Kind::foreign:
        return "foreign full URL";
    }
    return "";
}

std::vector<Request> requestsOf(Kind kind) {
    std::vector<Request> requests;
    for (int i = 0; i < 1000; ++i) {
        const int type = 1 + i % 7;
        const QString path = QStringLiteral("/podcast/%1/episode-%2.mp3?sign=ab%3").arg(i % 97).arg(i).arg(i % 13);
        switch (kind) {
        case Kind::relative:
            requests.push_back({std::nullopt, type, path});
            break;
        case Kind::onCandidate:
            requests.push_back({candidate(type, i % 5) + path, std::nullopt, std::nullopt});
            break;
        case Kind::foreign:
            requests.push_back(
                {QStringLiteral("https://img.other-site.example.org/u/%1.jpg").arg(i), std::nullopt, std::nullopt});
            break;
        }
    }
    return requests;
}

qsizetype sink = 0; // keeps the work from being optimised away

// Nanoseconds per resolution over a few passes of the requests.
double timeOnce(const std::vector<Request> &requests) {
    auto &resolver = CdnBaseUrlResolver::instance();
    constexpr int passes = 40;
    QElapsedTimer timer;
    timer.start();
    for (int pass = 0; pass < passes; ++pass) {
        for (const Request &request : requests)
            sink += resolver.resolve(request.fullUrl, request.type, request.url).value_or(QString()).size();
    }
    return double(timer.nsecsElapsed()) / (double(passes) * double(requests.size()));
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figure {
    std::string label;
    double nanoseconds;
};

// One median per kind in the resolver's current state.
void measure(const char *state, int rounds, std::vector<Figure> &figures) {
    std::vector<std::vector<Request>> requests;
    for (Kind kind : kKinds)
        requests.push_back(requestsOf(kind));
    for (const auto &kindRequests : requests)
        timeOnce(kindRequests); // warm-up: host-key memo, allocator
    std::vector<std::vector<double>> samples(requests.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const std::size_t kind = (i + std::size_t(round)) % requests.size();
            samples[kind].push_back(timeOnce(requests[kind]));
        }
    }
    for (std::size_t kind = 0; kind < requests.size(); ++kind)
        figures.push_back({std::string(kindName(kKinds[kind])) + ", " + state, medianOf(samples[kind])});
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

    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1]) | 1) : 15;
    std::vector<Figure> figures;
    measure("plain", rounds, figures);

    resolver.reportApiFailure(QStringLiteral("https://api2.example.com"));
    measure("with a host verdict", rounds, figures);

    for (int type = 1; type <= 7; ++type)
        resolver.reportSuccess(CdnBaseUrlType::fromOrdinal(type), candidate(type, 2));
    measure("with verdict and leads", rounds, figures);

    double slowest = 0;
    std::printf("medians of %d rounds; target: the slowest kind at 1000000 resolutions/s or more (checksum %lld)\n",
                rounds, static_cast<long long>(sink));
    for (const Figure &figure : figures) {
        std::printf("%s: %.0f ns\n", figure.label.c_str(), figure.nanoseconds);
        slowest = std::max(slowest, figure.nanoseconds);
    }
    std::printf("slowest kind: %.0f resolutions/s\n", 1e9 / slowest);
    return 0;
}
