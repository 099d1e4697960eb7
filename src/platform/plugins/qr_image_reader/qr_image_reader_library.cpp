// Reads QR codes out of pictures and draws them with ZXing: a library of its own, loaded by the first use.
#include "qr_image_reader_library.h"

// Results as UTF-8 text.
#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <exception>
#include <stdexcept>

using QrImageReaderLibrary::ByteOrder;

extern "C" Q_DECL_EXPORT int qy_read_qr_code(const unsigned char *bytes, int width, int height, int bytesPerLine,
                                             ByteOrder order, QString *text, QString *error) {
    try {
        ZXing::ImageFormat format = ZXing::ImageFormat::RGBX;
        if (order == ByteOrder::bgrx)
            format = ZXing::ImageFormat::BGRX;
        else if (order == ByteOrder::xrgb)
            format = ZXing::ImageFormat::XRGB;
        const ZXing::ImageView view(bytes, width, height, format, bytesPerLine);
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setBinarizer(ZXing::Binarizer::LocalAverage);
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid())
            return 0;
        const std::string utf8 = result.text();
        if (utf8.empty())
            return 0;
        *text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        return 1;
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return -1;
    }
}

extern "C" Q_DECL_EXPORT int qy_write_qr_code(const QByteArray *utf8, int *side, QByteArray *modules, QString *error) {
    try {
        // Level 1 of the writer's 0-8 scale is QR level L; no version is forced, so the smallest that fits is taken.
        // A width of 0 gives one pixel per module, and no margin: the caller draws its own quiet zone.
        const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                            .setEncoding(ZXing::CharacterSet::UTF8)
                                            .setEccLevel(1)
                                            .setMargin(0)
                                            .encode(utf8->toStdString(), 0, 0);
        const int n = matrix.width();
        if (n <= 0 || matrix.height() != n)
            throw std::runtime_error("the writer gave no square code");
        modules->resize(qsizetype(n) * n);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x)
                (*modules)[qsizetype(y) * n + x] = matrix.get(x, y) ? 1 : 0;
        }
        *side = n;
        return 1;
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return -1;
    }
}
