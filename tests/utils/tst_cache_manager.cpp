/*
 * Runs CacheManager::clearApplicationCache() against real folders and checks both what it deletes
 * and what it leaves alone. The deletion tests share one pattern: build a TestEnv, put files in
 * place, run the clear to its end with awaitTask, then look at the disk again. Folder paths come
 * from the global registry and AppFilePaths, so the environment has to exist before a path is
 * asked for. The file remover and the global registry are process-wide state, and whatever
 * replaces them must be put back.
 */
#include "fake_backend.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/standard_directories.h"
#include "plugin_registry.h"
#include "service/app_file_paths.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/app_utils.h"
#include "utils/cache_manager.h"
#include "utils/image_utils.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtTest>

namespace {
bool writeCacheFile(const QString &path, const QByteArray &content = "cached") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString temporaryFolder() {
    return PluginRegistry::global().get<IStandardDirectories>().temporaryPath();
}

QString cacheFolder(const QString &name) {
    return QDir(PluginRegistry::global().get<IStandardDirectories>().cachePath()).filePath(name);
}

// Every file under the folder, at any depth.
QStringList filesUnder(const QString &folder) {
    QStringList files;
    // A plain Files filter skips dot files, and a leftover one would then pass for an empty
    // folder. A folder that does not exist also gives an empty list, so the tests check isDir()
    // separately.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QByteArray pngOf(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x2a, 0x9d, 0x8f));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}
} // namespace

class TestCacheManager : public QObject {
    Q_OBJECT
private slots:
    // The remover is static state that outlives a test. It is reset on both sides because a failed
    // QVERIFY leaves a test early, and QtTest still runs cleanup() after that.
    void init() { CacheManager::setFileRemoverForTests({}); }
    void cleanup() { CacheManager::setFileRemoverForTests({}); }

    void privateFoldersLieInTheApplicationSupportFolder() {
        TestEnv env;
        const QString support = env.registry().get<IStandardDirectories>().applicationSupportPath();
        QCOMPARE(AppFilePaths::privateRoot(), support + QStringLiteral("/kwim-private"));
        QCOMPARE(AppFilePaths::privateDocuments(), support + QStringLiteral("/kwim-private/documents"));
        QVERIFY(QFileInfo(AppFilePaths::privateDocuments()).isDir());
    }

    void emptiesBothFoldersAndKeepsTheirFolders() {
        TestEnv env;
        const QString documents = AppFilePaths::privateDocuments();
        const QString temporary = temporaryFolder();
        for (const QString &path : {documents + "/a.html", documents + "/deep/er/b.pdf", documents + "/.hidden",
                                    temporary + "/c.tmp", temporary + "/sub/d.tmp"})
            QVERIFY(writeCacheFile(path));

        // What lies elsewhere survives: a file in the shared temporary folder beside ours, the preferences,
        // the token's fallback file, and the target of a link placed inside.
        const QString sharedTemp = QDir::tempPath() + QStringLiteral("/other-program.tmp");
        QVERIFY(writeCacheFile(sharedTemp));
        QVERIFY(!temporary.startsWith(sharedTemp));
        UserData *data = awaitTask(UserData::getInstance());
        awaitTask(data->setStringValue(PrefKeys::nickName, QStringLiteral("听众")));
        awaitTask(data->setStringValue(PrefKeys::token, QStringLiteral("secret-token")));
        const QString preferences = env.preferencesFilePath();
        const QString tokenFile = AppFilePaths::privateRoot() + QStringLiteral("/secrets.json");
        // Checked before the clear too, so that a later failure means the clear removed them and
        // not that they were never written.
        QVERIFY(QFileInfo::exists(preferences));
        QVERIFY(QFileInfo::exists(tokenFile));
        const QString outside = env.home() + QStringLiteral("/keep/target.txt");
        QVERIFY(writeCacheFile(outside));
        QVERIFY(QFile::link(outside, documents + QStringLiteral("/link-to-file")));
        QVERIFY(QFile::link(QFileInfo(outside).absolutePath(), temporary + QStringLiteral("/link-to-folder")));

        awaitTask(CacheManager::clearApplicationCache());

        QVERIFY(QFileInfo(documents).isDir());
        // Only files and links go: a subfolder stays even when it has become empty, as deep/er
        // does once b.pdf is deleted.
        QVERIFY(QFileInfo(documents + "/deep/er").isDir());
        QVERIFY(QFileInfo(temporary + "/sub").isDir());
        for (const QString &path : {documents + "/a.html", documents + "/deep/er/b.pdf", documents + "/.hidden",
                                    temporary + "/c.tmp", temporary + "/sub/d.tmp"})
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        // Links go as entries; what they point at stays.
        QVERIFY(!QFileInfo(documents + "/link-to-file").isSymLink());
        // isSymLink() looks at the entry itself. exists() follows the link, so it would also be
        // false for a link left behind whose target had been deleted.
        QVERIFY(!QFileInfo(temporary + "/link-to-folder").isSymLink());
        QVERIFY(QFileInfo::exists(outside));
        QVERIFY(QFileInfo::exists(sharedTemp));
        QVERIFY(QFileInfo::exists(preferences));
        QVERIFY(QFileInfo::exists(tokenFile));
    }

    // The caches that grow with use: the pictures kept on disk by the network image cache, and the compressed
    // copies of picked pictures. Both are made here the way the app makes them.
    void emptiesThePictureCaches() {
        TestEnv env;
        FakeBackend server;
        server.serveFile("/cdn/image/cover.png", pngOf(QSize(120, 90)).toStdString(), "image/png");
        QVERIFY(server.start());
        awaitTask(UserData::getInstance());
        CdnBaseUrlResolver::resetForTests();
        ImageUtils &images = ImageUtils::getInstance();
        images.resetForTests();
        const QString cover = QString::fromStdString(server.baseUrl()) + QStringLiteral("/cdn/image/cover.png");
        QVERIFY(awaitTask(images.picture(cover, ImageUtils::kSquareBounds)));
        const QString picked = env.home() + QStringLiteral("/picked.png");
        QVERIFY(writeCacheFile(picked, pngOf(QSize(64, 48))));
        const std::optional<QString> compressed = awaitTask(AppUtils::instance().compressAppImage(picked), 30000);
        QVERIFY(compressed);

        const QString pictures = cacheFolder(QStringLiteral("images"));
        const QString copies = cacheFolder(QStringLiteral("tavro_image"));
        // Both caches must hold something now, or the empty lists after the clear would prove
        // nothing. The copies folder must hold exactly the file whose path compressAppImage()
        // returned.
        QVERIFY(!filesUnder(pictures).isEmpty());
        QCOMPARE(filesUnder(copies), QStringList{*compressed});

        awaitTask(CacheManager::clearApplicationCache());

        QCOMPARE(filesUnder(pictures), QStringList());
        QCOMPARE(filesUnder(copies), QStringList());
        QVERIFY(QFileInfo(pictures).isDir());
        QVERIFY(QFileInfo(copies).isDir());
        QVERIFY(QFileInfo::exists(picked));
        // The picture cache goes on working: the picture comes from the server again and is kept again.
        images.clearMemoryCache();
        // Read after the memory cache is dropped, so the next request can be met only from disk or
        // from the server. A count rising by exactly one shows that the disk copy was really gone.
        const int fetches = images.networkFetches();
        QVERIFY(awaitTask(images.picture(cover, ImageUtils::kSquareBounds)));
        QCOMPARE(images.networkFetches(), fetches + 1);
        QVERIFY(!filesUnder(pictures).isEmpty());
        images.resetForTests();
    }

    // Tests run as root, where permissions cannot make a delete fail: the failure is injected.
    void aFailingDeleteEndsOnlyItsOwnFolder() {
        TestEnv env;
        const QString documents = AppFilePaths::privateDocuments();
        const QString temporary = temporaryFolder();
        QVERIFY(writeCacheFile(documents + "/stuck.bin"));
        QVERIFY(writeCacheFile(temporary + "/a.tmp"));
        QVERIFY(writeCacheFile(temporary + "/sub/b.tmp"));
        QStringList attempts;
        // Refuses stuck.bin without touching it and really deletes the rest; the && keeps
        // QFile::remove() from running for the refused path. The list is captured by reference and
        // dies with this test, and cleanup() then drops the function.
        CacheManager::setFileRemoverForTests([&attempts](const QString &path) {
            attempts << QFileInfo(path).fileName();
            return !path.endsWith(QLatin1String("stuck.bin")) && QFile::remove(path);
        });

        awaitTask(CacheManager::clearApplicationCache());

        QVERIFY(QFileInfo::exists(documents + "/stuck.bin"));
        QVERIFY(!QFileInfo::exists(temporary + "/a.tmp"));
        QVERIFY(!QFileInfo::exists(temporary + "/sub/b.tmp"));
        // The first attempt was the refused one, so a.tmp and b.tmp were deleted after the
        // failure, which therefore did not keep the temporary folder from being cleared.
        QCOMPARE(attempts.first(), QStringLiteral("stuck.bin"));
        // Silently: nothing is printed for a folder that could not be emptied.
        QVERIFY(env.logLinesStartingWith(QStringLiteral("清理应用缓存失败: ")).isEmpty());
    }

    void anErrorOutsideTheFoldersIsPrinted() {
        TestEnv env;
        // No directories at all: the folders cannot even be named.
        PluginRegistry bare;
        PluginRegistry::setGlobal(&bare);
        awaitTask(CacheManager::clearApplicationCache());
        // Put back before anything else runs: the bare registry is destroyed when this function
        // returns, and a global pointer to it would dangle.
        PluginRegistry::setGlobal(&env.registry());
        // Exactly one line: this error is reported once for the whole clear, unlike a failed
        // delete, which prints nothing.
        QCOMPARE(env.logLinesStartingWith(QStringLiteral("清理应用缓存失败: ")).size(), 1);
    }
};

QY_TEST_MAIN(TestCacheManager)
#include "tst_cache_manager.moc"
