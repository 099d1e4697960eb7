/*
 * Reads the kept profile fields first and then checks the keys that are dropped. When both groups
 * hold a wrong type, the error therefore names the kept field.
 */
#include "bean/user_info_bean.h"

#include "bean/json_reader.h"

UserInfoBean UserInfoBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "UserInfoBean");
    UserInfoBean user;
    user.name = r.text("name");
    user.avatarFullUrl = r.text("avatarFullUrl");
    user.displayId = r.text("displayId");
    user.email = r.text("email");
    user.identityUserId = r.text("identityUserId");
    user.id = r.text("id");
    user.gender = r.integer("gender");
    user.ageRange = r.integer("ageRange");

    // Not kept, but a wrong type still rejects the profile.
    r.validateTexts({"bio", "avatar"});
    r.validateBooleans({"verified"});
    // This time is checked as an integer, while certificatedTime and blockedTime are checked as
    // texts; moving it to a text list would change which profiles are rejected.
    r.validateIntegers({"verifiedTime"});
    r.validateTexts({"phoneNumber"});
    r.validateBooleans({"certificated"});
    r.validateTexts({"certificatedTime"});
    r.validateIntegers({"roleType"});
    r.validateBooleans({"blocked"});
    r.validateTexts({"blockedTime", "blockedReason"});
    r.validateIntegers({"blockedType"});
    r.validateTexts({"unBlockedTime", "lastModificationTime", "lastModifierId", "creationTime", "creatorId"});
    return user;
}
