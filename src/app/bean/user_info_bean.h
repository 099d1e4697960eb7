#pragma once

#include <QString>

#include "json/json_fwd.h"

#include <optional>

// The signed-in user's profile. The default value (every text null, both codes 0) is the
// failure value of the profile endpoints.
struct UserInfoBean {
    std::optional<QString> name; // the account name used to sign in
    std::optional<QString> avatarFullUrl;
    std::optional<QString> displayId; // the name shown for the user
    std::optional<QString> email;
    std::optional<QString> identityUserId;
    std::optional<QString> id;
    qint64 gender = 0;
    qint64 ageRange = 0;

    static UserInfoBean fromJson(const qy::ordered_json &json);

    bool operator==(const UserInfoBean &) const = default;
};
