#include "sample_faults.h"

#include <charconv>

namespace {
// Up to ten minutes: longer than anyone waits for a picture, short enough to be a typo's bound.
constexpr int kLongestPathDelayMs = 600000;

std::optional<int> sampleDelayMsOf(const std::string &text) {
    int ms = 0;
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, ms);
    if (text.empty() || error != std::errc() || last != end || ms < 0 || ms > kLongestPathDelayMs)
        return std::nullopt;
    return ms;
}
} // namespace

std::optional<SamplePathFault> parseSamplePathFault(const std::string &spec, std::string *why) {
    const auto refuse = [why](const std::string &reason) -> std::optional<SamplePathFault> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const std::size_t equals = spec.find('=');
    const std::string path = spec.substr(0, equals);
    if (path.empty() || path.front() != '/')
        return refuse("the path must begin with '/': " + spec);
    SamplePathFault fault{path, {}};
    if (equals == std::string::npos) {
        fault.fault.status = 200;
        fault.fault.body = R"({"items":[{"id":1}],"totalCount":1})";
        return fault;
    }
    const std::string kind = spec.substr(equals + 1);
    if (kind == "500") {
        fault.fault.status = 500;
        fault.fault.body = R"({"error":{"code":null,"message":"服务器内部错误","details":null}})";
        return fault;
    }
    const std::string delayPrefix = "delay:";
    if (kind.rfind(delayPrefix, 0) == 0) {
        const std::optional<int> ms = sampleDelayMsOf(kind.substr(delayPrefix.size()));
        if (!ms)
            return refuse("not a delay in milliseconds (0 to " + std::to_string(kLongestPathDelayMs) + "): " + kind);
        fault.fault.delayBeforeHeadersMs = *ms;
        return fault;
    }
    return refuse("not a fault (PATH, PATH=500 or PATH=delay:MS): " + spec);
}

void installSamplePathFault(FakeBackend &backend, const SamplePathFault &fault) {
    backend.fault("GET", fault.path, fault.fault);
}
