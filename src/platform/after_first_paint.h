#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Runs an action once, in the turn of the event loop after the widget's next paint has been handled, so the
// frame is finished before the action's cost. Opaque children may cover the widget entirely, and then only they
// are painted: a paint of the widget or of anything inside it counts. Owned by the widget; dies with it.
class AfterFirstPaint : public QObject {
public:
    static void schedule(QWidget *widget, std::function<void()> action) {
        new AfterFirstPaint(widget, std::move(action));
    }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AfterFirstPaint(QWidget *widget, std::function<void()> action);

    QPointer<QWidget> _widget;
    std::function<void()> _action;
};
