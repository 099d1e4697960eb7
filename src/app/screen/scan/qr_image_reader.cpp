/*
 * Loads the QR library on demand and reads codes from pictures through it. A picture first goes
 * through prepare, which gives it the one size and pixel format used here, and then through read,
 * once for each channel order the caller wants to try. librarySymbol holds the one loaded library
 * for the process and is also the way other code gets at its entries.
 */
#include "screen/scan/qr_image_reader.h"

#include "plugins/qr_image_reader/qr_image_reader_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <memory>
#include <stdexcept>

QString toString(ChannelOrder order) {
    switch (order) {
    case ChannelOrder::rgba:
        return QStringLiteral("RGBA");
    case ChannelOrder::bgra:
        return QStringLiteral("BGRA");
    case ChannelOrder::argb:
        return QStringLiteral("ARGB");
    }
    // Reached only by a value outside the enumerators; the function has to return something for
    // it.
    return QStringLiteral("RGBA");
}

QImage QrImageReader::prepare(const QImage &picture) {
    // Nearest neighbour: blending keeps module edges soft, and a code of low contrast (red on blue, read as
    // BGRA) then no longer binarises.
    return picture.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGBA8888);
}

QFunctionPointer QrImageReader::librarySymbol(const char *name) {
    static QLibrary *library = nullptr;
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(QrImageReaderLibrary::kLibraryName));
    if (!library) {
        // The unique_ptr frees a library object that failed to load, and the static pointer stays
        // null, so the next call starts over. Only after a successful load is ownership given up,
        // and from then on the object is never deleted.
        auto loading = std::make_unique<QLibrary>(path);
        if (!loading->load())
            throw std::runtime_error(
                QStringLiteral("cannot load %1: %2").arg(path, loading->errorString()).toStdString());
        library = loading.release();
    }
    const QFunctionPointer function = library->resolve(name);
    if (!function)
        throw std::runtime_error(QStringLiteral("%1 has no %2").arg(path, QLatin1String(name)).toStdString());
    return function;
}

namespace {
// Resolved once; a failed load is tried again by the next read.
QrImageReaderLibrary::ReadFunction readFunction() {
    static QrImageReaderLibrary::ReadFunction function = nullptr;
    if (!function)
        function = reinterpret_cast<QrImageReaderLibrary::ReadFunction>(
            QrImageReader::librarySymbol(QrImageReaderLibrary::kReadSymbol));
    return function;
}
} // namespace

std::optional<QString> QrImageReader::read(const QImage &prepared, ChannelOrder order) {
    // The bytes are handed over raw, four to a pixel, so another format would be misread without
    // notice. This throws invalid_argument, which is not a runtime_error; prepare must come first.
    if (prepared.format() != QImage::Format_RGBA8888)
        throw std::invalid_argument("the picture is not prepared");
    using QrImageReaderLibrary::ByteOrder;
    // The pixels are not changed for another order; the library is only told to take the same
    // bytes differently. That makes it cheap to read one prepared picture several times.
    const ByteOrder bytes = order == ChannelOrder::bgra   ? ByteOrder::bgrx
                            : order == ChannelOrder::argb ? ByteOrder::xrgb
                                                          : ByteOrder::rgbx;
    QString text;
    QString error;
    const int found = readFunction()(prepared.constBits(), prepared.width(), prepared.height(),
                                     int(prepared.bytesPerLine()), bytes, &text, &error);
    // A negative value is a failure with its reason in error, 0 means no code was found, and
    // anything above 0 means text is filled.
    if (found < 0)
        throw std::runtime_error("the QR reader failed: " + error.toStdString());
    if (found == 0)
        return std::nullopt;
    return text;
}
