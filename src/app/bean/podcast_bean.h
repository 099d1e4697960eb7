#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// A podcast (program).
struct PodcastBean {
    std::optional<QString> podcasterId;
    std::optional<QString> name;
    std::optional<QString> oneWord;
    std::optional<QString> description;
    std::optional<QString> logoFullUrl;
    std::optional<QString> id;
    bool commentsEnabled = false;

    static PodcastBean fromJson(const nlohmann::ordered_json &json);

    bool operator==(const PodcastBean &) const = default;
};
