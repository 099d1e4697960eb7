#pragma once

// What the plugins that keep the application's own files share: owner-only folders, decoding a
// stored file and moving a damaged one out of the way, and the category of their log lines.
// Header-only.

#include "json/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

namespace qy {

// Log lines of the storage plugins. The platform layer has no access to the app's log functions;
// its lines go through Qt's logging to stderr.
inline const QLoggingCategory &storageLog() {
    static const QLoggingCategory category("qy.storage");
    return category;
}

// Creates the folder and every missing folder above it owner-only (0700), as the XDG base
// directory rule asks of folders an application creates. Folders that exist keep their mode: the
// user may have chosen it. False when the folder cannot be made (a file in the way, no right to).
inline bool makePrivateFolder(const QString &path) {
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QFileInfo info(clean);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink())
        return false;
    const QString parent = info.absolutePath();
    if (parent != clean && !makePrivateFolder(parent))
        return false;
    if (QDir().mkdir(clean, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return true;
    // Made by someone else in the meantime.
    return QFileInfo(clean).isDir();
}

// Takes every group and other permission away from an existing file; the owner's are kept.
inline bool restrictToOwner(const QString &path) {
    constexpr QFile::Permissions kOwner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    constexpr QFile::Permissions kOthers =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions current = QFile::permissions(path);
    if (!(current & kOthers))
        return true;
    return QFile::setPermissions(path, current & kOwner);
}

// Decodes the bytes of a stored file that must hold one JSON object. Gives why they do not, or
// an empty text. The reasons never quote the bytes: a torn file may still hold a secret (and the
// decoder's own messages may quote what it read).
inline QString decodeStoredObject(const QByteArray &bytes, ordered_json *values) {
    if (bytes.trimmed().isEmpty())
        return QStringLiteral("the file is empty");
    try {
        ordered_json parsed = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
        if (!parsed.is_object())
            return QStringLiteral("the file holds JSON but not a JSON object");
        *values = std::move(parsed);
        return QString();
    } catch (const JsonDecodeError &) {
        return QStringLiteral("the file is not valid JSON");
    }
}

// Renames a file that cannot be used next to itself, with the time it was found
// ("preferences.json.corrupt-20260101T120000Z"), so that it is never lost and can still be
// recovered by hand. Gives the new path, or an empty text when the file could not be moved.
inline QString moveAside(const QString &path) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QStringLiteral(".corrupt-") + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, target) ? target : QString();
}

// Reads a stored file that must hold one JSON object into values. A file that is there but does
// not decode is moved aside, with one log line naming both paths ("<what> ... <startingWith>"),
// and values stay empty. Gives why the file cannot be used at all (not a regular file, cannot be
// read, cannot be moved aside): the caller then keeps its values in memory only. Empty otherwise.
inline QString readStoredObject(const QString &path, const char *what, const char *startingWith, ordered_json *values) {
    if (!QFileInfo(path).isFile())
        return QStringLiteral("it is not a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    file.close();
    ordered_json decoded;
    if (const QString damage = decodeStoredObject(bytes, &decoded); !damage.isEmpty()) {
        const QString aside = moveAside(path);
        if (aside.isEmpty())
            return damage + QStringLiteral(", and it cannot be moved aside");
        qCWarning(storageLog, "%s \"%s\" is damaged (%s): moved it aside to \"%s\", %s", what,
                  qPrintable(QDir::toNativeSeparators(path)), qPrintable(damage),
                  qPrintable(QDir::toNativeSeparators(aside)), startingWith);
        return QString();
    }
    *values = std::move(decoded);
    return QString();
}

} // namespace qy
