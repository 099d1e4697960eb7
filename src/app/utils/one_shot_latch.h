#pragma once

#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <memory>

// Fires once: the first of the events a coroutine waits for (an answer, a failure, a cancel, a time-out).
// Shared between the waiting coroutine and the handlers that may fire it; it is released with deleteLater(),
// never inside the signal delivery that resumes the waiter.
class OneShotLatch : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<OneShotLatch> make();

    bool isDone() const { return _done; }
    // The first call emits fired(); later calls do nothing.
    void fire();

    // Returns once the latch has fired (at once when it already has).
    QCoro::Task<> wait();
    // As wait(), but no longer than timeout in app time (AppClock); true when it fired before the time-out.
    QCoro::Task<bool> waitFor(std::chrono::milliseconds timeout);

signals:
    void fired();

private:
    OneShotLatch() = default;

    bool _done = false;
    bool _timedOut = false;
};
