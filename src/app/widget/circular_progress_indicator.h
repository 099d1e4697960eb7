#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate progress ring: an arc that sweeps round while the widget is shown. Hidden from assistive
// technology by default; the surrounding box says what is loading.
class CircularProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgressIndicator(QColor color, qreal strokeWidth = 4, QWidget *parent = nullptr);

    QColor color() const { return _color; }
    void setColor(const QColor &color) {
        _color = color;
        update();
    }
    qreal strokeWidth() const { return _strokeWidth; }
    bool isSpinning() const { return _timer.isActive(); }
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor _color;
    qreal _strokeWidth;
    int _angle = 0;
    QTimer _timer;
};
