#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// A group of albums inside a podcast; only read to validate an album's "albumGroup".
struct AlbumGroupBean {
    std::optional<QString> id;

    static AlbumGroupBean fromJson(const nlohmann::ordered_json &json);

    bool operator==(const AlbumGroupBean &) const = default;
};
