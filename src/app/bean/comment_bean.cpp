/*
 * Builds a comment from one JSON object through a single JsonReader, keeping some keys and only
 * checking the type of others. A mismatch throws out of fromJson, so a half-filled comment never
 * reaches the caller. The fields that screens maintain are not read here and keep their defaults.
 */
#include "bean/comment_bean.h"

#include "bean/json_reader.h"

using Json = qy::ordered_json;

CommentBean CommentBean::fromJson(const Json &json) {
    const JsonReader r(json, "CommentBean");
    CommentBean comment;
    comment.text = r.text("text");
    comment.entityType = r.integer("entityType");
    // Checked but dropped keys sit between the kept ones so that the reader's cursor moves
    // forward; another order gives the same comment, only with longer scans.
    r.validateTexts({"entityId"});
    comment.platformType = r.integer("platformType");
    r.validateTexts({"appVersion"});
    comment.repliedCommentId = r.text("repliedCommentId");
    r.validateTexts({"podcastId"});
    comment.replyCount = r.integer("replyCount");
    r.validateTexts({"mentionUserId"});
    comment.commenterId = r.text("commenterId");
    r.validateIntegers({"likedCount"});
    r.validateBooleans({"topped", "isPrivate", "approved", "isRead"});
    comment.creationTime = r.text("creationTime");
    r.validateTexts({"creatorId"});
    comment.id = r.text("id");
    comment.appCommentType = r.integer("appCommentType");
    comment.podcastCommentType = r.integer("podcastCommentType");
    comment.episodeId = r.text("episodeId");

    comment.podcast = r.record<PodcastBean>("podcast");
    // A list whose every element is an object; anything else but a list leaves none.
    if (const Json *attachments = r.find("attachments"); attachments && attachments->is_array()) {
        // Leniency ends at the list itself: one element that is not an object, such as a number,
        // throws and rejects the whole comment.
        r.forEachObject(*attachments, "attachments",
                        [&](const Json &element) { comment.attachments.append(AttachmentsBean::fromJson(element)); });
    }
    comment.mentionUser = r.record<AuthorBean>("mentionUser");
    comment.commenter = r.record<AuthorBean>("commenter");
    return comment;
}
