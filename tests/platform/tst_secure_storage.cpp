#include "fake_secret_service.h"
#include "full_disk.h"
#include "test_env.h"

#include "first_screen_gate.h"
#include "plugins/secure_storage/secure_storage_plugin.h"

#include <QProcess>
#include <QtTest>

#include <unistd.h>

namespace {
bool expectService() {
    return qEnvironmentVariableIntValue("QY_EXPECT_SECRET_SERVICE") == 1;
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void verifyNoLineHolds(const TestEnv &env, const QStringList &secrets) {
    for (const QString &line : env.logLines()) {
        for (const QString &secret : secrets)
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
}

QString secretName() {
    return QStringLiteral("token-%1").arg(QCoreApplication::applicationPid());
}

struct PendingRead {
    bool done = false;
    std::optional<QString> secret;
};

QCoro::Task<> readInto(SecureStoragePlugin *store, QString name, std::shared_ptr<PendingRead> read) {
    read->secret = co_await store->read(name);
    read->done = true;
}

// The plugin of a fresh run that talks to the secret service: the real one where the run has one,
// else an in-memory service (state) that works.
std::unique_ptr<SecureStoragePlugin> pluginWithService(const std::shared_ptr<FakeSecretServiceState> &state) {
    if (expectService())
        return std::make_unique<SecureStoragePlugin>();
    return FakeSecretService::plugin(state);
}

// Whether the service, asked without the fallback file, holds the secret.
std::optional<QString> serviceHolds(const std::shared_ptr<FakeSecretServiceState> &state, const QString &name,
                                    const QString &scratchHome) {
    if (expectService()) {
        SecureStoragePlugin direct(SecureStoragePlugin::Backend::automatic,
                                   QDir(scratchHome).filePath(QStringLiteral("elsewhere/secrets.json")));
        return awaitTask(direct.read(name));
    }
    if (!state->secrets.contains(name))
        return std::nullopt;
    return state->secrets.value(name);
}
} // namespace

// Run twice by CTest: once on a session bus with a secret service (QY_EXPECT_SECRET_SERVICE=1)
// and once with no reachable bus (QY_EXPECT_SECRET_SERVICE=0).
class TestSecureStorage : public QObject {
    Q_OBJECT
private slots:
    // Looking for the service meets the session bus, which may start one or keep the caller waiting: the first
    // request waits for the first screen to be up before it looks.
    void theServiceIsLookedForOnceTheFirstScreenIsUp() {
        TestEnv env;
        const QString name = secretName();
        {
            SecureStoragePlugin earlier;
            QVERIFY(awaitTask(earlier.write(name, QStringLiteral("kept-for-later"))));
        }
        SecureStoragePlugin store;
        FirstScreenGate::hold();
        const auto release = qScopeGuard([] { FirstScreenGate::release(); });
        auto read = std::make_shared<PendingRead>();
        QCoro::Task<> reading = readInto(&store, name, read);
        QTest::qWait(300);
        QVERIFY(!read->done);
        FirstScreenGate::release();
        QTRY_VERIFY_WITH_TIMEOUT(read->done, 10000);
        QCOMPARE(read->secret, std::optional<QString>(QStringLiteral("kept-for-later")));
        QCOMPARE(store.usingFallbackFile(), !expectService());
        QVERIFY(awaitTask(store.remove(name)));
    }

    void secretsRoundTripThroughTheAvailableStore() {
        TestEnv env;
        const QString name = secretName();
        {
            SecureStoragePlugin store;
            QCOMPARE(store.usingFallbackFile(), !expectService());
            QVERIFY(awaitTask(store.write(name, QStringLiteral("s3cret-value"))));
            if (expectService())
                QVERIFY2(!QFile::exists(store.fallbackFile()), "the secret went to the file despite the keychain");
            else
                QCOMPARE(QFileInfo(store.fallbackFile()).permissions() &
                             ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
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
        QVERIFY(env.logLinesStartingWith("the secret service refused").isEmpty());
    }

    void damagedSecretFileIsMovedAsideAndTheStoreStartsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("torn write still holding a token") << QByteArray("{\"other\":\"x\",\"token\":\"s3cret-torn-tok");
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("random bytes") << QByteArray::fromHex("8f00ff13c4e2a9017b5d");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("number beyond range") << QByteArray("{\"a\": 1e400}");
    }
    void damagedSecretFileIsMovedAsideAndTheStoreStartsEmpty() {
        QFETCH(QByteArray, content);
        TestEnv env;
        const QString path = QDir(env.home()).filePath(QStringLiteral("private/secrets.json"));
        QVERIFY(writeFile(path, content));
        SecureStoragePlugin store(SecureStoragePlugin::Backend::fileOnly, path);

        QCOMPARE(awaitTask(store.read(QStringLiteral("token"))), std::optional<QString>());
        // Kept for recovery, byte for byte, beside the new file.
        const QStringList aside = movedAsideFiles(path);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(aside.first()), content);
        const QStringList lines = env.logLinesContaining(aside.first());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(path), qPrintable(lines.first()));
        verifyNoLineHolds(env, {QStringLiteral("s3cret-torn"), QStringLiteral("1e400")});

        QVERIFY(awaitTask(store.write(QStringLiteral("token"), QStringLiteral("fresh"))));
        SecureStoragePlugin again(SecureStoragePlugin::Backend::fileOnly, path);
        QCOMPARE(awaitTask(again.read(QStringLiteral("token"))), std::optional<QString>(QStringLiteral("fresh")));
        QCOMPARE(movedAsideFiles(path), aside);
    }

    void unusableSecretFileKeepsSecretsInMemory_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a folder in the file's place") << QStringLiteral("folder");
        QTest::newRow("a file in the folder's place") << QStringLiteral("blocked folder");
        QTest::newRow("an unreadable file") << QStringLiteral("unreadable");
    }
    void unusableSecretFileKeepsSecretsInMemory() {
        QFETCH(QString, obstacle);
        if (obstacle == QLatin1String("unreadable") && ::geteuid() == 0)
            QSKIP("file modes do not bind the superuser");
        TestEnv env;
        const QDir home(env.home());
        QString path = home.filePath(QStringLiteral("private/secrets.json"));
        if (obstacle == QLatin1String("folder")) {
            QVERIFY(home.mkpath(path));
        } else if (obstacle == QLatin1String("blocked folder")) {
            QVERIFY(writeFile(home.filePath(QStringLiteral("private")), "not a folder"));
            path = home.filePath(QStringLiteral("private/secrets.json"));
        } else {
            QVERIFY(writeFile(path, "{\"token\":\"kept-on-disk\"}"));
            QVERIFY(QFile::setPermissions(path, QFile::Permissions()));
        }
        const QString name = QStringLiteral("token");
        {
            SecureStoragePlugin store(SecureStoragePlugin::Backend::fileOnly, path);
            awaitTask(store.read(name));
            QCOMPARE(awaitTask(store.write(name, QStringLiteral("only-this-run"))), false);
            // This run still has it.
            QCOMPARE(awaitTask(store.read(name)), std::optional<QString>(QStringLiteral("only-this-run")));
            QCOMPARE(awaitTask(store.write(name, QStringLiteral("still-this-run"))), false);
        }
        const QStringList lines = env.logLinesContaining(QStringLiteral("will not be kept"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(path), qPrintable(lines.first()));
        verifyNoLineHolds(env, {QStringLiteral("only-this-run"), QStringLiteral("kept-on-disk")});
        // What stood in the way is as it was.
        if (obstacle == QLatin1String("folder"))
            QVERIFY(QFileInfo(path).isDir());
        else if (obstacle == QLatin1String("blocked folder"))
            QCOMPARE(readAll(home.filePath(QStringLiteral("private"))), QByteArray("not a folder"));
        else
            QVERIFY(QFileInfo::exists(path));
        QVERIFY(movedAsideFiles(path).isEmpty());
    }

    // A secret in the owner-only file was stored while no service could take it: once one
    // works, the secret moves into it and out of the file, and is the one read.
    void secretParkedInTheFileMovesIntoTheService() {
        TestEnv env;
        const QString name = secretName();
        auto state = std::make_shared<FakeSecretServiceState>();
        state->secrets.insert(name, QStringLiteral("older-in-service"));
        if (expectService()) {
            SecureStoragePlugin service;
            QVERIFY(awaitTask(service.write(name, QStringLiteral("older-in-service"))));
        }
        SecureStoragePlugin fileOnly(SecureStoragePlugin::Backend::fileOnly);
        QVERIFY(awaitTask(fileOnly.write(name, QStringLiteral("parked-token"))));
        QVERIFY(readAll(fileOnly.fallbackFile()).contains("parked-token"));

        {
            auto store = pluginWithService(state);
            QVERIFY(!store->usingFallbackFile());
            QCOMPARE(awaitTask(store->read(name)), std::optional<QString>(QStringLiteral("parked-token")));
            QVERIFY(!store->usingFallbackFile());
        }
        QVERIFY(!readAll(fileOnly.fallbackFile()).contains("parked-token"));
        QCOMPARE(serviceHolds(state, name, env.home()), std::optional<QString>(QStringLiteral("parked-token")));
        auto next = pluginWithService(state);
        QCOMPARE(awaitTask(next->read(name)), std::optional<QString>(QStringLiteral("parked-token")));
        QVERIFY(awaitTask(next->remove(name)));
    }

    // A sign-out while only the file was reachable must not be undone by the service's older copy.
    void removalMadeWithoutTheServiceReachesItLater() {
        TestEnv env;
        const QString name = secretName();
        auto state = std::make_shared<FakeSecretServiceState>();
        {
            auto store = pluginWithService(state);
            QVERIFY(awaitTask(store->write(name, QStringLiteral("signed-in"))));
        }
        SecureStoragePlugin fileOnly(SecureStoragePlugin::Backend::fileOnly);
        QVERIFY(awaitTask(fileOnly.remove(name)));
        QCOMPARE(awaitTask(fileOnly.read(name)), std::optional<QString>());

        auto store = pluginWithService(state);
        QCOMPARE(awaitTask(store->read(name)), std::optional<QString>());
        QCOMPARE(serviceHolds(state, name, env.home()), std::optional<QString>());
        QCOMPARE(awaitTask(store->read(name)), std::optional<QString>());
    }

    // A service that is there but refuses (here: every request) leaves the secrets in the
    // owner-only file for the run, with one line that holds no secret; a later run with a working
    // service takes them back.
    void refusingServiceKeepsSecretsInTheFileForThisRun() {
        TestEnv env;
        const QString name = QStringLiteral("token");
        auto state = std::make_shared<FakeSecretServiceState>();
        state->secrets.insert(name, QStringLiteral("locked-away"));
        state->refusing = true;
        SecureStoragePlugin fileOnly(SecureStoragePlugin::Backend::fileOnly);
        QVERIFY(awaitTask(fileOnly.write(name, QStringLiteral("from-an-earlier-run"))));

        {
            auto store = FakeSecretService::plugin(state);
            QCOMPARE(awaitTask(store->read(name)), std::optional<QString>(QStringLiteral("from-an-earlier-run")));
            QVERIFY(store->usingFallbackFile());
            QVERIFY(awaitTask(store->write(name, QStringLiteral("signed-in-again"))));
            QCOMPARE(awaitTask(store->read(name)), std::optional<QString>(QStringLiteral("signed-in-again")));
            // The service is asked once per run, not on every request.
            QCOMPARE(state->requests, 1);
        }
        QVERIFY(readAll(fileOnly.fallbackFile()).contains("signed-in-again"));
        QCOMPARE(QFileInfo(fileOnly.fallbackFile()).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        const QStringList lines = env.logLinesStartingWith(QStringLiteral("the secret service refused"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(state->refusal), qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(fileOnly.fallbackFile()), qPrintable(lines.first()));
        verifyNoLineHolds(env, {QStringLiteral("locked-away"), QStringLiteral("from-an-earlier-run"),
                                QStringLiteral("signed-in-again")});

        state->refusing = false;
        auto store = FakeSecretService::plugin(state);
        QCOMPARE(awaitTask(store->read(name)), std::optional<QString>(QStringLiteral("signed-in-again")));
        QCOMPARE(state->secrets.value(name), QStringLiteral("signed-in-again"));
        QVERIFY(!readAll(fileOnly.fallbackFile()).contains("signed-in-again"));
    }

    // A full disk keeps the secret file of the last good write: the next run reads the secrets it held, and the
    // run whose write failed goes on with the new one.
    void fullDiskKeepsTheOldSecretFileAndTheNewSecretInMemory() {
        if (const QString file = full_disk::childFile(); !file.isEmpty())
            return writeOnAFullDisk(file);
        TestEnv env;
        const QString path = QDir(env.home()).filePath(QStringLiteral("private/secrets.json"));
        {
            SecureStoragePlugin store(SecureStoragePlugin::Backend::fileOnly, path);
            QVERIFY(awaitTask(store.write(QStringLiteral("token"), QString(600, QLatin1Char('t')))));
            QVERIFY(awaitTask(store.write(QStringLiteral("other"), QStringLiteral("kept"))));
        }
        const QByteArray before = readAll(path);
        const QDir folder = QFileInfo(path).absoluteDir();
        const QStringList filesBefore = folder.entryList(QDir::Files | QDir::Hidden);

        const full_disk::ChildRun child = full_disk::runChild(QTest::currentTestFunction(), path);
        QVERIFY2(child.passed, child.output.constData());

        QCOMPARE(readAll(path), before);
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), filesBefore); // no side file left behind
        SecureStoragePlugin next(SecureStoragePlugin::Backend::fileOnly, path);
        QCOMPARE(awaitTask(next.read(QStringLiteral("token"))), std::optional<QString>(QString(600, QLatin1Char('t'))));
        QCOMPARE(awaitTask(next.read(QStringLiteral("other"))), std::optional<QString>(QStringLiteral("kept")));
    }

    // Keep last: a locked keyring stays locked for the rest of this bus (unlocking needs a prompt).
    void lockedKeyringKeepsSecretsInTheFileForThisRun() {
        if (!expectService())
            QSKIP("needs a secret service");
        TestEnv env;
        const QString name = secretName();
        {
            SecureStoragePlugin store;
            QVERIFY(awaitTask(store.write(name, QStringLiteral("before-the-lock"))));
        }
        QProcess lock;
        lock.start(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                    QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                    QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                    QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                    QStringLiteral("['/org/freedesktop/secrets/collection/login']")});
        QVERIFY(lock.waitForFinished(10000));
        QCOMPARE(lock.exitCode(), 0);
        QVERIFY2(lock.readAllStandardOutput().contains("collection/login"), "the keyring was not locked");

        SecureStoragePlugin store;
        QVERIFY(!store.usingFallbackFile());
        // The keyring hides what it holds: no token this run, but nothing is lost either.
        QCOMPARE(awaitTask(store.read(name)), std::optional<QString>());
        QVERIFY(store.usingFallbackFile());
        QVERIFY(awaitTask(store.write(name, QStringLiteral("after-the-lock"))));
        QVERIFY(readAll(store.fallbackFile()).contains("after-the-lock"));
        QCOMPARE(env.logLinesStartingWith(QStringLiteral("the secret service refused")).size(), 1);
        verifyNoLineHolds(env, {QStringLiteral("before-the-lock"), QStringLiteral("after-the-lock")});

        // A fresh run on the still locked keyring: writing is refused too, and the file takes it.
        SecureStoragePlugin again;
        QVERIFY(awaitTask(again.write(name, QStringLiteral("third"))));
        QVERIFY(again.usingFallbackFile());
        QVERIFY(readAll(again.fallbackFile()).contains("third"));
    }

private:
    // The child of the case above: the parent's file opened as at a start, then the disk fills up.
    void writeOnAFullDisk(const QString &path) {
        TestEnv env;
        SecureStoragePlugin store(SecureStoragePlugin::Backend::fileOnly, path);
        QCOMPARE(awaitTask(store.read(QStringLiteral("other"))), std::optional<QString>(QStringLiteral("kept")));
        QVERIFY(full_disk::limitFileSize(rlim_t(QFileInfo(path).size() / 2)));

        const QString longer(900, QLatin1Char('u'));
        QCOMPARE(awaitTask(store.write(QStringLiteral("token"), longer)), false);
        QCOMPARE(awaitTask(store.remove(QStringLiteral("other"))), false);
        QCOMPARE(awaitTask(store.read(QStringLiteral("token"))), std::optional<QString>(longer));
        QCOMPARE(awaitTask(store.read(QStringLiteral("other"))), std::optional<QString>());
        // Told once, not on every write that meets the same full disk, and never with a secret.
        const QStringList lines = env.logLinesContaining(QStringLiteral("not saved: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(path), qPrintable(lines.first()));
        QVERIFY(env.logLinesContaining(QStringLiteral("will not be kept")).isEmpty());
        verifyNoLineHolds(env, {longer, QString(600, QLatin1Char('t'))});
    }
};

QY_TEST_MAIN(TestSecureStorage)
#include "tst_secure_storage.moc"
