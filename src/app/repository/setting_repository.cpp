/*
 * Fetches the app settings from the current API base, stores their URLs in UserData, and decides
 * which stored API addresses may stay in use. refreshAndCache lets callers with the same base
 * share one detached refresh, kept in RefreshState. Each new refresh, endApiOverride and
 * resetForTests raise the generation there, and an older run stops before its next write.
 * confirmScannedApiOverride stores a marker that ties a staging override to the installed build;
 * prepareBuildApiEnvironment later keeps the override only if that marker still matches.
 */
#include "setting_repository.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "interfaces/package_info.h"
#include "interfaces/preferences_store.h"
#include "net/api_override.h"
#include "net/app_net.h"
#include "net/http_client_error.h"
#include "net/http_transport.h"
#include "plugin_registry.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/cdn_probe_service.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/shared_result.h"

#include <QUrl>

#include "json/json.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

using qy::ordered_json;
using namespace std::chrono_literals;

const QString SettingRepository::settingsPath = QStringLiteral("/api/podcast-management/flutter-setting/get");

namespace {
// The settings are a background chore: a host that does not answer quickly is given up on. The receive
// time-out also covers sending, since it counts any silence of the connection in either direction.
constexpr auto kClientTimeout = 5s;
// One whole request, however slowly its answer trickles in.
constexpr auto kFetchBound = 20s;
// The wait before querySettingWebUrlBean looks again at which base AppNet uses.
constexpr auto kSettingRetryPause = 3s;
// A whole refresh; its waiters get false after this, while the refresh itself goes on.
constexpr auto kRefreshBound = 60s;
constexpr int kLoggedProbeBaseLength = 80;

// Not an HttpClientError, so querySettingWebUrlBean handles it in its catch-all and does not
// retry.
class SettingsTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Carries a task's value or exception over to a shared outcome. Both parameters are taken by value
// because the coroutine runs detached and its frame must own them. The catch-all matters: an error
// that escaped here would leave the waiters without an answer.
template <typename T> QCoro::Task<> settleWith(SharedResult<T> outcome, QCoro::Task<T> task) {
    try {
        outcome.setValue(co_await std::move(task));
    } catch (...) {
        outcome.setError(std::current_exception());
    }
}

// The task's outcome, or SettingsTimeout once bound has passed; the task is left to finish on its own.
template <typename T> QCoro::Task<T> boundedBy(QCoro::Task<T> task, std::chrono::milliseconds bound) {
    SharedResult<T> outcome;
    // The timer and the task race to settle one outcome. A task that ends late still settles it a
    // second time, so the first result has to stand. With a bound of 20 s the message reads "no
    // answer within 20 s".
    AppClock::instance().singleShot(bound, outcome.lifetime(), [outcome, bound]() mutable {
        outcome.setError(std::make_exception_ptr(
            SettingsTimeout("no answer within " +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) + " s")));
    });
    startDetached(settleWith(outcome, std::move(task)));
    co_return co_await outcome.result();
}

// Shared by every instance: the refresh in flight, the base it was started for, and the refresh generation
// that lets a newer refresh or an ended override silence older ones.
struct RefreshState {
    // Empty when there is no refresh that a new caller could join.
    std::optional<SharedResult<bool>> inFlight;
    QString inFlightBase;
    // Only ever raised. A run keeps the number it started with and counts as superseded once the
    // two differ.
    qint64 generation = 0;
};

// The state has no lock, so everything that touches it has to run on the same thread.
RefreshState &refreshState() {
    static RefreshState state;
    return state;
}

// Only stops new callers from joining. The running refresh goes on and may still write unless the
// generation is raised as well.
void forgetInFlightRefresh() {
    auto &state = refreshState();
    state.inFlight.reset();
    state.inFlightBase.clear();
}

QCoro::Task<> forgetWhenSettled(SharedResult<bool> refresh) {
    co_await refresh.result();
    auto &state = refreshState();
    // The slot may belong to a newer refresh by now: if the base changed from A to B, the end of
    // A's refresh must not clear B's entry.
    if (state.inFlight && state.inFlight->sameAs(refresh))
        forgetInFlightRefresh();
}
} // namespace

// Returns the trimmed base without trailing slashes, or nothing. Blank input is dropped silently,
// while other unusable values are logged. The scheme has to be lower-case https, and a path, query
// or fragment rejects the value.
std::optional<QString> normalizeProbeBaseUrl(const std::optional<QString> &value) {
    const QString trimmed = value ? value->trimmed() : QString();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.startsWith(QLatin1String("https://"))) {
        // The slashes go first, because a single one left at the end would be parsed as a path and
        // reject the value.
        QString base = trimmed;
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        const QUrl url(base, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment())
            return base;
    }
    LogUtils::network(QStringLiteral("SettingRepository: ignore invalid cdnProbeBaseUrl: ") +
                      trimmed.left(kLoggedProbeBaseLength));
    return std::nullopt;
}

// The client only borrows AppNet's transport through a pointer. The base set here is replaced on
// each fetch.
SettingRepository::SettingRepository() : _client{AppNet::instance().baseUrl(), &AppNet::instance().transport()} {}

// An ordinary function, not a coroutine: the shared state is updated before it returns, so a
// second call right after it with the same base joins the first. A call with another base starts
// its own refresh and supersedes the earlier one.
QCoro::Task<bool> SettingRepository::refreshAndCache() {
    const QString base = AppNet::instance().baseUrl();
    auto &state = refreshState();
    if (state.inFlight && state.inFlightBase == base)
        return state.inFlight->result();

    const qint64 generation = ++state.generation;
    SharedResult<bool> refresh;
    // Filled in before the work starts, so that calls made while it runs find it.
    state.inFlight = refresh;
    state.inFlightBase = base;
    startDetached(forgetWhenSettled(refresh));
    // Settling the result also makes forgetWhenSettled empty the slot. The next call then starts a
    // new refresh, whose higher generation silences the slow one.
    AppClock::instance().singleShot(kRefreshBound, refresh.lifetime(),
                                    [refresh]() mutable { refresh.setValue(false); });
    // On a copy: the refresh may outlive this instance.
    startDetached(settleWith(refresh, _runRefresh(*this, generation)));
    return refresh.result();
}

// Keeps the copy in this coroutine's frame, so the object that _refreshAndCache runs on lives
// until it is done.
QCoro::Task<bool> SettingRepository::_runRefresh(SettingRepository self, qint64 myGeneration) {
    co_return co_await self._refreshAndCache(myGeneration);
}

// True means the run got through all fields without being superseded, even if some were empty and
// skipped. Errors are logged and become false, so waiters see no exception.
QCoro::Task<bool> SettingRepository::_refreshAndCache(qint64 myGeneration) {
    const auto superseded = [myGeneration] { return refreshState().generation != myGeneration; };
    std::exception_ptr error;
    try {
        const std::optional<SettingWebBean> bean = co_await querySettingWebUrlBean();
        // The fetch may have taken long enough for a newer refresh to start or the override to
        // end, so the generation is checked before anything is stored.
        if (!bean || superseded())
            co_return false;
        // In the fixed key order; an empty value keeps what is stored.
        const std::pair<QString, const std::optional<QString> *> fields[] = {
            {PrefKeys::userAgreementUrl, &bean->userAgreementUrl},
            {PrefKeys::privacyPolicyUrl, &bean->privacyPolicyUrl},
            {PrefKeys::aboutUsUrl, &bean->aboutUsUrl},
            {PrefKeys::faqUrl, &bean->faqUrl},
            {PrefKeys::qrCodeUrl, &bean->shareAppQrCodeUrl},
            {PrefKeys::shareAppUrl, &bean->shareAppUrl},
            {PrefKeys::webAppUrl, &bean->webAppUrl},
            {PrefKeys::shareBaseUrl, &bean->shareBaseUrl},
            {PrefKeys::installGuideUrl, &bean->installGuideUrl},
            {PrefKeys::cdnProbeBaseUrl, &bean->cdnProbeBaseUrl},
        };
        for (const auto &[key, field] : fields) {
            // The probe base is the one field checked for its form. A rejected value is skipped
            // like an empty one, and the stored value stays.
            const std::optional<QString> value =
                key == PrefKeys::cdnProbeBaseUrl ? normalizeProbeBaseUrl(*field) : *field;
            if (!value || value->isEmpty())
                continue;
            // Checked again for each field, because the write before it suspended. If the override
            // ends during the third write, the fields after it are left alone; values already
            // written are not rolled back here.
            if (superseded())
                co_return false;
            co_await UserData::instance().setStringValue(key, *value);
        }
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    LogUtils::network(QStringLiteral("SettingRepository.refreshAndCache failed: ") + LogUtils::errorText(error));
    co_return false;
}

// Makes at most two requests. The second is sent only if the first ended in a connection error and
// AppNet has another base after the pause. Failures are logged and give null.
QCoro::Task<std::optional<SettingWebBean>> SettingRepository::querySettingWebUrlBean() {
    const QString base = AppNet::instance().baseUrl();
    std::exception_ptr error;
    bool connectionError = false;
    try {
        co_return co_await _fetchOnce(base);
    } catch (const HttpClientError &e) {
        error = std::current_exception();
        connectionError = e.isConnectionError();
    } catch (...) {
        error = std::current_exception();
    }
    // Done outside the handlers, since co_await is not allowed inside a catch block.
    if (connectionError) {
        co_await AppClock::instance().delay(kSettingRetryPause);
        // AppNet may have moved on to another candidate meanwhile: that one gets a try.
        const QString current = AppNet::instance().baseUrl();
        // With the base unchanged no second request is made, and the first error is logged below.
        if (current != base) {
            std::exception_ptr retryError;
            try {
                co_return co_await _fetchOnce(current);
            } catch (...) {
                retryError = std::current_exception();
            }
            debugPrint(QStringLiteral("SettingRepository.querySettingWebUrlBean retry failed: ") +
                       LogUtils::errorText(retryError));
            co_return std::nullopt;
        }
    }
    debugPrint(QStringLiteral("SettingRepository.querySettingWebUrlBean failed: ") + LogUtils::errorText(error));
    co_return std::nullopt;
}

// Throws for a time-out, a transport error or a status outside 200 to 299; querySettingWebUrlBean
// turns these into null.
QCoro::Task<std::optional<SettingWebBean>> SettingRepository::_fetchOnce(QString base) {
    _client.baseUrl = std::move(base);
    TransportRequest request;
    request.method = QByteArrayLiteral("GET");
    request.url = QUrl(AppNet::_composeRequestUrl(_client.baseUrl, settingsPath));
    request.connectTimeout = kClientTimeout;
    request.receiveTimeout = kClientTimeout;
    request.maxBodyBytes = BuildSettings::kMaxApiBodyBytes;
    const TransportResponse response = co_await boundedBy(_client.transport->fetch(std::move(request)), kFetchBound);
    if (response.statusCode < 200 || response.statusCode > 299)
        throw HttpClientError(HttpClientError::Kind::badResponse,
                              QStringLiteral("HTTP status %1").arg(response.statusCode));
    // A JSON answer, or a text that holds one.
    const NetResult body = co_await AppNet::decodeObjectAnswer(response);
    // An answer that is not an object counts as no settings, so the refresh stores nothing and
    // ends as false.
    if (!body.body().is_object())
        co_return std::nullopt;
    co_return SettingWebBean::fromJson(body.body());
}

// Ends the API override: forgets what was learned under it, removes the stored keys and applies
// the base anew. The result holds one answer per key in the order of the key list, or is empty
// when there is no store.
QCoro::Task<QList<bool>> SettingRepository::endApiOverride() {
    // Raised before the removals, so a refresh still running cannot go on to the next field and
    // put a removed key back.
    ++refreshState().generation;
    forgetInFlightRefresh();

    CdnBaseUrlResolver::instance().forgetRemoteEnvironment();
    CdnProbeService::instance().discardInFlightConfig();
    AppNet::instance().forgetReportedApiBase();

    // A copy, because settingsKeys returns a shared constant list and more keys are added here.
    QStringList keys = settingsKeys();
    keys << CdnBaseUrlResolver::persistedEnvironmentKeys();
    keys << PrefKeys::cdnProbeConfigJson << PrefKeys::intentionalStagingApiOverride << PrefKeys::apiBaseUrl;
    // Each removal is seen in memory as soon as it starts; only the disk writes are awaited below, after the
    // next request's base is already set.
    std::vector<QCoro::Task<bool>> removals;
    IPreferencesStore *store = UserData::store();
    for (const QString &key : keys) {
        if (store)
            removals.push_back(store->remove(key));
    }
    // Nothing is awaited between starting the removals and this call, so no other coroutine can
    // resume in between and see the keys gone but the old base still set.
    AppNet::instance().applyApiBase();

    QList<bool> results;
    for (auto &removal : removals)
        results << co_await std::move(removal);
    co_return results;
}

// Clearing the slot alone would let a run left from an earlier test keep writing; the raised
// generation stops it at its next check.
void SettingRepository::resetForTests() {
    ++refreshState().generation;
    forgetInFlightRefresh();
}

// Has to match the fields written in _refreshAndCache. A key added only there would survive
// endApiOverride and would be missing from configKeysToKeepOnReset.
const QStringList &SettingRepository::settingsKeys() {
    static const QStringList keys{PrefKeys::userAgreementUrl, PrefKeys::privacyPolicyUrl, PrefKeys::aboutUsUrl,
                                  PrefKeys::faqUrl,           PrefKeys::qrCodeUrl,        PrefKeys::shareAppUrl,
                                  PrefKeys::webAppUrl,        PrefKeys::shareBaseUrl,     PrefKeys::installGuideUrl,
                                  PrefKeys::cdnProbeBaseUrl};
    return keys;
}

// Gives null for an invalid URL and an empty string for a valid one without a host. Lower-casing
// and dropping a final dot make "API.X.Y." and "api.x.y" compare equal.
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
    // The dot before the domain keeps lookalikes out: for domain "x.y", "a.x.y" matches but "ax.y"
    // does not.
    return *host == domain || host->endsWith(QLatin1Char('.') + domain);
}

// Compares the whole host, so a subdomain does not count. Scheme, port and path play no part.
bool SettingRepository::_isProductionApi(const QString &url) {
    const auto host = _apiHost(url);
    return host && *host == QString::fromUtf8(BuildSettings::kProductionApiHost);
}

// The order decides: a staging override gives false even on a production build. Otherwise a
// production build gives true whatever the override is, and another build gives true only when its
// override points at the production host.
bool SettingRepository::usesProductionContentUrls() {
    const QString override = ApiOverride::stored();
    if (isStagingUrl(override))
        return false;
    if (_isProductionApi(QString::fromUtf8(BuildSettings::kProductionApiBase)))
        return true;
    return !override.isEmpty() && _isProductionApi(override);
}

bool SettingRepository::apiOverrideActive() {
    return !ApiOverride::stored().isEmpty();
}

// With an override active nothing is kept, so settings fetched under it do not outlast the reset.
// Otherwise the settings keys and the CDN base URL config stay.
QSet<QString> SettingRepository::configKeysToKeepOnReset(bool apiOverrideActive) {
    if (apiOverrideActive)
        return {};
    // Both calls return the same static list, so the two iterators belong together.
    QSet<QString> keys(settingsKeys().begin(), settingsKeys().end());
    keys.insert(PrefKeys::cdnBaseUrlConfigJson);
    return keys;
}

// Builds the text that ties a staging URL to one installed build. A change of version, build
// number, update time or URL gives another text, so an app update ends an earlier confirmation.
// Null means the build could not be identified.
std::optional<QString> SettingRepository::_stagingOverrideForBuild(const QString &url) {
    try {
        const PackageInfo info = PluginRegistry::global().get<IPackageInfo>().packageInfo();
        const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        if (info.version.isEmpty() || info.buildNumber.isEmpty() || !info.updateTime.isValid() ||
            info.updateTime <= epoch)
            return std::nullopt;
        // The time is written in UTC so that a change of the device's time zone does not alter the
        // marker.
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

// Drops the staging entries from the stored "apiHosts" list. True also covers the cases with
// nothing to do: no config, unreadable JSON, no such list or no staging entry. Otherwise the
// result is the store's own answer.
QCoro::Task<bool> SettingRepository::_removeStagingApiCandidates(IPreferencesStore &prefs) {
    const auto text = prefs.getString(PrefKeys::cdnBaseUrlConfigJson);
    if (!text)
        co_return true;
    // The false argument makes malformed text come back as a discarded value instead of an
    // exception.
    const ordered_json config = ordered_json::parse(text->toStdString(), nullptr, false);
    if (config.is_discarded() || !config.is_object())
        co_return true;
    const auto hosts = config.find("apiHosts");
    if (hosts == config.end() || !hosts->is_array())
        co_return true;
    ordered_json kept = ordered_json::array();
    bool dropped = false;
    for (const auto &entry : *hosts) {
        // Entries that are not strings cannot be judged and are kept.
        if (entry.is_string() && isStagingUrl(QString::fromStdString(entry.get<std::string>())))
            dropped = true;
        else
            kept.push_back(entry);
    }
    if (!dropped)
        co_return true;
    // With no host left the whole config goes, its other keys included, rather than staying with
    // an empty list.
    if (kept.empty())
        co_return co_await prefs.remove(PrefKeys::cdnBaseUrlConfigJson);
    ordered_json shortened = config;
    shortened["apiHosts"] = kept;
    co_return co_await prefs.setString(PrefKeys::cdnBaseUrlConfigJson, QString::fromStdString(shortened.dump()));
}

// Clears staging addresses out of a production build's preferences unless the user confirmed the
// override for this very build. On another build only a leftover marker is removed. prefs is held
// by reference across the awaits, so it must outlive the task.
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
    // The test for a present marker is needed: a missing one would equal the null of an
    // unidentifiable build, and the override would stay.
    if (stagingOverride && marker && marker == _stagingOverrideForBuild(*override))
        co_return;

    // All removals start together, then all are awaited.
    std::vector<QCoro::Task<bool>> removals;
    if (stagingOverride)
        removals.push_back(prefs.remove(PrefKeys::apiBaseUrl));
    // Reached only when the marker does not vouch for the current override, so it is removed even
    // if there is no staging override.
    if (prefs.contains(PrefKeys::intentionalStagingApiOverride))
        removals.push_back(prefs.remove(PrefKeys::intentionalStagingApiOverride));
    removals.push_back(_removeStagingApiCandidates(prefs));
    const auto lastApi = prefs.getString(PrefKeys::cdnBaseUrlLastSuccessApi);
    if (lastApi && isStagingUrl(*lastApi))
        removals.push_back(prefs.remove(PrefKeys::cdnBaseUrlLastSuccessApi));
    // Only staging values are removed; any other stored address stays.
    for (const QString &key : {PrefKeys::shareBaseUrl, PrefKeys::webAppUrl}) {
        const auto value = prefs.getString(key);
        if (value && isStagingUrl(*value))
            removals.push_back(prefs.remove(key));
    }
    for (auto &removal : removals)
        co_await std::move(removal);
}

// Tells whether a scanned URL may be used as the override. A staging URL on a production build
// needs its marker stored first, because prepareBuildApiEnvironment would otherwise remove the
// override.
QCoro::Task<bool> SettingRepository::confirmScannedApiOverride(IPreferencesStore &prefs, QString url) {
    const bool staging = _isProductionApi(QString::fromUtf8(BuildSettings::kProductionApiBase)) && isStagingUrl(url);
    std::exception_ptr error;
    try {
        if (staging) {
            const std::optional<QString> marker = _stagingOverrideForBuild(url);
            if (!marker)
                co_return false;
            co_return co_await prefs.setString(PrefKeys::intentionalStagingApiOverride, *marker);
        }
        // No confirmation is needed for this URL, so a marker from an earlier staging override is
        // dropped.
        if (prefs.contains(PrefKeys::intentionalStagingApiOverride))
            co_await prefs.remove(PrefKeys::intentionalStagingApiOverride);
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    LogUtils::network(QStringLiteral("Staging override confirmation could not be saved: ") +
                      LogUtils::errorText(error));
    // A staging override without its saved marker is refused. Any other URL goes ahead, since a
    // marker left behind only counts for a staging override with the same URL.
    co_return !staging;
}
