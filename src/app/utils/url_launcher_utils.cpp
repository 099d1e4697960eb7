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
        // Links come from episode records as people typed them: tolerant parsing percent-encodes a space, "|" or
        // "{" instead of refusing the whole link. What still has no scheme or no host cannot be opened.
        const QUrl uri(url, QUrl::TolerantMode);
        if (!uri.isValid())
            throw std::invalid_argument(("malformed URL: " + uri.errorString()).toStdString());
        if (uri.scheme().isEmpty() || uri.host().isEmpty())
            throw std::invalid_argument("not a link to open (no scheme or no host): " + url.toStdString());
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
