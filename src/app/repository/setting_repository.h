#pragma once

#include "bean/setting_web_bean.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class HttpTransport;
class IPreferencesStore;

// An https base with neither path, query nor fragment, trailing slashes removed; none for a missing or empty
// value, and none with a log line for anything else.
std::optional<QString> normalizeProbeBaseUrl(const std::optional<QString> &value);

// Owns the API environment: the server's web addresses, whether an API override points at
// staging, keeping a scanned staging override only for the build that confirmed it, and
// ending an override by wiping what was learnt from the overridden environment.
class SettingRepository {
public:
    static const QString settingsPath; // "/api/podcast-management/flutter-setting/get"

    // The settings client starts on AppNet's base of this moment.
    SettingRepository();

    // Fetches the server's web addresses and caches them; true when the fetch succeeded and no
    // newer refresh or environment change intervened. Callers on the same API base share one
    // refresh; answers false after 60 s without stopping the refresh.
    QCoro::Task<bool> refreshAndCache();
    // One fetch; after a connection error, once more when AppNet has moved to another base meanwhile.
    QCoro::Task<std::optional<SettingWebBean>> querySettingWebUrlBean();

    // The ten settings keys, in their fixed order.
    static const QStringList &settingsKeys();
    static bool isStagingUrl(const QString &value);
    // Whether content links point at production: never under a staging override; otherwise always in a build
    // whose production base has the production host, else only under an override on the production host.
    static bool usesProductionContentUrls();
    // The stored "apiBaseUrl" holds a usable API base (ApiOverride::stored).
    static bool apiOverrideActive();
    static QSet<QString> configKeysToKeepOnReset(bool apiOverrideActive);

    // Forgets everything learnt from the overridden environment. Every removal takes effect in
    // memory and the new API base applies before this returns; the task completes once the
    // removals are on disk, with their results.
    static QCoro::Task<QList<bool>> endApiOverride();

    // Keeps a stored staging override only when its marker names this very build; otherwise
    // removes it together with the staging traces in the cached environment.
    static QCoro::Task<> prepareBuildApiEnvironment(IPreferencesStore &prefs, const QString &productionApiBase);
    // Records that a scanned staging override belongs to this build; false when the build cannot
    // be identified. Any other scan needs no marker and is confirmed.
    static QCoro::Task<bool> confirmScannedApiOverride(IPreferencesStore &prefs, QString url);

    // Forgets the refresh in flight; a refresh still running writes nothing more.
    static void resetForTests();

private:
    // The own client: AppNet's transport (so it follows the proxy), none of AppNet's headers,
    // interceptors or toasts, and its own base.
    struct Client {
        QString baseUrl;
        HttpTransport *transport = nullptr;
    };

    static QCoro::Task<bool> _runRefresh(SettingRepository self, qint64 myGeneration);
    QCoro::Task<bool> _refreshAndCache(qint64 myGeneration);
    QCoro::Task<std::optional<SettingWebBean>> _fetchOnce(QString base);

    static std::optional<QString> _apiHost(const QString &value);
    static bool _isProductionApi(const QString &url);
    static std::optional<QString> _stagingOverrideForBuild(const QString &url);
    static QCoro::Task<bool> _removeStagingApiCandidates(IPreferencesStore &prefs);

    Client _client;
};
