#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

// A result delivered once, which one coroutine awaits. The waiter is resumed on a later turn of the event
// loop, never from inside the code that delivered the result, so whatever it does next cannot re-enter it.
// Later deliveries are ignored.
template <class T = std::monostate> class OneShot {
public:
    void resolve(T value) {
        if (_done)
            return;
        _done = true;
        _value = std::move(value);
        wake();
    }
    void fail(std::exception_ptr error) {
        if (_done)
            return;
        _done = true;
        _error = std::move(error);
        wake();
    }
    bool isDone() const { return _done; }

    // Holds no owning pointer: GCC 12 may destroy a temporary in a co_await expression twice.
    // The awaiting coroutine keeps the one-shot alive.
    struct Awaiter {
        OneShot *shot;
        bool await_ready() const noexcept { return shot->_done; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { shot->_waiter = waiter; }
        T await_resume() const {
            if (shot->_error)
                std::rethrow_exception(shot->_error);
            return *shot->_value;
        }
    };
    Awaiter operator co_await() noexcept { return Awaiter{this}; }

private:
    void wake() {
        if (auto waiter = std::exchange(_waiter, nullptr))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    bool _done = false;
    std::optional<T> _value;
    std::exception_ptr _error;
    std::coroutine_handle<> _waiter;
};
