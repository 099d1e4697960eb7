/*
 * Turns a text into the modules of a QR code by calling the write entry of the QR library, which
 * QrImageReader loads and looks up. Both ways to fail, a thrown load error and a refused text, end
 * as a debug line and an empty result, so callers need to check only the optional.
 */
#include "screen/scan/qr_code_writer.h"

#include "plugins/qr_image_reader/qr_image_reader_library.h"
#include "screen/scan/qr_image_reader.h"
#include "utils/log_utils.h"

#include <exception>

std::optional<QrCodeModules> QrCodeWriter::encode(const QString &text) {
    try {
        // The cast must match the signature the library exports, as the compiler cannot check it.
        // The lookup throws when the library or the entry is absent, so it has to stay inside the
        // try.
        const auto write = reinterpret_cast<QrImageReaderLibrary::WriteFunction>(
            QrImageReader::librarySymbol(QrImageReaderLibrary::kWriteSymbol));
        const QByteArray utf8 = text.toUtf8();
        QrCodeModules code;
        QString error;
        // Only 1 means success; with other values error holds the reason and code is dropped.
        if (write(&utf8, &code.side, &code.modules, &error) != 1) {
            debugPrint(QStringLiteral("QR code not drawn: ") + error);
            return std::nullopt;
        }
        return code;
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("QR code not drawn: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}
