/*
 * Turns a command-style text into an answer and a delay for one path, then registers them with the
 * backend. Parsing touches no server, so a bad text can be refused, with a reason, before anything
 * is installed. The part before the first equals sign is the path; the part after it is read as a
 * comma-separated list in which each kind may appear once.
 */
#include "sample_faults.h"

#include <charconv>

namespace {
// Up to ten minutes: longer than anyone waits for a picture, short enough to be a typo's bound.
constexpr int kLongestPathDelayMs = 600000;

std::optional<int> sampleDelayMsOf(const std::string &text) {
    int ms = 0;
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, ms);
    // from_chars takes no leading space or plus sign and reports overflow as an error. Requiring
    // last to reach the end refuses "200ms", which would otherwise read as 200.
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
    // Without an equals sign the position is npos, and substr then takes the whole text.
    const std::string path = spec.substr(0, equals);
    if (path.empty() || path.front() != '/')
        return refuse("the path must begin with '/': " + spec);
    SamplePathFault fault{path, {}};
    const auto wrongType = [&fault] {
        // The status is a success, so only reading the numeric id can fail on the client's side.
        fault.fault.status = 200;
        fault.fault.body = R"({"items":[{"id":1}],"totalCount":1})";
    };
    if (equals == std::string::npos) {
        wrongType();
        return fault;
    }
    // One or two kinds: an answer (500 or wrong-type) and a delay, in either order.
    bool answer = false;
    bool delay = false;
    const std::string kinds = spec.substr(equals + 1);
    std::size_t from = 0;
    // The body runs at least once, so "PATH=" yields an empty kind and is refused, as is a
    // trailing comma. For "delay:200,500" the first kind ends at 9, from becomes 10, and "500"
    // ends the loop.
    do {
        const std::size_t comma = kinds.find(',', from);
        const std::string kind = kinds.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        from = comma == std::string::npos ? std::string::npos : comma + 1;
        const std::string delayPrefix = "delay:";
        // A second answer fails this test and falls through to the refusal, so "500,wrong-type" is
        // not accepted.
        if ((kind == "500" || kind == "wrong-type") && !answer) {
            answer = true;
            if (kind == "500") {
                fault.fault.status = 500;
                fault.fault.body = R"({"error":{"code":null,"message":"服务器内部错误","details":null}})";
            } else {
                wrongType();
            }
        } else if (kind.rfind(delayPrefix, 0) == 0 && !delay) {
            delay = true;
            const std::optional<int> ms = sampleDelayMsOf(kind.substr(delayPrefix.size()));
            if (!ms)
                return refuse("not a delay in milliseconds (0 to " + std::to_string(kLongestPathDelayMs) +
                              "): " + kind);
            fault.fault.delayBeforeHeadersMs = *ms;
        } else {
            return refuse("not a fault (PATH, PATH=500, PATH=wrong-type or PATH=delay:MS, an answer and a delay "
                          "joined by a comma): " +
                          spec);
        }
    } while (from != std::string::npos);
    return fault;
}

void installSamplePathFault(FakeBackend &backend, const SamplePathFault &fault) {
    backend.fault("GET", fault.path, fault.fault);
}
