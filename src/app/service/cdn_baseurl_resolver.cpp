/*
 * Picks which of several interchangeable hosts a media or API URL is served from, and learns from
 * use which hosts work. Selection walks a type's candidates in order, with a recently working base
 * (the lead) moved to the front, and takes the first one not judged unusable. Reports from callers
 * count failures and remember successes, while refresh passes load the configuration, then the
 * stored successes, then probe hosts and replace their verdicts. Verdicts, failure counts and
 * judging times are kept per host key, leads per type. Two epochs, one for the server environment
 * and one for the network, mark results that waited too long to count.
 */
#include "cdn_baseurl_resolver.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "interfaces/preferences_store.h"
#include "service/cdn_probe_prober_io.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"
#include "utils/shared_result.h"

#include <QCoroSignal>
#include <QObject>
#include <QUrl>

#include "json/json.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

using qy::ordered_json;

namespace {
const QString kUnknownError = QStringLiteral("unknown error");

// API entries share the verdict, failure and mark tables with media entries. The prefix keeps them
// apart, so one host can be out for API calls and still serve media.
QString apiKeyOf(const QString &hostKey) {
    return QStringLiteral("api|") + hostKey;
}

bool isBoundary(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#');
}

// The length of the scheme and authority: up to the first "/", "?" or "#" after "://"; -1 without "://".
// A candidate that is a prefix of a URL at a boundary always has the URL's scheme and authority.
qsizetype authorityLength(QStringView url) {
    const qsizetype size = url.size();
    qsizetype i = 0;
    while (i + 2 < size && !(url[i] == u':' && url[i + 1] == u'/' && url[i + 2] == u'/'))
        ++i;
    if (i + 2 >= size)
        return -1;
    for (i += 3; i < size; ++i) {
        if (isBoundary(url[i]))
            return i;
    }
    return size;
}

// base and path with exactly one "/" between them; one allocation.
QString joinPath(const QString &base, QStringView path) {
    // A path that is empty or starts with "?" gets the slash as well.
    const bool slash = !path.startsWith(u'/');
    // The buffer starts uninitialized, so its size must be exactly what the two copies and the
    // optional slash write.
    QString joined(base.size() + (slash ? 1 : 0) + path.size(), Qt::Uninitialized);
    QChar *out = joined.data();
    out = std::copy(base.cbegin(), base.cend(), out);
    if (slash)
        *out++ = u'/';
    std::copy(path.cbegin(), path.cend(), out);
    return joined;
}

// Over the same preferences store as UserData, which must be open.
class SharedPreferencesCdnBaseUrlStore final : public CdnBaseUrlStore {
public:
    // A store that is not open throws right here at the call. In a write the same exception arises
    // inside the coroutine and reaches whoever awaits the task.
    std::optional<QString> read(const QString &key) override { return openStore().getString(key); }
    QCoro::Task<bool> write(const QString &key, const QString &value) override { return writeCopy(key, value); }

private:
    static IPreferencesStore &openStore() {
        if (IPreferencesStore *store = UserData::store())
            return *store;
        throw std::runtime_error("the preferences store is not open");
    }
    // Takes its strings by value so that they live in the coroutine frame. References could dangle
    // once the write suspends and the caller moves on.
    static QCoro::Task<bool> writeCopy(QString key, QString value) {
        co_return co_await openStore().setString(key, value);
    }
};
// One probe racing its outer time-out: whichever settles the race first decides; a later answer is ignored.
QCoro::Task<> runProbe(SharedResult<bool> race, QCoro::Task<bool> probe) {
    bool usable = false;
    try {
        usable = co_await std::move(probe);
    } catch (...) {
        // An error is a failed attempt like any other.
    }
    // Also reached after an exception, with usable still false, so a failing probe settles the
    // race at once instead of leaving it to the time-out.
    race.setValue(usable);
}

// The judging probe: does the host answer HTTP within the budget? Any status counts, a 404 too; DNS, connection,
// TLS failures and time-outs do not.
class DefaultCdnCandidateProber final : public CdnCandidateProber {
public:
    QCoro::Task<bool> probe(const QString &url) override {
        CdnProbeTargetBean target;
        target.url = url;
        // One byte is enough to see the host answer.
        target.expectedBytes = 1;
        // The five seconds are the probe's own budget. The outer limit in _probeOnce comes from
        // the policy and applies to whatever prober is installed.
        const CdnProbeSampleResult sample = co_await CdnProbeProber().probe(target, false, std::chrono::seconds(5));
        co_return sample.httpStatus.has_value();
    }
};
} // namespace

CdnFailoverPolicy::CdnFailoverPolicy(double successRatio, int probesPerCandidate)
    : probesPerCandidate(probesPerCandidate), successRatio(successRatio) {
    // Written as a negated range check so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(successRatio > 0.0 && successRatio <= 1.0))
        throw std::invalid_argument("CdnFailoverPolicy: the success ratio must be above 0 and at most 1");
    if (probesPerCandidate <= 0)
        throw std::invalid_argument("CdnFailoverPolicy: at least one probe per candidate is needed");
}

int CdnFailoverPolicy::requiredSuccesses() const {
    // The tolerance keeps a ratio such as 5/7, whose product with 7 can come out a hair above 5, from asking
    // for one success more than it means.
    for (int successes = 1; successes < probesPerCandidate; ++successes) {
        if (double(successes) >= successRatio * probesPerCandidate - 1e-9)
            return successes;
    }
    return probesPerCandidate;
}

// Reads the clock at the first call and repeats that value afterwards. All age checks that share
// one LazyNow thus compare against the same instant, and a selection that has no age to check
// never reads the clock.
qint64 CdnBaseUrlResolver::LazyNow::operator()() {
    if (!_ms)
        _ms = AppClock::instance().nowMs();
    return *_ms;
}

CdnBaseUrlResolver &CdnBaseUrlResolver::instance() {
    // Never destroyed: detached refresh passes may still be running when the process ends.
    static CdnBaseUrlResolver *resolver = new CdnBaseUrlResolver();
    return *resolver;
}

CdnBaseUrlResolver::CdnBaseUrlResolver()
    : _store(std::make_unique<SharedPreferencesCdnBaseUrlStore>()),
      _prober(std::make_unique<DefaultCdnCandidateProber>()) {
    // Fills the lists from the built-in defaults, so URLs can be resolved before any configuration
    // has been loaded.
    _installConfig(std::nullopt);
}

// The store and the policy stay as they are; only the state and the prober are put back.
void CdnBaseUrlResolver::resetForTests() {
    instance()._resetState();
    instance()._prober = std::make_unique<DefaultCdnCandidateProber>();
}

void CdnBaseUrlResolver::_resetState() {
    // The epochs only move forward, so a fetch or report begun before the reset is dropped like any late one.
    ++_envEpoch;
    ++_netEpoch;
    _installConfig(std::nullopt);
    _apiLastSuccess.reset();
    _lastSuccesses = {};
    _verdicts.clear();
    _consecutiveFailures.clear();
    _forcedMarks.clear();
    _judgedAt.clear();
    _networkSignature.reset();
    // A pass still running no longer counts as the current one after this, so when it ends it
    // leaves a newer run's state alone.
    _refreshInFlight.reset();
    _rerunRequested = false;
    _lastRefreshStartedAt.reset();
    _hostKeys.clear();
}

// ---- host keys ----

std::optional<QString> CdnBaseUrlResolver::hostKey(const QString &url) {
    // Text without a scheme often parses without a host, so it is tried again as an https URL.
    // Only when that yields no host either is there no key.
    QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        parsed = QUrl(QStringLiteral("https://") + url);
        if (!parsed.isValid() || parsed.host().isEmpty())
            return std::nullopt;
    }
    QString scheme = parsed.scheme().toLower();
    // A URL that starts with "//" has a host but no scheme, so it gets this far with an empty one.
    if (scheme.isEmpty())
        scheme = QStringLiteral("https");
    QString key = scheme + QStringLiteral("://") + parsed.host().toLower();
    // QUrl gives -1 when no port is written. Port 443 is dropped for https but kept for http, and
    // 80 the other way round, so a written default port and a missing one lead to the same key.
    const int port = parsed.port();
    const bool defaultPort =
        (scheme == QLatin1String("https") && port == 443) || (scheme == QLatin1String("http") && port == 80);
    if (port >= 0 && !defaultPort)
        key += QLatin1Char(':') + QString::number(port);
    return key;
}

// Remembers the key for each URL text. A text without a key is stored as a null string, so a
// failed parse is not repeated either. Inserting or clearing can move the table's entries, so
// pointers into it are good only until the next lookup of a new text.
std::optional<QString> CdnBaseUrlResolver::_cachedHostKey(const QString &url) const {
    auto found = _hostKeys.constFind(url);
    if (found == _hostKeys.constEnd()) {
        // Bases come from the configuration, so the table stays small; the bound only guards odd callers.
        if (_hostKeys.size() > 4096)
            _hostKeys.clear();
        found = _hostKeys.insert(url, hostKey(url).value_or(QString()));
    }
    return found->isNull() ? std::nullopt : std::optional<QString>(*found);
}

// ---- configuration and candidate lists ----

void CdnBaseUrlResolver::_installConfig(std::optional<CdnBaseUrlCandidatesBean> config) {
    // Rebuilds everything derived from the configuration: the candidate lists, their host keys and
    // the match tables. Verdicts, counts and last successes are left alone, because they are
    // checked against the new lists when they are used. Null means no configuration, and then each
    // type falls back to its built-in base.
    _config = std::move(config);
    _candidatesByType = {};
    _candidateKeysByType = {};
    if (_config) {
        // The first group of a type with candidates serves it; later groups of that type are ignored.
        for (const CdnBaseUrlCandidateGroup &group : _config->groups) {
            // A group without candidates does not claim its type. With an empty group, then one of
            // a and b, then one of c, all for the same type, the list is a and b.
            const int index = group.baseUrlType.index();
            if (index != CdnBaseUrlType::unknown && _candidatesByType[index].isEmpty())
                _candidatesByType[index] = group.candidates;
        }
    } else {
        for (const CdnBaseUrlType type : CdnBaseUrlType::mediaTypes()) {
            if (!type.defaultBase().isEmpty())
                _candidatesByType[type.index()] = QStringList{type.defaultBase()};
        }
    }

    // One entry per distinct candidate text, with a bit for each type that lists it. A base listed
    // by the types with index 1 and 3 gets the mask 2 + 8 = 10, and resolveDetailed uses the mask
    // to find every type that a matched URL may belong to.
    std::vector<MatchEntry> entries;
    for (const CdnBaseUrlType type : CdnBaseUrlType::mediaTypes()) {
        QStringList &keys = _candidateKeysByType[type.index()];
        for (const QString &candidate : _candidatesByType[type.index()]) {
            // A key is added even when it is null, so that keys and candidates keep the same
            // positions. The lead, judging and selection code reads both lists with one index.
            keys << hostKey(candidate).value_or(QString());
            auto same = std::find_if(entries.begin(), entries.end(),
                                     [&](const MatchEntry &entry) { return entry.candidate == candidate; });
            if (same == entries.end())
                same = entries.insert(entries.end(), MatchEntry{candidate, 0});
            same->types |= 1u << type.index();
        }
    }
    _matchIndex.clear();
    _unbucketed.clear();
    for (MatchEntry &entry : entries) {
        const qsizetype length = authorityLength(entry.candidate);
        if (length < 0) {
            _unbucketed.push_back(std::move(entry));
            continue;
        }
        // This view points into the entry's own text. The bucket therefore copies the authority,
        // and the entry is moved only after the view has served its purpose.
        const QStringView authority = QStringView(entry.candidate).left(length);
        auto bucket = std::find_if(_matchIndex.begin(), _matchIndex.end(),
                                   [&](const AuthorityBucket &b) { return b.authority == authority; });
        if (bucket == _matchIndex.end())
            bucket = _matchIndex.insert(_matchIndex.end(), AuthorityBucket{qHash(authority), authority.toString(), {}});
        bucket->entries.push_back(std::move(entry));
    }
    // Longest first, so the first candidate that matches is the longest match.
    const auto longerFirst = [](const MatchEntry &a, const MatchEntry &b) {
        return a.candidate.size() > b.candidate.size();
    };
    // The order among equal lengths does not matter for matching: two different texts of the same
    // length cannot both be a prefix of one URL.
    for (AuthorityBucket &bucket : _matchIndex)
        std::stable_sort(bucket.entries.begin(), bucket.entries.end(), longerFirst);
    std::stable_sort(_unbucketed.begin(), _unbucketed.end(), longerFirst);
}

QStringList CdnBaseUrlResolver::candidatesFor(CdnBaseUrlType type) const {
    return _candidatesByType[type.index()];
}

// Returns the type's last success if it may still go ahead of the list order, and its place in the
// list through position. It needs a configuration, a complete entry, an unchanged candidate list
// and an age within leadValidity. The pointer refers to the stored entry, so it must not be used
// after that entry is dropped or replaced.
const CdnBaseUrlResolver::LastSuccess *CdnBaseUrlResolver::_leadOf(CdnBaseUrlType type, LazyNow &now,
                                                                   qsizetype *position) const {
    if (!_config || type == CdnBaseUrlType::unknown)
        return nullptr;
    const std::optional<LastSuccess> &entry = _lastSuccesses[type.index()];
    // Entries read from the plain stored form have neither time nor list. They still supply a base
    // while there is no configuration, but they do not lead.
    if (!entry || !entry->atMs || !entry->list)
        return nullptr;
    const QStringList &configured = _candidatesByType[type.index()];
    // A list the server has since changed (even only reordered) no longer vouches for the base.
    if (*entry->list != configured)
        return nullptr;
    const qsizetype found = configured.indexOf(entry->base);
    if (found < 0)
        return nullptr;
    // A negative age means the clock has been set back since the success, so the age cannot be
    // trusted and the lead is refused. An age equal to the limit still counts.
    const qint64 age = now() - *entry->atMs;
    if (age < 0 || age > _policy.leadValidity.count())
        return nullptr;
    if (position)
        *position = found;
    return &*entry;
}

std::optional<QString> CdnBaseUrlResolver::lead(CdnBaseUrlType type) const {
    LazyNow now;
    if (const LastSuccess *found = _leadOf(type, now))
        return found->base;
    return std::nullopt;
}

// Tells whether a candidate listed before the lead is due for another look: it was never judged,
// its judgement is at least leadRecheckInterval old, or the clock went back. A lead in first place
// has nothing before it, so the answer is no. Candidates without a host key are passed over, as
// they cannot be judged.
bool CdnBaseUrlResolver::_leadRecheckDue(CdnBaseUrlType type, qsizetype leadPosition, LazyNow &now) const {
    const QStringList &keys = _candidateKeysByType[type.index()];
    for (qsizetype i = 0; i < leadPosition; ++i) {
        const QString &key = keys.at(i);
        if (key.isNull())
            continue;
        const auto judged = _judgedAt.constFind(key);
        if (judged == _judgedAt.constEnd())
            return true;
        const qint64 age = now() - *judged;
        if (age < 0 || age >= _policy.leadRecheckInterval.count())
            return true;
    }
    return false;
}

// Returns null when the candidate has no host key. For index -1 the pointer goes into the memo
// table and is good only until the next insertion, so callers use it before looking up anything
// else.
const QString *CdnBaseUrlResolver::_candidateKey(CdnBaseUrlType type, const QString &candidate, qsizetype index) const {
    if (index < 0) {
        // Only a stored base outside the list gets here; the memo keeps it to one parse.
        _cachedHostKey(candidate);
        const auto found = _hostKeys.constFind(candidate);
        return found->isNull() ? nullptr : &*found;
    }
    const QString &key = _candidateKeysByType[type.index()].at(index);
    return key.isNull() ? nullptr : &key;
}

// Visits the type's effective candidates in order without building a list. visit(candidate, index) gets the
// index in the type's candidate list (-1 for a base from outside it) and returns true to stop.
template <typename Visit>
void CdnBaseUrlResolver::_visitEffective(CdnBaseUrlType type, const LastSuccess *lead, qsizetype leadPosition,
                                         Visit &&visit) const {
    // Without a configuration the stored base goes first whatever its age, followed by the
    // built-in base if that is a different one. This is the one case where a base from outside the
    // candidate list is visited.
    if (!_config) {
        const QString &fallback = type.defaultBase();
        const std::optional<LastSuccess> &stored = _lastSuccesses[type.index()];
        if (stored && !stored->base.isEmpty()) {
            if (visit(stored->base, qsizetype(-1)))
                return;
            // Index 0 fits because, without a configuration, _installConfig makes the built-in
            // base the only entry of the list.
            if (!fallback.isEmpty() && fallback != stored->base)
                visit(fallback, qsizetype(0));
            return;
        }
        if (!fallback.isEmpty())
            visit(fallback, qsizetype(0));
        return;
    }
    const QStringList &configured = _candidatesByType[type.index()];
    // A lead further down is moved to the front and the others keep their order: for a, b, c with
    // lead b the visit order is b, a, c. A lead at position 0 needs no special walk, since the
    // plain order already starts with it.
    if (lead && leadPosition > 0) {
        if (visit(lead->base, leadPosition))
            return;
        for (qsizetype i = 0; i < configured.size(); ++i) {
            if (configured.at(i) != lead->base && visit(configured.at(i), i))
                return;
        }
        return;
    }
    for (qsizetype i = 0; i < configured.size(); ++i) {
        if (visit(configured.at(i), i))
            return;
    }
}

QStringList CdnBaseUrlResolver::effectiveCandidates(CdnBaseUrlType type) const {
    QStringList list;
    if (type == CdnBaseUrlType::unknown)
        return list;
    qsizetype leadPosition = -1;
    LazyNow now;
    const LastSuccess *lead = _leadOf(type, now, &leadPosition);
    // The visitor never asks to stop, so the list holds the whole order that _chooseBase would
    // walk.
    _visitEffective(type, lead, leadPosition, [&](const QString &candidate, qsizetype) {
        list << candidate;
        return false;
    });
    return list;
}

// Hosts named by the configuration replace everything else. Otherwise the last API base that
// worked comes first and the build's production base second, listed once if both are the same
// text.
QStringList CdnBaseUrlResolver::apiCandidates() const {
    if (_config && !_config->apiHosts.isEmpty())
        return _config->apiHosts;
    // The remembered API base counts only while the configuration names no API hosts.
    QStringList list;
    if (_apiLastSuccess && !_apiLastSuccess->isEmpty())
        list << *_apiLastSuccess;
    const QString production = QString::fromUtf8(BuildSettings::kProductionApiBase);
    if (!production.isEmpty() && (list.isEmpty() || list.constFirst() != production))
        list << production;
    return list;
}

// ---- selection ----

bool CdnBaseUrlResolver::_isExpired(const HostVerdict &verdict, LazyNow &now) const {
    // A verdict from the future, which a clock set back can produce, counts as expired rather than
    // staying fresh for an unknown time.
    const qint64 age = now() - verdict.decidedAtMs;
    return age < 0 || age > _policy.verdictFreshness.count();
}

// Adds what one host's verdict says to the running choice. Without a verdict usable keeps the
// caller's value, which is true, so an unjudged host is taken as working. The refresh flags are
// only ever set here, so one expired verdict anywhere in the walk is enough to ask for a pass.
void CdnBaseUrlResolver::_noteVerdict(const QString &key, LazyNow &now, bool &usable, Choice &choice) const {
    const auto found = _verdicts.constFind(key);
    if (found == _verdicts.constEnd())
        return;
    // An expired verdict still counts as it says until a judge pass replaces it.
    usable = found->usable;
    if (_isExpired(*found, now)) {
        if (found->forced)
            choice.refreshNow = true;
        else
            choice.refreshUnlessRecent = true;
    }
}

void CdnBaseUrlResolver::_applyRefreshTriggers(const Choice &choice, LazyNow &now) {
    // A forced verdict asks for a refresh at once, so that the pass's judging lets a recovered host back in;
    // the judgement replaces the forced verdict, so this does not chain pass after pass.
    if (choice.refreshNow)
        _startRefresh();
    else if (choice.refreshUnlessRecent)
        _startRefreshUnlessRecent(now);
}

// Walks the type's effective order and takes the first base that is neither excluded nor judged
// unusable. With a, b, c where a is out, the answer is b. If all are out or excluded the answer is
// null, unlike selectedApiBase, which then falls back to its first host.
std::optional<QString> CdnBaseUrlResolver::_chooseBase(CdnBaseUrlType type, const QSet<QString> &excludeBases,
                                                       LazyNow &now) {
    if (type == CdnBaseUrlType::unknown)
        return std::nullopt;
    qsizetype leadPosition = -1;
    const LastSuccess *lead = _leadOf(type, now, &leadPosition);
    Choice choice;
    // Selection does not wait for the recheck: the lead is still used now, and the pass may drop
    // it for later calls.
    if (lead && _leadRecheckDue(type, leadPosition, now))
        choice.refreshUnlessRecent = true;
    // Without verdicts nothing can be expired or unusable: the first candidate left is the answer.
    const bool noVerdicts = _verdicts.isEmpty();
    _visitEffective(type, lead, leadPosition, [&](const QString &candidate, qsizetype index) {
        // An excluded base is skipped before its verdict is read, so it cannot ask for a refresh
        // either.
        if (!excludeBases.isEmpty() && excludeBases.contains(candidate))
            return false;
        if (noVerdicts) {
            choice.base = candidate;
            return true;
        }
        bool usable = true;
        if (const QString *key = _candidateKey(type, candidate, index))
            _noteVerdict(*key, now, usable, choice);
        if (!choice.base && usable)
            choice.base = candidate;
        // The walk goes on after a base is found, because an expired verdict further down must
        // still be able to start a refresh.
        return false;
    });
    // Last, so a refresh that finishes at once cannot change the lists under the walk.
    _applyRefreshTriggers(choice, now);
    return choice.base;
}

std::optional<QString> CdnBaseUrlResolver::resolve(const std::optional<QString> &fullUrl,
                                                   std::optional<qint64> baseUrlType,
                                                   const std::optional<QString> &url) {
    return resolveDetailed(baseUrlType, fullUrl, url).url;
}

CdnResolvedUrl CdnBaseUrlResolver::resolveDetailed(std::optional<qint64> baseUrlType,
                                                   const std::optional<QString> &fullUrl,
                                                   const std::optional<QString> &url,
                                                   const QSet<QString> &excludeBases) {
    CdnResolvedUrl result;
    // Every early return below hands back the full URL unchanged and leaves type and base unset.
    // report() ignores such a result, so a URL that was not rewritten never affects a host.
    result.url = fullUrl;
    LazyNow now;

    if (url) {
        // A relative URL decides alone: the full URL is not matched even when the type has no base.
        const CdnBaseUrlType type = CdnBaseUrlType::fromOrdinal(baseUrlType);
        if (type == CdnBaseUrlType::unknown)
            return result;
        std::optional<QString> base = _chooseBase(type, excludeBases, now);
        if (!base)
            return result;
        result.url = joinPath(*base, *url);
        result.baseUrlType = type;
        result.base = std::move(base);
        // The epochs record when the choice was made, so that report() can tell whether the
        // environment or the network has changed since.
        result.envEpoch = _envEpoch;
        result.netEpoch = _netEpoch;
        return result;
    }

    if (!fullUrl || fullUrl->isEmpty())
        return result;
    const QString &full = *fullUrl;
    quint32 matchedTypes = 0;
    qsizetype matchedLength = 0;
    const auto matchIn = [&](const std::vector<MatchEntry> &entries) {
        for (const MatchEntry &entry : entries) {
            const qsizetype length = entry.candidate.size();
            if (length > full.size() || !full.startsWith(entry.candidate))
                continue;
            if (length == full.size() || isBoundary(full.at(length))) {
                matchedTypes = entry.types;
                matchedLength = length;
                return;
            }
        }
    };
    // Only the bucket with the URL's own authority can hold a match, so the other candidates are
    // not compared at all. The hash is a quick first test, and the text comparison decides.
    if (const qsizetype length = authorityLength(full); length >= 0) {
        const QStringView authority = QStringView(full).left(length);
        const size_t hash = qHash(authority);
        for (const AuthorityBucket &bucket : _matchIndex) {
            if (bucket.hash == hash && bucket.authority == authority) {
                matchIn(bucket.entries);
                break;
            }
        }
    }
    if (!_unbucketed.empty()) {
        // Odd bases without "://" compete on length with the bucket's match.
        const quint32 bucketTypes = matchedTypes;
        const qsizetype bucketLength = matchedLength;
        matchIn(_unbucketed);
        // The unbucketed search may have overwritten the bucket's match. It is put back unless the
        // new one is longer, so a tie goes to the bucket.
        if (bucketLength >= matchedLength && bucketTypes) {
            matchedTypes = bucketTypes;
            matchedLength = bucketLength;
        }
    }
    if (!matchedTypes)
        return result;

    // Types sharing the matched candidate must agree on one base, or the URL stays as it is.
    // Every matched type chooses (choosing may start a refresh) before the answer is decided.
    std::optional<QString> chosen;
    CdnBaseUrlType firstType;
    bool agreed = true;
    for (const CdnBaseUrlType type : CdnBaseUrlType::mediaTypes()) {
        if (!(matchedTypes & (1u << type.index())))
            continue;
        std::optional<QString> base = _chooseBase(type, excludeBases, now);
        if (!base) {
            // Once one type has no base, agreed stays false and no later type can supply the
            // answer. The loop still runs on, for the refreshes that choosing may start.
            agreed = false;
        } else if (!chosen && agreed) {
            chosen = std::move(base);
            firstType = type;
        } else if (chosen && *base != *chosen) {
            // If one type chooses b and another c for the same matched text, nothing in the URL
            // tells which type it belongs to.
            agreed = false;
        }
    }
    if (!agreed || !chosen)
        return result;
    result.url = joinPath(*chosen, QStringView(full).mid(matchedLength));
    // Only the first matched type is recorded, so a later report of success sets the lead for that
    // type and not for the others sharing the candidate.
    result.baseUrlType = firstType;
    result.base = std::move(chosen);
    result.envEpoch = _envEpoch;
    result.netEpoch = _netEpoch;
    return result;
}

// Walks every API host, even after one is found, so that each expired verdict can ask for a
// refresh. Verdicts are looked up under the API key, so media failures on the same host do not
// count here.
std::optional<QString> CdnBaseUrlResolver::selectedApiBase() {
    const QStringList candidates = apiCandidates();
    if (candidates.isEmpty())
        return std::nullopt;
    LazyNow now;
    Choice choice;
    for (const QString &candidate : candidates) {
        bool usable = true;
        if (const std::optional<QString> key = _cachedHostKey(candidate))
            _noteVerdict(apiKeyOf(*key), now, usable, choice);
        if (!choice.base && usable)
            choice.base = candidate;
    }
    _applyRefreshTriggers(choice, now);
    // With every host out, the first one is still better than no base at all.
    return choice.base ? choice.base : candidates.constFirst();
}

bool CdnBaseUrlResolver::isApiCandidate(const QString &url) const {
    // Compares host keys, so path, letter case of the host and a written default port make no
    // difference. A candidate without a key equals nothing.
    const std::optional<QString> key = _cachedHostKey(url);
    if (!key)
        return false;
    for (const QString &candidate : apiCandidates()) {
        if (_cachedHostKey(candidate) == key)
            return true;
    }
    return false;
}

// ---- reports ----

void CdnBaseUrlResolver::report(const CdnResolvedUrl &resolved, bool ok) {
    if (!resolved.baseUrlType || !resolved.base)
        return;
    // This applies to successes as well as failures: a base chosen in the environment left behind
    // must not be remembered for the present one.
    if (resolved.envEpoch && *resolved.envEpoch != _envEpoch)
        return;
    if (!ok) {
        // A failure seen on another network says nothing about this one.
        if (resolved.netEpoch && *resolved.netEpoch != _netEpoch)
            return;
        reportFailure(*resolved.baseUrlType, *resolved.base);
        return;
    }
    // A success is taken even if the network has changed since the choice. Only a failure is tied
    // to the network it was seen on.
    reportSuccess(*resolved.baseUrlType, *resolved.base);
}

// Failures are counted per host and not per type, so several types using one host add up. With a
// limit of 3, two failures only raise the count and the third puts the host out and sets the count
// back to 0. Any success in between starts the count again.
void CdnBaseUrlResolver::reportFailure(CdnBaseUrlType type, const QString &base) {
    const std::optional<QString> key = _cachedHostKey(base);
    if (!key)
        return;
    LazyNow now;
    // The lead goes at the first failure: it only leads while it keeps working.
    if (const LastSuccess *lead = _leadOf(type, now); lead && lead->base == base)
        _dropLastSuccess(type);
    const int failures = _consecutiveFailures.value(*key) + 1;
    if (failures < _policy.consecutiveFailureLimit)
        _consecutiveFailures.insert(*key, failures);
    else
        _forceUnusable(*key);
}

// Clears the host's failure count and makes the base the type's last success. The host's verdict
// is not touched, unlike in reportApiSuccess, so a host that is out stays out until something else
// replaces or removes the verdict.
void CdnBaseUrlResolver::reportSuccess(CdnBaseUrlType type, const QString &base) {
    if (const std::optional<QString> key = _cachedHostKey(base))
        _consecutiveFailures.insert(*key, 0);
    if (type == CdnBaseUrlType::unknown)
        return;
    // A base that the type no longer offers is not remembered. The second test lets through a
    // stored base from outside the list, which is offered while there is no configuration.
    const QStringList &candidates = _candidatesByType[type.index()];
    if (!candidates.contains(base) && !effectiveCandidates(type).contains(base))
        return;
    // The list is saved with the base so that _leadOf can later notice that the candidates have
    // changed.
    LastSuccess success{base, AppClock::instance().nowMs(), candidates};
    // The text is encoded before the next line moves the value away.
    _writeDetached(_lastSuccessKey(type), _encodeLastSuccess(success));
    _lastSuccesses[type.index()] = std::move(success);
}

// A working API call is proof enough to remove the verdict, so the host can be selected again at
// once without waiting for a pass. The base is also stored, to be offered while no configuration
// names API hosts.
void CdnBaseUrlResolver::reportApiSuccess(const QString &base) {
    if (const std::optional<QString> key = _cachedHostKey(base)) {
        const QString apiKey = apiKeyOf(*key);
        _consecutiveFailures.insert(apiKey, 0);
        _verdicts.remove(apiKey);
    }
    _apiLastSuccess = base;
    _writeDetached(PrefKeys::cdnBaseUrlLastSuccessApi, base);
}

// One reported failure puts an API host out; there is no count up to a limit as for media hosts.
void CdnBaseUrlResolver::reportApiFailure(const QString &base) {
    if (const std::optional<QString> key = _cachedHostKey(base))
        _forceUnusable(apiKeyOf(*key));
}

void CdnBaseUrlResolver::_forceUnusable(const QString &key) {
    // The decision time 0 makes the verdict count as expired as soon as the clock reads more than
    // verdictFreshness. The next selection that meets it therefore asks for a refresh straight
    // away, while the host stays unusable until it is judged.
    _verdicts.insert(key, HostVerdict{false, 0, true});
    // The mark only counts up. _judgeEntry compares it before and after its probes to see whether
    // the host was forced out in between.
    _forcedMarks[key] += 1;
    _consecutiveFailures.insert(key, 0);
}

// The first signature is only remembered, as there is nothing to compare it with. A different one
// raises the epoch, which voids probes under way and failure reports for earlier choices. Unusable
// verdicts go because the new network may reach those hosts, while usable ones stay. No refresh is
// started here.
void CdnBaseUrlResolver::onNetworkChanged(const QString &signature) {
    const std::optional<QString> previous = _networkSignature;
    _networkSignature = signature;
    if (!previous || *previous == signature)
        return;
    ++_netEpoch;
    _consecutiveFailures.clear();
    _verdicts.removeIf([](const QHash<QString, HostVerdict>::iterator it) { return !it->usable; });
    // Without judging times, every host listed before a lead is due for a new look.
    _judgedAt.clear();
}

// ---- refresh ----

QCoro::Task<> CdnBaseUrlResolver::refresh() {
    // A call during a run joins it and asks for one more pass. The pass under way may have read
    // its data before this call, so the caller waits until a pass that began later has ended too.
    if (_refreshInFlight) {
        _rerunRequested = true;
        const SharedResult<> running = *_refreshInFlight; // named: see SingleFlight::run
        co_await running.result();
        co_return;
    }
    // Kept here: passes that finish without waiting forget the run before this line resumes.
    const SharedResult<> run;
    // Stored before the passes start, because they begin running inside the call below and compare
    // themselves with this value.
    _refreshInFlight = run;
    startDetached(_runRefreshPasses(run));
    co_await run.result();
}

// The form for callers that do not wait. During a run it only asks for another pass.
void CdnBaseUrlResolver::_startRefresh() {
    if (_refreshInFlight) {
        _rerunRequested = true;
        return;
    }
    startDetached(refresh());
}

// Keeps selections that keep meeting the same expired verdict from starting pass after pass. The
// age is measured from the start of the last pass, and a clock set back does not block a new one.
void CdnBaseUrlResolver::_startRefreshUnlessRecent(LazyNow &now) {
    if (_lastRefreshStartedAt) {
        const qint64 age = now() - *_lastRefreshStartedAt;
        if (age >= 0 && age < _policy.staleRefreshMinInterval.count())
            return;
    }
    _startRefresh();
}

QCoro::Task<> CdnBaseUrlResolver::_runRefreshPasses(SharedResult<> completion) {
    do {
        // Cleared before the work begins, so that only a request made during this pass leads to
        // another.
        _rerunRequested = false;
        _lastRefreshStartedAt = AppClock::instance().nowMs();
        try {
            // The order matters: judging walks the candidate lists that the configuration sets up
            // and the leads that the stored successes provide. An exception ends this pass only,
            // and the loop and the completion below still run.
            co_await loadConfig();
            _loadLastSuccessBases();
            co_await _judgeAll();
        } catch (const std::exception &e) {
            LogUtils::network(QStringLiteral("CdnBaseUrlResolver.refresh swallowed: ") + LogUtils::errorText(e));
        } catch (...) {
            LogUtils::network(QStringLiteral("CdnBaseUrlResolver.refresh swallowed: ") + kUnknownError);
        }
    } while (_rerunRequested && _isCurrentRefresh(completion));
    // A reset for tests may have started a new run meanwhile; that run owns the state now.
    if (_isCurrentRefresh(completion)) {
        _refreshInFlight.reset();
        _rerunRequested = false;
    }
    // Set even when another run has taken over, or those waiting for this run would wait forever.
    completion.setValue();
}

// The result tells whether a refresh was asked for, not whether it has finished or found a
// configuration.
QCoro::Task<bool> CdnBaseUrlResolver::refreshIfNoConfig() {
    if (_config)
        co_return false;
    startDetached(refresh());
    co_return true;
}

// ---- judging ----

void CdnBaseUrlResolver::setProberForTests(std::unique_ptr<CdnCandidateProber> prober) {
    // Passing null brings the default prober back.
    instance()._prober = prober ? std::move(prober) : std::make_unique<DefaultCdnCandidateProber>();
}

QCoro::Task<bool> CdnBaseUrlResolver::_probeOnce(const QString &url) {
    SharedResult<bool> race;
    // A prober that never answers must not hold the judgement: the outer time-out decides then.
    AppClock::instance().singleShot(_policy.probeTimeout, race.lifetime(), [race]() mutable { race.setValue(false); });
    startDetached(runProbe(race, _prober->probe(url)));
    co_return co_await race.result();
}

// Probes one after the other. With 7 attempts and 5 successes needed, three failures at the start
// end it: 0 successes plus 4 attempts left cannot reach 5. The URL is taken by value because it is
// used again after each wait.
QCoro::Task<bool> CdnBaseUrlResolver::judgeCandidate(QString url) {
    const int needed = _policy.requiredSuccesses();
    const int attempts = _policy.probesPerCandidate;
    int made = 0;
    int succeeded = 0;
    // Stops as soon as the answer is certain: 5 successes, or too few attempts left to reach them.
    while (made < attempts && succeeded < needed && succeeded + (attempts - made) >= needed) {
        ++made;
        if (co_await _probeOnce(url))
            ++succeeded;
    }
    co_return succeeded >= needed;
}

// Collects the hosts worth probing, probes them with a limited number of workers, then drops leads
// that a better host has outranked. A host used for both media and API calls is probed once, and
// the answer serves both. Media hosts that have no verdict and stand before no lead are left out,
// since selection takes them as usable anyway.
QCoro::Task<> CdnBaseUrlResolver::_judgeAll() {
    std::vector<JudgeWork> work;
    QHash<QString, size_t> collected;
    // Returns the host's entry, new or existing. The reference points into the vector and is good
    // only until the next call, which may reallocate, so the callers set their flag at once.
    const auto collect = [&](const QString &key, const QString &url) -> JudgeWork & {
        const auto found = collected.constFind(key);
        if (found != collected.constEnd())
            return work[*found];
        collected.insert(key, work.size());
        work.push_back(JudgeWork{key, url});
        return work.back();
    };

    LazyNow now;
    for (const CdnBaseUrlType type : CdnBaseUrlType::mediaTypes()) {
        const QStringList &candidates = _candidatesByType[type.index()];
        const QStringList &keys = _candidateKeysByType[type.index()];
        qsizetype leadPosition = -1;
        _leadOf(type, now, &leadPosition);
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            const QString &key = keys.at(i);
            if (key.isNull())
                continue;
            const auto verdict = _verdicts.constFind(key);
            bool wanted = false;
            if (verdict != _verdicts.constEnd() && _isExpired(*verdict, now)) {
                wanted = true;
            } else if (i < leadPosition) {
                // Hosts above the lead are looked at again now and then, so a recovered better host wins back.
                const auto judged = _judgedAt.constFind(key);
                // The -1 stands for never judged, and like a negative age from a clock set back it
                // makes the host wanted.
                const qint64 age = judged == _judgedAt.constEnd() ? -1 : now() - *judged;
                wanted = !(judged != _judgedAt.constEnd() && age >= 0 && age < _policy.leadRecheckInterval.count());
            }
            if (wanted)
                collect(key, candidates.at(i)).media = true;
        }
        // Picks up a stored base that is visited but not part of the candidate list, and so was
        // missed by the loop above. Hosts already collected are skipped, and their media flag is
        // set by then.
        for (const QString &candidate : effectiveCandidates(type)) {
            const std::optional<QString> key = _cachedHostKey(candidate);
            if (!key || collected.contains(*key))
                continue;
            const auto verdict = _verdicts.constFind(*key);
            if (verdict != _verdicts.constEnd() && _isExpired(*verdict, now))
                collect(*key, candidate).media = true;
        }
    }
    // API hosts are judged in every pass, whatever their verdict says.
    for (const QString &candidate : apiCandidates()) {
        if (const std::optional<QString> key = _cachedHostKey(candidate))
            collect(*key, candidate).api = true;
    }

    size_t position = 0;
    std::vector<QCoro::Task<>> workers;
    // With work to do there is at least one worker, even if the policy gives zero or less, and
    // there are never more workers than hosts.
    const size_t count = std::min(work.size(), size_t(std::max(1, _policy.judgeConcurrency)));
    for (size_t i = 0; i < count; ++i)
        workers.push_back(_judgeWorker(work, position));
    // The workers have been running since they were created, so awaiting them in turn does not
    // make them run one by one. All must end before this returns, because they hold references to
    // work and position in this frame.
    for (QCoro::Task<> &worker : workers)
        co_await std::move(worker);

    // Must come after the workers, since it decides by the verdicts they have just written.
    _dropOutrankedLeads();
}

QCoro::Task<> CdnBaseUrlResolver::_judgeWorker(const std::vector<JudgeWork> &work, size_t &position) {
    // The position is shared by all workers and advanced before each await, so no entry is judged twice.
    while (position < work.size())
        co_await _judgeEntry(work[position++]);
}

QCoro::Task<> CdnBaseUrlResolver::_judgeEntry(const JudgeWork &entry) {
    const QString apiKey = apiKeyOf(entry.key);
    // The marks and the epoch are noted before the wait and compared after it, to find out what
    // happened while the probes ran.
    const int mediaMarks = _forcedMarks.value(entry.key);
    const int apiMarks = _forcedMarks.value(apiKey);
    const qint64 netEpoch = _netEpoch;
    const bool usable = co_await judgeCandidate(entry.url);
    // Measured on another network: says nothing about this one.
    if (netEpoch != _netEpoch)
        co_return;
    const qint64 at = AppClock::instance().nowMs();
    // The time is recorded even if the verdict is discarded below, so that a recheck of this host
    // is not due again straight away. API and media marks are compared separately, and one can be
    // discarded while the other is stored.
    _judgedAt.insert(entry.key, at);
    // A host forced out while it was probed stays out: the failures are newer than the probe.
    if (entry.media && _forcedMarks.value(entry.key) == mediaMarks)
        _verdicts.insert(entry.key, HostVerdict{usable, at, false});
    if (entry.api && _forcedMarks.value(apiKey) == apiMarks)
        _verdicts.insert(apiKey, HostVerdict{usable, at, false});
}

// Drops a lead when a candidate listed before it has a fresh usable verdict. With a, b and lead b,
// a judgement that a answers again means the next selection takes a. A missing or expired verdict
// is not enough, since it shows nothing about the present.
void CdnBaseUrlResolver::_dropOutrankedLeads() {
    LazyNow now;
    for (const CdnBaseUrlType type : CdnBaseUrlType::mediaTypes()) {
        qsizetype leadPosition = -1;
        if (!_leadOf(type, now, &leadPosition))
            continue;
        const QStringList &keys = _candidateKeysByType[type.index()];
        for (qsizetype i = 0; i < leadPosition; ++i) {
            if (keys.at(i).isNull())
                continue;
            const auto verdict = _verdicts.constFind(keys.at(i));
            if (verdict != _verdicts.constEnd() && verdict->usable && !_isExpired(*verdict, now)) {
                // Selection goes back to list order, where the host that answers again comes first.
                _dropLastSuccess(type);
                break;
            }
        }
    }
}

void CdnBaseUrlResolver::_dropLastSuccess(CdnBaseUrlType type) {
    std::optional<LastSuccess> &entry = _lastSuccesses[type.index()];
    if (!entry)
        return;
    entry.reset();
    // The stored copy is overwritten too, or the next pass could load the dropped base back into
    // memory.
    _writeDetached(_lastSuccessKey(type), QStringLiteral(""));
}

// Fetches the configuration, installs it and stores it, or falls back to the stored copy when the
// fetch yields nothing. In each case it returns what is in use at the end, which may be the
// earlier configuration or none.
QCoro::Task<std::optional<CdnBaseUrlCandidatesBean>> CdnBaseUrlResolver::loadConfig() {
    // QCoro's return_value moves from an lvalue operand, so co_return _config would empty the member.
    const auto configCopy = [this] { return std::optional<CdnBaseUrlCandidatesBean>(_config); };
    const qint64 epoch = _envEpoch;
    std::optional<CdnBaseUrlCandidatesBean> fetched = co_await _repository.fetchCandidates();
    // Fetched from a server environment that has been left since.
    if (epoch != _envEpoch)
        co_return configCopy();

    if (fetched) {
        // Must come before the installation, because it reads the API hosts of the configuration
        // about to be replaced.
        _adoptApiHostsIfMissing(*fetched);
        // The next line moves the fetched value away, and this copy is still needed for comparing
        // and storing.
        const CdnBaseUrlCandidatesBean installed = *fetched;
        _installConfig(std::move(fetched));
        try {
            const std::optional<QString> cachedText = _readCachedConfigJson();
            const std::optional<CdnBaseUrlCandidatesBean> cached =
                cachedText ? _parseConfigText(*cachedText) : std::nullopt;
            // The text is written only if the stored copy is missing, cannot be parsed or has
            // another version, which saves a write on most passes where nothing changed.
            if (epoch == _envEpoch && !(cached && cached->configVersion == installed.configVersion)) {
                const QString text = QString::fromStdString(installed.toJson().dump());
                // A write that reports false is turned into an exception so that it is logged like
                // any other failure. The installed configuration stays in use, and only the stored
                // copy is behind.
                if (!co_await _store->write(PrefKeys::cdnBaseUrlConfigJson, text))
                    throw std::runtime_error("the preferences store did not persist the configuration");
            }
        } catch (const std::exception &e) {
            LogUtils::network(QStringLiteral("CdnBaseUrlResolver.loadConfig cache persist swallowed: ") +
                              LogUtils::errorText(e));
        } catch (...) {
            LogUtils::network(QStringLiteral("CdnBaseUrlResolver.loadConfig cache persist swallowed: ") +
                              kUnknownError);
        }
        co_return configCopy();
    }

    // Nothing usable from the server: the cached copy, if valid, stands in.
    try {
        if (const std::optional<QString> cachedText = _readCachedConfigJson()) {
            if (std::optional<CdnBaseUrlCandidatesBean> cached = _parseConfigText(*cachedText)) {
                _adoptApiHostsIfMissing(*cached);
                _installConfig(std::move(cached));
            }
        }
    } catch (...) {
    }
    co_return configCopy();
}

void CdnBaseUrlResolver::_adoptApiHostsIfMissing(CdnBaseUrlCandidatesBean &fetched) const {
    // An answer without API hosts would otherwise send apiCandidates back to the remembered and
    // production bases, although the current configuration knows better ones.
    if (fetched.apiHosts.isEmpty() && _config && !_config->apiHosts.isEmpty())
        fetched.apiHosts = _config->apiHosts;
}

// Leaves a server environment: everything learned from it in memory goes, and the built-in bases
// return. The raised epoch makes a fetch under way and reports for earlier choices drop out. The
// network signature and epoch stay, as the network itself has not changed. Stored values are not
// removed here.
void CdnBaseUrlResolver::forgetRemoteEnvironment() {
    ++_envEpoch;
    _installConfig(std::nullopt);
    _apiLastSuccess.reset();
    _lastSuccesses = {};
    _verdicts.clear();
    _consecutiveFailures.clear();
    _judgedAt.clear();
}

QStringList CdnBaseUrlResolver::persistedEnvironmentKeys() {
    QStringList keys{PrefKeys::cdnBaseUrlConfigJson};
    // Built with the same function as the writes, so the keys listed here match the ones in use.
    for (const CdnBaseUrlType type : CdnBaseUrlType::mediaTypes())
        keys << _lastSuccessKey(type);
    return keys;
}

// ---- persistence ----

QCoro::Task<> CdnBaseUrlResolver::bootstrapFromCache() {
    // Restores the stored state without network access or probes. There is no wait inside, so the
    // state is in place when the call returns. Each part has its own guard, and one that cannot be
    // read does not keep the others from loading.
    try {
        if (const std::optional<QString> cachedText = _readCachedConfigJson()) {
            if (std::optional<CdnBaseUrlCandidatesBean> cached = _parseConfigText(*cachedText))
                _installConfig(std::move(cached));
        }
    } catch (const std::exception &e) {
        LogUtils::network(QStringLiteral("CdnBaseUrlResolver.bootstrapFromCache config swallowed: ") +
                          LogUtils::errorText(e));
    }
    try {
        _loadApiLastSuccess();
    } catch (const std::exception &e) {
        LogUtils::network(QStringLiteral("CdnBaseUrlResolver.bootstrapFromCache api last-success swallowed: ") +
                          LogUtils::errorText(e));
    }
    _loadCdnLastSuccesses();
    co_return;
}

std::optional<QString> CdnBaseUrlResolver::_readCachedConfigJson() {
    try {
        return _store->read(PrefKeys::cdnBaseUrlConfigJson);
    } catch (const std::exception &e) {
        LogUtils::network(QStringLiteral("CdnBaseUrlResolver._readCachedConfigJson swallowed: ") +
                          LogUtils::errorText(e));
        // A failed read is treated like a missing copy, so callers have a single case to handle.
        return std::nullopt;
    }
}

std::optional<CdnBaseUrlCandidatesBean> CdnBaseUrlResolver::_parseConfigText(const QString &text) {
    // With exceptions turned off, broken text gives a discarded value instead of throwing.
    const ordered_json json = ordered_json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return CdnBaseUrlCandidatesBean::tryParse(json);
}

void CdnBaseUrlResolver::_loadLastSuccessBases() {
    _loadCdnLastSuccesses();
    try {
        _loadApiLastSuccess();
    } catch (const std::exception &e) {
        LogUtils::network(QStringLiteral("CdnBaseUrlResolver._loadLastSuccessBases swallowed for api: ") +
                          LogUtils::errorText(e));
    }
}

void CdnBaseUrlResolver::_loadCdnLastSuccesses() {
    for (const CdnBaseUrlType type : CdnBaseUrlType::mediaTypes()) {
        // Guarded per type, so one failing read does not cost the other types their last success.
        try {
            _loadCdnLastSuccess(type);
        } catch (const std::exception &e) {
            LogUtils::network(QStringLiteral("CdnBaseUrlResolver._loadCdnLastSuccess swallowed for ") +
                              type.toString() + QStringLiteral(": ") + LogUtils::errorText(e));
        }
    }
}

// Merges the stored success into memory. A missing or unreadable stored entry changes nothing, and
// an incomplete entry in memory is replaced by whatever could be read.
void CdnBaseUrlResolver::_loadCdnLastSuccess(CdnBaseUrlType type) {
    std::optional<LastSuccess> stored = _decodeLastSuccess(_store->read(_lastSuccessKey(type)));
    if (!stored)
        return;
    std::optional<LastSuccess> &entry = _lastSuccesses[type.index()];
    // A complete entry in memory gives way only to a complete and newer one (another process may have
    // written an older success since).
    if (entry && entry->atMs && entry->list) {
        // With an entry of time 100 in memory, a stored one of time 120 replaces it and one of
        // time 90 does not.
        if (stored->atMs && stored->list && *stored->atMs > *entry->atMs)
            entry = std::move(stored);
        return;
    }
    entry = std::move(stored);
}

void CdnBaseUrlResolver::_loadApiLastSuccess() {
    const std::optional<QString> stored = _store->read(PrefKeys::cdnBaseUrlLastSuccessApi);
    // A stored text that is not a usable base is passed over, and a base already in memory stays.
    if (stored && CdnBaseUrlCandidateGroup::isUsableCandidateUrl(*stored))
        _apiLastSuccess = stored;
}

// Reads back what _encodeLastSuccess writes, and also the plain form. It is all or nothing: if any
// field is missing or has the wrong type, no entry is returned, so an object never yields an entry
// without time or list.
std::optional<CdnBaseUrlResolver::LastSuccess>
CdnBaseUrlResolver::_decodeLastSuccess(const std::optional<QString> &stored) {
    if (!stored || stored->isEmpty())
        return std::nullopt;
    if (!stored->startsWith(QLatin1Char('{'))) {
        // The older plain form: a base without time or list, which never counts as a lead.
        if (CdnBaseUrlCandidateGroup::isUsableCandidateUrl(*stored))
            return LastSuccess{*stored, std::nullopt, std::nullopt};
        return std::nullopt;
    }
    const ordered_json json = ordered_json::parse(stored->toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto v = json.find("v");
    if (v == json.end() || !v->is_number_integer())
        return std::nullopt;
    // The JSON library keeps signed and unsigned integers apart, so each is compared in its own
    // type. A very large number is then not wrapped into the other range first.
    if (v->is_number_unsigned() ? v->get<std::uint64_t>() != 2 : v->get<std::int64_t>() != 2)
        return std::nullopt;
    const auto base = json.find("base");
    if (base == json.end() || !base->is_string())
        return std::nullopt;
    LastSuccess success;
    success.base = QString::fromStdString(base->get<std::string>());
    if (!CdnBaseUrlCandidateGroup::isUsableCandidateUrl(success.base))
        return std::nullopt;
    const auto at = json.find("at");
    if (at == json.end() || !at->is_number_integer())
        return std::nullopt;
    // A larger value would turn negative in the signed conversion below, so it is refused.
    if (at->is_number_unsigned() && at->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    success.atMs = at->get<std::int64_t>();
    const auto list = json.find("list");
    if (list == json.end() || !list->is_array())
        return std::nullopt;
    QStringList candidates;
    for (const ordered_json &element : *list) {
        // One bad element refuses the entire entry. Skipping it would leave a list that the server
        // never sent, which _leadOf would then compare with the configuration.
        if (!element.is_string())
            return std::nullopt;
        candidates << QString::fromStdString(element.get<std::string>());
    }
    success.list = std::move(candidates);
    return success;
}

// Must stay in step with _decodeLastSuccess, which checks every one of these fields. The form
// number has to change together with the check there.
QString CdnBaseUrlResolver::_encodeLastSuccess(const LastSuccess &success) {
    ordered_json json = ordered_json::object();
    json["v"] = 2;
    json["base"] = success.base.toStdString();
    json["at"] = success.atMs.value_or(0);
    ordered_json list = ordered_json::array();
    for (const QString &candidate : success.list.value_or(QStringList()))
        list.push_back(candidate.toStdString());
    json["list"] = std::move(list);
    return QString::fromStdString(json.dump());
}

QString CdnBaseUrlResolver::_lastSuccessKey(CdnBaseUrlType type) {
    // The type's enum name is part of the key, so renaming it would leave earlier stored values
    // unread.
    return PrefKeys::cdnBaseUrlLastSuccessPrefix + type.enumName();
}

void CdnBaseUrlResolver::_writeDetached(const QString &key, const QString &value) {
    startDetached(_writeSwallowing(key, value));
}

// The strings are taken by value because nobody waits for this task, and the caller's own may be
// gone before the write is done. A result of false is ignored; only an exception is logged.
QCoro::Task<> CdnBaseUrlResolver::_writeSwallowing(QString key, QString value) {
    // Not awaited by anyone: a failure is only worth a line.
    try {
        co_await _store->write(key, value);
    } catch (const std::exception &e) {
        LogUtils::network(QStringLiteral("CdnBaseUrlResolver write of ") + key + QStringLiteral(" swallowed: ") +
                          LogUtils::errorText(e));
    }
}
