/*
 * Checks how a route chain picks a base URL for an audio path, when it gives up one mirror for the
 * next, and which errors count as a missing file. The error cases call the classifiers directly.
 * The chain cases build a fixture that seeds the shared preferences and resolver with two mirrors,
 * then put a chain over that resolver. They resolve a URL, hand the result back to moveOn with an
 * error, and read the excluded bases or the next resolve to see the effect.
 */
#include "fake_backend.h"
#include "qtest_printers.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/preferences_store.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/cdn_route_chain.h"
#include "utils/cdn_error_utils.h"

#include <QtTest>

#include "json/json.h"

using qy::ordered_json;

namespace {
// Listed before mirrorB in the config, so it is the base a new chain resolves to; the cases rely
// on that order.
const QString mirrorA = QStringLiteral("https://audio-a.example/media");
const QString mirrorB = QStringLiteral("https://audio-b.example/media");

// A resolver over fresh preferences whose refreshes go to a fake backend, with one audio type served by two
// mirrors.
struct CdnRouteChainFixture {
    TestEnv env;
    // Declared after env and so destroyed before it. The destructor body runs ahead of both, while
    // the backend can still answer a refresh.
    FakeBackend api;

    // The order matters: the backend must run before its address is stored, and both preferences
    // must be written before bootstrapFromCache loads the resolver from them.
    CdnRouteChainFixture() {
        if (!api.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        CdnBaseUrlResolver::resetForTests();
        awaitTask(UserData::store()->setString(PrefKeys::apiBaseUrl, QString::fromStdString(api.baseUrl())));
        // One group for type 1, the same number the cases pass to resolve.
        ordered_json json = {
            {"configVersion", "v1"},
            {"groups", ordered_json::array(
                           {{{"baseUrlType", 1}, {"candidates", {mirrorA.toStdString(), mirrorB.toStdString()}}}})}};
        awaitTask(UserData::store()->setString(PrefKeys::cdnBaseUrlConfigJson, QString::fromStdString(json.dump())));
        awaitTask(resolver().bootstrapFromCache());
    }
    ~CdnRouteChainFixture() {
        // Lets a running refresh end so that the reset does not fall in the middle of it. After
        // ten seconds it only warns and resets anyway.
        if (!QTest::qWaitFor([this] { return !resolver().isRefreshing(); }, 10000))
            qWarning("a refresh was still running at the end of the case");
        CdnBaseUrlResolver::resetForTests();
    }
    // Looked up on each call, so nothing here depends on whether resetForTests replaces the
    // instance.
    CdnBaseUrlResolver &resolver() { return CdnBaseUrlResolver::instance(); }
};

const QString kPath = QStringLiteral("ep1.mp3");
} // namespace

class TestCdnRouteChain : public QObject {
    Q_OBJECT

private slots:
    // Code and text are both looked at, and either is enough. A 403 counts as
    // forbidden-or-not-found but not as a missing resource, so the last two columns differ for it.
    void notFoundErrors_data() {
        QTest::addColumn<int>("code"); // -1: no code
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("resource");
        QTest::addColumn<bool>("forbiddenOrNotFound");
        QTest::newRow("player code 404") << 404 << "Player error" << true << true;
        QTest::newRow("player code 403") << 403 << "Player error" << false << true;
        QTest::newRow("text HTTP 404, code 500") << 500 << "HTTP 404" << true << true;
        QTest::newRow("text 403 at the end") << -1 << "Forbidden: 403" << false << true;
        QTest::newRow("404 at the start") << -1 << "404 Not Found" << true << true;
        // The number must stand alone: 4040 and 1404 contain the digits 404 but do not match, and
        // 4030 does not match 403.
        QTest::newRow("4040 is another number") << -1 << "error 4040" << false << false;
        QTest::newRow("1404 is another number") << -1 << "error 1404 x" << false << false;
        QTest::newRow("4030 is another number") << -1 << "status 4030" << false << false;
        QTest::newRow("unrelated") << 500 << "Connection reset" << false << false;
    }
    void notFoundErrors() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, resource);
        QFETCH(bool, forbiddenOrNotFound);
        // The int column cannot be empty, so -1 is turned back into nullopt here.
        const CdnErrorInfo error{code < 0 ? std::nullopt : std::optional<int>(code), text};
        QCOMPARE(CdnErrorUtils::isCdnResourceError(error), resource);
        QCOMPARE(CdnErrorUtils::isHttpForbiddenOrNotFound(error), forbiddenOrNotFound);
    }

    void noErrorIsNoResourceError() { QVERIFY(!CdnErrorUtils::isCdnResourceError(std::nullopt)); }

    void aMissingFileNeverMovesOn() {
        CdnRouteChainFixture f;
        CdnRouteChain chain(f.resolver());
        const CdnResolvedUrl first = chain.resolve(1, std::nullopt, kPath);
        QCOMPARE(first.base, std::optional<QString>(mirrorA));
        // Another mirror is available, so the refusals below come from the error and not from a
        // lack of bases.
        QVERIFY(chain.hasAlternative(first, 1, std::nullopt, kPath));
        QVERIFY(!chain.moveOn(first, CdnErrorInfo::fromText("HTTP 404"), 1, std::nullopt, kPath));
        // The same refusal when the 404 comes as a code and the text says nothing of it.
        QVERIFY(!chain.moveOn(first, CdnErrorInfo{404, "Player error"}, 1, std::nullopt, kPath));
        QVERIFY(chain.excludedBases().isEmpty());
        QCOMPARE(chain.resolve(1, std::nullopt, kPath).base, std::optional<QString>(mirrorA));
    }

    void movesOnUntilNoBaseIsLeft() {
        CdnRouteChainFixture f;
        CdnRouteChain chain(f.resolver());
        const CdnResolvedUrl first = chain.resolve(1, std::nullopt, kPath);
        QCOMPARE(first.url, std::optional<QString>(mirrorA + "/ep1.mp3"));
        // "4040" is not a missing file, so the route switches.
        QVERIFY(chain.moveOn(first, CdnErrorInfo::fromText("code 4040"), 1, std::nullopt, kPath));
        QCOMPARE(chain.excludedBases(), QSet<QString>{mirrorA});

        const CdnResolvedUrl second = chain.resolve(1, std::nullopt, kPath);
        QCOMPARE(second.url, std::optional<QString>(mirrorB + "/ep1.mp3"));
        // With mirrorA excluded and mirrorB in use, both candidates are spent.
        QVERIFY(!chain.hasAlternative(second, 1, std::nullopt, kPath));
        QVERIFY(!chain.moveOn(second, CdnErrorInfo::fromText("timed out"), 1, std::nullopt, kPath));
        // The refused move leaves the set as it was: mirrorB is not added.
        QCOMPARE(chain.excludedBases(), QSet<QString>{mirrorA});

        chain.reset();
        QCOMPARE(chain.resolve(1, std::nullopt, kPath).base, std::optional<QString>(mirrorA));
    }

    void aFailureIsReportedOnlyWhenTheChainMovesOn_data() {
        QTest::addColumn<int>("code"); // -1: no code
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("otherBaseFailedBefore");
        QTest::addColumn<bool>("movesOn");
        QTest::newRow("HTTP 404 text, another base left") << -1 << "HTTP 404" << false << false;
        QTest::newRow("player code 404, another base left") << 404 << "Player error" << false << false;
        QTest::newRow("time-out, another base left") << -1 << "timed out" << false << true;
        QTest::newRow("time-out, no base left") << -1 << "timed out" << true << false;
    }
    void aFailureIsReportedOnlyWhenTheChainMovesOn() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, otherBaseFailedBefore);
        QFETCH(bool, movesOn);
        CdnRouteChainFixture f;
        // A failure report of the lead drops it at once, so the lead shows whether one was made.
        f.resolver().reportSuccess(CdnBaseUrlType::oldPodcastEpisode, mirrorA);
        CdnRouteChain chain(f.resolver());
        // Prepares the "no base left" row. The chain itself would offer mirrorA first, so mirrorB
        // is resolved directly with mirrorA excluded and then failed through the chain, which
        // leaves mirrorA as its last base.
        if (otherBaseFailedBefore) {
            const CdnResolvedUrl onB = f.resolver().resolveDetailed(1, std::nullopt, kPath, {mirrorA});
            QCOMPARE(onB.base, std::optional<QString>(mirrorB));
            QVERIFY(chain.moveOn(onB, CdnErrorInfo::fromText("timed out"), 1, std::nullopt, kPath));
        }
        const CdnResolvedUrl onA = chain.resolve(1, std::nullopt, kPath);
        QCOMPARE(onA.base, std::optional<QString>(mirrorA));
        // The failure of mirrorB must not have touched the lead, or the check after the move would
        // prove nothing.
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldPodcastEpisode), std::optional<QString>(mirrorA));

        const CdnErrorInfo error{code < 0 ? std::nullopt : std::optional<int>(code), text};
        QCOMPARE(chain.moveOn(onA, error, 1, std::nullopt, kPath), movesOn);
        // A time-out with mirrorB left clears the lead and excludes mirrorA; an HTTP 404, or a
        // time-out on the last base, leaves mirrorA leading and not excluded.
        QCOMPARE(f.resolver().lead(CdnBaseUrlType::oldPodcastEpisode),
                 movesOn ? std::nullopt : std::optional<QString>(mirrorA));
        QCOMPARE(chain.excludedBases().contains(mirrorA), movesOn);
    }

    void aNetworkChangeForgetsTheExcludedBases() {
        CdnRouteChainFixture f;
        // Sets a known network before the chain exists, so the later call is a real change.
        f.resolver().onNetworkChanged("wifi:home");
        CdnRouteChain chain(f.resolver());
        const CdnResolvedUrl first = chain.resolve(1, std::nullopt, kPath);
        // No error at all is not a missing file, so the chain moves on.
        QVERIFY(chain.moveOn(first, std::nullopt, 1, std::nullopt, kPath));
        QCOMPARE(chain.resolve(1, std::nullopt, kPath).base, std::optional<QString>(mirrorB));

        f.resolver().onNetworkChanged("cellular");
        QCOMPARE(chain.resolve(1, std::nullopt, kPath).base, std::optional<QString>(mirrorA));
        // Read after a resolve on the new network; the case does not say whether the set is
        // already empty before that.
        QVERIFY(chain.excludedBases().isEmpty());
    }

    void withoutABaseThereIsNoAlternative() {
        CdnRouteChainFixture f;
        CdnRouteChain chain(f.resolver());
        // Not under any candidate: nothing is rewritten.
        const CdnResolvedUrl plain =
            chain.resolve(std::nullopt, QStringLiteral("https://other.example/x.mp3"), std::nullopt);
        QVERIFY(!plain.base);
        // The URL came back without a base, so there is nothing to exclude, and even a time-out
        // cannot move the chain on.
        QVERIFY(!chain.hasAlternative(plain, std::nullopt, plain.url, std::nullopt));
        QVERIFY(!chain.moveOn(plain, CdnErrorInfo::fromText("timed out"), std::nullopt, plain.url, std::nullopt));
        QVERIFY(chain.excludedBases().isEmpty());
    }
};

QY_TEST_MAIN(TestCdnRouteChain)
#include "tst_cdn_route_chain.moc"
