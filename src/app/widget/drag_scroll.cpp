#include "widget/drag_scroll.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

DragScroll *DragScroll::install(QAbstractScrollArea *area) {
    return new DragScroll(area);
}

DragScroll::DragScroll(QAbstractScrollArea *area) : QObject(area), _bar(area->horizontalScrollBar()) {
    watch(area->viewport());
}

void DragScroll::watch(QWidget *widget) {
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool DragScroll::eventFilter(QObject *watched, QEvent *event) {
    QScrollBar *bar = _bar.data();
    if (!bar)
        return false;
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            watch(child);
        break;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            _pressing = true;
            _dragging = false;
            _pressAt = mouse->globalPosition().toPoint();
            _valueAtPress = bar->value();
            _pressed = qobject_cast<QWidget *>(watched);
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!_pressing || !(mouse->buttons() & Qt::LeftButton))
            break;
        const int dx = mouse->globalPosition().toPoint().x() - _pressAt.x();
        if (!_dragging && std::abs(dx) >= QApplication::startDragDistance()) {
            _dragging = true;
            // The press becomes a drag: the button under it is let go without a click.
            if (auto *button = qobject_cast<QAbstractButton *>(_pressed.data()))
                button->setDown(false);
        }
        if (_dragging) {
            bar->setValue(_valueAtPress - dx);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            break;
        const bool dragged = _dragging;
        _pressing = false;
        _dragging = false;
        if (dragged) {
            if (auto *button = qobject_cast<QAbstractButton *>(_pressed.data())) {
                button->setDown(false);
            } else if (QWidget *pressed = _pressed.data()) {
                // Any other widget is let go outside itself: it ends its press without taking it for a click.
                const QPointF outside(-1, -1);
                QMouseEvent release(QEvent::MouseButtonRelease, outside, pressed->mapToGlobal(outside), Qt::LeftButton,
                                    Qt::NoButton, static_cast<QMouseEvent *>(event)->modifiers());
                QCoreApplication::sendEvent(pressed, &release);
            }
            return true;
        }
        break;
    }
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        int delta = 0;
        if (!pixels.isNull())
            delta = pixels.x() != 0 ? pixels.x() : pixels.y();
        else
            delta = (angle.x() != 0 ? angle.x() : angle.y()) / 2; // 120 per notch: 60 px
        if (delta == 0 || bar->maximum() <= bar->minimum())
            break;
        bar->setValue(bar->value() - delta);
        return true;
    }
    default:
        break;
    }
    return false;
}
