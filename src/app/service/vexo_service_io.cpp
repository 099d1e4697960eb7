/*
 * Brings up the one proxy through the library and records the address it reports. initialize()
 * builds the library object, reads two stored switches and, if both are on, awaits start().
 * start() goes through _pendingStart to _start(), which does the work and needs the setup from
 * initialize() to be done. Failures reach the caller as exceptions.
 */
#include "vexo_service_io.h"

#include "db/user_data.h"
#include "generated/build_settings.h"
#include "utils/log_utils.h"

#include <exception>
#include <functional>

namespace {
const QString kVexoEnabled = QStringLiteral("vexo_enabled");
const QString kVexoAutoStart = QStringLiteral("vexo_auto_start");
const QString kAlreadyStarted = QStringLiteral("vexo already started");

} // namespace

VexoService &VexoService::instance() {
    static VexoService service;
    return service;
}

void VexoService::resetForTests() {
    // In place: the app's transport keeps a reference to the instance.
    instance() = VexoService();
}

QCoro::Task<> VexoService::initialize() {
    try {
        // The start configuration and the key are build settings, handed to the library and never logged.
        auto vexo = std::make_unique<Vexo>(QString::fromUtf8(BuildSettings::kVexoStartConfig),
                                           QString::fromUtf8(BuildSettings::kVexoKey));
        vexo->startLogging();
        // Assigned only after the constructor and startLogging() have succeeded, so a throw in
        // either leaves _vexo as it was.
        _vexo = std::move(vexo);

        UserData *userData = co_await UserData::getInstance();
        _enabled = (co_await userData->getBoolValue(kVexoEnabled)).value_or(true);
        const bool autoStart = (co_await userData->getBoolValue(kVexoAutoStart)).value_or(true);
        // Must be set before start(), because _start() refuses to run without it; if that start
        // fails, the handler below clears it again.
        _initialized = true;

        if (_enabled && autoStart)
            co_await start();
        LogUtils::vexo(QStringLiteral("Vexo service initialized successfully"));
    } catch (const std::exception &e) {
        LogUtils::error(QStringLiteral("Failed to initialize Vexo service: ") + LogUtils::errorText(e));
        _initialized = false;
        throw;
    }
}

QCoro::Task<> VexoService::start() {
    // Named, not a temporary inside the co_await expression (GCC 12 may destroy such temporaries twice).
    std::function<QCoro::Task<>()> operation = [this] { return _start(); };
    co_await _pendingStart.run(std::move(operation));
}

QCoro::Task<> VexoService::_start() {
    if (!_initialized || !_vexo)
        throw std::runtime_error("Vexo service not initialized");
    if (_started) {
        LogUtils::vexo(QStringLiteral("Vexo proxy is already started"));
        co_return;
    }
    try {
        LogUtils::vexo(QStringLiteral("Starting Vexo proxy..."));
        std::optional<SocketAddress> address;
        bool reattach = false;
        try {
            address = co_await _vexo->start();
        } catch (const VexoException &e) {
            if (e.message() != kAlreadyStarted)
                throw;
            // co_await is not allowed inside a catch handler, so this only sets a flag and the
            // reconnect follows after the handler.
            reattach = true;
        }
        if (reattach) {
            LogUtils::vexo(QStringLiteral("Reattaching to Vexo retained by the previous engine"));
            address = co_await _vexo->reconnect();
        }
        _address = address;
        // Set only after the library calls, so a throw there leaves it false and a later start()
        // tries again.
        _started = true;
        LogUtils::vexo(QStringLiteral("Vexo proxy started at ") + address->address.toString() + QLatin1Char(':') +
                       QString::number(address->port));
    } catch (const std::exception &e) {
        LogUtils::error(QStringLiteral("Failed to start Vexo proxy: ") + LogUtils::errorText(e));
        throw;
    }
}
