#include "widget/drag_scroll.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

DragScroll *DragScroll::install(QAbstractScrollArea *area) {
    return new DragScroll(area);
}

DragScroll::DragScroll(QAbstractScrollArea *area) : QObject(area), _bar(area->horizontalScrollBar()), _row(area) {
    watch(area->viewport());
}

void DragScroll::_passToPage(QWheelEvent *wheel) {
    QAbstractScrollArea *page = nullptr;
    for (QWidget *w = _row ? _row->parentWidget() : nullptr; w && !page; w = w->parentWidget())
        page = qobject_cast<QAbstractScrollArea *>(w);
    if (!page) {
        // Nothing scrolls around the row: the turn goes on as if the row were not there.
        wheel->ignore();
        return;
    }
    // Handed over directly rather than left to propagate: Qt propagates only wheel events that came from the
    // window system, and the page must scroll under any wheel.
    QWidget *viewport = page->viewport();
    const QPointF global = wheel->globalPosition();
    QWheelEvent handed(viewport->mapFromGlobal(global), global, wheel->pixelDelta(), wheel->angleDelta(),
                       wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
    QCoreApplication::sendEvent(viewport, &handed);
    wheel->accept();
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
        const QPoint turn = pixels.isNull() ? angle : pixels;
        const bool sideways = std::abs(turn.x()) > std::abs(turn.y());
        // A vertical turn is the page's: it goes to the scroll area around the row, so a row under the pointer
        // never stops the page. Shift turns the wheel sideways.
        if (!sideways && !(wheel->modifiers() & Qt::ShiftModifier)) {
            _passToPage(wheel);
            return true;
        }
        int delta = sideways ? turn.x() : turn.y();
        if (pixels.isNull())
            delta /= 2; // 120 per notch: 60 px
        if (delta != 0)
            bar->setValue(bar->value() - delta);
        wheel->accept();
        return true;
    }
    default:
        break;
    }
    return false;
}
