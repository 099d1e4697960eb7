#include "navigate_utils.h"

NavigateUtils &NavigateUtils::instance() {
    static NavigateUtils *facade = new NavigateUtils();
    return *facade;
}

namespace {
QPointer<QWidget> g_fallbackContext;
}

NavigateUtils &NavigateUtils::getInstance(QWidget *context) {
    g_fallbackContext = context;
    return instance();
}

QWidget *NavigateUtils::fallbackContext() {
    return g_fallbackContext;
}

void NavigateUtils::pushNamed(const QString &routeName, const QVariantMap &arguments) {
    emit pushRequested(routeName, arguments);
}
