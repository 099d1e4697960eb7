// The recommend tab's view model over the fake backend: the strip of top tabs, the selected tab's loads and how
// late answers are dropped, the channel-page cache, the refresh on resume, banners and what they open, the feed
// blocks, hot-tag episodes, livestreams, the channel home, the pull-to-refresh and the new-version offer.
#include "api_backend_fixture.h"
#include "fake_plugins.h"
#include "recording_player_service.h"
#include "recording_share_plugins.h"

#include "dialog/episode_loading_dialog.h"
#include "navigate/navigate_utils.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "vm/home/home_recommend_view_model.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "json/json.h"

#include <chrono>
#include <memory>
#include <string>

// The data tables below have columns of these two types. QTest looks up a column's type in the
// metatype system, so both have to be known there before addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(BannerBean)
Q_DECLARE_METATYPE(HomeTabSource)

using namespace std::chrono_literals;
using Json = qy::ordered_json;

namespace {
// The two constants that end in a slash are prefixes to which an endpoint name or an id is
// appended. The other three are complete paths.
const std::string kRecHome = "/api/podcast-management/flutter-home/";
const std::string kRecNavigation = "/api/podcast-management/flutter-channel/navigation";
const std::string kRecChannelHome = "/api/podcast-management/flutter-channel/home";
const std::string kRecChannelPrefix = "/api/podcast-management/flutter-channel/";
const std::string kRecLivestreams = "/api/podcast-management/flutter-livestream";
const std::string kRecEpisodePrefix = "/api/podcast-management/episode/flutter/";

// The name comes without a leading slash, since the prefix already ends in one: "get-hot-tags"
// gives "/api/podcast-management/flutter-home/get-hot-tags".
std::string recHomePath(const char *name) {
    return kRecHome + name;
}

// Puts a list under "items", the form in which the list endpoints answer. An empty array gives
// {"items":[]}, a successful answer with nothing in it, which the tests keep apart from the "{}"
// sent with status 500 as a failure.
std::string recItems(const Json &items) {
    return Json{{"items", items}}.dump();
}

// The prefix goes before the name and leaves the id alone: "c1" with the prefix "分类" has the id
// "c1" and the name "分类c1". Without a prefix name and id are equal, so a test can expect the ids
// themselves as tab names.
Json recNamedIds(const QStringList &ids, const char *prefix = "") {
    Json list = Json::array();
    for (const QString &id : ids)
        list.push_back({{"id", id.toStdString()}, {"name", std::string(prefix) + id.toStdString()}});
    return list;
}

// Numbers the albums from 1, so recAlbums(3, "a") has the ids a1, a2 and a3. A test can tell from
// the first id whether an album was taken off the front.
Json recAlbums(int count, const std::string &prefix) {
    Json list = Json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back({{"id", prefix + std::to_string(i)}, {"name", "专辑" + std::to_string(i)}});
    return list;
}

Json recBlock(const std::string &category, const Json &albumList) {
    return {{"category", {{"id", category}, {"name", "分类" + category}}}, {"albums", albumList}};
}

// The banners are podcast banners numbered from 0. Their number is a parameter so that two
// channels' pages can be told apart by the length of the model's banner list.
Json recChannelPage(const std::string &id, int banners = 1) {
    Json bannerList = Json::array();
    for (int i = 0; i < banners; ++i)
        bannerList.push_back({{"id", id + "-b" + std::to_string(i)}, {"contentType", 1}, {"contentId", "p1"}});
    return {{"id", id},
            {"name", "频道" + id},
            {"banners", bannerList},
            {"featured", Json::array()},
            {"sections", Json::array()}};
}

// A tab without a name is written as "<null>", so a missing name fails the comparison instead of
// passing for an empty one.
QStringList recStripNames(const HomeRecommendViewModel &model) {
    QStringList names;
    for (const HomeTopBean &tab : model.topTabs)
        names << tab.name.value_or(QStringLiteral("<null>"));
    return names;
}

// Reads the route from the first argument of each recorded push. The second argument is the map of
// page arguments, which the banner test reads itself.
QStringList recRoutes(const QSignalSpy &spy) {
    QStringList routes;
    for (const QList<QVariant> &call : spy)
        routes << call.at(0).toString();
    return routes;
}

// A page stack of its own with the locations a banner or an episode opens.
struct RecScreens {
    // The router is built on the address of key. Members are destroyed in reverse order, so key
    // has to stay declared before router to outlive it.
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    RecScreens() {
        QList<RouteDef> routes;
        // Each location is answered with a bare QWidget: the tests ask where navigation went, not
        // what the page shows. A location that a new test opens has to be added here.
        for (const char *path :
             {"/", "/program/details", "/collect/recDetails", "/web", "/play/audio", "/play/video", "/search/main"})
            routes << RouteDef{QString::fromLatin1(path), [](const RouteState &) { return new QWidget; }, {}};
        router = std::make_unique<Router>(&key, routes, [](const RouteState &) { return new QWidget; });
        router->createNavigator(&window);
        window.resize(800, 600);
    }
    // The navigator exists once the constructor has called createNavigator, so this may be
    // dereferenced from then on.
    PageStack &stack() const { return *router->navigator(); }
    QWidget *context() const { return stack().currentPage(); }
    // Null when no loading box is in the stack. A box that has been closed may still be found
    // until it is deleted, which is why callers also compare it with the top widget.
    EpisodeLoadingDialog *box() const { return stack().findChild<EpisodeLoadingDialog *>(); }
};

// Sets up the fake backend, a recording player and launcher, a page stack and the model under
// test. Most tests script answers with json, pageOf or delay, drive the model, and then compare
// its fields with the server's request counts.
struct RecFixture : ApiBackendFixture {
    RecordingPlayerService engine;
    RecordingUrlLauncher *launcher = nullptr;
    RecScreens screens;
    HomeRecommendViewModel model;
    int notifications = 0;

    RecFixture() {
        AppUtils::instance().playerService = &engine;
        // The registry takes ownership of the launcher. The raw pointer is fetched before the
        // move, because afterwards the unique_ptr is empty and the tests still have to read what
        // was launched.
        auto recording = std::make_unique<RecordingUrlLauncher>();
        launcher = recording.get();
        env.registry().registerPlugin(QStringLiteral("RecordingUrlLauncher"), std::move(recording));
        QObject::connect(&model, &HomeRecommendViewModel::changed, &model, [this] { ++notifications; });
        // Resolving the strip also loads the home banners, so every fixture starts with an empty
        // but successful answer for them.
        answer("GET", recHomePath("get-home-banners"), 200, QString::fromStdString(recItems(Json::array())));
    }
    // The destructor's body runs before the members are destroyed, so the AppUtils singleton lets
    // go of the engine while it still exists.
    ~RecFixture() { AppUtils::instance().playerService = nullptr; }

    void json(const std::string &path, const std::string &body, int status = 200) {
        answer("GET", path, status, QString::fromStdString(body));
    }
    void navigation(const QStringList &ids) { json(kRecNavigation, recItems(recNamedIds(ids))); }
    void pageOf(const std::string &id, int banners = 1) {
        json(kRecChannelPrefix + id + "/page", recChannelPage(id, banners).dump());
    }
    // Holds back one answer to the path, and later requests are served at normal speed. Without a
    // status the scripted answer is sent late; with one, that status and the body "{}" are sent
    // instead. Two calls for the same path slow two requests, the first call's delay serving the
    // first request.
    void delay(const std::string &path, int ms, std::optional<int> status = std::nullopt) {
        FakeFault fault;
        fault.delayBeforeHeadersMs = ms;
        fault.status = status;
        if (status)
            fault.body = "{}";
        fault.times = 1;
        server.fault("GET", path, fault);
    }
    // Counts from the server's request log, so clearLog starts the count again from zero.
    std::size_t gets(const std::string &path) const { return server.count("GET", path); }
    std::size_t pageGets(const std::string &id) const { return gets(kRecChannelPrefix + id + "/page"); }
    // The strip resolved from channels with these ids.
    void resolveChannels(const QStringList &ids) {
        // Each use costs one navigation request. Tests that count navigation requests without
        // clearing the log have to include it in their number.
        navigation(ids);
        awaitTask(model.queryHomeTopTabData());
    }
    // Selects a channel tab and waits for its load to end.
    void selectAndWait(const QString &id) {
        // The model sets initialLoading within the call, so the wait cannot end before the load
        // has begun. If the page comes from the cache, the flag is already false and the wait
        // returns at once.
        model.changeCheckedTabIndexValue(id);
        QVERIFY(QTest::qWaitFor([this] { return !model.initialLoading; }, 5000));
    }
};

// An argument left out stays null, whereas QString() fills the optional with an empty string. The
// rows "9 with an empty link" and "8 without title or link" depend on that difference.
BannerBean recBanner(qint64 type, std::optional<QString> contentId, std::optional<QString> link = std::nullopt,
                     std::optional<QString> title = std::nullopt) {
    BannerBean b;
    b.contentType = type;
    b.contentId = std::move(contentId);
    b.link = std::move(link);
    b.title = std::move(title);
    return b;
}
} // namespace

class TestHomeRecommendViewModel : public QObject {
    Q_OBJECT
private slots:
    void aNewModelStartsEmpty() {
        RecFixture f;
        HomeRecommendViewModel &m = f.model;
        QCOMPARE(m.msgCount, 0);
        QVERIFY(m.selectedTabId.isEmpty() && m.todayMonth.isEmpty() && m.todayDay.isEmpty());
        QVERIFY(m.bannerList.isEmpty() && m.topTabs.isEmpty() && m.homeCategoryList.isEmpty());
        QCOMPARE(m.tabSource, HomeTabSource::none);
        QVERIFY(!m.selectedChannelPage && !m.leadCategory && !m.latestVersion);
        QVERIFY(!m.initialLoading && !m.hasError && !m.isLoadingTopTabs && !m.showUpdateDialog);
        QCOMPARE(m.currentRequestId(), 0);
        QCOMPARE(m.scrollOffsetOf(QStringLiteral("never")), 0.0);
        // Building a model sends no request. Loading starts when a test, or the page, calls one of
        // its queries.
        QCOMPARE(f.server.requests().size(), std::size_t(0));
    }

    // ---- the strip ----

    void theStripComesFromChannelsOrCategories_data() {
        // The columns give the navigation and category answers and then the strip and source they
        // must lead to. A usable navigation gives channels; a failed or empty one falls back to
        // the categories.
        QTest::addColumn<int>("navigationStatus");
        QTest::addColumn<QString>("navigationBody");
        QTest::addColumn<int>("categoriesStatus");
        QTest::addColumn<QStringList>("strip");
        QTest::addColumn<HomeTabSource>("source");
        QStringList sixteen;
        for (int i = 1; i <= 16; ++i)
            sixteen << QStringLiteral("c%1").arg(i);
        // The backend is given 16 categories, and the strip takes 15 after the recommend tab. The
        // expected list therefore ends at 分类c15, and c16 is cut off.
        QStringList legacy{QStringLiteral("推荐")};
        for (int i = 1; i <= 15; ++i)
            legacy << QStringLiteral("分类c%1").arg(i);
        // A name of blanks alone gets the placeholder 未命名频道. The next row shows that a name with
        // other characters is not trimmed: " a " keeps both its blanks.
        Json blankB = Json::array({{{"id", "A"}, {"name", "A"}}, {{"id", "B"}, {"name", "  "}}});
        QTest::newRow("a blank name") << 200 << QString::fromStdString(recItems(blankB)) << 200
                                      << QStringList{"推荐", "A", "未命名频道"} << HomeTabSource::channels;
        Json padded = Json::array({{{"id", "A"}, {"name", " a "}}});
        QTest::newRow("blanks around a name kept") << 200 << QString::fromStdString(recItems(padded)) << 200
                                                   << QStringList{"推荐", " a "} << HomeTabSource::channels;
        QTest::newRow("no navigation") << 500 << "{}" << 200 << legacy << HomeTabSource::legacyCategories;
        QTest::newRow("an empty navigation") << 200 << QString::fromStdString(recItems(Json::array())) << 200 << legacy
                                             << HomeTabSource::legacyCategories;
        // When both requests fail the strip still holds the recommend tab, and its source is
        // recorded as legacyCategories rather than none.
        QTest::newRow("no navigation, no categories")
            << 500 << "{}" << 500 << QStringList{"推荐"} << HomeTabSource::legacyCategories;
        Q_UNUSED(sixteen);
    }
    void theStripComesFromChannelsOrCategories() {
        QFETCH(int, navigationStatus);
        QFETCH(QString, navigationBody);
        QFETCH(int, categoriesStatus);
        QFETCH(QStringList, strip);
        QFETCH(HomeTabSource, source);
        RecFixture f;
        QStringList sixteen;
        for (int i = 1; i <= 16; ++i)
            sixteen << QStringLiteral("c%1").arg(i);
        f.answer("GET", kRecNavigation, navigationStatus, navigationBody);
        f.json(recHomePath("get-top-categories"), recItems(recNamedIds(sixteen, "分类")), categoriesStatus);
        // Notes the loading flag at each change signal. The first entry must be true and the last
        // false, so a listener sees the load both begin and end.
        QList<bool> loading;
        connect(&f.model, &HomeRecommendViewModel::changed, &f.model, [&] { loading << f.model.isLoadingTopTabs; });

        awaitTask(f.model.queryHomeTopTabData());

        QCOMPARE(recStripNames(f.model), strip);
        QCOMPARE(f.model.tabSource, source);
        QCOMPARE(f.model.topTabs.first().kind, HomeTabKind::recommend);
        // The recommend tab is the one with the empty id. That is why an empty selectedTabId, the
        // model's initial value, already means that this tab is selected.
        QCOMPARE(f.model.topTabs.first().id, QString());
        for (qsizetype i = 1; i < f.model.topTabs.size(); ++i)
            QCOMPARE(f.model.topTabs.at(i).kind,
                     source == HomeTabSource::channels ? HomeTabKind::channel : HomeTabKind::category);
        // The rows with a failed navigation also expect a fetch time and no error: falling back to
        // categories counts as having resolved the strip.
        QVERIFY(f.model.navigationFetchedAt().has_value());
        QVERIFY(!f.model.hasError);
        QCOMPARE(loading.first(), true);
        QCOMPARE(loading.last(), false);
        QCOMPARE(f.model.selectedTabId, QString());
        // The home banners follow the strip.
        QCOMPARE(f.gets(recHomePath("get-home-banners")), std::size_t(1));
        // The categories are requested as a fallback alone. A strip made from channels must not
        // cost this second request.
        QCOMPARE(f.gets(recHomePath("get-top-categories")),
                 std::size_t(source == HomeTabSource::legacyCategories ? 1 : 0));
    }

    void tabKindsFollowTheStrip() {
        RecFixture f;
        f.resolveChannels({"A"});
        // The kind is looked up in the resolved strip: the empty id is the recommend tab, a listed
        // channel is a channel, and an id that is not in the strip counts as a category. Later
        // tests rely on this when they select "c1".
        QCOMPARE(f.model.tabKindOf(QString()), HomeTabKind::recommend);
        QCOMPARE(f.model.tabKindOf(QStringLiteral("A")), HomeTabKind::channel);
        QCOMPARE(f.model.tabKindOf(QStringLiteral("other")), HomeTabKind::category);
        QVERIFY(!f.model.isChannelTab());
    }

    // ---- selecting tabs ----

    void aLateChannelPageIsDropped_data() {
        QTest::addColumn<int>("aStatus");
        QTest::newRow("A answers late") << 200;
        QTest::newRow("A fails late") << 500;
    }
    void aLateChannelPageIsDropped() {
        QFETCH(int, aStatus);
        RecFixture f;
        f.resolveChannels({"A", "B"});
        f.pageOf("A");
        f.pageOf("B", 2);
        // A's answer is held for 500 ms and B's is not, so B, although selected second, is
        // answered first. In the second row A's late answer is a failure, which must be dropped
        // just like a page.
        f.delay(kRecChannelPrefix + "A/page", 500, aStatus == 200 ? std::nullopt : std::optional<int>(aStatus));
        QList<bool> loadingEnds;
        f.model.changeCheckedTabIndexValue(QStringLiteral("A"));
        // Selecting takes effect within the call: the banners are empty and the loading state is
        // on before the server has answered.
        QCOMPARE(f.model.bannerList.size(), 0);
        QVERIFY(f.model.initialLoading);
        f.model.changeCheckedTabIndexValue(QStringLiteral("B"));
        QTRY_VERIFY(f.model.selectedChannelPage.has_value());
        QCOMPARE(f.model.selectedChannelPage->id, QStringLiteral("B"));
        QVERIFY(!f.model.initialLoading);
        // B's page was scripted with two banners and A's with one, so the 2 shows whose page
        // filled the list.
        QCOMPARE(f.model.bannerList.size(), 2);
        const int afterB = f.notifications;
        // A's answer (or failure) arrives and changes nothing.
        QTRY_COMPARE(f.pageGets("A"), std::size_t(1));
        // A is due 500 ms after its request, so 800 ms reaches past it. The equal notification
        // count shows that a dropped answer does not even emit changed.
        QTest::qWait(800);
        QCOMPARE(f.notifications, afterB);
        QCOMPARE(f.model.selectedChannelPage->id, QStringLiteral("B"));
        QVERIFY(!f.model.channelPageFailed);
        QCOMPARE(f.model.selectedTabId, QStringLiteral("B"));
        Q_UNUSED(loadingEnds);
    }

    void aSecondLoadKeepsTheLoadingStateUntilItEnds() {
        // The newer load is the slow one: the older answer must not end the loading state it does not own.
        RecFixture f;
        f.resolveChannels({"A", "B"});
        f.pageOf("A");
        f.pageOf("B");
        f.delay(kRecChannelPrefix + "A/page", 150);
        f.delay(kRecChannelPrefix + "B/page", 700);
        f.model.changeCheckedTabIndexValue(QStringLiteral("A"));
        f.model.changeCheckedTabIndexValue(QStringLiteral("B"));
        // At 450 ms A's answer, due at 150 ms, has come in, while B's, due at 700 ms, has not. The
        // loading state seen here can belong to B alone.
        QTest::qWait(450);
        QVERIFY(f.model.initialLoading);
        QVERIFY(!f.model.selectedChannelPage);
        QTRY_VERIFY(!f.model.initialLoading);
        QCOMPARE(f.model.selectedChannelPage->id, QStringLiteral("B"));
    }

    void selectingTheSelectedTabDoesNothing() {
        RecFixture f;
        f.resolveChannels({"A"});
        f.pageOf("A");
        f.selectAndWait(QStringLiteral("A"));
        // Selecting a tab normally starts a load under a new request id. An unchanged id, no
        // signal and still one page request show that the repeated tap ends before any of that.
        const int id = f.model.currentRequestId();
        const int before = f.notifications;
        f.model.changeCheckedTabIndexValue(QStringLiteral("A"));
        QTest::qWait(50);
        QCOMPARE(f.model.currentRequestId(), id);
        QCOMPARE(f.notifications, before);
        QCOMPARE(f.pageGets("A"), std::size_t(1));
    }

    void theChannelPageCacheLastsFiveMinutes_data() {
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<int>("requests");
        // The limit itself counts as expired: at 299,000 ms the page is taken from the cache with
        // no request, at 300,000 ms it is fetched again.
        QTest::newRow("4 min 59 s") << 299'000 << 0;
        QTest::newRow("5 min") << 300'000 << 1;
    }
    void theChannelPageCacheLastsFiveMinutes() {
        QFETCH(int, ageMs);
        QFETCH(int, requests);
        RecFixture f;
        f.resolveChannels({"A"});
        f.pageOf("A");
        f.selectAndWait(QStringLiteral("A"));
        // Selecting the selected tab does nothing, so the test has to leave A before it can come
        // back to it.
        f.selectAndWait(QString());
        // The first visit's request is removed from the log, so the count below covers the return
        // to A alone.
        f.server.clearLog();
        // Moves the wall clock instead of waiting, which makes the cached page older without
        // slowing the test.
        AppClock::instance().jumpWallTime(std::chrono::milliseconds(ageMs));
        f.model.changeCheckedTabIndexValue(QStringLiteral("A"));
        if (requests == 0) {
            // From the cache, within the tap.
            QVERIFY(!f.model.initialLoading);
            QVERIFY(f.model.selectedChannelPage.has_value());
        }
        QTRY_VERIFY(!f.model.initialLoading);
        QTest::qWait(50);
        QCOMPARE(f.pageGets("A"), std::size_t(requests));
        QCOMPARE(f.model.selectedChannelPage->id, QStringLiteral("A"));
        QCOMPARE(f.model.bannerList.size(), 1);
    }

    void aReloadAsksAgainWhateverTheCacheHolds() {
        RecFixture f;
        f.resolveChannels({"A"});
        f.pageOf("A");
        f.selectAndWait(QStringLiteral("A"));
        QVERIFY(f.model.isChannelTab());
        const int before = f.model.currentRequestId();
        // The cached page is only moments old, yet the reload sends a second request. It also
        // takes a new request id, so an answer to an earlier load counts as outdated.
        awaitTask(f.model.reloadCheckedChannel());
        QCOMPARE(f.pageGets("A"), std::size_t(2));
        QCOMPARE(f.model.currentRequestId(), before + 1);
        QVERIFY(!f.model.initialLoading);
        QVERIFY(f.model.selectedChannelPage.has_value());
    }

    void aMissingChannelPageShowsTheFailure() {
        RecFixture f;
        f.resolveChannels({"A"});
        f.json(kRecChannelPrefix + "A/page", "{}", 500);
        // Stands for a banner left from the tab shown before. It has to be gone when the page
        // fails, or it would appear beneath another tab's failure.
        f.model.bannerList << recBanner(1, QStringLiteral("p1"));
        f.selectAndWait(QStringLiteral("A"));
        QVERIFY(f.model.channelPageFailed);
        QVERIFY(!f.model.selectedChannelPage);
        QVERIFY(f.model.bannerList.isEmpty());
        // The retry clears the failure while it runs.
        f.pageOf("A");
        awaitTask(f.model.reloadCheckedChannel());
        QVERIFY(!f.model.channelPageFailed);
        QVERIFY(f.model.selectedChannelPage.has_value());
    }

    // ---- resume ----

    void theResumeRefreshOfTheStrip_data() {
        // Each row names what the backend answers on resume, then the strip, the selection and
        // whether a change signal must follow. The strip before the refresh is 推荐, A, B with A
        // selected.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("strip");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("notified");
        QTest::newRow("unchanged") << "same" << QStringList{"推荐", "A", "B"} << "A" << false;
        QTest::newRow("a new channel") << "added" << QStringList{"推荐", "A", "B", "C"} << "A" << true;
        QTest::newRow("the selected channel gone") << "gone" << QStringList{"推荐", "B"} << "" << true;
        // Navigation and categories both come back empty here, which would leave the recommend tab
        // alone. The channels already shown are kept instead, and no change is announced.
        QTest::newRow("categories of the recommend tab alone")
            << "legacy-alone" << QStringList{"推荐", "A", "B"} << "A" << false;
        QTest::newRow("no navigation") << "null" << QStringList{"推荐", "A", "B"} << "A" << false;
    }
    void theResumeRefreshOfTheStrip() {
        QFETCH(QString, kind);
        QFETCH(QStringList, strip);
        QFETCH(QString, selected);
        QFETCH(bool, notified);
        RecFixture f;
        f.resolveChannels({"A", "B"});
        f.pageOf("A");
        f.selectAndWait(QStringLiteral("A"));
        // Copied before the refresh so that a renewed fetch time can be told from the old one
        // below.
        const QDateTime resolvedAt = *f.model.navigationFetchedAt();
        // 300 s is the age at which the strip becomes stale. One second less and the resume would
        // ask nothing.
        AppClock::instance().jumpWallTime(300s);
        if (kind == QLatin1String("added"))
            f.navigation({"A", "B", "C"});
        else if (kind == QLatin1String("gone"))
            f.navigation({"B"});
        else if (kind == QLatin1String("legacy-alone")) {
            f.navigation({});
            f.json(recHomePath("get-top-categories"), recItems(Json::array()));
        } else if (kind == QLatin1String("null"))
            f.json(kRecNavigation, "{}", 500);
        f.server.clearLog();
        const int before = f.notifications;

        awaitTask(f.model.refreshStaleOnResume());

        QCOMPARE(recStripNames(f.model), strip);
        // A stays selected as long as it is in the new strip. Once its channel is gone, the
        // selection falls back to the empty id, the recommend tab.
        QTRY_COMPARE(f.model.selectedTabId, selected);
        QCOMPARE(f.notifications > before, notified);
        QCOMPARE(f.gets(kRecNavigation), std::size_t(1));
        if (kind == QLatin1String("gone")) {
            // The recommend tab is loaded in its place.
            QTRY_COMPARE(f.gets(recHomePath("get-home-banners")), std::size_t(1));
            QTRY_COMPARE(f.gets(recHomePath("get-home-category-albums")), std::size_t(1));
        }
        if (kind == QLatin1String("null")) {
            // A failed refresh keeps the old fetch time, so the strip remains stale and the next
            // resume tries again: two requests in all.
            QCOMPARE(*f.model.navigationFetchedAt(), resolvedAt);
            awaitTask(f.model.refreshStaleOnResume());
            QCOMPARE(f.gets(kRecNavigation), std::size_t(2));
        } else {
            // Any resolved answer renews the fetch time, including the one whose lone recommend
            // tab was not taken over.
            QVERIFY(*f.model.navigationFetchedAt() > resolvedAt);
            // Fresh again: the next resume asks nothing.
            awaitTask(f.model.refreshStaleOnResume());
            QCOMPARE(f.gets(kRecNavigation), std::size_t(1));
        }
    }

    void noResumeRefreshDuringTheFirstResolution() {
        RecFixture f;
        f.resolveChannels({"A"});
        // The strip is made stale first. Otherwise the refresh would stay away because the strip
        // is fresh, and the running load would prove nothing.
        AppClock::instance().jumpWallTime(300s);
        f.delay(kRecNavigation, 400);
        // A QCoro task runs up to its first suspension when called, so the loading flag is already
        // set on the next line while the answer is held for 400 ms.
        QCoro::Task<> first = f.model.queryHomeTopTabData();
        QVERIFY(f.model.isLoadingTopTabs);
        awaitTask(f.model.refreshNavigationIfStale());
        awaitTask(std::move(first));
        // One request comes from resolveChannels and one from the running query. A third would
        // mean that the refresh had started its own.
        QCOMPARE(f.gets(kRecNavigation), std::size_t(2));
    }

    void aFreshStripIsNotAskedForOnResume() {
        RecFixture f;
        f.resolveChannels({"A"});
        AppClock::instance().jumpWallTime(299s);
        awaitTask(f.model.refreshStaleOnResume());
        // The single request is the one resolveChannels made. At 299 s the strip still has one
        // second to go.
        QCOMPARE(f.gets(kRecNavigation), std::size_t(1));
    }

    // ---- banners ----

    void aBannerOpensByItsKind_data() {
        // The columns are the banner, the routes pushed with their arguments, the link given to
        // the browser and the line logged. Type 2 has tests of its own below, since it has to
        // fetch an episode first.
        QTest::addColumn<BannerBean>("banner");
        QTest::addColumn<QStringList>("pushes");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("launched");
        QTest::addColumn<QString>("logged");
        const QStringList none;
        QTest::newRow("1 podcast") << recBanner(1, QStringLiteral("p1")) << QStringList{"/program/details"}
                                   << QVariantMap{{"CategoryId", "p1"}} << QString() << QString();
        // A podcast or web banner without its data still opens its page and passes empty strings.
        // The browser kind differs: with an empty link it does nothing.
        QTest::newRow("1 without an id") << recBanner(1, std::nullopt) << QStringList{"/program/details"}
                                         << QVariantMap{{"CategoryId", ""}} << QString() << QString();
        // The slash in the id shows that it travels as an argument unchanged and is not built into
        // the route.
        QTest::newRow("5 album") << recBanner(5, QStringLiteral("a/1")) << QStringList{"/collect/recDetails"}
                                 << QVariantMap{{"albumId", "a/1"}} << QString() << QString();
        QTest::newRow("8 web page") << recBanner(8, std::nullopt, QStringLiteral("https://example.com/x"),
                                                 QStringLiteral("标题"))
                                    << QStringList{"/web"}
                                    << QVariantMap{{"webTitle", "标题"}, {"webUrl", "https://example.com/x"}}
                                    << QString() << QString();
        QTest::newRow("8 without title or link")
            << recBanner(8, std::nullopt) << QStringList{"/web"} << QVariantMap{{"webTitle", ""}, {"webUrl", ""}}
            << QString() << QString();
        QTest::newRow("9 browser") << recBanner(9, std::nullopt, QStringLiteral("https://example.com/out")) << none
                                   << QVariantMap() << "https://example.com/out" << QString();
        QTest::newRow("9 with an empty link")
            << recBanner(9, std::nullopt, QString()) << none << QVariantMap() << QString() << QString();
        // These types have no page to open. The banner carries both an id and a link, so the test
        // shows that neither is used as a fallback and that the type is logged.
        for (int type : {0, 3, 4, 6, 7, 10})
            QTest::newRow(qPrintable(QStringLiteral("unknown %1").arg(type)))
                << recBanner(type, QStringLiteral("x"), QStringLiteral("https://example.com/")) << none << QVariantMap()
                << QString() << QStringLiteral("Unknown banner content type: %1").arg(type);
    }
    void aBannerOpensByItsKind() {
        QFETCH(BannerBean, banner);
        QFETCH(QStringList, pushes);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, launched);
        QFETCH(QString, logged);
        RecFixture f;
        // The signal comes from a singleton, and a spy records what is emitted after its creation,
        // so it has to exist before the banner is opened.
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        f.model.bannerList << banner;
        f.env.clearLog();
        f.model.jumpBannerPage(f.screens.context(), 0);
        QTest::qWait(100);
        QCOMPARE(recRoutes(pushed), pushes);
        if (!pushes.isEmpty())
            QCOMPARE(pushed.first().at(1).toMap(), arguments);
        QCOMPARE(f.launcher->launched.isEmpty() ? QString() : f.launcher->launched.first().toString(), launched);
        if (launched.isEmpty())
            QVERIFY(f.launcher->asked.isEmpty());
        if (!logged.isEmpty())
            QCOMPARE(f.env.logLinesContaining(QStringLiteral("Unknown banner content type")), QStringList{logged});
        // These kinds open from the banner's own data: no request, no toast and no call to the
        // player.
        QVERIFY(f.server.requests().empty());
        QVERIFY(f.env.toasts().texts.isEmpty());
        QVERIFY(f.engine.calls.isEmpty());
        // An index outside the list does nothing.
        f.model.jumpBannerPage(f.screens.context(), 1);
        f.model.jumpBannerPage(f.screens.context(), -1);
        QTest::qWait(20);
        QCOMPARE(pushed.size(), pushes.size());
    }

    void anEpisodeBannerWaitsInABoxThenOpensTheEpisode_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("pushes");
        QTest::addColumn<QStringList>("engineCalls");
        QTest::addColumn<QStringList>("toasts");
        // Audio starts the player and pushes its page through NavigateUtils. Video stops the
        // player and leaves no push in the spy, so its page is checked below by the router's
        // location.
        QTest::newRow("audio") << 200 << R"({"id":"e1","name":"一集","episodeType":1})" << QStringList{"/play/audio"}
                               << QStringList{"playMediaItem"} << QStringList{};
        QTest::newRow("video") << 200 << R"({"id":"e1","name":"一集","episodeType":2})" << QStringList{}
                               << QStringList{"stop"} << QStringList{};
        // The two failures have different messages. A failed request says that there are no more
        // episodes; a record that arrives but cannot be read, here with text as its rank, says
        // that loading failed.
        QTest::newRow("a failed fetch") << 500 << "{}" << QStringList{} << QStringList{} << QStringList{"没有更多节目"};
        QTest::newRow("a record that cannot be read")
            << 200 << R"({"id":"e1","rank":"first"})" << QStringList{} << QStringList{} << QStringList{"加载音频失败"};
    }
    void anEpisodeBannerWaitsInABoxThenOpensTheEpisode() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QStringList, pushes);
        QFETCH(QStringList, engineCalls);
        QFETCH(QStringList, toasts);
        RecFixture f;
        f.answer("GET", kRecEpisodePrefix + "e1", status, body);
        f.delay(kRecEpisodePrefix + "e1", 300);
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        f.model.bannerList << recBanner(2, QStringLiteral("e1"));
        // A child of a hidden window is not visible, so without this the closing check that no box
        // is visible would pass whatever happened.
        f.screens.window.show();
        f.model.jumpBannerPage(f.screens.context(), 0);

        // The box is up while the episode is fetched, and neither Escape nor a press beside it closes it.
        EpisodeLoadingDialog *box = f.screens.box();
        QVERIFY(box);
        QCOMPARE(f.screens.stack().topWidget(), box);
        QCOMPARE(box->label()->text(), QStringLiteral("正在加载音频..."));
        QTest::keyClick(&f.screens.stack(), Qt::Key_Escape);
        QTest::mouseClick(&f.screens.stack(), Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(f.screens.stack().topWidget(), box);

        // A closed box may remain a child of the stack for a while. The wait accepts either that
        // it is gone or that it is no longer on top.
        QTRY_VERIFY(!f.screens.stack().findChild<EpisodeLoadingDialog *>() || f.screens.stack().topWidget() != box);
        QTRY_COMPARE(recRoutes(pushed), pushes);
        QTRY_COMPARE(f.engine.calls, engineCalls);
        if (engineCalls == QStringList{"stop"})
            QTRY_COMPARE(f.screens.router->currentLocation(), QStringLiteral("/play/video"));
        // A row with a message waits for that toast. A row without one passes here at once and is
        // checked by the next line instead.
        QTRY_VERIFY(f.env.toasts().texts.contains(toasts.value(0, QStringLiteral("-"))) || toasts.isEmpty());
        if (toasts.isEmpty())
            QVERIFY(!f.env.toasts().texts.contains(QStringLiteral("加载音频失败")));
        QCOMPARE(f.gets(kRecEpisodePrefix + "e1"), std::size_t(1));
        for (QWidget *entry : f.screens.stack().findChildren<EpisodeLoadingDialog *>())
            QVERIFY(!entry->isVisible());
    }

    void anIdThatIsNoPathSegmentIsNeverSent() {
        RecFixture f;
        // As a path segment ".." means the parent directory, so the request would go to a
        // different endpoint. The id is refused before anything is sent, with the same toast as a
        // failed fetch.
        f.model.bannerList << recBanner(2, QStringLiteral(".."));
        f.model.jumpBannerPage(f.screens.context(), 0);
        QTRY_COMPARE(f.env.toasts().texts, QStringList{"没有更多节目"});
        QVERIFY(f.server.requests().empty());
        QTRY_VERIFY(f.screens.stack().topWidget() != f.screens.box() || !f.screens.box());
    }

    void anEpisodeAnsweredAfterItsPageClosed_data() {
        // The page that opened the banner is deleted while the fetch runs. Audio, and an episode
        // without a kind, still plays and opens the player page; a video or a failed fetch starts
        // nothing.
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("plays");
        QTest::newRow("audio") << R"({"id":"e1","name":"一集","episodeType":1})" << 200 << true;
        QTest::newRow("of no known kind") << R"({"id":"e1","name":"一集"})" << 200 << true;
        QTest::newRow("video") << R"({"id":"e1","name":"一集","episodeType":2})" << 200 << false;
        QTest::newRow("the empty record") << "{}" << 500 << false;
    }
    void anEpisodeAnsweredAfterItsPageClosed() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(bool, plays);
        RecFixture f;
        f.answer("GET", kRecEpisodePrefix + "e1", status, body);
        f.delay(kRecEpisodePrefix + "e1", 300);
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        // A child of the current page serves as context, so it can be deleted alone while the page
        // stack and the box in it live on.
        auto *part = new QWidget(f.screens.context());
        f.model.bannerList << recBanner(2, QStringLiteral("e1"));
        f.model.jumpBannerPage(part, 0);
        QVERIFY(f.screens.box());
        // The answer is held for 300 ms, so the context is certain to be gone when the model
        // resumes with it.
        delete part;
        QTRY_COMPARE(f.gets(kRecEpisodePrefix + "e1"), std::size_t(1));
        QTRY_VERIFY(!f.screens.box() || f.screens.stack().topWidget() != f.screens.box());
        QTest::qWait(100);
        QCOMPARE(f.engine.calls, plays ? QStringList{"playMediaItem"} : QStringList{});
        QCOMPARE(recRoutes(pushed), plays ? QStringList{"/play/audio"} : QStringList{});
        // Toasts are ruled out for the rows with status 200. The failed fetch is left free to show
        // one.
        QVERIFY(f.env.toasts().texts.isEmpty() || status != 200);
    }

    // ---- blocks ----

    void theLeadBlock_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("leadAlbums");
        QTest::addColumn<bool>("leadKept");
        // The first block becomes the lead. On the recommend tab its first album is left out of
        // the lead list, so 5 albums give 4; a category tab keeps all 5.
        QTest::newRow("recommend, lead of 5") << "" << 3 << 4 << false;
        QTest::newRow("category, lead of 5") << "c1" << 3 << 5 << false;
        // An empty answer keeps the earlier lead with its 2 albums on the recommend tab, but
        // clears it on a category tab.
        QTest::newRow("recommend, empty answer keeps") << "" << 0 << 2 << true;
        QTest::newRow("category, empty answer clears") << "c1" << 0 << 0 << false;
    }
    void theLeadBlock() {
        QFETCH(QString, tab);
        QFETCH(int, blocks);
        QFETCH(int, leadAlbums);
        QFETCH(bool, leadKept);
        RecFixture f;
        Json answer = Json::array();
        for (int i = 0; i < blocks; ++i)
            answer.push_back(recBlock("k" + std::to_string(i), recAlbums(5, "a" + std::to_string(i) + "-")));
        f.json(recHomePath(tab.isEmpty() ? "get-home-category-albums" : "get-top-category-albums"), recItems(answer));
        // An earlier lead of two blank albums. The count 2 matches no other row, so it shows that
        // the lead was kept and not loaded.
        HomeCategoryBean earlier;
        earlier.albums = {AlbumBean{}, AlbumBean{}};
        f.model.leadCategory = earlier;
        f.model.leadAlbumList = earlier.albums;
        // Set directly rather than through changeCheckedTabIndexValue, which would start loads of
        // its own.
        f.model.selectedTabId = tab;
        if (tab.isEmpty())
            awaitTask(f.model.queryHomeBigCategoryData());
        else
            awaitTask(f.model.queryCategoryAndAlbumListByTab(tab));
        QCOMPARE(f.model.leadAlbumList.size(), leadAlbums);
        // The lead is not repeated in the list below it: 3 blocks leave 2, and an empty answer
        // leaves 0.
        QCOMPARE(f.model.homeCategoryList.size(), std::max(0, blocks - 1));
        if (blocks > 0) {
            QCOMPARE(f.model.leadCategory->category->id, QStringLiteral("k0"));
            // Block k0 has the albums a0-1 to a0-5. The recommend list starts at a0-2, which shows
            // that the album left out is the first one.
            QCOMPARE(f.model.leadAlbumList.first().id, tab.isEmpty() ? QStringLiteral("a0-2") : QStringLiteral("a0-1"));
        } else {
            QCOMPARE(f.model.leadCategory.has_value(), leadKept);
        }
        if (!tab.isEmpty()) {
            QCOMPARE(f.last().queryParam("CategoryId"), tab.toStdString());
            QVERIFY(!f.model.isLoadingTabData);
        }
    }

    void aCategoryAnswerOfAnOlderRequestIsDropped() {
        RecFixture f;
        f.json(recHomePath("get-top-category-albums"), recItems(Json::array({recBlock("k", recAlbums(3, "a"))})));
        // Two delays for one path: the older request waits 300 ms and the one from the refresh 900
        // ms, so there is a time when the first is answered and the second is not.
        f.delay(recHomePath("get-top-category-albums"), 300);
        f.delay(recHomePath("get-top-category-albums"), 900);
        f.model.selectedTabId = QStringLiteral("c1");
        const int older = f.model.currentRequestId();
        // The load is given the current request id. The refresh below raises that id, and the
        // mismatch is what marks this load's answer as outdated.
        QCoro::Task<> late = f.model.queryCategoryAndAlbumListByTab(QStringLiteral("c1"), older);
        QVERIFY(f.model.isLoadingTabData);
        // Waits until the older request is at the server, so that it takes the 300 ms delay and
        // the refresh gets the 900 ms one.
        QTRY_COMPARE(f.gets(recHomePath("get-top-category-albums")), std::size_t(1));
        // The pull-to-refresh takes a new request id and asks again.
        awaitTask(f.model.refreshDoSomething());
        QCOMPARE(f.model.currentRequestId(), older + 1);
        awaitTask(std::move(late));
        // The older answer came and went; the newer request still runs.
        QVERIFY(!f.model.leadCategory);
        // The outdated answer may neither fill the lead nor end the loading state, which by now
        // belongs to the newer request.
        QVERIFY(f.model.isLoadingTabData);
        QTRY_VERIFY(!f.model.isLoadingTabData);
        QVERIFY(f.model.leadCategory.has_value());
        QCOMPARE(f.gets(recHomePath("get-top-category-albums")), std::size_t(2));
    }

    // A category tab left while its blocks are on their way: the answer is dropped, and the tab chosen instead is
    // not left showing that load's spinner.
    void aCategoryLoadLeftBehindLeavesNoLoadingState() {
        RecFixture f;
        f.json(recHomePath("get-top-category-banners"), recItems(Json::array()));
        f.json(recHomePath("get-top-category-albums"), recItems(Json::array({recBlock("k", recAlbums(3, "a"))})));
        f.json(recHomePath("get-home-category-albums"), recItems(Json::array()));
        f.delay(recHomePath("get-top-category-albums"), 600);
        // No strip has been resolved, so "c1" is in none and counts as a category.
        f.model.changeCheckedTabIndexValue(QStringLiteral("c1"));
        QTRY_VERIFY(f.model.isLoadingTabData);
        f.selectAndWait(QString());
        // The flag is already off while the albums answer is still held back, so changing tabs
        // clears it and not the arrival of the old load.
        QVERIFY(!f.model.isLoadingTabData);
        QTRY_COMPARE(f.gets(recHomePath("get-top-category-albums")), std::size_t(1));
        // Well past the late answer.
        QTest::qWait(900);
        QVERIFY(!f.model.isLoadingTabData);
        QVERIFY(!f.model.leadCategory);
    }

    void todaysCoversFillFromTheFront() {
        RecFixture f;
        // Two episodes for four covers. The first two covers are replaced and the rest keep what
        // they had, so a short answer leaves no cover blank.
        Json episodes = Json::array();
        for (int i = 1; i <= 2; ++i)
            episodes.push_back({{"id", "e" + std::to_string(i)},
                                {"podcast", {{"id", "p"}, {"logoFullUrl", "https://cdn/" + std::to_string(i)}}}});
        f.json(recHomePath("get-today-episodes"), recItems(episodes));
        f.model.todayCover3 = QStringLiteral("old3");
        f.model.todayCover4 = QStringLiteral("old4");
        awaitTask(f.model.queryDayData());
        QCOMPARE(f.model.todayCover1, QStringLiteral("https://cdn/1"));
        QCOMPARE(f.model.todayCover2, QStringLiteral("https://cdn/2"));
        QCOMPARE(f.model.todayCover3, QStringLiteral("old3"));
        QCOMPARE(f.model.todayCover4, QStringLiteral("old4"));
        QCOMPARE(f.last().queryParam("SkipCount"), std::string("0"));
        QCOMPARE(f.last().queryParam("MaxResultCount"), std::string("4"));
    }

    void channelHomeCallsFoldIntoOneMore() {
        RecFixture f;
        f.json(kRecChannelHome, recItems(Json::array({{{"id", "ch1"}, {"name", "频道"}, {"items", Json::array()}}})));
        // Only the first request is slow, which leaves time for more calls while it runs. The
        // follow-up request is answered at normal speed.
        f.delay(kRecChannelHome, 300);
        QCoro::Task<> first = f.model.queryChannelHomeData();
        QVERIFY(f.model.isLoadingChannelHome);
        // These calls return while the first load is still running and leave a single repeat to be
        // made. Four calls therefore end as two requests, and the last one is still newer than all
        // the calls.
        for (int i = 0; i < 3; ++i)
            awaitTask(f.model.queryChannelHomeData());
        awaitTask(std::move(first));
        QCOMPARE(f.gets(kRecChannelHome), std::size_t(2));
        QVERIFY(!f.model.isLoadingChannelHome);
        QCOMPARE(f.model.channelHomeList.size(), 1);
    }

    void anEmptyLivestreamAnswer_data() {
        QTest::addColumn<bool>("background");
        QTest::addColumn<int>("kept");
        QTest::newRow("in the background the list stays") << true << 2;
        QTest::newRow("in the foreground the list empties") << false << 0;
    }
    void anEmptyLivestreamAnswer() {
        QFETCH(bool, background);
        QFETCH(int, kept);
        RecFixture f;
        f.json(kRecLivestreams, recItems(recNamedIds({"l1", "l2"})));
        awaitTask(f.model.queryLivestreamRecommendList());
        QCOMPARE(f.model.livestreamList.size(), 2);
        const QDateTime firstAt = *f.model.livestreamsFetchedAt();
        // One second passes so that a renewed fetch time would differ from the first.
        AppClock::instance().jumpWallTime(1s);
        f.json(kRecLivestreams, recItems(Json::array()));
        awaitTask(f.model.queryLivestreamRecommendList(background));
        QCOMPARE(f.model.livestreamList.size(), kept);
        // In the background an empty answer changes neither the list nor its fetch time. In the
        // foreground it is taken as the new state, with a new time.
        QCOMPARE(*f.model.livestreamsFetchedAt() == firstAt, background);
        QVERIFY(!f.model.isLoadingLivestreams);
        QCOMPARE(f.last().queryParam("MaxResultCount"), std::string("20"));
    }

    void livestreamsAreRefreshedOnResumeOnlyWhenStale() {
        RecFixture f;
        f.json(kRecLivestreams, recItems(recNamedIds({"l1"})));
        // A list that has not been loaded is not stale: the resume refreshes livestreams already
        // fetched and does not make the first load.
        awaitTask(f.model.refreshStaleOnResume());
        QCOMPARE(f.gets(kRecLivestreams), std::size_t(0));
        awaitTask(f.model.queryLivestreamRecommendList());
        AppClock::instance().jumpWallTime(299s);
        awaitTask(f.model.refreshStaleOnResume());
        QCOMPARE(f.gets(kRecLivestreams), std::size_t(1));
        // Brings the age from 299 s to 300 s, where the list becomes stale and the resume sends
        // the second request.
        AppClock::instance().jumpWallTime(1s);
        awaitTask(f.model.refreshStaleOnResume());
        QCOMPARE(f.gets(kRecLivestreams), std::size_t(2));
    }

    // ---- hot tags ----

    void onlyTheLatestTagFillsTheList_data() {
        QTest::addColumn<QString>("second");
        QTest::newRow("another tag") << "B";
        QTest::newRow("the same tag again") << "A";
    }
    void onlyTheLatestTagFillsTheList() {
        QFETCH(QString, second);
        RecFixture f;
        // The ids are made from the requested tag, so "A" answers A1 and A2 and "B" answers B1 and
        // B2. The list then shows which request filled it.
        f.server.route("GET", recHomePath("get-home-tag-episodes"), [](const FakeRequest &request) {
            const std::string tag = request.queryParam("TagId");
            FakeResponse response;
            response.body =
                recItems(recNamedIds({QString::fromStdString(tag + "1"), QString::fromStdString(tag + "2")}));
            return response;
        });
        f.delay(recHomePath("get-home-tag-episodes"), 400);
        QCoro::Task<> first = f.model.queryContentDataWithCheckedTag(QStringLiteral("A"));
        // Waits until the first request is at the server, so that it takes the 400 ms delay and
        // the second is answered before it.
        QTRY_COMPARE(f.gets(recHomePath("get-home-tag-episodes")), std::size_t(1));
        awaitTask(f.model.queryContentDataWithCheckedTag(second));
        // The newer load has ended the loading state although the older request is still open. In
        // the row with the same tag both answers are alike, so this is the check that matters
        // there.
        QVERIFY(!f.model.isLoadingTagEpisodes);
        awaitTask(std::move(first));
        QTest::qWait(50);
        QStringList ids;
        for (const AudioBean &e : f.model.tagEpisodeList)
            ids << e.id.value_or(QString());
        QCOMPARE(ids, (QStringList{second + "1", second + "2"}));
        QVERIFY(!f.model.isLoadingTagEpisodes);
        QCOMPARE(f.model.selectedTagId, second);
    }

    void hotTagsLoadTheFirstTagsEpisodes() {
        RecFixture f;
        f.json(recHomePath("get-hot-tags"), recItems(recNamedIds({"t1", "t2"})));
        f.json(recHomePath("get-home-tag-episodes"), recItems(recNamedIds({"e1"})));
        awaitTask(f.model.queryTagLabelData());
        QCOMPARE(f.model.hotTagList.size(), 2);
        // The first tag's episodes are a load of their own that queryTagLabelData does not wait
        // for, hence the retrying check.
        QTRY_COMPARE(f.model.tagEpisodeList.size(), 1);
        QCOMPARE(f.model.selectedTagId, QStringLiteral("t1"));
        // t1 was selected by the load itself, so choosing it again sends nothing; t2 then brings
        // the count to 2.
        f.model.changeMineRecTabIndexValue(QStringLiteral("t1"));
        QTest::qWait(50);
        QCOMPARE(f.gets(recHomePath("get-home-tag-episodes")), std::size_t(1));
        f.model.changeMineRecTabIndexValue(QStringLiteral("t2"));
        QTRY_COMPARE(f.gets(recHomePath("get-home-tag-episodes")), std::size_t(2));
        QCOMPARE(f.last().queryParam("TagId"), std::string("t2"));
        // An empty answer changes nothing.
        f.json(recHomePath("get-hot-tags"), recItems(Json::array()));
        awaitTask(f.model.queryTagLabelData());
        QCOMPARE(f.model.hotTagList.size(), 2);
    }

    void unreadCounts() {
        RecFixture f;
        f.json(recHomePath("get-comment-new-notifications-count"), R"({"count":7})");
        awaitTask(f.model.queryMsgCount());
        QCOMPARE(f.model.msgCount, 7);
        f.json(recHomePath("get-comment-new-notifications-count"), "{}", 500);
        awaitTask(f.model.updateReadCount());
        // A failed request sets the count to 0 and does not keep the 7 from before.
        QCOMPARE(f.model.msgCount, 0);
    }

    // ---- pull-to-refresh ----

    void theRefreshFollowsTheSelectedTab_data() {
        QTest::addColumn<QString>("tab");
        QTest::newRow("recommend") << "";
        QTest::newRow("category") << "c1";
        QTest::newRow("channel") << "A";
    }
    void theRefreshFollowsTheSelectedTab() {
        QFETCH(QString, tab);
        RecFixture f;
        // Puts A in the strip as a channel. "c1" stays outside it and is treated as a category, so
        // the three rows cover the three kinds of tab.
        f.resolveChannels({"A"});
        f.pageOf("A");
        if (!tab.isEmpty())
            f.selectAndWait(tab);
        // Gives loads started by the selection time to reach the server, so that they do not land
        // in the log after it is cleared.
        QTest::qWait(50);
        f.server.clearLog();
        const int before = f.model.currentRequestId();
        // One blank entry in each list makes the clearing visible. It happens whichever kind of
        // tab is selected.
        f.model.homeCategoryList << HomeCategoryBean{};
        f.model.hotTagList << RecommendHotTagBean{};

        awaitTask(f.model.refreshDoSomething());
        QVERIFY(f.model.homeCategoryList.isEmpty() && f.model.hotTagList.isEmpty());
        QVERIFY(!f.model.hasError);
        // The loads it started run on; the refresh itself ends the loading state as it returns.
        QVERIFY(!f.model.initialLoading);
        if (tab == QLatin1String("A")) {
            // Forced: the cached page is fresh.
            QTRY_COMPARE(f.pageGets("A"), std::size_t(1));
            QCOMPARE(f.model.currentRequestId(), before + 1);
            QTRY_VERIFY(f.model.selectedChannelPage.has_value());
        }
        if (tab == QLatin1String("c1")) {
            QCOMPARE(f.model.currentRequestId(), before + 1);
            QTRY_COMPARE(f.gets(recHomePath("get-top-category-banners")), std::size_t(1));
            QTRY_COMPARE(f.gets(recHomePath("get-top-category-albums")), std::size_t(1));
        }
        if (tab.isEmpty()) {
            // On the recommend tab the refresh keeps the request id, whereas a category or a
            // channel takes a new one.
            QCOMPARE(f.model.currentRequestId(), before);
            for (const std::string &path :
                 {recHomePath("get-home-category-albums"), recHomePath("get-hot-tags"),
                  recHomePath("get-comment-new-notifications-count"), kRecLivestreams, kRecChannelHome})
                QTRY_COMPARE(f.gets(path), std::size_t(1));
        }
    }

    // ---- new version ----

    void theNewVersionOffer_data() {
        QTest::addColumn<int>("versionCode");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("ignored");
        QTest::addColumn<bool>("offered");
        // A version code of 0 means that the backend has no version to offer, and the model then
        // keeps none.
        QTest::newRow("no version known") << 0 << false << "" << false;
        QTest::newRow("newer") << 990000 << false << "" << true;
        // Ignoring goes by the version number: the stored "99.0.0" silences exactly that version,
        // "98.0.0" does not, and a forced update is offered regardless.
        QTest::newRow("ignored") << 990000 << false << "99.0.0" << false;
        QTest::newRow("ignored but forced") << 990000 << true << "99.0.0" << true;
        QTest::newRow("another version ignored") << 990000 << false << "98.0.0" << true;
    }
    void theNewVersionOffer() {
        QFETCH(int, versionCode);
        QFETCH(bool, forced);
        QFETCH(QString, ignored);
        QFETCH(bool, offered);
        RecFixture f;
        // Stored before the query, because the query is what decides whether to offer the version.
        if (!ignored.isEmpty())
            awaitTask(UserData::instance().setStringValue(PrefKeys::ignoredUpdateVersion, ignored));
        f.json(recHomePath("get-latest-version"),
               Json{{"versionNumber", "99.0.0"}, {"versionCode", versionCode}, {"forceUpdate", forced}}.dump());
        awaitTask(f.model.queryNewAppVersion());
        QCOMPARE(f.model.showUpdateDialog, offered);
        QCOMPARE(f.model.latestVersion.has_value(), versionCode > 0);
        // With nothing stored the model reports an empty string and not a null optional, so the
        // rows without an ignored version compare equal as well.
        QCOMPARE(f.model.ignoredVersion(), std::optional<QString>(ignored));
        QCOMPARE(f.last().queryParam("platformType"), std::string("0"));
        QVERIFY(!f.model.isCheckingVersion());
    }

    void ignoringTheVersionStoresIt() {
        RecFixture f;
        f.json(recHomePath("get-latest-version"), R"({"versionNumber":"99.0.0","versionCode":990000})");
        awaitTask(f.model.queryNewAppVersion());
        QVERIFY(f.model.showUpdateDialog);
        f.screens.window.show();
        f.model.displayUpdateDialog(f.screens.context());
        // The depth counts the page and the dialog over it. The second call while the dialog is up
        // must leave it at 2.
        QTRY_VERIFY(f.screens.stack().depth() == 2);
        f.model.displayUpdateDialog(f.screens.context());
        QTest::qWait(100);
        QCOMPARE(f.screens.stack().depth(), 2);
        QPushButton *ignore = nullptr;
        for (QPushButton *button : f.screens.stack().findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("忽略此版本"))
                ignore = button;
        }
        QVERIFY(ignore);
        ignore->click();
        QTRY_COMPARE(f.screens.stack().depth(), 1);
        QVERIFY(!f.model.showUpdateDialog);
        // The flag may be reset a little after the dialog has left the stack, so it is waited for.
        QTRY_VERIFY(!f.model.isUpdateDialogShowing());
        // The choice is both saved in the preferences, where the next check finds it, and taken
        // over by the model itself.
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::ignoredUpdateVersion), QStringLiteral("99.0.0"));
        QCOMPARE(f.model.ignoredVersion(), std::optional<QString>(QStringLiteral("99.0.0")));
    }

    void aForcedUpdateOffersNoIgnore() {
        RecFixture f;
        f.json(recHomePath("get-latest-version"),
               R"({"versionNumber":"99.0.0","versionCode":990000,"forceUpdate":true})");
        awaitTask(f.model.queryNewAppVersion());
        f.screens.window.show();
        f.model.displayUpdateDialog(f.screens.context());
        QTRY_COMPARE(f.screens.stack().depth(), 2);
        QPushButton *later = nullptr;
        for (QPushButton *button : f.screens.stack().findChildren<QPushButton *>()) {
            // A forced update can be put off but not ignored, so no button may carry the ignore
            // caption.
            QVERIFY(button->text() != QStringLiteral("忽略此版本"));
            if (button->text() == QStringLiteral("取消"))
                later = button;
        }
        QVERIFY(later);
        later->click();
        QTRY_COMPARE(f.screens.stack().depth(), 1);
        QVERIFY(!f.model.showUpdateDialog);
        QTRY_VERIFY(!f.model.isUpdateDialogShowing());
        // Cancelling closes the dialog and stores nothing, so a later check can offer the version
        // again.
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::ignoredUpdateVersion), QString());
    }

    void theSearchReturnDecidesTheTabSwitch_data() {
        // The search page's result decides: true switches to tab 3, while false or no result at
        // all leaves the tab alone.
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<QList<int>>("switches");
        QTest::newRow("true") << QVariant(true) << QList<int>{3};
        QTest::newRow("false") << QVariant(false) << QList<int>{};
        QTest::newRow("nothing") << QVariant() << QList<int>{};
    }
    void theSearchReturnDecidesTheTabSwitch() {
        QFETCH(QVariant, result);
        QFETCH(QList<int>, switches);
        RecFixture f;
        QList<int> seen;
        // The task stays suspended while the search page is open. Popping that page hands over the
        // result and lets the task finish, so it is awaited after the pop.
        QCoro::Task<> searching = f.model.backToPage(f.screens.context(), [&](int tab) { seen << tab; });
        QTRY_COMPARE(f.screens.router->currentLocation(), QStringLiteral("/search/main"));
        f.screens.router->pop(result);
        awaitTask(std::move(searching));
        QCOMPARE(seen, switches);
    }
};

QY_TEST_MAIN(TestHomeRecommendViewModel)
#include "tst_home_recommend_view_model.moc"
