/*
 * Measures and paints a badge from a font size, an icon size and a padding, all passed in, so the
 * widget and rows that paint themselves get the same result. badgeSize adds up the padding, icon,
 * gap and text, and paint lays the same pieces out from the left, so a change to one needs the
 * same change in the other. The widget only stores its measures, fixes its size from them once and
 * hands them to paint.
 */
#include "widget/finished_badge_widget.h"

#include "widget/episode_icons.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

const QString FinishedBadgeWidget::text = QStringLiteral("已听完");

namespace {
QFont badgeFont(double fontSize) {
    QFont font = QApplication::font();
    // Qt needs a pixel size above zero, hence the lower bound of 1.
    font.setPixelSize(qMax(1, qRound(fontSize)));
    font.setWeight(QFont::Medium);
    return font;
}

// The text's width and height per font size: measured once.
QSizeF textSize(double fontSize) {
    static QHash<int, QSizeF> measured;
    // Keyed in tenths of a pixel, so 11.5 is stored under 115.
    const int key = qRound(fontSize * 10);
    if (auto it = measured.constFind(key); it != measured.constEnd())
        return *it;
    const QFontMetricsF metrics(badgeFont(fontSize));
    const QSizeF size(metrics.horizontalAdvance(FinishedBadgeWidget::text), metrics.height());
    measured.insert(key, size);
    return size;
}
} // namespace

FinishedBadgeWidget::FinishedBadgeWidget(double fontSize, double iconSize, QMarginsF padding, QWidget *parent)
    : QWidget(parent), _fontSize(fontSize), _iconSize(iconSize), _padding(padding) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setAccessibleName(text);
}

QSizeF FinishedBadgeWidget::badgeSize(double fontSize, double iconSize, const QMarginsF &padding) {
    const QSizeF t = textSize(fontSize);
    // With 6 px of padding at each side, a 12 px icon and a text 36 px wide, the width is 6 + 12 +
    // 4 + 36 + 6 = 64. The taller of icon and text sets the height.
    return {padding.left() + iconSize + kIconGap + t.width() + padding.right(),
            padding.top() + qMax(iconSize, t.height()) + padding.bottom()};
}

void FinishedBadgeWidget::paint(QPainter &painter, const QRectF &rect, double fontSize, double iconSize,
                                const QMarginsF &padding) {
    // The painter may belong to a row that goes on drawing, so its pen, brush, font and hints are
    // put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // Capped at half the height: a badge 20 px high has a 19 px pill and a radius of 9.5 instead
    // of 12.
    const double radius = qMin(kRadius, pill.height() / 2);
    QLinearGradient gradient(pill.topLeft(), pill.bottomRight());
    QColor from = QColor::fromRgba(0xFF4CAF50);
    from.setAlphaF(0.12);
    QColor to = QColor::fromRgba(0xFF66BB6A);
    to.setAlphaF(0.08);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    QColor border = QColor::fromRgba(0xFF4CAF50);
    border.setAlphaF(0.30);
    painter.setPen(QPen(border, 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(pill, radius, radius);

    const QRectF inner = rect.marginsRemoved(padding);
    const int icon = qRound(iconSize);
    const QPixmap check = EpisodeIcons::pixmap(EpisodeIcons::Shape::checkCircle, icon, QColor::fromRgba(kForeground),
                                               painter.device()->devicePixelRatioF());
    painter.drawPixmap(QPointF(inner.left(), inner.center().y() - icon / 2.0), check);
    painter.setPen(QColor::fromRgba(kForeground));
    painter.setFont(badgeFont(fontSize));
    painter.drawText(
        QRectF(inner.left() + iconSize + kIconGap, inner.top(), inner.width() - iconSize - kIconGap, inner.height()),
        Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
}

QSize FinishedBadgeWidget::sizeHint() const {
    const QSizeF s = badgeSize(_fontSize, _iconSize, _padding);
    // Rounded up, since cutting off a fraction of a pixel could clip the text.
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void FinishedBadgeWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), _fontSize, _iconSize, _padding);
}
