#include "screen/mine/my_collect_parts.h"

#include "design/my_theme.h"
#include "utils/app_utils.h"
#include "widget/accessible_leaf_button.h"
#include "widget/line_icons.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kCollectTabPadding = 16;
constexpr int kCollectBarWidth = 20;
constexpr int kCollectBarHeight = 4;
constexpr int kCollectPlayIcon = 22;
constexpr int kCollectPlayGap = 6;

// Enter and Return press a painted button as Space does.
bool collectPressedByEnter(QAbstractButton *button, QKeyEvent *event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    button->click();
    return true;
}
} // namespace

MyCollectTabButton::MyCollectTabButton(const QString &title, QWidget *parent) : QAbstractButton(parent) {
    makeAccessibleLeafButton(this);
    setText(title);
    setAccessibleName(title);
    setAccessibleSelected(this, false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeight);
}

QFont MyCollectTabButton::_titleFont() const {
    QFont font = lightTheme().font(TextRole::titleMedium);
    font.setPixelSize(16);
    font.setWeight(QFont::Bold);
    return font;
}

void MyCollectTabButton::setSelectedTab(bool selected) {
    if (_selected == selected)
        return;
    _selected = selected;
    setAccessibleSelected(this, selected);
    update();
}

QSize MyCollectTabButton::sizeHint() const {
    return {QFontMetrics(_titleFont()).horizontalAdvance(text()) + 2 * kCollectTabPadding, kHeight};
}

void MyCollectTabButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = _selected ? QColor::fromRgba(kAccent) : AppUtils::textColor(this);
    painter.setFont(_titleFont());
    painter.setPen(ink);
    const int barTop = height() - kCollectBarHeight - 4;
    painter.drawText(QRect(0, 0, width(), barTop), Qt::AlignCenter, text());
    if (_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF((width() - kCollectBarWidth) / 2.0, barTop, kCollectBarWidth, kCollectBarHeight),
                                kCollectBarHeight / 2.0, kCollectBarHeight / 2.0);
    }
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(kAccent), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 4, -3, -3), 6, 6);
    }
}

void MyCollectTabButton::keyPressEvent(QKeyEvent *event) {
    if (!collectPressedByEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

MyCollectPlayAllButton::MyCollectPlayAllButton(const QString &text, QWidget *parent) : QAbstractButton(parent) {
    makeAccessibleLeafButton(this);
    setText(text);
    setAccessibleName(text);
    setObjectName(QStringLiteral("collectPlayAllButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_Hover);
}

QFont MyCollectPlayAllButton::_textFont() const {
    QFont font = lightTheme().font(TextRole::bodyLarge);
    font.setPixelSize(15);
    font.setWeight(QFont::Bold);
    return font;
}

QSize MyCollectPlayAllButton::sizeHint() const {
    return {8 + kCollectPlayIcon + kCollectPlayGap + QFontMetrics(_textFont()).horizontalAdvance(text()) + 12, kHeight};
}

void MyCollectPlayAllButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_hovered || hasFocus() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, isDown() ? 28 : 14));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0, 4, 0, -4), 8, 8);
    }
    const QColor primary = MyTheme::getInstance().themeOf(this).color(ColorRole::primary);
    painter.drawPixmap(QRect(8, (height() - kCollectPlayIcon) / 2, kCollectPlayIcon, kCollectPlayIcon),
                       LineIcons::pixmap(LineIcons::Shape::playCircle, kCollectPlayIcon, primary, devicePixelRatioF()));
    painter.setFont(_textFont());
    painter.setPen(AppUtils::textColor(this));
    const int textLeft = 8 + kCollectPlayIcon + kCollectPlayGap;
    painter.drawText(QRect(textLeft, 0, width() - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void MyCollectPlayAllButton::keyPressEvent(QKeyEvent *event) {
    if (!collectPressedByEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

void MyCollectPlayAllButton::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    _hovered = true;
    update();
}

void MyCollectPlayAllButton::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    _hovered = false;
    update();
}
