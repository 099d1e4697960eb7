#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds the requests of a fake backend's handlers that pass through it until the test lets them go, one permit
// each. Open until closed, and open for good when it dies, so no server thread is left waiting. Handlers call
// pass() on the server's threads; the test calls the rest.
class RequestGate {
public:
    ~RequestGate() { open(); }
    // Every request passes at once (the start), or waits for a permit.
    void open() { release(kOpen); }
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
    void pass() {
        std::unique_lock lock(_mutex);
        // Bounded: a test that forgets to release fails on its answers instead of hanging.
        _changed.wait_for(lock, std::chrono::seconds(20), [this] { return _permits > 0; });
        if (_permits > 0)
            --_permits;
    }

private:
    static constexpr int kOpen = 1 << 20;
    std::mutex _mutex;
    std::condition_variable _changed;
    int _permits = kOpen;
};
