#pragma once

#include "net/net_response.h"

#include "json/json.h"

#include <variant>

// What a request gives back: the decoded response body, or a NetResponse for a failed request.
class NetResult {
public:
    NetResult(qy::ordered_json body) : _value(std::move(body)) {}
    NetResult(NetResponse failure) : _value(std::move(failure)) {}

    bool isFailure() const { return std::holds_alternative<NetResponse>(_value); }
    // The decoded body (a JSON value; a non-JSON answer is a JSON string; an empty answer is null).
    const qy::ordered_json &body() const { return std::get<qy::ordered_json>(_value); }
    const NetResponse &failure() const { return std::get<NetResponse>(_value); }

private:
    std::variant<qy::ordered_json, NetResponse> _value;
};
