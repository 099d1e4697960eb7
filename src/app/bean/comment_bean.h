#pragma once

#include "bean/attachments_bean.h"
#include "bean/author_bean.h"
#include "bean/podcast_bean.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

#include <optional>

// A comment on an episode, a reply, podcast or app feedback, or a message of the support chat under a piece of
// feedback. The default value (texts and records null, numbers 0, lists empty) is the failure value of the
// comment methods.
struct CommentBean {
    std::optional<QString> text; // in the support chat an image message holds the picture's URL here
    qint64 entityType = 0;
    std::optional<QString> episodeId;
    qint64 platformType = 0;                 // a PlatformEnumType value
    std::optional<QString> repliedCommentId; // null for a top-level comment
    qint64 replyCount = 0;
    std::optional<QString> commenterId;
    std::optional<QString> creationTime; // ISO-8601, kept as text
    std::optional<QString> id;
    std::optional<PodcastBean> podcast; // present for podcast feedback, absent for app feedback
    std::optional<AuthorBean> mentionUser;
    std::optional<AuthorBean> commenter;

    // State the screens keep on the record; the parser only starts it.
    qint64 loadedReplyPage = 0;
    bool hasMoreReplies = false;
    bool isImageMessage = false;
    QList<CommentBean> loadedReplies;

    QList<AttachmentsBean> attachments;
    qint64 appCommentType = 0;     // an AppCommentTypeEnumType value
    qint64 podcastCommentType = 0; // a PodcastCommentTypeEnumType value

    static CommentBean fromJson(const qy::ordered_json &json);

    bool operator==(const CommentBean &) const = default;
};
