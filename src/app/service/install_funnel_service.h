#pragma once

#include "repository/cdn_probe_repository.h"

#include <QCoroTask>
#include <QString>

// Reports the two once-per-installation steps, the first start and the first playback, to the probe service.
// A step counts as reported only once the server accepted it; one it did not accept is tried again at the next
// start of the app, at most once per process. Never shows anything and never fails.
class InstallFunnelService {
public:
    static InstallFunnelService &instance();
    // Drops the instance, as a new start of the app would; the next instance() begins with fresh flags.
    static void resetForTests();

    QCoro::Task<> reportFirstOpenIfNeeded();
    QCoro::Task<> reportFirstPlayIfNeeded();

    // The app version, "+" and the build number; "" when the package information cannot be read.
    static QString _appVersion();

private:
    InstallFunnelService() = default;

    QCoro::Task<> _reportIfNeeded(bool &attempted, QString preferenceKey, QString step);

    CdnProbeRepository _repository;
    bool _firstOpenAttempted = false;
    bool _firstPlayAttempted = false;
};
