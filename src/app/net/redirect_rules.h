#pragma once

#include "net/http_transport.h"

#include <QByteArray>
#include <QUrl>

// How the app's transports follow a redirect. Every hop is checked here before it is sent, so a redirect can
// never carry what the caller meant for one server to another:
// - only http and https are followed, and never from https down to http;
// - a hop to the same origin (scheme, host and port) is the same request again, headers and all;
// - a hop to another origin goes without the caller's headers (the bearer token, the API's language and device
//   headers, cookies the caller set), keeping only those that say what the client accepts; one that would have to
//   send the request body there again (307, 308) is refused;
// - a 303, and a 301 or 302 answered to a POST, ask for the new place with GET and no body, as browsers do.
// Qt's own redirect handling copies every raw header onto the next request whatever its host, so the transports
// take each redirect as an answer and build the next hop here.
namespace RedirectRules {

// How many redirects one request follows before it fails.
inline constexpr int kMaxRedirects = 5;

bool isRedirect(int status);
// Scheme, host and port alike (a missing port counts as the scheme's default).
bool sameOrigin(const QUrl &a, const QUrl &b);
// The headers that may go to another origin.
bool crossesOrigins(const QByteArray &headerName);

// The request for the hop that a redirect answer (status, Location) to `current` asks for. Throws HttpClientError
// when the redirect must not be followed.
TransportRequest nextHop(const TransportRequest &current, int status, const QByteArray &location);

// The failure of a request whose redirects ran past the limit.
HttpClientError tooManyRedirects(int limit);

} // namespace RedirectRules
