#pragma once

#include "interfaces/app_lifecycle.h"

#include <QPointer>

// Lifecycle from the application object's state (active, inactive, hidden, suspended), plus
// "detached", which the host announces when its main window closes.
class AppLifecyclePlugin : public IAppLifecycle {
    Q_OBJECT
public:
    explicit AppLifecyclePlugin(QObject *parent = nullptr);

    static AppLifecycleState fromApplicationState(Qt::ApplicationState state);

    AppLifecycleState state() const override { return _state; }
    void deferExitUntil(QCoro::Task<> work) override;

    // Announces "detached" (once; later calls do nothing). Listeners hand in their remaining
    // work while it is announced.
    void detach();
    bool isDetached() const { return _state == AppLifecycleState::detached; }
    // True while work handed in through deferExitUntil() is still running.
    bool exitPending() const { return _pendingWork > 0; }

signals:
    // The last deferred work has completed after a detach: the process may end.
    void exitReady();

private:
    void setState(AppLifecycleState state);
    void announceExit();
    static QCoro::Task<> track(QPointer<AppLifecyclePlugin> self, QCoro::Task<> work);

    AppLifecycleState _state = AppLifecycleState::resumed;
    int _pendingWork = 0;
    bool _exitAnnounced = false;
};
