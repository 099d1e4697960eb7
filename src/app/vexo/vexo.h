#pragma once

#include "vexo/vexo_ffi.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

// The handle of the native proxy: its start configuration and key (handed over unchanged; their content
// belongs to the library) and the wiring that lets the proxy sleep while the app is in the background.
class Vexo {
public:
    Vexo(QString startConfig, QString key);
    ~Vexo();

    // Starts the proxy; gives its local SOCKS5 endpoint.
    QCoro::Task<SocketAddress> start();
    // Attaches to a proxy that an earlier run inside this process left running.
    QCoro::Task<SocketAddress> reconnect();
    void startLogging();

    // The folder the library keeps its files in: the application support folder joined with "vexo".
    static QString dataDirectory();

private:
    void _syncLifecycle();
    void _setSleeping(bool sleeping);

    QString _startConfig;
    QString _key;
    std::unique_ptr<QObject> _lifecycleListener; // none until the proxy first starts
};
