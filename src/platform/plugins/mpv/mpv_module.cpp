/*
 * Loads the player library in two steps that share one process-wide state. preload() maps the file
 * on a pool thread, then a queued call on the application's thread marks the attempt finished and
 * runs the waiting callbacks. backend() creates the plugin instance and caches it, with or without
 * a preload before it. The state has no lock, so these functions belong on the main thread.
 */
#include "mpv_module.h"

#include "mpv_backend.h"
#include "startup_trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QPointer>
#include <QThreadPool>

#include <dlfcn.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {
struct ModuleState {
    QString path;
    IMpvBackend *backend = nullptr;
    bool preloading = false;
    bool preloaded = false;
    // Callbacks of preload() calls made before the attempt finished, each with the object whose
    // destruction cancels it.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

ModuleState &state() {
    static ModuleState module;
    return module;
}

void finishPreload() {
    ModuleState &module = state();
    module.preloading = false;
    module.preloaded = true;
    // The list is moved out first, and preloaded is already true, so a callback that calls
    // preload() again runs at once and cannot disturb this loop.
    auto waiting = std::exchange(module.waiting, {});
    for (auto &[context, done] : waiting) {
        if (context)
            done();
    }
}
} // namespace

QString MpvModule::defaultPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kLibraryName));
}

QString MpvModule::path() {
    const ModuleState &module = state();
    return module.path.isEmpty() ? defaultPath() : module.path;
}

void MpvModule::setPath(const QString &path) {
    // An empty path brings back the default. A backend that is already cached is not replaced.
    state().path = path;
}

bool MpvModule::isLoaded() {
    return state().backend != nullptr;
}

void MpvModule::preload(QObject *context, std::function<void()> done) {
    ModuleState &module = state();
    if (module.backend || module.preloaded) {
        done();
        return;
    }
    module.waiting.emplace_back(context, std::move(done));
    if (module.preloading)
        return;
    module.preloading = true;
    // The path is resolved here and copied into the task, so the pool thread never touches the
    // shared state.
    const QByteArray file = QFile::encodeName(path());
    StartupTrace::mark("media library preload starts");
    QThreadPool::globalInstance()->start([file] {
        // The handle is never closed: the plugin loader opens the same file later and it stays for the process.
        // A failure is met again, with its reason, by backend().
        dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
        StartupTrace::mark("media library preloaded");
        QMetaObject::invokeMethod(QCoreApplication::instance(), &finishPreload, Qt::QueuedConnection);
    });
}

IMpvBackend &MpvModule::backend() {
    ModuleState &module = state();
    if (module.backend)
        return *module.backend;
    // Never deleted: deleting a loader would not unload the library either, and the players need it till the end.
    auto *loader = new QPluginLoader(path());
    QObject *instance = loader->instance();
    // Null as well when the file loads but its instance does not implement this interface.
    module.backend = instance ? qobject_cast<IMpvBackend *>(instance) : nullptr;
    if (!module.backend) {
        // The text is copied before the loader goes. The cached pointer stays null, so the next
        // call tries again.
        const QString error = loader->errorString();
        delete loader;
        throw std::runtime_error("cannot load the media player library: " + error.toStdString());
    }
    return *module.backend;
}
