#pragma once

#include "interfaces/preferences_store.h"

#include "json/json.h"

// The preferences store as one JSON object in a file (texts, booleans and integers keep their
// JSON types, keys keep their order). Writes change the in-memory copy at once and are persisted
// together on the next turn of the event loop, by writing a new file and renaming it over the
// old one, so a crash mid-write never leaves a torn or empty file. A write that fails (a full
// disk) leaves the old file as it was and the values in memory: it completes with false, logs
// "preferences not saved: " once while the same trouble lasts, and the next change tries again.
// The file and the folders it creates are owner-only.
//
// Loading never fails: a file that does not decode as a store is moved aside (renamed next to
// itself with a time stamp) and the store opens empty; a file or folder that cannot be read or
// written leaves the store in memory for this run, its writes completing with false. Each case
// logs one line to the "qy.storage" category. A side file that a write killed midway left next to
// the file is removed when the store loads.
class SharedPreferencesPlugin : public IPreferencesStore {
    Q_OBJECT
public:
    // An empty path means "preferences.json" in the application-support folder.
    explicit SharedPreferencesPlugin(const QString &filePath = QString(), QObject *parent = nullptr);

    QString filePath() const { return _filePath; }

    QCoro::Task<> load() override;
    bool isLoaded() const override { return _loaded; }

    QStringList keys() const override;
    bool contains(const QString &key) const override;
    std::optional<QString> getString(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;

    QCoro::Task<bool> setString(const QString &key, const QString &value) override;
    QCoro::Task<bool> setBool(const QString &key, bool value) override;
    QCoro::Task<bool> setInt(const QString &key, qint64 value) override;
    QCoro::Task<bool> remove(const QString &key) override;
    QCoro::Task<bool> removeAll(const QStringList &keys) override;

signals:
    void flushed(quint64 generation, bool ok);

private:
    void loadNow();
    void keepInMemoryOnly(const QString &reason);
    QCoro::Task<bool> persistSoon();
    void flush();
    bool writeFile(QString *error) const;
    const qy::ordered_json *find(const QString &key) const;

    QString _filePath;
    qy::ordered_json _values = qy::ordered_json::object();
    bool _loaded = false;
    bool _memoryOnly = false;
    bool _flushScheduled = false;
    QString _lastWriteError;
    quint64 _generation = 0;
};
