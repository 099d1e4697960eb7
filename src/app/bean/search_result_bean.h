#pragma once

#include <QString>

#include "json/json_fwd.h"

#include <optional>

// One entry of the user's search history.
struct SearchResultBean {
    std::optional<QString> keyword;
    std::optional<QString> id;

    static SearchResultBean fromJson(const qy::ordered_json &json);

    bool operator==(const SearchResultBean &) const = default;
};
