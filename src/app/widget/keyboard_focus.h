#pragma once

#include <QEvent>
#include <QFocusEvent>
#include <QObject>
#include <QWidget>

// Whether a widget holds a focus the keyboard gave it (Tab, Backtab, or a list moving it on), which is when a
// focus ring shows. A focus that only comes back with the window, or goes with it or to a popup, keeps the flag;
// any other focus clears it, so a window's first focus never draws a ring.
class KeyboardFocus : public QObject {
public:
    explicit KeyboardFocus(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }

    bool shown() const { return _shown && static_cast<QWidget *>(parent())->hasFocus(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parent() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                _shown = event->type() == QEvent::FocusIn;
            else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                _shown = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool _shown = false;
};
