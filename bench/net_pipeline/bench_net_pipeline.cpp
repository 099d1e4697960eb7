// Requests per second of AppNet.get against a loopback server answering 2 KB of JSON, beside a
// bare QNetworkAccessManager loop that sends the same requests and parses the same answers.
#include "fake_backend.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "utils/log_utils.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cstdio>

namespace {
std::string twoKilobytesOfJson() {
    qy::ordered_json items = qy::ordered_json::array();
    while (items.dump().size() < 2000)
        items.push_back(
            {{"id", "3fa85f64-5717-4562-b3fc-2c963f66afa6"}, {"name", "海岛夜话 第12期"}, {"duration", 1834}});
    return qy::ordered_json{{"items", items}, {"totalCount", items.size()}}.dump();
}

QCoro::Task<double> pipelineRate(int count) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const NetResult result = co_await AppNet::instance().get(QStringLiteral("/api/bench"));
        if (result.isFailure())
            throw std::runtime_error("pipeline request failed");
    }
    co_return count * 1000.0 / double(timer.elapsed());
}

QCoro::Task<double> bareRate(QNetworkAccessManager &manager, const QUrl &url, int count) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(url);
        request.setRawHeader("Accept-Language", "zh-Hans");
        QNetworkReply *reply = manager.get(request);
        co_await qCoro(reply).waitForFinished();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError || qy::ordered_json::parse(body.toStdString()).empty())
            throw std::runtime_error("bare request failed");
    }
    co_return count * 1000.0 / double(timer.elapsed());
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, atoi(argv[1])) : 3000;
    TestEnv env;
    FakeBackend server;
    if (!server.start())
        return 1;
    server.routeJson("GET", "/api/bench", twoKilobytesOfJson());
    awaitTask(UserData::getInstance());
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
    debugPrintFunction() = nullptr;

    QNetworkAccessManager manager;
    const QUrl url(QString::fromStdString(server.baseUrl() + "/api/bench"));
    // Warm up both paths (connections, caches), then alternate rounds and keep the best of each.
    awaitTask(pipelineRate(200), 60000);
    awaitTask(bareRate(manager, url, 200), 60000);
    double pipeline = 0, bare = 0;
    for (int round = 0; round < 3; ++round) {
        pipeline = std::max(pipeline, awaitTask(pipelineRate(count), 120000));
        bare = std::max(bare, awaitTask(bareRate(manager, url, count), 120000));
    }
    std::printf("AppNet.get: %.0f req/s, bare QNetworkAccessManager: %.0f req/s, pipeline cost %.1f%%\n", pipeline,
                bare, (bare / pipeline - 1.0) * 100.0);
    return 0;
}
