#pragma once
// Files that a person may pick as a picture and that a careless reader cannot cope with: a sparse file that claims
// a gigabyte, a link to an endless device, a named pipe nobody writes to, a header that announces a giant.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The CRC of a PNG chunk (over its type and data).
inline quint32 pngChunkCrc(const QByteArray &typeAndData) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : typeAndData) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// One PNG chunk: length, type, data and CRC.
inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data) {
    char length[4];
    qToBigEndian(quint32(data.size()), length);
    char crc[4];
    qToBigEndian(pngChunkCrc(type + data), crc);
    return QByteArray(length, 4) + type + data + QByteArray(crc, 4);
}

// A PNG whose header announces width × height pixels of 8-bit RGBA, with no picture data after it.
inline QByteArray pngHeaderAnnouncing(quint32 width, quint32 height) {
    char numbers[8];
    qToBigEndian(width, numbers);
    qToBigEndian(height, numbers + 4);
    // 8 bits, RGBA, deflate, adaptive filter, no interlace.
    const QByteArray header = QByteArray(numbers, 8) + QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", QByteArray()) +
           pngChunk("IEND", QByteArray());
}

// Writes prefix and then leaves a hole up to size bytes: the file claims size bytes and takes almost no disk.
inline bool writeSparseFile(const QString &path, const QByteArray &prefix, qint64 size) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(prefix) == prefix.size() &&
           file.resize(size);
}

// A named pipe for as long as it lives. Going, it lets any reader still waiting to open it through (and that reader
// then meets the end at once), so that a reader stuck on it cannot hold the test program past its end.
class NamedPipe {
public:
    explicit NamedPipe(QString path) : _path(std::move(path)) {
        _made = ::mkfifo(QFile::encodeName(_path).constData(), 0600) == 0;
    }
    ~NamedPipe() {
        const QByteArray name = QFile::encodeName(_path);
        // Opening the writing end without waiting succeeds only while a reader waits; closing it ends that reader.
        const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        ::unlink(name.constData());
    }
    NamedPipe(const NamedPipe &) = delete;
    NamedPipe &operator=(const NamedPipe &) = delete;

    bool made() const { return _made; }
    const QString &path() const { return _path; }

private:
    QString _path;
    bool _made = false;
};
