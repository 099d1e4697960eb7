/*
 * Checks the helpers that turn an episode, a channel item or a link into a page, playback or a
 * launch outside the app. A test hands the helper a page from a small router of its own and reads
 * the outcome from recorders: pushRequested for pushes through NavigateUtils, the router's
 * location for moves on the page's own stack, and the lists kept by the engine, the launcher and
 * the toasts. The engine is reached through a raw pointer in AppUtils that the whole process
 * shares, so it is set before the call and cleared before the engine is destroyed.
 */
#include "fake_plugins.h"
#include "recording_player_service.h"
#include "recording_share_plugins.h"
#include "test_env.h"

#include "api_backend_fixture.h"
#include "bean/audio_bean.h"
#include "bean/channel_bean.h"
#include "db/user_data.h"
#include "interfaces/url_launcher.h"
#include "navigate/navigate_utils.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/app_utils.h"
#include "utils/channel_navigation_utils.h"
#include "utils/episode_navigation_utils.h"
#include "utils/url_launcher_utils.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {
// Answers launch by mode from a script; canLaunch or launch may throw.
class ScriptedUrlLauncher : public IUrlLauncher {
    Q_OBJECT
public:
    using IUrlLauncher::IUrlLauncher;
    QCoro::Task<bool> canLaunch(QUrl url) override {
        // Noted before the possible throw, so the list shows that the launcher was asked even when
        // it fails.
        asked << url;
        // The body is a coroutine, so the caller meets this exception when it awaits the task, not
        // at the call.
        if (throwOnAsk)
            throw std::runtime_error("no launcher here");
        co_return true;
    }
    QCoro::Task<bool> launch(QUrl, LaunchMode mode) override {
        // Each attempt is noted whether it succeeds or not. With an empty opensWith all attempts
        // fail, and modes then holds the full order in which they were made.
        modes << mode;
        co_return opensWith.contains(mode);
    }
    QList<LaunchMode> opensWith;
    bool throwOnAsk = false;
    QList<QUrl> asked;
    QList<LaunchMode> modes;
};

AttachmentsBean attachment(const QString &fullUrl, qint64 resourceType) {
    AttachmentsBean a;
    a.fullUrl = fullUrl;
    a.resourceType = resourceType;
    return a;
}

AudioBean episode(const QString &id, EpisodeTypeEnum type) {
    AudioBean e;
    // A null id leaves the optional unset, while an empty one is stored as an empty string; the
    // table below has a row for each.
    if (!id.isNull())
        e.id = id;
    e.name = QStringLiteral("节目") + id;
    e.episodeType = type;
    e.size = 1000;
    // The address ends with the id, which is how the rows below know the webUrl to expect for
    // "r1".
    e.fullUrl = QStringLiteral("https://cdn.example/") + id;
    return e;
}

// In pushRequested, argument 0 is the route and argument 1 the map of its parameters; only the
// routes are collected here, in the order of the pushes.
QStringList pushedRoutes(const QSignalSpy &spy) {
    QStringList routes;
    for (const QList<QVariant> &call : spy)
        routes << call.at(0).toString();
    return routes;
}

// A page stack of its own with a start page and the routes the navigation opens, to navigate from as a screen
// would; it keeps the state of the last page it built.
struct Screens {
    // The router is built on this key and its navigator is placed in window. Both are declared
    // before router, so they are destroyed after it.
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    QVariant videoExtra;
    RouteState last;
    Screens() {
        QList<RouteDef> routes;
        for (const char *path :
             {"/", "/play/video", "/podcast/:podcastId", "/album/:albumId", "/livestream/:livestreamId",
              "/channel/:channelId/section/:categoryId", "/channel/:channelId"}) {
            // The builder writes into this object through this, so it may run only while the
            // Screens object exists.
            routes << RouteDef{QString::fromLatin1(path),
                               [this](const RouteState &state) {
                                   last = state;
                                   // Kept apart from last, which is overwritten by the next page
                                   // that is built.
                                   if (state.matchedPath == QStringLiteral("/play/video"))
                                       videoExtra = state.extra;
                                   return new QWidget;
                               },
                               {}};
        }
        // The last builder supplies a blank page for a location that none of the routes match,
        // such as /program/collectionRec further down. It leaves last as it was.
        router = std::make_unique<Router>(&key, routes, [](const RouteState &) { return new QWidget; });
        router->createNavigator(&window);
    }
    // Ask for it again before each navigation, since the current page changes with each move.
    QWidget *context() const { return router->navigator()->currentPage(); }
};

ChannelItemBean channelItem(ChannelItemType type, const QString &id) {
    ChannelItemBean item;
    item.type = type;
    item.itemId = id;
    // This fixed title comes back as podcastName when a section is opened without a channel.
    item.title = QStringLiteral("栏目条目");
    return item;
}

struct NavigationUtilsFixture {
    TestEnv env;
    RecordingPlayerService engine;
    RecordingUrlLauncher *launcher = nullptr;
    Screens screens;
    NavigationUtilsFixture() {
        awaitTask(UserData::getInstance());
        CdnBaseUrlResolver::resetForTests();
        AppUtils::instance().playerService = &engine;
        auto recording = std::make_unique<RecordingUrlLauncher>();
        // Taken before the move, which hands the launcher to the registry and leaves recording
        // empty. The pointer stays usable as long as the registry in env keeps the plugin.
        launcher = recording.get();
        env.registry().registerPlugin(QStringLiteral("RecordingUrlLauncher"), std::move(recording));
    }
    // A destructor body runs before the members are destroyed, so the shared pointer is cleared
    // while engine still exists and never dangles.
    ~NavigationUtilsFixture() { AppUtils::instance().playerService = nullptr; }
};
} // namespace

class TestNavigationUtils : public QObject {
    Q_OBJECT

private slots:
    // A row states the whole outcome, so an empty toasts, engineCalls, pushes or launched column
    // is a check too: nothing of that sort may happen. An empty arguments map is the exception, as
    // the test then skips that comparison.
    void openingAnEpisodeByItsKind_data() {
        QTest::addColumn<AudioBean>("episode");
        QTest::addColumn<bool>("launchable");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<QStringList>("engineCalls");
        QTest::addColumn<QStringList>("pushes");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("launched");

        const QStringList none;
        // An unset id and an empty one end alike whatever the kind: one toast, with nothing
        // played, pushed or launched.
        QTest::newRow("no id") << episode(QString(), EpisodeTypeEnum::audio) << true << QStringList{"没有更多节目"}
                               << none << none << QVariantMap() << QString();
        QTest::newRow("empty id") << episode("", EpisodeTypeEnum::video) << true << QStringList{"没有更多节目"} << none
                                  << none << QVariantMap() << QString();
        QTest::newRow("audio") << episode("a1", EpisodeTypeEnum::audio) << true << none << QStringList{"playMediaItem"}
                               << QStringList{"/play/audio"} << QVariantMap() << QString();
        QTest::newRow("unknown kind plays")
            << episode("u1", EpisodeTypeEnum::unknown) << true << none << QStringList{"playMediaItem"}
            << QStringList{"/play/audio"} << QVariantMap() << QString();
        AudioBean article = episode("r1", EpisodeTypeEnum::article);
        // Without a name, the title of the web page falls back to "文章".
        article.name.reset();
        QTest::newRow("unnamed article") << article << true << none << none << QStringList{"/web"}
                                         << QVariantMap{{"webTitle", "文章"}, {"webUrl", "https://cdn.example/r1"}}
                                         << QString();
        AudioBean relative = episode("r2", EpisodeTypeEnum::article);
        // With no fullUrl, the plain url is passed on as written; it is not made absolute.
        relative.fullUrl.reset();
        relative.url = QStringLiteral("article/r2.html");
        QTest::newRow("article by its url")
            << relative << true << none << none << QStringList{"/web"}
            << QVariantMap{{"webTitle", "节目r2"}, {"webUrl", "article/r2.html"}} << QString();
        AudioBean other = episode("o1", EpisodeTypeEnum::other);
        // Leaves the episode with no address at all. The same object then gets an externalUrl for
        // the two rows after it, where the launcher first accepts and then refuses it.
        other.fullUrl.reset();
        QTest::newRow("other without an address")
            << other << true << QStringList{"没有可用的链接"} << none << none << QVariantMap() << QString();
        other.externalUrl = QStringLiteral("https://example.com/run");
        QTest::newRow("other, opened") << other << true << none << none << none << QVariantMap()
                                       << "https://example.com/run";
        QTest::newRow("other, refused") << other << false << QStringList{"无法打开链接"} << none << none
                                        << QVariantMap() << QString();
        AudioBean image = episode("i1", EpisodeTypeEnum::image);
        // The first attachment that counts as a picture wins. The pdf of type 9 is passed over,
        // the second has no suffix but is of type 5 and is taken, and later.png is not reached.
        image.attachments = {attachment("https://cdn.example/notes.pdf", 9),
                             attachment("https://cdn.example/picture-without-suffix", 5),
                             attachment("https://cdn.example/later.png", 0)};
        QTest::newRow("image: the second attachment, of type 5")
            << image << true << none << none << QStringList{"/images/preview"}
            << QVariantMap{{"text", "https://cdn.example/picture-without-suffix"}, {"id", "i1"}} << QString();
        // With type 0 on both, the suffix decides, and its case matters: "a.PNG" is passed over
        // and "b.webp" is taken.
        image.attachments = {attachment("https://cdn.example/a.PNG", 0), attachment("https://cdn.example/b.webp", 0)};
        QTest::newRow("image: suffixes compared as written")
            << image << true << none << none << QStringList{"/images/preview"}
            << QVariantMap{{"text", "https://cdn.example/b.webp"}, {"id", "i1"}} << QString();
        AudioBean bare = episode("i2", EpisodeTypeEnum::image);
        // With neither attachments nor a fullUrl, the preview page still opens and gets an empty
        // text.
        bare.fullUrl.reset();
        QTest::newRow("image without any address") << bare << true << none << none << QStringList{"/images/preview"}
                                                   << QVariantMap{{"text", ""}, {"id", "i2"}} << QString();
    }
    void openingAnEpisodeByItsKind() {
        QFETCH(AudioBean, episode);
        QFETCH(bool, launchable);
        QFETCH(QStringList, toasts);
        QFETCH(QStringList, engineCalls);
        QFETCH(QStringList, pushes);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, launched);
        NavigationUtilsFixture f;
        f.launcher->launchable = launchable;
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);

        EpisodeNavigationUtils::navigateToEpisode(f.screens.context(), episode);
        // The outside browser is asked without waiting.
        QTest::qWait(20);

        QCOMPARE(f.env.toasts().texts, toasts);
        QCOMPARE(f.engine.calls, engineCalls);
        QCOMPARE(pushedRoutes(pushed), pushes);
        if (!arguments.isEmpty())
            QCOMPARE(pushed.first().at(1).toMap(), arguments);
        // An empty column stands for an empty list; wrapping it as it is would expect one launch
        // of an empty QUrl.
        QCOMPARE(f.launcher->launched, launched.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(launched)});
        // No row moves the page's own router. A video with an id does, and it has a test of its
        // own below.
        QCOMPARE(f.screens.router->currentLocation(), QStringLiteral("/"));
        // The log line is compared only for episodes with an id; the two rows that end at the id
        // check are left out.
        if (episode.id && !episode.id->isEmpty())
            QCOMPARE(f.env.logLinesStartingWith("Episode Type Value: "),
                     QStringList{"Episode Type Value: " + QString::number(int(episode.episodeType))});
    }

    // A video takes another way than the other kinds: the engine is stopped, the page opens on the
    // router of the given context, and the whole AudioBean travels as its extra, so nothing goes
    // out through pushRequested.
    void videoStopsTheEngineAndOpensTheVideoPageWithTheRecord() {
        NavigationUtilsFixture f;
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        EpisodeNavigationUtils::navigateToEpisode(f.screens.context(), episode("v1", EpisodeTypeEnum::video));
        QCOMPARE(f.engine.calls, QStringList{"stop"});
        QCOMPARE(f.screens.router->currentLocation(), QStringLiteral("/play/video"));
        QCOMPARE(f.screens.videoExtra.value<AudioBean>().id, std::optional<QString>("v1"));
        QVERIFY(pushed.isEmpty());
    }

    void videoWithoutAnEngineStillOpens() {
        NavigationUtilsFixture f;
        // With no player service there is nothing to stop, and the video page has to open without
        // touching the null pointer.
        AppUtils::instance().playerService = nullptr;
        EpisodeNavigationUtils::navigateToEpisode(f.screens.context(), episode("v1", EpisodeTypeEnum::video));
        QCOMPARE(f.screens.router->currentLocation(), QStringLiteral("/play/video"));
    }

    void aListOpensOnlyANonAudioItem() {
        NavigationUtilsFixture f;
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        const QList<AudioBean> list{episode("v1", EpisodeTypeEnum::video), episode("a1", EpisodeTypeEnum::audio)};
        // Index 0 is the video, so only that item is opened. The audio after it must not become a
        // queue.
        EpisodeNavigationUtils::navigateToEpisodeList(f.screens.context(), list, 0);
        QCOMPARE(f.engine.calls, QStringList{"stop"});
        QVERIFY(f.engine.queues.isEmpty());
        QCOMPARE(f.screens.router->currentLocation(), QStringLiteral("/play/video"));
        QVERIFY(pushed.isEmpty());
    }

    void aListPlaysItsAudioAsANewQueue() {
        NavigationUtilsFixture f;
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        const QList<AudioBean> list{episode("a0", EpisodeTypeEnum::audio), episode("v1", EpisodeTypeEnum::video),
                                    episode("a2", EpisodeTypeEnum::unknown)};
        EpisodeNavigationUtils::navigateToEpisodeList(f.screens.context(), list, 2);
        QCOMPARE(f.engine.calls, QStringList{"playNewQueue"});
        // The queue leaves out the video, so the three items become "a0" and "a2"; an unknown kind
        // counts as audio here.
        QCOMPARE(f.engine.queues.first().items.size(), 2);
        // The start index has to be counted anew in the shorter queue: item 2 of the list is item
        // 1 there. Passing 2 on unchanged would point past the end.
        QCOMPARE(f.engine.queues.first().startIndex, 1);
        QCOMPARE(pushedRoutes(pushed), QStringList{"/play/audio"});
    }

    void anEmptyListOnlyToasts() {
        NavigationUtilsFixture f;
        // Index 0 is already out of range here, so the list has to be tested for emptiness before
        // an item is read.
        EpisodeNavigationUtils::navigateToEpisodeList(f.screens.context(), {}, 0);
        QCOMPARE(f.env.toasts().texts, QStringList{"没有更多节目"});
        QVERIFY(f.engine.calls.isEmpty());
    }

    // ---- channel items ----

    void channelItemsOpenTheirPages_data() {
        // The tests use the id "a/b c". Its slash becomes %2F and its space %20, since a bare
        // slash would split the id into two path segments and the route would no longer match.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("channelId");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("parameter");
        QTest::newRow("podcast") << int(ChannelItemType::podcast) << ""
                                 << "/podcast/a%2Fb%20c"
                                 << "podcastId";
        // A channel id given together with an album does not change the path; of the kinds in this
        // table only the section uses it.
        QTest::newRow("album") << int(ChannelItemType::album) << "ch"
                               << "/album/a%2Fb%20c"
                               << "albumId";
        QTest::newRow("livestream") << int(ChannelItemType::livestream) << ""
                                    << "/livestream/a%2Fb%20c"
                                    << "livestreamId";
        // Both ids are escaped one by one, "c/h 1" to c%2Fh%201, so the only bare slashes left are
        // those of the route itself.
        QTest::newRow("section of a channel") << int(ChannelItemType::albumCategory) << "c/h 1"
                                              << "/channel/c%2Fh%201/section/a%2Fb%20c"
                                              << "categoryId";
    }
    void channelItemsOpenTheirPages() {
        QFETCH(int, type);
        QFETCH(QString, channelId);
        QFETCH(QString, location);
        QFETCH(QString, parameter);
        NavigationUtilsFixture f;
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        // Navigating to an item is a coroutine, because an episode has to be fetched first. The
        // location is read only after the task has ended.
        awaitTask(ChannelNavigationUtils::navigateToItem(f.screens.context(),
                                                         channelItem(ChannelItemType(type), "a/b c"), channelId));
        QCOMPARE(f.screens.router->currentLocation(), location);
        // The page gets the id back as it was.
        QCOMPARE(f.screens.last.pathParameters.value(parameter), QStringLiteral("a/b c"));
        QVERIFY(pushed.isEmpty());
    }

    void aSectionOutsideAChannelOpensTheCategoryList() {
        NavigationUtilsFixture f;
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        // The empty channel id leaves no section path to build, so the item goes through
        // NavigateUtils instead, with its id as podcastId and its title as podcastName.
        awaitTask(ChannelNavigationUtils::navigateToItem(
            f.screens.context(), channelItem(ChannelItemType::albumCategory, "a/b c"), QString()));
        QCOMPARE(pushedRoutes(pushed), QStringList{"/program/collectionRec"});
        QCOMPARE(pushed.first().at(1).toMap(), (QVariantMap{{"podcastId", "a/b c"}, {"podcastName", "栏目条目"}}));
        // The page became the facade's fallback context, so the push went to its stack.
        QCOMPARE(f.screens.router->currentLocation(), QStringLiteral("/program/collectionRec"));
    }

    void channelPathsAndTheChannelList() {
        NavigationUtilsFixture f;
        QCOMPARE(ChannelNavigationUtils::channelPath("a/b c"), QStringLiteral("/channel/a%2Fb%20c"));
        // The percent sign is escaped too, from "100%" to 100%25; left bare it would read as the
        // start of a broken escape.
        QCOMPARE(ChannelNavigationUtils::sectionPath("x?y", "100%"), QStringLiteral("/channel/x%3Fy/section/100%25"));
        // Letters, digits and the marks -_.!~*'() stay as they are. Other characters are written
        // as the bytes of their UTF-8 form, so é becomes the two escapes %C3%A9.
        QCOMPARE(ChannelNavigationUtils::encodeComponent("AZaz09-_.!~*'()é"), QStringLiteral("AZaz09-_.!~*'()%C3%A9"));
        ChannelNavigationUtils::openChannelList(f.screens.context(), "a/b c", "每日精选");
        QCOMPARE(f.screens.router->currentLocation(), QStringLiteral("/channel/a%2Fb%20c"));
        // The channel's name travels beside the path as the page's extra, so it needs no escaping.
        QCOMPARE(f.screens.last.extra.toMap(), (QVariantMap{{"name", "每日精选"}}));
        ChannelNavigationUtils::openSection(f.screens.context(), "a/b c", "s 1");
        QCOMPARE(f.screens.router->currentLocation(), QStringLiteral("/channel/a%2Fb%20c/section/s%201"));
        // A section is opened without an extra, and the state is replaced as a whole, so the name
        // from the channel page before it does not linger.
        QVERIFY(!f.screens.last.extra.isValid());
    }

    void aChannelEpisodeIsFetchedThenOpened_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<QString>("location");
        QTest::newRow("found") << 200
                               << R"({"id":"e-7","name":"视频","episodeType":2,"fullUrl":"https://cdn.example/v"})"
                               << QStringList() << "/play/video";
        QTest::newRow("missing") << 404 << "{}" << QStringList{"内容暂不可用"} << "/";
    }
    void aChannelEpisodeIsFetchedThenOpened() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QStringList, toasts);
        QFETCH(QString, location);
        // This fixture brings a TestEnv of its own, so the engine and the screens are set up by
        // hand here instead of through NavigationUtilsFixture.
        ApiBackendFixture api;
        RecordingPlayerService engine;
        AppUtils::instance().playerService = &engine;
        Screens screens;
        api.answer("GET", "/api/podcast-management/episode/e-7", status, body);
        awaitTask(ChannelNavigationUtils::navigateToItem(screens.context(),
                                                         channelItem(ChannelItemType::episode, "e-7"), "ch"));
        // Cleared ahead of the checks, because a failing QCOMPARE returns from the function at
        // once and would leave the shared pointer aimed at a destroyed engine.
        AppUtils::instance().playerService = nullptr;
        QCOMPARE(api.server.count("GET", "/api/podcast-management/episode/e-7"), std::size_t(1));
        // A missing episode shows the repository's failure toast too; the navigation adds its own last.
        QCOMPARE(api.env.toasts().texts.mid(api.env.toasts().texts.size() - toasts.size()), toasts);
        QCOMPARE(screens.router->currentLocation(), location);
    }

    void aChannelEpisodeForAClosedPageOpensNothing() {
        ApiBackendFixture api;
        api.answer("GET", "/api/podcast-management/episode/e1", 200, R"({"id":"e1","episodeType":1})");
        RecordingPlayerService engine;
        AppUtils::instance().playerService = &engine;
        auto *page = new QWidget;
        // The task runs up to its first suspension inside this call. The event loop does not turn
        // before the delete below, so the backend's answer cannot have been handled yet.
        auto navigation = ChannelNavigationUtils::navigateToItem(page, channelItem(ChannelItemType::episode, "e1"), "");
        // The page goes away while the fetch is pending. After its await the helper holds a
        // pointer to a deleted widget unless it tracks the page's lifetime, and it must end
        // without playing or opening anything.
        delete page;
        awaitTask(std::move(navigation));
        AppUtils::instance().playerService = nullptr;
        QVERIFY(engine.calls.isEmpty());
    }

    // ---- the URL launcher ----

    void anEmptyUrlIsNotLaunched() {
        NavigationUtilsFixture f;
        QVERIFY(!awaitTask(UrlLauncherUtils::tryLaunchUrl(QString())));
        // The empty address is turned down before the launcher is asked, so false here is not the
        // launcher's own answer.
        QVERIFY(f.launcher->asked.isEmpty());
    }

    // The modes are tried in a fixed order until one opens the link: external application,
    // platform default, then non-browser application. The tried column therefore ends with the
    // mode that worked, or holds all three when none did.
    void launchModesAreTriedInOrder_data() {
        QTest::addColumn<QList<int>>("opensWith");
        QTest::addColumn<QList<int>>("tried");
        QTest::addColumn<bool>("opened");
        // The modes go through the table as plain numbers and are turned back into LaunchMode when
        // the launcher is set up.
        const int external = int(LaunchMode::externalApplication);
        const int platform = int(LaunchMode::platformDefault);
        const int nonBrowser = int(LaunchMode::externalNonBrowserApplication);
        QTest::newRow("external application") << QList<int>{external} << QList<int>{external} << true;
        QTest::newRow("platform default second") << QList<int>{platform} << QList<int>{external, platform} << true;
        QTest::newRow("non-browser last")
            << QList<int>{nonBrowser} << QList<int>{external, platform, nonBrowser} << true;
        QTest::newRow("nothing opens") << QList<int>{} << QList<int>{external, platform, nonBrowser} << false;
    }
    void launchModesAreTriedInOrder() {
        QFETCH(QList<int>, opensWith);
        QFETCH(QList<int>, tried);
        QFETCH(bool, opened);
        TestEnv env;
        auto scripted = std::make_unique<ScriptedUrlLauncher>();
        ScriptedUrlLauncher *launcher = scripted.get();
        for (int mode : opensWith)
            launcher->opensWith << LaunchMode(mode);
        env.registry().registerPlugin(QStringLiteral("ScriptedUrlLauncher"), std::move(scripted));
        QCOMPARE(awaitTask(UrlLauncherUtils::tryLaunchUrl(QStringLiteral("https://example.com/x"))), opened);
        QList<int> modes;
        for (LaunchMode mode : launcher->modes)
            modes << int(mode);
        QCOMPARE(modes, tried);
    }

    void aFailingLauncherGivesFalseAndALine() {
        TestEnv env;
        auto scripted = std::make_unique<ScriptedUrlLauncher>();
        // Set before the move below, after which scripted is null.
        scripted->throwOnAsk = true;
        env.registry().registerPlugin(QStringLiteral("ScriptedUrlLauncher"), std::move(scripted));
        // The exception stays inside the helper: the caller sees only false, and the log gets a
        // line that ends with the exception's text.
        QVERIFY(!awaitTask(UrlLauncherUtils::tryLaunchUrl(QStringLiteral("https://example.com/x"))));
        QCOMPARE(env.logLinesStartingWith("UrlLauncherUtils: 打开链接失败 - "),
                 QStringList{"UrlLauncherUtils: 打开链接失败 - no launcher here"});
    }

    void linksAreParsedTolerantlyButNeedASchemeAndAHost_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("launched"); // empty: refused before the launcher is asked
        // Characters that may not stand bare in a path or query are escaped instead of refused:
        // the space becomes %20, the bar %7C and the braces %7B and %7D.
        QTest::newRow("a space in the path")
            << "https://example.com/a b.mp3" << QStringLiteral("https://example.com/a%20b.mp3");
        QTest::newRow("a bar in the query")
            << "https://example.com/x?a=1|2" << QStringLiteral("https://example.com/x?a=1%7C2");
        QTest::newRow("braces in the path")
            << "https://example.com/{id}/p" << QStringLiteral("https://example.com/%7Bid%7D/p");
        // A percent sign without two hex digits after it is taken as a literal character and
        // becomes %25.
        QTest::newRow("a stray percent sign")
            << "https://example.com/100%" << QStringLiteral("https://example.com/100%25");
        // Leniency ends at the host: a space there leaves no valid address, so the link is
        // refused.
        QTest::newRow("a space in the host") << "http://exa mple.com/%zz" << QString();
        QTest::newRow("no scheme") << "example.com/page" << QString();
        // The third slash already begins the path, so the host is empty and the scheme alone is
        // not enough.
        QTest::newRow("no host") << "https:///page" << QString();
        QTest::newRow("plain words") << "打开 这个" << QString();
    }
    void linksAreParsedTolerantlyButNeedASchemeAndAHost() {
        QFETCH(QString, link);
        QFETCH(QString, launched);
        NavigationUtilsFixture f;
        QCOMPARE(awaitTask(UrlLauncherUtils::tryLaunchUrl(link)), !launched.isEmpty());
        if (launched.isEmpty()) {
            QVERIFY(f.launcher->asked.isEmpty());
            // A refused link gives false without a launcher call, so this single log line is the
            // trace it leaves.
            QCOMPARE(f.env.logLinesStartingWith("UrlLauncherUtils: 打开链接失败 - ").size(), 1);
        } else {
            QCOMPARE(f.launcher->launched.size(), 1);
            // The full encoding is needed for this comparison, as the default form of toString
            // shows some escapes decoded, such as %20 as a space.
            QCOMPARE(f.launcher->launched.first().toString(QUrl::FullyEncoded), launched);
            QVERIFY(f.env.logLinesStartingWith("UrlLauncherUtils: 打开链接失败 - ").isEmpty());
        }
    }
};

// The .moc include has to follow, since classes with Q_OBJECT are defined in this source file
// itself; without it their meta-object code would not be linked in.
QY_TEST_MAIN(TestNavigationUtils)
#include "tst_navigation_utils.moc"
