/*
 * Drives writeLimitedPictureCopy, readPickedPicture and the pickers with real files made on the
 * spot, and judges them by what lies on disk afterwards. A test paints a picture or prepares an
 * unreadable file under the home of its own TestEnv, makes the copy or read, then reads the result
 * back. ScriptedPicker overrides only the choice, so the pickImage it inherits is what runs: ask
 * for a path, then limit a copy of it. The last tests turn to ImagePickerPlugin, first through a
 * visible QFileDialog and then through preset answers that need no panel.
 */
#include "hostile_picture_files.h"
#include "test_env.h"

#include "interfaces/image_picker.h"
#include "interfaces/standard_directories.h"
#include "plugins/image_picker/image_picker_plugin.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {
// A picture with something in each corner, so a turn or a mirror shows.
QImage cornerPicture(QSize size, QImage::Format format = QImage::Format_RGB32) {
    // A QImage made from a size starts with undefined pixels, so the fill has to come before the
    // painting.
    QImage image(size, format);
    image.fill(QColor(0x40, 0x80, 0xC0));
    QPainter painter(&image);
    // A fifth of each side, but at least one pixel. For 4000 × 1 the height would be 1 / 5 = 0 and
    // nothing would be painted; max makes it 1, with red over x 0 to 799 and green over x 3200 to
    // 3999.
    const int w = std::max(1, size.width() / 5);
    const int h = std::max(1, size.height() / 5);
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(size.width() - w, size.height() - h, w, h, Qt::green);
    return image;
}

// Hashes the bytes rather than the decoded pixels, so even a rewrite that keeps the picture the
// same would show. A file that cannot be opened gives an empty array.
QByteArray digestOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// JPEG is lossy, so colours read back from a copy are compared with a margin on each channel.
// Against a red of 255 a value of 216 still passes (39 off), while 215 fails (40 off).
bool near(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// Hands over a fixed answer from its "panel": a path, nothing, or a failure.
class ScriptedPicker : public IImagePicker {
public:
    // The count goes up before the failure is looked at, so failed choices count too. A set
    // failure wins over any answer. As this is a coroutine, the exception is kept in the task and
    // comes out where the task is awaited, not at the call.
    QCoro::Task<std::optional<QString>> chooseImage(QWidget *) override {
        ++chooses;
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        co_return answer;
    }

    // Empty unless a test sets it, which stands for a cancelled panel.
    std::optional<QString> answer;
    QString failure;
    int chooses = 0;
};

// Largest width, largest height and JPEG quality, in that order. theQualityIsTheRequestedOne
// varies just the third number.
const ImagePickLimits kFeedbackLimits{1024, 1024, 85};
} // namespace

class TestImagePickLimits : public QObject {
    Q_OBJECT
private slots:
    // Both sides shrink by one factor, taken from the side that is furthest over its bound, and
    // are then rounded. 3000 × 2000 gives 2000 * 1024 / 3000 = 682.67, so 683. For 4000 × 1 the
    // height comes to 0.256, which would round to 0 and leave no picture, so one pixel is
    // expected.
    void copiesFitTheBoundsWithoutGrowing_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("wide photo") << QSize(3000, 2000) << "png" << QSize(1024, 683);
        QTest::newRow("tall photo") << QSize(2000, 3000) << "jpg" << QSize(683, 1024);
        QTest::newRow("wider than the bound only") << QSize(2048, 300) << "png" << QSize(1024, 150);
        QTest::newRow("small picture is not enlarged") << QSize(500, 400) << "png" << QSize(500, 400);
        QTest::newRow("exactly the bound") << QSize(1024, 1024) << "bmp" << QSize(1024, 1024);
        QTest::newRow("a thin strip keeps a pixel") << QSize(4000, 1) << "png" << QSize(1024, 1);
    }
    void copiesFitTheBoundsWithoutGrowing() {
        QFETCH(QSize, source);
        QFETCH(QString, format);
        QFETCH(QSize, expected);
        TestEnv env;
        const QString original = env.home() + QStringLiteral("/original.") + format;
        QVERIFY(cornerPicture(source).save(original));
        // Taken before the copy is made; the comparison further down has nothing to go by
        // otherwise.
        const QByteArray before = digestOf(original);
        // The test does not create this folder, so the copy has to succeed without the caller
        // preparing it.
        const QString folder = env.home() + QStringLiteral("/tmp/own");

        const QString copy = writeLimitedPictureCopy(original, kFeedbackLimits, folder);
        QCOMPARE(QFileInfo(copy).absolutePath(), QFileInfo(folder).absoluteFilePath());
        QVERIFY(copy != original);
        QImageReader reader(copy);
        // The copy is a JPEG whatever the source was; the rows feed in PNG, JPEG and BMP.
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage written = reader.read();
        QCOMPARE(written.size(), expected);
        // The person's file is left exactly as it was.
        QCOMPARE(digestOf(original), before);
        // Still the same picture: its corners where they were.
        if (expected.height() >= 10) {
            // Sampled two pixels in from the outer edge, well inside the painted corner. The strip
            // of height 1 is left out above because it has no row 2, and its second sample would
            // fall at row -2.
            QVERIFY(near(written.pixelColor(2, 2), Qt::red));
            QVERIFY(near(written.pixelColor(expected.width() - 3, expected.height() - 3), Qt::green));
        }
    }

    // Quality cannot be read back from a JPEG directly, so it is inferred from file size. One
    // source is written at 20, 85 and 100, and the three sizes must rise strictly. At 400 × 300
    // the source lies within the bounds, so no scaling blurs the comparison.
    void theQualityIsTheRequestedOne() {
        TestEnv env;
        const QString original = env.home() + QStringLiteral("/noise.png");
        QImage noise(400, 300, QImage::Format_RGB32);
        // Busy detail makes the size react strongly to quality, where a flat colour would barely
        // change. The formula uses no random source, so runs are repeatable. Multiplication binds
        // tighter than ^, so x = 1, y = 1 gives red 48, green 7 ^ 13 = 10 and blue 1.
        for (int y = 0; y < noise.height(); ++y) {
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * 7 ^ y * 13) % 256, (x * y) % 256));
        }
        QVERIFY(noise.save(original));
        const QString folder = env.home() + QStringLiteral("/tmp");
        const qint64 low = QFileInfo(writeLimitedPictureCopy(original, {1024, 1024, 20}, folder)).size();
        const qint64 asked = QFileInfo(writeLimitedPictureCopy(original, kFeedbackLimits, folder)).size();
        const qint64 high = QFileInfo(writeLimitedPictureCopy(original, {1024, 1024, 100}, folder)).size();
        QVERIFY2(low < asked && asked < high, qPrintable(QStringLiteral("%1 %2 %3").arg(low).arg(asked).arg(high)));
    }

    // JPEG has no alpha channel. A fully transparent pixel is stored as black with alpha 0, so
    // just dropping the alpha would turn the picture black; it has to be laid over white first.
    void transparencyBecomesWhite() {
        TestEnv env;
        QImage clear(40, 30, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        const QString original = env.home() + QStringLiteral("/clear.png");
        QVERIFY(clear.save(original));
        const QImage written(writeLimitedPictureCopy(original, kFeedbackLimits, env.home() + "/tmp"));
        QVERIFY(near(written.pixelColor(20, 15), Qt::white));
    }

    // Cameras often store a photo as the sensor saw it, plus a tag telling how to turn it. Here
    // 300 × 200 pixels are saved with a quarter turn in the tag, and the copy must measure 200 ×
    // 300, which shows that the pixels themselves were turned.
    void aTurnedPhotoComesUpright() {
        TestEnv env;
        const QString original = env.home() + QStringLiteral("/turned.jpg");
        QImageWriter writer(original, "jpg");
        if (!writer.supportsOption(QImageIOHandler::ImageTransformation))
            QSKIP("this JPEG writer cannot store an orientation");
        // Has to be set before write, which puts the orientation into the file along with the
        // pixels.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(cornerPicture(QSize(300, 200))));
        const QImage written(writeLimitedPictureCopy(original, kFeedbackLimits, env.home() + "/tmp"));
        QCOMPARE(written.size(), QSize(200, 300));
    }

    void whatDoesNotDecodeThrows_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("text") << QByteArray("not a picture at all");
        // The length is given because the bytes contain zeros: without it the array would end
        // after the 8-byte signature. 8 bytes of signature, 4 of chunk length and 4 of chunk name
        // make 16, so the file is recognisable as PNG but stops before its dimensions.
        QTest::newRow("cut PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        QTest::newRow("missing file") << QByteArray();
    }
    void whatDoesNotDecodeThrows() {
        QFETCH(QByteArray, content);
        TestEnv env;
        const QString original = env.home() + QStringLiteral("/broken.png");
        if (!content.isEmpty()) {
            // The file lives in this block so that it is closed, and its bytes flushed, before the
            // copy is attempted.
            QFile file(original);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString folder = env.home() + QStringLiteral("/tmp/own");
        // The folder listing that follows is empty both when the folder was never created and when
        // it was created but holds no file, so either way of failing is accepted.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, writeLimitedPictureCopy(original, kFeedbackLimits, folder));
        // Nothing half-written is left behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    }

    // A picked file is read only when it is a regular file of at most the bound, and opening it never waits.
    // Everything else is refused at once, naming the file; a file that cannot be opened fails otherwise.
    void pickedFilesAreReadOnlyWithinTheBounds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("outcome"); // 0 read, 1 refused, 2 failed to read
        QTest::addColumn<QString>("why");
        QTest::newRow("picture at the bound") << "at bound" << 0 << QString();
        QTest::newRow("one byte past the bound") << "over" << 1 << "larger than 20 MB";
        QTest::newRow("sparse file claiming a gigabyte") << "sparse" << 1 << "larger than 20 MB";
        QTest::newRow("link to /dev/zero") << "zero" << 1 << "not a regular file";
        QTest::newRow("named pipe") << "pipe" << 1 << "not a regular file";
        QTest::newRow("folder") << "folder" << 1 << "not a regular file";
        QTest::newRow("header announcing 6000 × 6000") << "giant" << 1 << "6000 × 6000 pixels is too large";
        QTest::newRow("missing file") << "missing" << 2 << "No such file or directory";
    }
    // Puts one kind of file at the path, reads it and sorts the result by how the read ended: a
    // picture, UnreadablePicture or another runtime_error. The kind "missing" matches no branch
    // below, so nothing exists at the path for it.
    void pickedFilesAreReadOnlyWithinTheBounds() {
        QFETCH(QString, kind);
        QFETCH(int, outcome);
        QFETCH(QString, why);
        TestEnv env;
        // The name says JPEG while the picture bytes are PNG, so a successful read shows that the
        // content decides and not the extension. The messages checked below carry just x.jpg, not
        // the whole path.
        const QString path = env.home() + QStringLiteral("/x.jpg");
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(cornerPicture(QSize(60, 40)).save(&buffer, "PNG"));
        // Declared outside the branches so that the pipe object still exists while the path is
        // being read.
        std::unique_ptr<NamedPipe> pipe;
        if (kind == "at bound" || kind == "over") {
            // The decoder stops at the picture's end: what follows is only there to fill the file.
            const qint64 size = kMaxPickedPictureBytes + (kind == "over" ? 1 : 0);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(png + QByteArray(size - png.size(), '\0')), size);
        } else if (kind == "sparse") {
            // 1 << 30 is 1073741824 bytes, far past the bound, without that much data having to be
            // written. The refusal must come from the length alone.
            QVERIFY(writeSparseFile(path, png, qint64(1) << 30));
        } else if (kind == "zero") {
            // The path itself is a link, so the kind of file has to be judged by its target.
            // /dev/zero never reaches an end, and reading it to the end would not finish.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == "pipe") {
            // Opening a pipe for reading normally blocks until someone opens it for writing, and
            // nobody does here. That would keep the test hanging instead of failing.
            pipe = std::make_unique<NamedPipe>(path);
            QVERIFY(pipe->made());
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "giant") {
            // The file is tiny and passes the byte bound, so the announced dimensions have to be
            // checked as well. Decoding 6000 × 6000 would need 36 million pixels, 144 MB at four
            // bytes each.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pngHeaderAnnouncing(6000, 6000));
        }
        // Started after the preparation, so writing the 20 MB files does not count towards the
        // limit.
        QElapsedTimer took;
        took.start();
        try {
            const QImage picture = readPickedPicture(path);
            QCOMPARE(outcome, 0);
            QCOMPARE(picture.size(), QSize(60, 40));
        } catch (const UnreadablePicture &e) {
            // This handler stands ahead of the runtime_error one, so a refusal lands here even if
            // its type is also a runtime_error. In the opposite order such a refusal could be
            // taken for a failed read.
            QCOMPARE(outcome, 1);
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("无法读取图片 x.jpg (%1)").arg(why));
        } catch (const std::runtime_error &e) {
            QCOMPARE(outcome, 2);
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("无法读取图片 x.jpg (%1)").arg(why));
        }
        // Reached after a read and after a refusal alike: each outcome has to arrive within two
        // seconds.
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
    }

    // The same source, limits and folder are used twice, so a name derived from these alone would
    // collide. Checking the first copy after the second was made shows that it was not replaced.
    void eachPickGetsAFileOfItsOwn() {
        TestEnv env;
        const QString original = env.home() + QStringLiteral("/a.png");
        QVERIFY(cornerPicture(QSize(50, 40)).save(original));
        const QString folder = env.home() + QStringLiteral("/tmp");
        const QString first = writeLimitedPictureCopy(original, kFeedbackLimits, folder);
        const QString second = writeLimitedPictureCopy(original, kFeedbackLimits, folder);
        QVERIFY(first != second);
        QVERIFY(QFileInfo::exists(first));
        QVERIFY(QFileInfo::exists(second));
    }

    void aPickHandsOverALimitedCopyInTheAppsTemporaryFolder() {
        TestEnv env;
        const QString original = env.home() + QStringLiteral("/photo.png");
        QVERIFY(cornerPicture(QSize(3000, 2000)).save(original));
        ScriptedPicker picker;
        picker.answer = original;
        const std::optional<QString> copy = awaitTask(picker.pickImage(nullptr, kFeedbackLimits), 30000);
        QVERIFY(copy);
        // The expected folder is asked from the registered IStandardDirectories instead of being
        // spelled out, so the test follows wherever that service points.
        const QString temporary = env.registry().get<IStandardDirectories>().temporaryPath();
        QCOMPARE(QFileInfo(*copy).absolutePath(), QFileInfo(temporary).absoluteFilePath());
        QCOMPARE(QImage(*copy).size(), QSize(1024, 683));
        QCOMPARE(QImage(original).size(), QSize(3000, 2000));
    }

    // One picker goes through three endings in turn: no answer, a choice that throws, and an
    // answer that names no file. The last has to fail with the file's name in the message, not
    // hand over a path to nothing.
    void aCancelledOrFailedChoiceHandsOverNothing() {
        TestEnv env;
        ScriptedPicker picker;
        QCOMPARE(awaitTask(picker.pickImage(nullptr, kFeedbackLimits)), std::optional<QString>());
        picker.failure = QStringLiteral("面板打不开");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(picker.pickImage(nullptr, kFeedbackLimits)));
        // A set failure takes precedence over an answer in ScriptedPicker, so without this the
        // missing file would never be tried.
        picker.failure.clear();
        picker.answer = env.home() + QStringLiteral("/nothing-here.png");
        try {
            awaitTask(picker.pickImage(nullptr, kFeedbackLimits));
            QFAIL("a missing file was handed over");
        } catch (const std::runtime_error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("nothing-here.png")), e.what());
        }
        // One choice for each pick: neither the failed panel nor the missing file makes pickImage
        // ask again.
        QCOMPARE(picker.chooses, 3);
    }

    // The open panel: the file accepted in it is the choice; a cancelled panel is nothing.
    void panelAnswersTheAcceptedFile_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }
    void panelAnswersTheAcceptedFile() {
        QFETCH(bool, accept);
        TestEnv env;
        const QString file = env.home() + QStringLiteral("/chosen.png");
        QVERIFY(cornerPicture(QSize(40, 30)).save(file));
        ImagePickerPlugin plugin;
        QWidget owner;
        owner.show();
        // The outer optional tells whether the panel has answered at all, the inner one what it
        // answered. Cancelling fills the outer with an empty inner, which differs from still
        // waiting.
        std::optional<std::optional<QString>> answer;
        auto waiting = plugin.chooseImage(&owner).then([&answer](std::optional<QString> chosen) { answer = chosen; });
        QFileDialog *panel = nullptr;
        // The condition also stores the panel it finds. It is tried again while the event loop
        // runs, which gives the plugin time to create and show its dialog as a child of the owner.
        QTRY_VERIFY_WITH_TIMEOUT((panel = owner.findChild<QFileDialog *>()) && panel->isVisible(), 5000);
        if (accept) {
            panel->selectFile(file);
            // QFileDialog declares accept as protected, while QDialog has it public. The cast only
            // gets past the access check: the call is virtual and still runs the file dialog's own
            // version.
            static_cast<QDialog *>(panel)->accept();
        } else {
            panel->reject();
        }
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
        QCOMPARE(*answer, accept ? std::optional<QString>(file) : std::optional<QString>());
    }

    // The paths need not exist, since chooseImage hands them over untouched; only pickImage reads
    // the file. Presets are used up in order, and once they run out the answer is the same as for
    // a cancelled panel.
    void presetChoicesAnswerInTurnThenNothing() {
        TestEnv env;
        ImagePickerPlugin plugin;
        plugin.answerChoicesWith({QStringLiteral("/p/one.png"), QStringLiteral("/p/two.png")});
        QCOMPARE(awaitTask(plugin.chooseImage(nullptr)), std::optional<QString>(QStringLiteral("/p/one.png")));
        QCOMPARE(awaitTask(plugin.chooseImage(nullptr)), std::optional<QString>(QStringLiteral("/p/two.png")));
        QCOMPARE(awaitTask(plugin.chooseImage(nullptr)), std::optional<QString>());
    }
};

QY_TEST_MAIN(TestImagePickLimits)
#include "tst_image_pick_limits.moc"
