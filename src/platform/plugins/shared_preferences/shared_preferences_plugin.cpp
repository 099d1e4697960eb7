#include "shared_preferences_plugin.h"

#include "plugins/private_files.h"
#include "whole_file_writer.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

using qy::ordered_json;

namespace {
std::string utf8(const QString &text) {
    return text.toStdString();
}

QString defaultPath() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(QStringLiteral("preferences.json"));
}
} // namespace

SharedPreferencesPlugin::SharedPreferencesPlugin(const QString &filePath, QObject *parent)
    : IPreferencesStore(parent), _filePath(filePath.isEmpty() ? defaultPath() : filePath) {}

QCoro::Task<> SharedPreferencesPlugin::load() {
    loadNow();
    co_return;
}

void SharedPreferencesPlugin::keepInMemoryOnly(const QString &reason) {
    _memoryOnly = true;
    qCWarning(qy::storageLog, "preferences file \"%s\" cannot be read or written (%s): settings will not be kept",
              qPrintable(QDir::toNativeSeparators(_filePath)), qPrintable(reason));
}

// A damaged or unusable file must not lock the user out: it costs the stored settings (which
// stay on disk for recovery), never the start of the app.
void SharedPreferencesPlugin::loadNow() {
    if (_loaded)
        return;
    _loaded = true;
    const QString folder = QFileInfo(_filePath).absolutePath();
    if (!qy::makePrivateFolder(folder))
        return keepInMemoryOnly(QStringLiteral("its folder cannot be created"));
    // A write killed midway may have left its side file, a copy of settings (the old profile) no one would remove.
    qy::removeLeftSideFiles(_filePath);
    const QFileInfo info(_filePath);
    if (!info.exists() && !info.isSymLink()) {
        if (!QFileInfo(folder).isWritable())
            keepInMemoryOnly(QStringLiteral("its folder is not writable"));
        return;
    }
    if (const QString unusable =
            qy::readStoredObject(_filePath, "preferences file", "starting with empty settings", &_values);
        !unusable.isEmpty())
        return keepInMemoryOnly(unusable);
    if (!QFileInfo::exists(_filePath))
        return; // it was damaged and moved aside: a new file is written on the first change
    // Written by an older build or by hand with the default mode: settings include the user's
    // identity, so nobody else may read them.
    qy::restrictToOwner(_filePath);
    if (!QFileInfo(_filePath).isWritable() || !QFileInfo(folder).isWritable())
        keepInMemoryOnly(QStringLiteral("it is read-only"));
}

QStringList SharedPreferencesPlugin::keys() const {
    QStringList result;
    for (const auto &item : _values.items())
        result << QString::fromStdString(item.key());
    return result;
}

const ordered_json *SharedPreferencesPlugin::find(const QString &key) const {
    const auto it = _values.find(utf8(key));
    return it == _values.end() ? nullptr : &*it;
}

bool SharedPreferencesPlugin::contains(const QString &key) const {
    return find(key) != nullptr;
}

std::optional<QString> SharedPreferencesPlugin::getString(const QString &key) const {
    const auto *value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> SharedPreferencesPlugin::getBool(const QString &key) const {
    const auto *value = find(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<qint64> SharedPreferencesPlugin::getInt(const QString &key) const {
    const auto *value = find(key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<qint64>();
}

QCoro::Task<bool> SharedPreferencesPlugin::setString(const QString &key, const QString &value) {
    _values[utf8(key)] = utf8(value);
    return persistSoon();
}

QCoro::Task<bool> SharedPreferencesPlugin::setBool(const QString &key, bool value) {
    _values[utf8(key)] = value;
    return persistSoon();
}

QCoro::Task<bool> SharedPreferencesPlugin::setInt(const QString &key, qint64 value) {
    _values[utf8(key)] = value;
    return persistSoon();
}

QCoro::Task<bool> SharedPreferencesPlugin::remove(const QString &key) {
    _values.erase(utf8(key));
    return persistSoon();
}

QCoro::Task<bool> SharedPreferencesPlugin::removeAll(const QStringList &keys) {
    for (const QString &key : keys)
        _values.erase(utf8(key));
    return persistSoon();
}

QCoro::Task<bool> SharedPreferencesPlugin::persistSoon() {
    if (_memoryOnly)
        co_return false;
    // Writes of one event-loop turn share one file write.
    if (!_flushScheduled) {
        _flushScheduled = true;
        ++_generation;
        QTimer::singleShot(0, this, &SharedPreferencesPlugin::flush);
    }
    const quint64 target = _generation;
    while (true) {
        const auto [generation, ok] = co_await qCoro(this, &SharedPreferencesPlugin::flushed);
        if (generation >= target)
            co_return ok;
    }
}

void SharedPreferencesPlugin::flush() {
    _flushScheduled = false;
    QString error;
    const bool ok = writeFile(&error);
    // One line while the same trouble lasts (a full disk fails every write until space is freed); the values
    // stay in memory and each later change tries the whole file again.
    if (ok)
        _lastWriteError.clear();
    else if (error != _lastWriteError) {
        _lastWriteError = error;
        qCWarning(qy::storageLog, "preferences not saved: %s", qPrintable(error));
    }
    emit flushed(_generation, ok);
}

bool SharedPreferencesPlugin::writeFile(QString *error) const {
    if (!qy::makePrivateFolder(QFileInfo(_filePath).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of ") + _filePath;
        return false;
    }
    // Owner-only before the first byte, so no copy of the settings is ever readable by others.
    const std::string text = _values.dump(2);
    const qy::WholeFileWrite written =
        qy::writeFileWhole(_filePath, QByteArray::fromStdString(text), QFile::ReadOwner | QFile::WriteOwner);
    *error = written.error;
    return written.ok();
}
