#pragma once

#include <QColor>
#include <QSizeF>
#include <QWidget>

class QPainter;

// Fills one triangle pointing up: from the bottom-left corner to the top centre to the bottom-right corner.
class TrianglePainter {
public:
    explicit TrianglePainter(QColor color) : _color(color) {}

    void paint(QPainter &painter, QSizeF size) const;
    // Only a new colour changes the picture.
    bool shouldRepaint(const TrianglePainter &oldPainter) const { return oldPainter._color != _color; }
    QColor color() const { return _color; }

private:
    QColor _color;
};

// A small filled triangle of side × side pointing up, the marker under a selected item.
class TriangleWidget : public QWidget {
    Q_OBJECT
public:
    TriangleWidget(QColor color, int side, QWidget *parent = nullptr);

    void setColor(QColor color);
    QColor color() const { return _painter.color(); }
    QSize sizeHint() const override { return {_side, _side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TrianglePainter _painter;
    int _side;
};
