#pragma once

#include <QCoroTask>
#include <QString>

#include <coroutine>

// The guarded context of the application: every error that nothing else catches, at start-up
// or at any later time (a detached task, a timer, an event handler), ends here and is printed
// as one line "mainErr:" + error. It does nothing else.
class GuardedContext {
public:
    // Routes the engine's uncaught errors (exceptions out of event handlers) here.
    static void install();
    static void report(const QString &error);
};

namespace detail {
// Fire-and-forget coroutine: runs at once, frees itself at the end, and hands an escaped
// exception to the guarded context instead of dropping it.
struct DetachedCoroutine {
    struct promise_type {
        DetachedCoroutine get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
    };
};

template <typename T> DetachedCoroutine awaitDetached(QCoro::Task<T> task) {
    co_await std::move(task);
}
} // namespace detail

// Starts a task without waiting for it. The task is kept alive until it completes; an exception
// that escapes it reaches the guarded context.
template <typename T> void startDetached(QCoro::Task<T> &&task) {
    detail::awaitDetached(std::move(task));
}
