#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/preferences_store.h"
#include "plugins/secure_storage/secure_storage_plugin.h"

#include <QCoroTask>
#include <QtTest>

namespace {
UserData &openUserData() {
    return *awaitTask(UserData::getInstance());
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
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

    void getInstanceOpensOnce() {
        TestEnv env;
        auto first = UserData::getInstance();
        auto second = UserData::getInstance();
        UserData *a = awaitTask(std::move(first));
        UserData *b = awaitTask(std::move(second));
        QCOMPARE(a, b);
        QCOMPARE(awaitTask(UserData::getInstance()), a);
        QVERIFY(a->isOpen());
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

    void corruptFileIsAClearErrorAndIsKept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("torn write") << QByteArray("{\"id\":\"u1\",\"nick");
        QTest::newRow("not an object") << QByteArray("[1,2,3]");
        QTest::newRow("empty file") << QByteArray("");
    }
    void corruptFileIsAClearErrorAndIsKept() {
        QFETCH(QByteArray, content);
        TestEnv env;
        const QString path = env.preferencesFilePath();
        QVERIFY(env.writePreferencesFile(content));
        try {
            awaitTask(UserData::getInstance());
            QFAIL("a corrupt store opened");
        } catch (const PreferencesStoreError &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains("corrupt"), error.what());
            QVERIFY2(QString::fromUtf8(error.what()).contains(path), error.what());
        }
        QVERIFY(!UserData::instance().isOpen());
        QCOMPARE(readAll(path), content);
    }
};

QY_TEST_MAIN(TestUserData)
#include "tst_user_data.moc"
