/*
 * Measures, breaks and draws text for widgets that paint their own rows. elidedLines() turns a
 * text into ready strings, and drawLines() stacks them by lineHeight(), so a caller should pass
 * both the same font.
 */
#include "widget/text_lines.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace TextLines {

double lineHeight(const QFont &font) {
    // Shared by all callers without a lock and never emptied: one entry per distinct font.
    static QHash<QFont, double> measured;
    if (auto it = measured.constFind(font); it != measured.constEnd())
        return *it;
    const double height = std::ceil(QFontMetricsF(font).lineSpacing());
    measured.insert(font, height);
    return height;
}

QStringList elidedLines(const QString &text, const QFont &font, double width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    const QFontMetricsF metrics(font);
    // Zero or a negative maxLines also gives one line.
    if (maxLines <= 1)
        return {metrics.elidedText(text, Qt::ElideRight, width)};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's start and length are read, as it decides where
        // the line breaks.
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, not just its own share, so the
        // ellipsis falls at the full width.
        if (lines.size() + 1 == maxLines && line.textStart() + line.textLength() < text.size())
            lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        else
            lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

double drawLines(QPainter &painter, const QRectF &rect, const QStringList &lines, const QFont &font,
                 const QColor &color) {
    painter.setFont(font);
    painter.setPen(color);
    const double height = lineHeight(font);
    double y = rect.top();
    for (const QString &text : lines) {
        painter.drawText(QRectF(rect.left(), y, rect.width(), height), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += height;
    }
    // Three lines of height 18 return 54; an empty list returns 0.
    return y - rect.top();
}

} // namespace TextLines
