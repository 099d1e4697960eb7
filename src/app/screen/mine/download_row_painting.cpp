/*
 * Supplies the fonts, the picture painting and the picture button that download rows are built
 * from. The drawing functions defined here take the caller's painter and restore its clip and
 * hints, so a row can call them between its own steps. drawAsset() keeps decoded pictures in a
 * process-wide cache, which AssetButton goes through each time it paints.
 */
#include "screen/mine/download_row_painting.h"

#include "design/my_theme.h"
#include "utils/image_utils.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace DownloadRowPainting {

QFont titleFont() {
    QFont font = MyTheme::getInstance().lightTheme.font(TextRole::bodyLarge);
    font.setPixelSize(15);
    font.setWeight(QFont::Bold);
    return font;
}

// The downloading row measures this font's line spacing both to place its lines and to choose the
// strip it repaints, so a new size moves both.
QFont smallFont() {
    QFont font = MyTheme::getInstance().lightTheme.font(TextRole::bodySmall);
    font.setPixelSize(12);
    return font;
}

void drawLogo(QPainter &painter, const QRectF &rect, const QString &url) {
    const QImage image =
        ImageUtils::isBlank(url) ? QImage() : ImageUtils::getInstance().cachedPicture(url, ImageUtils::kSquareBounds);
    QPainterPath clip;
    clip.addEllipse(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(clip);
    if (image.isNull()) {
        painter.fillRect(rect, QColor::fromRgba(kLogoPlaceholder));
    } else {
        // Expanding fills the circle and crops the rest: a 200x100 picture in a 16x16 rect becomes
        // 32x16 and loses 8 pixels on each side to the clip.
        const QSizeF scaled = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(rect.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), image);
    }
    painter.restore();
}

void drawAsset(QPainter &painter, const QRectF &rect, const QString &path) {
    // Our pictures are drawings: read at the size shown (Qt's SVG image plugin draws them, loading the SVG library
    // with the first one rather than with every start) they stay sharp; a bitmap is scaled.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Device pixels, not logical ones: a 24x24 rect at ratio 2 is cached as path@48x48, apart from
    // the same picture at ratio 1.
    const QSize pixels = (rect.size() * dpr).toSize();
    static QHash<QString, QImage> drawn;
    const QString key =
        path + QLatin1Char('@') + QString::number(pixels.width()) + QLatin1Char('x') + QString::number(pixels.height());
    auto it = drawn.find(key);
    if (it == drawn.end()) {
        QImageReader reader(path);
        if (reader.format() == "svg")
            reader.setScaledSize(pixels);
        // A failed read is stored too: its null image draws nothing, and the file is not tried
        // again under that key.
        it = drawn.insert(key, reader.read());
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, *it);
    painter.restore();
}

} // namespace DownloadRowPainting

AssetButton::AssetButton(QSize pictureSize, QWidget *parent) : QAbstractButton(parent), _pictureSize(pictureSize) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void AssetButton::setPicture(const QString &path, const QString &checkedPath) {
    if (path == _path && checkedPath == _checkedPath)
        return;
    _path = path;
    _checkedPath = checkedPath;
    update();
}

void AssetButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Centred, so the button can be larger than its picture: 24 pixels in a 36 pixel button leave
    // 6 on each side.
    const QRectF area(QPointF((width() - _pictureSize.width()) / 2.0, (height() - _pictureSize.height()) / 2.0),
                      QSizeF(_pictureSize));
    DownloadRowPainting::drawAsset(painter, area, picture());
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}
