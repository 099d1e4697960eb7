#include "widget/long_press_area.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QStyleHints>

LongPressArea::LongPressArea(QWidget *parent) : QWidget(parent) {
    _hold.setSingleShot(true);
    connect(&_hold, &QTimer::timeout, this, &LongPressArea::longPressed);
}

void LongPressArea::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressedAt = event->position().toPoint();
    _hold.start(holdInterval());
    event->accept();
}

int LongPressArea::holdInterval() const {
    return _holdInterval >= 0 ? _holdInterval : QGuiApplication::styleHints()->mousePressAndHoldInterval();
}

void LongPressArea::mouseMoveEvent(QMouseEvent *event) {
    // A press that wanders is a drag or a scroll, not a hold.
    if (_hold.isActive() &&
        (event->position().toPoint() - _pressedAt).manhattanLength() >= QApplication::startDragDistance())
        _hold.stop();
    QWidget::mouseMoveEvent(event);
}

void LongPressArea::mouseReleaseEvent(QMouseEvent *event) {
    _hold.stop();
    QWidget::mouseReleaseEvent(event);
}

void LongPressArea::contextMenuEvent(QContextMenuEvent *event) {
    // A right click, or the menu key while something in the block has the focus.
    event->accept();
    emit longPressed();
}

void LongPressArea::hideEvent(QHideEvent *event) {
    _hold.stop();
    QWidget::hideEvent(event);
}
