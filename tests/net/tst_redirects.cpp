/*
 * Sends requests through DirectHttpTransport to two fake servers and checks what a redirect may
 * carry and where it may lead. RedirectFixture builds the servers, the relay and a transport for
 * one Way; a test then registers its routes, sends an apiRequest and reads the servers' request
 * logs. The tables repeat their rows for all three ways, so each rule is checked on each path.
 * Tests that expect a failure compare its text, which failureOf makes from the exception.
 */
#include "fake_backend.h"
#include "socks5_relay.h"
#include "test_env.h"

#include "net/http_client_error.h"
#include "net/http_transport.h"
#include "net/vexo_network_adapter.h"

#include <QNetworkProxy>
#include <QtTest>

#include <memory>
#include <string>

namespace {

// The three ways a request of the app leaves the process: through Qt, as a bare exchange (a request without a
// language header), and through the local SOCKS5 endpoint with the proxied client's redirect policy.
enum class Way { qt, bare, proxied };

const QByteArray kToken = "Bearer secret-token";

// Holds the set-up of one test row. Members are destroyed in reverse order, so the transport goes
// before the relay and the servers it talks to, and TestEnv, built first, outlives them.
struct RedirectFixture {
    TestEnv env;
    FakeBackend api;
    FakeBackend other;
    Socks5Relay relay;
    std::unique_ptr<DirectHttpTransport> transport;
    Way way;

    explicit RedirectFixture(Way w) : way(w) {
        // The relay's port and the base URLs are read later, so all three must be up by now.
        // qFatal ends the process, since a failed QVERIFY would only leave the constructor and let
        // the test run on.
        if (!api.start() || !other.start() || !relay.start())
            qFatal("the servers did not start");
        DirectHttpTransport::Options options;
        // The qt and bare ways share the default options and differ only in the headers of
        // apiRequest; the proxied way alone gets a proxy and the redirect policy hook.
        if (way == Way::proxied) {
            options.proxy = QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), relay.port());
            options.prepare = &VexoNetworkAdapter::applyRedirectPolicy;
        }
        transport = std::make_unique<DirectHttpTransport>(std::move(options));
    }

    // A request as the API pipeline sends it: the token, the API's language and device headers.
    TransportRequest apiRequest(const QByteArray &method, const std::string &path, const QByteArray &body = {}) const {
        TransportRequest request;
        request.method = method;
        request.url = QUrl(QString::fromStdString(api.baseUrl() + path));
        request.headers = {
            {"Authorization", kToken}, {"Language", "zh_CN"}, {"X-Device-Id", "dev-1"}, {"Accept", "application/json"}};
        // This header is the sole difference between a bare request and a qt one; "Language" stays
        // on both.
        if (way != Way::bare)
            request.headers.append({QByteArray("Accept-Language"), QByteArray("zh-Hans")});
        if (!body.isEmpty()) {
            request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
            request.body = body;
        }
        return request;
    }

    // Answers path with a redirect to location.
    static void redirect(FakeBackend &server, const std::string &method, const std::string &path, int status,
                         const std::string &location) {
        server.route(method, path, [status, location](const FakeRequest &) {
            FakeResponse response;
            response.status = status;
            response.headers.push_back({"Location", location});
            return response;
        });
    }

    TransportResponse fetch(TransportRequest request) { return awaitTask(transport->fetch(std::move(request))); }
    // The failure's message, or "" when the request succeeded.
    QString failureOf(TransportRequest request) {
        // Turns the outcome into text that a test can compare. An exception other than
        // HttpClientError gets a prefix, so it cannot pass a test that expects a message starting
        // with "refused".
        try {
            fetch(std::move(request));
        } catch (const HttpClientError &error) {
            return error.message();
        } catch (const std::exception &error) {
            return QStringLiteral("an unexpected failure: ") + QString::fromUtf8(error.what());
        }
        return {};
    }
};

void addWayColumn() {
    QTest::addColumn<int>("way");
}
const std::initializer_list<std::pair<const char *, Way>> kWays = {
    {"qt", Way::qt}, {"bare", Way::bare}, {"proxied", Way::proxied}};

} // namespace

class TestRedirects : public QObject {
    Q_OBJECT
private slots:
    // Each way gets six rows. A POST appears only with 302 and 303, where it goes on as a GET
    // without a body; with 307 or 308 it would have to carry its body to the other origin, so
    // those rows are in the table of refused redirects.
    void anotherOriginGetsNoneOfTheApisHeaders_data() {
        addWayColumn();
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("methodThere");
        for (const auto &[name, way] : kWays) {
            QTest::addRow("%s, GET 302", name) << int(way) << QByteArray("GET") << 302 << QByteArray("GET");
            QTest::addRow("%s, GET 301", name) << int(way) << QByteArray("GET") << 301 << QByteArray("GET");
            QTest::addRow("%s, GET 307", name) << int(way) << QByteArray("GET") << 307 << QByteArray("GET");
            QTest::addRow("%s, GET 308", name) << int(way) << QByteArray("GET") << 308 << QByteArray("GET");
            QTest::addRow("%s, POST 302 goes on as GET", name)
                << int(way) << QByteArray("POST") << 302 << QByteArray("GET");
            QTest::addRow("%s, POST 303 goes on as GET", name)
                << int(way) << QByteArray("POST") << 303 << QByteArray("GET");
        }
    }
    void anotherOriginGetsNoneOfTheApisHeaders() {
        QFETCH(int, way);
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, methodThere);
        RedirectFixture f{Way(way)};
        f.redirect(f.api, method.toStdString(), "/api/moved", status, f.other.baseUrl() + "/landing?x=1");
        f.other.routeJson(methodThere.toStdString(), "/landing", R"({"where":"other"})");

        const QByteArray body = method == "POST" ? QByteArray(R"({"password":"p"})") : QByteArray();
        const TransportResponse response = f.fetch(f.apiRequest(method, "/api/moved", body));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.body, QByteArray(R"({"where":"other"})"));

        // The first hop must carry the token; without this check a transport that never sent it
        // would pass the checks on the other server.
        QCOMPARE(f.api.requests().size(), 1u);
        QCOMPARE(QByteArray::fromStdString(f.api.requests().front().header("Authorization")), kToken);
        QCOMPARE(f.other.requests().size(), 1u);
        const FakeRequest there = f.other.requests().front();
        QCOMPARE(QByteArray::fromStdString(there.method), methodThere);
        QCOMPARE(QString::fromStdString(there.rawQuery), QStringLiteral("x=1"));
        QCOMPARE(QString::fromStdString(there.header("Authorization")), QString());
        QCOMPARE(QString::fromStdString(there.header("Language")), QString());
        QCOMPARE(QString::fromStdString(there.header("X-Device-Id")), QString());
        // Qt puts an Accept-Language of its own on a request that has none, so the header may be
        // present here; only the app's value must be gone.
        QVERIFY(there.header("Accept-Language") != "zh-Hans");
        QCOMPARE(QString::fromStdString(there.body), QString());
    }

    void theSameOriginGetsTheRequestAsItWas_data() {
        addWayColumn();
        for (const auto &[name, way] : kWays)
            QTest::newRow(name) << int(way);
    }
    // A 307 keeps method and body, so the second request must be the first one at a new path. The
    // handler echoes the body, which lets the response prove that the bytes, non-ASCII ones
    // included, came through the redirect.
    void theSameOriginGetsTheRequestAsItWas() {
        QFETCH(int, way);
        RedirectFixture f{Way(way)};
        // An absolute Location that names the same scheme, host and port is the same origin too.
        f.redirect(f.api, "POST", "/api/old", 307, f.api.baseUrl() + "/api/new");
        f.api.route("POST", "/api/new", [](const FakeRequest &request) {
            FakeResponse response;
            response.body = request.body;
            return response;
        });
        const TransportResponse response = f.fetch(f.apiRequest("POST", "/api/old", R"({"text":"评论"})"));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.body, QByteArray(R"({"text":"评论"})"));
        QCOMPARE(f.api.requests().size(), 2u);
        const FakeRequest moved = f.api.requests().back();
        QCOMPARE(QString::fromStdString(moved.path), QStringLiteral("/api/new"));
        QCOMPARE(QByteArray::fromStdString(moved.header("Authorization")), kToken);
        QCOMPARE(QString::fromStdString(moved.header("Language")), QStringLiteral("zh_CN"));
        QCOMPARE(QString::fromStdString(moved.header("X-Device-Id")), QStringLiteral("dev-1"));
    }

    void redirectChainsEndAfterFive_data() {
        addWayColumn();
        QTest::addColumn<int>("redirects");
        for (const auto &[name, way] : kWays) {
            QTest::addRow("%s, 5 redirects", name) << int(way) << 5;
            QTest::addRow("%s, 6 redirects", name) << int(way) << 6;
        }
    }
    // Hop n redirects to n + 1 until n reaches the row's count. With 5 redirects the requests run
    // from hop 0 to hop 5, six in all, and the last one arrives. With 6, hop 5 still answers 302,
    // which would be the sixth redirect, and the transport must stop there without asking for hop
    // 6.
    void redirectChainsEndAfterFive() {
        QFETCH(int, way);
        QFETCH(int, redirects);
        RedirectFixture f{Way(way)};
        f.api.route("GET", "/api/hop/:n", [redirects](const FakeRequest &request) {
            const int n = std::stoi(request.params.at("n"));
            FakeResponse response;
            if (n < redirects) {
                response.status = 302;
                response.headers.push_back({"Location", "/api/hop/" + std::to_string(n + 1)});
            } else {
                response.body = R"({"arrived":true})";
            }
            return response;
        });
        const QString failure = f.failureOf(f.apiRequest("GET", "/api/hop/0"));
        if (redirects <= 5) {
            QCOMPARE(failure, QString());
            QCOMPARE(f.api.count("GET", "/api/hop/" + std::to_string(redirects)), 1u);
        } else {
            QVERIFY2(failure.contains(QStringLiteral("too many redirects")), qPrintable(failure));
            QCOMPARE(f.api.count("GET", "/api/hop/5"), 1u);
            QCOMPARE(f.api.count("GET", "/api/hop/6"), 0u);
        }
    }

    // Three targets have a scheme other than http and the fourth has no host. The POST rows name a
    // reachable http server and are refused because 307 and 308 would hand the password body to
    // another origin.
    void redirectsThatMustNotBeFollowedFail_data() {
        addWayColumn();
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location"); // "<other>" stands for the other server's landing page
        for (const auto &[name, way] : kWays) {
            QTest::addRow("%s, to a file", name) << int(way) << QByteArray("GET") << 302 << "file:///etc/passwd";
            QTest::addRow("%s, to ftp", name) << int(way) << QByteArray("GET") << 302 << "ftp://127.0.0.1/x";
            QTest::addRow("%s, to data", name) << int(way) << QByteArray("GET") << 301 << "data:text/plain,x";
            QTest::addRow("%s, to no host", name) << int(way) << QByteArray("GET") << 302 << "http:///landing";
            QTest::addRow("%s, a body to another origin", name) << int(way) << QByteArray("POST") << 307 << "<other>";
            QTest::addRow("%s, a body to another origin, 308", name)
                << int(way) << QByteArray("POST") << 308 << "<other>";
        }
    }
    void redirectsThatMustNotBeFollowedFail() {
        QFETCH(int, way);
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QString, location);
        RedirectFixture f{Way(way)};
        // The other server's base URL is known only once the fixture has started it, so the data
        // function cannot build this address and leaves a marker.
        const std::string target =
            location == QLatin1String("<other>") ? f.other.baseUrl() + "/landing" : location.toStdString();
        f.redirect(f.api, method.toStdString(), "/api/moved", status, target);
        // The landing page would answer if it were asked, so a redirect that was followed shows up
        // as a success and in the log, not as a missing route.
        f.other.routeJson(method.toStdString(), "/landing", "{}");
        const QByteArray body = method == "POST" ? QByteArray(R"({"password":"p"})") : QByteArray();
        const QString failure = f.failureOf(f.apiRequest(method, "/api/moved", body));
        QVERIFY2(failure.startsWith(QStringLiteral("refused")), qPrintable(failure));
        // One request at the API and none at the other server show that the refusal came before
        // the redirect was sent on.
        QCOMPARE(f.api.requests().size(), 1u);
        QCOMPARE(f.other.requests().size(), 0u);
    }
};

QY_TEST_MAIN(TestRedirects)
#include "tst_redirects.moc"
