// The podcast page over the fake backend and the real engine on the fake player: its list's paging by scroll, by
// the "加载更多" button and by filling a tall view, its tabs, the follow pill for guests and listeners, the top
// bar's buttons, row taps, the size classes and the ids of deep links.
#include "engine_fixture.h"
#include "fake_content_endpoints.h"
#include "recording_player_service.h"
#include "recording_share_plugins.h"

#include "cw/web_scroll_refresher.h"
#include "generated/app_locale.h"
#include "generated/localization_scope.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/no_exits_page.h"
#include "screen/program/podcast_feedback_page.h"
#include "screen/program/program_details_page.h"
#include "screen/search/search_program_collection_page.h"
#include "tavro_app.h"
#include "utils/accessibility_features.h"
#include "utils/app_utils.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"
#include "vm/program/podcast_feedback_view_model.h"
#include "vm/search/search_program_collection_view_model.h"
#include "widget/episode_item_widget.h"

#include <QAccessible>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include "json/json.h"

#include <memory>
#include <optional>
#include <string>

namespace {
using Json = qy::ordered_json;
// Matched whole against the recorded request path, so the encoded form counts and a query string
// does not. The state and subscribe paths name "p1", the one podcast that pageSeed creates; the
// details prefix takes an encoded id after it.
const std::string kPageEpisodesPath = "/api/podcast-management/episode/flutter";
const std::string kPageAlbumsPath = "/api/podcast-management/album/flutter";
const std::string kPageDetailsPrefix = "/api/podcast-management/podcast/flutter/";
const std::string kPageStatePath = "/api/podcast-management/podcast/p1/is-subscribed";
const std::string kPageSubscribePath = "/api/podcast-management/podcast/p1/subscribe";

// Podcast "p1" with episodes of the given kinds (1 audio, 2 video), albums and livestreams with these ids.
FakeContentSeed pageSeed(int episodes, int albums = 0, QStringList livestreamIds = {}, QList<int> kinds = {}) {
    FakeContentSeed seed;
    seed.podcasts.push_back({{"id", "p1"}, {"name", "播客一"}, {"oneWord", "一句话"}, {"description", "介绍"}});
    for (int i = 0; i < episodes; ++i) {
        // Episodes past the end of kinds are audio. pageSeed(3) makes three audio episodes, while
        // kinds {1, 2} with three episodes would give audio, video, audio.
        const int kind = i < kinds.size() ? kinds[i] : 1;
        // Ids count from zero, so "e2" is the third episode and its number equals its row in the
        // list. The row tests rely on this when they take at(2) or at(1) and expect "e2" or "e1".
        seed.episodes.push_back({{"id", "e" + std::to_string(i)},
                                 {"podcastId", "p1"},
                                 {"albumId", nullptr},
                                 {"name", "单集 " + std::to_string(i)},
                                 {"episodeType", kind},
                                 {"duration", 60},
                                 {"size", 4000},
                                 {"fullUrl", "http://127.0.0.1:1/e" + std::to_string(i) + ".wav"}});
    }
    // Albums share one name, as livestreams do below, so only the ids and the number of rows tell
    // them apart.
    for (int i = 0; i < albums; ++i)
        seed.albums.push_back({{"id", "a" + std::to_string(i)}, {"podcastId", "p1"}, {"name", "合集"}});
    for (const QString &id : livestreamIds)
        seed.livestreams.push_back({{"id", id.toStdString()}, {"podcastId", "p1"}, {"name", "直播"}});
    return seed;
}

// The route table over its own page stack in a window of the given size, opened at a location.
struct PodcastView {
    // Declared before the router, so it is destroyed after it: the router goes while the navigator
    // widget, which the layout made a child of this window, still exists.
    QWidget window;
    std::unique_ptr<Router> router;

    PodcastView(const QString &location, QSize size) {
        // Installed before the router builds its first page under this window. The Chinese texts
        // that the tests compare depend on this locale.
        LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
        router = std::make_unique<Router>(
            &TavroApp::navigatorKey(), AppRouter::routes(),
            [](const RouteState &state) -> QWidget * { return new NoExitsPage(state); }, location);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->createNavigator(&window));
        window.resize(size);
        window.show();
        // qFatal ends the run here. A QVERIFY in a constructor would only return from it, and the
        // test would go on with a window that was never exposed.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
    }
    PageStack &stack() const { return *router->navigator(); }
};

// Ties one podcast page to its surroundings: the seeded fake endpoints, a recorder in place of the
// app's player service, and a window made on demand. A test seeds it, adds faults or a sign-in,
// opens the page, and then reads the server's request log, the recorder or the page itself. The
// order matters, because the page starts loading as soon as it is opened: whatever its first
// requests should meet must be in place before that.
struct PodcastPageFixture : EngineFixture {
    std::shared_ptr<FakeContent> content;
    RecordingPlayerService recording;
    std::optional<PodcastView> view;

    explicit PodcastPageFixture(FakeContentSeed seed) {
        content = installFakeContentEndpoints(server, std::move(seed));
        // AppUtils gets the address of a member, so the pointer must be cleared before this
        // fixture is gone; the destructor does that.
        AppUtils::instance().playerService = &recording;
        // Resets a process-wide setting, so a value set before the fixture is built is lost. A
        // test that wants it on must set it after this constructor and before opening the page.
        AccessibilityFeatures::setAccessibleNavigation(false);
    }
    ~PodcastPageFixture() {
        // Closes the pages first, while the player service is still in place. Left to the member
        // destructors, the view would go only after the body below had already set that pointer to
        // null.
        view.reset();
        AppUtils::instance().playerService = nullptr;
        AccessibilityFeatures::setAccessibleNavigation(false);
    }
    // Returns without waiting for any answer, so tests can act while the first requests are under
    // way or when the record never arrives.
    ProgramDetailsPage *open(const QString &location = QStringLiteral("/podcast/p1"), QSize size = {1280, 800}) {
        // emplace destroys a view that is already open before it builds the new one, so two
        // routers never stand on the shared navigator key at once.
        view.emplace(location, size);
        auto *page = qobject_cast<ProgramDetailsPage *>(view->stack().currentPage());
        // QVERIFY cannot be used in a function that returns a pointer, because it returns nothing
        // on failure. Stopping here also spares the callers a null check.
        if (!page)
            qFatal("the podcast page did not open");
        return page;
    }
    // Opens the page and waits for its record and first episode page.
    ProgramDetailsPage *openLoaded(QSize size = {1280, 800}) {
        ProgramDetailsPage *page = open(QStringLiteral("/podcast/p1"), size);
        // Needs both answers: the record must be set and the episode load must be over. A test
        // whose record fails has to use open() instead, or this ends the run after five seconds.
        // Livestreams are not waited for; tests that need them wait themselves.
        if (!QTest::qWaitFor([page] { return page->viewModel()->podcast && !page->viewModel()->isLoadingEpisodes; },
                             5000))
            qFatal("the podcast page did not load");
        // Runs the event loop a little longer so that work queued by the answers, such as layout,
        // is done before a test reads sizes or scroll ranges.
        QTest::qWait(50);
        return page;
    }
    // Lists the SkipCount of each GET to a path in the order the server recorded them. {0, 10}
    // means the first page and then the one from the eleventh row on; a repeated 0 would reveal a
    // first page loaded twice. std::stoi throws when the value is not a number, so a request
    // without a usable SkipCount fails the test.
    QList<int> skips(const std::string &path) const {
        QList<int> out;
        for (const FakeRequest &request : server.requests()) {
            if (request.method == "GET" && request.path == path)
                out << std::stoi(request.queryParam("SkipCount"));
        }
        return out;
    }
    QString location() const { return view->router->currentLocation(); }
    // Stores the token and id, and waits for both writes before the network layer is reset. It
    // announces nothing: a page that is already open learns of the sign-in only when a test emits
    // LoginStateChangedEvent.
    void signIn() {
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-u1")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("u1")));
        AppNet::resetForTests();
    }
};

void scrollToEnd(ProgramDetailsPage *page) {
    // Setting a scroll bar to the value it already has emits no valueChanged. A list that fits its
    // view has a maximum of 0, so this helper moves nothing there.
    QScrollBar *bar = page->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Reads the state an assistive tool would get, not the widget's own checked flag, so it also
// covers how the button reports itself.
bool accessiblyChecked(QWidget *widget) {
    return QAccessible::queryAccessibleInterface(widget)->state().checked;
}
} // namespace

// Drives the page through its buttons, scroll bar, keys and view model, and judges it by the texts
// it shows, the requests the server recorded and the router's location. Tests that open a page
// build their own fixture, so their request counts start with that page. Changes that follow an
// answer or a navigation are polled with a time limit; where nothing more may happen, a test waits
// a fixed time and compares again.
class TestProgramDetailsPage : public QObject {
    Q_OBJECT
private slots:
    void theListPagesAsItIsScrolled_data() {
        QTest::addColumn<int>("episodes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("footerFirst");
        QTest::addColumn<QList<int>>("skips");
        // A page holds ten episodes. Nine leave the first page short, so the list is known to have
        // ended. Ten fill it exactly, so only a second request, which comes back empty, can show
        // the end. With 23, one scroll brings rows 10 to 19 and leaves three to load.
        QTest::newRow("9 episodes") << 9 << QSize(1280, 800) << "到底了" << QList<int>{0};
        QTest::newRow("10 episodes") << 10 << QSize(1280, 800) << "加载中..." << QList<int>{0, 10};
        QTest::newRow("23 episodes") << 23 << QSize(1280, 800) << "加载中..." << QList<int>{0, 10};
    }
    void theListPagesAsItIsScrolled() {
        QFETCH(int, episodes);
        QFETCH(QSize, size);
        QFETCH(QString, footerFirst);
        QFETCH(QList<int>, skips);
        PodcastPageFixture f(pageSeed(episodes));
        ProgramDetailsPage *page = f.openLoaded(size);
        QCOMPARE(page->stateRowText(), footerFirst);
        // The list must overflow its view. Otherwise scrollToEnd would do nothing, and the page
        // would ask for more by itself.
        QVERIFY(page->list()->verticalScrollBar()->maximum() > 0);
        // Before the scroll only the first page may have been asked for, so the request seen
        // afterwards comes from reaching the end.
        QCOMPARE(f.skips(kPageEpisodesPath), QList<int>{0});
        scrollToEnd(page);
        QTRY_COMPARE_WITH_TIMEOUT(f.skips(kPageEpisodesPath), skips, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isLoadingMore, 5000);
        // The awaited comparison above passes as soon as the list matches. Waiting and comparing
        // again catches a third request: the added rows move the end away from the old position,
        // so one scroll must load one page.
        QTest::qWait(100);
        QCOMPARE(f.skips(kPageEpisodesPath), skips);
        // With 23 episodes 20 are loaded, so the footer still promises more. The other two rows
        // have reached their end, 9 by a short first page and 10 by an empty second one.
        QCOMPARE(page->stateRowText(), episodes == 23 ? QStringLiteral("加载中...") : QStringLiteral("到底了"));
        // At the end, the empty last page ends the list.
        if (episodes == 10)
            QVERIFY(!page->viewModel()->canMoreEpisodes);
    }

    // Rows that do not fill a tall view have no end to scroll to: the next page is asked for by itself.
    void aTallViewAsksForTheNextPageByItself() {
        PodcastPageFixture f(pageSeed(10));
        // Uses open(), since the second request may follow the first so closely that there is no
        // settled state in between. At 2000 pixels high, ten rows leave room to spare.
        ProgramDetailsPage *page = f.open(QStringLiteral("/podcast/p1"), {1280, 2000});
        QTRY_COMPARE_WITH_TIMEOUT(f.skips(kPageEpisodesPath), (QList<int>{0, 10}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(page->stateRowText(), QStringLiteral("到底了"), 5000);
        // A maximum of 0 proves that there was nothing to scroll, so the second request cannot
        // have come from the scroll bar.
        QCOMPARE(page->list()->verticalScrollBar()->maximum(), 0);
    }

    // The last episode page comes back empty after the albums tab was opened: the albums keep loading, and
    // going back and forth asks for their first page only once.
    void albumsOpenedDuringTheLastEpisodePageLoadOnce() {
        // What the albums tab said after each change, as the page drew it.
        QStringList albumTexts;
        // Declared after albumTexts, so the page is destroyed first and the lambda below never
        // writes to a list that is gone.
        PodcastPageFixture f(pageSeed(10, 3));
        ProgramDetailsPage *page = f.openLoaded();
        // Both faults are set after the first episode page has arrived, so the single delay falls
        // on the second page. The albums take 1500 ms against 300 ms, so the empty episode page
        // arrives while they are still loading.
        f.server.fault("GET", kPageEpisodesPath, FakeFault{.delayBeforeHeadersMs = 300, .times = 1});
        f.server.fault("GET", kPageAlbumsPath, FakeFault{.delayBeforeHeadersMs = 1500, .times = 1});
        // Records the text at each change signal. A wrong text that lasted for one change would
        // slip past the polling checks below.
        connect(page->viewModel(), &ProgramDetailsViewModel::changed, page, [page, &albumTexts] {
            if (page->viewModel()->currentTab == PodcastDetailTab::albums)
                albumTexts << page->stateRowText();
        });
        scrollToEnd(page);
        // The tab may change only once the second episode page is on its way; otherwise the two
        // loads would not overlap.
        QTRY_VERIFY_WITH_TIMEOUT(page->viewModel()->isLoadingMore, 5000);
        page->header()->tabButtons().at(1)->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.skips(kPageEpisodesPath), (QList<int>{0, 10}), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isLoadingMore, 5000);
        // The end of the episode load must leave the albums' own loading flag alone. If it cleared
        // the flag, the tab would say that there are no albums while their request was still open.
        QVERIFY(page->viewModel()->isLoadingAlbums);
        QCOMPARE(page->stateRowText(), QStringLiteral("正在加载"));
        page->header()->tabButtons().at(0)->click();
        QTRY_COMPARE_WITH_TIMEOUT(toString(page->viewModel()->currentTab), toString(PodcastDetailTab::episodes), 5000);
        // Opens the albums a second time with their first request still unanswered. The tab must
        // keep showing that load instead of starting another.
        page->header()->tabButtons().at(1)->click();
        QTRY_COMPARE_WITH_TIMEOUT(toString(page->viewModel()->currentTab), toString(PodcastDetailTab::albums), 5000);
        QCOMPARE(page->stateRowText(), QStringLiteral("正在加载"));
        QTRY_COMPARE_WITH_TIMEOUT(page->viewModel()->albums.size(), 3, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isLoadingAlbums, 5000);
        QTest::qWait(300);
        // Two visits, one request. A second load of the same page could also show up as doubled
        // rows, hence the check for 3 albums after it.
        QCOMPARE(f.skips(kPageAlbumsPath), QList<int>{0});
        QCOMPARE(page->viewModel()->albums.size(), 3);
        QCOMPARE(page->stateRowText(), QStringLiteral("到底了"));
        QVERIFY2(!albumTexts.contains(QStringLiteral("暂无合集数据")), qPrintable(albumTexts.join(',')));
    }

    void emptyListsSayWhatIsMissing_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("record");
        QTest::addColumn<QString>("text");
        // The tab numbers are cast to PodcastDetailTab: 0 is episodes, 1 albums and 2 livestreams.
        // The last row differs from the first only in its missing record, which makes an empty
        // episode list say that it is loading rather than that nothing is there.
        QTest::newRow("no episodes") << 0 << true << "暂无单集数据";
        QTest::newRow("no albums") << 1 << true << "暂无合集数据";
        QTest::newRow("no livestreams") << 2 << true << "暂无直播频道";
        QTest::newRow("no episodes and no record") << 0 << false << "正在加载";
    }
    void emptyListsSayWhatIsMissing() {
        QFETCH(int, tab);
        QFETCH(bool, record);
        QFETCH(QString, text);
        PodcastPageFixture f(pageSeed(0));
        if (!record)
            f.server.fault("GET", kPageDetailsPrefix + "p1", FakeFault{.status = 404, .body = "{}"});
        // Not openLoaded(), which would end the run in the row where the record answers 404.
        ProgramDetailsPage *page = f.open();
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isLoadingEpisodes && !page->viewModel()->isLoadingLivestreams,
                                 5000);
        QTest::qWait(100);
        // Switches through the view model because the livestream tab's button is hidden when the
        // podcast has no livestreams, as in this seed. The episodes are the opening tab and need
        // no switch.
        if (tab > 0)
            awaitTask(page->viewModel()->switchTab(PodcastDetailTab(tab)));
        QCOMPARE(page->stateRowText(), text);
        QVERIFY(!page->loadMoreButton()->isVisible());
    }

    void withAccessibleNavigationTheButtonLoadsMore() {
        AccessibilityFeatures::setAccessibleNavigation(true);
        PodcastPageFixture f(pageSeed(20));
        // Needed although the setting was turned on above: the fixture's constructor has just
        // turned it off again. It must be on before the page opens.
        AccessibilityFeatures::setAccessibleNavigation(true);
        ProgramDetailsPage *page = f.openLoaded();
        QPushButton *button = page->loadMoreButton();
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("加载更多"));
        // With accessible navigation on, reaching the end must load nothing. The wait gives a
        // wrong request time to show up in the log.
        scrollToEnd(page);
        QTest::qWait(300);
        QCOMPARE(f.skips(kPageEpisodesPath), QList<int>{0});
        // Holds the second page back so that the load is still open while the busy button is
        // checked. Those checks follow the click without any wait, so the button must change its
        // text, state and accessible name within the click itself.
        f.server.fault("GET", kPageEpisodesPath, FakeFault{.delayBeforeHeadersMs = 500, .times = 1});
        button->click();
        QCOMPARE(button->text(), QStringLiteral("正在加载"));
        QVERIFY(!button->isEnabled());
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QStringLiteral("正在加载"));
        QTRY_COMPARE_WITH_TIMEOUT(f.skips(kPageEpisodesPath), (QList<int>{0, 10}), 5000);
        // The second page is full as well, ten of twenty, so the page cannot know yet that nothing
        // follows. The button therefore comes back enabled instead of disappearing.
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("加载更多"), 5000);
        QVERIFY(button->isEnabled());
        QCOMPARE(page->viewModel()->episodes.size(), 20);
    }

    void theLivestreamTabShowsOnlyWithLivestreams_data() {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("tab");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("one") << QStringList{"l1"} << true;
    }
    void theLivestreamTabShowsOnlyWithLivestreams() {
        QFETCH(QStringList, ids);
        QFETCH(bool, tab);
        PodcastPageFixture f(pageSeed(3, 0, ids));
        ProgramDetailsPage *page = f.openLoaded();
        // openLoaded() does not wait for the livestreams, and before their answer a hidden tab
        // would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isLoadingLivestreams, 5000);
        // The third button exists in both cases and is only hidden, which is why at(2) is valid
        // even without livestreams.
        QCOMPARE(page->header()->tabButtons().at(2)->isVisible(), tab);
        QVERIFY(page->header()->tabButtons().at(0)->isVisible());
        QVERIFY(page->header()->tabButtons().at(1)->isVisible());
    }

    void aLivestreamRowOpensItsEncodedPath() {
        // The slash and question mark would otherwise split the id into two segments and start a
        // query. Encoded as %2F and %3F they stay inside one segment.
        PodcastPageFixture f(pageSeed(3, 0, {"a/b?c"}));
        ProgramDetailsPage *page = f.openLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(page->header()->tabButtons().at(2)->isVisible(), 5000);
        page->header()->tabButtons().at(2)->click();
        // Three episode rows stood here before, so a count of one shows that the list has been
        // rebuilt for the livestream tab before its first row is cast.
        QTRY_COMPARE_WITH_TIMEOUT(page->list()->builtRowWidgets().size(), 1, 5000);
        auto *row = qobject_cast<LivestreamRowWidget *>(page->list()->builtRowWidgets().first());
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.location(), QStringLiteral("/livestream/a%2Fb%3Fc"), 5000);
    }

    void aGuestSignsInBeforeFollowing_data() {
        QTest::addColumn<QVariant>("popped");
        QTest::addColumn<int>("stateReads");
        // The variant is the result the login page is closed with: true after a sign-in, invalid
        // when the guest goes back. Only the first leads to a read of the subscription state.
        QTest::newRow("signed in") << QVariant(true) << 1;
        QTest::newRow("backed out") << QVariant() << 0;
    }
    void aGuestSignsInBeforeFollowing() {
        QFETCH(QVariant, popped);
        QFETCH(int, stateReads);
        PodcastPageFixture f(pageSeed(3));
        ProgramDetailsPage *page = f.openLoaded();
        QCOMPARE(f.server.count("GET", kPageStatePath), std::size_t(0));
        QCOMPARE(page->header()->subscribeButton()->text(), QStringLiteral("订阅"));
        QCOMPARE(page->header()->subscribeButton()->accessibleName(), QStringLiteral("未订阅,点击订阅"));
        page->header()->subscribeButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.location(), QStringLiteral("/login/main"), 5000);
        // The id is stored before the pop, so it is already there when the page resumes with the
        // login result.
        if (popped.isValid())
            awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("u1")));
        f.view->router->pop(popped);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.count("GET", kPageStatePath), std::size_t(stateReads), 5000);
        // For the guest who backed out, the comparison above passes at once with a count of 0.
        // Only this wait and the second count show that no read came late.
        QTest::qWait(200);
        QCOMPARE(f.server.count("GET", kPageStatePath), std::size_t(stateReads));
        // Signing in does not complete the earlier click: the state is read, but following takes
        // another tap.
        QCOMPARE(f.server.count("POST", kPageSubscribePath), std::size_t(0));
    }

    void aListenerFollowsWithTheToggle() {
        PodcastPageFixture f(pageSeed(3));
        // Signed in before the page opens, so the page reads the subscription state on its own,
        // without an event.
        f.signIn();
        ProgramDetailsPage *page = f.openLoaded();
        QTRY_COMPARE_WITH_TIMEOUT(f.server.count("GET", kPageStatePath), std::size_t(1), 5000);
        ProgramSubscribeButton *button = page->header()->subscribeButton();
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isCheckingSubscription, 5000);
        QVERIFY(!accessiblyChecked(button));
        // Keeps the POST unanswered long enough for the busy state and the second click to be
        // checked.
        f.server.fault("POST", kPageSubscribePath, FakeFault{.delayBeforeHeadersMs = 400, .times = 1});
        button->click();
        QCOMPARE(button->accessibleName(), QStringLiteral("正在处理"));
        QVERIFY(!button->isEnabled());
        // A second click while the first is being handled. The button is disabled, so it has no
        // effect, and the count at the end must still be 1.
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("已订阅"), 5000);
        QCOMPARE(button->accessibleName(), QStringLiteral("已订阅,点击取消"));
        QVERIFY(accessiblyChecked(button));
        QCOMPARE(f.server.count("POST", kPageSubscribePath), std::size_t(1));
    }

    void aSignInRereadsTheStateOnly() {
        PodcastPageFixture f(pageSeed(3));
        ProgramDetailsPage *page = f.openLoaded();
        QCOMPARE(f.server.count("GET", kPageStatePath), std::size_t(0));
        f.signIn();
        // signIn() only stores the user; this event is what makes the open page look again. It
        // must pick up the new id and read the state once, without loading the episodes anew.
        EventBus::instance().emit_(LoginStateChangedEvent{});
        QTRY_COMPARE_WITH_TIMEOUT(f.server.count("GET", kPageStatePath), std::size_t(1), 5000);
        QCOMPARE(page->viewModel()->userId, QStringLiteral("u1"));
        QCOMPARE(f.skips(kPageEpisodesPath), QList<int>{0});
    }

    void shareAndFeedbackWaitForTheRecord_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("toast");
        QTest::newRow("share") << "shareButton"
                               << "播客信息加载中，请稍后重试";
        QTest::newRow("feedback") << "feedbackButton"
                                  << "播客信息未加载，请稍后重试";
    }
    void shareAndFeedbackWaitForTheRecord() {
        QFETCH(QString, button);
        QFETCH(QString, toast);
        PodcastPageFixture f(pageSeed(3));
        // Delays the record alone, and the page is opened without waiting, so the click below
        // happens while there is no record yet.
        f.server.fault("GET", kPageDetailsPrefix + "p1", FakeFault{.delayBeforeHeadersMs = 1500, .times = 1});
        ProgramDetailsPage *page = f.open();
        // The data column holds the button's object name, which findChild looks up. Renaming the
        // object would make this lookup return null.
        page->findChild<QAbstractButton *>(button)->click();
        QCOMPARE(f.toasts->texts, QStringList{toast});
        QCOMPARE(f.location(), QStringLiteral("/podcast/p1"));
        // The refused tap must not disturb the load: the late record still reaches the page.
        QTRY_VERIFY_WITH_TIMEOUT(page->viewModel()->podcast, 5000);
    }

    void shareSendsThePodcastFromTheButton() {
        PodcastPageFixture f(pageSeed(3));
        f.server.routeJson("POST", "/api/podcast-management/flutter-share-link",
                           qy::ordered_json{{"link", "https://s.example/p1"}}.dump());
        auto sheet = std::make_unique<RecordingShareSheet>();
        // The pointer is taken before ownership moves to the plugin registry, as the unique_ptr is
        // empty afterwards. It may be used only while the registry keeps the plugin.
        RecordingShareSheet *shares = sheet.get();
        f.registry.registerPlugin(QStringLiteral("RecordingShareSheet"), std::move(sheet));
        f.registry.registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        ProgramDetailsPage *page = f.openLoaded();
        page->shareButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(shares->requests.size(), 1, 5000);
        QVERIFY(shares->requests.first().text.contains(QStringLiteral("推荐播客：播客一")));
        QVERIFY(shares->requests.first().text.contains(QStringLiteral("https://s.example/p1")));
        // The share request carries the button's rectangle in screen coordinates, so the local
        // origin is mapped to global before the comparison.
        const QRect button(page->shareButton()->mapToGlobal(QPoint(0, 0)), page->shareButton()->size());
        QCOMPARE(shares->requests.first().origin, std::optional<QRect>(button));
    }

    void feedbackOpensWithThePodcastRecord() {
        PodcastPageFixture f(pageSeed(3));
        f.signIn();
        ProgramDetailsPage *page = f.openLoaded();
        page->feedbackButton()->click();
        // The location is awaited first: the current page can be cast to the feedback form only
        // once the navigation has taken place.
        QTRY_COMPARE_WITH_TIMEOUT(f.location(), QStringLiteral("/podcast/feedback"), 5000);
        auto *feedback = qobject_cast<PodcastFeedbackPage *>(f.view->stack().currentPage());
        QVERIFY(feedback);
        // The form took the podcast record itself: its id and name are the page's.
        QCOMPARE(feedback->viewModel()->podcastId, QStringLiteral("p1"));
        QCOMPARE(feedback->viewModel()->podcastName, QStringLiteral("播客一"));
    }

    void searchOpensInsideThePodcast_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("isAlbumTab");
        // The argument isAlbumTab is true when the search is opened from tab 0, the episodes, and
        // false from tab 1, the albums. Both values are passed on unchanged to the search page's
        // view model.
        QTest::newRow("from the episodes") << 0 << true;
        QTest::newRow("from the albums") << 1 << false;
    }
    void searchOpensInsideThePodcast() {
        QFETCH(int, tab);
        QFETCH(bool, isAlbumTab);
        PodcastPageFixture f(pageSeed(3, 1));
        ProgramDetailsPage *page = f.openLoaded();
        page->header()->tabButtons().at(tab)->click();
        QTRY_COMPARE_WITH_TIMEOUT(int(page->viewModel()->currentTab), tab, 5000);
        QCOMPARE(page->header()->searchPill()->accessibleName(), QStringLiteral("搜索本节目"));
        page->header()->searchPill()->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.location(), QStringLiteral("/search/programCollection"), 5000);
        auto *search = qobject_cast<SearchProgramCollectionPage *>(f.view->stack().currentPage());
        QVERIFY(search);
        // Compares the whole map, so an extra argument or a changed key fails. The keys are
        // case-sensitive, and "PodcastId" begins with a capital.
        QCOMPARE(search->arguments(), (QVariantMap{{QStringLiteral("isAlbumTab"), isAlbumTab},
                                                   {QStringLiteral("PodcastId"), QStringLiteral("p1")}}));
        // The search opens inside the podcast, on the tab the podcast page showed, and waits for a keyword.
        QCOMPARE(search->viewModel()->podcastId, QStringLiteral("p1"));
        QCOMPARE(search->viewModel()->isAlbumTab, isAlbumTab);
        QCOMPARE(search->activeFilter(), QString());
    }

    void escapeGoesBack() {
        PodcastPageFixture f(pageSeed(3));
        // Going back needs a page underneath, so the view starts elsewhere and the podcast is
        // pushed on top. open() cannot be used, as it ends the run when the first page is not the
        // podcast page.
        f.view.emplace(QStringLiteral("/mine/setting"), QSize(1280, 800));
        startDetached(f.view->router->push(QStringLiteral("/podcast/p1")));
        QTRY_COMPARE_WITH_TIMEOUT(f.location(), QStringLiteral("/podcast/p1"), 5000);
        QWidget *page = f.view->stack().currentPage();
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(f.location(), QStringLiteral("/mine/setting"), 5000);
    }

    void theBarTurnsOpaqueAndItsIconsDark_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<bool>("dark");
        // The alphas fit the offset as a share of 200 pixels, scaled to 255, rounded and capped:
        // 60 gives 76.5 and so 77, 100 gives 127.5 and so 128, and 300 stays at 255. The icons are
        // still light at 77 and dark at 128.
        QTest::newRow("top") << 0 << 0 << false;
        QTest::newRow("100 px") << 100 << 128 << true;
        QTest::newRow("60 px") << 60 << 77 << false;
        QTest::newRow("300 px") << 300 << 255 << true;
    }
    void theBarTurnsOpaqueAndItsIconsDark() {
        QFETCH(int, offset);
        QFETCH(int, alpha);
        QFETCH(bool, dark);
        // Twenty episodes fill the first page and make the list scroll far enough. A scroll bar
        // cuts values off at its maximum, so a short list would never reach the larger offsets.
        PodcastPageFixture f(pageSeed(20));
        ProgramDetailsPage *page = f.openLoaded();
        page->list()->verticalScrollBar()->setValue(offset);
        // No wait is needed, since setValue emits its signal before it returns. The view model,
        // the icons and the bar's palette must all have followed by then.
        QCOMPARE(page->viewModel()->barAlpha, alpha);
        QCOMPARE(page->shareButton()->isDark(), dark);
        QCOMPARE(page->backButton()->isDark(), dark);
        QCOMPARE(page->appBar()->palette().color(QPalette::Window).alpha(), alpha);
    }

    void tabsShareOneClampedOffset() {
        PodcastPageFixture f(pageSeed(20, 1));
        ProgramDetailsPage *page = f.openLoaded();
        QScrollBar *bar = page->list()->verticalScrollBar();
        // Short of the end, which would load the next page.
        const int offset = bar->maximum() - 5;
        QVERIFY(offset > 200);
        bar->setValue(offset);
        page->header()->tabButtons().at(1)->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->viewModel()->albums.size(), 1, 5000);
        // The single album makes the content shorter, and the bar pulls its value back to the new
        // maximum. The old offset was 5 below the old maximum, so this condition was not already
        // true before the switch.
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() == bar->maximum(), 5000);
        const int clamped = bar->value();
        QVERIFY(clamped < offset);
        QVERIFY(QAccessible::queryAccessibleInterface(page->header()->tabButtons().at(1))->state().selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(page->header()->tabButtons().at(0))->state().selected);
        page->header()->tabButtons().at(0)->click();
        QTRY_COMPARE_WITH_TIMEOUT(toString(page->viewModel()->currentTab), toString(PodcastDetailTab::episodes), 5000);
        // Returning to the longer episode list does not bring the earlier offset back: the tabs
        // share one position, and it stays where the albums cut it off.
        QCOMPARE(bar->value(), clamped);
        // Neither the cut-off position nor the return counted as reaching the end of the episodes,
        // so no second page was asked for.
        QCOMPARE(f.skips(kPageEpisodesPath), QList<int>{0});
        QCOMPARE(f.skips(kPageAlbumsPath), QList<int>{0});
    }

    void rowTapsOpenOrQueue_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("queueLength");
        // A video stops the player and opens its own page. Audio outside the queue starts a new
        // queue, while audio already queued is played as an item, as is any audio when no engine
        // can be created. A queue length of 0 means that no queue is checked.
        QTest::newRow("video") << 2 << false << true << QStringList{"stop"} << 0;
        QTest::newRow("audio not queued") << 1 << false << true << QStringList{"playNewQueue"} << 4;
        QTest::newRow("audio already queued") << 1 << true << true << QStringList{"playMediaItem"} << 0;
        QTest::newRow("no engine") << 1 << false << false << QStringList{"playMediaItem"} << 0;
    }
    void rowTapsOpenOrQueue() {
        QFETCH(int, kind);
        QFETCH(bool, queued);
        QFETCH(bool, engine);
        QFETCH(QStringList, calls);
        QFETCH(int, queueLength);
        // Episode 2 is the one tapped; episode 1 is a video, so the queue holds the four audio episodes.
        PodcastPageFixture f(pageSeed(5, 0, {}, {1, 2, kind, 1, 1}));
        // Set before the page opens, so the page never meets a working engine: the existing one is
        // dropped and creating another fails.
        if (!engine) {
            AudioPlayerService::resetForTests();
            AudioPlayerService::setCreationErrorForTests(QStringLiteral("no audio output"));
        }
        ProgramDetailsPage *page = f.openLoaded();
        // Puts the tapped episode into the real engine's queue. The lookup at index 0 confirms
        // this first, so the different call below can be put down to the queue.
        if (queued) {
            MediaItem item;
            item.id = QStringLiteral("e2");
            item.extras.insert(QStringLiteral("playingEpisodeId"), QStringLiteral("e2"));
            f.engine->setQueue({item});
            QCOMPARE(f.engine->findPlayTagInQueue(QStringLiteral("e2")), 0);
        }
        QTest::qWait(100);
        // All five rows must be built before the third is taken by its index.
        QTRY_COMPARE_WITH_TIMEOUT(page->list()->builtRowWidgets().size(), 5, 5000);
        auto *row = qobject_cast<EpisodeItemWidget *>(page->list()->builtRowWidgets().at(2));
        QVERIFY(row);
        QCOMPARE(row->cursor().shape(), Qt::PointingHandCursor);
        row->tap();
        QTRY_COMPARE_WITH_TIMEOUT(f.recording.calls, calls, 5000);
        // The start index refers to the queue, not to the list. With the video e1 left out, e2
        // moves up from row 2 to index 1 if the order is kept, so the check reads the item at
        // startIndex and compares its episode id.
        if (queueLength > 0) {
            QCOMPARE(f.recording.queues.first().items.size(), queueLength);
            QCOMPARE(f.recording.queues.first()
                         .items.at(f.recording.queues.first().startIndex)
                         .extras.value(QStringLiteral("playingEpisodeId")),
                     QVariant(QStringLiteral("e2")));
        }
        if (kind == 2)
            QTRY_COMPARE_WITH_TIMEOUT(f.location(), QStringLiteral("/play/video"), 5000);
        // The error is set through a static function and does not end with the fixture. Without
        // this line it would still be in force for the tests that follow.
        if (!engine)
            AudioPlayerService::setCreationErrorForTests(QString());
    }

    void thePlayingRowFollowsTheEngine() {
        PodcastPageFixture f(pageSeed(3));
        ProgramDetailsPage *page = f.openLoaded();
        QTRY_COMPARE_WITH_TIMEOUT(page->list()->builtRowWidgets().size(), 3, 5000);
        // Keeps the widget pointers from before the change, so the comparison at the end tells
        // rows that were updated from rows that were replaced.
        const QList<QWidget *> before = page->list()->builtRowWidgets();
        MediaItem item;
        item.id = QStringLiteral("e1");
        item.extras.insert(QStringLiteral("playingEpisodeId"), QStringLiteral("e1"));
        // Changes the engine alone and leaves the page untouched, so the row can learn of it only
        // from the engine.
        f.engine->setMediaItem(item);
        QTRY_VERIFY_WITH_TIMEOUT(static_cast<EpisodeItemWidget *>(before.at(1))->data().isPlaying, 5000);
        QVERIFY(!static_cast<EpisodeItemWidget *>(before.at(0))->data().isPlaying);
        // The same row widgets, bound again in place.
        QCOMPARE(page->list()->builtRowWidgets(), before);
    }

    void theClassesFollowThePageSize_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("banner");
        QTest::addColumn<int>("overlap");
        QTest::addColumn<int>("tabRow");
        QTest::addColumn<int>("cover");
        QTest::addColumn<int>("nameFont");
        QTest::addColumn<int>("nameLines");
        QTest::addColumn<int>("summaryFont");
        QTest::addColumn<int>("radius");
        QTest::addColumn<bool>("toggle");
        // Width and height both count. At 1280 wide, going from 800 to 560 high shrinks the banner
        // from 100 to 80 and hides the description toggle. In each row the overlap is half the
        // banner height.
        QTest::newRow("420x800") << QSize(420, 800) << 140 << 70 << 50 << 48 << 16 << 4 << 14 << 16 << true;
        QTest::newRow("700x900") << QSize(700, 900) << 140 << 70 << 50 << 50 << 18 << 4 << 15 << 16 << true;
        QTest::newRow("1280x800") << QSize(1280, 800) << 100 << 50 << 42 << 48 << 16 << 2 << 13 << 12 << true;
        QTest::newRow("1280x560") << QSize(1280, 560) << 80 << 40 << 42 << 40 << 14 << 2 << 12 << 12 << false;
    }
    void theClassesFollowThePageSize() {
        QFETCH(QSize, size);
        QFETCH(int, banner);
        QFETCH(int, overlap);
        QFETCH(int, tabRow);
        QFETCH(int, cover);
        QFETCH(int, nameFont);
        QFETCH(int, nameLines);
        QFETCH(int, summaryFont);
        QFETCH(int, radius);
        QFETCH(bool, toggle);
        // Checks first what the size alone yields, with no page involved. The checks further down
        // show that the header really applies those values.
        const ProgramDetailsClasses classes = ProgramDetailsClasses::forSize(size);
        QCOMPARE(classes.overlap, overlap);
        QCOMPARE(classes.tabRowHeight, tabRow);
        QCOMPARE(classes.nameLines, nameLines);
        QCOMPARE(classes.cardRadius, radius);
        PodcastPageFixture f(pageSeed(3));
        // The page's own size decides: the mini player bar is under it.
        ProgramDetailsPage *page = f.openLoaded(size + QSize(0, 0));
        // Gives the page the exact size of the data row. A visible widget handles its resize event
        // within this call, so the header can be measured right after it.
        page->resize(size);
        ProgramDetailsHeader *header = page->header();
        QCOMPARE(header->classes().bannerHeight, banner);
        QCOMPARE(header->bannerRect().height(), banner);
        QCOMPARE(header->bannerRect().width(), page->list()->viewport()->width());
        QCOMPARE(header->coverRect().size(), QSize(cover, cover));
        QCOMPARE(header->nameLabel()->font().pixelSize(), nameFont);
        QCOMPARE(header->summaryLabel()->font().pixelSize(), summaryFont);
        QCOMPARE(header->introToggle()->isVisible(), toggle);
        // The card starts above the banner's lower edge by 0.6 of the overlap: 140 - 42 = 98, 100
        // - 30 = 70 and 80 - 24 = 56.
        QCOMPARE(header->card()->y(), int(std::lround(banner - 0.6 * overlap)));
    }

    void theDescriptionOpensAndCloses() {
        PodcastPageFixture f(pageSeed(3));
        // A size at which the toggle is shown; in a low view such as 1280x560 it is hidden.
        ProgramDetailsPage *page = f.openLoaded({420, 800});
        page->resize(420, 800);
        ProgramIntroToggle *toggle = page->header()->introToggle();
        QCOMPARE(toggle->accessibleName(), QStringLiteral("详细介绍"));
        QVERIFY(!page->header()->descriptionLabel()->isVisible());
        const int before = page->header()->height();
        // Return opens the description and Space closes it, so both keys are covered without a
        // mouse.
        QTest::keyClick(toggle, Qt::Key_Return);
        QVERIFY(page->isIntroExpanded());
        QCOMPARE(toggle->accessibleName(), QStringLiteral("收起介绍"));
        QCOMPARE(toggle->text(), QStringLiteral("收起"));
        QVERIFY(page->header()->descriptionLabel()->isVisible());
        QCOMPARE(page->header()->descriptionLabel()->text(), QStringLiteral("介绍"));
        // Allows an equal height: the check only rules out that opening the description makes the
        // header smaller.
        QVERIFY(page->header()->height() >= before);
        QTest::keyClick(toggle, Qt::Key_Space);
        QVERIFY(!page->isIntroExpanded());
    }

    void theBannerIsBlurredOncePerPictureAndSize() {
        QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::red);
        // The counter runs for the whole process and pages of earlier tests may have raised it, so
        // only the difference is compared.
        const int before = programBannerBlurCount();
        const QImage first = programBannerBlur(picture, {400, 100});
        // Together with the first call this makes six requests for the same picture and size, yet
        // the counter may rise by one only.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(programBannerBlur(picture, {400, 100}), first);
        QCOMPARE(programBannerBlurCount(), before + 1);
        // The same picture at another width needs a blur of its own, which brings the difference
        // to 2.
        programBannerBlur(picture, {800, 100});
        QCOMPARE(programBannerBlurCount(), before + 2);
        QCOMPARE(first.size(), QSize(400, 100));
    }

    void deepLinkIdsReachPathsAsOneSegment_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("detailsPath");
        // The encoded slash must reach the server still encoded. Decoded, "a/b" would be two
        // segments and name a different path.
        QTest::newRow("an encoded slash") << "/podcast/a%2Fb" << QString::fromStdString(kPageDetailsPrefix + "a%2Fb");
        // An empty expected path means that no podcast request may be sent at all. As a path
        // segment, ".." would point to the parent instead of naming a podcast.
        QTest::newRow("a dot segment") << "/podcast/.." << QString();
    }
    void deepLinkIdsReachPathsAsOneSegment() {
        QFETCH(QString, location);
        QFETCH(QString, detailsPath);
        PodcastPageFixture f(pageSeed(0));
        // A signed-in user also causes a read of the subscription state, so the id is tried in
        // that path as well as in the details path.
        f.signIn();
        ProgramDetailsPage *page = f.open(location);
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isLoadingEpisodes, 5000);
        QTest::qWait(200);
        QStringList paths;
        for (const FakeRequest &request : f.server.requests()) {
            // Keeps requests whose path holds the podcast id as a segment. The episode and album
            // lists have other prefixes and are left out.
            if (request.path.rfind("/api/podcast-management/podcast/", 0) == 0)
                paths << QString::fromStdString(request.path);
        }
        if (detailsPath.isEmpty()) {
            QCOMPARE(paths, QStringList{});
            QVERIFY(!page->viewModel()->podcast);
            QCOMPARE(page->header()->nameLabel()->text(), QString());
        } else {
            // Looks for the details path among the others instead of comparing the whole list,
            // because the subscription read has the same prefix.
            QVERIFY2(paths.contains(detailsPath), qPrintable(paths.join(',')));
        }
    }
};

// The moc include after this line has to stay: the class with Q_OBJECT is defined in this source
// file, so its generated code must be compiled here too.
QY_TEST_MAIN(TestProgramDetailsPage)
#include "tst_program_details_page.moc"
