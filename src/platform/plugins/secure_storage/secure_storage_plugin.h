#pragma once

#include "interfaces/secret_store.h"

#include <nlohmann/json.hpp>

// Secrets in the desktop secret service (QtKeychain). Where no secret service answers (headless
// machines, CI), they go to a file readable only by the owner, in an owner-only folder of the
// application's private data.
class SecureStoragePlugin : public ISecretStore {
    Q_OBJECT
public:
    enum class Backend { automatic, fileOnly };

    // An empty fallback path means "kwim-private/secrets.json" in the application-support folder.
    explicit SecureStoragePlugin(Backend backend = Backend::automatic, const QString &fallbackFile = QString(),
                                 QObject *parent = nullptr);

    QString fallbackFile() const { return _fallbackFile; }
    bool usingFallbackFile() const { return _useFile; }

    QCoro::Task<std::optional<QString>> read(const QString &name) override;
    QCoro::Task<bool> write(const QString &name, const QString &secret) override;
    QCoro::Task<bool> remove(const QString &name) override;

private:
    enum class Op { read, write, remove };
    struct KeychainResult {
        bool backendMissing = false;
        bool ok = false;
        bool notFound = false;
        QString value;
        QString error;
    };
    QCoro::Task<KeychainResult> runKeychain(Op op, QString name, QString secret);

    nlohmann::json readFile() const;
    bool writeFile(const nlohmann::json &secrets) const;

    QString _fallbackFile;
    bool _useFile = false;
};
