/*
 * Drives a FakeBackend over real loopback connections and checks both ends: what the client
 * received, and what the server logged. init() gives each test a newly started backend, the test
 * adds routes, files or faults to it, and fetch() sends a request and gathers the outcome in a
 * Fetched. Tests that need something fetch() cannot give, such as an endless stream, upload
 * progress or an idle connection, hold their own reply or socket. Timing checks rest on lower
 * bounds for deliberate delays and on generous upper bounds for promptness.
 */
#include "fake_backend.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// The longest wait for one network step. A test that meets this limit has failed; the deliberate
// delays that tests sit through to the end are far shorter.
constexpr int kReplyTimeoutMs = 10000;

// What the client saw of one exchange. A failed transfer still fills in whatever arrived, so a
// test can look at the error, the headers and a partial body together.
struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when no HTTP status line came, as with a refused connection.
    int status = 0;
    QByteArray body;
    QByteArray contentLength;
    QByteArray contentRange;
    QByteArray acceptRanges;
    // How many times data was announced before the reply ended; more than one shows that the body
    // came in pieces.
    int readyReads = 0;
    qint64 elapsedMs = 0;
    bool finished = false;
};

// Bytes that differ at every offset within a cycle, so a slice taken from the wrong place shows.
std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // 31 is odd, so i * 31 takes 256 different values before it repeats, and i / 251 shifts later
    // cycles. Offset 0 gives 0, and offset 256 gives (7936 + 1) % 256 = 1, so a slice that is off
    // by 256 bytes shows too.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 251) % 256);
    return bytes;
}

QByteArray toBytes(const std::string &s) {
    // The size is passed along because the pattern holds zero bytes, at offset 0 already, and a C
    // string would end there.
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// A JSON answer made for a server on port 1.
constexpr const char *kForeignList = "{\"a\":\"http://127.0.0.1:1/x\",\"b\":[\"http://127.0.0.1:1/y\"]}";

} // namespace

class TestFakeBackend : public QObject {
    Q_OBJECT

private:
    QNetworkAccessManager _nam;
    std::unique_ptr<FakeBackend> _backend;

    QUrl url(const QString &pathAndQuery) const {
        // The text is taken as already encoded, so an escape such as %2F or %2B goes out as the
        // test wrote it.
        return QUrl::fromEncoded(QByteArray::fromStdString(_backend->baseUrl()) + pathAndQuery.toUtf8(),
                                 QUrl::StrictMode);
    }

    // Sends one request and runs the event loop until it finishes or the time limit passes. A
    // network error does not fail the test here: it is returned in the result, since several tests
    // expect one.
    Fetched fetch(const QNetworkRequest &request, const QByteArray &verb = "GET", const QByteArray &body = {}) {
        Fetched result;
        QElapsedTimer timer;
        timer.start();
        // A custom "HEAD" verb would make Qt wait for a body, so the known verbs take their own calls.
        QNetworkReply *reply = verb == "GET"    ? _nam.get(request)
                               : verb == "HEAD" ? _nam.head(request)
                                                : _nam.sendCustomRequest(request, verb, body);
        // Each announcement is counted and its data taken at once, so the body grows in order of
        // arrival.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&result, reply] {
            ++result.readyReads;
            result.body += reply->readAll();
        });
        // The event loop has not run since the request was made, so the spy is in place before
        // finished can be emitted.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        result.finished = finished.wait(kReplyTimeoutMs);
        result.elapsedMs = timer.elapsed();
        // Takes what is left after the last readyRead; without it the end of a body could be lost.
        result.body += reply->readAll();
        result.error = reply->error();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.contentLength = reply->rawHeader("Content-Length");
        result.contentRange = reply->rawHeader("Content-Range");
        result.acceptRanges = reply->rawHeader("Accept-Ranges");
        reply->deleteLater();
        return result;
    }

    Fetched get(const QString &pathAndQuery) { return fetch(QNetworkRequest(url(pathAndQuery))); }

private slots:
    // A proxy set on the machine could otherwise take the loopback requests, and the tests would
    // then measure the proxy.
    void initTestCase() { _nam.setProxy(QNetworkProxy::NoProxy); }

    // QtTest runs this before each test function and each data row, so logs, routes and faults
    // start empty. The exact request counts below depend on that.
    void init() {
        _backend = std::make_unique<FakeBackend>();
        QVERIFY(_backend->start());
        QVERIFY(_backend->port() > 0);
    }

    void cleanup() { _backend.reset(); }

    // Data made for a server on another port names this one in JSON answers; other answers keep their bytes.
    void jsonAnswersNameThisServerInPlaceOfAnother() {
        _backend->routeJson("GET", "/list", kForeignList);
        _backend->serveFile("/file.txt", "http://127.0.0.1:1/z", "text/plain");
        // Set after both routes were added, so the rewriting has to reach answers that are already
        // registered.
        _backend->rewriteBaseInJson("http://127.0.0.1:1");
        const QByteArray own = toBytes(_backend->baseUrl());
        QCOMPARE(get("/list").body, "{\"a\":\"" + own + "/x\",\"b\":[\"" + own + "/y\"]}");
        QCOMPARE(get("/file.txt").body, QByteArray("http://127.0.0.1:1/z"));
        // An empty base turns the rewriting off. The route then gives its first text again, which
        // shows that only the answer was changed and not the stored data.
        _backend->rewriteBaseInJson({});
        QCOMPARE(get("/list").body, QByteArray(kForeignList));
    }

    void rangeRequestAnswersExactlyTheAskedBytes_data() {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");

        // The file has 16 bytes and each one is the hex digit of its own offset. Both ends of a
        // range are included, so 2-5 is the four bytes "2345".
        QTest::newRow("first-last") << QByteArray("bytes=2-5") << 206 << QByteArray("2345")
                                    << QByteArray("bytes 2-5/16");
        QTest::newRow("open end") << QByteArray("bytes=5-") << 206 << QByteArray("56789abcdef")
                                  << QByteArray("bytes 5-15/16");
        // A suffix range counts from the end: the last 3 of 16 bytes are offsets 13 to 15.
        QTest::newRow("suffix") << QByteArray("bytes=-3") << 206 << QByteArray("def") << QByteArray("bytes 13-15/16");
        QTest::newRow("last past the end is clamped")
            << QByteArray("bytes=10-99") << 206 << QByteArray("abcdef") << QByteArray("bytes 10-15/16");
        // Offset 16 is one past the last byte, so nothing can be served. The 416 answer names only
        // the size, with "*" in place of a range.
        QTest::newRow("first past the end")
            << QByteArray("bytes=16-20") << 416 << QByteArray() << QByteArray("bytes */16");
    }

    void rangeRequestAnswersExactlyTheAskedBytes() {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentRange);

        _backend->serveFile("/cdn/podcast/a.wav", "0123456789abcdef", "audio/wav");
        QNetworkRequest request(url("/cdn/podcast/a.wav"));
        request.setRawHeader("Range", range);
        const Fetched reply = fetch(request);

        QVERIFY(reply.finished);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        QCOMPARE(reply.contentRange, contentRange);
        QCOMPARE(reply.acceptRanges, QByteArray("bytes"));
        // The length is that of the part sent, not of the file: 4 for bytes 2-5, and 0 for the
        // refused range.
        QCOMPARE(reply.contentLength.toLongLong(), body.size());
    }

    void fullGetAndHeadDescribeTheWholeFile() {
        const std::string bytes = patternBytes(100000);
        _backend->serveFile("/cdn/podcast/audio/long.wav", bytes, "audio/wav");

        const Fetched full = get("/cdn/podcast/audio/long.wav");
        QCOMPARE(full.error, QNetworkReply::NoError);
        QCOMPARE(full.status, 200);
        QCOMPARE(full.body, toBytes(bytes));
        QCOMPARE(full.acceptRanges, QByteArray("bytes"));

        // HEAD must state the length a GET would have, 100000, and yet send no body.
        const Fetched head = fetch(QNetworkRequest(url("/cdn/podcast/audio/long.wav")), "HEAD");
        QCOMPARE(head.status, 200);
        QCOMPARE(head.contentLength.toLongLong(), qint64(bytes.size()));
        QVERIFY(head.body.isEmpty());
        QCOMPARE(_backend->count("HEAD", "/cdn/podcast/audio/long.wav"), std::size_t(1));
    }

    void logKeepsRawQueryHeadersAndBody() {
        // The handler sends back the body it was given, so one exchange shows both what the
        // handler received and what the log kept.
        _backend->route("POST", "/api/echo", [](const FakeRequest &request) {
            return FakeResponse{201, request.body};
        });
        const QByteArray body = QStringLiteral(R"({"title":"晨间新闻","n":2.0})").toUtf8();
        QNetworkRequest request(url("/api/echo?b=2&a=1&b=3"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("X-Trace-Id", "t-42");
        const Fetched reply = fetch(request, "POST", body);

        QCOMPARE(reply.status, 201);
        QCOMPARE(reply.body, body);
        const std::vector<FakeRequest> log = _backend->requests();
        QCOMPARE(log.size(), std::size_t(1));
        const FakeRequest &logged = log.front();
        QCOMPARE(logged.method, std::string("POST"));
        QCOMPARE(logged.path, std::string("/api/echo"));
        // The raw query keeps its order and its repeated key; a map of parameters would lose both.
        QCOMPARE(logged.rawQuery, std::string("b=2&a=1&b=3"));
        // For a repeated key the first value counts: "2", not "3".
        QCOMPARE(logged.queryParam("b"), std::string("2"));
        // Header lookup ignores case: the header was sent as X-Trace-Id.
        QCOMPARE(logged.header("x-trace-id"), std::string("t-42"));
        QCOMPARE(logged.header("Content-Type"), std::string("application/json"));
        // cpp-httplib puts REMOTE_ADDR among a request's headers itself. The client never sent it,
        // so the log must not show it.
        QCOMPARE(logged.header("REMOTE_ADDR"), std::string());
        QCOMPARE(logged.body, body.toStdString());
    }

    void queryItemsKeepTheirOrderAndDecodeAsAFormServerDoes() {
        _backend->routeJson("GET", "/api/q", "{}");
        // Covers the special cases of form decoding: "+" is a space and %2B a plus sign, "flag"
        // without "=" has an empty value, and "=x" has an empty key.
        QCOMPARE(get("/api/q?b=2&a=1&b=%2B3&c+d=e%20f&flag&=x").status, 200);
        const FakeRequest logged = _backend->requests().back();
        const std::vector<std::pair<std::string, std::string>> expected{{"b", "2"},     {"a", "1"},   {"b", "+3"},
                                                                        {"c d", "e f"}, {"flag", ""}, {"", "x"}};
        QVERIFY(logged.queryItems() == expected);
        QCOMPARE(logged.queryParam("b"), std::string("2"));
        QCOMPARE(logged.queryParam("c d"), std::string("e f"));
        // A request without a query gives no items, rather than one pair of empty strings.
        QVERIFY(FakeRequest().queryItems().empty());
    }

    void pathParameterIsPercentDecoded_data() {
        QTest::addColumn<QString>("sentSegment");
        QTest::addColumn<QString>("id");

        QTest::newRow("digits") << QStringLiteral("42") << QStringLiteral("42");
        QTest::newRow("chinese") << QStringLiteral("%E6%92%AD%E5%AE%A2") << QStringLiteral("播客");
        // The path has to be split before it is decoded. Decoded first, a%2Fb would become two
        // segments and no longer match :id.
        QTest::newRow("encoded slash stays one segment") << QStringLiteral("a%2Fb") << QStringLiteral("a/b");
        QTest::newRow("encoded space") << QStringLiteral("a%20b") << QStringLiteral("a b");
    }

    void pathParameterIsPercentDecoded() {
        QFETCH(QString, sentSegment);
        QFETCH(QString, id);

        _backend->route("GET", "/api/episode/:id", [](const FakeRequest &request) {
            return FakeResponse{200, request.params.at("id"), "text/plain"};
        });
        const Fetched reply = get("/api/episode/" + sentSegment);

        QCOMPARE(reply.status, 200);
        QCOMPARE(QString::fromUtf8(reply.body), id);
        // The handler gets the decoded value, but the log is asked with the segment as it was
        // sent: paths are logged in their encoded form.
        QCOMPARE(_backend->count("GET", "/api/episode/" + sentSegment.toStdString()), std::size_t(1));
    }

    void droppedBodyIsATruncatedTransfer() {
        const std::string bytes = patternBytes(50000);
        _backend->serveFile("/cdn/podcast/audio/cut.wav", bytes, "audio/wav");
        FakeFault cut;
        // The headers go out in full and promise all 50000 bytes; the connection then closes after
        // 1000 bytes of body. The client can tell the cut only by comparing the two.
        cut.dropAfterBytes = 1000;
        _backend->fault("GET", "/cdn/podcast/audio/cut.wav", cut);

        const Fetched reply = get("/cdn/podcast/audio/cut.wav");

        QVERIFY(reply.finished);
        QVERIFY2(reply.error != QNetworkReply::NoError, "a transfer cut short must surface as an error");
        QCOMPARE(reply.contentLength.toLongLong(), qint64(bytes.size()));
        // The client may have received less than the server sent before the drop, so the body is
        // compared with a prefix of its own length.
        QVERIFY(reply.body.size() <= 1000);
        QCOMPARE(reply.body, toBytes(bytes.substr(0, std::size_t(reply.body.size()))));
    }

    // The first connection is cut after 2 s of audio: one second arrives at once, the rest in real time, and the
    // connection drops without the closing chunk. The next connection takes the endless stream.
    void liveStreamIsPacedAndFollowsItsScript() {
        FakeLiveStream cut;
        cut.cutAfterMs = 2000;
        _backend->serveLiveStream("/live/a.au", {cut});

        const Fetched first = get("/live/a.au");
        QVERIFY(first.finished);
        QVERIFY2(first.error != QNetworkReply::NoError, "a cut stream must surface as a broken transfer");
        QCOMPARE(first.status, 200);
        // A stream with no known end cannot state its length.
        QVERIFY(first.contentLength.isEmpty());
        QCOMPARE(first.body, toBytes(FakeBackend::liveStreamBytes(cut, 2000)));
        // ".snd", data at 24, size unknown, 16-bit linear PCM, 8000 Hz, mono.
        QCOMPARE(first.body.left(24).toHex(), QByteArray("2e736e6400000018ffffffff0000000300001f4000000001"));
        // Two seconds of audio less the one sent at once leave about 1000 ms of pacing. The lower
        // bound rules out a stream sent all at once, the upper one a stream that paces its first
        // second as well.
        QVERIFY2(first.elapsedMs >= 900 && first.elapsedMs < 1900, qPrintable(QString::number(first.elapsedMs)));

        // This reply never finishes, so fetch() would only run into its time limit. The data is
        // gathered by hand and the reply aborted at the end.
        QNetworkReply *endless = _nam.get(QNetworkRequest(url("/live/a.au")));
        QByteArray received;
        QObject::connect(endless, &QNetworkReply::readyRead, endless, [&] { received += endless->readAll(); });
        QTest::qWait(2500);
        QVERIFY(!endless->isFinished());
        // About 3.5 s of 16-bit audio at 8000 Hz: one second ahead, then real time.
        QVERIFY2(received.size() > 24 + 16000 * 3 && received.size() < 24 + 16000 * 4,
                 qPrintable(QString::number(received.size())));
        endless->abort();
        endless->deleteLater();
    }

    void delayBeforeHeadersHoldsTheAnswerBack() {
        _backend->routeJson("GET", "/api/slow", R"({"ok":true})");
        FakeFault delay;
        delay.delayBeforeHeadersMs = 400;
        _backend->fault("GET", "/api/slow", delay);

        const Fetched reply = get("/api/slow");

        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray(R"({"ok":true})"));
        // Only the lower bound is exact: the time also holds the connection and the transfer.
        QVERIFY2(reply.elapsedMs >= 400, qPrintable(QString::number(reply.elapsedMs)));
    }

    // The server-wide delay holds back every answer, a fault's own answer too, and a fault's delay adds to it.
    void answerDelayHoldsEveryAnswerBack_data() {
        QTest::addColumn<int>("answerDelayMs");
        QTest::addColumn<int>("faultDelayMs");
        QTest::addColumn<bool>("faultAnswers"); // the fault gives the answer instead of the route
        QTest::addColumn<int>("atLeastMs");
        QTest::newRow("answer delay") << 400 << 0 << false << 400;
        QTest::newRow("answer delay, fault's own answer") << 400 << 0 << true << 400;
        // The row that tells adding from taking the longer delay: the longer one alone would
        // answer after 300 ms, below the 600 asked for.
        QTest::newRow("answer and fault delay add up") << 300 << 300 << false << 600;
        QTest::newRow("no answer delay") << 0 << 400 << false << 400;
    }

    void answerDelayHoldsEveryAnswerBack() {
        QFETCH(int, answerDelayMs);
        QFETCH(int, faultDelayMs);
        QFETCH(bool, faultAnswers);
        QFETCH(int, atLeastMs);
        _backend->routeJson("GET", "/api/item", R"({"ok":true})");
        FakeFault fault;
        fault.delayBeforeHeadersMs = faultDelayMs;
        // Without a status the fault only delays, and the route still answers 200. With one, the
        // fault answers in the route's place.
        if (faultAnswers)
            fault.status = 503;
        _backend->fault("GET", "/api/item", fault);
        _backend->setAnswerDelayMs(answerDelayMs);
        QCOMPARE(_backend->answerDelayMs(), answerDelayMs);

        const Fetched reply = get("/api/item");
        QCOMPARE(reply.status, faultAnswers ? 503 : 200);
        QVERIFY2(reply.elapsedMs >= atLeastMs, qPrintable(QString::number(reply.elapsedMs)));
        // An unmatched path waits as long: the delay is the link's, not a route's.
        QVERIFY(get("/api/none").elapsedMs >= answerDelayMs);

        // Taken back while the server runs: the next answer comes at once.
        _backend->clearFaults();
        // Both kinds of delay are now gone, so the next answer must beat the bound that the
        // delayed one had to reach.
        _backend->setAnswerDelayMs(0);
        const Fetched prompt = get("/api/item");
        QCOMPARE(prompt.status, 200);
        QVERIFY2(prompt.elapsedMs < atLeastMs, qPrintable(QString::number(prompt.elapsedMs)));
    }

    void slowBodyArrivesWholeInPieces() {
        const std::string bytes = patternBytes(4000);
        _backend->serveFile("/cdn/podcast/audio/slow.wav", bytes, "audio/wav");
        FakeFault slow;
        // 4000 bytes in pieces of 1000 make four pieces with three pauses between them, hence the
        // lower bound of 3 * 80 = 240 ms below.
        slow.slowBodyChunkBytes = 1000;
        slow.slowBodyIntervalMs = 80;
        _backend->fault("GET", "/cdn/podcast/audio/slow.wav", slow);

        const Fetched reply = get("/cdn/podcast/audio/slow.wav");

        QCOMPARE(reply.error, QNetworkReply::NoError);
        QCOMPARE(reply.body, toBytes(bytes));
        // Four pieces are sent, but the client may see neighbouring ones as a single arrival, so
        // two are enough to show that the body was split.
        QVERIFY2(reply.readyReads >= 2, qPrintable(QString::number(reply.readyReads)));
        QVERIFY2(reply.elapsedMs >= 3 * 80, qPrintable(QString::number(reply.elapsedMs)));
    }

    void slowBodyReadHoldsTheUploadBack() {
        // A server of its own: the buffers are fixed before it starts.
        FakeBackend narrow;
        narrow.setEthernetLikeBuffers(true);
        QVERIFY(narrow.start());
        narrow.route("POST", "/api/upload", [](const FakeRequest &request) {
            return FakeResponse{200, std::to_string(request.body.size()), "text/plain"};
        });
        narrow.routeJson("GET", "/api/ping", "{}");
        // The connection the upload goes over is set up by a small request first.
        QCOMPARE(fetch(QNetworkRequest(QUrl(QString::fromStdString(narrow.baseUrl() + "/api/ping")))).status, 200);
        FakeFault slow;
        // At 1 MiB per second the 2 MiB body below takes about two seconds to read.
        slow.readBodyBytesPerSecond = 1024 * 1024;
        narrow.fault("POST", "/api/upload", slow);
        const std::string body = patternBytes(2 * 1024 * 1024);

        QNetworkRequest request(QUrl(QString::fromStdString(narrow.baseUrl() + "/api/upload")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        QElapsedTimer timer;
        timer.start();
        QNetworkReply *reply = _nam.post(request, toBytes(body));
        qint64 bodyOutMs = -1;
        connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 sent, qint64 total) {
            // Keeps the first moment at which the whole body had left the client. Reports with no
            // total say nothing about that and are passed over.
            if (total > 0 && sent == total && bodyOutMs < 0)
                bodyOutMs = timer.elapsed();
        });
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(kReplyTimeoutMs));
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray::number(qint64(body.size())));
        reply->deleteLater();

        // Two seconds to read, and the client saw its body go out only near the end of them: the kernel's
        // buffers took a few hundred KB, not the whole upload.
        QVERIFY2(elapsed >= 1900, qPrintable(QString::number(elapsed)));
        // 1400 ms lets the client run at most about 600 ms ahead of the reader, which is some 600
        // KB held in buffers at this rate. An upload swallowed whole by the buffers would report
        // its end almost at once.
        QVERIFY2(bodyOutMs >= 1400, qPrintable(QString::number(bodyOutMs)));
        // Reading slowly must not lose or reorder anything: the logged body equals the one sent.
        QCOMPARE(narrow.requests().back().body, body);
    }

    void slowBodyReadEndsWithStop() {
        _backend->routeJson("POST", "/api/upload", "{}");
        FakeFault stalled;
        // At one byte per second the 100000 bytes would take more than a day, so only stop() can
        // end this request within the test.
        stalled.readBodyBytesPerSecond = 1;
        _backend->fault("POST", "/api/upload", stalled);
        QNetworkRequest request(url("/api/upload"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        QNetworkReply *pending = _nam.post(request, QByteArray(100000, 'x'));
        QSignalSpy finished(pending, &QNetworkReply::finished);
        // Runs the event loop so that the request goes out and the server is in the middle of
        // reading when it is stopped.
        QTest::qWait(200);

        QElapsedTimer timer;
        timer.start();
        _backend->stop();
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        // The signal may have been recorded already, and wait() waits for a further one, so the
        // spy is looked at first.
        QVERIFY(!finished.isEmpty() || finished.wait(kReplyTimeoutMs));
        QVERIFY(pending->error() != QNetworkReply::NoError);
        pending->deleteLater();
    }

    void faultWithTimesOneAppliesOnce() {
        _backend->routeJson("GET", "/api/once", R"({"n":1})");
        FakeFault busy;
        busy.status = 503;
        busy.body = R"({"error":"busy"})";
        // The fault is used up by its first match; the second request reaches the route beneath
        // it.
        busy.times = 1;
        _backend->fault("GET", "/api/once", busy);

        const Fetched first = get("/api/once");
        const Fetched second = get("/api/once");

        QCOMPARE(first.status, 503);
        QCOMPARE(first.body, QByteArray(R"({"error":"busy"})"));
        QCOMPARE(second.status, 200);
        QCOMPARE(second.body, QByteArray(R"({"n":1})"));
        // Both requests are counted, including the one that the fault answered.
        QCOMPARE(_backend->count("GET", "/api/once"), std::size_t(2));
    }

    void refusedPortRefusesConnections() {
        const int port = FakeBackend::refusedPort();
        QVERIFY(port > 0);
        // Asking again gives the same port, so a test may call this wherever it needs the address.
        QCOMPARE(FakeBackend::refusedPort(), port);
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/x").arg(port)));
        const Fetched reply = fetch(request);
        QVERIFY(reply.finished);
        // The connection has to be refused outright. A port that dropped the attempt silently
        // would end in a timeout instead.
        QCOMPARE(reply.error, QNetworkReply::ConnectionRefusedError);
    }

    void secondInstanceRunsAlongside() {
        FakeBackend other;
        QVERIFY(other.start());
        QVERIFY(other.port() != _backend->port());
        _backend->routeJson("GET", "/api/who", R"({"who":"first"})");
        other.routeJson("GET", "/api/who", R"({"who":"second"})");

        const Fetched fromOther = fetch(QNetworkRequest(QUrl(QString::fromStdString(other.baseUrl() + "/api/who"))));
        const Fetched fromFirst = get("/api/who");

        QCOMPARE(fromOther.body, QByteArray(R"({"who":"second"})"));
        QCOMPARE(fromFirst.body, QByteArray(R"({"who":"first"})"));
        // Both servers have the same path, so the answers and the separate counts show that routes
        // and logs are not shared between instances.
        QCOMPARE(other.count("GET", "/api/who"), std::size_t(1));
        QCOMPARE(_backend->count("GET", "/api/who"), std::size_t(1));
    }

    void portIsExclusiveWhileInUseAndFreeAfterStop() {
        const int port = _backend->port();
        _backend->routeJson("GET", "/api/ping", "{}");
        QCOMPARE(get("/api/ping").status, 200); // the port has seen a connection, as a restarted server's would

        FakeBackend other;
        // Starting on a taken port must fail and leave the object stopped. The same object is
        // started again below, so a failed start must not spoil it either.
        QVERIFY(!other.start(port));
        QVERIFY(!other.isRunning());

        _backend->stop();
        // Earlier connections can leave the port in TIME_WAIT, and a new server must still be able
        // to take it at once.
        QVERIFY(other.start(port));
        other.routeJson("GET", "/api/ping", R"({"again":true})");
        QCOMPARE(fetch(QNetworkRequest(QUrl(QString::fromStdString(other.baseUrl() + "/api/ping")))).body,
                 QByteArray(R"({"again":true})"));
        // The old port now belongs to the other server, so this start without a port has to find a
        // different one.
        QVERIFY(_backend->start());
    }

    void unmatchedPathAnswers404AndIsLogged() {
        const Fetched reply = get("/nope/here?x=1");

        QCOMPARE(reply.status, 404);
        QVERIFY(reply.body.contains("not found"));
        QCOMPARE(_backend->count("GET", "/nope/here"), std::size_t(1));
        // The query is kept apart from the path, which is why the count above matches without
        // "?x=1".
        QCOMPARE(_backend->requests().front().rawQuery, std::string("x=1"));
    }

    void waitForRequestsSeesArrivalsAndGivesUp() {
        QTcpSocket client;
        // waitForRequests() blocks this thread, and a QNetworkAccessManager needs the event loop
        // to send anything. A plain socket can write its request out before the wait begins.
        client.connectToHost(QHostAddress::LocalHost, quint16(_backend->port()));
        QVERIFY(client.waitForConnected(kReplyTimeoutMs));
        client.write("GET /api/first HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(client.waitForBytesWritten(kReplyTimeoutMs));

        QVERIFY(_backend->waitForRequests(1, kReplyTimeoutMs));
        QElapsedTimer timer;
        timer.start();
        // The number is a total since the start, not a count of new arrivals. The second request
        // never comes, so the call must use its whole 150 ms and then return false.
        QVERIFY(!_backend->waitForRequests(2, 150));
        QVERIFY(timer.elapsed() >= 150);
    }

    void stopIsPromptWithIdleKeepAliveAndPendingDelay() {
        _backend->routeJson("GET", "/api/ping", "{}");
        // One answered request on a socket of our own leaves an idle keep-alive connection for sure.
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, quint16(_backend->port()));
        QVERIFY(idle.waitForConnected(kReplyTimeoutMs));
        idle.write("GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(idle.waitForReadyRead(kReplyTimeoutMs));
        QVERIFY(idle.readAll().startsWith("HTTP/1.1 200"));

        FakeFault hang;
        // Longer than any wait in this test, so a stop() that sat the delay out could not pass.
        // The path has no route: the fault alone holds the request.
        hang.delayBeforeHeadersMs = 30000;
        _backend->fault("GET", "/api/hang", hang);
        QNetworkReply *pending = _nam.get(QNetworkRequest(url("/api/hang")));
        QSignalSpy finished(pending, &QNetworkReply::finished);
        // The request is logged on arrival, before its delay, so the count tells that the server
        // is already holding it.
        QVERIFY(QTest::qWaitFor([this] { return _backend->count("GET", "/api/hang") == 1; }, kReplyTimeoutMs));

        QElapsedTimer timer;
        timer.start();
        _backend->stop();
        // httplib alone waits out its five-second keep-alive timeout on the idle connection.
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!_backend->isRunning());
        QVERIFY(!finished.isEmpty() || finished.wait(kReplyTimeoutMs));
        // The held request ends in an error on the client's side: stop() drops it rather than
        // answering early.
        QVERIFY(pending->error() != QNetworkReply::NoError);
        pending->deleteLater();
    }
};

// Networking needs only an event loop, so the test runs without a display.
QTEST_GUILESS_MAIN(TestFakeBackend)
#include "tst_fake_backend.moc"
