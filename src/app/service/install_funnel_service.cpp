/*
 * Sends two funnel events, AppFirstOpen and AppFirstPlay, through one shared routine. Each public
 * call passes that routine its own in-memory flag, preference key and step name. The preference
 * stops a step that was accepted in an earlier run, and the flag stops a second attempt in this
 * process. The instance is created on first use and held in a slot that tests can empty.
 */
#include "install_funnel_service.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/package_info.h"
#include "plugin_registry.h"
#include "utils/log_utils.h"

#include <exception>
#include <memory>
#include <vector>

namespace {
std::unique_ptr<InstallFunnelService> &funnelSlot() {
    static std::unique_ptr<InstallFunnelService> service;
    return service;
}

} // namespace

InstallFunnelService &InstallFunnelService::instance() {
    auto &slot = funnelSlot();
    if (!slot)
        slot.reset(new InstallFunnelService());
    return *slot;
}

void InstallFunnelService::resetForTests() {
    // A report may still be running on the old instance: it is retired, not destroyed.
    static std::vector<std::unique_ptr<InstallFunnelService>> retired;
    // The moved-from slot is left null, so the next instance() builds a new service. The old one
    // must live on because a running report holds a reference to one of its flags.
    if (funnelSlot())
        retired.push_back(std::move(funnelSlot()));
}

QCoro::Task<> InstallFunnelService::reportFirstOpenIfNeeded() {
    return _reportIfNeeded(_firstOpenAttempted, PrefKeys::funnelFirstOpenReported, QStringLiteral("AppFirstOpen"));
}

QCoro::Task<> InstallFunnelService::reportFirstPlayIfNeeded() {
    return _reportIfNeeded(_firstPlayAttempted, PrefKeys::funnelFirstPlayReported, QStringLiteral("AppFirstPlay"));
}

QString InstallFunnelService::_appVersion() {
    try {
        // Version 1.4.0 with build 27 gives "1.4.0+27".
        const PackageInfo info = PluginRegistry::global().get<IPackageInfo>().packageInfo();
        return info.version + QLatin1Char('+') + info.buildNumber;
    } catch (const std::exception &) {
        return QString();
    }
}

QCoro::Task<> InstallFunnelService::_reportIfNeeded(bool &attempted, QString preferenceKey, QString step) {
    std::exception_ptr error;
    try {
        UserData *prefs = co_await UserData::getInstance();
        if (co_await prefs->getBoolValue(preferenceKey) == true)
            co_return;
        // Marked before the request goes out, so a second call while it runs sends nothing.
        if (attempted)
            co_return;
        // Stays set even when the send is refused or throws, so this process does not try the step
        // again.
        attempted = true;
        const QString version = _appVersion();
        const bool ok = co_await _repository.sendFunnelEvent(version, step);
        // Only an accepted event is stored; otherwise the next process finds no preference and
        // tries again.
        if (ok)
            co_await prefs->setBoolValue(preferenceKey, true);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    LogUtils::network(QStringLiteral("InstallFunnelService.") + step + QStringLiteral(" failed: ") +
                      LogUtils::errorText(error));
}
