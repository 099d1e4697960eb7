#include "secure_storage_plugin.h"

#include "first_screen_gate.h"
#include "off_main_thread.h"
#include "plugins/private_files.h"
#include "startup_trace.h"
#include "whole_file_writer.h"
#include "json/json.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

using qy::ordered_json;

namespace {
const QString kService = QStringLiteral("qingyu-tingfang");
const QString kSecretsBusName = QStringLiteral("org.freedesktop.secrets");
// A secret service that does not answer within this time is treated as refusing.
constexpr int kKeychainTimeoutMs = 3000;

// Asking a secret service that is not there can block inside the keychain library, so the
// service must be on the session bus (running or activatable) before it is used.
bool secretServiceReachable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    static const QStringList kNames{kSecretsBusName, QStringLiteral("org.kde.kwalletd5"),
                                    QStringLiteral("org.kde.kwalletd6")};
    for (const QString &name : kNames) {
        if (bus.interface()->isServiceRegistered(name))
            return true;
    }
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    if (!activatable.isValid())
        return false;
    for (const QString &name : kNames) {
        if (activatable.value().contains(name))
            return true;
    }
    return false;
}

QString defaultFallbackFile() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(QStringLiteral("kwim-private/secrets.json"));
}

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// The desktop secret service through QtKeychain.
class KeychainSecretService : public SecretServiceClient {
public:
    QCoro::Task<SecretServiceAnswer> read(QString name) override {
        SecretServiceAnswer answer = co_await run(Op::read, name, QString());
        StartupTrace::mark("keychain read done");
        // A locked keyring hides its items: the lookup reports "not found" for a secret it holds.
        if (answer.status == SecretServiceAnswer::Status::notFound && co_await lockedItemExists(name))
            answer = lockedAnswer();
        co_return answer;
    }
    QCoro::Task<SecretServiceAnswer> write(QString name, QString secret) override {
        co_return co_await run(Op::write, name, secret);
    }
    QCoro::Task<SecretServiceAnswer> remove(QString name) override {
        SecretServiceAnswer answer = co_await run(Op::remove, name, QString());
        // Deleting from a locked keyring "succeeds" without deleting anything.
        if (answer.status != SecretServiceAnswer::Status::refused &&
            answer.status != SecretServiceAnswer::Status::noService && co_await lockedItemExists(name))
            answer = lockedAnswer();
        co_return answer;
    }

private:
    enum class Op { read, write, remove };

    static SecretServiceAnswer lockedAnswer() {
        SecretServiceAnswer answer;
        answer.status = SecretServiceAnswer::Status::refused;
        answer.error = QStringLiteral("the keyring that holds it is locked");
        return answer;
    }

    static QCoro::Task<SecretServiceAnswer> run(Op op, QString name, QString secret) {
        QKeychain::Job *job = nullptr;
        switch (op) {
        case Op::read:
            job = new QKeychain::ReadPasswordJob(kService);
            break;
        case Op::write: {
            auto *write = new QKeychain::WritePasswordJob(kService);
            write->setTextData(secret);
            job = write;
            break;
        }
        case Op::remove:
            job = new QKeychain::DeletePasswordJob(kService);
            break;
        }
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(name);

        SecretServiceAnswer answer;
        job->start();
        const auto finished =
            co_await qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(kKeychainTimeoutMs));
        if (!finished) {
            answer.status = SecretServiceAnswer::Status::refused;
            answer.error = QStringLiteral("no answer within %1 ms").arg(kKeychainTimeoutMs);
            co_return answer;
        }
        switch (job->error()) {
        case QKeychain::NoError:
            answer.status = SecretServiceAnswer::Status::ok;
            if (op == Op::read)
                answer.value = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
            break;
        case QKeychain::EntryNotFound:
            answer.status = SecretServiceAnswer::Status::notFound;
            break;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            answer.status = SecretServiceAnswer::Status::noService;
            break;
        default:
            answer.status = SecretServiceAnswer::Status::refused;
            answer.error = job->errorString();
            break;
        }
        co_return answer;
    }

    // Whether the Secret Service holds an item of ours under this name in a locked collection
    // (the attributes are the ones QtKeychain files its items under).
    static QCoro::Task<bool> lockedItemExists(QString name) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kSecretsBusName))
            co_return false;
        static const bool registered = [] {
            qDBusRegisterMetaType<QMap<QString, QString>>();
            return true;
        }();
        Q_UNUSED(registered);
        QDBusMessage call = QDBusMessage::createMethodCall(kSecretsBusName, QStringLiteral("/org/freedesktop/secrets"),
                                                           QStringLiteral("org.freedesktop.Secret.Service"),
                                                           QStringLiteral("SearchItems"));
        const QMap<QString, QString> attributes{{QStringLiteral("user"), name}, {QStringLiteral("server"), kService}};
        call << QVariant::fromValue(attributes);
        QDBusPendingCallWatcher watcher(bus.asyncCall(call, kKeychainTimeoutMs));
        if (!watcher.isFinished())
            co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = watcher;
        co_return reply.isValid() && !reply.argumentAt<1>().isEmpty();
    }
};

std::optional<QString> secretOf(const std::optional<ordered_json> &entry) {
    if (!entry || !entry->is_string())
        return std::nullopt;
    return QString::fromStdString(entry->get<std::string>());
}
} // namespace

// The owner-only file: one JSON object from secret names to secrets. A null entry marks a secret
// removed while the service could not be told, so that the removal reaches the service later.
class OwnerOnlySecretFile {
public:
    explicit OwnerOnlySecretFile(QString path) : _path(std::move(path)) {}

    std::optional<ordered_json> entry(const QString &name) {
        load();
        const auto it = _values.find(name.toStdString());
        if (it == _values.end())
            return std::nullopt;
        return *it;
    }

    // Each completes with true once the file on disk says so.
    bool setEntry(const QString &name, ordered_json value) {
        load();
        _values[name.toStdString()] = std::move(value);
        return save();
    }
    bool erase(const QString &name) {
        load();
        if (_values.erase(name.toStdString()) == 0)
            return true;
        return save();
    }

private:
    void load() {
        if (_loaded)
            return;
        _loaded = true;
        // A write killed midway may have left its side file, with a secret in it (a token signed out since).
        qy::removeLeftSideFiles(_path);
        const QFileInfo info(_path);
        // Nothing yet: the folder is made on the first write.
        if (!info.exists() && !info.isSymLink())
            return;
        if (const QString unusable =
                qy::readStoredObject(_path, "secret file", "starting with no stored secrets", &_values);
            !unusable.isEmpty())
            return keepInMemoryOnly(unusable);
        qy::restrictToOwner(_path);
    }

    bool save() {
        if (_memoryOnly)
            return false;
        const QString dir = QFileInfo(_path).absolutePath();
        if (!qy::makePrivateFolder(dir)) {
            keepInMemoryOnly(QStringLiteral("its folder cannot be created"));
            return false;
        }
        // The folder is owner-only, so the file is never readable by others, not even while it is
        // being replaced.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const qy::WholeFileWrite written =
            qy::writeFileWhole(_path, QByteArray::fromStdString(_values.dump()), QFile::ReadOwner | QFile::WriteOwner);
        if (!written.opened) {
            keepInMemoryOnly(written.error);
            return false;
        }
        // Short of space: the old file stays whole and the secrets in memory; the next change tries again.
        if (!written.ok()) {
            if (written.error != _lastWriteError) {
                _lastWriteError = written.error;
                qCWarning(qy::storageLog, "secret file \"%s\" not saved: %s", qPrintable(native(_path)),
                          qPrintable(written.error));
            }
            return false;
        }
        _lastWriteError.clear();
        return true;
    }

    void keepInMemoryOnly(const QString &reason) {
        _memoryOnly = true;
        qCWarning(qy::storageLog,
                  "secret file \"%s\" cannot be read or written (%s): "
                  "secrets stored there will not be kept",
                  qPrintable(native(_path)), qPrintable(reason));
    }

    QString _path;
    ordered_json _values = ordered_json::object();
    bool _loaded = false;
    bool _memoryOnly = false;
    QString _lastWriteError;
};

SecureStoragePlugin::SecureStoragePlugin(Backend backend, const QString &fallbackFile, QObject *parent)
    : SecureStoragePlugin(std::unique_ptr<SecretServiceClient>(), fallbackFile, parent) {
    // The desktop's service is looked for by the first request.
    _serviceKnown = backend == Backend::fileOnly;
}

SecureStoragePlugin::SecureStoragePlugin(std::unique_ptr<SecretServiceClient> service, const QString &fallbackFile,
                                         QObject *parent)
    : ISecretStore(parent), _fallbackFile(fallbackFile.isEmpty() ? defaultFallbackFile() : fallbackFile),
      _service(std::move(service)), _file(std::make_unique<OwnerOnlySecretFile>(_fallbackFile)), _useFile(!_service),
      _serviceKnown(true) {}

SecureStoragePlugin::~SecureStoragePlugin() = default;

QCoro::Task<> SecureStoragePlugin::lookForService() {
    if (_serviceKnown)
        co_return;
    // Callers check that this plugin still exists when it completes: the first screen and the bus take their time.
    if (_lookingForService) {
        co_await qCoro(this, &SecureStoragePlugin::serviceLookedFor);
        co_return;
    }
    _lookingForService = true;
    QPointer<SecureStoragePlugin> self(this);
    co_await FirstScreenGate::opened();
    if (!self)
        co_return;
    // usingFallbackFile() may have looked meanwhile.
    if (!_serviceKnown) {
        const std::optional<bool> reachable =
            co_await offMainThread<bool>(&secretServiceReachable, std::chrono::milliseconds(kKeychainTimeoutMs));
        if (!self)
            co_return;
        if (!_serviceKnown)
            takeService(reachable);
    }
    _lookingForService = false;
    StartupTrace::mark("secret service found");
    emit serviceLookedFor(QPrivateSignal());
}

void SecureStoragePlugin::takeService(std::optional<bool> reachable) {
    _serviceKnown = true;
    if (reachable == true)
        _service = std::make_unique<KeychainSecretService>();
    _useFile = !_service;
    if (!reachable) {
        SecretServiceAnswer silence;
        silence.status = SecretServiceAnswer::Status::refused;
        silence.error = QStringLiteral("the session bus gave no answer within %1 ms").arg(kKeychainTimeoutMs);
        fallBackToFile(silence);
    }
}

bool SecureStoragePlugin::usingFallbackFile() {
    if (!_serviceKnown)
        takeService(secretServiceReachable());
    return _useFile;
}

void SecureStoragePlugin::fallBackToFile(const SecretServiceAnswer &answer) {
    _useFile = true;
    if (answer.status != SecretServiceAnswer::Status::refused || _refusalLogged)
        return;
    _refusalLogged = true;
    qCWarning(qy::storageLog,
              "the secret service refused (%s): "
              "keeping secrets in the owner-only file \"%s\" for this run",
              qPrintable(answer.error), qPrintable(native(_fallbackFile)));
}

QCoro::Task<bool> SecureStoragePlugin::writeToService(const QString &name, const QString &secret) {
    const SecretServiceAnswer answer = co_await _service->write(name, secret);
    if (answer.status == SecretServiceAnswer::Status::ok) {
        // A copy the file kept while the service could not take it is stale now.
        _file->erase(name);
        co_return true;
    }
    fallBackToFile(answer);
    co_return _file->setEntry(name, secret.toStdString());
}

QCoro::Task<bool> SecureStoragePlugin::removeFromService(const QString &name) {
    const SecretServiceAnswer answer = co_await _service->remove(name);
    if (answer.status == SecretServiceAnswer::Status::ok || answer.status == SecretServiceAnswer::Status::notFound)
        co_return _file->erase(name);
    fallBackToFile(answer);
    co_return _file->setEntry(name, nullptr);
}

QCoro::Task<std::optional<QString>> SecureStoragePlugin::read(const QString &name) {
    QPointer<SecureStoragePlugin> self(this);
    co_await lookForService();
    if (!self)
        co_return std::nullopt;
    if (!_useFile) {
        const SecretServiceAnswer answer = co_await _service->read(name);
        if (answer.status == SecretServiceAnswer::Status::ok ||
            answer.status == SecretServiceAnswer::Status::notFound) {
            // What the file holds was stored while the service could not take it, so it is newer than
            // the service's copy: it moves into the service.
            const std::optional<ordered_json> parked = _file->entry(name);
            if (!parked) {
                if (answer.status == SecretServiceAnswer::Status::ok)
                    co_return answer.value;
                co_return std::nullopt;
            }
            if (const std::optional<QString> secret = secretOf(parked)) {
                co_await writeToService(name, *secret);
                co_return secret;
            }
            co_await removeFromService(name);
            co_return std::nullopt;
        }
        fallBackToFile(answer);
    }
    co_return secretOf(_file->entry(name));
}

QCoro::Task<bool> SecureStoragePlugin::write(const QString &name, const QString &secret) {
    QPointer<SecureStoragePlugin> self(this);
    co_await lookForService();
    if (!self)
        co_return false;
    if (!_useFile)
        co_return co_await writeToService(name, secret);
    co_return _file->setEntry(name, secret.toStdString());
}

QCoro::Task<bool> SecureStoragePlugin::remove(const QString &name) {
    QPointer<SecureStoragePlugin> self(this);
    co_await lookForService();
    if (!self)
        co_return false;
    if (!_useFile)
        co_return co_await removeFromService(name);
    // A service of another run may still hold a copy: the mark makes the removal reach it then.
    co_return _file->setEntry(name, nullptr);
}
