#pragma once

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

// Two curved arrows circling clockwise around a speed's text: the upper quarter of a circle from upper left to
// upper right and the lower quarter from lower right to lower left, each ending in a filled triangular head.
class SpeedIconPainter {
public:
    SpeedIconPainter(double speed, QColor color, double strokeWidth)
        : speed(speed), color(std::move(color)), strokeWidth(strokeWidth) {}

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const SpeedIconPainter &oldDelegate) const;

    double speed;
    QColor color;
    double strokeWidth;

private:
    void _drawCurvedArrow(QPainter &painter, const QPointF &centre, const QSizeF &size, double radius,
                          double startAngle, double sweepAngle) const;
};

// The speed drawn as an icon: the arrows of SpeedIconPainter with the speed's text over them.
class SpeedIconWidget : public QWidget {
    Q_OBJECT
public:
    SpeedIconWidget(double speed, double size, QColor color, QColor textColor, QFont::Weight fontWeight = QFont::Bold,
                    QWidget *parent = nullptr);

    // The text drawn in the icon: "1.0x" for 1.0, "2.0x" for a whole 2, "0.5x", "1.25x" otherwise.
    QString speedText() const { return speedTextOf(_speed); }
    static QString speedTextOf(double speed);

    void setSpeed(double speed);
    void setColors(const QColor &color, const QColor &textColor);
    double speed() const { return _speed; }
    QColor color() const { return _color; }
    QColor textColor() const { return _textColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _speed;
    double _size;
    QColor _color;
    QColor _textColor;
    QFont::Weight _fontWeight;
};
