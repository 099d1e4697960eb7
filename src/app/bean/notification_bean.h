#pragma once

#include <QString>

#include "json/json_fwd.h"

#include <optional>

// The comment that the podcast feedback endpoint created; only its id is kept. The default value (id null) is
// the failure value.
struct NotificationBean {
    std::optional<QString> id;

    static NotificationBean fromJson(const qy::ordered_json &json);

    bool operator==(const NotificationBean &) const = default;
};
