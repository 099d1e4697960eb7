/*
 * Drives the native proxy: a start or a reconnect calls through the function table, suspends until
 * an answer arrives on a port, and turns it into a socket address. After a success it follows the
 * app's lifecycle to put the proxy to sleep or wake it. A failure at any earlier step leaves as an
 * exception, and the lifecycle wiring is then not touched.
 */
#include "vexo.h"

#include "interfaces/app_lifecycle.h"
#include "plugin_registry.h"

#include <QDir>
#include <QStandardPaths>

#include <functional>

Vexo::Vexo(QString startConfig, QString key) : _startConfig(std::move(startConfig)), _key(std::move(key)) {}

Vexo::~Vexo() = default;

QString Vexo::dataDirectory() {
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Only builds the path; no folder is created here.
    return QDir(QDir(support).absolutePath()).filePath(QStringLiteral("vexo"));
}

namespace {
// The UI bindings: the lifecycle comes from the platform layer, which exists once the engine has started.
IAppLifecycle *appLifecycle() {
    // Null while there is no global registry; the caller then leaves the sleeping state alone.
    return PluginRegistry::hasGlobal() ? PluginRegistry::global().find<IAppLifecycle>() : nullptr;
}
} // namespace

QCoro::Task<SocketAddress> Vexo::start() {
    // Lives in the coroutine frame, so the pointers given to the library stay valid across the
    // wait below.
    VexoArena arena;
    const char *startConfig = arena.copyStringToArena(_startConfig);
    const char *key = arena.copyStringToArena(_key);
    const char *dataDirectory = arena.copyStringToArena(Vexo::dataDirectory());
    // Throws when the library cannot be used, so such a start ends here, before a native call.
    void *deviceInfo = arena.allocDeviceInfo();
    const VexoFunctionTable &library = VexoDynamicLibrary::functions();
    // The call is named rather than a temporary inside the co_await expression, which GCC 12 may destroy twice.
    std::function<void(VexoPortRecord *)> call = [&](VexoPortRecord *port) {
        library.start(startConfig, key, nullptr, dataDirectory, deviceInfo, port);
    };
    void *result = co_await untilPortReturnsResult(arena, std::move(call));
    const SocketAddress address = takeSocketAddressOrThrow(result);
    _syncLifecycle();
    co_return address;
}

QCoro::Task<SocketAddress> Vexo::reconnect() {
    VexoArena arena;
    const VexoFunctionTable &library = VexoDynamicLibrary::functions();
    std::function<void(VexoPortRecord *)> call = [&](VexoPortRecord *port) { library.reconnect(port); };
    void *result = co_await untilPortReturnsResult(arena, std::move(call));
    const SocketAddress address = takeSocketAddressOrThrow(result);
    _syncLifecycle();
    co_return address;
}

void Vexo::startLogging() {
    VexoArena arena;
    const VexoFunctionTable &library = VexoDynamicLibrary::functions();
    // No port is passed, so nothing is awaited, and the copied strings last only until this
    // returns.
    library.startLogging(arena.copyStringToArena(_startConfig), arena.copyStringToArena(_key), nullptr);
}

void Vexo::_syncLifecycle() {
    IAppLifecycle *lifecycle = appLifecycle();
    if (!lifecycle)
        return;
    // Made once, so a start followed by a reconnect does not connect twice. As the connection's
    // context object it also ends the connection when this Vexo is destroyed, which keeps the
    // captured this valid.
    if (!_lifecycleListener) {
        _lifecycleListener = std::make_unique<QObject>();
        QObject::connect(lifecycle, &IAppLifecycle::stateChanged, _lifecycleListener.get(),
                         [this](AppLifecycleState state) {
                             // Only a pause sends it to sleep and only a resume wakes it; the states in between
                             // leave it as it is.
                             if (state == AppLifecycleState::paused)
                                 _setSleeping(true);
                             else if (state == AppLifecycleState::resumed)
                                 _setSleeping(false);
                         });
    }
    // Sets the state at once instead of waiting for a change. Here any state but resumed means
    // sleep, unlike in the listener, which ignores the states in between.
    _setSleeping(lifecycle->state() != AppLifecycleState::resumed);
}

void Vexo::_setSleeping(bool sleeping) {
    VexoDynamicLibrary::functions().setSleeping(sleeping ? 1 : 0);
}
