#include "utils/url_launcher_utils.h"

#include "engine_application.h"
#include "interfaces/url_launcher.h"
#include "plugin_registry.h"
#include "utils/log_utils.h"

#include <QUrl>

#include <stdexcept>

QCoro::Task<bool> UrlLauncherUtils::tryLaunchUrl(QString url) {
    if (url.isEmpty())
        co_return false;
    try {
        const QUrl uri(url, QUrl::StrictMode);
        if (!uri.isValid())
            throw std::invalid_argument(("malformed URL: " + uri.errorString()).toStdString());
        IUrlLauncher &launcher = PluginRegistry::global().get<IUrlLauncher>();
        bool opened = false;
        for (LaunchMode mode : {LaunchMode::externalApplication, LaunchMode::platformDefault,
                                LaunchMode::externalNonBrowserApplication}) {
            if (opened)
                break;
            if (co_await launcher.canLaunch(uri))
                opened = co_await launcher.launch(uri, mode);
        }
        co_return opened;
    } catch (...) {
        debugPrint(QStringLiteral("UrlLauncherUtils: 打开链接失败 - ") + EngineApplication::describeCurrentException());
    }
    co_return false;
}
