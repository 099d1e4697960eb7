#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One entry of the user's search history.
struct SearchResultBean {
    std::optional<QString> keyword;
    std::optional<QString> id;

    static SearchResultBean fromJson(const nlohmann::ordered_json &json);

    bool operator==(const SearchResultBean &) const = default;
};
