#pragma once

#include <QString>

#include "bean/user_info_bean.h"
#include "json/json_fwd.h"

#include <optional>

// The answer of sign-in and registration. A sign-in counts only when podcastUser is present;
// the token is installed only when it is also non-empty. The default value is the failure value.
struct UserBean {
    std::optional<QString> accessToken;
    std::optional<UserInfoBean> podcastUser;

    static UserBean fromJson(const qy::ordered_json &json);

    bool operator==(const UserBean &) const = default;
};
