#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class IPreferencesStore;
class ISecretStore;

// The application's access to the preferences store. One instance for the process; until
// getInstance() has opened the store, reads give the defaults and writes do nothing.
// The "token" key reads and writes like any other text, but its value lives in the secret
// store, read once when the store opens; it never reaches the preferences file.
class UserData : public QObject {
    Q_OBJECT
public:
    // Opens the store on the first call; every call completes with the same instance.
    static QCoro::Task<UserData *> getInstance();
    // The instance, without waiting (defaults until the store is open).
    static UserData &instance();
    // The opened platform store, for services that share its key space; null until open.
    static IPreferencesStore *store();

    bool isOpen() const { return _store != nullptr; }

    QString getStringValue(const QString &key) const;
    QCoro::Task<> setStringValue(const QString &key, const QString &value);
    QCoro::Task<bool> setStringValueChecked(const QString &key, const QString &value);
    QCoro::Task<std::optional<bool>> getBoolValue(const QString &key) const;
    QCoro::Task<std::optional<bool>> setBoolValue(const QString &key, bool value);
    qint64 getIntValue(const QString &key, qint64 defValue = 0) const;
    // Starts the write and completes at once; reads see the value immediately.
    QCoro::Task<> setIntValue(const QString &key, qint64 value);
    // Removes every stored key that is not in keep.
    QCoro::Task<> removerPreferencesAllKey(const QSet<QString> &keep);

    // Forgets the opened store (tests open a fresh store per case).
    static void resetForTests();

signals:
    void openFinished();

private:
    UserData() = default;
    QCoro::Task<> open();
    QCoro::Task<bool> writeToken(const QString &value);

    IPreferencesStore *_store = nullptr;
    ISecretStore *_secrets = nullptr;
    QString _token;
    bool _opening = false;
};
