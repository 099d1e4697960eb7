#pragma once

#include "interfaces/connectivity.h"

// Connectivity from QNetworkInformation. Where the system offers no backend (no network
// manager on the bus), the plugin reports the machine as online rather than guessing offline.
// Loading the backend costs tens of milliseconds, so the host loads it once the first screen
// is up; until then the plugin answers "online" too.
class ConnectivityPlugin : public IConnectivity {
    Q_OBJECT
public:
    explicit ConnectivityPlugin(QObject *parent = nullptr);

    // Loads the system's connectivity backend and starts following it; later calls do nothing.
    void loadBackend();
    bool backendLoaded() const { return _backendLoaded; }

    QList<ConnectivityResult> checkConnectivity() override;

private:
    void publish();
    QList<ConnectivityResult> _last;
    bool _backendLoaded = false;
};
