/*
 * Reads one notification and the comment nested in it, type-checking several keys it drops. An
 * absent or null isRead counts as unread.
 */
#include "bean/feedback_bean.h"

#include "bean/json_reader.h"

FeedbackBean FeedbackBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "FeedbackBean");
    FeedbackBean notification;
    // Not kept, but a wrong type still rejects the notification.
    r.validateTexts({"name", "description", "receiverId", "relatedCommentId", "relatedEntityId", "readTime",
                     "lastModificationTime", "lastModifierId"});
    notification.creationTime = r.text("creationTime");
    r.validateTexts({"creatorId"});
    notification.id = r.text("id");
    r.validateIntegers({"notificationType", "relatedEntityType"});
    notification.isRead = r.boolean("isRead");
    // A type error inside the nested comment throws through here too, so it rejects the
    // notification instead of leaving relatedComment null.
    notification.relatedComment = r.record<CommentBean>("relatedComment");
    return notification;
}
