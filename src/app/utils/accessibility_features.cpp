/*
 * Holds three process-wide settings in one function-local static that the static methods read and
 * write directly. Changing one notifies nobody, so a page sees the new value only when it asks
 * again.
 */
#include "utils/accessibility_features.h"

#include <QAccessible>

namespace {
struct AccessibilitySettings {
    bool reduceMotion = false;
    bool accessibleNavigation = false;
    double textScale = 1.0;
};

AccessibilitySettings &accessibilitySettings() {
    static AccessibilitySettings settings;
    return settings;
}
} // namespace

bool AccessibilityFeatures::reduceMotion() {
    return accessibilitySettings().reduceMotion;
}

void AccessibilityFeatures::setReduceMotion(bool on) {
    accessibilitySettings().reduceMotion = on;
}

bool AccessibilityFeatures::accessibleNavigation() {
    // While an assistive technology is active, setting false cannot turn this off.
    return accessibilitySettings().accessibleNavigation || QAccessible::isActive();
}

void AccessibilityFeatures::setAccessibleNavigation(bool on) {
    accessibilitySettings().accessibleNavigation = on;
}

double AccessibilityFeatures::textScale() {
    return accessibilitySettings().textScale;
}

void AccessibilityFeatures::setTextScale(double scale) {
    // Zero, negative and NaN scales all fail the comparison and become 1.0.
    accessibilitySettings().textScale = scale > 0 ? scale : 1.0;
}

void AccessibilityFeatures::reset() {
    accessibilitySettings() = AccessibilitySettings{};
}
