#pragma once

#include "utils/guarded_context.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// Tells the waiters of a SharedResult that it is settled. Not a template, so that moc can see it.
class SharedResultNotifier : public QObject {
    Q_OBJECT
signals:
    void settled();
};

// The outcome of one operation, awaited by any number of callers: a QCoro task can be awaited only once, so
// the callers wait here instead. The first value or error settles it; later ones are ignored. Copies share
// the outcome.
template <typename T = void> class SharedResult {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        // Released later, never inside the signal delivery that resumes the last waiter.
        std::unique_ptr<SharedResultNotifier, void (*)(SharedResultNotifier *)> notifier{
            new SharedResultNotifier, [](SharedResultNotifier *n) { n->deleteLater(); }};
        std::optional<Stored> value;
        std::exception_ptr error;
        bool settled = false;
    };

public:
    SharedResult() : _state(std::make_shared<State>()) {}

    bool isSettled() const { return _state->settled; }
    bool sameAs(const SharedResult &other) const { return _state == other._state; }
    // A QObject that lives as long as the outcome does: a context for timers that settle it.
    QObject *lifetime() const { return _state->notifier.get(); }

    // Settles with a value; false when it was already settled. Const: a copy is a handle on the one outcome.
    template <typename... Args> bool setValue(Args &&...args) const {
        if (_state->settled)
            return false;
        _state->value.emplace(std::forward<Args>(args)...);
        return settle();
    }
    bool setError(std::exception_ptr error) const {
        if (_state->settled)
            return false;
        _state->error = std::move(error);
        return settle();
    }

    // Waits until settled; gives a copy of the value or throws the error.
    QCoro::Task<T> result() const {
        const std::shared_ptr<State> state = _state; // the frame keeps the outcome alive
        if (!state->settled)
            co_await qCoro(state->notifier.get(), &SharedResultNotifier::settled);
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) {
            // Every waiter gets its own copy; returning the stored value directly lets GCC 12 move it out to the
            // first waiter and leave the others an emptied one.
            T copy = *state->value;
            co_return copy;
        }
    }

private:
    bool settle() const {
        _state->settled = true;
        emit _state->notifier->settled();
        return true;
    }

    std::shared_ptr<State> _state;
};

// One operation at a time: a caller that comes while it runs shares its outcome instead of starting another.
// The pending run is forgotten once it settles, so the next call starts afresh.
template <typename T = void> class SingleFlight {
public:
    bool isRunning() const { return _pending.has_value(); }

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation) {
        // Named, never temporaries inside the co_await expression: GCC 12 can destroy those twice.
        if (_pending) {
            const SharedResult<T> running = *_pending;
            co_return co_await running.result();
        }
        // Kept here too: a run that ends without waiting is forgotten before this line resumes.
        const SharedResult<T> pending;
        _pending = pending;
        startDetached(_drive(pending, std::move(operation)));
        co_return co_await pending.result();
    }

private:
    QCoro::Task<> _drive(SharedResult<T> pending, std::function<QCoro::Task<T>()> operation) {
        // Forget the run before the waiters resume, so that one of them may start the next run at once.
        // Only when it is still the pending one.
        auto forget = [this, pending] {
            if (_pending && _pending->sameAs(pending))
                _pending.reset();
        };
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                forget();
                pending.setValue();
            } else {
                T value = co_await operation();
                forget();
                pending.setValue(std::move(value));
            }
        } catch (...) {
            forget();
            pending.setError(std::current_exception());
        }
    }
    std::optional<SharedResult<T>> _pending;
};
