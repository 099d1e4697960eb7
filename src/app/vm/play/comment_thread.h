#pragma once

#include "bean/comment_bean.h"
#include "utils/shared_result.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

class QWidget;

// The comments of the episode a player page shows: the loaded top-level comments with their loaded replies, the
// paging position, the reply target and the comment box's text, with the reads, sends and deletions. The audio
// and the video page each hold one; the video page reads only the first page, quietly.
//
// Nothing is cancelled: a change of episode raises commentGeneration, and answers of an older generation are
// dropped on arrival. Reads that several controls can start are joined, so one page is asked for once.
class CommentThread : public QObject {
    Q_OBJECT
public:
    enum class Mode { Audio, Video };

    static constexpr int kCommentPageSize = 10;
    static constexpr int kFirstReplyPageSize = 2;
    static constexpr int kReplyPageSize = 5;

    explicit CommentThread(Mode mode, QObject *parent = nullptr);

    Mode mode() const { return _mode; }

    // The comment box's text.
    QString commentText() const { return _commentText; }
    void setCommentText(const QString &text) { _commentText = text; }

    bool showInputHint() const { return _showInputHint; }
    int commentPage() const { return _commentPage; }
    bool hasMoreComments() const { return _hasMoreComments; }
    bool commentsLoaded() const { return _commentsLoaded; }
    QString mentionUserId() const { return _mentionUserId; }
    QString repliedCommentId() const { return _repliedCommentId; }
    QString replyTargetName() const { return _replyTargetName; }
    QString episodeId() const { return _episodeId; }
    int commentGeneration() const { return _commentGeneration; }
    const QList<CommentBean> &commentList() const { return _commentList; }
    int pendingCommentPageReads() const { return int(_commentPageRequests.size()); }
    int pendingReplyPageReads() const { return int(_replyPageRequests.size()); }

    // The signed-in user's id, "" for a guest: the rows offer deletion of the user's own comments.
    QString userId() const { return _userId; }
    void setUserId(const QString &id) { _userId = id; }

    // A different id resets the thread; no notification.
    void setEpisodeId(const QString &id);
    // Audio: empties the loaded comments so that the next read starts again from the first page, for the same
    // episode too; no notification.
    void clearCommentList();

    // Audio paging: the current page again, and the next page while more may follow.
    QCoro::Task<> queryCommentList(QWidget *context);
    QCoro::Task<> loadMoreDoSomething(QWidget *context);
    // Starts or joins the one pending comment page read (the video page always reads page 0).
    QCoro::Task<> _queryCommentPage(QWidget *context, int page = 0);
    // Starts or joins a reply page read of one comment; quiet reads show no loading box and no error toast.
    QCoro::Task<> _queryReplyPage(QWidget *context, QString commentId, int page, bool quiet = false);

    // The comment's next reply page, when it has more.
    QCoro::Task<> showMoreReplyComment(QWidget *context, CommentBean comment);
    // Makes a top-level comment the reply target until a reply has been sent.
    void setReplyCommentValue(const CommentBean &comment);
    // Sends the box's text as a new comment, or as a reply to the target.
    QCoro::Task<> sendCommentToServer(QWidget *context);
    QCoro::Task<> sendReplyCommentToServer(QWidget *context);
    // What the box's send key does: a reply while a reply target is set, else a new comment.
    QCoro::Task<> sendFromBox(QWidget *context);
    void changeShowInputHintValue();
    QCoro::Task<> deleteComment(QWidget *context, CommentBean comment, bool isReply);

signals:
    // The page rebuilds.
    void changed();

private:
    QCoro::Task<> _readCommentPage(QWidget *context, int page, int generation, QString episodeId);
    QCoro::Task<> _readReplyPage(QWidget *context, QString commentId, int page, int generation, bool quiet);
    CommentBean *_topLevel(const QString &id);

    const Mode _mode;
    QString _commentText;
    bool _showInputHint = true;
    int _commentPage = 0;
    bool _hasMoreComments = true;
    QString _mentionUserId;
    QString _repliedCommentId;
    QString _replyTargetName;
    QString _episodeId;
    int _commentGeneration = 0;
    bool _commentsLoaded = false;
    QMap<int, SharedResult<>> _commentPageRequests;
    QMap<QPair<QString, int>, SharedResult<>> _replyPageRequests;
    QString _userId;
    QList<CommentBean> _commentList;
};
