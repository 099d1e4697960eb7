#pragma once
// Remote pictures as the painted rows draw them: scaled to cover a square or rectangle, with rounded corners.
#include <QColor>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace RoundedPicture {
// Draws the picture at the address into rect when ImageUtils holds it in memory, decoded within bounds; else
// fills the rounded rect with the placeholder colour (and ImageUtils starts loading it, announcing its arrival).
void drawInto(QPainter &painter, const QRectF &rect, double radius, const QString &url, QSize bounds, qreal dpr,
              const QColor &placeholder);
} // namespace RoundedPicture
