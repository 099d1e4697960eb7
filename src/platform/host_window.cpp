/*
 * Asks Qt for the active window first and scans the top-level widgets only when there is none.
 */
#include "host_window.h"

#include <QApplication>
#include <QWidget>

QWidget *hostWindow() {
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow())
            return widget;
    }
    return nullptr;
}
