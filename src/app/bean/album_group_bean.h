#pragma once

#include <QString>

#include "json/json_fwd.h"

#include <optional>

// A group of albums inside a podcast; only read to validate an album's "albumGroup".
struct AlbumGroupBean {
    std::optional<QString> id;

    static AlbumGroupBean fromJson(const qy::ordered_json &json);

    bool operator==(const AlbumGroupBean &) const = default;
};
