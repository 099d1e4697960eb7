#include "circular_progress_indicator.h"

#include <QPainter>
#include <QPainterPath>

CircularProgressIndicator::CircularProgressIndicator(QColor color, qreal strokeWidth, QWidget *parent)
    : QWidget(parent), _color(std::move(color)), _strokeWidth(strokeWidth) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
    // About one turn per second and a half.
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 4) % 360;
        update();
    });
}

void CircularProgressIndicator::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _timer.start();
}

void CircularProgressIndicator::hideEvent(QHideEvent *event) {
    _timer.stop();
    QWidget::hideEvent(event);
}

void CircularProgressIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height()) - _strokeWidth;
    const QRectF ring((width() - side) / 2, (height() - side) / 2, side, side);
    QPen pen(_color, _strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt measures arcs in 1/16 degree, counter-clockwise; the arc runs clockwise over a quarter and a bit.
    painter.drawArc(ring, -_angle * 16, -100 * 16);
}
