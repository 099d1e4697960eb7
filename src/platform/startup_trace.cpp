/*
 * Prints labelled clock readings to standard error if the environment asked for them by the first
 * mark.
 */
#include "startup_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace StartupTrace {
void mark(const char *label) {
    static const bool enabled = std::getenv("QY_STARTUP_TRACE") != nullptr;
    if (!enabled)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678000 ns print as 12345.678.
    std::fprintf(stderr, "startup-trace %.3f %s\n", double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6, label);
}
} // namespace StartupTrace
