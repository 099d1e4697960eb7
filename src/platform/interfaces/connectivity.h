#pragma once

#include <QList>
#include <QObject>
#include <QString>

enum class ConnectivityResult { none, wifi, ethernet, mobile, vpn, bluetooth, other };

QString toString(ConnectivityResult result);

// Current network connectivity as a list of connection kinds; [none] when offline.
class IConnectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IConnectivity() override;

    // Throws std::runtime_error when the status cannot be read.
    virtual QList<ConnectivityResult> checkConnectivity() = 0;

signals:
    void connectivityChanged(const QList<ConnectivityResult> &results);
};
