#pragma once

#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

#include <optional>

// One stream of a livestream at one quality.
struct LivestreamSourceBean {
    std::optional<QString> id; // sent as "livestreamSourceId" when a listening session starts
    std::optional<QString> livestreamId;
    std::optional<QString> url; // what the engine plays
    qint64 qualityType = 0;     // 1 low, 2 standard, 3 high; other values have no label
    std::optional<QString> name;
    std::optional<QString> logoFullUrl;

    // "qualityType" may be a real: it is truncated toward zero.
    static LivestreamSourceBean fromJson(const qy::ordered_json &json);
    // Every field under its own key, in the order above.
    qy::ordered_json toJson() const;

    bool operator==(const LivestreamSourceBean &) const = default;
};
