#pragma once

#include "bean/livestream_bean.h"
#include "widget/paging_controller.h"

#include <QCoroTask>
#include <QWidget>

class PagedListView;
class PullToRefresh;

// "/my-favorite-livestreams": the listener's favourite livestreams under "我收藏的直播", 20 a page, with
// pull-to-refresh. A row opens its livestream's page.
class MyFavoriteLivestreamsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static const QString firstPageErrorText; // "加载失败,请重试"
    static const QString nextPageErrorText;  // "加载失败,点击重试"
    static const QString noItemsText;        // "暂无收藏的直播频道"
    static const QString noMoreText;         // "— 没有更多了 —"

    explicit MyFavoriteLivestreamsPage(QWidget *parent = nullptr);

    PagingController<LivestreamBean> *pagingController() const { return _pagingController; }
    PagedListView *list() const { return _list; }
    PullToRefresh *pullToRefresh() const { return _pull; }

private:
    QCoro::Task<> _fetchPage(PageRequest<LivestreamBean> request);

    PagingController<LivestreamBean> *_pagingController;
    PagedListView *_list = nullptr;
    PullToRefresh *_pull = nullptr;
};
