#pragma once

#include "json/json_fwd.h"

// The answer of the endpoints that send a verification code. The default value is the failure value.
struct VerificationBean {
    bool succeed = false;

    static VerificationBean fromJson(const qy::ordered_json &json);

    bool operator==(const VerificationBean &) const = default;
};
