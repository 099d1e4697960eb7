/*
 * Tracks what still holds the first screen back and announces changes through two signals,
 * released() and settled(). hold() closes the gate and release() opens it; it settles once no
 * counted lease is left or the patience timer fires. Waiting callbacks and coroutines resume on
 * those signals, while callers that come later go on at once. All of them share the state of one
 * process-wide object.
 */
#include "first_screen_gate.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace {
// Disconnecting before the action keeps it to a single run, even if it closes and reopens the gate
// itself. The handle sits behind a shared pointer because the lambda is built before connect()
// returns it.
void runWhen(QObject *context, std::function<void()> action, void (FirstScreenGate::*signal)()) {
    QPointer<QObject> guard(context);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&FirstScreenGate::instance(), signal, context,
                                   [guard, connection, action = std::move(action)] {
                                       QObject::disconnect(*connection);
                                       if (guard)
                                           action();
                                   });
}
} // namespace

FirstScreenGate::Lease::Lease(Lease &&other) noexcept : _counted(std::exchange(other._counted, false)) {}

FirstScreenGate::Lease &FirstScreenGate::Lease::operator=(Lease &&other) noexcept {
    if (this != &other) {
        // Gives up this lease's own count first; taking over the other's leaves _leases unchanged.
        end();
        _counted = std::exchange(other._counted, false);
    }
    return *this;
}

FirstScreenGate::Lease::~Lease() {
    end();
}

void FirstScreenGate::Lease::end() {
    if (!std::exchange(_counted, false))
        return;
    FirstScreenGate &gate = instance();
    --gate._leases;
    gate.settleIfDue();
}

FirstScreenGate &FirstScreenGate::instance() {
    static FirstScreenGate *gate = new FirstScreenGate();
    return *gate;
}

void FirstScreenGate::hold() {
    FirstScreenGate &gate = instance();
    gate._held = true;
    // A new hold starts a new first screen, with its own patience for leases.
    gate._patienceOver = false;
    ++gate._patienceGeneration;
}

void FirstScreenGate::release() {
    FirstScreenGate &gate = instance();
    if (!gate._held)
        return;
    // Cleared before the signal, so slots that ask isOpen() already see true.
    gate._held = false;
    emit gate.released();
    if (gate._leases > 0) {
        // Ties the timer to this opening. If it starts at generation 1 and hold() makes that 2
        // within the 3000 ms, the old timer returns without cutting short the new screen's
        // patience.
        const int generation = gate._patienceGeneration;
        QTimer::singleShot(kSettlePatienceMs, &gate, [&gate, generation] {
            if (generation != gate._patienceGeneration)
                return;
            gate._patienceOver = true;
            gate.settleIfDue();
        });
    }
    gate.settleIfDue();
}

bool FirstScreenGate::isOpen() {
    return !instance()._held;
}

bool FirstScreenGate::isSettled() {
    const FirstScreenGate &gate = instance();
    return !gate._held && (gate._leases == 0 || gate._patienceOver);
}

FirstScreenGate::Lease FirstScreenGate::lease() {
    Lease lease;
    // A lease taken after settling stays uncounted, so its end() must not and does not decrement
    // _leases.
    if (!isSettled()) {
        ++instance()._leases;
        lease._counted = true;
    }
    return lease;
}

void FirstScreenGate::settleIfDue() {
    // Whoever waited has gone on at the first emission; a later one (the patience running out after the last lease
    // ended) finds nobody waiting.
    if (isSettled())
        emit settled();
}

void FirstScreenGate::whenOpen(QObject *context, std::function<void()> action) {
    if (isOpen()) {
        action();
        return;
    }
    runWhen(context, std::move(action), &FirstScreenGate::released);
}

void FirstScreenGate::whenSettled(QObject *context, std::function<void()> action) {
    if (isSettled()) {
        action();
        return;
    }
    runWhen(context, std::move(action), &FirstScreenGate::settled);
}

QCoro::Task<> FirstScreenGate::opened() {
    // Checks again after each wake-up, since hold() may have closed the gate before this coroutine
    // resumes.
    while (!isOpen())
        co_await qCoro(&instance(), &FirstScreenGate::released);
}
