#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>

// Whether the application's first screen is up. Work that the first screen does not need (starting the media
// player, talking to the session bus, asking the secret service) waits here, so that it neither delays that
// screen nor competes with it for the main thread. A host that shows a window holds the gate until its root view
// has painted once; where nobody holds it (tests, tools without a window) it stands open.
class FirstScreenGate : public QObject {
    Q_OBJECT
public:
    static FirstScreenGate &instance();

    // Closes the gate until release(). Work already let through is not called back.
    static void hold();
    // Opens the gate and lets the waiting work go, in the order it came; later calls do nothing.
    static void release();
    static bool isOpen();

    // Runs the action now when the gate is open, else once it opens, unless the context is gone by then.
    static void whenOpen(QObject *context, std::function<void()> action);
    // Completes once the gate is open (at once when it is).
    static QCoro::Task<> opened();

signals:
    void released();

private:
    FirstScreenGate() = default;
    bool _held = false;
};
