/*
 * Keeps one episode's comments in step with the server: it pages through top-level comments and
 * their replies, merges answers by id, and applies sends and deletions once the server has
 * answered. Page reads have two layers: the query method joins or registers a pending outcome, and
 * the read method it starts fetches, merges and removes the entry. A comment page also pulls the
 * first replies of its new comments before it notifies. The object may be destroyed or moved to
 * another episode during a co_await, so page reads check a QPointer and the generation before
 * touching members again, while sends and deletions check the QPointer.
 */
#include "comment_thread.h"

#include "dialog/global_loader.h"
#include "repository/comment_repository.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <exception>
#include <utility>

using qy::ordered_json;

namespace {
const QString kEmptyMessage = QStringLiteral("不能发送空消息!");

// Settles the shared outcome once the read has ended, so that every joined caller resumes.
QCoro::Task<> settleAfter(SharedResult<> outcome, QCoro::Task<> work) {
    // The error is carried out of the handler, so the outcome is settled exactly once, after the
    // work has ended either way. An outcome left unsettled would keep its waiters suspended for
    // good.
    std::exception_ptr error;
    try {
        co_await std::move(work);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        outcome.setError(error);
    else
        outcome.setValue();
}

// A missing id reads as empty. The merging loops skip such entries, since they could be neither
// deduplicated nor found again.
QString idOf(const CommentBean &comment) {
    return comment.id.value_or(QString());
}
} // namespace

CommentThread::CommentThread(Mode mode, QObject *parent) : QObject(parent), _mode(mode) {}

// The pointer goes into _commentList and holds only until that list changes, so look the comment
// up again after a co_await instead of keeping it.
CommentBean *CommentThread::_topLevel(const QString &id) {
    for (CommentBean &comment : _commentList) {
        if (idOf(comment) == id)
            return &comment;
    }
    return nullptr;
}

void CommentThread::setEpisodeId(const QString &id) {
    if (id == _episodeId)
        return;
    _episodeId = id;
    ++_commentGeneration;
    // With the entries left in place, the new episode's first read would join a read of the old
    // one. Callers already waiting still resume, because settleAfter holds its own handle on the
    // outcome.
    _commentPageRequests.clear();
    _replyPageRequests.clear();
    _commentList.clear();
    _commentPage = 0;
    // Video reads never write these two flags, so there is nothing to reset for them.
    if (_mode == Mode::Audio) {
        _commentsLoaded = false;
        _hasMoreComments = true;
    }
}

void CommentThread::clearCommentList() {
    _commentList.clear();
    _commentPage = 0;
    _hasMoreComments = true;
}

// Reads the page that _commentPage stands on once more; comments already listed are skipped by id,
// so a repeat adds just the new ones.
QCoro::Task<> CommentThread::queryCommentList(QWidget *context) {
    const int page = _commentPage;
    co_await _queryCommentPage(context, page);
}

QCoro::Task<> CommentThread::loadMoreDoSomething(QWidget *context) {
    if (!_hasMoreComments)
        co_return;
    // The pending read may still move _commentPage, so the next page number can't be worked out
    // yet. The caller waits for that read and asks for no further page itself.
    if (!_commentPageRequests.isEmpty()) {
        const SharedResult<> pending = _commentPageRequests.first();
        co_await pending.result();
        co_return;
    }
    // Until a non-empty page has arrived the first page is still due; after that, a thread
    // standing on page 2 asks for page 3.
    const int page = _commentsLoaded ? _commentPage + 1 : 0;
    co_await _queryCommentPage(context, page);
}

QCoro::Task<> CommentThread::_queryCommentPage(QWidget *context, int page) {
    if (_episodeId.isEmpty())
        co_return;
    // One comment page at a time, whichever page the pending read is for.
    if (!_commentPageRequests.isEmpty()) {
        const SharedResult<> pending = _commentPageRequests.first();
        co_await pending.result();
        co_return;
    }
    const int readPage = _mode == Mode::Video ? 0 : page;
    const SharedResult<> pending;
    // Registered before the read starts: a coroutine runs at once up to its first suspension, and
    // a read that finished right there would otherwise find no entry to remove, leaving a stale
    // one that later calls would join.
    _commentPageRequests.insert(readPage, pending);
    // The generation and episode id are passed as they are now, so the read can tell on arrival
    // whether the thread has moved on.
    startDetached(settleAfter(pending, _readCommentPage(context, readPage, _commentGeneration, _episodeId)));
    co_await pending.result();
}

QCoro::Task<> CommentThread::_readCommentPage(QWidget *context, int page, int generation, QString episodeId) {
    const QPointer<CommentThread> self(this);
    const QPointer<QWidget> ctx(context);
    const bool video = _mode == Mode::Video;
    // The QPointer is tested first, so the generation is not read from a destroyed object.
    auto current = [&] { return self && self->_commentGeneration == generation; };
    try {
        const ordered_json query = {{"EpisodeId", episodeId.toStdString()},
                                    {"MaxResultCount", kCommentPageSize},
                                    {"SkipCount", page * kCommentPageSize}};
        const bool showLoader = !video;
        const bool silentError = video;
        CommentRepository repository;
        QList<CommentBean> answer =
            co_await repository.queryEpisodeCommentList(ctx.data(), query, showLoader, silentError);
        // Leaving without removing the entry is fine here: the episode change has already emptied
        // the map, and page may by now be the key of a newer read.
        if (!current())
            co_return;
        // A page holds no more than it asked for, whatever the server sent: every new comment costs a reply read.
        if (answer.size() > kCommentPageSize)
            answer.resize(kCommentPageSize);
        // A full page means more may follow. With exactly 10 comments on the server, page 0 sets
        // this to true, then page 1 comes back empty and sets it to false.
        if (!video)
            _hasMoreComments = answer.size() >= kCommentPageSize;
        // An empty page does not advance the position, so _commentPage stays on the last page that
        // brought something.
        if (!answer.isEmpty()) {
            _commentPage = page;
            if (!video)
                _commentsLoaded = true;
        }
        // A page read again, or one that overlaps the last, brings comments that are already shown.
        QSet<QString> known;
        for (const CommentBean &comment : std::as_const(_commentList))
            known.insert(idOf(comment));
        QStringList fresh;
        for (const CommentBean &comment : answer) {
            const QString id = idOf(comment);
            if (id.isEmpty() || known.contains(id))
                continue;
            // Added at once, so an id repeated within the same answer is dropped as well.
            known.insert(id);
            _commentList.append(comment);
            fresh.append(id);
        }
        // The first replies one comment after another, so that the page hears of the comment page once.
        for (const QString &id : std::as_const(fresh)) {
            // Each reply read suspends, and the episode may change or the thread be destroyed
            // meanwhile; the remaining ids would then belong to a list that is gone.
            if (!current())
                break;
            const CommentBean *comment = _topLevel(id);
            const int replyPage = comment ? int(comment->loadedReplyPage) : 0;
            co_await _queryReplyPage(ctx.data(), id, replyPage, video);
        }
        if (current())
            emit changed();
    } catch (...) {
        if (!video && current())
            GlobalLoader::instance().hide();
    }
    // Checked anew because a slot on changed() may have switched the episode. The entry goes
    // before settleAfter settles the outcome, so resumed callers can start the next read.
    if (current())
        _commentPageRequests.remove(page);
}

QCoro::Task<> CommentThread::_queryReplyPage(QWidget *context, QString commentId, int page, bool quiet) {
    if (_episodeId.isEmpty() || commentId.isEmpty())
        co_return;
    // Matches on the comment alone, whatever the page: a request for page 2 while page 1 is
    // pending waits for page 1 and starts nothing.
    for (auto it = _replyPageRequests.cbegin(); it != _replyPageRequests.cend(); ++it) {
        if (it.key().first == commentId) {
            const SharedResult<> pending = it.value();
            co_await pending.result();
            co_return;
        }
    }
    const SharedResult<> pending;
    _replyPageRequests.insert({commentId, page}, pending);
    startDetached(settleAfter(pending, _readReplyPage(context, commentId, page, _commentGeneration, quiet)));
    co_await pending.result();
}

QCoro::Task<> CommentThread::_readReplyPage(QWidget *context, QString commentId, int page, int generation, bool quiet) {
    const QPointer<CommentThread> self(this);
    const QPointer<QWidget> ctx(context);
    auto current = [&] { return self && self->_commentGeneration == generation; };
    // The first page is shorter than the rest, so offsets are shifted by it: page 0 skips 0 and
    // takes 2, page 1 skips 2 and takes 5, page 2 skips 7 and takes 5.
    const int size = page == 0 ? kFirstReplyPageSize : kReplyPageSize;
    const int skip = page == 0 ? 0 : kFirstReplyPageSize + (page - 1) * kReplyPageSize;
    // Audio reads show the loader even when quiet; on the video page just the replies a user asks
    // for do.
    const bool showLoader = _mode == Mode::Audio || !quiet;
    const bool silentError = _mode == Mode::Video && quiet;
    try {
        const ordered_json query = {
            {"repliedCommentId", commentId.toStdString()}, {"SkipCount", skip}, {"MaxResultCount", size}};
        CommentRepository repository;
        const QList<CommentBean> answer =
            co_await repository.queryReplyByReplyCommentList(ctx.data(), query, showLoader, silentError);
        if (!current())
            co_return;
        // The comment may have been deleted while its replies were under way; the answer is then
        // dropped.
        if (CommentBean *comment = _topLevel(commentId)) {
            QSet<QString> known;
            for (const CommentBean &reply : std::as_const(comment->loadedReplies))
                known.insert(idOf(reply));
            QList<CommentBean> replies = comment->loadedReplies;
            for (const CommentBean &reply : answer) {
                const QString id = idOf(reply);
                if (id.isEmpty() || known.contains(id))
                    continue;
                known.insert(id);
                replies.append(reply);
            }
            comment->loadedReplies = replies;
            // After an empty answer the page number stays, so a later request asks for the same
            // page again.
            if (!answer.isEmpty())
                comment->loadedReplyPage = page;
            // Counts what the server sent, before duplicates are dropped: a full page of 5 that
            // overlaps known replies still means more may follow.
            comment->hasMoreReplies = answer.size() >= size;
        }
    } catch (...) {
        if (showLoader && current())
            GlobalLoader::instance().hide();
    }
    if (current())
        _replyPageRequests.remove({commentId, page});
}

QCoro::Task<> CommentThread::showMoreReplyComment(QWidget *context, CommentBean comment) {
    const QString id = idOf(comment);
    // The argument is a copy that may lag behind, so paging state comes from the listed comment
    // when there is one. The pointer is used just before the co_await, after which the list may
    // have changed.
    const CommentBean *live = _topLevel(id);
    const CommentBean &state = live ? *live : comment;
    if (!state.hasMoreReplies)
        co_return;
    const QPointer<CommentThread> self(this);
    const int generation = _commentGeneration;
    const int page = int(state.loadedReplyPage) + 1;
    co_await _queryReplyPage(context, id, page, false);
    // _queryReplyPage does not notify by itself, so the new replies become visible through this
    // signal.
    if (self && _commentGeneration == generation)
        emit changed();
}

void CommentThread::setReplyCommentValue(const CommentBean &comment) {
    _mentionUserId = comment.commenterId.value_or(QString());
    _repliedCommentId = idOf(comment);
    if (_mode == Mode::Video)
        _replyTargetName = comment.commenter ? comment.commenter->name.value_or(QString()) : QString();
    emit changed();
}

QCoro::Task<> CommentThread::sendCommentToServer(QWidget *context) {
    // Sent as typed: a box of spaces is a comment too.
    const QString text = _commentText;
    if (text.isEmpty()) {
        AppUtils::instance().showToast(kEmptyMessage);
        co_return;
    }
    const QPointer<CommentThread> self(this);
    try {
        const ordered_json body = {{"text", text.toStdString()}, {"EpisodeId", _episodeId.toStdString()}};
        CommentRepository repository;
        const CommentBean answer = co_await repository.createCommentEpisode(context, body);
        // An answer without an id counts as not sent: the typed text stays in the box and nothing
        // is listed.
        if (!self || idOf(answer).isEmpty())
            co_return;
        _commentList.prepend(answer);
        _commentText.clear();
        // Also emits changed(), which is how the page learns of the prepended comment.
        changeShowInputHintValue();
    } catch (...) {
        GlobalLoader::instance().hide();
    }
}

QCoro::Task<> CommentThread::sendReplyCommentToServer(QWidget *context) {
    const QString text = _commentText;
    if (text.isEmpty()) {
        AppUtils::instance().showToast(kEmptyMessage);
        co_return;
    }
    const QPointer<CommentThread> self(this);
    try {
        ordered_json body = {{"text", text.toStdString()}, {"repliedCommentId", _repliedCommentId.toStdString()}};
        if (!_mentionUserId.isEmpty())
            body["mentionUserId"] = _mentionUserId.toStdString();
        CommentRepository repository;
        const CommentBean answer = co_await repository.replyEpisodeComment(context, body);
        if (!self)
            co_return;
        // Text and reply target are cleared only once the server has returned a reply with an id;
        // otherwise both stay for another try.
        if (!idOf(answer).isEmpty()) {
            for (CommentBean &comment : _commentList) {
                if (idOf(comment) == _repliedCommentId)
                    comment.loadedReplies.append(answer);
            }
            _mentionUserId.clear();
            _repliedCommentId.clear();
            _replyTargetName.clear();
            _commentText.clear();
        }
        emit changed();
    } catch (...) {
        GlobalLoader::instance().hide();
    }
}

QCoro::Task<> CommentThread::sendFromBox(QWidget *context) {
    // _mentionUserId decides: setReplyCommentValue fills it from the target's commenter, and a
    // sent reply empties it.
    if (_mentionUserId.isEmpty())
        co_await sendCommentToServer(context);
    else
        co_await sendReplyCommentToServer(context);
}

void CommentThread::changeShowInputHintValue() {
    _showInputHint = !_showInputHint;
    // Switching the hint back on empties the box; switching it off keeps the text.
    if (_showInputHint)
        _commentText.clear();
    emit changed();
}

QCoro::Task<> CommentThread::deleteComment(QWidget *context, CommentBean comment, bool isReply) {
    const QPointer<CommentThread> self(this);
    const QString id = idOf(comment);
    bool deleted = false;
    try {
        CommentRepository repository;
        deleted = co_await repository.deleteCommentAndMsg(context, id);
    } catch (...) {
        GlobalLoader::instance().hide();
    }
    if (!self)
        co_return;
    if (deleted) {
        if (isReply) {
            // A reply is found through its parent, which must still be among the loaded top-level
            // comments; if not, the local list is left as it is.
            const QString parentId = comment.repliedCommentId.value_or(QString());
            CommentBean *parent = parentId.isEmpty() ? nullptr : _topLevel(parentId);
            if (parent && !parent->loadedReplies.isEmpty()) {
                for (qsizetype i = 0; i < parent->loadedReplies.size(); ++i) {
                    if (idOf(parent->loadedReplies.at(i)) == id) {
                        parent->loadedReplies.removeAt(i);
                        break;
                    }
                }
            }
        } else {
            for (qsizetype i = 0; i < _commentList.size(); ++i) {
                if (idOf(_commentList.at(i)) == id) {
                    _commentList.removeAt(i);
                    break;
                }
            }
        }
    }
    // Emitted after a failed deletion too, with the lists unchanged.
    emit changed();
}
