#include "test_env.h"

#include "db/user_data.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr QFile::Permissions kOwnerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kOwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

// The permission bits alone (Qt adds the current user's own view of them).
QFile::Permissions modeOf(const QString &path) {
    return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

// The folder and those above it, up to (not including) the first one that exists.
QStringList missingLevels(const QString &folder) {
    QStringList levels;
    for (QString path = QDir::cleanPath(folder); !QFileInfo::exists(path); path = QFileInfo(path).absolutePath())
        levels.prepend(path);
    return levels;
}

// Gives the folder the facility made (or wrote into) for one kind of application folder.
QString makeFolder(const QString &kind, TestEnv &env) {
    if (kind == QLatin1String("application support"))
        return PathProviderPlugin().applicationSupportPath();
    if (kind == QLatin1String("cache"))
        return PathProviderPlugin().cachePath();
    if (kind == QLatin1String("temporary"))
        return PathProviderPlugin().temporaryPath();
    if (kind == QLatin1String("preferences")) {
        auto &data = *awaitTask(UserData::getInstance());
        awaitTask(data.setStringValueChecked(QStringLiteral("id"), QStringLiteral("u1")));
        return QFileInfo(env.preferencesFilePath()).absolutePath();
    }
    SecureStoragePlugin secrets(SecureStoragePlugin::Backend::fileOnly);
    awaitTask(secrets.write(QStringLiteral("token"), QStringLiteral("t")));
    return QFileInfo(secrets.fallbackFile()).absolutePath();
}

QString plannedFolder(const QString &kind, TestEnv &env) {
    if (kind == QLatin1String("application support"))
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (kind == QLatin1String("cache"))
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (kind == QLatin1String("temporary"))
        return QDir(QDir::tempPath())
            .filePath(QStringLiteral("%1-%2").arg(QCoreApplication::applicationName()).arg(uint(::getuid())));
    if (kind == QLatin1String("preferences"))
        return QFileInfo(env.preferencesFilePath()).absolutePath();
    return QFileInfo(SecureStoragePlugin(SecureStoragePlugin::Backend::fileOnly).fallbackFile()).absolutePath();
}
} // namespace

// Folders and files the application makes for itself are the owner's alone, whatever the umask.
class TestAppFolders : public QObject {
    Q_OBJECT
private slots:
    // The usual desktop umask, under which a default mkdir gives 0755 and a new file 0644.
    void initTestCase() { ::umask(022); }

    void newApplicationFoldersAreOwnerOnly_data() {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"application support", "cache", "temporary", "preferences", "secret file"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void newApplicationFoldersAreOwnerOnly() {
        QFETCH(QString, kind);
        TestEnv env;
        const QString planned = plannedFolder(kind, env);
        const QStringList levels = missingLevels(planned);
        const QString folder = makeFolder(kind, env);
        QCOMPARE(QDir::cleanPath(folder), QDir::cleanPath(planned));
        QVERIFY2(!levels.isEmpty(), "nothing was left for the plugin to create");
        for (const QString &level : levels)
            QVERIFY2(modeOf(level) == kOwnerOnlyFolder, qPrintable(level));
    }

    // The XDG rule is for folders an application creates: one the user already has keeps its mode.
    void existingFoldersKeepTheirMode() {
        TestEnv env;
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(appData));
        const QFile::Permissions chosen = kOwnerOnlyFolder | QFile::ReadGroup | QFile::ExeGroup;
        QVERIFY(QFile::setPermissions(appData, chosen));
        QCOMPARE(PathProviderPlugin().applicationSupportPath(), appData);
        awaitTask(awaitTask(UserData::getInstance())->setStringValueChecked(QStringLiteral("id"), "u1"));
        QCOMPARE(modeOf(appData), chosen);
    }

    // Files left readable by others (by an older build, by hand) are made owner-only when opened.
    void storedFilesReadableByOthersBecomeOwnerOnly_data() {
        QTest::addColumn<bool>("secretFile");
        QTest::newRow("preferences") << false;
        QTest::newRow("secret file") << true;
    }
    void storedFilesReadableByOthersBecomeOwnerOnly() {
        QFETCH(bool, secretFile);
        TestEnv env;
        SecureStoragePlugin secrets(SecureStoragePlugin::Backend::fileOnly);
        const QString path = secretFile ? secrets.fallbackFile() : env.preferencesFilePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(secretFile ? "{\"token\":\"t-1\"}" : "{\"id\":\"u-1\"}");
        }
        QVERIFY(QFile::setPermissions(path, kOwnerOnlyFile | QFile::ReadGroup | QFile::ReadOther));

        if (secretFile) {
            QCOMPARE(awaitTask(secrets.read(QStringLiteral("token"))), std::optional<QString>(QStringLiteral("t-1")));
        } else {
            auto &data = *awaitTask(UserData::getInstance());
            QCOMPARE(data.getStringValue(QStringLiteral("id")), QStringLiteral("u-1"));
        }
        // At open, before anything is written.
        QCOMPARE(modeOf(path), kOwnerOnlyFile);
    }
};

QY_TEST_MAIN(TestAppFolders)
#include "tst_app_folders.moc"
