#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

// Secrets (the bearer token) kept outside the preferences file.
class ISecretStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ISecretStore() override;

    // Absent when nothing is stored; throws std::runtime_error when the store cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(const QString &name) = 0;
    virtual QCoro::Task<bool> write(const QString &name, const QString &secret) = 0;
    virtual QCoro::Task<bool> remove(const QString &name) = 0;
};
