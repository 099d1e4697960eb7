// The channel page, the channel section page and a channel's content on real widgets offscreen, the pages opened
// through their routes against raw pages the fake backend scripts over loopback.
#include "api_backend_fixture.h"
#include "route_screens.h"

#include "cw/pull_to_refresh.h"
#include "screen/channel/channel_page.h"
#include "screen/channel/channel_page_content.h"
#include "screen/channel/channel_section_page.h"
#include "utils/accessibility_features.h"
#include "utils/channel_navigation_utils.h"
#include "widget/channel_item_cards.h"
#include "widget/channel_state_views.h"
#include "widget/page_title_bar.h"
#include "widget/paged_list_view.h"
#include "widget/virtual_list_view.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {
// ChannelFixture registers both patterns and channelRawAnswer answers both, told apart by its
// section flag. A part such as `:channel` stands for one path segment, so a slash inside an id has
// to arrive as %2F to match.
const std::string kChannelItemsRoute = "/api/podcast-management/flutter-channel/:channel/items";
const std::string kChannelSectionRoute = "/api/podcast-management/flutter-channel/:channel/sections/:section/albums";

// One raw page as the server sends it: entries the app drops first, then entries it keeps.
struct ChannelRawPage {
    // Kept and dropped entries both take up offsets: a page at skip 40 with 20 dropped covers
    // offsets 40 to 59 although the app shows none of them.
    int kept = 0;
    int dropped = 0;
    // Without a value the answer has no totalCount key at all, and the page under test has to tell
    // the end of the list from the number of entries.
    std::optional<int> total;
    int kind = 3;       // the kept entries' itemType (channel items only)
    // Replaces the generated id of the first kept entry on every page that sets it; the others
    // keep their "v1-1" form.
    std::string keptId; // the first kept entry's id, when given
    // Any value but 200 sends an error body and takes precedence over malformed.
    int status = 200;
    // Sends cut-off JSON under status 200, so the failure comes up in parsing and not in the HTTP
    // status.
    bool malformed = false;
    // Delays this one answer. The request is already recorded in skips by then, so a test can act
    // while the answer is pending.
    int holdMs = 0;
};

// What the fake backend answers both lists. Every answer to offset 0 starts a new version, which the kept entries'
// ids carry ("v<version>-<index>"), so a test sees which load a row came from.
struct ChannelServerScript {
    // Guards the fields below, which the route handlers write while the test reads or replaces
    // them. It is not recursive, and pages is called while it is held, so a pages function must
    // not lock it again.
    std::mutex mutex;
    std::function<ChannelRawPage(int skip)> pages = [](int) { return ChannelRawPage{}; };
    std::vector<int> skips;         // as they arrived
    std::vector<std::string> paths; // as sent
    // Goes up with each request for offset 0, so opening a page gives 1 and its first reload gives
    // 2.
    int version = 0;
    std::string sectionTitle = "晨间专辑";
    // Compared with the size of skips to tell whether a held answer is still outstanding.
    int answered = 0; // answers about to go out, held ones once their hold is over
};

// Runs in three steps: under the lock it records the request and takes what it needs from the
// script, then it waits out the hold without the lock, then it builds the body from its own
// copies. A script changed during the hold therefore doesn't alter the answer.
FakeResponse channelRawAnswer(const std::shared_ptr<ChannelServerScript> &script, const FakeRequest &request,
                              bool section) {
    // The request has to carry a numeric SkipCount, since std::stoi throws on text that doesn't
    // start with a number.
    const int skip = std::stoi(request.queryParam("SkipCount"));
    ChannelRawPage page;
    int version = 0;
    std::string sectionTitle;
    {
        // Version, title and page are read in the same locked step that records the request. A
        // held request so keeps the version it arrived under, even when a reload raises the
        // version meanwhile, and that is how tests recognise a late answer.
        std::lock_guard lock(script->mutex);
        sectionTitle = script->sectionTitle;
        script->skips.push_back(skip);
        script->paths.push_back(request.path);
        // Further pages leave the version alone, so the rows of one load share a prefix: v1-0 from
        // the first page and v1-20 from the second.
        if (skip == 0)
            ++script->version;
        version = script->version;
        page = script->pages(skip);
    }
    // Sleeping under the lock would block the handler of the reload that is meant to overtake this
    // answer, and the test's own calls to skips().
    if (page.holdMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(page.holdMs));
    {
        // Counted just before the response is returned, so the client may still be receiving it
        // when the count matches; waitForEveryAnswer allows extra time for that.
        std::lock_guard lock(script->mutex);
        ++script->answered;
    }
    if (page.status != 200)
        return FakeResponse{page.status, R"({"error":{"message":"boom"}})", "application/json", {}};
    if (page.malformed)
        return FakeResponse{200, R"({"items": [)", "application/json", {}};
    qy::ordered_json items = qy::ordered_json::array();
    // These carry an itemType of 9 and no title, and the tests expect both lists to leave them
    // out.
    for (int i = 0; i < page.dropped; ++i)
        items.push_back({{"itemType", 9}, {"itemId", "dropped-" + std::to_string(skip + i)}});
    for (int i = 0; i < page.kept; ++i) {
        // The position in the server's whole list, not in the page: the first kept entry at skip
        // 60 with nothing dropped gets index 60 and the id v1-60.
        const int index = skip + page.dropped + i;
        qy::ordered_json entry;
        // Kept section entries come without an itemType, and the section page still reads them out
        // as albums.
        if (!section)
            entry["itemType"] = page.kind;
        entry["itemId"] =
            i == 0 && !page.keptId.empty() ? page.keptId : "v" + std::to_string(version) + "-" + std::to_string(index);
        entry["title"] = "条目" + std::to_string(index);
        entry["subtitle"] = "第" + std::to_string(index) + "条";
        entry["coverUrl"] = nullptr;
        items.push_back(entry);
    }
    qy::ordered_json body{{"items", items}};
    // The key is left out rather than sent as 0 or null, so an unknown total stays distinct from
    // an empty list.
    if (page.total)
        body["totalCount"] = *page.total;
    // Only the section answer brings a title. The channel page gets its title from the route's
    // arguments instead.
    if (section)
        body["title"] = sectionTitle;
    return FakeResponse{200, body.dump(), "application/json", {}};
}

// Pages of kept entries up to a total (the last one shorter), the total sent or not.
std::function<ChannelRawPage(int)> channelPagesOf(int total, bool sendTotal = true, int pageSize = 20) {
    // Captures by value, because the returned function is stored in the script and runs long after
    // this call has ended. For a total of 45 it gives 20, 20 and 5 entries at offsets 0, 20 and
    // 40.
    return [=](int skip) {
        ChannelRawPage page;
        // At an offset past the total the difference is negative, and the outer max turns it into
        // an empty page.
        page.kept = std::max(0, std::min(pageSize, total - skip));
        if (sendTotal)
            page.total = total;
        return page;
    };
}

// Sets up the two routes and the screens for one test. A test first gives its script through
// serve, then calls open, since opening a page may send its first request straight away.
struct ChannelFixture : ApiBackendFixture {
    std::shared_ptr<ChannelServerScript> script = std::make_shared<ChannelServerScript>();
    // Optional so that the constructor can build it after the routes are registered and the
    // destructor can take it down before anything else.
    std::optional<RouteScreens> screens;
    // Holds the task of every push for the life of the fixture, as the tests don't await what a
    // page returns when it closes.
    std::vector<QCoro::Task<QVariant>> pushes;

    explicit ChannelFixture(QSize size = QSize(1280, 800)) {
        // These settings are static and would carry over from an earlier test. A test that needs
        // one sets it after building the fixture and before opening its page.
        AccessibilityFeatures::reset();
        // The handler holds its own shared pointer to the script. The server belongs to the base
        // and is destroyed after this struct's members, so a handler still in its hold keeps a
        // valid script.
        server.route("GET", kChannelItemsRoute,
                     [s = script](const FakeRequest &request) { return channelRawAnswer(s, request, false); });
        server.route("GET", kChannelSectionRoute,
                     [s = script](const FakeRequest &request) { return channelRawAnswer(s, request, true); });
        screens.emplace(size);
    }
    ~ChannelFixture() {
        // The pages go first, while the pushed tasks, the script and the server still exist. Left
        // to member order, pushes would be destroyed before screens.
        screens.reset();
        AccessibilityFeatures::reset();
    }

    // Takes effect for requests that arrive afterwards, so a test can also call it midway to
    // change what a reload gets. A request already being held keeps its old page.
    void serve(std::function<ChannelRawPage(int)> pages) {
        std::lock_guard lock(script->mutex);
        script->pages = std::move(pages);
    }
    // Returns a copy made under the lock, which stays fixed while further requests arrive. It is a
    // QList so that it compares directly with the lists the tests expect.
    QList<int> skips() const {
        std::lock_guard lock(script->mutex);
        return QList<int>(script->skips.begin(), script->skips.end());
    }
    // Every request has had its answer sent, and the client a moment to take it in.
    void waitForEveryAnswer() const {
        // The lambda is called inside the macro's expression, so each poll takes the lock afresh
        // and releases it before the event loop runs again. A lock held across the wait would stop
        // the handlers from raising answered.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                std::lock_guard lock(script->mutex);
                return script->answered == int(script->skips.size());
            }(),
            10000);
        QTest::qWait(300);
    }
    std::vector<std::string> paths() const {
        std::lock_guard lock(script->mutex);
        return script->paths;
    }
    // Pushes onto the current stack and returns the page built there. The type has to match what
    // the route builds; otherwise the process ends here instead of the test going on with a null
    // pointer.
    template <class Page> Page *open(const QString &location, QVariant arguments = {}) {
        pushes.push_back(screens->router->push(location, std::move(arguments)));
        auto *page = screens->page<Page>();
        if (!page)
            qFatal("the route did not build the page");
        return page;
    }
};

QStringList channelItemIds(const QList<ChannelItemBean> &items) {
    QStringList ids;
    for (const ChannelItemBean &item : items)
        ids << item.itemId;
    return ids;
}

// An empty list counts as false, so a wait on this function can't pass while a reload has cleared
// the rows. The dash in the prefix keeps version 1 from matching ids of version 10.
bool channelAllFromVersion(const QList<ChannelItemBean> &items, int version) {
    const QString prefix = QStringLiteral("v%1-").arg(version);
    for (const ChannelItemBean &item : items) {
        if (!item.itemId.startsWith(prefix))
            return false;
    }
    return !items.isEmpty();
}

// Tests compare the whole result with a list of one text, which also proves that the view shows no
// other text. Labels come before buttons, and a null view gives an empty list.
QStringList channelTextsIn(QWidget *view) {
    QStringList texts;
    if (!view)
        return texts;
    // findChildren searches descendants and leaves out the view itself, so a view that is a button
    // adds its own text here.
    if (auto *button = qobject_cast<QAbstractButton *>(view))
        texts << button->text();
    for (QLabel *label : view->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
        texts << button->text();
    return texts;
}

// The first node under root (itself included) of the role with the name, depth first.
QAccessibleInterface *channelFindNode(QAccessibleInterface *root, QAccessible::Role role, const QString &name) {
    // Covers a missing root as well as a null child met during the recursion.
    if (!root)
        return nullptr;
    if (root->role() == role && root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface *found = channelFindNode(root->child(i), role, name))
            return found;
    }
    return nullptr;
}

// The page reacts to the bar's change of value, and QScrollBar reports none when it already stands
// at its maximum.
void channelScrollToEnd(QAbstractScrollArea *list) {
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
}

// Loads the channel page's list to its end by scrolling, as far as it goes.
void channelLoadAll(ChannelPage *page) {
    auto *controller = page->pagingController();
    // Stops when the controller has no next key or holds an error. The limit of 20 rounds keeps a
    // list that doesn't end from looping forever.
    for (int i = 0; i < 20 && controller->nextKey() && !controller->error(); ++i) {
        // Remembered before scrolling so that the wait can see the key move on. With 45 entries it
        // goes from 20 to 40 and then to no value, which also differs from 40 and ends the loop.
        const int asked = *controller->nextKey();
        channelScrollToEnd(page->list());
        QTRY_VERIFY_WITH_TIMEOUT(!controller->isRequestRunning() && controller->nextKey() != asked, 10000);
    }
}

// A channel record for the content views.
ChannelPageBean channelRecord(int featured, qint64 featuredTotal, int sections, int albumsPerSection = 6) {
    // The channel's name recurs in the album titles and subtitles below, which lets the section
    // tests check that a card drops it where the channel is already known.
    ChannelPageBean page;
    page.id = QStringLiteral("c1");
    page.name = QStringLiteral("晨读");
    page.description = QStringLiteral("醒来后的第一段声音。");
    for (int i = 0; i < featured; ++i) {
        ChannelItemBean item;
        // Cycles through the type values 1 to 5: the fifth item gets 5 and the sixth gets 1 again.
        item.type = ChannelItemType(1 + i % 5);
        item.itemId = QStringLiteral("f%1").arg(i);
        item.title = QStringLiteral("精选%1").arg(i);
        page.featured << item;
    }
    // Set apart from the number of items, so a record can hold 6 featured items and claim 7, which
    // is what brings up the button for more.
    page.featuredTotal = featuredTotal;
    for (int s = 0; s < sections; ++s) {
        ChannelSectionPreviewBean section;
        section.categoryId = QStringLiteral("s%1").arg(s);
        section.title = QStringLiteral("分区%1").arg(s);
        for (int a = 0; a < albumsPerSection; ++a) {
            ChannelItemBean album;
            album.type = ChannelItemType::album;
            // Section first, then position, both from 0: a0-2 is the third album of the first
            // section.
            album.itemId = QStringLiteral("a%1-%2").arg(s).arg(a);
            album.title = QStringLiteral("《晨读》第%1季").arg(a + 1);
            album.subtitle = QStringLiteral("晨读");
            section.albums << album;
        }
        page.sections << section;
    }
    return page;
}

// A channel's content in a window, at a given width of its own.
struct ContentScreen {
    // Parent and owner of the content. Being the first member it is destroyed last, and the raw
    // content pointer below needs no delete.
    QWidget window;
    ChannelPageContent *content = nullptr;
    // Gets one entry for each call of the banner builder, so the last entry is the width the
    // present banner was built for.
    QList<int> bannerWidths;
    QList<ChannelItemBean> tapped;
    QStringList sectionsTapped;
    int featuredMore = 0;
    int retries = 0;

    ContentScreen(ChannelPageBean page, int width, bool banner = true) {
        ChannelPageContentActions actions;
        // The callbacks keep a pointer to this struct, so it has to stay where it was built. The
        // item is taken by value because a coroutine's frame must own what it uses.
        actions.onItemTap = [this](ChannelItemBean item) -> QCoro::Task<> {
            tapped << item;
            co_return;
        };
        actions.onSectionTap = [this](const ChannelSectionPreviewBean &section) {
            sectionsTapped << section.categoryId;
        };
        actions.onFeaturedMore = [this] { ++featuredMore; };
        actions.onRetry = [this] { ++retries; };
        ChannelPageContent::BannerBuilder builder;
        if (banner) {
            builder = [this](int w, QWidget *parent) -> QWidget * {
                bannerWidths << w;
                auto *box = new QWidget(parent);
                box->setObjectName(QStringLiteral("testBanner"));
                // A fixed height gives the layout tests a known figure; the width is left to the
                // content.
                box->setFixedHeight(120);
                return box;
            };
        }
        content = new ChannelPageContent(std::move(page), builder, std::move(actions), &window);
        // No layout manages the content. It gets the full height it asks for at this width, even
        // beyond the window's 900, so nothing inside is squeezed.
        window.resize(width, 900);
        content->resize(width, content->heightForWidth(width));
        window.show();
        // Tests check isVisible right after construction, so the constructor returns only once the
        // window is exposed.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the content did not show");
    }
    // Resizes the content alone and leaves the window as it is. The height is asked for again
    // because fewer columns or rewrapped text change it.
    void setWidth(int width) { content->resize(width, content->heightForWidth(width)); }
};
} // namespace

// Each test builds its own fixture or content window, so no server, script or page is shared
// between them. A slot ending in _data supplies the rows for the slot of the same name, which runs
// once for each row.
class TestChannelPages : public QObject {
    Q_OBJECT
private slots:
    // ---- the channel page ----

    void theBarShowsTheChannelsName_data() {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QString>("title");
        QTest::newRow("a name") << QVariant(QVariantMap{{"name", "晨间频道"}}) << "晨间频道";
        QTest::newRow("an empty name") << QVariant(QVariantMap{{"name", ""}}) << "频道";
        QTest::newRow("no arguments") << QVariant() << "频道";
    }
    // The title is checked before waiting for the answer, so it has to come from the arguments
    // alone. An empty name counts as none and gives the general title.
    void theBarShowsTheChannelsName() {
        QFETCH(QVariant, arguments);
        QFETCH(QString, title);
        ChannelFixture f;
        f.serve(channelPagesOf(3));
        auto *page = f.open<ChannelPage>(QStringLiteral("/channel/c1"), arguments);
        QCOMPARE(page->appBar()->title(), title);
        QTRY_COMPARE(page->pagingController()->itemCount(), 3);
    }

    // A load goes on asking until it has something to show. The offset moves by all entries
    // received, dropped ones included, so three dropped pages lead to 60.
    void pagesOfDroppedEntriesAreSkippedInOneRequest() {
        ChannelFixture f;
        f.serve([](int skip) {
            ChannelRawPage page;
            if (skip < 60)
                page.dropped = 20;
            else
                page.kept = 20;
            return page;
        });
        auto *page = f.open<ChannelPage>(QStringLiteral("/channel/c1"));
        QTRY_COMPARE(page->pagingController()->itemCount(), 20);
        QCOMPARE(f.skips(), (QList<int>{0, 20, 40, 60}));
        // 60 plus the 20 entries of the last page. Counting only kept rows would give 20 and fetch
        // the dropped pages again.
        QCOMPARE(page->pagingController()->nextKey(), std::optional<int>(80));
        QCOMPARE(page->pagingController()->items().first().itemId, QStringLiteral("v1-60"));
        QTRY_VERIFY(page->firstRowsShown());
    }

    // Full pages without a total never signal an end, so the limit on requests is what stops the
    // load. The list then counts as empty and not as failed.
    void fiveHundredEmptyPagesEndTheList() {
        ChannelFixture f;
        f.serve([](int) {
            ChannelRawPage page;
            page.dropped = 20;
            return page;
        });
        auto *page = f.open<ChannelPage>(QStringLiteral("/channel/c1"));
        // The requests go out one after another within a single load, which needs far more than
        // the macro's usual five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(page->pagingController()->status() == PagingStatus::noItemsFound, 60000);
        const QList<int> skips = f.skips();
        QCOMPARE(skips.size(), ChannelPage::kMaxRequests);
        // The first request is for offset 0, so the last of n requests starts at (n - 1) * 20.
        QCOMPARE(skips.last(), (ChannelPage::kMaxRequests - 1) * 20);
        QVERIFY(page->list()->shownState() == PagedListView::StateView::noItems);
        QCOMPARE(channelTextsIn(page->list()->shownStateView()), QStringList{"暂无内容"});
        // Gives the empty state time to show that it doesn't start another load by itself.
        QTest::qWait(300);
        QCOMPARE(f.skips().size(), ChannelPage::kMaxRequests);
    }

    void theListEndsByTheServersCounts_data() {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QList<int>>("skips");
        QTest::addColumn<int>("rows");
        // The offset reaches the total after the third page: 40 + 5 = 45.
        QTest::newRow("total 45") << 0 << QList<int>{0, 20, 40} << 45;
        // Without a total, a page shorter than 20 is taken as the last one.
        QTest::newRow("no total, 19 entries") << 1 << QList<int>{0} << 19;
        // A full page without a total leaves the end open, so a second request brings the
        // remaining 3 entries.
        QTest::newRow("no total, 20 entries asks again") << 2 << QList<int>{0, 20} << 23;
        // A page without entries ends the list even though the total promises 100; otherwise the
        // same offset would be asked for again and again.
        QTest::newRow("no entries under a larger total") << 3 << QList<int>{0, 20} << 20;
    }
    void theListEndsByTheServersCounts() {
        QFETCH(int, scenario);
        QFETCH(QList<int>, skips);
        QFETCH(int, rows);
        ChannelFixture f;
        switch (scenario) {
        case 0:
            f.serve(channelPagesOf(45));
            break;
        case 1:
            f.serve(channelPagesOf(19, false));
            break;
        case 2:
            f.serve(channelPagesOf(23, false));
            break;
        case 3:
            f.serve([](int skip) {
                ChannelRawPage page;
                page.kept = skip == 0 ? 20 : 0;
                page.total = 100;
                return page;
            });
            break;
        }
        auto *page = f.open<ChannelPage>(QStringLiteral("/channel/c1"));
        QTRY_VERIFY(page->pagingController()->itemCount() > 0);
        // Does nothing when the first page has already ended the list, as with 19 entries, since
        // there is no next key then.
        channelLoadAll(page);
        QTRY_VERIFY(page->pagingController()->status() == PagingStatus::completed);
        QCOMPARE(page->pagingController()->itemCount(), rows);
        // A surplus request needs time to reach the server before the offsets are compared.
        QTest::qWait(200);
        QCOMPARE(f.skips(), skips);
        QVERIFY(page->list()->shownState() == PagedListView::StateView::noMoreItems);
        QCOMPARE(channelTextsIn(page->list()->shownStateView()), QStringList{"到底了"});
    }

    void aPullDuringARequestDropsItsLateAnswer_data() {
        QTest::addColumn<int>("heldSkip");
        QTest::newRow("first page held") << 0;
        QTest::newRow("second page held") << 20;
    }
    void aPullDuringARequestDropsItsLateAnswer() {
        QFETCH(int, heldSkip);
        ChannelFixture f;
        // Shared with the handler and switched by exchange, so just the first request for the
        // chosen offset is held. The reload's request for the same offset is answered at once and
        // overtakes it.
        auto held = std::make_shared<std::atomic<bool>>(false);
        f.serve([heldSkip, held](int skip) {
            ChannelRawPage page = channelPagesOf(60)(skip);
            if (skip == heldSkip && !held->exchange(true))
                page.holdMs = 1500;
            return page;
        });
        auto *page = f.open<ChannelPage>(QStringLiteral("/channel/c1"));
        if (heldSkip > 0) {
            QTRY_COMPARE(page->pagingController()->itemCount(), 20);
            channelScrollToEnd(page->list());
        }
        // Waits until the server has recorded the request to be held, so that the pull really
        // happens during the hold and not before the request went out.
        QTRY_VERIFY(f.skips().contains(heldSkip) && f.skips().size() == (heldSkip > 0 ? 2 : 1));
        QVERIFY(page->pagingController()->isRequestRunning());
        page->refresher()->refresh();
        // The generation starts at 0 and goes up within the call to refresh, before any answer can
        // arrive. An answer from an older generation has to be ignored.
        QCOMPARE(page->generation(), 1);
        // The list is rebuilt from offset 0 at once, from the server's next version.
        QTRY_COMPARE(page->pagingController()->itemCount(), 20);
        // Opening the page made version 1 and the pull made version 2, whichever page was held.
        const int fresh = heldSkip > 0 ? 2 : 2;
        QVERIFY(channelAllFromVersion(page->pagingController()->items(), fresh));
        // The late answer arrives and changes nothing, and no page is asked for twice in one generation.
        f.waitForEveryAnswer();
        QVERIFY(channelAllFromVersion(page->pagingController()->items(), fresh));
        QCOMPARE(page->pagingController()->itemCount(), 20);
        QCOMPARE(f.skips().count(0), 2);
        // The request for offset 20 is the held one from before the pull. The new list isn't
        // scrolled, so it doesn't ask for its own second page.
        QCOMPARE(f.skips().count(20), heldSkip > 0 ? 1 : 0);
        QVERIFY(!page->inFlight());
    }

    void aFailedPageIsAskedAgainByItsRow_data() {
        QTest::addColumn<bool>("malformed");
        QTest::newRow("status 500") << false;
        QTest::newRow("malformed JSON") << true;
    }
    // Both kinds of failure have to end in the same state: the loaded rows stay and the row at the
    // end offers a retry.
    void aFailedPageIsAskedAgainByItsRow() {
        QFETCH(bool, malformed);
        ChannelFixture f;
        auto failed = std::make_shared<std::atomic<bool>>(false);
        f.serve([malformed, failed](int skip) {
            ChannelRawPage page = channelPagesOf(60)(skip);
            // Fails the first request for the second page and lets the repeated one through.
            if (skip == 20 && !failed->exchange(true)) {
                page.status = malformed ? 200 : 500;
                page.malformed = malformed;
            }
            return page;
        });
        auto *page = f.open<ChannelPage>(QStringLiteral("/channel/c1"));
        QTRY_COMPARE(page->pagingController()->itemCount(), 20);
        channelScrollToEnd(page->list());
        QTRY_VERIFY(page->pagingController()->status() == PagingStatus::subsequentPageError);
        QCOMPARE(page->pagingController()->error(), std::optional<QString>(QStringLiteral("加载失败")));
        QWidget *row = page->list()->shownStateView();
        QVERIFY(channelTextsIn(row).contains(QStringLiteral("加载失败，点击重试")));
        QCOMPARE(page->pagingController()->itemCount(), 20);
        // The click goes to the middle of the row itself, as the whole row is the target.
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        QTRY_COMPARE(page->pagingController()->itemCount(), 40);
        // The repeated request uses the failed offset again. The first page isn't reloaded, which
        // is why the rows go straight from 20 to 40.
        QCOMPARE(f.skips(), (QList<int>{0, 20, 20}));
    }

    // A failed first page has no rows to keep, so the error takes the whole view and its retry
    // starts the list over.
    void aFailedFirstPageOffersARetry() {
        ChannelFixture f;
        auto failed = std::make_shared<std::atomic<bool>>(false);
        f.serve([failed](int skip) {
            ChannelRawPage page = channelPagesOf(5)(skip);
            if (!failed->exchange(true))
                page.status = 500;
            return page;
        });
        auto *page = f.open<ChannelPage>(QStringLiteral("/channel/c1"));
        QTRY_VERIFY(page->pagingController()->status() == PagingStatus::firstPageError);
        QWidget *view = page->list()->shownStateView();
        QVERIFY(channelTextsIn(view).contains(QStringLiteral("加载失败，请重试")));
        auto *retry = view->findChild<QPushButton *>(QStringLiteral("pagedRetryButton"));
        QVERIFY(retry);
        QCOMPARE(retry->text(), QStringLiteral("重试"));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(page->pagingController()->itemCount(), 5);
        // The retry counts as a new generation just as a pull does, so an answer still under way
        // from the failed load would be dropped.
        QCOMPARE(page->generation(), 1);
        QCOMPARE(f.skips(), (QList<int>{0, 0}));
    }

    void theFirstPageLoadsBehindTheLoadingView() {
        ChannelFixture f;
        f.serve([](int skip) {
            ChannelRawPage page = channelPagesOf(5)(skip);
            // Keeps the first answer back long enough for the loading view to be seen.
            page.holdMs = 600;
            return page;
        });
        auto *page = f.open<ChannelPage>(QStringLiteral("/channel/c1"));
        QTRY_VERIFY(qobject_cast<ChannelLoadingView *>(page->list()->shownStateView()));
        QCOMPARE(QAccessible::queryAccessibleInterface(page->list()->shownStateView())->text(QAccessible::Name),
                 QStringLiteral("正在加载"));
        QTRY_COMPARE(page->pagingController()->itemCount(), 5);
    }

    // Follows an id with a slash from the route through the request, the tap and the next page's
    // request. It has to be encoded in every path and decoded in what the pages report.
    void aTileReadsItsKindAndTitleAndOpensItsItem() {
        ChannelFixture f;
        f.serve([](int skip) {
            ChannelRawPage page = channelPagesOf(2, true)(skip);
            // With this kind, a tap on the tile leads to a section page, with the item's id as the
            // category.
            page.kind = int(ChannelItemType::albumCategory);
            page.keptId = "s/1";
            return page;
        });
        // A channel id with a slash reaches the page whole and the server as one segment.
        auto *page = f.open<ChannelPage>(ChannelNavigationUtils::channelPath(QStringLiteral("a/b")),
                                         QVariantMap{{"name", "甲乙"}});
        QCOMPARE(page->channelId(), QStringLiteral("a/b"));
        QTRY_VERIFY(page->firstRowsShown());
        QCOMPARE(f.paths().front(), std::string("/api/podcast-management/flutter-channel/a%2Fb/items"));
        auto *tile = qobject_cast<ChannelCardWidget *>(page->list()->builtRow(0));
        QVERIFY(tile);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(tile);
        QCOMPARE(node->role(), QAccessible::Button);
        // Kind and title, without the subtitle.
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("专辑分类，条目0"));
        QCOMPARE(node->text(QAccessible::Description), QStringLiteral("查看分类下的全部专辑"));
        const ChannelCardLayout &layout = tile->cardLayout();
        QCOMPARE(layout.find(ChannelCardPiece::Kind::cover)->rect.size(), QSizeF(72, 72));
        QCOMPARE(layout.find(ChannelCardPiece::Kind::title)->lines, QStringList{"条目0"});
        QCOMPARE(layout.find(ChannelCardPiece::Kind::subtitle)->lines, QStringList{"第0条"});
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(30, 30));
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/channel/a%2Fb/section/s%2F1"));
        auto *section = f.screens->page<ChannelSectionPage>();
        QVERIFY(section);
        QCOMPARE(section->channelId(), QStringLiteral("a/b"));
        QCOMPARE(section->categoryId(), QStringLiteral("s/1"));
        QTRY_COMPARE(section->status(), ChannelSectionPage::Status::loaded);
        QCOMPARE(f.paths().back(), std::string("/api/podcast-management/flutter-channel/a%2Fb/sections/s%2F1/albums"));
    }

    // %2E%2E decodes to "..", which in a URL means the parent segment and would change the path
    // asked for. Both pages have to show their error state without sending a request.
    void anIdThatCannotBeAPathSegmentAsksNothing() {
        ChannelFixture f;
        f.serve(channelPagesOf(5));
        auto *page = f.open<ChannelPage>(QStringLiteral("/channel/%2E%2E"));
        QCOMPARE(page->channelId(), QStringLiteral(".."));
        QTRY_VERIFY(page->pagingController()->status() == PagingStatus::firstPageError);
        auto *section = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/%2E%2E"));
        QCOMPARE(section->categoryId(), QStringLiteral(".."));
        QTRY_COMPARE(section->status(), ChannelSectionPage::Status::error);
        QVERIFY(qobject_cast<ChannelErrorView *>(section->stateView()));
        // Leaves time for a stray request to arrive, as the error state alone doesn't prove that
        // none was sent.
        QTest::qWait(100);
        QVERIFY(f.skips().isEmpty());
    }

    // ---- the section page ----

    void aSectionLoadsFurtherRunsNearItsEnd() {
        ChannelFixture f;
        f.serve(channelPagesOf(45));
        auto *page = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QTRY_COMPARE(page->status(), ChannelSectionPage::Status::loaded);
        QCOMPARE(f.skips(), QList<int>{0});
        QCOMPARE(page->barTitle(), QStringLiteral("晨间专辑"));
        QVERIFY(page->countLabel());
        QCOMPARE(page->countLabel()->text(), QStringLiteral("共 45 个专辑"));
        QTRY_VERIFY(page->firstDataShown());
        QCOMPARE(page->footer(), ChannelSectionPage::Footer::space);
        QScrollBar *bar = page->list()->verticalScrollBar();
        // The list must be longer than the distance, or its top would already lie within it and
        // the position set below would be negative.
        QVERIFY(bar->maximum() > ChannelSectionPage::kLoadMoreDistance);
        // Just outside the distance nothing loads; at it the next run starts.
        bar->setValue(bar->maximum() - ChannelSectionPage::kLoadMoreDistance - 1);
        QTest::qWait(100);
        QCOMPARE(f.skips(), QList<int>{0});
        bar->setValue(bar->maximum() - ChannelSectionPage::kLoadMoreDistance);
        QTRY_COMPARE(page->items().size(), 40);
        QCOMPARE(f.skips(), (QList<int>{0, 20}));
        bar->setValue(bar->maximum());
        QTRY_COMPARE(page->items().size(), 45);
        QCOMPARE(f.skips(), (QList<int>{0, 20, 40}));
        QVERIFY(!page->hasMore());
        // The offset has reached the server's total of 45, which is what clears hasMore.
        QCOMPARE(page->nextOffset(), 45);
        QCOMPARE(page->footer(), ChannelSectionPage::Footer::end);
        // The added rows moved the maximum, so this scrolls again, and with nothing left it must
        // not start a fourth request.
        bar->setValue(bar->maximum());
        QTest::qWait(100);
        QCOMPARE(f.skips().size(), 3);
        QCOMPARE(channelTextsIn(page->list()->findChild<QWidget *>(QStringLiteral("sectionEndFooter"))),
                 QStringList{"到底了"});
    }

    // The rows keep to a column of at most 840 px in the middle; the list and its scroll bar span the window.
    void aSectionScrollsAtTheWindowEdgeAroundItsColumn_data() {
        QTest::addColumn<QSize>("window");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(420, 800);
    }
    void aSectionScrollsAtTheWindowEdgeAroundItsColumn() {
        QFETCH(QSize, window);
        ChannelFixture f(window);
        f.serve(channelPagesOf(45));
        auto *page = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QTRY_COMPARE(page->status(), ChannelSectionPage::Status::loaded);
        QTRY_VERIFY(page->list()->builtRowWidget(0));
        VirtualListView *list = page->list();
        QScrollBar *bar = list->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(list->mapTo(page, QPoint(0, 0)).x(), 0);
        QCOMPARE(list->width(), page->width());
        QCOMPARE(bar->mapTo(page, QPoint(bar->width(), 0)).x(), page->width());
        const int viewport = list->viewport()->width();
        // In the wide window the column is the maximum and the rest is split evenly on both sides.
        // In the narrow one it takes the whole viewport and the left margin below comes to 0.
        const int column = std::min(viewport, int(ChannelSectionPage::kMaxBodyWidth));
        const QRect row = list->builtRowWidget(0)->geometry();
        QCOMPARE(row.width(), column);
        QCOMPARE(row.left(), (viewport - column) / 2);
        QCOMPARE(page->countLabel()->geometry().left(), row.left());
        QCOMPARE(page->countLabel()->width(), column);
        // The wheel beside the column scrolls the list.
        if (viewport > column) {
            // One notch downwards at x = 5, which lies left of the centred rows, sent to the
            // viewport.
            QWheelEvent wheel(QPointF(5, 200), list->viewport()->mapToGlobal(QPointF(5, 200)), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &wheel);
            QVERIFY(bar->value() > 0);
        }
    }

    void aSectionWithoutACountEndsOnAShortPage() {
        ChannelFixture f;
        f.serve(channelPagesOf(19, false));
        auto *page = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QTRY_COMPARE(page->status(), ChannelSectionPage::Status::loaded);
        QCOMPARE(page->items().size(), 19);
        // -1 stands for a total the server didn't send, and the count line is left out rather than
        // showing a number.
        QCOMPARE(page->totalCount(), -1);
        QVERIFY(!page->countLabel());
        QCOMPARE(page->footer(), ChannelSectionPage::Footer::end);
        QVERIFY(!page->hasMore());
        QTRY_VERIFY(page->firstDataShown());
    }

    // The section page has its own limit on requests in one run. Reaching it counts as loaded,
    // with no rows.
    void aHundredEmptyRequestsShowTheEmptyView() {
        ChannelFixture f;
        f.serve([](int) {
            ChannelRawPage page;
            page.dropped = 20;
            return page;
        });
        auto *page = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QTRY_VERIFY_WITH_TIMEOUT(page->status() == ChannelSectionPage::Status::loaded, 30000);
        QCOMPARE(f.skips().size(), ChannelSectionPage::kMaxRequests);
        QVERIFY(page->items().isEmpty());
        // No short page or total has marked the end, so more could still exist. The list that is
        // too short to scroll must nevertheless not start a further run, which the later wait
        // checks.
        QVERIFY(page->hasMore());
        auto *empty = qobject_cast<ChannelEmptyView *>(page->stateView());
        QVERIFY(empty);
        QCOMPARE(empty->titleLabel()->text(), QStringLiteral("这个分类下暂时没有专辑"));
        QCOMPARE(empty->subtitleLabel()->text(), QStringLiteral("稍后再来看看"));
        QTest::qWait(400);
        QCOMPARE(f.skips().size(), ChannelSectionPage::kMaxRequests);
        // Its reload starts over with the spinner.
        f.serve(channelPagesOf(3));
        QTest::mouseClick(empty->reloadButton(), Qt::LeftButton);
        // Checked without waiting, so the click itself has to switch the state before an answer
        // can come in.
        QCOMPARE(page->status(), ChannelSectionPage::Status::loading);
        QTRY_COMPARE(page->items().size(), 3);
    }

    void aFailedFurtherRunWaitsForItsButton() {
        ChannelFixture f;
        auto failed = std::make_shared<std::atomic<bool>>(false);
        f.serve([failed](int skip) {
            ChannelRawPage page = channelPagesOf(100)(skip);
            // The fourth page fails once. Two good further runs come first, so the failure meets a
            // list that has been growing normally.
            if (skip == 60 && !failed->exchange(true))
                page.status = 500;
            return page;
        });
        auto *page = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QTRY_COMPARE(page->status(), ChannelSectionPage::Status::loaded);
        QScrollBar *bar = page->list()->verticalScrollBar();
        for (int expected : {40, 60}) {
            bar->setValue(bar->maximum());
            QTRY_COMPARE(page->items().size(), expected);
        }
        bar->setValue(bar->maximum());
        QTRY_VERIFY(page->loadMoreFailed());
        QCOMPARE(page->footer(), ChannelSectionPage::Footer::retryButton);
        QCOMPARE(page->footerButton()->text(), QStringLiteral("加载失败，点击重试"));
        QVERIFY(page->footerButton()->height() >= 48);
        QCOMPARE(page->nextOffset(), 60);
        // Scrolling does not retry.
        bar->setValue(0);
        // Going to the top first makes this a real change of value; setting the maximum twice in a
        // row would report nothing to the page.
        bar->setValue(bar->maximum());
        QTest::qWait(200);
        QCOMPARE(f.skips(), (QList<int>{0, 20, 40, 60}));
        QTest::mouseClick(page->footerButton(), Qt::LeftButton);
        QTRY_COMPARE(page->items().size(), 80);
        // The button asks for offset 60 again, and the 60 rows already loaded stay.
        QCOMPARE(f.skips(), (QList<int>{0, 20, 40, 60, 60}));
        QVERIFY(!page->loadMoreFailed());
    }

    void accessibleNavigationLoadsByTheButtonOnly() {
        ChannelFixture f;
        // Set before the page opens and after the fixture, whose constructor would clear it.
        AccessibilityFeatures::setAccessibleNavigation(true);
        f.serve(channelPagesOf(45));
        auto *page = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QTRY_COMPARE(page->status(), ChannelSectionPage::Status::loaded);
        QVERIFY(page->buttonMode());
        QCOMPARE(page->footer(), ChannelSectionPage::Footer::loadMoreButton);
        QCOMPARE(page->footerButton()->text(), QStringLiteral("加载更多"));
        QVERIFY(page->footerButton()->height() >= 48);
        // Assistive technology reaches the count line, the rows and the button within the list.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(page->list());
        QVERIFY(channelFindNode(list, QAccessible::Button, QStringLiteral("加载更多")));
        // A section row reads out its subtitle as well, unlike the channel page's tile, whose name
        // stops at the title.
        QVERIFY(channelFindNode(list, QAccessible::Button, QStringLiteral("专辑，条目0，第0条")));
        QVERIFY(channelFindNode(list, QAccessible::StaticText, QStringLiteral("共 45 个专辑")));
        channelScrollToEnd(page->list());
        // Reaching the end must not load in this mode, and a request that did go out would have
        // arrived by now.
        QTest::qWait(200);
        QCOMPARE(f.skips(), QList<int>{0});
        QTest::mouseClick(page->footerButton(), Qt::LeftButton);
        QTRY_COMPARE(page->items().size(), 40);
        QCOMPARE(page->footer(), ChannelSectionPage::Footer::loadMoreButton);
        QTest::mouseClick(page->footerButton(), Qt::LeftButton);
        QTRY_COMPARE(page->items().size(), 45);
        // At the end the button gives way to the end text.
        QCOMPARE(page->footer(), ChannelSectionPage::Footer::end);
        QCOMPARE(f.skips(), (QList<int>{0, 20, 40}));
    }

    void aShortListFillsTheWindowByItself() {
        ChannelFixture f;
        // Pages of 5 are too short to fill the window, so the user would have nothing to scroll
        // and could not trigger the next run.
        f.serve(channelPagesOf(100, true, 5));
        auto *page = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QScrollBar *bar = page->list()->verticalScrollBar();
        // Further runs start by themselves until the rows overflow the window.
        QTRY_VERIFY(page->status() == ChannelSectionPage::Status::loaded && bar->maximum() > 0 &&
                    !page->isLoadingMore());
        QTest::qWait(300);
        const QList<int> skips = f.skips();
        QVERIFY2(skips.size() >= 2, qPrintable(QString::number(skips.size())));
        for (int i = 0; i < skips.size(); ++i)
            QCOMPARE(skips[i], i * 5);
        QCOMPARE(page->items().size(), skips.size() * 5);
        QVERIFY(page->hasMore());
        // One run fewer would not have filled it.
        const int rowsHeight = int(page->items().size()) * ChannelItemRow::kMinHeight;
        // Takes the last run's 5 rows away again: after three runs, the first 10 rows alone must
        // still be lower than the viewport. This shows that the page stopped at the first
        // overflow.
        QVERIFY(rowsHeight - 5 * ChannelItemRow::kMinHeight < page->list()->viewport()->height());
    }

    void aPullDuringAFurtherRunReplacesTheList() {
        ChannelFixture f;
        auto held = std::make_shared<std::atomic<bool>>(false);
        f.serve([held](int skip) {
            ChannelRawPage page = channelPagesOf(60)(skip);
            if (skip == 20 && !held->exchange(true))
                page.holdMs = 1500;
            return page;
        });
        auto *page = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QTRY_COMPARE(page->status(), ChannelSectionPage::Status::loaded);
        channelScrollToEnd(page->list());
        QTRY_VERIFY(page->isLoadingMore());
        QCOMPARE(page->footer(), ChannelSectionPage::Footer::spinner);
        // The loading state can begin before the request reaches the server. Waiting for the
        // offset makes sure that this request has claimed the hold.
        QTRY_VERIFY(f.skips().contains(20));
        page->refresher()->refresh();
        // No spinner: the old rows stay until the answer, and the further run's flags are reset.
        QCOMPARE(page->status(), ChannelSectionPage::Status::loaded);
        QVERIFY(!page->isLoadingMore());
        QVERIFY(!page->loadMoreFailed());
        QTRY_VERIFY(channelAllFromVersion(page->items(), 2));
        f.waitForEveryAnswer();
        // The held answer (of the first version) was dropped.
        QVERIFY(channelAllFromVersion(page->items(), 2));
        // v1-20 would be the first row of the held answer, which was for offset 20 under version
        // 1.
        QVERIFY(!channelItemIds(page->items()).contains(QStringLiteral("v1-20")));
    }

    void aFailedFirstLoadOffersARetry() {
        ChannelFixture f;
        auto failed = std::make_shared<std::atomic<bool>>(false);
        f.serve([failed](int skip) {
            ChannelRawPage page = channelPagesOf(5)(skip);
            if (!failed->exchange(true))
                page.status = 500;
            return page;
        });
        auto *page = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QTRY_COMPARE(page->status(), ChannelSectionPage::Status::error);
        auto *error = qobject_cast<ChannelErrorView *>(page->stateView());
        QVERIFY(error);
        QCOMPARE(error->messageLabel()->text(), QStringLiteral("加载失败，请重试"));
        // The failed answer brought no title and the route no arguments, so the bar shows its
        // general title.
        QCOMPARE(page->barTitle(), QStringLiteral("专辑分类"));
        // Pulling down has to remain possible in the error state, where no rows are shown.
        QVERIFY(page->refresher()->area() == page->list());
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QCOMPARE(page->status(), ChannelSectionPage::Status::loading);
        QVERIFY(qobject_cast<ChannelLoadingView *>(page->stateView()));
        QTRY_COMPARE(page->items().size(), 5);
        // The section page's first load already counts as generation 1, so one retry gives 2,
        // where the channel page counts 1 after a retry.
        QCOMPARE(page->generation(), 2);
    }

    void theBarGrowsWithTheTextScale_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("height");
        // The height is 56 times the scale, kept between 56 and 112: 0.8 would give 44.8 and is
        // raised to 56, 1.5 gives 84, and 3 would give 168 and is cut to 112.
        QTest::newRow("0.8") << 0.8 << 56;
        QTest::newRow("1") << 1.0 << 56;
        QTest::newRow("1.5") << 1.5 << 84;
        QTest::newRow("3") << 3.0 << 112;
    }
    void theBarGrowsWithTheTextScale() {
        QFETCH(double, scale);
        QFETCH(int, height);
        ChannelFixture f;
        AccessibilityFeatures::setTextScale(scale);
        f.serve(channelPagesOf(3));
        auto *page = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QCOMPARE(ChannelSectionPage::barHeightFor(scale), height);
        QTRY_COMPARE(page->appBar()->height(), height);
    }

    void theFirstPageOfItsStackLeadsHome() {
        ChannelFixture f;
        f.serve(channelPagesOf(3));
        // go replaces the stack instead of adding to it, so there is no page to return to and the
        // bar offers the way home. The open helper pushes, which is why the second half expects
        // the back button.
        f.screens->router->go(QStringLiteral("/channel/c1/section/s1"));
        auto *page = f.screens->page<ChannelSectionPage>();
        QVERIFY(page);
        QTRY_VERIFY(page->homeButton()->isVisible());
        QVERIFY(!page->backButton()->isVisible());
        QCOMPARE(page->homeButton()->toolTip(), QStringLiteral("回到首页"));
        QCOMPARE(page->homeButton()->accessibleName(), QStringLiteral("回到首页"));
        QTest::mouseClick(page->homeButton(), Qt::LeftButton);
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/"));
        // Opened over another page, it goes back instead.
        auto *pushed = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QTRY_VERIFY(pushed->backButton()->isVisible());
        QVERIFY(!pushed->homeButton()->isVisible());
    }

    void aLongSectionTitleTakesTwoLines() {
        ChannelFixture f(QSize(420, 800));
        // Three unbroken words of 60 letters can't fit on two lines of a 420 px window, so the
        // second line has to be cut.
        const std::string title = std::string(60, 'x') + " " + std::string(60, 'y') + " " + std::string(60, 'z');
        {
            // The handler reads the title under the same lock.
            std::lock_guard lock(f.script->mutex);
            f.script->sectionTitle = title;
        }
        f.serve(channelPagesOf(3));
        auto *page = f.open<ChannelSectionPage>(QStringLiteral("/channel/c1/section/s1"));
        QTRY_COMPARE(page->status(), ChannelSectionPage::Status::loaded);
        // The page keeps the full title; just the lines that are drawn end in an ellipsis.
        QCOMPARE(page->barTitle(), QString::fromStdString(title));
        const QStringList lines = page->barTitleLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
    }

    // ---- a channel's content ----

    void theFeaturedBlockTakesColumnsByItsWidth_data() {
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("columns");
        QTest::newRow("559") << 559 << 1;
        QTest::newRow("560") << 560 << 2;
        QTest::newRow("1079") << 1079 << 2;
        QTest::newRow("1080") << 1080 << 3;
    }
    // The column count depends on the inner width, which is the content's width less the padding
    // on both sides, so the padding is added back to build the window.
    void theFeaturedBlockTakesColumnsByItsWidth() {
        QFETCH(int, inner);
        QFETCH(int, columns);
        QCOMPARE(ChannelPageContent::featuredColumns(inner), columns);
        ContentScreen s(channelRecord(6, 6, 0), inner + 2 * ChannelPageContent::kSidePadding);
        QCOMPARE(s.content->featuredColumnCount(), columns);
        // The 12 px gaps come off first and the result is rounded down: 560 gives (560 - 12) / 2 =
        // 274, 1079 gives 533 from 533.5, and 1080 gives (1080 - 24) / 3 = 352.
        const int cardWidth = int(std::floor((inner - (columns - 1) * 12.0) / columns));
        QSet<int> lefts;
        for (ChannelFeaturedCard *card : s.content->featuredCards()) {
            QCOMPARE(card->width(), cardWidth);
            lefts << card->x();
        }
        // With six cards even the three-column row is full, so the number of different left edges
        // equals the number of columns.
        QCOMPARE(lefts.size(), columns);
        QCOMPARE(*std::min_element(lefts.begin(), lefts.end()), ChannelPageContent::kSidePadding);
    }

    void theSectionsTakeColumnsByTheirWidth_data() {
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("columns");
        // The rows come in pairs around each threshold: the last width with the smaller count,
        // then the first with the larger one.
        for (const auto &[inner, columns] : std::vector<std::pair<int, int>>{
                 {559, 2}, {560, 3}, {839, 3}, {840, 4}, {959, 4}, {960, 5}, {1159, 5}, {1160, 6}})
            QTest::newRow(qPrintable(QString::number(inner))) << inner << columns;
    }
    void theSectionsTakeColumnsByTheirWidth() {
        QFETCH(int, inner);
        QFETCH(int, columns);
        QCOMPARE(ChannelPageContent::sectionColumns(inner), columns);
        ContentScreen s(channelRecord(0, 0, 1), inner + 2 * ChannelPageContent::kSidePadding);
        QCOMPARE(s.content->sectionColumnCount(), columns);
        const QList<ChannelAlbumCard *> cards = s.content->sectionCards(0);
        QCOMPARE(cards.size(), 6);
        // The same division as for the featured cards: 840 in 4 columns gives (840 - 36) / 4 =
        // 201, and 560 in 3 gives 178 after rounding down.
        const double width = (inner - (columns - 1) * 12.0) / columns;
        QCOMPARE(cards.first()->width(), int(std::floor(width)));
        // From 4 columns the cards know the channel, so "《晨读》" and the subtitle "晨读" drop out.
        const bool named = columns >= 4;
        QCOMPARE(cards.first()->channelName().has_value(), named);
        QCOMPARE(cards.first()->cardLayout().texts(ChannelCardPiece::Kind::title),
                 QStringList{named ? QStringLiteral("第1季") : QStringLiteral("《晨读》第1季")});
        QCOMPARE(cards.first()->cardLayout().has(ChannelCardPiece::Kind::subtitle), !named);
        // A second row starts under the tallest card of the first.
        if (columns < 6)
            QVERIFY(cards[columns]->y() >= cards[0]->geometry().bottom() + 12);
    }

    void theFeaturedBlockOffersAllOnlyWhenMoreExist_data() {
        QTest::addColumn<int>("total");
        // The button depends on the server's total and not on the number of cards: both rows show
        // six, and just the total of 7 leaves something to see.
        QTest::addColumn<bool>("more");
        QTest::newRow("6 of 6") << 6 << false;
        QTest::newRow("6 of 7") << 7 << true;
    }
    void theFeaturedBlockOffersAllOnlyWhenMoreExist() {
        QFETCH(int, total);
        QFETCH(bool, more);
        ContentScreen s(channelRecord(6, total, 2), 1000);
        auto *title = s.content->featuredHeader()->findChild<QLabel *>(QStringLiteral("channelBlockTitle"));
        QCOMPARE(QAccessible::queryAccessibleInterface(title)->role(), QAccessible::Heading);
        QCOMPARE(QAccessible::queryAccessibleInterface(title)->text(QAccessible::Name), QStringLiteral("精选"));
        QCOMPARE(s.content->featuredMoreButton() != nullptr, more);
        if (more) {
            QPushButton *button = s.content->featuredMoreButton();
            // The visible text is the same on every block, so the accessible name adds the block's
            // title to tell the buttons apart.
            QCOMPARE(button->text(), QStringLiteral("查看全部"));
            QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
                     QStringLiteral("查看全部，精选"));
            QVERIFY(button->width() >= 48 && button->height() >= 48);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(s.featuredMore, 1);
        }
        // Sections always offer it.
        for (int i = 0; i < s.content->sectionCount(); ++i) {
            QPushButton *button = s.content->sectionMoreButton(i);
            QVERIFY(button);
            QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
                     QStringLiteral("查看全部，分区%1").arg(i));
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(s.sectionsTapped, (QStringList{"s0", "s1"}));
    }

    void cardsHandTheirItemToTheOwner() {
        ContentScreen s(channelRecord(3, 3, 1), 1000);
        QTest::mouseClick(s.content->featuredCards().at(1), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseClick(s.content->sectionCards(0).at(2), Qt::LeftButton, {}, QPoint(10, 10));
        // The item callback is a coroutine, so the result is waited for. The second featured card
        // is f1 and the third album of the first section a0-2, as both count from 0.
        QTRY_COMPARE(s.tapped.size(), 2);
        QCOMPARE(s.tapped[0].itemId, QStringLiteral("f1"));
        QCOMPARE(s.tapped[1].itemId, QStringLiteral("a0-2"));
    }

    void aChannelWithoutContentShowsItsEmptyView() {
        ContentScreen s(channelRecord(0, 0, 0), 900);
        ChannelPageContent *c = s.content;
        QVERIFY(c->nameLabel()->isVisible());
        QCOMPARE(c->nameLabel()->text(), QStringLiteral("晨读"));
        QCOMPARE(QAccessible::queryAccessibleInterface(c->nameLabel())->role(), QAccessible::Heading);
        QCOMPARE(QAccessible::queryAccessibleInterface(c->nameLabel())->text(QAccessible::Name),
                 QStringLiteral("晨读"));
        QVERIFY(c->descriptionLabel()->isVisible());
        QVERIFY(c->banner() && c->banner()->isVisible());
        QVERIFY(!c->featuredHeader());
        QCOMPARE(c->sectionCount(), 0);
        ChannelEmptyView *empty = c->emptyView();
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->titleLabel()->text(), QStringLiteral("这个频道暂时没有内容"));
        QCOMPARE(empty->subtitleLabel()->text(), QStringLiteral("稍后再来看看"));
        // Top to bottom: header, banner, empty view, then 24 px.
        QVERIFY(c->descriptionLabel()->geometry().bottom() < c->banner()->y());
        QVERIFY(c->banner()->geometry().bottom() < empty->y());
        // QRect's bottom is the last row inside the rectangle, so 1 is added to get the edge below
        // the view.
        QCOMPARE(c->height(), empty->geometry().bottom() + 1 + ChannelPageContent::kBottomSpace);
        QTest::mouseClick(empty->reloadButton(), Qt::LeftButton);
        QCOMPARE(s.retries, 1);
        // A channel with content has no empty view.
        ContentScreen full(channelRecord(2, 2, 1), 900);
        QVERIFY(!full.content->emptyView());
    }

    void theContentStaysWithinItsMaximumWidth() {
        // The content is limited to 1280, which leaves (1600 - 1280) / 2 = 160 px on each side;
        // the positions below count from there.
        ContentScreen s(channelRecord(3, 3, 1), 1600);
        ChannelPageContent *c = s.content;
        QCOMPARE(c->contentWidth(), 1280);
        QCOMPARE(s.bannerWidths.last(), 1280);
        // The banner fills the content's full width, while the name and the cards keep the side
        // padding.
        QCOMPARE(c->banner()->geometry(), QRect(160, c->banner()->y(), 1280, 120));
        QCOMPARE(c->nameLabel()->x(), 160 + ChannelPageContent::kSidePadding);
        for (ChannelAlbumCard *card : c->sectionCards(0))
            QVERIFY(card->x() >= 160 + 16 && card->geometry().right() < 1440 - 16 + 1);
        // A new width builds the banner for it.
        s.setWidth(700);
        // 700 is below the maximum, so the banner gets the whole new width. It is built anew
        // because the builder takes the width as an argument.
        QCOMPARE(s.bannerWidths.last(), 700);
        QCOMPARE(c->banner()->width(), 700);
        QCOMPARE(c->height(), c->heightForWidth(700));
    }
};

// The class is declared in this source file, so the code moc generates for it has to be included
// at the end, after the class is complete.
QY_TEST_MAIN(TestChannelPages)
#include "tst_channel_pages.moc"
