// The recommend tab page over the fake backend: its first load, the unread badge, the content chosen by the
// selected tab, loading over the error layer, the retry, the search's return and the scroll kept per tab.
#include "api_backend_fixture.h"
#include "fake_plugins.h"
#include "home_shell_settled.h"

#include "first_screen_gate.h"

#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/home/home_banner_box.h"
#include "screen/home/home_recommend_page.h"
#include "utils/app_clock.h"
#include "vm/home/home_recommend_view_model.h"
#include "widget/channel_tab_bar.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace {
const std::string kRecPageHome = "/api/podcast-management/flutter-home/";
const std::string kRecPageChannels = "/api/podcast-management/flutter-channel/";

// Answers held until a number of requests have all arrived: a load that sent them one after another would wait
// for an answer that never comes and time out instead.
struct RecAnswerGate {
    std::mutex mutex;
    std::condition_variable arrivedAll;
    // Must be set before the first request arrives. Left at 0, the wait in hold is satisfied at
    // once and the gate would prove nothing about requests being sent together.
    int expected = 0;
    int arrived = 0;
    // Set by a handler that gave up waiting, and never cleared, so one late arrival is enough for
    // the test to see that the requests did not overlap.
    bool timedOut = false;

    // Runs on the fake backend's handler threads, one call per request. The answer goes out even
    // after a timeout, so a load that sends its requests in sequence still moves on and the
    // failure shows in timedOut instead of as a hang.
    FakeResponse hold(std::string body) {
        std::unique_lock lock(mutex);
        ++arrived;
        // Each arrival wakes the earlier ones, which check the count again and go back to waiting
        // while it is short. With expected at 6, the sixth call finds its own condition true and
        // does not wait.
        arrivedAll.notify_all();
        // The wait gives up the mutex while it sleeps; without that the next handler could not
        // enter hold to count itself. A false result means the count was still short after five
        // seconds.
        if (!arrivedAll.wait_for(lock, std::chrono::seconds(5), [this] { return arrived >= expected; }))
            timedOut = true;
        FakeResponse response;
        response.body = std::move(body);
        return response;
    }
};

// Both %1 marks are filled by the one argument, so {"A", "B"} gives two items with the ids A and B
// and the names 频道A and 频道B. An empty list gives a valid answer with no items.
std::string recPageChannelStrip(const QStringList &ids) {
    std::string items;
    for (const QString &id : ids)
        items += (items.empty() ? "" : ",") + QStringLiteral(R"({"id":"%1","name":"频道%1"})").arg(id).toStdString();
    return "{\"items\":[" + items + "]}";
}

// Banners, featured and sections are all empty, so a test that needs visible content height has to
// set it itself, as setContentHeight does.
std::string recPageChannelPage(const QString &id) {
    return QStringLiteral(R"({"id":"%1","name":"频道%1","banners":[],"featured":[],"sections":[]})")
        .arg(id)
        .toStdString();
}

// The items of a banner list: count banners titled prefix1, prefix2, ...
std::string recPageBanners(const QString &prefix, int count) {
    QStringList banners;
    for (int i = 1; i <= count; ++i)
        banners << QStringLiteral(R"({"id":"%1%2","contentType":1,"contentId":"p","title":"%1%2"})").arg(prefix).arg(i);
    return banners.join(QLatin1Char(',')).toStdString();
}

// Blocks of three albums each, their categories named by ids.
std::string recPageBlocks(const QStringList &ids) {
    QStringList blocks;
    for (const QString &id : ids)
        blocks << QStringLiteral(R"({"category":{"id":"%1","name":"分类%1"},"albums":[{"id":"%1-1"},{"id":"%1-2"},)"
                                 R"({"id":"%1-3"}]})")
                      .arg(id);
    return "{\"items\":[" + blocks.join(QLatin1Char(',')).toStdString() + "]}";
}

// A banner without a title counts as an empty string, so the result has as many entries as the
// input and a comparison also notices a surplus banner.
QStringList recPageBannerTitles(const QList<BannerBean> &banners) {
    QStringList titles;
    for (const BannerBean &banner : banners)
        titles << banner.title.value_or(QString());
    return titles;
}

// Puts the page at the root of a real router in a shown window, so that pushes, pops and their
// results run as navigation and not as direct calls. The route builders and the tab callback
// capture this, so the fixture has to stay where it was built.
struct RecommendPageScreen : ApiBackendFixture {
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    HomeRecommendViewModel model;
    // Filled by the root route's builder. The widget belongs to the widget tree and not to the
    // fixture, and the guarded pointer turns null if it is deleted.
    QPointer<HomeRecommendPage> page;
    // The tab numbers the page passed to its switch callback, in order, so an empty list means the
    // page never asked for a switch.
    QList<int> switched;

    // serve answers what this case needs before the page's first load can ask for it.
    explicit RecommendPageScreen(const std::function<void(FakeBackend &)> &serve = {}) {
        // The shared start answers come first and the case's own after them. Both have to be in
        // place before the router exists, since building the page starts requests.
        serveHomeShellStart(server);
        if (serve)
            serve(server);
        // The search and message routes are bare widgets: the tests only look at the location
        // reached and at what happens when the page on top is popped.
        QList<RouteDef> routes{
            RouteDef{QStringLiteral("/"),
                     [this](const RouteState &) {
                         page = new HomeRecommendPage(&model, [this](int tab) { switched << tab; });
                         return page.data();
                     },
                     {}},
            RouteDef{QStringLiteral("/search/main"), [](const RouteState &) { return new QWidget; }, {}},
            RouteDef{QStringLiteral("/mine/msg"), [](const RouteState &) { return new QWidget; }, {}}};
        router = std::make_unique<Router>(&key, routes, [](const RouteState &) { return new QWidget; });
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(router->createNavigator(&window));
        window.resize(1280, 800);
        window.show();
        // A QVERIFY here would only leave the constructor, and the test would carry on with a
        // window that was never shown. Ending the process keeps later checks from failing for that
        // reason.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
    }
    QScrollBar *scrollController() const { return page->scrollController(); }
    // Every section as tall as given, so the column can scroll whatever the tab shows.
    void setContentHeight(int height) {
        // The sections are looked up by object name, and one that the present tab has not built is
        // passed over, so the same call serves the recommend tab, a channel tab and a category
        // tab.
        for (const char *name : {"_recList", "_channelTabContent", "_normalWidget"})
            if (QWidget *section = page->findChild<QWidget *>(QLatin1String(name)))
                section->setFixedHeight(height);
        // The window is 800 high, so a height of 4000 waits for a scroll range of at least 3200.
        // With 500 the bound is -300 and the wait passes at once. A failure here leaves only this
        // helper; the calling test runs on, already marked as failed.
        QVERIFY(QTest::qWaitFor([this, height] { return scrollController()->maximum() >= height - 800; }, 5000));
    }
    // Selects a tab through the strip and waits for its content.
    void selectAndWait(const QString &id) {
        // Calls the strip's callback directly, so no tab has to be scrolled into view and clicked.
        // An empty id stands for the recommend tab.
        page->tabBar()->onSelected(id);
        // Both conditions are needed: the id alone changes before the content has arrived, and the
        // loading flag alone may still be down from the tab before.
        QVERIFY(QTest::qWaitFor([this, id] { return model.selectedTabId == id && !model.initialLoading; }, 5000));
        QVERIFY(QTest::qWaitFor([this] { return !page->pendingRestoreTabId(); }, 5000));
        // The restore itself runs after the frame.
        QTest::qWait(100);
    }
    // The page runs several loads side by side, each with a flag of its own, so the first load
    // counts as over only when all four are down. Tests poll this before they touch the page,
    // since a late answer could otherwise change what they have set.
    bool settled() const {
        return !model.initialLoading && !model.isLoadingTopTabs && !model.isLoadingLivestreams &&
               !model.isLoadingChannelHome;
    }
};
} // namespace

class TestHomeRecommendPage : public QObject {
    Q_OBJECT
private slots:
    void theFirstLoadSendsItsRequestsTogether() {
        RecommendPageScreen s;
        // The counts below are compared once, without polling, so the load has to be over first.
        QTRY_VERIFY(s.settled());
        // Exactly one request each: a second one would mean that two parts of the page ask for the
        // same data during the first load.
        for (const std::string &path :
             {kRecPageHome + "get-today-episodes", kRecPageHome + "get-home-category-albums",
              kRecPageHome + "get-hot-tags", kRecPageHome + "get-comment-new-notifications-count",
              ChannelRepository::navigationPath.toStdString(), LivestreamRepository::basePath.toStdString(),
              ChannelRepository::homePath.toStdString(), kRecPageHome + "get-home-banners"})
            QCOMPARE(s.server.count("GET", path), std::size_t(1));
        // The version check follows the load.
        QTRY_COMPARE(s.server.count("GET", kRecPageHome + "get-latest-version"), std::size_t(1));
        // Neither part is padded: 7 March gives "3" and "7", not "03" and "07".
        const auto [month, day] = HomeRecommendPage::monthAndDay(QDate(2026, 3, 7));
        QCOMPARE(month, QStringLiteral("3"));
        QCOMPARE(day, QStringLiteral("7"));
        // The model's month comes from the running clock, so only its form can be checked. October
        // passes as "10", since just a leading zero is refused.
        QVERIFY(!s.model.todayMonth.isEmpty() && !s.model.todayMonth.startsWith(QLatin1Char('0')));
        QVERIFY(s.env.toasts().texts.isEmpty());
        // The list is compared in order, so this pins the sequence of the sections as well as
        // their presence.
        QCOMPARE(s.page->shownSections(),
                 (QStringList{"_banner", "_menu", "_updateWidget", "_livestreamSection", "_channelSection",
                              "_personalGrowth", "_bigCategoryWidget", "_mineRec", "_recList"}));
    }

    void theFirstLoadHoldsEveryAnswerUntilAllSixAsked() {
        // Shared with the route handlers, which each keep a copy, so the mutex and the condition
        // outlive this function even if a handler is still inside hold when a check fails and
        // returns early.
        auto gate = std::make_shared<RecAnswerGate>();
        const std::vector<std::pair<std::string, std::string>> firstRequests{
            {kRecPageHome + "get-today-episodes", R"({"items":[]})"},
            {ChannelRepository::navigationPath.toStdString(), R"({"items":[]})"},
            {kRecPageHome + "get-home-category-albums", R"({"items":[]})"},
            {kRecPageHome + "get-hot-tags", R"({"items":[]})"},
            {kRecPageHome + "get-comment-new-notifications-count", R"({"count":3})"},
            {LivestreamRepository::basePath.toStdString(), R"({"items":[]})"}};
        // Taken from the list itself, so adding a request there raises the bar by itself. It is
        // set before the fixture is built because the first requests go out while that happens.
        gate->expected = int(firstRequests.size());
        RecommendPageScreen s([&](FakeBackend &server) {
            // The handler keeps its own copy of the body. The channel home and the home banners
            // are not routed through the gate: if the page asked for one of them only after the
            // six, holding it as well would stall the load.
            for (const auto &[path, body] : firstRequests)
                server.route("GET", path, [gate, body](const FakeRequest &) { return gate->hold(body); });
        });
        // Ten seconds outlast one full wait at the gate. If one request were sent only after the
        // others had been answered, five would wait out their five seconds, the sixth would pass,
        // and timedOut would name the cause rather than this line.
        QTRY_VERIFY_WITH_TIMEOUT(s.settled(), 10000);
        {
            // The handlers write these fields on their own threads, so they are read under the
            // same mutex. The inner block lets go of it before the remaining checks wait for more
            // requests.
            std::lock_guard lock(gate->mutex);
            QVERIFY(!gate->timedOut);
            QCOMPARE(gate->arrived, gate->expected);
        }
        QCOMPARE(s.server.count("GET", ChannelRepository::homePath.toStdString()), std::size_t(1));
        // The 3 comes from the held notification answer, which shows that the bodies released by
        // the gate reach the model.
        QCOMPARE(s.model.msgCount, qint64(3));
        QTRY_COMPARE(s.server.count("GET", kRecPageHome + "get-latest-version"), std::size_t(1));
    }

    void aFailedFirstLoadEndsLoadingWithoutTheVersionCheck() {
        // A list whose element is no record is rejected by throwing (an HTTP failure would give an empty list).
        RecommendPageScreen s([](FakeBackend &server) {
            server.routeJson("GET", kRecPageHome + "get-home-category-albums", R"({"items":[1]})");
        });
        QTRY_VERIFY(!s.model.initialLoading);
        QVERIFY(s.page->loadingView()->isHidden());
        // Give a version check every chance to go out.
        QTRY_VERIFY(s.settled());
        QTest::qWait(300);
        // Compared once, after the wait: a polling check for zero would pass on its first look and
        // miss a request that goes out a moment later.
        QCOMPARE(s.server.count("GET", kRecPageHome + "get-latest-version"), std::size_t(0));
    }

    // As the first screen, the page keeps the gate from settling (the media player's start waits for that) until
    // its first answers have painted, or until its first load has failed.
    void asTheFirstScreenItKeepsTheGateFromSettlingUntilItsAnswersPaint_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("the answers painted") << false;
        QTest::newRow("a failed load") << true;
    }
    void asTheFirstScreenItKeepsTheGateFromSettlingUntilItsAnswersPaint() {
        QFETCH(bool, fails);
        // The gate is shared by the whole process, and showing the window runs the event loop.
        // Holding it before the fixture exists keeps it from settling before the test is
        // listening.
        FirstScreenGate::hold();
        // Covers a check that returns early, which would otherwise leave the shared gate held for
        // the tests that follow. On the full path release has already been called once below.
        const auto release = qScopeGuard([] { FirstScreenGate::release(); });
        RecommendPageScreen s([fails](FakeBackend &server) {
            if (fails)
                server.routeJson("GET", kRecPageHome + "get-home-category-albums", R"({"items":[1]})");
            // Still on their way when the first frame has painted.
            server.setAnswerDelayMs(300);
        });
        QVERIFY(s.page);
        // Three outcomes: empty if the signal never came, otherwise whether the page had drawn its
        // first load at that moment. A plain bool could not tell a missing signal from a page that
        // had not drawn.
        std::optional<bool> drawnWhenSettled;
        // The state is captured inside the signal, since by the time the polling below notices the
        // change the page may have painted. The window as context ends the connection together
        // with the fixture.
        connect(&FirstScreenGate::instance(), &FirstScreenGate::settled, &s.window, [&] {
            if (!drawnWhenSettled)
                drawnWhenSettled = s.page && s.page->firstLoadDrawn();
        });
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        FirstScreenGate::release();
        // The test's own hold is gone and the answers are still delayed, so whatever keeps the
        // gate open now is the page.
        QVERIFY(!FirstScreenGate::isSettled());
        // Waits two seconds beyond the gate's own patience, so a gate that settled only by running
        // out of patience still ends the wait and is then caught by the elapsed time below.
        QTRY_VERIFY_WITH_TIMEOUT(FirstScreenGate::isSettled(), FirstScreenGate::kSettlePatienceMs + 2000);
        QVERIFY(drawnWhenSettled);
        // A failed load must let the gate go as well, but with nothing drawn, hence the opposite
        // of fails.
        QCOMPARE(*drawnWhenSettled, !fails);
        QVERIFY(!s.model.initialLoading);
        // The page let it go, not the gate's patience.
        QVERIFY2(sinceOpen.elapsed() < FirstScreenGate::kSettlePatienceMs * 9 / 10,
                 qPrintable(QString::number(sinceOpen.elapsed())));
    }

    void theScrollIsKeptPerTab_data() {
        QTest::addColumn<int>("heightBack");    // the content's height when A shows again
        QTest::addColumn<QString>("stored");    // the tab scrolled to 800 before leaving
        QTest::addColumn<QString>("other");     // the tab visited in between
        QTest::addColumn<int>("expected");      // where the stored tab shows again; -1 for the bar's maximum
        QTest::addColumn<int>("expectedOther"); // where the visited tab showed
        QTest::newRow("restored") << 4000 << QString() << "A" << 800 << 0;
        // On the way back the content is 500 high in an 800 high window, so the stored 800 lies
        // beyond the range and the page has to end at whatever maximum the bar then has.
        QTest::newRow("shorter now, clamped") << 500 << QString() << "A" << -1 << 0;
        // Tab A is scrolled to 800, B is visited and shows from 0, and A shows at 800 again. Here
        // neither tab is the recommend tab, so offsets must be kept apart by channel id too.
        QTest::newRow("a channel tab") << 4000 << "A"
                                       << "B" << 800 << 0;
    }
    void theScrollIsKeptPerTab() {
        QFETCH(int, heightBack);
        QFETCH(QString, stored);
        QFETCH(QString, other);
        QFETCH(int, expected);
        QFETCH(int, expectedOther);
        RecommendPageScreen s([](FakeBackend &server) {
            server.routeJson("GET", ChannelRepository::navigationPath.toStdString(), recPageChannelStrip({"A", "B"}));
            for (const QString &id : {QStringLiteral("A"), QStringLiteral("B")})
                server.routeJson("GET", kRecPageChannels + id.toStdString() + "/page", recPageChannelPage(id));
        });
        QTRY_VERIFY(s.settled());
        s.setContentHeight(4000);
        // An empty id is the recommend tab, which is already selected after the first load, so
        // there is nothing to switch to.
        if (!stored.isEmpty())
            s.selectAndWait(stored);
        s.scrollController()->setValue(800);
        // setValue clamps to the bar's range. Without this check a column that is too short would
        // store a smaller offset and the test would fail much later, at the restore.
        QCOMPARE(s.scrollController()->value(), 800);
        s.selectAndWait(other);
        QTRY_COMPARE(s.scrollController()->value(), expectedOther);
        // The height changes while the other tab shows, so the stored offset was taken against
        // 4000 and meets the new height only on return.
        s.setContentHeight(heightBack);
        s.selectAndWait(stored);
        if (expected < 0) {
            // Checked first because the comparison with the maximum says nothing about clamping
            // while 800 is still within reach.
            QTRY_VERIFY(s.scrollController()->maximum() < 800);
            QTRY_COMPARE(s.scrollController()->value(), s.scrollController()->maximum());
        } else {
            QTRY_COMPARE(s.scrollController()->value(), expected);
        }
    }

    void aChannelTabStillLoadingKeepsItsJumpUntilItArrives_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("arrives") << 200;
        QTest::newRow("fails: the jump applies to the error view") << 500;
    }
    void aChannelTabStillLoadingKeepsItsJumpUntilItArrives() {
        QFETCH(int, status);
        RecommendPageScreen s([](FakeBackend &server) {
            server.routeJson("GET", ChannelRepository::navigationPath.toStdString(), recPageChannelStrip({"A"}));
            server.routeJson("GET", kRecPageChannels + "A/page", recPageChannelPage(QStringLiteral("A")));
        });
        QTRY_VERIFY(s.settled());
        s.setContentHeight(4000);
        // A visited and left at 600.
        s.selectAndWait(QStringLiteral("A"));
        s.scrollController()->setValue(600);
        s.selectAndWait(QString());
        QTRY_COMPARE(s.scrollController()->value(), 0);
        // Any value other than 0 and 600 will do: it tells a page that has not jumped yet from one
        // that has reached A's offset.
        s.scrollController()->setValue(300);
        // A's page is asked for again (its cached copy is five minutes old) and answers late.
        AppClock::instance().jumpWallTime(std::chrono::minutes(5));
        FakeFault late;
        // Longer than the 300 ms wait below, so the checks in between fall while A's page is still
        // on its way.
        late.delayBeforeHeadersMs = 800;
        // In the row with 200 only the delay is set, and the page routed above still supplies the
        // body.
        if (status != 200) {
            late.status = status;
            late.body = "{}";
        }
        late.times = 1;
        s.server.fault("GET", kRecPageChannels + "A/page", late);
        s.page->tabBar()->onSelected(QStringLiteral("A"));
        QTest::qWait(300);
        QVERIFY(s.model.initialLoading);
        QVERIFY(s.page->pendingRestoreTabId().has_value());
        // The jump must not be spent on the loading view; it stays pending until there is content,
        // or an error view, to scroll.
        QVERIFY(s.scrollController()->value() != 600);
        QTRY_VERIFY_WITH_TIMEOUT(!s.model.initialLoading, 5000);
        QCOMPARE(s.model.channelPageFailed, status != 200);
        // The same 600 in both rows: a failed page uses up the pending jump just as an arrived one
        // does.
        QTRY_COMPARE(s.scrollController()->value(), 600);
    }

    void theBadge_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("badge");
        QTest::newRow("0") << 0 << QString();
        QTest::newRow("1") << 1 << "1";
        QTest::newRow("999") << 999 << "999";
        // 999 is the last number shown as it is; from 1000 on the badge reads 999+.
        QTest::newRow("1000") << 1000 << "999+";
    }
    void theBadge() {
        QFETCH(int, count);
        QFETCH(QString, badge);
        RecommendPageScreen s;
        QTRY_VERIFY(s.settled());
        s.answer("GET", kRecPageHome + "get-comment-new-notifications-count", 200,
                 QStringLiteral("{\"count\":%1}").arg(count));
        // Set by hand and announced with changed, so the badge can be checked without a request.
        // The answer registered just before serves the read that follows the return from the
        // messages.
        s.model.msgCount = count;
        emit s.model.changed();
        QCOMPARE(s.page->badgeText().value_or(QString()), badge);
        // The comparison above treats no badge and an empty badge alike; this one requires that at
        // 0 there is none at all.
        QCOMPARE(s.page->badgeText().has_value(), !badge.isEmpty());
        QCOMPARE(s.page->messageButton()->accessibleName(), QStringLiteral("消息"));
        // Back from the messages: the count is read again.
        s.page->messageButton()->click();
        QTRY_COMPARE(s.router->currentLocation(), QStringLiteral("/mine/msg"));
        // No row uses -1, so the final comparison can only succeed once the new answer has been
        // written into the model.
        s.model.msgCount = -1;
        s.router->pop();
        // Two in all: one from the first load and one from coming back.
        QTRY_COMPARE(s.server.count("GET", kRecPageHome + "get-comment-new-notifications-count"), std::size_t(2));
        QTRY_COMPARE(s.model.msgCount, qint64(count));
    }

    void loadingWinsOverTheErrorLayer() {
        RecommendPageScreen s;
        QTRY_VERIFY(s.settled());
        s.model.hasError = true;
        s.model.errorMessage = QStringLiteral("加载推荐数据失败，请重试");
        // Error and loading are now both set, a state that a reload after a failure passes
        // through. The loading view has to win, or the old error would cover the new attempt.
        s.model.setInitialLoading(true);
        QVERIFY(!s.page->loadingView()->isHidden());
        QVERIFY(s.page->errorOverlay()->isHidden());
        QCOMPARE(s.page->shownSections(), QStringList{"recommendLoading"});
        s.model.setInitialLoading(false);
        QVERIFY(!s.page->errorOverlay()->isHidden());
        // The error layer covers the whole page and not just the scrolled part.
        QCOMPARE(s.page->errorOverlay()->geometry(), s.page->rect());
        // The retry reloads the recommend tab's blocks.
        s.server.clearLog();
        s.page->retryButton()->click();
        QTRY_COMPARE(s.server.count("GET", kRecPageHome + "get-home-category-albums"), std::size_t(1));
        QTRY_COMPARE(s.server.count("GET", kRecPageHome + "get-hot-tags"), std::size_t(1));
        QTRY_VERIFY(s.page->errorOverlay()->isHidden());
    }

    void theSearchReturnSwitchesToTheCategoryTab_data() {
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<QList<int>>("switched");
        // Only a result that is true asks for a switch, to tab 3. A false result and a return
        // without any result leave the tab alone.
        QTest::newRow("true") << QVariant(true) << QList<int>{3};
        QTest::newRow("false") << QVariant(false) << QList<int>{};
        QTest::newRow("nothing") << QVariant() << QList<int>{};
    }
    void theSearchReturnSwitchesToTheCategoryTab() {
        QFETCH(QVariant, result);
        QFETCH(QList<int>, switched);
        RecommendPageScreen s;
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.page->searchButton()->accessibleName(), QStringLiteral("搜索"));
        s.page->searchButton()->click();
        QTRY_COMPARE(s.router->currentLocation(), QStringLiteral("/search/main"));
        s.router->pop(result);
        // Two of the rows expect nothing to happen, which cannot be polled for, so the result gets
        // a fixed time to come through.
        QTest::qWait(50);
        QCOMPARE(s.switched, switched);
    }

    void theSelectedTabTappedAgainStoresAndLoadsNothing() {
        RecommendPageScreen s;
        QTRY_VERIFY(s.settled());
        // An unchanged request id shows that the tap started no new load, and the empty pending id
        // below that no jump was scheduled.
        const int id = s.model.currentRequestId();
        s.page->scrollController()->setValue(0);
        s.page->tabBar()->onSelected(QString());
        QCOMPARE(s.model.currentRequestId(), id);
        QVERIFY(!s.page->pendingRestoreTabId());
    }

    // The first load asks for the home banners and the recommend tab's blocks without any tab of its own, and the
    // strip can be tapped while they are on their way: whatever comes late stays off the tab chosen meanwhile.
    void aLateFirstLoadAnswerStaysOffTheTabChosenMeanwhile_data() {
        QTest::addColumn<bool>("channels");   // the strip holds channel tabs, else categories
        QTest::addColumn<QByteArray>("late"); // the first load's request that answers after the tap
        const QByteArray banners = QByteArray::fromStdString(kRecPageHome + "get-home-banners");
        const QByteArray blocks = QByteArray::fromStdString(kRecPageHome + "get-home-category-albums");
        // Each of the two late requests is paired with each kind of strip, because channel tabs
        // and category tabs fill the model in different ways.
        QTest::newRow("home banners late, channel tab") << true << banners;
        QTest::newRow("home banners late, category tab") << false << banners;
        QTest::newRow("recommend blocks late, channel tab") << true << blocks;
        QTest::newRow("recommend blocks late, category tab") << false << blocks;
    }
    void aLateFirstLoadAnswerStaysOffTheTabChosenMeanwhile() {
        QFETCH(bool, channels);
        QFETCH(QByteArray, late);
        const QString tab = channels ? QStringLiteral("A") : QStringLiteral("c1");
        RecommendPageScreen s([&](FakeBackend &server) {
            // Five home banners against two on the tab's own list, so the number drawn already
            // tells whose banners are on screen.
            server.routeJson("GET", kRecPageHome + "get-home-banners",
                             "{\"items\":[" + recPageBanners(QStringLiteral("首页横幅"), 5) + "]}");
            server.routeJson("GET", kRecPageHome + "get-home-category-albums", recPageBlocks({"home0", "home1"}));
            if (channels) {
                server.routeJson("GET", ChannelRepository::navigationPath.toStdString(), recPageChannelStrip({"A"}));
                server.routeJson("GET", kRecPageChannels + "A/page",
                                 R"({"id":"A","name":"频道A","featured":[],"sections":[],"banners":[)" +
                                     recPageBanners(QStringLiteral("频道横幅"), 2) + "]}");
            } else {
                server.routeJson("GET", kRecPageHome + "get-top-categories",
                                 R"({"items":[{"id":"c1","name":"故事"}]})");
                server.routeJson("GET", kRecPageHome + "get-top-category-banners",
                                 "{\"items\":[" + recPageBanners(QStringLiteral("分类横幅"), 2) + "]}");
                server.routeJson("GET", kRecPageHome + "get-top-category-albums", recPageBlocks({"c1-lead"}));
            }
            // The delay applies to one request only, so when the recommend tab asks for the same
            // path again at the end it is answered at once.
            server.fault("GET", late.toStdString(), FakeFault{.delayBeforeHeadersMs = 2500, .times = 1});
        });
        // Two tabs are the recommend tab and the one under test: the strip can be tapped, while
        // the check after it shows that the late answer is still out.
        QTRY_COMPARE(s.model.topTabs.size(), 2);
        QVERIFY(!s.page->firstLoadDrawn());
        s.page->tabBar()->onSelected(tab);
        QTRY_VERIFY_WITH_TIMEOUT(s.page->firstLoadDrawn() && s.settled(), 8000);
        // One request for the late path: choosing the tab must neither repeat it nor need it, and
        // the answer that arrived late is the one from the first load.
        QCOMPARE(s.server.count("GET", late.toStdString()), std::size_t(1));
        QCOMPARE(s.model.selectedTabId, tab);
        QVERIFY(!s.model.hasError);

        // The tab's own banners, in the model and on screen.
        const QStringList own =
            channels ? QStringList{"频道横幅1", "频道横幅2"} : QStringList{"分类横幅1", "分类横幅2"};
        QCOMPARE(recPageBannerTitles(s.model.bannerList), own);
        // The banners the box on screen lays out.
        const auto drawnBanners = [&s] {
            int drawn = 0;
            for (const HomeBannerBox *box : s.page->findChildren<HomeBannerBox *>()) {
                // A box in a hidden section can remain in the widget tree, so only those visible
                // within the page are counted.
                if (box->isVisibleTo(s.page)) {
                    for (const QList<int> &page : box->layoutChoice().pages)
                        drawn += int(page.size());
                }
            }
            return drawn;
        };
        // Polled, since the box may lay out its pages after the model already holds the banners.
        QTRY_COMPARE(drawnBanners(), int(own.size()));
        // The tab's own blocks: a channel's page, or the category's lead block alone.
        if (channels) {
            QCOMPARE(s.page->shownSections(), QStringList{"_channelTabContent"});
            QVERIFY(s.model.selectedChannelPage && s.model.selectedChannelPage->id == QStringLiteral("A"));
            // Home blocks that arrived late would show up here, as a lead category or album list
            // that the channel tab did not ask for.
            QVERIFY(!s.model.leadCategory);
            QVERIFY(s.model.homeCategoryList.isEmpty() && s.model.leadAlbumList.isEmpty());
        } else {
            QCOMPARE(s.page->shownSections(), (QStringList{"_banner", "_normalWidget", "_bigCategoryWidget"}));
            QVERIFY(s.model.leadCategory && s.model.leadCategory->category);
            QCOMPARE(s.model.leadCategory->category->id.value_or(QString()), QStringLiteral("c1-lead"));
            QCOMPARE(s.model.leadAlbumList.size(), 3);
            // The answer holds c1-lead alone. It fills the lead category and its three albums,
            // which leaves nothing for the list, while home1 from the late answer would appear
            // there.
            QVERIFY(s.model.homeCategoryList.isEmpty());
            QCOMPARE(s.page->categoryBlocks(QStringLiteral("_normalWidget")).size(), 1);
            QVERIFY(s.page->categoryBlocks(QStringLiteral("_bigCategoryWidget")).isEmpty());
        }

        // Back on the recommend tab, its own banners and blocks are asked for again and show.
        s.page->tabBar()->onSelected(QString());
        QTRY_VERIFY(s.model.selectedTabId.isEmpty() && s.settled());
        QCOMPARE(s.model.bannerList.size(), 5);
        QVERIFY(s.model.leadCategory && s.model.leadCategory->category);
        QCOMPARE(s.model.leadCategory->category->id.value_or(QString()), QStringLiteral("home0"));
        // Of the two home blocks, home0 leads and home1 is the one left in the list.
        QCOMPARE(s.model.homeCategoryList.size(), 1);
    }

    void aCategoryTabShowsItsBlocks() {
        RecommendPageScreen s;
        s.answer("GET", kRecPageHome + "get-top-categories", 200,
                 QStringLiteral(R"({"items":[{"id":"c1","name":"故事"}]})"));
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.model.topTabs.size(), 2);
        QCOMPARE(s.page->tabBar()->tabs().size(), 2);
        // Categories give no all-channels entry.
        QVERIFY(!s.page->tabBar()->allEntry()->isVisible());
        s.page->tabBar()->onSelected(QStringLiteral("c1"));
        // Compared without polling: the tab is marked for its scroll restore within the tap
        // itself, before its content has been asked for and answered.
        QCOMPARE(s.page->pendingRestoreTabId(), std::optional<QString>(QStringLiteral("c1")));
        QTRY_VERIFY(!s.model.initialLoading);
        QCOMPARE(s.page->shownSections(), (QStringList{"_banner", "_normalWidget", "_bigCategoryWidget"}));
        QTRY_VERIFY(!s.page->pendingRestoreTabId());
        // The recommend tab was left without scrolling, so the offset stored for it is 0.
        QCOMPARE(s.model.scrollOffsetOf(QString()), 0.0);
    }
};

QY_TEST_MAIN(TestHomeRecommendPage)
#include "tst_home_recommend_page.moc"
