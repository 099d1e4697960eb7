/*
 * Exercises the app's HTTP pipeline against local scripted servers and checks what callers and
 * users get: result values, failure texts, toasts, request counts, outgoing headers and elapsed
 * app time. A test usually builds a NetFixture, registers a route and perhaps a fault, awaits a
 * request through AppNet, then compares the NetResult with the server's log and the recorded
 * toasts. AppNet, UserData, CdnBaseUrlResolver and AppClock are process-wide, so the order of
 * steps matters: preferences are stored before the singleton that reads them is reset or started.
 * Two tests go beneath AppNet, straight to DirectHttpTransport, to check body limits and
 * time-outs. Tests of stalls measure the same work in place first, so their bounds grow with the
 * load of the machine.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "loop_watch.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "generated/localization_scope.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "net/cancel_token.h"
#include "net/http_client_error.h"
#include "net/http_transport.h"
#include "net/state_helper.h"
#include "repository/cdn_baseurl_repository.h"
#include "repository/cdn_probe_repository.h"
#include "repository/setting_repository.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/app_clock.h"
#include "utils/intl_utils.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using qy::ordered_json;

namespace {
// Toast for a refused connection and for a device that is offline.
const QString kNoConnection = QStringLiteral("网络未连接，请检查 Wi-Fi 或移动数据");
// Toast for the remaining failures whose answer brings no usable reason: time-outs, undecodable
// bodies, error statuses without a text message.
const QString kNetworkTrouble = QStringLiteral("网络异常，稍后再试");

// Name-value pairs as "name=value" lines, so a mismatch prints readably.
QStringList pairLines(const std::vector<std::pair<std::string, std::string>> &pairs) {
    QStringList lines;
    // Order and repeated names are kept, so comparing two such lists also catches reordered pairs
    // and a "tags" entry that was merged or lost.
    for (const auto &[name, value] : pairs)
        lines << qs(name) + QLatin1Char('=') + qs(value);
    return lines;
}

// Bytes that differ from their neighbours, so a body that lost or repeated a piece shows.
QByteArray patternBytes(qsizetype size) {
    // Uninitialized memory is enough here because the loop writes each byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // Steps of 31 alone would repeat every 256 bytes; the i / 251 term shifts the pattern so that
    // they don't. For example i = 1 gives 31, i = 9 gives 279 % 256 = 23, and i = 256 gives (7936
    // + 1) % 256 = 1 where plain steps would give 0 again.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 251) % 256);
    return bytes;
}

// Returns the full path, ready for postFile(). A failed open or a short write ends the whole run,
// since a test that went on would upload the wrong bytes.
QString writeFile(const QString &folder, const QString &name, const QByteArray &content) {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    // The QFile goes out of scope here, which flushes and closes it before the caller opens the
    // path.
    return path;
}

// {"k0":0,"k1":1,...}
QByteArray wideObject(int keys) {
    // The names are distinct, so the decoded object has exactly as many members as asked for; with
    // 0 keys the text is "{}".
    QByteArray text = "{";
    // The comma belongs to the front of each member after the first, so nothing has to be trimmed
    // at the end.
    for (int i = 0; i < keys; ++i)
        text += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    return text + '}';
}

// A page of episodes of nearly (and at most) the given size: {"items":[{...},...],"totalCount":n}.
QByteArray episodePage(qsizetype bytes, int *count = nullptr) {
    // Complete items are added while they fit, which keeps the page valid JSON. Because the size
    // is a ceiling, a page built with the body limit is still accepted by the code that enforces
    // that limit.
    QByteArray text = R"({"items":[)";
    int items = 0;
    for (;;) {
        // The offset of 100000000000 keeps the last id group twelve digits wide for any count
        // reached here, and the varying number, name and duration keep the items from being
        // identical.
        const QByteArray item = (items ? "," : "") + QByteArray(R"({"id":"3fa85f64-5717-4562-b3fc-)") +
                                QByteArray::number(100000000000LL + items) + R"(","name":"海岛夜话 第)" +
                                QByteArray::number(items) + R"(期","duration":)" +
                                QByteArray::number(300 + items % 3000) + R"(,"ratio":0.5,"tags":["故事","夜"]})";
        // The 40 bytes are reserved for the ending: ],"totalCount": takes 15 and the closing brace
        // 1, which leaves room for a count of up to 24 digits. A page with at least one item
        // therefore never exceeds the requested size.
        if (text.size() + item.size() + 40 > bytes)
            break;
        text += item;
        ++items;
    }
    text += R"(],"totalCount":)" + QByteArray::number(items) + '}';
    // The number of items is an optional extra result; passing null skips it.
    if (count)
        *count = items;
    return text;
}

// A JSON object of exactly the given size: {"data":"..."}, the text letters and digits that hardly compress, as a
// server may compress a chunked answer (and Qt refuses to inflate a body that grows too far).
QByteArray paddedObject(qsizetype bytes) {
    // 36 characters that JSON carries unescaped, so one character here is one byte of the body.
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The head is 9 bytes and the tail 2, so the text inside is 11 bytes shorter than the object.
    // The size-limit test subtracts that same 11 and must change along with these two literals.
    const QByteArray head = R"({"data":")";
    const QByteArray tail = R"("})";
    QByteArray text = head;
    text.reserve(bytes);
    // A fixed seed gives the same body in each run.
    quint32 state = 12345;
    // Counting starts at the 11 bytes of head and tail and one character is added per step, so
    // bytes = 100 yields 89 characters and a total of exactly 100. A size below 11 still yields
    // the 11-byte empty object.
    for (qsizetype i = head.size() + tail.size(); i < bytes; ++i) {
        // Unsigned 32-bit arithmetic wraps around on overflow, which this kind of generator relies
        // on.
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods. The remainder is 0 to 35, so the index stays on the 36 characters and off the
        // terminating zero.
        text += kAlphabet[(state >> 24) % 36];
    }
    return text + tail;
}

// Where postFile() sends its form. The upload tests need it twice, for the route and for the
// fault, and both must name the same path.
const std::string kUploadPath = "/api/podcast-management/resource/create-app-resource";

// A test environment with the preferences open and the API override pointing at a fake backend.
struct NetFixture {
    // Declared before the server, so the environment is set up first and torn down last.
    TestEnv env;
    FakeBackend server;

    // A small request, so that a large upload after it goes over a connection whose buffers are already small.
    void openConnection() {
        // Callers run this before they speed up the clock, so the connection is made at normal
        // speed. The ping also stays in the server's log, which is why the upload tests look at
        // the last request and not at the number of requests.
        server.routeJson("GET", "/api/ping", "{}");
        if (awaitTask(net().get("/api/ping")).isFailure())
            qFatal("the fake backend did not answer");
    }
    // The clock runs at real speed: a test that waits for a long timer (the 3 s retry pause, the 30 s receive
    // time-out) speeds it up itself, no more than it needs, since the 15 s connect time-out shrinks with it.
    explicit NetFixture(bool withOverride = true, bool ethernetLikeBuffers = false) {
        // The buffer choice is made before the server starts, so it is in place when the first
        // connection arrives.
        server.setEthernetLikeBuffers(ethernetLikeBuffers);
        if (!server.start())
            qFatal("fake backend did not start");
        // Opening the preferences is asynchronous and must finish before the synchronous
        // UserData::instance() calls that follow, here and in the tests.
        awaitTask(UserData::getInstance());
        // The server has to be running by now, since its address is what gets stored. Without the
        // override the base comes from the resolver, which the failover tests need.
        if (withOverride)
            awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
    }
    // Looked up on each call and not kept as a member, so after AppNet::resetForTests() the
    // fixture reaches the instance that exists then.
    AppNet &net() { return AppNet::instance(); }
    // Scales app time only: with factors 3, 5 and 10 the 3 s pause passes in 1 s, 0.6 s and 0.3 s.
    // Delays scripted on the fake backend stay in real time, so tests that combine the two have to
    // convert between them.
    static void speedUpClock(double factor) { AppClock::instance().setSpeedFactor(factor); }
    // The resolver starts from a cached configuration whose API hosts are the given bases.
    void bootResolverWithApiHosts(const QStringList &hosts) {
        // The arrays are spelled out because the JSON library reads a brace list made up of
        // string-first pairs as an object. The explicit empty array also keeps apiHosts an array
        // when no host is given.
        ordered_json config = {
            {"configVersion", "v1"},
            {"groups", ordered_json::array({{{"baseUrlType", 4}, {"candidates", {"https://img.example"}}}})},
            {"apiHosts", ordered_json::array()}};
        // Order matters to the callers: the resolver is expected to select the first host, so a
        // test puts the dead or the live address in front as it needs.
        for (const QString &host : hosts)
            config["apiHosts"].push_back(host.toStdString());
        // The write has to complete before the bootstrap, which takes its configuration from this
        // preference.
        awaitTask(UserData::instance().setStringValue(PrefKeys::cdnBaseUrlConfigJson, qs(config.dump())));
        awaitTask(CdnBaseUrlResolver::instance().bootstrapFromCache());
    }
    // The cast only lets a const accessor reach env.toasts(). The texts are returned as a copy, so
    // a list taken earlier does not grow with later toasts.
    QStringList toasts() const { return const_cast<TestEnv &>(env).toasts().texts; }
};

// Takes every connection and whatever is sent on it, and never answers.
class SilentServer {
public:
    // Listening without naming a port lets the system pick a free one, which port() then reports.
    SilentServer() {
        if (!_server.listen(QHostAddress::LocalHost))
            qFatal("the silent server did not start");
        // The handlers capture this, so the object must stay where it was built; the test
        // constructs it in place inside a std::optional.
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is drained until
            // it returns null.
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                // The socket is also the context of its handler, so the handler is disconnected
                // together with it.
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { received += socket->readAll(); });
                // Held on to so that the connection stays open and the client meets silence, not a
                // closed connection.
                _sockets.emplace_back(socket);
            }
        });
    }
    quint16 port() const { return _server.serverPort(); }
    // Whatever arrived on any connection, in order of arrival; the time-out test reads it to prove
    // that a request really left.
    QByteArray received;

private:
    QTcpServer _server;
    // Declared after _server and therefore destroyed first. Each socket then removes itself from
    // its parent server, which would otherwise delete it a second time.
    std::vector<std::unique_ptr<QTcpSocket>> _sockets;
};

// A port whose listening socket never accepts and whose queue is already full: the kernel drops each further
// handshake, so a connection to it never completes.
class FullBacklog {
public:
    FullBacklog() {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the kernel chooses one; getsockname() below reads the
        // choice back into the same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order is fixed: bind, then listen, then ask for the port. A backlog of 0 still
        // admits one connection, and that single place is what _filler takes.
        if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(_fd, 0) != 0 ||
            ::getsockname(_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("the full-backlog socket did not start");
        // The socket structure holds the port in network byte order, while QUrl and QTcpSocket
        // take it in host order.
        _port = ntohs(address.sin_port);
        // The kernel completes this handshake although nothing calls accept(), so the connection
        // stays in the queue and occupies it.
        _filler.connectToHost(QHostAddress::LocalHost, _port);
        // Waiting is essential: while the filler is still connecting, the next client could get
        // the free place and connect after all.
        if (!_filler.waitForConnected(5000))
            qFatal("the connection that fills the backlog did not complete");
    }
    // Closes the listening socket only; _filler is a member and goes right after this body.
    ~FullBacklog() { ::close(_fd); }
    quint16 port() const { return _port; }

private:
    int _fd = -1;
    quint16 _port = 0;
    QTcpSocket _filler;
};
} // namespace

// Qt Test runs each private slot as a test, and a slot named X_data supplies the rows for X.
// QFETCH finds a column by its name and needs the type given to addColumn, so the two slots of a
// pair change together. A failed QVERIFY or QCOMPARE returns from the slot at once and skips the
// steps after it.
class TestAppNet : public QObject {
    Q_OBJECT
private slots:
    // The rule under test is plain concatenation: a slash is put between base and path unless the
    // path starts with "/" or "?", and a path that starts with a lower-case http or https scheme
    // replaces the base altogether.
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
        // An upper-case scheme counts as a relative path, so the base and a slash go in front of
        // it.
        QTest::newRow("scheme test is case-sensitive") << "https://h"
                                                       << "HTTPS://o/p"
                                                       << "https://h/HTTPS://o/p";
        // A base that ends in a slash yields a double slash, so whoever stores a base has to leave
        // the trailing slash off.
        QTest::newRow("base is never trimmed") << "https://h/"
                                               << "x"
                                               << "https://h//x";
    }
    void composesRequestUrls() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, url);
        // The function is static and works on its arguments alone, so no fixture or server is
        // needed.
        QCOMPARE(AppNet::_composeRequestUrl(base, path), url);
    }

    void refusedPortIsTriedTwiceWithPausesAndToastedOnce() {
        NetFixture f;
        // An absolute URL, so the fixture's override has no part in it. Nothing listens on this
        // port and the connection is refused at once, which leaves the pauses as nearly all of the
        // measured time.
        const QString url = QStringLiteral("http://127.0.0.1:%1/api/x").arg(FakeBackend::refusedPort());
        // The upper bound below leaves a second of real time for the two attempts on a loaded machine.
        f.speedUpClock(3);
        // Read from the app clock, so the bounds are in app milliseconds: at factor 3 the 6000 ms
        // of pauses take 2 s of real time and the limit of 9000 ms is reached after 3 s.
        const qint64 start = AppClock::instance().monotonicMs();
        const NetResult result = awaitTask(f.net().get(url));
        const qint64 spent = AppClock::instance().monotonicMs() - start;
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().status, false);
        QVERIFY(result.failure().message.has_value() && !result.failure().message->isEmpty());
        // Two attempts, each followed by a 3 s pause.
        QVERIFY2(spent >= 6000 && spent < 9000, qPrintable(QString::number(spent)));
        // The attempts stay silent and only the final failure is shown, unlike the offline case
        // below, where each refused attempt adds a toast of its own.
        QCOMPARE(f.toasts(), QStringList{kNoConnection});
    }

    // A refusal fails at once; the service's reason, when its body gives one, is the toast and goes with the status
    // into the failure value, where callers read it.
    void errorAnswersFailAtOnceWithTheirToast_data() {
        // The toast is error.message when that is text, one fixed text for an empty body, and the
        // general trouble text otherwise. The failure value starts with the status and carries the
        // reason only when the service gave one.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("failure");
        QTest::newRow("500 plain") << 500 << "{\"code\":1}"
                                   << "application/json" << kNetworkTrouble << "HTTP status 500";
        QTest::newRow("server message") << 500 << "{\"error\":{\"message\":\"X\"}}"
                                        << "application/json"
                                        << "X"
                                        << "HTTP status 500: X";
        QTest::newRow("wrong password") << 400 << R"({"error":{"code":null,"message":"密码验证失败","details":null}})"
                                        << "application/json"
                                        << "密码验证失败"
                                        << "HTTP status 400: 密码验证失败";
        // A number in the place of the message is passed over and not converted to "5".
        QTest::newRow("message not text") << 400 << "{\"error\":{\"message\":5}}"
                                          << "application/json" << kNetworkTrouble << "HTTP status 400";
        // Only a message inside an error object counts. Here error is a string, so the message
        // next to it is ignored.
        QTest::newRow("message beside error") << 400 << R"({"message":"top","error":"e"})"
                                              << "application/json" << kNetworkTrouble << "HTTP status 400";
        // An empty body has its own toast, yet the failure value still names just the status.
        QTest::newRow("no body") << 500 << ""
                                 << "application/json"
                                 << "请求失败：未知错误"
                                 << "HTTP status 500";
        QTest::newRow("text body") << 404 << "nope"
                                   << "text/plain" << kNetworkTrouble << "HTTP status 404";
        // The answer fails on its status, so the body that does not decode leaves no trace in the
        // failure text.
        QTest::newRow("malformed JSON error body") << 502 << "{oops"
                                                   << "application/json" << kNetworkTrouble << "HTTP status 502";
    }
    void errorAnswersFailAtOnceWithTheirToast() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, contentType);
        QFETCH(QString, toast);
        QFETCH(QString, failure);
        NetFixture f;
        // The handler captures the row's values by reference. They are declared before the
        // fixture, so they outlive the server that calls it.
        f.server.route("GET", "/api/fail", [&](const FakeRequest &) {
            return FakeResponse{status, body.toStdString(), contentType.toStdString(), {}};
        });
        const NetResult result = awaitTask(f.net().get("/api/fail"));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().status, false);
        // The placeholder makes a missing message show up as a readable mismatch.
        QCOMPARE(result.failure().message.value_or(QStringLiteral("<none>")), failure);
        // An answer with an error status is final; only requests that got no connection are tried
        // again.
        QCOMPARE(f.server.count("GET", "/api/fail"), size_t(1));
        QCOMPARE(f.toasts(), QStringList{toast});
    }

    // The body is chosen so that a careless decode shows: its keys are not in alphabetical order,
    // and 2.0 would equal the integer 2 if its type were lost.
    void successGivesTheDecodedBodyKeepingRealsAndKeyOrder() {
        NetFixture f;
        f.server.routeJson("GET", "/api/ok", R"({"z":1,"a":2.0,"list":[1,"x"]})");
        const NetResult result = awaitTask(f.net().get("/api/ok"));
        QVERIFY(!result.isFailure());
        const ordered_json &body = result.body();
        // An object type that sorts its keys would give "a" here.
        QCOMPARE(qs(body.begin().key()), QStringLiteral("z"));
        QVERIFY(body["a"].is_number_float());
        QVERIFY(body["z"].is_number_integer());
        QVERIFY(f.toasts().isEmpty());
    }

    // Status 200 does not make a success by itself: a body that cannot be decoded turns the answer
    // into a failure, which is not retried.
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

    void hostileJsonAnswersFailCleanlyWithoutStallingTheLoop_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("toast"); // empty: none
        // Balanced brackets, so the text is well-formed JSON and only its depth can be the reason
        // for refusing it. A recursive decoder or destructor would use a stack frame per level.
        const QByteArray deep = QByteArray(60000, '[') + QByteArray(60000, ']');
        // 1e400 lies beyond the largest double, about 1.8e308. The JSON library reports that as an
        // out-of-range error, which is a different exception from a syntax error and has to end in
        // the same kind of failure.
        const QByteArray hugeNumber = R"({"items":[{"duration":1e400}]})";
        QByteArray wide = wideObject(50000);
        // The closing brace comes off so that one more member can follow the 50000; the text
        // appended next brings its own brace. The error member is last, so a lookup that scans has
        // to pass all the others.
        wide.chop(1);
        wide += R"(,"error":{"message":"键太多了"}})";
        QTest::newRow("nested 60000 deep, 200") << deep << 200 << kNetworkTrouble;
        QTest::newRow("nested 60000 deep, 500") << deep << 500 << kNetworkTrouble;
        // Deep enough that copying the decoded tree would overflow any thread's stack.
        const QByteArray deeper = QByteArray(1000000, '[') + QByteArray(1000000, ']');
        QTest::newRow("nested a million deep, 200") << deeper << 200 << kNetworkTrouble;
        QTest::newRow("nested a million deep, 500") << deeper << 500 << kNetworkTrouble;
        QTest::newRow("number out of range, 200") << hugeNumber << 200 << kNetworkTrouble;
        QTest::newRow("number out of range, 400") << hugeNumber << 400 << kNetworkTrouble;
        // The same body is a success with status 200: an error member matters only when the status
        // says so.
        QTest::newRow("50000 keys, 200") << wide << 200 << QString();
        QTest::newRow("50000 keys, 500") << wide << 500 << QStringLiteral("键太多了");
    }
    void hostileJsonAnswersFailCleanlyWithoutStallingTheLoop() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, toast);
        NetFixture f;
        f.server.route("GET", "/api/hostile", [&](const FakeRequest &) {
            return FakeResponse{status, body.toStdString(), "application/json", {}};
        });
        // What the loop may spend grows with the machine's load, so the JSON library's own unordered object, which
        // decodes in linear time, sets the scale on the same wide text; decoding it quadratically takes some
        // thirty times as long.
        const QByteArray reference = wideObject(50000);
        // Timed before the request and outside the LoopWatch, so this decode on the test's own
        // thread does not count as a stall.
        QElapsedTimer scale;
        scale.start();
        QCOMPARE(nlohmann::json::parse(reference.constData(), reference.constData() + reference.size()).size(),
                 size_t(50000));
        // The fixed second absorbs ordinary delays and the factor follows the machine. If the
        // reference takes 100 ms, the loop may pause for 1500 ms, while a decode thirty times as
        // slow would take 3000 ms.
        const qint64 allowedGapMs = 1000 + 5 * scale.elapsed();

        LoopWatch watch;
        // Optional because the value is assigned inside the try block and read after it.
        std::optional<NetResult> result;
        // Whatever the body, the pipeline has to answer with a failure value. An exception that
        // gets through is reported here by its text.
        try {
            result = awaitTask(f.net().get("/api/hostile"), 60000);
        } catch (const std::exception &e) {
            QFAIL(qPrintable(QStringLiteral("the request threw: ") + QString::fromUtf8(e.what())));
        }
        // Read right after the await, so the gap covers the request and not the comparisons below.
        QVERIFY2(watch.longestGapMs() <= allowedGapMs,
                 qPrintable(QStringLiteral("the loop stood still for %1 ms (allowed %2 ms)")
                                .arg(watch.longestGapMs())
                                .arg(allowedGapMs)));
        if (status == 200 && toast.isEmpty()) {
            // A wide object is a valid answer: decoded whole, in order, and its keys found at once.
            QVERIFY(!result->isFailure());
            // The 50000 generated keys and the appended error member.
            QCOMPARE(result->body().size(), size_t(50001));
            QCOMPARE(qs(result->body().begin().key()), QStringLiteral("k0"));
            QCOMPARE(qs(result->body()["error"]["message"].get<std::string>()), QStringLiteral("键太多了"));
        } else {
            QVERIFY(result->isFailure());
            QCOMPARE(result->failure().status, false);
            // With status 200 the decode error is the failure, and only its start is compared
            // because the decoder's own detail follows. With an error status the failure names the
            // status, with the reason added only if the body could be decoded.
            const QString message = result->failure().message.value_or(QString());
            if (status == 200)
                QVERIFY2(message.startsWith("malformed JSON in the response"), qPrintable(message));
            else if (toast == kNetworkTrouble)
                QCOMPARE(message, QStringLiteral("HTTP status %1").arg(status));
            else // the service's reason, found among the keys
                QCOMPARE(message, QStringLiteral("HTTP status %1: ").arg(status) + toast);
        }
        // The row without a toast expects an empty list, not a list with one empty text.
        QCOMPARE(f.toasts(), toast.isEmpty() ? QStringList() : QStringList{toast});
        QCOMPARE(f.server.count("GET", "/api/hostile"), size_t(1));
    }

    // Large answers decode off the event loop: a 10 ms timer keeps firing while the largest answer that is read is
    // decoded, which would hold the loop for about a third of a second; a larger one fails without holding it.
    void largeAnswersDecodeWithoutStallingTheLoop_data() {
        // The rows follow the build setting, so a new limit moves them along with it.
        const qsizetype limit = qsizetype(BuildSettings::kMaxApiBodyBytes);
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failure"); // the start of the failure's message; empty: it succeeds
        const QByteArray json = "application/json";
        QTest::newRow("300 KB page") << episodePage(300 * 1024) << json << 200 << QString();
        QTest::newRow("1 MB page") << episodePage(1024 * 1024) << json << 200 << QString();
        QTest::newRow("page at the size limit") << episodePage(limit) << json << 200 << QString();
        // A body that is not JSON is delivered as one JSON string, so converting it is measured as
        // well.
        QTest::newRow("text at the size limit") << episodePage(limit) << QByteArray("text/plain") << 200 << QString();
        // Without its last brace the page is wrong only at the very end, so decoding does nearly
        // the full work before it fails. That puts the failing path under the same load as the
        // successful one.
        QByteArray broken = episodePage(4 * 1024 * 1024);
        broken.chop(1);
        QTest::newRow("4 MB page cut short")
            << broken << json << 200 << QStringLiteral("malformed JSON in the response");
        // The body of an error answer is decoded too, in search of a reason. This page has none,
        // so the failure is the bare status.
        QTest::newRow("error answer at the size limit")
            << episodePage(limit) << json << 500 << QStringLiteral("HTTP status 500");
        // Larger than the limit, so it fails on its size and there is nothing to decode.
        QTest::newRow("20 MB page") << episodePage(20 * 1000 * 1000) << json << 200
                                    << QStringLiteral("malformed answer: the body is larger than");
    }
    void largeAnswersDecodeWithoutStallingTheLoop() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QString, failure);
        NetFixture f;
        // Converted once, before anything is timed, so the handler only has to copy it.
        const std::string served = body.toStdString();
        f.server.route("GET", "/api/large", [&](const FakeRequest &) {
            return FakeResponse{status, served, contentType.toStdString(), {}};
        });
        // What decoding the body here takes sets the scale: the loop may stand still for a fraction of it (and for
        // what any busy machine makes it wait), never for all of it.
        QElapsedTimer inPlace;
        inPlace.start();
        // Stays empty for the page that is cut short. The time spent until its error still sets
        // the scale, since the error comes at the last byte.
        std::optional<ordered_json> expected;
        if (contentType.contains("json")) {
            try {
                // Parsed from a view of the bytes, so no copy of the body adds to the measured
                // time.
                expected = qy::parseJson(std::string_view(body.constData(), std::size_t(body.size())));
            } catch (const qy::JsonDecodeError &) {
            }
        } else {
            // The same form that the pipeline gives a text answer: the whole body as a JSON
            // string.
            expected = ordered_json(QString::fromUtf8(body).toStdString());
        }
        // A quarter of the time in place, but at least 100 ms. A decode of 320 ms gives 80 and so
        // allows 100, and one of 1200 ms allows 300; decoding on the loop would take the whole
        // time and fail.
        const qint64 allowedGapMs = std::max<qint64>(100, inPlace.elapsed() / 4);

        std::optional<NetResult> result;
        // Declared outside the block, which ends the watch before the checks that themselves keep
        // the thread busy.
        qint64 gapMs = 0;
        {
            LoopWatch watch;
            result = awaitTask(f.net().get("/api/large"), 60000);
            gapMs = watch.longestGapMs();
        }
        QVERIFY2(
            gapMs <= allowedGapMs,
            qPrintable(QStringLiteral("the loop stood still for %1 ms (allowed %2 ms)").arg(gapMs).arg(allowedGapMs)));
        // Neither a large answer nor one that fails to decode leads to a second request.
        QCOMPARE(f.server.count("GET", "/api/large"), size_t(1));
        if (failure.isEmpty()) {
            QVERIFY(!result->isFailure());
            QVERIFY(expected.has_value());
            // Compares the whole trees, which catches an answer that was decoded only in part.
            QVERIFY(result->body() == *expected);
            QVERIFY(f.toasts().isEmpty());
            // Dropping the answer does not hold the loop either: a large tree is freed elsewhere. Freeing the same tree
            // here sets the scale.
            QElapsedTimer freeing;
            freeing.start();
            // Must come after the comparison, since it destroys the expected tree.
            expected.reset();
            // Half of the time that freeing takes here, but at least 60 ms: 200 ms gives 100, and
            // 80 ms gives 60.
            const qint64 allowedDropGapMs = std::max<qint64>(60, freeing.elapsed() / 2);
            // A fresh watch, started after the expected tree is gone, so that freeing it is not
            // counted against the answer.
            LoopWatch watch;
            result.reset();
            // Lets the loop run for a moment, so a stall that the drop causes a little later is
            // seen as well.
            QTest::qWait(50);
            QVERIFY2(watch.longestGapMs() <= allowedDropGapMs,
                     qPrintable(QStringLiteral("dropping the answer held the loop for %1 ms (allowed %2 ms)")
                                    .arg(watch.longestGapMs())
                                    .arg(allowedDropGapMs)));
        } else {
            QVERIFY(result->isFailure());
            const QString message = result->failure().message.value_or(QString());
            // Only the start is compared, because the decoder's detail or the size in bytes
            // follows.
            QVERIFY2(message.startsWith(failure), qPrintable(message));
            QCOMPARE(f.toasts(), QStringList{kNetworkTrouble});
        }
    }

    // An answer's body is read up to a size limit (a build setting). A longer one is a malformed answer, like one that
    // does not decode: not retried, one toast, whether its length was announced or not.
    void answersPastTheSizeLimitAreMalformed_data() {
        const qsizetype limit = qsizetype(BuildSettings::kMaxApiBodyBytes);
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QString>("failure"); // the failure's message; empty: it succeeds
        // The full text, with the limit in it, so the message has to report the number from the
        // build setting.
        const QString tooLarge = QStringLiteral("malformed answer: the body is larger than %1 bytes").arg(limit);
        QTest::newRow("one byte over, length announced") << paddedObject(limit + 1) << 200 << false << tooLarge;
        // A chunked answer announces no length, so the excess shows only when the bytes are
        // counted as they arrive.
        QTest::newRow("one byte over, chunked") << paddedObject(limit + 1) << 200 << true << tooLarge;
        QTest::newRow("twice the limit, chunked") << paddedObject(2 * limit) << 200 << true << tooLarge;
        // The limit is inclusive: a body of exactly this size is still delivered, and one byte
        // more fails.
        QTest::newRow("exactly the limit") << paddedObject(limit) << 200 << false << QString();
        QTest::newRow("exactly the limit, chunked") << paddedObject(limit) << 200 << true << QString();
        // With an error status the size is not mentioned; the status stays the reason for the
        // failure.
        QTest::newRow("error answer over the limit")
            << paddedObject(limit + 1) << 500 << false << QStringLiteral("HTTP status 500");
    }
    void answersPastTheSizeLimitAreMalformed() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, chunked);
        QFETCH(QString, failure);
        NetFixture f;
        const std::string served = body.toStdString();
        f.server.route("GET", "/api/huge", [&](const FakeRequest &) {
            FakeResponse response{status, served, "application/json", {}};
            // Only the framing changes; the bytes of the body are the same in both forms.
            response.chunked = chunked;
            return response;
        });
        // Uncompressed: compressing 16 MB on the fly would keep the fake backend busy past the receive time-out.
        NetOptions options;
        options.headers.append({QByteArray("Accept-Encoding"), QByteArray("identity")});
        const NetResult result = awaitTask(f.net().get("/api/huge", options), 60000);
        QCOMPARE(f.server.count("GET", "/api/huge"), size_t(1));
        if (failure.isEmpty()) {
            // The description may be evaluated even when the check passes, so it reads failure()
            // only if there is one.
            QVERIFY2(!result.isFailure(), qPrintable(result.isFailure() ? *result.failure().message : QString()));
            // The 11 bytes are the {"data":" in front and the "} behind, so a limit-sized body
            // must give a text exactly that much shorter. The text is read by reference, which
            // avoids copying megabytes.
            QCOMPARE(qsizetype(result.body()["data"].get_ref<const std::string &>().size()), body.size() - 11);
            QVERIFY(f.toasts().isEmpty());
            // The rest of the function is for the failing rows only.
            return;
        }
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message.value_or(QString()), failure);
        QCOMPARE(f.toasts(), QStringList{kNetworkTrouble});
    }

    // The transport stops reading a body once it passes the request's limit, without waiting for the rest, on both
    // of its ways out (through Qt, and the bare exchange for requests without a language header).
    void transportStopsReadingPastTheLimit_data() {
        QTest::addColumn<bool>("withLanguage");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("overLimit");
        // Both ways out, both framings and both sizes give eight rows. The framings differ in when
        // the limit can be noticed: from the announced length or by counting.
        for (const bool withLanguage : {true, false}) {
            const char *way = withLanguage ? "through Qt" : "bare";
            for (const bool chunked : {false, true}) {
                const char *form = chunked ? "chunked" : "length announced";
                // The request's limit is 100000 bytes, so 600000 is six times too long, while
                // 100000 sits exactly on it and must arrive whole.
                QTest::addRow("over the limit, %s, %s", form, way) << withLanguage << chunked << 600000 << true;
                QTest::addRow("at the limit, %s, %s", form, way) << withLanguage << chunked << 100000 << false;
            }
        }
    }
    void transportStopsReadingPastTheLimit() {
        QFETCH(bool, withLanguage);
        QFETCH(bool, chunked);
        QFETCH(int, bytes);
        QFETCH(bool, overLimit);
        TestEnv env;
        FakeBackend server;
        QVERIFY(server.start());
        // A pattern, so a piece that is lost or delivered twice at a chunk boundary shows in the
        // comparison.
        const std::string served = patternBytes(bytes).toStdString();
        server.route("GET", "/big", [&](const FakeRequest &) {
            FakeResponse response{200, served, "application/octet-stream", {}};
            response.chunked = chunked;
            return response;
        });
        // 32 KB every 200 ms: the whole body would take some 4 s, the first 100 KB well under one.
        server.fault("GET", "/big", FakeFault{.slowBodyChunkBytes = 32 * 1024, .slowBodyIntervalMs = 200});
        TransportRequest request;
        request.method = "GET";
        request.url = QUrl(qs(server.baseUrl() + "/big"));
        // This header alone decides which of the two ways out the transport takes.
        if (withLanguage)
            request.headers.append({QByteArray("Accept-Language"), QByteArray("zh-Hans")});
        request.maxBodyBytes = 100000;
        // Used without AppNet, so neither retries nor toasts come into play.
        DirectHttpTransport transport;
        QElapsedTimer took;
        took.start();
        const TransportResponse response = awaitTask(transport.fetch(request), 30000);
        // Passing the limit is not an error at this level: the status arrives as usual, a flag
        // reports the excess, and the caller decides what it means.
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.bodyOverLimit, overLimit);
        // In 32 KB pieces 600000 bytes need 19, with 18 pauses or 3.6 s between them, while the
        // limit is passed in the fourth piece after about 0.6 s. The bound of 3000 ms lies between
        // the two. The partial body is dropped and not handed over.
        if (overLimit) {
            QVERIFY(response.body.isEmpty());
            // Stopped at the limit, not at the end of the body.
            QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        } else {
            QCOMPARE(response.body, QByteArray::fromStdString(served));
        }
    }

    // The connection breaks after 100 of some 20000 bytes. An answer had already begun, so the
    // server may have acted on the request; it fails at once, where a refused connection would be
    // tried again.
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
        f.speedUpClock(10); // the 30 s time-out runs out after 3 s
        FakeFault slow;
        // This delay is in real time and the time-out in app time, so they compare as 4.5 s
        // against 3 s. The delay must stay the longer one if the speed factor changes.
        slow.delayBeforeHeadersMs = 4500; // 45 s of app time
        f.server.fault("GET", "/api/slow", slow);
        const NetResult result = awaitTask(f.net().get("/api/slow"));
        QVERIFY(result.isFailure());
        // The message names the phase that ran out, here the wait for the answer and not the
        // connecting.
        QVERIFY(result.failure().message->contains("receiving"));
        QCOMPARE(f.server.count("GET", "/api/slow"), size_t(1));
        QCOMPARE(f.toasts(), QStringList{kNetworkTrouble});
    }

    // A 401 answer shows its reason and asks for the login page, unless that page is already
    // there. A silent request does neither.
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
        // The 401 brings its own reason, which becomes the toast just as with other error
        // statuses.
        f.server.routeJson("GET", "/api/me", R"({"error":{"message":"请先登录"}})", 401);
        std::unique_ptr<StateEx> loginPage;
        // Constructing the state is what makes the login page count as mounted, so the object is
        // held until the test ends.
        if (loginMounted)
            loginPage = std::make_unique<StateEx>(PageType::loginPage);
        // Connected before the request is sent, because a spy records only signals emitted after
        // its creation.
        QSignalSpy spy(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        NetOptions options;
        if (silent)
            options.extra.insert(NetExtra::silentError, true);
        const NetResult result = awaitTask(f.net().get("/api/me", options));
        QVERIFY(result.isFailure());
        QCOMPARE(spy.size(), pushes);
        // The first signal is read only when one is expected; with an empty list there would be
        // nothing to take.
        if (pushes)
            QCOMPARE(spy.first().first().toString(), QStringLiteral("/login/main"));
        QCOMPARE(f.toasts().size(), toasts);
        if (toasts)
            QCOMPARE(f.toasts().first(), QStringLiteral("请先登录"));
        QCOMPARE(f.server.count("GET", "/api/me"), size_t(1));
    }

    // The language header is the stored language and code joined by "_", with zh and CN for
    // missing parts, and English goes out as a plain "en". Authorization is either absent or
    // "Bearer" with the token.
    void defaultHeaders_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("intlKey");
        QTest::addColumn<QString>("intlCode");
        QTest::addColumn<bool>("clearTokenAfterCreation");
        QTest::addColumn<QString>("authorization"); // "<absent>" when not sent
        QTest::addColumn<QString>("language");
        QTest::newRow("no token") << ""
                                  << ""
                                  << "" << false << "<absent>"
                                  << "zh_CN";
        QTest::newRow("stored token") << "t"
                                      << ""
                                      << "" << false << "Bearer t"
                                      << "zh_CN";
        // Clearing the token empties the header and does not remove it, so the expected value is
        // an empty text and not "<absent>".
        QTest::newRow("token cleared after creation") << "t"
                                                      << ""
                                                      << "" << true << ""
                                                      << "zh_CN";
        // The stored US is ignored: the result is "en" and not "en_US".
        QTest::newRow("english whatever the code") << ""
                                                   << "en"
                                                   << "US" << false << "<absent>"
                                                   << "en";
        // Each part falls back by itself, so the default zh joins the stored TW.
        QTest::newRow("stored code after the default language") << ""
                                                                << ""
                                                                << "TW" << false << "<absent>"
                                                                << "zh_TW";
        QTest::newRow("stored language and code") << ""
                                                  << "ja"
                                                  << "JP" << false << "<absent>"
                                                  << "ja_JP";
        QTest::newRow("stored language, default code") << ""
                                                       << "yue"
                                                       << "" << false << "<absent>"
                                                       << "yue_CN";
    }
    // Each half of the header is looked up separately: the language from the stored key, then the
    // cached locale; the second half from the stored code, then the cached script, then CN.
    void languageHeaderFallsBackToTheCachedLocale_data() {
        QTest::addColumn<QString>("cachedLanguage");
        QTest::addColumn<QString>("cachedScript");
        QTest::addColumn<QString>("intlKey");
        QTest::addColumn<QString>("intlCode");
        QTest::addColumn<QString>("language");
        QTest::newRow("cached language and script") << "zh"
                                                    << "Hant"
                                                    << ""
                                                    << ""
                                                    << "zh_Hant";
        QTest::newRow("cached english") << "en"
                                        << ""
                                        << ""
                                        << ""
                                        << "en";
        QTest::newRow("cached language without a script") << "zh"
                                                          << ""
                                                          << ""
                                                          << ""
                                                          << "zh_CN";
        QTest::newRow("stored codes win") << "zh"
                                          << "Hant"
                                          << "ko"
                                          << "KR"
                                          << "ko_KR";
        // A mixture of both sources: yue is stored and no code is, so the cached Hans fills the
        // second half.
        QTest::newRow("stored language, cached script") << "zh"
                                                        << "Hans"
                                                        << "yue"
                                                        << ""
                                                        << "yue_Hans";
    }
    void languageHeaderFallsBackToTheCachedLocale() {
        QFETCH(QString, cachedLanguage);
        QFETCH(QString, cachedScript);
        QFETCH(QString, intlKey);
        QFETCH(QString, intlCode);
        QFETCH(QString, language);
        NetFixture f;
        awaitTask(UserData::instance().setStringValue(PrefKeys::intlKey, intlKey));
        awaitTask(UserData::instance().setStringValue(PrefKeys::intlCode, intlCode));
        // Only a carrier for the localization scope, from which IntlUtils reads the locale next.
        QWidget root;
        // An empty column means a locale without a script, which is passed as no value and not as
        // an empty script.
        LocalizationScope::install(&root, AppLocale::fromSubtags(cachedLanguage, cachedScript.isEmpty()
                                                                                     ? std::nullopt
                                                                                     : std::optional(cachedScript)));
        // Has to follow the install, since the locale is taken from the scope on this widget.
        IntlUtils::initializeFromContext(&root);
        QVERIFY(IntlUtils::locale().has_value());
        // The default headers belong to the AppNet instance. Dropping it after the preferences and
        // the locale are set makes the next net() call build them from these values.
        AppNet::resetForTests();
        f.server.routeJson("GET", "/api/h", "{}");
        QVERIFY(!awaitTask(f.net().get("/api/h")).isFailure());
        // Comes before the final comparison, which returns on a mismatch and would leave the
        // cached locale to later tests.
        IntlUtils::resetForTests();
        QCOMPARE(qs(f.server.requests().back().header("Language")), language);
    }
    void defaultHeaders() {
        QFETCH(QString, token);
        QFETCH(QString, intlKey);
        QFETCH(QString, intlCode);
        QFETCH(bool, clearTokenAfterCreation);
        QFETCH(QString, authorization);
        QFETCH(QString, language);
        NetFixture f;
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, token));
        awaitTask(UserData::instance().setStringValue(PrefKeys::intlKey, intlKey));
        awaitTask(UserData::instance().setStringValue(PrefKeys::intlCode, intlCode));
        // Drops the instance made before the token and codes were stored; the next net() call
        // builds its headers from them.
        AppNet::resetForTests();
        if (clearTokenAfterCreation)
            f.net().addTokenToHead(QString());
        f.server.routeJson("GET", "/api/h", "{}");
        QVERIFY(!awaitTask(f.net().get("/api/h")).isFailure());
        // The last entry of the log is the request just awaited.
        const FakeRequest request = f.server.requests().back();
        // The test server drops empty header values, so an emptied header is checked on the client.
        std::optional<QByteArray> configured;
        for (const auto &[name, value] : f.net().defaultHeaders()) {
            if (name == "Authorization")
                configured = value;
        }
        // Tells an emptied header from one that was never set, a difference the server's log
        // cannot show.
        QCOMPARE(configured ? QString::fromUtf8(*configured) : QStringLiteral("<absent>"), authorization);
        QCOMPARE(qs(request.header("Authorization")), authorization == "<absent>" ? QString() : authorization);
        QCOMPARE(qs(request.header("Language")), language);
        // Fixed, whatever the Language header says, even in the English row.
        QCOMPARE(qs(request.header("Accept-Language")), QStringLiteral("zh-Hans"));
        // The pipeline adds no device id of its own; the next test shows that a caller can supply
        // one.
        QCOMPARE(qs(request.header("X-Device-Id")), QString());
    }

    // Covers three forms of input: a JSON value that the pipeline encodes, a JsonText that is sent
    // as it stands, and query parameters.
    void callerHeadersAndBodiesGoOutAsGiven() {
        NetFixture f;
        f.server.routeJson("POST", "/api/echo", "{}");
        f.server.routeJson("GET", "/api/list", "{}");
        NetOptions options;
        options.headers.append({QByteArray("X-Device-Id"), QByteArray("dev-1")});
        ordered_json map = ordered_json::object();
        // Out of alphabetical order and with a real that is a whole number, so both sorting and a
        // shortened 2.0 would change the sent text.
        map["z"] = 1;
        map["a"] = 2.0;
        QVERIFY(!awaitTask(f.net().post("/api/echo", map, options)).isFailure());
        // The space after the comma tells the two forms apart: decoding and encoding again would
        // send [1,2].
        QVERIFY(!awaitTask(f.net().post("/api/echo", JsonText{"[1, 2]"})).isFailure());
        ordered_json params = ordered_json::object();
        params["SkipCount"] = 20;
        params["MaxResultCount"] = 10;
        params["keyword"] = "海 岛";
        QVERIFY(!awaitTask(f.net().get("/api/list", {}, params)).isFailure());

        // A copy of the log, in the order of the three requests above.
        const auto log = f.server.requests();
        QCOMPARE(log.size(), size_t(3));
        QCOMPARE(qs(log[0].body), QStringLiteral("{\"z\":1,\"a\":2.0}"));
        QVERIFY(qs(log[0].header("Content-Type")).startsWith("application/json"));
        QCOMPARE(qs(log[0].header("X-Device-Id")), QStringLiteral("dev-1"));
        QCOMPARE(qs(log[1].body), QStringLiteral("[1, 2]"));
        // The keyword's value is left out of this comparison because it is escaped; the next check
        // reads it decoded.
        QVERIFY(qs(log[2].rawQuery).startsWith("SkipCount=20&MaxResultCount=10&keyword="));
        QCOMPARE(qs(log[2].queryParam("keyword")), QStringLiteral("海 岛"));
    }

    // The values are ones that a query can garble. Each has to come back from the server's
    // decoding exactly as the caller wrote it.
    void queryNamesAndValuesArriveAsGivenInOrder_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // A bare plus is commonly read as a space, so it has to travel as %2B.
        QTest::newRow("plus") << "/api/search"
                              << "keyword"
                              << "C++";
        QTest::newRow("spaces") << "/api/search"
                                << "keyword"
                                << "海 岛  夜话 ";
        QTest::newRow("ampersand and equals") << "/api/search"
                                              << "keyword"
                                              << "a&b=c";
        QTest::newRow("hash") << "/api/search"
                              << "keyword"
                              << "#1 热门";
        QTest::newRow("percent") << "/api/search"
                                 << "keyword"
                                 << "100%";
        // The text is data and not an escape sequence, so its percent signs are escaped once more:
        // %2B goes out as %252B. The %zz would not even be a valid escape.
        QTest::newRow("text that looks escaped") << "/api/search"
                                                 << "keyword"
                                                 << "%2B%20%zz";
        QTest::newRow("non-ASCII") << "/api/search"
                                   << "keyword"
                                   << "青屿听坊 🎧";
        QTest::newRow("unreserved characters") << "/api/search"
                                               << "keyword"
                                               << "a-b_c.d~e";
        // An empty value keeps its name in the query and is not dropped.
        QTest::newRow("empty value") << "/api/search"
                                     << "keyword"
                                     << "";
        QTest::newRow("name with every special") << "/api/search"
                                                 << "k+&=#% 名"
                                                 << "v";
        // The path already has a query, so the parameters are joined on with "&" and come after
        // pre=1.
        QTest::newRow("after the path's own query") << "/api/search?pre=1"
                                                    << "keyword"
                                                    << "C++";
    }
    void queryNamesAndValuesArriveAsGivenInOrder() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, value);
        NetFixture f;
        f.server.routeJson("GET", "/api/search", "{}");
        ordered_json params = ordered_json::object();
        // With z-first at the start and a-last at the end, sorting the names would show at once.
        params["z-first"] = 1;
        params[name.toStdString()] = value.toStdString();
        // An array becomes one pair per element under the same name, in the order of the elements.
        params["tags"] = ordered_json::array({"晨", "z w"});
        // A boolean is sent as the word true.
        params["a-last"] = true;
        QVERIFY(!awaitTask(f.net().get(path, {}, params)).isFailure());

        const FakeRequest request = f.server.requests().back();
        QStringList expected;
        // Parameters that stand in the path come before those passed separately.
        if (path.contains('?'))
            expected << "pre=1";
        expected << "z-first=1" << name + '=' + value << "tags=晨"
                 << "tags=z w"
                 << "a-last=true";
        QCOMPARE(pairLines(request.queryItems()), expected);
        // Nothing that a server could read two ways goes out unescaped.
        const QString raw = qs(request.rawQuery);
        // A server may take "+" for a space, a raw space ends the target in the request line, and
        // "#" would start a fragment that is never sent.
        for (const QChar c : QStringLiteral(" +#"))
            QVERIFY2(!raw.contains(c), qPrintable(raw));
    }

    void uploadsAFileAsMultipart() {
        NetFixture f;
        f.server.routeJson("POST", "/api/podcast-management/resource/create-app-resource", R"({"id":"r1"})");
        const QString path = QDir(f.env.home()).filePath("shot.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PNGDATA");
        // Closed before the upload starts, so the buffered text is on disk when postFile() reads
        // it.
        file.close();
        const NetResult result = awaitTask(f.net().postFile(path));
        QVERIFY(!result.isFailure());
        QCOMPARE(qs(result.body()["id"].get<std::string>()), QStringLiteral("r1"));
        const FakeRequest request = f.server.requests().back();
        QCOMPARE(request.parts.size(), size_t(1));
        QCOMPARE(qs(request.parts[0].name), QStringLiteral("file"));
        // Just the last part of the path, so the local folder does not go out with the file.
        QCOMPARE(qs(request.parts[0].filename), QStringLiteral("shot.png"));
        // The type is the same for any file and is not derived from the .png ending.
        QCOMPARE(qs(request.parts[0].contentType), QStringLiteral("*/*"));
        QCOMPARE(qs(request.parts[0].content), QStringLiteral("PNGDATA"));
    }

    void slowUploadThatKeepsMovingOutlastsTheReceiveTimeout() {
        // The second argument asks for small socket buffers. With large ones much of the 2 MB
        // could sit in the kernel, and the sender would not notice how slowly the server reads.
        NetFixture f(true, true);
        f.server.routeJson("POST", kUploadPath, R"({"id":"big"})");
        // At 512 KB per second the 2 MB take 4 s, or 40 s of app time at factor 10. That is longer
        // than the 30 s limit as a whole, but no single pause comes near it, so the upload must
        // succeed.
        const QByteArray content = patternBytes(2 * 1024 * 1024);
        const QString path = writeFile(f.env.home(), "recording.m4a", content);
        FakeFault slowUplink;
        slowUplink.readBodyBytesPerSecond = 512 * 1024; // 4 s for the body: 40 s of app time
        f.server.fault("POST", kUploadPath, slowUplink);
        // After the fault is registered, which concerns only the upload path, and before the clock
        // speeds up.
        f.openConnection();
        f.speedUpClock(10); // 30 s of silence is 3 s

        const qint64 start = AppClock::instance().monotonicMs();
        // The limit applies to silence and not to the total time, so each piece that is accepted
        // starts the wait again.
        const NetResult result = awaitTask(f.net().postFile(path), 60000);
        const qint64 spent = AppClock::instance().monotonicMs() - start;
        QVERIFY2(!result.isFailure(), qPrintable(result.isFailure() ? *result.failure().message : QString()));
        QCOMPARE(qs(result.body()["id"].get<std::string>()), QStringLiteral("big"));
        // The upload did outlast the receive time-out.
        QVERIFY2(spent > 30000, qPrintable(QString::number(spent)));
        const FakeRequest request = f.server.requests().back();
        QCOMPARE(request.parts.size(), size_t(1));
        // The pattern makes this sensitive to a piece that was skipped or sent twice, which a
        // comparison of sizes would miss.
        QVERIFY(request.parts[0].content == content.toStdString());
        QVERIFY(f.toasts().isEmpty());
    }

    void stalledUploadFailsWithASendTimeout() {
        // Small buffers again, so the upload really stops early and is not taken up whole by the
        // kernel.
        NetFixture f(true, true);
        f.server.routeJson("POST", kUploadPath, R"({"id":"never"})");
        const QString path = writeFile(f.env.home(), "recording.m4a", patternBytes(2 * 1024 * 1024));
        FakeFault stalled;
        stalled.readBodyBytesPerSecond = 1; // takes the first piece, then nothing for hours
        f.server.fault("POST", kUploadPath, stalled);
        f.openConnection();
        f.speedUpClock(10);

        const qint64 start = AppClock::instance().monotonicMs();
        const NetResult result = awaitTask(f.net().postFile(path), 60000);
        const qint64 spent = AppClock::instance().monotonicMs() - start;
        QVERIFY(result.isFailure());
        // The text separates this from the wait for an answer: part of the body had not been sent.
        QVERIFY2(result.failure().message->contains("sending"), qPrintable(*result.failure().message));
        // 30000 ms of app time are 3 s of real time at factor 10. Giving up sooner would cut off
        // slow but living uploads.
        QVERIFY2(spent >= 30000, qPrintable(QString::number(spent)));
        // A time-out is not retried.
        QCOMPARE(f.toasts(), QStringList{kNetworkTrouble});
    }

    void unreadableUploadIsLoggedAndThrown() {
        NetFixture f;
        // A file that cannot be read is an exception and not a failed NetResult, so callers of
        // postFile() have to be ready for both.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(f.net().postFile("/no/such/file.png")));
        QCOMPARE(f.env.logLinesStartingWith("ERROR: 文件上传失败: ").size(), 1);
        // The file is opened before anything is sent, so the server does not even see an empty
        // form.
        QVERIFY(f.server.requests().empty());
    }

    void offlineRequestNeverReachesTheNetwork() {
        NetFixture f;
        f.server.routeJson("GET", "/api/x", "{}");
        f.speedUpClock(10); // two 3 s pauses
        // Connectivity is checked ahead of each attempt, so the request is refused although the
        // server is up and would answer.
        f.env.connectivity().setResults({ConnectivityResult::none});
        const qint64 start = AppClock::instance().monotonicMs();
        const NetResult result = awaitTask(f.net().get("/api/x"));
        QVERIFY(result.isFailure());
        QCOMPARE(*result.failure().message, QStringLiteral("网络不可用，请检查连接"));
        QVERIFY(!f.net().networkAvailable());
        QVERIFY(f.server.requests().empty());
        // The refused attempts wait out the same two 3 s pauses as refused connections, 0.6 s of
        // real time here.
        QVERIFY(AppClock::instance().monotonicMs() - start >= 6000);
        // Once per refused attempt, and once for the failed request.
        QCOMPARE(f.toasts(), (QStringList{kNoConnection, kNoConnection, kNoConnection}));

        // Being offline is not remembered: the next request checks again, succeeds and sets
        // networkAvailable() back.
        f.env.connectivity().setResults({ConnectivityResult::wifi});
        QVERIFY(!awaitTask(f.net().get("/api/x")).isFailure());
        QVERIFY(f.net().networkAvailable());
    }

    void controlPlaneFailuresAreSilent() {
        NetFixture f;
        f.server.routeJson("GET", "/api/cfg", "{}", 503);
        NetOptions options;
        // Marks requests that the app makes for its own configuration, for which the user should
        // see nothing.
        options.extra.insert(NetExtra::cdnControlPlane, true);
        QVERIFY(awaitTask(f.net().get("/api/cfg", options)).isFailure());
        f.speedUpClock(10); // two 3 s pauses while offline
        // The offline path raises toasts for each attempt as well as for the failed request, so it
        // needs a check apart from the 503 above.
        f.env.connectivity().setResults({ConnectivityResult::none});
        QVERIFY(awaitTask(f.net().get("/api/cfg", options)).isFailure());
        QVERIFY(f.toasts().isEmpty());
    }

    void candidatesFetchNeitherToastsNorCreditsOrBlamesTheApiHost_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("configured");
        QTest::newRow("answers") << "answers" << true;
        QTest::newRow("host refuses") << "refused" << false;
        QTest::newRow("error status") << "error status" << false;
        QTest::newRow("offline") << "offline" << false;
    }
    void candidatesFetchNeitherToastsNorCreditsOrBlamesTheApiHost() {
        QFETCH(QString, mode);
        QFETCH(bool, configured);
        // No override: the resolver chooses the API base, as after a normal start-up.
        NetFixture f(false);
        // Refused at once, so the refused row spends its time on the pauses alone.
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(FakeBackend::refusedPort());
        const QString live = qs(f.server.baseUrl());
        // Version and image host differ from the cached configuration, so an answer from the
        // server can be told from the cache.
        const ordered_json config = {
            {"configVersion", "v2"},
            {"groups", ordered_json::array({{{"baseUrlType", 4}, {"candidates", {"https://img2.example"}}}})},
            {"apiHosts", ordered_json::array({live.toStdString()})}};
        // Registered in each row, also where no request should arrive, so that the count below and
        // not a missing route decides.
        f.server.routeJson("GET", CdnBaseUrlRepository::candidatesPath.toStdString(), config.dump(),
                           mode == "error status" ? 503 : 200);
        // The first host becomes the selected one. The refused row puts the dead host there and
        // keeps the live one second, where a failover would find it.
        f.bootResolverWithApiHosts(mode == "refused" ? QStringList{dead, live} : QStringList{live, dead});
        auto &resolver = CdnBaseUrlResolver::instance();
        const std::optional<QString> chosen = resolver.selectedApiBase();
        QCOMPARE(chosen, std::optional<QString>(mode == "refused" ? dead : live));
        f.speedUpClock(5); // a refused or offline fetch waits out two 3 s pauses
        if (mode == "offline")
            f.env.connectivity().setResults({ConnectivityResult::none});

        const auto fetched = awaitTask(CdnBaseUrlRepository().fetchCandidates());
        QCOMPARE(fetched.has_value(), configured);
        // Sent to the chosen base, and only there ...
        const bool reached = mode == "answers" || mode == "error status";
        // A count of 0 in the refused row also shows that the fetch did not move on to the live
        // second host.
        QCOMPARE(f.server.count("GET", CdnBaseUrlRepository::candidatesPath.toStdString()), size_t(reached ? 1 : 0));
        // ... while the resolver heard nothing of how it went, and the user saw nothing.
        QCOMPARE(resolver.selectedApiBase(), chosen);
        // The empty values show that even the fetch that succeeded was not counted as a success of
        // its host.
        QCOMPARE(resolver.apiLastSuccess(), std::optional<QString>());
        QCOMPARE(f.net().lastReportedApiBase(), std::optional<QString>());
        QVERIFY(f.toasts().isEmpty());
    }

    // The API may send the candidates request on to a host of its choosing; the token stays with the API.
    void theCandidatesRequestLeavesTheTokenWithTheApi_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("302") << 302;
        QTest::newRow("307") << 307;
    }
    void theCandidatesRequestLeavesTheTokenWithTheApi() {
        QFETCH(int, status);
        NetFixture f;
        // The token has to be stored before the reset, since the new instance takes its
        // Authorization header from the preferences.
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("secret")));
        AppNet::resetForTests();
        // A second server with its own base URL, so following the redirect means leaving the API.
        FakeBackend elsewhere;
        QVERIFY(elsewhere.start());
        const ordered_json config = {
            {"configVersion", "v9"},
            {"groups", ordered_json::array({{{"baseUrlType", 4}, {"candidates", {"https://img9.example"}}}})},
            {"apiHosts", ordered_json::array({"https://api9.example"})}};
        elsewhere.routeJson("GET", "/candidates", config.dump());
        f.server.route("GET", CdnBaseUrlRepository::candidatesPath.toStdString(), [&](const FakeRequest &) {
            FakeResponse response;
            response.status = status;
            // An absolute address, which takes the request away from the API's base.
            response.headers.push_back({"Location", elsewhere.baseUrl() + "/candidates"});
            return response;
        });

        const auto fetched = awaitTask(CdnBaseUrlRepository().fetchCandidates());
        // The API itself answers only with the redirect, so a value here proves that it was
        // followed and the other server's body decoded.
        QVERIFY(fetched.has_value());
        // The first hop still carries the token; it is left out only on the way to the other
        // server.
        QCOMPARE(qs(f.server.requests().back().header("Authorization")), QStringLiteral("Bearer secret"));
        QCOMPARE(elsewhere.requests().size(), size_t(1));
        const FakeRequest there = elsewhere.requests().back();
        QCOMPARE(qs(there.header("Authorization")), QString());
        QCOMPARE(qs(there.header("Language")), QString());
        // The app's fixed language must not go along either, though another value for this header
        // is tolerated.
        QVERIFY(there.header("Accept-Language") != "zh-Hans");
    }

    // An endless chain of redirects ends after the fifth, as one failed request.
    void anEndlessRedirectChainFailsAfterFive() {
        NetFixture f;
        // The number in the path grows by one per hop, so no address occurs twice and a mere check
        // for repeated addresses would not end the chain.
        f.server.route("GET", "/api/loop/:n", [](const FakeRequest &request) {
            FakeResponse response;
            response.status = 302;
            response.headers.push_back(
                {"Location", "/api/loop/" + std::to_string(std::stoi(request.params.at("n")) + 1)});
            return response;
        });
        const NetResult result = awaitTask(f.net().get("/api/loop/0"));
        QVERIFY(result.isFailure());
        // The first request and five redirects, /api/loop/0 to /api/loop/5. The answer to the
        // sixth is one more redirect, which is not followed, and the chain as a whole is not tried
        // again.
        QCOMPARE(f.server.requests().size(), size_t(6));
        QCOMPARE(f.toasts(), QStringList{kNetworkTrouble});
    }

    void cancelledRequestFails() {
        NetFixture f;
        f.server.routeJson("POST", "/api/post", "{}");
        FakeFault slow;
        // Ten times the 20 ms after which the token is cancelled, so the cancellation arrives
        // while the request is still waiting for its answer.
        slow.delayBeforeHeadersMs = 200;
        f.server.fault("POST", "/api/post", slow);
        CancelToken token;
        // The token is the timer's receiver, so the call is dropped if the token is gone before
        // the timer fires.
        QTimer::singleShot(20, &token, &CancelToken::cancel);
        // The request gets a pointer to the token, which therefore has to live until the await
        // returns.
        const NetResult result = awaitTask(f.net().post("/api/post", ordered_json::object(), {}, &token));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().message->contains("cancel"));
    }

    void connectionErrorOnAResolverBaseFailsOverToTheNextApiHost() {
        NetFixture f(false);
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(FakeBackend::refusedPort());
        const QString live = qs(f.server.baseUrl());
        f.server.routeJson("GET", "/api/x", R"({"ok":true})");
        // The dead host comes first, so the request starts on it and has to find the live one by
        // itself.
        f.bootResolverWithApiHosts({dead, live});
        // Confirms the starting point; without it the test could pass with no failover at all.
        QCOMPARE(CdnBaseUrlResolver::instance().selectedApiBase(), std::optional<QString>(dead));
        f.speedUpClock(5); // the 3 s pause passes in 0.6 s; the connect time-out still leaves 3 s

        const qint64 start = AppClock::instance().monotonicMs();
        // The first attempt marks the dead host, and after the pause the second goes to the base
        // that the resolver then selects.
        const NetResult result = awaitTask(f.net().get("/api/x"));
        QVERIFY(!result.isFailure());
        QVERIFY(AppClock::instance().monotonicMs() - start >= 3000); // one pause after the failed attempt
        QCOMPARE(f.server.count("GET", "/api/x"), size_t(1));
        QCOMPARE(f.net().baseUrl(), live);
        QCOMPARE(CdnBaseUrlResolver::instance().selectedApiBase(), std::optional<QString>(live));
        // The working candidate was reported once, so the next success tells the resolver nothing new.
        QCOMPARE(f.net().lastReportedApiBase(), std::optional<QString>(live));
        QCOMPARE(CdnBaseUrlResolver::instance().apiLastSuccess(), std::optional<QString>(live));
        // A failure that the second attempt makes good is not shown to the user.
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
        // With the dead host selected, a wrongly reported failure would move the selection to the
        // live one, and a wrongly reported success would show in the last two checks.
        f.bootResolverWithApiHosts({dead, live});
        f.speedUpClock(5); // each failure waits out two 3 s pauses

        // Where a request did not go to the resolver's choice, its outcome says nothing about that
        // choice. The first two branches make one failing and one succeeding request, the offline
        // branch only a failing one.
        if (mode == "absolute") {
            QVERIFY(awaitTask(f.net().get(dead + "/api/x")).isFailure());
            QVERIFY(!awaitTask(f.net().get(live + "/api/x")).isFailure());
        } else if (mode == "override") {
            // The override is read for each request, so changing the preference is enough and no
            // reset is needed.
            awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, dead));
            QVERIFY(awaitTask(f.net().get("/api/x")).isFailure());
            awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, live));
            QVERIFY(!awaitTask(f.net().get("/api/x")).isFailure());
            // Cleared again, so the checks below look at the resolver with no override in place.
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
        // A request that goes to the override succeeds without a report to the resolver.
        QCOMPARE(f.net().lastReportedApiBase(), std::optional<QString>());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString()));
        // Brings the base up to date without sending a request. No override is stored and the
        // resolver was not started in this test, so the production base from the build settings
        // remains.
        f.net().applyApiBase();
        QCOMPARE(f.net().baseUrl(), QString::fromUtf8(BuildSettings::kProductionApiBase));
    }

    // A time-out names where the request stood: not connected yet, or sent and left without an answer. Both ways
    // out: through Qt (a request with a language header) and bare (one without).
    void timeOutsSayWhetherTheRequestWasSent_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<bool>("withLanguage");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // The kinds are carried as integers, so a mismatch prints as a number.
        const int receiving = int(HttpClientError::Kind::receiveTimeout);
        const int connecting = int(HttpClientError::Kind::connectionTimeout);
        // The texts quote the limits that the test sets on its request, so the numbers have to
        // change in both places.
        const QString noAnswer = QStringLiteral("timed out receiving after 300 ms");
        const QString noConnection = QStringLiteral("timed out connecting after 1500 ms");
        // Six cases for each way out make twelve rows. The methods matter because a request
        // without a body is sent in one go, so its wait must still count as receiving and not as
        // sending or connecting.
        for (const bool withLanguage : {true, false}) {
            const char *way = withLanguage ? "through Qt" : "bare";
            QTest::addRow("GET, no answer, %s", way)
                << QByteArray("GET") << QByteArray() << true << withLanguage << receiving << noAnswer;
            QTest::addRow("POST without a body, no answer, %s", way)
                << QByteArray("POST") << QByteArray() << true << withLanguage << receiving << noAnswer;
            QTest::addRow("POST with a body, no answer, %s", way)
                << QByteArray("POST") << QByteArray("{}") << true << withLanguage << receiving << noAnswer;
            QTest::addRow("DELETE, no answer, %s", way)
                << QByteArray("DELETE") << QByteArray() << true << withLanguage << receiving << noAnswer;
            QTest::addRow("GET, never connected, %s", way)
                << QByteArray("GET") << QByteArray() << false << withLanguage << connecting << noConnection;
            QTest::addRow("POST without a body, never connected, %s", way)
                << QByteArray("POST") << QByteArray() << false << withLanguage << connecting << noConnection;
        }
    }
    void timeOutsSayWhetherTheRequestWasSent() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(bool, connects);
        QFETCH(bool, withLanguage);
        QFETCH(int, kind);
        QFETCH(QString, message);
        TestEnv env;
        // Only the server that the row needs is started. emplace() builds it in place and returns
        // it, so its port can be read in the same expression.
        std::optional<SilentServer> silent;
        std::optional<FullBacklog> backlog;
        quint16 port = 0;
        if (connects)
            port = silent.emplace().port();
        else
            port = backlog.emplace().port();
        TransportRequest request;
        request.method = method;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/api/podcast-management/cdn-probe/funnel").arg(port));
        request.body = body;
        if (withLanguage)
            request.headers.append({QByteArray("Accept-Language"), QByteArray("zh-Hans")});
        // Two clearly different limits, so the number in the message also tells which of them ran
        // out.
        request.connectTimeout = std::chrono::milliseconds(1500);
        request.receiveTimeout = std::chrono::milliseconds(300);
        DirectHttpTransport transport;
        // Keeps the error beyond the catch block. An exception of another type is not caught here
        // and ends the test.
        std::optional<HttpClientError> failure;
        try {
            awaitTask(transport.fetch(request));
        } catch (const HttpClientError &error) {
            failure = error;
        }
        QVERIFY(failure.has_value());
        QCOMPARE(failure->message(), message);
        QCOMPARE(int(failure->kind()), kind);
        // Proof from the other end that the request line had been sent. The rows that never
        // connect have no silent server to ask.
        if (connects)
            QVERIFY2(silent->received.startsWith(method + ' '), silent->received.constData());
    }

    // The settings and the probe service get no language header: their clients send none, and Qt's own must not
    // slip in. A request through AppNet keeps the one it sets.
    void requestsThatSetNoLanguageCarryNone_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("path");
        QTest::newRow("settings") << "settings"
                                  << "/api/podcast-management/flutter-setting/get";
        QTest::newRow("probe configuration") << "probe configuration"
                                             << "/api/podcast-management/cdn-probe/config";
        QTest::newRow("probe report") << "probe report"
                                      << "/api/podcast-management/cdn-probe/report";
        QTest::newRow("funnel step") << "funnel step"
                                     << "/api/podcast-management/cdn-probe/funnel";
    }
    void requestsThatSetNoLanguageCarryNone() {
        QFETCH(QString, request);
        QFETCH(QString, path);
        NetFixture f;
        // The repositories' own path constants are used here, while the rows spell the paths out,
        // so a changed constant shows in the comparison below.
        f.server.routeJson("GET", SettingRepository::settingsPath.toStdString(),
                           "{\"faqUrl\":\"https://faq.example\"}");
        f.server.routeJson("GET", CdnProbeRepository::configPath.toStdString(), R"({"enabled":false})");
        f.server.routeJson("POST", CdnProbeRepository::reportPath.toStdString(), "{}");
        f.server.routeJson("POST", CdnProbeRepository::funnelPath.toStdString(), "{}");
        // The probe service has a base of its own in the preferences; both point at the same
        // server so that one log holds the requests.
        awaitTask(UserData::instance().setStringValue(PrefKeys::cdnProbeBaseUrl, qs(f.server.baseUrl())));
        // Puts the API base in place by hand, since no request through AppNet has done so yet in
        // this test.
        f.net().applyApiBase();
        CdnProbeRepository probe;
        // The calls return different types, so each is reduced to whether it was answered.
        bool answered = false;
        if (request == QLatin1String("settings"))
            answered = awaitTask(SettingRepository().querySettingWebUrlBean()).has_value();
        else if (request == QLatin1String("probe configuration"))
            answered = awaitTask(probe.fetchConfig()).has_value();
        else if (request == QLatin1String("probe report"))
            answered = awaitTask(probe.reportBatch(ordered_json::array({{{"targetKey", "t1"}}})));
        else
            answered = awaitTask(probe.sendFunnelEvent(QStringLiteral("1.0.0+7"), QStringLiteral("AppFirstOpen")));
        QVERIFY(answered);
        // Exactly one request, so the headers checked below belong to the call under test.
        QCOMPARE(f.server.requests().size(), size_t(1));
        const FakeRequest sent = f.server.requests().back();
        QCOMPARE(qs(sent.path), path);
        QStringList names;
        // Header names are case-insensitive, so they are lowered before the search.
        for (const auto &[name, value] : sent.headers)
            names << qs(name).toLower();
        QVERIFY2(!names.contains("accept-language") && !names.contains("language"), qPrintable(names.join(", ")));
        // The plus in the version 1.0.0+7 is sent as %2B; left bare, it could reach the service as
        // a space.
        if (request == QLatin1String("funnel step"))
            QCOMPARE(qs(sent.rawQuery), QStringLiteral("step=AppFirstOpen&appType=0&appVersion=1.0.0%2B7"));
        // The batch goes out as a bare array with no object around it.
        if (request == QLatin1String("probe report"))
            QCOMPARE(qs(sent.body), QStringLiteral(R"([{"targetKey":"t1"}])"));

        // The pipeline's own requests still say which language they want.
        f.server.routeJson("GET", "/api/h", "{}");
        QVERIFY(!awaitTask(f.net().get("/api/h")).isFailure());
        QCOMPARE(qs(f.server.requests().back().header("Accept-Language")), QStringLiteral("zh-Hans"));
    }
};

// Supplies the program's main function. The include after it brings in the meta-object code, which
// a Q_OBJECT class defined in a .cpp file needs in the same translation unit.
QY_TEST_MAIN(TestAppNet)
#include "tst_app_net.moc"
