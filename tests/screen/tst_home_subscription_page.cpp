// The subscription tab inside the real home shell on real widgets offscreen, over the fake backend: sign-in and
// sign-out, the strip, the paged timeline of the selected podcast, taps, the end-of-strip hint and the way back
// from the subscription list.
#include "fake_plugins.h"
#include "home_shell_settled.h"
#include "recording_player_service.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/localization_scope.h"
#include "net/app_net.h"
#include "route/app_router.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "screen/home/home_parent_page.h"
#include "screen/home/home_parent_parts.h"
#include "screen/home/home_subscription_page.h"
#include "screen/mine/my_subscription_page.h"
#include "screen/no_exits_page.h"
#include "service/audio_player_service.h"
#include "service/guest_device_service.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/event_bus.h"
#include "vm/home/home_parent_view_model.h"
#include "vm/home/home_subscription_view_model.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"
#include "widget/triangle_widget.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {
// Both paths serve twice: as the routes the fake server answers and as the keys by which the tests
// count requests.
const std::string kSubscriptionsPath = "/api/subscription/flutter/mine";
const std::string kEpisodesPath = "/api/podcast-management/episode/flutter";

// The podcasts "p0", "p1", ... with new-episode counts.
std::string subscriptionsJson(const QList<int> &counts) {
    // The subscription id ("s0") differs from the podcast id ("p0"), and only the podcast id is
    // used as the key of the shelf and in the episode requests. An empty counts list gives an
    // empty items array with a totalCount of 0.
    qy::ordered_json items = qy::ordered_json::array();
    for (qsizetype i = 0; i < counts.size(); ++i) {
        const std::string id = "p" + std::to_string(i);
        items.push_back({{"id", "s" + std::to_string(i)},
                         {"podcastId", id},
                         {"podcast", {{"id", id}, {"name", "播客" + std::to_string(i)}, {"logoFullUrl", ""}}},
                         {"episodeRecentUpdatedCount", counts[i]}});
    }
    return qy::ordered_json{{"items", items}, {"totalCount", counts.size()}}.dump();
}

// Episodes "<podcast>-e<i>", from skip on, of a podcast that has total of them; two on each calendar day.
qy::ordered_json subscriptionEpisodes(const std::string &podcast, int skip, int count, int total, int type = 1) {
    // The answer is cut off at total: skip 20, count 10 and total 23 give episodes 20 to 22, and a
    // skip at or past total gives an empty array, not an error.
    qy::ordered_json items = qy::ordered_json::array();
    for (int i = skip; i < std::min(skip + count, total); ++i) {
        char date[32];
        // Episodes run from newest to oldest. Index 0 is the 28th at 20:00, index 1 the 28th at
        // 12:00, index 2 the 27th at 20:00. The day is 28 - i / 2, so the dates stay valid only up
        // to index 55; the largest shelf used here ends at index 22, on the 17th.
        std::snprintf(date, sizeof date, "2024-03-%02dT%02d:00:00Z", 28 - i / 2, 20 - (i % 2) * 8);
        items.push_back({{"id", podcast + "-e" + std::to_string(i)},
                         {"name", "节目" + std::to_string(i)},
                         {"podcastId", podcast},
                         {"episodeType", type},
                         {"size", 1000},
                         {"duration", 60},
                         {"mediaFullUrl", "http://127.0.0.1:9/" + podcast + std::to_string(i) + ".mp3"},
                         {"publishDate", date},
                         {"podcast", {{"id", podcast}, {"name", "播客"}, {"logoFullUrl", ""}}}});
    }
    return items;
}

// The app's route table over its own page stack in a window, opened at "/".
struct SubscriptionShellView {
    // The window is declared before the router, so the router is destroyed first, while the window
    // that its navigator was created in still stands.
    QWidget window;
    std::unique_ptr<Router> router;

    explicit SubscriptionShellView(QSize size) {
        // The locale goes onto the window before the navigator is created in it, because the tests
        // compare the Chinese texts that the pages show.
        LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
        router = std::make_unique<Router>(
            &TavroApp::navigatorKey(), AppRouter::routes(),
            [](const RouteState &state) -> QWidget * { return new NoExitsPage(state); }, QStringLiteral("/"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->createNavigator(&window));
        window.resize(size);
        window.show();
        // A QVERIFY in a helper returns only from that helper and the test would run on without a
        // window, so set-up failures end the whole program instead.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
    }
    PageStack &stack() const { return *router->navigator(); }
    // This searches the widget tree at each call and gives null while no shell is in the stack.
    HomeParentPage *shell() const { return stack().findChild<HomeParentPage *>(); }
};

// Podcasts with the episode counts each has on the server.
struct EpisodeShelf {
    // Guards the three maps, which the server's route handler reads while the test may be changing
    // them.
    std::mutex lock;
    std::map<std::string, int> totals;
    // A podcast without an entry here is served with episode type 1.
    std::map<std::string, int> types;
    // How long the handler sleeps before it answers for a podcast; no entry means no delay.
    std::map<std::string, int> delaysMs;
};

// One test's whole world: stored preferences, a fake server and, once open() is called, the shell
// in a window. The constructor leaves the view empty so that a test can still change the shelf,
// add a fault, set the clock or put in a player before the first request goes out.
struct SubscriptionFixture {
    TestEnv env;
    FakeBackend server;
    std::shared_ptr<EpisodeShelf> shelf = std::make_shared<EpisodeShelf>();
    std::optional<SubscriptionShellView> view;

    // The length of counts is the number of podcasts, and its values are only the badge numbers.
    // Each podcast starts with 3 episodes on the shelf whatever its badge says, so the default
    // gives p0, p1 and p2 badges of 2, 3 and 0 but three episodes apiece.
    explicit SubscriptionFixture(bool signedIn, const QList<int> &counts = {2, 3, 0}) {
        serveHomeShellStart(server);
        server.routeJson("GET", kSubscriptionsPath, subscriptionsJson(counts));
        // The shelf is filled without its lock because the server has not been started yet.
        for (qsizetype i = 0; i < counts.size(); ++i)
            shelf->totals["p" + std::to_string(i)] = 3;
        // The handler holds its own reference to the shelf, so the shelf lives as long as the
        // route does.
        auto episodes = shelf;
        server.route("GET", kEpisodesPath, [episodes](const FakeRequest &request) {
            const std::string podcast = request.queryParam("PodcastId");
            // std::stoi throws on text that is not a number, so an episode request has to carry
            // both SkipCount and MaxResultCount.
            const int skip = std::stoi(request.queryParam("SkipCount"));
            const int max = std::stoi(request.queryParam("MaxResultCount"));
            int total = 0, type = 1, delay = 0;
            {
                // The values are copied out under the lock and the sleep comes after it is
                // released. Otherwise a delayed podcast would also block setEpisodes(),
                // delayEpisodes() and the reading of the shelf for another podcast.
                std::lock_guard guard(episodes->lock);
                // For an unknown podcast the map's operator[] adds a total of 0, which leads to an
                // empty page.
                total = episodes->totals[podcast];
                type = episodes->types.count(podcast) ? episodes->types[podcast] : 1;
                delay = episodes->delaysMs[podcast];
            }
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            FakeResponse response;
            // The answer carries no totalCount, so a client can tell the end of the list only from
            // a page that is not full.
            response.body = qy::ordered_json{{"items", subscriptionEpisodes(podcast, skip, max, total, type)}}.dump();
            return response;
        });
        if (!server.start())
            qFatal("fake backend did not start");
        // The user data is awaited once here, before instance() is used below and by the other
        // helpers.
        awaitTask(UserData::getInstance());
        UserData &data = UserData::instance();
        // The address is read after the server has started and stored before the network state is
        // reset and a page is built.
        awaitTask(data.setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
        if (signedIn)
            signIn();
        // This state belongs to the process, not to the fixture. It is reset after the new address
        // and sign-in are stored, so that nothing kept from an earlier test is carried into this
        // one.
        AppNet::resetForTests();
        GuestDeviceService::resetForTests();
        // A test that wants a player has to set it after constructing the fixture, since this line
        // clears the pointer.
        AppUtils::instance().playerService = nullptr;
    }
    ~SubscriptionFixture() {
        // The pages go first, while the server, the preferences and the player pointer they may
        // use are still there. The app-wide objects are reset only after that.
        view.reset();
        AppUtils::instance().playerService = nullptr;
        // The clock is shared by the whole process, and one test runs it at ten times the speed.
        AppClock::instance().reset();
        AudioPlayerService::resetForTests();
    }
    void signIn() {
        // Only the stored values change here; no event is sent. An open page learns of the sign-in
        // from the login route's result or from a LoginStateChangedEvent, which the test has to
        // supply. open() takes a non-empty token to mean signed in.
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-u1")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("u1")));
    }
    void setEpisodes(const std::string &podcast, int total, int type = 1) {
        // The change affects requests answered from now on; pages that the list already holds stay
        // as they are. Leaving out the type puts the podcast back to type 1.
        std::lock_guard guard(shelf->lock);
        shelf->totals[podcast] = total;
        shelf->types[podcast] = type;
    }
    void delayEpisodes(const std::string &podcast, int ms) {
        std::lock_guard guard(shelf->lock);
        shelf->delaysMs[podcast] = ms;
    }
    // The shell at "/" with the subscription tab shown, its start-up settled.
    HomeSubscriptionPage *open(QSize size = QSize(1280, 800)) {
        // The page returned belongs to this view, so the pointer is dead once the view is reset or
        // open() is called again.
        view.emplace(size);
        if (!homeShellSettled(view->stack()))
            qFatal("the home shell did not settle");
        HomeParentPage *shell = view->shell();
        auto *page = qobject_cast<HomeSubscriptionPage *>(shell->tabPages()->widget(HomeParentPage::kSubscriptionTab));
        // Signed in, the tab page reads the strip when the shell builds it, and the tap reads it again. The first
        // read is over before the tap, so that no answer of it arrives after the tap's.
        const bool signedIn = !UserData::instance().getStringValue(PrefKeys::token).isEmpty();
        // Both conditions are needed. The count alone is already 1 while the answer is still on
        // its way, and isLoading alone may be false before the read has begun.
        if (signedIn &&
            !QTest::qWaitFor(
                [&] { return server.count("GET", kSubscriptionsPath) == 1 && !page->viewModel()->isLoading; }, 5000))
            qFatal("the first read of the strip did not end");
        QTest::mouseClick(shell->bottomTab(HomeParentPage::kSubscriptionTab), Qt::LeftButton);
        if (!page || !QTest::qWaitFor([page] { return page->isVisible(); }, 2000))
            qFatal("the subscription tab did not show");
        // Only the strip is waited for. The first page of episodes may still be under way, so
        // tests that need rows wait for the item count themselves.
        if (!QTest::qWaitFor([&] { return !page->viewModel()->isLoading; }, 5000))
            qFatal("the strip did not settle");
        return page;
    }
    // Every episode request for the podcast from skip on.
    int episodeRequests(const std::string &podcast, int skip = 0) const {
        // The SkipCount has to match exactly: with the default of 0 only first-page requests are
        // counted, and the page at 10 is not. The number covers the whole life of the server, so
        // tests that care about a later step compare it with an earlier reading.
        int n = 0;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == kEpisodesPath && request.queryParam("PodcastId") == podcast &&
                request.queryParam("SkipCount") == std::to_string(skip))
                ++n;
        }
        return n;
    }
};

QStringList subscriptionItemIds(const HomeSubscriptionPage *page) {
    QStringList ids;
    // An episode without an id still takes its place as an empty string, so the list has as many
    // entries as there are items.
    for (const AudioBean &episode : page->pagingController()->items())
        ids << episode.id.value_or(QString());
    return ids;
}

bool loadedStrip(const HomeSubscriptionPage *page, int entries) {
    // The model can finish before the strip's widgets are rebuilt, so the number of entries is
    // checked as well. Tests call this inside QTRY_VERIFY and use the entries only afterwards.
    return !page->viewModel()->isLoading && page->stripEntries().size() == entries;
}

AudioBean datedEpisode(std::optional<QString> date) {
    // Only the date is set, as the grouping test looks at nothing else; nullopt stands for an
    // episode without a date.
    AudioBean episode;
    episode.publishDate = std::move(date);
    return episode;
}
} // namespace

// Tests that show a page build their own fixture and finish arranging the server before open(),
// because opening already sends requests. Results that arrive later are awaited with the QTRY
// macros, while a check that something does not happen needs a fixed wait first.
class TestHomeSubscriptionPage : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row. The tests read button names
    // and the selected state through the accessibility interfaces.
    void init() { QAccessible::setActive(true); }

    // ---- signed out and in ----

    void aGuestSeesOnlyTheLoginButtonAndASignInLoadsTheStrip_data() {
        // The value the login route is popped with. Only true may load the strip; an invalid
        // QVariant stands for leaving the page without a result.
        QTest::addColumn<QVariant>("loginResult");
        QTest::addColumn<bool>("loads");
        QTest::newRow("signed in: true") << QVariant(true) << true;
        QTest::newRow("left without signing in") << QVariant() << false;
        QTest::newRow("false") << QVariant(false) << false;
    }
    void aGuestSeesOnlyTheLoginButtonAndASignInLoadsTheStrip() {
        QFETCH(QVariant, loginResult);
        QFETCH(bool, loads);
        SubscriptionFixture f(false);
        HomeSubscriptionPage *page = f.open();
        QVERIFY(page->isSignedOutViewShown());
        QVERIFY(page->loginButton()->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(page->loginButton())->text(QAccessible::Name),
                 QStringLiteral("去登录"));
        QVERIFY(!page->topController()->isVisible());
        QVERIFY(!page->episodeList()->isVisible());
        // A guest has nothing to read: neither the strip nor episodes are asked for.
        QTest::qWait(100);
        QCOMPARE(f.episodeRequests("p0"), 0);
        QCOMPARE(f.server.count("GET", kSubscriptionsPath), std::size_t(0));
        const std::size_t before = 0;

        QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        // The result is popped only once the login route is really on top; an earlier pop would
        // hit the shell's own route.
        QTRY_COMPARE(f.view->router->currentLocation(), QStringLiteral("/login/main"));
        if (loads)
            f.signIn();
        // The account is stored before the pop because the tab acts on the returned value, and the
        // read that follows needs the token and the id.
        f.view->router->pop(loginResult);
        if (!loads) {
            // Nothing is expected to change, so there is no condition to wait for; the pause gives
            // an unwanted read time to reach the server.
            QTest::qWait(200);
            QVERIFY(page->isSignedOutViewShown());
            QCOMPARE(f.server.count("GET", kSubscriptionsPath), before);
            return;
        }
        QTRY_VERIFY(loadedStrip(page, 3));
        QVERIFY(!page->isSignedOutViewShown());
        QCOMPARE(page->viewModel()->userId, QStringLiteral("u1"));
        // Exactly one read: the sign-in must not load the strip twice.
        QCOMPARE(f.server.count("GET", kSubscriptionsPath), before + 1);
        QTRY_COMPARE(subscriptionItemIds(page), (QStringList{"p0-e0", "p0-e1", "p0-e2"}));
    }

    void theSignInAndOutEventsSwitchTheView() {
        SubscriptionFixture f(false);
        HomeSubscriptionPage *page = f.open();
        QVERIFY(page->isSignedOutViewShown());
        f.signIn();
        // Here the event alone tells the page; the login route is not opened in this test.
        EventBus::instance().emit_(LoginStateChangedEvent{true});
        QTRY_VERIFY(loadedStrip(page, 3));
        QVERIFY(!page->isSignedOutViewShown());
        QTRY_COMPARE(page->pagingController()->itemCount(), 3);

        // The token is emptied before the event, so the page already finds no sign-in when it
        // reacts. This line leaves the stored id alone, yet the view model must still drop its own
        // userId.
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QString()));
        EventBus::instance().emit_(LogoutEvent{});
        QTRY_VERIFY(page->isSignedOutViewShown());
        QVERIFY(page->viewModel()->subList.isEmpty());
        QVERIFY(page->viewModel()->userId.isEmpty());
        QVERIFY(page->loginButton()->isVisible());
    }

    // ---- the strip ----

    void theStripShowsCountsAndTheSelection() {
        // The three counts cover a plain badge, no badge at all for 0, and a two-digit number that
        // is shown in full.
        SubscriptionFixture f(true, {2, 0, 12});
        HomeSubscriptionPage *page = f.open();
        QTRY_VERIFY(loadedStrip(page, 3));
        const QList<SubscriptionStripEntry *> entries = page->stripEntries();
        QVERIFY(entries[0]->badge() && entries[0]->badge()->text() == QStringLiteral("2"));
        QVERIFY(!entries[1]->badge());
        QCOMPARE(entries[2]->badge()->text(), QStringLiteral("12"));
        // The first podcast is selected without a tap, and only the selected entry has a triangle.
        // The accessible state checked below has to agree with it.
        QVERIFY(entries[0]->triangle() && entries[0]->triangle()->isVisible());
        QVERIFY(!entries[1]->triangle());
        QCOMPARE(entries[1]->name(), QStringLiteral("播客1"));
        QVERIFY(QAccessible::queryAccessibleInterface(entries[0])->state().selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(entries[1])->state().selected);
        // Wide window: the wide measures.
        QCOMPARE(page->topController()->parentWidget()->height(), 75);
        QCOMPARE(entries[0]->logo()->width(), 40);
    }

    void theTallWindowTakesTheTallMeasures() {
        SubscriptionFixture f(true);
        // This window is taller than it is wide, unlike the default of 1280 by 800, and the page
        // chooses its measures by that: a strip 90 high instead of 75 and logos of 45 instead of
        // 40.
        HomeSubscriptionPage *page = f.open(QSize(420, 800));
        QTRY_VERIFY(loadedStrip(page, 3));
        QVERIFY(!page->wideLayout());
        QCOMPARE(page->topController()->parentWidget()->height(), 90);
        QCOMPARE(page->stripEntries()[0]->logo()->width(), 45);
        QCOMPARE(page->stripEntries()[0]->width(), 65);
    }

    void selectingAnotherPodcastClearsTheBadgeOfTheOneLeft() {
        SubscriptionFixture f(true, {2, 3, 0});
        HomeSubscriptionPage *page = f.open();
        QTRY_VERIFY(loadedStrip(page, 3));
        // The first podcast's episodes are awaited before the tap, so that the ids seen later can
        // only come from the new selection.
        QTRY_COMPARE(page->pagingController()->itemCount(), 3);
        QTest::mouseClick(page->stripEntries()[1], Qt::LeftButton);
        HomeSubscriptionViewModel *model = page->viewModel();
        // The model is checked without waiting because the tap changes it at once; the widgets and
        // the episodes follow later and are awaited.
        QCOMPARE(model->checkSubIndex, 1);
        QCOMPARE(model->checkedPodcastId, QStringLiteral("p1"));
        // Leaving a podcast marks its new episodes as seen: p0 goes from 2 to 0, while p1 keeps
        // its 3 for as long as it is the selected one.
        QCOMPARE(model->subList[0].episodeRecentUpdatedCount, 0);
        QCOMPARE(model->subList[1].episodeRecentUpdatedCount, 3);
        QTRY_VERIFY(!page->stripEntries()[0]->badge());
        QCOMPARE(page->stripEntries()[1]->badge()->text(), QStringLiteral("3"));
        QVERIFY(page->stripEntries()[1]->triangle());
        QTRY_COMPARE(subscriptionItemIds(page), (QStringList{"p1-e0", "p1-e1", "p1-e2"}));
        // The same entry again changes nothing.
        QSignalSpy changes(model, &HomeSubscriptionViewModel::changed);
        model->changeSubIndexValue(1);
        QCOMPARE(changes.size(), 0);
    }

    void aLatePageOfThePodcastLeftNeverShows() {
        SubscriptionFixture f(true, {0, 0});
        // The delay has to be set before open(), which sends the first request for p0.
        f.delayEpisodes("p0", 600);
        HomeSubscriptionPage *page = f.open();
        QTRY_VERIFY(loadedStrip(page, 2));
        QTRY_COMPARE(f.episodeRequests("p0"), 1);
        // This proves that the answer for p0 is still outstanding when the selection moves;
        // without it the test could pass without any late page.
        QVERIFY(page->pagingController()->isRequestRunning());
        QTest::mouseClick(page->stripEntries()[1], Qt::LeftButton);
        QTRY_COMPARE(subscriptionItemIds(page), (QStringList{"p1-e0", "p1-e1", "p1-e2"}));
        // Past the old podcast's answer.
        QTest::qWait(800);
        // The server held p0's answer for 600 ms and the wait above is 800 ms, so the answer has
        // come in by now and must have been dropped.
        QCOMPARE(subscriptionItemIds(page), (QStringList{"p1-e0", "p1-e1", "p1-e2"}));
        QCOMPARE(f.episodeRequests("p1"), 1);
        // One request for p0 in all, although the strip was read twice while the tab was being
        // opened.
        QCOMPARE(f.episodeRequests("p0"), 1);
    }

    // ---- the timeline ----

    void aFullPageAsksForTheNextAndAShortOneEnds_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("skips");
        // The page size is 10. Ten episodes fill the first page, so a second is asked for at 10,
        // comes back empty and ends the list.
        QTest::newRow("ten: another page") << 10 << QList<int>{0, 10};
        // Nine is less than a page, so the end is known without another request.
        QTest::newRow("nine: the end") << 9 << QList<int>{0};
        // The pages hold 10, 10 and 3 episodes, and the short third one ends the list.
        QTest::newRow("twenty-three: three pages") << 23 << QList<int>{0, 10, 20};
    }
    void aFullPageAsksForTheNextAndAShortOneEnds() {
        QFETCH(int, total);
        QFETCH(QList<int>, skips);
        SubscriptionFixture f(true, {0});
        f.setEpisodes("p0", total);
        HomeSubscriptionPage *page = f.open();
        QTRY_VERIFY(page->pagingController()->itemCount() > 0);
        QScrollBar *bar = page->episodeList()->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The macro evaluates the lambda again at each try. Every page that arrives makes
                // the list longer and raises the maximum, so the bar has to be pushed to the end
                // anew until no page is left.
                bar->setValue(bar->maximum());
                return page->pagingController()->status() == PagingStatus::completed;
            }(),
            5000);
        QCOMPARE(page->pagingController()->itemCount(), total);
        for (int skip : skips)
            QCOMPARE(f.episodeRequests("p0", skip), 1);
        // The loop above finds each expected page once; this total makes sure that no request with
        // some other skip was sent.
        int all = 0;
        for (const FakeRequest &request : f.server.requests()) {
            if (request.path != kEpisodesPath)
                continue;
            ++all;
            QCOMPARE(request.queryParam("MaxResultCount"), std::string("10"));
        }
        QCOMPARE(all, int(skips.size()));
        QWidget *end = page->episodeList()->shownStateView();
        QVERIFY(end->isVisible());
        QCOMPARE(end->accessibleName(), QStringLiteral("到底了"));
    }

    void noSubscriptionsMeanAnEmptyListWithoutARequest() {
        // The braces pass an empty list of podcasts; they do not select the default counts.
        SubscriptionFixture f(true, {});
        HomeSubscriptionPage *page = f.open();
        QTRY_VERIFY(!page->viewModel()->isLoading);
        // Comparing the statuses as text makes a failure print their names. The empty state has to
        // come up although no episode answer ever arrives.
        QTRY_COMPARE(toString(page->pagingController()->status()), toString(PagingStatus::noItemsFound));
        QWidget *empty = page->episodeList()->shownStateView();
        QVERIFY(empty->isVisible());
        QCOMPARE(PagedStateViews::messageLabel(empty)->text(), QStringLiteral("暂无数据"));
        QTest::qWait(100);
        for (const FakeRequest &request : f.server.requests())
            QVERIFY(request.path != kEpisodesPath);
        // The view model alone: no selection, no request.
        HomeSubscriptionViewModel model;
        // A fresh view model has no selected podcast. Asking it for a page must give an empty
        // list, neither raising an error nor reaching the server.
        QCOMPARE(awaitTask(model.fetchEpisodesByPage(0)).size(), 0);
        for (const FakeRequest &request : f.server.requests())
            QVERIFY(request.path != kEpisodesPath);
    }

    void aFailedFirstPageOffersARetry() {
        SubscriptionFixture f(true, {0});
        // A record whose id is a number does not parse: the page raises.
        f.server.fault("GET", kEpisodesPath, FakeFault{.body = R"({"items":[{"id":5}]})", .times = 1});
        // The fault was set first because opening the tab asks for the first page. It holds for
        // one request only, so the retry below reaches the normal route and gets the 3 episodes of
        // the shelf.
        HomeSubscriptionPage *page = f.open();
        QTRY_COMPARE(toString(page->pagingController()->status()), toString(PagingStatus::firstPageError));
        QCOMPARE(page->pagingController()->error(),
                 std::optional<QString>(HomeSubscriptionViewModel::episodesFailedText));
        QWidget *error = page->episodeList()->shownStateView();
        QCOMPARE(PagedStateViews::messageLabel(error)->text(), QStringLiteral("加载失败，请重试"));
        auto *retry = PagedStateViews::retryButton(error);
        QCOMPARE(retry->text(), QStringLiteral("重试"));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(page->pagingController()->itemCount(), 3);
    }

    void dateHeadersOnlyWhereTheDayChanges_data() {
        QTest::addColumn<QStringList>("dates"); // "-" for none
        QTest::addColumn<QStringList>("headers");
        // The second row shares its day with the first and gets no header. A header carries the
        // row's whole date text, time included, not just the day.
        QTest::newRow("two times on one day")
            << QStringList{"2024-03-05T09:00:00Z", "2024-03-05T18:00:00Z", "2024-03-04T08:00:00Z"}
            << QStringList{"2024-03-05T09:00:00Z", "-", "2024-03-04T08:00:00Z"};
        // A header needs a date on the row and on the row above it. The second row has a date but
        // follows one without, so it gets none, and the same holds for the fourth.
        QTest::newRow("a missing date joins the group above")
            << QStringList{"-", "2024-03-05T09:00:00Z", "-", "2024-03-04"} << QStringList{"-", "-", "-", "-"};
        // These texts are shorter than a full date and time, and no calendar is consulted:
        // "2024-3-6" and "2024-03-06T1" name the same day but differ as text, so the last row gets
        // a header of its own.
        QTest::newRow("short texts are compared whole")
            << QStringList{"2024-3-5", "2024-3-5", "2024-3-6", "2024-03-06T1"}
            << QStringList{"2024-3-5", "-", "2024-3-6", "2024-03-06T1"};
    }
    void dateHeadersOnlyWhereTheDayChanges() {
        QFETCH(QStringList, dates);
        QFETCH(QStringList, headers);
        QList<AudioBean> items;
        for (const QString &date : dates)
            items << datedEpisode(date == QLatin1String("-") ? std::nullopt : std::optional<QString>(date));
        for (int i = 0; i < items.size(); ++i) {
            // The function needs only the list and an index, so no page, server or window is set
            // up here.
            const std::optional<QString> header = HomeSubscriptionPage::timelineDateAt(items, i);
            QCOMPARE(header.value_or(QStringLiteral("-")), headers[i]);
        }
    }

    void theRowsAreTimelineRowsWithTheirHeaders() {
        SubscriptionFixture f(true, {0});
        f.setEpisodes("p0", 4);
        HomeSubscriptionPage *page = f.open();
        QTRY_COMPARE(page->pagingController()->itemCount(), 4);
        // Two episodes share each day: rows 0 and 1 are on the 28th, rows 2 and 3 on the 27th, so
        // only rows 0 and 2 carry a date.
        const QList<std::optional<QString>> expected{QStringLiteral("2024-03-28T20:00:00Z"), std::nullopt,
                                                     QStringLiteral("2024-03-27T20:00:00Z"), std::nullopt};
        for (int i = 0; i < 4; ++i) {
            const EpisodeItemData data = page->rowData(i);
            QCOMPARE(toString(data.style), toString(EpisodeItemStyle::timeline));
            QCOMPARE(data.timelineDate, expected[i]);
            QVERIFY(data.showTimelineDate && data.showPodcastIcon && data.showPodcastName);
            QVERIFY(!data.showMoreMenu && !data.isPlaying && !data.showDeleteOption);
            // The last row is marked as such and loses its divider; the two values must stay
            // opposite on every row.
            QCOMPARE(data.isLast, i == 3);
            QCOMPARE(data.showDivider, i != 3);
        }
        // The data can be asked for by index at once, but the row's widget may be built later, so
        // it is awaited before it is used.
        QTRY_VERIFY(page->episodeList()->builtRow(0));
        auto *row = qobject_cast<EpisodeItemWidget *>(page->episodeList()->builtRow(0));
        QVERIFY(row);
        QCOMPARE(toString(row->data().style), toString(EpisodeItemStyle::timeline));
    }

    void aTapPlaysAudioAsANewQueueOrOpensTheEpisode_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("opened");
        QTest::newRow("audio") << 1 << "/play/audio";
        // An episode of type 0 is treated as audio; only type 2 goes to the video page.
        QTest::newRow("untyped") << 0 << "/play/audio";
        QTest::newRow("video") << 2 << "/play/video";
    }
    void aTapPlaysAudioAsANewQueueOrOpensTheEpisode() {
        QFETCH(int, type);
        QFETCH(QString, opened);
        SubscriptionFixture f(true, {0});
        f.setEpisodes("p0", 5, type);
        RecordingPlayerService player;
        // The app holds a plain pointer to this local object, set after the fixture's constructor
        // has cleared it and before the page opens.
        AppUtils::instance().playerService = &player;
        HomeSubscriptionPage *page = f.open();
        QTRY_COMPARE(page->pagingController()->itemCount(), 5);
        QTRY_VERIFY(page->episodeList()->builtRow(2));
        auto *row = qobject_cast<EpisodeItemWidget *>(page->episodeList()->builtRow(2));
        row->tap();
        // The route may carry a query, so only the part before the question mark is compared.
        QTRY_COMPARE(f.view->router->currentLocation().section(QLatin1Char('?'), 0, 0), opened);
        if (type == 2) {
            // The video page stops the player and plays nothing of the list.
            QVERIFY(player.queues.isEmpty());
            QVERIFY(player.calls.contains(QStringLiteral("stop")));
            QVERIFY(!player.calls.contains(QStringLiteral("playMediaItem")));
        } else {
            // The tap hands over all five loaded episodes as one queue that starts at the tapped
            // row, not just the single episode.
            QCOMPARE(player.queues.size(), 1);
            QCOMPARE(player.queues.first().items.size(), 5);
            QCOMPARE(player.queues.first().startIndex, 2);
            QCOMPARE(player.queues.first().items[2].extras.value(QStringLiteral("playingEpisodeId")).toString(),
                     QStringLiteral("p0-e2"));
        }
        // The player is declared after the fixture and so is destroyed before it. Closing the view
        // here lets the pages go while the player they may use still exists.
        f.view.reset();
    }

    // ---- the strip's hint and the way back from the subscription list ----

    void theEndHintShowsOnceInFiveSeconds() {
        // Parentheses give twenty entries with the value 1; braces would give a list of two
        // numbers. Twenty entries of 75 make 1500, more than the 900 of the window, so the strip
        // can scroll.
        SubscriptionFixture f(true, QList<int>(20, 1));
        // The speed is set before the page opens, so that the five seconds of the hint run at the
        // faster rate from the start.
        AppClock::instance().setSpeedFactor(10);
        HomeSubscriptionPage *page = f.open(QSize(900, 800));
        QTRY_VERIFY(loadedStrip(page, 20));
        QScrollBar *bar = page->topController()->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        const auto hints = [&] { return f.env.toasts().texts.count(HomeSubscriptionPage::endHintText); };
        bar->setValue(bar->maximum());
        // No wait is needed: the hint is shown as soon as the bar reaches its end.
        QCOMPARE(hints(), 1);
        // Leaving the end and coming back within the five seconds must not show the hint a second
        // time.
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QCOMPARE(hints(), 1);
        // Five seconds later (half a second at ten times the speed) it may show again.
        QTRY_VERIFY(!page->endHintShown());
        // The bar already stands at its maximum, and setting the same value again sends no signal.
        // It has to move away first for the end to be reached anew.
        bar->setValue(10);
        bar->setValue(bar->maximum());
        QCOMPARE(hints(), 2);
    }

    void theWheelAndADragScrollTheStrip() {
        SubscriptionFixture f(true, QList<int>(20, 0));
        HomeSubscriptionPage *page = f.open(QSize(900, 800));
        QTRY_VERIFY(loadedStrip(page, 20));
        QScrollBar *bar = page->topController()->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QWidget *viewport = page->topController()->viewport();
        // A vertical turn is the page's: the strip stays.
        QWheelEvent vertical(QPointF(50, 30), viewport->mapToGlobal(QPointF(50, 30)), QPoint(), QPoint(0, -120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &vertical);
        QCOMPARE(bar->value(), 0);
        // The same turn along the horizontal axis; a negative delta moves the strip on towards its
        // later entries.
        QWheelEvent wheel(QPointF(50, 30), viewport->mapToGlobal(QPointF(50, 30)), QPoint(), QPoint(-120, 0),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QVERIFY(bar->value() > 0);
        const int afterWheel = bar->value();
        // A drag from right to left moves the strip on, and selects nothing.
        QWidget *entry = page->stripEntries()[3];
        // The wheel has already moved the strip, so the starting point is mapped from where the
        // entry stands now.
        const QPoint start = entry->mapTo(viewport, QPoint(20, 20));
        // The press goes to the widget under the point, as a real one would, in that widget's own
        // coordinates. The moves and the release are then sent to the viewport itself.
        QTest::mousePress(viewport->childAt(start), Qt::LeftButton, {},
                          viewport->childAt(start)->mapFrom(viewport, start));
        // Twenty small steps of 10 pixels, 200 in all, so that the press is seen as a drag and not
        // as a tap.
        for (int dx = 10; dx <= 200; dx += 10) {
            // A move is caused by no button, so the held left button appears only in the list of
            // pressed ones.
            QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(dx, 0)),
                             viewport->mapToGlobal(QPointF(start - QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(start - QPoint(200, 0)),
                            viewport->mapToGlobal(QPointF(start - QPoint(200, 0))), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
        QVERIFY(bar->value() > afterWheel);
        // The press began on entry 3, so a drag mistaken for a tap would have changed the
        // selection from 0 to 3.
        QCOMPARE(page->viewModel()->checkSubIndex, 0);
    }

    void aTapOnAnEntryOutOfViewCentresIt() {
        SubscriptionFixture f(true, QList<int>(20, 0));
        HomeSubscriptionPage *page = f.open(QSize(900, 800));
        QTRY_VERIFY(loadedStrip(page, 20));
        QScrollBar *bar = page->topController()->horizontalScrollBar();
        // Entry 2 is in view: the strip stays.
        QTest::mouseClick(page->stripEntries()[2], Qt::LeftButton);
        // Entry 2 ends at 225, well inside the view. The pause leaves time for a scroll that
        // should not come.
        QTest::qWait(400);
        QCOMPARE(bar->value(), 0);
        // Entry 15 is beyond the view: it is brought to the middle.
        page->viewModel()->changeSubIndexValue(14);
        // The strip's entries may be replaced after a change of selection, so they are fetched
        // again once entry 14 shows as selected.
        QTRY_VERIFY(page->stripEntries().size() == 20 && page->stripEntries()[14]->isSelectedEntry());
        // With the strip at its start, entry 15 begins at 1125 and lies outside the 900 wide
        // window. The click still reaches it because it is sent straight to the widget.
        bar->setValue(0);
        const int viewport = page->topController()->viewport()->width();
        QTest::mouseClick(page->stripEntries()[15], Qt::LeftButton);
        // The left edge of the entry less half of the space left beside it. In a viewport 875 wide
        // that is 1125 - 400 = 725, which is then held to the bar's maximum, where the strip ends.
        QTRY_COMPARE(bar->value(), qBound(0, 15 * 75 - (viewport - 75) / 2, bar->maximum()));
    }

    void comingBackFromTheSubscriptionListReloadsAndRewinds() {
        SubscriptionFixture f(true, QList<int>(20, 0));
        HomeSubscriptionPage *page = f.open(QSize(900, 800));
        QTRY_VERIFY(loadedStrip(page, 20));
        QTRY_COMPARE(page->pagingController()->itemCount(), 3);
        QScrollBar *bar = page->topController()->horizontalScrollBar();
        // Any place other than the start will do; it makes the rewind visible later.
        bar->setValue(bar->maximum() / 2);
        const int lists = f.episodeRequests("p0");
        QTest::mouseClick(page->subscriptionListButton(), Qt::LeftButton);
        QTRY_COMPARE(f.view->router->currentLocation(), QStringLiteral("/mine/subscription"));
        auto *list = qobject_cast<MySubscriptionPage *>(f.view->stack().currentPage());
        QVERIFY(list);
        // The subscription list asks for its own first page; the tab's reload is counted from there.
        QTRY_VERIFY(!list->state()->subscriptionController()->isRequestRunning() &&
                    list->state()->subscriptionController()->status() != PagingStatus::loadingFirstPage);
        // The list page reads the same path as the tab, so the count is taken only after its own
        // request is over. Taken earlier, it would mix the two.
        const std::size_t strips = f.server.count("GET", kSubscriptionsPath);
        // The route is popped without a result: coming back is enough for the tab to reload.
        f.view->router->pop();
        QTRY_COMPARE(f.server.count("GET", kSubscriptionsPath), strips + 1);
        // The episodes are read afresh as well, even though the selected podcast is still the
        // first one.
        QTRY_COMPARE(f.episodeRequests("p0"), lists + 1);
        QTRY_COMPARE(bar->value(), 0);
        QVERIFY(!page->scrolledFlag());
        QCOMPARE(page->viewModel()->checkSubIndex, 0);
    }

    void theTabBeingShownScrollsToTheSelection() {
        SubscriptionFixture f(true, QList<int>(20, 0));
        HomeSubscriptionPage *page = f.open(QSize(900, 800));
        QTRY_VERIFY(loadedStrip(page, 20));
        page->viewModel()->changeSubIndexValue(12);
        // The tries after that change are over before the tab is left.
        QTest::qWait(1200);
        HomeParentPage *shell = f.view->shell();
        QTest::mouseClick(shell->bottomTab(HomeParentPage::kMeTab), Qt::LeftButton);
        QVERIFY(!page->isVisible());
        // The flag has to be down once the tab is hidden, so that the next showing scrolls to the
        // selection again.
        QVERIFY(!page->scrolledFlag());
        QScrollBar *bar = page->topController()->horizontalScrollBar();
        // Entry 12 was already in the middle. The strip is moved back by hand, so that reaching
        // the middle again can only come from the tab being shown.
        bar->setValue(0);
        // Back to the tab (the shell's tap reloads the strip; the selection follows its podcast).
        const std::size_t reads = f.server.count("GET", kSubscriptionsPath);
        QTest::mouseClick(shell->bottomTab(HomeParentPage::kSubscriptionTab), Qt::LeftButton);
        QVERIFY(page->isVisible());
        // The reload has to be over before the position is judged, since it may rebuild the
        // entries that are scrolled to.
        QTRY_VERIFY(f.server.count("GET", kSubscriptionsPath) == reads + 1 && !page->viewModel()->isLoading);
        const int viewport = page->topController()->viewport()->width();
        // The same centring as for a tap: entry 12 begins at 900, so a viewport 875 wide gives 900
        // - 400 = 500, held to the range of the bar.
        QTRY_COMPARE(bar->value(), qBound(0, 12 * 75 - (viewport - 75) / 2, bar->maximum()));
        QCOMPARE(page->viewModel()->checkSubIndex, 12);
    }
};

// QtTest finds the test slots through the class's meta-object. As the class is defined in a source
// file, the generated moc code is included at the end, after the class.
QY_TEST_MAIN(TestHomeSubscriptionPage)
#include "tst_home_subscription_page.moc"
