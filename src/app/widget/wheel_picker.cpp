/*
 * Shows a stack of item widgets as a wheel, keeping the chosen index apart from the position
 * drawn: _index is the item selected, _offset the possibly fractional position standing in the
 * band. Keys, wheel notches, clicks, accessibility actions and the end of a drag lead to select(),
 * which clamps the index, moves _offset there at once or through the animation, and announces a
 * changed index. A drag in progress writes _offset directly and leaves _index alone until the
 * release. setOffset() turns a new position into geometry by placing the items and repainting.
 */
#include "widget/wheel_picker.h"

#include "design/my_theme.h"
#include "widget/accessible_factory.h"
#include "widget/text_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kWheelStep = 120; // one notch of a common mouse wheel
constexpr int kSnapMs = 180;

// One node for the whole wheel: its label, the band's item as its value, and stepping as its actions.
class WheelPickerAccessible : public QAccessibleWidget {
public:
    explicit WheelPickerAccessible(WheelPicker *wheel) : QAccessibleWidget(wheel, QAccessible::SpinBox) {}

    WheelPicker *wheel() const { return static_cast<WheelPicker *>(widget()); }

    // Without these overrides the base class would report the item widgets, which are real
    // children of the wheel.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return wheel()->spokenText(wheel()->currentIndex());
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString &name) override {
        if (name == increaseAction())
            wheel()->step(1);
        else if (name == decreaseAction())
            wheel()->step(-1);
    }
};
} // namespace

WheelPicker::WheelPicker(QWidget *parent) : WheelPicker(kItemHeight, parent) {}

// The height is kept at 1 or more because drags and clicks divide by it.
WheelPicker::WheelPicker(int itemHeight, QWidget *parent)
    : QWidget(parent), _itemHeight(std::max(1, itemHeight)), _animation(new QVariantAnimation(this)) {
    installAccessibleNode<WheelPicker, WheelPickerAccessible>();
    setFocusPolicy(Qt::StrongFocus);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOffset(value.toDouble()); });
}

void WheelPicker::setItems(const QList<QWidget *> &items, const QStringList &spokenTexts) {
    // The old items are deleted before the new ones are taken in, so the list passed must not
    // contain a current item.
    for (const QPointer<QWidget> &old : std::as_const(_items))
        delete old.data();
    _items.clear();
    for (QWidget *item : items) {
        item->setParent(this);
        // Presses and drags belong to the wheel.
        item->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A widget given a new parent stays hidden until it is shown.
        item->show();
        _items << item;
    }
    _spokenTexts = spokenTexts;
    // A shorter list pulls the selection back: index 7 becomes 2 with three items. No signal is
    // emitted for this.
    _index = std::clamp(_index, 0, std::max(0, count() - 1));
    // A running animation would go on moving the wheel toward its old target.
    _animation->stop();
    setOffset(_index);
}

void WheelPicker::setTextItems(const QStringList &texts) {
    QList<QWidget *> labels;
    for (const QString &text : texts) {
        auto *label = makePlainLabel(text);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPixelSize(16);
        label->setFont(font);
        labels << label;
    }
    setItems(labels, texts);
}

void WheelPicker::setCurrentIndex(int index) {
    select(index, false);
}

// Counts from the selected index, not the position drawn, so two quick steps move two items even
// while the first is still animating.
void WheelPicker::step(int steps) {
    select(_index + steps, true);
}

void WheelPicker::select(int index, bool animate) {
    if (count() == 0)
        return;
    index = std::clamp(index, 0, count() - 1);
    _animation->stop();
    if (animate && isVisible()) {
        _animation->setDuration(kSnapMs);
        // Starting from the position drawn avoids a jump when a move is interrupted or a drag has
        // just ended.
        _animation->setStartValue(_offset);
        _animation->setEndValue(double(index));
        _animation->start();
    } else {
        setOffset(index);
    }
    // Checked after the move has begun, since a drag released near the selected item must still
    // snap back to it.
    if (index == _index)
        return;
    // Updated as the animation starts, so listeners hear of the new item before the wheel reaches
    // it.
    _index = index;
    QAccessibleValueChangeEvent changed(this, spokenText(index));
    QAccessible::updateAccessibility(&changed);
    emit currentIndexChanged(index);
}

void WheelPicker::setOffset(double offset) {
    _offset = offset;
    placeItems();
    update();
}

QRect WheelPicker::itemRect(int index) const {
    // With height 280 and item height 56 the band starts at 112; at _offset 1, item 3 starts at
    // 112 + 2 * 56 = 224.
    const int top = (height() - _itemHeight) / 2 + int(std::lround((index - _offset) * _itemHeight));
    return QRect(0, top, width(), _itemHeight);
}

void WheelPicker::placeItems() {
    for (int i = 0; i < count(); ++i) {
        QWidget *item = _items[i];
        if (!item)
            continue;
        const QRect row = itemRect(i);
        const QSize size = item->sizeHint().boundedTo(row.size());
        // QRect::center() lies left of the true middle for an even width, hence the + 1: a 100
        // wide item in a 240 wide row starts at 119 - 50 + 1 = 70, leaving 70 on both sides.
        item->setGeometry(
            QRect(QPoint(row.center().x() - size.width() / 2 + 1, row.center().y() - size.height() / 2 + 1), size));
    }
}

void WheelPicker::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect band = QRect(0, (height() - _itemHeight) / 2, width(), _itemHeight).adjusted(12, 2, -12, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, hasFocus() ? 22 : 14));
    painter.drawRoundedRect(band, 8, 8);
}

void WheelPicker::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeItems();
}

void WheelPicker::wheelEvent(QWheelEvent *event) {
    // Notches add up, so a fine-grained wheel or touchpad steps once per notch's worth of turning.
    _wheelRemainder += event->angleDelta().y();
    // Division rounds toward zero, so the remainder keeps its sign: three turns of 50 give one
    // step and leave 30.
    const int steps = _wheelRemainder / kWheelStep;
    _wheelRemainder -= steps * kWheelStep;
    if (steps != 0)
        step(-steps); // turning away from the user moves to earlier items
    event->accept();
}

void WheelPicker::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Up:
        step(-1);
        break;
    case Qt::Key_Down:
        step(1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void WheelPicker::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    _animation->stop();
    _dragStartY = event->position().y();
    _dragStartOffset = _offset;
    event->accept();
}

void WheelPicker::mouseMoveEvent(QMouseEvent *event) {
    if (!_dragStartY)
        return;
    const double moved = (event->position().y() - *_dragStartY) / _itemHeight;
    // Dragging down lowers the offset and brings in earlier items, up to half an item past either
    // end.
    setOffset(std::clamp(_dragStartOffset - moved, -0.5, std::max(0, count() - 1) + 0.5));
}

void WheelPicker::mouseReleaseEvent(QMouseEvent *event) {
    if (!_dragStartY)
        return;
    const bool dragged = std::abs(event->position().y() - *_dragStartY) >= 4;
    _dragStartY.reset();
    if (dragged) {
        // At the far ends rounding may give -1 or count(), which select() clamps.
        select(int(std::lround(_offset)), true);
        return;
    }
    // A click on an item outside the band brings it in.
    const int clicked =
        int(std::floor((event->position().y() - (height() - _itemHeight) / 2.0) / _itemHeight + _offset + 0.0));
    // With the band at 112, item height 56 and _offset 2, a click at y 180 gives floor(68 / 56 +
    // 2) = 3, the item just below the band.
    select(clicked, true);
}
