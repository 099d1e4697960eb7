// The favourites page on real widgets offscreen, opened through its route, against the fake backend's favourites
// over loopback; playback starts go to the recording engine, while the real engine (over the scriptable player)
// holds the queue and the current item the page reads.
#include "engine_fixture.h"
#include "fake_content_endpoints.h"
#include "recording_player_service.h"
#include "request_gate.h"
#include "route_screens.h"

#include "cw/pull_to_refresh.h"
#include "dialog/cancel_collection_dialog.h"
#include "dialog/global_loader.h"
#include "repository/album_repository.h"
#include "screen/mine/my_collect_page.h"
#include "screen/mine/my_collect_parts.h"
#include "utils/event_bus.h"
#include "vm/mine/my_collect_view_model.h"
#include "widget/album_item_widget.h"
#include "widget/episode_item_widget.h"
#include "widget/favorite_livestream_row.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {
// The three lists are read with GET. The two toggles are route patterns: ":id" stands for a real
// id, so `toggles` matches them by prefix, and a check on one item needs the path with its id
// filled in.
const std::string kCollectEpisodesPath = "/api/podcast-management/episode/flutter/favorite";
const std::string kCollectAlbumsPath = "/api/podcast-management/album/flutter/favorite";
const std::string kCollectLivestreamsPath = "/api/podcast-management/flutter-livestream/my-favorites";
const std::string kCollectEpisodeToggle = "/api/podcast-management/episode/:id/fav-unfav";
const std::string kCollectAlbumToggle = "/api/podcast-management/album/:id/fav-unfav";
// A page with status 200 whose row has a number as its id, where the other rows carry text. The
// tests use it for a page that arrives and then raises while being read, which the lists show
// differently from a failed request.
const std::string kCollectBroken = R"({"items":[{"id":7}],"totalCount":1})";

// Episode n: "e<n>", an audio of 1000 bytes unless told.
qy::ordered_json collectEpisode(int n, int type = 1, long long size = 1000) {
    // `type` and `size` decide what a tap does. The playing tests expect 2 to open the video page,
    // 0 and 1 to be queued as audio, and an audio of size 0 to be refused as not playable.
    return {{"id", "e" + std::to_string(n)},
            {"name", "节目" + std::to_string(n)},
            {"fullUrl", "https://media.example.com/e" + std::to_string(n) + ".mp3"},
            {"url", "e" + std::to_string(n) + ".mp3"},
            {"duration", 300},
            {"size", size},
            {"episodeType", type},
            {"podcastId", "p1"},
            {"albumId", nullptr},
            {"podcast", {{"id", "p1"}, {"name", "晨光电台"}}}};
}

// Album ids count from zero, so "a2" is the third row; the position checks below depend on that.
qy::ordered_json collectAlbum(int n) {
    return {{"id", "a" + std::to_string(n)},
            {"name", "专辑" + std::to_string(n)},
            {"podcastId", "p1"},
            {"episodeCount", 3},
            {"playedCountStr", "1万"},
            {"podcast", {{"id", "p1"}, {"name", "晨光电台"}}}};
}

// Livestreams are not part of the content seed; the fixture's own route builds them from this
// function.
qy::ordered_json collectLivestream(int n) {
    return {{"id", "l" + std::to_string(n)},
            {"name", "频道" + std::to_string(n)},
            {"description", "描述" + std::to_string(n)}};
}

// A catalogue of `episodes` and `albums`, all of them the caller's favourites in catalogue order; types give the
// first episodes' kinds and sizes their sizes.
FakeContentSeed collectSeed(int episodes, int albums, std::vector<int> types = {}, std::vector<long long> sizes = {}) {
    FakeContentSeed seed;
    for (int n = 0; n < episodes; ++n) {
        // An index past the end of `types` or `sizes` falls back to an audio of 1000 bytes: three
        // episodes with types {2} are one video followed by two audios. Surplus entries are
        // ignored.
        seed.episodes.push_back(collectEpisode(n, std::size_t(n) < types.size() ? types[std::size_t(n)] : 1,
                                               std::size_t(n) < sizes.size() ? sizes[std::size_t(n)] : 1000));
        seed.favoriteEpisodeIds.push_back("e" + std::to_string(n));
    }
    for (int n = 0; n < albums; ++n) {
        seed.albums.push_back(collectAlbum(n));
        seed.favoriteAlbumIds.push_back("a" + std::to_string(n));
    }
    return seed;
}

// Cuts one page out of `all`, as a list endpoint does: 13 rows with a skip of 10 and a maximum of
// 10 give 3 items and a total of 13. A skip at or past the end gives an empty page. The request
// must carry both numbers, since `std::stoi` throws on text that is not one.
std::string collectListBody(const std::vector<qy::ordered_json> &all, const FakeRequest &request) {
    const int skip = std::stoi(request.queryParam("SkipCount"));
    const int max = std::stoi(request.queryParam("MaxResultCount"));
    qy::ordered_json items = qy::ordered_json::array();
    for (int i = skip; i < skip + max && i < int(all.size()); ++i)
        items.push_back(all[std::size_t(i)]);
    return qy::ordered_json{{"items", items}, {"totalCount", all.size()}}.dump();
}

// Adds a signed-in user, the content endpoints and a recording player service to the engine
// fixture. A test seeds the lists, opens the page, acts on its widgets, then compares the rows,
// the server's request log, the recorded playback calls and the toasts.
struct CollectFixture : EngineFixture {
    std::shared_ptr<FakeContent> content;
    RecordingPlayerService recording;
    std::optional<RouteScreens> screens;
    std::vector<QCoro::Task<QVariant>> pushes;
    // Shared with the route handler, which reads it at each request, so a test can set the number
    // after construction. It is atomic because the handler and the test may touch it from
    // different threads.
    std::shared_ptr<std::atomic<int>> livestreamCount = std::make_shared<std::atomic<int>>(3);

    explicit CollectFixture(FakeContentSeed seed) {
        content = installFakeContentEndpoints(server, std::move(seed));
        AppUtils::instance().playerService = &recording;
        // The id and token are stored and the token is put on the request headers before any page
        // exists, so the page's first request already belongs to a signed-in user.
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("user-1")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-1")));
        AppNet::instance().addTokenToHead(QStringLiteral("tok-1"));
        // The handler holds its own reference to the counter and none to the fixture, and builds
        // the list afresh for each request.
        server.route("GET", kCollectLivestreamsPath, [count = livestreamCount](const FakeRequest &request) {
            std::vector<qy::ordered_json> all;
            for (int n = 0; n < count->load(); ++n)
                all.push_back(collectLivestream(n));
            return FakeResponse{200, collectListBody(all, request), "application/json", {}};
        });
    }
    ~CollectFixture() {
        // The page must be gone before the player service it may use is taken away.
        screens.reset();
        // `recording` is a member of this fixture, so the application-wide pointer to it may not
        // outlive the fixture.
        AppUtils::instance().playerService = nullptr;
        // The loader is shared by the whole process; left visible, it would still be showing in
        // the next test.
        if (GlobalLoader::instance().isVisible())
            GlobalLoader::instance().hide();
        QTest::qWait(50);
    }

    // Returns as soon as the page is built, without waiting for data, for tests that look at the
    // loading phase. Emplacing the screens replaces earlier ones.
    MyCollectPageState *open(QSize size = QSize(1280, 800)) {
        screens.emplace(size);
        // Cleared after the screens are built and before the push, so the log starts with the
        // page's own requests.
        server.clearLog();
        pushes.push_back(screens->router->push(QStringLiteral("/mine/collect")));
        auto *page = screens->page<MyCollectPage>();
        if (!page)
            qFatal("the route did not build the favourites page");
        return page->state();
    }
    // Opens the page and waits for its first episode page.
    MyCollectPageState *openLoaded(QSize size = QSize(1280, 800)) {
        MyCollectPageState *state = open(size);
        // An empty answer also counts as a row list, so this works with no favourites at all. A
        // first page that raises leaves no row list, and the run would abort after five seconds;
        // such tests use `open`.
        if (!QTest::qWaitFor([state] { return state->episodeController()->hasRowList(); }, 5000))
            qFatal("the first page did not arrive");
        settle(state);
        return state;
    }
    // Waits until none of the three lists has a request running, then a little longer for work
    // that follows an answer. A time-out is ignored here and left to the caller's own checks.
    static void settle(MyCollectPageState *state) {
        for (int i = 0; i < 3; ++i)
            (void)QTest::qWaitFor([&] { return !state->controller(i)->isRequestRunning(); }, 5000);
        QTest::qWait(150);
    }

    // Matches the full path, in the order the requests came since the log was last cleared.
    std::vector<FakeRequest> asked(const std::string &method, const std::string &path) const {
        std::vector<FakeRequest> out;
        for (const FakeRequest &request : server.requests())
            if (request.method == method && request.path == path)
                out.push_back(request);
        return out;
    }
    // The sequence shows how a list was loaded: {0, 10} is a first page and the next one, {0, 0}
    // is a load and a reload.
    QList<int> skips(const std::string &path) const {
        QList<int> out;
        for (const FakeRequest &request : asked("GET", path))
            out << std::stoi(request.queryParam("SkipCount"));
        return out;
    }
    // The requests the page itself sent: everything but the rows' finished-episode lookups.
    std::vector<FakeRequest> pageRequests() const {
        std::vector<FakeRequest> out;
        for (const FakeRequest &request : server.requests())
            if (request.path.find("completed-episodes") == std::string::npos)
                out.push_back(request);
        return out;
    }
    // Counts POSTs whose path starts with the pattern up to ":id", so
    // "/api/podcast-management/episode/:id/fav-unfav" matches under ".../episode/" for any id.
    // `rfind` at position 0 is a starts-with test, and the true or false result adds 1 or 0.
    std::size_t toggles(const std::string &pattern) const {
        std::size_t count = 0;
        const std::string prefix = pattern.substr(0, pattern.find(":id"));
        for (const FakeRequest &request : server.requests())
            count += request.method == "POST" && request.path.rfind(prefix, 0) == 0;
        return count;
    }
    // Null unless the dialog is the top screen, which lets callers wait both for it to appear and
    // for it to go.
    CancelCollectionDialog *dialog() const {
        return qobject_cast<CancelCollectionDialog *>(screens->stack().topWidget());
    }
    // Answers the dialog on show: "确认", "取消", or closes it without an answer.
    void answerDialog(const QString &how) {
        // `how` is "confirm" or "cancel"; other text, such as "dismiss", pops the dialog's route
        // instead. A `QVERIFY` that fails in this helper marks the test as failed but leaves only
        // the helper, so the calling test runs on to its next check.
        QVERIFY(QTest::qWaitFor([this] { return dialog() != nullptr; }, 3000));
        if (how == QLatin1String("confirm"))
            QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(dialog()->cancelButton(), Qt::LeftButton);
        else
            screens->router->pop();
        QVERIFY(QTest::qWaitFor([this] { return dialog() == nullptr; }, 3000));
    }
};

// A row without an id appears as "-", so it keeps its place when the order is compared.
QStringList collectEpisodeIds(const MyCollectPageState *state) {
    QStringList ids;
    for (const AudioBean &episode : state->episodeController()->items())
        ids << episode.id.value_or(QStringLiteral("-"));
    return ids;
}

QStringList collectAlbumIds(const MyCollectPageState *state) {
    QStringList ids;
    for (const AlbumBean &album : state->albumController()->items())
        ids << album.id.value_or(QStringLiteral("-"));
    return ids;
}

// The id is taken from the item's extras, where the tests expect the page to have put it; an item
// without that entry gives an empty string.
QStringList collectItemIds(const QList<MediaItem> &items) {
    QStringList ids;
    for (const MediaItem &item : items)
        ids << item.extras.value(QStringLiteral("playingEpisodeId")).toString();
    return ids;
}

// The row is scrolled into view and events are processed before it is asked for, so that the list
// has had a turn to build it. Tests fetch the row again after a change, so they read what is on
// show now.
EpisodeItemWidget *collectEpisodeRow(MyCollectPageState *state, int index) {
    state->list(0)->scrollToRow(index);
    QCoreApplication::processEvents();
    return qobject_cast<EpisodeItemWidget *>(state->list(0)->builtRow(index));
}

// Works on the album list, so the album tab has to be shown and loaded first.
AlbumItemWidget *collectAlbumRow(MyCollectPageState *state, int index) {
    state->list(1)->scrollToRow(index);
    QCoreApplication::processEvents();
    return qobject_cast<AlbumItemWidget *>(state->list(1)->builtRow(index));
}

// Every text a state view shows: a button's, its labels'.
QStringList collectViewTexts(QWidget *view) {
    // The view's own text comes first, then its labels, then its push buttons; an error view
    // therefore reads as message, then button label. The view is checked by itself because
    // `findChildren` leaves out the object it is called on. A null view gives an empty list.
    QStringList texts;
    if (!view)
        return texts;
    if (auto *button = qobject_cast<QAbstractButton *>(view); button && !button->text().isEmpty())
        texts << button->text();
    for (QLabel *label : view->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    for (QPushButton *button : view->findChildren<QPushButton *>())
        texts << button->text();
    return texts;
}

QString collectAccessibleName(QWidget *widget) {
    // A widget without an accessible interface gives an empty name, which then fails the
    // comparison instead of crashing.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name) : QString();
}

// Reaching the end is what makes a list ask for more. The maximum grows as rows arrive, so this
// has to be repeated after each page.
void scrollCollectToEnd(PagedListView *list) {
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
}
} // namespace

class TestMyCollectPage : public QObject {
    Q_OBJECT
private slots:
    // ---- opening, tabs and paging ----

    void openingAsksForTheFirstEpisodePageOnly() {
        CollectFixture f(collectSeed(5, 4));
        MyCollectPageState *state = f.open();
        // Checked before the event loop has run, so the answer cannot have been drawn yet.
        QVERIFY(!f.screens->page<MyCollectPage>()->firstDataDrawn());
        QTRY_VERIFY(f.screens->page<MyCollectPage>()->firstDataDrawn());
        QTRY_COMPARE(state->episodeController()->itemCount(), 5);
        // Leaves time for an unwanted second request to turn up before exactly one is required.
        QTest::qWait(200);
        const std::vector<FakeRequest> sent = f.pageRequests();
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].method, std::string("GET"));
        QCOMPARE(sent[0].path, kCollectEpisodesPath);
        // The raw query is compared, so the order of the two parameters is fixed as well as their
        // values.
        QCOMPARE(sent[0].rawQuery, std::string("MaxResultCount=10&SkipCount=0"));
        QCOMPARE(state->viewModel()->tabTitles, (QStringList{"单集", "合集", "直播"}));
        QCOMPARE(state->viewModel()->checkedTabIndex, 0);
        QCOMPARE(f.screens->page<MyCollectPage>()->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(),
                 QStringLiteral("收藏列表"));
        QCOMPARE(state->backButton()->accessibleName(), QStringLiteral("返回"));

        // The albums and the livestreams are asked for when their tabs first show, and once.
        QTest::mouseClick(state->tabButton(1), Qt::LeftButton);
        QTRY_COMPARE(state->albumController()->itemCount(), 4);
        QCOMPARE(f.asked("GET", kCollectAlbumsPath).size(), std::size_t(1));
        QCOMPARE(f.asked("GET", kCollectAlbumsPath)[0].rawQuery, std::string("MaxResultCount=10&SkipCount=0"));
        QVERIFY(f.asked("GET", kCollectLivestreamsPath).empty());
        QTest::mouseClick(state->tabButton(2), Qt::LeftButton);
        QTRY_COMPARE(state->livestreamController()->itemCount(), 3);
        QCOMPARE(f.asked("GET", kCollectLivestreamsPath).size(), std::size_t(1));
        // Livestreams differ from the other two lists in both page size and parameter order.
        QCOMPARE(f.asked("GET", kCollectLivestreamsPath)[0].rawQuery, std::string("SkipCount=0&MaxResultCount=100"));
        // Back and forth: nothing loads again.
        QTest::mouseClick(state->tabButton(0), Qt::LeftButton);
        QTest::mouseClick(state->tabButton(1), Qt::LeftButton);
        QTest::mouseClick(state->tabButton(1), Qt::LeftButton);
        QTest::qWait(200);
        // One request per tab, after five tab clicks that include a second tap on the tab already
        // shown.
        QCOMPARE(f.pageRequests().size(), std::size_t(3));
        QCOMPARE(state->shownList(), state->list(1));
    }

    // In a window too narrow for the titles, the tab strip moves under a sideways wheel or Shift with the wheel,
    // and lets a plain vertical turn pass.
    void theTabStripTakesOnlySidewaysWheelTurns_data() {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("moves");
        QTest::newRow("vertical") << QPoint(0, -120) << false << false;
        QTest::newRow("horizontal") << QPoint(-120, 0) << false << true;
        QTest::newRow("shift") << QPoint(0, -120) << true << true;
    }
    void theTabStripTakesOnlySidewaysWheelTurns() {
        QFETCH(QPoint, angle);
        QFETCH(bool, shift);
        QFETCH(bool, moves);
        CollectFixture f(collectSeed(5, 4));
        // The window is only 150 wide, which makes the three titles overflow the strip.
        f.open(QSize(150, 600));
        auto *strip = f.screens->page<MyCollectPage>()->findChild<QScrollArea *>(QStringLiteral("collectTabStrip"));
        QVERIFY(strip);
        // Without a scroll range the bar could not move at all, and the row that expects no
        // movement would pass for the wrong reason.
        QTRY_VERIFY(strip->horizontalScrollBar()->maximum() > 0);
        QWidget *viewport = strip->viewport();
        // The event goes to whatever lies under the point, as a real wheel turn would, with the
        // viewport as a fallback. The position is mapped into that widget's own coordinates below.
        QWidget *target = viewport->childAt(QPoint(20, 20)) ? viewport->childAt(QPoint(20, 20)) : viewport;
        const QPointF at = target->mapFrom(viewport, QPointF(20, 20));
        // Only the angle is given and the pixel delta is empty, as with an ordinary mouse wheel.
        // One notch is 120, and a negative turn scrolls towards the end, so movement shows as a
        // value above zero.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                          shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        QCOMPARE(strip->horizontalScrollBar()->value() > 0, moves);
    }

    void aFullPageAsksForTheNextAndAShortOneEnds_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("skips");
        QTest::addColumn<QString>("endText"); // empty: nothing drawn after the rows
        // A page that comes back full does not show that it is the last, so 10 rows cost a second
        // request at 10, which returns nothing. The total of 10 sent with the first page does not
        // prevent it. Nine rows fall short of the page size and end at once.
        QTest::newRow("episodes, 10") << 0 << 10 << QList<int>{0, 10} << "到底了";
        QTest::newRow("episodes, 9") << 0 << 9 << QList<int>{0} << "到底了";
        // Two full pages and a last one of 3 rows: requests at 0, 10 and 20.
        QTest::newRow("episodes, 23") << 0 << 23 << QList<int>{0, 10, 20} << "到底了";
        QTest::newRow("albums, 10") << 1 << 10 << QList<int>{0, 10} << "到底了";
        QTest::newRow("albums, 9") << 1 << 9 << QList<int>{0} << "到底了";
        // The same rule with a page size of 100: exactly 100 rows ask again at 100, and 99 do not.
        QTest::newRow("livestreams, 100") << 2 << 100 << QList<int>{0, 100} << "";
        QTest::newRow("livestreams, 99") << 2 << 99 << QList<int>{0} << "";
    }
    void aFullPageAsksForTheNextAndAShortOneEnds() {
        QFETCH(int, tab);
        QFETCH(int, total);
        QFETCH(QList<int>, skips);
        QFETCH(QString, endText);
        // The tabs not under test get two rows each, too few to fill a page.
        CollectFixture f(collectSeed(tab == 0 ? total : 2, tab == 1 ? total : 2));
        *f.livestreamCount = tab == 2 ? total : 2;
        MyCollectPageState *state = f.openLoaded();
        if (tab != 0)
            QTest::mouseClick(state->tabButton(tab), Qt::LeftButton);
        const std::string path =
            tab == 0 ? kCollectEpisodesPath : (tab == 1 ? kCollectAlbumsPath : kCollectLivestreamsPath);
        PagedListView *list = state->list(tab);
        // Each turn waits for the running request, scrolls to the new end and gives the list time
        // to ask. The limit of 20 turns keeps a list that never completes from hanging the test.
        for (int i = 0; i < 20 && state->controller(tab)->status() != PagingStatus::completed; ++i) {
            QTRY_VERIFY(!state->controller(tab)->isRequestRunning());
            scrollCollectToEnd(list);
            QTest::qWait(100);
        }
        // The states are compared as text so that a failure prints their names.
        QTRY_COMPARE(toString(state->controller(tab)->status()), toString(PagingStatus::completed));
        QCOMPARE(state->controller(tab)->itemCount(), total);
        QCOMPARE(f.skips(path), skips);
        const int size = tab == 2 ? MyCollectPageState::kLivestreamPageSize : MyCollectPageState::kPageSize;
        for (const FakeRequest &request : f.asked("GET", path))
            QCOMPARE(request.queryParam("MaxResultCount"), std::to_string(size));
        scrollCollectToEnd(list);
        QWidget *end = list->shownStateView();
        QVERIFY(end);
        if (endText.isEmpty()) {
            // The livestream list also has a view after its last row, but one with no height and
            // no text.
            QCOMPARE(end->height(), 0);
            QVERIFY(collectViewTexts(end).isEmpty());
        } else {
            QCOMPARE(collectViewTexts(end), QStringList{endText});
        }
    }

    void eachTabShowsItsFirstPageViews_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("loading");
        QTest::addColumn<QStringList>("empty");
        QTest::addColumn<QStringList>("failed");
        const QStringList failed{"加载失败，请重试", "重试"};
        QTest::newRow("episodes") << 0 << QStringList{"正在加载收藏内容..."} << QStringList{"暂无收藏的单集"} << failed;
        QTest::newRow("albums") << 1 << QStringList{"正在加载收藏内容..."} << QStringList{"暂无收藏的合集"} << failed;
        // The livestream list shows no text while loading, so the test checks that view by its
        // accessible name. Its failure texts also differ from those of the other two tabs.
        QTest::newRow("livestreams")
            << 2 << QStringList{} << QStringList{"暂无收藏的直播频道"}
            << QStringList{"Something went wrong",
                           "The application has encountered an unknown error.\nPlease try again later.", "Try Again"};
    }
    void eachTabShowsItsFirstPageViews() {
        QFETCH(int, tab);
        QFETCH(QStringList, loading);
        QFETCH(QStringList, empty);
        QFETCH(QStringList, failed);
        const std::string path =
            tab == 0 ? kCollectEpisodesPath : (tab == 1 ? kCollectAlbumsPath : kCollectLivestreamsPath);
        CollectFixture f(collectSeed(2, 2));
        // The first answer is held: the loading view shows; then a list without rows, then a raised parse error.
        auto gate = RequestGate::make();
        auto answers = std::make_shared<std::atomic<int>>(0);
        f.server.route("GET", path, [gate, answers](const FakeRequest &) {
            // `fetch_add` returns the value before the addition, so the first request sees 0 and
            // is held, the second sees 1 and gets the broken page, and the third sees 2 and gets
            // an empty list again.
            const int n = answers->fetch_add(1);
            if (n == 0)
                gate->pass();
            return FakeResponse{
                200, n == 1 ? kCollectBroken : R"({"items":[],"totalCount":0})", "application/json", {}};
        });
        MyCollectPageState *state = f.open();
        // For the other tabs the episodes load normally first, since only the tested path is held.
        if (tab != 0) {
            f.settle(state);
            QTest::mouseClick(state->tabButton(tab), Qt::LeftButton);
        }
        PagedListView *list = state->list(tab);
        // A waiting gate proves that the request has reached the server and is unanswered, so the
        // loading view must be on show now.
        QTRY_VERIFY(gate->isWaiting());
        QCOMPARE(list->shownState(), std::optional(PagedListView::StateView::firstPageProgress));
        QCOMPARE(collectViewTexts(list->shownStateView()), loading);
        if (loading.isEmpty())
            QCOMPARE(collectAccessibleName(list->shownStateView()), QStringLiteral("正在加载"));
        gate->open();
        QTRY_COMPARE(list->shownState(), std::optional(PagedListView::StateView::noItems));
        QVERIFY(list->shownStateView()->isVisible());
        QCOMPARE(collectViewTexts(list->shownStateView()), empty);

        // Pulling reloads the tab: this time its page raises.
        state->pull(tab)->refresh();
        QTRY_COMPARE(list->shownState(), std::optional(PagedListView::StateView::firstPageError));
        QCOMPARE(collectViewTexts(list->shownStateView()), failed);
        // The first load and the pull: the failed page is not asked for again until the button is
        // pressed.
        QCOMPARE(*answers, 2);
        // The view's button asks again.
        QPushButton *retry = PagedStateViews::retryButton(list->shownStateView());
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(*answers, 3);
        QTRY_COMPARE(list->shownState(), std::optional(PagedListView::StateView::noItems));
        // The load, the pull and the retry all start from the first row.
        QCOMPARE(f.skips(path), (QList<int>{0, 0, 0}));
    }

    // A failed request (not a raised one) has been told by the network layer; the tab takes it as an empty list.
    void aFailedRequestShowsTheTabAsEmpty() {
        // Three favourites are seeded, so an empty view can come only from the failed request and
        // not from an empty catalogue.
        CollectFixture f(collectSeed(3, 0));
        FakeFault fault;
        fault.status = 500;
        fault.body = R"({"error":{"message":"服务器开小差了"}})";
        f.server.fault("GET", kCollectEpisodesPath, fault);
        MyCollectPageState *state = f.open();
        QTRY_COMPARE(state->list(0)->shownState(), std::optional(PagedListView::StateView::noItems));
        QCOMPARE(collectViewTexts(state->list(0)->shownStateView()), QStringList{"暂无收藏的单集"});
    }

    void aFailedNextPageOffersItsRetry_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        // The drawn text and the accessible name differ only in the comma, full-width in the first
        // and plain in the second. The two are compared separately.
        QTest::newRow("episodes") << 0 << "加载失败，点击重试"
                                  << "加载失败,点击重试";
        QTest::newRow("albums") << 1 << "加载失败，点击重试"
                                << "加载失败,点击重试";
        QTest::newRow("livestreams") << 2 << "Something went wrong. Tap to try again."
                                     << "Something went wrong. Tap to try again.";
    }
    void aFailedNextPageOffersItsRetry() {
        QFETCH(int, tab);
        QFETCH(QString, text);
        QFETCH(QString, label);
        // 15 rows make a full page of 10 and a second of 5. The livestreams get 130 below, which
        // makes 100 and 30.
        CollectFixture f(collectSeed(15, 15));
        *f.livestreamCount = 130;
        const std::string path =
            tab == 0 ? kCollectEpisodesPath : (tab == 1 ? kCollectAlbumsPath : kCollectLivestreamsPath);
        // The skip of the second page, the only one the handler breaks.
        const std::string second = tab == 2 ? "100" : "10";
        auto broken = std::make_shared<std::atomic<bool>>(true);
        // The handler breaks the second page for as long as `broken` is set and serves the first
        // page as usual. Clearing the flag later makes the retry succeed without a new route.
        f.server.route("GET", path, [path, second, broken](const FakeRequest &request) {
            std::vector<qy::ordered_json> all;
            for (int n = 0; n < (path == kCollectLivestreamsPath ? 130 : 15); ++n)
                all.push_back(path == kCollectLivestreamsPath
                                  ? collectLivestream(n)
                                  : (path == kCollectAlbumsPath ? collectAlbum(n) : collectEpisode(n)));
            if (*broken && request.queryParam("SkipCount") == second)
                return FakeResponse{200, kCollectBroken, "application/json", {}};
            return FakeResponse{200, collectListBody(all, request), "application/json", {}};
        });
        MyCollectPageState *state = f.openLoaded();
        if (tab != 0)
            QTest::mouseClick(state->tabButton(tab), Qt::LeftButton);
        PagedListView *list = state->list(tab);
        QTRY_VERIFY(state->controller(tab)->itemCount() > 0);
        scrollCollectToEnd(list);
        QTRY_COMPARE(list->shownState(), std::optional(PagedListView::StateView::nextPageError));
        // The error view stands after the last row, so the list is scrolled to its new end before
        // the view is clicked.
        scrollCollectToEnd(list);
        // Here the whole view is the button, unlike the first-page error, whose button is found
        // inside it.
        auto *retry = qobject_cast<QAbstractButton *>(list->shownStateView());
        QVERIFY(retry);
        QCOMPARE(retry->text(), text);
        QCOMPARE(collectAccessibleName(retry), label);
        *broken = false;
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(toString(state->controller(tab)->status()), toString(PagingStatus::completed));
        // The retry adds the missing page to the rows already loaded: 10 and 5 make 15, or 100 and
        // 30 make 130.
        QCOMPARE(state->controller(tab)->itemCount(), tab == 2 ? 130 : 15);
    }

    void tabsSwitchBySelectionAndReloadOnlyWithoutRows() {
        CollectFixture f(collectSeed(3, 3));
        FakeFault broken;
        broken.status = 200;
        broken.body = kCollectBroken;
        // The fault is used up by the first album request, so the second one gets the three seeded
        // albums.
        broken.times = 1;
        f.server.fault("GET", kCollectAlbumsPath, broken);
        MyCollectPageState *state = f.openLoaded();
        int notified = 0;
        connect(state->viewModel(), &MyCollectViewModel::changed, this, [&] { ++notified; });
        // Re-tapping the loaded tab on show: no request, no change.
        QTest::mouseClick(state->tabButton(0), Qt::LeftButton);
        QTest::qWait(150);
        QCOMPARE(notified, 0);
        QCOMPARE(f.pageRequests().size(), std::size_t(1));
        // A tab whose first page raised shows the error; tapping it again asks again.
        QTest::mouseClick(state->tabButton(1), Qt::LeftButton);
        // The change is announced during the click itself, before any answer, so no waiting is
        // needed.
        QCOMPARE(notified, 1);
        QTRY_COMPARE(state->list(1)->shownState(), std::optional(PagedListView::StateView::firstPageError));
        QVERIFY(!state->albumController()->hasRowList());
        QTest::mouseClick(state->tabButton(1), Qt::LeftButton);
        QTRY_COMPARE(state->albumController()->itemCount(), 3);
        QCOMPARE(f.skips(kCollectAlbumsPath), (QList<int>{0, 0}));
        // The second tap loaded the list again but did not change the selected index, so the model
        // stayed silent.
        QCOMPARE(notified, 1);
        // The strip: bold titles as buttons, the selected one flagged; the play-all row only on the episodes.
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(state->tabButton(i));
            QCOMPARE(node->role(), QAccessible::Button);
            QCOMPARE(node->text(QAccessible::Name), state->viewModel()->tabTitles[i]);
            QCOMPARE(bool(node->state().selected), i == 1);
        }
        QVERIFY(!state->playAllButton()->isVisible());
        // Ctrl+Tab moves on to the next tab, round to the first.
        QTest::keyClick(state->list(1), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(state->viewModel()->checkedTabIndex, 2);
        QTest::keyClick(state->list(2), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(state->viewModel()->checkedTabIndex, 0);
        QVERIFY(state->playAllButton()->isVisible());
        QCOMPARE(collectAccessibleName(state->playAllButton()), QStringLiteral("播放全部"));
        QCOMPARE(QAccessible::queryAccessibleInterface(state->playAllButton())->role(), QAccessible::Button);
        // The value model notifies only on a change.
        const int before = notified;
        state->viewModel()->changeCheckedTabIndexValue(0);
        QCOMPARE(notified, before);
    }

    // ---- rows ----

    void episodeRowsCarryTheirOptionsAndFollowThePlayer() {
        CollectFixture f(collectSeed(4, 0));
        MyCollectPageState *state = f.openLoaded();
        QTRY_COMPARE(state->episodeController()->itemCount(), 4);
        for (int i = 0; i < 4; ++i) {
            EpisodeItemWidget *row = collectEpisodeRow(state, i);
            QVERIFY(row);
            const EpisodeItemData &data = row->data();
            QCOMPARE(toString(data.style), toString(EpisodeItemStyle::list));
            QVERIFY(data.showMoreMenu);
            QVERIFY(!data.showTimelineDate);
            // Only the last of the four rows is marked as last, and it is also the only one
            // without a divider under it.
            QCOMPARE(data.isLast, i == 3);
            QCOMPARE(data.showDivider, i != 3);
            QVERIFY(data.showPodcastIcon && data.showPodcastName);
            QVERIFY(data.showDeleteOption);
            QVERIFY(!data.deleteLabel);
            // The option is called 取消收藏 in the menu, while the row's own action is called 删除; both
            // lead to the same question.
            QCOMPARE(row->menuButton()->entryLabels(), (QStringList{"分享", "取消收藏"}));
            QCOMPARE(data.rowAction->label, QStringLiteral("删除"));
            QVERIFY(!data.isPlaying);
        }
        // Taken before the player changes, to show that marking rows follows the engine's item
        // alone and sends no request.
        const qsizetype asked = f.pageRequests().size();
        f.engine->setMediaItem(episodeItem(QStringLiteral("e1")));
        QTRY_VERIFY(collectEpisodeRow(state, 1)->data().isPlaying);
        QVERIFY(!collectEpisodeRow(state, 2)->data().isPlaying);
        QCOMPARE(state->playingEpisodeId(), std::optional<QString>(QStringLiteral("e1")));
        // Moving straight from one episode to another checks both sides: the new row is marked and
        // the old one loses its mark.
        f.engine->setMediaItem(episodeItem(QStringLiteral("e2")));
        QTRY_VERIFY(collectEpisodeRow(state, 2)->data().isPlaying);
        QVERIFY(!collectEpisodeRow(state, 1)->data().isPlaying);
        f.engine->setMediaItem(std::nullopt);
        QTRY_VERIFY(!collectEpisodeRow(state, 2)->data().isPlaying);
        QCOMPARE(f.pageRequests().size(), std::size_t(asked));
    }

    // An episode without an id is never marked as the one playing, also while nothing plays.
    void aRowWithoutIdIsNeverPlaying() {
        CollectFixture f(collectSeed(0, 0));
        // A single row with a name and a kind but no id.
        f.server.routeJson("GET", kCollectEpisodesPath,
                           qy::ordered_json{{"items", {{{"name", "无编号"}, {"episodeType", 1}}}}}.dump());
        MyCollectPageState *state = f.openLoaded();
        QTRY_COMPARE(state->episodeController()->itemCount(), 1);
        // Neither the row nor the player has an id here, and two absent ids may not count as
        // equal.
        QVERIFY(!collectEpisodeRow(state, 0)->data().isPlaying);
        MediaItem anonymous = episodeItem(QString());
        // Now something is playing, but without an episode id. The row must still stay unmarked.
        anonymous.extras.remove(QStringLiteral("playingEpisodeId"));
        f.engine->setMediaItem(anonymous);
        QTest::qWait(100);
        QVERIFY(!collectEpisodeRow(state, 0)->data().isPlaying);
    }

    void albumRowsCarryTheFavouritesMenuAndOpenTheAlbum() {
        CollectFixture f(collectSeed(1, 3));
        MyCollectPageState *state = f.openLoaded();
        QTest::mouseClick(state->tabButton(1), Qt::LeftButton);
        QTRY_COMPARE(state->albumController()->itemCount(), 3);
        for (int i = 0; i < 3; ++i) {
            AlbumItemWidget *row = collectAlbumRow(state, i);
            QVERIFY(row);
            QCOMPARE(toString(row->data().style), toString(AlbumItemStyle::list));
            // The row's built-in menu is off and the page supplies its own button, which is the
            // one that offers 取消收藏.
            QVERIFY(!row->data().showMoreMenu);
            QCOMPARE(row->data().isLast, i == 2);
            QVERIFY(!row->menuButton() || !row->menuButton()->isVisible());
            AlbumMoreMenuButton *menu = row->callerMenuButton();
            QVERIFY(menu && menu->isVisible());
            QVERIFY(menu->params().showUnfavoriteOption);
            QCOMPARE(menu->params().iconColor, std::optional<QColor>(QColor(0x99, 0x99, 0x99)));
            QCOMPARE(menu->entryLabels(), (QStringList{"分享", "取消收藏"}));
        }
        // The tap opens a route under "/collect", which is why the location is checked and not
        // just a deeper stack.
        collectAlbumRow(state, 1)->tap();
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/collect/recDetails"));
    }

    void livestreamRowsReadAndOpenTheirChannel_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("location"); // empty: the tap opens nothing
        QTest::newRow("name and description") << R"({"id":"l1","name":"名","description":"描述"})"
                                              << "直播,名,描述"
                                              << "/livestream/l1";
        // The slash in the id is sent as %2F, because a plain one would split the id into two path
        // segments. The missing description leaves the label ending in a comma.
        QTest::newRow("an id that needs encoding") << R"({"id":"a/b","name":"名"})"
                                                   << "直播,名,"
                                                   << "/livestream/a%2Fb";
        QTest::newRow("no id") << R"({"name":"名","description":"描述"})"
                               << "直播,名,描述"
                               << "";
    }
    void livestreamRowsReadAndOpenTheirChannel() {
        QFETCH(QString, json);
        QFETCH(QString, label);
        QFETCH(QString, location);
        CollectFixture f(collectSeed(1, 0));
        // The answer has no total, so the list must manage with the items alone.
        f.server.routeJson("GET", kCollectLivestreamsPath, "{\"items\":[" + json.toStdString() + "]}");
        MyCollectPageState *state = f.openLoaded();
        QTest::mouseClick(state->tabButton(2), Qt::LeftButton);
        QTRY_COMPARE(state->livestreamController()->itemCount(), 1);
        QTRY_VERIFY(state->list(2)->builtRow(0));
        auto *row = qobject_cast<FavoriteLivestreamRow *>(state->list(2)->builtRow(0));
        QVERIFY(row);
        QVERIFY(row->showsLiveMark());
        QCOMPARE(row->height(), 96);
        QCOMPARE(collectAccessibleName(row), label);
        const int depth = f.screens->stack().depth();
        QTest::mouseClick(row, Qt::LeftButton);
        if (location.isEmpty()) {
            // Nothing should happen, so there is no change to wait for; the pause gives a wrong
            // push time to show.
            QTest::qWait(200);
            QCOMPARE(f.screens->stack().depth(), depth);
        } else {
            QTRY_COMPARE(f.screens->stack().depth(), depth + 1);
            QCOMPARE(f.screens->stack().currentLocation(), location);
        }
    }

    // ---- playing ----

    void aTapPlaysOpensOrQueues_data() {
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<long long>>("sizes");
        QTest::addColumn<int>("tapped");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<int>("start");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<QString>("location");
        // Four sizes also serve the cases with three episodes, as the seed reads only as many as
        // it needs.
        const QList<long long> sized{1000, 1000, 1000, 1000};
        // A video is not queued: the player is told to stop and the video page opens.
        QTest::newRow("a video opens its page") << QList<int>{2, 1, 1} << sized << 0 << false << QStringList{"stop"}
                                                << QStringList{} << 0 << QStringList{} << "/play/video";
        // e0 is left out as a video and e1 as not playable, which a toast reports. The queue is
        // just e2, so the tapped row 2 starts at index 0.
        QTest::newRow("an audio after a video and one that cannot play")
            << QList<int>{2, 1, 1} << QList<long long>{1000, 0, 1000} << 2 << false << QStringList{"playNewQueue"}
            << QStringList{"e2"} << 0 << QStringList{"节目1当前资源不可播放"} << "/play/audio";
        // The start index counts positions in the queue, not in the list. The video e2 is dropped
        // from e0 to e3, so the tapped row 3 is at index 2. Kind 0 is queued like audio.
        QTest::newRow("an audio among audio and unknown kinds")
            << QList<int>{1, 0, 2, 1} << sized << 3 << false << QStringList{"playNewQueue"}
            << QStringList{"e0", "e1", "e3"} << 2 << QStringList{} << "/play/audio";
        // The tapped e1 is itself dropped, so it has no position in the queue and playback starts
        // at index 0 with e0.
        QTest::newRow("the tapped one cannot play: the queue starts at its first")
            << QList<int>{1, 1, 1} << QList<long long>{1000, 0, 1000} << 1 << false << QStringList{"playNewQueue"}
            << QStringList{"e0", "e2"} << 0 << QStringList{"节目1当前资源不可播放"} << "/play/audio";
        // When the engine's queue already holds the episode, that item is played and no new queue
        // is built.
        QTest::newRow("an audio already queued plays there")
            << QList<int>{2, 1, 1} << sized << 2 << true << QStringList{"playMediaItem"} << QStringList{} << 0
            << QStringList{} << "/play/audio";
    }
    void aTapPlaysOpensOrQueues() {
        QFETCH(QList<int>, types);
        QFETCH(QList<long long>, sizes);
        QFETCH(int, tapped);
        QFETCH(bool, queued);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, queue);
        QFETCH(int, start);
        QFETCH(QStringList, toasts);
        QFETCH(QString, location);
        CollectFixture f(collectSeed(int(types.size()), 0, std::vector<int>(types.begin(), types.end()),
                                     std::vector<long long>(sizes.begin(), sizes.end())));
        MyCollectPageState *state = f.openLoaded();
        QTRY_COMPARE(state->episodeController()->itemCount(), int(types.size()));
        if (queued)
            f.engine->setQueue({episodeItem(QStringLiteral("e%1").arg(tapped))});
        // Cleared after loading, so only the toasts caused by the tap are compared.
        f.toasts->texts.clear();
        const int depth = f.screens->stack().depth();
        collectEpisodeRow(state, tapped)->tap();
        QTRY_COMPARE(f.recording.calls, calls);
        QTRY_COMPARE(f.screens->location(), location);
        // One tap opens exactly one page, also when the queue is replaced and a toast is shown.
        QCOMPARE(f.screens->stack().depth(), depth + 1);
        QCOMPARE(f.toasts->texts, toasts);
        if (calls.first() == QLatin1String("playNewQueue")) {
            QCOMPARE(collectItemIds(f.recording.queues.first().items), queue);
            QCOMPARE(f.recording.queues.first().startIndex, qsizetype(start));
        }
        if (queued)
            QCOMPARE(collectItemIds(f.recording.playedItems), QStringList{QStringLiteral("e%1").arg(tapped)});
    }

    void playAllQueuesTheLoadedAudio_data() {
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<long long>>("sizes");
        QTest::addColumn<QStringList>("queue"); // empty: nothing starts and nothing opens
        QTest::addColumn<QStringList>("toasts");
        // Filtering is the same as for a tap, but play-all has no tapped row and so always starts
        // at index 0.
        QTest::newRow("video, audio that cannot play, audio")
            << QList<int>{2, 1, 1} << QList<long long>{1000, 0, 1000} << QStringList{"e2"}
            << QStringList{"节目1当前资源不可播放"};
        QTest::newRow("all audio") << QList<int>{1, 0, 1} << QList<long long>{} << QStringList{"e0", "e1", "e2"}
                                   << QStringList{};
        QTest::newRow("empty") << QList<int>{} << QList<long long>{} << QStringList{}
                               << QStringList{"没有可播放的音频节目"};
        // Kinds 2 and 3 both count as not audio, so nothing is left to play, and the message is
        // the same as for an empty list.
        QTest::newRow("videos only") << QList<int>{2, 3} << QList<long long>{} << QStringList{}
                                     << QStringList{"没有可播放的音频节目"};
    }
    void playAllQueuesTheLoadedAudio() {
        QFETCH(QList<int>, types);
        QFETCH(QList<long long>, sizes);
        QFETCH(QStringList, queue);
        QFETCH(QStringList, toasts);
        CollectFixture f(collectSeed(int(types.size()), 0, std::vector<int>(types.begin(), types.end()),
                                     std::vector<long long>(sizes.begin(), sizes.end())));
        MyCollectPageState *state = f.openLoaded();
        QTRY_VERIFY(state->episodeController()->hasRowList());
        f.toasts->texts.clear();
        const int depth = f.screens->stack().depth();
        QTest::mouseClick(state->playAllButton(), Qt::LeftButton);
        // Checked before the two outcomes part, since a toast may come both when playback starts
        // and when there is nothing to play.
        QTRY_COMPARE(f.toasts->texts, toasts);
        if (queue.isEmpty()) {
            // Time for a wrong start or push to happen before both are ruled out.
            QTest::qWait(200);
            QVERIFY(f.recording.calls.isEmpty());
            QCOMPARE(f.screens->stack().depth(), depth);
            return;
        }
        QTRY_COMPARE(f.recording.calls, QStringList{"playNewQueue"});
        QCOMPARE(collectItemIds(f.recording.queues.first().items), queue);
        QCOMPARE(f.recording.queues.first().startIndex, qsizetype(0));
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/play/audio"));
        QCOMPARE(f.screens->stack().depth(), depth + 1);
    }

    // ---- unfavourite ----

    void anEpisodeUnfavouriteAsksThenTogglesAndReports_data() {
        QTest::addColumn<QString>("answer"); // the dialog's: confirm, cancel or dismiss
        QTest::addColumn<QString>("toggle"); // the server's: seeded (toggles off), true, 500, "yes"
        QTest::addColumn<bool>("withId");
        QTest::addColumn<std::size_t>("requests");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("toasts");
        const QStringList all{"e0", "e1", "e2"};
        const QStringList failed{"取消收藏失败，请重试"};
        // "seeded" leaves the toggle to the fake backend. There e1 is a favourite, so one toggle
        // turns it off, the row goes and success is reported.
        QTest::newRow("confirmed, no longer a favourite")
            << "confirm"
            << "seeded" << true << std::size_t(1) << QStringList{"e0", "e2"} << QStringList{"取消收藏成功"};
        // The answer is the new state, not a sign of success: true means still a favourite, so the
        // row stays and the page reports a failure.
        QTest::newRow("confirmed, a favourite again") << "confirm"
                                                      << "true" << true << std::size_t(1) << all << failed;
        QTest::newRow("confirmed, the server fails") << "confirm"
                                                     << "500" << true << std::size_t(1) << all << failed;
        // Only a boolean is accepted. Text such as "yes" is treated as a failure although the
        // request itself succeeded.
        QTest::newRow("confirmed, an answer that is no boolean") << "confirm"
                                                                 << "yes" << true << std::size_t(1) << all << failed;
        QTest::newRow("cancelled") << "cancel"
                                   << "seeded" << true << std::size_t(0) << all << QStringList{};
        QTest::newRow("dismissed") << "dismiss"
                                   << "seeded" << true << std::size_t(0) << all << QStringList{};
        // The question is still asked and confirmed, but without an id no request is sent and a
        // toast of its own tells why.
        QTest::newRow("no id") << "confirm"
                               << "seeded" << false << std::size_t(0) << QStringList{"e0", "-", "e2"}
                               << QStringList{"无效的节目ID"};
    }
    void anEpisodeUnfavouriteAsksThenTogglesAndReports() {
        QFETCH(QString, answer);
        QFETCH(QString, toggle);
        QFETCH(bool, withId);
        QFETCH(std::size_t, requests);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, toasts);
        CollectFixture f(collectSeed(3, 0));
        if (!withId) {
            // The row without an id stands between two normal ones, so a wrong removal would show
            // in the order.
            qy::ordered_json anonymous = collectEpisode(1);
            anonymous.erase("id");
            f.server.routeJson("GET", kCollectEpisodesPath,
                               qy::ordered_json{{"items", {collectEpisode(0), anonymous, collectEpisode(2)}}}.dump());
        }
        if (toggle == QLatin1String("true"))
            f.server.routeJson("POST", kCollectEpisodeToggle, "true");
        else if (toggle == QLatin1String("500"))
            f.server.routeJson("POST", kCollectEpisodeToggle, R"({"error":{"message":"坏了"}})", 500);
        else if (toggle == QLatin1String("yes"))
            f.server.routeJson("POST", kCollectEpisodeToggle, R"("yes")");
        MyCollectPageState *state = f.openLoaded();
        QTRY_COMPARE(state->episodeController()->itemCount(), 3);
        f.toasts->texts.clear();
        collectEpisodeRow(state, 1)->menuButton()->choose(EpisodeMenuAction::delete_);
        f.answerDialog(answer);
        // With status 500 there is one toast more than the page's own, the one from the network
        // layer.
        QTRY_COMPARE(f.toasts->texts.size(), qsizetype(toasts.size() + (toggle == QLatin1String("500") ? 1 : 0)));
        // Lets late requests, removals or the loader's closing finish before the final checks.
        QTest::qWait(200);
        QCOMPARE(f.toggles(kCollectEpisodeToggle), requests);
        QCOMPARE(collectEpisodeIds(state), rows);
        // The network layer tells of the failed request first; the page then tells its own outcome.
        QCOMPARE(f.toasts->texts.mid(f.toasts->texts.size() - toasts.size()), toasts);
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    void anAlbumUnfavouriteAsksThenTogglesAndReports_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("toggle");
        QTest::addColumn<std::size_t>("requests");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("toast");
        const QStringList all{"a0", "a1", "a2"};
        // e-rows and albums follow the same rule here: only an answer that turns the favourite off
        // removes the row. The failure text of the albums is the shorter one.
        QTest::newRow("no longer a favourite")
            << "confirm"
            << "seeded" << std::size_t(1) << QStringList{"a0", "a2"} << "取消收藏成功";
        QTest::newRow("a favourite again") << "confirm"
                                           << "true" << std::size_t(1) << all << "取消收藏失败";
        QTest::newRow("the server fails") << "confirm"
                                          << "500" << std::size_t(1) << all << "取消收藏失败";
        QTest::newRow("cancelled") << "cancel"
                                   << "seeded" << std::size_t(0) << all << "";
        QTest::newRow("dismissed") << "dismiss"
                                   << "seeded" << std::size_t(0) << all << "";
    }
    void anAlbumUnfavouriteAsksThenTogglesAndReports() {
        QFETCH(QString, answer);
        QFETCH(QString, toggle);
        QFETCH(std::size_t, requests);
        QFETCH(QStringList, rows);
        QFETCH(QString, toast);
        CollectFixture f(collectSeed(1, 3));
        if (toggle == QLatin1String("true"))
            f.server.routeJson("POST", kCollectAlbumToggle, "true");
        else if (toggle == QLatin1String("500"))
            f.server.routeJson("POST", kCollectAlbumToggle, R"({"error":{"message":"坏了"}})", 500);
        MyCollectPageState *state = f.openLoaded();
        QTest::mouseClick(state->tabButton(1), Qt::LeftButton);
        QTRY_COMPARE(state->albumController()->itemCount(), 3);
        // Counts the model's change signals from here on, after the tab switch has already sent
        // its own.
        int notified = 0;
        connect(state->viewModel(), &MyCollectViewModel::changed, this, [&] { ++notified; });
        f.toasts->texts.clear();
        collectAlbumRow(state, 1)->callerMenuButton()->choose(AlbumMenuAction::unfavorite);
        // The menu's choice alone leaves the album in place: the dialog asks first.
        QCOMPARE(collectAlbumIds(state), (QStringList{"a0", "a1", "a2"}));
        // Waits both for the dialog to show and for it to close, so what follows is the result of
        // the answer.
        f.answerDialog(answer);
        if (!toast.isEmpty())
            QTRY_VERIFY(f.toasts->texts.contains(toast));
        QTest::qWait(200);
        QCOMPARE(f.toggles(kCollectAlbumToggle), requests);
        QCOMPARE(collectAlbumIds(state), rows);
        // The page's own message is the last one, since a failed request is reported by the
        // network layer before it. With no toast at all, the empty string matches the cancelled
        // and dismissed rows.
        QCOMPARE(f.toasts->texts.isEmpty() ? QString() : f.toasts->texts.last(), toast);
        // The model announces a change only when an album has really been taken out; a failure or
        // a cancelled question leaves it silent.
        QCOMPARE(notified, toast == QStringLiteral("取消收藏成功") ? 1 : 0);
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // The loading box shows "正在取消收藏..." while the toggle runs.
    void theLoaderShowsWhileTheToggleRuns() {
        CollectFixture f(collectSeed(2, 0));
        auto gate = RequestGate::make();
        // The handler blocks at the gate, which keeps the toggle running for as long as the test
        // looks at the loader. Its answer "false" means no longer a favourite.
        f.server.route("POST", kCollectEpisodeToggle, [gate](const FakeRequest &) {
            gate->pass();
            return FakeResponse{200, "false", "application/json", {}};
        });
        MyCollectPageState *state = f.openLoaded();
        QTRY_COMPARE(state->episodeController()->itemCount(), 2);
        collectEpisodeRow(state, 0)->menuButton()->choose(EpisodeMenuAction::delete_);
        f.answerDialog(QStringLiteral("confirm"));
        // Once the request waits at the server, the loader must already be up: it is shown before
        // the answer and not because of it.
        QTRY_VERIFY(gate->isWaiting());
        QVERIFY(GlobalLoader::instance().isVisible());
        QTRY_VERIFY(GlobalLoader::instance().box());
        QVERIFY(collectViewTexts(GlobalLoader::instance().box()).contains(QStringLiteral("正在取消收藏...")));
        // Releasing the answer has two effects that are awaited in turn: the loader goes, and e0
        // leaves the list.
        gate->open();
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
        QTRY_COMPARE(collectEpisodeIds(state), QStringList{"e1"});
    }

    // The desktop forms of the swipe action all open the same question.
    void theRowActionAndTheDeleteKeyOpenTheQuestion_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("right click, then 删除") << "right click";
        QTest::newRow("held press, then 删除") << "hold";
        QTest::newRow("Delete on the focused row") << "delete";
        QTest::newRow("assistive technology's 删除") << "assistive";
    }
    void theRowActionAndTheDeleteKeyOpenTheQuestion() {
        QFETCH(QString, way);
        CollectFixture f(collectSeed(3, 0));
        MyCollectPageState *state = f.openLoaded();
        QTRY_COMPARE(state->episodeController()->itemCount(), 3);
        EpisodeItemWidget *row = collectEpisodeRow(state, 1);
        // A point inside the row at half its height, used for the mouse ways alike.
        const QPoint inside(40, row->height() / 2);
        if (way == QLatin1String("right click")) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, inside, row->mapToGlobal(inside));
            QApplication::sendEvent(row, &event);
        } else if (way == QLatin1String("hold")) {
            QTest::mousePress(row, Qt::LeftButton, {}, inside);
            // The press has to outlast the row's hold time; the extra 200 ms absorb timer delays.
            QTest::qWait(EpisodeItemWidget::kRowActionHoldMs + 200);
            QTest::mouseRelease(row, Qt::LeftButton, {}, inside);
        } else if (way == QLatin1String("delete")) {
            // The key is handled by the row that has the focus, so the focus is set first.
            row->setFocus();
            QTest::keyClick(row, Qt::Key_Delete);
        } else {
            // The action is looked up by its visible name, 删除, the same label the row menu uses.
            QAccessible::queryAccessibleInterface(row)->actionInterface()->doAction(QStringLiteral("删除"));
        }
        // A right click and a held press first open a small menu, and the question comes only
        // after its entry is chosen. The Delete key and the assistive action go straight to the
        // question.
        if (way == QLatin1String("right click") || way == QLatin1String("hold")) {
            QTRY_VERIFY(row->rowActionMenu() && row->rowActionMenu()->isVisible());
            QCOMPARE(row->rowActionMenu()->actions().first()->text(), QStringLiteral("删除"));
            QVERIFY(!f.dialog());
            row->rowActionMenu()->actions().first()->trigger();
        }
        QTRY_VERIFY(f.dialog());
        QCOMPARE(f.dialog()->question()->text(), QStringLiteral("确认取消收藏吗？"));
        f.answerDialog(QStringLiteral("confirm"));
        QTRY_COMPARE(collectEpisodeIds(state), (QStringList{"e0", "e2"}));
        QCOMPARE(f.toggles(kCollectEpisodeToggle), std::size_t(1));
        // The count above accepts any episode id; this one shows that the toggle went to the row
        // that was acted on.
        QCOMPARE(f.asked("POST", "/api/podcast-management/episode/e1/fav-unfav").size(), std::size_t(1));
    }

    void theQuestionIsFourFifthsOfTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(420, 800);
    }
    void theQuestionIsFourFifthsOfTheWindow() {
        QFETCH(QSize, size);
        CollectFixture f(collectSeed(1, 0));
        MyCollectPageState *state = f.openLoaded(size);
        // Started without being awaited, because the test itself has to answer the dialog while
        // the call is still in progress.
        startDetached(state->showCancelCollectionDialog(state->episodeController()->items().first()));
        QTRY_VERIFY(f.dialog());
        CancelCollectionDialog *dialog = f.dialog();
        // Whole-number arithmetic: a stack 1280 wide gives 1024, and one 420 wide gives 336. There
        // is no upper limit for wide windows.
        QTRY_COMPARE(dialog->width(), f.screens->stack().width() * 4 / 5);
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("取消"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("确认"));
        QCOMPARE(dialog->accessibleName(), QStringLiteral("确认取消收藏吗？"));
        f.answerDialog(QStringLiteral("cancel"));
    }

    // ---- synchronisation ----

    void episodeListsFollowFavouriteChanges_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");
        // Steps: "eN false|true" announced elsewhere; "own eN" the page's own dialog.
        QTest::newRow("unfavourited elsewhere: gone") << QStringList{"e3 false"} << QStringList{"e0", "e1", "e2", "e4"};
        // The list remembers where e3 stood when it was removed and puts it back at index 3, not
        // at the end.
        QTest::newRow("favourited again: back at 3")
            << QStringList{"e3 false", "e3 true"} << QStringList{"e0", "e1", "e2", "e3", "e4"};
        // e3 leaves index 3, then the dialog removes e0 and e1, so only e2 and e4 remain. Index 3
        // is now past the end, and e3 is added last.
        QTest::newRow("favourited again after the list shrank: at the end")
            << QStringList{"e3 false", "own e0", "own e1", "e3 true"} << QStringList{"e2", "e4", "e3"};
        // A removal through the page's own dialog is not remembered for a return, so a later
        // announcement has nothing to put back.
        QTest::newRow("removed by the page's dialog, favourited elsewhere: stays out")
            << QStringList{"own e2", "e2 true"} << QStringList{"e0", "e1", "e3", "e4"};
    }
    void episodeListsFollowFavouriteChanges() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        CollectFixture f(collectSeed(5, 0));
        MyCollectPageState *state = f.openLoaded();
        QTRY_COMPARE(state->episodeController()->itemCount(), 5);
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words[0] == QLatin1String("own")) {
                // Looked up at each step, since earlier removals move the remaining rows.
                const int index = int(collectEpisodeIds(state).indexOf(words[1]));
                const qsizetype before = state->episodeController()->itemCount();
                collectEpisodeRow(state, index)->menuButton()->choose(EpisodeMenuAction::delete_);
                f.answerDialog(QStringLiteral("confirm"));
                // The removal follows a request, so the next step waits until the list is one row
                // shorter.
                QTRY_COMPARE(state->episodeController()->itemCount(), before - 1);
            } else {
                EventBus::instance().emit_(EpisodeFavoriteChangedEvent{words[0], words[1] == QLatin1String("true")});
            }
            QTest::qWait(100);
        }
        QTRY_COMPARE(collectEpisodeIds(state), rows);
        // The rows on show follow: each built row shows its loaded episode.
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(collectEpisodeRow(state, i)->values().episodeId, rows[i]);
    }

    // An album announced as no longer a favourite before its page arrives is left out of it, remembered where it
    // would have stood, and put there when announced as a favourite again.
    void anArrivingPageLeavesOutAnAlbumAnnouncedFalse() {
        CollectFixture f(collectSeed(1, 5));
        MyCollectPageState *state = f.openLoaded();
        // Sent while the album tab has never been shown, so there is no list yet to remove the
        // album from; the page has to keep the announcement for later.
        EventBus::instance().emit_(AlbumFavoriteChangedEvent{QStringLiteral("a2"), false});
        QTest::qWait(100);
        // The announcement alone does not make the page load the albums.
        QVERIFY(!state->albumController()->hasRowList());
        QTest::mouseClick(state->tabButton(1), Qt::LeftButton);
        QTRY_COMPARE(collectAlbumIds(state), (QStringList{"a0", "a1", "a3", "a4"}));
        // The position is that in the page as it arrived, where a2 was the third of five, and not
        // in the four rows left.
        QCOMPARE(state->albumChanges().removedEntry(QStringLiteral("a2"))->position, 2);
        EventBus::instance().emit_(AlbumFavoriteChangedEvent{QStringLiteral("a2"), true});
        QTRY_COMPARE(collectAlbumIds(state), (QStringList{"a0", "a1", "a2", "a3", "a4"}));
    }

    void aReloadKeepsAnnouncedStates_data() {
        QTest::addColumn<QString>("during");   // what is announced while the reload runs
        QTest::addColumn<bool>("serverHolds"); // whether the server lists a2 again
        QTest::addColumn<QStringList>("rows");
        // The server's list may lag behind an announcement, so what was announced wins and a2 is
        // left out of the new page.
        QTest::newRow("announced false, the server still lists it: stays out")
            << "" << true << QStringList{"a0", "a1", "a3", "a4"};
        // The new page does not contain a2, so the album comes back from what was remembered at
        // its removal, at its old index 2.
        QTest::newRow("favourite again during the reload: back after the next page")
            << "true" << false << QStringList{"a0", "a1", "a2", "a3", "a4"};
        // The page brings a2 and the announcement would restore it as well; only one of the two
        // may end up in the list.
        QTest::newRow("favourite again during the reload, and the page holds it: once")
            << "true" << true << QStringList{"a0", "a1", "a2", "a3", "a4"};
    }
    void aReloadKeepsAnnouncedStates() {
        QFETCH(QString, during);
        QFETCH(bool, serverHolds);
        QFETCH(QStringList, rows);
        CollectFixture f(collectSeed(1, 5));
        // The gate lets the first load through and is closed only for the reload.
        auto gate = std::make_shared<RequestGate>();
        auto holds = std::make_shared<std::atomic<bool>>(true);
        f.server.route("GET", kCollectAlbumsPath, [gate, holds](const FakeRequest &request) {
            gate->pass();
            std::vector<qy::ordered_json> all;
            for (int n = 0; n < 5; ++n)
                if (n != 2 || *holds)
                    all.push_back(collectAlbum(n));
            return FakeResponse{200, collectListBody(all, request), "application/json", {}};
        });
        MyCollectPageState *state = f.openLoaded();
        QTest::mouseClick(state->tabButton(1), Qt::LeftButton);
        QTRY_COMPARE(state->albumController()->itemCount(), 5);
        EventBus::instance().emit_(AlbumFavoriteChangedEvent{QStringLiteral("a2"), false});
        QTRY_COMPARE(collectAlbumIds(state), (QStringList{"a0", "a1", "a3", "a4"}));
        *holds = serverHolds;
        // Closed after the server's list has been changed and before the reload starts, so the
        // reload is certain to be held and to see the new list.
        gate->close();
        state->pull(1)->refresh();
        QTRY_VERIFY(gate->isWaiting());
        // A reload drops the old rows at once, so while it runs there is no list to edit.
        QVERIFY(!state->albumController()->hasRowList());
        if (!during.isEmpty()) {
            EventBus::instance().emit_(
                AlbumFavoriteChangedEvent{QStringLiteral("a2"), during == QLatin1String("true")});
            QTest::qWait(100);
            // An album announced during the reload must not create a list of its own; it has to
            // wait for the page.
            QVERIFY(!state->albumController()->hasRowList());
        }
        gate->open();
        QTRY_VERIFY(state->albumController()->hasRowList());
        QTest::qWait(100);
        QCOMPARE(collectAlbumIds(state), rows);
        // The load and the reload. The announcements themselves caused no request.
        QCOMPARE(f.skips(kCollectAlbumsPath), (QList<int>{0, 0}));
    }

    void duplicatesAreDroppedAndRowsWithoutIdKept() {
        CollectFixture f(collectSeed(0, 0));
        f.server.route("GET", kCollectEpisodesPath, [](const FakeRequest &request) {
            qy::ordered_json anonymous = collectEpisode(99);
            anonymous.erase("id");
            qy::ordered_json items = qy::ordered_json::array();
            if (request.queryParam("SkipCount") == "0") {
                for (int n = 0; n < 9; ++n)
                    items.push_back(collectEpisode(n));
                // Nine episodes and one without an id make ten, a full page, so the list goes on
                // to ask for a second.
                items.push_back(anonymous);
            } else {
                // Covers three cases at once: e3 is already in the first page, the row without an
                // id appears again, and e10 comes twice within the same page.
                items = {collectEpisode(3), anonymous, collectEpisode(10), collectEpisode(10)};
            }
            return FakeResponse{200, qy::ordered_json{{"items", items}}.dump(), "application/json", {}};
        });
        MyCollectPageState *state = f.openLoaded();
        QTRY_COMPARE(toString(state->episodeController()->status()), toString(PagingStatus::completed));
        // e3 and the second e10 are dropped. Both rows without an id stay, since without one they
        // cannot be recognised as the same.
        QCOMPARE(collectEpisodeIds(state),
                 (QStringList{"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "-", "-", "e10"}));
    }

    void aPageAllLeftOutStillAsksForTheNext() {
        CollectFixture f(collectSeed(13, 0));
        // The gate starts shut, so the very first page can be held back while the events are sent.
        auto gate = std::make_shared<RequestGate>(RequestGate::Start::shut);
        f.server.route("GET", kCollectEpisodesPath, [gate](const FakeRequest &request) {
            gate->pass();
            std::vector<qy::ordered_json> all;
            for (int n = 0; n < 13; ++n)
                all.push_back(collectEpisode(n));
            return FakeResponse{200, collectListBody(all, request), "application/json", {}};
        });
        MyCollectPageState *state = f.open();
        QTRY_VERIFY(gate->isWaiting());
        // Page 0 is on its way; all of its ten are announced as no longer favourites meanwhile.
        for (int n = 0; n < 10; ++n)
            EventBus::instance().emit_(EpisodeFavoriteChangedEvent{QStringLiteral("e%1").arg(n), false});
        // The announcements must be taken in before the page is released, or its rows would appear
        // first and be removed afterwards.
        QTest::qWait(100);
        gate->open();
        QTRY_COMPARE(toString(state->episodeController()->status()), toString(PagingStatus::completed));
        // The next skip counts what the server sent, not what was kept: ten rows came and none was
        // shown, yet paging goes on at 10 and does not end or start over.
        QCOMPARE(f.skips(kCollectEpisodesPath), (QList<int>{0, 10}));
        QCOMPARE(collectEpisodeIds(state), (QStringList{"e10", "e11", "e12"}));
        // All ten left out of the page are remembered, so they could be put back if announced as
        // favourites again.
        QCOMPARE(state->episodeChanges().removed().size(), qsizetype(10));
    }

    void aLivestreamChangeReloadsOnlyAListThatHasRows_data() {
        QTest::addColumn<int>("livestreams"); // -1: the tab was never shown
        QTest::addColumn<QList<int>>("skips");
        // A list that was never loaded stays that way; it will be fresh when its tab is first
        // shown.
        QTest::newRow("never shown: nothing") << -1 << QList<int>{};
        // What counts is that the list has been loaded, not that it holds rows: an empty one may
        // have gained its first favourite.
        QTest::newRow("an empty list: page 0 again") << 0 << QList<int>{0, 0};
        QTest::newRow("rows: page 0 again") << 2 << QList<int>{0, 0};
    }
    void aLivestreamChangeReloadsOnlyAListThatHasRows() {
        QFETCH(int, livestreams);
        QFETCH(QList<int>, skips);
        CollectFixture f(collectSeed(2, 0));
        *f.livestreamCount = qMax(livestreams, 0);
        MyCollectPageState *state = f.openLoaded();
        if (livestreams >= 0) {
            QTest::mouseClick(state->tabButton(2), Qt::LeftButton);
            QTRY_VERIFY(state->livestreamController()->hasRowList());
            // Back on the episodes, so the reload has to happen although the livestream tab is not
            // on show.
            QTest::mouseClick(state->tabButton(0), Qt::LeftButton);
        }
        // The event is sent without a channel or a state, so there is no single row to change and
        // the list is asked for again from 0.
        EventBus::instance().emit_(LivestreamFavoriteChangedEvent{});
        QTest::qWait(300);
        QCOMPARE(f.skips(kCollectLivestreamsPath), skips);
    }

    void eventsAfterTheCloseChangeNothing() {
        CollectFixture f(collectSeed(3, 2));
        MyCollectPageState *state = f.openLoaded();
        // The livestreams are loaded on purpose: a page still listening would reload them on the
        // event and show up in the log.
        QTest::mouseClick(state->tabButton(2), Qt::LeftButton);
        QTRY_VERIFY(state->livestreamController()->hasRowList());
        // The state may be deleted with the page, and a `QPointer` then becomes null. The last
        // check runs only if it is still alive.
        QPointer<MyCollectPageState> kept(state);
        const QList<AudioBean> loaded = state->episodeController()->items();
        f.screens->router->pop();
        // The page has to be left before the log is cleared, so that the log shows only what the
        // events cause.
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/"));
        f.server.clearLog();
        EventBus::instance().emit_(EpisodeFavoriteChangedEvent{QStringLiteral("e1"), false});
        EventBus::instance().emit_(LivestreamFavoriteChangedEvent{});
        QTest::qWait(300);
        QVERIFY(f.pageRequests().empty());
        if (kept)
            QCOMPARE(kept->episodeController()->items(), loaded);
    }

    // A loading box left over from the page that opened this one goes once the page shows.
    void aLeftOverLoaderIsHidden() {
        CollectFixture f(collectSeed(1, 0));
        // The screens are built by hand, because `open` would push the page before the loader
        // could be shown.
        f.screens.emplace(QSize(1280, 800));
        // Shown over the start screen, as if the page before had left it there.
        GlobalLoader::instance().show(f.screens->router->navigator(), QStringLiteral("Loading..."), 30);
        QVERIFY(GlobalLoader::instance().isVisible());
        f.pushes.push_back(f.screens->router->push(QStringLiteral("/mine/collect")));
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
    }
};

QY_TEST_MAIN(TestMyCollectPage)
#include "tst_my_collect_page.moc"
