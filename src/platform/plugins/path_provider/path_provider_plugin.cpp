#include "path_provider_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>
#include <unistd.h>

namespace {
QString ensureDir(const QString &path) {
    if (path.isEmpty() || !QDir().mkpath(path))
        throw std::runtime_error("cannot create directory " + path.toStdString());
    return path;
}
} // namespace

QString PathProviderPlugin::documentsPath() {
    return ensureDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString PathProviderPlugin::applicationSupportPath() {
    return ensureDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString PathProviderPlugin::cachePath() {
    return ensureDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
}

QString PathProviderPlugin::temporaryPath() {
    const QString name = QStringLiteral("%1-%2")
                             .arg(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("qingyu")
                                                                                : QCoreApplication::applicationName())
                             .arg(uint(::getuid()));
    const QString path = QDir(QDir::tempPath()).filePath(name);
    QDir().mkpath(path);
    const QFileInfo info(path);
    // The system temporary folder is shared: a folder of that name made by someone else is not ours.
    if (!info.isDir() || info.isSymLink() || info.ownerId() != ::getuid())
        throw std::runtime_error("temporary folder " + path.toStdString() + " is not owned by this user");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
