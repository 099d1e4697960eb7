#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The failure value of the request pipeline. Callers tell a failed request by the result holding
// a NetResponse, never by its fields.
struct NetResponse {
    bool status = false;
    std::optional<QString> message;
    nlohmann::ordered_json errorCode; // null when absent
    nlohmann::ordered_json data;      // null when absent

    // {"status", "message", "error_code", "data"} in this order.
    nlohmann::ordered_json toJson() const;
};
