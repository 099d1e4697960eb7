/*
 * Starts GETs on one shared manager and tracks them per client. get() records each reply through a
 * guarded pointer; close(), which the destructor also runs, aborts those still running but deletes
 * none, since the callers own them. ReplyDropper is the owner's side: it aborts an unfinished
 * reply and schedules its deletion.
 */
#include "net/plain_http_client.h"

#include "net/http_client_error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

void ReplyDropper::operator()(QNetworkReply *reply) const {
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

PlainHttpClient::~PlainHttpClient() {
    close();
}

QNetworkAccessManager &PlainHttpClient::manager() {
    // Kept for the process: a reply that is still awaited must never see its manager die.
    static QNetworkAccessManager *nam = [] {
        auto *created = new QNetworkAccessManager;
        created->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return created;
    }();
    return *nam;
}

QNetworkReply *PlainHttpClient::get(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers) {
    if (_closed)
        throw HttpClientError(HttpClientError::Kind::cancel, QStringLiteral("Client is already closed."));
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(maxRedirects);
    // Cookies are the application's business, not a plain transfer's: none are sent or kept.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = manager().get(request);
    // Replies already deleted read as null here; dropping them keeps a long-lived client's list
    // from growing with every request.
    _replies.removeAll(nullptr);
    _replies.append(reply);
    return reply;
}

void PlainHttpClient::close() {
    _closed = true;
    // abort() emits finished() synchronously, and a slot may call back into this client or delete
    // another reply, so the loop walks a detached list and checks each pointer.
    const QList<QPointer<QNetworkReply>> replies = std::exchange(_replies, {});
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}
