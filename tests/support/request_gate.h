#pragma once

// Holds a fake backend's answer until the test lets it go: the handler (on a server thread) waits at the gate,
// the test opens it when it wants the answer to arrive. A gate left shut opens by itself after a bound, so a
// failing case never blocks the server's shutdown for long.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class RequestGate {
public:
    static std::shared_ptr<RequestGate> make() { return std::make_shared<RequestGate>(); }

    void open() {
        {
            std::lock_guard lock(_mutex);
            _open = true;
        }
        _opened.notify_all();
    }
    // Called by the handler: returns once the test opened the gate, or after the bound.
    void wait(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock lock(_mutex);
        _waiting = true;
        _opened.wait_for(lock, bound, [this] { return _open; });
    }
    bool isWaiting() {
        std::lock_guard lock(_mutex);
        return _waiting;
    }

private:
    std::mutex _mutex;
    std::condition_variable _opened;
    bool _open = false;
    bool _waiting = false;
};
