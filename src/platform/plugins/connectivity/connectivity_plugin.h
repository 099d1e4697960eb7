#pragma once

#include "interfaces/connectivity.h"

// Connectivity from QNetworkInformation. Where the system offers no backend (no network
// manager on the bus), the plugin reports the machine as online rather than guessing offline.
class ConnectivityPlugin : public IConnectivity {
    Q_OBJECT
public:
    explicit ConnectivityPlugin(QObject *parent = nullptr);

    QList<ConnectivityResult> checkConnectivity() override;

private:
    void publish();
    QList<ConnectivityResult> _last;
};
