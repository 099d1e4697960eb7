#include "widget/rounded_picture.h"

#include "utils/image_utils.h"

#include <QCache>
#include <QHashFunctions>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {
// Pictures as painted: scaled to cover their rect and rounded, once per picture, size, corner radius and
// position within a pixel, so that rows bound to a record seen before, and rows sharing a picture, paint a ready
// pixmap. The rect lies offset within the pixmap, and the pixmap is drawn at whole device pixels: the same
// pixels as painting the picture at the rect's own place.
struct PaintedPictureKey {
    QString url;
    qint64 image;
    QPointF offset;
    QSizeF size;
    double radius;
    qreal dpr;
    bool operator==(const PaintedPictureKey &) const = default;
};
size_t qHash(const PaintedPictureKey &key, size_t seed = 0) {
    return qHashMulti(seed, key.url, key.image, key.offset.x(), key.offset.y(), key.size.width(), key.size.height(),
                      key.radius, key.dpr);
}

QPixmap paintedPicture(const QString &url, const QImage &image, const QPointF &offset, const QSizeF &size,
                       double radius, qreal dpr) {
    static QCache<PaintedPictureKey, QPixmap> made(8 * 1024); // KiB
    const PaintedPictureKey key{url, image.cacheKey(), offset, size, radius, dpr};
    if (const QPixmap *pixmap = made.object(key))
        return *pixmap;
    const QSizeF extent = (QSizeF(offset.x(), offset.y()) + size) * dpr;
    QPixmap pixmap(QSize(qMax(1, int(std::ceil(extent.width()))), qMax(1, int(std::ceil(extent.height())))));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRectF square(offset, size);
        QPainterPath clip;
        clip.addRoundedRect(square, radius, radius);
        painter.setClipPath(clip);
        // Cover fit: the middle of the picture fills the rect.
        const QSizeF scaled = QSizeF(image.size()).scaled(size, Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(square.center().x() - scaled.width() / 2, square.center().y() - scaled.height() / 2,
                                 scaled.width(), scaled.height()),
                          image);
    }
    made.insert(key, new QPixmap(pixmap), qMax<qsizetype>(1, pixmap.width() * pixmap.height() * 4 / 1024));
    return pixmap;
}
} // namespace

namespace RoundedPicture {
void drawInto(QPainter &painter, const QRectF &rect, double radius, const QString &url, QSize bounds, qreal dpr,
              const QColor &placeholder) {
    const QImage image = ImageUtils::isBlank(url) ? QImage() : ImageUtils::getInstance().cachedPicture(url, bounds);
    if (image.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(rect, radius, radius);
        painter.save();
        painter.setClipPath(clip);
        painter.fillRect(rect, placeholder);
        painter.restore();
        return;
    }
    const QPointF at = rect.topLeft();
    const QPointF whole(std::floor(at.x() * dpr) / dpr, std::floor(at.y() * dpr) / dpr);
    painter.drawPixmap(whole, paintedPicture(url, image, at - whole, rect.size(), radius, dpr));
}
} // namespace RoundedPicture
