/*
 * Folds the six width classes into the three values the caller supplies; the widget form only
 * looks up the width and leaves the choice to the other.
 */
#include "utils/responsive_helper.h"

#include "utils/orientation_utils.h"
#include "utils/screen_metrics.h"

double ResponsiveHelper::getValueForScreenSize(const QWidget *context, double desktop, double mobile, double tablet) {
    return valueForWidth(OrientationUtils::getScreenInfo(context).width, desktop, mobile, tablet);
}

double ResponsiveHelper::valueForWidth(double width, double desktop, double mobile, double tablet) {
    switch (breakpointForWidth(width)) {
    case ResponsiveBreakpoint::extraSmall:
    case ResponsiveBreakpoint::small:
    case ResponsiveBreakpoint::medium:
        return mobile;
    case ResponsiveBreakpoint::large:
        return tablet;
    case ResponsiveBreakpoint::extraLarge:
    case ResponsiveBreakpoint::ultraWide:
        return desktop;
    }
    // Only a value outside the enumerators gets here, since the cases above cover them.
    return desktop;
}
