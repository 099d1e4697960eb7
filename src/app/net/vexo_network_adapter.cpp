/*
 * Chooses between a SOCKS5 transport and the direct one for each request. fetch() goes direct
 * unless the service is enabled, started, has an address and is initialized. Past those checks it
 * uses the transport cached for that address, and falls back to the direct one when the proxied
 * attempt throws. A response that the proxied transport returns, whatever its status, goes to the
 * caller without a second attempt.
 */
#include "vexo_network_adapter.h"

#include "net/redirect_rules.h"
#include "service/vexo_service_io.h"
#include "utils/log_utils.h"

#include <QNetworkProxy>
#include <QNetworkRequest>

#include <atomic>
#include <exception>

namespace {
// Numbers the proxied requests in the log, process-wide.
std::atomic<qint64> g_requestCounter{0};

QString describeRequest(const TransportRequest &request, qint64 number) {
    return QString::fromLatin1(request.method.toUpper()) + QLatin1Char(' ') + request.url.toString() +
           QStringLiteral(" (#") + QString::number(number) + QLatin1Char(')');
}
} // namespace

VexoNetworkAdapter::VexoNetworkAdapter(std::unique_ptr<HttpTransport> direct, VexoService &service)
    : _direct(std::move(direct)), _service(service) {}

VexoNetworkAdapter::~VexoNetworkAdapter() = default;

void VexoNetworkAdapter::applyRedirectPolicy(QNetworkRequest &request) {
    // Each hop is verified by the transport (net/redirect_rules.h) before it goes out.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(RedirectRules::kMaxRedirects);
}

HttpTransport &VexoNetworkAdapter::_proxiedTransport(const QString &address) {
    // operator[] inserts an empty pointer for a new address, and the reference lets the block
    // below fill that same entry.
    std::shared_ptr<HttpTransport> &transport = _proxied[address];
    if (!transport) {
        // Relies on fetch() having found an address just before, with no co_await in between.
        const SocketAddress endpoint = *_service.address();
        DirectHttpTransport::Options options;
        options.proxy = QNetworkProxy(QNetworkProxy::Socks5Proxy, endpoint.address.toString(), endpoint.port);
        options.prepare = &VexoNetworkAdapter::applyRedirectPolicy;
        transport = std::make_shared<DirectHttpTransport>(std::move(options));
    }
    return *transport;
}

QCoro::Task<TransportResponse> VexoNetworkAdapter::fetch(TransportRequest request) {
    if (!(_service.enabled() && _service.started()))
        co_return co_await _direct->fetch(std::move(request));
    const std::optional<SocketAddress> address = _service.address();
    if (!address) {
        LogUtils::network(QStringLiteral("代理地址为空, using default adapter"));
        co_return co_await _direct->fetch(std::move(request));
    }
    if (!_service.initialized()) {
        LogUtils::network(QStringLiteral("Vexo service not initialized, using default adapter"));
        co_return co_await _direct->fetch(std::move(request));
    }

    // Counted only past the checks above, so the first request tried through the proxy is #1.
    const qint64 number = ++g_requestCounter;
    LogUtils::network(QStringLiteral("代理请求开始: ") + describeRequest(request, number));
    // Declared outside the try because co_await is not allowed in a catch handler: the handlers
    // only store the text, and the direct attempt runs after them.
    QString failure;
    try {
        // The method goes out upper-cased; the body is a copy, so the direct attempt below still has it whole.
        TransportRequest proxied = request;
        proxied.method = proxied.method.toUpper();
        // The reference stays good across the co_await even if the hash grows, since the transport
        // itself lives on the heap behind a shared_ptr.
        HttpTransport &transport = _proxiedTransport(address->toString());
        TransportResponse response = co_await transport.fetch(std::move(proxied));
        LogUtils::network(QStringLiteral("代理请求完成: ") + describeRequest(request, number));
        co_return response;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    LogUtils::error(QStringLiteral("代理请求失败: ") + describeRequest(request, number) + QLatin1Char(' ') + failure);
    co_return co_await _direct->fetch(std::move(request));
}
