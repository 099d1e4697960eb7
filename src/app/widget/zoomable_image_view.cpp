/*
 * Draws one picture centred in the widget and lets the user zoom, pan and rotate it, or shows a
 * progress indicator or failure picture instead. The view is held in _scale (widget pixels per
 * picture pixel), _rotation (degrees) and _offset (from the widget's centre to the picture's
 * centre), which paintEvent() turns into a painter transform. Code that changes the view calls
 * clampOffset() afterwards, or resets the offset, so the picture cannot be pushed out of reach. A
 * drag that cannot pan vertically may instead end in a signal carrying its vertical speed.
 */
#include "widget/zoomable_image_view.h"

#include "utils/image_utils.h"
#include "widget/circular_progress_indicator.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

ZoomableImageView::ZoomableImageView(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    setLoading();
}

void ZoomableImageView::setLoading() {
    _state = State::loading;
    if (!_progress) {
        _progress = new CircularProgressIndicator(Qt::white, 2, this);
        _progress->resize(36, 36);
    }
    _progress->move((width() - 36) / 2, (height() - 36) / 2);
    _progress->show();
    update();
}

void ZoomableImageView::setImage(const QImage &image) {
    _image = image;
    _state = State::loaded;
    delete _progress;
    resetView();
}

void ZoomableImageView::setFailed() {
    _state = State::failed;
    delete _progress;
    update();
}

// The largest scale that shows the whole unrotated picture: 1600 x 900 in a widget of 800 x 600
// gives min(0.5, 0.67) = 0.5. The fallback of 1 avoids dividing by an empty picture's size and
// keeps a usable scale while the widget has no area.
double ZoomableImageView::containedScale() const {
    if (_image.isNull() || width() <= 0 || height() <= 0)
        return 1;
    return std::min(double(width()) / _image.width(), double(height()) / _image.height());
}

// The smallest scale at which the unrotated picture leaves no gap: the same 1600 x 900 in 800 x
// 600 gives 0.67, with the sides cut off.
double ZoomableImageView::coveredScale() const {
    if (_image.isNull() || width() <= 0 || height() <= 0)
        return 1;
    return std::max(double(width()) / _image.width(), double(height()) / _image.height());
}

void ZoomableImageView::resetView() {
    _scale = containedScale();
    _rotation = 0;
    _offset = {};
    update();
}

QSizeF ZoomableImageView::scaledSize() const {
    // The bounding box of the rotated picture.
    const double radians = _rotation * M_PI / 180;
    const double w = _image.width() * _scale;
    const double h = _image.height() * _scale;
    const double c = std::abs(std::cos(radians));
    const double s = std::abs(std::sin(radians));
    return {w * c + h * s, w * s + h * c};
}

bool ZoomableImageView::canMoveVertically() const {
    // The half pixel absorbs rounding, so a picture fitted exactly to the height does not count as
    // movable.
    return _state == State::loaded && scaledSize().height() > height() + 0.5;
}

// Allows half of what overhangs in each direction: a 1600 wide box in an 800 wide widget may shift
// by 400 either way. A side that fits has no freedom and is centred.
void ZoomableImageView::clampOffset() {
    const QSizeF size = scaledSize();
    const double freeX = std::max(0.0, (size.width() - width()) / 2);
    const double freeY = std::max(0.0, (size.height() - height()) / 2);
    _offset.setX(std::clamp(_offset.x(), -freeX, freeX));
    _offset.setY(std::clamp(_offset.y(), -freeY, freeY));
}

void ZoomableImageView::zoomBy(double factor, QPointF anchor) {
    if (_state != State::loaded)
        return;
    const double next = std::clamp(_scale * factor, minScale(), maxScale());
    // Taken from the clamped scale, so at a zoom limit the ratio is 1 and the offset does not
    // drift.
    const double applied = next / _scale;
    // Keep the point under the anchor where it is.
    const QPointF centre(width() / 2.0, height() / 2.0);
    // With the centre at x 400, the anchor at 600, no offset and a ratio of 2, the new offset is
    // 200 - 400 = -200. The point 200 right of the picture's centre is then 400 right of x 200,
    // still at 600.
    _offset = (anchor - centre) - (anchor - centre - _offset) * applied;
    _scale = next;
    // Near an edge this may move the anchored point, as keeping the picture within bounds comes
    // first.
    clampOffset();
    update();
}

void ZoomableImageView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (_progress)
        _progress->move((width() - 36) / 2, (height() - 36) / 2);
    if (_state == State::loaded) {
        _scale = std::clamp(_scale, minScale(), maxScale());
        // With an empty old size there was no earlier view to keep, so the picture is fitted
        // afresh, whatever the clamp gave.
        if (event->oldSize().isEmpty())
            _scale = containedScale();
        clampOffset();
    }
}

void ZoomableImageView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_state == State::failed) {
        const QImage failure(QString::fromLatin1(ImageUtils::kBigImageLoadingFailed));
        const QRectF target(QPointF(width() / 2.0 - failure.width() / 2.0, height() / 2.0 - failure.height() / 2.0),
                            QSizeF(failure.size()));
        painter.setOpacity(0.6);
        painter.drawImage(target, failure);
        return;
    }
    if (_state != State::loaded)
        return;
    // Painter calls apply to the picture in reverse: it is drawn around its own centre, scaled,
    // rotated, then moved, so it turns about its centre wherever it has been panned.
    painter.translate(width() / 2.0 + _offset.x(), height() / 2.0 + _offset.y());
    painter.rotate(_rotation);
    painter.scale(_scale, _scale);
    painter.drawImage(QPointF(-_image.width() / 2.0, -_image.height() / 2.0), _image);
}

void ZoomableImageView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _dragging = true;
    // Decided once at the press, so a drag stays either a pan or a vertical swipe even if the
    // picture is zoomed meanwhile.
    _dragPansVertically = canMoveVertically();
    _lastPosition = event->position();
    _samples = {{event->timestamp(), event->position()}};
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent *event) {
    if (!_dragging)
        return;
    const QPointF delta = event->position() - _lastPosition;
    _lastPosition = event->position();
    // Recorded in every state, so a vertical swipe is also reported while loading or after a
    // failure.
    _samples << Sample{event->timestamp(), event->position()};
    if (_state == State::loaded) {
        _offset += _dragPansVertically ? delta : QPointF(delta.x(), 0);
        clampOffset();
        update();
    }
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent *event) {
    if (!_dragging || event->button() != Qt::LeftButton)
        return;
    _dragging = false;
    _samples << Sample{event->timestamp(), event->position()};
    if (_dragPansVertically)
        return;
    // The speed over the samples of the last 100 ms; a drag that rested before the release has none.
    const Sample last = _samples.last();
    qsizetype first = _samples.size() - 1;
    // With samples at 0, 50, 120 and 180 ms and the release at 200, the walk stops at 120, since
    // 50 lies 150 ms back.
    while (first > 0 && last.time - _samples.at(first - 1).time <= quint64(kVelocityWindowMs))
        --first;
    const Sample start = _samples.at(first);
    const QPointF travelled = last.position - _samples.first().position;
    // Direction is judged over the whole drag, not the window. A mainly sideways drag emits
    // nothing, nor does one without elapsed time in the window, which would also divide by zero.
    if (std::abs(travelled.y()) < std::abs(travelled.x()) || last.time <= start.time)
        return;
    // In pixels per second, positive downward: 30 pixels in 60 ms give 500.
    const double velocity = (last.position.y() - start.position.y()) * 1000.0 / double(last.time - start.time);
    emit verticalDragEnded(velocity);
}

void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (_state != State::loaded)
        return;
    // Steps: contained, covered, back to contained.
    const bool atContained = std::abs(_scale - containedScale()) < 1e-6;
    const double target = atContained ? coveredScale() : containedScale();
    // The two scales coincide when picture and widget have the same proportions; the double click
    // then recentres and straightens the picture.
    if (std::abs(target - _scale) < 1e-6) {
        resetView();
        return;
    }
    zoomBy(target / _scale, event->position());
}

void ZoomableImageView::wheelEvent(QWheelEvent *event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomBy(std::pow(1.2, steps), event->position());
    event->accept();
}

bool ZoomableImageView::event(QEvent *event) {
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture:
            // The gesture reports a change, not a total, so 0.1 enlarges the current scale by a
            // tenth.
            zoomBy(1 + gesture->value(), gesture->position());
            return true;
        case Qt::RotateNativeGesture:
            if (_state == State::loaded) {
                _rotation += gesture->value();
                // Turning changes the bounding box, and with it how far the picture may be
                // shifted.
                clampOffset();
                update();
            }
            return true;
        case Qt::SmartZoomNativeGesture:
            if (_state == State::loaded)
                resetView();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}
