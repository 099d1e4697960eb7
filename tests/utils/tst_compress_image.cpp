/*
 * Feeds pictures built in memory through AppUtils::compressAppImage() and inspects the file it
 * writes. The sources have colour quarters at known places, so reading single pixels back tells
 * whether the result was turned or scaled correctly. JPEG segments are built and walked by hand,
 * because the orientation and metadata checks concern bytes that a decoded QImage does not show.
 * The threading test borrows the global thread pool and has to hand it back as it was.
 */
#include "test_files.h"
#include "qtest_printers.h"
#include "test_env.h"

#include "interfaces/standard_directories.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <optional>

namespace {

// An EXIF block (big-endian TIFF) whose one entry sets the orientation.
QByteArray exifSegment(quint16 orientation) {
    QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" // "MM", 42, first directory at 8
                                          "0001"             // one entry:
                                          "0112000300000001" // orientation, SHORT, count 1
    );
    // The high byte goes first, as the MM byte order demands. A SHORT sits at the front of the
    // four-byte value field, so orientation 6 becomes 00 06 00 00.
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray::fromHex("0000"       // rest of the value field
                                "00000000"); // no next directory
    // The explicit 6 keeps the two zero bytes; without it QByteArray would stop at the first of
    // them.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The length counts its own two bytes but not the marker: 26 bytes of TIFF and 6 of header
    // make 32, so 34 is stored, as 00 22.
    const int length = int(payload.size()) + 2;
    return QByteArray::fromHex("ffe1") + char(length >> 8) + char(length & 0xff) + payload;
}

QByteArray encodeJpeg(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.write(image);
    return bytes;
}

// Stored as taken by a phone held upright: red top-left quarter, green top-right, blue bottom half.
QImage quarteredPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height() / 2, Qt::red);
    // The width is what the red part left over, so an odd width leaves no blue column: 5 splits
    // into 2 and 3.
    painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height() / 2, Qt::green);
    return image;
}

QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes) {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// The markers of a JPEG's segments before the image data (0xE0 = APP0, 0xE1 = APP1, 0xFE = comment, ...).
QList<int> segmentMarkers(const QByteArray &jpeg) {
    QList<int> markers;
    qsizetype at = 2; // after the start of image
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xff) {
        const int marker = quint8(jpeg[at + 1]);
        markers << marker;
        if (marker == 0xda) // start of scan: image data follows
            break;
        // The stored length includes its own two bytes, so 2 more skip the marker. A segment at 2
        // with length 34 puts the next one at 38.
        at += 2 + ((quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]));
    }
    return markers;
}

// Which of the picture's colours a pixel shows, allowing for JPEG noise.
QString colourName(QRgb pixel) {
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (r > 180 && g < 80 && b < 80)
        return QStringLiteral("red");
    if (g > 180 && r < 80 && b < 80)
        return QStringLiteral("green");
    if (b > 180 && r < 80 && g < 80)
        return QStringLiteral("blue");
    return QStringLiteral("rgb(%1,%2,%3)").arg(r).arg(g).arg(b);
}

std::optional<QString> compress(const QString &path) {
    return awaitTask(AppUtils::instance().compressAppImage(path), 30000);
}

QString imageFolder(TestEnv &env) {
    return QDir(env.registry().get<IStandardDirectories>().cachePath()).filePath(QStringLiteral("tavro_image"));
}

} // namespace

class TestCompressImage : public QObject {
    Q_OBJECT
private slots:
    void orientationIsAppliedAndMetadataDropped() {
        TestEnv env;
        QImage picture = quarteredPicture(QSize(160, 80));
        picture.setText(QStringLiteral("Author"), QStringLiteral("someone")); // written as a comment segment
        QByteArray jpeg = encodeJpeg(picture);
        jpeg.insert(2, exifSegment(6)); // right after the start-of-image marker
        // If the encoder or the insertion had left these segments out, the checks on the output
        // would pass without proving anything.
        QVERIFY(segmentMarkers(jpeg).contains(0xe1));
        QVERIFY(segmentMarkers(jpeg).contains(0xfe));
        const QString source = writeFile(env.home(), QStringLiteral("rotated.jpg"), jpeg);
        QVERIFY(!source.isEmpty());
        {
            QImageReader check(source);
            QCOMPARE(check.transformation(), QImageIOHandler::TransformationRotate90);
        }

        const std::optional<QString> result = compress(source);
        QVERIFY(result);
        const QByteArray output = readAll(*result);
        QVERIFY(!output.contains(QByteArray("Exif\0\0", 6)));
        // Only the JFIF header (APP0) may precede the tables; no EXIF, profile or comment segment.
        for (const int marker : segmentMarkers(output))
            QVERIFY2(marker != 0xfe && (marker < 0xe1 || marker > 0xef), qPrintable(QString::number(marker, 16)));
        // QImageReader does not apply the orientation unless told to, so read() shows the stored
        // pixels. A size of 80 by 160 then means the turn was made in the pixels themselves.
        QImageReader reader(*result);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
        const QImage upright = reader.read();
        QCOMPARE(upright.size(), QSize(80, 160));
        // Turned a quarter clockwise: the stored top-left corner is now top-right.
        QCOMPARE(colourName(upright.pixel(75, 4)), QStringLiteral("red"));
        // Stored pixel (x, y) lands at (79 - y, x). Green had x from 80 and y below 40, so it now
        // has x from 40 and y from 80; blue, the bottom half, is now the left half.
        QCOMPARE(colourName(upright.pixel(75, 155)), QStringLiteral("green"));
        QCOMPARE(colourName(upright.pixel(4, 4)), QStringLiteral("blue"));
    }

    void scalesDownToTheSmallestCoveringSize_data() {
        // The rows fit a box of 800 by 600: the factor is the larger of 800/width and 600/height,
        // capped at 1. For 3000 by 1000 that is max(0.27, 0.6), giving 1800 by 600; for 700 by
        // 2000 it would exceed 1, so the size stays.
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("result");
        QTest::newRow("small stays") << QSize(400, 300) << QSize(400, 300);
        QTest::newRow("height already at the box") << QSize(1600, 600) << QSize(1600, 600);
        QTest::newRow("width below the box") << QSize(700, 2000) << QSize(700, 2000);
        QTest::newRow("same aspect") << QSize(1600, 1200) << QSize(800, 600);
        QTest::newRow("wide") << QSize(3000, 1000) << QSize(1800, 600);
        QTest::newRow("tall") << QSize(1000, 2000) << QSize(800, 1600);
    }
    void scalesDownToTheSmallestCoveringSize() {
        QFETCH(QSize, source);
        QFETCH(QSize, result);
        TestEnv env;
        const QString path = writeFile(env.home(), QStringLiteral("picked.png"), [&source] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            quarteredPicture(source).save(&buffer, "png");
            return bytes;
        }());
        const std::optional<QString> output = compress(path);
        QVERIFY(output);
        const QImage image(*output);
        QCOMPARE(image.size(), result);
        QCOMPARE(colourName(image.pixel(2, 2)), QStringLiteral("red"));
    }

    void writtenAsMillisecondsInTheCacheFolder() {
        TestEnv env;
        const qint64 nowMs = 1710936000123;
        AppClock::instance().setWallSourceForTests([nowMs] { return nowMs; });
        // The folder must be missing beforehand, so that finding the file later shows that
        // compressing creates it.
        QVERIFY(!QDir(imageFolder(env)).exists());
        const QString source =
            writeFile(env.home(), QStringLiteral("p.jpg"), encodeJpeg(quarteredPicture(QSize(40, 30))));
        const std::optional<QString> output = compress(source);
        QCOMPARE(output, std::optional<QString>(QDir(imageFolder(env)).filePath(QString::number(nowMs) + ".jpg")));
        QCOMPARE(QImage(*output).size(), QSize(40, 30));
        QVERIFY(env.logLinesStartingWith(QStringLiteral("图片压缩失败: ")).isEmpty());
    }

    void unreadablePictureGivesNothing_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        // Starts with genuine JPEG markers, so the name and the first bytes both say JPEG while
        // the rest cannot be decoded.
        QTest::newRow("corrupt") << QByteArray::fromHex("ffd8ffe0") + QByteArray("this is not a picture");
        QTest::newRow("missing") << QByteArray();
    }
    void unreadablePictureGivesNothing() {
        QFETCH(QByteArray, content);
        TestEnv env;
        const QString path = QDir(env.home()).filePath(QStringLiteral("broken.jpg"));
        if (!content.isEmpty())
            QVERIFY(!writeFile(env.home(), QStringLiteral("broken.jpg"), content).isEmpty());
        QCOMPARE(compress(path), std::optional<QString>());
        const QStringList lines = env.logLinesStartingWith(QStringLiteral("图片压缩失败: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.front().size() > QStringLiteral("图片压缩失败: ").size(), qPrintable(lines.front()));
        // Holds whether the folder was never made or was left empty, since entryList() of a
        // missing folder is empty too.
        QVERIFY(QDir(imageFolder(env)).entryList(QDir::Files).isEmpty());
    }

    // A camera-sized picture is decoded off the UI thread: the event loop keeps turning meanwhile,
    // and the result arrives back on the UI thread. The worker pool is held busy until the loop has
    // turned a few times, so the check does not depend on how fast this machine decodes.
    void compressesOffTheUiThread() {
        TestEnv env;
        const QString path =
            writeFile(env.home(), QStringLiteral("big.jpg"), encodeJpeg(quarteredPicture(QSize(4000, 3000))));
        QThreadPool *pool = QThreadPool::globalInstance();
        const int poolSize = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore gate;
        // With one thread allowed, this job occupies the pool, and a decode queued there has to
        // wait until the gate is released.
        pool->start([&gate] { gate.acquire(); });
        constexpr int kTurnsBeforeRelease = 3;
        int turns = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // Testing for equality releases the gate once, although the ticker goes on firing.
            if (++turns == kTurnsBeforeRelease)
                gate.release();
        });
        ticker.start(0);
        int turnsWhenDone = -1;
        QThread *resumedOn = nullptr;
        // The coroutine reaches its captures through the lambda object, so the lambda has to
        // outlive the task; calling a temporary one would leave them dangling after the first
        // suspension.
        auto run = [&]() -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> result = co_await AppUtils::instance().compressAppImage(path);
            turnsWhenDone = turns;
            resumedOn = QThread::currentThread();
            co_return result;
        };
        const std::optional<QString> output = awaitTask(run(), 30000);
        // If the result came before the loop had turned three times, the blocking job is still
        // waiting, and waitForDone() below would never return.
        if (turns < kTurnsBeforeRelease)
            gate.release();
        // The pool is drained and restored before the checks, since a failing one returns at once.
        // The blocking job also uses the gate, which lives on this stack.
        pool->waitForDone();
        pool->setMaxThreadCount(poolSize);
        QVERIFY(output);
        QCOMPARE(QImage(*output).size(), QSize(800, 600));
        QCOMPARE(resumedOn, QThread::currentThread());
        QVERIFY2(turnsWhenDone >= kTurnsBeforeRelease, "the picture was decoded on the UI thread");
    }
};

QY_TEST_MAIN(TestCompressImage)
#include "tst_compress_image.moc"
