#pragma once

// Marks along the start-up path, for finding where a start spends its time. With QY_STARTUP_TRACE set, each mark
// writes "startup-trace <ms> <label>" to standard error, <ms> being the monotonic clock's reading (the clock a
// parent that started the process can read too); without it a mark costs one test of a flag.
namespace StartupTrace {
void mark(const char *label);
} // namespace StartupTrace
