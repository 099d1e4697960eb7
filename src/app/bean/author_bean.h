#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// A person shown with content: a podcaster, a commenter, a mentioned user.
struct AuthorBean {
    std::optional<QString> name;
    std::optional<QString> avatarFullUrl;
    std::optional<QString> id;

    static AuthorBean fromJson(const nlohmann::ordered_json &json);

    bool operator==(const AuthorBean &) const = default;
};
