#pragma once

#include "bean/cdn_probe_config_bean.h"

#include <QCoroTask>
#include <QString>

#include "json/json.h"

#include <memory>
#include <optional>

class HttpTransport;

// The probe service's endpoints. Talks over a client of its own, not AppNet: no token, no retries, no toasts and
// no API base. The base is the stored probe base when there is one, else the built-in one, read per request.
// Failures are logged and become null or false; nothing throws.
class CdnProbeRepository {
public:
    static const QString configPath; // "/api/podcast-management/cdn-probe/config"
    static const QString reportPath; // "/api/podcast-management/cdn-probe/report"
    static const QString funnelPath; // "/api/podcast-management/cdn-probe/funnel"

    QCoro::Task<std::optional<CdnProbeConfigBean>> fetchConfig();
    // Sends batch as JSON text; true for a 2xx answer.
    QCoro::Task<bool> reportBatch(qy::ordered_json batch);
    // One install-funnel step as query parameters, no body; true for a 2xx answer.
    QCoro::Task<bool> sendFunnelEvent(QString appVersion, QString step);

    static QString probeBase();

private:
    static HttpTransport &transport();
};
