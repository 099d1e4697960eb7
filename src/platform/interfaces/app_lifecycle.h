#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

// The application's lifecycle as the app code sees it. "detached" comes once, when the main
// window closes and before the event loop ends; nothing follows it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

QString toString(AppLifecycleState state);

class IAppLifecycle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IAppLifecycle() override;

    virtual AppLifecycleState state() const = 0;

    // Work that must finish before the process ends, handed in while handling "detached": the
    // host keeps the loop running until every such task has completed. The caller bounds it.
    virtual void deferExitUntil(QCoro::Task<> work) = 0;

signals:
    void stateChanged(AppLifecycleState state);
};
