#pragma once

#include "json/json_fwd.h"

// The answer of the account-name check. The default value is the failure value.
struct AccountExistBean {
    bool exist = false;

    static AccountExistBean fromJson(const qy::ordered_json &json);

    bool operator==(const AccountExistBean &) const = default;
};
