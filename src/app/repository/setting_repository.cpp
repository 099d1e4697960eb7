#include "setting_repository.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "interfaces/package_info.h"
#include "interfaces/preferences_store.h"
#include "plugin_registry.h"
#include "utils/log_utils.h"

#include <QUrl>

#include "json/json.h"

#include <vector>

using qy::ordered_json;

QCoro::Task<bool> SettingRepository::refreshAndCache() {
    LogUtils::network(QStringLiteral("SettingRepository.refreshAndCache failed: the settings fetch is not available"));
    co_return false;
}

const QStringList &SettingRepository::settingsKeys() {
    static const QStringList keys{PrefKeys::userAgreementUrl, PrefKeys::privacyPolicyUrl, PrefKeys::aboutUsUrl,
                                  PrefKeys::faqUrl,           PrefKeys::qrCodeUrl,        PrefKeys::shareAppUrl,
                                  PrefKeys::webAppUrl,        PrefKeys::shareBaseUrl,     PrefKeys::installGuideUrl,
                                  PrefKeys::cdnProbeBaseUrl};
    return keys;
}

std::optional<QString> SettingRepository::_apiHost(const QString &value) {
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QString host = url.host().toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

bool SettingRepository::isStagingUrl(const QString &value) {
    const auto host = _apiHost(value);
    if (!host || host->isEmpty())
        return false;
    const QString domain = QString::fromUtf8(BuildSettings::kStagingDomain);
    return *host == domain || host->endsWith(QLatin1Char('.') + domain);
}

bool SettingRepository::_isProductionApi(const QString &url) {
    const auto host = _apiHost(url);
    return host && *host == QString::fromUtf8(BuildSettings::kProductionApiHost);
}

bool SettingRepository::usesProductionContentUrls() {
    const QString override = UserData::instance().getStringValue(PrefKeys::apiBaseUrl);
    if (isStagingUrl(override))
        return false;
    if (_isProductionApi(QString::fromUtf8(BuildSettings::kProductionApiBase)))
        return true;
    return !override.isEmpty() && _isProductionApi(override);
}

bool SettingRepository::apiOverrideActive() {
    return !UserData::instance().getStringValue(PrefKeys::apiBaseUrl).isEmpty();
}

QSet<QString> SettingRepository::configKeysToKeepOnReset(bool apiOverrideActive) {
    if (apiOverrideActive)
        return {};
    QSet<QString> keys(settingsKeys().begin(), settingsKeys().end());
    keys.insert(PrefKeys::cdnBaseUrlConfigJson);
    return keys;
}

std::optional<QString> SettingRepository::_stagingOverrideForBuild(const QString &url) {
    try {
        const PackageInfo info = PluginRegistry::global().get<IPackageInfo>().packageInfo();
        const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        if (info.version.isEmpty() || info.buildNumber.isEmpty() || !info.updateTime.isValid() ||
            info.updateTime <= epoch)
            return std::nullopt;
        const ordered_json marker =
            ordered_json::array({info.version.toStdString(), info.buildNumber.toStdString(),
                                 info.updateTime.toUTC().toString(Qt::ISODateWithMs).toStdString(), url.toStdString()});
        return QString::fromStdString(marker.dump());
    } catch (const std::exception &e) {
        LogUtils::network(QStringLiteral("Staging override build could not be identified: ") +
                          QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

QCoro::Task<bool> SettingRepository::_removeStagingApiCandidates(IPreferencesStore &prefs) {
    const auto text = prefs.getString(PrefKeys::cdnBaseUrlConfigJson);
    if (!text)
        co_return true;
    const ordered_json config = ordered_json::parse(text->toStdString(), nullptr, false);
    if (config.is_discarded() || !config.is_object())
        co_return true;
    const auto hosts = config.find("apiHosts");
    if (hosts == config.end() || !hosts->is_array())
        co_return true;
    ordered_json kept = ordered_json::array();
    bool dropped = false;
    for (const auto &entry : *hosts) {
        if (entry.is_string() && isStagingUrl(QString::fromStdString(entry.get<std::string>())))
            dropped = true;
        else
            kept.push_back(entry);
    }
    if (!dropped)
        co_return true;
    if (kept.empty())
        co_return co_await prefs.remove(PrefKeys::cdnBaseUrlConfigJson);
    ordered_json shortened = config;
    shortened["apiHosts"] = kept;
    co_return co_await prefs.setString(PrefKeys::cdnBaseUrlConfigJson, QString::fromStdString(shortened.dump()));
}

QCoro::Task<> SettingRepository::prepareBuildApiEnvironment(IPreferencesStore &prefs,
                                                            const QString &productionApiBase) {
    if (!_isProductionApi(productionApiBase)) {
        if (prefs.contains(PrefKeys::intentionalStagingApiOverride))
            co_await prefs.remove(PrefKeys::intentionalStagingApiOverride);
        co_return;
    }
    const auto override = prefs.getString(PrefKeys::apiBaseUrl);
    const bool stagingOverride = override && isStagingUrl(*override);
    const auto marker = prefs.getString(PrefKeys::intentionalStagingApiOverride);
    if (stagingOverride && marker && marker == _stagingOverrideForBuild(*override))
        co_return;

    // All removals start together, then all are awaited.
    std::vector<QCoro::Task<bool>> removals;
    if (stagingOverride)
        removals.push_back(prefs.remove(PrefKeys::apiBaseUrl));
    if (prefs.contains(PrefKeys::intentionalStagingApiOverride))
        removals.push_back(prefs.remove(PrefKeys::intentionalStagingApiOverride));
    removals.push_back(_removeStagingApiCandidates(prefs));
    const auto lastApi = prefs.getString(PrefKeys::cdnBaseUrlLastSuccessApi);
    if (lastApi && isStagingUrl(*lastApi))
        removals.push_back(prefs.remove(PrefKeys::cdnBaseUrlLastSuccessApi));
    for (const QString &key : {PrefKeys::shareBaseUrl, PrefKeys::webAppUrl}) {
        const auto value = prefs.getString(key);
        if (value && isStagingUrl(*value))
            removals.push_back(prefs.remove(key));
    }
    for (auto &removal : removals)
        co_await std::move(removal);
}
