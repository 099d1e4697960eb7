#include "fake_secret_service.h"
#include "full_disk.h"
#include "test_env.h"
#include "test_files.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/preferences_store.h"
#include "interfaces/secret_store.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

#include <unistd.h>

namespace {
using namespace std::chrono_literals;

// The file-backed store, counting its loads; a load takes a while, as on a slow disk, so that
// callers who ask for the store meanwhile overlap with it.
class SlowCountingPreferences : public SharedPreferencesPlugin {
public:
    explicit SlowCountingPreferences(std::shared_ptr<int> loads) : _loads(std::move(loads)) {}
    QCoro::Task<> load() override {
        ++*_loads;
        co_await QCoro::sleepFor(30ms);
        co_await SharedPreferencesPlugin::load();
    }

private:
    std::shared_ptr<int> _loads;
};

UserData &openUserData() {
    return *awaitTask(UserData::getInstance());
}

// The secret store on its owner-only file, noting what the preferences file holds whenever a secret is removed.
class WatchedSecrets : public ISecretStore {
    Q_OBJECT
public:
    WatchedSecrets(QString preferencesFile, std::shared_ptr<QList<QByteArray>> seen)
        : _preferencesFile(std::move(preferencesFile)), _seen(std::move(seen)) {}
    QCoro::Task<std::optional<QString>> read(const QString &name) override { return _inner.read(name); }
    QCoro::Task<bool> write(const QString &name, const QString &secret) override { return _inner.write(name, secret); }
    QCoro::Task<bool> remove(const QString &name) override {
        _seen->append(readAll(_preferencesFile));
        return _inner.remove(name);
    }

private:
    SecureStoragePlugin _inner{SecureStoragePlugin::Backend::fileOnly};
    QString _preferencesFile;
    std::shared_ptr<QList<QByteArray>> _seen;
};

} // namespace

class TestUserData : public QObject {
    Q_OBJECT
private slots:
    void typedValuesSurviveAReopen() {
        TestEnv env;
        auto &data = openUserData();
        awaitTask(data.setStringValue(PrefKeys::nickName, QStringLiteral("小岛听众")));
        QCOMPARE(awaitTask(data.setBoolValue(PrefKeys::agreeProtocol, true)), std::optional<bool>(true));
        awaitTask(data.setIntValue(PrefKeys::gender, 2));
        QVERIFY(awaitTask(data.setStringValueChecked(PrefKeys::pendingCompletionsV1, "[]")));
        QTest::qWait(10); // the int write was not awaited

        env.reopenStores();
        auto &again = openUserData();
        QCOMPARE(again.getStringValue(PrefKeys::nickName), QStringLiteral("小岛听众"));
        QCOMPARE(awaitTask(again.getBoolValue(PrefKeys::agreeProtocol)), std::optional<bool>(true));
        QCOMPARE(again.getIntValue(PrefKeys::gender), 2);
        QCOMPARE(again.getStringValue(PrefKeys::pendingCompletionsV1), QStringLiteral("[]"));
        // A boolean stays a boolean and an integer an integer: reading one as the other is absent.
        QCOMPARE(again.getIntValue(PrefKeys::agreeProtocol, -1), -1);
        QCOMPARE(awaitTask(again.getBoolValue(PrefKeys::gender)), std::optional<bool>());
    }

    void absentKeysGiveDefaults() {
        TestEnv env;
        auto &data = openUserData();
        QCOMPARE(data.getStringValue(PrefKeys::email), QString(""));
        QCOMPARE(awaitTask(data.getBoolValue(PrefKeys::vexoEnabled)), std::optional<bool>());
        QCOMPARE(data.getIntValue(PrefKeys::transcriptFontSizeStep), 0);
        QCOMPARE(data.getIntValue(PrefKeys::transcriptFontSizeStep, 1), 1);
    }

    void beforeOpeningReadsAreDefaultsAndWritesDoNothing() {
        TestEnv env;
        auto &data = UserData::instance();
        QVERIFY(!data.isOpen());
        QCOMPARE(awaitTask(data.setStringValueChecked(PrefKeys::id, "u1")), false);
        QCOMPARE(awaitTask(data.setBoolValue(PrefKeys::agreeProtocol, true)), std::optional<bool>());
        QCOMPARE(data.getStringValue(PrefKeys::id), QString());
        QCOMPARE(data.getIntValue(PrefKeys::gender, 7), 7);
        openUserData();
        QCOMPARE(data.getStringValue(PrefKeys::id), QString());
        QVERIFY(!QFile::exists(env.preferencesFilePath()) || !readAll(env.preferencesFilePath()).contains("u1"));
    }

    void getInstanceOpensTheStoreOnceForCallersThatOverlap() {
        TestEnv env;
        auto loads = std::make_shared<int>(0);
        env.setStoreFactories([loads] { return std::make_unique<SlowCountingPreferences>(loads); }, nullptr);
        std::vector<QCoro::Task<UserData *>> callers;
        for (int i = 0; i < 4; ++i)
            callers.push_back(UserData::getInstance());
        // All four are waiting on the one open.
        QCOMPARE(*loads, 1);
        std::vector<UserData *> instances;
        for (auto &caller : callers)
            instances.push_back(awaitTask(std::move(caller)));
        QCOMPARE(*loads, 1);
        for (UserData *instance : instances)
            QCOMPARE(instance, &UserData::instance());
        QVERIFY(UserData::instance().isOpen());
        QCOMPARE(awaitTask(UserData::getInstance()), &UserData::instance());
        QCOMPARE(*loads, 1);
    }

    void selectiveWipeKeepsOnlyTheKeepSet_data() {
        QTest::addColumn<QStringList>("keep");
        QTest::addColumn<QStringList>("expectedKeys");
        const QStringList signOutKeep{
            "pendingCompletionsV1",    "myDefId", "funnelFirstOpenReported", "funnelFirstPlayReported", "agreeProtocol",
            "cdn_baseurl_config_json", "faqUrl"};
        QTest::newRow("sign-out keep set")
            << signOutKeep << QStringList{"myDefId", "agreeProtocol", "cdn_baseurl_config_json"};
        QTest::newRow("empty keep set empties the store") << QStringList{} << QStringList{};
        QTest::newRow("keeping the token") << QStringList{"token", "id"} << QStringList{"id"};
    }
    void selectiveWipeKeepsOnlyTheKeepSet() {
        QFETCH(QStringList, keep);
        QFETCH(QStringList, expectedKeys);
        TestEnv env;
        auto &data = openUserData();
        awaitTask(data.setStringValue(PrefKeys::token, "tok"));
        awaitTask(data.setStringValue(PrefKeys::id, "u1"));
        awaitTask(data.setStringValue(PrefKeys::myDefId, "dev"));
        awaitTask(data.setBoolValue(PrefKeys::agreeProtocol, false));
        // Keys that other services write straight into the platform store go too.
        awaitTask(UserData::store()->setString(PrefKeys::cdnBaseUrlConfigJson, "{}"));
        awaitTask(UserData::store()->setInt(PrefKeys::cdnProbeCount, 3));

        awaitTask(data.removerPreferencesAllKey(QSet<QString>(keep.begin(), keep.end())));

        QStringList stored = UserData::store()->keys();
        std::sort(stored.begin(), stored.end());
        std::sort(expectedKeys.begin(), expectedKeys.end());
        QCOMPARE(stored, expectedKeys);
        QCOMPARE(data.getStringValue(PrefKeys::token), keep.contains("token") ? QString("tok") : QString());

        // The wipe is on disk, token included.
        env.reopenStores();
        auto &again = openUserData();
        QStringList reopened = UserData::store()->keys();
        std::sort(reopened.begin(), reopened.end());
        QCOMPARE(reopened, expectedKeys);
        QCOMPARE(again.getStringValue(PrefKeys::token), keep.contains("token") ? QString("tok") : QString());
    }

    // A kill during the wipe must leave the profile whole or gone: the file is written once, and the token leaves
    // the secret store only after that, so a profile without its token is never what a restart finds.
    void theWipeWritesThePreferencesOnceBeforeTheTokenGoes() {
        TestEnv env;
        const QString path = env.preferencesFilePath();
        auto seen = std::make_shared<QList<QByteArray>>();
        env.setStoreFactories(nullptr, [path, seen] { return std::make_unique<WatchedSecrets>(path, seen); });
        auto &data = openUserData();
        awaitTask(data.setStringValue(PrefKeys::token, "tok-w"));
        for (const QString &key :
             {PrefKeys::id, PrefKeys::displayId, PrefKeys::nickName, PrefKeys::avatar, PrefKeys::identityUserId})
            awaitTask(data.setStringValue(key, QStringLiteral("profile-") + key));
        awaitTask(data.setStringValue(PrefKeys::email, "l@example.com"));
        QVERIFY(awaitTask(data.setIntValueChecked(PrefKeys::gender, 2)));
        QVERIFY(awaitTask(data.setIntValueChecked(PrefKeys::ageRange, 3)));
        awaitTask(data.setStringValue(PrefKeys::myDefId, "device-w"));
        QVERIFY(readAll(path).contains("l@example.com"));
        auto *store = qobject_cast<SharedPreferencesPlugin *>(env.registry().plugin("SharedPreferencesPlugin"));
        QSignalSpy writes(store, &SharedPreferencesPlugin::flushed);

        awaitTask(data.removerPreferencesAllKey({PrefKeys::myDefId, PrefKeys::agreeProtocol}));

        QCOMPARE(writes.size(), 1);
        QCOMPARE(UserData::store()->keys(), QStringList{PrefKeys::myDefId});
        QCOMPARE(data.getStringValue(PrefKeys::token), QString());
        // The one removal of the token came once the file had lost the profile.
        QCOMPARE(seen->size(), 1);
        QVERIFY(!seen->first().contains("l@example.com") && !seen->first().contains("profile-"));
        QVERIFY(seen->first().contains("device-w"));
        env.reopenStores();
        auto &again = openUserData();
        awaitTask(again.tokenRead());
        QCOMPARE(again.getStringValue(PrefKeys::token), QString());
        QCOMPARE(UserData::store()->keys(), QStringList{PrefKeys::myDefId});
    }

    // Where the file system has no unnamed temporary files, a write killed midway leaves its side file beside the
    // store: the next open removes it, and nothing else.
    void sideFilesOfKilledWritesGoAtTheNextOpen() {
        TestEnv env;
        auto &data = openUserData();
        awaitTask(data.setStringValue(PrefKeys::token, "tok-now"));
        awaitTask(data.setStringValue(PrefKeys::id, "u-now"));
        const QString preferences = env.preferencesFilePath();
        const QString secrets =
            qobject_cast<SecureStoragePlugin *>(env.registry().plugin("SecureStoragePlugin"))->fallbackFile();
        const QByteArray preferencesBytes = readAll(preferences);
        const QByteArray secretsBytes = readAll(secrets);
        QVERIFY(preferencesBytes.contains("u-now") && secretsBytes.contains("tok-now"));

        const QStringList leftBehind{preferences + ".Xq3kLm", preferences + ".AbCdEf", secrets + ".9zYwVu"};
        for (const QString &side : leftBehind)
            writeFile(side, side.startsWith(secrets) ? QByteArray("{\"token\":\"tok-signed-out\"}")
                                                     : QByteArray("{\"id\":\"u-old\",\"email\":\"old@exa"));
        // Names a side file never has; a file moved aside for recovery among them.
        const QStringList others{preferences + ".corrupt-20260101T120000Z", preferences + ".bak",
                                 preferences + ".AbCdEfG", secrets + ".tmp",
                                 QFileInfo(preferences).absoluteDir().filePath("other.json.AbCdEf")};
        for (const QString &other : others)
            writeFile(other, "kept");

        env.reopenStores();
        auto &again = openUserData();
        awaitTask(again.tokenRead());

        for (const QString &side : leftBehind)
            QVERIFY2(!QFileInfo::exists(side), qPrintable(side));
        for (const QString &other : others)
            QCOMPARE(readAll(other), QByteArray("kept"));
        QCOMPARE(readAll(preferences), preferencesBytes);
        QCOMPARE(readAll(secrets), secretsBytes);
        QCOMPARE(again.getStringValue(PrefKeys::token), QStringLiteral("tok-now"));
        QCOMPARE(again.getStringValue(PrefKeys::id), QStringLiteral("u-now"));
    }

    void intWriteIsVisibleBeforeItIsPersisted() {
        TestEnv env;
        auto &data = openUserData();
        awaitTask(data.setStringValue(PrefKeys::id, "u1"));
        awaitTask(data.setIntValue(PrefKeys::cdnProbeCount, 41));
        QCOMPARE(data.getIntValue(PrefKeys::cdnProbeCount), 41);
        QVERIFY(!readAll(env.preferencesFilePath()).contains("cdn_probe_count"));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(env.preferencesFilePath()).contains("cdn_probe_count"), 2000);
    }

    void tokenNeverReachesThePreferencesFile() {
        TestEnv env;
        auto &data = openUserData();
        const QString token = QStringLiteral("eyJ-secret-token-value");
        awaitTask(data.setStringValue(PrefKeys::token, token));
        awaitTask(data.setStringValue(PrefKeys::id, "u1"));
        QCOMPARE(data.getStringValue(PrefKeys::token), token);
        QVERIFY(!readAll(env.preferencesFilePath()).contains("secret-token"));
        QVERIFY(!readAll(env.preferencesFilePath()).contains("\"token\""));

        auto *secrets = qobject_cast<SecureStoragePlugin *>(env.registry().plugin("SecureStoragePlugin"));
        const QFileInfo secretFile(secrets->fallbackFile());
        QVERIFY(secretFile.exists());
        QCOMPARE(secretFile.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        for (const QString &line : env.logLines())
            QVERIFY2(!line.contains(token), qPrintable(line));

        env.reopenStores();
        QCOMPARE(openUserData().getStringValue(PrefKeys::token), token);
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QString()));
        env.reopenStores();
        QCOMPARE(openUserData().getStringValue(PrefKeys::token), QString());
    }

    void tokenLeftInThePlainFileMovesToTheSecretStore() {
        TestEnv env;
        const QString path = env.preferencesFilePath();
        QVERIFY(env.writePreferencesFile("{\"token\":\"old-plain\",\"id\":\"u9\"}"));
        auto &data = openUserData();
        QCOMPARE(data.getStringValue(PrefKeys::token), QStringLiteral("old-plain"));
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(path).contains("old-plain"), 2000);
        QCOMPARE(data.getStringValue(PrefKeys::id), QStringLiteral("u9"));
    }

    void damagedPreferencesFileIsMovedAsideAndTheStoreOpensEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("torn write still holding a token")
            << QByteArray("{\"id\":\"u1\",\"token\":\"eyJ-plain-torn-token\",\"nick");
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("random bytes") << QByteArray::fromHex("8f00ff13c4e2a9017b5d");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("number beyond range") << QByteArray("{\"id\":\"u1\",\"a\": 1e400}");
    }
    void damagedPreferencesFileIsMovedAsideAndTheStoreOpensEmpty() {
        QFETCH(QByteArray, content);
        TestEnv env;
        const QString path = env.preferencesFilePath();
        QVERIFY(env.writePreferencesFile(content));

        auto &data = openUserData();
        QVERIFY(data.isOpen());
        QCOMPARE(UserData::store()->keys(), QStringList());
        QCOMPARE(data.getStringValue(PrefKeys::token), QString());
        // Kept for recovery, byte for byte, beside the new file.
        const QStringList aside = movedAsideFiles(path);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(aside.first()), content);
        QVERIFY(!QFile::exists(path));
        const QStringList lines = env.logLinesContaining(aside.first());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(path), qPrintable(lines.first()));
        for (const QString &line : env.logLines())
            QVERIFY2(!line.contains("plain-torn") && !line.contains("1e400"), qPrintable(line));

        // The store works on from a fresh file.
        QVERIFY(awaitTask(data.setStringValueChecked(PrefKeys::id, "u2")));
        env.reopenStores();
        QCOMPARE(openUserData().getStringValue(PrefKeys::id), QStringLiteral("u2"));
        QCOMPARE(movedAsideFiles(path), aside);
    }

    void unusablePreferencesKeepSettingsInMemory_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a folder in the file's place") << QStringLiteral("folder");
        QTest::newRow("a file in the folder's place") << QStringLiteral("blocked folder");
        QTest::newRow("an unreadable file") << QStringLiteral("unreadable");
        QTest::newRow("a read-only file") << QStringLiteral("read-only");
    }
    void unusablePreferencesKeepSettingsInMemory() {
        QFETCH(QString, obstacle);
        if ((obstacle == QLatin1String("unreadable") || obstacle == QLatin1String("read-only")) && ::geteuid() == 0)
            QSKIP("file modes do not bind the superuser");
        TestEnv env;
        const QString path = env.preferencesFilePath();
        const QString folder = QFileInfo(path).absolutePath();
        const QByteArray onDisk("{\"id\":\"u-on-disk\"}");
        if (obstacle == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (obstacle == QLatin1String("blocked folder")) {
            QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
        } else {
            QVERIFY(env.writePreferencesFile(onDisk));
            QVERIFY(QFile::setPermissions(path, obstacle == QLatin1String("read-only") ? QFile::ReadOwner
                                                                                       : QFile::Permissions()));
        }

        auto &data = openUserData();
        QVERIFY(data.isOpen());
        if (obstacle == QLatin1String("read-only"))
            QCOMPARE(data.getStringValue(PrefKeys::id), QStringLiteral("u-on-disk"));
        // Changes hold for this run; the store says they are not kept.
        QCOMPARE(awaitTask(data.setStringValueChecked(PrefKeys::nickName, "this run")), false);
        QCOMPARE(data.getStringValue(PrefKeys::nickName), QStringLiteral("this run"));
        const QStringList lines = env.logLinesContaining(QStringLiteral("settings will not be kept"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(path), qPrintable(lines.first()));

        env.reopenStores();
        QCOMPARE(openUserData().getStringValue(PrefKeys::nickName), QString());
        // What stood in the way is as it was.
        if (obstacle == QLatin1String("folder"))
            QVERIFY(QFileInfo(path).isDir());
        else if (obstacle == QLatin1String("blocked folder"))
            QVERIFY(QFileInfo(folder).isFile());
        else
            QVERIFY(QFileInfo(path).isFile());
        QVERIFY(movedAsideFiles(path).isEmpty());
    }

    // A full disk costs neither the stored settings nor the change: the old file stays whole for the next start,
    // and the run whose write failed goes on with the new values.
    void fullDiskKeepsTheOldFileAndTheNewValuesInMemory() {
        if (const QString file = full_disk::childFile(); !file.isEmpty())
            return writeOnAFullDisk(file);
        TestEnv env;
        auto &data = openUserData();
        QVERIFY(awaitTask(data.setStringValueChecked(PrefKeys::myDefId, "guest-7")));
        QCOMPARE(awaitTask(data.setBoolValue(PrefKeys::agreeProtocol, true)), std::optional<bool>(true));
        QVERIFY(awaitTask(data.setStringValueChecked(PrefKeys::nickName, QString(600, QLatin1Char('n')))));
        const QString path = env.preferencesFilePath();
        const QByteArray before = readAll(path);
        QVERIFY(before.contains("guest-7"));
        const QDir folder = QFileInfo(path).absoluteDir();
        const QStringList filesBefore = folder.entryList(QDir::Files | QDir::Hidden);

        const full_disk::ChildRun child = full_disk::runChild(QTest::currentTestFunction(), path);
        QVERIFY2(child.passed, child.output.constData());

        QCOMPARE(readAll(path), before);
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), filesBefore); // no side file left behind
        QVERIFY(movedAsideFiles(path).isEmpty());
        env.reopenStores();
        auto &next = openUserData();
        QCOMPARE(next.getStringValue(PrefKeys::myDefId), QStringLiteral("guest-7"));
        QCOMPARE(awaitTask(next.getBoolValue(PrefKeys::agreeProtocol)), std::optional<bool>(true));
        QCOMPARE(next.getStringValue(PrefKeys::nickName), QString(600, QLatin1Char('n')));
    }

    // Migration out of the plain file must not cost the token when the secret store cannot take it.
    void plainTokenStaysUntilTheSecretStoreHoldsIt() {
        TestEnv env;
        QVERIFY(env.writePreferencesFile("{\"token\":\"old-plain\",\"id\":\"u9\"}"));
        // A file where the secret file's folder belongs: nothing can be written there.
        const QString secretFile =
            qobject_cast<SecureStoragePlugin *>(env.registry().plugin("SecureStoragePlugin"))->fallbackFile();
        const QString blocker = QFileInfo(secretFile).absolutePath();
        QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
        QVERIFY(QFile(blocker).open(QIODevice::WriteOnly));

        QCOMPARE(openUserData().getStringValue(PrefKeys::token), QStringLiteral("old-plain"));
        QTest::qWait(20);
        QVERIFY(readAll(env.preferencesFilePath()).contains("old-plain"));
        env.reopenStores();
        QCOMPARE(openUserData().getStringValue(PrefKeys::token), QStringLiteral("old-plain"));

        // Once the secret store can keep it, it moves there and leaves the plain file.
        QVERIFY(QFile::remove(blocker));
        env.reopenStores();
        QCOMPARE(openUserData().getStringValue(PrefKeys::token), QStringLiteral("old-plain"));
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(env.preferencesFilePath()).contains("old-plain"), 2000);
        QVERIFY(readAll(secretFile).contains("old-plain"));
        for (const QString &line : env.logLines())
            QVERIFY2(!line.contains("old-plain"), qPrintable(line));
    }

    // A new token while the plain copy is still there replaces it there, and sign-out removes it.
    void plainTokenFollowsChangesUntilItIsSecured() {
        TestEnv env;
        QVERIFY(env.writePreferencesFile("{\"token\":\"old-plain\"}"));
        const QString blocker =
            QFileInfo(qobject_cast<SecureStoragePlugin *>(env.registry().plugin("SecureStoragePlugin"))->fallbackFile())
                .absolutePath();
        QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
        QVERIFY(QFile(blocker).open(QIODevice::WriteOnly));
        auto &data = openUserData();

        awaitTask(data.setStringValue(PrefKeys::token, "new-sign-in"));
        env.reopenStores();
        QCOMPARE(openUserData().getStringValue(PrefKeys::token), QStringLiteral("new-sign-in"));
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QString()));
        QVERIFY(!readAll(env.preferencesFilePath()).contains("\"token\""));
        env.reopenStores();
        QCOMPARE(openUserData().getStringValue(PrefKeys::token), QString());
    }

    // Whether the secret service has just appeared or refuses this run, the token in the
    // owner-only file is the one used, and start-up goes on.
    void tokenInTheOwnerOnlyFileIsUsedWhateverTheService_data() {
        QTest::addColumn<bool>("refusing");
        QTest::newRow("a service has appeared") << false;
        QTest::newRow("the service refuses") << true;
    }
    void tokenInTheOwnerOnlyFileIsUsedWhateverTheService() {
        QFETCH(bool, refusing);
        TestEnv env;
        const QString fallback =
            qobject_cast<SecureStoragePlugin *>(env.registry().plugin("SecureStoragePlugin"))->fallbackFile();
        {
            SecureStoragePlugin earlierRun(SecureStoragePlugin::Backend::fileOnly, fallback);
            QVERIFY(awaitTask(earlierRun.write(PrefKeys::token, QStringLiteral("file-token"))));
        }
        auto state = std::make_shared<FakeSecretServiceState>();
        state->refusing = refusing;
        env.setStoreFactories(nullptr, [state] { return FakeSecretService::plugin(state); });

        auto &data = openUserData();
        QCOMPARE(data.getStringValue(PrefKeys::token), QStringLiteral("file-token"));
        QCOMPARE(state->secrets.value(PrefKeys::token), refusing ? QString() : QStringLiteral("file-token"));
        QCOMPARE(readAll(fallback).contains("file-token"), refusing);
        QCOMPARE(env.logLinesStartingWith("the secret service refused").size(), refusing ? 1 : 0);
        for (const QString &line : env.logLines())
            QVERIFY2(!line.contains("file-token"), qPrintable(line));

        // A sign-in in this run is kept (in the file while the service refuses).
        awaitTask(data.setStringValue(PrefKeys::token, "next-token"));
        env.reopenStores();
        QCOMPARE(openUserData().getStringValue(PrefKeys::token), QStringLiteral("next-token"));
    }

private:
    // The child of the case above: the parent's file opened as at a start, then the disk fills up.
    void writeOnAFullDisk(const QString &path) {
        TestEnv env;
        env.setStoreFactories([path] { return std::make_unique<SharedPreferencesPlugin>(path); }, nullptr);
        auto &data = openUserData();
        QCOMPARE(data.getStringValue(PrefKeys::myDefId), QStringLiteral("guest-7"));
        QVERIFY(full_disk::limitFileSize(rlim_t(QFileInfo(path).size() / 2)));

        const QString longer(900, QLatin1Char('m'));
        QCOMPARE(awaitTask(data.setStringValueChecked(PrefKeys::nickName, longer)), false);
        QCOMPARE(awaitTask(data.setStringValueChecked(PrefKeys::myDefId, "guest-8")), false);
        QCOMPARE(data.getStringValue(PrefKeys::nickName), longer);
        QCOMPARE(data.getStringValue(PrefKeys::myDefId), QStringLiteral("guest-8"));
        // Told once, not on every write that meets the same full disk.
        const QStringList lines = env.logLinesContaining(QStringLiteral("preferences not saved: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("preferences not saved: ")), qPrintable(lines.first()));
    }
};

QY_TEST_MAIN(TestUserData)
#include "tst_user_data.moc"
