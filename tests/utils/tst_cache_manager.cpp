#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/standard_directories.h"
#include "plugin_registry.h"
#include "service/app_file_paths.h"
#include "utils/cache_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
} // namespace

class TestCacheManager : public QObject {
    Q_OBJECT
private slots:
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
        QVERIFY(QFileInfo::exists(preferences));
        QVERIFY(QFileInfo::exists(tokenFile));
        const QString outside = env.home() + QStringLiteral("/keep/target.txt");
        QVERIFY(writeCacheFile(outside));
        QVERIFY(QFile::link(outside, documents + QStringLiteral("/link-to-file")));
        QVERIFY(QFile::link(QFileInfo(outside).absolutePath(), temporary + QStringLiteral("/link-to-folder")));

        awaitTask(CacheManager::clearApplicationCache());

        QVERIFY(QFileInfo(documents).isDir());
        QVERIFY(QFileInfo(documents + "/deep/er").isDir());
        QVERIFY(QFileInfo(temporary + "/sub").isDir());
        for (const QString &path : {documents + "/a.html", documents + "/deep/er/b.pdf", documents + "/.hidden",
                                    temporary + "/c.tmp", temporary + "/sub/d.tmp"})
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        // Links go as entries; what they point at stays.
        QVERIFY(!QFileInfo(documents + "/link-to-file").isSymLink());
        QVERIFY(!QFileInfo(temporary + "/link-to-folder").isSymLink());
        QVERIFY(QFileInfo::exists(outside));
        QVERIFY(QFileInfo::exists(sharedTemp));
        QVERIFY(QFileInfo::exists(preferences));
        QVERIFY(QFileInfo::exists(tokenFile));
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
        CacheManager::setFileRemoverForTests([&attempts](const QString &path) {
            attempts << QFileInfo(path).fileName();
            return !path.endsWith(QLatin1String("stuck.bin")) && QFile::remove(path);
        });

        awaitTask(CacheManager::clearApplicationCache());

        QVERIFY(QFileInfo::exists(documents + "/stuck.bin"));
        QVERIFY(!QFileInfo::exists(temporary + "/a.tmp"));
        QVERIFY(!QFileInfo::exists(temporary + "/sub/b.tmp"));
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
        PluginRegistry::setGlobal(&env.registry());
        QCOMPARE(env.logLinesStartingWith(QStringLiteral("清理应用缓存失败: ")).size(), 1);
    }
};

QY_TEST_MAIN(TestCacheManager)
#include "tst_cache_manager.moc"
