/*
 * Holds the process-wide screen size and insets, sorts widths into classes and writes metrics as
 * text. The size sticks once both dimensions are non-zero, while the insets are overwritten at
 * each record. A ScreenInfo stores no class: its text works it out from the width when asked.
 */
#include "screen_metrics.h"

#include <QLocale>

void ScreenStatics::record(QSizeF size, double topInset, double bottomInset) {
    // Both dimensions are replaced while either is 0: 390 x 0 and then 400 x 800 gives 400 x 800,
    // and a later 800 x 400 changes nothing.
    if (_screenWidth == 0 || _screenHeight == 0) {
        _screenWidth = size.width();
        _screenHeight = size.height();
    }
    _statusBarHeight = topInset;
    _bottomInsetHeight = bottomInset;
}

void ScreenStatics::resetForTests() {
    _screenWidth = 0;
    _screenHeight = 0;
    _statusBarHeight = 0;
    _bottomInsetHeight = 0;
    _platformTopInset = 0;
    _platformBottomInset = 0;
}

ResponsiveBreakpoint breakpointForWidth(double width) {
    // The bounds are exclusive and must stay in ascending order, as each test relies on the
    // earlier ones having failed: 767.5 is medium, 768 is large.
    if (width < 480)
        return ResponsiveBreakpoint::extraSmall;
    if (width < 600)
        return ResponsiveBreakpoint::small;
    if (width < 768)
        return ResponsiveBreakpoint::medium;
    if (width < 1024)
        return ResponsiveBreakpoint::large;
    if (width < 1440)
        return ResponsiveBreakpoint::extraLarge;
    // NaN fails every comparison above and ends here too.
    return ResponsiveBreakpoint::ultraWide;
}

QString toString(ResponsiveBreakpoint breakpoint) {
    switch (breakpoint) {
    case ResponsiveBreakpoint::extraSmall:
        return QStringLiteral("ResponsiveBreakpoint.extraSmall");
    case ResponsiveBreakpoint::small:
        return QStringLiteral("ResponsiveBreakpoint.small");
    case ResponsiveBreakpoint::medium:
        return QStringLiteral("ResponsiveBreakpoint.medium");
    case ResponsiveBreakpoint::large:
        return QStringLiteral("ResponsiveBreakpoint.large");
    case ResponsiveBreakpoint::extraLarge:
        return QStringLiteral("ResponsiveBreakpoint.extraLarge");
    case ResponsiveBreakpoint::ultraWide:
        return QStringLiteral("ResponsiveBreakpoint.ultraWide");
    }
    return {};
}

namespace {
// Numbers as the platform's text form writes doubles: always with a fraction ("390.0", "844.5").
QString doubleText(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Exponent forms stay as they are, and so do "nan" and "inf", both caught by their n.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}
QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

QString ScreenInfo::toString() const {
    // The leading :: below is needed because the member toString hides the free function.
    return QStringLiteral("ScreenInfo(width: ") + doubleText(width) + QStringLiteral(", height: ") +
           doubleText(height) + QStringLiteral(", isLandscape: ") + boolText(isLandscape) +
           QStringLiteral(", isWeb: ") + boolText(isWeb) + QStringLiteral(", breakpoint: ") + ::toString(breakpoint()) +
           QLatin1Char(')');
}
