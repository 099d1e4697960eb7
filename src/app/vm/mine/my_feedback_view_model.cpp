/*
 * Turns the selected feedback type and the description into the request body and sends it as
 * platform feedback. The selection is kept as indexes into the type list, while the server's types
 * count from 1, so the body carries the index plus one.
 */
#include "vm/mine/my_feedback_view_model.h"

#include "bean/comment_bean.h"
#include "repository/comment_repository.h"

QStringList MyFeedbackViewModel::typeList() const {
    return {QStringLiteral("Bug"),      QStringLiteral("吐槽"),     QStringLiteral("建议"),
            QStringLiteral("功能异常"), QStringLiteral("课程内容"), QStringLiteral("其他")};
}

void MyFeedbackViewModel::addCheckTypeList(int index) {
    if (index < 0 || index >= typeList().size())
        return;
    checkTypeList.clear();
    checkTypeList << index;
    emit changed();
}

qy::ordered_json MyFeedbackViewModel::buildSubmitParams() {
    int commentType = kDefaultCommentType;
    const qsizetype types = typeList().size();
    for (int index = 0; index < types; ++index) {
        // With checkTypeList {4}, the loop stops at index 4 and sends type 5; an empty list leaves
        // the default 3.
        if (checkTypeList.contains(index)) {
            commentType = index + 1;
            break;
        }
    }
    qy::ordered_json params = qy::ordered_json::object();
    params["text"] = description.toStdString();
    params["appCommentType"] = commentType;
    return params;
}

QCoro::Task<std::optional<QString>> MyFeedbackViewModel::submitFeedback(QWidget *context, qy::ordered_json body) {
    QCoro::Task<CommentBean> sending = CommentRepository().createPlatformFeedback(context, std::move(body));
    const CommentBean created = co_await std::move(sending);
    // Only the new comment's id goes back, and it may be absent; an error from the request passes
    // through to the caller.
    co_return created.id;
}
