// The category tab on real widgets offscreen: its own page over the app's route table (the podcast page and the
// podcast search as stand-ins that keep their arguments), against the fake backend with held answers and answers
// the parser refuses.
#include "engine_fixture.h"
#include "request_gate.h"

#include "generated/localization_scope.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/home/home_sort_page.h"
#include "screen/no_exits_page.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "vm/home/home_sort_view_model.h"
#include "widget/paged_grid_view.h"
#include "widget/paged_state_views.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace {
using Json = qy::ordered_json;

// What the fake backend answers the tab: the categories (or a status and body of their own), the tops and each
// category's podcasts, and holds keyed "categories", "tops" or "<category id>:<SkipCount>".
struct SortServerState {
    // Guards all the fields below: the test changes them from its own thread while handlers read
    // them on the backend's threads.
    std::mutex mutex;
    int categoriesStatus = 200;
    // When set, it is sent word for word in place of the generated list, which is how a test
    // delivers answers the parser refuses. When empty, the generated list goes out with
    // categoriesStatus.
    std::optional<std::string> categoriesBody;
    int tops = 25;
    int topsStatus = 200;
    // Chosen around the page size of 20: c1 fills one page exactly, c2 falls one short and c3 is
    // empty.
    std::map<std::string, int> categoryTotals{{"c1", 20}, {"c2", 19}, {"c3", 0}};
    // Podcasts at these places have no id.
    std::set<int> withoutId;
    // Each hold is good for one request, since take removes it.
    std::map<std::string, std::shared_ptr<RequestGate>> holds;
    // Keeps every gate ever made, including those take has already handed out, so the destructor
    // can open them all.
    std::vector<std::shared_ptr<RequestGate>> gates;

    // The caller must hold the mutex. Returns null if nothing holds the key; otherwise the entry
    // is removed, so a second request with the same key passes straight through.
    std::shared_ptr<RequestGate> take(const std::string &key) {
        const auto it = holds.find(key);
        if (it == holds.end())
            return nullptr;
        auto gate = it->second;
        holds.erase(it);
        return gate;
    }
};

// Without an id the field is sent as null, not left out, and the name still carries the index, so
// the cell can be found and checked.
Json sortPodcastJson(const std::string &prefix, int i, bool withId) {
    return {{"id", withId ? Json(prefix + "-p" + std::to_string(i)) : Json(nullptr)},
            {"name", prefix + " 播客" + std::to_string(i)},
            {"logoFullUrl", ""}};
}

// A page standing in for a route: it keeps the arguments it was built with.
class SortStandIn : public QWidget {
public:
    // Inside the initialiser's parentheses arguments means the parameter and not the member of the
    // same name, so the value passed in is what gets moved.
    SortStandIn(const QString &path, QVariant arguments) : arguments(std::move(arguments)) {
        setObjectName(QStringLiteral("standIn:") + path);
    }
    QVariant arguments;
};

struct SortFixture : EngineFixture {
    // The handlers keep copies of this pointer, so one that is still running can read the state
    // after the fixture's members are gone.
    std::shared_ptr<SortServerState> state = std::make_shared<SortServerState>();
    std::unique_ptr<HomeSortViewModel> viewModel;
    QWidget window;
    std::unique_ptr<Router> router;

    SortFixture() {
        server.route("GET", HomeSortViewModel::categoriesPath.toStdString(), [s = state](const FakeRequest &) {
            std::shared_ptr<RequestGate> gate;
            int status = 200;
            std::optional<std::string> body;
            {
                // Everything the answer needs is copied under the lock, which ends before the gate
                // is passed. Waiting at the gate with the mutex held would block set, hold and the
                // other handlers.
                std::lock_guard lock(s->mutex);
                gate = s->take("categories");
                status = s->categoriesStatus;
                body = s->categoriesBody;
            }
            if (gate)
                gate->pass();
            if (body)
                return FakeResponse{status, *body, "application/json", {}};
            Json items = Json::array();
            for (const char *id : {"c1", "c2", "c3"})
                items.push_back(Json{{"id", id}, {"name", std::string("分类") + id}});
            // The fourth category has a null id. It still gets its place in the rail, and choosing
            // it sends a query with an empty CategoryId.
            items.push_back(Json{{"id", nullptr}, {"name", "无编号"}});
            return FakeResponse{status, Json{{"items", items}}.dump(), "application/json", {}};
        });
        // Takes no account of paging: each request gets the full count. A page that asked for a
        // second part would receive the same podcasts again, which the request counts in the tests
        // would show.
        server.route("GET", HomeSortViewModel::topsPath.toStdString(), [s = state](const FakeRequest &) {
            std::shared_ptr<RequestGate> gate;
            int count = 0;
            int status = 200;
            std::set<int> withoutId;
            {
                std::lock_guard lock(s->mutex);
                gate = s->take("tops");
                count = s->tops;
                status = s->topsStatus;
                withoutId = s->withoutId;
            }
            if (gate)
                gate->pass();
            Json items = Json::array();
            for (int i = 0; i < count; ++i)
                items.push_back(sortPodcastJson("top", i, !withoutId.count(i)));
            return FakeResponse{status, Json{{"items", items}}.dump(), "application/json", {}};
        });
        server.route("GET", HomeSortViewModel::byCategoryPath.toStdString(), [s = state](const FakeRequest &request) {
            const std::string id = request.queryParam("CategoryId");
            // atoi gives 0 for a missing or unreadable number, so a request without MaxResultCount
            // gets no items at all, not an unlimited list.
            const int skip = std::atoi(request.queryParam("SkipCount").c_str());
            const int max = std::atoi(request.queryParam("MaxResultCount").c_str());
            std::shared_ptr<RequestGate> gate;
            int total = 0;
            {
                std::lock_guard lock(s->mutex);
                // The key names one page of one category: "c1:0" holds the first page of c1 and
                // lets "c1:20" through.
                gate = s->take(id + ":" + std::to_string(skip));
                // Looking up an unknown id adds it with a total of 0, so the category without an
                // id gets a regular empty page.
                total = s->categoryTotals[id];
            }
            if (gate)
                gate->pass();
            Json items = Json::array();
            // With a total of 20, SkipCount 0 gives places 0 to 19 and SkipCount 20 gives none,
            // while totalCount stays 20 in both answers.
            for (int i = skip; i < total && i < skip + max; ++i)
                items.push_back(sortPodcastJson(id, i, true));
            return FakeResponse{200, Json{{"items", items}, {"totalCount", total}}.dump(), "application/json", {}};
        });
    }
    // The gates open first, so no handler is still blocked when the server in the base class goes
    // down. The page's owner and the view model follow, and the clock, shared by the process, is
    // reset for the next test.
    ~SortFixture() {
        {
            std::lock_guard lock(state->mutex);
            for (const auto &gate : state->gates)
                gate->open();
        }
        router.reset();
        viewModel.reset();
        AppClock::instance().reset();
    }

    // Runs the change under the mutex, which is not recursive, so the callback must not call set
    // or hold.
    void set(const std::function<void(SortServerState &)> &change) {
        std::lock_guard lock(state->mutex);
        change(*state);
    }
    // Has to be called before the request it is meant for goes out. The same key held twice keeps
    // only the later gate in holds, but both are opened at the end.
    std::shared_ptr<RequestGate> hold(const std::string &key) {
        auto gate = RequestGate::make();
        std::lock_guard lock(state->mutex);
        state->holds[key] = gate;
        state->gates.push_back(gate);
        return gate;
    }

    // The tab at the root of a stack of the app's routes, in a window of the given size.
    HomeSortPage *open(QSize size = QSize(1280, 800)) {
        // Answers and holds must be in place by now, because the page asks for its categories and
        // tops as soon as it is built.
        viewModel = std::make_unique<HomeSortViewModel>();
        LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
        // Starts from the app's own table and swaps three builders, so the paths the page
        // navigates to have to exist there; a path that is not in the table ends on the
        // NoExitsPage.
        QList<RouteDef> routes = AppRouter::routes();
        for (RouteDef &route : routes) {
            const QString path = route.path;
            if (path == QLatin1String("/")) {
                route.builder = [this](const RouteState &) -> QWidget * { return new HomeSortPage(viewModel.get()); };
                route.keyedByPath = false;
            } else if (path == QLatin1String("/program/details") || path == QLatin1String("/search/type")) {
                route.builder = [path](const RouteState &state) -> QWidget * {
                    return new SortStandIn(path, state.extra);
                };
            }
        }
        router = std::make_unique<Router>(
            &TavroApp::navigatorKey(), routes,
            [](const RouteState &state) -> QWidget * { return new NoExitsPage(state); }, QStringLiteral("/"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->createNavigator(&window));
        window.resize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
        return page();
    }
    HomeSortPage *page() const { return router->navigator()->findChild<HomeSortPage *>(); }
    QString location() const { return router->currentLocation(); }

    // Compares the path alone, as the query is kept apart in rawQuery. The requests stay in the
    // order they arrived, so front is the first one sent.
    std::vector<FakeRequest> requestsTo(const QString &path) const {
        std::vector<FakeRequest> out;
        for (const FakeRequest &request : server.requests())
            if (request.path == path.toStdString())
                out.push_back(request);
        return out;
    }
    // Uses the raw text of the query, so the tests also pin the order of the parameters and the
    // form of an empty value.
    QStringList categoryQueries() const {
        QStringList out;
        for (const FakeRequest &request : requestsTo(HomeSortViewModel::byCategoryPath))
            out << QString::fromStdString(request.rawQuery);
        return out;
    }
};

// Reads the accessible names, which checks what a screen reader announces at the same time as the
// order of the rail.
QStringList sortRailNames(const HomeSortPage *page) {
    QStringList names;
    for (QAbstractButton *entry : page->railEntries())
        names << entry->accessibleName();
    return names;
}

QStringList sortStateTexts(QWidget *view) {
    QStringList texts;
    if (!view)
        return texts;
    // findChildren leaves out the view itself, so a state view that is a button is read
    // separately. With no view at all the list is empty, which lets callers poll until a state
    // appears.
    if (auto *button = qobject_cast<QAbstractButton *>(view))
        texts << button->text();
    for (QLabel *label : view->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
        if (!button->text().isEmpty())
            texts << button->text();
    return texts;
}

// Pages through the grid as a user would, by scrolling to the end until no next key is left.
void sortLoadAll(HomeSortPage *page) {
    PagingController<PodcastBean> *controller = page->pagingController();
    // Ten rounds are a bound against a list that never reports its end. A list that is already
    // complete skips the loop.
    for (int i = 0; i < 10 && controller->nextKey(); ++i) {
        const qsizetype before = controller->items().size();
        const int asked = controller->nextKey().value_or(-1);
        page->grid()->verticalScrollBar()->setValue(page->grid()->verticalScrollBar()->maximum());
        // Either sign of progress will do. After the 20 podcasts of c1 the second page is empty,
        // so the items stop growing and only the key changes; waiting for growth alone would time
        // out there.
        QTRY_VERIFY(!controller->isRequestRunning() &&
                    (controller->items().size() > before || controller->nextKey().value_or(-1) != asked));
    }
}

QStringList sortIds(const HomeSortPage *page) {
    // A podcast without an id gives an empty entry, so the list keeps the grid's length and order.
    QStringList ids;
    for (const PodcastBean &podcast : page->pagingController()->items())
        ids << podcast.id.value_or(QString());
    return ids;
}
} // namespace

class TestHomeSortPage : public QObject {
    Q_OBJECT
private slots:
    void theRecommendedGridShowsBeforeTheRail() {
        SortFixture f;
        // Placed before the page opens, so the categories cannot arrive ahead of the tops.
        const auto categories = f.hold("categories");
        HomeSortPage *page = f.open();
        QTRY_COMPARE(page->pagingController()->items().size(), 25);
        QTRY_VERIFY(page->hasShownData());
        // The grid is filled while the rail is still empty, so the tops cannot depend on the
        // category answer.
        QVERIFY(page->railEntries().isEmpty());
        QVERIFY(f.viewModel->isLoadingCategories());
        categories->open();
        // The first entry is not in the answer: the tab puts it in front of the four categories
        // received, with the id "0".
        QTRY_COMPARE(sortRailNames(page), (QStringList{"推荐节目", "分类c1", "分类c2", "分类c3", "无编号"}));
        QCOMPARE(f.viewModel->categoryList.first().id, std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(f.requestsTo(HomeSortViewModel::categoriesPath).front().rawQuery, std::string());
        // The first entry reads as selected, the others as selectable.
        QVERIFY(QAccessible::queryAccessibleInterface(page->railEntries()[0])->state().selected);
        QVERIFY(!QAccessible::queryAccessibleInterface(page->railEntries()[1])->state().selected);
        QVERIFY(QAccessible::queryAccessibleInterface(page->railEntries()[1])->state().selectable);
    }

    void aFailedCategoryRequestLeavesOneEntry_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("server error") << 500 << "{}";
        QTest::newRow("not an object") << 200 << "[]";
        // The id is a number where a string is expected. One bad entry is enough to lose the whole
        // list, which leaves the same single entry as a server error.
        QTest::newRow("a category the parser refuses") << 200 << R"({"items":[{"id":1,"name":"坏"}]})";
        QTest::newRow("items not a list") << 200 << R"({"items":"x"})";
    }
    void aFailedCategoryRequestLeavesOneEntry() {
        QFETCH(int, status);
        QFETCH(QString, body);
        SortFixture f;
        f.set([&](SortServerState &s) {
            s.categoriesStatus = status;
            s.categoriesBody = body.toStdString();
        });
        HomeSortPage *page = f.open();
        QTRY_VERIFY(!f.viewModel->isLoadingCategories());
        QCOMPARE(sortRailNames(page), QStringList{QStringLiteral("推荐节目")});
        // Gives an automatic repeat time to go out before the single request is counted.
        QTest::qWait(200);
        QCOMPARE(int(f.requestsTo(HomeSortViewModel::categoriesPath).size()), 1);
    }

    void theTopsAreOnePage_data() {
        QTest::addColumn<int>("tops");
        QTest::addColumn<QString>("end");
        QTest::newRow("25") << 25 << PagedListView::noMoreText;
        QTest::newRow("20") << 20 << PagedListView::noMoreText;
        QTest::newRow("19") << 19 << PagedListView::noMoreText;
        QTest::newRow("none") << 0 << "暂无数据";
    }
    void theTopsAreOnePage() {
        QFETCH(int, tops);
        QFETCH(QString, end);
        SortFixture f;
        f.set([&](SortServerState &s) { s.tops = tops; });
        HomeSortPage *page = f.open();
        QTRY_VERIFY(!f.requestsTo(HomeSortViewModel::topsPath).empty());
        // Nineteen is less than a full page, so no next key remains after the first answer. In the
        // other rows the test leaves the end to sortLoadAll.
        if (tops == 19) {
            QTRY_COMPARE(page->pagingController()->items().size(), 19);
            // Complete with the first answer.
            QCOMPARE(page->pagingController()->nextKey(), std::nullopt);
        }
        sortLoadAll(page);
        QTRY_COMPARE(int(page->pagingController()->items().size()), tops);
        QTRY_VERIFY(sortStateTexts(page->grid()->shownStateView()).contains(end));
        QTest::qWait(200);
        // One request for every size: even with 20 or 25 podcasts, scrolling to the end must not
        // ask the server again, as the tops have no second page there.
        const std::vector<FakeRequest> asked = f.requestsTo(HomeSortViewModel::topsPath);
        QCOMPARE(int(asked.size()), 1);
        QCOMPARE(asked.front().rawQuery, std::string());
        QVERIFY(f.requestsTo(HomeSortViewModel::byCategoryPath).empty());
    }

    void failedTopsShowTheirErrorAndRetry() {
        SortFixture f;
        f.set([](SortServerState &s) { s.topsStatus = 500; });
        HomeSortPage *page = f.open();
        QTRY_COMPARE(page->grid()->shownState(), std::optional(PagedListView::StateView::firstPageError));
        QWidget *state = page->grid()->shownStateView();
        QVERIFY(sortStateTexts(state).contains(QStringLiteral("加载失败，请重试")));
        // The controller keeps the view model's text as its error, separately from the message the
        // state view shows.
        QCOMPARE(page->pagingController()->error(), std::optional<QString>(HomeSortViewModel::recommendErrorText));
        QPushButton *retry = PagedStateViews::retryButton(state);
        QVERIFY(retry);
        QCOMPARE(retry->text(), QStringLiteral("重试"));
        // The status is changed before the click, because the retry asks at once. The two requests
        // at the end are the failed one and this one.
        f.set([](SortServerState &s) { s.topsStatus = 200; });
        retry->click();
        QTRY_COMPARE(page->pagingController()->items().size(), 25);
        QCOMPARE(int(f.requestsTo(HomeSortViewModel::topsPath).size()), 2);
    }

    void aCategoryPagesByTwenty_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<QString>("end");
        // Twenty podcasts fill the page exactly, so the tab asks once more from 20 and learns from
        // the empty answer that it is done. The 19 of the next row end after one request.
        QTest::newRow("20") << 1
                            << QStringList{"SkipCount=0&MaxResultCount=20&CategoryId=c1",
                                           "SkipCount=20&MaxResultCount=20&CategoryId=c1"}
                            << PagedListView::noMoreText;
        QTest::newRow("19") << 2 << QStringList{"SkipCount=0&MaxResultCount=20&CategoryId=c2"}
                            << PagedListView::noMoreText;
        QTest::newRow("none") << 3 << QStringList{"SkipCount=0&MaxResultCount=20&CategoryId=c3"} << "暂无数据";
        QTest::newRow("a category without an id")
            << 4 << QStringList{"SkipCount=0&MaxResultCount=20&CategoryId="} << "暂无数据";
    }
    void aCategoryPagesByTwenty() {
        QFETCH(int, entry);
        QFETCH(QStringList, queries);
        QFETCH(QString, end);
        SortFixture f;
        HomeSortPage *page = f.open();
        QTRY_COMPARE(page->railEntries().size(), 5);
        QTRY_COMPARE(page->pagingController()->items().size(), 25);
        QTest::mouseClick(page->railEntries()[entry], Qt::LeftButton);
        QCOMPARE(f.viewModel->selectedIndex, entry);
        // The grid's name carries the rail index and not the category id, so it also works for the
        // entry without an id.
        QCOMPARE(page->grid()->objectName(), QStringLiteral("category_%1").arg(entry));
        // Both halves are needed: before the request goes out the controller may be idle too, and
        // the test would go on without any page.
        QTRY_VERIFY(!f.requestsTo(HomeSortViewModel::byCategoryPath).empty() &&
                    !page->pagingController()->isRequestRunning());
        sortLoadAll(page);
        QTRY_COMPARE(f.categoryQueries(), queries);
        QTRY_VERIFY(sortStateTexts(page->grid()->shownStateView()).contains(end));
        QCOMPARE(page->currentCategoryKey(), std::optional(page->categoryKey()));
        QVERIFY(QAccessible::queryAccessibleInterface(page->railEntries()[entry])->state().selected);
        QTest::qWait(200);
        // Compared again after the wait, to catch a further page asked for once the end is already
        // showing.
        QCOMPARE(f.categoryQueries(), queries);
    }

    void anotherCategoryWhileAPageIsHeldDropsIt() {
        SortFixture f;
        HomeSortPage *page = f.open();
        QTRY_COMPARE(page->railEntries().size(), 5);
        QTRY_COMPARE(page->pagingController()->items().size(), 25);
        const auto held = f.hold("c1:0");
        page->railEntries()[1]->click();
        // Makes sure the first request has reached the server. Switching earlier might replace it
        // before it was sent, and no answer would be left to arrive late.
        QTRY_VERIFY(held->isWaiting());
        page->railEntries()[2]->click();
        // Page 0 of the new one at once, while the old one is still held.
        QTRY_COMPARE(f.categoryQueries().size(), 2);
        QCOMPARE(f.categoryQueries().back(), QStringLiteral("SkipCount=0&MaxResultCount=20&CategoryId=c2"));
        QTRY_COMPARE(page->pagingController()->items().size(), 19);
        // The old answer is let go only after c2's 19 podcasts are shown, the worst order: its 20
        // podcasts must neither replace nor extend them.
        held->open();
        QTest::qWait(500);
        QCOMPARE(page->pagingController()->items().size(), 19);
        // The number alone would miss a swap of single items, so each id is checked for its
        // category.
        for (const QString &id : sortIds(page))
            QVERIFY2(id.startsWith(QStringLiteral("c2-")), qPrintable(id));
        QCOMPARE(f.categoryQueries().size(), 2);
    }

    void theSelectedEntryAsksNothing() {
        SortFixture f;
        HomeSortPage *page = f.open();
        QTRY_COMPARE(page->railEntries().size(), 5);
        QTRY_COMPARE(page->pagingController()->items().size(), 25);
        // Page 1 of the tops is answered here, with no request: then the list is complete.
        QTRY_VERIFY(!page->pagingController()->nextKey() && !page->pagingController()->isRequestRunning());
        // The generation moves when the grid starts over, so an unchanged value shows that the tap
        // did not reset the list, not even from data already at hand.
        const quint64 generation = page->fetchGeneration();
        page->railEntries()[0]->click();
        QTest::qWait(200);
        QCOMPARE(page->fetchGeneration(), generation);
        QCOMPARE(int(f.requestsTo(HomeSortViewModel::topsPath).size()), 1);
        page->railEntries()[2]->click();
        QTRY_COMPARE(page->pagingController()->items().size(), 19);
        // A second tap on the chosen category: the single query counted below belongs to the first
        // tap.
        page->railEntries()[2]->click();
        QTest::qWait(200);
        QCOMPARE(f.categoryQueries().size(), 1);
        // Back to the first entry: the tops again, from page 0.
        page->railEntries()[0]->click();
        QTRY_COMPARE(int(f.requestsTo(HomeSortViewModel::topsPath).size()), 2);
        QTRY_COMPARE(page->pagingController()->items().size(), 25);
    }

    void theRailAndTheCellsTakeTheKeyboard() {
        SortFixture f;
        HomeSortPage *page = f.open();
        QTRY_COMPARE(page->railEntries().size(), 5);
        QTRY_COMPARE(page->pagingController()->items().size(), 25);
        QAbstractButton *entry = page->railEntries()[2];
        // Strong focus takes both the Tab key and clicks, so the rail can be reached without a
        // mouse.
        QCOMPARE(entry->focusPolicy(), Qt::StrongFocus);
        // Return, Space and Enter on the number pad are each tried once, the first two on the rail
        // and the last on a cell.
        QTest::keyClick(entry, Qt::Key_Return);
        QCOMPARE(f.viewModel->selectedIndex, 2);
        QTRY_COMPARE(page->pagingController()->items().size(), 19);
        QTest::keyClick(page->railEntries()[1], Qt::Key_Space);
        QCOMPARE(f.viewModel->selectedIndex, 1);
        // The category has just changed, so its first cell exists only after the new page has
        // arrived.
        QTRY_VERIFY(page->grid()->builtCell(0) != nullptr);
        QTest::keyClick(page->grid()->builtCell(0), Qt::Key_Enter);
        QTRY_COMPARE(f.location(), QStringLiteral("/program/details"));
    }

    void theMeasuresFollowTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rail");
        QTest::addColumn<int>("columns");
        // The rail widens with the window while the columns change only once in these rows,
        // between 500 and 600.
        QTest::newRow("399") << 399 << 70 << 2;
        QTest::newRow("500") << 500 << 100 << 2;
        QTest::newRow("600") << 600 << 110 << 3;
        QTest::newRow("1280") << 1280 << 120 << 3;
    }
    void theMeasuresFollowTheWidth() {
        QFETCH(int, width);
        QFETCH(int, rail);
        QFETCH(int, columns);
        SortFixture f;
        HomeSortPage *page = f.open(QSize(width, 800));
        QTRY_COMPARE(page->pagingController()->items().size(), 25);
        QCOMPARE(page->width(), width);
        QCOMPARE(page->rail()->width(), rail);
        QCOMPARE(page->grid()->metrics().columns, columns);
        // The pure functions are checked beside the laid-out widgets, so a failure tells a wrong
        // formula from a layout that does not use it.
        QCOMPARE(HomeSortPage::railWidthFor(width), rail);
        QCOMPARE(HomeSortPage::columnsFor(width), columns);
        QTRY_VERIFY(page->grid()->builtCell(columns - 1) != nullptr);
        // A line holds the columns, each cell 105 high; the next item starts the next line.
        QWidget *first = page->grid()->builtCell(0);
        QWidget *last = page->grid()->builtCell(columns - 1);
        QWidget *next = page->grid()->builtCell(columns);
        QCOMPARE(first->height(), HomeSortPage::kCellHeight);
        // With three columns, cells 0 and 2 share a line and cell 3 starts the next one. All
        // positions are mapped to the page, since the cells lie inside the scrolled grid.
        QCOMPARE(first->mapTo(page, QPoint()).y(), last->mapTo(page, QPoint()).y());
        QVERIFY(next->mapTo(page, QPoint()).y() > first->mapTo(page, QPoint()).y());
        // The grid's side margin is 8 from 600 up and 4 below: at 1280 the first cell starts at
        // 120 + 8 = 128, at 399 at 70 + 4 = 74.
        QCOMPARE(first->mapTo(page, QPoint()).x(), rail + (width >= 600 ? 8 : 4));
        // Resized across a bound, the measures follow.
        f.window.resize(width >= 600 ? 420 : 900, 800);
        QTRY_COMPARE(page->grid()->metrics().columns, width >= 600 ? 2 : 3);
        QCOMPARE(page->rail()->width(), width >= 600 ? 84 : 120);
    }

    void aPodcastOpensItsPage_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QVariant>("categoryId");
        QTest::newRow("with an id") << 3 << QVariant(QStringLiteral("top-p3"));
        // The podcast at place 4 has a null id, and its page still opens, with an argument that
        // holds no value.
        QTest::newRow("without one") << 4 << QVariant();
    }
    void aPodcastOpensItsPage() {
        QFETCH(int, index);
        QFETCH(QVariant, categoryId);
        SortFixture f;
        // Set before the page opens, because the tops are fetched once and the places without an
        // id are decided in that answer.
        f.set([](SortServerState &s) { s.withoutId = {4}; });
        HomeSortPage *page = f.open();
        QTRY_VERIFY(page->grid()->builtCell(index) != nullptr);
        QWidget *cell = page->grid()->builtCell(index);
        QCOMPARE(cell->accessibleName(), QStringLiteral("top 播客%1").arg(index));
        QTest::mouseClick(cell, Qt::LeftButton);
        QTRY_COMPARE(f.location(), QStringLiteral("/program/details"));
        // SortStandIn has no Q_OBJECT macro, so qobject_cast cannot be used for it. A null result
        // means another page was opened.
        auto *standIn = dynamic_cast<SortStandIn *>(f.router->navigator()->currentPage());
        QVERIFY(standIn);
        const QVariantMap arguments = standIn->arguments.toMap();
        // The podcast's id travels under the key CategoryId. The key is there even when the id is
        // missing, so the page that receives it has to look at the value and not at the key.
        QCOMPARE(arguments.keys(), QStringList{QStringLiteral("CategoryId")});
        QCOMPARE(arguments.value(QStringLiteral("CategoryId")).isValid(), categoryId.isValid());
        if (categoryId.isValid())
            QCOMPARE(arguments.value(QStringLiteral("CategoryId")), categoryId);
    }

    void theSearchBoxOpensThePodcastSearch() {
        SortFixture f;
        HomeSortPage *page = f.open();
        QCOMPARE(page->searchBox()->accessibleName(), QStringLiteral("搜索"));
        QCOMPARE(page->searchBox()->height(), 32);
        QTest::mouseClick(page->searchBox(), Qt::LeftButton);
        QTRY_COMPARE(f.location(), QStringLiteral("/search/type"));
        auto *standIn = dynamic_cast<SortStandIn *>(f.router->navigator()->currentPage());
        // The search gets no arguments at all, which is an invalid variant and not an empty map.
        QVERIFY(standIn && !standIn->arguments.isValid());
    }
};

QY_TEST_MAIN(TestHomeSortPage)
#include "tst_home_sort_page.moc"
