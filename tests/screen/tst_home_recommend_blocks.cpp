// The blocks of the recommend tab on real widgets offscreen, against the fake backend, with the real playback
// engine over the scriptable player: shortcuts, today's card, category blocks, the recommended tags with their
// episodes and the interest tag sheet's answer, the channel tab's content, the channel rows and the livestreams.
// Every page the blocks open is a stand-in that records the route state it was built from.
#include "engine_fixture.h"
#include "home_shell_settled.h"

#include "cw/banner_widget.h"
#include "dialog/recommend_tags_dialog.h"
#include "generated/localization_scope.h"
#include "repository/channel_repository.h"
#include "repository/home_repository.h"
#include "repository/livestream_repository.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/channel/channel_page_content.h"
#include "screen/home/home_banner_box.h"
#include "screen/home/home_recommend_page.h"
#include "screen/home/home_recommend_parts.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/media_seconds.h"
#include "vm/dialog/recommend_tags_view_model.h"
#include "vm/home/home_recommend_view_model.h"
#include "widget/album_item_widget.h"
#include "widget/channel_state_views.h"
#include "widget/channel_tab_bar.h"
#include "widget/episode_item_widget.h"
#include "widget/gradient_tag_chips.h"
#include "widget/responsive_album_grid.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

using Json = qy::ordered_json;
using namespace std::chrono_literals;

namespace {
// A std::string copy of the prefix, because the fake backend's routes, its logged request paths
// and the counts are std::string here; the endpoint names are appended to it.
const std::string kBlocksHome = HomeRepository::homePrefix.toStdString();

// The prefix keeps the ids of two categories apart: "c1" with 2 gives c1-a0 and c1-a1, "c2" gives
// c2-a0 and c2-a1. A count of 0 gives an empty array, not null.
Json blocksAlbums(const std::string &prefix, int count) {
    Json albums = Json::array();
    for (int i = 0; i < count; ++i)
        albums.push_back({{"id", prefix + "-a" + std::to_string(i)}, {"name", "专辑" + std::to_string(i)}});
    return albums;
}

// The category's id is also the prefix of its albums' ids, so a tile can be traced back to the
// block it was served for.
Json blocksCategory(const std::string &id, const std::string &name, int albums) {
    return {{"category", {{"id", id}, {"name", name}}}, {"albums", blocksAlbums(id, albums)}};
}

// An episode of a tag: audio unless another kind is given.
Json blocksEpisode(const std::string &id, int kind = 1) {
    // The duration of 60 and the empty podcast logo are defaults; tests that need another value
    // overwrite the field in the returned record. Kind 2 serves as the video row in the row tap
    // test.
    return {{"id", id},
            {"name", "单集 " + id},
            {"episodeType", kind},
            {"duration", 60},
            {"size", 4096},
            {"url", "audio/" + id + ".mp3"},
            {"fullUrl", "http://127.0.0.1:9/audio/" + id + ".mp3"},
            {"podcastId", "p1"},
            {"podcast", {{"id", "p1"}, {"name", "晨光电台"}, {"logoFullUrl", ""}}}};
}

// The ids count from the given start, so a tag has the same id whichever page it arrives in: from
// 10 with a count of 3 gives t10, t11 and t12. A count of 0 gives an empty array.
Json blocksTags(int from, int count) {
    Json tags = Json::array();
    for (int i = from; i < from + count; ++i)
        tags.push_back({{"id", "t" + std::to_string(i)}, {"name", "标签" + std::to_string(i)}});
    return tags;
}

// Without a subtitle the key is left out of the record altogether instead of being sent as null,
// which is how the card without a subtitle is tested.
Json blocksChannelItem(int type, const std::string &id, const std::string &title,
                       std::optional<std::string> subtitle = std::nullopt) {
    Json item{{"itemType", type}, {"itemId", id}, {"title", title}};
    if (subtitle)
        item["subtitle"] = *subtitle;
    return item;
}

// The total written here is the size of this one answer, not of the whole list behind it. With 23
// tags in pages of 10 the three answers say 10, 10 and 3.
std::string itemsOf(const Json &items) {
    return Json{{"items", items}, {"totalCount", items.size()}}.dump();
}

// The tags' answer: total tags, paged by SkipCount and MaxResultCount.
void serveBlocksTags(FakeBackend &server, int total) {
    // The page is cut to what is left and held at 0 past the end: of 23 tags, skip 20 with max 10
    // gives 3, and skip 30 gives min(10, -7), raised to 0. std::stoi throws on a missing or
    // non-numeric parameter, so a request must carry both.
    server.route("GET", kBlocksHome + "get-hot-tags", [total](const FakeRequest &request) {
        const int skip = std::stoi(request.queryParam("SkipCount"));
        const int max = std::stoi(request.queryParam("MaxResultCount"));
        return FakeResponse{
            200, itemsOf(blocksTags(skip, std::max(0, std::min(max, total - skip)))), "application/json", {}};
    });
}

// Each tag's episodes: "<tag>-e0" ... ; a tag named in slow answers after 700 ms.
void serveBlocksTagEpisodes(FakeBackend &server, int count, std::string slow = {}) {
    // The handler runs long after this function has returned, so count and slow are captured by
    // value. With an empty slow no tag is delayed.
    server.route("GET", kBlocksHome + "get-home-tag-episodes", [count, slow](const FakeRequest &request) {
        const std::string tag = request.queryParam("TagId");
        if (!slow.empty() && tag == slow)
            std::this_thread::sleep_for(700ms);
        Json episodes = Json::array();
        // The tag's id is part of each episode id, so the rows on screen tell whose answer they
        // were built from, which the tests with several tags rely on.
        for (int i = 0; i < count; ++i)
            episodes.push_back(blocksEpisode(tag + "-e" + std::to_string(i)));
        return FakeResponse{200, itemsOf(episodes), "application/json", {}};
    });
}

// One whole screen per test: backend, engine, model, router and window. The members are destroyed
// in reverse order, so the window with its widgets goes before the model. Keep model declared
// above window, because the page is given a plain pointer to it.
struct BlocksScreen : EngineFixture {
    HomeRecommendViewModel model;
    QWidget window;
    std::unique_ptr<Router> router;
    // Set by the home route's builder, so it is null until the router has built the page, and null
    // again once the page is deleted. The first wait in the constructor checks it for that reason.
    QPointer<HomeRecommendPage> page;
    QList<RouteState> opened;
    // The tab numbers the page asked the shell to switch to. There is no shell here, so the
    // request ends in this list.
    QList<int> switched;

    // The test's own answers are installed after the shell's and before the page exists, so they
    // are in place for the first load. The constructor returns with that load finished; a test
    // that wants to watch a load must start another one.
    explicit BlocksScreen(const std::function<void(FakeBackend &)> &serve = {}, QSize size = QSize(1280, 800)) {
        serveHomeShellStart(server);
        if (serve)
            serve(server);
        LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
        QList<RouteDef> routes = AppRouter::routes();
        // Works on a copy of the app's real routes. The path patterns stay, so path parameters are
        // parsed as in the app, but redirects are cleared so that a location opens as it was asked
        // for instead of leading elsewhere.
        for (RouteDef &route : routes) {
            route.keyedByPath = false;
            route.keyedByLocation = false;
            route.redirect = {};
            if (route.path == QLatin1String("/")) {
                // The home route is the one that gets its real widget. The page takes the
                // fixture's model instead of making its own, so tests can read and drive the state
                // behind what is shown.
                route.builder = [this](const RouteState &) -> QWidget * {
                    page = new HomeRecommendPage(&model, [this](int tab) { switched << tab; });
                    return page.data();
                };
                continue;
            }
            const QString name = route.path;
            // The path is captured by value, since route is a reference that is gone after the
            // loop. The state is stored before the widget is made and carries the extra and the
            // path parameters that the tests compare.
            route.builder = [this, name](const RouteState &state) -> QWidget * {
                opened << state;
                auto *standIn = new QWidget;
                standIn->setObjectName(QStringLiteral("standIn:") + name);
                return standIn;
            };
        }
        router = std::make_unique<Router>(
            &TavroApp::navigatorKey(), routes, [](const RouteState &) -> QWidget * { return new QWidget; },
            QStringLiteral("/"));
        auto *column = new QVBoxLayout(&window);
        // Without margins the page is as wide as the window, which lets the layout tests reason
        // from the window's size to the viewport's.
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(router->createNavigator(&window));
        window.resize(size);
        window.show();
        // A failed QVERIFY would merely return from the constructor and let the test go on with a
        // half-built screen. qFatal ends the run instead.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
        // Widgets reach the player through this shared object, not through the model. A test can
        // therefore take the engine away later by setting it to null, while the fixture still
        // holds the engine for inspection.
        AppUtils::instance().playerService = engine;
        // Both conditions are needed: the flags in settled() speak for the model alone, while
        // firstLoadDrawn() speaks for the page. The page pointer is tested first because the
        // builder may not have run yet.
        if (!QTest::qWaitFor([this] { return page && page->firstLoadDrawn() && settled(); }, 10000))
            qFatal("the first load did not end");
    }
    // The body runs before the members and the base are destroyed, so the router goes while the
    // window and the model still live. The shared player reference is cleared here so that the
    // next test does not find this test's engine.
    ~BlocksScreen() {
        router.reset();
        AppUtils::instance().playerService = nullptr;
        AppClock::instance().reset();
    }

    // True when none of the model's loads is under way. It says nothing about success: a load that
    // failed may also have lowered its flag, so the failure tests look at hasError or
    // channelPageFailed as well.
    bool settled() const {
        return !model.initialLoading && !model.isLoadingTopTabs && !model.isLoadingLivestreams &&
               !model.isLoadingChannelHome && !model.isLoadingTagEpisodes && !model.isLoadingTabData;
    }
    QString location() const { return router->currentLocation(); }
    std::size_t countOf(const std::string &path) const { return server.count("GET", path); }
    // The tags asked for since the log was last cleared, in log order and with repeats kept. A
    // second request for the same tag therefore shows up as a second entry, which the tests use to
    // prove that none was sent.
    QStringList tagEpisodeAsks() const {
        QStringList tags;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == kBlocksHome + "get-home-tag-episodes")
                tags << QString::fromStdString(request.queryParam("TagId"));
        }
        return tags;
    }
    // The ids as the row widgets hold them, top to bottom, so a comparison covers what is
    // displayed and not just what the model loaded.
    QStringList rowIds() const {
        QStringList ids;
        for (const EpisodeItemWidget *row : page->recRows())
            ids << row->values().episodeId;
        return ids;
    }
    // Selects a top tab through the strip and waits for its content.
    void selectTab(const QString &id) {
        // Calls the strip's callback directly instead of clicking, so the tab does not have to be
        // scrolled into view. The QVERIFY on the next line leaves this helper alone when it fails;
        // the calling test runs on with the failure recorded.
        page->tabBar()->onSelected(id);
        QVERIFY(QTest::qWaitFor([this, id] { return model.selectedTabId == id && settled(); }, 5000));
    }
    // Opens the tag sheet through the page's own link and waits until it is on top and visible.
    // Returns null after 5 seconds, so callers check the result before using it.
    RecommendTagsDialog *openSheet() {
        page->mineRecMoreLink()->click();
        RecommendTagsDialog *sheet = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // Looked up again on each poll: the cast gives null while the page is still on
                // top. The pointer can also be set while the sheet is not yet visible, which is
                // why the return value depends on shown and not on the pointer.
                sheet = qobject_cast<RecommendTagsDialog *>(router->navigator()->topWidget());
                return sheet && sheet->isVisible();
            },
            5000);
        return shown ? sheet : nullptr;
    }
};
} // namespace

class TestHomeRecommendBlocks : public QObject {
    Q_OBJECT
private slots:
    // Time taken from the app's clock runs four times as fast during a test. QTest::qWait and
    // std::this_thread::sleep_for keep real time, so the waits in the tests are compared with the
    // handlers' delays in real milliseconds.
    void init() { AppClock::instance().setSpeedFactor(4); }
    // Runs also when a test has failed, so the faster clock does not leak into the next one.
    void cleanup() { AppClock::instance().reset(); }

    // ---- category blocks

    // A shown scroll bar narrows the viewport: banners and album tiles keep their right margin of 15 beside it.
    void bannersAndAlbumGridsKeepTheirMarginBesideTheScrollBar_data() {
        // The window's width and the number of banners together choose the banner layout; each row
        // covers a different one. The height stays at 800, low enough for the content to need its
        // vertical scroll bar.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("banners");
        QTest::newRow("420x800, one banner") << QSize(420, 800) << 1;
        QTest::newRow("700x800, a carousel of single banners") << QSize(700, 800) << 3;
        QTest::newRow("1100x800, a row of two banners") << QSize(1100, 800) << 2;
        QTest::newRow("1280x800, a carousel of rows of three") << QSize(1280, 800) << 5;
    }
    void bannersAndAlbumGridsKeepTheirMarginBesideTheScrollBar() {
        QFETCH(QSize, size);
        QFETCH(int, banners);
        // Size and banner count must be known before the window is shown, so both go through the
        // constructor: the banners by way of the served answer, the size as its second argument.
        BlocksScreen s(
            [banners](FakeBackend &server) {
                Json list = Json::array();
                for (int i = 0; i < banners; ++i)
                    list.push_back({{"id", "b" + std::to_string(i)},
                                    {"contentType", 1},
                                    {"contentId", "p1"},
                                    {"imageFullUrl", ""},
                                    {"title", "横幅" + std::to_string(i)}});
                server.routeJson("GET", kBlocksHome + "get-home-banners", itemsOf(list));
                // Two categories are served because the first becomes the lead block and the rest
                // form the section measured below, which then holds exactly one block.
                server.routeJson(
                    "GET", kBlocksHome + "get-home-category-albums",
                    itemsOf(Json::array({blocksCategory("c1", "城市", 8), blocksCategory("c2", "故事", 8)})));
            },
            size);
        auto *scroll = s.page->findChild<QScrollArea *>(QStringLiteral("recommendContent"));
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QWidget *viewport = scroll->viewport();
        // Makes sure that the bar really takes room. If it lay over the content, the viewport
        // would be as wide as the window and the margins would prove nothing about the space
        // beside it.
        QVERIFY(viewport->width() < size.width());
        // How far the widget's right edge stays from the viewport's; 15 when within the 1 px that rounding of
        // fractional sizes moves it.
        const auto rightMargin = [viewport](const QWidget *widget) {
            // No widget yet gives -1, which is never the expected 15, so the retrying comparison
            // goes on polling until the banners are there.
            if (!widget)
                return -1;
            // The point at x = width is just past the widget's last pixel, so a right edge at 1250
            // in a viewport of 1265 gives 15. Values of 14 and 16 are reported as 15; 17 is
            // returned as it is, so a failure prints the real distance.
            const int margin = viewport->width() - widget->mapTo(viewport, QPoint(widget->width(), 0)).x();
            return std::abs(margin - 15) <= 1 ? 15 : margin;
        };
        // A carousel is measured as a whole, since single banners inside it may lie outside its
        // visible part. Without one the last banner of the row is the rightmost. The box is
        // fetched anew on each call, so a rebuilt one is found too.
        const auto bannerRight = [&s]() -> QWidget * {
            HomeBannerBox *box = s.page->bannerBox();
            if (!box || box->items().isEmpty())
                return nullptr;
            return box->carousel() ? static_cast<QWidget *>(box->carousel()) : box->items().last();
        };
        QTRY_COMPARE(rightMargin(bannerRight()), 15);
        const QList<RecommendCategoryBlock *> blocks = s.page->categoryBlocks(QStringLiteral("_bigCategoryWidget"));
        QCOMPARE(blocks.size(), 1);
        ResponsiveAlbumGrid *grid = blocks[0]->grid();
        // The last tile of the first row.
        QTRY_COMPARE(rightMargin(grid->tiles().at(grid->columns() - 1)), 15);
        // The column count must follow from the viewport's width, not the window's. Counting with
        // the window's width would ignore the room that the scroll bar takes.
        QCOMPARE(grid->columns(), ResponsiveAlbumGrid::columnsFor(viewport->width()));
    }

    // The limit depends on how many albums came: below 8 it is 6, from 8 on it is 8. So 5 stay 5,
    // 7 are cut to 6, 8 stay 8 and 20 are cut to 8.
    void aCategoryBlockShowsAtMostSixOrEightAlbums_data() {
        QTest::addColumn<int>("albums");
        QTest::addColumn<int>("tiles");
        QTest::newRow("5") << 5 << 5;
        QTest::newRow("7") << 7 << 6;
        QTest::newRow("8") << 8 << 8;
        QTest::newRow("20") << 20 << 8;
    }
    void aCategoryBlockShowsAtMostSixOrEightAlbums() {
        QFETCH(int, albums);
        QFETCH(int, tiles);
        // Both categories get the same number of albums, so one data row checks the lead block and
        // a following block against the same expected tile count.
        BlocksScreen s([albums](FakeBackend &server) {
            server.routeJson(
                "GET", kBlocksHome + "get-home-category-albums",
                itemsOf(Json::array({blocksCategory("c1", "城市", albums), blocksCategory("c2", "故事", albums)})));
        });
        // Checks the limit on its own before the widgets are counted. For 5 albums it is 6
        // although 5 tiles are shown: the limit is a ceiling, not the number of tiles.
        QCOMPARE(RecommendCategoryBlock::albumLimit(albums), albums < 8 ? 6 : 8);
        const QList<RecommendCategoryBlock *> lead = s.page->categoryBlocks(QStringLiteral("_personalGrowth"));
        QCOMPARE(lead.size(), 1);
        QCOMPARE(int(lead[0]->grid()->tiles().size()), tiles);
        const QList<RecommendCategoryBlock *> rest = s.page->categoryBlocks(QStringLiteral("_bigCategoryWidget"));
        QCOMPARE(rest.size(), 1);
        QCOMPARE(int(rest[0]->grid()->tiles().size()), tiles);
        // The remaining block is the second category, so the first one is not shown again below
        // its lead block.
        QCOMPARE(rest[0]->block().category->id, std::optional<QString>(QStringLiteral("c2")));
    }

    // The second row serves a block without any category. The route must then still receive both
    // keys, each with an empty string, rather than no extra at all.
    void lookingAtMoreOpensTheCategoryAlbums_data() {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("a category") << R"({"category":{"id":"c2","name":"故事"},"albums":[]})"
                                    << "c2"
                                    << "故事";
        QTest::newRow("no category: both empty") << R"({"albums":[{"id":"x"}]})"
                                                 << ""
                                                 << "";
    }
    void lookingAtMoreOpensTheCategoryAlbums() {
        QFETCH(QString, block);
        QFETCH(QString, id);
        QFETCH(QString, name);
        // The block under test is spliced in as the second item, because the first one, c1, is
        // used up by the lead block. Capturing by reference is fine here: the function runs inside
        // the constructor, while the fetched values are alive.
        BlocksScreen s([&](FakeBackend &server) {
            server.routeJson("GET", kBlocksHome + "get-home-category-albums",
                             R"({"items":[{"category":{"id":"c1","name":"城市"},"albums":[]},)" + block.toStdString() +
                                 "]}");
        });
        const QList<RecommendCategoryBlock *> blocks = s.page->categoryBlocks(QStringLiteral("_bigCategoryWidget"));
        QCOMPARE(blocks.size(), 1);
        // Without a category the name is empty and the spoken label ends right after the comma.
        QCOMPARE(blocks[0]->moreLink()->accessibleName(), QStringLiteral("查看更多，") + name);
        blocks[0]->moreLink()->click();
        QTRY_COMPARE(s.location(), QStringLiteral("/program/collectionRec"));
        // Compares the whole map, so an additional key would fail the test as well as a missing or
        // wrong one.
        QCOMPARE(s.opened.last().extra.toMap(),
                 (QVariantMap{{QStringLiteral("podcastId"), id}, {QStringLiteral("podcastName"), name}}));
    }

    // The first row answers with an empty list and the second with one category of 3 albums. Three
    // is below the limit of 6, so each album gets its tile.
    void theLeadBlockOfACategoryTab_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("tiles");
        QTest::newRow("no lead category: nothing") << R"({"items":[]})" << 0 << 0;
        QTest::newRow("the lead with its albums") << R"({"items":[{"category":{"id":"c1","name":"故事"},)"
                                                     R"("albums":[{"id":"a1"},{"id":"a2"},{"id":"a3"}]}]})"
                                                  << 1 << 3;
    }
    void theLeadBlockOfACategoryTab() {
        QFETCH(QString, answer);
        QFETCH(int, blocks);
        QFETCH(int, tiles);
        BlocksScreen s([&](FakeBackend &server) {
            server.routeJson("GET", kBlocksHome + "get-top-categories", R"({"items":[{"id":"c1","name":"故事"}]})");
            server.routeJson("GET", kBlocksHome + "get-top-category-banners", R"({"items":[]})");
            server.routeJson("GET", kBlocksHome + "get-top-category-albums", answer.toStdString());
        });
        s.selectTab(QStringLiteral("c1"));
        // The sections are the same for both data rows. Without a lead category its section stays
        // in the list and merely holds no block, which the next comparison checks.
        QCOMPARE(s.page->shownSections(), (QStringList{"_banner", "_normalWidget", "_bigCategoryWidget"}));
        const QList<RecommendCategoryBlock *> shown = s.page->categoryBlocks(QStringLiteral("_normalWidget"));
        QCOMPARE(int(shown.size()), blocks);
        // With no blocks expected the list is empty, so its first element must not be read.
        if (blocks > 0)
            QCOMPARE(int(shown[0]->grid()->tiles().size()), tiles);
    }

    // Banners and albums load side by side on a refresh: banners that come well after the albums failed leave
    // that failure shown.
    void aLateBannerAnswerLeavesTheCategoryErrorShown() {
        BlocksScreen s([](FakeBackend &server) {
            server.routeJson("GET", kBlocksHome + "get-top-categories", R"({"items":[{"id":"c1","name":"故事"}]})");
            server.routeJson("GET", kBlocksHome + "get-top-category-banners", R"({"items":[]})");
            server.routeJson("GET", kBlocksHome + "get-top-category-albums", R"({"items":[]})");
        });
        s.selectTab(QStringLiteral("c1"));
        // The faults are set after the tab has loaded once, so that load succeeds and the refresh
        // below meets them. Each applies once. The banners are held back by 400 ms while the
        // albums answer at once with an element that is no record.
        s.server.fault("GET", kBlocksHome + "get-top-category-banners",
                       FakeFault{.delayBeforeHeadersMs = 400, .times = 1});
        s.server.fault("GET", kBlocksHome + "get-top-category-albums",
                       FakeFault{.status = 200, .body = R"({"items":[1]})", .times = 1});
        // Empties the log so that the banner count below covers the refresh alone and not the
        // first load of the tab.
        s.server.clearLog();
        // Started without waiting for its end, because the test has to look at the state in the
        // middle of the refresh: albums already failed, banners still on their way.
        startDetached(s.model.refreshDoSomething());
        QTRY_VERIFY(s.model.hasError && !s.model.isLoadingTabData);
        QTRY_COMPARE(s.countOf(kBlocksHome + "get-top-category-banners"), std::size_t(1));
        // 700 ms is longer than the banners' delay of 400 ms, so their answer has had time to
        // arrive. The error must still be standing afterwards; checking earlier would pass without
        // testing anything.
        QTest::qWait(700);
        QVERIFY(s.model.hasError);
        QCOMPARE(s.model.errorMessage, QStringLiteral("加载频道数据失败，请重试"));
    }

    void theCategoryErrorRetriesForTheTabShown_data() {
        QTest::addColumn<QString>("chosenMeanwhile"); // the tab tapped while the retry's answer is on its way
        QTest::addColumn<QString>("lead");            // the lead block shown once the answer came
        QTest::newRow("still on the tab: its blocks show") << "c1"
                                                           << "c1";
        QTest::newRow("another tab chosen: dropped") << "c2" << QString();
    }
    void theCategoryErrorRetriesForTheTabShown() {
        QFETCH(QString, chosenMeanwhile);
        QFETCH(QString, lead);
        // Lets the test change the answer after the route has been installed. The handler holds
        // its own reference to the value, and it is atomic because a handler may run on another
        // thread than the test. The starting value 0 gives an empty list.
        auto failing = std::make_shared<std::atomic<int>>(0); // 1: refuse; 2: answer late with a block
        BlocksScreen s([failing](FakeBackend &server) {
            server.routeJson("GET", kBlocksHome + "get-top-categories",
                             R"({"items":[{"id":"c1","name":"故事"},{"id":"c2","name":"读书"}]})");
            server.routeJson("GET", kBlocksHome + "get-top-category-banners", R"({"items":[]})");
            server.route("GET", kBlocksHome + "get-top-category-albums", [failing](const FakeRequest &request) {
                FakeResponse response;
                // The special answers are limited to c1. The tab c2 receives an empty list at any
                // stage, so a lead block seen after switching to it could have come just from the
                // late c1 answer.
                if (request.queryParam("CategoryId") == "c1" && failing->load() == 1) {
                    // A list whose element is no record: the load fails.
                    response.body = R"({"items":[1]})";
                } else if (request.queryParam("CategoryId") == "c1" && failing->load() == 2) {
                    // Long enough for the test to see the request logged and tap a tab before the
                    // answer arrives.
                    std::this_thread::sleep_for(700ms);
                    response.body = itemsOf(Json::array({blocksCategory("c1", "故事", 2)}));
                } else {
                    response.body = R"({"items":[]})";
                }
                return response;
            });
        });
        s.selectTab(QStringLiteral("c1"));
        // The tab's content fails to refresh: the error block shows in place of the blocks.
        failing->store(1);
        startDetached(s.model.refreshDoSomething());
        QTRY_VERIFY(s.model.hasError && !s.model.isLoadingTabData);
        QWidget *error =
            s.page->section(QStringLiteral("_bigCategoryWidget"))->findChild<QWidget *>("bigCategoryError");
        QTRY_VERIFY(error && error->isVisible());
        QStringList texts;
        for (const QLabel *label : error->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("频道数据加载失败")));
        auto *retry = error->findChild<QPushButton *>(QStringLiteral("bigCategoryRetry"));
        QVERIFY(retry);
        QCOMPARE(retry->text(), QStringLiteral("重试"));
        // The retry asks for the shown tab without a request id, and its answer comes late.
        failing->store(2);
        s.server.clearLog();
        // The id is remembered before the retry and compared right after the request is logged,
        // ahead of the tab tap. A retry that took a new id would show here; the tap that follows
        // cannot disturb the comparison.
        const int retriedUnder = s.model.currentRequestId();
        retry->click();
        QTRY_COMPARE(s.countOf(kBlocksHome + "get-top-category-albums"), std::size_t(1));
        for (const FakeRequest &request : s.server.requests()) {
            if (request.path == kBlocksHome + "get-top-category-albums")
                QCOMPARE(request.queryParam("CategoryId"), std::string("c1"));
        }
        QCOMPARE(s.model.currentRequestId(), retriedUnder);
        // In the first data row this is the tab already chosen, so the selection stays as it was.
        // In the second it moves to c2 while the answer for c1 is still 700 ms away or less.
        s.page->tabBar()->onSelected(chosenMeanwhile);
        // The late answer has come and gone.
        QTest::qWait(1000);
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.model.selectedTabId, chosenMeanwhile);
        // No lead block, a block without a category and a category without an id all come out as
        // an empty string, which is also what the second data row expects.
        const QString shownLead = s.model.leadCategory && s.model.leadCategory->category
                                      ? s.model.leadCategory->category->id.value_or(QString())
                                      : QString();
        QCOMPARE(shownLead, lead);
        const QList<RecommendCategoryBlock *> shown = s.page->categoryBlocks(QStringLiteral("_normalWidget"));
        QCOMPARE(int(shown.size()), lead.isEmpty() ? 0 : 1);
        // The retry must not leave its loading view behind, even when its answer belonged to a tab
        // that is no longer shown.
        QVERIFY(!s.page->section(QStringLiteral("_bigCategoryWidget"))->findChild<QWidget *>("bigCategoryLoading"));
    }

    // ---- today's card and the shortcuts

    void todaysLogos_data() {
        // The room is the width left for the logos: mostly half the card less 15, so 300 gives
        // 135, 400 gives 185 and 1000 gives 485. The rows with 70, 40 and 0 squeeze it on purpose.
        QTest::addColumn<double>("cardWidth");
        QTest::addColumn<QStringList>("covers");
        QTest::addColumn<double>("room");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("logos");
        QTest::newRow("card 300: 55") << 300.0 << QStringList{"a"} << 135.0 << 55.0 << 1;
        QTest::newRow("card 1000: 75") << 1000.0 << QStringList{"a", "b"} << 485.0 << 75.0 << 2;
        QTest::newRow("four on a narrow card") << 300.0 << QStringList{"a", "b", "c", "d"} << 70.0 << 55.0 << 4;
        QTest::newRow("four on a wide card") << 1000.0 << QStringList{"a", "b", "c", "d"} << 485.0 << 75.0 << 4;
        QTest::newRow("empty addresses skipped") << 400.0 << QStringList{"", "a", "", "b"} << 185.0 << 55.0 << 2;
        QTest::newRow("none: the half stays empty") << 400.0 << QStringList{"", "", "", ""} << 185.0 << 0.0 << 0;
        QTest::newRow("no room") << 400.0 << QStringList{"a"} << 0.0 << 0.0 << 0;
        QTest::newRow("less room than a logo") << 400.0 << QStringList{"a", "b"} << 40.0 << 40.0 << 2;
    }
    void todaysLogos() {
        QFETCH(double, cardWidth);
        QFETCH(QStringList, covers);
        QFETCH(double, room);
        QFETCH(double, size);
        QFETCH(int, logos);
        const double image = TodayUpdateCard::logoSizeFor(cardWidth);
        // The size is 13 percent of the card's width, held between 55 and 75. A card of 300 gives
        // 39, raised to 55; 400 gives 52, also raised to 55; 1000 gives 130, lowered to 75.
        QCOMPARE(image, std::clamp(0.13 * cardWidth, 55.0, 75.0));
        const QRectF area(cardWidth / 2, 15, room, 95);
        const TodayLogoStack stack = TodayLogoStack::place(covers, image, area);
        // Rectangles and addresses are parallel lists, so an empty address must be missing from
        // both. Of "", "a", "", "b" two remain in each.
        QCOMPARE(int(stack.rects.size()), logos);
        QCOMPARE(int(stack.urls.size()), logos);
        // An empty stack has no first rectangle to read, so the geometry checks end here. The
        // expected size in those data rows is not compared.
        if (logos == 0)
            return;
        // With enough room this is the card's logo size. With a room of 40 the logos shrink from
        // 55 to 40, so that even a single one fits.
        QCOMPARE(stack.size, size);
        QVERIFY(!stack.urls.contains(QString()));
        // The first logo sits at the right edge; each next one a step to the left, never more than 0.65 of a logo.
        QCOMPARE(stack.rects[0].right(), area.right());
        if (logos == 1)
            QCOMPARE(stack.step, 0.0);
        // The step also shrinks when the room is short. Four logos of 55 in a room of 70 leave 15
        // for three steps, so a step can be 5 at most, far below 0.65 * 55 = 35.75. The small
        // allowance is for floating-point rounding.
        QVERIFY(stack.step <= 0.65 * stack.size + 1e-9);
        for (int i = 1; i < logos; ++i)
            QCOMPARE(stack.rects[i - 1].left() - stack.rects[i].left(), stack.step);
        // The last logo lies furthest left, so if it stays inside the area the whole stack does.
        // On the wide card 75 + 3 * 48.75 = 221.25 fits into 485 even with the largest step.
        QVERIFY(stack.rects.last().left() >= area.left() - 1e-9);
    }

    void todaysCardReadsItsDateAndOpensTodaysList() {
        BlocksScreen s([](FakeBackend &server) {
            // Four episodes of which the second has an empty logo address, so the card has to
            // close the gap and show three.
            Json episodes = Json::array();
            for (int i = 0; i < 4; ++i) {
                Json episode = blocksEpisode("d" + std::to_string(i));
                episode["podcast"]["logoFullUrl"] = i == 1 ? "" : "http://127.0.0.1:9/logo" + std::to_string(i);
                episodes.push_back(episode);
            }
            server.routeJson("GET", kBlocksHome + "get-today-episodes", itemsOf(episodes));
        });
        // The date is set by hand, since the label would otherwise depend on the day the test
        // runs. The model's fields do not announce themselves: the changed signal has to be
        // emitted for the card to read them again.
        s.model.todayMonth = QStringLiteral("3");
        s.model.todayDay = QStringLiteral("7");
        emit s.model.changed();
        TodayUpdateCard *card = s.page->todayCard();
        QVERIFY(card);
        QCOMPARE(card->accessibleName(), QStringLiteral("今日更新，3月7日，播放全部"));
        // Three logos: the empty one is skipped.
        QCOMPARE(card->logoStack().urls.size(), 3);
        QVERIFY(card->height() >= TodayUpdateCard::kMinHeight);
        QCOMPARE(card->logoStack().size, TodayUpdateCard::logoSizeFor(card->width()));
        card->click();
        QTRY_COMPARE(s.location(), QStringLiteral("/home/updateToday"));
    }

    // Two shortcuts open a page and the middle one asks the shell for its tab 1. The last column
    // makes sure that the other two do not switch a tab as well.
    void theShortcuts_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QList<int>>("switched");
        QTest::newRow("favourites") << 0 << "我的收藏"
                                    << "/mine/collect" << QList<int>{};
        QTest::newRow("subscriptions: the shell's tab 1") << 1 << "订阅更新"
                                                          << "/" << QList<int>{1};
        QTest::newRow("history") << 2 << "收听历史"
                                 << "/mine/recently" << QList<int>{};
    }
    void theShortcuts() {
        QFETCH(int, index);
        QFETCH(QString, label);
        QFETCH(QString, location);
        QFETCH(QList<int>, switched);
        BlocksScreen s;
        const QList<RecommendQuickLink *> links = s.page->quickLinks();
        QCOMPARE(links.size(), 3);
        QCOMPARE(links[index]->accessibleName(), label);
        // Pressed by keyboard, so the test also covers that a shortcut can be used without a
        // mouse.
        QTest::keyClick(links[index], Qt::Key_Space);
        QTRY_COMPARE(s.location(), location);
        // For the subscriptions the expected location is the one the router already has, so the
        // wait above ends at once. The pause gives a wrong navigation or a second callback time to
        // happen before the list is compared.
        QTest::qWait(50);
        QCOMPARE(s.switched, switched);
    }

    // ---- recommended tags

    void aChipAsksOnlyForAnotherTag() {
        BlocksScreen s([](FakeBackend &server) {
            serveBlocksTags(server, 5);
            serveBlocksTagEpisodes(server, 3);
        });
        // The first tag is selected by the first load itself, which accounts for the single t0 in
        // the log before any chip is clicked.
        QCOMPARE(s.model.selectedTagId, QStringLiteral("t0"));
        QList<RecommendTagChip *> chips = s.page->tagChips();
        QCOMPARE(chips.size(), 5);
        QVERIFY(chips[0]->isChosen() && !chips[1]->isChosen());
        QCOMPARE(chips[0]->accessibleName(), QStringLiteral("标签0"));
        QCOMPARE(chips[0]->height(), RecommendTagChip::kHeight);
        QCOMPARE(s.tagEpisodeAsks(), QStringList{"t0"});
        chips[0]->click();
        // That nothing was sent cannot be waited for, so a fixed pause gives a wrong request time
        // to reach the log before it is compared.
        QTest::qWait(200);
        QCOMPARE(s.tagEpisodeAsks(), QStringList{"t0"});
        chips[2]->click();
        QTRY_COMPARE(s.rowIds(), (QStringList{"t2-e0", "t2-e1", "t2-e2"}));
        QCOMPARE(s.tagEpisodeAsks(), (QStringList{"t0", "t2"}));
        // The chips are fetched again because a change of tags may replace the widgets; the list
        // from before the click could hold old ones.
        chips = s.page->tagChips();
        QVERIFY(!chips[0]->isChosen() && chips[2]->isChosen());
    }

    void quickChipsShowOnlyTheLastTagsRows() {
        BlocksScreen s([](FakeBackend &server) {
            serveBlocksTags(server, 5);
            // Here t1 answers after 700 ms and the other tags at once, so the first chip's answer
            // arrives after the second chip's rows are already shown.
            serveBlocksTagEpisodes(server, 2, "t1");
        });
        // The two clicks follow each other without running the event loop in between, so the
        // second choice is made while the first one is still open.
        s.page->tagChips()[1]->click();
        s.page->tagChips()[2]->click();
        QTRY_COMPARE(s.rowIds(), (QStringList{"t2-e0", "t2-e1"}));
        // The first tag's late answer changes nothing.
        QTRY_COMPARE_WITH_TIMEOUT(int(s.tagEpisodeAsks().size()), 3, 5000);
        // The third request being logged does not mean that t1 has answered. The pause outlasts
        // its delay of 700 ms, so the rows are compared after the late answer.
        QTest::qWait(1000);
        QCOMPARE(s.rowIds(), (QStringList{"t2-e0", "t2-e1"}));
        QCOMPARE(s.model.selectedTagId, QStringLiteral("t2"));
    }

    // Values a sheet may be closed with that name no tag. The last two carry a SkipCount of 5 next
    // to an unusable id, to show that the count is not taken over on its own.
    void aSheetClosedWithoutAChoiceChangesNothing_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("nothing") << QVariant();
        QTest::newRow("not a map") << QVariant(QStringLiteral("t3"));
        QTest::newRow("an empty id") << QVariant(QVariantMap{{"id", ""}, {"SkipCount", 5}});
        QTest::newRow("an id of another type") << QVariant(QVariantMap{{"id", 3}, {"SkipCount", 5}});
    }
    void aSheetClosedWithoutAChoiceChangesNothing() {
        QFETCH(QVariant, value);
        BlocksScreen s([](FakeBackend &server) {
            serveBlocksTags(server, 5);
            serveBlocksTagEpisodes(server, 2);
        });
        // A copy from before the sheet opened, to compare order and content afterwards and not
        // just the number of tags.
        const QList<RecommendHotTagBean> tags = s.model.hotTagList;
        RecommendTagsDialog *sheet = s.openSheet();
        QVERIFY(sheet);
        s.server.clearLog();
        // Closes the sheet through the navigator instead of its buttons, so it can hand back
        // values that its own confirm button might not produce.
        s.router->navigator()->pop(value);
        QTRY_VERIFY(!s.router->navigator()->holds(sheet));
        QTest::qWait(200);
        QCOMPARE(s.model.hotTagList, tags);
        QCOMPARE(s.model.selectedTagId, QStringLiteral("t0"));
        // Still the first page: a SkipCount of 5 without a usable id has left the index alone.
        QCOMPARE(s.model.tagPageIndex, 0);
        QVERIFY(s.tagEpisodeAsks().isEmpty());
    }

    void aTagChosenInTheSheetComesFirst() {
        BlocksScreen s([](FakeBackend &server) {
            // 23 tags make two full pages of 10 and one of 3, so the last page has index 2.
            serveBlocksTags(server, 23);
            serveBlocksTagEpisodes(server, 2);
        });
        // The page starts with the first ten tags. This is also the list the sheet starts from, so
        // t15 can be reached there just after a later page has come in.
        QCOMPARE(s.model.hotTagList.size(), 10);
        RecommendTagsDialog *sheet = s.openSheet();
        QVERIFY(sheet);
        // The sheet's tags do not fill it: it fetches the later pages by itself.
        QTRY_COMPARE(sheet->viewModel()->tags.size(), 23);
        QCOMPARE(sheet->viewModel()->pageIndex, 2);
        // The caller's list was copied, not changed.
        QCOMPARE(s.model.hotTagList.size(), 10);
        s.server.clearLog();
        // Index 15 lies on the second page of tags, so this chip exists because the sheet has
        // fetched further than the page had.
        sheet->chips()->chips()[15]->click();
        QVERIFY(sheet->confirmButton()->isEnabled());
        sheet->confirmButton()->click();
        QTRY_COMPARE(s.model.selectedTagId, QStringLiteral("t15"));
        // The page takes over the sheet's longer list. Moving t15 to the front must not double it:
        // the count stays 23 and t0 follows in second place.
        QCOMPARE(s.model.hotTagList.size(), 23);
        QCOMPARE(s.model.hotTagList.first().id, std::optional<QString>(QStringLiteral("t15")));
        QCOMPARE(s.model.hotTagList.at(1).id, std::optional<QString>(QStringLiteral("t0")));
        // The page index comes back together with the list. Had it stayed 0 beside 23 tags, the
        // two would no longer describe the same loaded pages.
        QCOMPARE(s.model.tagPageIndex, 2);
        QTRY_COMPARE(s.rowIds(), (QStringList{"t15-e0", "t15-e1"}));
        QCOMPARE(s.tagEpisodeAsks(), QStringList{"t15"});
        // The size is tested first in the condition, so the first chip is read when there are
        // chips. Model and widgets may change at different moments, hence the waiting form.
        QTRY_VERIFY(s.page->tagChips().size() == 23 && s.page->tagChips().first()->isChosen());
        QCOMPARE(s.page->tagChips().first()->text(), QStringLiteral("标签15"));
    }

    void theSelectedTagChosenAgainReloadsItsEpisodes() {
        BlocksScreen s([](FakeBackend &server) {
            serveBlocksTags(server, 5);
            serveBlocksTagEpisodes(server, 2);
        });
        RecommendTagsDialog *sheet = s.openSheet();
        QVERIFY(sheet);
        s.server.clearLog();
        // The first chip is the tag already selected. On the page a click on it sends nothing, but
        // confirming it in the sheet counts as a choice and loads its episodes again.
        sheet->chips()->chips()[0]->click();
        sheet->confirmButton()->click();
        // The log was cleared after the sheet opened, so this single t0 is the reload and not the
        // request from the first load.
        QTRY_COMPARE(s.tagEpisodeAsks(), QStringList{"t0"});
        QTRY_COMPARE(s.rowIds(), (QStringList{"t0-e0", "t0-e1"}));
        QCOMPARE(s.model.hotTagList.first().id, std::optional<QString>(QStringLiteral("t0")));
    }

    // ---- episodes of the selected tag

    void aRowTapPlaysOrOpens_data() {
        // The last column is what the engine's queue holds afterwards. For the video and for the
        // missing engine it is empty, meaning that the tap must not have touched the queue.
        QTest::addColumn<int>("tapped");
        QTest::addColumn<bool>("withEngine");
        QTest::addColumn<bool>("queuedBefore");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QStringList>("queue");
        // Rows: e0 audio, e1 video, e2 audio, e3 audio.
        QTest::newRow("video: its page") << 1 << true << false << "/play/video" << QStringList{};
        // The new queue is built from the whole list and not from the tapped row alone: e0 is in
        // it too, while the video e1 is left out.
        QTest::newRow("audio, not queued: a new queue of the list")
            << 2 << true << false << "/play/audio" << QStringList{"e0", "e2", "e3"};
        QTest::newRow("audio already queued: no new queue")
            << 2 << true << true << "/play/audio" << QStringList{"e2", "e3"};
        QTest::newRow("no engine: opened alone") << 2 << false << false << "/play/audio" << QStringList{};
    }
    void aRowTapPlaysOrOpens() {
        QFETCH(int, tapped);
        QFETCH(bool, withEngine);
        QFETCH(bool, queuedBefore);
        QFETCH(QString, location);
        QFETCH(QStringList, queue);
        BlocksScreen s([](FakeBackend &server) {
            serveBlocksTags(server, 1);
            server.routeJson("GET", kBlocksHome + "get-home-tag-episodes",
                             itemsOf(Json::array({blocksEpisode("e0"), blocksEpisode("e1", 2), blocksEpisode("e2"),
                                                  blocksEpisode("e3")})));
        });
        QTRY_COMPARE(s.rowIds(), (QStringList{"e0", "e1", "e2", "e3"}));
        const QList<EpisodeItemWidget *> rows = s.page->recRows();
        QCOMPARE(toString(rows[0]->data().style), toString(EpisodeItemStyle::list));
        QVERIFY(rows[0]->data().showMoreMenu && rows[0]->data().showPodcastIcon && rows[0]->data().showPodcastName &&
                rows[0]->data().showDivider);
        QVERIFY(!rows[0]->data().showDeleteOption && !rows[0]->data().isLast && !rows[0]->data().showTimelineDate);
        if (queuedBefore) {
            QList<MediaItem> items{episodeItem(QStringLiteral("e2")), episodeItem(QStringLiteral("e3"))};
            // The prepared queue starts at index 1, which is e3. The tap is on e2, so finding e2
            // as the current item at the end proves that the tap moved playback within the old
            // queue.
            startDetached(s.engine->playNewQueue(items, 1));
            QTRY_COMPARE(s.engine->queue().size(), 2);
        }
        // Removes the engine from where the widgets look for it. The fixture keeps its own, whose
        // queue is read below and must have stayed empty.
        if (!withEngine)
            AppUtils::instance().playerService = nullptr;
        rows[tapped]->tap();
        QTRY_COMPARE(s.location(), location);
        QStringList ids;
        // The page may open before the queue is complete, and in the rows without a queue a wrong
        // one could still appear. The pause covers both before the ids are collected.
        QTest::qWait(300);
        for (const MediaItem &item : s.engine->queue())
            ids << item.extras.value(QStringLiteral("playingEpisodeId")).toString();
        QCOMPARE(ids, queue);
        // With an empty queue there may be no current item to read, so the check is limited to the
        // rows that expect one.
        if (!queue.isEmpty())
            QTRY_COMPARE(s.engine->mediaItem()->extras.value(QStringLiteral("playingEpisodeId")).toString(),
                         QStringLiteral("e2"));
    }

    // A served duration outside what an episode can hold is none: the row shows no time and names none.
    void aServedDurationOutsideTheMediaBoundShowsNone_data() {
        // The limits of the type, a negative number and the first value above the bound must all
        // read as no duration. 330 is the counterexample: 5 * 60 + 30 seconds, shown as 05:30.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("INT64_MAX") << std::numeric_limits<qint64>::max() << "00:00";
        QTest::newRow("INT64_MIN") << std::numeric_limits<qint64>::min() << "00:00";
        QTest::newRow("-1") << qint64(-1) << "00:00";
        QTest::newRow("past the bound") << qint64(MediaSeconds::kMax + 1) << "00:00";
        QTest::newRow("330") << qint64(330) << "05:30";
    }
    void aServedDurationOutsideTheMediaBoundShowsNone() {
        QFETCH(qint64, seconds);
        QFETCH(QString, shown);
        BlocksScreen s([seconds](FakeBackend &server) {
            serveBlocksTags(server, 1);
            Json episode = blocksEpisode("e0");
            episode["duration"] = seconds;
            server.routeJson("GET", kBlocksHome + "get-home-tag-episodes", itemsOf(Json::array({episode})));
        });
        QTRY_COMPARE(s.rowIds(), QStringList{"e0"});
        const EpisodeItemWidget *row = s.page->recRows().first();
        // value(0) gives an empty string when the row has no such text, so a missing piece fails
        // the comparison instead of reading past the list.
        QCOMPARE(row->itemLayout().texts(EpisodeItemPiece::Kind::detailText).value(0), shown);
        // Compares two truths: the label must name a duration for 330 and must not for the other
        // rows. The 00:00 on screen is thus not read out as a duration.
        QCOMPARE(row->accessibleLabel().contains(QStringLiteral("时长 ")), seconds == 330);
    }

    void thePlayingRowFollowsTheEngine() {
        BlocksScreen s([](FakeBackend &server) {
            serveBlocksTags(server, 1);
            serveBlocksTagEpisodes(server, 3);
        });
        QTRY_COMPARE(s.rowIds().size(), 3);
        // Reads the flags from the current rows on each call, so the retrying comparisons see a
        // change as soon as it reaches the widgets.
        const auto playing = [&s] {
            QList<bool> flags;
            for (const EpisodeItemWidget *row : s.page->recRows())
                flags << row->data().isPlaying;
            return flags;
        };
        QCOMPARE(playing(), (QList<bool>{false, false, false}));
        // Playback is started on the engine directly and not by tapping a row, so the mark can
        // come just from the rows following the engine. The whole list is compared, so a mark left
        // on the former row would fail.
        startDetached(s.engine->playMediaItemWithCurrentDuration(episodeItem(QStringLiteral("t0-e1"))));
        QTRY_COMPARE(playing(), (QList<bool>{false, true, false}));
        startDetached(s.engine->playMediaItemWithCurrentDuration(episodeItem(QStringLiteral("t0-e2"))));
        QTRY_COMPARE(playing(), (QList<bool>{false, false, true}));
    }

    // ---- channels and livestreams

    void aFailedChannelTabRetriesPastItsCache() {
        // Switches the page's route between a valid answer and status 500 while the test runs. It
        // is shared with the handler and atomic because the handler may run on another thread.
        auto fail = std::make_shared<std::atomic<bool>>(false);
        BlocksScreen s([fail](FakeBackend &server) {
            server.routeJson("GET", ChannelRepository::navigationPath.toStdString(),
                             R"({"items":[{"id":"A","name":"频道A"}]})");
            server.route("GET", ChannelRepository::channelPrefix.toStdString() + "A/page", [fail](const FakeRequest &) {
                if (fail->load())
                    return FakeResponse{500, "{}", "application/json", {}};
                return FakeResponse{
                    200,
                    R"({"id":"A","name":"频道A","featured":[{"itemType":1,"itemId":"p1","title":"节目一"}],)"
                    R"("sections":[],"banners":[]})",
                    "application/json",
                    {}};
            });
        });
        s.selectTab(QStringLiteral("A"));
        QVERIFY(s.page->channelContent());
        QCOMPARE(s.page->shownSections(), QStringList{"_channelTabContent"});
        // A forced reload fails while the cached page is still fresh.
        fail->store(true);
        // The tab has loaded once by now, so a fresh page is in the cache when this reload fails.
        startDetached(s.model.reloadCheckedChannel());
        QTRY_VERIFY(s.model.channelPageFailed && !s.model.initialLoading);
        auto *error = s.page->section(QStringLiteral("_channelTabContent"))->findChild<ChannelErrorView *>();
        QTRY_VERIFY(error && error->isVisible());
        QCOMPARE(error->messageLabel()->text(), QStringLiteral("加载失败，请重试"));
        // The failure belongs to the channel's own section; the overlay for the whole page must
        // stay hidden.
        QVERIFY(!s.page->errorOverlay()->isVisible());
        fail->store(false);
        // The count is taken before the click. One more request afterwards shows that the retry
        // went to the backend; a retry served from the cache would leave the count unchanged.
        const std::size_t before = s.countOf(ChannelRepository::channelPrefix.toStdString() + "A/page");
        error->retryButton()->click();
        QTRY_COMPARE(s.countOf(ChannelRepository::channelPrefix.toStdString() + "A/page"), before + 1);
        QTRY_VERIFY(s.page->channelContent() && s.page->channelContent()->isVisible());
    }

    void aChannelTabWhileLoadingAndWithoutContent() {
        BlocksScreen s([](FakeBackend &server) {
            server.routeJson("GET", ChannelRepository::navigationPath.toStdString(),
                             R"({"items":[{"id":"A","name":"频道A"}]})");
            server.routeJson("GET", ChannelRepository::channelPrefix.toStdString() + "A/page",
                             R"({"id":"A","name":"频道A","featured":[],"sections":[],"banners":[]})");
            // The delay is set before the tab is selected, so the first request for this page is
            // already held for 800 ms.
            FakeFault late;
            late.delayBeforeHeadersMs = 800;
            server.fault("GET", ChannelRepository::channelPrefix.toStdString() + "A/page", late);
        });
        s.page->tabBar()->onSelected(QStringLiteral("A"));
        // 200 ms is well within the 800 ms delay, so the sections are compared while the page is
        // still loading.
        QTest::qWait(200);
        QCOMPARE(s.page->shownSections(), QStringList{"recommendLoading"});
        // The frame's loading covers the tab until the load ends; with it lifted while the page is still on its
        // way, the content is the channel loading view.
        s.model.initialLoading = false;
        emit s.model.changed();
        // A guarded pointer, because the view may be deleted when the channel's page arrives and
        // replaces it.
        QPointer<ChannelLoadingView> loading =
            s.page->section(QStringLiteral("_channelTabContent"))->findChild<ChannelLoadingView *>();
        QVERIFY(loading);
        QTRY_VERIFY(loading->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(s.model.selectedChannelPage.has_value(), 5000);
        // A channel that loaded with empty lists is a success without content, so it shows the
        // empty view and, as checked next, no error view.
        QTRY_VERIFY(s.page->channelContent() && s.page->channelContent()->emptyView());
        QVERIFY(!s.page->section(QStringLiteral("_channelTabContent"))->findChild<ChannelErrorView *>());
        QVERIFY(s.page->channelContent()->emptyView()->isVisible());
    }

    void theChannelRowsOfTheRecommendTab() {
        BlocksScreen s([](FakeBackend &server) {
            // The first channel has no items and must vanish completely. The second has a slash in
            // its id, to test how the id is written into a path, and one item with a subtitle and
            // one without.
            server.routeJson(
                "GET", ChannelRepository::homePath.toStdString(),
                Json{{"items", Json::array({{{"id", "empty"}, {"name", "空频道"}, {"items", Json::array()}},
                                            {{"id", "a/b"},
                                             {"name", "频道甲"},
                                             {"items", Json::array({blocksChannelItem(4, "cat9", "分类九", "副标题"),
                                                                    blocksChannelItem(3, "al1", "专辑一")})}}})}}
                    .dump());
        });
        QTRY_COMPARE(s.page->channelRows().size(), 1);
        // The channel without items has no header either.
        const QList<QLabel *> names = s.page->section(QStringLiteral("_channelSection"))
                                          ->findChildren<QLabel *>(QStringLiteral("channelSectionName"));
        QCOMPARE(names.size(), 1);
        QCOMPARE(names[0]->text(), QStringLiteral("频道甲"));
        RecommendHorizontalRow *row = s.page->channelRows().first();
        QCOMPARE(row->height(), 150);
        QCOMPARE(row->items().size(), 2);
        auto *withSubtitle = qobject_cast<ChannelRecCard *>(row->items()[0]);
        auto *withoutSubtitle = qobject_cast<ChannelRecCard *>(row->items()[1]);
        // The item type decides the first word of the label: 4 is read as an album category and 3
        // as an album. A missing subtitle also drops its comma, so the second label ends after the
        // title.
        QCOMPARE(withSubtitle->accessibleLabel(), QStringLiteral("专辑分类，分类九，副标题"));
        QCOMPARE(withoutSubtitle->accessibleLabel(), QStringLiteral("专辑，专辑一"));
        QCOMPARE(withSubtitle->width(), ChannelRecCard::kWidth);
        QVERIFY(withSubtitle->focusPolicy() & Qt::TabFocus);
        // An album category opens the channel's section page; the channel id is one encoded segment.
        QTest::keyClick(withSubtitle, Qt::Key_Return);
        QTRY_COMPARE(s.location(), QStringLiteral("/channel/a%2Fb/section/cat9"));
        // The location holds a%2F and the parameter the plain slash. Written unencoded, the slash
        // would split the id into two path segments.
        QCOMPARE(s.opened.last().pathParameters.value(QStringLiteral("channelId")), QStringLiteral("a/b"));
        // Goes back to the recommend tab, so that the channel's link below is used from the page
        // it belongs to.
        s.router->pop();
        auto *more =
            s.page->section(QStringLiteral("_channelSection"))->findChild<QAbstractButton *>("channelSectionMore");
        QCOMPARE(more->accessibleName(), QStringLiteral("查看更多，频道甲"));
        more->click();
        QTRY_COMPARE(s.location(), QStringLiteral("/channel/a%2Fb"));
        QCOMPARE(s.opened.last().pathParameters.value(QStringLiteral("channelId")), QStringLiteral("a/b"));
        QCOMPARE(s.opened.last().extra.toMap(), (QVariantMap{{QStringLiteral("name"), QStringLiteral("频道甲")}}));
    }

    void theLivestreamCards_data() {
        // The row without an id expects the start location and an empty parameter, meaning that
        // the card reacts to the key without opening anything.
        QTest::addColumn<QString>("livestream");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("param");
        QTest::newRow("an id") << R"({"id":"l1","name":"直播一"})"
                               << "/livestream/l1"
                               << "l1";
        QTest::newRow("an id with a slash") << R"({"id":"l/2","name":"直播二"})"
                                            << "/livestream/l%2F2"
                                            << "l/2";
        QTest::newRow("no id: nothing") << R"({"name":"直播三"})"
                                        << "/" << QString();
    }
    void theLivestreamCards() {
        QFETCH(QString, livestream);
        QFETCH(QString, location);
        QFETCH(QString, param);
        BlocksScreen s([&](FakeBackend &server) {
            server.routeJson("GET", LivestreamRepository::basePath.toStdString(),
                             R"({"items":[)" + livestream.toStdString() + "]}");
        });
        RecommendHorizontalRow *row = s.page->livestreamRow();
        QVERIFY(row);
        QCOMPARE(row->height(), 130);
        auto *card = qobject_cast<LivestreamRecCard *>(row->items().first());
        QVERIFY(card->focusPolicy() & Qt::TabFocus);
        QCOMPARE(card->accessibleName(), card->livestream().name.value_or(QString()));
        QTest::keyClick(card, Qt::Key_Space);
        QTRY_COMPARE(s.location(), location);
        // Without an id the router is at the expected location from the start, so the wait above
        // passes at once. The second look after 100 ms catches a page that opens late.
        QTest::qWait(100);
        QCOMPARE(s.location(), location);
        // Guards the read of the last opened state: without an id nothing was opened and the list
        // is empty.
        if (!param.isEmpty())
            QCOMPARE(s.opened.last().pathParameters.value(QStringLiteral("livestreamId")), param);
        auto *all =
            s.page->section(QStringLiteral("_livestreamSection"))->findChild<QAbstractButton *>("livestreamAll");
        QCOMPARE(all->accessibleName(), QStringLiteral("全部，直播频道"));
    }

    void aRowScrollsByWheelAndByDragWithoutClicking() {
        BlocksScreen s([](FakeBackend &server) {
            Json livestreams = Json::array();
            // Thirty cards are needed for the row to be wider than the 1280 px window; a row that
            // fits has nothing to scroll.
            for (int i = 0; i < 30; ++i)
                livestreams.push_back({{"id", "l" + std::to_string(i)}, {"name", "直播" + std::to_string(i)}});
            server.routeJson("GET", LivestreamRepository::basePath.toStdString(), itemsOf(livestreams));
        });
        RecommendHorizontalRow *row = s.page->livestreamRow();
        QScrollBar *bar = row->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QWidget *card = row->items()[2];
        // Pressed on a card and dragged 200 px to the left (the moves go to the viewport, which stays put while
        // the cards move under the pointer).
        QWidget *viewport = row->viewport();
        // The grip point is converted to viewport coordinates once, before anything moves.
        // Computing it from the card during the drag would follow the card and the distance would
        // be lost.
        const QPoint at = card->mapTo(viewport, card->rect().center());
        QTest::mousePress(card, Qt::LeftButton, {}, card->rect().center());
        // Twenty moves of 10 px end at 200 px, like a real drag in small steps. In a move event
        // the button held down is given as the set of pressed buttons, while the button that
        // caused the event is none.
        for (int dx = 10; dx <= 200; dx += 10) {
            QMouseEvent move(QEvent::MouseMove, QPointF(at - QPoint(dx, 0)),
                             QPointF(viewport->mapToGlobal(at - QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at - QPoint(200, 0));
        // The row follows the pointer one to one: 200 px of drag give a value of 200, with nothing
        // lost to the distance that tells a drag from a click.
        QCOMPARE(bar->value(), 200);
        QTest::qWait(100);
        // A drag is no click: nothing opened.
        QCOMPARE(s.location(), QStringLiteral("/"));
        QVERIFY(s.opened.isEmpty());
        const int before = bar->value();
        // One notch to the side is an angle of 120. The row moves 60 px for it, so the value goes
        // from 200 to 260.
        QWheelEvent wheel(QPointF(10, 10), row->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(-120, 0),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(row->viewport(), &wheel);
        QCOMPARE(bar->value(), before + 60);
    }

    // Every sideways strip of the page under one wheel notch over its first item: a vertical turn is the page's
    // (the strip stays), a sideways turn or Shift with the wheel moves the strip (the page stays). The tab strip
    // stands above the scrolling content, so nothing scrolls under a vertical turn over it.
    void theWheelOverAStripScrollsThePageOrTheStrip_data() {
        QTest::addColumn<QString>("strip");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("stripMoves");
        QTest::addColumn<bool>("pageMoves");
        // Each strip gets three rows: a vertical turn, a sideways turn and a vertical turn with
        // Shift. For the tab strip the vertical turn expects no movement at all.
        for (const char *strip : {"livestreams", "channel", "tags", "tabs"}) {
            const bool inPage = qstrcmp(strip, "tabs") != 0;
            QTest::addRow("%s, vertical", strip)
                << QString::fromLatin1(strip) << QPoint(0, -120) << false << false << inPage;
            QTest::addRow("%s, horizontal", strip)
                << QString::fromLatin1(strip) << QPoint(-120, 0) << false << true << false;
            QTest::addRow("%s, shift", strip) << QString::fromLatin1(strip) << QPoint(0, -120) << true << true << false;
        }
    }
    void theWheelOverAStripScrollsThePageOrTheStrip() {
        QFETCH(QString, strip);
        QFETCH(QPoint, angle);
        QFETCH(bool, shift);
        QFETCH(bool, stripMoves);
        QFETCH(bool, pageMoves);
        BlocksScreen s(
            [](FakeBackend &server) {
                Json livestreams = Json::array();
                Json items = Json::array();
                Json tops = Json::array();
                // Twenty of each make the strips wider than the 420 px window, and together with
                // ten episode rows the page is taller than its 700 px, so both directions have
                // room to move.
                for (int i = 0; i < 20; ++i) {
                    livestreams.push_back({{"id", "l" + std::to_string(i)}, {"name", "直播" + std::to_string(i)}});
                    items.push_back(blocksChannelItem(3, "al" + std::to_string(i), "专辑" + std::to_string(i)));
                    tops.push_back({{"id", "c" + std::to_string(i)}, {"name", "分类" + std::to_string(i)}});
                }
                server.routeJson("GET", LivestreamRepository::basePath.toStdString(), itemsOf(livestreams));
                server.routeJson("GET", ChannelRepository::homePath.toStdString(),
                                 itemsOf(Json::array({{{"id", "a"}, {"name", "频道甲"}, {"items", items}}})));
                server.routeJson("GET", kBlocksHome + "get-top-categories", itemsOf(tops));
                serveBlocksTags(server, 20);
                serveBlocksTagEpisodes(server, 10);
            },
            QSize(420, 700));
        // Gives the scroll area for the name used in the data, and null while it has not been
        // built. It is called again in the wait below, so a strip that appears later is found.
        const auto stripNamed = [&s](const QString &name) -> QAbstractScrollArea * {
            if (name == QLatin1String("livestreams"))
                return s.page->livestreamRow();
            if (name == QLatin1String("channel"))
                return s.page->channelRows().value(0);
            if (name == QLatin1String("tags")) {
                const QList<RecommendTagChip *> chips = s.page->tagChips();
                // The tag row is reached from its first chip by climbing the parents until a
                // horizontal row turns up. Without chips the start is null, the loop does not run
                // and the result is null.
                for (QWidget *w = chips.value(0); w; w = w->parentWidget()) {
                    if (auto *row = qobject_cast<RecommendHorizontalRow *>(w))
                        return row;
                }
                return nullptr;
            }
            return s.page->tabBar()->strip();
        };
        QTRY_VERIFY(stripNamed(strip) && stripNamed(strip)->horizontalScrollBar()->maximum() > 0);
        QScrollBar *page = s.page->scrollController();
        // Leaves more than one notch of room, so a page that does not move has refused the turn
        // and not merely reached its end.
        QTRY_VERIFY(page->maximum() > 200);
        QAbstractScrollArea *area = stripNamed(strip);
        QScrollBar *bar = area->horizontalScrollBar();
        // Both bars must start at 0, since the test judges movement by a value above 0.
        QCOMPARE(bar->value(), 0);
        QCOMPARE(page->value(), 0);
        // Over the item under the pointer, as a real wheel is delivered.
        QWidget *viewport = area->viewport();
        const QPoint at(30, 20);
        // Where no item lies under the point, childAt() gives null and the viewport itself
        // receives the event.
        QWidget *target = viewport->childAt(at) ? viewport->childAt(at) : viewport;
        const QPointF local = target->mapFrom(viewport, QPointF(at));
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), angle, Qt::NoButton,
                          shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        // The item under the pointer gets the event first, and Qt passes an ignored wheel event on
        // to its parents. A strip that leaves a vertical turn alone lets it reach the page this
        // way; sent straight to the strip's viewport, the items' own handling would be skipped.
        QCoreApplication::sendEvent(target, &wheel);
        QCOMPARE(bar->value() > 0, stripMoves);
        QCOMPARE(page->value() > 0, pageMoves);
    }
};

QY_TEST_MAIN(TestHomeRecommendBlocks)
#include "tst_home_recommend_blocks.moc"
