#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

class PreferencesStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A persistent key/value store of texts, booleans and integers. It keeps an in-memory copy:
// reads are immediate and a write is visible to reads at once, before it is persisted. The
// write operations complete with true once the value is on disk, false when persisting failed.
class IPreferencesStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IPreferencesStore() override;

    // Loads the stored values once; later calls do nothing. A store whose stored form is damaged
    // or out of reach opens empty or in memory rather than failing; PreferencesStoreError is
    // for stores that cannot open at all.
    virtual QCoro::Task<> load() = 0;
    virtual bool isLoaded() const = 0;

    virtual QStringList keys() const = 0; // in the store's order
    virtual bool contains(const QString &key) const = 0;
    // A value of another type than asked for reads as absent.
    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual std::optional<qint64> getInt(const QString &key) const = 0;

    virtual QCoro::Task<bool> setString(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<bool> setBool(const QString &key, bool value) = 0;
    virtual QCoro::Task<bool> setInt(const QString &key, qint64 value) = 0;
    virtual QCoro::Task<bool> remove(const QString &key) = 0;
    // Removes the keys together: one write persists the store without any of them, so what is on disk has lost
    // either all of them or none.
    virtual QCoro::Task<bool> removeAll(const QStringList &keys) = 0;
};
