/*
 * Has Qt end the event loop when the last window closes.
 */
#include "app_delegate.h"

#include <QApplication>

AppDelegate::AppDelegate(QApplication &app) {
    app.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
}
