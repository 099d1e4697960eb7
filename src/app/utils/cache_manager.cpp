#include "utils/cache_manager.h"

#include "interfaces/standard_directories.h"
#include "plugin_registry.h"
#include "service/app_file_paths.h"
#include "utils/log_utils.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <stdexcept>

namespace {
CacheManager::FileRemover &fileRemover() {
    static CacheManager::FileRemover remover;
    return remover;
}

bool removeEntry(const QString &path) {
    return fileRemover() ? fileRemover()(path) : QFile::remove(path);
}

// Depth first; throws on the first entry that cannot be removed, which ends the work on this folder.
void emptyFolder(const QString &folder) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isSymLink() || entry.isFile()) {
            if (!removeEntry(path))
                throw std::runtime_error("cannot delete " + path.toStdString());
        } else if (entry.isDir()) {
            emptyFolder(path);
        }
        // Anything else (a socket, a pipe) is left alone.
    }
}

// On a worker thread: a large cache must not freeze the progress dialog shown meanwhile.
QCoro::Task<> emptyFolderSilently(QString folder) {
    // Named, not temporaries inside the co_await expression: GCC 12 may destroy those twice.
    QFuture<void> work = QtConcurrent::run([folder] {
        try {
            if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink())
                emptyFolder(folder);
        } catch (const std::exception &) {
            // Silently: the next folder is still emptied.
        }
    });
    co_await work;
}
} // namespace

void CacheManager::setFileRemoverForTests(FileRemover remover) {
    fileRemover() = std::move(remover);
}

QCoro::Task<> CacheManager::clearApplicationCache() {
    std::exception_ptr error;
    try {
        IStandardDirectories &directories = PluginRegistry::global().get<IStandardDirectories>();
        const QString documents = AppFilePaths::privateDocuments();
        const QString temporary = directories.temporaryPath();
        // The app's own cache folder holds what grows without bound otherwise: the picture disk cache and the
        // compressed copies of picked pictures.
        const QString cache = directories.cachePath();
        for (const QString &folder : {documents, temporary, cache})
            co_await emptyFolderSilently(folder);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        debugPrint(QStringLiteral("清理应用缓存失败: ") + LogUtils::errorText(error));
}
