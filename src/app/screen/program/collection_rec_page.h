#pragma once

#include "bean/album_bean.h"
#include "widget/album_item_widget.h"
#include "widget/paged_list_view.h"
#include "widget/paging_controller.h"

#include <QVariantMap>
#include <QWidget>

class CollectionRecViewModel;
class PageTitleBar;
class PullToRefresh;

// The albums of one category ("/program/collectionRec" with {"podcastId", "podcastName"}): the category's name
// as the title over its albums, ten at a time, each a row that opens its album.
class CollectionRecPage : public QWidget {
    Q_OBJECT
public:
    explicit CollectionRecPage(QVariantMap arguments, QWidget *parent = nullptr);
    ~CollectionRecPage() override;

    const QVariantMap &arguments() const { return _arguments; }
    CollectionRecViewModel *viewModel() const { return _viewModel; }
    PagingController<AlbumBean> *pagingController() const { return _pagingController; }
    PagedListView *list() const { return _list; }
    PullToRefresh *refresher() const { return _refresher; }
    PageTitleBar *appBar() const { return _bar; }

    // The row of one album: a list row with its menu, without a divider when it is the last loaded one.
    static AlbumItemData recItemWidget(const AlbumBean &album, int index, int loadedCount);

private:
    void _render();

    QVariantMap _arguments;
    CollectionRecViewModel *_viewModel;
    PagingController<AlbumBean> *_pagingController;
    PageTitleBar *_bar = nullptr;
    PagedListView *_list = nullptr;
    PullToRefresh *_refresher = nullptr;
};
