/*
 * Builds each path from a base folder named by the standard-directories plugin and makes sure the
 * folder exists before handing the path out. The private folders nest through privateRoot(), so
 * asking for one of them first creates and checks the root. No path is cached, so a folder that
 * was removed while the application runs is made again on the next request.
 */
#include "service/app_file_paths.h"

#include "interfaces/standard_directories.h"
#include "plugin_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {
QString ensureFolder(const QString &path) {
    // A folder that is already there is returned with its permissions as they are.
    if (QFileInfo(path).isDir())
        return path;
    // Owner-only, like every folder the application makes for its own data.
    if (!QDir().mkpath(path) && !QFileInfo(path).isDir())
        throw std::runtime_error("cannot create directory " + path.toStdString());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
} // namespace

QString AppFilePaths::privateRoot() {
    const QString support = PluginRegistry::global().get<IStandardDirectories>().applicationSupportPath();
    return ensureFolder(support + QStringLiteral("/kwim-private"));
}

QString AppFilePaths::privateDocuments() {
    return ensureFolder(privateRoot() + QStringLiteral("/documents"));
}

QString AppFilePaths::transferJournals() {
    return ensureFolder(privateRoot() + QStringLiteral("/download-transfers"));
}

QString AppFilePaths::applicationDocuments() {
    const QString path =
        PluginRegistry::global().get<IStandardDirectories>().documentsPath() + QStringLiteral("/青屿听坊");
    // Among the user's documents: the folder keeps the system's usual mode.
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path) && !QFileInfo(path).isDir())
        throw std::runtime_error("cannot create directory " + path.toStdString());
    return path;
}
