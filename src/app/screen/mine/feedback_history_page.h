#pragma once

#include "bean/comment_bean.h"
#include "widget/paging_controller.h"

#include <QCoroTask>
#include <QWidget>

class FeedbackHistoryViewModel;
class PagedListView;
class PullToRefresh;
class QToolButton;

// The feedback history ("/mine/feedbackHistory"): the listener's own feedback, about the app or a podcast, ten
// at a time, newest first. A card opens its support chat; "+" opens the feedback form and, after a sent
// feedback, the list loads again from the start. Pulling down (or F5) reloads it too.
class FeedbackHistoryPage : public QWidget {
    Q_OBJECT
public:
    static const QString emptyText;      // "暂无反馈记录"
    static const QString errorText;      // "加载失败，请重试"
    static const QString newFeedbackTip; // "新建反馈"

    explicit FeedbackHistoryPage(QWidget *parent = nullptr);

    FeedbackHistoryViewModel *viewModel() const { return _viewModel; }
    QToolButton *backButton() const { return _back; }
    QToolButton *addButton() const { return _add; }
    PagedListView *list() const { return _list; }
    PagingController<CommentBean> *controller() const { return _controller; }
    PullToRefresh *pull() const { return _pull; }

    // Opens the feedback form; a sent feedback reloads the list.
    QCoro::Task<> openFeedbackForm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool isMounted() const;
    QCoro::Task<> _fetchPage(PageRequest<CommentBean> request);

    FeedbackHistoryViewModel *_viewModel;
    PagingController<CommentBean> *_controller;
    QToolButton *_back = nullptr;
    QToolButton *_add = nullptr;
    PagedListView *_list = nullptr;
    PullToRefresh *_pull = nullptr;
    bool _shown = false;
};
