#pragma once

#include <QString>

#include <optional>

// The answer of guest device registration: the guest device id. It has no parser of its own; the caller reads
// "id" from the answer. The default value (id null) is the failure value.
struct DefUserBean {
    std::optional<QString> id;

    bool operator==(const DefUserBean &) const = default;
};
