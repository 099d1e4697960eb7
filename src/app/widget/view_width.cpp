/*
 * Finds the view whose width a content widget goes by and hooks an event filter onto it, so that
 * its resizes run the callback; nothing is watched until follow() is called.
 */
#include "widget/view_width.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QWidget>

ViewWidth::ViewWidth(QWidget *owner, std::function<void()> changed)
    : QObject(owner), _owner(owner), _changed(std::move(changed)) {}

QWidget *ViewWidth::viewOf(const QWidget *widget) {
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget()))
            return area->viewport();
    }
    return widget->window();
}

int ViewWidth::of(const QWidget *widget) {
    return viewOf(widget)->width();
}

void ViewWidth::follow() {
    QWidget *view = viewOf(_owner);
    if (view == _view)
        return;
    if (_view)
        _view->removeEventFilter(this);
    _view = view;
    // An owner that is itself a window is its own view: it gets no filter, so its resizes do not
    // run the callback.
    if (view != _owner)
        view->installEventFilter(this);
}

bool ViewWidth::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _view && event->type() == QEvent::Resize && _changed)
        _changed();
    return QObject::eventFilter(watched, event);
}
