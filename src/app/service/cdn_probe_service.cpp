#include "cdn_probe_service.h"

#include "utils/log_utils.h"

CdnProbeService &CdnProbeService::instance() {
    static CdnProbeService service;
    return service;
}

QCoro::Task<> CdnProbeService::maybeProbe(const QString &trigger) {
    LogUtils::network(QStringLiteral("CdnProbeService.maybeProbe(%1) skipped: probing is not available").arg(trigger));
    co_return;
}
