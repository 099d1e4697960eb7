/*
 * Exercises how share and deep links are built, converted and recognised, with the base address
 * chosen from stored settings. Each test writes preference keys through UserData and then calls
 * the static DeepLinkUtils functions, which take no base as an argument and so have to find it in
 * those settings. A fresh TestEnv surrounds each test row, so a key stored by one row does not
 * affect the next. The data-driven tests pair settings with the exact link expected, and the last
 * test swaps a replaceable hook instead.
 */
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "repository/setting_repository.h"
#include "utils/deep_link_utils.h"

#include <QtTest>

namespace {
const QString kWebApp = QString::fromUtf8(BuildSettings::kWebAppBase);
const QString kStagingWebApp = QString::fromUtf8(BuildSettings::kStagingWebAppBase);
} // namespace

class TestDeepLinkUtils : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

    // A null value leaves the key unwritten, which is how a row says "not stored"; an empty but
    // non-null string would be written. Awaiting the task finishes the write before the function
    // under test reads the setting.
    void store(const QString &key, const QString &value) {
        if (!value.isNull())
            awaitTask(UserData::instance().setStringValue(key, value));
    }

private slots:
    // Qt Test runs this before each test function and again before each data row. UserData is
    // awaited here because store() goes through UserData::instance() straight away.
    void init() {
        env = std::make_unique<TestEnv>();
        awaitTask(UserData::getInstance());
    }
    void cleanup() { env.reset(); }

    void choosesTheBase_data() {
        QTest::addColumn<QString>("shareBase");
        QTest::addColumn<QString>("webApp");
        QTest::addColumn<QString>("apiOverride");
        QTest::addColumn<QString>("base");
        QTest::newRow("nothing stored") << QString() << QString() << QString() << kWebApp;
        QTest::newRow("share base, trailing slashes and spaces")
            << " https://s.example// "
            << "https://w.example" << QString() << "https://s.example";
        QTest::newRow("web app only") << QString() << "https://w.example/" << QString() << "https://w.example";
        // With no API override the app uses production content, so a staging share base is passed
        // over and the next candidate, the stored web app address, is taken.
        QTest::newRow("staging share base under production content")
            << "https://share.staging.invalid"
            << "https://w.example" << QString() << "https://w.example";
        // The same rejection with no web app address stored falls through to the built-in
        // production base.
        QTest::newRow("staging share base, nothing else")
            << "https://share.staging.invalid" << QString() << QString() << kWebApp;
        // A stored API address turns production content off, and the same staging share base is
        // now accepted, less its trailing slash.
        QTest::newRow("staging override keeps staging bases")
            << "https://share.staging.invalid/" << QString() << "https://api.staging.invalid"
            << "https://share.staging.invalid";
        QTest::newRow("staging override, nothing stored")
            << QString() << QString() << "https://api.staging.invalid" << kStagingWebApp;
    }
    void choosesTheBase() {
        QFETCH(QString, shareBase);
        QFETCH(QString, webApp);
        QFETCH(QString, apiOverride);
        QFETCH(QString, base);
        store(PrefKeys::shareBaseUrl, shareBase);
        store(PrefKeys::webAppUrl, webApp);
        store(PrefKeys::apiBaseUrl, apiOverride);
        // Checks the condition that decides between the rows: an unset override means production
        // content. A null QString also counts as empty, so rows without an override expect true.
        QCOMPARE(SettingRepository::usesProductionContentUrls(), apiOverride.isEmpty());
        QCOMPARE(DeepLinkUtils::currentBaseUrl(), base);
        QCOMPARE(DeepLinkUtils::generateEpisodeLink(QStringLiteral("ID")), base + "/#/episode/ID");
    }

    void buildsLinks() {
        store(PrefKeys::shareBaseUrl, QStringLiteral("https://s.example/"));
        // The id goes into the route as it stands, so the space stays a space. Only the video link
        // below encodes its id.
        QCOMPARE(DeepLinkUtils::generatePodcastLink(QStringLiteral("p 1")),
                 QStringLiteral("https://s.example/#/podcast/p 1"));
        QCOMPARE(DeepLinkUtils::generateAlbumLink(QStringLiteral("a")), QStringLiteral("https://s.example/#/album/a"));
        QCOMPARE(DeepLinkUtils::generateLivestreamLink(QStringLiteral("l")),
                 QStringLiteral("https://s.example/#/livestream/l"));
        QCOMPARE(DeepLinkUtils::generateTodayUpdateLink(), QStringLiteral("https://s.example/#/home/updateToday"));
        // The video id is a form-encoded query value.
        QCOMPARE(DeepLinkUtils::generateVideoLink(QStringLiteral("a b")),
                 QStringLiteral("https://s.example/#/play/video?episodeId=a+b"));
        // The character 中 becomes its three UTF-8 bytes, %E4%B8%AD. Left raw, "&" would start a
        // second query parameter and cut the id short; "~" needs no escape.
        QCOMPARE(DeepLinkUtils::generateVideoLink(QStringLiteral("中&x=1~")),
                 QStringLiteral("https://s.example/#/play/video?episodeId=%E4%B8%AD%26x%3D1~"));
    }

    void makesShareSafeLinks_data() {
        QTest::addColumn<QString>("shareBase");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("safe");
        // The route after "#" moves into the query value r, with each slash written as %2F:
        // "/episode/ID" becomes "%2Fepisode%2FID".
        QTest::newRow("episode") << "https://s.example/"
                                 << "https://s.example/#/episode/ID"
                                 << "https://s.example/open.html?r=%2Fepisode%2FID";
        // This encoding differs from the video link's: a space becomes %20 rather than "+", and
        // the marks !'()* are escaped too. The characters -_.~ stay as they are.
        QTest::newRow("reserved marks and a space")
            << "https://s.example"
            << "https://s.example/#/episode/a!'()* b-_.~"
            << "https://s.example/open.html?r=%2Fepisode%2Fa%21%27%28%29%2A%20b-_.~";
        // Without a "#/" route there is nothing to move into the query, so the link comes back
        // unchanged.
        QTest::newRow("not a route link") << "https://s.example"
                                          << "https://s.example/about"
                                          << "https://s.example/about";
        QTest::newRow("another host") << "https://s.example"
                                      << "https://t.example/#/episode/1"
                                      << "https://t.example/#/episode/1";
        // The link's host matches the web app address that the test stores for every row, yet the
        // link is left alone: that address does not stand in for a missing share base here.
        QTest::newRow("no share base") << QString() << "https://w.example/#/episode/1"
                                       << "https://w.example/#/episode/1";
    }
    void makesShareSafeLinks() {
        QFETCH(QString, shareBase);
        QFETCH(QString, link);
        QFETCH(QString, safe);
        store(PrefKeys::shareBaseUrl, shareBase);
        store(PrefKeys::webAppUrl, QStringLiteral("https://w.example"));
        QCOMPARE(DeepLinkUtils::toGreenLinkSafeLink(link), safe);
    }

    void recognisesOwnLinks_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("own");
        QTest::newRow("same host") << "https://s.example/#/episode/1" << true;
        QTest::newRow("other host") << "https://t.example/#/episode/1" << false;
        // Text from which no host can be read is not an own link, and neither is the empty string.
        QTest::newRow("no host") << "no host" << false;
        QTest::newRow("empty") << "" << false;
    }
    void recognisesOwnLinks() {
        QFETCH(QString, url);
        QFETCH(bool, own);
        store(PrefKeys::shareBaseUrl, QStringLiteral("https://s.example"));
        QCOMPARE(DeepLinkUtils::isOwnShareLink(url), own);
    }

    void neverBypassesTheShareService() {
        int asked = 0;
        // The accessor returns a reference to a replaceable callable, so a copy is kept before the
        // assignment overwrites it. The replacement captures the local counter by reference and
        // therefore must not outlive this function.
        const auto original = DeepLinkUtils::isWebRuntime();
        DeepLinkUtils::isWebRuntime() = [&] {
            ++asked;
            return true;
        };
        // Consulted, but a browser runtime changes nothing in this app.
        QVERIFY(!DeepLinkUtils::bypassesGreenLink());
        QCOMPARE(DeepLinkUtils::currentBaseUrl(), kWebApp);
        DeepLinkUtils::isWebRuntime() = original;
        // The two calls above consult the hook twice in all, which proves the results were reached
        // with the runtime reported as a browser.
        QCOMPARE(asked, 2);
    }
};

QY_TEST_MAIN(TestDeepLinkUtils)
#include "tst_deep_link_utils.moc"
