/*
 * Runs one probe batch at a time and reports it as a single JSON object. A batch has to pass
 * several gates: a configuration that is present and enabled, a random draw against its sample
 * rate, and a daily count kept in the preferences. The targets are then ordered and probed one by
 * one against a shared deadline, and the samples go out only if a control was among them.
 * discardInFlightConfig raises an epoch that a running batch compares with the value it started
 * from, so outdated work stops before it caches or reports.
 */
#include "cdn_probe_service.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/package_info.h"
#include "plugin_registry.h"
#include "utils/app_clock.h"
#include "utils/app_random.h"
#include "utils/log_utils.h"

#include <algorithm>
#include <chrono>
#include <exception>

using qy::ordered_json;

namespace {
// The deadline covers the whole batch and the budget a single probe: four probes that each use up
// 5000 ms fill the 20000 ms, and a fifth target is not started.
constexpr qint64 kBatchDeadlineMs = 20000;
constexpr qint64 kProbeBudgetMs = 5000;

bool isControl(ProbeTargetRole role) {
    return role == ProbeTargetRole::controlSelf || role == ProbeTargetRole::controlVendor;
}

// The version of a cached configuration text; none when the text or the key is anything unexpected.
std::optional<QString> cachedVersion(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    try {
        const QByteArray utf8 = text.toUtf8();
        const ordered_json json = qy::parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        if (!json.is_object())
            return std::nullopt;
        const auto version = json.find("configVersion");
        if (version == json.end() || !version->is_string())
            return std::nullopt;
        return QString::fromStdString(version->get<std::string>());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}
} // namespace

// The object is never destroyed, so a batch still suspended at exit does not find its members
// gone.
CdnProbeService &CdnProbeService::instance() {
    static CdnProbeService *service = new CdnProbeService();
    return *service;
}

QCoro::Task<> CdnProbeService::maybeProbe(QString trigger) {
    // Nothing suspends between this test and setting the flag, so on one thread two triggers
    // cannot both get through.
    if (_running)
        co_return;
    _running = true;
    try {
        co_await runBatch(trigger);
    } catch (const std::exception &e) {
        LogUtils::log(QStringLiteral("CdnProbeService.maybeProbe swallowed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        LogUtils::log(QStringLiteral("CdnProbeService.maybeProbe swallowed: unknown error"));
    }
    // Reached after a failure as well, because both handlers above swallow it; a flag left set
    // would block later triggers until a restart.
    _running = false;
}

void CdnProbeService::discardInFlightConfig() {
    ++_configEpoch;
}

QCoro::Task<> CdnProbeService::runBatch(QString trigger) {
    // Taken before the first wait, so a discard during any later suspension shows up as a
    // difference in the checks below.
    const qint64 epoch = _configEpoch;
    const std::optional<CdnProbeConfigBean> config = co_await loadConfig();
    if (!config || !config->enabled)
        co_return;
    // The negated less-than also ends the batch when the rate is NaN, since that comparison is
    // false.
    if (!(AppRandom::instance().nextDouble() < config->sampleRate))
        co_return;
    // Spent before any probe, so a batch dropped later still counts.
    if (!co_await consumeDailyQuota(config->dailyCap))
        co_return;
    const QList<CdnProbeTargetBean> ordered = orderTargets(config->targets);
    if (ordered.isEmpty())
        co_return;

    const QList<CdnProbeSampleResult> samples = co_await probeTargets(ordered, trigger == QLatin1String("startup"));

    // Without a control the subjects' numbers cannot be told apart from the device's own connection.
    const bool controlProbed =
        std::any_of(samples.cbegin(), samples.cend(), [](const auto &sample) { return isControl(sample.targetRole); });
    if (!controlProbed) {
        LogUtils::log(QStringLiteral("CdnProbeService: batch dropped, control was never probed"));
        co_return;
    }
    if (epoch != _configEpoch)
        co_return;
    const QString version = appVersion();
    if (epoch != _configEpoch)
        co_return;

    ordered_json report = ordered_json::object();
    report["batchId"] = newBatchId().toStdString();
    report["trigger"] = trigger.toStdString();
    report["appType"] = 0;
    report["appVersion"] = version.toStdString();
    // With six targets and a deadline that ran out after four, the sizes are 6 and 4 and the batch
    // is marked incomplete.
    report["batchComplete"] = ordered.size() == samples.size();
    ordered_json list = ordered_json::array();
    for (const CdnProbeSampleResult &sample : samples)
        list.push_back(sample.toJson());
    report["samples"] = std::move(list);
    // A failed report is not repeated: the samples are stale by the next occasion anyway.
    co_await _repository.reportBatch(std::move(report));
}

QCoro::Task<std::optional<CdnProbeConfigBean>> CdnProbeService::loadConfig() {
    const qint64 epoch = _configEpoch;
    std::optional<CdnProbeConfigBean> fetched = co_await _repository.fetchConfig();
    // Checked before the cache is touched; the empty result makes runBatch stop at its first gate.
    if (epoch != _configEpoch)
        co_return std::nullopt;
    UserData &prefs = UserData::instance();
    if (fetched) {
        if (cachedVersion(prefs.getStringValue(PrefKeys::cdnProbeConfigJson)) != fetched->configVersion)
            co_await prefs.setStringValue(PrefKeys::cdnProbeConfigJson,
                                          QString::fromStdString(fetched->toJson().dump()));
        co_return fetched;
    }
    // Without a fetched configuration the last cached one is used.
    co_return CdnProbeConfigBean::tryParseText(prefs.getStringValue(PrefKeys::cdnProbeConfigJson));
}

QCoro::Task<bool> CdnProbeService::consumeDailyQuota(qint64 dailyCap) {
    if (dailyCap <= 0)
        co_return false;
    UserData &prefs = UserData::instance();
    const QString today = todayText();
    // A count stored under another date is taken as 0, which is how the quota starts afresh each
    // day. With a cap of 3, a stored 2 passes and becomes 3, and the next batch that day is
    // refused.
    const qint64 count =
        prefs.getStringValue(PrefKeys::cdnProbeCountDate) == today ? prefs.getIntValue(PrefKeys::cdnProbeCount, 0) : 0;
    if (count >= dailyCap)
        co_return false;
    co_await prefs.setStringValue(PrefKeys::cdnProbeCountDate, today);
    co_await prefs.setIntValue(PrefKeys::cdnProbeCount, count + 1);
    co_return true;
}

QList<CdnProbeTargetBean> CdnProbeService::orderTargets(const QList<CdnProbeTargetBean> &targets) {
    QList<CdnProbeTargetBean> ordered;
    const auto control =
        std::find_if(targets.cbegin(), targets.cend(), [](const auto &target) { return isControl(target.role); });
    // Only the first control is used, and it goes first so that a deadline cutting the batch short
    // costs subjects rather than the control. Targets that are neither control nor subject are
    // dropped.
    if (control != targets.cend())
        ordered << *control;
    QList<CdnProbeTargetBean> subjects;
    for (const CdnProbeTargetBean &target : targets) {
        if (target.role == ProbeTargetRole::subject)
            subjects << target;
    }
    AppRandom::instance().shuffle(subjects);
    ordered << subjects;
    return ordered;
}

QCoro::Task<QList<CdnProbeSampleResult>> CdnProbeService::probeTargets(QList<CdnProbeTargetBean> ordered,
                                                                       bool handshake) {
    const AppClock &clock = AppClock::instance();
    const qint64 deadline = clock.monotonicMs() + kBatchDeadlineMs;
    QList<CdnProbeSampleResult> samples;
    // One after another: parallel probes would measure each other.
    for (const CdnProbeTargetBean &target : ordered) {
        const qint64 left = deadline - clock.monotonicMs();
        if (left <= 0)
            break;
        // The last probe gets only what remains: after 18000 ms it has 2000 ms, not 5000.
        const auto budget = std::chrono::milliseconds(std::min(kProbeBudgetMs, left));
        samples << co_await _prober.probe(target, handshake, budget);
    }
    co_return samples;
}

QString CdnProbeService::appVersion() {
    try {
        const PackageInfo info = PluginRegistry::global().get<IPackageInfo>().packageInfo();
        return info.version + QLatin1Char('+') + info.buildNumber;
    } catch (const std::exception &) {
        return QString();
    }
}

QString CdnProbeService::todayText() {
    const QDate today = AppClock::instance().now().toLocalTime().date();
    return QStringLiteral("%1-%2-%3").arg(today.year()).arg(today.month()).arg(today.day());
}

QString CdnProbeService::newBatchId() {
    QByteArray bytes = AppRandom::secureBytes(16);
    // The masks keep the random low bits and set the version and variant: 0xAB in byte 6 becomes
    // 0x4B, and 0xFF in byte 8 becomes 0xBF.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}
