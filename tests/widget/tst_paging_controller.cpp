/*
 * Checks when a paged list asks for its next page and what the controller does with each answer.
 * In the tests with a backend, the list asks its controller, the controller hands a request to
 * fetchAlbumPage, and that coroutine answers through the request once the fake server has replied.
 * AlbumShelf sets what the server holds and which offsets it delays, FetchOutcomes counts the
 * answers used and dropped, and the SkipCounts the server recorded show what was really asked.
 * Delays and faults must be set before the step that sends the request they are meant for. The
 * tests without a list use a bare controller, whose requests are answered by the test or straight
 * from its listener.
 */
#include "api_backend_fixture.h"
#include "fake_plugins.h"
#include "test_env.h"

#include "bean/album_bean.h"
#include "net/app_net.h"
#include "net/net_options.h"
#include "repository/home_repository.h"
#include "repository/repository_support.h"
#include "widget/paged_list_view.h"
#include "widget/paging_controller.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace {
// Both the size sent with each request and the mark of a full page: fewer items than this end the
// list.
constexpr int kAlbumPageSize = 10;

// Converted once, on first use, and kept for the rest of the run, so the returned reference stays
// valid.
const std::string &albumsPath() {
    static const std::string path = HomeRepository::albumsByCategoryPath.toStdString();
    return path;
}

// What the fake backend holds: `total` albums "a0", "a1", ... served a page at a time by SkipCount and
// MaxResultCount, and the offsets it holds back before answering.
struct AlbumShelf {
    // A test changes the shelf while the route handler may be reading it on another thread, hence
    // atomics for the two numbers and a lock for the set.
    std::atomic<int> total = 0;
    std::atomic<int> holdMs = 0;
    std::mutex lock;
    std::set<int> heldSkips;

    // An offset stays held, since nothing takes it out of the set: a second request for it is
    // delayed as well. How long is read from holdMs when the request arrives, and 0 means no
    // delay.
    void hold(int skip) {
        std::lock_guard<std::mutex> guard(lock);
        heldSkips.insert(skip);
    }
    bool held(int skip) {
        std::lock_guard<std::mutex> guard(lock);
        return heldSkips.count(skip) > 0;
    }
};

// How a fetch ended, kept apart from the page that started it so that it can be read after the page is gone.
struct FetchOutcomes {
    // Fetches whose request was still current when the reply came, failed replies included.
    int answered = 0;
    // Fetches whose request had been replaced, or whose controller was gone, when the reply came.
    int dropped = 0;
    // A copy of the newest request, so that a test can still try to answer it after the page is
    // destroyed.
    PageRequest<AlbumBean> lastRequest;
};

// Two ways of counting keys. For the third page of ten, pageIndex has key 2 and skipOffset has key
// 20, and both send a SkipCount of 20.
enum class AlbumKeyKind { pageIndex, skipOffset };

// The page-request listener as a page writes it: the key becomes a SkipCount (page index × page size, or the
// offset itself), the answer a page, the last page or the error. Everything it needs after the await is in
// its own frame; the owner is reached only through a request that is still current.
QCoro::Task<> fetchAlbumPage(AlbumKeyKind kind, std::shared_ptr<FetchOutcomes> outcomes,
                             PageRequest<AlbumBean> request) {
    // A QCoro task runs at once up to its first real wait, so lastRequest is already set when the
    // listener returns to the controller.
    outcomes->lastRequest = request;
    const int skip = kind == AlbumKeyKind::pageIndex ? request.key * kAlbumPageSize : request.key;
    qy::ordered_json query = qy::ordered_json::object();
    query["SkipCount"] = skip;
    query["MaxResultCount"] = kAlbumPageSize;
    NetOptions options;
    options.extra.insert(NetExtra::silentError, true);
    QCoro::Task<NetResult> asking = AppNet::instance().get(HomeRepository::albumsByCategoryPath, options, query);
    const NetResult answer = co_await std::move(asking);
    // Must come before any other use of the request: during the await the list may have been
    // refreshed or the page destroyed, and this reply then belongs to nobody.
    if (!request.isCurrent()) {
        ++outcomes->dropped;
        co_return;
    }
    ++outcomes->answered;
    if (answer.isFailure()) {
        // A failure may come without a message; the fixed word makes sure that the controller
        // still gets a text.
        request.setError(answer.failure().message.value_or(QStringLiteral("failed")));
        co_return;
    }
    QList<AlbumBean> items = RepositorySupport::readPagedList<AlbumBean>(answer, query);
    // With page indexes the request works out the next key itself: ten items of ten lead to key +
    // 1, fewer end the list.
    if (kind == AlbumKeyKind::pageIndex) {
        request.appendIndexedPage(std::move(items), kAlbumPageSize);
    } else if (items.size() >= kAlbumPageSize) {
        // Worked out before the list is moved from, as its size cannot be relied on afterwards. A
        // skip of 10 and ten items give 20.
        const int next = skip + int(items.size());
        request.appendPage(std::move(items), next);
    } else {
        // A short page is the end, and so is an empty one, which is what arrives when the total is
        // a multiple of ten.
        request.appendLastPage(std::move(items));
    }
}

// A page: the list view over a controller it owns, rows of a fixed height showing the album names.
class AlbumListPage : public QWidget {
public:
    AlbumListPage(AlbumKeyKind kind, int rowHeight, std::shared_ptr<FetchOutcomes> outcomes) {
        // A child of the page, so it is destroyed with the page and its requests stop being
        // current.
        controller = new PagingController<AlbumBean>(this);
        // The lambda is no coroutine itself: it passes copies of its captures to fetchAlbumPage,
        // whose frame then owns them. Nothing in it refers to the page, so a fetch may outlast
        // both the page and this lambda.
        controller->setPageRequestListener(
            [kind, outcomes](PageRequest<AlbumBean> request) { return fetchAlbumPage(kind, outcomes, request); });
        list = new PagedListView(this);
        PagedRowDelegate<AlbumBean> rows;
        rows.createRow = [](QWidget *parent) { return new QLabel(parent); };
        // The name is optional, and an album without one gives a blank row.
        rows.bindRow = [](QWidget *row, const AlbumBean &album, const PagedRowPlace &) {
            static_cast<QLabel *>(row)->setText(album.name.value_or(QString()));
        };
        // Captured by value, because the delegate is used long after this constructor has
        // returned.
        rows.rowHeight = [rowHeight](const AlbumBean &, const PagedRowPlace &) { return rowHeight; };
        list->setController(controller, rows);
        auto *column = new QVBoxLayout(this);
        // Without margins the list is as high as the page, so the view height given to open() is
        // the one that the scroll distances are counted from.
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(list);
    }

    PagingController<AlbumBean> *controller = nullptr;
    PagedListView *list = nullptr;
};

struct PagingFixture : ApiBackendFixture {
    // Shared with the route handler, which holds its own reference and so does not depend on how
    // long the fixture lives. The outcomes are shared with running fetches for the same reason.
    std::shared_ptr<AlbumShelf> shelf = std::make_shared<AlbumShelf>();
    std::shared_ptr<FetchOutcomes> outcomes = std::make_shared<FetchOutcomes>();

    PagingFixture() {
        server.route("GET", albumsPath(), [shelf = shelf](const FakeRequest &request) {
            // std::stoi throws when a value is missing or no number, so each request to this path
            // has to carry both parameters.
            const int skip = std::stoi(request.queryParam("SkipCount"));
            const int size = std::stoi(request.queryParam("MaxResultCount"));
            // The delay comes before the total is read, so a held answer reports the shelf as it
            // is after the wait.
            if (shelf->held(skip))
                QThread::msleep(shelf->holdMs.load());
            qy::ordered_json items = qy::ordered_json::array();
            // The range is cut at the total: of 25 albums, skip 20 and size 10 give a20 to a24,
            // and a skip at or beyond the total gives no items.
            for (int i = skip; i < std::min(skip + size, shelf->total.load()); ++i)
                items.push_back({{"id", "a" + std::to_string(i)}, {"name", "专辑" + std::to_string(i)}});
            qy::ordered_json body = {{"items", items}, {"totalCount", shelf->total.load()}};
            return FakeResponse{200, body.dump(), "application/json", {}};
        });
    }

    // Shows a page over the given number of albums. The first request can leave while this
    // function waits for the window, so anything meant for the first page, a hold or a fault, has
    // to be set before the call.
    std::unique_ptr<AlbumListPage> open(int total, int rowHeight, int viewHeight = 800,
                                        AlbumKeyKind kind = AlbumKeyKind::pageIndex) {
        shelf->total = total;
        auto page = std::make_unique<AlbumListPage>(kind, rowHeight, outcomes);
        page->resize(600, viewHeight);
        page->show();
        // QVERIFY returns without a value and cannot be used in a function that returns a page, so
        // a window that fails to show ends the run.
        if (!QTest::qWaitForWindowExposed(page.get()))
            qFatal("the page did not show");
        return page;
    }

    // The SkipCount of every album request so far, in order.
    QList<int> skips() const {
        // These are the requests the server received, whatever became of them: a failed request
        // and its retry are two entries.
        QList<int> out;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == albumsPath())
                out << std::stoi(request.queryParam("SkipCount"));
        }
        return out;
    }
    // Lets every answer in flight arrive and the list act on it.
    static void settle(AlbumListPage &page, int ms = 300) {
        // The wait after the first answer lets the list react, perhaps with another request; the
        // last check fails if one is still running then. A failed check returns from this function
        // only, so the test itself goes on.
        QVERIFY(QTest::qWaitFor([&] { return !page.controller->isRequestRunning(); }, 5000));
        QTest::qWait(ms);
        QVERIFY(!page.controller->isRequestRunning());
    }
    void failNext(int times = 1) {
        // The fault hits the next album requests to arrive, whichever they are, so it has to be
        // set right before the one meant to fail.
        FakeFault fault;
        fault.status = 500;
        fault.body = R"({"error":{"message":"服务器开小差了"}})";
        fault.times = times;
        server.fault("GET", albumsPath(), fault);
    }
};

// The index must be below the item count, since QList::at() does not handle one out of range.
QString nameAt(const AlbumListPage &page, int index) {
    return page.controller->items().at(index).name.value_or(QString());
}

// The text and accessible name of the view shown after the rows (or in their place).
QString shownText(const AlbumListPage &page) {
    // The cast gives null for no view as well as for a view that is not a button, and both come
    // out as an empty text.
    auto *button = qobject_cast<QAbstractButton *>(page.list->shownStateView());
    return button ? button->text() : QString();
}
QString shownLabel(const AlbumListPage &page) {
    QWidget *view = page.list->shownStateView();
    if (!view)
        return {};
    // Read through the accessibility interface, because the name can differ from the text on the
    // button.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(view);
    return node ? node->text(QAccessible::Name) : QString();
}
} // namespace

// Each table row gets a new fixture or controller, so the recorded requests and the counters start
// from nothing.
class TestPagingController : public QObject {
    Q_OBJECT
private slots:
    void theListAsksForPagesUntilItFillsItsViewAndStopsAtTheEnd_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<AlbumKeyKind>("kind");
        QTest::addColumn<QList<int>>("expectedSkips");
        QTest::addColumn<int>("expectedRows");
        // An empty optional means that the end was reached and no key is left to ask for.
        QTest::addColumn<std::optional<int>>("expectedNextKey");
        QTest::addColumn<PagedListView::StateView>("expectedState");
        using SV = PagedListView::StateView;
        // Ten rows of 200 px make 2000 px, so the last row ends 1200 px below the bottom of an 800
        // px view. That is more than one view height away, and key 1 is kept but not asked for
        // yet.
        QTest::newRow("10 of 10: the next key, more may follow")
            << 25 << 200 << AlbumKeyKind::pageIndex << QList<int>{0} << 10 << std::optional<int>(1)
            << SV::nextPageProgress;
        QTest::newRow("a short page ends the list")
            << 7 << 200 << AlbumKeyKind::pageIndex << QList<int>{0} << 7 << std::optional<int>() << SV::noMoreItems;
        QTest::newRow("no albums at all")
            << 0 << 200 << AlbumKeyKind::pageIndex << QList<int>{0} << 0 << std::optional<int>() << SV::noItems;
        // One page ends at 720 px, inside the view. Two end at 1440 px, 640 px below it and so
        // within one view height. The third request therefore follows without any scrolling, and
        // its five albums end the list.
        QTest::newRow("10 rows of 72 px in an 800 px view: the next page at once")
            << 25 << 72 << AlbumKeyKind::pageIndex << QList<int>{0, 10, 20} << 25 << std::optional<int>()
            << SV::noMoreItems;
        QTest::newRow("skip offsets: the next offset at once, until the end")
            << 25 << 72 << AlbumKeyKind::skipOffset << QList<int>{0, 10, 20} << 25 << std::optional<int>()
            << SV::noMoreItems;
        // The key is the offset itself, 0 + 10 = 10, where page indexes would give 1.
        QTest::newRow("skip offsets, a full page: the offset after it")
            << 25 << 200 << AlbumKeyKind::skipOffset << QList<int>{0} << 10 << std::optional<int>(10)
            << SV::nextPageProgress;
        // The second page is full, so nothing shows yet that it was the last. SkipCount 20 brings
        // an empty page, which ends the list and adds no rows.
        QTest::newRow("a full last page: one more request finds the end")
            << 20 << 40 << AlbumKeyKind::pageIndex << QList<int>{0, 10, 20} << 20 << std::optional<int>()
            << SV::noMoreItems;
    }
    void theListAsksForPagesUntilItFillsItsViewAndStopsAtTheEnd() {
        QFETCH(int, total);
        QFETCH(int, rowHeight);
        QFETCH(AlbumKeyKind, kind);
        QFETCH(QList<int>, expectedSkips);
        QFETCH(int, expectedRows);
        QFETCH(std::optional<int>, expectedNextKey);
        QFETCH(PagedListView::StateView, expectedState);
        PagingFixture f;
        auto page = f.open(total, rowHeight, 800, kind);
        // settle() alone could return in a gap between two requests, so the expected number is
        // awaited first. settle() then leaves time for one request too many to appear in skips().
        QVERIFY(QTest::qWaitFor([&] { return f.skips().size() >= expectedSkips.size(); }, 5000));
        PagingFixture::settle(*page);
        QCOMPARE(f.skips(), expectedSkips);
        QCOMPARE(page->controller->itemCount(), expectedRows);
        QCOMPARE(page->controller->nextKey(), expectedNextKey);
        QCOMPARE(page->controller->error(), std::nullopt);
        QCOMPARE(page->list->shownState(), std::optional(expectedState));
        if (expectedRows > 0) {
            QCOMPARE(nameAt(*page, expectedRows - 1), QStringLiteral("专辑%1").arg(expectedRows - 1));
            QCOMPARE(page->list->rowCount(), expectedRows);
        }
        if (expectedState == PagedListView::StateView::noMoreItems) {
            // Checked on the list's own end view, as the page sets no text for it.
            QCOMPARE(shownText(*page), QStringLiteral("到底了"));
            // The end row follows the last row.
            QCOMPARE(page->list->rowTop(expectedRows), page->list->rowTop(0) + expectedRows * rowHeight);
        }
    }

    // The next key is asked once the last row comes within one view height of the view's bottom.
    void scrollingNearTheEndAsksForTheNextKeyOnce_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QList<int>>("expectedSkips");
        // 10 rows of 200 px in an 800 px view: the last row's bottom is 1200 px below the view's at the top.
        QTest::newRow("more than a view height away") << 399 << QList<int>{0};
        // At 400 the view ends at 1200 px, exactly 800 px above the end of the rows at 2000 px,
        // and the limit itself counts as near. At 399 the distance is 801 px and nothing is asked.
        QTest::newRow("one view height away") << 400 << QList<int>{0, 10};
        QTest::newRow("at the very end") << 1200 << QList<int>{0, 10};
    }
    void scrollingNearTheEndAsksForTheNextKeyOnce() {
        QFETCH(int, offset);
        QFETCH(QList<int>, expectedSkips);
        PagingFixture f;
        // Forty albums are four full pages, so the list cannot reach its end while the test runs.
        auto page = f.open(40, 200);
        PagingFixture::settle(*page);
        QCOMPARE(f.skips(), QList<int>{0});
        // The next page is held back: scrolling on while it runs asks for nothing more.
        f.shelf->holdMs = 400;
        f.shelf->hold(10);
        QScrollBar *bar = page->list->verticalScrollBar();
        // Scrolls in steps of 50 with events handled in between. For 399 the loop stops at 350 and
        // the call after it goes the rest of the way; a step beyond the offset would cross the
        // limit being tested.
        for (int value = 0; value <= offset; value += 50) {
            bar->setValue(qMin(value, offset));
            QCoreApplication::processEvents();
        }
        bar->setValue(offset);
        QTest::qWait(100);
        for (int i = 0; i < 5; ++i) {
            // Goes back by up to 40 px and returns, so with an offset of 400 the limit is crossed
            // again and again while the held page is still running.
            bar->setValue(offset - 10 * i);
            bar->setValue(offset);
            QCoreApplication::processEvents();
        }
        PagingFixture::settle(*page);
        // Twenty rows end at 4000 px, at least 2000 px below the view at any offset used here, so
        // the page that arrived sets off no third request.
        QCOMPARE(f.skips(), expectedSkips);
        QCOMPARE(page->controller->itemCount(), 10 * expectedSkips.size());
    }

    void theFirstKeyIsSentOnceAlthoughRefreshRunsDuringIt_data() {
        QTest::addColumn<int>("refreshes");
        QTest::newRow("one refresh") << 1;
        QTest::newRow("three refreshes") << 3;
    }
    void theFirstKeyIsSentOnceAlthoughRefreshRunsDuringIt() {
        QFETCH(int, refreshes);
        PagingFixture f;
        // Set before open(), because showing the page sends the first request. The delay keeps
        // that request running through all the refreshes.
        f.shelf->holdMs = 400;
        f.shelf->hold(0);
        auto page = f.open(25, 200);
        QVERIFY(QTest::qWaitFor([&] { return page->controller->isRequestRunning(); }, 2000));
        QCOMPARE(page->controller->runningKey(), std::optional<int>(0));
        for (int i = 0; i < refreshes; ++i) {
            // A refresh joins a first-page request that is already running instead of replacing
            // it. Otherwise the server would see key 0 again and the first answer would count as
            // dropped.
            page->controller->refresh();
            QCoreApplication::processEvents();
        }
        // The spinner stays up through the refreshes, as the list is still waiting for the same
        // first page.
        QCOMPARE(page->list->shownState(), std::optional(PagedListView::StateView::firstPageProgress));
        PagingFixture::settle(*page);
        QCOMPARE(f.skips(), QList<int>{0});
        QCOMPARE(f.outcomes->answered, 1);
        QCOMPARE(f.outcomes->dropped, 0);
        QCOMPARE(page->controller->itemCount(), 10);
    }

    void aFailedPageShowsItsErrorViewAndRetryAsksTheSameKey_data() {
        QTest::addColumn<bool>("firstPage");
        QTest::addColumn<QString>("retryBy");
        // Two pages times five ways to retry give ten rows. "call" goes straight to the
        // controller; the other four act on the error view.
        for (bool first : {true, false}) {
            for (const char *by : {"click", "Enter", "Space", "accessible press", "call"}) {
                QTest::addRow("%s page, %s", first ? "first" : "later", by) << first << QString::fromLatin1(by);
            }
        }
    }
    void aFailedPageShowsItsErrorViewAndRetryAsksTheSameKey() {
        QFETCH(bool, firstPage);
        QFETCH(QString, retryBy);
        PagingFixture f;
        // The first page has to fail from the start, so its fault is set before the page opens.
        // For the later page it is set only after the first has arrived, or it would hit that one.
        if (firstPage)
            f.failNext();
        auto page = f.open(25, 200, 800, AlbumKeyKind::skipOffset);
        page->list->setFirstPageErrorText(QStringLiteral("专辑加载失败，点击重试"));
        PagingFixture::settle(*page);
        if (!firstPage) {
            QCOMPARE(page->controller->itemCount(), 10);
            f.failNext();
            page->list->verticalScrollBar()->setValue(page->list->verticalScrollBar()->maximum());
            QVERIFY(QTest::qWaitFor([&] { return f.skips().size() == 2; }, 5000));
            PagingFixture::settle(*page);
        }
        // With skip offsets the key equals the SkipCount, so one number checks both the request
        // that was sent and the key kept for the retry.
        const int failedSkip = firstPage ? 0 : 10;
        QCOMPARE(f.skips().last(), failedSkip);
        // A failed key remains the next key; this is what makes the retry ask for the same page
        // again.
        QCOMPARE(page->controller->nextKey(), std::optional<int>(failedSkip));
        QVERIFY(page->controller->error().has_value());
        QCOMPARE(page->controller->itemCount(), firstPage ? 0 : 10);
        if (firstPage) {
            QCOMPARE(page->list->shownState(), std::optional(PagedListView::StateView::firstPageError));
            QCOMPARE(shownText(*page), QStringLiteral("专辑加载失败，点击重试"));
            // In place of the rows: it fills the view.
            QCOMPARE(page->list->shownStateView()->geometry(), page->list->viewport()->rect());
        } else {
            QCOMPARE(page->list->shownState(), std::optional(PagedListView::StateView::nextPageError));
            QCOMPARE(shownText(*page), QStringLiteral("加载失败，点击重试"));
            QCOMPARE(shownLabel(*page), QStringLiteral("加载失败,点击重试"));
            QCOMPARE(page->list->shownStateView()->height(), PagedListView::kEndRowHeight);
        }
        // Nothing more is asked while the error stands, however the list is scrolled.
        page->list->verticalScrollBar()->setValue(0);
        page->list->verticalScrollBar()->setValue(page->list->verticalScrollBar()->maximum());
        QTest::qWait(200);
        // The fault covers one request only, so a stray second one would succeed and quietly clear
        // the error. Counting the requests catches that.
        QCOMPARE(f.skips().size(), firstPage ? 1 : 2);

        auto *retry = qobject_cast<QAbstractButton *>(page->list->shownStateView());
        QVERIFY(retry);
        if (retryBy == QLatin1String("click")) {
            QTest::mouseClick(retry, Qt::LeftButton);
        } else if (retryBy == QLatin1String("Enter")) {
            // The button gets the focus first, as it would have when someone reaches it by
            // keyboard.
            retry->setFocus();
            QTest::keyClick(retry, Qt::Key_Return);
        } else if (retryBy == QLatin1String("Space")) {
            retry->setFocus();
            QTest::keyClick(retry, Qt::Key_Space);
        } else if (retryBy == QLatin1String("accessible press")) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(retry);
            QCOMPARE(node->role(), QAccessible::Button);
            // Presses through the accessibility action, with no mouse or key event, which is the
            // way a screen reader does it.
            node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            page->controller->retryLastFailedRequest();
        }
        // Exactly one request more than before the retry: two in all when the first page failed,
        // three when the second did.
        QVERIFY(QTest::qWaitFor([&] { return f.skips().size() == (firstPage ? 2 : 3); }, 5000));
        PagingFixture::settle(*page);
        QCOMPARE(f.skips().last(), failedSkip);
        QCOMPARE(page->controller->error(), std::nullopt);
        // The retried page is added to the rows that were kept: 0 + 10 for the first page, 10 + 10
        // for the later one.
        QCOMPARE(page->controller->itemCount(), firstPage ? 10 : 20);
        QCOMPARE(nameAt(*page, page->controller->itemCount() - 1),
                 QStringLiteral("专辑%1").arg(page->controller->itemCount() - 1));
    }

    void refreshDropsTheRowsAndAsksForTheFirstKey_data() {
        QTest::addColumn<bool>("whileNextPageRuns");
        QTest::newRow("idle") << false;
        QTest::newRow("while the next page is on its way") << true;
    }
    void refreshDropsTheRowsAndAsksForTheFirstKey() {
        QFETCH(bool, whileNextPageRuns);
        PagingFixture f;
        auto page = f.open(40, 200);
        PagingFixture::settle(*page);
        // Reaching the end asks for the second page. After it there are 20 rows and the next key
        // is 2.
        page->list->verticalScrollBar()->setValue(page->list->verticalScrollBar()->maximum());
        PagingFixture::settle(*page);
        QCOMPARE(f.skips(), (QList<int>{0, 10}));
        QCOMPARE(page->controller->itemCount(), 20);
        if (whileNextPageRuns) {
            f.shelf->holdMs = 500;
            // Key 2 is SkipCount 20. Holding it keeps the request running until refresh() replaces
            // it.
            f.shelf->hold(20);
            page->list->verticalScrollBar()->setValue(page->list->verticalScrollBar()->maximum());
            QVERIFY(QTest::qWaitFor([&] { return page->controller->runningKey() == std::optional<int>(2); }, 2000));
        }
        // The first page comes late, so the list is seen without rows.
        f.shelf->holdMs = whileNextPageRuns ? 500 : 300;
        f.shelf->hold(0);
        page->controller->refresh();
        // These checks run without a wait: refresh() has to clear the rows, send key 0 and bring
        // back the spinner before it returns.
        QCOMPARE(page->controller->itemCount(), 0);
        QCOMPARE(page->list->rowCount(), 0);
        QVERIFY(page->list->builtRows().isEmpty());
        QCOMPARE(page->controller->runningKey(), std::optional<int>(0));
        QCOMPARE(page->list->shownState(), std::optional(PagedListView::StateView::firstPageProgress));
        QCOMPARE(page->list->verticalScrollBar()->value(), 0);
        // Two pages were answered before the refresh and one comes from it, which makes 3. With a
        // next page running, its late reply is the fourth outcome.
        QVERIFY(QTest::qWaitFor(
            [&] { return f.outcomes->answered + f.outcomes->dropped == (whileNextPageRuns ? 4 : 3); }, 5000));
        PagingFixture::settle(*page);
        // The answer to the request the refresh replaced was dropped: the rows are the first page, once.
        QCOMPARE(f.outcomes->dropped, whileNextPageRuns ? 1 : 0);
        QCOMPARE(page->controller->itemCount(), 10);
        QCOMPARE(nameAt(*page, 0), QStringLiteral("专辑0"));
        QCOMPARE(nameAt(*page, 9), QStringLiteral("专辑9"));
        // The next key starts over at 1, although it stood at 2 before the refresh.
        QCOMPARE(page->controller->nextKey(), std::optional<int>(1));
        QCOMPARE(f.skips().last(), 0);
    }

    void setItemsReplacesTheRowsAndKeepsTheKeyAndTheError_data() {
        QTest::addColumn<bool>("afterAnError");
        QTest::newRow("after a full page") << false;
        QTest::newRow("after a failed next page") << true;
    }
    void setItemsReplacesTheRowsAndKeepsTheKeyAndTheError() {
        QFETCH(bool, afterAnError);
        PagingFixture f;
        auto page = f.open(40, 200);
        PagingFixture::settle(*page);
        if (afterAnError) {
            f.failNext();
            page->list->verticalScrollBar()->setValue(page->list->verticalScrollBar()->maximum());
            QVERIFY(QTest::qWaitFor([&] { return f.skips().size() == 2; }, 5000));
            PagingFixture::settle(*page);
            QVERIFY(page->controller->error());
        }
        // Key, error, state and request count are noted before the rows change, so that the same
        // checks serve both table rows.
        const std::optional<int> key = page->controller->nextKey();
        const std::optional<QString> error = page->controller->error();
        const std::optional<PagedListView::StateView> state = page->list->shownState();
        const qsizetype asked = f.skips().size();

        QList<AlbumBean> renamed = page->controller->items();
        // Nine rows end at 1800 px, 1000 px below the view at the top. Removing one thus does not
        // bring the end near enough to ask for a page, and a later request could only come from
        // setItems() itself.
        renamed.removeAt(3);
        for (AlbumBean &album : renamed)
            album.name = album.name.value_or(QString()) + QStringLiteral("（已改）");
        page->controller->setItems(renamed);
        QCOMPARE(page->controller->items(), renamed);
        QCOMPARE(page->controller->nextKey(), key);
        QCOMPARE(page->controller->error(), error);
        QCOMPARE(page->list->shownState(), state);
        QTest::qWait(300);
        QCOMPARE(f.skips().size(), asked);
        QVERIFY(!page->controller->isRequestRunning());
        // The rows in view show the new items.
        page->list->verticalScrollBar()->setValue(0);
        // Album 3 was removed, so row 3 now holds album 4 with its changed name.
        QCOMPARE(static_cast<QLabel *>(page->list->builtRow(3))->text(), QStringLiteral("专辑4（已改）"));
        QCOMPARE(page->list->rowCount(), 9);
    }

    void anAnswerAfterThePageClosedAppendsNothing_data() {
        QTest::addColumn<bool>("firstPage");
        QTest::newRow("first page") << true;
        QTest::newRow("next page") << false;
    }
    void anAnswerAfterThePageClosedAppendsNothing() {
        QFETCH(bool, firstPage);
        PagingFixture f;
        f.shelf->holdMs = 400;
        if (firstPage)
            f.shelf->hold(0);
        auto page = f.open(40, 200);
        if (!firstPage) {
            PagingFixture::settle(*page);
            // Held only now, once the first page is in; scrolling to the end below then sends the
            // request that waits.
            f.shelf->hold(10);
            page->list->verticalScrollBar()->setValue(page->list->verticalScrollBar()->maximum());
        }
        QVERIFY(QTest::qWaitFor([&] { return page->controller->isRequestRunning(); }, 2000));
        const int answeredBefore = f.outcomes->answered;
        // A copy taken while the request runs. It shows that a request knows when its controller
        // is gone and can still be called without harm.
        PageRequest<AlbumBean> running = f.outcomes->lastRequest;
        QVERIFY(running.isCurrent());
        // Destroys the controller together with the page while the fetch is still waiting for its
        // reply.
        page.reset();
        QVERIFY(!running.isCurrent());
        // The coroutine resumes even though the page is gone, finds its request no longer current
        // and counts it as dropped.
        QVERIFY(QTest::qWaitFor([&] { return f.outcomes->dropped == 1; }, 5000));
        QCOMPARE(f.outcomes->answered, answeredBefore);
        // A request kept after its controller went answers nothing.
        QVERIFY(!running.appendPage({AlbumBean{}}, 1));
        QVERIFY(!running.appendLastPage({}));
        QVERIFY(!running.setError(QStringLiteral("late")));
    }

    // A row list exists once a page was appended, an empty one included, and until the next refresh or reset.
    void theRowListExistsFromTheFirstAppendedPage_data() {
        QTest::addColumn<QStringList>("steps");
        // One value for each step, compared right after that step.
        QTest::addColumn<QList<bool>>("rowListAfterEach");
        QTest::newRow("full page, then the last") << QStringList{"page", "last"} << QList<bool>{true, true};
        QTest::newRow("a first page without rows") << QStringList{"empty last"} << QList<bool>{true};
        QTest::newRow("an empty page with a next key") << QStringList{"empty page"} << QList<bool>{true};
        QTest::newRow("first page failed, then retried")
            << QStringList{"error", "retry", "last"} << QList<bool>{false, false, true};
        QTest::newRow("refreshed") << QStringList{"page", "refresh", "page"} << QList<bool>{true, false, true};
        QTest::newRow("reset") << QStringList{"page", "reset"} << QList<bool>{true, false};
        QTest::newRow("rows replaced with none") << QStringList{"page", "set none"} << QList<bool>{true, true};
        // setItems() is no page: without an appended page before it, it does not make a row list.
        QTest::newRow("rows set before any page") << QStringList{"set none"} << QList<bool>{false};
    }
    void theRowListExistsFromTheFirstAppendedPage() {
        QFETCH(QStringList, steps);
        QFETCH(QList<bool>, rowListAfterEach);
        TestEnv env;
        PagingController<int> controller;
        // Replaced at each request, so an answer goes to the newest one, as the steps intend.
        std::optional<PageRequest<int>> running;
        controller.setPageRequestListener([&running](PageRequest<int> request) -> QCoro::Task<> {
            running = request;
            co_return;
        });
        // There is no list here to ask for pages, so the test does it. The call returns true when
        // a request was sent.
        QVERIFY(controller.requestFirstPageIfWaiting());
        QVERIFY(!controller.hasRowList());
        // After each step the next page is asked for if one is due, so the following step has a
        // request to answer. For {"page", "last"}, key 0 gets two rows, key 1 is asked, and "last"
        // answers key 1.
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString &step = steps[i];
            if (step == QLatin1String("page"))
                QVERIFY(running->appendPage({1, 2}, running->key + 1));
            else if (step == QLatin1String("last"))
                QVERIFY(running->appendLastPage({3}));
            else if (step == QLatin1String("empty last"))
                QVERIFY(running->appendLastPage({}));
            else if (step == QLatin1String("empty page"))
                QVERIFY(running->appendPage({}, running->key + 1));
            else if (step == QLatin1String("error"))
                QVERIFY(running->setError(QStringLiteral("failed")));
            else if (step == QLatin1String("retry"))
                controller.retryLastFailedRequest();
            else if (step == QLatin1String("refresh"))
                controller.refresh();
            else if (step == QLatin1String("reset"))
                controller.reset();
            else if (step == QLatin1String("set none"))
                controller.setItems({});
            QVERIFY2(controller.hasRowList() == rowListAfterEach[i], qPrintable(step));
            // The next page, where one is due, goes to the same listener.
            if (controller.status() == PagingStatus::ongoing)
                controller.requestNextPage();
        }
    }

    // A fetch that throws fails its request: the list offers the retry instead of waiting for ever, and the
    // error reaches the guarded context.
    void aFetchThatThrowsFailsItsRequest() {
        TestEnv env;
        auto controller = std::make_unique<PagingController<int>>();
        int calls = 0;
        controller->setPageRequestListener([&calls](PageRequest<int> request) -> QCoro::Task<> {
            ++calls;
            // Only the first call throws, and it does so before any wait; the second one, made by
            // the retry, answers with the last page.
            if (calls == 1)
                throw std::runtime_error("parse failed");
            request.appendLastPage({1, 2, 3});
            co_return;
        });
        // The listener never waits for anything, so the whole fetch is over when this call returns
        // and the results can be read directly.
        QVERIFY(controller->requestFirstPageIfWaiting());
        // The text of the exception becomes the controller's error, with the same status that
        // setError() on a first page leads to.
        QCOMPARE(toString(controller->status()), toString(PagingStatus::firstPageError));
        QCOMPARE(controller->error(), std::optional<QString>(QStringLiteral("parse failed")));
        QVERIFY(!env.logLinesContaining(QStringLiteral("mainErr:")).isEmpty());
        controller->retryLastFailedRequest();
        QCOMPARE(calls, 2);
        QCOMPARE(controller->items(), (QList<int>{1, 2, 3}));
        QCOMPARE(toString(controller->status()), toString(PagingStatus::completed));
    }

    // The controller's own rules, without a list: one request at a time, nothing after the end or an error,
    // and answers from a replaced request dropped.
    void theControllerAsksOneKeyAtATime_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<int>>("expectedKeys");
        QTest::addColumn<PagingStatus>("expectedStatus");
        QTest::addColumn<int>("expectedItems");
        // Steps: f = first page if waiting, n = next page, a = answer a full page (next key + 1),
        // l = answer the last page, e = fail, r = refresh, t = retry, s = set three items, d = drop the answer,
        // x = reset.
        QTest::newRow("first page twice asks once") << "ff" << QList<int>{0} << PagingStatus::loadingFirstPage << 0;
        // f asks key 0, a answers it with two items and next key 1, and n asks key 1. The second n
        // finds that request running and does nothing.
        QTest::newRow("next key while one runs asks nothing")
            << "fann" << QList<int>{0, 1} << PagingStatus::ongoing << 2;
        // The pages bring two items each, which makes 4. After the last page neither n nor f may
        // send anything.
        QTest::newRow("nothing after the end") << "fanlnf" << QList<int>{0, 1} << PagingStatus::completed << 4;
        QTest::newRow("nothing after an error")
            << "fanenf" << QList<int>{0, 1} << PagingStatus::subsequentPageError << 2;
        // Key 1 fails, t asks it again and a answers it: the two rows of the first page are kept
        // and two are added.
        QTest::newRow("retry asks the failed key") << "faneta" << QList<int>{0, 1, 1} << PagingStatus::ongoing << 4;
        QTest::newRow("first page error, retry") << "feta" << QList<int>{0, 0} << PagingStatus::ongoing << 2;
        // Both refreshes join the first request, so its answer is still accepted and key 0 is sent
        // once.
        QTest::newRow("refresh during the first request") << "frra" << QList<int>{0} << PagingStatus::ongoing << 2;
        // Here key 1 is running, so the refresh replaces it, drops the two rows and sends key 0
        // again. Only the two new items remain.
        QTest::newRow("refresh during a later request") << "fanra" << QList<int>{0, 1, 0} << PagingStatus::ongoing << 2;
        QTest::newRow("refresh after the end") << "fanlr" << QList<int>{0, 1, 0} << PagingStatus::loadingFirstPage << 0;
        QTest::newRow("set items asks nothing") << "fas" << QList<int>{0} << PagingStatus::ongoing << 3;
        QTest::newRow("set items keeps the error")
            << "fanes" << QList<int>{0, 1} << PagingStatus::subsequentPageError << 3;
        QTest::newRow("empty last page") << "fl" << QList<int>{0} << PagingStatus::noItemsFound << 0;
        QTest::newRow("a dropped first page is asked again")
            << "fdfa" << QList<int>{0, 0} << PagingStatus::ongoing << 2;
        // The refresh has joined the request that d then drops. The controller must go back to
        // waiting for its first page, so that f can send key 0 again.
        QTest::newRow("a dropped answer after a refresh during it")
            << "frdfa" << QList<int>{0, 0} << PagingStatus::ongoing << 2;
        QTest::newRow("a dropped later page keeps the rows")
            << "fandn" << QList<int>{0, 1, 1} << PagingStatus::ongoing << 2;
        QTest::newRow("a dropped answer of a replaced request changes nothing")
            << "fanrad" << QList<int>{0, 1, 0} << PagingStatus::ongoing << 2;
        QTest::newRow("a reset asks for nothing") << "fanx" << QList<int>{0, 1} << PagingStatus::loadingFirstPage << 0;
        // The first a answers the request that the reset cut off and adds nothing. f then sends
        // key 0 anew, and the second a brings the two items.
        QTest::newRow("a reset drops the first page on its way, which is asked again")
            << "fxafa" << QList<int>{0, 0} << PagingStatus::ongoing << 2;
        QTest::newRow("a reset forgets an error") << "fex" << QList<int>{0} << PagingStatus::loadingFirstPage << 0;
        // The last page brings two items here, and the reset clears them together with the end
        // mark, so f may ask for key 0 again.
        QTest::newRow("a reset after the end") << "flxf" << QList<int>{0, 0} << PagingStatus::loadingFirstPage << 0;
    }
    void theControllerAsksOneKeyAtATime() {
        QFETCH(QString, script);
        QFETCH(QList<int>, expectedKeys);
        QFETCH(PagingStatus, expectedStatus);
        QFETCH(int, expectedItems);
        PagingController<int> controller;
        QList<int> keys;
        // All requests are kept, not just the newest, so that the old ones can be examined at the
        // end.
        QList<PageRequest<int>> requests;
        controller.setPageRequestListener([&](PageRequest<int> request) -> QCoro::Task<> {
            keys << request.key;
            requests << request;
            co_return;
        });
        for (QChar step : script) {
            switch (step.toLatin1()) {
            case 'f':
                controller.requestFirstPageIfWaiting();
                break;
            case 'n':
                controller.requestNextPage();
                break;
            case 'a':
                // last() is the newest request, even after a reset has cut it off, which is how a
                // script sends an answer that comes too late.
                requests.last().appendPage({1, 2}, requests.last().key + 1);
                break;
            case 'l':
                // Looks at the whole script, not at the current step: "fl" is the one in the table
                // that ends this way and gets an empty last page; the others get two items.
                requests.last().appendLastPage(script.endsWith(QLatin1String("fl")) ? QList<int>{} : QList<int>{3, 4});
                break;
            case 'e':
                requests.last().setError(QStringLiteral("boom"));
                break;
            case 'r':
                controller.refresh();
                break;
            case 't':
                controller.retryLastFailedRequest();
                break;
            case 's':
                controller.setItems({7, 8, 9});
                break;
            case 'd':
                requests.last().abandon();
                break;
            case 'x':
                controller.reset();
                break;
            }
        }
        QCOMPARE(keys, expectedKeys);
        QCOMPARE(toString(controller.status()), toString(expectedStatus));
        QCOMPARE(controller.itemCount(), expectedItems);
        // Every request but the running one answers nothing now.
        for (qsizetype i = 0; i + 1 < requests.size(); ++i)
            QVERIFY(!requests[i].isCurrent());
    }
};

QY_TEST_MAIN(TestPagingController)
#include "tst_paging_controller.moc"
