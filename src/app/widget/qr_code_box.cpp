/*
 * Encodes a link when it is set and keeps the resulting modules, so that repaints only draw them.
 * Painting works inwards from the shadow to the white box to either the code or the error notice,
 * with boxRect and codeRect giving the areas. capturePng runs the same painting into an image.
 */
#include "widget/qr_code_box.h"

#include "design/my_theme.h"
#include "widget/line_icons.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// Room around the box for its shadow.
constexpr int kShadowMargin = 4;
const QColor kErrorGrey(0x99, 0x99, 0x99);
} // namespace

QrCodeBox::QrCodeBox(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("qrCodeBox"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void QrCodeBox::setLink(const QString &link) {
    // The count lets the very first call through even for an empty link, which equals the initial
    // _link. A link that failed is not tried again while it stays the same.
    if (link == _link && _encodeCount > 0)
        return;
    _link = link;
    _code = QrCodeWriter::encode(link);
    ++_encodeCount;
    setAccessibleName(_code ? QStringLiteral("分享二维码") : QStringLiteral("二维码生成失败"));
    update();
}

QRect QrCodeBox::boxRect() const {
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

// The largest centred square: a 220 px widget has a 212 px box, and the quiet zone on both sides
// leaves 192 px starting at 14.
QRectF QrCodeBox::codeRect() const {
    const QRect box = boxRect().adjusted(kQuietZone, kQuietZone, -kQuietZone, -kQuietZone);
    const int side = qMin(box.width(), box.height());
    return QRectF(box.x() + (box.width() - side) / 2.0, box.y() + (box.height() - side) / 2.0, side, side);
}

void QrCodeBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    // A light shadow: a few widening, fading outlines under the box.
    painter.setPen(Qt::NoPen);
    // Widest first: the faint layers add up where they overlap, so the shadow is darkest next to
    // the box. The extra 1 moves it down a pixel.
    for (int i = kShadowMargin; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawRoundedRect(box.adjusted(-i, -i + 1, i, i + 1), kRadius + i, kRadius + i);
    }
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(box, kRadius, kRadius);

    if (!_code) {
        const int icon = 40;
        const QFont font = lightTheme().font(TextRole::bodyMedium);
        const int textHeight = QFontMetrics(font).height();
        // Icon, 8 px gap and text are centred as one block: with 20 px text it is 68 px high and
        // starts 34 px above the centre.
        const double top = box.center().y() - (icon + 8 + textHeight) / 2.0;
        painter.drawPixmap(QPointF(box.center().x() - icon / 2.0, top),
                           LineIcons::pixmap(LineIcons::Shape::errorCircle, icon, kErrorGrey, 3));
        painter.setFont(font);
        painter.setPen(kErrorGrey);
        painter.drawText(QRectF(box.left(), top + icon + 8, box.width(), textHeight), Qt::AlignCenter,
                         QStringLiteral("二维码生成失败"));
        return;
    }
    // Whole modules on the code's area, squares without smoothing so the edges stay sharp for a scanner.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Whole pixels per module, so every module is the same size; what is left widens the quiet zone evenly.
    const QRectF area = codeRect();
    // For 29 modules in 192 px, integer division gives 6 px each, 174 in all; the other 18 px
    // become 9 on each side. The minimum of 1 keeps modules from vanishing in a tiny area.
    const int module = qMax(1, int(area.width()) / _code->side);
    const double side = double(module) * _code->side;
    // An odd remainder would start the code on half a pixel; rounding puts the module edges back
    // on whole ones.
    const QPointF origin(std::round(area.x() + (area.width() - side) / 2),
                         std::round(area.y() + (area.height() - side) / 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < _code->side; ++y) {
        for (int x = 0; x < _code->side; ++x) {
            if (_code->isDark(x, y))
                painter.drawRect(QRectF(origin.x() + x * module, origin.y() + y * module, module, module));
        }
    }
}

std::optional<QByteArray> QrCodeBox::capturePng() const {
    if (!isVisible() || width() <= 0 || height() <= 0)
        return std::nullopt;
    const qreal ratio = 3;
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    // Set before rendering so the painter keeps logical coordinates: a 220 px box fills the 660 px
    // image.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it is cleared first.
    image.fill(Qt::transparent);
    // render() is not const, hence the cast. Leaving out DrawWindowBackground keeps the area
    // around the shadow transparent.
    const_cast<QrCodeBox *>(this)->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}
