/*
 * Lets a coroutine wait for the first of several events, optionally with a time limit, by
 * suspending on a signal that is emitted once.
 */
#include "one_shot_latch.h"

#include "utils/app_clock.h"

#include <QCoroSignal>

#include <algorithm>

std::shared_ptr<OneShotLatch> OneShotLatch::make() {
    return std::shared_ptr<OneShotLatch>(new OneShotLatch, [](OneShotLatch *latch) { latch->deleteLater(); });
}

void OneShotLatch::fire() {
    if (_done)
        return;
    // Set before the signal, so a waiter resumed by it already sees isDone() and a nested fire()
    // returns at once.
    _done = true;
    emit fired();
}

QCoro::Task<> OneShotLatch::wait() {
    if (!_done)
        co_await qCoro(this, &OneShotLatch::fired);
}

QCoro::Task<bool> OneShotLatch::waitFor(std::chrono::milliseconds timeout) {
    if (!_done) {
        AppClock::instance().singleShot(std::max(timeout, std::chrono::milliseconds(0)), this, [this] {
            // A timer that runs out after the latch has fired must not turn success into a
            // time-out.
            if (!_done)
                _timedOut = true;
            fire();
        });
        // Tested again: if the callback already ran, the signal is past and awaiting it would
        // never end.
        if (!_done)
            co_await qCoro(this, &OneShotLatch::fired);
    }
    co_return !_timedOut;
}
