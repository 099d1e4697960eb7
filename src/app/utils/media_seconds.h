#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

// Seconds of media time that come from outside the app: a link's "t", a server's or a stored row's duration.
// Anything outside 0 ... 10^7 s (about 115 days, far beyond any episode) is treated as absent, so that turning it
// into milliseconds, or adding to it, can never overflow.
namespace MediaSeconds {

inline constexpr qint64 kMax = 10'000'000;

inline std::optional<qint64> plausible(qint64 seconds) {
    if (seconds < 0 || seconds > kMax)
        return std::nullopt;
    return seconds;
}

// A stored or served position in seconds as a media position; an implausible one starts from the beginning.
inline std::chrono::milliseconds positionOrStart(qint64 seconds) {
    return std::chrono::seconds(plausible(seconds).value_or(0));
}

} // namespace MediaSeconds
