#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// Owning a reply: when it goes, a body not yet read is dropped (the connection is closed, nothing more is read).
struct ReplyDropper {
    void operator()(QNetworkReply *reply) const;
};
using OwnedReply = std::unique_ptr<QNetworkReply, ReplyDropper>;

// An HTTP client without the application's request policy: no interceptors, no bearer token, no cookies, no
// time-outs. It sends on one manager kept for the whole process; closing a client aborts the replies it started
// and nothing else, so transfers of other clients carry on.
class PlainHttpClient {
public:
    PlainHttpClient() = default;
    ~PlainHttpClient();
    PlainHttpClient(const PlainHttpClient &) = delete;
    PlainHttpClient &operator=(const PlainHttpClient &) = delete;

    // Redirects are followed unless they lead from https to http, at most this many per request.
    static constexpr int maxRedirects = 5;

    // Starts a GET with exactly these headers besides the ones HTTP itself needs. The caller owns the reply
    // (deleteLater once done with it). Throws HttpClientError (cancel) once the client is closed.
    QNetworkReply *get(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers);

    // Aborts every reply of this client that is still running; later requests fail at once.
    void close();
    bool isClosed() const { return _closed; }

    // The manager every plain client sends on.
    static QNetworkAccessManager &manager();

private:
    QList<QPointer<QNetworkReply>> _replies;
    bool _closed = false;
};
