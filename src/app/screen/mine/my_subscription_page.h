#pragma once

#include "bean/sub_podcast_bean.h"
#include "repository/subscription_repository.h"
#include "widget/paging_controller.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QWidget>

class MySubscriptionItem;
class MySubscriptionPageState;
class MySubscriptionViewModel;
class PagedListView;
class PullToRefresh;
class QToolButton;

// The subscriptions page ("/mine/subscription"): the podcasts the listener subscribes to, ten at a time, each with
// its new-episode count; a row's toggle unsubscribes and subscribes again on the spot, a tap elsewhere on the row
// opens the podcast. The page itself holds nothing: its state does.
class MySubscriptionPage : public QWidget {
    Q_OBJECT
public:
    static const QString loadingText; // "正在加载订阅内容..."

    explicit MySubscriptionPage(QWidget *parent = nullptr);

    MySubscriptionPageState *state() const { return _state; }

    // The view shown while the first page of subscriptions loads: a centred spinner over loadingText. The home
    // page's subscription tab shows the same view.
    static QWidget *loadingView();

protected:
    void showEvent(QShowEvent *event) override;

private:
    MySubscriptionPageState *_state;
};

// What the subscriptions page keeps: its view model, the paged list of subscriptions with the refresh generation
// that drops answers of an older refresh, and its listener for subscription changes made elsewhere. It builds
// the page's bar and list into the page.
class MySubscriptionPageState : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    static const QString emptyText;     // "暂无订阅内容"
    static const QString emptyHintText; // "快去发现感兴趣的播客吧"
    static const QString failedText;    // "加载失败，请重试"
    static const QString podcastRoute;  // "/program/details"

    explicit MySubscriptionPageState(MySubscriptionPage *page);

    MySubscriptionViewModel *viewModel() const { return _viewModel; }
    PagingController<SubPodcastBean> *subscriptionController() const { return _subscriptionController; }
    int refreshGeneration() const { return _refreshGeneration; }
    PagedListView *list() const { return _list; }
    PullToRefresh *pull() const { return _pull; }
    QToolButton *backButton() const { return _back; }
    // The rows built, in list order.
    QList<MySubscriptionItem *> builtItems() const;
    // Whether the page's own answer is drawn: a row, the empty view or the first-page error shows.
    bool firstDataDrawn() const;

    // Run once, when the page is first shown: the list starts asking for pages and the page listens for
    // subscription changes.
    void pageFirstShown();

    // Loads one page of subscriptions into the controller; its page-request listener.
    QCoro::Task<> _fetchPage(PageRequest<SubPodcastBean> request);
    // Starts the list again from the first page (pull, F5, the first page's "重试", a subscription change).
    void _refreshList();
    QCoro::Task<> _onSubscribeTap(SubPodcastBean subscription);
    QCoro::Task<> _onUnsubscribeTap(SubPodcastBean subscription);
    // Opens the podcast of the row.
    void openPodcast(const SubPodcastBean &subscription);

private:
    bool _isOpen() const;
    QCoro::Task<> _toggle(SubPodcastBean subscription, bool subscribe);
    void _setUnsubscribed(const QString &podcastId, bool unsubscribed);
    void _bindRow(QWidget *row, const SubPodcastBean &subscription);

    MySubscriptionPage *_page;
    MySubscriptionViewModel *_viewModel;
    PagingController<SubPodcastBean> *_subscriptionController;
    int _refreshGeneration = 0;
    QMetaObject::Connection _subscriptionChanges;
    SubscriptionRepository _repository;
    PagedListView *_list = nullptr;
    PullToRefresh *_pull = nullptr;
    QToolButton *_back = nullptr;
};
