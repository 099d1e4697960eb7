#include "http_transport.h"

#include "net/bare_http_exchange.h"
#include "net/cancel_token.h"
#include "net/http_client_error.h"
#include "net/redirect_rules.h"
#include "utils/app_clock.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

HttpTransport::~HttpTransport() = default;

QByteArray TransportResponse::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpClientError timeOutError(HttpClientError::Kind kind, const TransportRequest &request) {
    const bool connecting = kind == HttpClientError::Kind::connectionTimeout;
    const auto limit = connecting ? request.connectTimeout : request.receiveTimeout;
    const QString what = connecting                                   ? QStringLiteral("connecting")
                         : kind == HttpClientError::Kind::sendTimeout ? QStringLiteral("sending")
                                                                      : QStringLiteral("receiving");
    return HttpClientError(kind, QStringLiteral("timed out %1 after %2 ms").arg(what).arg(qint64(limit.count())));
}

DirectHttpTransport::DirectHttpTransport() : DirectHttpTransport(Options{}) {}

DirectHttpTransport::DirectHttpTransport(Options options)
    : _manager(new QNetworkAccessManager()), _prepare(std::move(options.prepare)) {
    // Qt never follows a redirect itself: it would copy every header onto the next request, whatever its host.
    // fetch() takes the redirect as an answer and sends the next hop as RedirectRules allow.
    _manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (options.proxy)
        _manager->setProxy(*options.proxy);
}

// The manager is deliberately kept: a reply still awaited must never see its manager die.
DirectHttpTransport::~DirectHttpTransport() = default;

namespace {
HttpClientError::Kind transportErrorKind(QNetworkReply::NetworkError error, bool requestSent) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::RemoteHostClosedError:
        // Once the request is on the wire the connection existed: a later break is no connection error.
        return requestSent ? HttpClientError::Kind::unknown : HttpClientError::Kind::connectionError;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpClientError::Kind::receiveTimeout;
    case QNetworkReply::OperationCanceledError:
        return HttpClientError::Kind::cancel;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpClientError::Kind::badCertificate;
    default:
        return HttpClientError::Kind::unknown;
    }
}
} // namespace

QCoro::Task<TransportResponse> DirectHttpTransport::fetch(TransportRequest request) {
    // The redirect policy: verified hops, at most RedirectRules::kMaxRedirects, unless the prepare hook says
    // otherwise (ManualRedirectPolicy gives the redirect answer itself to the caller).
    QNetworkRequest policyProbe(request.url);
    policyProbe.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    policyProbe.setMaximumRedirectsAllowed(RedirectRules::kMaxRedirects);
    if (_prepare)
        _prepare(policyProbe);
    const bool followRedirects = policyProbe.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt() !=
                                 int(QNetworkRequest::ManualRedirectPolicy);
    const int maxRedirects = std::max(0, policyProbe.maximumRedirectsAllowed());

    for (int redirects = 0;; ++redirects) {
        TransportResponse response = co_await _exchange(request);
        const QByteArray location = response.header("Location");
        if (!followRedirects || !RedirectRules::isRedirect(response.statusCode) || location.isEmpty())
            co_return response;
        if (redirects >= maxRedirects)
            throw RedirectRules::tooManyRedirects(maxRedirects);
        request = RedirectRules::nextHop(request, response.statusCode, location);
    }
}

QCoro::Task<TransportResponse> DirectHttpTransport::_exchange(TransportRequest request) {
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw HttpClientError(HttpClientError::Kind::cancel, QStringLiteral("the request was cancelled"));

    QNetworkRequest networkRequest(request.url);
    // Qt drops a header whose value is a null byte array; a header the caller added is always sent, empty or not.
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value.isNull() ? QByteArray("", 0) : value);
    if (_prepare)
        _prepare(networkRequest);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // Qt's HTTP layer adds "Accept-Language" to every request that has none (an empty value counts as none), so a
    // request whose caller sends no language header must not go through it.
    const bool callerSetsLanguage = std::any_of(request.headers.cbegin(), request.headers.cend(), [](const auto &h) {
        return h.first.compare("Accept-Language", Qt::CaseInsensitive) == 0;
    });
    if (!callerSetsLanguage) {
        BareHttpOptions bare;
        bare.proxy = _manager->proxy();
        bare.followRedirects = false;
        co_return co_await fetchBare(std::move(request), bare);
    }

    QNetworkReply *reply = nullptr;
    if (request.method == "GET" && request.body.isEmpty())
        reply = _manager->get(networkRequest);
    else if (request.method == "HEAD")
        reply = _manager->head(networkRequest);
    else if (request.method == "DELETE" && request.body.isEmpty())
        reply = _manager->deleteResource(networkRequest);
    else if (request.body.isEmpty()) {
        // No upload device for an empty body: with one, Qt writes the request but never reports it sent, and a
        // server that then keeps silent would look like one that could not be reached.
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        reply = _manager->sendCustomRequest(networkRequest, request.method);
    } else
        reply = _manager->sendCustomRequest(networkRequest, request.method, request.body);

    // Connect phase until the request is on the wire; from then on the receive time-out measures silence:
    // it restarts on every piece of the answer and on every piece of the body the server takes. Qt reports
    // the request sent once it has buffered the body, long before a slow uplink has carried it, so a long
    // upload must keep the timer from running out while it still makes progress.
    // Every connection below uses this frame-local context, so none can outlive the frame.
    QObject scope;
    std::optional<HttpClientError::Kind> timedOut;
    bool requestSent = false;
    bool bodyOut = request.body.isEmpty();
    bool cancelled = false;
    QTimer connectTimer;
    QTimer receiveTimer;
    connectTimer.setSingleShot(true);
    receiveTimer.setSingleShot(true);
    const auto &clock = AppClock::instance();
    QObject::connect(&connectTimer, &QTimer::timeout, &scope, [&] {
        timedOut = HttpClientError::Kind::connectionTimeout;
        reply->abort();
    });
    QObject::connect(&receiveTimer, &QTimer::timeout, &scope, [&] {
        // Silence while the body is still going out is the server not taking it.
        timedOut = bodyOut ? HttpClientError::Kind::receiveTimeout : HttpClientError::Kind::sendTimeout;
        reply->abort();
    });
    auto heardFromServer = [&] {
        requestSent = true;
        connectTimer.stop();
        clock.start(receiveTimer, request.receiveTimeout);
    };
    QObject::connect(reply, &QNetworkReply::requestSent, &scope, heardFromServer);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &scope, [&](qint64 sent, qint64 total) {
        if (sent <= 0)
            return;
        if (sent >= total)
            bodyOut = true;
        heardFromServer();
    });
    // A body past the limit is not read on: by its announced length at once, else as soon as the bytes waiting
    // to be read (decompressed, if the server compressed them) pass it.
    bool overLimit = false;
    auto dropBodyPast = [&](qint64 bytes) {
        if (request.maxBodyBytes <= 0 || bytes <= request.maxBodyBytes || overLimit)
            return;
        overLimit = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &scope, [&] {
        bodyOut = true;
        heardFromServer();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && reply->rawHeader("Content-Encoding").isEmpty())
            dropBodyPast(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &scope, [&] {
        bodyOut = true;
        heardFromServer();
        dropBodyPast(reply->bytesAvailable());
    });
    if (request.cancelToken) {
        QObject::connect(request.cancelToken, &CancelToken::cancelled, &scope, [&] {
            cancelled = true;
            reply->abort();
        });
    }
    clock.start(connectTimer, request.connectTimeout);

    co_await qCoro(reply).waitForFinished();
    connectTimer.stop();
    receiveTimer.stop();
    reply->deleteLater();

    const QNetworkReply::NetworkError error = reply->error();
    if (timedOut)
        throw timeOutError(*timedOut, request);
    if (cancelled)
        throw HttpClientError(HttpClientError::Kind::cancel, QStringLiteral("the request was cancelled"));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Network-layer and proxy errors (codes below 200) are transport failures; anything above
    // is an HTTP status that came with a response. A body dropped at the limit ends in an abort of ours.
    const bool answered = status.isValid();
    if (error != QNetworkReply::NoError && !(overLimit && answered) && (int(error) < 200 || !answered))
        throw HttpClientError(transportErrorKind(error, requestSent), reply->errorString());

    TransportResponse response;
    response.statusCode = status.toInt();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    response.bodyOverLimit = overLimit;
    if (!overLimit)
        response.body = reply->readAll();
    co_return response;
}
