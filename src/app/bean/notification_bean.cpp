/*
 * Checks the full shape of the answer but keeps only the id. An absent or null id is no error here
 * and leaves it null.
 */
#include "bean/notification_bean.h"

#include "bean/json_reader.h"
#include "bean/podcast_bean.h"
#include "bean/user_info_bean.h"

NotificationBean NotificationBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "NotificationBean");
    NotificationBean created;
    // Not kept, but a wrong type still rejects the answer.
    r.validateTexts({"text", "entityId", "appVersion", "repliedCommentId", "podcastId", "mentionUserId", "commenterId",
                     "toppedTime", "creationTime"});
    r.validateIntegers({"entityType"});
    r.validateBooleans({"isCustomerService", "topped", "isPrivate", "approved", "hasOwnerNewNotification",
                        "hasSupporterNewNotification"});
    // The parsed records are thrown away; the calls matter for their exceptions, since a malformed
    // nested object must reject the answer too.
    r.record<PodcastBean>("podcast");
    r.record<UserInfoBean>("mentionUser");
    r.record<UserInfoBean>("commenter");
    created.id = r.text("id");
    return created;
}
