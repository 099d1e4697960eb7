/*
 * Fetches the probe configuration and sends probe reports and funnel steps over a dedicated HTTP
 * client. Each call builds its request from a common skeleton, awaits the transport and checks the
 * status before anything else is read. Whatever is thrown on the way is caught, logged after the
 * try block and turned into an empty optional or false. The calls share only the client and the
 * base address, so they can be made in any order.
 */
#include "cdn_probe_repository.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "net/app_net.h"
#include "net/http_client_error.h"
#include "net/http_transport.h"
#include "utils/log_utils.h"

#include <QUrl>

#include <chrono>
#include <exception>
#include <stdexcept>

using qy::ordered_json;
using namespace std::chrono_literals;

const QString CdnProbeRepository::configPath = QStringLiteral("/api/podcast-management/cdn-probe/config");
const QString CdnProbeRepository::reportPath = QStringLiteral("/api/podcast-management/cdn-probe/report");
const QString CdnProbeRepository::funnelPath = QStringLiteral("/api/podcast-management/cdn-probe/funnel");

namespace {
// Short: probing is a background chore and must never hold a batch for long.
constexpr auto kTimeout = 5s;

// Gives GET and POST alike the JSON content type and the same limits for connecting and receiving;
// the caller adds a body or a size cap where it needs one.
TransportRequest makeRequest(const QByteArray &method, const QUrl &url) {
    TransportRequest request;
    request.method = method;
    request.url = url;
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.connectTimeout = kTimeout;
    request.receiveTimeout = kTimeout;
    return request;
}

// A status outside 2xx is an error like any transport failure.
void requireSuccess(const TransportResponse &response) {
    // Both bounds are inclusive: 200 and 299 pass, while 199, 304 and 500 throw. Throwing lets
    // callers handle a bad status in the same handler as a transport error.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw std::runtime_error("HTTP status " + std::to_string(response.statusCode));
}

} // namespace

// An empty stored value counts as unset. The result is joined directly to paths that start with
// "/", so a base should not end with one.
QString CdnProbeRepository::probeBase() {
    const QString stored = UserData::instance().getStringValue(PrefKeys::cdnProbeBaseUrl);
    return stored.isEmpty() ? QString::fromUtf8(BuildSettings::kProbeBase) : stored;
}

HttpTransport &CdnProbeRepository::transport() {
    // Created on first use and kept for the process, like every client whose replies may still be awaited.
    static DirectHttpTransport *client = new DirectHttpTransport();
    return *client;
}

QCoro::Task<std::optional<CdnProbeConfigBean>> CdnProbeRepository::fetchConfig() {
    // Holds whatever was thrown, even something not derived from std::exception, until the log
    // line after the try block.
    std::exception_ptr error;
    try {
        TransportRequest request = makeRequest(QByteArrayLiteral("GET"), QUrl(probeBase() + configPath));
        // Only this call reads an answer body, so only this call sets a cap on its size.
        request.maxBodyBytes = BuildSettings::kMaxApiBodyBytes;
        const TransportResponse response = co_await transport().fetch(std::move(request));
        requireSuccess(response);
        // An empty or whitespace-only body means there is no configuration and is not logged as an
        // error. A body over the limit skips this shortcut and goes on to the decoder, even if the
        // bytes held are blank.
        if (!response.bodyOverLimit && response.body.trimmed().isEmpty())
            co_return std::nullopt;
        // A JSON answer and a JSON text answer read alike; anything but an object gives none.
        const NetResult decoded = co_await AppNet::decodeObjectAnswer(response);
        if (!decoded.body().is_object())
            co_return std::nullopt;
        // Still inside the try, so an exception from parsing also ends as a logged empty result.
        co_return CdnProbeConfigBean::fromJson(decoded.body());
    } catch (...) {
        error = std::current_exception();
    }
    LogUtils::network(QStringLiteral("CdnProbeRepository.fetchConfig failed: ") + LogUtils::errorText(error));
    co_return std::nullopt;
}

// Success is judged by the status alone; the answer body is ignored. The batch is not kept after a
// failure, so a caller that wants to send it again must hold its own copy.
QCoro::Task<bool> CdnProbeRepository::reportBatch(ordered_json batch) {
    std::exception_ptr error;
    try {
        TransportRequest request = makeRequest(QByteArrayLiteral("POST"), QUrl(probeBase() + reportPath));
        // Serialised inside the try, so an exception from dump() gives false like a failed
        // request.
        request.body = QByteArray::fromStdString(batch.dump());
        const TransportResponse response = co_await transport().fetch(std::move(request));
        requireSuccess(response);
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    LogUtils::network(QStringLiteral("CdnProbeRepository.reportBatch failed: ") + LogUtils::errorText(error));
    co_return false;
}

QCoro::Task<bool> CdnProbeRepository::sendFunnelEvent(QString appVersion, QString step) {
    std::exception_ptr error;
    try {
        // Every value fully percent-encoded: a "+" in a version must not read as a space.
        QUrl url(probeBase() + funnelPath);
        // The query is assembled by hand from encoded parts: version "1.2.0+45" is sent as
        // "1.2.0%2B45". The "&" and "=" separators stay outside the encoding, so a value
        // containing them cannot split into extra parameters.
        url.setQuery(QStringLiteral("step=") + QString::fromLatin1(QUrl::toPercentEncoding(step)) +
                     QStringLiteral("&appType=0&appVersion=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(appVersion)));
        const TransportResponse response = co_await transport().fetch(makeRequest(QByteArrayLiteral("POST"), url));
        requireSuccess(response);
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    LogUtils::network(QStringLiteral("CdnProbeRepository.sendFunnelEvent failed: ") + LogUtils::errorText(error));
    co_return false;
}
