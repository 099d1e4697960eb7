#pragma once

#include "utils/guarded_context.h"
#include "utils/shared_result.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// Runs asynchronous tasks one at a time, in the order they were handed in. A task starts once the one before it
// has finished, whatever that one's outcome; its caller gets the task's own value or error. A failing task
// therefore never blocks the ones after it.
//
// The chain does not depend on the callers: a task runs even when its caller stops waiting, and the executor may
// be destroyed while tasks are still queued (they finish on their own).
class SerialExecutor {
public:
    SerialExecutor() { _tail.setValue(); }

    // Queues task (a callable returning QCoro::Task<T>) behind everything handed in before and gives its result.
    template <typename Fn> auto run(Fn task) -> std::invoke_result_t<Fn &> {
        using TaskT = std::invoke_result_t<Fn &>;
        using T = typename TaskT::value_type;
        // The order is fixed here, when run is called, not when the caller first awaits.
        const SharedResult<> previous = _tail;
        const SharedResult<> done;
        _tail = done;
        const SharedResult<T> outcome;
        startDetached(_drive<T>(previous, done, outcome, std::function<TaskT()>(std::move(task))));
        return _resultOf(outcome);
    }

private:
    template <typename T>
    static QCoro::Task<> _drive(SharedResult<> previous, SharedResult<> done, SharedResult<T> outcome,
                                std::function<QCoro::Task<T>()> task) {
        {
            // The tail only ever settles with a value; a task's error stays with its own caller.
            QCoro::Task<> waiting = previous.result();
            co_await std::move(waiting);
        }
        try {
            QCoro::Task<T> running = task();
            if constexpr (std::is_void_v<T>) {
                co_await std::move(running);
                outcome.setValue();
            } else {
                T value = co_await std::move(running);
                outcome.setValue(std::move(value));
            }
        } catch (...) {
            outcome.setError(std::current_exception());
        }
        done.setValue();
    }

    template <typename T> static QCoro::Task<T> _resultOf(SharedResult<T> outcome) {
        QCoro::Task<T> waiting = outcome.result();
        co_return co_await std::move(waiting);
    }

    SharedResult<> _tail;
};
