#pragma once

#include <QString>

#include "json/json_fwd.h"

#include <optional>

// A person shown with content: a podcaster, a commenter, a mentioned user.
struct AuthorBean {
    std::optional<QString> name;
    std::optional<QString> avatarFullUrl;
    std::optional<QString> id;

    static AuthorBean fromJson(const qy::ordered_json &json);

    bool operator==(const AuthorBean &) const = default;
};
