/*
 * Saves pictures through PhotoGalleryPlugin and checks which files end up in the album folder and
 * what they hold. Pictures come from a local fake server or from files written into the home of a
 * TestEnv. The cases that save make their TestEnv first, because the album folder lies inside that
 * home, and this gives them an empty album to start from. They then await saveImage() and list the
 * folder with albumFiles().
 */
#include "fake_backend.h"
#include "test_env.h"

#include "plugins/photo_gallery/photo_gallery_plugin.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QtTest>

namespace {
QByteArray png(QColor colour) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// QDir lists a folder that does not exist as empty, so this also works before the first save. The
// list is sorted by name, which lets the cases compare it with fixed lists.
QStringList albumFiles() {
    return QDir(PhotoGalleryPlugin::albumFolder(QStringLiteral("青屿听坊"))).entryList(QDir::Files, QDir::Name);
}
} // namespace

class TestPhotoGallery : public QObject {
    Q_OBJECT

private slots:
    void savesIntoTheAlbumFolderOfPictures() {
        TestEnv env;
        const QString folder = PhotoGalleryPlugin::albumFolder(QStringLiteral("青屿听坊"));
        QCOMPARE(QFileInfo(folder).fileName(), QStringLiteral("青屿听坊"));
        QVERIFY2(folder.startsWith(env.home()), "inside the test's home");
        QCOMPARE(QFileInfo(folder).dir().dirName(), QStringLiteral("Pictures"));
    }

    void fetchesWebAddressesAndNeverOverwrites() {
        TestEnv env;
        FakeBackend server;
        QVERIFY(server.start());
        const QByteArray red = png(Qt::red);
        const QByteArray blue = png(Qt::blue);
        server.serveFile("/pics/photo.png", red.toStdString(), "image/png");
        PhotoGalleryPlugin gallery;
        const QString url = QString::fromStdString(server.baseUrl() + "/pics/photo.png");
        QVERIFY(awaitTask(gallery.saveImage(url, QStringLiteral("青屿听坊"))));
        // The same address now delivers other bytes, so the second save meets a taken name with
        // different content.
        server.serveFile("/pics/photo.png", blue.toStdString(), "image/png");
        QVERIFY(awaitTask(gallery.saveImage(url, QStringLiteral("青屿听坊"))));
        // The space in "photo (2).png" sorts before the dot in "photo.png", so the later file is
        // listed first.
        QCOMPARE(albumFiles(), (QStringList{"photo (2).png", "photo.png"}));
        const QDir album(PhotoGalleryPlugin::albumFolder(QStringLiteral("青屿听坊")));
        QFile first(album.filePath("photo.png"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), red);
    }

    void savesALocalFileUnderItsPictureType() {
        TestEnv env;
        const QString path = QDir(env.home()).filePath("tmp/image_abc123.jpg");
        QFile file(path);
        // QFile creates no folders, so this relies on TestEnv having made tmp in its home.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png(Qt::green)); // a PNG behind a .jpg name
        file.close();
        PhotoGalleryPlugin gallery;
        QVERIFY(awaitTask(gallery.saveImage(path, QStringLiteral("青屿听坊"))));
        // The ending follows the content: image_abc123.jpg holding PNG data is stored as
        // image_abc123.png.
        QCOMPARE(albumFiles(), QStringList{"image_abc123.png"});
    }

    // The server's address and the home folder are known only inside the test function, so the
    // rows carry {server} and {home} as placeholders.
    void refusesWhatIsNoPictureOrNoWebAddress_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("text behind a web address") << "{server}/doc.txt";
        QTest::newRow("missing file on the server") << "{server}/nothing.png";
        QTest::newRow("file address") << "file://{home}/local.png";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/local.png";
        QTest::newRow("empty") << "";
        QTest::newRow("missing local file") << "{home}/nothing.png";
    }
    void refusesWhatIsNoPictureOrNoWebAddress() {
        QFETCH(QString, source);
        TestEnv env;
        FakeBackend server;
        QVERIFY(server.start());
        server.serveFile("/doc.txt", "plain text, no picture", "text/plain");
        // A real picture stands behind the file address, so that row is refused for its scheme and
        // not for a missing file.
        QFile local(QDir(env.home()).filePath("local.png"));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write(png(Qt::red));
        local.close();
        source.replace("{server}", QString::fromStdString(server.baseUrl())).replace("{home}", env.home());
        PhotoGalleryPlugin gallery;
        QVERIFY(!awaitTask(gallery.saveImage(source, QStringLiteral("青屿听坊"))));
        QVERIFY(albumFiles().isEmpty());
    }
};

QY_TEST_MAIN(TestPhotoGallery)
#include "tst_photo_gallery.moc"
