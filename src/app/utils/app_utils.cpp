#include "app_utils.h"

AppUtils &AppUtils::instance() {
    static AppUtils utils;
    return utils;
}
