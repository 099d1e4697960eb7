#pragma once

// What the benches share: awaiting a task in a real event loop, timing a run, and medians.
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

// Runs the task in a nested event loop until it completes, as the app's own loop would run it; rethrows
// its failure and gives up after a bound instead of hanging.
template <typename T> inline T runInEventLoop(QCoro::Task<T> task, int timeoutMs) {
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<> {
        try {
            result = co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.exit(1); });
    if (!done && loop.exec() != 0)
        throw std::runtime_error("a round did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The spread of one figure over its rounds: the best round, the median and the 75th percentile (nearest rank).
struct Spread {
    double min = 0;
    double median = 0;
    double p75 = 0;
};

inline Spread spreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const std::size_t rank75 = (3 * n + 3) / 4; // ceil(0.75 n), 1-based
    return {values.front(), values[n / 2], values[std::max<std::size_t>(rank75, 1) - 1]};
}

// One line "name: min A, median B, p75 C unit" with the values scaled (1000 turns seconds into ms).
inline void printSpread(const char *name, const std::vector<double> &values, double scale, const char *unit) {
    const Spread spread = spreadOf(values);
    std::printf("%s: min %.2f, median %.2f, p75 %.2f %s (%zu rounds)\n", name, spread.min * scale,
                spread.median * scale, spread.p75 * scale, unit, values.size());
}

// Wall-clock seconds one run of the work takes.
template <class Work> double secondsOf(Work &&work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The value below which the given share of the values lie (nearest rank): 0.5 is the median, 0.75 the upper quartile.
inline double quantileOf(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const std::size_t rank = std::size_t(share * double(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}
