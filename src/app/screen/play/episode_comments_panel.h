#pragma once

#include "bean/comment_bean.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CommentThread;
class QLabel;
class QVBoxLayout;

// The comments under a player page's playback area: a header with the number of loaded comments, one block per
// loaded top-level comment with its loaded replies and, while more exist, a line that loads them. On the video
// page placeholder rows stand in for the list while the page's details still load and no comment has arrived.
//
// The user's own comments and replies are deleted after the delete question, reached by a long press on the row
// (press and hold, or a right click) or by the accessible action on the row's text. The panel shows nothing
// while the podcast does not allow comments. It reads the thread and redraws whenever the thread notifies;
// blocks of comments that did not change are kept.
class EpisodeCommentsPanel : public QWidget {
    Q_OBJECT
public:
    explicit EpisodeCommentsPanel(CommentThread *thread, QWidget *parent = nullptr);

    CommentThread *thread() const { return _thread; }

    // Whether the podcast of the episode allows comments; false until its record is known.
    void setCommentsEnabled(bool enabled);
    bool commentsEnabled() const { return _commentsEnabled; }
    // Video: the page's details step is running.
    void setLoadingDetails(bool loading);
    bool isLoadingDetails() const { return _isLoadingDetails; }

    // A row's delete handler: the delete question when the row is the user's own, then the deletion on "确认";
    // nothing for someone else's row.
    void showCommentDeleteDialog(const CommentBean &comment, bool isReply);

    // The blocks shown, in the order of the thread's list (for the pages' tests and focus handling).
    QList<QWidget *> commentBlocks() const;
    bool isShowingSkeleton() const;

private:
    struct Block {
        QPointer<QWidget> widget;
        CommentBean comment;
        QString topLevelOwner;
        QString replyOwner;
    };

    void rebuild();
    QWidget *_commentLabelWidget();
    QWidget *_commentListWidget();
    QWidget *commentItemWidget(int index, const QString &topLevelOwner, const QString &replyOwner);
    QWidget *replyCommentWidget(const CommentBean &comment, const QString &replyOwner);
    QWidget *replyCommentItemWidget(const CommentBean &reply, const QString &replyOwner);
    QWidget *_buildCommentListSkeleton();
    QWidget *_buildCommentItemSkeleton();
    bool isVideo() const;

    CommentThread *_thread;
    bool _commentsEnabled = false;
    bool _isLoadingDetails = false;
    QWidget *_header = nullptr;
    QLabel *_count = nullptr;
    QWidget *_list = nullptr;
    QVBoxLayout *_rowsLayout = nullptr;
    QWidget *_skeleton = nullptr;
    QList<Block> _blocks;
};
