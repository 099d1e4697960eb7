/*
 * Reads the token and, through UserInfoBean, the nested profile of a sign-in answer.
 */
#include "bean/user_bean.h"

#include "bean/json_reader.h"

UserBean UserBean::fromJson(const qy::ordered_json &json) {
    const JsonReader r(json, "UserBean");
    UserBean answer;
    answer.accessToken = r.text("accessToken");
    answer.podcastUser = r.record<UserInfoBean>("podcastUser");
    return answer;
}
