#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class IPreferencesStore;

// Owns the API environment: the server's web addresses, whether an API override points at
// staging, and keeping a scanned staging override only for the build that confirmed it.
// The settings fetch is a stand-in until the settings endpoint is wired: it fetches nothing
// and reports failure.
class SettingRepository {
public:
    SettingRepository() = default;

    // Fetches the server's web addresses and caches them; true when that succeeded.
    QCoro::Task<bool> refreshAndCache();

    // The ten settings keys, in their fixed order.
    static const QStringList &settingsKeys();
    static bool isStagingUrl(const QString &value);
    // Whether content links point at production: never under a staging override; otherwise always in a build
    // whose production base has the production host, else only under an override on the production host.
    static bool usesProductionContentUrls();
    // The stored "apiBaseUrl" is non-empty.
    static bool apiOverrideActive();
    static QSet<QString> configKeysToKeepOnReset(bool apiOverrideActive);

    // Keeps a stored staging override only when its marker names this very build; otherwise
    // removes it together with the staging traces in the cached environment.
    static QCoro::Task<> prepareBuildApiEnvironment(IPreferencesStore &prefs, const QString &productionApiBase);

private:
    static std::optional<QString> _apiHost(const QString &value);
    static bool _isProductionApi(const QString &url);
    static std::optional<QString> _stagingOverrideForBuild(const QString &url);
    static QCoro::Task<bool> _removeStagingApiCandidates(IPreferencesStore &prefs);
};
