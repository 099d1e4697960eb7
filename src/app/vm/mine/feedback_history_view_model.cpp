/*
 * Fetches the feedback list, turning a thrown failure into a debug log and an empty list, which
 * callers cannot tell from an empty answer.
 */
#include "vm/mine/feedback_history_view_model.h"

#include "utils/log_utils.h"

const QString FeedbackHistoryViewModel::failureLogPrefix = QStringLiteral("查询反馈列表失败: ");

FeedbackHistoryViewModel::FeedbackHistoryViewModel(QObject *parent) : QObject(parent) {}

QCoro::Task<QList<CommentBean>> FeedbackHistoryViewModel::queryFeedbackList(qy::ordered_json query) {
    try {
        // Awaited inside the try, so errors raised during the request are caught too.
        co_return co_await _repository.queryFeedbackList(std::move(query));
    } catch (...) {
        debugPrint(failureLogPrefix + LogUtils::errorText(std::current_exception()));
    }
    co_return QList<CommentBean>{};
}
