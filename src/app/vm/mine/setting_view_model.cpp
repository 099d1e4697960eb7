#include "vm/mine/setting_view_model.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/normal_loading_dialog.h"
#include "interfaces/preferences_store.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "repository/setting_repository.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/cache_manager.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <chrono>
#include <exception>
#include <optional>

using namespace std::chrono_literals;

namespace {
// Closes the progress dialog's own route, wherever it lies by now: a dialog opened over it meanwhile stays. Esc
// may have closed it already, and then nothing else closes in its place.
void closeProgressDialog() {
    Router *router = Router::of(NavigateUtils::_getCurrentContext());
    PageStack *stack = router ? router->navigator() : nullptr;
    if (!stack)
        return;
    for (NormalLoadingDialog *dialog : stack->findChildren<NormalLoadingDialog *>()) {
        if (NavigatorProxy::instance().popRouteOf(dialog))
            return;
    }
}
} // namespace

SettingViewModel::SettingViewModel(QObject *parent) : QObject(parent) {}

QCoro::Task<> SettingViewModel::cleanCacheFile() {
    std::exception_ptr failure;
    try {
        QCoro::Task<> clearing = CacheManager::clearApplicationCache();
        co_await std::move(clearing);
        co_await AppClock::instance().delay(2s);
        closeProgressDialog();
        co_await AppClock::instance().delay(100ms);
        AppUtils::instance().showToast(QStringLiteral("缓存清理成功"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    closeProgressDialog();
    co_await AppClock::instance().delay(100ms);
    AppUtils::instance().showToast(QStringLiteral("缓存清理失败: ") + LogUtils::errorText(failure));
}

QSet<QString> SettingViewModel::keysToKeepOnReset(bool apiOverrideActive) {
    QSet<QString> keep{PrefKeys::pendingCompletionsV1, PrefKeys::myDefId, PrefKeys::funnelFirstOpenReported,
                       PrefKeys::funnelFirstPlayReported, PrefKeys::agreeProtocol};
    keep.unite(SettingRepository::configKeysToKeepOnReset(apiOverrideActive));
    return keep;
}

void SettingViewModel::requireStored(bool stored, const QString &key) {
    if (!stored)
        throw PreferencesStoreError(QStringLiteral("无法保存 %1").arg(key).toStdString());
}

QCoro::Task<> SettingViewModel::resetLocalSession() {
    const bool active = SettingRepository::apiOverrideActive();
    // Started now and awaited after the wipe: both only remove keys, and none the other keeps.
    std::optional<QCoro::Task<QList<bool>>> overrideEnd;
    if (active)
        overrideEnd.emplace(SettingRepository::endApiOverride());
    std::exception_ptr failure;
    try {
        QCoro::Task<> wiping = UserData::instance().removerPreferencesAllKey(keysToKeepOnReset(active));
        co_await std::move(wiping);
        AppNet::instance().addTokenToHead(QString());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The override end runs on by itself; the wipe's error is the one the caller hears about.
        if (overrideEnd)
            startDetached(std::move(*overrideEnd));
        std::rethrow_exception(failure);
    }
    if (overrideEnd)
        co_await std::move(*overrideEnd);
}
