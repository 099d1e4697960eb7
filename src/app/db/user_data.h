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
// store; it never reaches the preferences file. The opening starts reading it and does not wait
// for it: the secret service may be slow to answer, or be started by the session bus only then,
// and the first screen does not need it. Until it has been read the token reads as empty;
// whatever needs the stored token (the requests of the app) waits for tokenRead() first.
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
    // Whether the token is still being read from the secret store.
    bool isReadingToken() const { return _readingToken; }
    // Completes once the stored token has been read; at once when no read is under way.
    QCoro::Task<> tokenRead();

    QString getStringValue(const QString &key) const;
    QCoro::Task<> setStringValue(const QString &key, const QString &value);
    QCoro::Task<bool> setStringValueChecked(const QString &key, const QString &value);
    QCoro::Task<std::optional<bool>> getBoolValue(const QString &key) const;
    QCoro::Task<std::optional<bool>> setBoolValue(const QString &key, bool value);
    qint64 getIntValue(const QString &key, qint64 defValue = 0) const;
    // Starts the write and completes at once; reads see the value immediately.
    QCoro::Task<> setIntValue(const QString &key, qint64 value);
    // Completes once the value is persisted: false when the store refused it (and when no store is open); a
    // store that breaks throws.
    QCoro::Task<bool> setIntValueChecked(const QString &key, qint64 value);
    // Removes every stored key that is not in keep: from the preferences file in one write, then the token from
    // the secret store. Throws PreferencesStoreError when that write did not reach the disk; the token is then left
    // where it is. The set is taken by value: the removals outlive the caller's expression.
    QCoro::Task<> removerPreferencesAllKey(QSet<QString> keep);

    // Forgets the opened store (tests open a fresh store per case).
    static void resetForTests();

signals:
    void openFinished();
    void tokenReadFinished();

private:
    UserData() = default;
    QCoro::Task<> open();
    QCoro::Task<> readToken(quint64 generation);
    QCoro::Task<bool> writeToken(const QString &value);

    IPreferencesStore *_store = nullptr;
    ISecretStore *_secrets = nullptr;
    QString _token;
    bool _opening = false;
    bool _readingToken = false;
    // Counts the openings: a read of an earlier one (before a reset in tests) changes nothing.
    quint64 _openGeneration = 0;
};
