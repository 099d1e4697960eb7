/*
 * Fills an upward-pointing triangle, its base along the bottom edge and its apex at the middle of
 * the top. TriangleWidget keeps a painter object and replaces it when the colour is set.
 */
#include "widget/triangle_widget.h"

#include <QPainter>
#include <QPainterPath>

void TrianglePainter::paint(QPainter &painter, QSizeF size) const {
    QPainterPath path;
    path.moveTo(0, size.height());
    path.lineTo(size.width() / 2, 0);
    path.lineTo(size.width(), size.height());
    path.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, _color);
}

TriangleWidget::TriangleWidget(QColor color, int side, QWidget *parent)
    : QWidget(parent), _painter(color), _side(side) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TriangleWidget::setColor(QColor color) {
    const TrianglePainter next(color);
    // Must be asked before the assignment, which overwrites the old painter it compares with.
    const bool repaint = next.shouldRepaint(_painter);
    _painter = next;
    if (repaint)
        update();
}

void TriangleWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    _painter.paint(painter, QSizeF(_side, _side));
}
