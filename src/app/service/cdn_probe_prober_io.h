#pragma once

#include "bean/cdn_probe_target_bean.h"

#include "json/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// How a probe ended; the index travels on the wire.
enum class ProbeOutcome {
    unknown = 0,
    success = 1,
    timeout = 2,
    dnsFailure = 3,
    tlsFailure = 4,
    connectionReset = 5,
    httpError = 6,
};
QString toString(ProbeOutcome outcome);

struct CdnProbeSampleResult {
    QString targetKey;
    QString targetHost;
    QString targetApex;
    ProbeTargetRole targetRole = ProbeTargetRole::unknown;
    ProbeOutcome outcome = ProbeOutcome::unknown;
    std::optional<QString> rawFailureDetail;
    std::optional<qint64> dnsMs;
    std::optional<qint64> tcpMs;
    std::optional<qint64> tlsMs;
    std::optional<qint64> firstByteMs;
    std::optional<qint64> totalMs;
    std::optional<qint64> bytesDownloaded;
    std::optional<double> throughputKbps;
    std::optional<int> httpStatus;
    std::optional<QString> cfColo;
    std::optional<QString> resolvedIp;

    // Every key, in order; absent values are null.
    qy::ordered_json toJson() const;
};

// Measures one target: host lookup, optionally timed TCP and TLS handshakes, and the first bytes of the URL.
// Stateless; never throws: every failure ends as a sample.
class CdnProbeProber {
public:
    QCoro::Task<CdnProbeSampleResult> probe(CdnProbeTargetBean target, bool handshake,
                                            std::chrono::milliseconds budget) const;

    // "<type>: <text>" with every query part stripped, at most 200 characters.
    static QString failureDetail(const QString &typeName, const QString &text);
    // The part of a "cf-ray" value after its last "-", trimmed; null when there is none.
    static std::optional<QString> cfColoOf(const QString &cfRay);
};
