#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>

// Whether the application's first screen is up. Work that the first screen does not need (starting the media
// player, talking to the session bus, asking the secret service) waits here, so that it neither delays that
// screen nor competes with it for the main thread. A host that shows a window holds the gate until its root view
// has painted once; where nobody holds it (tests, tools without a window) it stands open.
//
// A first screen that paints its data some time after its first frame may keep the heaviest of that work (the
// media player's library, whose loading holds the dynamic loader's lock that the network stack needs too) back
// until its data has painted as well: it holds a Lease meanwhile, and such work waits for the gate to settle
// (open with no lease left) rather than to open.
class FirstScreenGate : public QObject {
    Q_OBJECT
public:
    // Keeps the gate from settling while it lives. Taken once the gate has settled it keeps nothing back.
    class Lease {
    public:
        Lease() = default;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&other) noexcept;
        ~Lease();
        // Lets the gate settle as far as this lease is concerned; later calls do nothing.
        void end();

    private:
        friend class FirstScreenGate;
        bool _counted = false;
    };

    // How long a lease may keep the gate from settling once it has opened.
    static constexpr int kSettlePatienceMs = 3000;

    static FirstScreenGate &instance();

    // Closes the gate until release(). Work already let through is not called back.
    static void hold();
    // Opens the gate and lets the waiting work go, in the order it came; later calls do nothing.
    static void release();
    static bool isOpen();
    // Open, and no lease left (or the patience for them over).
    static bool isSettled();
    static Lease lease();

    // Runs the action now when the gate is open, else once it opens, unless the context is gone by then.
    static void whenOpen(QObject *context, std::function<void()> action);
    // The same for the gate settled.
    static void whenSettled(QObject *context, std::function<void()> action);
    // Completes once the gate is open (at once when it is).
    static QCoro::Task<> opened();

signals:
    void released();
    void settled();

private:
    FirstScreenGate() = default;
    void settleIfDue();
    bool _held = false;
    int _leases = 0;
    bool _patienceOver = false;
    int _patienceGeneration = 0;
};
