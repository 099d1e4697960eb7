/*
 * Draws a speed value inside two circling arrows, all scaled from the widget's width.
 * SpeedIconWidget holds the state and, on each paint, builds a short-lived SpeedIconPainter for
 * the arrows, then sets the text over them. The arrows use one colour and the text another, and
 * the text comes from speedTextOf().
 */
#include "widget/speed_icon_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <cmath>
#include <numbers>

namespace {
// The finite check keeps infinities, which equal their own floor, away from the integer cast in
// speedTextOf().
bool isWholeSpeed(double value) {
    return std::isfinite(value) && value == std::floor(value);
}
} // namespace

void SpeedIconPainter::paint(QPainter &painter, const QSizeF &size) const {
    QPen pen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF centre(size.width() / 2, size.height() / 2);
    const double radius = 0.38 * size.width();
    constexpr double pi = std::numbers::pi;
    // From -135 degrees a quarter turn ends at -45, over the top; the second call runs from 45 to
    // 135, under the bottom.
    _drawCurvedArrow(painter, centre, size, radius, -3 * pi / 4, pi / 2);
    _drawCurvedArrow(painter, centre, size, radius, pi / 4, pi / 2);
    painter.restore();
}

bool SpeedIconPainter::shouldRepaint(const SpeedIconPainter &oldDelegate) const {
    return oldDelegate.speed != speed || oldDelegate.color != color || oldDelegate.strokeWidth != strokeWidth;
}

void SpeedIconPainter::_drawCurvedArrow(QPainter &painter, const QPointF &centre, const QSizeF &size, double radius,
                                        double startAngle, double sweepAngle) const {
    // Angles run clockwise from the positive x axis with y pointing down; QPainter's arcs run counter-clockwise
    // in sixteenths of a degree, hence the sign.
    constexpr double toDegrees16 = 180.0 / std::numbers::pi * 16;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    painter.setBrush(Qt::NoBrush);
    // For the upper arc, -135 degrees becomes a start of 2160 sixteenths and the 90 degree sweep
    // becomes -1440.
    painter.drawArc(circle, int(std::lround(-startAngle * toDegrees16)), int(std::lround(-sweepAngle * toDegrees16)));

    const double end = startAngle + sweepAngle;
    const QPointF tip = centre + radius * QPointF(std::cos(end), std::sin(end));
    const double unit = 0.12 * size.width();
    // A quarter turn past the end angle is the direction of travel, t; half a turn past it points
    // back at the centre, n. Together they orient the head.
    const double tangent = end + std::numbers::pi / 2;
    const double side = end + std::numbers::pi;
    const QPointF t(std::cos(tangent), std::sin(tangent));
    const QPointF n(std::cos(side), std::sin(side));
    QPainterPath head;
    // The head reaches 0.5 unit beyond the arc's end and 0.6 behind it, and is 0.8 unit wide. At a
    // width of 100 the unit is 12, so that is 6, 7.2 and 9.6 px.
    head.moveTo(tip + 0.5 * unit * t);
    head.lineTo(tip - 0.6 * unit * t + 0.4 * unit * n);
    head.lineTo(tip - 0.6 * unit * t - 0.4 * unit * n);
    head.closeSubpath();
    painter.save();
    // The head is filled without an outline, which would fatten it by the stroke; the restore
    // brings the arc's pen back.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(head);
    painter.restore();
}

SpeedIconWidget::SpeedIconWidget(double speed, double size, QColor color, QColor textColor, QFont::Weight fontWeight,
                                 QWidget *parent)
    : QWidget(parent), _speed(speed), _size(size), _color(std::move(color)), _textColor(std::move(textColor)),
      _fontWeight(fontWeight) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

QString SpeedIconWidget::speedTextOf(double speed) {
    if (speed == 1.0)
        return QStringLiteral("1.0x");
    if (isWholeSpeed(speed))
        return QString::number(qint64(speed)) + QStringLiteral(".0x");
    static const QRegularExpression trailingZeros(QStringLiteral("0+$"));
    static const QRegularExpression trailingPoint(QStringLiteral("\\.$"));
    // Zeros go first, then a point left bare: 0.5 goes from "0.50" to "0.5", and 2.001 from "2.00"
    // through "2." to "2".
    QString text = QString::number(speed, 'f', 2);
    text.remove(trailingZeros);
    text.remove(trailingPoint);
    return text + QLatin1Char('x');
}

void SpeedIconWidget::setSpeed(double speed) {
    // An exact comparison: any difference repaints, even one the two decimals do not show.
    if (speed == _speed)
        return;
    _speed = speed;
    update();
}

void SpeedIconWidget::setColors(const QColor &color, const QColor &textColor) {
    _color = color;
    _textColor = textColor;
    update();
}

QSize SpeedIconWidget::sizeHint() const {
    const int side = int(std::lround(_size));
    return {side, side};
}

void SpeedIconWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QSizeF area(width(), height());
    // At 40 px wide the stroke is 2.2 px and the text 0.26 * 40 = 10.4, rounded to 10 px.
    SpeedIconPainter(_speed, _color, 0.055 * area.width()).paint(painter, area);
    QFont font = this->font();
    font.setPixelSize(std::max(1, int(std::lround(0.26 * area.width()))));
    font.setWeight(_fontWeight);
    painter.setFont(font);
    painter.setPen(_textColor);
    painter.drawText(rect(), Qt::AlignCenter, speedText());
}
