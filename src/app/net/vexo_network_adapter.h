#pragma once

#include "net/http_transport.h"

#include <QHash>

#include <memory>

class QNetworkRequest;
class VexoService;

// The transport of the app's HTTP clients: through the native proxy's local SOCKS5 endpoint while the proxy
// runs, directly otherwise. A proxied request that fails is sent once more, directly; the caller only ever
// sees the direct answer or its error then. The body is held whole, so the second attempt resends it all.
class VexoNetworkAdapter : public HttpTransport {
public:
    VexoNetworkAdapter(std::unique_ptr<HttpTransport> direct, VexoService &service);
    ~VexoNetworkAdapter() override;

    QCoro::Task<TransportResponse> fetch(TransportRequest request) override;

    // Proxied requests follow redirects, at most 5, whatever the caller asked, each hop as the direct transport
    // verifies it: never from https to http nor to another scheme, and to another origin without the caller's
    // credentials and API headers.
    static void applyRedirectPolicy(QNetworkRequest &request);

private:
    HttpTransport &_proxiedTransport(const QString &address);

    std::unique_ptr<HttpTransport> _direct;
    VexoService &_service;
    // One client per proxy endpoint, kept for the process: a reply must never see its manager die.
    QHash<QString, std::shared_ptr<HttpTransport>> _proxied;
};
