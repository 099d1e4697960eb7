#pragma once

#include "bean/cdn_baseurl_candidates_bean.h"
#include "constant/cdn_base_url_type.h"
#include "repository/cdn_baseurl_repository.h"
#include "utils/shared_result.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// A media URL rewritten onto a chosen base, with the epochs it was chosen in, so that a late report about it
// can be told apart. Without a rewrite only url is set (the full URL given, possibly null).
struct CdnResolvedUrl {
    std::optional<QString> url;
    std::optional<CdnBaseUrlType> baseUrlType;
    std::optional<QString> base;
    std::optional<qint64> envEpoch;
    std::optional<qint64> netEpoch;
};

// The resolver's constants.
class CdnFailoverPolicy {
public:
    // The defaults below.
    CdnFailoverPolicy() : CdnFailoverPolicy(0.7) {}
    // Throws std::invalid_argument unless 0 < successRatio <= 1 and probesPerCandidate > 0.
    explicit CdnFailoverPolicy(double successRatio, int probesPerCandidate = 7);

    int probesPerCandidate;
    double successRatio;
    std::chrono::milliseconds verdictFreshness{std::chrono::hours(6)};
    int consecutiveFailureLimit = 3;
    std::chrono::milliseconds staleRefreshMinInterval{std::chrono::seconds(60)};
    int judgeConcurrency = 4;
    std::chrono::milliseconds probeTimeout{std::chrono::seconds(8)};
    std::chrono::milliseconds leadValidity{std::chrono::hours(24)};
    std::chrono::milliseconds leadRecheckInterval{std::chrono::minutes(30)};

    // The smallest success count whose share of probesPerCandidate reaches successRatio (5 of 7 for 0.7).
    int requiredSuccesses() const;
};

// Key/value text storage of what the resolver persists.
class CdnBaseUrlStore {
public:
    virtual ~CdnBaseUrlStore() = default;
    // Null when absent. Throws when the storage cannot be read.
    virtual std::optional<QString> read(const QString &key) = 0;
    // Completes with false when the value could not be persisted; the task throws when there is no storage.
    virtual QCoro::Task<bool> write(const QString &key, const QString &value) = 0;
};

// One judging probe of a candidate URL: whether the host answered HTTP in time.
class CdnCandidateProber {
public:
    virtual ~CdnCandidateProber() = default;
    virtual QCoro::Task<bool> probe(const QString &url) = 0;
};

// Decides which base every CDN and API request uses: rewrites media URLs onto the selected candidate base,
// chooses the API base, remembers what worked, and refreshes the candidate configuration in single-flight
// passes. One instance for the process; everything runs on the UI thread, and no operation throws to callers.
class CdnBaseUrlResolver {
public:
    static CdnBaseUrlResolver &instance();

    const CdnFailoverPolicy &policy() const { return _policy; }

    // Display code calls this with the full URL only and falls back to that URL when the result is null.
    std::optional<QString> resolve(const std::optional<QString> &fullUrl, std::optional<qint64> baseUrlType = {},
                                   const std::optional<QString> &url = {});
    // With a relative url (even an empty one): the type's base joined with it. Otherwise a full URL that starts
    // with a candidate at a "/", "?", "#" or end boundary is moved onto the chosen base of that candidate's type.
    // Kept to string work: it runs for every picture and media URL shown.
    CdnResolvedUrl resolveDetailed(std::optional<qint64> baseUrlType, const std::optional<QString> &fullUrl,
                                   const std::optional<QString> &url, const QSet<QString> &excludeBases = {});

    // The API base to use now; the first API candidate when none is usable.
    std::optional<QString> selectedApiBase();
    // Whether some current API candidate has the host key of url.
    bool isApiCandidate(const QString &url) const;

    // The outcome of using a resolved URL. Results of another environment are ignored, failures also when
    // seen on another network.
    void report(const CdnResolvedUrl &resolved, bool ok);
    // Records base as the type's last success when it is one of the type's candidates.
    void reportSuccess(CdnBaseUrlType type, const QString &base);
    // Drops base as the type's lead at once; the third failure in a row forces its host out until judged again.
    void reportFailure(CdnBaseUrlType type, const QString &base);
    // After a successful request on a newly used API base.
    void reportApiSuccess(const QString &base);
    // After a connection error on a resolver-chosen API base while online: the host is out at once.
    void reportApiFailure(const QString &base);
    // signature identifies the current network; only a change of it matters.
    void onNetworkChanged(const QString &signature);
    // Probes url up to 7 times, each under an 8-second time-out; usable after 5 successes.
    QCoro::Task<bool> judgeCandidate(QString url);

    // Loads the cached configuration and the stored last successes; no network.
    QCoro::Task<> bootstrapFromCache();
    // Fetches the configuration, falls back to the cache, persists a new version; completes with the config.
    QCoro::Task<std::optional<CdnBaseUrlCandidatesBean>> loadConfig();
    // Single flight: a call during a pass shares that run and asks for exactly one more pass.
    QCoro::Task<> refresh();
    // Without a configuration, starts a refresh without waiting for it and completes at once with true.
    QCoro::Task<bool> refreshIfNoConfig();
    // A new server environment: nothing learnt from the old one is used, and late results of it are dropped.
    // The stored keys stay; the caller removes persistedEnvironmentKeys().
    void forgetRemoteEnvironment();
    // "cdn_baseurl_config_json" and the seven media last-success keys in type order (not the API key).
    static QStringList persistedEnvironmentKeys();

    // The loaded configuration; null until one is loaded.
    const std::optional<CdnBaseUrlCandidatesBean> &config() const { return _config; }
    std::optional<QString> apiLastSuccess() const { return _apiLastSuccess; }
    qint64 envEpoch() const { return _envEpoch; }
    qint64 netEpoch() const { return _netEpoch; }
    bool isRefreshing() const { return _refreshInFlight.has_value(); }

    // The type's configured candidates, or only its built-in default while no configuration is loaded.
    QStringList candidatesFor(CdnBaseUrlType type) const;
    // The order selection walks: the lead (or, without a configuration, the stored last success) first.
    QStringList effectiveCandidates(CdnBaseUrlType type) const;
    QStringList apiCandidates() const;
    // The base of the type's valid last success, if any.
    std::optional<QString> lead(CdnBaseUrlType type) const;

    // scheme://host[:port], lower case, the port only when it is not the scheme's default; a URL without a
    // scheme is read as https. Null when no host can be found.
    static std::optional<QString> hostKey(const QString &url);

    // A resolver as after start-up, for tests; late results of earlier work are dropped by the epochs.
    static void resetForTests();
    // Null restores the real prober.
    static void setProberForTests(std::unique_ptr<CdnCandidateProber> prober);

private:
    struct HostVerdict {
        bool usable = false;
        qint64 decidedAtMs = 0; // forced verdicts are dated at the Unix epoch, so they are expired at once
        bool forced = false;
    };
    struct LastSuccess {
        QString base;
        std::optional<qint64> atMs;
        std::optional<QStringList> list; // the type's candidates when the success was recorded
    };
    // One distinct candidate string and the types (bit per index) that list it.
    struct MatchEntry {
        QString candidate;
        quint32 types = 0;
    };
    // A candidate matches a URL only when both have the same scheme and authority, so matching looks at one
    // bucket, whose entries are kept longest first.
    struct AuthorityBucket {
        size_t hash = 0;
        QString authority;
        std::vector<MatchEntry> entries;
    };
    // Reads the clock once per operation, and only when a time rule is actually met.
    class LazyNow {
    public:
        qint64 operator()();

    private:
        std::optional<qint64> _ms;
    };
    // One host of a judge pass: the URL probed for it and the sides its result is recorded for.
    struct JudgeWork {
        QString key;
        QString url;
        bool media = false;
        bool api = false;
    };
    struct Choice {
        std::optional<QString> base;
        bool refreshNow = false;
        bool refreshUnlessRecent = false;
    };

    CdnBaseUrlResolver();
    void _resetState();

    void _installConfig(std::optional<CdnBaseUrlCandidatesBean> config);
    void _adoptApiHostsIfMissing(CdnBaseUrlCandidatesBean &fetched) const;
    // position: where the lead stands in the type's candidate list.
    const LastSuccess *_leadOf(CdnBaseUrlType type, LazyNow &now, qsizetype *position = nullptr) const;
    bool _leadRecheckDue(CdnBaseUrlType type, qsizetype leadPosition, LazyNow &now) const;
    template <typename Visit>
    void _visitEffective(CdnBaseUrlType type, const LastSuccess *lead, qsizetype leadPosition, Visit &&visit) const;
    std::optional<QString> _chooseBase(CdnBaseUrlType type, const QSet<QString> &excludeBases, LazyNow &now);
    void _noteVerdict(const QString &key, LazyNow &now, bool &usable, Choice &choice) const;
    void _applyRefreshTriggers(const Choice &choice, LazyNow &now);
    bool _isExpired(const HostVerdict &verdict, LazyNow &now) const;
    std::optional<QString> _cachedHostKey(const QString &url) const;
    // The host key of a candidate visited by _visitEffective (precomputed for configured ones); null for none.
    const QString *_candidateKey(CdnBaseUrlType type, const QString &candidate, qsizetype index) const;
    void _forceUnusable(const QString &key);

    void _startRefresh();
    void _startRefreshUnlessRecent(LazyNow &now);
    QCoro::Task<> _runRefreshPasses(SharedResult<> completion);
    bool _isCurrentRefresh(const SharedResult<> &run) const {
        return _refreshInFlight && _refreshInFlight->sameAs(run);
    }
    QCoro::Task<> _judgeAll();
    QCoro::Task<> _judgeWorker(const std::vector<JudgeWork> &work, size_t &position);
    QCoro::Task<> _judgeEntry(const JudgeWork &entry);
    QCoro::Task<bool> _probeOnce(const QString &url);
    void _dropOutrankedLeads();
    void _dropLastSuccess(CdnBaseUrlType type);

    std::optional<QString> _readCachedConfigJson();
    static std::optional<CdnBaseUrlCandidatesBean> _parseConfigText(const QString &text);
    void _loadLastSuccessBases();
    void _loadCdnLastSuccesses();
    void _loadCdnLastSuccess(CdnBaseUrlType type);
    void _loadApiLastSuccess();
    static std::optional<LastSuccess> _decodeLastSuccess(const std::optional<QString> &stored);
    static QString _encodeLastSuccess(const LastSuccess &success);
    static QString _lastSuccessKey(CdnBaseUrlType type);
    void _writeDetached(const QString &key, const QString &value);
    QCoro::Task<> _writeSwallowing(QString key, QString value);

    const CdnFailoverPolicy _policy;
    std::unique_ptr<CdnBaseUrlStore> _store;
    CdnBaseUrlRepository _repository;
    std::unique_ptr<CdnCandidateProber> _prober;

    std::optional<CdnBaseUrlCandidatesBean> _config;
    std::optional<QString> _apiLastSuccess;
    std::array<std::optional<LastSuccess>, CdnBaseUrlType::count> _lastSuccesses;
    QHash<QString, HostVerdict> _verdicts;
    QHash<QString, int> _consecutiveFailures;
    QHash<QString, int> _forcedMarks;
    QHash<QString, qint64> _judgedAt;
    qint64 _netEpoch = 0;
    qint64 _envEpoch = 0;
    std::optional<QString> _networkSignature;
    std::optional<SharedResult<>> _refreshInFlight;
    bool _rerunRequested = false;
    std::optional<qint64> _lastRefreshStartedAt;

    // Derived from _config by _installConfig, so resolution does no list building.
    std::array<QStringList, CdnBaseUrlType::count> _candidatesByType;
    std::array<QStringList, CdnBaseUrlType::count> _candidateKeysByType; // parallel; a null text for no key
    std::vector<AuthorityBucket> _matchIndex;
    std::vector<MatchEntry> _unbucketed;       // candidates without "://", tried against every URL
    mutable QHash<QString, QString> _hostKeys; // a null text for no key
};
