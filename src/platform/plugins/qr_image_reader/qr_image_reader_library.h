#pragma once

#include <QByteArray>
#include <QString>

// The library that reads QR codes out of pictures and draws them with ZXing, beside the program and loaded by the
// first use: linking ZXing cost every start a millisecond before the first screen, and only a picked picture or a
// page that shows a code needs it.
namespace QrImageReaderLibrary {
inline constexpr const char *kLibraryName = "libqy_qr_image_reader.so";
inline constexpr const char *kReadSymbol = "qy_read_qr_code";
inline constexpr const char *kWriteSymbol = "qy_write_qr_code";

// How the picture's four bytes per pixel are taken: as R, G, B and an unused byte, as B, G, R and one, or as one and
// R, G, B.
enum class ByteOrder : int { rgbx = 0, bgrx = 1, xrgb = 2 };

// The exported entry: reads a QR code out of the picture's bytes (width × height pixels of 4 bytes, rows
// bytesPerLine apart). 1 with its text when one is found, 0 when none is, -1 with why when the reader failed.
using ReadFunction = int (*)(const unsigned char *bytes, int width, int height, int bytesPerLine, ByteOrder order,
                             QString *text, QString *error);

// The exported entry that draws: the QR code of the UTF-8 text at error-correction level L, the smallest version
// that holds it, without a quiet zone. 1 with the side in modules and side × side bytes, row by row (1 dark, 0
// light); -1 with why when the text cannot be encoded (too long for any version) or the writer failed.
using WriteFunction = int (*)(const QByteArray *utf8, int *side, QByteArray *modules, QString *error);
} // namespace QrImageReaderLibrary
