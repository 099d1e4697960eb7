#pragma once

#include "widget/paged_list_view.h"

#include <QList>

#include <functional>

// How a paged grid draws its items: a cell widget made once and bound to item after item as the grid scrolls.
template <class Item> struct PagedCellDelegate {
    std::function<QWidget *(QWidget *parent)> createCell;
    std::function<void(QWidget *cell, const Item &item, int index)> bindCell;
};

// The grid's measures: columns of equal width between the side insets, cells of one height, the same spacing
// between columns and between lines, and room above the first line.
struct PagedGridMetrics {
    int columns = 2;
    int cellHeight = 100;
    int spacing = 8;
    int sideInset = 0;
    int topInset = 0;

    bool operator==(const PagedGridMetrics &) const = default;
};

// A paged list whose items fill lines of cells: each line is one row of the list, built only in view and
// recycled as it scrolls, and the list's state views come after the lines as in PagedListView. The page sets the
// measures (and again as its width changes).
class PagedGridView : public PagedListView {
    Q_OBJECT
public:
    explicit PagedGridView(QWidget *parent = nullptr);

    template <class Item> void setController(PagingController<Item> *controller, PagedCellDelegate<Item> delegate);

    void setMetrics(const PagedGridMetrics &metrics);
    const PagedGridMetrics &metrics() const { return _metrics; }

    // The cells built and showing an item, in item order, and the cell of an item when it is built.
    QList<QWidget *> builtCells() const;
    QWidget *builtCell(int itemIndex) const;
    // The line an item is on.
    int lineOf(int itemIndex) const { return itemIndex / qMax(1, _metrics.columns); }

    int rowCount() const override;
    QList<QWidget *> accessibleChildren() const override;

protected:
    int measureRow(int index, int width, bool landscape) const override;
    QWidget *createRow(int index) override;
    void bindRow(QWidget *row, int index) override;

private:
    struct Cells {
        std::function<QWidget *(QWidget *parent)> create;
        std::function<void(QWidget *cell, int itemIndex)> bind;
    };
    void _attachCells(PagingControllerBase *controller, Cells cells);
    int _itemCount() const;

    Cells _cells;
    PagedGridMetrics _metrics;
    QMetaObject::Connection _linesChanged;
};

template <class Item>
void PagedGridView::setController(PagingController<Item> *controller, PagedCellDelegate<Item> delegate) {
    // The list's own rows are the grid's lines, made here: the list sees no item rows of its own.
    PagedListView::setController(controller, PagedRowDelegate<Item>{});
    Cells cells;
    cells.create = std::move(delegate.createCell);
    cells.bind = [controller, bind = std::move(delegate.bindCell)](QWidget *cell, int index) {
        bind(cell, controller->items()[index], index);
    };
    _attachCells(controller, std::move(cells));
}
