/*
 * Measures how well one CDN target can be reached and downloaded from, and reports the result as a
 * single sample. A probe first either times DNS, TCP and TLS on a socket of its own or only looks
 * up the address, then runs a separate GET on a shared network manager with whatever is left of
 * the budget. Waits are built on one-shot latches: a Qt signal fires the latch, or the wait runs
 * out of time. Steps that fail throw a ProbeFailure, which the probe catches and turns into the
 * sample's outcome and detail text.
 */
#include "cdn_probe_prober_io.h"

#include "utils/app_clock.h"
#include "utils/one_shot_latch.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QRegularExpression>
#include <QSslSocket>
#include <QUrl>

#include <memory>
#include <stdexcept>

using qy::ordered_json;

namespace {
// Read limit for targets that give no expected size; no range header is sent for those, so this
// limit alone ends the read.
constexpr qint64 kDefaultBytes = 262144;
constexpr qsizetype kDetailLimit = 200;

enum class FailureKind { timeout, tls, socket, http, other };

// A failure of one step, classified where it happens so that each kind carries one stable type name.
class ProbeFailure : public std::runtime_error {
public:
    ProbeFailure(FailureKind kind, const QString &message)
        : std::runtime_error(message.toStdString()), kind(kind), message(message) {}
    FailureKind kind;
    QString message;

    // These names are fixed text placed in front of rawFailureDetail; they are not the C++ type,
    // which is ProbeFailure for each kind.
    QString typeName() const {
        switch (kind) {
        case FailureKind::timeout:
            return QStringLiteral("TimeoutException");
        case FailureKind::tls:
            return QStringLiteral("HandshakeException");
        case FailureKind::socket:
            return QStringLiteral("SocketException");
        case FailureKind::http:
            return QStringLiteral("HttpException");
        case FailureKind::other:
            break;
        }
        return QStringLiteral("Exception");
    }
    // The kind decides the outcome except for socket failures, which are split by their message.
    // "Failed host lookup: example.org" becomes dnsFailure, while "Connection refused" becomes
    // connectionReset.
    ProbeOutcome outcome() const {
        switch (kind) {
        case FailureKind::timeout:
            return ProbeOutcome::timeout;
        case FailureKind::tls:
            return ProbeOutcome::tlsFailure;
        case FailureKind::socket: {
            // Lower-cased first because the messages built here start with a capital "Failed",
            // while the search words are lower case.
            const QString lower = message.toLower();
            return lower.contains(QLatin1String("failed host lookup")) || lower.contains(QLatin1String("no address"))
                       ? ProbeOutcome::dnsFailure
                       : ProbeOutcome::connectionReset;
        }
        case FailureKind::http:
            return ProbeOutcome::httpError;
        case FailureKind::other:
            break;
        }
        return ProbeOutcome::unknown;
    }
};

// The wording matters: ProbeFailure::outcome() recognises a DNS failure by "failed host lookup" in
// the text, so changing it here would turn the outcome into connectionReset.
ProbeFailure hostNotFound(const QString &host) {
    return ProbeFailure(FailureKind::socket, QStringLiteral("Failed host lookup: ") + host);
}

// Qt's own text is kept except for an unknown host, where hostNotFound() supplies the words that
// outcome() searches for.
ProbeFailure fromSocketError(QAbstractSocket::SocketError error, const QString &text, const QString &host) {
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return hostNotFound(host);
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return ProbeFailure(FailureKind::tls, text);
    case QAbstractSocket::SocketTimeoutError:
        return ProbeFailure(FailureKind::timeout, text);
    default:
        // Refused, reset and unreachable connections end here, and outcome() reports them as
        // connectionReset unless their text speaks of a lookup.
        return ProbeFailure(FailureKind::socket, text);
    }
}

// Only our own budget timers abort a reply, so a cancelled one ran out of time.
ProbeFailure fromReplyError(QNetworkReply::NetworkError error, const QString &text, const QString &host) {
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return hostNotFound(host);
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return ProbeFailure(FailureKind::timeout, text);
    case QNetworkReply::SslHandshakeFailedError:
        return ProbeFailure(FailureKind::tls, text);
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return ProbeFailure(FailureKind::socket, text);
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return ProbeFailure(FailureKind::http, text);
    // Proxy errors, for example, are not listed above and end as ProbeOutcome::unknown.
    default:
        return ProbeFailure(FailureKind::other, text);
    }
}

// Errors of the transfer itself, as opposed to an HTTP status the server answered with.
bool isTransferError(QNetworkReply::NetworkError error) {
    // Qt numbers connection and proxy errors below 200 and protocol errors from 301 to 399; the
    // ranges left out stand for HTTP statuses. RemoteHostClosedError (2) gives true, but
    // ContentNotFoundError (203), which a 404 causes, gives false, so the 404 is recorded with its
    // status.
    const int code = int(error);
    return (code >= 1 && code < 200) || (code >= 300 && code < 400);
}

QNetworkAccessManager &manager() {
    // Kept for the process: a reply must never outlive its manager.
    static QNetworkAccessManager *nam = [] {
        // Created on the first call and tied to that thread. Qt allows a manager to be used only
        // from its own thread, so later probes must run there too.
        auto *created = new QNetworkAccessManager;
        created->setProxy(QNetworkProxy::NoProxy);
        // A redirect is returned as its own status and counted as httpError; following it would
        // time a different URL from the target's.
        created->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return created;
    }();
    return *nam;
}

// A value stays null when its step was not run: tlsMs for plain http, and all three times when
// only the address was looked up.
struct HandshakeTimings {
    std::optional<qint64> dnsMs;
    std::optional<qint64> tcpMs;
    std::optional<qint64> tlsMs;
    std::optional<QString> address;
};

// startMs must come from the same monotonicMs() clock, not from wall-clock time.
qint64 elapsedSince(qint64 startMs) {
    return AppClock::instance().monotonicMs() - startMs;
}

// The first address of host; throws on a failed lookup or the time-out.
QCoro::Task<QHostAddress> lookUp(QString host, std::chrono::milliseconds timeout) {
    // The latch is also the context object of the lookup, so Qt drops the callback once the latch
    // is destroyed. The coroutine takes host by value because it still needs it after being
    // suspended.
    auto latch = OneShotLatch::make();
    auto info = std::make_shared<QHostInfo>();
    QHostInfo::lookupHost(host, latch.get(), [latch = latch.get(), info](const QHostInfo &result) {
        *info = result;
        latch->fire();
    });
    // A lookup that runs out of time is reported as timeout, not as dnsFailure.
    if (!co_await latch->waitFor(timeout))
        throw ProbeFailure(FailureKind::timeout, QStringLiteral("host lookup timed out"));
    if (info->error() == QHostInfo::HostNotFound)
        throw hostNotFound(host);
    // The prefix keeps other lookup errors in the dnsFailure group, whatever errorString() says.
    if (info->error() != QHostInfo::NoError)
        throw ProbeFailure(FailureKind::socket, QStringLiteral("Failed host lookup: ") + info->errorString());
    if (info->addresses().isEmpty())
        throw ProbeFailure(FailureKind::socket, QStringLiteral("Failed host lookup: no address"));
    co_return info->addresses().constFirst();
}

// Runs DNS, TCP and, for https, TLS one after the other and throws at the first step that fails.
// budget limits each wait separately; probe() subtracts the total time used before it sends the
// request.
QCoro::Task<HandshakeTimings> measureHandshakes(QUrl url, std::chrono::milliseconds budget) {
    HandshakeTimings timings;
    const QString host = url.host();
    qint64 step = AppClock::instance().monotonicMs();
    const QHostAddress address = co_await lookUp(host, budget);
    timings.dnsMs = elapsedSince(step);
    timings.address = address.toString();

    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // A port written in the URL wins; otherwise 443 is used for https and 80 for anything else.
    const quint16 port = quint16(url.port(https ? 443 : 80));
    // deleteLater leaves deletion to the event loop, so the socket is not destroyed in the middle
    // of one of its own signals. The latches are declared after the socket and are therefore
    // released before this deleter runs.
    std::unique_ptr<QSslSocket, void (*)(QSslSocket *)> socket(new QSslSocket, [](QSslSocket *s) {
        s->abort();
        s->deleteLater();
    });
    socket->setProxy(QNetworkProxy::NoProxy);
    // Shared with the signal handlers, which fill it only while it is empty, so the first recorded
    // error is the one thrown.
    auto failure = std::make_shared<std::optional<ProbeFailure>>();
    auto latch = OneShotLatch::make();
    QObject::connect(socket.get(), &QAbstractSocket::connected, latch.get(), [l = latch.get()] { l->fire(); });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, latch.get(),
                     [l = latch.get(), s = socket.get(), failure, host](QAbstractSocket::SocketError error) {
                         if (!*failure)
                             *failure = fromSocketError(error, s->errorString(), host);
                         l->fire();
                     });
    step = AppClock::instance().monotonicMs();
    // Connecting to the address found above, not to the host name, keeps a second lookup out of
    // tcpMs.
    socket->connectToHost(address, port);
    if (!co_await latch->waitFor(budget))
        throw ProbeFailure(FailureKind::timeout, QStringLiteral("TCP connect timed out"));
    // The latch fires for success and for error alike; only failure tells them apart.
    if (*failure)
        throw **failure;
    timings.tcpMs = elapsedSince(step);

    if (https) {
        auto secured = OneShotLatch::make();
        QObject::connect(socket.get(), &QSslSocket::encrypted, secured.get(), [l = secured.get()] { l->fire(); });
        QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, secured.get(),
                         [l = secured.get(), s = socket.get(), failure](QAbstractSocket::SocketError error) {
                             // Any error during the handshake is the handshake's failure.
                             if (!*failure)
                                 *failure = error == QAbstractSocket::SocketTimeoutError
                                                ? ProbeFailure(FailureKind::timeout, s->errorString())
                                                : ProbeFailure(FailureKind::tls, s->errorString());
                             l->fire();
                         });
        QObject::connect(socket.get(), &QAbstractSocket::disconnected, secured.get(), [l = secured.get(), failure] {
            // This text is used only when the connection closes with no error recorded yet.
            if (!*failure)
                *failure = ProbeFailure(FailureKind::tls, QStringLiteral("connection closed during "
                                                                         "the TLS handshake"));
            l->fire();
        });
        step = AppClock::instance().monotonicMs();
        // Certificate checks stay on: a certificate that fails verification is a TLS failure.
        socket->setPeerVerifyName(host);
        // The socket was connected by address, so the name the certificate is checked against has
        // to be given explicitly, and before encryption starts.
        socket->startClientEncryption();
        if (!co_await secured->waitFor(budget))
            throw ProbeFailure(FailureKind::timeout, QStringLiteral("TLS handshake timed out"));
        if (*failure)
            throw **failure;
        timings.tlsMs = elapsedSince(step);
    }
    // The GET does not reuse this connection; the manager opens its own.
    socket->close();
    co_return timings;
}

// Used when handshakes are not timed. The address is then only extra information, so a failed
// lookup leaves it null and the GET decides the outcome.
QCoro::Task<std::optional<QString>> lookUpQuietly(QString host, std::chrono::milliseconds timeout) {
    try {
        const QHostAddress address = co_await lookUp(host, timeout);
        co_return address.toString();
    } catch (...) {
        co_return std::nullopt;
    }
}

// host is passed separately because it is empty when the target URL could not be parsed.
CdnProbeSampleResult baseSample(const CdnProbeTargetBean &target, const QString &host) {
    CdnProbeSampleResult sample;
    sample.targetKey = target.key;
    sample.targetHost = host;
    sample.targetApex = target.apex;
    sample.targetRole = target.role;
    return sample;
}

// An empty optional becomes JSON null, so toJson() writes the same keys for every sample.
template <typename T> ordered_json jsonOrNull(const std::optional<T> &value) {
    if (!value)
        return nullptr;
    if constexpr (std::is_same_v<T, QString>)
        return value->toStdString();
    else
        return *value;
}

} // namespace

QString toString(ProbeOutcome outcome) {
    // Indexed by the enum's number, so the order must follow ProbeOutcome's declaration, and a new
    // outcome needs its name added here.
    static const char *const names[] = {"unknown",    "success",         "timeout",  "dnsFailure",
                                        "tlsFailure", "connectionReset", "httpError"};
    return QStringLiteral("ProbeOutcome.") + QLatin1String(names[int(outcome)]);
}

// Role and outcome are written as numbers, so renumbering either enum changes the meaning of the
// output. Keys keep the order in which they are set here.
ordered_json CdnProbeSampleResult::toJson() const {
    ordered_json json = ordered_json::object();
    json["targetKey"] = targetKey.toStdString();
    json["targetHost"] = targetHost.toStdString();
    json["targetApex"] = targetApex.toStdString();
    json["targetRole"] = int(targetRole);
    json["outcome"] = int(outcome);
    json["rawFailureDetail"] = jsonOrNull(rawFailureDetail);
    json["dnsMs"] = jsonOrNull(dnsMs);
    json["tcpMs"] = jsonOrNull(tcpMs);
    json["tlsMs"] = jsonOrNull(tlsMs);
    json["firstByteMs"] = jsonOrNull(firstByteMs);
    json["totalMs"] = jsonOrNull(totalMs);
    json["bytesDownloaded"] = jsonOrNull(bytesDownloaded);
    json["throughputKbps"] = jsonOrNull(throughputKbps);
    json["httpStatus"] = jsonOrNull(httpStatus);
    json["cfColo"] = jsonOrNull(cfColo);
    json["resolvedIp"] = jsonOrNull(resolvedIp);
    return json;
}

QString CdnProbeProber::failureDetail(const QString &typeName, const QString &text) {
    // No query string leaves the device. The first "?" or "&" takes everything up to the next blank with it, so
    // a whole query becomes one "?<stripped>".
    static const QRegularExpression query(QStringLiteral("([?&])\\S*"));
    QString detail = typeName + QStringLiteral(": ") + text;
    detail.replace(query, QStringLiteral("\\1<stripped>"));
    // The limit counts the type name and the marker too, as it is applied last.
    return detail.left(kDetailLimit);
}

// Takes what follows the last dash: "8f1a2b-FRA" gives "FRA". Null when there is no dash or only
// blanks after it.
std::optional<QString> CdnProbeProber::cfColoOf(const QString &cfRay) {
    const qsizetype dash = cfRay.lastIndexOf(QLatin1Char('-'));
    if (dash < 0)
        return std::nullopt;
    const QString colo = cfRay.mid(dash + 1).trimmed();
    return colo.isEmpty() ? std::nullopt : std::optional<QString>(colo);
}

// Completes with a sample for failures as well as for successes. With handshake, a failed DNS, TCP
// or TLS step ends the probe before any request is sent.
QCoro::Task<CdnProbeSampleResult> CdnProbeProber::probe(CdnProbeTargetBean target, bool handshake,
                                                        std::chrono::milliseconds budget) const {
    const QUrl url(target.url);
    if (!url.isValid() || url.host().isEmpty()) {
        CdnProbeSampleResult sample = baseSample(target, QString());
        sample.rawFailureDetail = QStringLiteral("unparseable target url");
        co_return sample;
    }
    const QString host = url.host();
    const qint64 start = AppClock::instance().monotonicMs();
    CdnProbeSampleResult sample = baseSample(target, host);
    // Clears the download values that may already be set when the body read fails. httpStatus and
    // the handshake values copied into the sample before the failure are kept.
    const auto fail = [&](const ProbeFailure &failure) {
        sample.outcome = failure.outcome();
        sample.rawFailureDetail = failureDetail(failure.typeName(), failure.message);
        sample.totalMs = elapsedSince(start);
        sample.firstByteMs.reset();
        sample.bytesDownloaded.reset();
        sample.throughputKbps.reset();
        sample.cfColo.reset();
        return sample;
    };

    HandshakeTimings timings;
    try {
        if (handshake)
            timings = co_await measureHandshakes(url, budget);
        else
            timings.address = co_await lookUpQuietly(host, budget);
    } catch (const ProbeFailure &failure) {
        co_return fail(failure);
    } catch (const std::exception &e) {
        co_return fail(ProbeFailure(FailureKind::other, QString::fromUtf8(e.what())));
    }
    sample.dnsMs = timings.dnsMs;
    sample.tcpMs = timings.tcpMs;
    sample.tlsMs = timings.tlsMs;
    sample.resolvedIp = timings.address;

    // With a budget of 8000 ms and 600 ms spent so far, the request gets 7400 ms.
    const std::chrono::milliseconds remaining = budget - std::chrono::milliseconds(elapsedSince(start));
    if (remaining.count() <= 0) {
        // Set directly and not thrown, as this is outside the try blocks; the handshake times
        // measured so far stay in the sample.
        sample.outcome = ProbeOutcome::timeout;
        sample.rawFailureDetail = QStringLiteral("budget exhausted before request");
        sample.totalMs = elapsedSince(start);
        co_return sample;
    }

    const qint64 requestStart = AppClock::instance().monotonicMs();
    const qint64 limit = target.expectedBytes > 0 ? target.expectedBytes : kDefaultBytes;
    QNetworkRequest request(url);
    // The range end is inclusive, so 1000 expected bytes are asked for as "bytes=0-999". A server
    // may ignore the range and answer 200 with the whole body; the limit then ends the read.
    if (target.expectedBytes > 0)
        request.setRawHeader("range", "bytes=0-" + QByteArray::number(target.expectedBytes - 1));
    // Closed forcibly on every path.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(manager().get(request), [](QNetworkReply *r) {
        // Also stops a transfer that is still running when the read has reached its limit.
        r->abort();
        r->deleteLater();
    });
    // Never buffers more than the probe reads.
    reply->setReadBufferSize(limit);
    try {
        auto headers = OneShotLatch::make();
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, headers.get(),
                         [l = headers.get()] { l->fire(); });
        // finished is needed as well, because a request that fails before any response has no
        // headers to announce.
        QObject::connect(reply.get(), &QNetworkReply::finished, headers.get(), [l = headers.get()] { l->fire(); });
        if (!co_await headers->waitFor(remaining))
            throw ProbeFailure(FailureKind::timeout, QStringLiteral("response headers timed out"));
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means that no HTTP answer arrived, so the reply's own error describes the
        // failure.
        if (!status.isValid())
            throw fromReplyError(reply->error(), reply->errorString(), host);
        sample.httpStatus = status.toInt();
        // Counted from start, not requestStart, so lookups and handshakes are included: 90 ms of
        // them and 50 ms for the request give 140.
        sample.firstByteMs = elapsedSince(start);

        // Continuing the example, headers that arrive 900 ms after the request leave 6500 of the
        // 7400 ms for the body.
        const qint64 bodyBudget = remaining.count() - elapsedSince(requestStart);
        if (bodyBudget <= 0)
            throw ProbeFailure(FailureKind::timeout,
                               QStringLiteral("body read budget exhausted after headers arrived"));
        const qint64 bodyDeadline = AppClock::instance().monotonicMs() + bodyBudget;
        qint64 bytes = 0;
        while (bytes < limit) {
            // Buffered data is drained before the finished check, since a finished reply can still
            // hold unread bytes.
            if (reply->bytesAvailable() > 0) {
                // Never past the limit: on a busy machine Qt's network thread may have taken in far more than the
                // read buffer size before this resumes, and the sample is of the first `limit` bytes.
                bytes += reply->read(limit - bytes).size();
                continue;
            }
            if (reply->isFinished())
                break;
            // A latch fires once, so each wait needs a new one. Nothing is awaited between the
            // checks above and these connections, so no signal can slip in unnoticed.
            auto more = OneShotLatch::make();
            QObject::connect(reply.get(), &QNetworkReply::readyRead, more.get(), [l = more.get()] { l->fire(); });
            QObject::connect(reply.get(), &QNetworkReply::finished, more.get(), [l = more.get()] { l->fire(); });
            // Worked out again from the fixed deadline, so many small chunks cannot extend the
            // body's time.
            const qint64 left = bodyDeadline - AppClock::instance().monotonicMs();
            if (left <= 0 || !co_await more->waitFor(std::chrono::milliseconds(left)))
                throw ProbeFailure(FailureKind::timeout, QStringLiteral("body read timed out"));
        }
        // An error matters only if it cut the sample short. A body that ends early without an
        // error, say 600 of 1000 bytes, is still accepted.
        if (reply->isFinished() && isTransferError(reply->error()) && bytes < limit)
            throw fromReplyError(reply->error(), reply->errorString(), host);

        sample.totalMs = elapsedSince(start);
        sample.bytesDownloaded = bytes;
        const int code = *sample.httpStatus;
        // 206 is the answer to a range request, 200 the answer without one or from a server that
        // ignores it.
        if (code == 200 || code == 206) {
            sample.outcome = ProbeOutcome::success;
        } else {
            // Not routed through fail(), so the timings, byte count and throughput of an error
            // page are kept.
            sample.outcome = ProbeOutcome::httpError;
            sample.rawFailureDetail = QStringLiteral("HTTP ") + QString::number(code);
        }
        // Bits per millisecond equal kilobits per second: 262144 bytes in 500 ms give about 4194.
        // The time is totalMs, which includes lookups and handshakes; a total of 0 ms leaves the
        // value null and avoids a division by zero.
        if (bytes > 0 && *sample.totalMs > 0)
            sample.throughputKbps = double(bytes) * 8.0 / double(*sample.totalMs);
        if (reply->hasRawHeader("cf-ray"))
            sample.cfColo = cfColoOf(QString::fromLatin1(reply->rawHeader("cf-ray")));
        co_return sample;
    } catch (const ProbeFailure &failure) {
        co_return fail(failure);
    } catch (const std::exception &e) {
        co_return fail(ProbeFailure(FailureKind::other, QString::fromUtf8(e.what())));
    }
}

