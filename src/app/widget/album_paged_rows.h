#pragma once

#include "widget/album_item_widget.h"
#include "widget/paged_list_view.h"

#include <functional>
#include <utility>

// Album rows (AlbumItemStyle::list) for a paged list: each item is shown by an AlbumItemWidget with the row data
// toRow makes of it at its place (the last row drops its divider), and measured from that data alone.
template <class Item>
PagedRowDelegate<Item> albumRowDelegate(std::function<AlbumItemData(const Item &, const PagedRowPlace &)> toRow) {
    PagedRowDelegate<Item> delegate;
    delegate.createRow = [](QWidget *parent) { return new AlbumItemWidget({}, parent); };
    delegate.bindRow = [toRow](QWidget *row, const Item &item, const PagedRowPlace &place) {
        static_cast<AlbumItemWidget *>(row)->bind(toRow(item, place));
    };
    delegate.rowHeight = [toRow](const Item &item, const PagedRowPlace &place) {
        return AlbumItemWidget::itemHeight(toRow(item, place), place.width);
    };
    return delegate;
}
