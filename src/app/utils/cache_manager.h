#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

// Empties the app's own cache folders: the private documents folder, the app's temporary folder and
// the app's cache folder (the picture disk cache, the compressed copies of picked pictures). Folders
// stay; a symbolic link is removed as an entry, never followed, so nothing outside the three folders
// is touched.
class CacheManager {
public:
    // Completes when done; never fails.
    static QCoro::Task<> clearApplicationCache();

    // How a file is deleted; tests inject failures with it. An empty function restores QFile::remove.
    using FileRemover = std::function<bool(const QString &path)>;
    static void setFileRemoverForTests(FileRemover remover);
};
