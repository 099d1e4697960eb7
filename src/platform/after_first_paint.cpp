/*
 * Watches the whole application's events for the first paint inside one widget, then queues the
 * stored action and removes itself.
 */
#include "after_first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <utility>

AfterFirstPaint::AfterFirstPaint(QWidget *widget, std::function<void()> action)
    : QObject(widget), _widget(widget), _action(std::move(action)) {
    // Paint events of children do not pass the widget, so the application's filter sees them.
    QCoreApplication::instance()->installEventFilter(this);
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Paint || !_action || !_widget || !watched->isWidgetType())
        return false;
    auto *painted = static_cast<QWidget *>(watched);
    if (painted != _widget && !_widget->isAncestorOf(painted))
        return false;
    QCoreApplication::instance()->removeEventFilter(this);
    // With the widget as context, the action is dropped if the widget dies before the timer fires.
    // Emptying _action stops a further paint from queuing it again.
    QTimer::singleShot(0, _widget, std::exchange(_action, nullptr));
    deleteLater();
    return false;
}
