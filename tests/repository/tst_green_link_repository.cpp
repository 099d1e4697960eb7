/*
 * Runs GreenLinkRepository against a local HTTP peer or an injected fetcher and checks the link or
 * error it yields, the request it sends, the log line it leaves and that no toast appears. The
 * network tests build a fixture that opens the preferences and points the API base at the fake
 * backend; the time-out test then moves it to a peer that never answers. A helper folds link and
 * exception into one string, so a data row can hold either outcome. AppClock is shared by the
 * whole process: tests speed it up to shorten waits, and the fixture resets it on destruction.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "net/cancel_token.h"
#include "repository/green_link_repository.h"
#include "utils/app_clock.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <stdexcept>

namespace {
// The time-out test spells this path out again, so a change here must be made there too.
const std::string kShareRoute = "/api/podcast-management/flutter-share-link";

// Preferences open and the API override on the given base.
struct GreenLinkRepositoryFixture {
    // Declared before the server, so the environment is set up first and torn down last.
    TestEnv env;
    FakeBackend server;

    GreenLinkRepositoryFixture() {
        if (!server.start())
            qFatal("fake backend did not start");
        // The preferences must be open before useBase writes to them through UserData::instance().
        awaitTask(UserData::getInstance());
        useBase(QString::fromStdString(server.baseUrl()));
    }
    // Also runs when a failed QCOMPARE leaves the test early, so a changed clock speed does not
    // carry over into the next test.
    ~GreenLinkRepositoryFixture() { AppClock::instance().reset(); }
    void useBase(const QString &base) {
        // The preference is stored before the reset, so network state set up afterwards finds the
        // new base.
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, base));
        AppNet::resetForTests();
    }
};

// The outcome of createShareLink: the link, or "error:" and the exception's message.
QString outcomeOf(GreenLinkRepository repository, const QString &link) {
    // Only GreenLinkException becomes an outcome; an exception of another type leaves this helper,
    // so a leak from the repository is not mistaken for an expected error.
    try {
        return awaitTask(repository.createShareLink(link));
    } catch (const GreenLinkException &e) {
        return QStringLiteral("error:") + e.message();
    }
}

// An HTTP peer that reads requests and never answers, and notes when the client closes the connection.
class SilentServer : public QObject {
public:
    QByteArray received;
    bool clientClosed = false;
    SilentServer() {
        // No port is given, so the system picks a free one, which baseUrl() reads back.
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = _server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { received += socket->readAll(); });
            // This side never closes the socket, so the flag means that the client ended the
            // connection.
            connect(socket, &QTcpSocket::disconnected, this, [this] { clientClosed = true; });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }

private:
    QTcpServer _server;
};
} // namespace

// Qt Test runs each slot once for each row of the slot with the same name plus "_data". The class
// is declared in a .cpp file, hence the .moc include at the end.
class TestGreenLinkRepository : public QObject {
    Q_OBJECT
private slots:
    void answersBecomeLinksOrErrors_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine"); // "" when no line is expected
        const QString json = QStringLiteral("application/json");
        const QString invalid = QStringLiteral("error:分享链接服务返回无效");
        const QString invalidLine = QStringLiteral("GreenLinkRepository: invalid response");
        QTest::newRow("trimmed") << 200 << json << R"({"link":" https://s.example/a "})"
                                 << "https://s.example/a"
                                 << "";
        // The body is parsed as JSON whatever content type the answer declares.
        QTest::newRow("JSON as text") << 200 << "text/plain"
                                      << R"({"link":"https://s.example/t?x=1"})"
                                      << "https://s.example/t?x=1"
                                      << "";
        QTest::newRow("http link") << 200 << json << R"({"link":"http://s.example/a"})" << invalid << invalidLine;
        QTest::newRow("inner white space")
            << 200 << json << R"({"link":"https://s.example/a b"})" << invalid << invalidLine;
        // An ordinary literal puts the real U+3000 character into the body; a raw literal would
        // send the six characters of the escape instead. The row shows that white space beyond
        // ASCII is refused too.
        QTest::newRow("inner ideographic space")
            << 200 << json << "{\"link\":\"https://s.example/a\u3000b\"}" << invalid << invalidLine;
        QTest::newRow("no host") << 200 << json << R"({"link":"https:///path"})" << invalid << invalidLine;
        QTest::newRow("no link") << 200 << json << R"({"url":"https://s.example/a"})" << invalid << invalidLine;
        QTest::newRow("link not text") << 200 << json << R"({"link":5})" << invalid << invalidLine;
        // A good link as the bare body is still refused: it has to come inside a JSON object.
        QTest::newRow("not JSON") << 200 << "text/plain"
                                  << "https://s.example/a" << invalid << invalidLine;
        QTest::newRow("empty answer") << 200 << json << "" << invalid << invalidLine;
        QTest::newRow("a list") << 200 << json << R"(["https://s.example/a"])" << invalid << invalidLine;
        // The server's own message must not reach the user, who gets the general text. The log is
        // matched only up to the trailing space, so the detail after it is left open.
        QTest::newRow("server error") << 500 << json << R"({"error":{"message":"坏了"}})"
                                      << "error:生成分享链接失败"
                                      << "GreenLinkRepository: request failed ";
    }
    void answersBecomeLinksOrErrors() {
        QFETCH(int, status);
        QFETCH(QString, contentType);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);
        GreenLinkRepositoryFixture f;
        f.server.route("POST", kShareRoute, [=](const FakeRequest &) {
            FakeResponse response;
            response.status = status;
            response.body = body.toStdString();
            response.contentType = contentType.toStdString();
            return response;
        });
        // Drops what the set-up logged, so the count below covers this call alone.
        f.env.clearLog();
        QCOMPARE(outcomeOf(GreenLinkRepository(), QStringLiteral("https://web.example/#/episode?id=1")), expected);

        // Exactly one request, also for the 500 row: a failure is not retried.
        QCOMPARE(f.server.count("POST", kShareRoute), std::size_t(1));
        const FakeRequest request = f.server.requests().back();
        // Compared as text, so an extra field or added spacing would fail, as would losing the
        // part of the link after "#".
        const std::string sent = "{\"link\":\"https://web.example/#/episode?id=1\"}";
        QCOMPARE(request.body, sent);
        QCOMPARE(request.header("Content-Type"), std::string("application/json"));
        if (!logLine.isEmpty())
            QCOMPARE(f.env.logLinesContaining(logLine).size(), 1);
        // Silent: the share service shows the message itself.
        QCOMPARE(f.env.toasts().texts, QStringList());
    }

    // An empty link is refused before anything goes out, so the backend sees no request on any
    // route.
    void emptyLinkSendsNothing() {
        GreenLinkRepositoryFixture f;
        QCOMPARE(outcomeOf(GreenLinkRepository(), QString()), QStringLiteral("error:分享链接为空"));
        QCOMPARE(f.server.requests().size(), std::size_t(0));
    }

    void lateAnswerTimesOutAndClosesTheRequest() {
        GreenLinkRepositoryFixture f;
        SilentServer silent;
        // Replaces the fake backend's address that the fixture had set.
        f.useBase(silent.baseUrl());
        AppClock::instance().setSpeedFactor(50); // 15 s of app time in 0.3 s
        f.env.clearLog();
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(outcomeOf(GreenLinkRepository(), QStringLiteral("https://web.example/#/a")),
                 QStringLiteral("error:生成分享链接超时"));
        // The bound is real time and lies below 15 s, so it fails if the time-out ignores the
        // sped-up clock.
        QVERIFY(elapsed.elapsed() < 10000);
        // Proves that the request reached the peer, so the error did not come from a failed
        // connection.
        QVERIFY(silent.received.startsWith("POST /api/podcast-management/flutter-share-link "));
        // The close arrives through the event loop, perhaps after the call has returned, so the
        // test keeps the loop running for up to 5 s.
        QVERIFY(QTest::qWaitFor([&] { return silent.clientClosed; }, 5000));
        QCOMPARE(f.env.logLinesContaining(QStringLiteral("GreenLinkRepository: request timed out")).size(), 1);
        QCOMPARE(f.env.toasts().texts, QStringList());
    }

    void fetcherOutcomes_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("throws") << "throw"
                                << "error:生成分享链接失败"
                                << "GreenLinkRepository: request failed std::runtime_error";
        // The fetcher's message has 200 letters. As the expected ending includes the text before
        // them, a cut at 121 would fail just as one at 119 would.
        QTest::newRow("long failure message cut to 120")
            << "failure"
            << "error:生成分享链接失败" << QStringLiteral("GreenLinkRepository: request failed ") + QString(120, 'm');
        QTest::newRow("answer after the time-out") << "late"
                                                   << "error:生成分享链接超时"
                                                   << "GreenLinkRepository: request timed out";
    }
    void fetcherOutcomes() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);
        GreenLinkRepositoryFixture f;
        AppClock::instance().setSpeedFactor(100);
        bool tokenCancelled = false;
        GreenLinkRepository::Fetcher fetcher = [&](QString, CancelToken *token) -> QCoro::Task<NetResult> {
            // The lambda is a coroutine, so the exception is kept in the task and comes out where
            // the repository awaits it.
            if (kind == "throw")
                throw std::runtime_error("boom");
            if (kind == "failure") {
                NetResponse failure;
                failure.message = QString(200, 'm');
                co_return NetResult(failure);
            }
            // One second past the 15 s limit; at factor 100 the wait takes about 0.16 s of real
            // time.
            co_await AppClock::instance().delay(std::chrono::seconds(16));
            // The time-out's cancel runs when the waiting call resumes, which a loaded machine can put after
            // this answer: look again for a while before taking the token's state.
            for (int i = 0; i < 100 && !token->isCancelled(); ++i)
                co_await AppClock::instance().delay(std::chrono::milliseconds(500));
            tokenCancelled = token->isCancelled();
            co_return NetResult(qy::ordered_json{{"link", "https://s.example/late"}});
        };
        f.env.clearLog();
        // The fetcher stands in for the network, so the link need not be a web address, only not
        // empty.
        QCOMPARE(outcomeOf(GreenLinkRepository(fetcher), QStringLiteral("x")), expected);
        const QStringList lines = f.env.logLinesContaining(QStringLiteral("GreenLinkRepository: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith(logLine), qPrintable(lines.first()));
        // The time-out outcome can return before the fetcher has woken and written this flag,
        // which it holds by reference, so the test waits for it.
        if (kind == "late")
            QVERIFY(QTest::qWaitFor([&] { return tokenCancelled; }, 5000));
    }

    // toString() and what() carry the class name in front, while outcomeOf compares the bare
    // message().
    void exceptionTextForm() {
        const GreenLinkException e(QStringLiteral("分享链接为空"));
        QCOMPARE(e.toString(), QStringLiteral("GreenLinkException: 分享链接为空"));
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("GreenLinkException: 分享链接为空"));
    }

    void validGreenLink_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("valid"); // "<none>" when refused
        QTest::newRow("plain") << "https://s.example/a"
                               << "https://s.example/a";
        QTest::newRow("padded") << "\t https://s.example/a\n"
                                << "https://s.example/a";
        // The scheme is compared case-sensitively: only lower-case "https" passes.
        QTest::newRow("upper-case scheme") << "HTTPS://s.example/a"
                                           << "<none>";
        // A tab is trimmed at the ends, as in the padded row, but refuses the link when it stands
        // inside.
        QTest::newRow("tab inside") << "https://s.example/\ta"
                                    << "<none>";
        QTest::newRow("empty") << ""
                               << "<none>";
    }
    void validGreenLink() {
        QFETCH(QString, link);
        QFETCH(QString, valid);
        // The marker keeps a refusal apart from an accepted empty string, which would otherwise
        // look alike in the empty row.
        QCOMPARE(GreenLinkRepository::validGreenLink(link).value_or(QStringLiteral("<none>")), valid);
        QCOMPARE(GreenLinkRepository::validGreenLink(std::nullopt), std::optional<QString>());
    }
};

QY_TEST_MAIN(TestGreenLinkRepository)
#include "tst_green_link_repository.moc"
