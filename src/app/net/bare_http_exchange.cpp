/*
 * Performs an HTTP/1.1 exchange directly on a TCP or TLS socket, one fresh connection per request,
 * and follows redirects by repeating the exchange. The request is serialized up front and written
 * once the connection is ready; arriving bytes go through an incremental parser that says when the
 * answer is complete. Socket, timer and cancel handlers record an outcome in locals of the
 * coroutine frame and fire a shared latch. The coroutine waits on that latch, then turns the
 * outcome into a thrown HttpClientError or a response. Handlers run inside that frame's lifetime,
 * so declaration order and what follows a fire matter.
 */
#include "net/bare_http_exchange.h"

#include "net/cancel_token.h"
#include "net/http_client_error.h"
#include "net/redirect_rules.h"
#include "utils/app_clock.h"
#include "utils/one_shot_latch.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Deletion is deferred because the frame can end inside one of the socket's own signal handlers,
// where deleting the sender directly would crash. The abort closes the connection at once, even
// with answer bytes still on their way.
struct SocketDropper {
    void operator()(QTcpSocket *socket) const {
        socket->abort();
        socket->deleteLater();
    }
};

bool hasHeader(const HeaderList &headers, const char *name) {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Methods that announce their body length even when it is 0, as Qt does for them.
bool sendsBodyLength(const QByteArray &method) {
    for (const char *bodiless : {"GET", "HEAD", "DELETE", "OPTIONS", "TRACE", "CONNECT"}) {
        if (method.compare(bodiless, Qt::CaseInsensitive) == 0)
            return false;
    }
    // A method not listed counts as one with a body, so a POST with an empty body goes out with
    // "Content-Length: 0".
    return true;
}

// An IPv6 literal needs brackets to keep its colons apart from the port: host ::1 with port 8080
// gives "[::1]:8080". Other hosts go through the ASCII (punycode) form, and the port appears only
// when the URL names one.
QByteArray hostField(const QUrl &url) {
    const QString host = url.host();
    QHostAddress address;
    QByteArray field = address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol
                           ? '[' + host.toLatin1() + ']'
                           : QUrl::toAce(host);
    if (url.port() != -1)
        field += ':' + QByteArray::number(url.port());
    return field;
}

// Host and Content-Length are added only when the caller's headers lack them, so a caller's own
// value wins and neither is sent twice.
QByteArray requestMessage(const QByteArray &method, const QUrl &url, const HeaderList &headers,
                          const QByteArray &body) {
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray message = method + ' ' + target + " HTTP/1.1\r\n";
    if (!hasHeader(headers, "Host"))
        message += "Host: " + hostField(url) + "\r\n";
    for (const auto &[name, value] : headers)
        message += name + ": " + value + "\r\n";
    if (!hasHeader(headers, "Content-Length") && (!body.isEmpty() || sendsBodyLength(method)))
        message += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // One request per connection: nothing is left open that a later request could find half-read.
    message += "Connection: close\r\n\r\n";
    return message + body;
}

// Reads an HTTP/1.1 answer as its bytes arrive.
class ResponseReader {
public:
    // maxBody: the most of the body that is read (0: all of it); a longer body ends the answer without it.
    ResponseReader(bool headRequest, qint64 maxBody) : _headRequest(headRequest), _maxBody(maxBody) {}

    // Throws std::runtime_error on an answer that is not HTTP.
    void feed(const QByteArray &bytes) {
        // Steps run until the answer is complete or the buffer holds too little to go on, so
        // pieces may be split anywhere. The limit check afterwards serves chunked and until-close
        // bodies, whose size is unknown beforehand.
        _buffer += bytes;
        while (!complete && step()) {
        }
        if (_headDone)
            dropBodyPast(body.size());
    }
    // The connection closed: an answer whose body runs to the close is complete now.
    void closed() {
        // A body with a length or in chunks that is cut short stays incomplete, which the caller
        // reports as an error. The header test is needed because untilClose is also the mode's
        // initial value.
        if (_headDone && _mode == Mode::untilClose)
            complete = true;
    }

    // Once this is set, parsing stops and the fields below hold the final answer.
    bool complete = false;
    int status = 0;
    QString reason;
    HeaderList headers;
    QByteArray body;
    // When true, body is empty while status, reason and headers are still those received.
    bool bodyOverLimit = false;

private:
    enum class Mode { length, chunked, untilClose };
    enum class Chunk { size, data, dataEnd, trailers };

    // One step of reading; false when more bytes are needed.
    bool step() {
        if (!_headDone)
            return readHead();
        switch (_mode) {
        case Mode::untilClose:
            // Takes whatever has arrived; the end is known only from the close, so this never
            // completes the answer itself.
            body += std::exchange(_buffer, {});
            return false;
        case Mode::length: {
            // Takes no more than the announced length: with 10 bytes remaining and 4 buffered, it
            // takes 4 and leaves 6. Either the buffer is then used up or the answer is complete,
            // so there is no further step.
            const qint64 taken = std::min<qint64>(_remaining, _buffer.size());
            body += _buffer.left(taken);
            _buffer.remove(0, taken);
            _remaining -= taken;
            complete = _remaining == 0;
            return false;
        }
        case Mode::chunked:
            return readChunk();
        }
        return false;
    }

    bool readHead() {
        const qsizetype end = _buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // The size is checked only while the blank line that ends the header is still missing,
            // which keeps a peer that never sends it from growing the buffer without end.
            if (_buffer.size() > 65536)
                throw std::runtime_error("the answer's header is too long");
            return false;
        }
        // Splitting at the line feed leaves a carriage return on the lines, which the trimming
        // below removes.
        const QList<QByteArray> lines = _buffer.left(end).split('\n');
        _buffer.remove(0, end + 4);
        const QByteArray statusLine = lines.first().trimmed();
        // Twelve characters is the shortest usable line, "HTTP/1.1 200": a space at index 8 and
        // the code at 9 to 11. The reason starts at 13 and is empty when absent.
        if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine.at(8) != ' ')
            throw std::runtime_error("the answer is not HTTP");
        bool ok = false;
        status = statusLine.mid(9, 3).toInt(&ok);
        if (!ok)
            throw std::runtime_error("the answer has no status code");
        reason = QString::fromLatin1(statusLine.mid(13));
        // Drops the headers of an interim answer read before this one, so they don't mix with the
        // final ones.
        headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        // An interim answer (100 Continue and the like) comes before the real one.
        if (status >= 100 && status < 200)
            return true;
        _headDone = true;
        // These answers have no body even when they carry a Content-Length; waiting for one would
        // end in a time-out.
        if (_headRequest || status == 204 || status == 304) {
            complete = true;
            return false;
        }
        // Tested before Content-Length, so chunked framing wins when both headers are present.
        if (headerValue("Transfer-Encoding").toLower().contains("chunked")) {
            _mode = Mode::chunked;
            return true;
        }
        const QByteArray length = headerValue("Content-Length");
        // Null means the header is absent, and then only the close marks the end of the body.
        if (length.isNull()) {
            _mode = Mode::untilClose;
            return true;
        }
        _remaining = length.trimmed().toLongLong(&ok);
        if (!ok || _remaining < 0)
            throw std::runtime_error("the answer's Content-Length is not a length");
        // An announced length past the limit ends the answer before any of its body is stored.
        if (dropBodyPast(_remaining))
            return false;
        _mode = Mode::length;
        // A length of 0 must complete here, since no further bytes may come to trigger another
        // step.
        complete = _remaining == 0;
        return !complete;
    }

    // Cycles through size, data and dataEnd for each chunk until a size of 0 leads to the
    // trailers. For "4\r\nWiki\r\n0\r\n\r\n" it reads size 4, appends "Wiki", skips the line
    // break, reads size 0, and completes on the empty line.
    bool readChunk() {
        switch (_chunk) {
        case Chunk::size: {
            const qsizetype end = _buffer.indexOf("\r\n");
            if (end < 0)
                return false;
            QByteArray line = _buffer.left(end);
            _buffer.remove(0, end + 2);
            // An extension after the semicolon is ignored and the size is hexadecimal: "1a;x=1"
            // gives 26.
            if (const qsizetype extension = line.indexOf(';'); extension >= 0)
                line.truncate(extension);
            bool ok = false;
            _remaining = line.trimmed().toLongLong(&ok, 16);
            if (!ok || _remaining < 0)
                throw std::runtime_error("the answer's chunk size is not a number");
            _chunk = _remaining == 0 ? Chunk::trailers : Chunk::data;
            return true;
        }
        case Chunk::data: {
            const qint64 taken = std::min<qint64>(_remaining, _buffer.size());
            body += _buffer.left(taken);
            _buffer.remove(0, taken);
            _remaining -= taken;
            // The chunk continues in bytes still to come; _remaining carries the count over to the
            // next feed.
            if (_remaining > 0)
                return false;
            _chunk = Chunk::dataEnd;
            return true;
        }
        case Chunk::dataEnd:
            // The line break after the data can itself arrive split, so both bytes are awaited
            // before it is skipped.
            if (_buffer.size() < 2)
                return false;
            _buffer.remove(0, 2);
            _chunk = Chunk::size;
            return true;
        case Chunk::trailers: {
            const qsizetype end = _buffer.indexOf("\r\n");
            if (end < 0)
                return false;
            _buffer.remove(0, end + 2);
            // Trailer lines are discarded one at a time; an empty one, with the line break at
            // index 0, ends the answer.
            complete = end == 0;
            return !complete;
        }
        }
        return false;
    }

    // Ends the answer without its body once the body is known to pass the limit.
    bool dropBodyPast(qint64 bytes) {
        // A limit of 0 or less means none, and a body of exactly the limit still fits: with 100,
        // 100 bytes pass and 101 are dropped.
        if (_maxBody <= 0 || bytes <= _maxBody)
            return false;
        bodyOverLimit = true;
        body.clear();
        _buffer.clear();
        // Completing here lets the caller drop the connection instead of downloading the rest.
        complete = true;
        return true;
    }

    // Gives the first match, ignoring case, or a null array when there is none.
    QByteArray headerValue(const char *name) const {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }

    bool _headRequest;
    qint64 _maxBody;
    // Received bytes not yet parsed; each step removes what it consumes from the front.
    QByteArray _buffer;
    bool _headDone = false;
    Mode _mode = Mode::untilClose;
    Chunk _chunk = Chunk::size;
    // Bytes still due for the whole body in length mode, or for the current chunk in chunked mode.
    qint64 _remaining = 0;
};

HttpClientError::Kind socketErrorKind(QAbstractSocket::SocketError error, bool requestSent) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        // Once the request is on the wire the connection existed: a later break is no connection error.
        return requestSent ? HttpClientError::Kind::unknown : HttpClientError::Kind::connectionError;
    case QAbstractSocket::SslHandshakeFailedError:
        return HttpClientError::Kind::badCertificate;
    default:
        return HttpClientError::Kind::unknown;
    }
}

// One exchange on a connection of its own; a redirect comes back as the answer it is.
QCoro::Task<TransportResponse> exchangeOnce(TransportRequest request, QNetworkProxy proxy) {
    // Request and proxy are taken by value, so the frame owns them and these references stay valid
    // across the suspension.
    const QUrl &url = request.url;
    const QByteArray &body = request.body;
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!https && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        throw HttpClientError(HttpClientError::Kind::unknown,
                              QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()));
    const std::unique_ptr<QTcpSocket, SocketDropper> socket(https ? new QSslSocket : new QTcpSocket);
    // Null for plain HTTP; the handlers below use it to tell the two cases apart.
    auto *secure = qobject_cast<QSslSocket *>(socket.get());
    socket->setProxy(proxy);
    const QByteArray message = requestMessage(request.method, url, request.headers, body);
    ResponseReader reader(request.method.compare("HEAD", Qt::CaseInsensitive) == 0, request.maxBodyBytes);

    const std::shared_ptr<OneShotLatch> completion = OneShotLatch::make();
    QTimer connectTimer;
    QTimer receiveTimer;
    connectTimer.setSingleShot(true);
    receiveTimer.setSingleShot(true);
    // Handlers record failures here instead of throwing, because an exception must not leave a Qt
    // slot.
    std::optional<HttpClientError> failure;
    std::optional<HttpClientError::Kind> timedOut;
    bool sent = false;
    // True from the start for an empty body, so silence then counts as a receive time-out, not a
    // send time-out.
    bool bodyOut = body.isEmpty();
    bool cancelled = false;
    const auto &clock = AppClock::instance();
    // Declared last, so it goes first and takes every connection below with it before anything they touch.
    // Each handler ends with the completion firing, which may resume the waiting coroutine and end this frame.
    QObject scope;

    auto fail = [&](HttpClientError error) {
        // The first error is kept; a later one is usually just its consequence.
        if (!failure)
            failure = std::move(error);
        completion->fire();
    };
    // Reads what the socket holds and turns a parse error into a failure. After false the frame
    // may already be gone, so a caller must return without touching any local.
    auto takeBytes = [&]() -> bool {
        try {
            reader.feed(socket->readAll());
        } catch (const std::exception &error) {
            fail(HttpClientError(HttpClientError::Kind::unknown, QString::fromUtf8(error.what())));
            return false;
        }
        return true;
    };
    // Connect phase until the request is written; from then on the receive time-out measures silence, as in
    // DirectHttpTransport: it restarts on every piece of the answer and every piece of the body the server takes.
    auto sendRequest = [&] {
        socket->write(message);
        sent = true;
        connectTimer.stop();
        clock.start(receiveTimer, request.receiveTimeout);
    };
    // On TLS this signal comes before the handshake, so the request waits for encrypted() and the
    // connect time-out covers the handshake as well.
    QObject::connect(socket.get(), &QAbstractSocket::connected, &scope, [&] {
        if (!secure)
            sendRequest();
    });
    if (secure)
        QObject::connect(secure, &QSslSocket::encrypted, &scope, sendRequest);
    QObject::connect(socket.get(), &QIODevice::bytesWritten, &scope, [&] {
        // On TLS, written data moves from the plain buffer to an encrypted one, so both must be
        // empty before the body counts as out.
        if (socket->bytesToWrite() == 0 && (!secure || secure->encryptedBytesToWrite() == 0))
            bodyOut = true;
        if (sent)
            clock.start(receiveTimer, request.receiveTimeout);
    });
    QObject::connect(socket.get(), &QIODevice::readyRead, &scope, [&] {
        // A server may answer before taking the whole body; from then on silence means the answer
        // has stalled.
        bodyOut = true;
        if (sent)
            clock.start(receiveTimer, request.receiveTimeout);
        if (takeBytes() && reader.complete)
            completion->fire();
    });
    QObject::connect(socket.get(), &QAbstractSocket::disconnected, &scope, [&] {
        // The last bytes are read before the reader hears of the close; the other way round, a
        // body that runs to the close could lose its end.
        if (!takeBytes())
            return;
        reader.closed();
        if (reader.complete)
            return completion->fire();
        fail(HttpClientError(sent ? HttpClientError::Kind::unknown : HttpClientError::Kind::connectionError,
                             QStringLiteral("Connection closed before the whole answer arrived")));
    });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &scope, [&](QAbstractSocket::SocketError error) {
        // A close by the server is the disconnected() handler's to judge: it may be how the body ends.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        fail(HttpClientError(socketErrorKind(error, sent), socket->errorString()));
    });
    QObject::connect(&connectTimer, &QTimer::timeout, &scope, [&] {
        timedOut = HttpClientError::Kind::connectionTimeout;
        completion->fire();
    });
    QObject::connect(&receiveTimer, &QTimer::timeout, &scope, [&] {
        // Silence while the body is still going out is the server not taking it.
        timedOut = bodyOut ? HttpClientError::Kind::receiveTimeout : HttpClientError::Kind::sendTimeout;
        completion->fire();
    });
    // This only listens for a cancellation during the exchange; one made earlier is caught by
    // fetchBare before each hop.
    if (request.cancelToken) {
        QObject::connect(request.cancelToken, &CancelToken::cancelled, &scope, [&] {
            cancelled = true;
            completion->fire();
        });
    }

    // The timer and all handlers are in place before connecting starts, so an early failure is not
    // missed.
    clock.start(connectTimer, request.connectTimeout);
    const quint16 port = quint16(url.port(https ? 443 : 80));
    if (secure)
        secure->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
    co_await completion->wait();
    connectTimer.stop();
    receiveTimer.stop();

    // If several outcomes were recorded, a time-out takes precedence over a cancellation, and that
    // over a failure.
    if (timedOut)
        throw timeOutError(*timedOut, request);
    if (cancelled)
        throw HttpClientError(HttpClientError::Kind::cancel, QStringLiteral("the request was cancelled"));
    if (failure)
        throw *failure;
    TransportResponse response;
    response.statusCode = reader.status;
    response.reasonPhrase = reader.reason;
    response.headers = reader.headers;
    response.body = reader.body;
    // A body past the limit is no exception here: the caller gets the status and headers with this
    // flag and an empty body.
    response.bodyOverLimit = reader.bodyOverLimit;
    co_return response;
}

} // namespace

// Each hop is a separate exchange on a new connection through the same proxy, and request is
// replaced by the next hop's as the loop goes on.
QCoro::Task<TransportResponse> fetchBare(TransportRequest request, BareHttpOptions options) {
    for (int redirects = 0;; ++redirects) {
        if (request.cancelToken && request.cancelToken->isCancelled())
            throw HttpClientError(HttpClientError::Kind::cancel, QStringLiteral("the request was cancelled"));
        TransportResponse response = co_await exchangeOnce(request, options.proxy);
        const QByteArray location = response.header("Location");
        // With following turned off, or without a Location, a redirect is returned to the caller
        // like any other answer.
        if (!options.followRedirects || !RedirectRules::isRedirect(response.statusCode) || location.isEmpty())
            co_return response;
        // The counter holds redirects already followed: with a maximum of 2, the first two are
        // followed and a third redirect answer throws.
        if (redirects >= options.maxRedirects)
            throw RedirectRules::tooManyRedirects(options.maxRedirects);
        request = RedirectRules::nextHop(request, response.statusCode, location);
    }
}

