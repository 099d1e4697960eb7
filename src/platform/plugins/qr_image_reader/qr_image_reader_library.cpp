// Reads QR codes out of pictures with ZXing: a library of its own, loaded by the first picture read.
#include "qr_image_reader_library.h"

// Results as UTF-8 text.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <exception>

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
