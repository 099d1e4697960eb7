/*
 * Drives the probe service from trigger to report against a fake backend, then judges it by the
 * requests that arrived, the stored preferences and the log. A run fetches the configuration or
 * falls back to the cached one, draws for sampling, spends daily quota, probes one control and
 * then the shuffled subjects, and posts a single report. Tests of a run build a fixture, serve a
 * configuration, call run() and read the results. Service, clock, random generator and preferences
 * are process-wide, so a test has to let its run finish and undo global changes before it ends.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "test_env.h"
#include "tls_listener.h"

#include "bean/cdn_probe_config_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "interfaces/preferences_store.h"
#include "plugin_registry.h"
#include "repository/cdn_probe_repository.h"
#include "service/cdn_probe_service.h"
#include "utils/app_clock.h"
#include "utils/app_random.h"

#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

#include "json/json.h"

#include <memory>
#include <vector>

using qy::ordered_json;

namespace {
const std::string kConfigRoute = "/api/podcast-management/cdn-probe/config";
const std::string kReportRoute = "/api/podcast-management/cdn-probe/report";
const std::string kFunnelRoute = "/api/podcast-management/cdn-probe/funnel";
// The complete log line, not just a prefix: the test that uses it compares the matching lines for
// equality.
const QString kDropLine = QStringLiteral("CdnProbeService: batch dropped, control was never probed");

ordered_json parse(const QString &text) {
    return qy::parseJson(text.toStdString());
}

// The role is the number written into the configuration. In these tests 2 and 3 are controls, 1 is
// a subject, and 0 is never probed.
struct Target {
    std::string key; // also the served path: "/<key>"
    int role;
    std::string base = {}; // the fake backend when empty
};

// Local wall-clock milliseconds for a date and time in the test's fixed zone.
qint64 localMs(int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
}

// A service as after start-up: preferences open, the probe base stored as the fake backend, every target path
// served with a few bytes, and the report endpoint answering 200.
struct CdnProbeServiceFixture {
    TestEnv env;
    FakeBackend server;

    // Failures end the program through qFatal, because a QVERIFY in a constructor would return
    // only from the constructor and the test body would run on with a broken fixture. The
    // preferences are opened before put() writes the base address into them.
    CdnProbeServiceFixture() {
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        put(PrefKeys::cdnProbeBaseUrl, base());
        server.routeJson("POST", kReportRoute, "{}");
        server.routeJson("POST", kFunnelRoute, "{}");
    }
    // The clock outlives the fixture. A wall source or speed factor set by one test would
    // otherwise carry over to the next, and the source refers to a local variable of its test.
    ~CdnProbeServiceFixture() { AppClock::instance().reset(); }

    QString base() const { return qs(server.baseUrl()); }
    IPreferencesStore &prefs() { return *UserData::store(); }
    // Waits for the write, so a run started on the next line already sees the value.
    void put(const QString &key, const QString &value) {
        if (!awaitTask(prefs().setString(key, value)))
            qFatal("preferences write failed");
    }
    QString stored(const QString &key) { return prefs().getString(key).value_or(QStringLiteral("<none>")); }
    // An empty result means that no batch was ever counted, which is not the same as a count of 0.
    std::optional<qint64> count() { return prefs().getInt(PrefKeys::cdnProbeCount); }

    // Builds the configuration and, as a side effect, makes the fake backend serve each target's
    // path. A rate of 1 takes the chance out of sampling, so by default each run goes through
    // until the cap of 20.
    ordered_json config(const std::vector<Target> &targets, double sampleRate = 1, int dailyCap = 20,
                        const std::string &version = "v1") {
        ordered_json list = ordered_json::array();
        for (const Target &t : targets) {
            server.serveFile("/" + t.key, std::string(512, 'p'), "application/octet-stream");
            list.push_back({{"key", t.key},
                            {"url", (t.base.empty() ? server.baseUrl() : t.base) + "/" + t.key},
                            {"apex", "example"},
                            {"role", t.role},
                            {"expectedBytes", 0}});
        }
        return {{"enabled", true},
                {"configVersion", version},
                {"sampleRate", sampleRate},
                {"dailyCap", dailyCap},
                {"targets", list}};
    }
    // The text is fixed by this call, so changes such as switching enabled off must be made to the
    // object beforehand.
    void serveConfig(const ordered_json &json) { server.routeJson("GET", kConfigRoute, json.dump()); }

    void run(const QString &trigger = QStringLiteral("playback_failure")) {
        awaitTask(CdnProbeService::instance().maybeProbe(trigger), 40000);
    }

    // Parsed bodies in the order of arrival. An empty list means that nothing was posted, which is
    // how tests recognise a dropped or skipped batch.
    std::vector<ordered_json> reports() const {
        std::vector<ordered_json> bodies;
        for (const FakeRequest &r : server.requests()) {
            if (r.method == "POST" && r.path == kReportRoute)
                bodies.push_back(qy::parseJson(r.body));
        }
        return bodies;
    }
    // Paths of target fetches, in order (the configuration fetch and the report left out).
    QStringList probed() const {
        QStringList paths;
        for (const FakeRequest &r : server.requests()) {
            // Asking for GET already leaves the report out, so only the configuration path needs a
            // check of its own.
            if (r.method == "GET" && r.path != kConfigRoute)
                paths << qs(r.path);
        }
        return paths;
    }
    static QStringList sampleKeys(const ordered_json &report) {
        QStringList keys;
        for (const ordered_json &sample : report.at("samples"))
            keys << qs(sample.at("targetKey").get<std::string>());
        return keys;
    }
};

// The smallest useful batch: one control, without which nothing is reported, and two subjects,
// giving three samples.
const std::vector<Target> kBasic{{"c1", 2}, {"s1", 1}, {"s2", 1}};
} // namespace

class TestCdnProbeService : public QObject {
    Q_OBJECT

private slots:
    // ---- the configuration record ----

    void readsConfiguration_data() {
        // Missing and null fields take defaults, but a field of the wrong type makes the whole
        // configuration unreadable. The targets column is compared only for readable rows.
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("targets");
        const QString target = R"({"key":"k","url":"https://a.example/x","apex":"a","role":"control_self"})";
        QTest::newRow("full") << R"({"enabled":true,"configVersion":"v","sampleRate":0.5,"dailyCap":3,"targets":[)" +
                                     target + "," + target + "]}"
                              << true << 2;
        QTest::newRow("empty object") << "{}" << true << 0;
        QTest::newRow("nulls") << R"({"enabled":null,"configVersion":null,"targets":null})" << true << 0;
        QTest::newRow("integer rate") << R"({"sampleRate":1})" << true << 0;
        QTest::newRow("enabled text") << R"({"enabled":"yes"})" << false << 0;
        QTest::newRow("version number") << R"({"configVersion":5})" << false << 0;
        QTest::newRow("rate text") << R"({"sampleRate":"0.5"})" << false << 0;
        // Number types are not interchangeable in both directions: an integer will do for the
        // rate, while a real such as 2.0 is refused for the cap.
        QTest::newRow("cap real") << R"({"dailyCap":2.0})" << false << 0;
        // One bad field inside a target spoils the configuration as a whole, unlike an entry that
        // is no object, which is skipped two rows below.
        QTest::newRow("target url number") << R"({"targets":[{"url":3}]})" << false << 0;
        // A targets value that is no array counts as an empty list and not as an error.
        QTest::newRow("targets an object") << R"({"targets":{"key":"k"}})" << true << 0;
        // Of the four entries, the number, the text and the null are passed over, and one target
        // remains.
        QTest::newRow("targets mixed") << R"({"targets":[1,"x",null,)" + target + "]}" << true << 1;
        QTest::newRow("an array") << "[]" << false << 0;
        QTest::newRow("not json") << "{" << false << 0;
    }
    void readsConfiguration() {
        QFETCH(QString, json);
        QFETCH(bool, readable);
        QFETCH(int, targets);
        const std::optional<CdnProbeConfigBean> config = CdnProbeConfigBean::tryParseText(json);
        QCOMPARE(config.has_value(), readable);
        if (config)
            QCOMPARE(config->targets.size(), targets);
    }

    void writesConfigurationInKeyOrder() {
        // The input has its keys in reverse order, so the expected text can only come from a
        // writer with a fixed order. The rate is read as 1 and written as 1.0 because it is held
        // as a double.
        const auto config = CdnProbeConfigBean::tryParseText(
            R"({"targets":[{"expectedBytes":9,"role":2,"apex":"a","url":"u","key":"k"}],"dailyCap":2,)"
            R"("sampleRate":1,"configVersion":"v","enabled":true})");
        QVERIFY(config);
        QCOMPARE(qs(config->toJson().dump()),
                 QString(R"({"enabled":true,"configVersion":"v","sampleRate":1.0,"dailyCap":2,"targets":[)"
                         R"({"key":"k","url":"u","apex":"a","role":2,"expectedBytes":9}]})"));
        QCOMPARE(config->sampleRate, 1.0);
    }

    // ---- running a batch ----

    void reportsOneBatch() {
        CdnProbeServiceFixture f;
        f.serveConfig(f.config(kBasic));
        f.run(QStringLiteral("startup"));
        const auto reports = f.reports();
        QCOMPARE(reports.size(), std::size_t(1));
        const ordered_json &report = reports.front();
        QStringList keys;
        for (const auto &item : report.items())
            keys << qs(item.key());
        QCOMPARE(keys, QStringList({"batchId", "trigger", "appType", "appVersion", "batchComplete", "samples"}));
        // The fixed 4 is the UUID version and the [89ab] after the next dash its variant; the
        // remaining digits are free.
        static const QRegularExpression uuid4(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY2(uuid4.match(qs(report.at("batchId").get<std::string>())).hasMatch(), report.dump().c_str());
        QCOMPARE(report.at("trigger"), ordered_json("startup"));
        QCOMPARE(report.at("appType"), ordered_json(0));
        // Needed beside the comparison above, because JSON numbers compare by value and 0.0 would
        // equal 0 there.
        QVERIFY(report.at("appType").is_number_integer());
        QCOMPARE(report.at("batchComplete"), ordered_json(true));
        QCOMPARE(report.at("samples").size(), std::size_t(3));
        const ordered_json &first = report.at("samples").front();
        QCOMPARE(first.at("targetKey"), ordered_json("c1"));
        QCOMPARE(first.at("targetRole"), ordered_json(2));
        QCOMPARE(first.at("outcome"), ordered_json(1));
        // The samples keep their key order inside the report as well.
        QCOMPARE(first.begin().key(), std::string("targetKey"));
        // The report is posted after the last probe, so it is the latest request in the log.
        QCOMPARE(f.server.requests().back().header("Content-Type"), std::string("application/json"));
        QCOMPARE(f.server.requests().back().header("Authorization"), std::string());
        QCOMPARE(f.count(), std::optional<qint64>(1));
        // The running flag must be cleared by the end, or later triggers would be dropped.
        QVERIFY(!CdnProbeService::instance().isRunning());
    }

    void batchIdsAreFreshVersion4Uuids() {
        const QString a = CdnProbeService::newBatchId();
        const QString b = CdnProbeService::newBatchId();
        QVERIFY(a != b);
        QCOMPARE(a.size(), 36);
        // With groups of 8, 4, 4, 4 and 12 digits, the version digit sits at 8 + 1 + 4 + 1 = 14
        // and the variant digit five places on, at 19.
        QCOMPARE(a.at(14), QLatin1Char('4'));
        QVERIFY(QStringLiteral("89ab").contains(a.at(19)));
    }

    void appVersionComesFromThePackage_data() {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("readable") << false << "1.0.0+1";
        // A failing lookup of the package information must not cost the report; it goes out with
        // an empty version.
        QTest::newRow("unreadable") << true << "";
    }
    void appVersionComesFromThePackage() {
        QFETCH(bool, failing);
        QFETCH(QString, expected);
        CdnProbeServiceFixture f;
        f.serveConfig(f.config(kBasic));
        // Swapped in only after the fixture has opened the preferences, since this registry has no
        // plugin for them.
        PluginRegistry registry; // only the package information; the preferences stay open
        auto info = std::make_unique<FakePackageInfo>();
        // Set before the move below, after which the pointer is empty.
        info->failing = failing;
        registry.registerPlugin(QStringLiteral("FakePackageInfo"), std::move(info));
        PluginRegistry::setGlobal(&registry);
        f.run();
        // Put back before the checks. A failing check returns from the slot and destroys the local
        // registry, which must not still be the global one then.
        PluginRegistry::setGlobal(&f.env.registry());
        const auto reports = f.reports();
        QCOMPARE(reports.size(), std::size_t(1));
        QCOMPARE(qs(reports.front().at("appVersion").get<std::string>()), expected);
    }

    // Rates 0 and 1 are the two ends where the draw cannot change the result, so five runs give
    // exactly 0 or 5 batches.
    void samplesBySampleRate_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("batches");
        QTest::newRow("never") << true << 0.0 << 0;
        QTest::newRow("always") << true << 1.0 << 5;
        QTest::newRow("disabled, always sampled") << false << 1.0 << 0;
    }
    void samplesBySampleRate() {
        QFETCH(bool, enabled);
        QFETCH(double, rate);
        QFETCH(int, batches);
        CdnProbeServiceFixture f;
        ordered_json config = f.config(kBasic, rate);
        config["enabled"] = enabled;
        f.serveConfig(config);
        for (int i = 0; i < 5; ++i)
            f.run();
        QCOMPARE(int(f.reports().size()), batches);
        if (batches == 0) {
            // Stopped before the daily quota: nothing counted, nothing probed.
            QVERIFY(!f.count());
            // The date is written together with the count, so it must be missing too.
            QCOMPARE(f.prefs().getString(PrefKeys::cdnProbeCountDate), std::optional<QString>());
            QCOMPARE(f.probed(), QStringList());
        } else {
            QCOMPARE(f.count(), std::optional<qint64>(batches));
        }
    }

    void dailyCapCountsPerLocalDay() {
        CdnProbeServiceFixture f;
        qint64 wall = localMs(2026, 3, 5, 23, 58);
        // The lambda holds a reference, so assigning to wall later moves the service's clock.
        // Between assignments the time stands still.
        AppClock::instance().setWallSourceForTests([&wall] { return wall; });
        f.serveConfig(f.config(kBasic, 1, 2));
        // A count of an earlier day does not hold today's batches back.
        f.put(PrefKeys::cdnProbeCountDate, QStringLiteral("2026-3-4"));
        // With a cap of 2, this stored count would block the first run if its date were ignored.
        awaitTask(f.prefs().setInt(PrefKeys::cdnProbeCount, 2));

        f.run();
        f.run();
        QCOMPARE(f.reports().size(), std::size_t(2));
        QCOMPARE(f.count(), std::optional<qint64>(2));
        const qsizetype probesBefore = f.probed().size();
        f.run();
        QCOMPARE(f.reports().size(), std::size_t(2));
        QCOMPARE(f.probed().size(), probesBefore); // refused before any probe
        // Month and day carry no leading zeros. The stored text has to match this form exactly to
        // count as the same day.
        QCOMPARE(f.stored(PrefKeys::cdnProbeCountDate), QString("2026-3-5"));
        QCOMPARE(f.count(), std::optional<qint64>(2));

        // Three minutes after the last run, but on the next local day: the count starts again at 1
        // instead of going on to 3.
        wall = localMs(2026, 3, 6, 0, 1);
        f.run();
        QCOMPARE(f.reports().size(), std::size_t(3));
        QCOMPARE(f.stored(PrefKeys::cdnProbeCountDate), QString("2026-3-6"));
        QCOMPARE(f.count(), std::optional<qint64>(1));
    }

    void zeroCapNeverProbes() {
        CdnProbeServiceFixture f;
        // A cap of 0 stops the run before the quota is touched, so not even a count of 0 is
        // stored.
        f.serveConfig(f.config(kBasic, 1, 0));
        f.run();
        QCOMPARE(f.probed(), QStringList());
        QVERIFY(!f.count());
    }

    void firstControlFirstAndSubjectsShuffled_data() {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("seed 7") << 7u;
        QTest::newRow("seed 99") << 99u;
    }
    // Predicts the service's order by making the same random draws on the same seed. An extra draw
    // in the service before the shuffle, or a different number of subjects, would change the order
    // and fail this test.
    void firstControlFirstAndSubjectsShuffled() {
        QFETCH(quint32, seed);
        CdnProbeServiceFixture f;
        // The first control stands behind a subject in the list and must still be probed first.
        // The second control c2 and the role 0 target u1 must not be probed at all.
        f.serveConfig(f.config(
            {{"s1", 1}, {"c1", 2}, {"u1", 0}, {"c2", 3}, {"s2", 1}, {"s3", 1}, {"s4", 1}, {"s5", 1}, {"s6", 1}}));
        // The generator draws the sampling number first, then shuffles the subjects.
        QStringList subjects{"/s1", "/s2", "/s3", "/s4", "/s5", "/s6"};
        AppRandom::instance().seed(seed);
        AppRandom::instance().nextDouble();
        AppRandom::instance().shuffle(subjects);
        // Without a real reordering the test would also pass if the service did not shuffle.
        QVERIFY2(subjects != QStringList({"/s1", "/s2", "/s3", "/s4", "/s5", "/s6"}), "pick a seed that reorders");

        // The prediction has used up draws, so the generator is set back to the start for the run.
        AppRandom::instance().seed(seed);
        f.run();
        QCOMPARE(f.probed(), QStringList{"/c1"} + subjects);
        const auto reports = f.reports();
        QCOMPARE(reports.size(), std::size_t(1));
        QStringList expectedKeys{"c1"};
        for (const QString &path : subjects)
            expectedKeys << path.mid(1);
        // The samples are reported in the order in which they were probed.
        QCOMPARE(CdnProbeServiceFixture::sampleKeys(reports.front()), expectedKeys);
    }

    void batchWithoutControlIsDropped() {
        CdnProbeServiceFixture f;
        f.serveConfig(f.config({{"s1", 1}, {"u1", 0}, {"s2", 1}}));
        f.env.clearLog();
        f.run();
        QCOMPARE(f.count(), std::optional<qint64>(1)); // the quota is spent all the same
        // Both subjects are probed although no report can follow; u1 with role 0 is not.
        QCOMPARE(f.probed().size(), 2);
        QCOMPARE(f.env.logLinesStartingWith(kDropLine), QStringList{kDropLine});
        QCOMPARE(f.reports().size(), std::size_t(0));
    }

    // The trigger text decides whether the separate handshake step runs and with it whether DNS,
    // TCP and TLS times exist. The probes succeed either way.
    void handshakesOnlyAtStartup_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("timed");
        QTest::newRow("startup") << "startup" << true;
        QTest::newRow("playback_failure") << "playback_failure" << false;
    }
    void handshakesOnlyAtStartup() {
        QFETCH(QString, trigger);
        QFETCH(bool, timed);
        CdnProbeServiceFixture f;
        TlsListener tls;
        QVERIFY(tls.start());
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = original;
        trusting.addCaCertificate(QSslCertificate(QByteArray::fromStdString(tls.certificatePem())));
        QSslConfiguration::setDefaultConfiguration(trusting);
        // One plain and one TLS target in the same batch, so that missing TLS times can be told
        // from missing handshakes.
        f.serveConfig(f.config({{"c1", 2}, {"secure", 1, tls.baseUrl()}}));
        f.run(trigger);
        // Restored before the first check, which may leave the slot early.
        QSslConfiguration::setDefaultConfiguration(original);

        const auto reports = f.reports();
        QCOMPARE(reports.size(), std::size_t(1));
        QCOMPARE(qs(reports.front().at("trigger").get<std::string>()), trigger);
        for (const ordered_json &sample : reports.front().at("samples")) {
            QCOMPARE(sample.at("outcome"), ordered_json(1));
            const bool https = sample.at("targetKey") == "secure";
            QCOMPARE(!sample.at("dnsMs").is_null(), timed);
            QCOMPARE(!sample.at("tcpMs").is_null(), timed);
            // At startup c1 has DNS and TCP times but a null tlsMs, because it is plain http; only
            // "secure" has all three.
            QCOMPARE(!sample.at("tlsMs").is_null(), timed && https);
        }
    }

    void deadlineCutsTheBatchShort() {
        CdnProbeServiceFixture f;
        // The control is not stalled. It has to be probed, or the batch would be dropped instead
        // of being reported as incomplete.
        std::vector<Target> targets{{"c1", 2}};
        // Six subjects at 5 s each would need 30 s, more than the 20 s a batch has, so some of
        // them are never reached.
        for (int i = 1; i <= 6; ++i) {
            targets.push_back({"slow" + std::to_string(i), 1});
            FakeFault stall;
            // App time runs four times as fast here: 8 s of real delay are 32 s of app time, while
            // a 5 s budget is over after 1.25 real seconds.
            stall.delayBeforeHeadersMs = 8000; // real time: longer than any probe budget below
            f.server.fault("GET", "/slow" + std::to_string(i), stall);
        }
        f.serveConfig(f.config(targets));
        // 20 s of app time in 5 s: each stalled subject runs into its 5 s budget.
        AppClock::instance().setSpeedFactor(4);
        f.run();
        const auto reports = f.reports();
        QCOMPARE(reports.size(), std::size_t(1));
        const ordered_json &report = reports.front();
        QCOMPARE(report.at("batchComplete"), ordered_json(false));
        const std::size_t samples = report.at("samples").size();
        // Four full budgets fill the 20 s, which with the control makes about 5 samples. The range
        // leaves one either way for timer slack.
        QVERIFY2(samples >= 4 && samples <= 6, report.dump().c_str());
        qint64 spent = 0;
        for (const ordered_json &sample : report.at("samples")) {
            if (sample.at("targetKey") == "c1")
                continue;
            QCOMPARE(sample.at("outcome"), ordered_json(2));
            const qint64 total = sample.at("totalMs").get<qint64>();
            // Times are in app milliseconds, so the 1000 allowed on top are only 250 ms of real
            // delay.
            QVERIFY2(total <= 5000 + 1000, sample.dump().c_str());
            spent += total;
        }
        // The last probe only gets what is left of the 20 s.
        QVERIFY2(spent <= 20000 + 2000, report.dump().c_str());
    }

    // The two rows discard at different points of a run, before and after the fetched
    // configuration has been accepted.
    void discardDropsTheRunsConfigurationAndReport_data() {
        QTest::addColumn<QString>("stage"); // the path whose arrival triggers the discard
        QTest::addColumn<bool>("probes");
        QTest::newRow("during the fetch") << QString::fromStdString(kConfigRoute) << false;
        QTest::newRow("during probing") << "/c1" << true;
    }
    void discardDropsTheRunsConfigurationAndReport() {
        QFETCH(QString, stage);
        QFETCH(bool, probes);
        CdnProbeServiceFixture f;
        const QString cached = qs(f.config(kBasic, 1, 20, "old").dump());
        f.put(PrefKeys::cdnProbeConfigJson, cached);
        f.serveConfig(f.config(kBasic, 1, 20, "new"));
        FakeFault slow;
        // The delay holds the run at the chosen stage long enough for the discard to hit it there.
        slow.delayBeforeHeadersMs = 400;
        f.server.fault("GET", stage.toStdString(), slow);

        const qint64 epoch = CdnProbeService::instance().configEpoch();
        // The coroutine starts at the call and goes on while the event loop turns, so it must be
        // kept and awaited later and not dropped.
        QCoro::Task<> running = CdnProbeService::instance().maybeProbe(QStringLiteral("playback_failure"));
        // Once the request has reached the backend, the run is known to be waiting for exactly
        // this answer.
        QVERIFY(QTest::qWaitFor([&] { return f.server.count("GET", stage.toStdString()) == 1; }, 10000));
        CdnProbeService::instance().discardInFlightConfig();
        QCOMPARE(CdnProbeService::instance().configEpoch(), epoch + 1);
        awaitTask(std::move(running), 20000);

        QCOMPARE(f.reports().size(), std::size_t(0));
        QCOMPARE(f.probed().isEmpty(), !probes);
        if (probes) {
            QCOMPARE(f.probed().size(), 3); // the probes themselves run on
            // Probing starts after the fetched configuration was stored, so the discard comes too
            // late to keep "new" out of the cache; only the report is held back.
            QCOMPARE(parse(f.stored(PrefKeys::cdnProbeConfigJson)).at("configVersion"), ordered_json("new"));
        } else {
            // A discard during the fetch leaves the old cache as it was and spends no quota.
            QCOMPARE(f.stored(PrefKeys::cdnProbeConfigJson), cached);
            QVERIFY(!f.count());
        }
        // The next run is not affected.
        f.run();
        // One in total: the discarded run posted nothing, so this report is the second run's.
        QCOMPARE(f.reports().size(), std::size_t(1));
    }

    // Only the version decides whether the cache is written; other differences in the text do not
    // count.
    void cacheRewrittenOnlyForANewVersion_data() {
        QTest::addColumn<QString>("cachedVersion");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("same version") << "v1" << false;
        QTest::newRow("other version") << "v0" << true;
        QTest::newRow("no version") << "" << true;
    }
    void cacheRewrittenOnlyForANewVersion() {
        QFETCH(QString, cachedVersion);
        QFETCH(bool, rewritten);
        CdnProbeServiceFixture f;
        // A cached text that differs from the fetched one in everything but, maybe, the version.
        ordered_json cached = {{"enabled", false}};
        if (!cachedVersion.isEmpty())
            cached["configVersion"] = cachedVersion.toStdString();
        f.put(PrefKeys::cdnProbeConfigJson, qs(cached.dump()));
        const ordered_json fetched = f.config(kBasic, 1, 20, "v1");
        f.serveConfig(fetched);
        f.run();
        QCOMPARE(f.reports().size(), std::size_t(1)); // the fetched configuration is the one used
        const QString stored = f.stored(PrefKeys::cdnProbeConfigJson);
        // The rewritten text is the bean's own output and not the bytes from the server, so the
        // expected value goes through the bean as well.
        QCOMPARE(stored, rewritten ? qs(CdnProbeConfigBean::fromJson(fetched).toJson().dump()) : qs(cached.dump()));
    }

    // The body column holds marker words for answers that need the backend's address; the test
    // slot replaces them with real configurations.
    void configurationAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("cacheReadable");
        QTest::addColumn<QString>("usedVersion"); // "" for no batch
        QTest::addColumn<bool>("failureLine");
        QTest::newRow("json object") << 200 << "application/json"
                                     << "FETCHED" << true << "fetched" << false;
        // The content type does not matter as long as the text parses. The cache is unreadable
        // here, so only the fetched configuration can lead to a batch.
        QTest::newRow("json as text") << 200 << "text/plain"
                                      << "FETCHED" << false << "fetched" << false;
        QTest::newRow("malformed") << 200 << "application/json"
                                   << "{\"enabled\":" << true << "cached" << true;
        QTest::newRow("wrong types") << 200 << "application/json"
                                     << R"({"enabled":"yes"})" << true << "cached" << true;
        // Valid JSON of another shape, like an empty body, falls back to the cache without a log
        // line, whereas broken JSON and wrong field types are logged as failures.
        QTest::newRow("not an object") << 200 << "application/json"
                                       << "[1]" << true << "cached" << false;
        QTest::newRow("empty") << 200 << "text/plain"
                               << "" << true << "cached" << false;
        // The body would be usable, but a 500 rules it out.
        QTest::newRow("server error") << 500 << "application/json"
                                      << "FETCHED" << true << "cached" << true;
        // Read as every API answer is: a body past the size limit is not read on.
        QTest::newRow("past the size limit") << 200 << "application/json"
                                             << "FETCHED PAST THE LIMIT" << true << "cached" << true;
        // With neither source usable the run ends without a batch.
        QTest::newRow("server error, cache unreadable") << 500 << "application/json"
                                                        << "{}" << false << "" << true;
    }
    void configurationAnswers() {
        QFETCH(int, status);
        QFETCH(QString, contentType);
        QFETCH(QString, body);
        QFETCH(bool, cacheReadable);
        QFETCH(QString, usedVersion);
        QFETCH(bool, failureLine);
        CdnProbeServiceFixture f;
        // The unreadable variant is well-formed JSON whose cap is a text, which the parser refuses
        // as a whole.
        f.put(PrefKeys::cdnProbeConfigJson,
              cacheReadable ? qs(f.config(kBasic, 1, 20, "cached").dump()) : QStringLiteral("{\"dailyCap\":\"x\"}"));
        std::string answer = body.toStdString();
        if (body.startsWith("FETCHED")) {
            ordered_json fetched = f.config(kBasic, 1, 20, "fetched");
            // The padding alone is as long as the limit, so with the rest of the object around it
            // the body is certain to exceed it.
            if (body.endsWith("PAST THE LIMIT"))
                fetched["padding"] = std::string(std::size_t(BuildSettings::kMaxApiBodyBytes), 'p');
            answer = fetched.dump();
        }
        f.server.route("GET", kConfigRoute, [=](const FakeRequest &) {
            return FakeResponse{status, answer, contentType.toStdString(), {}};
        });
        f.env.clearLog();
        f.run();
        const QString prefix = QStringLiteral("NETWORK: CdnProbeRepository.fetchConfig failed: ");
        QCOMPARE(f.env.logLinesStartingWith(prefix).size(), failureLine ? 1 : 0);
        QCOMPARE(f.reports().size(), std::size_t(usedVersion.isEmpty() ? 0 : 1));
        // The report names no configuration version, so the cache is where the use of the fetched
        // one shows.
        if (usedVersion == "fetched")
            QCOMPARE(parse(f.stored(PrefKeys::cdnProbeConfigJson)).at("configVersion"), ordered_json("fetched"));
    }

    void triggerDuringARunIsDropped() {
        CdnProbeServiceFixture f;
        f.serveConfig(f.config(kBasic));
        QCoro::Task<> first = CdnProbeService::instance().maybeProbe(QStringLiteral("startup"));
        // Holds directly after the call, because the flag is set before the coroutine first
        // suspends. That closes the gap in which a second trigger could slip in.
        QVERIFY(CdnProbeService::instance().isRunning());
        QCoro::Task<> second = CdnProbeService::instance().maybeProbe(QStringLiteral("playback_failure"));
        QVERIFY(second.isReady()); // returned at once, nothing queued
        awaitTask(std::move(first), 20000);
        awaitTask(std::move(second));
        QVERIFY(!CdnProbeService::instance().isRunning());
        // The second trigger must not even fetch the configuration.
        QCOMPARE(f.server.count("GET", kConfigRoute), std::size_t(1));
        const auto reports = f.reports();
        QCOMPARE(reports.size(), std::size_t(1));
        QCOMPARE(reports.front().at("trigger"), ordered_json("startup"));
    }

    // ---- the repository ----

    void funnelStepTravelsAsQuery() {
        CdnProbeServiceFixture f;
        CdnProbeRepository repository;
        // The values contain a space and a plus sign, so the test also covers their encoding in
        // the query.
        QVERIFY(awaitTask(repository.sendFunnelEvent(QStringLiteral("1.0.0+1"), QStringLiteral("first open"))));
        const FakeRequest request = f.server.requests().back();
        QCOMPARE(request.method, std::string("POST"));
        QCOMPARE(request.path, kFunnelRoute);
        QCOMPARE(request.body, std::string());
        // A list of pairs and not a map, so the order of the parameters is checked too.
        const std::vector<std::pair<std::string, std::string>> expected{
            {"step", "first open"}, {"appType", "0"}, {"appVersion", "1.0.0+1"}};
        QCOMPARE(request.queryItems(), expected);
    }

    // Any 2xx counts as sent, even 204 without a body; 304 is a failure like the error codes.
    // Status 0 is no HTTP status but marks the row with the refused connection.
    void failedRequestsAreLoggedAndFalse_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("result");
        QTest::newRow("funnel 200") << "sendFunnelEvent" << 200 << true;
        QTest::newRow("funnel 204") << "sendFunnelEvent" << 204 << true;
        QTest::newRow("funnel 500") << "sendFunnelEvent" << 500 << false;
        QTest::newRow("funnel 304") << "sendFunnelEvent" << 304 << false;
        QTest::newRow("report 200") << "reportBatch" << 200 << true;
        QTest::newRow("report 404") << "reportBatch" << 404 << false;
        QTest::newRow("report refused") << "reportBatch" << 0 << false;
    }
    void failedRequestsAreLoggedAndFalse() {
        QFETCH(QString, method);
        QFETCH(int, status);
        QFETCH(bool, result);
        CdnProbeServiceFixture f;
        const std::string route = method == "reportBatch" ? kReportRoute : kFunnelRoute;
        f.server.route("POST", route, [status](const FakeRequest &) { return FakeResponse{status, "", "", {}}; });
        // The route above stays registered, but the stored base now points to another port, so the
        // request cannot reach it.
        if (status == 0)
            f.put(PrefKeys::cdnProbeBaseUrl, QStringLiteral("http://127.0.0.1:%1").arg(FakeBackend::refusedPort()));
        f.env.clearLog();
        CdnProbeRepository repository;
        const bool sent = method == "reportBatch"
                              ? awaitTask(repository.reportBatch({{"batchId", "b"}}))
                              : awaitTask(repository.sendFunnelEvent(QStringLiteral("1"), QStringLiteral("s")));
        QCOMPARE(sent, result);
        const QString prefix = QStringLiteral("NETWORK: CdnProbeRepository.%1 failed: ").arg(method);
        // A failure writes exactly one line that names the method, and a success writes none.
        QCOMPARE(f.env.logLinesStartingWith(prefix).size(), result ? 0 : 1);
        if (status == 0)
            QCOMPARE(f.server.count("POST", route), std::size_t(0));
        else if (method == "reportBatch")
            QCOMPARE(f.server.requests().back().body, std::string(R"({"batchId":"b"})"));
    }

    void probeBaseFallsBackToTheBuiltIn() {
        CdnProbeServiceFixture f;
        QCOMPARE(CdnProbeRepository::probeBase(), f.base());
        // An empty stored address counts as not set. The new value takes effect on the next call,
        // so the base is read anew and not remembered.
        f.put(PrefKeys::cdnProbeBaseUrl, QString());
        QCOMPARE(CdnProbeRepository::probeBase(), QString::fromUtf8(BuildSettings::kProbeBase));
    }
};

QY_TEST_MAIN(TestCdnProbeService)
#include "tst_cdn_probe_service.moc"
