#include "service/app_file_paths.h"

#include "interfaces/standard_directories.h"
#include "plugin_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {
QString ensureFolder(const QString &path) {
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
