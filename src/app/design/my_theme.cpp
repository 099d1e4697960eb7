/*
 * Builds the light and the dark theme once, from fixed colour tables and one shared list of text
 * sizes, and hands out the one that matches a widget. Colours and text styles are filled in first,
 * and the Qt palette is derived from them. Nothing records which theme a widget uses: the lookup
 * recognises the dark one by the window colour in the widget's palette, so the two surface colours
 * have to stay different.
 */
#include "design/my_theme.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {
using Colors = std::array<QColor, kColorRoleCount>;

// The role's enum value is the array index. fromRgb ignores the alpha byte, so a six-digit value
// such as 0x4169E1 comes out opaque.
void set(Colors &colors, ColorRole role, QRgb rgb) {
    colors[size_t(role)] = QColor::fromRgb(rgb);
}

Colors lightColors() {
    Colors c;
    set(c, ColorRole::primary, 0x4169E1);
    set(c, ColorRole::onPrimary, 0xFFFFFF);
    set(c, ColorRole::primaryContainer, 0xD0E4FF);
    set(c, ColorRole::onPrimaryContainer, 0x001D34);
    set(c, ColorRole::secondary, 0x166E00);
    set(c, ColorRole::onSecondary, 0xFFFFFF);
    set(c, ColorRole::secondaryContainer, 0x7DFF5B);
    set(c, ColorRole::onSecondaryContainer, 0x032100);
    set(c, ColorRole::tertiary, 0x8C5000);
    set(c, ColorRole::onTertiary, 0xFFFFFF);
    set(c, ColorRole::tertiaryContainer, 0xFFDCBF);
    set(c, ColorRole::onTertiaryContainer, 0x2D1600);
    set(c, ColorRole::error, 0xBA1A1A);
    set(c, ColorRole::onError, 0xFFFFFF);
    set(c, ColorRole::errorContainer, 0xFFDAD6);
    set(c, ColorRole::onErrorContainer, 0x410002);
    set(c, ColorRole::surface, 0xFFFFFF);
    set(c, ColorRole::surfaceContainer, 0xFFFFFF);
    set(c, ColorRole::surfaceContainerHighest, 0xFFFFFF);
    set(c, ColorRole::onSurface, 0x000000);
    set(c, ColorRole::onSurfaceVariant, 0x42474E);
    set(c, ColorRole::outline, 0x73777F);
    return c;
}

// Only the primary colour, the surface and the text differ from the light scheme in a way the
// app relies on; the containers take dark counterparts so nothing is unreadable if it is used.
Colors darkColors() {
    // Starting from the light table means that a role not set below keeps its light value: primary
    // stays 0x4169E1 and error stays 0xBA1A1A in both themes.
    Colors c = lightColors();
    set(c, ColorRole::primaryContainer, 0x00497D);
    set(c, ColorRole::onPrimaryContainer, 0xD0E4FF);
    set(c, ColorRole::secondaryContainer, 0x0F5300);
    set(c, ColorRole::onSecondaryContainer, 0x7DFF5B);
    set(c, ColorRole::tertiaryContainer, 0x6A3C00);
    set(c, ColorRole::onTertiaryContainer, 0xFFDCBF);
    set(c, ColorRole::errorContainer, 0x93000A);
    set(c, ColorRole::onErrorContainer, 0xFFDAD6);
    set(c, ColorRole::surface, 0x000000);
    set(c, ColorRole::surfaceContainer, 0x000000);
    set(c, ColorRole::surfaceContainerHighest, 0x000000);
    set(c, ColorRole::onSurface, 0xFFFFFF);
    set(c, ColorRole::onSurfaceVariant, 0xC2C7CF);
    set(c, ColorRole::outline, 0x8C9199);
    return c;
}

// The styles' sizes and weights; only their colour differs between the themes.
std::array<TextStyle, kTextRoleCount> textStyles(const QColor &color) {
    // The rows carry no role name, so position alone tells them apart; inserting or swapping one
    // changes the sizes of other roles.
    return {{
        {22, QFont::Normal, color},
        {16, QFont::Medium, color},
        {14, QFont::Medium, color},
        {16, QFont::Normal, color},
        {14, QFont::Normal, color},
        {12, QFont::Normal, color},
        {14, QFont::Medium, color},
        {12, QFont::Medium, color},
        {11, QFont::Medium, color},
    }};
}

// Reads the theme's colours and text styles, so both must be filled in before the call.
QPalette paletteOf(const ThemeData &theme) {
    QPalette p;
    const QColor surface = theme.color(ColorRole::surface);
    const QColor onSurface = theme.color(ColorRole::onSurface);
    const QColor text = theme.textStyle(TextRole::bodyMedium).color;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // themeOf() compares this entry with the dark surface colour to recognise the theme.
        p.setColor(group, QPalette::Window, surface);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, surface);
        p.setColor(group, QPalette::AlternateBase, theme.color(ColorRole::surfaceContainerHighest));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, theme.color(ColorRole::error));
        p.setColor(group, QPalette::Highlight, theme.color(ColorRole::primary));
        p.setColor(group, QPalette::HighlightedText, theme.color(ColorRole::onPrimary));
        p.setColor(group, QPalette::Link, theme.color(ColorRole::primary));
        p.setColor(group, QPalette::LinkVisited, theme.color(ColorRole::primary));
        p.setColor(group, QPalette::PlaceholderText, theme.color(ColorRole::onSurfaceVariant));
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, onSurface);
        p.setColor(group, QPalette::Mid, theme.color(ColorRole::outline));
        p.setColor(group, QPalette::Dark, theme.color(ColorRole::outline));
    }
    // Disabled text and controls fade towards the surface.
    QColor faded = text;
    // Has to follow the loop, which gives the disabled group the full text colour too. Black text
    // at 0.38 over the white surface shows as a grey of about 158 out of 255.
    faded.setAlphaF(0.38);
    p.setColor(QPalette::Disabled, QPalette::WindowText, faded);
    p.setColor(QPalette::Disabled, QPalette::Text, faded);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
    return p;
}

ThemeData makeTheme(bool dark) {
    ThemeData theme;
    theme.dark = dark;
    theme.colors = dark ? darkColors() : lightColors();
    theme.textStyles = textStyles(dark ? QColor(Qt::white) : QColor(Qt::black));
    // Last, because paletteOf() reads the fields assigned above.
    theme.palette = paletteOf(theme);
    return theme;
}
} // namespace

QFont ThemeData::font(TextRole role, double factor) const {
    const TextStyle &style = textStyle(role);
    QFont font = QApplication::font();
    // Scaled sizes round to whole pixels: 14 at a factor of 1.25 is 17.5 and becomes 18. The floor
    // of 1 covers tiny, zero or negative factors, since Qt rejects a pixel size that is not
    // positive.
    font.setPixelSize(qMax(1, qRound(style.pixelSize * factor)));
    font.setWeight(style.weight);
    return font;
}

MyTheme &MyTheme::getInstance() {
    static MyTheme theme;
    return theme;
}

MyTheme::MyTheme() : lightTheme(makeTheme(false)), darkTheme(makeTheme(true)) {}

const ThemeData &MyTheme::themeOf(const QWidget *context) const {
    // A null context, or a widget whose window colour is anything but the dark surface, gets the
    // light theme.
    if (context && context->palette().color(QPalette::Window) == darkTheme.color(ColorRole::surface))
        return darkTheme;
    return lightTheme;
}

void paintFocusRing(QPainter &painter, const QRectF &rect, double radius, const ThemeData &theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.color(ColorRole::primary), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-wide pen is centred on its path, so insetting by 1 keeps the ring inside rect: for a
    // width of 40 the path runs from 1 to 39 and the stroke covers 0 to 2 and 38 to 40.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}
