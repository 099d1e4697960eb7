#pragma once

#include "json/json_fwd.h"

// The answer of the password reset. The default value is the failure value, also for an answer that is not
// an object.
struct ResultBean {
    bool succeed = false;

    static ResultBean fromJson(const qy::ordered_json &json);

    bool operator==(const ResultBean &) const = default;
};
