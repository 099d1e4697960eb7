/*
 * Paints picker rows for a plain button and a radio button, which share one set-up helper and one
 * paint routine. They differ in where the chosen state comes from: ChoiceRow is told through
 * setChosen and a click does not change it, while RadioChoiceRow uses its checked state, which a
 * click does change. Both repaint when the pointer enters or leaves, so the hover tint keeps up.
 */
#include "widget/choice_row.h"

#include "design/my_theme.h"
#include "widget/line_icons.h"

#include <QPainter>

namespace {
void paintRow(QAbstractButton *row, bool chosen) {
    QPainter painter(row);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeData &theme = MyTheme::getInstance().themeOf(row);
    const QColor primary = theme.color(ColorRole::primary);
    if (chosen) {
        QColor tint = primary;
        tint.setAlpha(20);
        painter.fillRect(row->rect(), tint);
    }
    // Lies over the chosen tint, so both can show at once; a press takes precedence over hover and
    // focus.
    if (row->isDown() || row->underMouse() || row->hasFocus())
        painter.fillRect(row->rect(), QColor(0, 0, 0, row->isDown() ? 24 : 10));
    painter.setFont(theme.font(TextRole::bodyLarge));
    painter.setPen(chosen ? primary : theme.color(ColorRole::onSurface));
    // The 56 at the right is 16 of margin, 24 of mark and 16 of gap. In a row 200 wide the text
    // area ends at 144 and the mark spans 160 to 184. The room is kept for rows without a mark
    // too, so choosing one does not shift its label.
    painter.drawText(row->rect().adjusted(16, 0, -56, 0), Qt::AlignVCenter | Qt::AlignLeft, row->text());
    if (chosen) {
        const QRect mark(row->width() - 16 - 24, (row->height() - 24) / 2, 24, 24);
        painter.drawPixmap(mark, LineIcons::pixmap(LineIcons::Shape::check, 24, primary, row->devicePixelRatioF()));
    }
}

void setUpRow(QAbstractButton *row, const QString &label) {
    row->setText(label);
    row->setAccessibleName(label);
    row->setCursor(Qt::PointingHandCursor);
    row->setFocusPolicy(Qt::StrongFocus);
    row->setFixedHeight(ChoiceRow::kHeight);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}
} // namespace

ChoiceRow::ChoiceRow(const QString &label, QWidget *parent) : QAbstractButton(parent) {
    setUpRow(this, label);
}

void ChoiceRow::setChosen(bool chosen) {
    _chosen = chosen;
    update();
}

void ChoiceRow::paintEvent(QPaintEvent *) {
    paintRow(this, _chosen);
}

void ChoiceRow::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    update();
}

void ChoiceRow::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    update();
}

RadioChoiceRow::RadioChoiceRow(const QString &label, QWidget *parent) : QRadioButton(parent) {
    setUpRow(this, label);
    setAutoExclusive(true);
}

void RadioChoiceRow::paintEvent(QPaintEvent *) {
    paintRow(this, isChecked());
}

void RadioChoiceRow::enterEvent(QEnterEvent *event) {
    QRadioButton::enterEvent(event);
    update();
}

void RadioChoiceRow::leaveEvent(QEvent *event) {
    QRadioButton::leaveEvent(event);
    update();
}
