#pragma once

#include "interfaces/url_launcher.h"

// Opens URLs with the desktop's default handler (QDesktopServices); every launch mode maps to it, as the
// desktop offers no finer choice. Only web and mail addresses are launched: anything else (a local file, a
// custom scheme) could start a program the listener never meant to run.
class UrlLauncherPlugin : public IUrlLauncher {
    Q_OBJECT
public:
    using IUrlLauncher::IUrlLauncher;

    // An absolute http or https URL with a host, or a mailto URL with an address.
    static bool isLaunchable(const QUrl &url);

    QCoro::Task<bool> canLaunch(QUrl url) override;
    QCoro::Task<bool> launch(QUrl url, LaunchMode mode) override;
};
