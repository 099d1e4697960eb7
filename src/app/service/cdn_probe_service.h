#pragma once

#include "bean/cdn_probe_config_bean.h"
#include "repository/cdn_probe_repository.h"
#include "service/cdn_probe_prober_io.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

#include <optional>

// Now and then measures how the device reaches the CDN targets of the remote probe configuration and reports
// the samples in one batch: sampled, capped per local day, a control target first, within a fixed time budget.
class CdnProbeService {
public:
    static CdnProbeService &instance();

    // Runs at most one batch; a trigger that arrives while a batch runs is dropped. Never fails.
    QCoro::Task<> maybeProbe(QString trigger);
    // A batch already running neither caches the configuration it fetched nor reports.
    void discardInFlightConfig();

    bool isRunning() const { return _running; }
    qint64 configEpoch() const { return _configEpoch; }

    // The local date as "Y-M-D" without leading zeros.
    static QString todayText();
    // A version-4 UUID text from 16 secure random bytes.
    static QString newBatchId();

private:
    CdnProbeService() = default;

    QCoro::Task<> runBatch(QString trigger);
    QCoro::Task<std::optional<CdnProbeConfigBean>> loadConfig();
    QCoro::Task<bool> consumeDailyQuota(qint64 dailyCap);
    QList<CdnProbeTargetBean> orderTargets(const QList<CdnProbeTargetBean> &targets);
    QCoro::Task<QList<CdnProbeSampleResult>> probeTargets(QList<CdnProbeTargetBean> ordered, bool handshake);
    static QString appVersion();

    CdnProbeRepository _repository;
    CdnProbeProber _prober;
    bool _running = false;
    qint64 _configEpoch = 0; // only grows
};
