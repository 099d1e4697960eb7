#pragma once

#include "net/http_transport.h"
#include "net/redirect_rules.h"

#include <QNetworkProxy>

// One HTTP/1.1 exchange on a connection of its own that carries exactly the caller's headers and the ones HTTP
// itself needs (Host, Content-Length, Connection). QNetworkAccessManager cannot send a request without an
// Accept-Language header (it adds one from the system locale whenever the request has none, and an empty value
// counts as none), so a request whose caller gives no language header goes out this way.
//
// Time-outs, cancellation and the failures it throws are those of HttpTransport::fetch. Redirects are followed
// up to maxRedirects, each hop as net/redirect_rules.h allows; the body is taken as sent (no compression is
// asked for).
struct BareHttpOptions {
    QNetworkProxy proxy; // the application's proxy unless set
    bool followRedirects = true;
    int maxRedirects = RedirectRules::kMaxRedirects;
};

QCoro::Task<TransportResponse> fetchBare(TransportRequest request, BareHttpOptions options);
