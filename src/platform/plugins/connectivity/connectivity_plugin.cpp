/*
 * Reduces the system's reachability and transport medium to a list of one result and signals when
 * that list changes. Until loadBackend() has run, the answer is "other" and no system signal is
 * followed; afterwards both system signals lead to publish(), which compares against the last
 * list.
 */
#include "connectivity_plugin.h"

#include <QNetworkInformation>

ConnectivityPlugin::ConnectivityPlugin(QObject *parent) : IConnectivity(parent) {
    // The backend is not loaded yet, so this stores "other"; the first publish() emits only if the
    // real state differs.
    _last = checkConnectivity();
}

void ConnectivityPlugin::loadBackend() {
    if (_backendLoaded)
        return;
    // Set before publish(), because checkConnectivity() ignores the backend until then. It stays
    // set when no backend is found, so the load is not repeated.
    _backendLoaded = true;
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    if (auto *info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, &ConnectivityPlugin::publish);
        connect(info, &QNetworkInformation::transportMediumChanged, this, &ConnectivityPlugin::publish);
    }
    publish();
}

QList<ConnectivityResult> ConnectivityPlugin::checkConnectivity() {
    auto *info = _backendLoaded ? QNetworkInformation::instance() : nullptr;
    if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
        return {ConnectivityResult::other};
    // Disconnected and unknown states are settled before the medium is asked; even local-only
    // reachability goes on to report its medium.
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return {ConnectivityResult::none};
    case QNetworkInformation::Reachability::Unknown:
        return {ConnectivityResult::other};
    default:
        break;
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectivityResult::wifi};
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectivityResult::ethernet};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectivityResult::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectivityResult::bluetooth};
    default:
        return {ConnectivityResult::other};
    }
}

void ConnectivityPlugin::publish() {
    const auto now = checkConnectivity();
    // One network change can raise both system signals; the second finds an equal list and stays
    // silent.
    if (now == _last)
        return;
    _last = now;
    emit connectivityChanged(now);
}
