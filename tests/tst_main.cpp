/*
 * Runs the app's start-up in this process and checks what it leaves behind: the root view, the
 * log, the stored user data and the requests a local fake server received. A case builds its
 * TestEnv, then puts preferences, store factories or routes in place, and then calls startApp,
 * because start-up works with what it finds there. The clock, the user data, the network settings
 * and the cached version outlive a case, so init and cleanup bring part of that state back between
 * cases. Timing checks depend on the clock factor given to startApp: at factor 100, 300 ms of real
 * time are 30 s of app time.
 */
#include "fake_backend.h"
#include "fake_secret_service.h"
#include "sample_settings.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "engine_view.h"
#include "generated/build_settings.h"
#include "initialize/app_sdk_initialize.h"
#include "interfaces/package_info.h"
#include "main.h"
#include "net/app_net.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "service/audio_player_service.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "json/json.h"

namespace {
// Cases compare the list of lines with this prefix to a list holding just this one, so a second
// failure line breaks them as much as a changed text does.
const QString kVexoLine =
    QStringLiteral("Vexo service initialization failed: VexoException: unsupported platform: iOS/Android only");

// Starts the app as the engine does, and waits until start-up has either shown the root view
// or ended with an error.
void startApp(TestEnv &env, EngineView &view, double clockSpeed = 1000) {
    // Retry pauses and the delayed task pass quickly, so no case leaves work running into the next.
    AppClock::instance().setSpeedFactor(clockSpeed);
    // Start-up is not awaited here; it goes on while the wait below runs the event loop, and part
    // of it is still running when startApp returns.
    startDetached(appMain(&view));
    // The 5 s are real time, whatever the clock factor. A time-out returns from this helper and
    // not from the calling case, which is why callers check the root view again.
    QTRY_VERIFY_WITH_TIMEOUT(view.rootWidget() || !env.logLinesStartingWith("mainErr:").isEmpty(), 5000);
}

// Counts lines, not occurrences: a line holding the text twice adds 1. Cases use a count of 0 to
// show that a token did not reach the log.
int countContaining(const TestEnv &env, const QString &text) {
    int n = 0;
    for (const QString &line : env.logLines())
        n += line.contains(text) ? 1 : 0;
    return n;
}
} // namespace

// QtTest runs the private slots as cases; a slot ending in _data supplies the rows for the slot of
// the same name without the ending. init and cleanup run around each row, not once per function.
class TestMain : public QObject {
    Q_OBJECT
private slots:
    // The cached version belongs to the process, so a value left by an earlier case would make the
    // rows that expect an empty version fail.
    void init() { cachedAppVersion().clear(); }

    // Start-up leaves network work and the delayed task running; let them end before the next
    // case, so none of it reaches that case's server.
    void cleanup() {
        // Cases run at factors from 1 to 1000. At 1000 the 60 ms wait below spans 60 s of app
        // time, twice the delayed task's 30 s. The case's own environment, view and server are
        // already destroyed by now.
        AppClock::instance().setSpeedFactor(1000);
        QTest::qWait(60);
        // A refresh may still be running after the fixed wait, so this polls for its end. The
        // clock is reset afterwards, so that the refresh's pauses still pass at the high speed.
        QVERIFY(QTest::qWaitFor([] { return !CdnBaseUrlResolver::instance().isRefreshing(); }, 5000));
        AppClock::instance().reset();
    }

    // The plain start: the case stores no preferences, so the base address must be the production
    // one. The failed Vexo step leaves its one log line and does not end start-up.
    void startsAndShowsRootViewWhenOnlyTheProxyFails() {
        TestEnv env;
        EngineView view;
        startApp(env, view);
        QVERIFY(view.rootWidget());
        QCOMPARE(view.rootWidget()->objectName(), QStringLiteral("TavroApp"));
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
        QCOMPARE(env.logLinesStartingWith("Vexo service initialization failed: "), QStringList{kVexoLine});
        QVERIFY(UserData::instance().isOpen());
        QCOMPARE(AppNet::instance().baseUrl(), QString::fromUtf8(BuildSettings::kProductionApiBase));
    }

    // A damaged or unusable preferences or secret file costs what it stored, never the start of the app.
    void damagedStoresStillShowTheRootView_data() {
        QTest::addColumn<bool>("secretFile");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("folderInItsPlace");
        // JSON cut off inside a key, after a complete token value. The piece "plain-torn" is what
        // the test later looks for in the log.
        const QByteArray torn("{\"id\":\"u1\",\"token\":\"eyJ-plain-torn-token\",\"nick");
        // Six kinds of damage for each of the two files give 12 rows, with the file's name in the
        // row name to keep the rows apart.
        for (const bool secretFile : {false, true}) {
            const char *file = secretFile ? "secret file" : "preferences";
            QTest::addRow("%s: torn write still holding a token", file) << secretFile << torn << false;
            QTest::addRow("%s: an array", file) << secretFile << QByteArray("[]") << false;
            QTest::addRow("%s: random bytes", file)
                << secretFile << QByteArray::fromHex("8fa384fe5bbf9c9235fc") << false;
            QTest::addRow("%s: empty", file) << secretFile << QByteArray() << false;
            // Valid JSON by its grammar, but 1e400 does not fit a double, whose largest value is
            // about 1.8e308.
            QTest::addRow("%s: number beyond range", file) << secretFile << QByteArray("{\"a\": 1e400}") << false;
            // The content is as empty as in the "empty" row; the last column alone makes the
            // difference, and nothing is written.
            QTest::addRow("%s: a folder in the file's place", file) << secretFile << QByteArray() << true;
        }
    }
    void damagedStoresStillShowTheRootView() {
        QFETCH(bool, secretFile);
        QFETCH(QByteArray, content);
        QFETCH(bool, folderInItsPlace);
        TestEnv env;
        // Both paths come from the environment itself, so the damage lands where the app's own
        // stores will look.
        const QString path =
            secretFile
                ? qobject_cast<SecureStoragePlugin *>(env.registry().plugin("SecureStoragePlugin"))->fallbackFile()
                : env.preferencesFilePath();
        // For the folder row this makes a directory at the file's own path, so it cannot be opened
        // as a file. For the other rows it makes just the parent directory.
        QVERIFY(QDir().mkpath(folderInItsPlace ? path : QFileInfo(path).absolutePath()));
        if (!folderInItsPlace) {
            // The file object ends with this block, which closes and flushes it before start-up
            // reads the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
        EngineView view;
        startApp(env, view);
        QVERIFY(view.rootWidget());
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
        QCOMPARE(env.logLinesStartingWith("Vexo service initialization failed: "), QStringList{kVexoLine});
        // The damage has to be reported once, with the quoted path, so that a lost setting can be
        // traced to its file.
        QCOMPARE(countContaining(env, (secretFile ? "secret file \"" : "preferences file \"") + path + "\""), 1);
        // This matters for the torn rows: a report that quoted the damaged content would put the
        // token into the log.
        QCOMPARE(countContaining(env, "plain-torn"), 0);
    }

    // With the service refusing, the token has to come from the fallback file, and the user stays
    // signed in.
    void refusingSecretServiceStillShowsTheRootViewSignedIn() {
        TestEnv env;
        auto state = std::make_shared<FakeSecretServiceState>();
        state->refusing = true;
        // The factory is set before the first request for the plugin below. The lambda holds its
        // own share of the state, so the state lives as long as the factory does.
        env.setStoreFactories(nullptr, [state] { return FakeSecretService::plugin(state); });
        {
            // Plays a previous run that stored its token in the file. A second plugin limited to
            // the file writes to the same path, and the block destroys it before the app starts.
            auto *secrets = qobject_cast<SecureStoragePlugin *>(env.registry().plugin("SecureStoragePlugin"));
            SecureStoragePlugin earlierRun(SecureStoragePlugin::Backend::fileOnly, secrets->fallbackFile());
            QVERIFY(awaitTask(earlierRun.write(PrefKeys::token, QStringLiteral("eyJ-kept-token"))));
        }
        EngineView view;
        startApp(env, view);
        QVERIFY(view.rootWidget());
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QStringLiteral("eyJ-kept-token"));
        // One line however often the store is used during start-up; the next check makes sure that
        // no line carries the token itself.
        QCOMPARE(env.logLinesStartingWith("the secret service refused").size(), 1);
        QCOMPARE(countContaining(env, "eyJ-kept-token"), 0);
    }

    // A secret service may be slow to answer, or be started by the bus only then: the root view does not wait for
    // the token, and no request of the app goes out before it is known, so the first one carries it.
    void theRootViewDoesNotWaitForTheSecretService() {
        TestEnv env;
        FakeBackend server;
        QVERIFY(server.start());
        // Points the app at the local server, whose request count is the evidence in this case.
        QVERIFY(env.writePreferencesFile(
            QByteArray::fromStdString(qy::ordered_json{{"apiBaseUrl", server.baseUrl()}}.dump())));
        auto state = std::make_shared<FakeSecretServiceState>();
        state->secrets.insert(PrefKeys::token, QStringLiteral("eyJ-slow-token"));
        // Holds the token read open until the test resolves it, which gives a service as slow as
        // the case needs.
        state->slowRead = std::make_shared<OneShot<>>();
        env.setStoreFactories(nullptr, [state] { return FakeSecretService::plugin(state); });
        EngineView view;
        startApp(env, view);
        QVERIFY(view.rootWidget());
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
        // Shows that the root view really came first: the read is still open and the token reads
        // as empty.
        QVERIFY(UserData::instance().isReadingToken());
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QString());
        const std::string candidates = "/api/podcast-management/cdn-baseurl/candidates";
        // At factor 1000 these 300 ms are 300 s of app time, so the delayed task's 30 s have
        // passed too and its fetch would be counted here.
        QTest::qWait(300);
        QCOMPARE(server.count("GET", candidates), std::size_t(0));

        state->slowRead->resolve({});
        QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", candidates) > 0, 5000);
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QStringLiteral("eyJ-slow-token"));
        // A local copy keeps the iterator valid while the server goes on receiving. The wait above
        // saw at least one matching request, so the search finds one.
        const std::vector<FakeRequest> requests = server.requests();
        const auto first = std::find_if(requests.begin(), requests.end(),
                                        [&](const FakeRequest &request) { return request.path == candidates; });
        QCOMPARE(first->header("Authorization"), std::string("Bearer eyJ-slow-token"));
    }

    // An error from the audio engine ends start-up, unlike the Vexo failure, so no root view may
    // appear.
    void failingEngineEndsStartUpWithOneErrorLine() {
        TestEnv env;
        AudioPlayerService::setCreationErrorForTests(QStringLiteral("no audio output available"));
        // The forced error is static and would reach the next cases. The guard clears it even when
        // a failed check returns early.
        const auto restore = qScopeGuard([] { AudioPlayerService::setCreationErrorForTests(QString()); });
        EngineView view;
        startApp(env, view);
        // Leaves 50 s of app time in which a second error line or a late root view could still
        // turn up.
        QTest::qWait(50);
        QCOMPARE(env.logLinesStartingWith("mainErr:"), QStringList{"mainErr:no audio output available"});
        QVERIFY(!view.rootWidget());
        // The steps after the engine's did not run.
        QCOMPARE(countContaining(env, "Vexo service initialization failed"), 0);
    }

    // Start-up fetches the candidate configuration only when none is cached; with a cached one
    // the first fetch is the delayed task's, 30 seconds later.
    void candidatesAreFetchedAtStartUpOnlyWithoutACachedConfiguration_data() {
        QTest::addColumn<bool>("cached");
        QTest::newRow("none cached") << false;
        QTest::newRow("cached") << true;
    }
    void candidatesAreFetchedAtStartUpOnlyWithoutACachedConfiguration() {
        QFETCH(bool, cached);
        TestEnv env;
        FakeBackend server;
        QVERIFY(server.start());
        // Atomic because the route's handler may run on another thread than the test.
        std::atomic<int> fetches{0};
        server.route("GET", "/api/podcast-management/cdn-baseurl/candidates", [&](const FakeRequest &) {
            ++fetches;
            return FakeResponse{404, "{}", "application/json", {}};
        });
        // The cached configuration is stored as text inside the preferences, so it is dumped once
        // by itself and once more with the whole file.
        qy::ordered_json prefs{{"apiBaseUrl", server.baseUrl()}};
        if (cached)
            prefs["cdn_baseurl_config_json"] =
                qy::ordered_json{{"configVersion", "v1"},
                                 {"groups", qy::ordered_json::array()},
                                 {"apiHosts", qy::ordered_json::array({server.baseUrl()})}}
                    .dump();
        QVERIFY(env.writePreferencesFile(QByteArray::fromStdString(prefs.dump())));
        EngineView view;
        // Read before start-up begins, so a delay measured from here cannot come out shorter than
        // the task's own.
        const qint64 start = AppClock::instance().monotonicMs();
        startApp(env, view, 10); // the delayed task comes 3 s later
        QVERIFY(view.rootWidget());
        if (cached) {
            // 500 ms at factor 10 are 5 s of app time, well before the delayed task. The other
            // branch allows up to 15 s, also short of the 30 s, so a fetch there is start-up's
            // own.
            QTest::qWait(500);
            QCOMPARE(fetches.load(), 0);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(fetches.load() > 0, 1500);
        }
        // On a very slow machine the delayed task could already have run, and the checks above
        // would prove nothing; the case then fails with that reason.
        QVERIFY2(AppClock::instance().monotonicMs() - start < 30000, "too slow to tell start-up from the delayed task");
        // The route answers: the delayed task's refresh reaches it.
        const int before = fetches.load();
        QTRY_VERIFY_WITH_TIMEOUT(fetches.load() > before, 10000);
        QVERIFY(AppClock::instance().monotonicMs() - start >= 30000);
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
    }

    void apiOverrideAfterEnvironmentPreparation_data() {
        QTest::addColumn<QString>("storedOverride");
        QTest::addColumn<bool>("withMarkerForThisBuild");
        QTest::addColumn<QString>("expectedBase");
        const QString production = QString::fromUtf8(BuildSettings::kProductionApiBase);
        QTest::newRow("none") << QString() << false << production;
        QTest::newRow("staging without marker is removed")
            << QStringLiteral("https://api.staging.invalid") << false << production;
        // The marker is what separates this row from the one before: the same override, opposite
        // outcomes.
        QTest::newRow("staging with this build's marker stays")
            << QStringLiteral("https://api.staging.invalid") << true << QStringLiteral("https://api.staging.invalid");
        QTest::newRow("non-staging override stays")
            << QStringLiteral("https://api.mirror.example") << false << QStringLiteral("https://api.mirror.example");
    }
    void apiOverrideAfterEnvironmentPreparation() {
        QFETCH(QString, storedOverride);
        QFETCH(bool, withMarkerForThisBuild);
        QFETCH(QString, expectedBase);
        TestEnv env;
        qy::ordered_json prefs = qy::ordered_json::object();
        if (!storedOverride.isEmpty())
            prefs["apiBaseUrl"] = storedOverride.toStdString();
        if (withMarkerForThisBuild) {
            // The marker names the version, build number, update time and override together. It is
            // built from the package info the app itself gets, so the two agree.
            const PackageInfo info = env.registry().get<IPackageInfo>().packageInfo();
            prefs["intentional_staging_api_override"] =
                qy::ordered_json::array({info.version.toStdString(), info.buildNumber.toStdString(),
                                         info.updateTime.toUTC().toString(Qt::ISODateWithMs).toStdString(),
                                         storedOverride.toStdString()})
                    .dump();
        }
        // One staging and one ordinary address, then a configuration with one host of each kind,
        // show that the clean-up picks by address and does not empty the whole store.
        prefs["shareBaseUrl"] = "https://share.staging.invalid";
        prefs["webAppUrl"] = "https://web.example";
        prefs["cdn_baseurl_config_json"] =
            R"({"configVersion":"1","apiHosts":["https://a.staging.invalid","https://api.example"]})";
        QVERIFY(env.writePreferencesFile(QByteArray::fromStdString(prefs.dump())));

        EngineView view;
        startApp(env, view);
        QVERIFY(view.rootWidget());
        QCOMPARE(AppNet::instance().baseUrl(), expectedBase);
        auto &data = UserData::instance();
        // A removed override reads as empty while the app uses the production base; a kept one
        // must be both stored and in use.
        QCOMPARE(data.getStringValue(PrefKeys::apiBaseUrl),
                 expectedBase == QString::fromUtf8(BuildSettings::kProductionApiBase) ? QString() : expectedBase);
        // The marker protects the other staging values too. In the mirror row the override stays,
        // yet the staging share address and one of the two hosts still go.
        const bool keptEverything = withMarkerForThisBuild;
        QCOMPARE(data.getStringValue(PrefKeys::shareBaseUrl),
                 keptEverything ? QStringLiteral("https://share.staging.invalid") : QString());
        QCOMPARE(data.getStringValue(PrefKeys::webAppUrl), QStringLiteral("https://web.example"));
        const auto config = qy::ordered_json::parse(data.getStringValue(PrefKeys::cdnBaseUrlConfigJson).toStdString());
        QCOMPARE(int(config["apiHosts"].size()), keptEverything ? 2 : 1);
        // The clean-up rewrites the configuration and must keep its key order; sorted keys would
        // put apiHosts first.
        QCOMPARE(QString::fromStdString(config.begin().key()), QStringLiteral("configVersion"));
    }

    // The refresh that start-up leaves running caches the sample server's settings.
    void startUpCachesTheServerSettings() {
        TestEnv env;
        FakeBackend server;
        QVERIFY(server.start());
        installSampleSettings(server);
        QVERIFY(env.writePreferencesFile(
            QByteArray::fromStdString(qy::ordered_json{{"apiBaseUrl", server.baseUrl()}}.dump())));
        EngineView view;
        startApp(env, view, 1); // the settings client's 5 s time-outs stay real
        const QString web = QString::fromStdString(server.baseUrl()) + "/web";
        // The last key written: each write waits for the disk before the next.
        QTRY_COMPARE_WITH_TIMEOUT(UserData::instance().getStringValue(PrefKeys::installGuideUrl),
                                  web + "/install-guide.html", 5000);
        // The wait above ended on the last key written, so the earlier ones can be compared at
        // once.
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::faqUrl), web + "/faq.html");
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::webAppUrl), web);
        QCOMPARE(server.count("GET", "/api/podcast-management/flutter-setting/get"), std::size_t(1));
        QCOMPARE(countContaining(env, "SettingRepository."), 0);
    }

    void versionIsCachedOnlyWithConsent_data() {
        QTest::addColumn<QByteArray>("prefs");
        QTest::addColumn<bool>("cached");
        QTest::newRow("absent") << QByteArray("{}") << false;
        QTest::newRow("false") << QByteArray("{\"agreeProtocol\":false}") << false;
        // Consent has to be the JSON value true; the text "true" does not count.
        QTest::newRow("text true is not true") << QByteArray("{\"agreeProtocol\":\"true\"}") << false;
        QTest::newRow("true") << QByteArray("{\"agreeProtocol\":true}") << true;
    }
    void versionIsCachedOnlyWithConsent() {
        QFETCH(QByteArray, prefs);
        QFETCH(bool, cached);
        TestEnv env;
        QVERIFY(env.writePreferencesFile(prefs));
        EngineView view;
        startApp(env, view);
        // Gives a late write time to happen, since a row expecting an empty version would
        // otherwise pass too early.
        QTest::qWait(20);
        const QString version = env.registry().get<IPackageInfo>().packageInfo().version;
        // With an empty package version the "true" row would pass even if nothing had been cached.
        QVERIFY(!version.isEmpty());
        QCOMPARE(cachedAppVersion(), cached ? version : QString());
    }

    void delayedTaskRunsOnceThirtySecondsAfterStart() {
        TestEnv env;
        FakeBackend server;
        QVERIFY(server.start());
        // When, in app time since start, each candidate fetch reached the server.
        std::mutex mutex;
        // Both lists are filled by the route handlers and read by the test, so the handlers and
        // the two helpers below take the mutex.
        std::vector<qint64> fetchTimes;
        const qint64 start = AppClock::instance().monotonicMs();
        server.route("GET", "/api/podcast-management/cdn-baseurl/candidates", [&](const FakeRequest &) {
            std::lock_guard lock(mutex);
            fetchTimes.push_back(AppClock::instance().monotonicMs() - start);
            return FakeResponse{404, "{}", "application/json", {}};
        });
        // The startup probe batch shows itself by fetching its configuration.
        std::vector<qint64> probeTimes;
        server.route("GET", "/api/podcast-management/cdn-probe/config", [&](const FakeRequest &) {
            std::lock_guard lock(mutex);
            probeTimes.push_back(AppClock::instance().monotonicMs() - start);
            return FakeResponse{404, "{}", "application/json", {}};
        });
        auto probes = [&] {
            std::lock_guard lock(mutex);
            return int(probeTimes.size());
        };
        // Counts fetches at or after the given app time: 0 takes in start-up's own, 30000 leaves
        // just those from the delayed task's time on.
        auto fetchesAfter = [&](qint64 from) {
            std::lock_guard lock(mutex);
            return std::count_if(fetchTimes.begin(), fetchTimes.end(), [from](qint64 t) { return t >= from; });
        };
        // The probe service has its own base address, so it needs its own override to reach this
        // server.
        QVERIFY(env.writePreferencesFile(QByteArray::fromStdString(
            qy::ordered_json{{"apiBaseUrl", server.baseUrl()}, {"cdnProbeBaseUrl", server.baseUrl()}}.dump())));
        EngineView view;
        startApp(env, view, 100); // the 30 s delay takes 300 ms
        // Checked as soon as the root view is up, long before the 300 ms are over: the probe does
        // not belong to start-up.
        QCOMPARE(probes(), 0);
        // With no cached configuration, start-up fetches the candidates at once...
        QTRY_VERIFY_WITH_TIMEOUT(fetchesAfter(0) > 0, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(probes(), 1, 2000);
        QVERIFY(probeTimes.front() >= 30000);
        // ...and the delayed task refreshes them again after its probe.
        QTRY_VERIFY_WITH_TIMEOUT(fetchesAfter(30000) > 0, 2000);
        QTest::qWait(1000); // 100 s of app time: the delayed task does not repeat
        QCOMPARE(probes(), 1);
        QVERIFY(env.logLinesStartingWith("mainErr:").isEmpty());
    }
};

QY_TEST_MAIN(TestMain)
#include "tst_main.moc"
