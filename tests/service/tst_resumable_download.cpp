/*
 * Runs downloadResumable() against a local fake server and checks the files, requests and results
 * it leaves behind. A typical slot places a part, target or validator file, gives the media route
 * its answers through play(), and awaits the download; the route handler takes the answers one by
 * one while the callbacks note the start offset and the progress. The fixture holds this state,
 * and the script has to be set before the download starts. The first two tables cover the choice
 * between continuing, restarting and failing; later slots cover encodings, redirects, cancelling,
 * a closed client and repeated drops.
 */
#include "test_files.h"
#include "fake_backend.h"
#include "test_env.h"

#include "net/cancel_token.h"
#include "net/http_client_error.h"
#include "net/plain_http_client.h"
#include "service/resumable_download.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include <deque>
#include <mutex>

// Lets a failed comparison print what the transfer reported.
char *toString(const ResumableDownloadResult &r) {
    // QTest::toString() allocates the text on the heap, and QCOMPARE frees it after printing, so
    // the caller of this overload owns the result.
    return QTest::toString(QStringLiteral("{complete %1, total %2, received %3}")
                               .arg(r.complete ? "true" : "false")
                               .arg(r.total)
                               .arg(r.received));
}

namespace {

// One scripted answer of the media route.
struct Answer {
    int status = 200;
    QByteArray contentRange; // empty: no header
    QByteArray body;
    bool chunked = false; // no Content-Length
    // -1 sends the whole body. With 0 or more, the route also remembers the answer in lastCut and
    // gives it again to a repeated request.
    int dropAfter = -1;   // close the connection after this many body bytes
    QList<QPair<QByteArray, QByteArray>> headers; // further headers (validators, encodings)
};
using Script = QList<Answer>;

// The 1000 bytes of the resource, and of the resource after it changed.
QByteArray resource(int length = 1000, char salt = 'a') {
    QByteArray bytes(length, Qt::Uninitialized);
    // Byte i is salt + (i * 7 + i / 13) % 23: for salt 'a', byte 0 is 'a', byte 1 is 'h' and byte
    // 23 is 'b'. The i / 13 term keeps the pattern from repeating after 23 bytes, so a piece
    // shifted by that much does not match. Another salt used here changes the byte at every index.
    for (int i = 0; i < length; ++i)
        bytes[i] = char(salt + (i * 7 + i / 13) % 23);
    return bytes;
}

// The validator file's text for one header and its value.
QByteArray validatorText(const char *header, const QByteArray &value) {
    // Builds one compact JSON object with the header name as key. The quotes around an ETag belong
    // to its value, so "v1" is stored with them, escaped.
    QJsonObject object;
    object.insert(QLatin1String(header), QString::fromLatin1(value));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A fake backend with a media route that answers from a script, a target file in a fresh folder, and the calls
// the transfer made back.
struct ResumableDownloadFixture {
    // env comes first because the constructor derives the target path from its home folder. The
    // transfer gets pointers to cancel and client and callbacks that write to this object, so the
    // fixture must outlive a running download.
    TestEnv env;
    FakeBackend server;
    CancelToken cancel;
    PlainHttpClient client;
    QString target;
    std::optional<qint64> started;
    QList<QPair<qint64, std::optional<qint64>>> progress;

    // Held by both play() and the route handler, the two places that touch script and lastCut.
    std::mutex mutex;
    std::deque<Answer> script;
    std::optional<std::pair<std::string, Answer>> lastCut; // the Range of the last cut answer, and that answer

    ResumableDownloadFixture() {
        if (!server.start())
            qFatal("fake backend did not start");
        target = QDir(env.home()).filePath(QStringLiteral("downloads/audio/ep.mp3"));
        server.route("GET", "/media/ep.mp3", [this](const FakeRequest &request) {
            std::lock_guard lock(mutex);
            // Qt sends a request again on its own when the connection closes mid-body: the same request gets the
            // same cut answer, as from a real server, and leaves the rest of the script to what the client asks.
            const std::string range = request.header("Range");
            // Set when this request has the Range of the last cut answer. After a cut answer to
            // "bytes=500-", a second "bytes=500-" gets that answer again, while a request without
            // a Range takes the next scripted one.
            std::optional<Answer> again;
            if (lastCut && lastCut->first == range)
                again = lastCut->second;
            // An unscripted request gets a 500, so a transfer that asks more often than expected
            // meets an error status instead of waiting for an answer.
            if (!again && script.empty())
                return FakeResponse{500, "{\"error\":\"no answer scripted\"}"};
            const Answer answer = again ? *again : script.front();
            if (!again)
                script.pop_front();
            // An answer sent in full clears the memory, so the same Range asked again later takes
            // a fresh answer from the script.
            if (answer.dropAfter >= 0)
                lastCut.emplace(range, answer);
            else
                lastCut.reset();
            FakeResponse response;
            response.status = answer.status;
            response.body = answer.body.toStdString();
            response.contentType = "audio/mpeg";
            response.chunked = answer.chunked;
            if (!answer.contentRange.isEmpty())
                response.headers.emplace_back("Content-Range", answer.contentRange.toStdString());
            if (answer.dropAfter >= 0)
                response.dropAfterBytes = std::size_t(answer.dropAfter);
            for (const auto &[name, value] : answer.headers)
                response.headers.emplace_back(name.toStdString(), value.toStdString());
            return response;
        });
    }
    // The handler uses mutex, script and lastCut, which are declared after server and therefore
    // destroyed before it. Stopping here ends the server while they still exist.
    ~ResumableDownloadFixture() { server.stop(); }

    void play(const Script &answers) {
        std::lock_guard lock(mutex);
        script.assign(answers.begin(), answers.end());
    }
    QUrl url(const char *path = "/media/ep.mp3") const {
        return QUrl(QString::fromStdString(server.baseUrl()) + QString::fromLatin1(path));
    }
    QString part() const { return partFileOf(target); }
    QString validator() const { return validatorFileOf(target); }

    QCoro::Task<ResumableDownloadResult> download(std::optional<qint64> expectedTotal = std::nullopt,
                                                  std::function<QCoro::Task<>()> check = {}) {
        return download(url(), expectedTotal, std::move(check));
    }
    QCoro::Task<ResumableDownloadResult> download(QUrl from, std::optional<qint64> expectedTotal,
                                                  std::function<QCoro::Task<>()> check) {
        if (!check)
            check = []() -> QCoro::Task<> { co_return; };
        return downloadResumable(
            &cancel, std::move(check), &client, target, [this](qint64 offset) { started = offset; },
            [this](qint64 received, std::optional<qint64> total) {
                progress.append({received, total});
            },
            std::move(from), expectedTotal);
    }
    // Keeps requests for the media file alone; redirect hops and other files are left out.
    // Requests that Qt sent again are still in the list, which is why decidesByTheAnswer() removes
    // duplicates.
    QList<FakeRequest> mediaRequests() const {
        QList<FakeRequest> list;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == "/media/ep.mp3")
                list.append(request);
        }
        return list;
    }
};

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestResumableDownload : public QObject {
    Q_OBJECT
private slots:
    void decidesByTheAnswer_data() {
        // Null and empty differ in these columns: none is a default QByteArray, so isNull() means
        // that the file does not exist, while an empty non-null value would mean an empty file.
        QTest::addColumn<QByteArray>("part");   // null: no part file
        QTest::addColumn<QByteArray>("target"); // null: no target file
        QTest::addColumn<std::optional<qint64>>("expectedTotal");
        QTest::addColumn<Script>("answers");
        QTest::addColumn<QStringList>("ranges"); // the Range header of each request, "" for none
        QTest::addColumn<int>("failStatus");     // 0: no failure
        QTest::addColumn<bool>("complete");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<QByteArray>("targetAfter"); // null: no target file
        QTest::addColumn<QByteArray>("partAfter");   // null: no part file

        const QByteArray r = resource();
        const QByteArray none;
        const std::optional<qint64> unknown;
        // 999 bytes instead of 1000, so the length alone tells the changed resource from r.
        const QByteArray changed = resource(999, 'k');
        const QByteArray longer = resource(2000, 'p');
        const QByteArray big = resource(3 << 20, 'b');

        // Bytes 0 to 999 are there, so the request asks from 1000, one past the end. A 416 naming
        // 1000 as the length confirms that the target is whole, and no body is transferred.
        QTest::newRow("whole target, 416 of its length")
            << none << r << unknown << Script{{416, "bytes */1000", {}}} << QStringList{"bytes=1000-"} << 0 << true
            << qint64(1000) << qint64(1000) << r << none;
        QTest::newRow("whole target, 416 of another length")
            << none << r << unknown << Script{{416, "bytes */999", {}}, {200, {}, changed}}
            << QStringList{"bytes=1000-", ""} << 0 << true << qint64(999) << qint64(999) << changed << none;
        // The probe's own body is not used: the same 999 bytes are scripted twice and a second
        // request without a range fetches them.
        QTest::newRow("whole target, probe answered 200")
            << none << r << unknown << Script{{200, {}, changed}, {200, {}, changed}} << QStringList{"bytes=1000-", ""}
            << 0 << true << qint64(999) << qint64(999) << changed << none;
        QTest::newRow("whole target, probe answered 404")
            << none << r << unknown << Script{{404, {}, "{}"}} << QStringList{"bytes=1000-"} << 404 << false
            << qint64(0) << qint64(0) << r << none;
        QTest::newRow("part, 206 from its end")
            << r.left(500) << none << unknown << Script{{206, "bytes 500-999/1000", r.mid(500)}}
            << QStringList{"bytes=500-"} << 0 << true << qint64(1000) << qint64(1000) << r << none;
        // The body starts at byte 0 while the part ends at 500. Appending it would repeat the
        // first half, so the transfer asks again without a range and replaces the part.
        QTest::newRow("part, 206 from elsewhere")
            << r.left(500) << none << unknown << Script{{206, "bytes 0-999/1000", r}, {200, {}, r}}
            << QStringList{"bytes=500-", ""} << 0 << true << qint64(1000) << qint64(1000) << r << none;
        QTest::newRow("part, 206 without Content-Range")
            << r.left(500) << none << unknown << Script{{206, {}, r.mid(500)}, {200, {}, r}}
            << QStringList{"bytes=500-", ""} << 0 << true << qint64(1000) << qint64(1000) << r << none;
        // The unit is missing from the header value, so the offset is not accepted even though 500
        // would fit; the transfer starts over as it does with no header at all.
        QTest::newRow("part, 206 with a malformed Content-Range")
            << r.left(500) << none << unknown << Script{{206, "500-999/1000", r.mid(500)}, {200, {}, r}}
            << QStringList{"bytes=500-", ""} << 0 << true << qint64(1000) << qint64(1000) << r << none;
        // Unlike a 200 to the probe of a whole target, this body is used directly: it replaces the
        // 500 bytes and no second request follows.
        QTest::newRow("part, 200 ignoring the range")
            << r.left(500) << none << unknown << Script{{200, {}, r}} << QStringList{"bytes=500-"} << 0 << true
            << qint64(1000) << qint64(1000) << r << none;
        QTest::newRow("whole part, 416 of its length")
            << r << none << unknown << Script{{416, "bytes */1000", {}}} << QStringList{"bytes=1000-"} << 0 << true
            << qint64(1000) << qint64(1000) << r << none;
        // The part holds 500 bytes of a resource that is said to have 400, so it cannot be its
        // beginning and is fetched anew.
        QTest::newRow("part, 416 of another length")
            << r.left(500) << none << unknown << Script{{416, "bytes */400", {}}, {200, {}, r}}
            << QStringList{"bytes=500-", ""} << 0 << true << qint64(1000) << qint64(1000) << r << none;
        // With "*" the server gives no total. The result counts 10 bytes on disk plus 10 received
        // and reports 20 as both total and received. The unit is matched without regard to case.
        QTest::newRow("part, open-ended length in capitals")
            << r.left(10) << none << unknown << Script{{206, "BYTES 10-19/*", r.mid(10, 10)}}
            << QStringList{"bytes=10-"} << 0 << true << qint64(20) << qint64(20) << r.left(20) << none;
        QTest::newRow("nothing yet, 200 without a length")
            << none << none << unknown << Script{{200, {}, r, true}, {416, "bytes */1000", {}}}
            << QStringList{"", "bytes=1000-"} << 0 << true << qint64(1000) << qint64(1000) << r << none;
        // A chunked body is only as long as the transport says: the server is asked whether more lies past it.
        QTest::newRow("nothing yet, chunked body with more past it")
            << none << none << unknown << Script{{200, {}, r.left(700), true}, {206, "bytes 700-999/1000", r.mid(700)}}
            << QStringList{"", "bytes=700-"} << 0 << false << qint64(700) << qint64(700) << none << r.left(700);
        // A 200 to the check means that the server ignored the range, so it does not say whether
        // more follows. The 1000 bytes already received are accepted as the whole file.
        QTest::newRow("nothing yet, chunked body, ranges not offered")
            << none << none << unknown << Script{{200, {}, r, true}, {200, {}, r}} << QStringList{"", "bytes=1000-"}
            << 0 << true << qint64(1000) << qint64(1000) << r << none;
        QTest::newRow("nothing yet, 206 to a request without range")
            << none << none << unknown << Script{{206, "bytes 0-999/1000", r}} << QStringList{""} << 206 << false
            << qint64(0) << qint64(0) << none << none;
        QTest::newRow("part, 404") << r.left(500) << none << unknown << Script{{404, {}, "{}"}}
                                   << QStringList{"bytes=500-"} << 404 << false << qint64(0) << qint64(0) << none
                                   << r.left(500);
        // The restart has no Range, so a further 206 ends in a failure rather than a third
        // request. The 500 bytes survive, which shows that the part is not emptied before a usable
        // answer arrives.
        QTest::newRow("part, second answer 206 again")
            << r.left(500) << none << unknown << Script{{206, "bytes 0-999/1000", r}, {206, "bytes 0-999/1000", r}}
            << QStringList{"bytes=500-", ""} << 206 << false << qint64(0) << qint64(0) << none << r.left(500);
        // 500 bytes on disk plus 200 before the cut make 700. A cut connection is not an
        // exception: the result is incomplete and the part keeps the bytes for the next attempt.
        QTest::newRow("part, connection closed mid-body")
            << r.left(500) << none << unknown << Script{{206, "bytes 500-999/1000", r.mid(500), false, 200}}
            << QStringList{"bytes=500-"} << 0 << false << qint64(1000) << qint64(700) << none << r.left(700);
        QTest::newRow("nothing yet, chunked body cut before its final chunk")
            << none << none << unknown << Script{{200, {}, r, true, 300}, {206, "bytes 300-999/1000", r.mid(300)}}
            << QStringList{"", "bytes=300-?"} << 0 << false
            << qint64(300) << qint64(300) << none << r.left(300);
        // Past the reply's buffer: the end of the connection must still end the transfer, with every byte kept.
        QTest::newRow("nothing yet, chunked body cut after 2 MiB")
            << none << none << unknown << Script{{200, {}, big, true, 2 << 20}, {206, "bytes 2097152-3145727/3145728", big.mid(2 << 20)}}
            << QStringList{"", "bytes=2097152-?"} << 0 << false
            << qint64(2 << 20) << qint64(2 << 20) << none << big.left(2 << 20);
        // Here the Content-Range gives the total, so 700 of 1000 is known to be short and no check
        // follows, whereas a cut body of unknown length may lead to one.
        QTest::newRow("part, chunked range cut before its final chunk")
            << r.left(500) << none << unknown << Script{{206, "bytes 500-999/1000", r.mid(500), true, 200}}
            << QStringList{"bytes=500-"} << 0 << false << qint64(1000) << qint64(700) << none << r.left(700);
        QTest::newRow("part, chunked range to the end")
            << r.left(500) << none << unknown << Script{{206, "bytes 500-999/1000", r.mid(500), true}}
            << QStringList{"bytes=500-"} << 0 << true << qint64(1000) << qint64(1000) << r << none;
        // The header announces 900 bytes, but 500 + 500 = 1000 are there in the end. The counts
        // disagree, so the transfer is not complete and the file stays a part.
        QTest::newRow("body longer than announced")
            << r.left(500) << none << unknown << Script{{206, "bytes 500-999/900", r.mid(500)}}
            << QStringList{"bytes=500-"} << 0 << false << qint64(900) << qint64(1000) << none << r;
        // The caller expected 1000 bytes and the answer names 2000, so the 500 bytes are taken to
        // be from another state of the resource. They are not continued, although the range itself
        // starts at the right byte.
        QTest::newRow("part of another length than the resource now has")
            << r.left(500) << none << std::optional<qint64>(1000)
            << Script{{206, "bytes 500-999/2000", longer.mid(500, 500)}, {200, {}, longer}}
            << QStringList{"bytes=500-", ""} << 0 << true << qint64(2000) << qint64(2000) << longer << none;
        QTest::newRow("part of the length the resource still has")
            << r.left(500) << none << std::optional<qint64>(1000) << Script{{206, "bytes 500-999/1000", r.mid(500)}}
            << QStringList{"bytes=500-"} << 0 << true << qint64(1000) << qint64(1000) << r << none;
    }
    void decidesByTheAnswer() {
        QFETCH(QByteArray, part);
        QFETCH(QByteArray, target);
        QFETCH(std::optional<qint64>, expectedTotal);
        QFETCH(Script, answers);
        QFETCH(QStringList, ranges);
        QFETCH(int, failStatus);
        QFETCH(bool, complete);
        QFETCH(qint64, total);
        QFETCH(qint64, received);
        QFETCH(QByteArray, targetAfter);
        QFETCH(QByteArray, partAfter);

        ResumableDownloadFixture f;
        QVERIFY(QDir().mkpath(QFileInfo(f.target).absolutePath()));
        if (!part.isNull())
            writeFile(f.part(), part);
        if (!target.isNull())
            writeFile(f.target, target);
        f.play(answers);

        if (failStatus != 0) {
            try {
                awaitTask(f.download(expectedTotal));
                QFAIL("the transfer did not fail");
            } catch (const HttpStatusException &e) {
                QCOMPARE(e.statusCode(), failStatus);
                QCOMPARE(e.message(), QStringLiteral("下载失败，状态码: ") + QString::number(failStatus));
                QCOMPARE(e.uri(), f.url());
            }
        } else {
            const ResumableDownloadResult result = awaitTask(f.download(expectedTotal));
            QCOMPARE(result, (ResumableDownloadResult{complete, total, received}));
        }

        // The start callback gets the size of the part, or else of the target, or 0 when neither
        // exists. A row with a 500-byte part expects 500 even when the transfer then restarts from
        // byte 0.
        QCOMPARE(f.started, std::optional<qint64>(!part.isNull() ? part.size() : target.size()));
        const QList<FakeRequest> requests = f.mediaRequests();
        QStringList sentRanges;
        for (const FakeRequest &request : requests) {
            // Qt's own resending of a cut request (at times even after the transfer has moved on) is its
            // business, not the transfer's: each request is counted once.
            const QString range = QString::fromStdString(request.header("Range"));
            if (!sentRanges.contains(range))
                sentRanges << range;
            // A plain transfer: no compression (offsets count the bytes on the wire), no credentials.
            QCOMPARE(request.header("Accept-Encoding"), std::string("identity"));
            QCOMPARE(request.header("Authorization"), std::string());
            QCOMPARE(request.header("Cookie"), std::string());
            // No version was ever named: ranges are asked for without a condition.
            QCOMPARE(request.header("If-Range"), std::string());
        }
        // A range marked "?" is the check that follows a cut chunked body, which Qt reports either as cut (and
        // nothing is asked) or, when the close comes with the last bytes, as ended (and the server is asked).
        if (!ranges.isEmpty() && ranges.last().endsWith(u'?')) {
            // For the 300-byte row, one distinct range means that the check was not sent and its
            // entry is removed; two mean that the second has to be "bytes=300-".
            ranges.last().chop(1);
            if (sentRanges.size() == ranges.size() - 1)
                ranges.removeLast();
        }
        QCOMPARE(sentRanges, ranges);
        // None of the scripted answers has an ETag or Last-Modified, so no validator file may
        // appear.
        QVERIFY(!QFileInfo::exists(f.validator()));

        // A null QByteArray equals an empty one in QCOMPARE, so existence is checked apart from
        // the contents.
        QCOMPARE(QFileInfo::exists(f.target), !targetAfter.isNull());
        QCOMPARE(readAll(f.target), targetAfter);
        QCOMPARE(QFileInfo::exists(f.part()), !partAfter.isNull());
        QCOMPARE(readAll(f.part()), partAfter);
        // A transfer that wrote nothing reports no progress; one that wrote reports its last count.
        if (failStatus == 0 && !f.progress.isEmpty())
            QCOMPARE(f.progress.last().first, received);
        if (answers.size() == 1 && answers.constFirst().status == 416 && complete)
            QVERIFY(f.progress.isEmpty());
    }

    // The version of the first answer is kept beside the part file; a resume asks for the rest of that version
    // only, and bytes of another version are never appended.
    void resumesOnlyTheVersionItStarted_data() {
        QTest::addColumn<QByteArray>("validator"); // the validator file before; null: none
        QTest::addColumn<QByteArray>("part");      // null: no part file
        QTest::addColumn<QByteArray>("target");    // null: no target file
        QTest::addColumn<Script>("answers");
        QTest::addColumn<QStringList>("requests"); // each request's Range and If-Range, as "range|if-range"
        QTest::addColumn<bool>("complete");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<QByteArray>("targetAfter");    // null: no target file
        QTest::addColumn<QByteArray>("partAfter");      // null: no part file
        QTest::addColumn<QByteArray>("validatorAfter"); // null: no validator file

        const QByteArray r = resource();
        // The same length as r, so that sizes cannot tell the versions apart and only the
        // validators can.
        const QByteArray changed = resource(1000, 'k');
        const QByteArray none;
        const QByteArray date = "Wed, 21 Oct 2015 07:28:00 GMT";
        const QByteArray v1 = validatorText("ETag", "\"v1\"");
        const QByteArray v2 = validatorText("ETag", "\"v2\"");
        const QByteArray byDate = validatorText("Last-Modified", date);
        using Headers = QList<QPair<QByteArray, QByteArray>>;
        const Headers etag1{{"ETag", "\"v1\""}};
        const Headers etag2{{"ETag", "\"v2\""}};

        // The cut at byte 300 leaves a part, and with it the strong ETag of the answer that wrote
        // it. The lone "|" stands for a request with neither header.
        QTest::newRow("the first answer's ETag is kept beside the part")
            << none << none << none << Script{{200, {}, r, false, 300, etag1}} << QStringList{"|"} << false
            << qint64(300) << none << r.left(300) << v1;
        QTest::newRow("Last-Modified where there is no ETag")
            << none << none << none << Script{{200, {}, r, false, 300, {{"Last-Modified", date}}}} << QStringList{"|"}
            << false << qint64(300) << none << r.left(300) << byDate;
        // The W/ prefix marks a weak ETag, which HTTP does not allow in If-Range, so the date is
        // stored instead.
        QTest::newRow("a weak ETag gives way to Last-Modified")
            << none << none << none << Script{{200, {}, r, false, 300, {{"ETag", "W/\"v1\""}, {"Last-Modified", date}}}}
            << QStringList{"|"} << false << qint64(300) << none << r.left(300) << byDate;
        QTest::newRow("a weak ETag alone names no version")
            << none << none << none << Script{{200, {}, r, false, 300, {{"ETag", "W/\"v1\""}}}} << QStringList{"|"}
            << false << qint64(300) << none << r.left(300) << none;
        // The new body replaces the 500 old bytes with 300 others. If v1 stayed beside them, the
        // next resume would ask for the rest of v1 and could join it to a different version.
        QTest::newRow("a whole answer without a version drops the old one")
            << v1 << r.left(500) << none << Script{{200, {}, changed, false, 300}} << QStringList{"bytes=500-|\"v1\""}
            << false << qint64(300) << none << changed.left(300) << none;
        QTest::newRow("the same version continues")
            << v1 << r.left(500) << none << Script{{206, "bytes 500-999/1000", r.mid(500), false, -1, etag1}}
            << QStringList{"bytes=500-|\"v1\""} << true << qint64(1000) << r << none << none;
        // A server answers an If-Range that no longer matches with 200 and the whole resource.
        // That body is written from byte 0 and its own ETag v2 replaces v1.
        QTest::newRow("a changed version starts again from byte 0")
            << v1 << r.left(500) << none << Script{{200, {}, changed, false, 300, etag2}}
            << QStringList{"bytes=500-|\"v1\""} << false << qint64(300) << none << changed.left(300) << v2;
        // The range fits and the length is right, but the answer carries v2 where v1 was asked
        // for. The transfer sends a second request with no Range and no If-Range.
        QTest::newRow("a range of another version is not appended")
            << v1 << r.left(500) << none
            << Script{{206, "bytes 500-999/1000", changed.mid(500), false, -1, etag2},
                      {200, {}, changed, false, -1, etag2}}
            << QStringList{"bytes=500-|\"v1\"", "|"} << true << qint64(1000) << changed << none << none;
        // The length in the 416 matches the part, so length alone would accept it; the ETag v2
        // overrules that.
        QTest::newRow("a whole part of another version is not kept")
            << v1 << r << none
            << Script{{416, "bytes */1000", {}, false, -1, etag2}, {200, {}, changed, false, -1, etag2}}
            << QStringList{"bytes=1000-|\"v1\"", "|"} << true << qint64(1000) << changed << none << none;
        // The stored text ends in the middle of the JSON. Without a readable version the 500 bytes
        // cannot be matched to anything, so the first request already asks for the whole file.
        QTest::newRow("a validator file that cannot be read: the part is not continued")
            << QByteArray("{\"ETag\":") << r.left(500) << none << Script{{200, {}, r, false, -1, etag1}}
            << QStringList{"|"} << true << qint64(1000) << r << none << none;
        QTest::newRow("Last-Modified stands in If-Range")
            << byDate << r.left(500) << none
            << Script{{206, "bytes 500-999/1000", r.mid(500), false, -1, {{"Last-Modified", date}}}}
            << QStringList{"bytes=500-|" + QString::fromLatin1(date)} << true << qint64(1000) << r << none << none;
        QTest::newRow("no version known: the range is trusted as before")
            << none << r.left(500) << none << Script{{206, "bytes 500-999/1000", r.mid(500), false, -1, etag2}}
            << QStringList{"bytes=500-|"} << true << qint64(1000) << r << none << none;
        // A validator can lie beside a finished target too. The 416 with the same ETag and length
        // keeps the target, and the validator file is removed.
        QTest::newRow("an intact target of the same version")
            << v1 << none << r << Script{{416, "bytes */1000", {}, false, -1, etag1}}
            << QStringList{"bytes=1000-|\"v1\""} << true << qint64(1000) << r << none << none;
        // The first 200 only tells that the version changed; as with the plain probe, a second
        // request fetches the new bytes.
        QTest::newRow("an intact-looking target of a changed version")
            << v1 << none << r << Script{{200, {}, changed, false, -1, etag2}, {200, {}, changed, false, -1, etag2}}
            << QStringList{"bytes=1000-|\"v1\"", "|"} << true << qint64(1000) << changed << none << none;
    }
    void resumesOnlyTheVersionItStarted() {
        QFETCH(QByteArray, validator);
        QFETCH(QByteArray, part);
        QFETCH(QByteArray, target);
        QFETCH(Script, answers);
        QFETCH(QStringList, requests);
        QFETCH(bool, complete);
        QFETCH(qint64, received);
        QFETCH(QByteArray, targetAfter);
        QFETCH(QByteArray, partAfter);
        QFETCH(QByteArray, validatorAfter);

        ResumableDownloadFixture f;
        QVERIFY(QDir().mkpath(QFileInfo(f.target).absolutePath()));
        if (!validator.isNull())
            writeFile(f.validator(), validator);
        if (!part.isNull())
            writeFile(f.part(), part);
        if (!target.isNull())
            writeFile(f.target, target);
        f.play(answers);

        const ResumableDownloadResult result = awaitTask(f.download());
        QCOMPARE(result.complete, complete);
        QCOMPARE(result.received, received);
        QStringList sent;
        // Unlike in decidesByTheAnswer(), repeated requests are not merged here, so the number of
        // requests is compared as well.
        for (const FakeRequest &request : f.mediaRequests())
            sent << QString::fromStdString(request.header("Range") + "|" + request.header("If-Range"));
        QCOMPARE(sent, requests);
        QCOMPARE(readAll(f.target), targetAfter);
        QCOMPARE(QFileInfo::exists(f.target), !targetAfter.isNull());
        QCOMPARE(readAll(f.part()), partAfter);
        QCOMPARE(QFileInfo::exists(f.part()), !partAfter.isNull());
        QCOMPARE(QFileInfo::exists(f.validator()), !validatorAfter.isNull());
        if (!validatorAfter.isNull())
            QCOMPARE(QJsonDocument::fromJson(readAll(f.validator())), QJsonDocument::fromJson(validatorAfter));
    }

    // Asked for identity, a server that compresses all the same sends bytes that are not the file: the transfer
    // fails saying so, and the part file stays as it was.
    void refusesAnEncodedBody_data() {
        QTest::addColumn<QByteArray>("part"); // null: no part file
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("refused"); // the encoding refused; empty: the transfer completes

        const QByteArray r = resource();
        const QByteArray gz = QByteArray::fromStdString(FakeBackend::gzip(r.toStdString()));
        const QByteArray gzTail = QByteArray::fromStdString(FakeBackend::gzip(r.mid(500).toStdString()));
        QTest::newRow("whole body gzip") << QByteArray()
                                         << Answer{200, {}, gz, false, -1, {{"Content-Encoding", "gzip"}}}
                                         << QStringLiteral("gzip");
        // The header says GZIP and the exception reports gzip, so the case of the header value
        // does not matter.
        QTest::newRow("range gzip, part kept")
            << r.left(500) << Answer{206, "bytes 500-999/1000", gzTail, false, -1, {{"Content-Encoding", "GZIP"}}}
            << QStringLiteral("gzip");
        QTest::newRow("whole body br") << QByteArray() << Answer{200, {}, r, false, -1, {{"Content-Encoding", "br"}}}
                                       << QStringLiteral("br");
        QTest::newRow("identity named") << QByteArray()
                                        << Answer{200, {}, r, false, -1, {{"Content-Encoding", "identity"}}}
                                        << QString();
    }
    void refusesAnEncodedBody() {
        QFETCH(QByteArray, part);
        QFETCH(Answer, answer);
        QFETCH(QString, refused);

        ResumableDownloadFixture f;
        if (!part.isNull())
            writeFile(f.part(), part);
        f.play({answer});
        if (refused.isEmpty()) {
            QCOMPARE(awaitTask(f.download()), (ResumableDownloadResult{true, 1000, 1000}));
            QCOMPARE(readAll(f.target), resource());
            return;
        }
        try {
            awaitTask(f.download());
            QFAIL("an encoded body was taken as the file");
        } catch (const ContentEncodingException &e) {
            QCOMPARE(e.encoding(), refused);
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("下载失败，内容编码: ") + refused);
        }
        // The refusal comes before the first write: no target, no progress, and a part of 500
        // bytes still has exactly those.
        QVERIFY(!QFileInfo::exists(f.target));
        QCOMPARE(QFileInfo::exists(f.part()), !part.isNull());
        QCOMPARE(readAll(f.part()), part);
        QVERIFY(f.progress.isEmpty());
    }

    void followsAtMostFiveRedirects_data() {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("five") << 5 << true;
        QTest::newRow("six") << 6 << false;
    }
    void followsAtMostFiveRedirects() {
        QFETCH(int, hops);
        QFETCH(bool, arrives);
        ResumableDownloadFixture f;
        f.play({{200, {}, resource()}});
        f.server.route("GET", "/hop/:n", [](const FakeRequest &request) {
            const int left = std::stoi(request.params.at("n"));
            FakeResponse response{302, {}};
            // Counts down in the path: /hop/3 leads to /hop/2, /hop/1 and then to the media file,
            // so hops is exactly the number of redirects.
            response.headers.emplace_back("Location", left > 1 ? "/hop/" + std::to_string(left - 1) : "/media/ep.mp3");
            return response;
        });
        const QUrl start(QString::fromStdString(f.server.baseUrl()) + QStringLiteral("/hop/%1").arg(hops));
        if (arrives) {
            QCOMPARE(awaitTask(f.download(start, std::nullopt, {})), (ResumableDownloadResult{true, 1000, 1000}));
            QCOMPARE(readAll(f.target), resource());
        } else {
            QVERIFY_THROWS_EXCEPTION(HttpClientError, awaitTask(f.download(start, std::nullopt, {})));
            QVERIFY(!QFileInfo::exists(f.target));
            QCOMPARE(f.mediaRequests().size(), 0);
        }
    }

    void cancellingWhileHeadersAreAwaitedEndsAtOnce() {
        ResumableDownloadFixture f;
        f.play({{200, {}, resource()}});
        // Headers that would come far too late.
        f.server.fault("GET", "/media/ep.mp3", FakeFault{.delayBeforeHeadersMs = 20000});
        // The timer fires in the event loop while the download is awaited, at a point where the
        // server still holds back its headers.
        QTimer::singleShot(100, &f.cancel, &CancelToken::cancel);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY_THROWS_EXCEPTION(ResumableDownloadCancelled, awaitTask(f.download()));
        // Far below the 20 s delay, with room for a slow machine: a transfer that noticed the
        // cancel only when the headers came would fail here.
        QVERIFY(elapsed.elapsed() < 5000);
        QVERIFY(!QFileInfo::exists(f.part()));
        QVERIFY(!QFileInfo::exists(f.target));
    }

    void cancellingMidBodyKeepsWhatWasWritten() {
        ResumableDownloadFixture f;
        const QByteArray r = resource(64 * 1024);
        f.play({{200, {}, r}});
        // 64 chunks of 1 KiB at 20 ms each take about 1.3 s, so the cancel at 300 ms falls inside
        // the body.
        f.server.fault("GET", "/media/ep.mp3", FakeFault{.slowBodyChunkBytes = 1024, .slowBodyIntervalMs = 20});
        QTimer::singleShot(300, &f.cancel, &CancelToken::cancel);
        QVERIFY_THROWS_EXCEPTION(ResumableDownloadCancelled, awaitTask(f.download()));
        const QByteArray kept = readAll(f.part());
        QVERIFY(kept.size() > 0 && kept.size() < r.size());
        // A resume continues from the size of the part, so the kept bytes must be an unbroken
        // beginning of the resource.
        QCOMPARE(kept, r.left(kept.size()));
        QVERIFY(!QFileInfo::exists(f.target));
    }

    void theCallersCheckStopsTheTransferBeforeTheRename() {
        ResumableDownloadFixture f;
        f.play({{200, {}, resource()}});
        int checks = 0;
        // Lets the whole body through, then refuses: the caller cancelled just before the rename.
        auto check = [&f, &checks]() -> QCoro::Task<> {
            ++checks;
            // The progress reaches 1000 with the last byte of the body, so the exception comes
            // from a check that follows the whole body. It reaches the caller with its own type.
            if (!f.progress.isEmpty() && f.progress.last().first == 1000)
                throw std::runtime_error("cancelled by the caller");
            co_return;
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(f.download(std::nullopt, check)));
        // Once before the body and once before each chunk, then the refusal.
        QVERIFY(checks >= 3);
        QCOMPARE(readAll(f.part()), resource());
        QVERIFY(!QFileInfo::exists(f.target));
    }

    void closingAClientEndsOnlyItsOwnTransfers() {
        ResumableDownloadFixture f;
        const QByteArray r = resource(64 * 1024);
        f.server.serveFile("/media/other.mp3", r.toStdString(), "audio/mpeg");
        f.play({{200, {}, r}});
        // Only this route is slowed. Its transfer lasts about 1.3 s and is still in the body when
        // its client is closed after 200 ms.
        f.server.fault("GET", "/media/ep.mp3", FakeFault{.slowBodyChunkBytes = 1024, .slowBodyIntervalMs = 20});

        PlainHttpClient other;
        CancelToken neverCancelled;
        const QString otherTarget = f.target + QStringLiteral(".other");
        auto noCheck = []() -> QCoro::Task<> { co_return; };
        // A QCoro task runs as soon as it is created, so this transfer is already under way before
        // f.download() is called; it uses its own client, token and target.
        QCoro::Task<ResumableDownloadResult> second = downloadResumable(
            &neverCancelled, noCheck, &other, otherTarget, [](qint64) {}, [](qint64, std::optional<qint64>) {},
            f.url("/media/other.mp3"));
        QTimer::singleShot(200, [&f] { f.client.close(); });
        QVERIFY_THROWS_EXCEPTION(HttpClientError, awaitTask(f.download()));
        QCOMPARE(awaitTask(std::move(second)), (ResumableDownloadResult{true, r.size(), r.size()}));
        QCOMPARE(readAll(otherTarget), r);
    }

    // Every attempt is cut off at a random byte; each continues where the last one stopped, and the pieces
    // add up to the resource.
    void randomDropsStillAddUpToTheFile() {
        ResumableDownloadFixture f;
        // The seed is logged, so a failing run can be repeated by putting the same number here.
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("drop points seed %u", seed);
        QRandomGenerator random(seed);
        QByteArray bytes(8 << 20, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        f.server.serveFile("/media/big.mp3", bytes.toStdString(), "audio/mpeg");

        int attempts = 0;
        qint64 have = 0;
        while (true) {
            ++attempts;
            QVERIFY2(attempts <= 40, "the transfer never completed");
            // The drop point lies between 1 and left - 1, since bounded() excludes its upper end:
            // a cut attempt is sent at least one byte and cannot finish. With left at 1 that range
            // would be empty, so no fault is set. Attempts 1 to 24 may be cut, and the limit of 40
            // leaves room above that.
            const qint64 left = bytes.size() - have;
            // The last attempts run through.
            if (attempts < 25 && left > 1)
                f.server.fault("GET", "/media/big.mp3",
                               FakeFault{.dropAfterBytes = std::size_t(random.bounded(qint64(1), left)), .times = 1});
            const ResumableDownloadResult result =
                awaitTask(f.download(f.url("/media/big.mp3"), std::optional<qint64>(bytes.size()), {}), 30000);
            QCOMPARE(result.total, qint64(bytes.size()));
            if (result.complete)
                break;
            QVERIFY(result.received > have);
            have = result.received;
            // The reported count and the file must agree, because the next attempt continues from
            // the size of the file.
            QCOMPARE(QFileInfo(f.part()).size(), have);
        }
        qInfo("complete after %d attempts", attempts);
        QVERIFY(!QFileInfo::exists(f.part()));
        QCOMPARE(QCryptographicHash::hash(readAll(f.target), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    }
};

QY_TEST_MAIN(TestResumableDownload)
#include "tst_resumable_download.moc"
