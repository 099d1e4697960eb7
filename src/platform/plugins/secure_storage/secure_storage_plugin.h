#pragma once

#include "interfaces/secret_store.h"

#include <memory>

// What the desktop secret service answered to one request.
struct SecretServiceAnswer {
    enum class Status {
        ok,
        notFound,
        // No secret service here at all (no backend): the owner-only file is the store.
        noService,
        // A service is there but said no: a locked keyring, denied access, an error, no answer in time.
        refused,
    };
    Status status = Status::noService;
    QString value; // a read's secret
    QString error; // why it refused; never holds a secret
};

// The desktop secret service as the plugin talks to it. The real one goes through QtKeychain;
// tests stand in a service that refuses, which a headless machine cannot produce on demand.
class SecretServiceClient {
public:
    virtual ~SecretServiceClient() = default;
    virtual QCoro::Task<SecretServiceAnswer> read(QString name) = 0;
    virtual QCoro::Task<SecretServiceAnswer> write(QString name, QString secret) = 0;
    virtual QCoro::Task<SecretServiceAnswer> remove(QString name) = 0;
};

class OwnerOnlySecretFile;

// Secrets in the desktop secret service (QtKeychain). Where no secret service runs (headless
// machines, CI), they go to a file readable only by the owner, in an owner-only folder of the
// application's private data.
//
// The service is looked for by the first request, once the first screen is up (FirstScreenGate): connecting
// to the session bus may start one (X11's autolaunch) and the question blocks until the bus answers, so it
// is asked on a pool thread; a bus that gives no answer in time counts as a service that refuses.
//
// A service that is there but refuses does not cost the secret: for the rest of the run the
// secrets go to the owner-only file, with one log line. A secret found in that file while the
// service works was written while it could not take it, so it is the newer copy: it moves into
// the service and out of the file. A file that does not decode is moved aside and the file store
// starts empty; a file or folder that cannot be read or written leaves secrets in memory for the
// run, and writes to it complete with false. A side file that a write killed midway left next to
// the file (an old secret in it) is removed when the file is first read. Log lines (category
// "qy.storage") never hold a secret.
class SecureStoragePlugin : public ISecretStore {
    Q_OBJECT
public:
    enum class Backend { automatic, fileOnly };

    // An empty fallback path means "kwim-private/secrets.json" in the application-support folder.
    explicit SecureStoragePlugin(Backend backend = Backend::automatic, const QString &fallbackFile = QString(),
                                 QObject *parent = nullptr);
    // Talks to the given service instead of the desktop's.
    explicit SecureStoragePlugin(std::unique_ptr<SecretServiceClient> service, const QString &fallbackFile = QString(),
                                 QObject *parent = nullptr);
    ~SecureStoragePlugin() override;

    QString fallbackFile() const { return _fallbackFile; }
    // Whether secrets go to the owner-only file. Before the first request has looked for the service, this looks
    // now and waits for the bus.
    bool usingFallbackFile();

    QCoro::Task<std::optional<QString>> read(const QString &name) override;
    QCoro::Task<bool> write(const QString &name, const QString &secret) override;
    QCoro::Task<bool> remove(const QString &name) override;

signals:
    void serviceLookedFor(QPrivateSignal);

private:
    // Completes once it is known whether the desktop's secret service takes the secrets.
    QCoro::Task<> lookForService();
    void takeService(std::optional<bool> reachable);
    QCoro::Task<bool> writeToService(const QString &name, const QString &secret);
    QCoro::Task<bool> removeFromService(const QString &name);
    void fallBackToFile(const SecretServiceAnswer &answer);

    QString _fallbackFile;
    std::unique_ptr<SecretServiceClient> _service;
    std::unique_ptr<OwnerOnlySecretFile> _file;
    bool _useFile = false;
    bool _serviceKnown = false;
    bool _lookingForService = false;
    bool _refusalLogged = false;
};
