#pragma once
// Text laid out in lines by hand, for rows that paint themselves instead of holding labels.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace TextLines {
// The height of a line of the font, whole pixels; measured once per font (rows are laid out often).
double lineHeight(const QFont &font);
// The text broken into at most maxLines lines of width, the last cut with an ellipsis when text remains.
QStringList elidedLines(const QString &text, const QFont &font, double width, int maxLines);
// Draws lines from the rectangle's top, one line height apart; returns the height used.
double drawLines(QPainter &painter, const QRectF &rect, const QStringList &lines, const QFont &font,
                 const QColor &color);
} // namespace TextLines
