/*
 * Flows layout items into lines, using one routine both to measure and to place them, so the
 * height promised for a width matches the lines later laid out at that width. The layout owns its
 * items until takeAt() hands them out.
 */
#include "widget/wrap_layout.h"

#include <QWidget>

WrapLayout::WrapLayout(int horizontalSpacing, int verticalSpacing, QWidget *parent)
    : QLayout(parent), _horizontal(horizontalSpacing), _vertical(verticalSpacing) {}

WrapLayout::~WrapLayout() {
    // takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem *item) {
    _items.append(item);
}

QLayoutItem *WrapLayout::itemAt(int index) const {
    return index >= 0 && index < _items.size() ? _items[index] : nullptr;
}

QLayoutItem *WrapLayout::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int WrapLayout::heightForWidth(int width) const {
    return _arrange(QRect(0, 0, width, 0), false);
}

// Fits the largest single item plus the margins; the height of several lines comes from
// heightForWidth().
QSize WrapLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize WrapLayout::sizeHint() const {
    return minimumSize();
}

void WrapLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int WrapLayout::_arrange(const QRect &rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    bool any = false;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint().boundedTo(QSize(qMax(1, area.width()), QWIDGETSIZE_MAX));
        // right() is the last pixel inside, hence the + 1. In a width of 200 with spacing 8, items
        // of 90, 90 and 60 start at 0 and 98, and the third, ending at 256, wraps. The first item
        // never wraps.
        if (any && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + _vertical;
            lineHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _horizontal;
        lineHeight = qMax(lineHeight, hint.height());
        any = true;
    }
    const QMargins margins = contentsMargins();
    // y already includes the top margin, so just the bottom one is added.
    return any ? y + lineHeight - rect.y() + margins.bottom() : margins.top() + margins.bottom();
}
