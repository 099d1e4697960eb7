#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The modules of a QR code: side × side, row by row, 1 for a dark module.
struct QrCodeModules {
    int side = 0;
    QByteArray modules;

    bool isDark(int x, int y) const { return modules.at(qsizetype(y) * side + x) != 0; }
};

// Draws QR codes with ZXing, in the QR library that the first use loads (the same library as the reader's).
class QrCodeWriter {
public:
    // The code of the text as UTF-8, error-correction level L, the smallest version that holds it, no quiet zone.
    // Nothing when the text cannot be encoded (too long for any version) or the library cannot be loaded; the
    // reason goes to the debug output.
    static std::optional<QrCodeModules> encode(const QString &text);
};
