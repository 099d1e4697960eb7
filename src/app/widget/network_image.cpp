/*
 * Shows a picture fetched by address, clipped to rounded corners, moving from loading to loaded or
 * failed. The constructor settles blank addresses and pictures already in memory at once; for the
 * others it posts an event to itself, whose handler starts the load() coroutine. load() stores the
 * result and calls setState, which drops the spinner, repaints and emits stateChanged. Painting
 * reads only _state, _picture and _style, so _picture has to be in place before the state says
 * loaded.
 */
#include "widget/network_image.h"

#include "utils/guarded_context.h"
#include "widget/asset_image.h"
#include "widget/circular_progress_indicator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

NetworkImage::NetworkImage(const QString &url, QSize size, Style style, QWidget *parent)
    : QWidget(parent), _url(url), _style(std::move(style)) {
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
    // An outcome known here is written to _state directly and stateChanged is not emitted for it,
    // so a user of the widget has to read state() after construction as well as connect.
    if (ImageUtils::isBlank(url)) {
        // Never reaches the network.
        _state = State::failed;
        return;
    }
    const QImage cached = ImageUtils::getInstance().memoryPicture(url, _style.bounds);
    if (!cached.isNull()) {
        _picture = cached;
        _state = State::loaded;
        return;
    }
    if (_style.progressWhileLoading) {
        _progress = new CircularProgressIndicator(QColor::fromRgb(kLoadingIndicator), 2, this);
        _progress->resize(24, 24);
        _progress->move((width() - 24) / 2, (height() - 24) / 2);
    }
    // Posted behind the paint the loop has pending: a page that builds many pictures at once shows first, and
    // their disk lookups and requests follow.
    QCoreApplication::postEvent(this, new QEvent(loadEventType()), Qt::LowEventPriority);
}

QEvent::Type NetworkImage::loadEventType() {
    // Registered once, on first use, since each call to registerEventType reserves another number.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool NetworkImage::event(QEvent *event) {
    if (event->type() == loadEventType()) {
        startDetached(load());
        return true;
    }
    return QWidget::event(event);
}

QCoro::Task<> NetworkImage::load() {
    // The widget may be deleted while the coroutine waits, so the guard is tested before any
    // member is touched again, and the address and bounds are local copies.
    QPointer<NetworkImage> self(this);
    const QString url = _url;
    const QSize bounds = _style.bounds;
    std::optional<QImage> image = co_await ImageUtils::getInstance().picture(url, bounds);
    if (!self)
        co_return;
    if (image) {
        _picture = std::move(*image);
        setState(State::loaded);
    } else {
        setState(State::failed);
    }
}

void NetworkImage::setState(State state) {
    _state = state;
    // Deleting the spinner clears the QPointer, so resizeEvent and a later call here find it null.
    if (_progress && state != State::loading)
        delete _progress;
    update();
    emit stateChanged(state);
}

void NetworkImage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (_progress)
        _progress->move((width() - 24) / 2, (height() - 24) / 2);
}

void NetworkImage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    QPainterPath clip;
    clip.addRoundedRect(box, _style.radius, _style.radius);
    painter.setClipPath(clip);

    switch (_state) {
    case State::loading:
        if (_style.progressWhileLoading)
            painter.fillRect(box, QColor::fromRgb(kFallbackBackground));
        return;
    case State::failed: {
        painter.fillRect(box, QColor::fromRgb(kFallbackBackground));
        const QImage failure = AssetImage::sharedPicture(_style.failurePicture);
        if (failure.isNull())
            return;
        // Centred and scaled to fit within the box, never cropped.
        const QSizeF fitted = QSizeF(failure.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.drawImage(target, failure);
        return;
    }
    case State::loaded: {
        const QSizeF source = _picture.size();
        if (source.isEmpty())
            return;
        if (_style.fit == ImageFit::fill) {
            painter.drawImage(box, _picture);
            return;
        }
        const Qt::AspectRatioMode mode =
            _style.fit == ImageFit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
        // A 200 x 100 picture in a 100 x 100 box stays 200 x 100 at x -50 under cover, where the
        // clip cuts both sides, and otherwise becomes 100 x 50 at y 25.
        const QSizeF scaled = source.scaled(box.size(), mode);
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.drawImage(target, _picture);
        return;
    }
    }
}
