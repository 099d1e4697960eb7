#pragma once

#include "widget/paged_list_view.h"
#include "widget/virtual_list_view.h"

#include <QList>

#include <functional>

// A virtual list over a list its owner keeps: the rows come from a typed delegate (made, bound and measured
// from each item and its place), the header scrolls with them, then a state row (the trailer) and the footer.
// Rows are built only in view and recycled. The rows may be shown last-first: display row i then shows item
// n - 1 - i, and the delegate's place is the display row's.
class DelegateListView : public VirtualListView {
    Q_OBJECT
public:
    explicit DelegateListView(QWidget *parent = nullptr);

    // Rows of another kind: every row built before is dropped.
    template <class Item> void setRows(const QList<Item> *items, PagedRowDelegate<Item> delegate);
    // Rows from display row from on changed or were added.
    void itemsChanged(int from) { rowsChanged(from); }
    // Shows the items last-first, or first-last again: the rows built are bound to their new items in place
    // and measured again; none is made anew.
    void setReversed(bool reversed);
    bool isReversed() const { return _reversed; }
    // The item a display row shows.
    int itemIndexOf(int row) const { return _reversed ? rowCount() - 1 - row : row; }
    // Binds the rows built again, in place, with nothing measured again.
    void rebindBuiltRows();
    void setStateRow(QWidget *row) { setTrailer(row); }
    QWidget *stateRow() const { return trailer(); }
    void relayout() { layoutRows(); }
    int rowCount() const override { return _count ? _count() : 0; }
    QList<QWidget *> accessibleChildren() const override;

protected:
    int measureRow(int index, int width, bool landscape) const override;
    QWidget *createRow(int index) override;
    void bindRow(QWidget *row, int index) override;

private:
    void _replaceRows();
    PagedRowPlace _place(int index) const;

    bool _reversed = false;
    std::function<int()> _count;
    std::function<int(int, const PagedRowPlace &)> _height;
    std::function<QWidget *(QWidget *)> _create;
    std::function<void(QWidget *, int, const PagedRowPlace &)> _bind;
};

template <class Item> void DelegateListView::setRows(const QList<Item> *items, PagedRowDelegate<Item> delegate) {
    _count = [items] { return int(items->size()); };
    _height = [items, height = std::move(delegate.rowHeight)](int index, const PagedRowPlace &place) {
        return height((*items)[index], place);
    };
    _create = std::move(delegate.createRow);
    _bind = [items, bind = std::move(delegate.bindRow)](QWidget *row, int index, const PagedRowPlace &place) {
        bind(row, (*items)[index], place);
    };
    _replaceRows();
}
