/*
 * Turns a redirect answer into the request that follows it, or refuses by throwing. isRedirect()
 * picks the statuses that count, then nextHop() resolves the Location, checks the target, rewrites
 * the method and last strips headers if the origin changes. Nothing is kept between calls and hops
 * are not counted here; tooManyRedirects() only builds the error for a caller that counts them.
 */
#include "net/redirect_rules.h"

#include "net/http_client_error.h"

namespace RedirectRules {

namespace {
int effectivePort(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    // Over https, a host without a port and the same host with :443 both give 443, so they compare
    // as one origin. Other schemes without a port give -1.
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

HttpClientError refused(const QString &why) {
    return HttpClientError(HttpClientError::Kind::unknown, why);
}
} // namespace

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

bool crossesOrigins(const QByteArray &headerName) {
    // An allow list: a header not named here is dropped when the origin changes, including one
    // added to requests later.
    for (const char *safe : {"Accept", "Accept-Encoding", "Range", "User-Agent"}) {
        if (headerName.compare(safe, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpClientError tooManyRedirects(int limit) {
    return refused(QStringLiteral("too many redirects (more than %1)").arg(limit));
}

TransportRequest nextHop(const TransportRequest &current, int status, const QByteArray &location) {
    // A relative Location keeps the current scheme, host and port: /b answered to a request for /a
    // stays on the same server.
    const QUrl next = current.url.resolved(QUrl::fromEncoded(location));
    const QString scheme = next.scheme().toLower();
    if (!next.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw refused(QStringLiteral("refused the redirect to an unsupported address: %1")
                          .arg(QString::fromLatin1(location.left(200))));
    if (next.host().isEmpty())
        throw refused(QStringLiteral("refused the redirect to an address without a host"));
    if (current.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        scheme == QLatin1String("http"))
        throw refused(
            QStringLiteral("refused the redirect from https to http: %1").arg(next.toString(QUrl::RemoveUserInfo)));

    TransportRequest hop = current;
    hop.url = next;
    // A 303 turns DELETE into GET but leaves HEAD alone; a 301 or 302 turns only POST into GET, so
    // PUT keeps its method and body.
    const bool toGet =
        status == 303 ? current.method.compare("HEAD", Qt::CaseInsensitive) != 0
                      : (status == 301 || status == 302) && current.method.compare("POST", Qt::CaseInsensitive) == 0;
    if (toGet) {
        hop.method = QByteArrayLiteral("GET");
        hop.body.clear();
        hop.headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
            return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0 ||
                   header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        });
    }
    // Must follow the switch to GET: a POST answered with 302 has no body left by now and may
    // change origin, while a 307 with a body is refused below.
    if (sameOrigin(current.url, next))
        return hop;
    // What the caller wrote for the first server stays with it: its body as much as its credentials.
    if (!hop.body.isEmpty())
        throw refused(QStringLiteral("refused to send the request body on to another server: %1")
                          .arg(next.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    hop.headers.removeIf([](const QPair<QByteArray, QByteArray> &header) { return !crossesOrigins(header.first); });
    return hop;
}

} // namespace RedirectRules
