#pragma once

#include "net/net_response.h"

#include <nlohmann/json.hpp>

#include <variant>

// What a request gives back: the decoded response body, or a NetResponse for a failed request.
class NetResult {
public:
    NetResult(nlohmann::ordered_json body) : _value(std::move(body)) {}
    NetResult(NetResponse failure) : _value(std::move(failure)) {}

    bool isFailure() const { return std::holds_alternative<NetResponse>(_value); }
    // The decoded body (a JSON value; a non-JSON answer is a JSON string; an empty answer is null).
    const nlohmann::ordered_json &body() const { return std::get<nlohmann::ordered_json>(_value); }
    const NetResponse &failure() const { return std::get<NetResponse>(_value); }

private:
    std::variant<nlohmann::ordered_json, NetResponse> _value;
};
