#include "test_env.h"

#include "plugins/secure_storage/secure_storage_plugin.h"

#include <QtTest>

// Run twice by CTest: once on a session bus with a secret service (QY_EXPECT_SECRET_SERVICE=1)
// and once with no reachable bus (QY_EXPECT_SECRET_SERVICE=0).
class TestSecureStorage : public QObject {
    Q_OBJECT
private slots:
    void secretsRoundTripThroughTheAvailableStore() {
        TestEnv env;
        const bool expectService = qEnvironmentVariableIntValue("QY_EXPECT_SECRET_SERVICE") == 1;
        const QString name = QStringLiteral("token-%1").arg(QCoreApplication::applicationPid());
        {
            SecureStoragePlugin store;
            QCOMPARE(store.usingFallbackFile(), !expectService);
            QVERIFY(awaitTask(store.write(name, QStringLiteral("s3cret-value"))));
            if (expectService)
                QVERIFY2(!QFile::exists(store.fallbackFile()), "the secret went to the file despite the keychain");
            else
                QCOMPARE(QFileInfo(store.fallbackFile()).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner |
                                                                           QFile::ReadUser | QFile::WriteUser),
                         QFile::Permissions());
        }
        // A new instance, as after a restart, reads what the first one stored.
        SecureStoragePlugin again;
        QCOMPARE(awaitTask(again.read(name)), std::optional<QString>(QStringLiteral("s3cret-value")));
        QVERIFY(awaitTask(again.write(name, QStringLiteral("second"))));
        QCOMPARE(awaitTask(again.read(name)), std::optional<QString>(QStringLiteral("second")));
        QVERIFY(awaitTask(again.remove(name)));
        QCOMPARE(awaitTask(again.read(name)), std::optional<QString>());
        // Removing what is not there is not an error.
        QVERIFY(awaitTask(again.remove(name)));
    }
};

QY_TEST_MAIN(TestSecureStorage)
#include "tst_secure_storage.moc"
