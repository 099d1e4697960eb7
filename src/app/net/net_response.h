#pragma once

#include <QString>

#include "json/json.h"

#include <optional>

// The failure value of the request pipeline. Callers tell a failed request by the result holding
// a NetResponse, never by its fields.
struct NetResponse {
    bool status = false;
    std::optional<QString> message;
    qy::ordered_json errorCode; // null when absent
    qy::ordered_json data;      // null when absent

    // {"status", "message", "error_code", "data"} in this order.
    qy::ordered_json toJson() const;
};
