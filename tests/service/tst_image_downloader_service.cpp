/*
 * Checks that saving image bytes to the gallery answers false on this platform and leaves no file
 * behind, by comparing file listings taken before and after the calls.
 */
#include "test_env.h"

#include "interfaces/standard_directories.h"
#include "service/image_downloader_service.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Hidden files and subfolders are included, so a leftover dot file or a new folder with content
// does not go unnoticed. A root that does not exist gives an empty list.
QStringList filesUnder(const QString &root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

class TestImageDownloaderService : public QObject {
    Q_OBJECT
private slots:
    void savingToTheGalleryAnswersFalseAndWritesNothing() {
        TestEnv env;
        // A real PNG built in memory, so the refusal cannot be put down to unreadable data.
        QImage code(64, 64, QImage::Format_RGB32);
        code.fill(Qt::black);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        code.save(&buffer, "PNG");
        const QString temporary = PluginRegistry::global().get<IStandardDirectories>().temporaryPath();
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // Taken after the image is encoded and before the first call, so any difference comes from
        // the service.
        const QStringList before = filesUnder(env.home());

        QVERIFY(!awaitTask(ImageDownloaderService::saveImageBytesToGallery(png, "分享二维码_1718000000000.png")));
        QVERIFY(!awaitTask(ImageDownloaderService::saveImageBytesToGallery(QByteArray(), "")));

        QCOMPARE(filesUnder(temporary), QStringList());
        QCOMPARE(filesUnder(pictures), QStringList());
        QCOMPARE(filesUnder(env.home()), before);
    }
};

QY_TEST_MAIN(TestImageDownloaderService)
#include "tst_image_downloader_service.moc"
