#include "secure_storage_plugin.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace {
const QString kService = QStringLiteral("qingyu-tingfang");
// A secret service that does not answer within this time is treated as absent.
constexpr int kKeychainTimeoutMs = 3000;

// Asking a secret service that is not there can block inside the keychain library, so the
// service must be on the session bus (running or activatable) before it is used.
bool secretServiceReachable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    static const QStringList kNames{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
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
} // namespace

SecureStoragePlugin::SecureStoragePlugin(Backend backend, const QString &fallbackFile, QObject *parent)
    : ISecretStore(parent), _fallbackFile(fallbackFile.isEmpty() ? defaultFallbackFile() : fallbackFile),
      _useFile(backend == Backend::fileOnly || !secretServiceReachable()) {}

QCoro::Task<SecureStoragePlugin::KeychainResult> SecureStoragePlugin::runKeychain(Op op, QString name, QString secret) {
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

    KeychainResult result;
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(kKeychainTimeoutMs));
    if (!finished) {
        result.backendMissing = true;
        co_return result;
    }
    const auto error = job->error();
    result.backendMissing =
        error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented || error == QKeychain::OtherError;
    result.notFound = error == QKeychain::EntryNotFound;
    result.ok = error == QKeychain::NoError;
    result.error = job->errorString();
    if (op == Op::read && result.ok)
        result.value = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
    co_return result;
}

QCoro::Task<std::optional<QString>> SecureStoragePlugin::read(const QString &name) {
    if (!_useFile) {
        const auto result = co_await runKeychain(Op::read, name, QString());
        if (result.ok)
            co_return result.value;
        if (result.notFound)
            co_return std::nullopt;
        if (!result.backendMissing)
            throw std::runtime_error("secret store read failed: " + result.error.toStdString());
        _useFile = true;
    }
    const auto secrets = readFile();
    const auto it = secrets.find(name.toStdString());
    if (it == secrets.end() || !it->is_string())
        co_return std::nullopt;
    co_return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<bool> SecureStoragePlugin::write(const QString &name, const QString &secret) {
    if (!_useFile) {
        const auto result = co_await runKeychain(Op::write, name, secret);
        if (!result.backendMissing)
            co_return result.ok;
        _useFile = true;
    }
    auto secrets = readFile();
    secrets[name.toStdString()] = secret.toStdString();
    co_return writeFile(secrets);
}

QCoro::Task<bool> SecureStoragePlugin::remove(const QString &name) {
    if (!_useFile) {
        const auto result = co_await runKeychain(Op::remove, name, QString());
        if (!result.backendMissing)
            co_return result.ok || result.notFound;
        _useFile = true;
    }
    auto secrets = readFile();
    if (!secrets.contains(name.toStdString()))
        co_return true;
    secrets.erase(name.toStdString());
    co_return writeFile(secrets);
}

nlohmann::json SecureStoragePlugin::readFile() const {
    QFile file(_fallbackFile);
    if (!file.exists())
        return nlohmann::json::object();
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the secret file: " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    auto parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        throw std::runtime_error("the secret file is corrupt");
    return parsed;
}

bool SecureStoragePlugin::writeFile(const nlohmann::json &secrets) const {
    const QString dir = QFileInfo(_fallbackFile).absolutePath();
    if (!QDir().mkpath(dir))
        return false;
    // The folder is owner-only, so the file is never readable by others, not even while it is
    // being replaced.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(_fallbackFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const std::string text = secrets.dump();
    file.write(text.data(), qint64(text.size()));
    if (!file.commit())
        return false;
    return QFile::setPermissions(_fallbackFile, QFile::ReadOwner | QFile::WriteOwner);
}
