/*
 * Joins the virtual list's row hooks to the functions that setRows stores. Measuring and binding
 * translate the display row through itemIndexOf, while the place handed to the delegate keeps the
 * display index.
 */
#include "widget/delegate_list_view.h"

DelegateListView::DelegateListView(QWidget *parent) : VirtualListView(parent) {}

void DelegateListView::_replaceRows() {
    rowsReplaced();
}

void DelegateListView::setReversed(bool reversed) {
    if (reversed == _reversed)
        return;
    _reversed = reversed;
    // Reversal can change the item behind any row, hence from 0: among five, display row 1 goes
    // from item 1 to item 3.
    rowsChanged(0);
}

void DelegateListView::rebindBuiltRows() {
    const QHash<int, QWidget *> &built = builtRowMap();
    for (auto it = built.cbegin(); it != built.cend(); ++it)
        bindRow(it.value(), it.key());
}

PagedRowPlace DelegateListView::_place(int index) const {
    return PagedRowPlace{index, rowCount(), viewport()->width(), landscape()};
}

// Builds its place from the width and orientation it is asked about, where _place reads the
// current ones.
int DelegateListView::measureRow(int index, int width, bool landscape) const {
    if (!_height)
        return 0;
    return _height(itemIndexOf(index), PagedRowPlace{index, rowCount(), width, landscape});
}

QWidget *DelegateListView::createRow(int index) {
    QWidget *row = _create(viewport());
    row->setCursor(Qt::PointingHandCursor);
    bindRow(row, index);
    return row;
}

void DelegateListView::bindRow(QWidget *row, int index) {
    if (_bind)
        _bind(row, itemIndexOf(index), _place(index));
}

QList<QWidget *> DelegateListView::accessibleChildren() const {
    QList<QWidget *> children;
    if (header())
        children << header();
    children << builtRowWidgets();
    if (trailer() && trailer()->isVisible())
        children << trailer();
    if (footer())
        children << footer();
    return children;
}
