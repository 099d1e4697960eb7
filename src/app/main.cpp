/*
 * Starts the application: the exported entry point sets up the plugin registry and the guarded
 * context, then runs appMain() as a detached coroutine. Its steps run strictly in order, because
 * later ones read what earlier ones prepared: stored preferences first, then the API base, then
 * services, and the root widget last. Preference, CDN-cache and Vexo failures are logged and
 * passed over, while the network refreshes are started without being awaited, so they do not hold
 * back the first view.
 */
#include "main.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "engine_view.h"
#include "generated/build_settings.h"
#include "initialize/app_sdk_initialize.h"
#include "net/api_override.h"
#include "net/app_net.h"
#include "plugin_registry.h"
#include "repository/setting_repository.h"
#include "service/audio_player_service.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/cdn_probe_service.h"
#include "service/download_manager_service.h"
#include "service/install_funnel_service.h"
#include "service/vexo_service_io.h"
#include "startup_trace.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QApplication>
#include <QPointer>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {
QCoro::Task<> refreshResolverThenApplyApiBase() {
    // The refresh has to finish first: applyApiBase() reads the resolver's selection at the moment
    // it is called.
    co_await CdnBaseUrlResolver::instance().refresh();
    AppNet::instance().applyApiBase();
}

// Runs once, 30 seconds after start-up: a probe of the CDN candidates, then a refresh of the
// candidate configuration, after which a newly selected API base takes effect.
void runDelayedStartupTask() {
    try {
        startDetached(CdnProbeService::instance().maybeProbe(QStringLiteral("startup")));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("cdn probe startup skipped: ") + LogUtils::errorText(e));
    }
    try {
        startDetached(refreshResolverThenApplyApiBase());
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("cdn baseurl refresh skipped: ") + LogUtils::errorText(e));
    }
}

QCoro::Task<> refreshSettings() {
    // The repository is a local of the coroutine, so it lives until the awaited refresh has ended.
    SettingRepository repository;
    co_await repository.refreshAndCache();
}
} // namespace

QCoro::Task<> appMain(EngineView *view) {
    // The view may be destroyed during one of the awaits below. The pointer then turns null, and
    // the last step creates no root widget.
    QPointer<EngineView> host(view);

    // 1. The toolkit's binding: the application object must exist.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("the application object is missing");
    StartupTrace::mark("app main begins");
    // 2.
    setupGlobalDebugPrint();
    StartupTrace::mark("debug print set");
    // 3.
    UserData *userData = co_await UserData::getInstance();
    StartupTrace::mark("user data ready");
    // 4.
    try {
        // A failure here is only logged, so start-up goes on with the preferences as they are.
        co_await SettingRepository::prepareBuildApiEnvironment(*UserData::store(),
                                                               QString::fromUtf8(BuildSettings::kProductionApiBase));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Build API environment preferences could not be saved: ") + LogUtils::errorText(e));
    }
    StartupTrace::mark("api environment prepared");
    // 5. After step 4, so an override that step 4 removed is never applied.
    // Only a usable base: an unusable stored value is left in place and ignored.
    const QString apiBaseUrl = ApiOverride::stored();
    // Step 7 reads the stored override again and gives it precedence, so the base set here is kept
    // there.
    if (!apiBaseUrl.isEmpty())
        AppNet::instance().setBaseUrl(apiBaseUrl);
    StartupTrace::mark("api override applied");
    // 6.
    try {
        // Has to come before step 7, where applyApiBase() takes the stored override, else the base
        // the resolver has selected, else the production base. Without the cached configuration
        // the resolver's choice could not draw on it.
        co_await CdnBaseUrlResolver::instance().bootstrapFromCache();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("cdn baseurl bootstrapFromCache skipped: ") + LogUtils::errorText(e));
    }
    StartupTrace::mark("cdn bootstrapped");
    // 7.
    AppNet::instance().applyApiBase();
    StartupTrace::mark("api base applied");
    // 8.
    AppUtils::instance().playerService = co_await AudioPlayerService::getInstance();
    StartupTrace::mark("player service ready");
    // 9. Creating the service starts loading the stored downloads.
    DownloadManagerService::instance();
    StartupTrace::mark("download manager made");
    // 10.
    const std::optional<bool> agreed = co_await userData->getBoolValue(PrefKeys::agreeProtocol);
    // The optional equals true only when a value is stored and is true; a missing answer counts as
    // no agreement, and the version stays uncached.
    if (agreed == true)
        AppSdkInitialize::getInstance();
    StartupTrace::mark("sdk initialised");
    // 11.
    try {
        co_await VexoService::instance().initialize();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Vexo service initialization failed: ") + LogUtils::errorText(e));
    }
    StartupTrace::mark("vexo initialised");
    // 12. - 14. Network work, started without waiting.
    startDetached(CdnBaseUrlResolver::instance().refreshIfNoConfig());
    startDetached(refreshSettings());
    startDetached(InstallFunnelService::instance().reportFirstOpenIfNeeded());
    StartupTrace::mark("network work started");
    // 15.
    AppClock::instance().singleShot(30s, qApp, runDelayedStartupTask);
    StartupTrace::mark("delayed task scheduled");
    // 16.
    if (host)
        host->setRootWidget(new TavroApp());
    StartupTrace::mark("root widget set");
}

// The entry point the engine resolves after loading this library.
extern "C" Q_DECL_EXPORT void qy_app_main(PluginRegistry *registry, EngineView *view) {
    // The registry is set before appMain() starts, since start-up code looks its plugins up
    // through PluginRegistry::global().
    PluginRegistry::setGlobal(registry);
    GuardedContext::install();
    // Returns to the engine without waiting for start-up to finish; the remaining steps run from
    // the event loop.
    startDetached(appMain(view));
}
