#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include <array>

class QPainter;
class QRectF;

enum class ColorRole {
    primary,
    onPrimary,
    primaryContainer,
    onPrimaryContainer,
    secondary,
    onSecondary,
    secondaryContainer,
    onSecondaryContainer,
    tertiary,
    onTertiary,
    tertiaryContainer,
    onTertiaryContainer,
    error,
    onError,
    errorContainer,
    onErrorContainer,
    surface,
    surfaceContainer,
    surfaceContainerHighest,
    onSurface,
    onSurfaceVariant,
    outline,
};
inline constexpr int kColorRoleCount = int(ColorRole::outline) + 1;

// The nine text styles: title, body and label, each large, medium and small.
enum class TextRole {
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};
inline constexpr int kTextRoleCount = int(TextRole::labelSmall) + 1;

struct TextStyle {
    int pixelSize = 14;
    QFont::Weight weight = QFont::Normal;
    QColor color;
};

// One theme: its colour scheme by role, its text styles, and the same colours as a palette for
// the stock widgets.
struct ThemeData {
    bool dark = false;
    std::array<QColor, kColorRoleCount> colors;
    std::array<TextStyle, kTextRoleCount> textStyles;
    // App bars stay flat when content scrolls under them: no shadow, no tint.
    double appBarScrolledUnderElevation = 0;
    QColor appBarShadowColor = Qt::transparent;
    QColor appBarSurfaceTintColor = Qt::transparent;
    QPalette palette;

    QColor color(ColorRole role) const { return colors[size_t(role)]; }
    const TextStyle &textStyle(TextRole role) const { return textStyles[size_t(role)]; }
    // The style's size and weight on the system font, scaled by factor.
    QFont font(TextRole role, double factor = 1.0) const;
};

// The app's themes. The light theme is the one shown; the dark theme exists but is never selected.
class MyTheme {
public:
    static MyTheme &getInstance();

    ThemeData lightTheme;
    ThemeData darkTheme;

    // The theme that applies to a widget: dark only where its window colour is the dark surface.
    const ThemeData &themeOf(const QWidget *context) const;

private:
    MyTheme();
};

// The light theme, which the pages draw with, and its primary colour.
inline const ThemeData &lightTheme() {
    return MyTheme::getInstance().lightTheme;
}
inline QColor lightPrimary() {
    return lightTheme().color(ColorRole::primary);
}

// The ring around a control that has the keyboard focus: 2 px of the theme's primary colour just inside rect.
void paintFocusRing(QPainter &painter, const QRectF &rect, double radius, const ThemeData &theme);
