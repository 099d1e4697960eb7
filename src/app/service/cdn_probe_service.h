#pragma once

#include <QCoroTask>
#include <QString>

// Stand-in: the CDN probe service replaces this. It runs no probe and says so.
class CdnProbeService {
public:
    static CdnProbeService &instance();
    // Runs at most one probe batch; never fails.
    QCoro::Task<> maybeProbe(const QString &trigger);

private:
    CdnProbeService() = default;
};
