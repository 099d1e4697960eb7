#pragma once

#include "bean/audio_bean.h"
#include "screen/home/home_subscription_parts.h"
#include "widget/episode_item_widget.h"
#include "widget/paging_controller.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class DragScroll;
class HomeParentViewModel;
class HomeSubscriptionViewModel;
class PagedListView;
class PullToRefresh;
class QAbstractButton;
class QPropertyAnimation;
class QScrollArea;
class QStackedWidget;

// The subscription tab of the home shell. Signed out, a "去登录" button; signed in, a strip of up to 20
// subscribed podcasts with their new-episode counts and, under it, the selected podcast's episodes as a timeline,
// ten a page. The shell owns the view model and keeps this page for its whole life.
class HomeSubscriptionPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAppBarHeight = 56;
    static constexpr int kEpisodePageSize = 10;
    static const QString endHintText; // "点击右上角“订阅列表”查看更多订阅内容"

    explicit HomeSubscriptionPage(HomeSubscriptionViewModel *viewModel, QWidget *parent = nullptr);
    ~HomeSubscriptionPage() override;

    HomeSubscriptionViewModel *viewModel() const { return _vm; }
    PagingController<AudioBean> *pagingController() const { return _pagingController; }
    PagedListView *episodeList() const { return _list; }
    PullToRefresh *pullToRefresh() const { return _pull; }
    QScrollArea *topController() const { return _topController; }
    QAbstractButton *subscriptionListButton() const { return _listButton; }
    QAbstractButton *loginButton() const { return _loginButton; }
    QWidget *stripSpinner() const { return _stripSpinner; }
    QList<SubscriptionStripEntry *> stripEntries() const { return _entries; }
    bool isSignedOutViewShown() const;
    bool scrolledFlag() const { return _scrolled; }
    bool endHintShown() const { return _endHintShown; }
    // Whether the window is wider than high, which picks the strip's wide measures.
    bool wideLayout() const;

    // The row data of the loaded episode at index, as the list shows it.
    EpisodeItemData rowData(int index);
    // The date header of the loaded episode at index: its publish date where the calendar date changes.
    static std::optional<QString> timelineDateAt(const QList<AudioBean> &items, int index);

    void _scrollToSelectedPodcast();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> _fetchPage(PageRequest<AudioBean> request);
    void _render();
    void _renderStrip();
    void _onPodcastChanged();
    void _onSubscriptionListChanged();
    void _onTabChanged();
    void _onScroll();
    void _onEntryTapped(int index);
    void _onEpisodeTap(const AudioBean &episode);
    void _scheduleScrollToSelection();
    void _scrollStripTo(int offset);
    bool _stripAttached() const;
    int _stripTargetFor(int index) const;
    void _lookUpHomeViewModel();
    void _refreshList();
    void _listenToLogoutEvents();
    QCoro::Task<> _openSubscriptionList();
    QCoro::Task<> _openLogin();

    HomeSubscriptionViewModel *_vm;
    PagingController<AudioBean> *_pagingController;
    QString _currentPodcastId;
    int _lastTabIndex = -1;
    QPointer<HomeParentViewModel> _homeViewModel;
    bool _homeLookedUp = false;
    bool _scrolled = false;
    bool _endHintShown = false;
    bool _builtWide = false;
    QString _builtStripKey;

    QWidget *_appBar = nullptr;
    QAbstractButton *_listButton = nullptr;
    QStackedWidget *_body = nullptr;
    QWidget *_signedOutView = nullptr;
    QAbstractButton *_loginButton = nullptr;
    QWidget *_signedInView = nullptr;
    QWidget *_strip = nullptr;
    QWidget *_stripSpinner = nullptr;
    QScrollArea *_topController = nullptr;
    QWidget *_entryRow = nullptr;
    QList<SubscriptionStripEntry *> _entries;
    SubscriptionEpisodePanel *_panel = nullptr;
    PagedListView *_list = nullptr;
    PullToRefresh *_pull = nullptr;
    QPropertyAnimation *_stripAnimation = nullptr;
    QPointer<DragScroll> _dragScroll;
};
