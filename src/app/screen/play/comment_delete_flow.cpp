/*
 * Asks the delete question and, when the answer is true, has the thread delete the comment.
 */
#include "screen/play/comment_delete_flow.h"

#include "dialog/delete_confirm_dialog.h"
#include "vm/play/comment_thread.h"

#include <QPointer>
#include <QWidget>

// The comment comes by value, so the coroutine holds its own copy while it waits.
QCoro::Task<> confirmAndDeleteComment(QWidget *context, CommentThread *thread, CommentBean comment, bool isReply) {
    const QPointer<CommentThread> target(thread);
    const QPointer<QWidget> page(context);
    const QVariant answer = co_await DeleteConfirmDialog::show(context);
    // The page may have closed while the question was open.
    if (answer != QVariant(true) || !target || !page)
        co_return;
    co_await target->deleteComment(page.data(), comment, isReply);
}
