#pragma once

#include <QString>

#include <optional>

// The stored API override ("apiBaseUrl") is the destination of every request that carries the
// token, so a value becomes the API base only when it is a plain http(s) base: trailing "/"
// removed, then a host, no user-info, no query and no fragment.
class ApiOverride {
public:
    // The base the value stands for (trailing "/" removed), or nothing when it is not usable.
    static std::optional<QString> usableBase(const QString &value);
    // The stored override when it is usable; empty when none is stored or the stored one is not
    // usable. An unusable one is left in place and reported by one debug line (once per value).
    static QString stored();
};
