#include "path_provider_plugin.h"

#include "plugins/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>
#include <unistd.h>

namespace {
[[noreturn]] void cannotCreate(const QString &path) {
    throw std::runtime_error("cannot create directory " + path.toStdString());
}

// The application's own folders: created owner-only.
QString ensurePrivateDir(const QString &path) {
    if (!qy::makePrivateFolder(path))
        cannotCreate(path);
    return path;
}
} // namespace

QString PathProviderPlugin::documentsPath() {
    // The user's Documents folder is shared with every other program: it keeps the system's mode.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty() || !QDir().mkpath(path))
        cannotCreate(path);
    return path;
}

QString PathProviderPlugin::applicationSupportPath() {
    return ensurePrivateDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString PathProviderPlugin::cachePath() {
    return ensurePrivateDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
}

QString PathProviderPlugin::temporaryPath() {
    const QString name = QStringLiteral("%1-%2")
                             .arg(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("qingyu")
                                                                                : QCoreApplication::applicationName())
                             .arg(uint(::getuid()));
    const QString path = QDir(QDir::tempPath()).filePath(name);
    qy::makePrivateFolder(path);
    const QFileInfo info(path);
    // The system temporary folder is shared: a folder of that name made by someone else is not ours.
    if (!info.isDir() || info.isSymLink() || info.ownerId() != ::getuid())
        throw std::runtime_error("temporary folder " + path.toStdString() + " is not owned by this user");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
