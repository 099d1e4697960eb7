#pragma once

// The accessibility settings pages lay out and animate by. Qt 6.4 reports whether an assistive technology is
// active but has no query for a system wish to reduce motion or to scale text, so those two are settings of
// the app (off and 1 until changed).
class AccessibilityFeatures {
public:
    // Animations become jumps.
    static bool reduceMotion();
    static void setReduceMotion(bool on);
    // True while an assistive technology is active, or when set.
    static bool accessibleNavigation();
    static void setAccessibleNavigation(bool on);
    static double textScale();
    static void setTextScale(double scale);
    // Back to the defaults.
    static void reset();
};
