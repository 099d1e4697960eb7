#include "install_funnel_service.h"

#include "utils/log_utils.h"

InstallFunnelService &InstallFunnelService::instance() {
    static InstallFunnelService service;
    return service;
}

QCoro::Task<> InstallFunnelService::reportFirstOpenIfNeeded() {
    LogUtils::network(QStringLiteral("InstallFunnelService: first-open report not sent, reporting is not available"));
    co_return;
}
