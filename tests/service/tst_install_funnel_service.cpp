/*
 * Checks that the first-open and first-play steps are reported to the server at most once per
 * start of the app, and not again once the server has accepted them. Two memories work together
 * here: the service instance remembers what it has tried in this process, and a stored flag
 * remembers what was accepted. resetForTests drops the first and leaves the second, which is how
 * the tests imitate a restart. The fake server decides between acceptance and refusal, and the
 * tests then read the request count and the flags.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/preferences_store.h"
#include "service/install_funnel_service.h"
#include "utils/guarded_context.h"

#include <QtTest>

#include <memory>

namespace {
const std::string kInstallFunnelRoute = "/api/podcast-management/cdn-probe/funnel";

// Preferences open, the probe base on the fake backend, the package information at 1.0.0 build 1, and a fresh
// funnel service as at a start of the app.
struct InstallFunnelServiceFixture {
    TestEnv env;
    FakeBackend server;
    // Takes the place of the environment's registry while a test runs. The global registry is kept
    // as a pointer to it, so it has to be taken out again before this member goes.
    PluginRegistry packageOnly;

    InstallFunnelServiceFixture() {
        if (!server.start())
            qFatal("fake backend did not start");
        // The preferences are opened while the environment's registry is still the global one.
        // After the swap below there would be no preferences plugin to open them with.
        awaitTask(UserData::getInstance());
        awaitTask(
            UserData::instance().setStringValue(PrefKeys::cdnProbeBaseUrl, QString::fromStdString(server.baseUrl())));
        // Only the package information: the preferences stay open on the environment's store.
        packageOnly.registerPlugin(QStringLiteral("FakePackageInfo"), std::make_unique<FakePackageInfo>());
        PluginRegistry::setGlobal(&packageOnly);
        // Comes last, so the fresh instance starts with the base address and the package
        // information in place.
        InstallFunnelService::resetForTests();
    }
    ~InstallFunnelServiceFixture() {
        // Runs before packageOnly is destroyed, so the global pointer does not outlive its target.
        PluginRegistry::setGlobal(&env.registry());
        InstallFunnelService::resetForTests();
    }
    void answerWith(int status) {
        // Without this, the status set earlier in the same test could still answer the next
        // request.
        server.clearFaults();
        FakeFault fault;
        fault.status = status;
        fault.body = "{}";
        server.fault("POST", kInstallFunnelRoute, fault);
    }
    std::size_t sent() const { return server.count("POST", kInstallFunnelRoute); }
    // Reads the store directly to tell a flag that was never written from one written as false.
    std::optional<bool> stored(const QString &key) { return UserData::store()->getBool(key); }
};
} // namespace

class TestInstallFunnelService : public QObject {
    Q_OBJECT
private slots:
    // Both steps are tried with acceptance and refusal. The 204 row shows that success is not tied
    // to the status 200.
    void oneRequestPerProcessWithTheStepInTheQuery_data() {
        QTest::addColumn<bool>("firstPlay");
        QTest::addColumn<int>("status");
        QTest::newRow("open, accepted") << false << 200;
        QTest::newRow("open, refused") << false << 500;
        QTest::newRow("play, accepted") << true << 204;
        QTest::newRow("play, refused") << true << 500;
    }
    void oneRequestPerProcessWithTheStepInTheQuery() {
        QFETCH(bool, firstPlay);
        QFETCH(int, status);
        InstallFunnelServiceFixture f;
        f.answerWith(status);
        // Fetches the instance anew on each call, as a caller in the app would, and returns the
        // task unawaited so that two can overlap.
        auto report = [&] {
            auto &service = InstallFunnelService::instance();
            return firstPlay ? service.reportFirstPlayIfNeeded() : service.reportFirstOpenIfNeeded();
        };
        // Two at once, then one more after both: still one request.
        auto first = report();
        auto second = report();
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        awaitTask(report());
        QCOMPARE(f.sent(), std::size_t(1));
        const FakeRequest request = f.server.requests().back();
        // The whole report travels in the query string.
        QCOMPARE(request.body, std::string());
        // A list of pairs fixes the order of the parameters and rules out additional ones. The
        // version is joined to the build number with a plus sign: 1.0.0 and 1 give "1.0.0+1".
        const std::vector<std::pair<std::string, std::string>> query = {
            {"step", firstPlay ? "AppFirstPlay" : "AppFirstOpen"}, {"appType", "0"}, {"appVersion", "1.0.0+1"}};
        QCOMPARE(request.queryItems(), query);

        const QString key = firstPlay ? PrefKeys::funnelFirstPlayReported : PrefKeys::funnelFirstOpenReported;
        const QString other = firstPlay ? PrefKeys::funnelFirstOpenReported : PrefKeys::funnelFirstPlayReported;
        // With 200 or 204 the flag is true. With 500 it stays unwritten, so the next start can try
        // again.
        QCOMPARE(f.stored(key), status < 300 ? std::optional<bool>(true) : std::optional<bool>());
        // Reporting one step must not mark the other as done.
        QCOMPARE(f.stored(other), std::optional<bool>());
    }

    // The next start of the app is a fresh instance: a step the server refused goes out again, an accepted one
    // never does.
    void nextStartSendsOnlyWhatWasRefused_data() {
        // Three starts with a refusal each send three requests. With an acceptance the first start
        // sends one and the stored flag stops the other two.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sentAfterThreeStarts");
        QTest::newRow("500 every time") << 500 << 3;
        QTest::newRow("200 at once") << 200 << 1;
    }
    void nextStartSendsOnlyWhatWasRefused() {
        QFETCH(int, status);
        QFETCH(int, sentAfterThreeStarts);
        InstallFunnelServiceFixture f;
        f.answerWith(status);
        for (int start = 0; start < 3; ++start) {
            InstallFunnelService::resetForTests();
            awaitTask(InstallFunnelService::instance().reportFirstOpenIfNeeded());
            // A second call within the same start adds nothing, even after a refusal; otherwise
            // the row with 500 would count 6 instead of 3.
            awaitTask(InstallFunnelService::instance().reportFirstOpenIfNeeded());
        }
        QCOMPARE(f.sent(), std::size_t(sentAfterThreeStarts));
    }

    void refusedThenAcceptedOnTheNextStart() {
        InstallFunnelServiceFixture f;
        f.answerWith(500);
        awaitTask(InstallFunnelService::instance().reportFirstOpenIfNeeded());
        QCOMPARE(f.stored(PrefKeys::funnelFirstOpenReported), std::optional<bool>());
        f.answerWith(200);
        // The new instance has forgotten the first attempt, and no flag was stored, so the step
        // goes out again.
        InstallFunnelService::resetForTests();
        awaitTask(InstallFunnelService::instance().reportFirstOpenIfNeeded());
        QCOMPARE(f.stored(PrefKeys::funnelFirstOpenReported), std::optional<bool>(true));
        InstallFunnelService::resetForTests();
        awaitTask(InstallFunnelService::instance().reportFirstOpenIfNeeded());
        // One refused request and one accepted; the third start sends none.
        QCOMPARE(f.sent(), std::size_t(2));
    }

    void unreadablePackageSendsAnEmptyVersion() {
        InstallFunnelServiceFixture f;
        f.answerWith(200);
        auto *info = qobject_cast<FakePackageInfo *>(f.packageOnly.plugin(QStringLiteral("FakePackageInfo")));
        // Leaves the test if the plugin is of another type, before the pointer is used.
        QVERIFY(info);
        info->failing = true;
        awaitTask(InstallFunnelService::instance().reportFirstOpenIfNeeded());
        QCOMPARE(f.sent(), std::size_t(1));
        // A version that can't be read does not hold the report back; the parameter is sent empty.
        QCOMPARE(f.server.requests().back().queryParam("appVersion"), std::string());
    }

    void unreachableServerLeavesOnlyALogLine() {
        InstallFunnelServiceFixture f;
        // Replaces the base address set by the fixture with a port that refuses connections, so
        // the failure happens before any HTTP status exists.
        awaitTask(UserData::instance().setStringValue(
            PrefKeys::cdnProbeBaseUrl, QStringLiteral("http://127.0.0.1:%1").arg(FakeBackend::refusedPort())));
        // Drops the lines written during setup, so the count below belongs to this report.
        f.env.clearLog();
        awaitTask(InstallFunnelService::instance().reportFirstOpenIfNeeded());
        QCOMPARE(f.stored(PrefKeys::funnelFirstOpenReported), std::optional<bool>());
        QCOMPARE(f.env.logLinesContaining(QStringLiteral("CdnProbeRepository.sendFunnelEvent failed: ")).size(), 1);
        // The user sees nothing of the failure.
        QCOMPARE(f.env.toasts().texts, QStringList());
    }
};

QY_TEST_MAIN(TestInstallFunnelService)
#include "tst_install_funnel_service.moc"
