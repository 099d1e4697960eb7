#pragma once

#include <QString>

#include <cstring>
#include <stdexcept>

// A file operation failed: creating a folder, opening, writing, renaming or deleting a file, or a state on disk
// that forbids going on. path names the file concerned when there is one; osError is errno when the system
// reported one, else 0.
class FileSystemException : public std::runtime_error {
public:
    FileSystemException(const QString &message, const QString &path = QString(), int osError = 0)
        : std::runtime_error(describe(message, path, osError).toStdString()), _message(message), _path(path),
          _osError(osError) {}

    QString message() const { return _message; }
    QString path() const { return _path; }
    int osError() const { return _osError; }

private:
    static QString describe(const QString &message, const QString &path, int osError) {
        QString text = message;
        if (!path.isEmpty())
            text += QStringLiteral(", path = '%1'").arg(path);
        if (osError != 0)
            text += QStringLiteral(" (OS Error: %1, errno = %2)")
                        .arg(QString::fromLocal8Bit(std::strerror(osError)))
                        .arg(osError);
        return text;
    }

    QString _message;
    QString _path;
    int _osError;
};
