#pragma once

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QPainter;

// The small green "已听完" badge of an episode the listener has finished: a check-circle icon and the text on a
// pale green rounded pill. It only draws. Rows that paint themselves use badgeSize() and paint() directly.
class FinishedBadgeWidget : public QWidget {
    Q_OBJECT
public:
    FinishedBadgeWidget(double fontSize, double iconSize, QMarginsF padding, QWidget *parent = nullptr);

    static const QString text;
    static constexpr QRgb kForeground = 0xFF388E3C;
    static constexpr double kRadius = 12;
    static constexpr double kIconGap = 4;

    // The badge's size for these measures.
    static QSizeF badgeSize(double fontSize, double iconSize, const QMarginsF &padding);
    static void paint(QPainter &painter, const QRectF &rect, double fontSize, double iconSize,
                      const QMarginsF &padding);

    double fontSize() const { return _fontSize; }
    double iconSize() const { return _iconSize; }
    QMarginsF padding() const { return _padding; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _fontSize;
    double _iconSize;
    QMarginsF _padding;
};
