/*
 * Reads the app's version from the package-info plugin and stores it in a process-wide text, in a
 * detached task that getInstance() starts.
 */
#include "app_sdk_initialize.h"

#include "interfaces/package_info.h"
#include "plugin_registry.h"
#include "utils/guarded_context.h"

QString &cachedAppVersion() {
    static QString version;
    return version;
}

namespace {
// The by-value pointer lives in the coroutine frame, so the instance survives even when the caller
// drops the returned one.
QCoro::Task<> runKeepingAlive(std::shared_ptr<AppSdkInitialize> self) {
    co_await self->initAppSdk();
}
} // namespace

std::shared_ptr<AppSdkInitialize> AppSdkInitialize::getInstance() {
    auto self = std::make_shared<AppSdkInitialize>();
    startDetached(runKeepingAlive(self));
    return self;
}

QCoro::Task<> AppSdkInitialize::initAppSdk() {
    co_await getAppVersion();
}

QCoro::Task<> AppSdkInitialize::getAppVersion() {
    cachedAppVersion() = PluginRegistry::global().get<IPackageInfo>().packageInfo().version;
    co_return;
}
