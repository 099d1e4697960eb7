/*
 * A plain value whose texts start null and whose comments flag starts false; two podcasts are
 * equal only when all seven fields match.
 */
#pragma once

#include <QString>

#include "json/json_fwd.h"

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

    static PodcastBean fromJson(const qy::ordered_json &json);

    bool operator==(const PodcastBean &) const = default;
};
