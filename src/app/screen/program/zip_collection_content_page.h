#pragma once

#include "bean/audio_bean.h"
#include "widget/collect_star_button.h"
#include "widget/paged_list_view.h"
#include "widget/paging_controller.h"

#include <QVariantMap>
#include <QWidget>

class CircularProgressIndicator;
class PageTitleBar;
class PullToRefresh;
class QToolButton;
class ZipCollectionContentViewModel;

// The episodes of a bundle album ("/program/zipCollection" with {"zipTitle", "albumId"}), ten entries at a time,
// with the album's favourite toggle and its share.
class ZipCollectionContentPage : public QWidget {
    Q_OBJECT
public:
    explicit ZipCollectionContentPage(QVariantMap arguments, QWidget *parent = nullptr);
    ~ZipCollectionContentPage() override;

    const QVariantMap &arguments() const { return _arguments; }
    ZipCollectionContentViewModel *viewModel() const { return _viewModel; }
    PagingController<AudioBean> *pagingController() const { return _pagingController; }
    PagedListView *list() const { return _list; }
    PullToRefresh *refresher() const { return _refresher; }
    PageTitleBar *appBar() const { return _bar; }
    CollectStarButton *favoriteButton() const { return _favorite; }
    QToolButton *shareButton() const { return _share; }
    const std::optional<QString> &playingEpisodeId() const { return _playingEpisodeId; }

    // A tap on the row at index: other kinds open; a queued audio episode plays and its page opens; else the loaded
    // list plays as a new queue from it.
    void tapRow(int index);

private:
    void _render();
    void _followPlayer();
    QCoro::Task<> _shareAlbum();

    QVariantMap _arguments;
    ZipCollectionContentViewModel *_viewModel;
    PagingController<AudioBean> *_pagingController;
    PageTitleBar *_bar = nullptr;
    CollectStarButton *_favorite = nullptr;
    QToolButton *_share = nullptr;
    PagedListView *_list = nullptr;
    PullToRefresh *_refresher = nullptr;
    std::optional<QString> _playingEpisodeId;
};
