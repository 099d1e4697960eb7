#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class CircularProgressIndicator;

// A picture that can be zoomed (wheel, touchpad pinch, double click), panned by dragging and rotated (touchpad
// rotation). The scale stays between the contained scale (the whole picture visible) and four times the covered
// scale (the picture covering the view). A drag that cannot move the picture vertically is a fling candidate:
// its release reports the vertical speed, measured over the last 100 ms of the drag.
class ZoomableImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };

    explicit ZoomableImageView(QWidget *parent = nullptr);

    void setLoading();
    void setImage(const QImage &image);
    void setFailed();
    State state() const { return _state; }

    double scale() const { return _scale; }
    double rotation() const { return _rotation; }
    QPointF offset() const { return _offset; }
    double containedScale() const;
    double coveredScale() const;
    double minScale() const { return containedScale(); }
    double maxScale() const { return coveredScale() * 4; }
    // Zooms by factor about a point of the view, within the bounds.
    void zoomBy(double factor, QPointF anchor);

    static constexpr int kVelocityWindowMs = 100;

signals:
    // A drag that could not move the picture vertically ended; velocity in logical pixels per second
    // (positive downwards).
    void verticalDragEnded(double velocity);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Sample {
        quint64 time;
        QPointF position;
    };
    void resetView();
    void clampOffset();
    QSizeF scaledSize() const;
    bool canMoveVertically() const;

    State _state = State::loading;
    QImage _image;
    double _scale = 1;
    double _rotation = 0;
    QPointF _offset;
    bool _dragging = false;
    bool _dragPansVertically = false;
    QPointF _lastPosition;
    QList<Sample> _samples;
    QPointer<CircularProgressIndicator> _progress;
};
