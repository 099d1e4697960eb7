#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>

#include <QNetworkProxy>

#include "net/http_client_error.h"

#include <chrono>
#include <functional>
#include <optional>

class CancelToken;
class QNetworkAccessManager;
class QNetworkRequest;

struct TransportRequest {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds connectTimeout{15000};
    // The longest silence once the request is on the wire: no piece of the answer arrived and the server
    // took no piece of the body. A slow upload that keeps moving never runs into it.
    std::chrono::milliseconds receiveTimeout{30000};
    CancelToken *cancelToken = nullptr;
    // The most of the answer's body that is read, in bytes; 0 reads it all. A longer body (by its announced
    // length, or as it arrives) is not read on: the answer comes back without it, marked bodyOverLimit.
    qint64 maxBodyBytes = 0;
};

struct TransportResponse {
    int statusCode = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString reasonPhrase;
    // The body was longer than the request's maxBodyBytes and was dropped (body is empty).
    bool bodyOverLimit = false;

    QByteArray header(const QByteArray &name) const;
};

// The failure of a request that ran out of its connect, send or receive time-out ("timed out receiving after
// 30000 ms"): the phase names whether the server ever had the request.
HttpClientError timeOutError(HttpClientError::Kind kind, const TransportRequest &request);

// Sends one HTTP request and gives back the whole answer, whatever its status. Transport failures
// throw HttpClientError (connection errors, time-outs, cancellation, certificate errors).
class HttpTransport {
public:
    virtual ~HttpTransport();
    virtual QCoro::Task<TransportResponse> fetch(TransportRequest request) = 0;
};

// The direct transport over QNetworkAccessManager. Qt has a single transfer time-out, so the
// connect and receive time-outs are kept here (on the app clock) and mapped to their own errors.
// A request that carries no Accept-Language header goes out as a bare exchange instead
// (net/bare_http_exchange.h): Qt would add one. Redirects are followed hop by hop under
// net/redirect_rules.h, whichever way a hop goes out; each hop has time-outs of its own.
class DirectHttpTransport : public HttpTransport {
public:
    struct Options {
        // Every connection, plain and TLS, goes through this proxy when set.
        std::optional<QNetworkProxy> proxy;
        // Adjusts each request before it is sent. Its redirect policy and limit decide how redirects are
        // followed: ManualRedirectPolicy hands the redirect answer back, any other follows verified hops.
        std::function<void(QNetworkRequest &)> prepare;
    };

    DirectHttpTransport();
    explicit DirectHttpTransport(Options options);
    ~DirectHttpTransport() override;
    QCoro::Task<TransportResponse> fetch(TransportRequest request) override;

private:
    // One exchange: the answer as it comes, a redirect included.
    QCoro::Task<TransportResponse> _exchange(TransportRequest request);

    QNetworkAccessManager *_manager; // lives for the process: replies may outlive a transport
    std::function<void(QNetworkRequest &)> _prepare;
};
