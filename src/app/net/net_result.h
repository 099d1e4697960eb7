#pragma once

#include "net/net_response.h"

#include "json/json.h"

#include <utility>
#include <variant>

// What a request gives back: the decoded response body, or a NetResponse for a failed request.
class NetResult {
public:
    NetResult(qy::ordered_json body) : _value(std::move(body)) {}
    NetResult(NetResponse failure) : _value(std::move(failure)) {}
    NetResult(const NetResult &) = default;
    NetResult(NetResult &&other) noexcept
        : _value(std::move(other._value)), _releaseOffLoop(std::exchange(other._releaseOffLoop, false)) {}
    NetResult &operator=(const NetResult &other);
    NetResult &operator=(NetResult &&other) noexcept;
    ~NetResult();

    // The body is large: when the result goes, a worker thread frees it instead of the thread that drops it.
    void releaseBodyOffLoop() { _releaseOffLoop = true; }

    bool isFailure() const { return std::holds_alternative<NetResponse>(_value); }
    // The decoded body (a JSON value; a non-JSON answer is a JSON string; an empty answer is null).
    const qy::ordered_json &body() const { return std::get<qy::ordered_json>(_value); }
    const NetResponse &failure() const { return std::get<NetResponse>(_value); }

private:
    void _release();

    std::variant<qy::ordered_json, NetResponse> _value;
    bool _releaseOffLoop = false;
};
