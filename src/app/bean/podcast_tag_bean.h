#pragma once

#include <QString>

#include "json/json_fwd.h"

#include <optional>

// One element of a podcast's "podcastTags"; podcasts validate their tags but do not keep them.
struct PodcastTagBean {
    std::optional<QString> id;

    // Spelled this way across the code base; there is no fromJson.
    static PodcastTagBean formJson(const qy::ordered_json &json);

    bool operator==(const PodcastTagBean &) const = default;
};
