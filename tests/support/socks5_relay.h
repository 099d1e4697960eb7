#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

// A CONNECT-only SOCKS5 proxy on 127.0.0.1 (no authentication; IPv4, IPv6 and domain-name targets), enough to
// carry a client's HTTP through it. Runs on the caller's event loop and counts the tunnels it opened.
class Socks5Relay : public QObject {
    Q_OBJECT
public:
    explicit Socks5Relay(QObject *parent = nullptr);

    bool start();
    quint16 port() const { return _server.serverPort(); }
    // Tunnels opened to a target so far, and the last target as "host:port".
    int tunnelCount() const { return _tunnels; }
    QString lastTarget() const { return _lastTarget; }

private:
    void _accept();

    QTcpServer _server;
    int _tunnels = 0;
    QString _lastTarget;
};
