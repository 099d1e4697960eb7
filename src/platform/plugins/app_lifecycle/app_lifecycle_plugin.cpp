/*
 * Turns the application's state changes into lifecycle signals and holds back the exit
 * announcement while deferred work runs. detach() switches to the final state and emits it, and
 * listeners may answer with deferExitUntil(), which counts each task in _pendingWork. Whichever of
 * detach() and track() finds the count at zero after the detach calls announceExit().
 */
#include "app_lifecycle_plugin.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <exception>
#include <utility>

namespace {
const QLoggingCategory &lifecycleLog() {
    static const QLoggingCategory category("qy.lifecycle");
    return category;
}

// Runs a task to its end without anyone awaiting it; the tracker below keeps the count.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        // Starting without suspending runs the body at once, and not suspending at the end lets
        // the coroutine frame free itself, since no handle to it is kept.
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
};

Detached runDetached(QCoro::Task<> task) {
    co_await std::move(task);
}
} // namespace

AppLifecyclePlugin::AppLifecyclePlugin(QObject *parent) : IAppLifecycle(parent) {
    // Under a plain QCoreApplication the cast gives null, and the state stays at its initial
    // resumed.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        _state = fromApplicationState(QGuiApplication::applicationState());
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { setState(fromApplicationState(state)); });
    }
}

AppLifecycleState AppLifecyclePlugin::fromApplicationState(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    }
    // Reached only by a value outside the four handled cases.
    return AppLifecycleState::inactive;
}

void AppLifecyclePlugin::setState(AppLifecycleState state) {
    // Nothing comes after a detach: the window closing may still make the system report the
    // application as inactive or hidden.
    if (isDetached() || state == _state)
        return;
    _state = state;
    emit stateChanged(state);
}

void AppLifecyclePlugin::detach() {
    if (isDetached())
        return;
    // Set before the signal, so listeners already see isDetached() and a nested detach() returns
    // at once.
    _state = AppLifecycleState::detached;
    emit stateChanged(AppLifecycleState::detached);
    if (_pendingWork == 0)
        announceExit();
}

void AppLifecyclePlugin::announceExit() {
    // Work that ends while the detach is still being signalled brings track() here first, and
    // detach() then finds zero as well; the flag keeps the signal single.
    if (std::exchange(_exitAnnounced, true))
        return;
    emit exitReady();
}

void AppLifecyclePlugin::deferExitUntil(QCoro::Task<> work) {
    ++_pendingWork;
    runDetached(track(QPointer<AppLifecyclePlugin>(this), std::move(work)));
}

// Static, with a guarded pointer, because the plugin may be destroyed while the work is suspended.
QCoro::Task<> AppLifecyclePlugin::track(QPointer<AppLifecyclePlugin> self, QCoro::Task<> work) {
    try {
        co_await std::move(work);
    } catch (const std::exception &e) {
        qCWarning(lifecycleLog, "work before exit failed: %s", e.what());
    } catch (...) {
        qCWarning(lifecycleLog, "work before exit failed");
    }
    if (!self)
        co_return;
    // Failed work is counted down too, so an exception cannot hold up the exit.
    if (--self->_pendingWork == 0 && self->isDetached())
        self->announceExit();
}
