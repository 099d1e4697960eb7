#include "vexo.h"

#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

Vexo::Vexo(QString startConfig, QString key) : _startConfig(std::move(startConfig)), _key(std::move(key)) {}

Vexo::~Vexo() = default;

QString Vexo::dataDirectory() {
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(QDir(support).absolutePath()).filePath(QStringLiteral("vexo"));
}

namespace {
// The UI bindings: the lifecycle is read from the application object.
bool hasUiBindings() {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}
} // namespace

QCoro::Task<SocketAddress> Vexo::start() {
    VexoArena arena;
    const char *startConfig = arena.copyStringToArena(_startConfig);
    const char *key = arena.copyStringToArena(_key);
    const char *dataDirectory = arena.copyStringToArena(Vexo::dataDirectory());
    void *deviceInfo = arena.allocDeviceInfo();
    const VexoFunctionTable &library = VexoDynamicLibrary::functions();
    void *result = co_await untilPortReturnsResult(arena, [&](VexoPortRecord *port) {
        library.start(startConfig, key, nullptr, dataDirectory, deviceInfo, port);
    });
    const SocketAddress address = takeSocketAddressOrThrow(result);
    _syncLifecycle();
    co_return address;
}

QCoro::Task<SocketAddress> Vexo::reconnect() {
    VexoArena arena;
    const VexoFunctionTable &library = VexoDynamicLibrary::functions();
    void *result = co_await untilPortReturnsResult(arena, [&](VexoPortRecord *port) { library.reconnect(port); });
    const SocketAddress address = takeSocketAddressOrThrow(result);
    _syncLifecycle();
    co_return address;
}

void Vexo::startLogging() {
    VexoArena arena;
    const VexoFunctionTable &library = VexoDynamicLibrary::functions();
    library.startLogging(arena.copyStringToArena(_startConfig), arena.copyStringToArena(_key), nullptr);
}

void Vexo::_syncLifecycle() {
    if (!hasUiBindings())
        return;
    if (!_lifecycleListener) {
        _lifecycleListener = std::make_unique<QObject>();
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, _lifecycleListener.get(),
                         [this](Qt::ApplicationState state) {
                             // Only a pause sends it to sleep and only a resume wakes it; the states in between
                             // leave it as it is.
                             if (state == Qt::ApplicationSuspended)
                                 _setSleeping(true);
                             else if (state == Qt::ApplicationActive)
                                 _setSleeping(false);
                         });
    }
    _setSleeping(QGuiApplication::applicationState() != Qt::ApplicationActive);
}

void Vexo::_setSleeping(bool sleeping) {
    VexoDynamicLibrary::functions().setSleeping(sleeping ? 1 : 0);
}
