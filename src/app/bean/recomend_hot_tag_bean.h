#pragma once

#include <QString>

#include <optional>

// A hot tag of the home tab and the tag pages. The home repository fills it from each tag of its answer.
struct RecommendHotTagBean {
    std::optional<QString> name;
    std::optional<QString> id;

    bool operator==(const RecommendHotTagBean &) const = default;
};
