#pragma once

#include <QSizeF>
#include <QString>

// The screen metrics that layouts size themselves from, process-wide and 0 until the root view first shows.
// The size is the first non-zero one seen and is then kept, also across resizes; the insets follow every
// write. On the desktop the insets are 0 unless a test sets them.
class ScreenStatics {
public:
    static double screenWidth() { return _screenWidth; }
    static double screenHeight() { return _screenHeight; }
    static double statusBarHeight() { return _statusBarHeight; }
    static double bottomInsetHeight() { return _bottomInsetHeight; }

    // The rule of the root view and the home shell: the size only while either dimension is still 0.
    static void record(QSizeF size, double topInset = 0, double bottomInset = 0);
    // The same with the platform's safe-area insets, which a desktop window does not have: 0 unless a test
    // sets them.
    static void recordView(QSizeF size) { record(size, _platformTopInset, _platformBottomInset); }
    static void setPlatformInsetsForTests(double top, double bottom) {
        _platformTopInset = top;
        _platformBottomInset = bottom;
    }
    static void resetForTests();

private:
    static inline double _screenWidth = 0;
    static inline double _screenHeight = 0;
    static inline double _statusBarHeight = 0;
    static inline double _bottomInsetHeight = 0;
    static inline double _platformTopInset = 0;
    static inline double _platformBottomInset = 0;
};

// Width classes, narrowest first.
enum class ResponsiveBreakpoint { extraSmall, small, medium, large, extraLarge, ultraWide };

ResponsiveBreakpoint breakpointForWidth(double width);
// "ResponsiveBreakpoint.<name>"
QString toString(ResponsiveBreakpoint breakpoint);

struct ScreenInfo {
    double width = 0;
    double height = 0;
    bool isLandscape = false;
    bool isWeb = false;

    ResponsiveBreakpoint breakpoint() const { return breakpointForWidth(width); }
    QString toString() const;
};
