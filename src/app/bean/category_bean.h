#pragma once

#include <QString>

#include "json/json_fwd.h"

#include <optional>

class JsonReader;

// A podcast category.
struct CategoryBean {
    std::optional<QString> name;
    std::optional<QString> id;

    static CategoryBean fromJson(const qy::ordered_json &json);

    // The keys a category carries but the client does not keep; their types are checked all the same. The home
    // top tabs arrive in the same shape.
    static void validateDroppedKeys(const JsonReader &reader);

    bool operator==(const CategoryBean &) const = default;
};
