/*
 * Draws a borderless text button that fits its label by shrinking the font. sizeHint() measures
 * the label at full size and caps the result by the window's width, and paintEvent() then picks
 * the largest pixel size that fits the width the layout really gave. Both sides count the same
 * padding, so a button at its natural width paints its label at full size.
 */
#include "widget/send_code_button.h"

#include "widget/accessible_leaf_button.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kSendCodePadding = 6;
constexpr int kSendCodeHeight = 36;
} // namespace

SendCodeButton::SendCodeButton(const QColor &colour, QWidget *parent)
    : EnterClicks<QAbstractButton>(parent), _colour(colour) {
    // Before anything names the button, or its accessible node is made without the leaf's rules.
    makeAccessibleLeafButton(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QFont SendCodeButton::labelFont(int pixelSize) const {
    QFont font = this->font();
    font.setPixelSize(pixelSize);
    return font;
}

// With no width to go by the result is still 1, never 0. A 360 px window gives 120.
int SendCodeButton::maximumLabelWidth() const {
    const QWidget *top = window();
    return qMax(1, (top ? top->width() : 0) / 3);
}

// Steps down one pixel at a time and stops at kMinimumPixelSize even if the label is still too
// wide. At width 120 the label has 120 - 2 * 6 = 108 px of room.
int SendCodeButton::fittedPixelSize(int width) const {
    const int room = width - 2 * kSendCodePadding;
    int size = kPixelSize;
    while (size > kMinimumPixelSize && QFontMetrics(labelFont(size)).horizontalAdvance(text()) > room)
        --size;
    return size;
}

QSize SendCodeButton::sizeHint() const {
    const int natural = QFontMetrics(labelFont(kPixelSize)).horizontalAdvance(text()) + 2 * kSendCodePadding;
    return {qMin(natural, maximumLabelWidth()), kSendCodeHeight};
}

QSize SendCodeButton::minimumSizeHint() const {
    return sizeHint();
}

void SendCodeButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Focus shares the hover wash, so keyboard users see where they are; a press doubles its
    // alpha.
    if (isDown() || underMouse() || hasFocus()) {
        painter.setPen(Qt::NoPen);
        QColor wash = _colour;
        wash.setAlpha(isDown() ? 40 : 20);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    painter.setFont(labelFont(fittedPixelSize(width())));
    painter.setPen(_colour);
    painter.drawText(rect().adjusted(kSendCodePadding, 0, -kSendCodePadding, 0), Qt::AlignCenter | Qt::TextSingleLine,
                     text());
}

bool SendCodeButton::event(QEvent *event) {
    // A new label, or a window of another width, changes what the control needs.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        updateGeometry();
    return EnterClicks<QAbstractButton>::event(event);
}
