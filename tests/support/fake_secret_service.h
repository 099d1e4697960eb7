#pragma once

#include "one_shot.h"
#include "plugins/secure_storage/secure_storage_plugin.h"

#include <QMap>

#include <memory>

// A desktop secret service in memory, for the secret store plugin to talk to: one that works, or
// one that is there but refuses every request (a locked keyring, denied access), which a headless
// machine cannot produce on demand. The state is shared, so a test keeps a handle on it after the
// plugin has taken the client, and hands it to the plugin of the next "run".
struct FakeSecretServiceState {
    QMap<QString, QString> secrets;
    bool refusing = false;
    QString refusal = QStringLiteral("access to the keyring was denied");
    int requests = 0;
    // While set, a read waits until it is resolved: a service slow to answer (one read at a time).
    std::shared_ptr<OneShot<>> slowRead;
};

class FakeSecretService : public SecretServiceClient {
public:
    explicit FakeSecretService(std::shared_ptr<FakeSecretServiceState> state) : _state(std::move(state)) {}

    QCoro::Task<SecretServiceAnswer> read(QString name) override {
        if (const std::shared_ptr<OneShot<>> slow = _state->slowRead)
            co_await *slow;
        SecretServiceAnswer answer = check();
        if (answer.status == SecretServiceAnswer::Status::ok) {
            if (_state->secrets.contains(name))
                answer.value = _state->secrets.value(name);
            else
                answer.status = SecretServiceAnswer::Status::notFound;
        }
        co_return answer;
    }
    QCoro::Task<SecretServiceAnswer> write(QString name, QString secret) override {
        SecretServiceAnswer answer = check();
        if (answer.status == SecretServiceAnswer::Status::ok)
            _state->secrets.insert(name, secret);
        co_return answer;
    }
    QCoro::Task<SecretServiceAnswer> remove(QString name) override {
        SecretServiceAnswer answer = check();
        if (answer.status == SecretServiceAnswer::Status::ok && _state->secrets.remove(name) == 0)
            answer.status = SecretServiceAnswer::Status::notFound;
        co_return answer;
    }

    // A secret store plugin over a service with this state.
    static std::unique_ptr<SecureStoragePlugin> plugin(std::shared_ptr<FakeSecretServiceState> state,
                                                       const QString &fallbackFile = QString()) {
        return std::make_unique<SecureStoragePlugin>(std::make_unique<FakeSecretService>(std::move(state)),
                                                     fallbackFile);
    }

private:
    SecretServiceAnswer check() {
        ++_state->requests;
        SecretServiceAnswer answer;
        answer.status = _state->refusing ? SecretServiceAnswer::Status::refused : SecretServiceAnswer::Status::ok;
        if (_state->refusing)
            answer.error = _state->refusal;
        return answer;
    }

    std::shared_ptr<FakeSecretServiceState> _state;
};
