#pragma once

#include <QString>

#include "json/json_fwd.h"

#include <optional>

// One element of an episode's "episodeTags"; episodes validate their tags but do not keep them.
struct AudioTagBean {
    std::optional<QString> id;

    static AudioTagBean fromJson(const qy::ordered_json &json);

    bool operator==(const AudioTagBean &) const = default;
};
