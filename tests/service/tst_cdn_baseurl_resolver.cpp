/*
 * Drives the process-wide CdnBaseUrlResolver through its public methods and checks which base URL
 * it picks, what it stores, when it fetches and which hosts it probes. Cases built on the fixture
 * start from a reset resolver, freshly opened preferences and a local fake backend. From there
 * they load a configuration through the cache or a refresh, feed in successes, failures, network
 * signatures or clock jumps, and read the choice back. ProbeScript replaces real probing with
 * scripted answers and counts. Order matters because resolving can itself start a refresh, whose
 * results arrive once the event loop runs. Table cases take their rows from the slot of the same
 * name ending in _data.
 */
#include "fake_backend.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "interfaces/preferences_store.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/app_clock.h"

#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include "json/json.h"

#include <atomic>
#include <climits>
#include <memory>

using qy::ordered_json;
using namespace std::chrono_literals;

// Readable QCOMPARE failures for nullable texts (found by argument-dependent lookup).
char *toString(const std::optional<QString> &value) {
    // Both branches return a new[] buffer, because QCOMPARE frees the text with delete[];
    // returning the literal itself would break that. The function stands outside the anonymous
    // namespace since argument-dependent lookup for std::optional<QString> searches std and the
    // namespace of QString, which is the global one.
    return value ? QTest::toString(*value) : qstrdup("<null>");
}

namespace {
const std::string kCandidatesRoute = "/api/podcast-management/cdn-baseurl/candidates";
const QString kNull = QStringLiteral("<null>"); // stands for a null value in test tables

const QString imgA = QStringLiteral("https://img-a.example");
const QString imgB = QStringLiteral("https://img-b.example/pics");
const QString imgC = QStringLiteral("https://img-c.example");

// The empty string stays a real value here: the row "empty relative" passes "" and expects a URL,
// while kNull means that the argument is absent.
std::optional<QString> opt(const QString &value) {
    return value == kNull ? std::nullopt : std::optional<QString>(value);
}
// Wraps an expected text so that both sides of QCOMPARE have the type that resolve returns.
std::optional<QString> some(const QString &value) {
    return value;
}
// INT_MIN stands for "no type given", which leaves 0 and 12 free to be passed on as numbers that
// name no known type.
std::optional<qint64> optType(int value) {
    return value == INT_MIN ? std::nullopt : std::optional<qint64>(value);
}
QString defaultOf(CdnBaseUrlType type) {
    return type.defaultBase();
}
QString production() {
    return QString::fromUtf8(BuildSettings::kProductionApiBase);
}

// One group of the configuration in wire form: the type is the plain number the server sends, such
// as 4 for oldImage, and the order of the candidates is their rank.
struct Group {
    int type;
    QStringList candidates;
};

// The JSON text of a candidate configuration as the server sends it; no "apiHosts" key when apiHosts is null.
QString configJson(const QString &version, const QList<Group> &groups,
                   const std::optional<QStringList> &apiHosts = std::nullopt) {
    // ordered_json keeps the keys in the order they are added, so the same arguments give the same
    // text. Cases that compare a stored configuration with the text they put in rely on that.
    ordered_json json = ordered_json::object();
    json["configVersion"] = version.toStdString();
    json["groups"] = ordered_json::array();
    for (const Group &group : groups) {
        ordered_json candidates = ordered_json::array();
        for (const QString &candidate : group.candidates)
            candidates.push_back(candidate.toStdString());
        // Each inner pair starts with a string, so the nested braces become a JSON object, for
        // example {"baseUrlType":4,"candidates":[...]}, and not an array of arrays.
        json["groups"].push_back({{"baseUrlType", group.type}, {"candidates", candidates}});
    }
    // Null and an empty list differ: null leaves the key out, which makes the resolver keep the
    // hosts it already has, while an empty list would write "apiHosts":[].
    if (apiHosts) {
        json["apiHosts"] = ordered_json::array();
        for (const QString &host : *apiHosts)
            json["apiHosts"].push_back(host.toStdString());
    }
    return qs(json.dump());
}

// For oldImage this gives cdn_baseurl_last_success_OldImage, one of the keys listed in
// persistedEnvironmentKeysInTypeOrder.
QString lastSuccessKey(CdnBaseUrlType type) {
    return PrefKeys::cdnBaseUrlLastSuccessPrefix + type.enumName();
}

// Reads the version inside the coroutine, right after the refresh completes, so the result shows
// the configuration at that moment and not at the later one when the test collects it. A QCoro
// task starts running when it is created, so calling this already attaches to the refresh. The
// task is taken by value because the coroutine frame has to own it across the suspension.
QCoro::Task<QString> versionWhenDone(QCoro::Task<> refresh) {
    co_await std::move(refresh);
    const auto &config = CdnBaseUrlResolver::instance().config();
    co_return config ? config->configVersion : QStringLiteral("<none>");
}

// What the scripted prober answers and what it saw. A URL's script is read one letter per probe: 't' answers
// true, 'f' false, 'n' never; past its end (or without one) a probe answers true.
struct ProbeScript {
    // Keyed by the exact base that is handed to the prober, path included, so imgB needs its
    // "/pics" here.
    QHash<QString, QString> scripts;
    // Letters consumed per URL. The count runs on across passes: with "ffffff" a first judgement
    // takes three letters and a second one takes the other three.
    QHash<QString, int> used;
    QStringList probed; // in the order the probes started
    // Real milliseconds, not app time, so jumps and speed changes of AppClock leave this delay
    // alone.
    int delayMs = 0;
    int inFlight = 0;
    // The highest value inFlight reached, which shows how many hosts were judged side by side.
    int maxInFlight = 0;
    // Runs synchronously when a probe starts, before it has answered. A case uses it to change the
    // resolver in the middle of a pass.
    std::function<void(const QString &)> onStart;

    int probesOf(const QString &url) const { return int(probed.count(url)); }
    QSet<QString> probedUrls() const { return QSet<QString>(probed.cbegin(), probed.cend()); }
};

// Stands in for the network when candidates are judged. Its state lives in the shared ProbeScript,
// so the test can set scripts and read counts after the prober itself has been handed over to the
// resolver.
class ScriptedProber final : public CdnCandidateProber {
public:
    explicit ScriptedProber(std::shared_ptr<ProbeScript> script) : _script(std::move(script)) {}
    // The URL reference is copied into a by-value parameter of run, because the caller's string
    // may be gone once the coroutine has suspended.
    QCoro::Task<bool> probe(const QString &url) override { return run(_script, url); }

private:
    // Static, holding the script: a probe outlives the prober when a test replaces it.
    static QCoro::Task<bool> run(std::shared_ptr<ProbeScript> s, QString url) {
        // The letter is claimed before any suspension, so overlapping probes of one URL would read
        // different letters.
        const int n = s->used[url]++;
        const QString script = s->scripts.value(url);
        const QChar answer = n < script.size() ? script.at(n) : QLatin1Char('t');
        s->probed << url;
        // Counted up before the comparison so that this probe is included. A single probe gives 1,
        // and four overlapping ones give 4.
        s->maxInFlight = std::max(s->maxInFlight, ++s->inFlight);
        if (s->onStart)
            s->onStart(url);
        // A year of app time outlasts a case, so the caller's own timeout has to end such a probe.
        // The wait uses AppClock so that a raised speed factor still leaves it far beyond that
        // timeout.
        if (answer == QLatin1Char('n'))
            co_await AppClock::instance().delay(std::chrono::hours(24 * 365));
        else if (s->delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(s->delayMs));
        // Reached after the wait, so inFlight covers the whole life of a probe. A probe scripted
        // 'n' doesn't get here during a case and stays counted, which makes maxInFlight meaningful
        // for scripts without that letter.
        --s->inFlight;
        co_return answer == QLatin1Char('t');
    }
    std::shared_ptr<ProbeScript> _script;
};

// A resolver as after start-up over freshly opened preferences, with an API override pointing at a fake
// backend, so that every refresh fetches from it (404 until a test gives the route an answer). Judge passes
// probe through a scripted prober, which answers true at once unless a test scripts otherwise.
struct CdnBaseurlResolverFixture {
    // Declared first, so it is set up before the backend and the resolver use it, and destroyed
    // after them.
    TestEnv env;
    FakeBackend api;
    std::shared_ptr<ProbeScript> probes = std::make_shared<ProbeScript>();

    CdnBaseurlResolverFixture() {
        // QVERIFY would merely return from the constructor and let the case run on a half-built
        // fixture, so a failed start ends the process.
        if (!api.start())
            qFatal("fake backend did not start");
        // Opens the preferences. It has to come before anything that reads the store, as
        // bootstrapWithoutOpenPreferencesLogsEachStepAndGoesOn shows what happens without it. The
        // resolver is reset next, so that no state of an earlier case mixes with the fresh store.
        awaitTask(UserData::getInstance());
        CdnBaseUrlResolver::resetForTests();
        CdnBaseUrlResolver::setProberForTests(std::make_unique<ScriptedProber>(probes));
        awaitTask(UserData::store()->setString(PrefKeys::apiBaseUrl, qs(api.baseUrl())));
    }
    ~CdnBaseurlResolverFixture() {
        // A pass may still be waiting for the backend or for probes. It has to end before the
        // resolver is reset and the members are destroyed, or it would carry on into the next
        // case.
        settle();
        CdnBaseUrlResolver::resetForTests();
    }
    // Looked up at each call, so the fixture holds no reference across resetForTests.
    CdnBaseUrlResolver &resolver() { return CdnBaseUrlResolver::instance(); }
    IPreferencesStore &prefs() { return *UserData::store(); }
    // Ends the process on a failed write. Rows that expect a stored value to be ignored would
    // otherwise pass merely because the value had not been stored.
    void put(const QString &key, const QString &value) {
        if (!awaitTask(prefs().setString(key, value)))
            qFatal("preferences write failed");
    }
    // Tells two outcomes apart: null when the key is absent, and "" when the resolver has cleared
    // a last success by writing an empty text.
    std::optional<QString> stored(const QString &key) { return prefs().getString(key); }
    // Loads a configuration the way start-up does: from the cached copy.
    void bootWith(const QString &configText) {
        // Goes through the stored copy and sends no request, so fetches() stays at 0 afterwards.
        // It overwrites the cached configuration, so cases about the cache itself use put instead.
        put(PrefKeys::cdnBaseUrlConfigJson, configText);
        awaitTask(resolver().bootstrapFromCache());
    }
    // Counts requests as the backend saw them. One pass makes one fetch, so this also counts
    // passes.
    std::size_t fetches() const { return api.count("GET", kCandidatesRoute); }
    // Lets refreshes started along the way finish before the case ends.
    void settle() {
        // A warning and not a failure, because this also runs from the destructor, where a test
        // macro could no longer stop the case.
        if (!QTest::qWaitFor([this] { return !resolver().isRefreshing(); }, 10000))
            qWarning("a refresh was still running at the end of the case");
        // qWaitFor returns at once when its condition already holds, so this short wait guarantees
        // that the event loop runs and delivers what is still queued.
        QTest::qWait(10);
    }
};

// The usual two-candidate set-up for type 4. imgA is first, so a result on imgB means that a lead,
// an exclusion or a verdict moved the choice away from list order.
const QList<Group> &imageGroup() {
    static const QList<Group> groups{{4, {imgA, imgB}}};
    return groups;
}
} // namespace

class TestCdnBaseUrlResolver : public QObject {
    Q_OBJECT

    QNetworkAccessManager _nam; // lives for the process: replies must never outlive their manager

    // Reports trouble as a text in place of the body, since QVERIFY cannot be used in a method
    // that returns a value. The caller's QCOMPARE against the expected bytes then shows which of
    // the two went wrong.
    QByteArray download(const QString &url) {
        QNetworkRequest request{QUrl(url)};
        std::unique_ptr<QNetworkReply> reply(_nam.get(request));
        // Made before the event loop runs again, so the finished signal can't be missed. It is
        // declared after the reply and therefore destroyed before it.
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!finished.wait(10000))
            return "<timeout>";
        return reply->error() == QNetworkReply::NoError ? reply->readAll() : "<error>";
    }

private slots:
    // Keeps a proxy set up on the machine from catching the requests to the loopback backends.
    void initTestCase() { _nam.setProxy(QNetworkProxy::NoProxy); }

    // ---- resolution ----

    void resolvesOntoDefaultsWithoutConfiguration_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("fullUrl");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedType"); // -1: no type
        const QString image = defaultOf(CdnBaseUrlType::oldImage);
        const QString video = defaultOf(CdnBaseUrlType::oldVideo);
        // Type 4 is oldImage. Exactly one slash joins base and path, so this row and the next give
        // the same URL with and without a leading slash; an empty path gives the base followed by
        // "/".
        QTest::newRow("relative image") << 4 << kNull << "/covers/1.png" << image + "/covers/1.png" << 4;
        QTest::newRow("relative without slash") << 4 << kNull << "covers/1.png" << image + "/covers/1.png" << 4;
        QTest::newRow("empty relative") << 4 << kNull << "" << image + "/" << 4;
        // Types 0 and 12 lie outside 1 to 7, so the relative URL can't be placed and the full URL
        // is returned as given. With neither a type nor a full URL the result is null.
        QTest::newRow("relative unknown type") << 0 << "https://keep.example/a"
                                               << "a"
                                               << "https://keep.example/a" << -1;
        QTest::newRow("relative type out of range") << 12 << "https://keep.example/a"
                                                    << "a"
                                                    << "https://keep.example/a" << -1;
        QTest::newRow("relative null type") << INT_MIN << kNull << "a" << kNull << -1;
        // No type is passed here. It is found by matching the start of the URL against the known
        // bases, which gives 7 for the video default, and the query and fragment stay in place.
        QTest::newRow("full under default")
            << INT_MIN << video + "/v/1.mp4?t=1#f" << kNull << video + "/v/1.mp4?t=1#f" << 7;
        QTest::newRow("full equal to default") << INT_MIN << image << kNull << image + "/" << 4;
        QTest::newRow("full on another host")
            << INT_MIN << "https://elsewhere.example/1.png" << kNull << "https://elsewhere.example/1.png" << -1;
        // Sharing the leading letters is not enough: the base must be followed by the end of the
        // text or by '/', '?' or '#'. Here an 'x' follows, so the URL is left alone.
        QTest::newRow("full continuing the default without boundary")
            << INT_MIN << image + "x/1.png" << kNull << image + "x/1.png" << -1;
        QTest::newRow("null full") << INT_MIN << kNull << kNull << kNull << -1;
        // An empty full URL comes back as "" and is not turned into null, so a caller can still
        // tell the two apart.
        QTest::newRow("empty full") << INT_MIN << "" << kNull << "" << -1;
    }
    void resolvesOntoDefaultsWithoutConfiguration() {
        QFETCH(int, type);
        QFETCH(QString, fullUrl);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QFETCH(int, expectedType);
        CdnBaseurlResolverFixture f;
        const CdnResolvedUrl resolved = f.resolver().resolveDetailed(optType(type), opt(fullUrl), opt(url));
        QCOMPARE(resolved.url, opt(expected));
        // Compared as a flag first, because the dereference below is valid only when a type was
        // found.
        QCOMPARE(resolved.baseUrlType.has_value(), expectedType >= 0);
        if (expectedType >= 0) {
            QCOMPARE(resolved.baseUrlType->index(), expectedType);
            QCOMPARE(resolved.base, std::optional<QString>(defaultOf(CdnBaseUrlType::fromOrdinal(expectedType))));
        } else {
            // An untouched URL carries neither base nor epochs, so a later report about it has no
            // host to credit or blame.
            QVERIFY(!resolved.base && !resolved.envEpoch && !resolved.netEpoch);
        }
        // resolve has to agree with resolveDetailed, but takes its arguments in another order:
        // full URL, type, relative URL here, against type, full URL, relative URL above.
        QCOMPARE(f.resolver().resolve(opt(fullUrl), optType(type), opt(url)), opt(expected));
    }

    void resolvesAgainstConfiguredCandidates_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("fullUrl");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("exclude");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedType"); // -1: nothing rewritten
        QTest::addColumn<QString>("expectedBase");
        const QString keep = QStringLiteral("https://keep.example/a.png");
        // The expected values follow from the seven groups loaded in
        // resolvesAgainstConfiguredCandidates below; changing a group there changes the rows that
        // use it.
        QTest::newRow("relative onto first")
            << 4 << kNull << "a/b.png" << QStringList() << imgA + "/a/b.png" << 4 << imgA;
        QTest::newRow("relative keeps query and fragment")
            << 7 << kNull << "/v.mp4?t=3#x" << QStringList() << "https://v1.example/v.mp4?t=3#x" << 7
            << "https://v1.example";
        QTest::newRow("relative onto a base with a path")
            << 3 << kNull << "x.html" << QStringList() << "https://html1.example/d/x.html" << 3
            << "https://html1.example/d";
        // With a usable type the relative URL decides alone. The full URL on imgB, with its
        // different path "/z.png", plays no part in the result.
        QTest::newRow("relative wins over the full URL") << 4 << imgB + "/z.png"
                                                         << "q.png" << QStringList() << imgA + "/q.png" << 4 << imgA;
        QTest::newRow("relative, first excluded")
            << 4 << kNull << "a.png" << QStringList{imgA} << imgB + "/a.png" << 4 << imgB;
        // With no candidate left, the full URL is the fallback. It comes back unchanged and
        // without a type, so it does not count as rewritten.
        QTest::newRow("relative, all excluded") << 4 << keep << "a.png" << QStringList{imgA, imgB} << keep << -1 << "";
        QTest::newRow("relative, unknown type") << 0 << keep << "a.png" << QStringList() << keep << -1 << "";
        QTest::newRow("full on first stays")
            << INT_MIN << imgA + "/p/1.png" << kNull << QStringList() << imgA + "/p/1.png" << 4 << imgA;
        QTest::newRow("full on second moves to first")
            << INT_MIN << imgB + "/p/1.png?s=2#f" << kNull << QStringList() << imgA + "/p/1.png?s=2#f" << 4 << imgA;
        QTest::newRow("full equal to a candidate")
            << INT_MIN << imgB << kNull << QStringList() << imgA + "/" << 4 << imgA;
        QTest::newRow("query boundary") << INT_MIN << imgB + "?x=1" << kNull << QStringList() << imgA + "/?x=1" << 4
                                        << imgA;
        QTest::newRow("fragment boundary")
            << INT_MIN << imgB + "#top" << kNull << QStringList() << imgA + "/#top" << 4 << imgA;
        // The text continues "/pics" as "/picsum", so imgB is no prefix at a boundary. The next
        // two rows apply the same rule to a longer host name and to a port.
        QTest::newRow("no boundary") << INT_MIN << imgB + "um/1.png" << kNull << QStringList() << imgB + "um/1.png"
                                     << -1 << "";
        QTest::newRow("prefix of a host name") << INT_MIN << "https://img-a.example.evil.com/1.png" << kNull
                                               << QStringList() << "https://img-a.example.evil.com/1.png" << -1 << "";
        QTest::newRow("same host, other port") << INT_MIN << "https://img-a.example:8443/1.png" << kNull
                                               << QStringList() << "https://img-a.example:8443/1.png" << -1 << "";
        // Prefix matching compares the text exactly, unlike hostKey, which lowers the scheme and
        // the host.
        QTest::newRow("matching is case-sensitive") << INT_MIN << "HTTPS://img-a.example/1.png" << kNull
                                                    << QStringList() << "HTTPS://img-a.example/1.png" << -1 << "";
        QTest::newRow("foreign host") << INT_MIN << keep << kNull << QStringList() << keep << -1 << "";
        QTest::newRow("longest candidate wins") << INT_MIN << "https://h.example/doc/a.html" << kNull << QStringList()
                                                << "https://html1.example/d/a.html" << 3 << "https://html1.example/d";
        QTest::newRow("shorter candidate where the longer has no boundary")
            << INT_MIN << "https://h.example/docs/a" << kNull << QStringList() << "https://p1.example/docs/a" << 1
            << "https://p1.example";
        // Types 5 and 6 both list this base, and both put it first. They agree on the target, so
        // the rewrite stands and the lower type is reported.
        QTest::newRow("shared candidate, same choice")
            << INT_MIN << "https://shared.example/f.pdf" << kNull << QStringList() << "https://shared.example/f.pdf"
            << 5 << "https://shared.example";
        QTest::newRow("shared candidate, one type left without base")
            << INT_MIN << "https://shared.example/f.pdf" << kNull << QStringList{"https://shared.example"}
            << "https://shared.example/f.pdf" << -1 << "";
        QTest::newRow("shared candidate, different choices")
            << INT_MIN << "https://both.example/x" << kNull << QStringList() << "https://both.example/x" << -1 << "";
        QTest::newRow("full, first excluded")
            << INT_MIN << imgA + "/1.png" << kNull << QStringList{imgA} << imgB + "/1.png" << 4 << imgB;
        QTest::newRow("full, all excluded")
            << INT_MIN << imgA + "/1.png" << kNull << QStringList{imgA, imgB} << imgA + "/1.png" << -1 << "";
    }
    void resolvesAgainstConfiguredCandidates() {
        QFETCH(int, type);
        QFETCH(QString, fullUrl);
        QFETCH(QString, url);
        QFETCH(QStringList, exclude);
        QFETCH(QString, expected);
        QFETCH(int, expectedType);
        QFETCH(QString, expectedBase);
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", {{1, {"https://p1.example", "https://h.example"}},
                                     {2, {"https://both.example"}},
                                     {3, {"https://html1.example/d", "https://h.example/doc"}},
                                     {4, {imgA, imgB}},
                                     {5, {"https://shared.example", "https://r2.example"}},
                                     {6, {"https://shared.example"}},
                                     {7, {"https://v1.example", "https://both.example"}}}));
        QVERIFY(f.resolver().config());
        const QSet<QString> excluded(exclude.begin(), exclude.end());
        const CdnResolvedUrl resolved = f.resolver().resolveDetailed(optType(type), opt(fullUrl), opt(url), excluded);
        QCOMPARE(resolved.url, opt(expected));
        if (expectedType < 0) {
            QVERIFY(!resolved.baseUrlType && !resolved.base && !resolved.envEpoch && !resolved.netEpoch);
            return;
        }
        QVERIFY(resolved.baseUrlType);
        QCOMPARE(resolved.baseUrlType->index(), expectedType);
        QCOMPARE(resolved.base, std::optional<QString>(expectedBase));
        // The result carries the epochs in force when it was made. report compares them later to
        // tell whether the environment or the network has changed since.
        QCOMPARE(resolved.envEpoch, std::optional<qint64>(f.resolver().envEpoch()));
        QCOMPARE(resolved.netEpoch, std::optional<qint64>(f.resolver().netEpoch()));
    }

    void onlyConfiguredTypesResolveOnceAConfigurationIsLoaded() {
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", {{7, {"https://v1.example"}}}));
        for (const CdnBaseUrlType type : CdnBaseUrlType::mediaTypes()) {
            const QString underDefault = type.defaultBase() + "/x";
            if (type == CdnBaseUrlType::oldVideo) {
                QCOMPARE(f.resolver().resolve(std::nullopt, type.index(), "x"), some("https://v1.example/x"));
                continue;
            }
            // The built-in defaults are out of play: neither a relative nor a full URL is rewritten.
            QCOMPARE(f.resolver().resolve("https://given.example/x", type.index(), "x"),
                     some("https://given.example/x"));
            // The type is left out here, so this checks that a URL under a built-in default isn't
            // matched by prefix either.
            QCOMPARE(f.resolver().resolveDetailed(std::nullopt, underDefault, std::nullopt).base,
                     std::optional<QString>());
            QVERIFY(f.resolver().effectiveCandidates(type).isEmpty());
        }
    }

    void anEmptyConfigurationLeavesEveryUrlAlone() {
        CdnBaseurlResolverFixture f;
        // An empty group list is an accepted configuration and replaces the built-in defaults with
        // nothing. That differs from an answer whose groups are all unusable, which is refused in
        // unusableAnswersFallBackToTheCache.
        f.bootWith("{\"configVersion\":\"v0\",\"groups\":[]}");
        QVERIFY(f.resolver().config());
        const QString image = defaultOf(CdnBaseUrlType::oldImage);
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "a.png"), std::optional<QString>());
        QCOMPARE(f.resolver().resolve(image + "/a.png"), some(image + "/a.png"));
        QVERIFY(!f.resolver().resolveDetailed(std::nullopt, image + "/a.png", std::nullopt).base);
    }

    // ---- last successes and the lead ----

    void lastSuccessIsStoredInItsVersionedForm() {
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", imageGroup()));
        // The clock is read on both sides of the report, so the stored time can be bounded without
        // knowing it exactly.
        const qint64 before = AppClock::instance().nowMs();
        f.resolver().reportSuccess(CdnBaseUrlType::oldImage, imgB);
        const qint64 after = AppClock::instance().nowMs();

        const auto text = f.stored(lastSuccessKey(CdnBaseUrlType::oldImage));
        QVERIFY(text);
        const ordered_json json = ordered_json::parse(text->toStdString());
        QStringList keys;
        for (const auto &item : json.items())
            keys << qs(item.key());
        // The order counts too, since the exact text is compared further down. ordered_json
        // returns the keys in the order in which they were stored.
        QCOMPARE(keys, (QStringList{"v", "base", "at", "list"}));
        QVERIFY(json["at"].is_number_integer());
        const qint64 at = json["at"].get<qint64>();
        QVERIFY(at >= before && at <= after);
        // "list" holds the candidate list as it was when the success was recorded. The lead is
        // later accepted only while the current list equals it.
        QCOMPARE(*text, QStringLiteral("{\"v\":2,\"base\":\"https://img-b.example/pics\",\"at\":%1,"
                                       "\"list\":[\"https://img-a.example\",\"https://img-b.example/pics\"]}")
                            .arg(at));

        // It reached the preferences file, not only the store's memory.
        QTest::qWait(50);
        f.env.reopenStores();
        awaitTask(UserData::getInstance());
        QCOMPARE(f.stored(lastSuccessKey(CdnBaseUrlType::oldImage)), text);
    }

    void onlyCandidatesAreRecordedAsSuccesses() {
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", imageGroup()));
        // A success is stored under a type only if the base is among that type's candidates, so an
        // arbitrary host can't become a lead.
        f.resolver().reportSuccess(CdnBaseUrlType::oldImage, "https://stranger.example");
        f.resolver().reportSuccess(CdnBaseUrlType::oldVideo, imgA); // a candidate of another type
        QVERIFY(!f.stored(lastSuccessKey(CdnBaseUrlType::oldImage)));
        QVERIFY(!f.stored(lastSuccessKey(CdnBaseUrlType::oldVideo)));
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>());
    }

    void leadLeadsOnlyWhileNotOlderThanADay_data() {
        QTest::addColumn<qint64>("jumpMs");
        QTest::addColumn<bool>("leads");
        QTest::newRow("just recorded") << qint64(0) << true;
        // The limit is 24 h, or 86,400,000 ms. This row jumps 86,340,000 ms and the next one
        // 86,460,000 ms, so the time the case itself takes can't push either across the limit.
        QTest::newRow("23 h 59 min old") << qint64((23h + 59min) / 1ms) << true;
        QTest::newRow("24 h 1 min old") << qint64((24h + 1min) / 1ms) << false;
        // A negative jump puts the clock one minute before the recorded time. A success dated in
        // the future does not lead.
        QTest::newRow("dated in the future") << qint64(-(1min / 1ms)) << false;
    }
    void leadLeadsOnlyWhileNotOlderThanADay() {
        QFETCH(qint64, jumpMs);
        QFETCH(bool, leads);
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", imageGroup()));
        f.resolver().reportSuccess(CdnBaseUrlType::oldImage, imgB);
        AppClock::instance().jumpWallTime(std::chrono::milliseconds(jumpMs));
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), leads ? std::optional<QString>(imgB) : std::nullopt);
        // With a lead in place, resolving may start a refresh to recheck imgA. A pass needs the
        // event loop to get its answers, and nothing here runs it, so all these checks see the
        // same state.
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "a.png"), some((leads ? imgB : imgA) + "/a.png"));
        QCOMPARE(f.resolver().resolve(imgA + "/a.png"), some((leads ? imgB : imgA) + "/a.png"));
        // The lead moves to the front and the other candidates follow in list order; none is
        // dropped.
        QCOMPARE(f.resolver().effectiveCandidates(CdnBaseUrlType::oldImage),
                 leads ? QStringList({imgB, imgA}) : QStringList({imgA, imgB}));
    }

    void leadNeedsTheCandidateListItWasRecordedUnder() {
        CdnBaseurlResolverFixture f;
        const QString original = configJson("v1", {{4, {imgA, imgB, imgC}}});
        f.bootWith(original);
        // A pass just ran, so the lead's recheck waits and no judgement outranks the lead during the case.
        awaitTask(f.resolver().refresh());
        f.resolver().reportSuccess(CdnBaseUrlType::oldImage, imgC);
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "a"), some(imgC + "/a"));

        // The same bases, reordered by the server: the recorded success no longer vouches for imgC.
        f.bootWith(configJson("v2", {{4, {imgB, imgA, imgC}}}));
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>());
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "a"), some(imgB + "/a"));

        // Loading the first list again brings the lead back. The stored success was set aside
        // while the lists differed and was not erased.
        f.bootWith(original);
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "a"), some(imgC + "/a"));
    }

    void storedLastSuccessForms_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("used");
        const QString s = QStringLiteral("https://s.example");
        // A time of 1 ms after 1970 is far older than a day, yet the base is used. Without a
        // configuration the stored base only goes ahead of the default, and the age limit applies
        // to leads.
        QTest::newRow("versioned") << "{\"v\":2,\"base\":\"https://s.example\",\"at\":1,\"list\":[]}" << true;
        QTest::newRow("versioned before 1970")
            << "{\"v\":2,\"base\":\"https://s.example\",\"at\":-5,\"list\":[\"x\"]}" << true;
        QTest::newRow("plain") << s << true;
        // The version must be the integer 2. Other numbers, the text "2" and the real number 2.0
        // all make the whole entry unusable.
        QTest::newRow("version 1") << "{\"v\":1,\"base\":\"https://s.example\",\"at\":1,\"list\":[]}" << false;
        QTest::newRow("negative version") << "{\"v\":-2,\"base\":\"https://s.example\",\"at\":1,\"list\":[]}" << false;
        QTest::newRow("version as text") << "{\"v\":\"2\",\"base\":\"https://s.example\",\"at\":1,\"list\":[]}"
                                         << false;
        QTest::newRow("version as real") << "{\"v\":2.0,\"base\":\"https://s.example\",\"at\":1,\"list\":[]}" << false;
        // A trailing slash makes a base unusable. Bases are joined by adding a slash where needed,
        // so they are kept without one.
        QTest::newRow("unusable base") << "{\"v\":2,\"base\":\"https://s.example/\",\"at\":1,\"list\":[]}" << false;
        QTest::newRow("time as text") << "{\"v\":2,\"base\":\"https://s.example\",\"at\":\"1\",\"list\":[]}" << false;
        QTest::newRow("time as real") << "{\"v\":2,\"base\":\"https://s.example\",\"at\":1.5,\"list\":[]}" << false;
        // One element that isn't a text spoils the entry, as does a missing list. No part of such
        // an entry is used.
        QTest::newRow("list with a number")
            << "{\"v\":2,\"base\":\"https://s.example\",\"at\":1,\"list\":[\"a\",1]}" << false;
        QTest::newRow("no list") << "{\"v\":2,\"base\":\"https://s.example\",\"at\":1}" << false;
        QTest::newRow("broken JSON") << "{\"v\":2,\"base\":" << false;
        QTest::newRow("plain unusable") << "ftp://s.example" << false;
        QTest::newRow("array") << "[\"https://s.example\"]" << false;
        QTest::newRow("empty") << "" << false;
    }
    void storedLastSuccessForms() {
        QFETCH(QString, stored);
        QFETCH(bool, used);
        CdnBaseurlResolverFixture f;
        f.put(lastSuccessKey(CdnBaseUrlType::oldImage), stored);
        // bootWith isn't used here because it would load a configuration, and with one loaded an
        // entry with a foreign list would not lead.
        awaitTask(f.resolver().bootstrapFromCache());
        // Without a configuration a stored base, in either form, is tried before the default.
        const QString expected = used ? QStringLiteral("https://s.example") : defaultOf(CdnBaseUrlType::oldImage);
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "a.png"), some(expected + "/a.png"));
        QCOMPARE(f.resolver().effectiveCandidates(CdnBaseUrlType::oldImage).constFirst(), expected);
    }

    void plainLastSuccessGoesFirstWithoutConfigurationButNeverLeads() {
        CdnBaseurlResolverFixture f;
        f.put(lastSuccessKey(CdnBaseUrlType::oldImage), imgB);
        awaitTask(f.resolver().bootstrapFromCache());
        const QString image = defaultOf(CdnBaseUrlType::oldImage);
        // The default stays as the second choice, so a remembered base that stops working still
        // leaves somewhere to go.
        QCOMPARE(f.resolver().effectiveCandidates(CdnBaseUrlType::oldImage), (QStringList{imgB, image}));
        QCOMPARE(f.resolver().resolve(image + "/x.png"), some(imgB + "/x.png"));

        // A plain base carries neither a time nor a list, so it can't show that it is recent or
        // that it belongs to this configuration. List order applies, and imgA comes first.
        f.bootWith(configJson("v1", imageGroup()));
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>());
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "x.png"), some(imgA + "/x.png"));
    }

    void storedSuccessReplacesACompleteOneOnlyWhenNewer() {
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", {{4, {imgA, imgB, imgC}}}));
        f.resolver().reportSuccess(CdnBaseUrlType::oldImage, imgB);
        // Read after the report, so the recorded time is at most this value, and one hour less is
        // certain to be older.
        const qint64 recorded = AppClock::instance().nowMs();
        const QString list = "[\"https://img-a.example\",\"https://img-b.example/pics\",\"https://img-c.example\"]";
        const QString older = QStringLiteral("{\"v\":2,\"base\":\"https://img-c.example\",\"at\":%1,\"list\":%2}")
                                  .arg(recorded - 3600000)
                                  .arg(list);
        // Runs the event loop for a moment, so that whatever reportSuccess still has under way is
        // finished before its key is overwritten by hand.
        QTest::qWait(20);
        f.put(lastSuccessKey(CdnBaseUrlType::oldImage), older);
        // Bootstrapping again merges the stored entry with the one in memory. The stored imgC is
        // an hour older, so imgB stays in the lead.
        awaitTask(f.resolver().bootstrapFromCache());
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>(imgB));

        // Ten minutes make the next stored entry clearly newer than the report while both remain
        // well within the 24 hours of a lead.
        AppClock::instance().jumpWallTime(10min);
        const QString newer = QStringLiteral("{\"v\":2,\"base\":\"https://img-c.example\",\"at\":%1,\"list\":%2}")
                                  .arg(AppClock::instance().nowMs())
                                  .arg(list);
        f.put(lastSuccessKey(CdnBaseUrlType::oldImage), newer);
        awaitTask(f.resolver().bootstrapFromCache());
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>(imgC));

        // A plain stored base never displaces a complete entry.
        f.put(lastSuccessKey(CdnBaseUrlType::oldImage), imgA);
        awaitTask(f.resolver().bootstrapFromCache());
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>(imgC));
    }

    void reportsHonourTheirEpochs() {
        CdnBaseurlResolverFixture f;
        const QString config = configJson("v1", imageGroup());
        f.bootWith(config);
        // Excluding imgA makes imgB the chosen base, so a recorded success would show up as a lead
        // that list order alone can't explain.
        const CdnResolvedUrl before = f.resolver().resolveDetailed(4, std::nullopt, "a.png", {imgA});
        QCOMPARE(before.base, std::optional<QString>(imgB));

        // From an environment that has been left since: ignored.
        f.resolver().forgetRemoteEnvironment();
        // The same configuration is loaded again so that imgB is a candidate once more. The older
        // environment epoch is then the one reason left for ignoring the report.
        f.bootWith(config);
        f.resolver().report(before, true);
        QVERIFY(!f.stored(lastSuccessKey(CdnBaseUrlType::oldImage)));

        // From an earlier network: a success still counts.
        const CdnResolvedUrl onOldNetwork = f.resolver().resolveDetailed(4, std::nullopt, "a.png", {imgA});
        // The first signature is just remembered, so it takes a second, different one to raise the
        // network epoch by one.
        f.resolver().onNetworkChanged("wifi:home");
        f.resolver().onNetworkChanged("cellular");
        QCOMPARE(*onOldNetwork.netEpoch + 1, f.resolver().netEpoch());
        f.resolver().report(onOldNetwork, true);
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>(imgB));

        // Without a base nothing was rewritten, so there is nothing to record.
        f.resolver().report(
            CdnResolvedUrl{imgA + "/x", CdnBaseUrlType::oldImage, std::nullopt, std::nullopt, std::nullopt}, true);
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>(imgB));
        // Without epochs nothing is stale.
        f.resolver().report(CdnResolvedUrl{imgA + "/x", CdnBaseUrlType::oldImage, imgA, std::nullopt, std::nullopt},
                            true);
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>(imgA));
    }

    // ---- configuration loading and refresh passes ----

    void configurationWithoutApiHostsKeepsTheEarlierOnes() {
        CdnBaseurlResolverFixture f;
        const QStringList hosts{"https://api1.example", "https://api2.example:8443"};
        f.bootWith(configJson("v1", imageGroup(), hosts));
        // This answer has no "apiHosts" key at all, which is the condition under test.
        f.api.routeJson("GET", kCandidatesRoute, configJson("v2", {{4, {imgC}}}).toStdString());
        awaitTask(f.resolver().refresh());
        QCOMPARE(f.resolver().config()->configVersion, QString("v2"));
        QCOMPARE(f.resolver().config()->apiHosts, hosts);
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>(hosts.first()));
        // Parses the stored text with the same bean the resolver uses. The cached copy has to
        // contain the hosts taken over as well, or they would be lost at the next start.
        const auto cached = CdnBaseUrlCandidatesBean::tryParse(
            ordered_json::parse(f.stored(PrefKeys::cdnBaseUrlConfigJson).value_or("{}").toStdString()));
        QVERIFY(cached);
        QCOMPARE(cached->configVersion, QString("v2"));
        QCOMPARE(cached->apiHosts, hosts);

        // The cached copy standing in for a failed fetch takes them over too.
        f.api.routeJson("GET", kCandidatesRoute, "{}", 500);
        // Written straight to the store, so the running resolver still holds v2 and its hosts when
        // the failed fetch makes it read this copy.
        f.put(PrefKeys::cdnBaseUrlConfigJson, configJson("v3", {{4, {imgA}}}));
        awaitTask(f.resolver().refresh());
        QCOMPARE(f.resolver().config()->configVersion, QString("v3"));
        QCOMPARE(f.resolver().config()->apiHosts, hosts);
    }

    void cacheIsRewrittenOnlyForANewVersion() {
        CdnBaseurlResolverFixture f;
        const QString cachedV1 = configJson("v1", {{4, {imgA}}});
        f.put(PrefKeys::cdnBaseUrlConfigJson, cachedV1);
        // The same version with other candidates, so the case can tell what is installed apart
        // from what is cached.
        f.api.routeJson("GET", kCandidatesRoute, configJson("v1", {{4, {imgB}}}).toStdString());
        const auto loaded = awaitTask(f.resolver().loadConfig());
        QVERIFY(loaded);
        QCOMPARE(loaded->groups.first().candidates, QStringList{imgB}); // installed ...
        QCOMPARE(f.stored(PrefKeys::cdnBaseUrlConfigJson), cachedV1);   // ... but the cache keeps its version

        f.api.routeJson("GET", kCandidatesRoute,
                        configJson("v2", {{4, {imgC}}}, QStringList{"https://api.example"}).toStdString());
        awaitTask(f.resolver().loadConfig());
        // The cached text is the resolver's own form and not the server's: the type number 4
        // becomes the name "OldImage", and "isFallback" is written although the answer had left it
        // out.
        QCOMPARE(f.stored(PrefKeys::cdnBaseUrlConfigJson),
                 QString("{\"configVersion\":\"v2\",\"groups\":[{\"baseUrlType\":\"OldImage\","
                         "\"candidates\":[\"https://img-c.example\"],\"isFallback\":false}],"
                         "\"apiHosts\":[\"https://api.example\"]}"));

        // An unreadable copy has no version that could match, so it is replaced although v2 is
        // already installed.
        f.put(PrefKeys::cdnBaseUrlConfigJson, "not json");
        awaitTask(f.resolver().loadConfig());
        QVERIFY(f.stored(PrefKeys::cdnBaseUrlConfigJson)->startsWith("{\"configVersion\":\"v2\","));
    }

    void unusableAnswersFallBackToTheCache_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("cached");
        // Each row gives an answer that can't be installed. With a cached copy the refresh ends
        // with that copy loaded, and without one it ends with no configuration.
        QTest::newRow("server error, cache") << 500 << "{}" << true;
        QTest::newRow("server error, no cache") << 500 << "{}" << false;
        QTest::newRow("empty version, cache") << 200 << "{\"configVersion\":\"\",\"groups\":[]}" << true;
        QTest::newRow("array answer, cache") << 200 << "[{\"configVersion\":\"v5\",\"groups\":[]}]" << true;
        QTest::newRow("text answer, no cache") << 200 << "\"configVersion\"" << false;
        // The version is fine here, but type 9 lies outside 1 to 7, which leaves no usable group,
        // so the answer as a whole is refused.
        QTest::newRow("only unusable groups, cache")
            << 200 << "{\"configVersion\":\"v5\",\"groups\":[{\"baseUrlType\":9,\"candidates\":[\"https://x\"]}]}"
            << true;
    }
    void unusableAnswersFallBackToTheCache() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, cached);
        CdnBaseurlResolverFixture f;
        // The copy is only stored and not loaded, so a configuration that appears afterwards was
        // read by the refresh itself.
        if (cached)
            f.put(PrefKeys::cdnBaseUrlConfigJson, configJson("cached", imageGroup()));
        f.api.routeJson("GET", kCandidatesRoute, body.toStdString(), status);
        awaitTask(f.resolver().refresh());
        // Exactly one request: a failed answer leads to the cache and not to another attempt.
        QCOMPARE(f.fetches(), std::size_t(1));
        QCOMPARE(f.resolver().config().has_value(), cached);
        if (cached)
            QCOMPARE(f.resolver().config()->configVersion, QString("cached"));
        // The control-plane fetch is not the API's failure: it never forces the API host out.
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>(production()));
    }

    void secondRefreshDuringAPassSharesItAndAddsExactlyOnePass() {
        CdnBaseurlResolverFixture f;
        // Each answer uses its running number as the version, so a version seen later tells which
        // fetch it came from. The handler holds the counter by shared ownership and can use it for
        // as long as the route exists.
        auto served = std::make_shared<std::atomic<int>>(0);
        f.api.route("GET", kCandidatesRoute, [served](const FakeRequest &) {
            const int n = ++*served;
            return FakeResponse{200, configJson(QStringLiteral("v%1").arg(n), imageGroup()).toStdString()};
        });
        FakeFault slow;
        // Keeps the first fetch open long enough for the other two calls to arrive during the same
        // pass.
        slow.delayBeforeHeadersMs = 300;
        f.api.fault("GET", kCandidatesRoute, slow);

        // The refresh starts on the call itself, so isRefreshing() is already true on the next
        // line without any event loop turn.
        auto first = versionWhenDone(f.resolver().refresh());
        QVERIFY(f.resolver().isRefreshing());
        auto second = versionWhenDone(f.resolver().refresh());
        auto third = versionWhenDone(f.resolver().refresh());
        // Every caller completes with the whole run, after the one extra pass.
        QCOMPARE(awaitTask(std::move(second)), QString("v2"));
        QCOMPARE(awaitTask(std::move(first)), QString("v2"));
        QCOMPARE(awaitTask(std::move(third)), QString("v2"));
        // Longer than the 300 ms of the slowed answer, so a third pass, if there were one, would
        // have shown up in the count: three calls make two fetches.
        QTest::qWait(400);
        QCOMPARE(f.fetches(), std::size_t(2));
        QVERIFY(!f.resolver().isRefreshing());

        // A refresh after the run is a run of its own.
        QCOMPARE(awaitTask(versionWhenDone(f.resolver().refresh())), QString("v3"));
        QCOMPARE(f.fetches(), std::size_t(3));
    }

    void forgettingTheEnvironmentDropsTheFetchInFlight() {
        CdnBaseurlResolverFixture f;
        // Fills each kind of state that forgetting has to drop: a configuration with an API host,
        // a CDN lead and an API success.
        f.bootWith(configJson("v0", imageGroup(), QStringList{"https://api-old.example"}));
        f.resolver().reportSuccess(CdnBaseUrlType::oldImage, imgB);
        f.resolver().reportApiSuccess("https://api-old.example");

        f.api.routeJson("GET", kCandidatesRoute, configJson("v1", {{4, {imgC}}}).toStdString());
        FakeFault slow;
        slow.delayBeforeHeadersMs = 400;
        f.api.fault("GET", kCandidatesRoute, slow);
        auto running = f.resolver().refresh();
        // Waits until the request has reached the backend. The environment is then forgotten after
        // sending and before the answer, which comes 400 ms later.
        QVERIFY(QTest::qWaitFor([&] { return f.fetches() == 1; }, 5000));

        const qint64 epoch = f.resolver().envEpoch();
        f.resolver().forgetRemoteEnvironment();
        QCOMPARE(f.resolver().envEpoch(), epoch + 1);
        QVERIFY(!f.resolver().config());
        QCOMPARE(f.resolver().apiLastSuccess(), std::optional<QString>());
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>());
        // The stored keys are the caller's to remove, as ending an API override does.
        QVERIFY(f.stored(PrefKeys::cdnBaseUrlConfigJson));
        for (const QString &key : CdnBaseUrlResolver::persistedEnvironmentKeys())
            awaitTask(f.prefs().remove(key));
        // The remembered API base isn't among persistedEnvironmentKeys(), so it has to be removed
        // on its own.
        awaitTask(f.prefs().remove(PrefKeys::cdnBaseUrlLastSuccessApi));

        awaitTask(std::move(running));
        // The answer arrived for the old environment: neither installed nor cached.
        QVERIFY(!f.resolver().config());
        QCOMPARE(f.stored(PrefKeys::cdnBaseUrlConfigJson), std::optional<QString>());
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "a"), some(defaultOf(CdnBaseUrlType::oldImage) + "/a"));
        // With configuration, hosts and remembered base all gone, the built-in production base is
        // the sole API candidate.
        QCOMPARE(f.resolver().apiCandidates(), QStringList{production()});
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>(production()));
    }

    void fallbackGroupIsSelectedAndCachedLikeAnyOther() {
        CdnBaseurlResolverFixture f;
        f.api.routeJson("GET", kCandidatesRoute,
                        "{\"configVersion\":\"fb1\",\"groups\":[{\"baseUrlType\":4,"
                        "\"candidates\":[\"https://fb.example\"],\"isFallback\":true}]}");
        awaitTask(f.resolver().refresh());
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "a.png"), some("https://fb.example/a.png"));
        const auto cached = ordered_json::parse(f.stored(PrefKeys::cdnBaseUrlConfigJson).value_or("{}").toStdString());
        QCOMPARE(cached["configVersion"].get<std::string>(), std::string("fb1"));
        QVERIFY(cached["groups"][0]["isFallback"].get<bool>());
    }

    void refreshIfNoConfigStartsOnlyWithoutConfiguration() {
        CdnBaseurlResolverFixture f;
        f.api.routeJson("GET", kCandidatesRoute, configJson("v1", imageGroup()).toStdString());
        // True means that a refresh was started, not that it has finished, so the case waits for
        // the configuration on the next line.
        QCOMPARE(awaitTask(f.resolver().refreshIfNoConfig()), true);
        QVERIFY(QTest::qWaitFor([&] { return f.resolver().config().has_value(); }, 5000));
        f.settle();
        QCOMPARE(f.fetches(), std::size_t(1));

        QCOMPARE(awaitTask(f.resolver().refreshIfNoConfig()), false);
        // Leaves time for a wrongly started refresh to reach the backend before the count is
        // checked again.
        QTest::qWait(100);
        QVERIFY(!f.resolver().isRefreshing());
        QCOMPARE(f.fetches(), std::size_t(1));
    }

    void leadRecheckRefreshesAtMostOncePerMinute() {
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", imageGroup()));
        // Three failures settle it: of seven probes five must succeed, and after three failures
        // four successes at most remain possible.
        f.probes->scripts[imgA] = "fff"; // judged unusable, so the lead stays
        f.resolver().reportSuccess(CdnBaseUrlType::oldImage, imgB);
        QCOMPARE(f.fetches(), std::size_t(0));
        // imgA ranks above the lead and was never judged: the first resolution asks for a refresh.
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "a"), some(imgB + "/a"));
        QVERIFY(QTest::qWaitFor([&] { return f.fetches() == 1; }, 5000));
        f.settle();
        // Three probes used the script up, so imgA was judged once, found unusable, and the lead
        // on imgB stayed.
        QCOMPARE(f.probes->probesOf(imgA), 3);
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>(imgB));
        // A new network forgets when imgA was judged, so its recheck is due again, but within the minute.
        f.resolver().onNetworkChanged("wifi:home");
        f.resolver().onNetworkChanged("cellular");
        f.resolver().resolve(std::nullopt, 4, "a");
        f.resolver().resolve(imgA + "/b");
        QTest::qWait(100);
        QCOMPARE(f.fetches(), std::size_t(1));

        // Just past the 60 s that have to lie between refreshes of this kind, so the recheck that
        // is still due can start now.
        AppClock::instance().jumpWallTime(61s);
        f.resolver().resolve(std::nullopt, 4, "a");
        QVERIFY(QTest::qWaitFor([&] { return f.fetches() == 2; }, 5000));
    }

    // ---- the API base ----

    void apiBaseFollowsApiHostsAndSkipsAFailedHost() {
        CdnBaseurlResolverFixture f;
        FakeBackend first;
        FakeBackend second;
        QVERIFY(first.start() && second.start());
        const QString a = qs(first.baseUrl());
        const QString b = qs(second.baseUrl());
        // The first API host also serves images, under a path.
        f.bootWith(configJson("v1", {{4, {a + "/img", imgB}}}, QStringList{a, b}));
        QCOMPARE(f.resolver().apiCandidates(), (QStringList{a, b}));
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>(a));
        QVERIFY(f.resolver().isApiCandidate(a + "/api/x"));

        // One connection error is enough; the other port on the same address is another host.
        f.resolver().reportApiFailure(a);
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>(b));
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>(b));

        f.resolver().reportApiFailure(b);
        // With each host forced out there is still an answer: list order decides, so callers get a
        // base and not null.
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>(a)); // all out: the first anyway

        f.resolver().reportApiSuccess(a);
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>(a));
        QCOMPARE(f.resolver().apiLastSuccess(), std::optional<QString>(a));
        // The API's last success is stored as the bare base, without the version, time and list
        // that a CDN success carries.
        QCOMPARE(f.stored(PrefKeys::cdnBaseUrlLastSuccessApi), std::optional<QString>(a));
        // The API's verdicts are kept apart from the same host's CDN side.
        f.resolver().reportApiSuccess(b);
        f.resolver().reportApiFailure(a);
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>(b));
        // The API failure of a didn't force its CDN side out, so images still go to a under
        // "/img".
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "x"), some(a + "/img/x"));
    }

    void apiCandidatesWithoutConfiguredHosts_data() {
        QTest::addColumn<QString>("config"); // "" for none
        QTest::addColumn<QString>("storedApi");
        QTest::addColumn<QStringList>("candidates");
        const QString last = QStringLiteral("https://api-last.example");
        const QString withHosts = configJson("v1", imageGroup(), QStringList{"https://api-h.example"});
        const QString withoutHosts = configJson("v1", imageGroup());
        QTest::newRow("nothing known") << "" << kNull << QStringList{production()};
        // The production base is added behind the remembered one, and when the two are the same it
        // is listed once.
        QTest::newRow("remembered base first") << "" << last << QStringList{last, production()};
        QTest::newRow("remembered production base once") << "" << production() << QStringList{production()};
        QTest::newRow("unusable remembered base") << "" << last + "/" << QStringList{production()};
        QTest::newRow("configuration without hosts") << withoutHosts << last << QStringList{last, production()};
        // Once a configuration names API hosts they are the whole list: neither the remembered
        // base nor the production base is added.
        QTest::newRow("configured hosts win") << withHosts << last << QStringList{"https://api-h.example"};
    }
    void apiCandidatesWithoutConfiguredHosts() {
        QFETCH(QString, config);
        QFETCH(QString, storedApi);
        QFETCH(QStringList, candidates);
        CdnBaseurlResolverFixture f;
        // Both values have to be in the store before bootstrapFromCache reads them in one go.
        if (storedApi != kNull)
            f.put(PrefKeys::cdnBaseUrlLastSuccessApi, storedApi);
        if (!config.isEmpty())
            f.put(PrefKeys::cdnBaseUrlConfigJson, config);
        awaitTask(f.resolver().bootstrapFromCache());
        QCOMPARE(f.resolver().apiCandidates(), candidates);
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>(candidates.first()));
    }

    void apiCandidateMatchesByHostKey_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("same host, other path") << "https://api.example/api/x?y" << true;
        QTest::newRow("host case") << "https://API.Example" << true;
        QTest::newRow("explicit default port") << "https://api.example:443/v2" << true;
        QTest::newRow("no scheme reads as https") << "api.example/v1" << true;
        QTest::newRow("http instead of https") << "http://api.example/v1" << false;
        QTest::newRow("other port") << "https://api.example:8443/v1" << false;
        QTest::newRow("stated port matches") << "http://plain.example:8080/z" << true;
        // Without a stated port http means port 80, which isn't the configured 8080.
        QTest::newRow("port missing") << "http://plain.example/z" << false;
        QTest::newRow("other host") << "https://other.example/v1" << false;
        QTest::newRow("no host") << "/" << false;
    }
    void apiCandidateMatchesByHostKey() {
        QFETCH(QString, url);
        QFETCH(bool, candidate);
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", imageGroup(), QStringList{"https://api.example/v1", "http://plain.example:8080"}));
        QCOMPARE(f.resolver().isApiCandidate(url), candidate);
    }

    void hostKeys_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key"); // "<null>": no key
        QTest::newRow("path, query and fragment dropped") << "https://a.example:8443/p?q#f"
                                                          << "https://a.example:8443";
        // Scheme and host are lowered, so spellings that differ in case there give the same key.
        QTest::newRow("lower case") << "HTTPS://CDN.Example.COM/x"
                                    << "https://cdn.example.com";
        // A port is dropped where it is the default of its own scheme. 443 goes for https and 80
        // for http, while 443 on http stays, as the third of these rows shows.
        QTest::newRow("https default port") << "https://a.example:443"
                                            << "https://a.example";
        QTest::newRow("http default port") << "http://a.example:80/x"
                                           << "http://a.example";
        QTest::newRow("https port on http") << "http://a.example:443"
                                            << "http://a.example:443";
        QTest::newRow("no scheme") << "cdn.example.com/path"
                                   << "https://cdn.example.com";
        QTest::newRow("no scheme, port") << "cdn.example.com:8443"
                                         << "https://cdn.example.com:8443";
        QTest::newRow("loopback ports differ") << "http://127.0.0.1:40001/media"
                                               << "http://127.0.0.1:40001";
        QTest::newRow("empty") << "" << kNull;
        QTest::newRow("path only") << "/" << kNull;
    }
    void hostKeys() {
        QFETCH(QString, url);
        QFETCH(QString, key);
        // hostKey is static and works on the text alone, so no fixture is needed.
        QCOMPARE(CdnBaseUrlResolver::hostKey(url), opt(key));
    }

    void aForcedApiHostIsJudgedAgainAtOnce() {
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", imageGroup(), QStringList{"https://api1.example", "https://api2.example"}));
        // Starts the minute in which ordinary rechecks are held back, so the refresh further down
        // can't be explained by that minute being over.
        awaitTask(f.resolver().refresh());
        QCOMPARE(f.fetches(), std::size_t(1));
        // Every pass asks for the API base while it runs, as the candidate fetch does without an override.
        f.probes->onStart = [&](const QString &) { f.resolver().selectedApiBase(); };

        // Within the minute of the last pass, yet the forced verdict starts one at once.
        f.resolver().reportApiFailure("https://api1.example/api");
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>("https://api2.example"));
        QVERIFY(f.resolver().isRefreshing());
        f.settle();
        // The pass met the forced verdict once more and ran one extra pass; its judgement replaced the verdict,
        // so the passes stop there.
        QCOMPARE(f.fetches(), std::size_t(3));
        // Asking again and again must not start further passes now that a judgement has replaced
        // the forced verdict.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>("https://api1.example"));
        QTest::qWait(200);
        QVERIFY(!f.resolver().isRefreshing());
        QCOMPARE(f.fetches(), std::size_t(3));
    }

    void networkChangeLetsForcedHostsBackIn() {
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", imageGroup(), QStringList{"https://api1.example", "https://api2.example"}));
        const qint64 epoch = f.resolver().netEpoch();
        f.resolver().onNetworkChanged("wifi:home");
        QCOMPARE(f.resolver().netEpoch(), epoch); // the first signature is only remembered
        f.resolver().reportApiFailure("https://api1.example");
        // Repeating the known signature is no change, so the epoch stays and api1 remains forced
        // out.
        f.resolver().onNetworkChanged("wifi:home");
        QCOMPARE(f.resolver().netEpoch(), epoch);
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>("https://api2.example"));
        // A different signature raises the epoch and clears the forced verdict, since a failure
        // seen on one network says little about the next.
        f.resolver().onNetworkChanged("cellular");
        QCOMPARE(f.resolver().netEpoch(), epoch + 1);
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>("https://api1.example"));
    }

    // ---- several backends serving the same media ----

    void mediaMovesBetweenBackendsServingTheSameFiles() {
        CdnBaseurlResolverFixture f;
        FakeBackend mirrors[3];
        QStringList bases;
        const std::string bytes = "ID3-fake-episode-bytes-0123456789";
        for (FakeBackend &mirror : mirrors) {
            QVERIFY(mirror.start());
            // The same bytes under the same path on each server, so a rewritten URL can be
            // downloaded and the request counts tell which server was used.
            mirror.serveFile("/media/ep1.mp3", bytes, "audio/mpeg");
            bases << qs(mirror.baseUrl()) + "/media";
        }
        f.bootWith(configJson("v1", {{1, bases}}));
        // Only the port tells the mirrors apart, and the host key keeps it.
        const QSet<QString> keys{*CdnBaseUrlResolver::hostKey(bases[0]), *CdnBaseUrlResolver::hostKey(bases[1]),
                                 *CdnBaseUrlResolver::hostKey(bases[2])};
        QCOMPARE(int(keys.size()), 3);

        const QString onThird = bases[2] + "/ep1.mp3";
        const CdnResolvedUrl resolved = f.resolver().resolveDetailed(std::nullopt, onThird, std::nullopt);
        // The URL names the third mirror, but list order prefers the first, and the part after the
        // base moves over unchanged.
        QCOMPARE(resolved.url, std::optional<QString>(bases[0] + "/ep1.mp3"));
        QCOMPARE(download(*resolved.url), QByteArray::fromStdString(bytes));
        QCOMPARE(mirrors[0].count("GET", "/media/ep1.mp3"), std::size_t(1));
        QCOMPARE(mirrors[2].count("GET", "/media/ep1.mp3"), std::size_t(0));

        // A route chain that gave up on the first mirror goes on to the second.
        const CdnResolvedUrl next = f.resolver().resolveDetailed(1, onThird, "ep1.mp3", {bases[0]});
        QCOMPARE(next.base, std::optional<QString>(bases[1]));
        QCOMPARE(download(*next.url), QByteArray::fromStdString(bytes));
        QCOMPARE(mirrors[1].count("GET", "/media/ep1.mp3"), std::size_t(1));

        // What worked there is remembered and leads from now on.
        f.resolver().report(next, true);
        QCOMPARE(f.resolver().resolve(onThird), some(bases[1] + "/ep1.mp3"));
    }

    // ---- start-up and housekeeping ----

    void bootstrapWithoutOpenPreferencesLogsEachStepAndGoesOn() {
        // The fixture isn't used because it opens the preferences, and here each read of the store
        // has to fail.
        TestEnv env; // the preferences are not opened
        CdnBaseUrlResolver::resetForTests();
        auto &resolver = CdnBaseUrlResolver::instance();
        awaitTask(resolver.bootstrapFromCache());
        QVERIFY(!resolver.config());
        const QStringList lines = env.logLinesStartingWith("NETWORK: CdnBaseUrlResolver.");
        // One line per step in the order the steps run: the cached configuration, the API's last
        // success, then each media type. A failing step does not keep the later ones from running.
        QStringList expected{
            "NETWORK: CdnBaseUrlResolver._readCachedConfigJson swallowed: the preferences store is not open",
            "NETWORK: CdnBaseUrlResolver.bootstrapFromCache api last-success swallowed: the preferences store is not "
            "open"};
        for (const CdnBaseUrlType type : CdnBaseUrlType::mediaTypes())
            expected << "NETWORK: CdnBaseUrlResolver._loadCdnLastSuccess swallowed for " + type.toString() +
                            ": the preferences store is not open";
        QCOMPARE(lines, expected);
        QCOMPARE(resolver.resolve(std::nullopt, 4, "a"), some(defaultOf(CdnBaseUrlType::oldImage) + "/a"));
        // Without the fixture's destructor the reset has to be done here, or the next case would
        // inherit this resolver.
        CdnBaseUrlResolver::resetForTests();
    }

    void persistedEnvironmentKeysInTypeOrder() {
        // The configuration key comes first, then the last-success keys for types 1 to 7. The
        // API's own last-success key isn't part of the list.
        QCOMPARE(CdnBaseUrlResolver::persistedEnvironmentKeys(),
                 (QStringList{"cdn_baseurl_config_json", "cdn_baseurl_last_success_OldPodcastEpisode",
                              "cdn_baseurl_last_success_OldAlbumEpisode", "cdn_baseurl_last_success_OldHtml",
                              "cdn_baseurl_last_success_OldImage", "cdn_baseurl_last_success_Resource",
                              "cdn_baseurl_last_success_ResourceComment", "cdn_baseurl_last_success_OldVideo"}));
    }

    // ---- judging ----

    void judgementStopsOnceItsAnswerIsCertain_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<int>("attempts");
        // A judgement plans seven probes and needs five successes, so it stops at the fifth
        // success, or at the third failure, after which five are out of reach.
        QTest::newRow("all succeed") << "ttttttt" << true << 5;
        QTest::newRow("three failures") << "fffffff" << false << 3;
        // Successes fall on probes 1, 3, 5, 6 and 7. With two failures the answer stays open until
        // the last probe brings the fifth success.
        QTest::newRow("usable at the last attempt") << "tftfttt" << true << 7;
        // Probe 5 is the third failure. Two successes plus the two probes left make four, so the
        // judgement ends there as unusable.
        QTest::newRow("out of reach after five") << "tfftf" << false << 5;
    }
    void judgementStopsOnceItsAnswerIsCertain() {
        QFETCH(QString, script);
        QFETCH(bool, usable);
        QFETCH(int, attempts);
        CdnBaseurlResolverFixture f;
        f.probes->scripts[imgA] = script;
        QCOMPARE(awaitTask(f.resolver().judgeCandidate(imgA)), usable);
        QCOMPARE(f.probes->probesOf(imgA), attempts);
    }

    void aProbeThatNeverAnswersFailsAtTheOuterTimeout() {
        CdnBaseurlResolverFixture f;
        AppClock::instance().setSpeedFactor(40); // 8 s of app time in 200 ms
        // No probe answers, so each one costs the full outer timeout, and the third such failure
        // ends the judgement.
        f.probes->scripts[imgA] = "nnnnnnn";
        const qint64 started = AppClock::instance().monotonicMs();
        QCOMPARE(awaitTask(f.resolver().judgeCandidate(imgA), 20000), false);
        const qint64 elapsed = AppClock::instance().monotonicMs() - started;
        QCOMPARE(f.probes->probesOf(imgA), 3);
        // Three timeouts of 8 s each make at least 24,000 ms of app time, which takes about 600 ms
        // in reality at factor 40.
        QVERIFY2(elapsed >= 3 * 8000, qPrintable(QString::number(elapsed)));
        // The clock is one instance for the whole process, so the normal speed is put back before
        // the next case.
        AppClock::instance().setSpeedFactor(1);
    }

    void aHostThatAnswersHttpIsUsableWhateverTheStatus() {
        CdnBaseurlResolverFixture f;
        // Taking the scripted prober away makes the judgement send real requests, which the
        // backend counts below.
        CdnBaseUrlResolver::setProberForTests(nullptr);
        FakeBackend host;
        QVERIFY(host.start());
        // Nothing is served there: every probe gets a 404, which still shows the host answers.
        QVERIFY(awaitTask(f.resolver().judgeCandidate(qs(host.baseUrl()) + "/cdn")));
        // Five 404 answers count as five successes, which is enough to stop. The probe asks for a
        // single byte, as the range header on the next line shows.
        QCOMPARE(host.count("GET", "/cdn"), std::size_t(5));
        QCOMPARE(host.requests().front().header("range"), std::string("bytes=0-0"));

        // Nothing listens on this port, so the connection is refused and no HTTP answer comes
        // back. That is what makes a host unusable.
        const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(FakeBackend::refusedPort());
        QVERIFY(!awaitTask(f.resolver().judgeCandidate(refused)));
    }

    // ---- reports and network changes ----

    void reportsAndNetworkChanges_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("base"); // chosen for type 4 afterwards
        QTest::addColumn<QString>("lead"); // of type 4, or <null>
        QTest::addColumn<QString>("apiBase");
        QTest::addColumn<bool>("refreshes"); // a refresh started at once, within the minute of the last one
        const QString a = imgA;
        const QString b = imgB;
        const QString api1 = "https://api1.example";
        const QString api2 = "https://api2.example";
        // Each row is a short script of "operation:host" steps, followed by what must hold
        // afterwards. Here two failures, a success and two failures never make three in a row, so
        // imgA isn't forced out.
        QTest::newRow("a success resets the count")
            << QStringList{"fail:A", "fail:A", "ok:A", "fail:A", "fail:A"} << a << kNull << api1 << false;
        // The third failure in a row reaches the limit of 3. The next resolution meets the forced
        // verdict and starts a refresh at once, hence true in the last column.
        QTest::newRow("the third failure forces the host")
            << QStringList{"fail:A", "fail:A", "fail:A"} << b << kNull << api1 << true;
        // The third failure belongs to an earlier network, so the count stays at two, one short of
        // the limit.
        QTest::newRow("a failure from an older network changes nothing")
            << QStringList{"fail:A", "fail:A", "failOldNet:A"} << a << kNull << api1 << false;
        QTest::newRow("a success from an older network is recorded")
            << QStringList{"okOldNet:B"} << b << b << api1 << false;
        QTest::newRow("reports from an older environment change nothing")
            << QStringList{"okOldEnv:B", "failOldEnv:A", "failOldEnv:A", "failOldEnv:A"} << a << kNull << api1 << false;
        // A lead needs no three failures to go: the first failure of its own host ends it, and
        // list order applies again.
        QTest::newRow("the lead goes at its first failure")
            << QStringList{"ok:B", "fail:B"} << a << kNull << api1 << false;
        QTest::newRow("another host's failure keeps the lead")
            << QStringList{"ok:B", "fail:A"} << b << b << api1 << false;
        QTest::newRow("an API error forces at once") << QStringList{"apiFail"} << a << kNull << api2 << true;
        QTest::newRow("an API success lets the host back")
            << QStringList{"apiFail", "apiOk"} << a << kNull << api1 << false;
        // The second "net:wifi" repeats the known signature, so it doesn't clear the forced
        // verdict, and imgB is chosen.
        QTest::newRow("the first network signature is only remembered")
            << QStringList{"net:wifi", "fail:A", "fail:A", "fail:A", "net:wifi"} << b << kNull << api1 << true;
        QTest::newRow("a new network lets forced hosts back")
            << QStringList{"net:wifi", "fail:A", "fail:A", "fail:A", "apiFail", "net:cell"} << a << kNull << api1
            << false;
        // The change drops the two failures counted so far, and the single one after it starts
        // again at 1.
        QTest::newRow("a new network forgets failure counts")
            << QStringList{"net:wifi", "fail:A", "fail:A", "net:cell", "fail:A"} << a << kNull << api1 << false;
        QTest::newRow("a new network keeps the lead")
            << QStringList{"ok:B", "net:wifi", "net:cell"} << b << b << api1 << false;
    }
    void reportsAndNetworkChanges() {
        QFETCH(QStringList, steps);
        QFETCH(QString, base);
        QFETCH(QString, lead);
        QFETCH(QString, apiBase);
        QFETCH(bool, refreshes);
        CdnBaseurlResolverFixture f;
        const QString api1 = "https://api1.example";
        f.bootWith(configJson("v1", imageGroup(), QStringList{api1, "https://api2.example"}));
        awaitTask(f.resolver().refresh());   // the minute since the last pass has only begun
        f.probes->scripts[imgA] = "fffffff"; // a later pass must not let imgA outrank a lead

        // Nothing below lets the event loop run, so no pass can change what the steps did.
        for (const QString &step : steps) {
            // "fail:A" splits into "fail" and "A", and "net:wifi" into "net" and "wifi". A step
            // without a colon, such as "apiFail", has an empty host.
            const QString op = step.section(':', 0, 0);
            const QString host = step.section(':', 1);
            const QString stepBase = host == "A" ? imgA : imgB;
            // Built by hand with the current epochs, so each step is reported as fresh unless its
            // name moves one of the epochs back by one below.
            CdnResolvedUrl resolved{stepBase + "/x", CdnBaseUrlType::oldImage, stepBase, f.resolver().envEpoch(),
                                    f.resolver().netEpoch()};
            if (op.endsWith("OldNet"))
                resolved.netEpoch = *resolved.netEpoch - 1;
            if (op.endsWith("OldEnv"))
                resolved.envEpoch = *resolved.envEpoch - 1;
            // The prefix covers "ok", "okOldNet" and "okOldEnv". "apiOk" and "apiFail" begin with
            // "api", so they reach their own branches.
            if (op.startsWith("ok"))
                f.resolver().report(resolved, true);
            else if (op.startsWith("fail"))
                f.resolver().report(resolved, false);
            else if (op == "apiFail")
                f.resolver().reportApiFailure(api1);
            else if (op == "apiOk")
                f.resolver().reportApiSuccess(api1);
            else if (op == "net")
                f.resolver().onNetworkChanged(host);
            else
                QFAIL(qPrintable("unknown step " + step));
        }
        // The order of these checks matters. Reading the lead starts nothing, so isRefreshing() is
        // still false; the resolution and the API selection after it are what can meet a forced
        // verdict and start a refresh.
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), opt(lead));
        QVERIFY(!f.resolver().isRefreshing());
        QCOMPARE(f.resolver().resolveDetailed(4, std::nullopt, "a").base, some(base));
        QCOMPARE(f.resolver().selectedApiBase(), some(apiBase));
        QCOMPARE(f.resolver().isRefreshing(), refreshes);
        // A lead lost to its own host's failure is also cleared in the store, as an empty text and
        // not by removing the key, so it doesn't return at the next start.
        if (lead == kNull && steps.contains("fail:B"))
            QCOMPARE(f.stored(lastSuccessKey(CdnBaseUrlType::oldImage)), std::optional<QString>(""));
    }

    // ---- judge passes ----

    void aJudgePassProbesAtMostFourHostsAtOnce() {
        CdnBaseurlResolverFixture f;
        QStringList apiHosts;
        for (int i = 1; i <= 6; ++i)
            apiHosts << QStringLiteral("https://api%1.example").arg(i);
        f.bootWith(configJson("v1", imageGroup(), apiHosts));
        // The delay makes probes overlap. Without it each probe would answer as soon as it
        // started, and maxInFlight would show 1 whatever the limit.
        f.probes->delayMs = 20;
        awaitTask(f.resolver().refresh());
        QCOMPARE(f.probes->maxInFlight, 4);
        // Six hosts with five successful probes each make 30. The image candidates aren't among
        // them, since none is forced out or stands above a lead.
        QCOMPARE(f.probes->probed.size(), 6 * 5);
        QCOMPARE(f.probes->probedUrls(), QSet<QString>(apiHosts.cbegin(), apiHosts.cend()));
    }

    void withoutVerdictsOnlyApiHostsAndHostsAboveLeadsAreProbed() {
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", {{4, {imgA, imgB, imgC}}, {1, {"https://audio.example"}}},
                              QStringList{"https://api1.example"}));
        // With imgB leading, imgA is the one candidate ranked above it. imgC ranks below the lead
        // and the audio group has no lead, so neither is worth a probe.
        f.resolver().reportSuccess(CdnBaseUrlType::oldImage, imgB);
        f.probes->scripts[imgA] = "fff";
        awaitTask(f.resolver().refresh());
        QCOMPARE(f.probes->probedUrls(), (QSet<QString>{imgA, "https://api1.example"}));
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>(imgB));
        // Judged unusable: the lead goes on leading, and imgA stays out of the walk.
        QCOMPARE(f.resolver().resolveDetailed(4, std::nullopt, "a").base, std::optional<QString>(imgB));
    }

    void aHostAboveTheLeadJudgedUsableDropsTheLead() {
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", {{4, {imgA, imgB, imgC}}}));
        // The lead is third in the list, so both imgA and imgB stand above it and are judged. imgB
        // has no script and therefore answers true.
        f.resolver().reportSuccess(CdnBaseUrlType::oldImage, imgC);
        f.probes->scripts[imgA] = "fff";
        awaitTask(f.resolver().refresh());
        // imgA failed, imgB answered: list order again, where imgB comes first among the usable.
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), std::optional<QString>());
        // The lead is cleared in the store as well, so the dropped host won't lead again after a
        // restart.
        QCOMPARE(f.stored(lastSuccessKey(CdnBaseUrlType::oldImage)), std::optional<QString>(""));
        QCOMPARE(f.resolver().resolveDetailed(4, std::nullopt, "a").base, std::optional<QString>(imgB));
    }

    void aJudgedHostIsProbedAgainOnlyWhenItsTimeHasCome_data() {
        QTest::addColumn<bool>("aboveLead"); // false: judged once after a forced mark, with no lead
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<bool>("probedAgain");
        // Verdicts stay fresh for 6 h, or 21,600,000 ms. The jump here is 21,540,000 ms, and the
        // next row goes one minute past the limit.
        QTest::newRow("judged verdict, 5 h 59 min later") << false << qint64((5h + 59min) / 1ms) << false;
        QTest::newRow("judged verdict, 6 h 1 min later") << false << qint64((6h + 1min) / 1ms) << true;
        // A verdict dated after the current time can't be given an age, so it isn't trusted as
        // fresh and the host is judged again.
        QTest::newRow("judged verdict dated in the future") << false << qint64(-(1min / 1ms)) << true;
        // A host above a lead is rechecked after 30 minutes and not after 6 hours, because a
        // better-ranked host that has recovered should take over soon.
        QTest::newRow("host above the lead, 29 min later") << true << qint64(29min / 1ms) << false;
        QTest::newRow("host above the lead, 31 min later") << true << qint64(31min / 1ms) << true;
    }
    void aJudgedHostIsProbedAgainOnlyWhenItsTimeHasCome() {
        QFETCH(bool, aboveLead);
        QFETCH(qint64, laterMs);
        QFETCH(bool, probedAgain);
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", imageGroup()));
        if (aboveLead) {
            f.resolver().reportSuccess(CdnBaseUrlType::oldImage, imgB);
            // Six letters cover two judgements of three failures each. With only three, the second
            // judgement would succeed and end the lead.
            f.probes->scripts[imgA] = "ffffff"; // unusable at both judgements, so imgB keeps leading
        } else {
            // Three failures force the host out, which is what makes imgA a host to judge when
            // there is no lead.
            for (int i = 0; i < 3; ++i)
                f.resolver().reportFailure(CdnBaseUrlType::oldImage, imgA);
        }
        awaitTask(f.resolver().refresh());
        const int attempts = aboveLead ? 3 : 5;
        QCOMPARE(f.probes->probesOf(imgA), attempts);
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), aboveLead ? std::optional<QString>(imgB) : std::nullopt);

        AppClock::instance().jumpWallTime(std::chrono::milliseconds(laterMs));
        awaitTask(f.resolver().refresh());
        // A second judgement doubles the count, to 6 above a lead or to 10 otherwise; an unchanged
        // count means that the first verdict still held.
        QCOMPARE(f.probes->probesOf(imgA), probedAgain ? 2 * attempts : attempts);
        QCOMPARE(f.probes->probesOf(imgB), 0); // never judged: neither forced nor above a lead
    }

    void aForcedStoredBaseOutsideTheListIsJudged() {
        CdnBaseurlResolverFixture f; // the fetch gets a 404 and nothing is cached: the built-in lists stay
        f.put(lastSuccessKey(CdnBaseUrlType::oldImage), imgB);
        awaitTask(f.resolver().bootstrapFromCache());
        const QString image = defaultOf(CdnBaseUrlType::oldImage);
        // candidatesFor gives the plain list for the type, while effectiveCandidates puts the
        // remembered base ahead of it. The pass has to look at the wider set to find imgB.
        QCOMPARE(f.resolver().candidatesFor(CdnBaseUrlType::oldImage), QStringList{image});
        QCOMPARE(f.resolver().effectiveCandidates(CdnBaseUrlType::oldImage), (QStringList{imgB, image}));
        for (int i = 0; i < 3; ++i)
            f.resolver().reportFailure(CdnBaseUrlType::oldImage, imgB);

        awaitTask(f.resolver().refresh());
        QVERIFY(!f.resolver().config());
        // Five successes lift the forced verdict. The default was neither forced nor above a lead,
        // so it isn't probed at all.
        QCOMPARE(f.probes->probesOf(imgB), 5);
        QCOMPARE(f.probes->probesOf(image), 0);
        // Judged usable: the stored base goes first again.
        QCOMPARE(f.resolver().resolveDetailed(4, std::nullopt, "a").base, std::optional<QString>(imgB));
    }

    void aHostJudgedOnlyAsAnApiHostCountsAsJudged_data() {
        QTest::addColumn<bool>("apiHost");
        QTest::addColumn<bool>("recheckRefreshes");
        QTest::addColumn<QString>("leadAfterPass");
        QTest::newRow("judged as an API host") << true << false << imgB;
        QTest::newRow("never judged") << false << true << kNull;
    }
    void aHostJudgedOnlyAsAnApiHostCountsAsJudged() {
        QFETCH(bool, apiHost);
        QFETCH(bool, recheckRefreshes);
        QFETCH(QString, leadAfterPass);
        CdnBaseurlResolverFixture f;
        // In the first row imgA serves the API too.
        f.bootWith(
            configJson("v1", imageGroup(), QStringList{apiHost ? imgA : QStringLiteral("https://api1.example")}));
        // Without a lead imgA is no media host to judge: only its API side is.
        awaitTask(f.resolver().refresh());
        // Five probes when imgA is an API host and none otherwise. The case needs this difference,
        // because the API judgement is what counts for the recheck later.
        QCOMPARE(f.probes->probesOf(imgA), apiHost ? 5 : 0);
        f.resolver().reportSuccess(CdnBaseUrlType::oldImage, imgB);

        // Past the minute that holds refreshes back, well within the half hour between rechecks of a lead.
        AppClock::instance().jumpWallTime(2min);
        QCOMPARE(f.resolver().resolve(std::nullopt, 4, "a"), some(imgB + "/a"));
        QCOMPARE(f.resolver().isRefreshing(), recheckRefreshes);
        // A pass judges imgA's media side only when it was not judged lately; usable there, it ends the lead.
        awaitTask(f.resolver().refresh());
        // In the first row imgA isn't probed for its media side, so imgB goes on leading. In the
        // second row it is judged usable, which ends the lead.
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldImage), opt(leadAfterPass));
    }

    void aMarkForcedDuringAProbeSurvivesIt() {
        CdnBaseurlResolverFixture f;
        f.bootWith(configJson("v1", imageGroup()));
        // Forces imgA out first, since the pass would otherwise have no reason to probe it.
        for (int i = 0; i < 3; ++i)
            f.resolver().reportFailure(CdnBaseUrlType::oldImage, imgA);
        bool forcedAgain = false;
        f.probes->onStart = [&](const QString &url) {
            if (url != imgA || forcedAgain)
                return;
            // Set before the reports, so the hook acts at the first probe of imgA and leaves the
            // other four alone. The three new failures thus arrive while the judgement is under
            // way.
            forcedAgain = true;
            for (int i = 0; i < 3; ++i)
                f.resolver().reportFailure(CdnBaseUrlType::oldImage, imgA);
        };
        awaitTask(f.resolver().refresh());
        QVERIFY(forcedAgain);
        QCOMPARE(f.probes->probesOf(imgA), 5); // judged usable, yet the newer failures win
        // Five successes would normally let imgA back in, but the verdict forced during the probes
        // is newer than the judgement's start, so imgB is still chosen.
        QCOMPARE(f.resolver().resolveDetailed(4, std::nullopt, "a").base, std::optional<QString>(imgB));
        // That resolution met the forced verdict and started a pass, which now lets imgA back in.
        f.settle();
        QCOMPARE(f.resolver().resolveDetailed(4, std::nullopt, "a").base, std::optional<QString>(imgA));
    }

    void aNetworkChangeDuringAPassDiscardsItsResults() {
        CdnBaseurlResolverFixture f;
        const QString api1 = "https://api1.example";
        const QString api2 = "https://api2.example";
        f.bootWith(configJson("v1", imageGroup(), QStringList{api1, api2}));
        f.resolver().onNetworkChanged("wifi:home");
        f.probes->scripts[api1] = "fffffff";
        f.probes->delayMs = 20;
        // Runs at each probe start, but just the first call changes anything, because "cellular"
        // is the known signature from then on.
        f.probes->onStart = [&](const QString &) { f.resolver().onNetworkChanged("cellular"); };
        awaitTask(f.resolver().refresh());
        // The pass still carries its judgement through to the third failure; it is the result that
        // is thrown away, not the probing.
        QCOMPARE(f.probes->probesOf(api1), 3);
        // Judged unusable on the old network, which says nothing about this one.
        QCOMPARE(f.resolver().selectedApiBase(), std::optional<QString>(api1));
    }

    void failoverPolicy_data() {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("required"); // -1: construction fails
        // The required count is the ratio of seven probes rounded up: 7 x 0.7 is 4.9, which gives
        // 5.
        QTest::newRow("default 0.7") << 0.7 << 5;
        QTest::newRow("all") << 1.0 << 7;
        // Here 7 x 5/7 has to give 5. A rounding error just above 5 in the floating-point product
        // must not push the result up to 6.
        QTest::newRow("five of seven exactly") << 5.0 / 7.0 << 5;
        // 7 x 0.01 is 0.07 and rounds up to 1, so a valid ratio asks for at least one success.
        QTest::newRow("tiny") << 0.01 << 1;
        QTest::newRow("zero") << 0.0 << -1;
        QTest::newRow("above one") << 1.01 << -1;
        QTest::newRow("negative") << -0.5 << -1;
        // Comparisons with NaN are false, so a range check has to be written in such a way that
        // NaN fails it as well.
        QTest::newRow("not a number") << std::nan("") << -1;
    }
    void failoverPolicy() {
        QFETCH(double, ratio);
        QFETCH(int, required);
        if (required < 0) {
            // A ratio has to be above 0 and at most 1. Anything else throws during construction,
            // so no policy with an impossible requirement can exist.
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, CdnFailoverPolicy{ratio});
            return;
        }
        QCOMPARE(CdnFailoverPolicy(ratio).requiredSuccesses(), required);
    }

    void failoverPolicyDefaults() {
        // Other cases are built on these defaults: scripts of three failures, jumps around 6 h, 24
        // h and 30 min, and the 61 s step. A change to one of them has to be carried into those
        // cases too.
        const CdnFailoverPolicy &policy = CdnBaseUrlResolver::instance().policy();
        QCOMPARE(policy.probesPerCandidate, 7);
        QCOMPARE(policy.requiredSuccesses(), 5);
        QCOMPARE(policy.verdictFreshness, std::chrono::milliseconds(6h));
        QCOMPARE(policy.consecutiveFailureLimit, 3);
        QCOMPARE(policy.staleRefreshMinInterval, std::chrono::milliseconds(60s));
        QCOMPARE(policy.judgeConcurrency, 4);
        QCOMPARE(policy.probeTimeout, std::chrono::milliseconds(8s));
        QCOMPARE(policy.leadValidity, std::chrono::milliseconds(24h));
        QCOMPARE(policy.leadRecheckInterval, std::chrono::milliseconds(30min));
    }
};

// The moc output is included after this line because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
QY_TEST_MAIN(TestCdnBaseUrlResolver)
#include "tst_cdn_baseurl_resolver.moc"
