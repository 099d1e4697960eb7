#include "fake_backend.h"
#include "fake_plugins.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "net/cancel_token.h"
#include "net/state_helper.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/app_clock.h"

#include <QSignalSpy>
#include <QtTest>

using qy::ordered_json;

namespace {
const QString kNoConnection = QStringLiteral("网络未连接，请检查 Wi-Fi 或移动数据");
const QString kNetworkTrouble = QStringLiteral("网络异常，稍后再试");

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

// A test environment with the preferences open and the API override pointing at a fake backend.
struct NetFixture {
    TestEnv env;
    FakeBackend server;

    explicit NetFixture(bool withOverride = true) {
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        if (withOverride)
            awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        // 3 s retry pauses and 30 s time-outs pass a hundred times faster.
        AppClock::instance().setSpeedFactor(100);
    }
    AppNet &net() { return AppNet::instance(); }
    // The resolver starts from a cached configuration whose API hosts are the given bases.
    void bootResolverWithApiHosts(const QStringList &hosts) {
        ordered_json config = {
            {"configVersion", "v1"},
            {"groups", ordered_json::array({{{"baseUrlType", 4}, {"candidates", {"https://img.example"}}}})},
            {"apiHosts", ordered_json::array()}};
        for (const QString &host : hosts)
            config["apiHosts"].push_back(host.toStdString());
        awaitTask(UserData::instance().setStringValue(PrefKeys::cdnBaseUrlConfigJson, qs(config.dump())));
        awaitTask(CdnBaseUrlResolver::instance().bootstrapFromCache());
    }
    QStringList toasts() const { return const_cast<TestEnv &>(env).toasts().texts; }
};
} // namespace

class TestAppNet : public QObject {
    Q_OBJECT
private slots:
    void composesRequestUrls_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::newRow("leading slash") << "https://h/api"
                                       << "/x/y"
                                       << "https://h/api/x/y";
        QTest::newRow("no leading slash gets one") << "https://h/api"
                                                   << "x"
                                                   << "https://h/api/x";
        QTest::newRow("query appended unchanged") << "https://h/api"
                                                  << "?a=1&b=2"
                                                  << "https://h/api?a=1&b=2";
        QTest::newRow("absolute https unchanged") << "https://h"
                                                  << "https://other/p?q"
                                                  << "https://other/p?q";
        QTest::newRow("absolute http unchanged") << "https://h"
                                                 << "http://other"
                                                 << "http://other";
        QTest::newRow("scheme test is case-sensitive") << "https://h"
                                                       << "HTTPS://o/p"
                                                       << "https://h/HTTPS://o/p";
        QTest::newRow("base is never trimmed") << "https://h/"
                                               << "x"
                                               << "https://h//x";
    }
    void composesRequestUrls() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, url);
        QCOMPARE(AppNet::_composeRequestUrl(base, path), url);
    }

    void refusedPortIsTriedTwiceWithPausesAndToastedOnce() {
        NetFixture f;
        const QString url = QStringLiteral("http://127.0.0.1:%1/api/x").arg(FakeBackend::refusedPort());
        // Slower than the other cases: the upper bound below must hold on a loaded machine too.
        AppClock::instance().setSpeedFactor(10);
        const qint64 start = AppClock::instance().monotonicMs();
        const NetResult result = awaitTask(f.net().get(url));
        const qint64 spent = AppClock::instance().monotonicMs() - start;
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().status, false);
        QVERIFY(result.failure().message.has_value() && !result.failure().message->isEmpty());
        // Two attempts, each followed by a 3 s pause.
        QVERIFY2(spent >= 6000 && spent < 9000, qPrintable(QString::number(spent)));
        QCOMPARE(f.toasts(), QStringList{kNoConnection});
    }

    void errorAnswersFailAtOnceWithTheirToast_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("toast");
        QTest::newRow("500 plain") << 500 << "{\"code\":1}"
                                   << "application/json" << kNetworkTrouble;
        QTest::newRow("server message") << 500 << "{\"error\":{\"message\":\"X\"}}"
                                        << "application/json"
                                        << "X";
        QTest::newRow("message not text") << 400 << "{\"error\":{\"message\":5}}"
                                          << "application/json" << kNetworkTrouble;
        QTest::newRow("no body") << 500 << ""
                                 << "application/json"
                                 << "请求失败：未知错误";
        QTest::newRow("text body") << 404 << "nope"
                                   << "text/plain" << kNetworkTrouble;
        QTest::newRow("malformed JSON error body") << 502 << "{oops"
                                                   << "application/json" << kNetworkTrouble;
    }
    void errorAnswersFailAtOnceWithTheirToast() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, contentType);
        QFETCH(QString, toast);
        NetFixture f;
        f.server.route("GET", "/api/fail", [&](const FakeRequest &) {
            return FakeResponse{status, body.toStdString(), contentType.toStdString(), {}};
        });
        const NetResult result = awaitTask(f.net().get("/api/fail"));
        QVERIFY(result.isFailure());
        QCOMPARE(f.server.count("GET", "/api/fail"), size_t(1));
        QCOMPARE(f.toasts(), QStringList{toast});
    }

    void successGivesTheDecodedBodyKeepingRealsAndKeyOrder() {
        NetFixture f;
        f.server.routeJson("GET", "/api/ok", R"({"z":1,"a":2.0,"list":[1,"x"]})");
        const NetResult result = awaitTask(f.net().get("/api/ok"));
        QVERIFY(!result.isFailure());
        const ordered_json &body = result.body();
        QCOMPARE(qs(body.begin().key()), QStringLiteral("z"));
        QVERIFY(body["a"].is_number_float());
        QVERIFY(body["z"].is_number_integer());
        QVERIFY(f.toasts().isEmpty());
    }

    void malformedJsonAnswerIsAClearFailure() {
        NetFixture f;
        f.server.route("GET", "/api/bad", [](const FakeRequest &) {
            return FakeResponse{200, "{\"a\":", "application/json", {}};
        });
        const NetResult result = awaitTask(f.net().get("/api/bad"));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().message->contains("malformed JSON"));
        QCOMPARE(f.server.count("GET", "/api/bad"), size_t(1));
        QCOMPARE(f.toasts(), QStringList{kNetworkTrouble});
    }

    void droppedBodyIsNotRetried() {
        NetFixture f;
        f.server.routeJson("GET", "/api/big", "{\"data\":\"" + std::string(20000, 'x') + "\"}");
        FakeFault drop;
        drop.dropAfterBytes = 100;
        f.server.fault("GET", "/api/big", drop);
        const NetResult result = awaitTask(f.net().get("/api/big"));
        QVERIFY(result.isFailure());
        QCOMPARE(f.server.count("GET", "/api/big"), size_t(1));
        QCOMPARE(f.toasts(), QStringList{kNetworkTrouble});
    }

    void receiveTimeoutFailsAtOnce() {
        NetFixture f;
        f.server.routeJson("GET", "/api/slow", "{}");
        FakeFault slow;
        slow.delayBeforeHeadersMs = 1500; // 150 s of app time, past the 30 s receive time-out
        f.server.fault("GET", "/api/slow", slow);
        const NetResult result = awaitTask(f.net().get("/api/slow"));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().message->contains("receiving"));
        QCOMPARE(f.server.count("GET", "/api/slow"), size_t(1));
        QCOMPARE(f.toasts(), QStringList{kNetworkTrouble});
    }

    void unauthorizedOpensLoginOnceUnlessMounted_data() {
        QTest::addColumn<bool>("loginMounted");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("pushes");
        QTest::addColumn<int>("toasts");
        QTest::newRow("pushes login") << false << false << 1 << 1;
        QTest::newRow("login already mounted") << true << false << 0 << 1;
        QTest::newRow("silent request") << false << true << 0 << 0;
    }
    void unauthorizedOpensLoginOnceUnlessMounted() {
        QFETCH(bool, loginMounted);
        QFETCH(bool, silent);
        QFETCH(int, pushes);
        QFETCH(int, toasts);
        NetFixture f;
        f.server.routeJson("GET", "/api/me", R"({"error":{"message":"请先登录"}})", 401);
        std::unique_ptr<StateEx> loginPage;
        if (loginMounted)
            loginPage = std::make_unique<StateEx>(PageType::loginPage);
        QSignalSpy spy(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        NetOptions options;
        if (silent)
            options.extra.insert(NetExtra::silentError, true);
        const NetResult result = awaitTask(f.net().get("/api/me", options));
        QVERIFY(result.isFailure());
        QCOMPARE(spy.size(), pushes);
        if (pushes)
            QCOMPARE(spy.first().first().toString(), QStringLiteral("/login/main"));
        QCOMPARE(f.toasts().size(), toasts);
        if (toasts)
            QCOMPARE(f.toasts().first(), QStringLiteral("请先登录"));
        QCOMPARE(f.server.count("GET", "/api/me"), size_t(1));
    }

    void defaultHeaders_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("intlKey");
        QTest::addColumn<bool>("clearTokenAfterCreation");
        QTest::addColumn<QString>("authorization"); // "<absent>" when not sent
        QTest::addColumn<QString>("language");
        QTest::newRow("no token") << ""
                                  << "" << false << "<absent>"
                                  << "zh_CN";
        QTest::newRow("stored token") << "t"
                                      << "" << false << "Bearer t"
                                      << "zh_CN";
        QTest::newRow("token cleared after creation") << "t"
                                                      << "" << true << ""
                                                      << "zh_CN";
        QTest::newRow("english") << ""
                                 << "en" << false << "<absent>"
                                 << "en";
    }
    void defaultHeaders() {
        QFETCH(QString, token);
        QFETCH(QString, intlKey);
        QFETCH(bool, clearTokenAfterCreation);
        QFETCH(QString, authorization);
        QFETCH(QString, language);
        NetFixture f;
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, token));
        awaitTask(UserData::instance().setStringValue(PrefKeys::intlKey, intlKey));
        AppNet::resetForTests();
        if (clearTokenAfterCreation)
            f.net().addTokenToHead(QString());
        f.server.routeJson("GET", "/api/h", "{}");
        QVERIFY(!awaitTask(f.net().get("/api/h")).isFailure());
        const FakeRequest request = f.server.requests().back();
        // The test server drops empty header values, so an emptied header is checked on the client.
        std::optional<QByteArray> configured;
        for (const auto &[name, value] : f.net().defaultHeaders()) {
            if (name == "Authorization")
                configured = value;
        }
        QCOMPARE(configured ? QString::fromUtf8(*configured) : QStringLiteral("<absent>"), authorization);
        QCOMPARE(qs(request.header("Authorization")), authorization == "<absent>" ? QString() : authorization);
        QCOMPARE(qs(request.header("Language")), language);
        QCOMPARE(qs(request.header("Accept-Language")), QStringLiteral("zh-Hans"));
        QCOMPARE(qs(request.header("X-Device-Id")), QString());
    }

    void callerHeadersAndBodiesGoOutAsGiven() {
        NetFixture f;
        f.server.routeJson("POST", "/api/echo", "{}");
        f.server.routeJson("GET", "/api/list", "{}");
        NetOptions options;
        options.headers.append({QByteArray("X-Device-Id"), QByteArray("dev-1")});
        ordered_json map = ordered_json::object();
        map["z"] = 1;
        map["a"] = 2.0;
        QVERIFY(!awaitTask(f.net().post("/api/echo", map, options)).isFailure());
        QVERIFY(!awaitTask(f.net().post("/api/echo", JsonText{"[1, 2]"})).isFailure());
        ordered_json params = ordered_json::object();
        params["SkipCount"] = 20;
        params["MaxResultCount"] = 10;
        params["keyword"] = "海 岛";
        QVERIFY(!awaitTask(f.net().get("/api/list", {}, params)).isFailure());

        const auto log = f.server.requests();
        QCOMPARE(log.size(), size_t(3));
        QCOMPARE(qs(log[0].body), QStringLiteral("{\"z\":1,\"a\":2.0}"));
        QVERIFY(qs(log[0].header("Content-Type")).startsWith("application/json"));
        QCOMPARE(qs(log[0].header("X-Device-Id")), QStringLiteral("dev-1"));
        QCOMPARE(qs(log[1].body), QStringLiteral("[1, 2]"));
        QVERIFY(qs(log[2].rawQuery).startsWith("SkipCount=20&MaxResultCount=10&keyword="));
        QCOMPARE(qs(log[2].queryParam("keyword")), QStringLiteral("海 岛"));
    }

    void uploadsAFileAsMultipart() {
        NetFixture f;
        f.server.routeJson("POST", "/api/podcast-management/resource/create-app-resource", R"({"id":"r1"})");
        const QString path = QDir(f.env.home()).filePath("shot.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PNGDATA");
        file.close();
        const NetResult result = awaitTask(f.net().postFile(path));
        QVERIFY(!result.isFailure());
        QCOMPARE(qs(result.body()["id"].get<std::string>()), QStringLiteral("r1"));
        const FakeRequest request = f.server.requests().back();
        QCOMPARE(request.parts.size(), size_t(1));
        QCOMPARE(qs(request.parts[0].name), QStringLiteral("file"));
        QCOMPARE(qs(request.parts[0].filename), QStringLiteral("shot.png"));
        QCOMPARE(qs(request.parts[0].contentType), QStringLiteral("*/*"));
        QCOMPARE(qs(request.parts[0].content), QStringLiteral("PNGDATA"));
    }

    void unreadableUploadIsLoggedAndThrown() {
        NetFixture f;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(f.net().postFile("/no/such/file.png")));
        QCOMPARE(f.env.logLinesStartingWith("ERROR: 文件上传失败: ").size(), 1);
        QVERIFY(f.server.requests().empty());
    }

    void offlineRequestNeverReachesTheNetwork() {
        NetFixture f;
        f.server.routeJson("GET", "/api/x", "{}");
        f.env.connectivity().setResults({ConnectivityResult::none});
        const qint64 start = AppClock::instance().monotonicMs();
        const NetResult result = awaitTask(f.net().get("/api/x"));
        QVERIFY(result.isFailure());
        QCOMPARE(*result.failure().message, QStringLiteral("网络不可用，请检查连接"));
        QVERIFY(!f.net().networkAvailable());
        QVERIFY(f.server.requests().empty());
        QVERIFY(AppClock::instance().monotonicMs() - start >= 6000);
        // Once per refused attempt, and once for the failed request.
        QCOMPARE(f.toasts(), (QStringList{kNoConnection, kNoConnection, kNoConnection}));

        f.env.connectivity().setResults({ConnectivityResult::wifi});
        QVERIFY(!awaitTask(f.net().get("/api/x")).isFailure());
        QVERIFY(f.net().networkAvailable());
    }

    void controlPlaneFailuresAreSilent() {
        NetFixture f;
        f.server.routeJson("GET", "/api/cfg", "{}", 503);
        NetOptions options;
        options.extra.insert(NetExtra::cdnControlPlane, true);
        QVERIFY(awaitTask(f.net().get("/api/cfg", options)).isFailure());
        f.env.connectivity().setResults({ConnectivityResult::none});
        QVERIFY(awaitTask(f.net().get("/api/cfg", options)).isFailure());
        QVERIFY(f.toasts().isEmpty());
    }

    void cancelledRequestFails() {
        NetFixture f;
        f.server.routeJson("POST", "/api/post", "{}");
        FakeFault slow;
        slow.delayBeforeHeadersMs = 200;
        f.server.fault("POST", "/api/post", slow);
        CancelToken token;
        QTimer::singleShot(20, &token, &CancelToken::cancel);
        const NetResult result = awaitTask(f.net().post("/api/post", ordered_json::object(), {}, &token));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().message->contains("cancel"));
    }

    void connectionErrorOnAResolverBaseFailsOverToTheNextApiHost() {
        NetFixture f(false);
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(FakeBackend::refusedPort());
        const QString live = qs(f.server.baseUrl());
        f.server.routeJson("GET", "/api/x", R"({"ok":true})");
        f.bootResolverWithApiHosts({dead, live});
        QCOMPARE(CdnBaseUrlResolver::instance().selectedApiBase(), std::optional<QString>(dead));

        const qint64 start = AppClock::instance().monotonicMs();
        const NetResult result = awaitTask(f.net().get("/api/x"));
        QVERIFY(!result.isFailure());
        QVERIFY(AppClock::instance().monotonicMs() - start >= 3000); // one pause after the failed attempt
        QCOMPARE(f.server.count("GET", "/api/x"), size_t(1));
        QCOMPARE(f.net().baseUrl(), live);
        QCOMPARE(CdnBaseUrlResolver::instance().selectedApiBase(), std::optional<QString>(live));
        // The working candidate was reported once, so the next success tells the resolver nothing new.
        QCOMPARE(f.net().lastReportedApiBase(), std::optional<QString>(live));
        QCOMPARE(CdnBaseUrlResolver::instance().apiLastSuccess(), std::optional<QString>(live));
        QVERIFY(f.toasts().isEmpty());
    }

    void resolverHearsNothingOfAbsoluteOverriddenOrOfflineRequests_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("absolute URL") << "absolute";
        QTest::newRow("stored override") << "override";
        QTest::newRow("offline") << "offline";
    }
    void resolverHearsNothingOfAbsoluteOverriddenOrOfflineRequests() {
        QFETCH(QString, mode);
        NetFixture f(false);
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(FakeBackend::refusedPort());
        const QString live = qs(f.server.baseUrl());
        f.server.routeJson("GET", "/api/x", "{}");
        f.bootResolverWithApiHosts({dead, live});

        if (mode == "absolute") {
            QVERIFY(awaitTask(f.net().get(dead + "/api/x")).isFailure());
            QVERIFY(!awaitTask(f.net().get(live + "/api/x")).isFailure());
        } else if (mode == "override") {
            awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, dead));
            QVERIFY(awaitTask(f.net().get("/api/x")).isFailure());
            awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, live));
            QVERIFY(!awaitTask(f.net().get("/api/x")).isFailure());
            awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString()));
        } else {
            f.env.connectivity().setResults({ConnectivityResult::none});
            QVERIFY(awaitTask(f.net().get("/api/x")).isFailure());
            f.env.connectivity().setResults({ConnectivityResult::wifi});
        }
        // The dead host was never marked and no success was reported.
        QCOMPARE(CdnBaseUrlResolver::instance().selectedApiBase(), std::optional<QString>(dead));
        QCOMPARE(f.net().lastReportedApiBase(), std::optional<QString>());
        QCOMPARE(CdnBaseUrlResolver::instance().apiLastSuccess(), std::optional<QString>());
    }

    void storedOverrideIsUsedForEveryRequest() {
        NetFixture f;
        f.server.routeJson("GET", "/api/a", "{}");
        QVERIFY(!awaitTask(f.net().get("/api/a")).isFailure());
        QCOMPARE(f.net().baseUrl(), qs(f.server.baseUrl()));
        QCOMPARE(f.net().lastReportedApiBase(), std::optional<QString>());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString()));
        f.net().applyApiBase();
        QCOMPARE(f.net().baseUrl(), QString::fromUtf8(BuildSettings::kProductionApiBase));
    }
};

QY_TEST_MAIN(TestAppNet)
#include "tst_app_net.moc"
