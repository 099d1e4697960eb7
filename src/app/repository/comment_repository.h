#pragma once

#include "bean/comment_bean.h"
#include "bean/notification_bean.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

#include "json/json.h"

class QWidget;

// Comments on episodes and their replies, podcast feedback and testimonies, app feedback and the support chat.
// Stateless: construct one where it is needed. Query keys go out as the caller spells them.
class CommentRepository {
public:
    static const QString episodeCommentsPath;      // "/api/podcast-management/comments/flutter/episode-comments"
    static const QString createEpisodeCommentPath; // "/api/podcast-management/comments/create-episode-comment"
    static const QString replyEpisodeCommentPath;  // the same endpoint, for replies
    static const QString commentRepliesPath;       // "/api/podcast-management/comments/flutter/get-comment-replies"
    static const QString createPodcastCommentPath; // "/api/podcast-management/comments/create-podcast-comment"
    static const QString createAppCommentPath;     // "/api/podcast-management/comments/create-app-comment"
    static const QString commentsFlutterPath;      // "/api/podcast-management/comments/flutter"
    static const QString mineFeedbackPath;         // ".../comments/flutter/mine-top-level-podcast-or-app-comments"
    static const QString commentsPath;             // "/api/podcast-management/comments"

    // {"EpisodeId", "MaxResultCount", "SkipCount"}. A failed request gives the empty list, as does an answer that
    // is no object with "items" (with a warning line).
    QCoro::Task<QList<CommentBean>> queryEpisodeCommentList(QWidget *context, qy::ordered_json query,
                                                            bool showLoader = true, bool silentError = false);
    // {"repliedCommentId", "SkipCount", "MaxResultCount"} from the players, {"RepliedCommentId"} from the chat.
    // atMost: only the answer's first this many replies are taken, for a caller that asks without paging keys.
    QCoro::Task<QList<CommentBean>> queryReplyByReplyCommentList(QWidget *context, qy::ordered_json query,
                                                                 bool showLoader = true, bool silentError = false,
                                                                 std::optional<qsizetype> atMost = std::nullopt);
    // {"text", "EpisodeId"}; the new comment, or the empty one.
    QCoro::Task<CommentBean> createCommentEpisode(QWidget *context, qy::ordered_json body);
    // {"text", "repliedCommentId"} and "mentionUserId" when answering a reply; sent as JSON text.
    QCoro::Task<CommentBean> replyEpisodeComment(QWidget *context, qy::ordered_json body);
    // True only for the JSON value true.
    QCoro::Task<bool> deleteCommentAndMsg(QWidget *context, QString id);
    // App feedback, sent as JSON text.
    QCoro::Task<CommentBean> createPlatformFeedback(QWidget *context, qy::ordered_json body);
    // Podcast feedback or a testimony, sent as JSON text; the new comment's id.
    QCoro::Task<NotificationBean> createCommentByPodcastAndWitness(QWidget *context, qy::ordered_json body);
    // The user's top-level podcast and app feedback, in pages of 10.
    QCoro::Task<QList<CommentBean>> queryFeedbackList(qy::ordered_json query);
    // The root of a support chat with its attachments; the empty comment when the request fails.
    QCoro::Task<CommentBean> queryCommentFeedbackDetails(QString id);
};
