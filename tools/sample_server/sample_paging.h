#pragma once

#include "fake_backend.h"

#include "json/json.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

// Small helpers shared by the home, channel and livestream parts of the sample backend.
namespace SamplePaging {

inline std::optional<long long> number(const std::string &text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// {"items": the entries from SkipCount on, at most MaxResultCount of them, "totalCount": all}.
inline qy::ordered_json page(const qy::ordered_json &all, const FakeRequest &request) {
    const long long skip = std::max(0LL, number(request.queryParam("SkipCount")).value_or(0));
    const std::optional<long long> max = number(request.queryParam("MaxResultCount"));
    qy::ordered_json items = qy::ordered_json::array();
    for (std::size_t i = std::size_t(skip); i < all.size(); ++i) {
        if (max && items.size() >= std::size_t(std::max(0LL, *max)))
            break;
        items.push_back(all[i]);
    }
    return qy::ordered_json{{"items", std::move(items)}, {"totalCount", all.size()}};
}

// The string under key, or "" when it is missing or not a string.
inline std::string text(const qy::ordered_json &record, const char *key) {
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

inline FakeResponse json(const qy::ordered_json &value, int status = 200) {
    return FakeResponse{status, value.dump(), "application/json", {}};
}

inline FakeResponse notFound() {
    return json(qy::ordered_json{{"error", {{"message", "Not found"}}}}, 404);
}

// GUID-shaped ids, as the service sends them.
inline std::string guid(unsigned kind, int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012d", kind, n);
    return text;
}

} // namespace SamplePaging
