/*
 * Builds an author from JSON, keeping three texts and checking the types of the many other keys it
 * does not store.
 */
#include "bean/author_bean.h"

#include "bean/json_reader.h"

AuthorBean AuthorBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "AuthorBean");
    AuthorBean author;
    author.name = r.text("name");
    author.avatarFullUrl = r.text("avatarFullUrl");
    author.id = r.text("id");
    r.validateTexts({"bio", "avatar", "displayId", "verifiedTime", "email", "phoneNumber", "certificatedTime",
                     "identityUserId", "blockedTime", "blockedReason", "unBlockedReason", "unBlockedTime",
                     "lastModificationTime", "lastModifierId", "creationTime", "creatorId"});
    r.validateBooleans({"verified", "certificated", "blocked"});
    // A wrong type in a dropped key still fails the whole author, although no field depends on it.
    r.validateIntegers({"verifiedType", "roleType", "blockedType", "unBlockedType"});
    return author;
}
