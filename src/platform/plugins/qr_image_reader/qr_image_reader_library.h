#pragma once

#include <QString>

// The library that reads QR codes out of pictures with ZXing, beside the program and loaded by the first picture
// read: linking ZXing cost every start a millisecond before the first screen, and only a picked picture needs it.
namespace QrImageReaderLibrary {
inline constexpr const char *kLibraryName = "libqy_qr_image_reader.so";
inline constexpr const char *kReadSymbol = "qy_read_qr_code";

// How the picture's four bytes per pixel are taken: as R, G, B and an unused byte, as B, G, R and one, or as one and
// R, G, B.
enum class ByteOrder : int { rgbx = 0, bgrx = 1, xrgb = 2 };

// The exported entry: reads a QR code out of the picture's bytes (width × height pixels of 4 bytes, rows
// bytesPerLine apart). 1 with its text when one is found, 0 when none is, -1 with why when the reader failed.
using ReadFunction = int (*)(const unsigned char *bytes, int width, int height, int bytesPerLine, ByteOrder order,
                             QString *text, QString *error);
} // namespace QrImageReaderLibrary
