/*
 * Checks a URL's scheme and the part that scheme needs before handing it to the desktop; launch()
 * repeats the check itself, so callers need not ask canLaunch() first.
 */
#include "url_launcher_plugin.h"

#include <QDesktopServices>

bool UrlLauncherPlugin::isLaunchable(const QUrl &url) {
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // A mailto URL carries its address in the path and has no host.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

QCoro::Task<bool> UrlLauncherPlugin::canLaunch(QUrl url) {
    co_return isLaunchable(url);
}

QCoro::Task<bool> UrlLauncherPlugin::launch(QUrl url, LaunchMode) {
    if (!isLaunchable(url))
        co_return false;
    co_return QDesktopServices::openUrl(url);
}
