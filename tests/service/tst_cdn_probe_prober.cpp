/*
 * Runs single probes against a local fake HTTP backend and TLS listeners and checks the sample
 * that comes back: outcome number, failure text, timings and byte count. Many cases are tables,
 * where a slot ending in _data fills the rows and the slot of the same name without the suffix
 * runs once per row. The start-up slot has to come first, because it starts the backend whose
 * address the tables build on and registers its paths and faults. That backend is shared by the
 * whole class. The last slots need no network and cover failure texts and JSON forms.
 */
#include "fake_backend.h"
#include "test_env.h"
#include "tls_listener.h"

#include "bean/cdn_probe_target_bean.h"
#include "service/cdn_probe_prober_io.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// Stands for an absent optional in the tables, whose columns hold plain strings. An empty string
// would not do, since it is a value of its own and must be told apart from null.
const QString kNullCell = QStringLiteral("<null>");
} // namespace

class TestCdnProbeProber : public QObject {
    Q_OBJECT

    FakeBackend _server;
    TestEnv _env;

    // Waits for one probe to end and hands back its sample. Key and apex are fixed so that
    // outcomes() can check that they are copied into the sample, on failure too.
    CdnProbeSampleResult probe(const QString &url, qint64 expectedBytes, bool handshake, int budgetMs) {
        CdnProbeTargetBean target;
        target.key = "k1";
        target.apex = "example";
        target.role = ProbeTargetRole::subject;
        target.url = url;
        target.expectedBytes = expectedBytes;
        return awaitTask(CdnProbeProber().probe(target, handshake, std::chrono::milliseconds(budgetMs)), 20000);
    }

private slots:
    void initTestCase() {
        QVERIFY(_server.start());
        _server.serveFile("/one.bin", std::string(4096, 'x'), "application/octet-stream");
        // 1 << 20 is 1048576 bytes, four times the 262144 a probe reads by default, so reading to
        // the end and stopping early give different counts.
        _server.serveFile("/big.bin", std::string(1 << 20, 'y'), "application/octet-stream");
        _server.serveFile("/slowhead.bin", "abc", "application/octet-stream");
        _server.serveFile("/slowbody.bin", std::string(65536, 'z'), "application/octet-stream");
        FakeFault slowHeaders;
        // Three times the 500 ms budget of the row that uses this path, so the headers cannot
        // arrive in time.
        slowHeaders.delayBeforeHeadersMs = 1500;
        _server.fault("GET", "/slowhead.bin", slowHeaders);
        FakeFault slowBody;
        // 65536 bytes make 64 chunks of 1024, and at 200 ms apart they need over 12 s against the
        // 700 ms budget of their row. The headers are not delayed, so the status is known before
        // time runs out.
        slowBody.slowBodyChunkBytes = 1024;
        slowBody.slowBodyIntervalMs = 200;
        _server.fault("GET", "/slowbody.bin", slowBody);
        _server.route("GET", "/gone", [](const FakeRequest &) { return FakeResponse{404, "", "text/plain", {}}; });
        // The colo is what follows the dash: "abc-NRT" gives NRT, while a value without a dash and
        // one that ends in it both give null, not an empty string.
        for (const auto &[path, ray] : std::vector<std::pair<std::string, std::string>>{
                 {"/ray-colo", "abc-NRT"}, {"/ray-none", "abc"}, {"/ray-empty", "abc-"}}) {
            // The value is captured by copy because the handler runs after this loop and its
            // temporary vector are gone.
            _server.route("GET", path, [ray](const FakeRequest &) {
                return FakeResponse{200, "r", "text/plain", {{"cf-ray", ray}}};
            });
        }
    }

    // The outcome numbers follow from the rows: 1 is a completed read, 0 an unusable URL, 2 a
    // spent budget, 3 a failed lookup, 4 a failed TLS handshake, 5 a refused connection and 6 an
    // HTTP error status.
    void outcomes_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<qint64>("expectedBytes");
        QTest::addColumn<bool>("handshake");
        QTest::addColumn<int>("budgetMs");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("detail"); // prefix; <null> for none
        QTest::addColumn<int>("httpStatus"); // -1: null
        QTest::addColumn<QString>("cfColo");
        const QString base = qs(_server.baseUrl());
        const QString refused = QStringLiteral("http://127.0.0.1:%1/x").arg(FakeBackend::refusedPort());
        // An expected size of 1 turns into a range request, hence 206. Successful rows with size 0
        // get a plain 200.
        QTest::newRow("ranged single byte")
            << base + "/one.bin" << qint64(1) << false << 5000 << 1 << kNullCell << 206 << kNullCell;
        QTest::newRow("default size") << base + "/big.bin" << qint64(0) << true << 5000 << 1 << kNullCell << 200
                                      << kNullCell;
        QTest::newRow("not found") << base + "/gone" << qint64(0) << false << 5000 << 6 << "HTTP 404" << 404
                                   << kNullCell;
        // A scheme and a path without a host are refused in the same way as the next row, which is
        // no web address at all.
        QTest::newRow("no host") << "https:///x" << qint64(0) << false << 5000 << 0 << "unparseable target url" << -1
                                 << kNullCell;
        QTest::newRow("not a url") << "::" << qint64(0) << false << 5000 << 0 << "unparseable target url" << -1
                                   << kNullCell;
        QTest::newRow("refused") << refused << qint64(0) << true << 5000 << 5 << "SocketException: " << -1 << kNullCell;
        // Same outcome and same text prefix as the row above: whether the handshake step is on
        // must not change how a refusal is classified.
        QTest::newRow("refused, no handshake")
            << refused << qint64(0) << false << 5000 << 5 << "SocketException: " << -1 << kNullCell;
        // The .invalid domain is reserved and never resolves, so the lookup fails on any machine.
        QTest::newRow("unknown host") << "http://x.invalid/a" << qint64(0) << true << 5000 << 3
                                      << "SocketException: Failed host lookup" << -1 << kNullCell;
        // The port accepts the TCP connection but speaks plain HTTP, so the failure belongs to the
        // TLS step and gives 4, not 5.
        QTest::newRow("tls to a plain listener")
            << "https://127.0.0.1:" + QString::number(_server.port()) + "/one.bin" << qint64(1) << true << 5000 << 4
            << "HandshakeException: " << -1 << kNullCell;
        QTest::newRow("headers past the budget")
            << base + "/slowhead.bin" << qint64(0) << false << 500 << 2 << "TimeoutException: " << -1 << kNullCell;
        // Unlike the row above, the status is kept: the time ran out in the body, after the 200
        // had arrived.
        QTest::newRow("body slower than the budget")
            << base + "/slowbody.bin" << qint64(0) << false << 700 << 2 << "TimeoutException: " << 200 << kNullCell;
        // A budget of 0 shares outcome 2 with the timeouts but has its own text, because no
        // request was started.
        QTest::newRow("no budget") << base + "/one.bin" << qint64(1) << false << 0 << 2
                                   << "budget exhausted before request" << -1 << kNullCell;
        QTest::newRow("cf-ray colo") << base + "/ray-colo" << qint64(0) << false << 5000 << 1 << kNullCell << 200
                                     << "NRT";
        QTest::newRow("cf-ray without dash")
            << base + "/ray-none" << qint64(0) << false << 5000 << 1 << kNullCell << 200 << kNullCell;
        QTest::newRow("cf-ray empty colo")
            << base + "/ray-empty" << qint64(0) << false << 5000 << 1 << kNullCell << 200 << kNullCell;
    }
    void outcomes() {
        QFETCH(QString, url);
        QFETCH(qint64, expectedBytes);
        QFETCH(bool, handshake);
        QFETCH(int, budgetMs);
        QFETCH(int, outcome);
        QFETCH(QString, detail);
        QFETCH(int, httpStatus);
        QFETCH(QString, cfColo);
        _server.clearLog();
        const CdnProbeSampleResult sample = probe(url, expectedBytes, handshake, budgetMs);
        QCOMPARE(int(sample.outcome), outcome);
        if (detail == kNullCell)
            QVERIFY(!sample.rawFailureDetail);
        else
            QVERIFY2(sample.rawFailureDetail && sample.rawFailureDetail->startsWith(detail),
                     qPrintable(sample.rawFailureDetail.value_or(kNullCell)));
        QCOMPARE(sample.httpStatus, httpStatus < 0 ? std::nullopt : std::optional<int>(httpStatus));
        QCOMPARE(sample.cfColo.value_or(kNullCell), cfColo);
        QCOMPARE(sample.targetKey, QString("k1"));
        QCOMPARE(sample.targetApex, QString("example"));
        if (outcome == 0) {
            QCOMPARE(sample.targetHost, QString());
            const qy::ordered_json json = sample.toJson();
            // The keys must be present and null, not left out; at() throws for a missing key.
            for (const char *key : {"dnsMs", "tcpMs", "tlsMs", "firstByteMs", "totalMs", "bytesDownloaded",
                                    "throughputKbps", "httpStatus", "cfColo", "resolvedIp"})
                QVERIFY2(json.at(key).is_null(), key);
        }
        // Nothing read, so no throughput; a failure sample carries no byte count at all.
        if (outcome != 1)
            QVERIFY(!sample.throughputKbps);
        // Outcome 6 is exempt because an answer did arrive there, so a byte count may be present.
        if (outcome != 1 && outcome != 6)
            QVERIFY(!sample.bytesDownloaded);
    }

    void aSingleByteIsAskedForAndRead() {
        _server.clearLog();
        const CdnProbeSampleResult sample = probe(qs(_server.baseUrl()) + "/one.bin", 1, false, 5000);
        QCOMPARE(int(sample.outcome), 1);
        // HTTP ranges include both ends, so 0-0 is exactly one byte.
        QCOMPARE(_server.requests().back().header("range"), std::string("bytes=0-0"));
        QCOMPARE(sample.bytesDownloaded, std::optional<qint64>(1));
        // On loopback the byte can arrive within the millisecond the request went out: no rate then.
        QVERIFY(sample.totalMs);
        // One byte is 8 bits, and bits per millisecond equal kilobits per second: 4 ms would give
        // 8.0 / 4 = 2.0. At 0 ms the division has no meaning, so the field stays null.
        if (*sample.totalMs > 0)
            QCOMPARE(sample.throughputKbps, std::optional<double>(8.0 / double(*sample.totalMs)));
        else
            QVERIFY(!sample.throughputKbps);
        // The address is known even with the handshake step off; only the DNS and TCP timings
        // depend on that step.
        QCOMPARE(sample.resolvedIp, std::optional<QString>("127.0.0.1"));
        QVERIFY(!sample.dnsMs && !sample.tcpMs);
    }

    void theDefaultSizeStopsReadingEarly() {
        const CdnProbeSampleResult sample = probe(qs(_server.baseUrl()) + "/big.bin", 0, true, 5000);
        QCOMPARE(int(sample.outcome), 1);
        QVERIFY(sample.bytesDownloaded);
        // Exactly the first 256 KiB of the 1 MiB file, however much of it had arrived when the probe read.
        QCOMPARE(*sample.bytesDownloaded, qint64(262144));
        QVERIFY(sample.dnsMs && sample.tcpMs && !sample.tlsMs); // plain http: no TLS step
        QVERIFY(sample.firstByteMs && sample.totalMs && *sample.totalMs >= *sample.firstByteMs);
    }

    void tlsHandshakesAreTimedAndVerified() {
        TlsListener trusted;
        TlsListener untrusted;
        QVERIFY(trusted.start() && untrusted.start());
        // Only the first listener's certificate is trusted; verification itself stays on.
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        // The extended configuration has to be the default before the probes start, since probe()
        // offers no way to pass one in. Both listeners are probed under it, so the certificate
        // alone decides the result.
        QSslConfiguration config = original;
        config.addCaCertificate(QSslCertificate(QByteArray::fromStdString(trusted.certificatePem())));
        QSslConfiguration::setDefaultConfiguration(config);

        const CdnProbeSampleResult ok = probe(qs(trusted.baseUrl()) + "/x", 1, true, 5000);
        const CdnProbeSampleResult refused = probe(qs(untrusted.baseUrl()) + "/x", 1, true, 5000);
        // Restored ahead of the checks: a failing QCOMPARE or QVERIFY returns from the slot at
        // once and would leave the changed default to later tests.
        QSslConfiguration::setDefaultConfiguration(original);

        QCOMPARE(int(ok.outcome), 1);
        QVERIFY(ok.dnsMs && ok.tcpMs && ok.tlsMs);
        QCOMPARE(ok.httpStatus, std::optional<int>(200));
        QCOMPARE(int(refused.outcome), 4);
        QVERIFY2(refused.rawFailureDetail && refused.rawFailureDetail->startsWith("HandshakeException: "),
                 qPrintable(refused.rawFailureDetail.value_or(kNullCell)));
        QVERIFY(!refused.dnsMs && !refused.tcpMs && !refused.tlsMs); // a failed handshake step keeps no timings
    }

    // Everything from a ? or & up to the next whitespace becomes <stripped>, with the ? or &
    // itself kept.
    void failureDetailStripsQueriesAndIsCut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        QTest::newRow("a query is replaced whole") << "x?a=1&b=2 y"
                                                   << "E: x?<stripped> y";
        // The colon after x=2 has no space before it, so it counts as part of the query and goes
        // too.
        QTest::newRow("a URL in a message") << "Failed to GET https://cdn.example/p?token=abc&sig=1&x=2: refused"
                                            << "E: Failed to GET https://cdn.example/p?<stripped> refused";
        QTest::newRow("every query of the text") << "a?x=1 then b?y=2&z=3"
                                                 << "E: a?<stripped> then b?<stripped>";
        QTest::newRow("an ampersand alone") << "p&q=1 r"
                                            << "E: p&<stripped> r";
        QTest::newRow("a question mark at the end") << "why?"
                                                    << "E: why?<stripped>";
        QTest::newRow("no query") << "Connection refused"
                                  << "E: Connection refused";
        // The limit covers the whole text including the "E: " prefix: 3 + 197 = 200.
        QTest::newRow("cut at 200 characters") << QString(300, 'q') << "E: " + QString(197, 'q');
        // Cutting first would lose " end"; stripping first shortens the text so far that no cut is
        // needed.
        QTest::newRow("stripped before the cut") << "u?" + QString(300, 'q') + " end"
                                                 << "E: u?<stripped> end";
    }
    void failureDetailStripsQueriesAndIsCut() {
        QFETCH(QString, text);
        QFETCH(QString, detail);
        QCOMPARE(CdnProbeProber::failureDetail("E", text), detail);
    }

    void sampleJsonHasEveryKeyInOrder() {
        // Only one field is set, so the other optional fields must show up as null keys and not
        // disappear.
        CdnProbeSampleResult sample;
        sample.httpStatus = 404;
        const qy::ordered_json json = sample.toJson();
        QStringList keys;
        for (auto it = json.begin(); it != json.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"targetKey", "targetHost", "targetApex", "targetRole", "outcome",
                                    "rawFailureDetail", "dnsMs", "tcpMs", "tlsMs", "firstByteMs", "totalMs",
                                    "bytesDownloaded", "throughputKbps", "httpStatus", "cfColo", "resolvedIp"}));
        QCOMPARE(json.at("httpStatus").get<int>(), 404);
        QVERIFY(json.at("cfColo").is_null());
    }

    void targetRolesAreReadLeniently_data() {
        QTest::addColumn<QString>("role"); // JSON text
        QTest::addColumn<int>("index");
        QTest::newRow("index") << "2" << 2;
        // Numbers outside the known roles and names that match none fall back to 0 instead of
        // failing the whole target.
        QTest::newRow("index out of range") << "7" << 0;
        QTest::newRow("name") << "\"controlVendor\"" << 3;
        QTest::newRow("snake and upper case") << "\"CONTROL_SELF\"" << 2;
        // A part of a name is not enough: this is not taken for controlVendor.
        QTest::newRow("unknown name") << "\"vendor\"" << 0;
        QTest::newRow("other type") << "true" << 0;
    }
    void targetRolesAreReadLeniently() {
        QFETCH(QString, role);
        QFETCH(int, index);
        const auto json = qy::ordered_json::parse("{\"url\":\"https://a\",\"role\":" + role.toStdString() + "}");
        const CdnProbeTargetBean target = CdnProbeTargetBean::fromJson(json);
        QCOMPARE(int(target.role), index);
        // The role is written back as its index whatever form was read, and absent fields come out
        // as empty strings or 0. Comparing the whole text also fixes the key order.
        QCOMPARE(
            QString::fromStdString(target.toJson().dump()),
            QString("{\"key\":\"\",\"url\":\"https://a\",\"apex\":\"\",\"role\":%1,\"expectedBytes\":0}").arg(index));
        // The leniency ends with the role: a size given as text is an error, not 0.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 CdnProbeTargetBean::fromJson(qy::ordered_json::parse("{\"expectedBytes\":\"1\"}")));
    }
};

QY_TEST_MAIN(TestCdnProbeProber)
#include "tst_cdn_probe_prober.moc"
