#pragma once

#include "utils/shared_result.h"
#include "vexo/vexo.h"
#include "vexo/vexo_exception.h"

#include <QCoroTask>

#include <memory>
#include <optional>

// Owns the one native proxy of the process. Initialised once at start-up; the proxy, once started, runs until
// the process ends and only sleeps while the app is in the background. Where the library cannot be used,
// initialising fails, the service never becomes ready and every request goes direct.
class VexoService {
public:
    static VexoService &instance();

    // Fails (after logging) when the library cannot be used.
    QCoro::Task<> initialize();
    // Single flight: a call while a start is pending shares it.
    QCoro::Task<> start();

    bool initialized() const { return _initialized; }
    bool enabled() const { return _enabled; }
    bool started() const { return _started; }
    std::optional<SocketAddress> address() const { return _address; }

    // A fresh, uninitialised service (the proxy itself is the library's; tests use a fake one).
    static void resetForTests();

private:
    VexoService() = default;
    QCoro::Task<> _start();

    std::unique_ptr<Vexo> _vexo;
    std::optional<SocketAddress> _address;
    bool _started = false;
    bool _enabled = false;
    bool _initialized = false;
    SingleFlight<> _pendingStart;
};
