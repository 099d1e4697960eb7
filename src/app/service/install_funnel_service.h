#pragma once

#include <QCoroTask>

// Stand-in: the install funnel service replaces this. It reports nothing and marks nothing as
// reported, so the real service still sends the first-open step.
class InstallFunnelService {
public:
    static InstallFunnelService &instance();
    QCoro::Task<> reportFirstOpenIfNeeded();

private:
    InstallFunnelService() = default;
};
