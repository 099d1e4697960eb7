/*
 * Replaces a file through QSaveFile's side file, renaming it only after the flush and size checks
 * pass, and clears side files left by killed writes. The two functions are tied by a naming rule:
 * the clean-up relies on the file's name, a dot and six characters. Run during a write to the same
 * path, it could delete that write's side file.
 */
#include "whole_file_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace qy {

WholeFileWrite writeFileWhole(const QString &path, const QByteArray &bytes,
                              std::optional<QFile::Permissions> permissions) {
    WholeFileWrite result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    result.opened = true;
    if (permissions)
        file.setPermissions(*permissions);
    const bool written = file.write(bytes) == bytes.size();
    // The flush is where a full disk shows: write() above may only have filled Qt's buffer.
    const bool flushed = written && file.flush();
    // A short write leaves flushed false as well, so it ends here and the old file stays.
    if (!flushed || file.error() != QFileDevice::NoError || file.size() != bytes.size()) {
        result.error = file.error() != QFileDevice::NoError
                           ? file.errorString()
                           : QStringLiteral("only %1 of %2 bytes reached the disk").arg(file.size()).arg(bytes.size());
        file.cancelWriting();
        return result;
    }
    if (!file.commit())
        result.error = file.errorString();
    return result;
}

int removeLeftSideFiles(const QString &path) {
    const QFileInfo file(path);
    const QString prefix = file.fileName() + QLatin1Char('.');
    constexpr qsizetype kRandomPart = 6;
    QDir folder = file.absoluteDir();
    // System: a side file that is a dangling link is listed too.
    const QStringList candidates =
        folder.entryList({prefix + QString(kRandomPart, QLatin1Char('?'))}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString &name : candidates) {
        const QStringView random = QStringView(name).sliced(prefix.size());
        // The wildcard accepts any six characters, so they are checked again: for "token.json",
        // "token.json.aB3x9Z" goes, while "token.json.bak-01" stays because of its dash.
        const bool sideFileName = random.size() == kRandomPart &&
                                  std::all_of(random.begin(), random.end(),
                                              [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); });
        if (sideFileName && folder.remove(name))
            ++removed;
    }
    return removed;
}

} // namespace qy
