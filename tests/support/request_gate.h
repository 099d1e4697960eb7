#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Holds the requests of a fake backend's handlers that pass through it until the test lets them go, one permit
// each, or all of them once opened. Handlers call pass() on the server's threads; the test calls the rest. Open
// for good when it dies, and every wait is bounded, so a failing case never blocks the server's shutdown for long.
class RequestGate {
public:
    enum class Start { open, shut };

    explicit RequestGate(Start start = Start::open) : _permits(start == Start::open ? kOpen : 0) {}
    ~RequestGate() { open(); }
    // A gate that starts shut, to share between a test and the handlers it installs.
    static std::shared_ptr<RequestGate> make() { return std::make_shared<RequestGate>(Start::shut); }

    // Every request passes from now on.
    void open() { release(kOpen); }
    // Later requests wait for a permit.
    void close() {
        std::lock_guard lock(_mutex);
        _permits = 0;
    }
    void release(int permits) {
        {
            std::lock_guard lock(_mutex);
            _permits += permits;
        }
        _changed.notify_all();
    }
    // Called by a handler: returns with a permit taken, or after the bound (a test that forgets to release fails
    // on its answers instead of hanging).
    void pass(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock lock(_mutex);
        _reached = true;
        _changed.wait_for(lock, bound, [this] { return _permits > 0; });
        if (_permits > 0)
            --_permits;
    }
    // Whether a handler has reached the gate.
    bool isWaiting() {
        std::lock_guard lock(_mutex);
        return _reached;
    }

private:
    static constexpr int kOpen = 1 << 20;
    std::mutex _mutex;
    std::condition_variable _changed;
    int _permits;
    bool _reached = false;
};
