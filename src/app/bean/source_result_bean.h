#pragma once

#include <QString>

#include "json/json_fwd.h"

#include <optional>

// A stored resource after an upload. The default value (both null) is the failure value.
struct SourceResultBean {
    std::optional<QString> fullUrl; // absolute URL of the stored file
    std::optional<QString> id;      // what other requests refer to

    static SourceResultBean fromJson(const qy::ordered_json &json);

    bool operator==(const SourceResultBean &) const = default;
};
