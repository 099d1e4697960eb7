#pragma once

#include "bean/feedback_bean.h"
#include "widget/paging_controller.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QSet>
#include <QWidget>

class MyMsgViewModel;
class PagedListView;
class PullToRefresh;
class QLabel;
class QStackedWidget;
class QToolButton;

// One half of the messages page's tab bar: its label, bold in the text colour with a short primary bar under it
// while selected, regular and grey otherwise.
class MsgTabButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MsgTabButton(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {120, 46}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The messages page ("/mine/msg"): the listener's unread answers from support (tab 0) and replies to their
// episode comments (tab 1), each tab with its unread count. Both lists are built at once and kept, so switching
// keeps each one's rows and scroll position. Opening a message marks it read and leads to what it is about; a
// long press deletes one after the confirmation; the bar's delete button clears all.
class MyMsgPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    static const QString feedbackLoadingText; // "正在加载反馈..."
    static const QString replyLoadingText;    // "正在加载消息..."
    static const QString firstPageErrorText;  // "加载失败，请重试"
    static const QString retryButtonText;     // "重试"
    static const QString feedbackEmptyTitle;  // "暂无未读反馈消息"
    static const QString feedbackEmptyHint;   // "您可以在\"我的-反馈\"中查看历史反馈记录"
    static const QString historyButtonText;   // "查看反馈历史"
    static const QString replyEmptyTitle;     // "暂无未读回复消息"
    static const QString replyEmptyHint;      // "已读消息不再显示在此列表中"
    static const QString clearLabel;          // "清空消息"
    static const QString deleteFailedText;    // "删除失败"

    explicit MyMsgPage(QWidget *parent = nullptr);

    MyMsgViewModel *viewModel() const { return _viewModel; }
    QToolButton *backButton() const { return _back; }
    QToolButton *clearButton() const { return _clear; }
    MsgTabButton *tabButton(int index) const { return index == 0 ? _feedbackTab : _replyTab; }
    PagedListView *feedbackList() const { return _feedbackList; }
    PagedListView *replyList() const { return _replyList; }
    PagingController<FeedbackBean> *feedbackController() const { return _feedbackController; }
    PagingController<FeedbackBean> *replyController() const { return _replyController; }
    PullToRefresh *feedbackPull() const { return _feedbackPull; }
    PullToRefresh *replyPull() const { return _replyPull; }
    // The list of the tab on show.
    PagedListView *shownList() const;

    // Both unread counts, from the first 100 notifications of each kind; errors keep the counts as they were.
    QCoro::Task<> fetchCounts();
    // Marks a comment reply read and plays its episode.
    QCoro::Task<> openCommentReply(FeedbackBean message);
    // Opens the support chat of a feedback reply; back from it, the feedback list and the counts load again.
    QCoro::Task<> openFeedbackReply(FeedbackBean message);
    // Asks, then deletes one notification of the feedback tab (isFeedback) or the reply tab.
    QCoro::Task<> showDeleteTipsDialog(FeedbackBean message, bool isFeedback);
    // Deletes every notification, without asking.
    QCoro::Task<> clearAllMessages();

    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isMounted() const;
    void _placeTabs();
    QCoro::Task<> _fetchFeedbackPage(PageRequest<FeedbackBean> request);
    QCoro::Task<> _fetchReplyPage(PageRequest<FeedbackBean> request);
    QCoro::Task<> _fetchUnreadPage(PageRequest<FeedbackBean> request, bool feedback);
    void _markReadInPlace(const QString &id);
    void _openHistory();
    QWidget *_firstPageLoadingView(const QString &text);
    QWidget *_firstPageErrorView(PagingController<FeedbackBean> *controller);
    QWidget *_feedbackEmptyView();
    QWidget *_replyEmptyView();

    MyMsgViewModel *_viewModel;
    QToolButton *_back = nullptr;
    QToolButton *_clear = nullptr;
    MsgTabButton *_feedbackTab = nullptr;
    MsgTabButton *_replyTab = nullptr;
    QWidget *_tabBar = nullptr;
    QStackedWidget *_lists = nullptr;
    PagingController<FeedbackBean> *_feedbackController = nullptr;
    PagingController<FeedbackBean> *_replyController = nullptr;
    PagedListView *_feedbackList = nullptr;
    PagedListView *_replyList = nullptr;
    PullToRefresh *_feedbackPull = nullptr;
    PullToRefresh *_replyPull = nullptr;
    // Notifications whose opening still runs: a second click on them does nothing.
    QSet<QString> _opening;
    bool _shown = false;
};
