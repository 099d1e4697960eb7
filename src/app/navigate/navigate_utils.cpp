#include "navigate_utils.h"

NavigateUtils &NavigateUtils::instance() {
    static NavigateUtils *facade = new NavigateUtils();
    return *facade;
}

void NavigateUtils::pushNamed(const QString &routeName, const QVariantMap &arguments) {
    emit pushRequested(routeName, arguments);
}
