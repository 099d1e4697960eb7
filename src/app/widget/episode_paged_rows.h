#pragma once

#include "widget/episode_item_widget.h"
#include "widget/paged_list_view.h"

#include <functional>
#include <utility>

// Episode rows for a paged list: each item is shown by an EpisodeItemWidget with the row data toRow makes of it
// at its place (the last row usually drops its divider), and measured from that data alone.
template <class Item>
PagedRowDelegate<Item> episodeRowDelegate(std::function<EpisodeItemData(const Item &, const PagedRowPlace &)> toRow) {
    PagedRowDelegate<Item> delegate;
    delegate.createRow = [](QWidget *parent) { return new EpisodeItemWidget({}, parent); };
    delegate.bindRow = [toRow](QWidget *row, const Item &item, const PagedRowPlace &place) {
        static_cast<EpisodeItemWidget *>(row)->bind(toRow(item, place));
    };
    delegate.rowHeight = [toRow](const Item &item, const PagedRowPlace &place) {
        return EpisodeItemWidget::rowHeight(toRow(item, place), place.width, place.landscape);
    };
    return delegate;
}
