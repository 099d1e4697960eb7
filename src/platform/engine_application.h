#pragma once

#include <QApplication>

#include <functional>

// The application object of the engine. Its notify() is the last stop for exceptions thrown
// by event handlers, timers and queued slots: they go to the uncaught-error handler, and the
// event loop keeps running.
class EngineApplication : public QApplication {
    Q_OBJECT
public:
    using UncaughtHandler = std::function<void(const QString &error)>;

    EngineApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Process-wide handler for otherwise uncaught errors. The application code installs its
    // guarded context here; until then errors are written to stderr.
    static void setUncaughtHandler(UncaughtHandler handler);
    static void reportUncaught(const QString &error);
    // Text of the exception currently being handled (call inside a catch block).
    static QString describeCurrentException();
};
