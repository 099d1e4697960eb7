#pragma once

#include "bean/comment_bean.h"
#include "repository/comment_repository.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include "json/json.h"

// The feedback history's one request: the listener's own top-level feedback, a page at a time.
class FeedbackHistoryViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;
    static const QString failureLogPrefix; // "查询反馈列表失败: "

    explicit FeedbackHistoryViewModel(QObject *parent = nullptr);

    // Never throws: an error is logged and answers an empty list.
    QCoro::Task<QList<CommentBean>> queryFeedbackList(qy::ordered_json query);

signals:
    void changed();

private:
    CommentRepository _repository;
};
