#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <optional>

// The channel orders a picked picture is read in, one after the other: a code printed in colours
// can be dark in one order and light in another.
enum class ChannelOrder { rgba, bgra, argb };
QString toString(ChannelOrder order);

// Reads QR codes out of pictures with ZXing, in a library of its own that the first read loads.
class QrImageReader {
public:
    static constexpr int kSide = 512;

    // The picture as the reader takes it: exactly 512 × 512, RGBA bytes.
    static QImage prepare(const QImage &picture);
    // The text of a QR code found when the prepared picture's bytes are taken in the given order; nothing
    // when none is found. Throws std::runtime_error when the reader fails or its library cannot be loaded.
    static std::optional<QString> read(const QImage &prepared, ChannelOrder order);

    // An entry of the QR library, which the first call loads beside the program; it stays loaded for the life of
    // the process. Throws std::runtime_error when the library cannot be loaded (the next call tries again) or lacks
    // the entry.
    static QFunctionPointer librarySymbol(const char *name);
};
