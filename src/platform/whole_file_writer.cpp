#include "whole_file_writer.h"

#include <QSaveFile>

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

} // namespace qy
