#include "shared_preferences_plugin.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

void SharedPreferencesPlugin::loadNow() {
    if (_loaded)
        return;
    QFile file(_filePath);
    if (!file.exists()) {
        _loaded = true;
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw PreferencesStoreError("cannot read preferences file " + utf8(_filePath) + ": " +
                                    utf8(file.errorString()));
    const QByteArray bytes = file.readAll();
    ordered_json parsed;
    try {
        parsed = ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const ordered_json::parse_error &e) {
        throw PreferencesStoreError("preferences file " + utf8(_filePath) + " is corrupt: " + e.what());
    }
    if (!parsed.is_object())
        throw PreferencesStoreError("preferences file " + utf8(_filePath) + " is corrupt: not a JSON object");
    _values = std::move(parsed);
    _loaded = true;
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

QCoro::Task<bool> SharedPreferencesPlugin::persistSoon() {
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
    if (!ok)
        qWarning("preferences not saved: %s", qPrintable(error));
    emit flushed(_generation, ok);
}

bool SharedPreferencesPlugin::writeFile(QString *error) const {
    if (!QDir().mkpath(QFileInfo(_filePath).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of ") + _filePath;
        return false;
    }
    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const std::string text = _values.dump(2);
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    QFile::setPermissions(_filePath, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}
