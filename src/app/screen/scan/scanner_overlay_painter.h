#pragma once

#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QPainter;

// The scanning frame: a centred square window of side 0.7 × the shorter side, the area around it darkened,
// a white border and a white bracket at each corner.
class ScannerOverlayPainter {
public:
    static QRectF scanWindow(QSizeF size);
    void paint(QPainter &painter, QSizeF size) const;
};

// The frame as a widget over the camera preview; presses go through to what lies below.
class ScannerOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ScannerOverlay(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
