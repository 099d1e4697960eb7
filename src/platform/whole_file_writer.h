#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace qy {

// How writing a file whole went.
struct WholeFileWrite {
    // False when not even the side file could be made (no right to the folder, a folder in the file's place):
    // the location is unusable, not just short of space.
    bool opened = false;
    // Why the file was not replaced; empty when it was.
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Replaces the file at path with bytes, all of them or nothing: the bytes go to a side file that is renamed over
// the old one only once every byte is known to be on disk. On any failure the side file is dropped and the old
// file stays as it was, byte for byte. permissions, when given, are set before the first byte is written.
//
// QSaveFile alone is not enough: its write() only buffers, and in Qt 6.4 commit() still renames the side file
// when flushing that buffer failed, so a full disk would replace a good file with an empty or cut one.
WholeFileWrite writeFileWhole(const QString &path, const QByteArray &bytes,
                              std::optional<QFile::Permissions> permissions = std::nullopt);

// Removes the side files that writes of the file at path left behind when their process was killed mid-write. Where
// the file system has unnamed temporary files a killed write leaves nothing; elsewhere its side file stays, named
// like the file plus a dot and six random letters or digits, holding whatever was being written (an old token, say).
// For the owner of the file, when it opens the file: no write of its own is under way then. Gives how many went.
int removeLeftSideFiles(const QString &path);

} // namespace qy
