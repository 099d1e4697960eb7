#include "widget/line_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace LineIcons {
namespace {
void draw(QPainter &p, Shape shape) {
    switch (shape) {
    case Shape::backArrow:
        p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 5.5), QPointF(4.5, 12), QPointF(11, 18.5)}));
        break;
    case Shape::share: {
        const QPointF top(17.5, 5.5), middle(6.5, 12), bottom(17.5, 18.5);
        const qreal r = 2.6;
        for (const QPointF &centre : {top, middle, bottom})
            p.drawEllipse(centre, r, r);
        p.drawLine(QPointF(8.8, 10.7), QPointF(15.2, 6.9));
        p.drawLine(QPointF(8.8, 13.3), QPointF(15.2, 17.1));
        break;
    }
    case Shape::openInNew: {
        QPainterPath frame;
        frame.moveTo(11, 4.5);
        frame.lineTo(6.5, 4.5);
        frame.quadTo(4.5, 4.5, 4.5, 6.5);
        frame.lineTo(4.5, 17.5);
        frame.quadTo(4.5, 19.5, 6.5, 19.5);
        frame.lineTo(17.5, 19.5);
        frame.quadTo(19.5, 19.5, 19.5, 17.5);
        frame.lineTo(19.5, 13);
        p.drawPath(frame);
        p.drawPolyline(QPolygonF({QPointF(14, 4.5), QPointF(19.5, 4.5), QPointF(19.5, 10)}));
        p.drawLine(QPointF(19.5, 4.5), QPointF(11, 13));
        break;
    }
    case Shape::email:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.8, 7), QPointF(12, 12.8), QPointF(20.2, 7)}));
        break;
    case Shape::copy: {
        p.drawRoundedRect(QRectF(9, 8, 11, 13), 2, 2);
        QPainterPath back;
        back.moveTo(5, 16);
        back.lineTo(5, 5);
        back.quadTo(5, 3.5, 6.5, 3.5);
        back.lineTo(15, 3.5);
        p.drawPath(back);
        break;
    }
    case Shape::check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(9.8, 17.3), QPointF(19.5, 7)}));
        break;
    }
}
} // namespace

QPixmap pixmap(Shape shape, int size, const QColor &color, qreal devicePixelRatio) {
    QPixmap result(qMax(1, qRound(size * devicePixelRatio)), qMax(1, qRound(size * devicePixelRatio)));
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter, shape);
    return result;
}

QIcon icon(Shape shape, int size, const QColor &color) {
    QIcon result;
    result.addPixmap(pixmap(shape, size, color, 1.0));
    result.addPixmap(pixmap(shape, size, color, 2.0));
    return result;
}
} // namespace LineIcons
