#include "utils/image_compressor.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <stdexcept>

QSize ImageCompressor::targetSize(QSize source) const {
    // A picture already at or below the box in either direction stays as it is.
    if (source.width() <= minimumSize.width() || source.height() <= minimumSize.height())
        return source;
    return source.scaled(minimumSize, Qt::KeepAspectRatioByExpanding);
}

QByteArray ImageCompressor::compress(const QString &path) const {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, reader.errorString()).toStdString());

    const QSize size = targetSize(picture.size());
    // QImage's own smooth scaling averages the source area; a painter's would only interpolate.
    const QImage scaled =
        size == picture.size() ? picture : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A fresh image carries no text keys, colour profile or other metadata of the source, and
    // transparent parts come out white rather than black.
    QImage bare(size, QImage::Format_RGB32);
    bare.fill(Qt::white);
    {
        QPainter painter(&bare);
        painter.drawImage(QPoint(0, 0), scaled);
    }

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(bare))
        throw std::runtime_error(writer.errorString().toStdString());
    return jpeg;
}
