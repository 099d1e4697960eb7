#pragma once

// The accessibility settings pages read: whether motion is reduced, whether the listener navigates with
// assistive technology (lists then offer an explicit "加载更多" instead of loading as they scroll), and the
// text scale. Qt reports only an active assistive technology; the rest are the app's own settings.
class AccessibilityFeatures {
public:
    // Off unless set.
    static bool reduceMotion();
    // True while an assistive technology is active, or when set on.
    static bool accessibleNavigation();
    // 1 unless set.
    static double textScale();

    static void setReduceMotion(bool on);
    // On: accessible navigation whether or not Qt reports an assistive technology.
    static void setAccessibleNavigation(bool on);
    static void setTextScale(double scale);
};
