#pragma once

#include "bean/audio_bean.h"
#include "widget/paging_controller.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class BotPlayWidget;
class PagedListView;
class PullToRefresh;
class QAbstractButton;
class QLabel;
class QToolButton;
class UpdateTodayViewModel;

// Today's new episodes ("/home/updateToday"), twenty at a time under a large header with today's date and a
// play-all action. A bar with back and share floats over the list and turns opaque as the list scrolls; the mini
// player bar stays at the bottom. Rows follow the engine's current item.
class UpdateTodayPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 250;
    static constexpr int kBarHeight = 48;
    static constexpr int kStateBoxHeight = 200;
    static constexpr int kEndRowHeight = 75;

    explicit UpdateTodayPage(QWidget *parent = nullptr);
    ~UpdateTodayPage() override;

    UpdateTodayViewModel *viewModel() const { return _viewModel; }
    PagingController<AudioBean> *pagingController() const { return _pagingController; }
    PagedListView *list() const { return _list; }
    PullToRefresh *refresher() const { return _refresher; }
    QWidget *floatingBar() const { return _bar; }
    QToolButton *backButton() const { return _back; }
    QToolButton *shareButton() const { return _share; }
    QAbstractButton *playAllButton() const { return _playAll; }
    QLabel *monthLabel() const { return _month; }
    QLabel *dayLabel() const { return _day; }
    BotPlayWidget *miniPlayer() const { return _miniPlayer; }
    // The episode the engine plays now, as its current item names it.
    const std::optional<QString> &playingEpisodeId() const { return _playingEpisodeId; }

    // What a tap on the row at index does: other kinds open, audio and untyped ones play the loaded list.
    void tapRow(int index);
    // Plays every loaded episode from the first.
    void playAll();

private:
    QWidget *_buildHeader();
    QWidget *_buildBar();
    void _render();
    void _followPlayer();
    void _shareToday();

    UpdateTodayViewModel *_viewModel;
    PagingController<AudioBean> *_pagingController;
    PagedListView *_list = nullptr;
    PullToRefresh *_refresher = nullptr;
    QWidget *_bar = nullptr;
    QToolButton *_back = nullptr;
    QToolButton *_share = nullptr;
    QAbstractButton *_playAll = nullptr;
    QLabel *_month = nullptr;
    QLabel *_day = nullptr;
    BotPlayWidget *_miniPlayer = nullptr;
    QPointer<QObject> _player;
    std::optional<QString> _playingEpisodeId;
};
