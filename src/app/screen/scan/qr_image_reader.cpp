#include "screen/scan/qr_image_reader.h"

// Results as UTF-8 text.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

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
    return QStringLiteral("RGBA");
}

QImage QrImageReader::prepare(const QImage &picture) {
    // Nearest neighbour: blending keeps module edges soft, and a code of low contrast (red on blue, read as
    // BGRA) then no longer binarises.
    return picture.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGBA8888);
}

std::optional<QString> QrImageReader::read(const QImage &prepared, ChannelOrder order) {
    if (prepared.format() != QImage::Format_RGBA8888)
        throw std::invalid_argument("the picture is not prepared");
    ZXing::ImageFormat format = ZXing::ImageFormat::RGBX;
    if (order == ChannelOrder::bgra)
        format = ZXing::ImageFormat::BGRX;
    else if (order == ChannelOrder::argb)
        format = ZXing::ImageFormat::XRGB;
    const ZXing::ImageView view(prepared.constBits(), prepared.width(), prepared.height(), format,
                                int(prepared.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    const std::string text = result.text();
    if (text.empty())
        return std::nullopt;
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
