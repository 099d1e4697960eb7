// The livestream list, the favourite livestreams and the livestream detail page on real widgets offscreen, over the
// fake backend; the detail page's starts go to the real engine (libmpv with the null output) on the backend's
// endless live stream.
#include "cdn_hosts_fixture.h"
#include "fake_plugins.h"
#include "home_shell_settled.h"
#include "recording_player_service.h"

#include "cw/pull_to_refresh.h"
#include "generated/localization_scope.h"
#include "repository/search_repository.h"
#include "route/app_router.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "screen/livestream/livestream_detail_page.h"
#include "screen/livestream/livestream_list_page.h"
#include "screen/livestream/my_favorite_livestreams_page.h"
#include "screen/no_exits_page.h"
#include "screen/play/audio_playing_page.h"
#include "service/livestream_heartbeat_service.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "vm/livestream/livestream_detail_view_model.h"
#include "vm/livestream/livestream_list_view_model.h"
#include "widget/favorite_livestream_row.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {
// The favourites path below starts with this one, so a check on the bare path has to compare whole
// strings, while the prefix check in the last case covers both.
const std::string kLivestreamsPath = "/api/podcast-management/flutter-livestream";
const std::string kFavoritesPath = "/api/podcast-management/flutter-livestream/my-favorites";
// Ends in a slash so that the fixture can append "start" or a pattern such as ":id/end" directly.
const std::string kLiveSessions = "/api/podcast-management/livestream-session/";

// The app's route table over its own page stack in a window, opened at a location.
struct LivestreamView {
    // Declared before the router, so the router is destroyed first and the window, which is the
    // navigator's parent widget, outlives it.
    QWidget window;
    std::unique_ptr<Router> router;

    // The locale is installed on the window before the router builds its first page, because the
    // cases compare Chinese texts. The constructor returns once the window is exposed; until then
    // visibility checks and mouse clicks on the pages would mean nothing. A window that is not
    // shown in time ends the whole run through qFatal, not just one case.
    explicit LivestreamView(const QString &location, QSize size = QSize(1280, 800)) {
        LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
        // A location that matches no route gets a NoExitsPage, so a wrong path shows up as a null
        // top<Page>() in the case.
        router = std::make_unique<Router>(
            &TavroApp::navigatorKey(), AppRouter::routes(),
            [](const RouteState &state) -> QWidget * { return new NoExitsPage(state); }, location);
        auto *layout = new QVBoxLayout(&window);
        // Without margins the page fills the whole window, 1280 by 800 unless a case passes
        // another size.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->createNavigator(&window));
        window.resize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
    }
    // Dereferences the navigator, which the constructor has created by the time a case can call
    // this.
    PageStack &stack() const { return *router->navigator(); }
    // Gives null when the current page is of another type, so the result doubles as a check of
    // which page is on top and can be polled with QTRY_VERIFY until a page change has happened.
    template <class Page> Page *top() const { return qobject_cast<Page *>(stack().currentPage()); }
};

// A livestream record as the service sends it, with sources of the given quality types (name "" when unnamed).
qy::ordered_json liveRecordJson(const std::string &id, int sources, const std::string &base = {},
                                const std::string &streamPath = "/live/a.au") {
    // Builds the given number of sources, numbered from 0. For id "three" and 3 sources the ids
    // are three-s0, three-s1 and three-s2, the names 源0 to 源2 and the quality types 1 to 3. With 0
    // the record still has a "sources" key, holding an empty array.
    qy::ordered_json list = qy::ordered_json::array();
    for (int i = 0; i < sources; ++i) {
        list.push_back({{"id", id + "-s" + std::to_string(i)},
                        {"livestreamId", id},
                        {"url", base + streamPath},
                        {"qualityType", i + 1},
                        {"name", "源" + std::to_string(i)}});
    }
    qy::ordered_json record = {{"name", "频道" + id},
                               {"description", "描述" + id},
                               {"logoFullUrl", ""},
                               {"bannerFullUrl", ""},
                               {"sources", list}};
    // An empty id leaves the key out altogether instead of sending "", which is how the cases get
    // a record that cannot be opened.
    if (!id.empty())
        record["id"] = id;
    return record;
}

// Makes one page of records with consecutive ids: (20, 2) gives l20 and l21 with a totalCount of
// 22, and a count of 0 gives an empty "items" array. Each record has one source.
std::string livestreamPageOf(int from, int count) {
    qy::ordered_json items = qy::ordered_json::array();
    for (int i = from; i < from + count; ++i)
        items.push_back(liveRecordJson("l" + std::to_string(i), 1));
    return qy::ordered_json{{"items", items}, {"totalCount", from + count}}.dump();
}

// Counts GET requests whose path equals the given one exactly, so requests for a single livestream
// or for the favourites do not add to the count of the list.
std::size_t liveCountPath(const FakeBackend &server, const std::string &path) {
    std::size_t n = 0;
    for (const FakeRequest &request : server.requests())
        n += request.method == "GET" && request.path == path ? 1 : 0;
    return n;
}

// Keeps the order of the server's request log and does not look at the method, so a case can check
// the query of the first and second page by index.
std::vector<FakeRequest> liveRequestsTo(const FakeBackend &server, const std::string &path) {
    std::vector<FakeRequest> found;
    for (const FakeRequest &request : server.requests()) {
        if (request.path == path)
            found.push_back(request);
    }
    return found;
}

// Preferences open, the API on the fake backend, no engine.
struct ListFixture {
    // The view is declared last and so would go first by itself, but the destructor resets it
    // explicitly because the player and engine have to be cleared after the pages and before the
    // server goes.
    TestEnv env;
    FakeBackend server;
    std::optional<LivestreamView> view;

    // The order matters: routes are set before the server starts, the base URL is known once it
    // runs, and the preference holding that URL is stored before the network layer is reset. Both
    // preference calls are awaited, so a view opened afterwards finds the fake backend configured.
    ListFixture() {
        serveHomeShellStart(server);
        // The cases come back to the search home: its history (none here) is answered like its hot tags.
        server.routeJson("GET", SearchRepository::historyListPath.toStdString(), R"({"items":[]})");
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
        AppNet::resetForTests();
        // Clears what an earlier case may have left in the shared AppUtils; a case that needs a
        // player sets its own after constructing the fixture.
        AppUtils::instance().playerService = nullptr;
    }
    // The pages are destroyed while the server and the preferences still exist, and before the
    // player pointer they may use is cleared.
    ~ListFixture() {
        view.reset();
        AppUtils::instance().playerService = nullptr;
        // The player page makes the engine when it opens.
        AudioPlayerService::resetForTests();
    }
    // Opening again replaces the earlier view, since emplace destroys the old window and router
    // before building the new ones.
    void open(const QString &location) { view.emplace(location); }
};

// Reads the name a screen reader would get. The interface is used unchecked, so the widget must
// not be null.
QString liveAccessibleName(QWidget *widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// Collects label texts at every depth below root. A label inside a hidden parent counts as hidden,
// so texts of states that are not shown stay out; button texts are not included because buttons
// are not QLabels.
QStringList liveVisibleTexts(QWidget *root) {
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible())
            texts << label->text();
    }
    return texts;
}

// The real engine on libmpv (null output) held by AppUtils, the session endpoints and an endless stream.
struct DetailFixture : EngineFixture {
    std::optional<LivestreamView> view;

    // The heartbeat service is a singleton shared by the cases, so it is reset here and again in
    // the destructor to keep one case's session out of the next.
    DetailFixture() : EngineFixture(false, CdnHostsFixture::libmpv(0s)) {
        LivestreamHeartbeatService::instance().resetForTests();
        // The session start answers with the id "s1"; the ":id" patterns below then take the
        // heartbeat and the end of that session.
        server.routeJson("POST", kLiveSessions + "start", R"({"sessionId":"s1"})");
        server.routeJson("POST", kLiveSessions + ":id/heartbeat", "{}");
        server.routeJson("POST", kLiveSessions + ":id/end", "{}");
        // Two separate stream paths let a case tell from the server's request counts which source
        // was really opened.
        server.serveLiveStream("/live/a.au");
        server.serveLiveStream("/live/b.au");
        AppUtils::instance().playerService = engine;
    }
    // Teardown goes from the user inwards: first the pages, then the live playback, which is
    // paused and awaited, then 100 ms of event loop for work still pending. Only after that are
    // the shared player pointer and the heartbeat service cleared, since the engine may use them
    // until it has stopped.
    ~DetailFixture() {
        view.reset();
        if (engine->isLivestreamMode())
            awaitTask(engine->pause());
        QTest::qWait(100);
        AppUtils::instance().playerService = nullptr;
        LivestreamHeartbeatService::instance().resetForTests();
    }
    std::string base() const { return server.baseUrl(); }
    // The id goes into the path as it stands, without encoding, so it should be a plain segment
    // such as "one".
    void serve(const std::string &id, const qy::ordered_json &record) {
        server.routeJson("GET", kLivestreamsPath + "/" + id, record.dump());
    }
    // Empty both when the engine has no live source and when the source has no id, so a comparison
    // with a concrete id covers the two at once.
    std::optional<QString> liveSourceId() const {
        const std::optional<LivestreamSourceBean> &source = engine->currentLiveSource();
        return source ? source->id : std::nullopt;
    }
};
} // namespace

// Qt Test runs the private slots as cases in the order declared. A slot ending in _data fills the
// table for the case of the same name, which then runs once per row. Each case builds its own
// fixture as a local, so server, preferences and window are fresh for every row.
class TestLivestreamPages : public QObject {
    Q_OBJECT
private slots:
    // Runs before every case and every data row. Accessibility is switched on here because many
    // checks read names and states through QAccessible.
    void init() { QAccessible::setActive(true); }

    // ---- the livestream list ----

    void theListShowsTheFirstTwentyAndNeverAsksForMore() {
        ListFixture f;
        f.server.route("GET", kLivestreamsPath, [](const FakeRequest &request) {
            // 25 on the service; the page's window of them.
            const int skip = std::stoi(request.queryParam("SkipCount"));
            const int max = std::stoi(request.queryParam("MaxResultCount"));
            FakeResponse response;
            // For skip 0 and a maximum of 20 this gives 20 records. A request for a second page
            // would get the remaining 5, so the list would visibly grow if the page asked for it.
            response.body = livestreamPageOf(skip, std::min(max, 25 - skip));
            return response;
        });
        f.open(QStringLiteral("/livestream/list"));
        auto *page = f.view->top<LivestreamListPage>();
        QVERIFY(page);
        QTRY_COMPARE(page->rows().size(), 20);
        QCOMPARE(page->body(), LivestreamListPage::Body::rows);
        const std::vector<FakeRequest> asked = liveRequestsTo(f.server, kLivestreamsPath);
        // Counted before scrolling, so it also shows that filling the list takes a single request.
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked.front().queryParam("MaxResultCount"), std::string("20"));
        QCOMPARE(asked.front().queryParam("SkipCount"), std::string("0"));
        // Rows of this list carry no live mark, and their name joins title and description with a
        // full-width comma; the favourites' rows differ in both.
        QCOMPARE(page->rows().first()->showsLiveMark(), false);
        QCOMPARE(liveAccessibleName(page->rows().first()), QStringLiteral("频道l0，描述l0"));
        // Scrolled to the end, and further: the list has no more pages.
        QScrollBar *bar = page->list()->verticalScrollBar();
        // Guards the rest of the case: if all rows fitted in the window, going to the end would
        // not scroll and would prove nothing.
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QTest::keyClick(page->list()->viewport(), Qt::Key_End);
        // A missing request cannot be waited for, so the case leaves 300 ms for one to arrive
        // before it counts again.
        QTest::qWait(300);
        QCOMPARE(liveCountPath(f.server, kLivestreamsPath), std::size_t(1));
    }

    void aReloadKeepsTheRowsWhileItRunsAndAfterItFails_data() {
        QTest::addColumn<int>("reloadStatus");
        QTest::addColumn<QString>("reloadBody");
        QTest::addColumn<int>("rowsAfter");
        // The first load gives 5 rows in each data row, so 3 afterwards means replaced and 5 means
        // kept.
        QTest::newRow("a fresh answer replaces them") << 200 << QString::fromStdString(livestreamPageOf(0, 3)) << 3;
        QTest::newRow("a 500 keeps them") << 500 << R"({"error":{"message":"boom"}})" << 5;
        // The status is 200 here, but the numeric id makes parsing fail, which takes a different
        // path from the 500 above.
        QTest::newRow("an answer that does not parse keeps them, without an error")
            << 200 << R"({"items":[{"id":7,"name":"x"}]})" << 5;
    }
    void aReloadKeepsTheRowsWhileItRunsAndAfterItFails() {
        QFETCH(int, reloadStatus);
        QFETCH(QString, reloadBody);
        QFETCH(int, rowsAfter);
        ListFixture f;
        // The handler holds its own copy of the pointer, so the counter lives as long as the route
        // does, and being atomic it counts correctly on whichever thread the handler runs.
        std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
        const std::string second = reloadBody.toStdString();
        f.server.route("GET", kLivestreamsPath, [calls, reloadStatus, second](const FakeRequest &) {
            FakeResponse response;
            // The first request fills the list with 5 rows; each later one gets the answer of the
            // data row.
            if (++*calls == 1) {
                response.body = livestreamPageOf(0, 5);
                return response;
            }
            response.status = reloadStatus;
            response.body = second;
            return response;
        });
        f.open(QStringLiteral("/livestream/list"));
        auto *page = f.view->top<LivestreamListPage>();
        // The first load has to be finished before the delay is set up, or the delay, which
        // applies once, would be spent on it instead of on the reload.
        QTRY_COMPARE(page->rows().size(), 5);
        // The reload is held until the rows have been seen while it runs.
        f.server.fault("GET", kLivestreamsPath, FakeFault{.delayBeforeHeadersMs = 400, .times = 1});
        page->pullToRefresh()->refresh();
        QVERIFY(page->pullToRefresh()->isRefreshing());
        // From here until the delayed answer arrives the case is inside the reload, and the next
        // checks show that the rows stay visible without a loading body taking their place.
        QTRY_VERIFY(page->viewModel()->isLoading);
        QCOMPARE(page->body(), LivestreamListPage::Body::rows);
        QVERIFY(page->list()->isVisible());
        QCOMPARE(page->rows().size(), 5);
        // Two separate ends are awaited: the view model's load, then the pull indicator, which
        // closes after it.
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isLoading, 5000);
        QTRY_VERIFY(!page->pullToRefresh()->isRefreshing());
        QCOMPARE(page->body(), LivestreamListPage::Body::rows);
        QCOMPARE(page->rows().size(), rowsAfter);
        QVERIFY(page->list()->isVisible());
    }

    void theBodyFollowsTheLoad_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("shown");
        // A refused request and an empty answer look the same to the user. The error body with its
        // retry button appears when a 200 answer cannot be parsed, as in the last row.
        QTest::newRow("a failed request is an empty list")
            << 500 << R"({"error":{"message":"x"}})" << int(LivestreamListPage::Body::empty);
        QTest::newRow("no livestreams") << 200 << R"({"items":[],"totalCount":0})"
                                        << int(LivestreamListPage::Body::empty);
        QTest::newRow("a load that raises") << 200 << R"({"items":[{"id":7}]})" << int(LivestreamListPage::Body::error);
    }
    void theBodyFollowsTheLoad() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, shown);
        ListFixture f;
        f.server.routeJson("GET", kLivestreamsPath, body.toStdString(), status);
        f.open(QStringLiteral("/livestream/list"));
        auto *page = f.view->top<LivestreamListPage>();
        // The request is awaited before isLoading, because a load that has not begun also reads as
        // not loading and would let the checks run too early.
        QTRY_COMPARE(liveCountPath(f.server, kLivestreamsPath), std::size_t(1));
        QTRY_VERIFY(!page->viewModel()->isLoading);
        QCOMPARE(int(page->body()), shown);
        const QStringList texts = liveVisibleTexts(page);
        if (shown == int(LivestreamListPage::Body::empty)) {
            QVERIFY(texts.contains(QStringLiteral("暂无直播")));
        } else {
            // The localised text, never the error's own.
            QVERIFY(texts.contains(QStringLiteral("加载失败")));
            auto *retry = page->findChild<QAbstractButton *>(QStringLiteral("livestreamRetry"));
            QVERIFY(retry && retry->isVisible());
            QCOMPARE(retry->text(), QStringLiteral("重试"));
            // Registering the path again replaces its answer, so the retry gets two good records
            // and the page has to move from the error to the rows.
            f.server.routeJson("GET", kLivestreamsPath, livestreamPageOf(0, 2));
            QTest::mouseClick(retry, Qt::LeftButton);
            QTRY_COMPARE(page->rows().size(), 2);
            QCOMPARE(page->body(), LivestreamListPage::Body::rows);
        }
    }

    // An empty location in the table means that the click must not open anything.
    void aRowOpensItsLivestreamByItsEncodedId_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("location");
        QTest::newRow("plain id") << "l7"
                                  << "/livestream/l7";
        QTest::newRow("id with a slash") << "a/b"
                                         << "/livestream/a%2Fb";
        QTest::newRow("no id") << ""
                               << "";
    }
    void aRowOpensItsLivestreamByItsEncodedId() {
        QFETCH(QString, id);
        QFETCH(QString, location);
        ListFixture f;
        const qy::ordered_json items = qy::ordered_json::array({liveRecordJson(id.toStdString(), 1)});
        f.server.routeJson("GET", kLivestreamsPath, qy::ordered_json{{"items", items}}.dump());
        // This pattern answers for whichever id is asked, with a record called "x". That is why
        // the case checks the id the page was opened with and not the id in the record.
        f.server.routeJson("GET", kLivestreamsPath + "/:id", liveRecordJson("x", 0).dump());
        f.open(QStringLiteral("/livestream/list"));
        auto *page = f.view->top<LivestreamListPage>();
        QTRY_COMPARE(page->rows().size(), 1);
        QTest::mouseClick(page->rows().first(), Qt::LeftButton);
        // Nothing is expected to happen, so the case waits 100 ms and then finds the list still
        // alone on the stack.
        if (location.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(f.view->stack().depth(), 1);
            return;
        }
        QTRY_COMPARE(f.view->stack().depth(), 2);
        // The location keeps the encoded form, a%2Fb, while the page gets the decoded id, a/b.
        // Unencoded, the slash would split the id into two path segments.
        QCOMPARE(f.view->router->currentLocation(), location);
        auto *detail = f.view->top<LivestreamDetailPage>();
        QVERIFY(detail);
        QCOMPARE(detail->livestreamId(), id);
    }

    // ---- the favourite livestreams ----

    void theFavouritesPageAsTheListEnds_data() {
        QTest::addColumn<int>("firstPage");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("endText");
        // A full page of 20 cannot tell whether more follow, so a second request is due; 7 records
        // are fewer than a page and settle it with one.
        QTest::newRow("exactly twenty: a second page, empty, ends the list") << 20 << 2 << "— 没有更多了 —";
        QTest::newRow("fewer than twenty end it at once") << 7 << 1 << "— 没有更多了 —";
        QTest::newRow("none") << 0 << 1 << "暂无收藏的直播频道";
    }
    void theFavouritesPageAsTheListEnds() {
        QFETCH(int, firstPage);
        QFETCH(int, requests);
        QFETCH(QString, endText);
        ListFixture f;
        // Skipping 0 gets the first page of the data row; a later page is empty.
        f.server.route("GET", kFavoritesPath, [firstPage](const FakeRequest &request) {
            FakeResponse response;
            response.body =
                request.queryParam("SkipCount") == "0" ? livestreamPageOf(0, firstPage) : livestreamPageOf(20, 0);
            return response;
        });
        f.open(QStringLiteral("/my-favorite-livestreams"));
        auto *page = f.view->top<MyFavoriteLivestreamsPage>();
        QVERIFY(page);
        QVERIFY(liveVisibleTexts(page).contains(QStringLiteral("我收藏的直播")));
        // Scrolling before the first page has arrived would have no effect, as there would be no
        // rows to scroll yet.
        QTRY_VERIFY(page->pagingController()->status() != PagingStatus::loadingFirstPage);
        // Scrolled to the end: a full page asks for the next one.
        QScrollBar *bar = page->list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        // The states are compared as text so that a failure names them.
        QTRY_COMPARE(toString(page->pagingController()->status()),
                     toString(firstPage == 0 ? PagingStatus::noItemsFound : PagingStatus::completed));
        // Leaves time for a surplus request, which the exact count below would then reveal.
        QTest::qWait(100);
        const std::vector<FakeRequest> asked = liveRequestsTo(f.server, kFavoritesPath);
        QCOMPARE(int(asked.size()), requests);
        // The n-th request must skip n times 20 records: 0 for the first, 20 for the second.
        for (int i = 0; i < requests; ++i) {
            QCOMPARE(asked[std::size_t(i)].queryParam("SkipCount"), std::to_string(i * 20));
            QCOMPARE(asked[std::size_t(i)].queryParam("MaxResultCount"), std::string("20"));
        }
        QCOMPARE(page->pagingController()->itemCount(), firstPage);
        // The view below or instead of the rows: the end-of-list text after 20 or 7 records, the
        // text for no favourites after none.
        QWidget *state = page->list()->shownStateView();
        QVERIFY(state && state->isVisible());
        QVERIFY(liveVisibleTexts(state).contains(endText));
        if (firstPage == 0) {
            // 100 below the top of the list.
            auto *text = PagedStateViews::messageLabel(state);
            QCOMPARE(text->mapTo(page->list()->viewport(), QPoint(0, 0)).y(), 100);
        } else {
            // Goes back to the top and waits, because the list may not hold a built widget for row
            // 0 while it is scrolled to the end.
            bar->setValue(0);
            QTRY_VERIFY(page->list()->builtRow(0));
            auto *row = qobject_cast<FavoriteLivestreamRow *>(page->list()->builtRow(0));
            QVERIFY(row);
            QVERIFY(row->showsLiveMark());
            QCOMPARE(liveAccessibleName(row), QStringLiteral("直播,频道l0,描述l0"));
            // The row has no accessible children, so it is read as one item under its combined
            // name and not label by label.
            QCOMPARE(QAccessible::queryAccessibleInterface(row)->childCount(), 0);
        }
    }

    void aFavouritesPageThatRaisesShowsItsOwnTexts_data() {
        QTest::addColumn<bool>("firstPageFails");
        QTest::newRow("first page") << true;
        QTest::newRow("a later page") << false;
    }
    void aFavouritesPageThatRaisesShowsItsOwnTexts() {
        QFETCH(bool, firstPageFails);
        ListFixture f;
        // Shared with the route's handler so that the case can repair the server between the
        // failure and the retry.
        std::shared_ptr<std::atomic<bool>> broken = std::make_shared<std::atomic<bool>>(true);
        f.server.route("GET", kFavoritesPath, [firstPageFails, broken](const FakeRequest &request) {
            FakeResponse response;
            // Comparing this with firstPageFails picks the one page to break. With true the
            // request that skips 0 fails; with false that one succeeds with 20 records and the
            // request that skips 20 fails.
            const bool first = request.queryParam("SkipCount") == "0";
            // A record whose id is a number does not parse: the request raises.
            if (*broken && first == firstPageFails)
                response.body = R"({"items":[{"id":7}]})";
            else
                response.body = first ? livestreamPageOf(0, 20) : livestreamPageOf(20, 2);
            return response;
        });
        f.open(QStringLiteral("/my-favorite-livestreams"));
        auto *page = f.view->top<MyFavoriteLivestreamsPage>();
        QTRY_VERIFY(page->pagingController()->status() != PagingStatus::loadingFirstPage);
        QScrollBar *bar = page->list()->verticalScrollBar();
        // When the first page is good this triggers the request for the second, which then fails;
        // when the first page failed there are no rows and it changes nothing.
        bar->setValue(bar->maximum());
        QTRY_COMPARE(toString(page->pagingController()->status()),
                     toString(firstPageFails ? PagingStatus::firstPageError : PagingStatus::subsequentPageError));
        QWidget *state = page->list()->shownStateView();
        QVERIFY(state->isVisible());
        *broken = false;
        // The server already answers properly at this point, so the click leads to good data. A
        // failed first page shows a message and a separate retry button.
        if (firstPageFails) {
            QVERIFY(liveVisibleTexts(state).contains(QStringLiteral("加载失败,请重试")));
            auto *retry = PagedStateViews::retryButton(state);
            QCOMPARE(retry->text(), QStringLiteral("重试"));
            QTest::mouseClick(retry, Qt::LeftButton);
        } else {
            // For a later page the state view is itself the button, so its text and its accessible
            // name are both checked on it.
            auto *retry = qobject_cast<QAbstractButton *>(state);
            QCOMPARE(retry->text(), QStringLiteral("加载失败,点击重试"));
            QCOMPARE(liveAccessibleName(retry), QStringLiteral("加载失败,点击重试"));
            QTest::mouseClick(retry, Qt::LeftButton);
        }
        QTRY_VERIFY(page->pagingController()->status() != PagingStatus::loadingFirstPage);
        // After a retried first page the list needs this scroll to ask for the second one; after a
        // retried second page the list is already complete or about to be.
        bar->setValue(bar->maximum());
        QTRY_COMPARE(toString(page->pagingController()->status()), toString(PagingStatus::completed));
        // 20 from the first page and 2 from the second; a retry that appended a page twice would
        // give more.
        QCOMPARE(page->pagingController()->itemCount(), 22);
    }

    void aFavouriteOpensItsLivestream() {
        ListFixture f;
        // The first record's id has a slash to be encoded, and the second has no id, so it must
        // not open.
        const qy::ordered_json items = qy::ordered_json::array({liveRecordJson("x/1", 0), liveRecordJson("", 0)});
        f.server.routeJson("GET", kFavoritesPath, qy::ordered_json{{"items", items}}.dump());
        // The favourites path fits this pattern too. The case needs the exact favourites route to
        // win, which the wait for two items confirms.
        f.server.routeJson("GET", kLivestreamsPath + "/:id", liveRecordJson("x", 0).dump());
        f.open(QStringLiteral("/my-favorite-livestreams"));
        auto *page = f.view->top<MyFavoriteLivestreamsPage>();
        QTRY_COMPARE(page->pagingController()->itemCount(), 2);
        QTRY_VERIFY(page->list()->builtRow(1));
        // The row without an id is clicked first, while the list is still the sole page, so an
        // unwanted opening would show in the depth.
        QTest::mouseClick(page->list()->builtRow(1), Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(f.view->stack().depth(), 1);
        // Opens the row with the space bar, so keyboard use is covered here where the list's case
        // above uses the mouse.
        QTest::keyClick(page->list()->builtRow(0), Qt::Key_Space);
        QTRY_COMPARE(f.view->stack().depth(), 2);
        QCOMPARE(f.view->router->currentLocation(), QStringLiteral("/livestream/x%2F1"));
    }

    // ---- the detail page ----

    void oneSourceReplacesThePageByThePlayerAndPlaysIt() {
        DetailFixture f;
        f.serve("one", liveRecordJson("one", 1, f.base()));
        f.view.emplace(QStringLiteral("/search/main"));
        // The push's task is kept because the case later checks how it ends; the other cases let
        // it run detached.
        auto opened = f.view->router->push(QStringLiteral("/livestream/one"));
        // A guarded pointer, because the page is destroyed during the case and the check further
        // down relies on it turning null.
        QPointer<QWidget> detail = f.view->stack().currentPage();
        QVERIFY(qobject_cast<LivestreamDetailPage *>(detail));
        QTRY_VERIFY_WITH_TIMEOUT(f.view->top<AudioPlayingPage>(), 5000);
        // The search page and the player: a depth of 3 would mean that the detail page had stayed
        // underneath.
        QCOMPARE(f.view->stack().depth(), 2);
        QCOMPARE(f.view->router->currentLocation(), QStringLiteral("/play/audio"));
        // Being replaced completes the push with an invalid value. If the task stayed open,
        // whoever awaited it would be left hanging.
        QVERIFY(!awaitTask(std::move(opened)).isValid());
        QTRY_VERIFY(detail.isNull());
        // Uses a longer limit because the real engine has to open and start the stream.
        QTRY_VERIFY_WITH_TIMEOUT(f.engine->isPlaying() && f.engine->isLivestreamMode(), 10000);
        QCOMPARE(f.liveSourceId(), std::optional<QString>(QStringLiteral("one-s0")));
        QCOMPARE(f.engine->mediaItem()->extras.value(QStringLiteral("livestreamId")).toString(), QStringLiteral("one"));
        // One start of playback opens exactly one session on the service.
        QTRY_COMPARE(f.server.count("POST", kLiveSessions + "start"), std::size_t(1));
        // Back from the player: the page that opened the livestream.
        f.view->router->pop();
        QCOMPARE(f.view->stack().depth(), 1);
        QCOMPARE(f.view->router->currentLocation(), QStringLiteral("/search/main"));
        // The record is fetched once; neither the replacement nor going back loads it again.
        QCOMPARE(liveCountPath(f.server, kLivestreamsPath + "/one"), std::size_t(1));
    }

    void threeSourcesAfterARetryOfferTheChoiceAndPlayTheChosenOne() {
        DetailFixture f;
        qy::ordered_json record = liveRecordJson("three", 3, f.base());
        // Only the third source points to the second stream, so a request there proves that the
        // choice was followed.
        record["sources"][2]["url"] = f.base() + "/live/b.au";
        f.serve("three", record);
        // The failure applies once: the first load gets the 500 and the retry gets the record set
        // above.
        f.server.fault("GET", kLivestreamsPath + "/three", FakeFault{.status = 500, .times = 1});
        f.view.emplace(QStringLiteral("/search/main"));
        startDetached(f.view->router->push(QStringLiteral("/livestream/three")));
        auto *page = f.view->top<LivestreamDetailPage>();
        // Checked without waiting, since the event loop has not run and the load cannot have
        // finished.
        QCOMPARE(page->view(), LivestreamDetailPage::View::loading);
        QTRY_COMPARE(page->view(), LivestreamDetailPage::View::error);
        // Still a single request, so the page has not retried by itself before the click.
        QCOMPARE(f.server.count("GET", kLivestreamsPath + "/three"), std::size_t(1));
        QCOMPARE(page->errorMessage()->text(), QStringLiteral("加载失败"));
        QVERIFY(page->retryButton()->isVisible());
        QTest::mouseClick(page->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(page->view(), LivestreamDetailPage::View::detail);
        QComboBox *selector = page->qualitySelector();
        QVERIFY(selector->isVisible());
        QCOMPARE(selector->count(), 3);
        QCOMPARE(selector->itemText(1), QStringLiteral("源1"));
        QCOMPARE(selector->currentIndex(), 0);
        // The retried load starts nothing by itself.
        QTest::qWait(300);
        // Still the same page object: with several sources on offer after a retry, nothing has
        // navigated away.
        QCOMPARE(f.view->top<LivestreamDetailPage>(), page);
        QVERIFY(!f.engine->isLivestreamMode());
        QCOMPARE(f.server.count("GET", "/live/a.au") + f.server.count("GET", "/live/b.au"), std::size_t(0));

        // Setting the index from code does not emit activated, which QComboBox reserves for the
        // user's choice. The signal is therefore emitted by hand to stand for picking the third
        // entry.
        selector->setCurrentIndex(2);
        emit selector->activated(2);
        QCOMPARE(page->viewModel()->selectedSourceIndex, 2);
        QVERIFY(page->playButton()->isEnabled());
        QTest::mouseClick(page->playButton(), Qt::LeftButton);
        QTRY_VERIFY(f.view->top<AudioPlayingPage>());
        // Search page, detail page and player: here the detail page stays underneath.
        QCOMPARE(f.view->stack().depth(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(f.engine->isPlaying() && f.engine->isLivestreamMode(), 10000);
        QCOMPARE(f.liveSourceId(), std::optional<QString>(QStringLiteral("three-s2")));
        // At least one, as the player may open the same stream more than once; the count for the
        // other stream has to be exactly 0.
        QVERIFY(f.server.count("GET", "/live/b.au") >= 1);
        QCOMPARE(f.server.count("GET", "/live/a.au"), std::size_t(0));
        // Pushed, not replaced: back shows the detail page again.
        f.view->router->pop();
        QCOMPARE(f.view->top<LivestreamDetailPage>(), page);
    }

    void noSourceLeavesADisabledButtonAndStartsNothing() {
        DetailFixture f;
        f.serve("none", liveRecordJson("none", 0, f.base()));
        f.view.emplace(QStringLiteral("/search/main"));
        startDetached(f.view->router->push(QStringLiteral("/livestream/none")));
        auto *page = f.view->top<LivestreamDetailPage>();
        QTRY_COMPARE(page->view(), LivestreamDetailPage::View::detail);
        // Gives an automatic start the time to happen before its absence is checked.
        QTest::qWait(300);
        QCOMPARE(f.view->top<LivestreamDetailPage>(), page);
        QVERIFY(!page->qualitySelector()->isVisible());
        QVERIFY(!page->playButton()->isEnabled());
        // The button and the caption carry the same words. The caption is hidden from
        // accessibility so that a screen reader does not say them twice.
        QCOMPARE(liveAccessibleName(page->playButton()), QStringLiteral("直播聆聽"));
        QVERIFY(page->playCaption()->isVisible());
        QCOMPARE(page->playCaption()->text(), QStringLiteral("直播聆聽"));
        QVERIFY(QAccessible::queryAccessibleInterface(page->playCaption())->state().invisible);
        QVERIFY(!f.engine->isLivestreamMode());
        QCOMPARE(f.server.count("POST", kLiveSessions + "start"), std::size_t(0));
        // The header follows the page's scroll from 220 down to 56, and back.
        QCOMPARE(page->header()->height(), LivestreamDetailPage::kHeaderExpanded);
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        bar->setValue(100);
        // The height shrinks by one pixel for each pixel scrolled: 220 - 100 = 120.
        QCOMPARE(page->header()->height(), 120);
        // The lower bound is reached after 220 - 56 = 164 pixels, so the page must be able to
        // scroll at least that far for this check to hold.
        bar->setValue(bar->maximum());
        QCOMPARE(page->header()->height(), LivestreamDetailPage::kHeaderCollapsed);
        bar->setValue(0);
        QCOMPARE(page->header()->height(), LivestreamDetailPage::kHeaderExpanded);
        // The page was pushed over the search page, so its leading button goes back; opened first,
        // it would lead home.
        QVERIFY(page->header()->leadsBack());
        QCOMPARE(page->header()->leadingButton()->toolTip(), QStringLiteral("返回"));
        QTest::mouseClick(page->header()->leadingButton(), Qt::LeftButton);
        QCOMPARE(f.view->router->currentLocation(), QStringLiteral("/search/main"));
    }

    void withoutAPlayerThePlatformToastSaysSo() {
        // This fixture leaves AppUtils without a player service, which is the condition under
        // test.
        ListFixture f;
        RecordingToast &toasts = f.env.toasts();
        f.server.routeJson("GET", kLivestreamsPath + "/one", liveRecordJson("one", 1, "http://127.0.0.1:9").dump());
        f.open(QStringLiteral("/search/main"));
        startDetached(f.view->router->push(QStringLiteral("/livestream/one")));
        auto *page = f.view->top<LivestreamDetailPage>();
        QTRY_COMPARE(page->view(), LivestreamDetailPage::View::detail);
        // With a single source the page tries to start by itself once loaded, so one message
        // appears before anything is clicked.
        QTRY_COMPARE(toasts.texts, QStringList{QStringLiteral("Player not ready")});
        // Compared with a default-constructed style: this message sets no duration or background
        // of its own.
        QCOMPARE(toasts.lastStyle.durationMs, ToastStyle{}.durationMs);
        QCOMPARE(toasts.lastStyle.background, ToastStyle{}.background);
        // The page stays, and its button says the same.
        QCOMPARE(f.view->top<LivestreamDetailPage>(), page);
        QTest::mouseClick(page->playButton(), Qt::LeftButton);
        // Checked without waiting, so the click has to report the missing player at once.
        QCOMPARE(toasts.texts.size(), 2);
        QCOMPARE(toasts.texts.last(), QStringLiteral("Player not ready"));
        QCOMPARE(f.view->stack().depth(), 2);
    }

    void aStartThatFailsSaysWhyOnThePlatformToast() {
        ListFixture f;
        // Stands in for the engine and records its calls. It is a local declared after the
        // fixture, so it is destroyed before the fixture is.
        RecordingPlayerService player;
        player.livestreamFailure = QStringLiteral("no output");
        AppUtils::instance().playerService = &player;
        f.server.routeJson("GET", kLivestreamsPath + "/one", liveRecordJson("one", 1).dump());
        f.open(QStringLiteral("/search/main"));
        startDetached(f.view->router->push(QStringLiteral("/livestream/one")));
        // The player page opens even though the start is going to fail; the reason arrives
        // separately as a toast.
        QTRY_VERIFY(f.view->top<AudioPlayingPage>());
        QCOMPARE(player.calls.count(QStringLiteral("playLivestream")), 1);
        // Each recorded start is a pair whose second part is the source that was asked for.
        QCOMPARE(player.livestreams.first().second.id, std::optional<QString>(QStringLiteral("one-s0")));
        QTRY_VERIFY(f.env.toasts().texts.contains(QStringLiteral("Play failed: no output")));
        // Closes the pages while the recording player still exists; left to the fixture's
        // destructor, they would outlive the service they were given.
        f.view.reset();
    }

    void sourceLabelsFallBackToTheQuality_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("label");
        // A name wins over the quality. Without one, the types 1, 2 and 3 have their own labels
        // and the values on either side, 0 and 4, give an empty text.
        QTest::newRow("named") << "高清" << 1 << "高清";
        QTest::newRow("low") << "" << 1 << "低";
        QTest::newRow("standard") << "" << 2 << "标准";
        QTest::newRow("high") << "" << 3 << "高";
        QTest::newRow("no quality") << "" << 0 << "";
        QTest::newRow("unknown quality") << "" << 4 << "";
    }
    void sourceLabelsFallBackToTheQuality() {
        QFETCH(QString, name);
        QFETCH(int, quality);
        QFETCH(QString, label);
        TestEnv env;
        LivestreamSourceBean source;
        source.name = name;
        source.qualityType = quality;
        // The label is a static function of the source alone, so neither a page nor a window is
        // needed.
        QCOMPARE(LivestreamDetailPage::sourceLabel(source), label);
    }

    void selectingASourceStaysWithinTheSources_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("selected");
        // With three sources the valid indexes are 0 to 2, so -1 and 3 lie just outside and must
        // leave the selection at its starting value of 0.
        QTest::newRow("inside") << 1 << 1;
        QTest::newRow("below") << -1 << 0;
        QTest::newRow("past the end") << 3 << 0;
    }
    void selectingASourceStaysWithinTheSources() {
        QFETCH(int, index);
        QFETCH(int, selected);
        TestEnv env;
        LivestreamDetailViewModel model;
        // Without a livestream there are no sources, so even an index that will be valid later is
        // refused.
        model.selectSource(1);
        QCOMPARE(model.selectedSourceIndex, 0); // no livestream yet
        model.livestream = LivestreamBean::fromJson(liveRecordJson("m", 3));
        // Created after the setup, so it counts the signals of the one call under test.
        QSignalSpy changes(&model, &LivestreamDetailViewModel::changed);
        model.selectSource(index);
        QCOMPARE(model.selectedSourceIndex, selected);
        // An accepted index is announced once. A refused one, such as 3 with the selection still
        // at 0, gives no signal, so listeners do not refresh for nothing.
        QCOMPARE(changes.size(), index == selected ? 1 : 0);
    }

    void openedFirstTheHeaderLeadsHome() {
        ListFixture f;
        f.server.routeJson("GET", kLivestreamsPath + "/none", liveRecordJson("none", 0).dump());
        f.open(QStringLiteral("/livestream/none"));
        auto *page = f.view->top<LivestreamDetailPage>();
        QTRY_COMPARE(page->view(), LivestreamDetailPage::View::detail);
        // Nothing lies below this page on the stack, so going back is impossible and the button
        // offers home instead.
        QVERIFY(!page->header()->leadsBack());
        QCOMPARE(page->header()->leadingButton()->toolTip(), QStringLiteral("首页"));
        QCOMPARE(liveAccessibleName(page->header()->leadingButton()), QStringLiteral("首页"));
        QTest::mouseClick(page->header()->leadingButton(), Qt::LeftButton);
        QCOMPARE(f.view->router->currentLocation(), QStringLiteral("/"));
        // Checked by class name through the meta-object, which does not need the home page's
        // header here.
        QVERIFY(f.view->stack().currentPage()->inherits("HomeParentPage"));
    }

    // Whatever the page shows, the header's leading button is there to click, and it closes the page: back to the
    // page below, or home when the livestream was opened first.
    void everyStateOffersAWayOutWithTheMouse_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("status"); // the livestream's answer; 0 holds it back
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("openedFirst");
        // The views are stored as int in the table and the page's own view is converted the same
        // way for the comparison.
        const int loading = int(LivestreamDetailPage::View::loading);
        const int error = int(LivestreamDetailPage::View::error);
        const QString record = QString::fromStdString(liveRecordJson("x", 0).dump());
        // The held-back rows carry a good record, so it is the delay alone that keeps the page in
        // its loading view.
        QTest::newRow("loading") << loading << 0 << record << false;
        QTest::newRow("failed with 500") << error << 500 << R"({"error":{"message":"x"}})" << false;
        QTest::newRow("an answer that is no record") << error << 200 << R"({"id":7})" << false;
        QTest::newRow("loading, opened first") << loading << 0 << record << true;
        QTest::newRow("failed, opened first") << error << 500 << R"({"error":{"message":"x"}})" << true;
    }
    void everyStateOffersAWayOutWithTheMouse() {
        QFETCH(int, state);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, openedFirst);
        ListFixture f;
        // Status 0 is the table's own mark and no HTTP status, so the route gets 200 and the fault
        // below holds the answer for 5 seconds, longer than the checks on the loading view should
        // take.
        f.server.routeJson("GET", kLivestreamsPath + "/x", body.toStdString(), status == 0 ? 200 : status);
        if (status == 0)
            f.server.fault("GET", kLivestreamsPath + "/x", FakeFault{.delayBeforeHeadersMs = 5000});
        if (openedFirst) {
            f.open(QStringLiteral("/livestream/x"));
        } else {
            f.open(QStringLiteral("/search/main"));
            startDetached(f.view->router->push(QStringLiteral("/livestream/x")));
        }
        // The click further down closes the page, so a guarded pointer is needed to ask about it
        // afterwards.
        const QPointer<LivestreamDetailPage> page = f.view->top<LivestreamDetailPage>();
        QVERIFY(page);
        // Waits until the request has reached the server, so the loading rows are checked with a
        // load really under way.
        QTRY_COMPARE(liveCountPath(f.server, kLivestreamsPath + "/x"), std::size_t(1));
        QTRY_COMPARE(int(page->view()), state);
        // Looks a second time after 50 ms, so a view that was merely passed through does not
        // count.
        QTest::qWait(50);
        QCOMPARE(int(page->view()), state);

        // Found as a listener finds it: a shown button under the label of going back (or home).
        const QString label = openedFirst ? QStringLiteral("首页") : QStringLiteral("返回");
        QAbstractButton *way = nullptr;
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && liveAccessibleName(button) == label)
                way = button;
        }
        QVERIFY(way);
        QCOMPARE(way->toolTip(), label);
        // The button's rectangle in the page's coordinates; the whole of it has to lie within the
        // page, not just a corner.
        const QRect onPage(way->mapTo(page.data(), QPoint(0, 0)), way->size());
        QVERIFY(page->rect().contains(onPage));
        // Nothing of the page lies over it: a click at its centre reaches it.
        QCOMPARE(page->childAt(onPage.center()), way);
        QTest::mouseClick(way, Qt::LeftButton);
        // The page may already be deleted or just hidden while its removal finishes; either counts
        // as closed.
        QTRY_VERIFY(!page || !page->isVisible());
        if (openedFirst) {
            QCOMPARE(f.view->router->currentLocation(), QStringLiteral("/"));
            QVERIFY(f.view->stack().currentPage()->inherits("HomeParentPage"));
        } else {
            QCOMPARE(f.view->router->currentLocation(), QStringLiteral("/search/main"));
            QCOMPARE(f.view->stack().depth(), 1);
        }
    }

    void anIdThatIsNoSegmentIsNeverAsked() {
        ListFixture f;
        f.open(QStringLiteral("/search/main"));
        // As a path segment ".." means the parent, so a request built from it could end up at a
        // different address than a livestream's.
        startDetached(f.view->router->push(QStringLiteral("/livestream/..")));
        auto *page = f.view->top<LivestreamDetailPage>();
        QVERIFY(page);
        // The id reaches the page unchanged, so the refusal happens in the page's load and not
        // through a route that failed to match.
        QCOMPARE(page->livestreamId(), QStringLiteral(".."));
        QTRY_COMPARE(page->view(), LivestreamDetailPage::View::error);
        QCOMPARE(page->errorMessage()->text(), QStringLiteral("加载失败"));
        QTest::qWait(100);
        // rfind with position 0 matches at the start only, so this is a prefix test: no request
        // may lie at or below the livestream path. A failure prints the path that was asked.
        for (const FakeRequest &request : f.server.requests())
            QVERIFY2(request.path.rfind(kLivestreamsPath, 0) != 0, request.path.c_str());
    }
};

// Supplies the program's entry point for the class above. The .moc include after it is needed
// because a Q_OBJECT class defined in a .cpp file has its meta-object code compiled into that same
// file.
QY_TEST_MAIN(TestLivestreamPages)
#include "tst_livestream_pages.moc"
