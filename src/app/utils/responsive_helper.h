#pragma once

class QWidget;

// Picks one of three values by the width class of the window the context is shown in: mobile below 768, tablet
// from 768 to below 1024, desktop from 1024. The width is read at every call, so a resize changes the next answer.
class ResponsiveHelper {
public:
    static double getValueForScreenSize(const QWidget *context, double desktop, double mobile, double tablet);
    // The same pick for a width already known; a width that is not a number counts as the widest class.
    static double valueForWidth(double width, double desktop, double mobile, double tablet);
};
