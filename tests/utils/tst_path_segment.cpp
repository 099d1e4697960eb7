/*
 * Checks that pathSegment turns an id into text filling exactly one segment of a URL path, and
 * that it throws for ids that cannot do so. The main test places the result between a fixed prefix
 * and suffix, inspects the QUrl made from it, then sends a real request and inspects the path
 * logged by the fake backend. That backend runs for the whole class, so its log is cleared before
 * the request whose entry is counted.
 */
#include "test_env.h"

#include "fake_backend.h"
#include "utils/path_segment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

const QString kPrefix = QStringLiteral("/api/podcast-management/episode");
const QString kSuffix = QStringLiteral("/detail");

// The path's segments as they were sent, for a path made of the prefix, one id segment and the suffix.
QStringList encodedSegments(const QString &path) {
    return path.split(QLatin1Char('/'));
}

// Splitting a path that begins with a slash yields an empty first part, so the id sits at index 4
// of six.
QStringList expectedSegmentsAround(const QString &middle) {
    return {"", "api", "podcast-management", "episode", middle, "detail"};
}

} // namespace

class TestPathSegment : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_backend.start()); }
    void cleanupTestCase() { _backend.stop(); }

    void idTravelsAsExactlyOneSegment_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("slash") << "a/b";
        QTest::newRow("climbing slash") << "../x";
        QTest::newRow("question mark") << "?x";
        QTest::newRow("hash") << "#f";
        QTest::newRow("chinese") << "节目一";
        QTest::newRow("percent") << "50%";
        // These are three literal characters: left unescaped they would decode to a slash and the
        // round trip would fail.
        QTest::newRow("encoded slash as text") << "%2F";
        QTest::newRow("space") << "a b";
        QTest::newRow("delimiters") << "a;b=c&d+e";
        QTest::newRow("backslash") << "a\\b";
        // Unlike one or two dots, three have no special meaning in a path, so this id is accepted.
        QTest::newRow("three dots") << "...";
    }
    void idTravelsAsExactlyOneSegment() {
        QFETCH(QString, id);
        const QString segment = pathSegment(id);
        const QString path = kPrefix + "/" + segment + kSuffix;

        const QUrl url(QString::fromStdString(_backend.baseUrl()) + path);
        QVERIFY(url.isValid());
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
        // The fully encoded form keeps an escaped slash as %2F, so the split does not count it as
        // a separator.
        const QStringList segments = encodedSegments(url.path(QUrl::FullyEncoded));
        QCOMPARE(segments.size(), 6);
        // The actual segment is handed in as the expected one, so this checks just its
        // surroundings; the next line checks the id.
        QCOMPARE(segments, expectedSegmentsAround(segments.at(4)));
        QCOMPARE(QUrl::fromPercentEncoding(segments.at(4).toLatin1()), id);

        // What the server receives is what counts: Qt's network stack must not fold or drop the segment.
        _backend.clearLog();
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        // The macro runs the event loop, without which the reply could not finish.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        const std::vector<FakeRequest> received = _backend.requests();
        QCOMPARE(received.size(), std::size_t(1));
        const QString sentPath = QString::fromStdString(received.front().path);
        const QStringList sent = encodedSegments(sentPath);
        QCOMPARE(sent.size(), 6);
        QCOMPARE(sent, expectedSegmentsAround(sent.at(4)));
        QCOMPARE(QUrl::fromPercentEncoding(sent.at(4).toLatin1()), id);
        QVERIFY(received.front().rawQuery.empty());
    }

    void ordinaryIdsPassUnchanged_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("guid") << "3fa85f64-5717-4562-b3fc-2c963f66afa6";
        QTest::newRow("digits") << "12345";
        QTest::newRow("unreserved marks") << "a_b~c.d-E";
    }
    void ordinaryIdsPassUnchanged() {
        QFETCH(QString, id);
        QCOMPARE(pathSegment(id), id);
    }

    void nonAsciiIsUtf8PercentEncoded() {
        // In UTF-8 the first character is E8 8A 82 and the second E7 9B AE, one escape per byte.
        QCOMPARE(pathSegment(QStringLiteral("节目")), QStringLiteral("%E8%8A%82%E7%9B%AE"));
    }

    void idsThatCannotBeOneSegmentAreRefused_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("two dots") << "..";
    }
    // An empty id would leave two adjacent slashes, and dot segments are folded away when a path
    // is normalised.
    void idsThatCannotBeOneSegmentAreRefused() {
        QFETCH(QString, id);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, pathSegment(id));
    }

private:
    FakeBackend _backend;
};

QY_TEST_MAIN(TestPathSegment)
#include "tst_path_segment.moc"
