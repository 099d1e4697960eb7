#pragma once

#include "bean/comment_bean.h"

#include <QCoroTask>

class CommentThread;
class QWidget;

// What a press on one's own comment row leads to: the delete question, then, only on "确认", the deletion.
// Completes once the thread has been told, or at once when the answer is anything but true.
QCoro::Task<> confirmAndDeleteComment(QWidget *context, CommentThread *thread, CommentBean comment, bool isReply);
