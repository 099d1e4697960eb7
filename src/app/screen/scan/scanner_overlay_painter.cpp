/*
 * Darkens all but a centred square and draws a frame with corner brackets around it. The painter
 * class holds no state and derives its geometry from the size passed in, so the overlay widget
 * makes a fresh one for each paint event and follows a resize by itself. The static window
 * calculation can also be called without painting.
 */
#include "screen/scan/scanner_overlay_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QRectF ScannerOverlayPainter::scanWindow(QSizeF size) {
    // 0.7 of the width, as on a phone held upright; a landscape window bounds it by its height instead, so the
    // window and its corners always stay in view.
    const qreal side = 0.7 * std::min(size.width(), size.height());
    // A size of 1000 by 600 gives a side of 420, placed at x 290 and y 90.
    return {(size.width() - side) / 2, (size.height() - side) / 2, side, side};
}

void ScannerOverlayPainter::paint(QPainter &painter, QSizeF size) const {
    const QRectF window = scanWindow(size);
    const QColor shade(0, 0, 0, qRound(0.54 * 255));
    // The four areas around the window.
    painter.fillRect(QRectF(0, 0, size.width(), window.top()), shade);
    painter.fillRect(QRectF(0, window.bottom(), size.width(), size.height() - window.bottom()), shade);
    // The side strips span just the window's height; if they overlapped the top and bottom strips,
    // the translucent shade would be doubled there.
    painter.fillRect(QRectF(0, window.top(), window.left(), window.height()), shade);
    painter.fillRect(QRectF(window.right(), window.top(), size.width() - window.right(), window.height()), shade);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRect(window);

    const qreal arm = 0.1 * window.width();
    painter.setPen(QPen(Qt::white, 4));
    const QPointF corners[4] = {window.topLeft(), window.topRight(), window.bottomLeft(), window.bottomRight()};
    for (const QPointF &corner : corners) {
        // Exact comparison works because the corners come from this same rectangle. Both arms
        // point inwards, 42 long for a side of 420.
        const qreal dx = corner.x() == window.left() ? arm : -arm;
        const qreal dy = corner.y() == window.top() ? arm : -arm;
        painter.drawLine(corner, corner + QPointF(dx, 0));
        painter.drawLine(corner, corner + QPointF(0, dy));
    }
}

ScannerOverlay::ScannerOverlay(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scannerOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt then doesn't fill the widget before painting, so the square stays clear.
    setAttribute(Qt::WA_NoSystemBackground);
}

void ScannerOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    ScannerOverlayPainter().paint(painter, QSizeF(size()));
}
