// The search pages on real widgets offscreen, opened through their routes, against the fake backend (answers held
// at gates, items the parser refuses), with the real playback engine over the scriptable player.
#include "engine_fixture.h"
#include "home_shell_settled.h"
#include "request_gate.h"
#include "route_screens.h"

#include "screen/search/search_bar.h"
#include "screen/search/search_main_page.h"
#include "screen/search/search_program_collection_page.h"
#include "screen/search/search_result_page.h"
#include "screen/search/search_type_page.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"
#include "vm/search/search_main_view_model.h"
#include "vm/search/search_program_collection_view_model.h"
#include "vm/search/search_result_view_model.h"
#include "vm/search/search_type_view_model.h"
#include "widget/episode_item_widget.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"
#include "widget/text_editing_controller.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace {
using Json = qy::ordered_json;
// This must come before the paths below. They are concatenated from it at start-up, and objects of
// one source file are initialized in the order they are defined.
const std::string kSearchApi = "/api/podcast-management";
const std::string kSearchEpisodesPath = kSearchApi + "/episode/flutter";
const std::string kSearchAlbumsPath = kSearchApi + "/album/flutter";
const std::string kSearchPodcastsPath = kSearchApi + "/podcast/flutter";
const std::string kSearchHistoryPath = kSearchApi + "/search-history/mine";
// It ends in a slash because both users append the id directly: the DELETE route adds ":id", and
// the tests add an escaped id such as "h%2F1".
const std::string kSearchHistoryEntryPrefix = kSearchApi + "/search-history/";
const std::string kSearchHotTagsPath = kSearchApi + "/flutter-home/get-hot-tags";
const std::string kSearchTagEpisodesPath = kSearchApi + "/flutter-home/get-home-tag-episodes";

// What the fake backend answers the search pages. Lists answer "<kind>:<Filter>" items (none unless set); a hold
// keyed "<kind>:<Filter>:<SkipCount>" (or "history:<n>" for the n-th history request, or "delete") keeps one answer
// at its gate; a reject of the same key puts, once, an item the parser refuses into that page.
struct SearchServerState {
    // Guards all the fields below. Handlers lock it to read the state, and tests change the state
    // through set() and hold(), which lock it too. A handler lets go of it before waiting at a
    // gate; if it kept the lock, the test could neither change the state nor place another hold
    // until the gate opened.
    std::mutex mutex;
    // Keyed "<kind>:<Filter>", for example "episodes:k". The handler reads it with operator[], so
    // a keyword no test has set counts as 0 and gets an empty list.
    std::map<std::string, int> totals;
    // An entry is used up by the first request that matches it. A repeat of the same request, such
    // as a retry, passes without waiting unless the test places a new hold.
    std::map<std::string, std::shared_ptr<RequestGate>> holds;
    // Matching a key also erases it, so the same page asked a second time comes back whole. The
    // retry test depends on this.
    std::set<std::string> rejects;
    // Keeps each gate handed out by hold(), even after take() has removed it from holds, so that
    // the fixture's destructor can still open one that a failing test left shut.
    std::vector<std::shared_ptr<RequestGate>> gates;
    int tagEpisodes = 25;
    int hotTags = 5;
    // Entries are raw JSON and not a typed record, so that a test can serve an id that is null.
    std::vector<Json> history;
    // Each answer's keywords carry "#n", n the request's number.
    bool numberedHistory = false;
    // Raised before use, so the first request is number 1 and matches "history:1". It counts from
    // the start of the fixture, so a test may place "history:2" once the first answer has arrived.
    int historyRequests = 0;
    // Sent as the body exactly as it stands. Only the exact text "true" also removes the entry
    // from history; the status set below plays no part in that.
    std::string deleteAnswer = "true";
    int deleteStatus = 200;

    // The caller must hold the mutex. Returns null when nothing is held under the key. The pointer
    // is copied out before the erase, which invalidates the iterator.
    std::shared_ptr<RequestGate> take(const std::string &key) {
        const auto it = holds.find(key);
        if (it == holds.end())
            return nullptr;
        std::shared_ptr<RequestGate> gate = it->second;
        holds.erase(it);
        return gate;
    }
};

// The id carries the keyword and the index, as in "e-new-0", so a test can tell which keyword's
// answer a list shows. The keyword "video" alone gives items of episodeType 2, which the
// play-or-open test uses for its second row.
Json searchEpisodeJson(const std::string &filter, int i) {
    return {{"id", "e-" + filter + "-" + std::to_string(i)},
            {"name", filter + " 第" + std::to_string(i) + "集"},
            {"episodeType", filter == "video" ? 2 : 1},
            {"duration", 60},
            {"size", 2048},
            {"url", "audio/s" + std::to_string(i) + ".mp3"},
            {"fullUrl", "http://127.0.0.1:9/audio/s" + std::to_string(i) + ".mp3"},
            {"podcast", {{"id", "p1"}, {"name", "播客一"}}}};
}

Json searchAlbumJson(const std::string &filter, int i) {
    return {{"id", "a-" + filter + "-" + std::to_string(i)},
            {"name", filter + " 合集" + std::to_string(i)},
            {"episodeCount", 3},
            {"podcast", {{"id", "p1"}, {"name", "播客一"}}}};
}

// Name and description both contain the keyword, because the row test compares an accessible name
// made of the two: "k 播客1，关于k的播客".
Json searchPodcastJson(const std::string &filter, int i) {
    return {{"id", "p-" + filter + "-" + std::to_string(i)},
            {"name", filter + " 播客" + std::to_string(i)},
            {"description", "关于" + filter + "的播客"}};
}

// The id is taken as JSON so that a null can be passed as well as a string.
Json historyEntry(const Json &id, const std::string &keyword) {
    return {{"id", id}, {"keyword", keyword}, {"searchCount", 1}};
}

FakeResponse searchJson(const Json &value, int status = 200) {
    return FakeResponse{status, value.dump(), "application/json", {}};
}

// The done flag is needed beside the value: a route that closes without a result leaves an invalid
// QVariant, which looks the same as one that has not closed yet.
struct PopResult {
    bool done = false;
    QVariant value;
};

// The shared pointer is taken by value, so the coroutine frame keeps the record alive for as long
// as the push is pending. The value is stored before done is set, so whoever sees done can read
// the value.
QCoro::Task<> searchRecordPop(QCoro::Task<QVariant> push, std::shared_ptr<PopResult> out) {
    out->value = co_await std::move(push);
    out->done = true;
}

struct SearchFixture : EngineFixture {
    // Route handlers capture copies of this pointer, so the state lives as long as any handler
    // that uses it.
    std::shared_ptr<SearchServerState> state = std::make_shared<SearchServerState>();
    // Optional so that the fixture decides both ends of its life: it is built after the routes and
    // the player are in place, and torn down in the destructor's body while the player is still
    // set.
    std::optional<RouteScreens> screens;
    // One record per open(), in the order of the calls, so back() belongs to the route opened
    // last.
    std::vector<std::shared_ptr<PopResult>> pops;

    // The order matters. The routes are registered first, then the player is set, and only then is
    // the shell built, so that nothing the shell or a page starts can run ahead of the answers it
    // needs.
    explicit SearchFixture(QSize size = QSize(1280, 800)) {
        serveHomeShellStart(server);
        // Makes the handler for one paged endpoint from a kind and an item builder, so episodes,
        // albums and podcasts share the same paging, holds and rejects. The page size comes from
        // the request and is not fixed here, which lets albums ask for 30 and the others for 10.
        const auto list = [s = state](const char *kind, Json (*make)(const std::string &, int)) {
            // The kind is stored as a std::string because the key is built with kind + ":", which
            // does not compile for two character pointers.
            return [s, kind = std::string(kind), make](const FakeRequest &request) {
                const std::string filter = request.queryParam("Filter");
                // An empty value turns into 0 here, which means the first page for the skip and no
                // items for the maximum.
                const int skip = std::atoi(request.queryParam("SkipCount").c_str());
                const int max = std::atoi(request.queryParam("MaxResultCount").c_str());
                const std::string key = kind + ":" + filter + ":" + std::to_string(skip);
                std::shared_ptr<RequestGate> gate;
                int total = 0;
                bool reject = false;
                {
                    // The gate, the total and the reject are settled in one step when the request
                    // arrives. An answer kept at its gate therefore shows the totals of that
                    // moment, whatever the test changes before opening it.
                    std::lock_guard lock(s->mutex);
                    gate = s->take(key);
                    total = s->totals[kind + ":" + filter];
                    reject = s->rejects.erase(key) > 0;
                }
                if (gate)
                    gate->pass();
                // A page past the end is empty but still reports the full total. With a total of
                // 11, a skip of 10 and a maximum of 10, the loop runs for i = 10 only and sends
                // one item; with a total of 10 it sends none.
                Json items = Json::array();
                // First, so that no cut to the page's size leaves it out.
                if (reject)
                    items.push_back(Json{{"id", 1}});
                for (int i = skip; i < total && i < skip + max; ++i)
                    items.push_back(make(filter, i));
                return searchJson(Json{{"items", items}, {"totalCount", total}});
            };
        };
        server.route("GET", kSearchEpisodesPath, list("episodes", searchEpisodeJson));
        server.route("GET", kSearchAlbumsPath, list("albums", searchAlbumJson));
        server.route("GET", kSearchPodcastsPath, list("podcasts", searchPodcastJson));
        server.route("GET", kSearchHistoryPath, [s = state](const FakeRequest &) {
            std::shared_ptr<RequestGate> gate;
            Json items = Json::array();
            {
                // Counting, looking up the hold and copying the entries share one lock, so the
                // number in the hold key, the "#n" suffix and the snapshot all belong to the same
                // request.
                std::lock_guard lock(s->mutex);
                const int n = ++s->historyRequests;
                gate = s->take("history:" + std::to_string(n));
                // What the server holds now is the answer, even when it arrives later.
                for (Json entry : s->history) {
                    // Only a string keyword can take the suffix; get<std::string>() throws on any
                    // other type. The loop works on a copy, so the stored keyword stays bare and
                    // suffixes do not pile up from request to request.
                    if (s->numberedHistory && entry["keyword"].is_string())
                        entry["keyword"] = entry["keyword"].get<std::string>() + "#" + std::to_string(n);
                    items.push_back(std::move(entry));
                }
            }
            if (gate)
                gate->pass();
            // All of them, whatever was asked: the client keeps its page.
            return searchJson(Json{{"items", items}, {"totalCount", items.size()}});
        });
        server.route("DELETE", kSearchHistoryEntryPrefix + ":id", [s = state](const FakeRequest &request) {
            std::shared_ptr<RequestGate> gate;
            {
                std::lock_guard lock(s->mutex);
                // One key serves deletes of every id, so a hold catches the next delete whichever
                // entry it names.
                gate = s->take("delete");
            }
            if (gate)
                gate->pass();
            // The lock is taken afresh after the wait. Unlike a history answer, a delete is
            // therefore decided by the state at the moment its gate opens, and the entry stays in
            // the history until then.
            std::lock_guard lock(s->mutex);
            if (s->deleteAnswer == "true") {
                std::erase_if(s->history, [&](const Json &entry) {
                    // The type is checked first because an entry may have a null id, and reading
                    // that as a string would throw inside the predicate.
                    return entry["id"].is_string() && entry["id"].get<std::string>() == request.params.at("id");
                });
            }
            return FakeResponse{s->deleteStatus, s->deleteAnswer, "application/json", {}};
        });
        // Sends as many tags as the test set, whatever maximum was asked, so a limit seen on the
        // page is the client's own work.
        server.route("GET", kSearchHotTagsPath, [s = state](const FakeRequest &) {
            Json items = Json::array();
            std::lock_guard lock(s->mutex);
            for (int i = 0; i < s->hotTags; ++i)
                items.push_back(Json{{"id", "t" + std::to_string(i)}, {"name", "标签" + std::to_string(i)}});
            return searchJson(Json{{"items", items}, {"totalCount", s->hotTags}});
        });
        // Paging parameters are ignored and the whole list comes in one answer. The ids are built
        // from "tag" plus the TagId, for example "e-tagt1-0".
        server.route("GET", kSearchTagEpisodesPath, [s = state](const FakeRequest &request) {
            Json items = Json::array();
            std::lock_guard lock(s->mutex);
            for (int i = 0; i < s->tagEpisodes; ++i)
                items.push_back(searchEpisodeJson("tag" + request.queryParam("TagId"), i));
            return searchJson(Json{{"items", items}, {"totalCount", s->tagEpisodes}});
        });
        AppUtils::instance().playerService = engine;
        screens.emplace(size);
        // Aborts instead of using a QtTest check: such a check only returns from the function it
        // is in, and the test would carry on with a shell that is not ready.
        if (!homeShellSettled(screens->stack()))
            qFatal("the stack did not settle");
    }
    // Gates are opened first so that no handler is left waiting when the base fixture is
    // destroyed, which happens after this body. The screens go next, while the player still
    // exists. Only then are the shared player and clock put back, so that the next test does not
    // inherit them.
    ~SearchFixture() {
        {
            std::lock_guard lock(state->mutex);
            for (const auto &gate : state->gates)
                gate->open();
        }
        screens.reset();
        AppUtils::instance().playerService = nullptr;
        AppClock::instance().reset();
    }

    // The change runs with the mutex held, and the mutex is not recursive, so the callback must
    // touch only the state it is given and never call set() or hold() itself.
    void set(const std::function<void(SearchServerState &)> &change) {
        std::lock_guard lock(state->mutex);
        change(*state);
    }
    // Must be called before the request it is meant to catch, because the handler looks for the
    // gate on arrival. Holding a key again before it has been taken replaces the earlier gate.
    std::shared_ptr<RequestGate> hold(const std::string &key) {
        auto gate = RequestGate::make();
        std::lock_guard lock(state->mutex);
        state->holds[key] = gate;
        state->gates.push_back(gate);
        return gate;
    }
    // Starts the push without awaiting it, since its task ends only when the route is popped and
    // the result goes into the record kept in pops. The page is then looked up by type at once.
    // The pointer is good only while the route is open; tests that close the page watch it through
    // a QPointer.
    template <class Page> Page *open(const QString &location, QVariant arguments = {}) {
        auto out = std::make_shared<PopResult>();
        pops.push_back(out);
        startDetached(searchRecordPop(screens->router->push(location, std::move(arguments)), out));
        auto *page = screens->page<Page>();
        if (!page)
            qFatal("the route did not build the page");
        return page;
    }
    // Paths are compared as the server recorded them, with escapes left in. That is how the delete
    // test tells "h%2F1" from a path with one more segment.
    std::vector<FakeRequest> requestsTo(const std::string &path, const std::string &method = "GET") const {
        std::vector<FakeRequest> out;
        for (const FakeRequest &request : server.requests())
            if (request.path == path && request.method == method)
                out.push_back(request);
        return out;
    }
    int countTo(const std::string &path, const std::string &method = "GET") const {
        return int(requestsTo(path, method).size());
    }
    // One entry per request, repeats included, so comparing the list checks the number and the
    // order of requests as well as their keywords.
    QStringList filtersTo(const std::string &path) const {
        QStringList out;
        for (const FakeRequest &request : requestsTo(path))
            out << QString::fromStdString(request.queryParam("Filter"));
        return out;
    }
    QList<int> skipsTo(const std::string &path) const {
        QList<int> out;
        for (const FakeRequest &request : requestsTo(path))
            out << std::atoi(request.queryParam("SkipCount").c_str());
        return out;
    }
    // Finds pages by object name at any depth under the stack, so one covered by another page
    // counts too. A page class has to keep its object name for this to find it.
    int pagesOn(const char *name) const {
        int n = 0;
        for (QWidget *page : screens->stack().findChildren<QWidget *>(QString::fromLatin1(name)))
            n += page->parentWidget() != nullptr ? 1 : 0;
        return n;
    }
};

// Gives an empty list for null, so a test can poll it before any state view is shown. The view
// itself is checked first because findChildren() leaves it out, and the next-page error view is
// itself a button that carries the text.
QStringList searchStateTexts(QWidget *view) {
    QStringList texts;
    if (!view)
        return texts;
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

QStringList historyKeywords(const SearchMainPage *page) {
    QStringList out;
    for (QAbstractButton *button : page->historyButtons())
        out << button->text();
    return out;
}

// The old text is selected so that typing replaces it. Empty text needs its own branch: typing no
// characters would send no key and leave the old text, so Backspace deletes the selection. Passing
// false for submit changes the field without sending the keyword.
void searchType(SearchBar *bar, const QString &text, bool submit = true) {
    bar->field()->selectAll();
    if (text.isEmpty())
        QTest::keyClick(bar->field(), Qt::Key_Backspace);
    else
        QTest::keyClicks(bar->field(), text);
    if (submit)
        QTest::keyClick(bar->field(), Qt::Key_Return);
}

// Scrolls to the end until no next key is left or an error appears. The bound of 20 rounds stops a
// controller that never finishes. A failed wait returns only from this helper, so callers check
// the final count themselves.
template <class Item> void searchLoadAll(PagedListView *list, PagingController<Item> *controller) {
    for (int i = 0; i < 20 && controller->nextKey(); ++i) {
        const qsizetype before = controller->items().size();
        const int asked = controller->nextKey().value_or(-1);
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        // A longer list is not the only sign of progress. With 10 items in all, the page at offset
        // 10 adds nothing: the size stays 10, but the next key goes from 10 to none, which reads
        // as -1 and ends the wait. An error ends it too.
        QTRY_VERIFY(!controller->isRequestRunning() &&
                    (controller->items().size() > before || controller->nextKey().value_or(-1) != asked ||
                     controller->error()));
        if (controller->error())
            return;
    }
}

QStringList episodeIds(const PagingController<AudioBean> *controller) {
    QStringList ids;
    for (const AudioBean &episode : controller->items())
        ids << episode.id.value_or(QString());
    return ids;
}
} // namespace

// Each test builds its own fixture, so none depends on what another left behind. What should
// happen is awaited with the QTRY macros; a fixed wait comes before checks that nothing more
// happened, since a retrying check would pass at the first look.
class TestSearchPages : public QObject {
    Q_OBJECT
private slots:
    // ---- The search home

    void aRefreshDuringTheFirstLoadDropsItsAnswerAndAsksOnceMore_data() {
        QTest::addColumn<int>("refreshes");
        QTest::newRow("one refresh") << 1;
        // Several refreshes during one load must still lead to a single further request, so both
        // rows expect the same two requests in all.
        QTest::newRow("three refreshes") << 3;
    }
    void aRefreshDuringTheFirstLoadDropsItsAnswerAndAsksOnceMore() {
        QFETCH(int, refreshes);
        SearchFixture f;
        f.set([](SearchServerState &s) {
            s.history = {historyEntry("h1", "甲"), historyEntry("h2", "乙")};
            s.numberedHistory = true;
        });
        // Placed before the page opens, because opening it sends the first history request.
        const auto first = f.hold("history:1");
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        // Records the shown keywords at every change. The final list alone would not reveal an
        // outdated answer that appeared briefly and was then replaced.
        QStringList seen;
        connect(page->viewModel(), &SearchMainViewModel::changed, page,
                [&] { seen << historyKeywords(page).join(QLatin1Char(',')); });
        QTRY_VERIFY(first->isWaiting());
        for (int i = 0; i < refreshes; ++i)
            startDetached(page->viewModel()->querySearchHistoryList(QPointer<QWidget>(page), true));
        // The refreshes are only remembered while the first load is out; no second request runs
        // beside it.
        QCOMPARE(f.countTo(kSearchHistoryPath), 1);
        first->open();
        // The suffix shows that the list comes from the second request. The first answer held the
        // same two entries, so without the numbers the two could not be told apart.
        QTRY_COMPARE(historyKeywords(page), (QStringList{QStringLiteral("甲#2"), QStringLiteral("乙#2")}));
        QTest::qWait(400);
        QCOMPARE(f.countTo(kSearchHistoryPath), 2);
        QVERIFY(!page->viewModel()->historyLoad.has_value());
        for (const QString &shown : std::as_const(seen))
            QVERIFY2(!shown.contains(QLatin1String("#1")), qPrintable(shown));
    }

    // A click on the home's search bar opens the page, and what is typed next lands in its field.
    void theSearchPageOpensReadyForTyping() {
        SearchFixture f;
        f.screens->window.activateWindow();
        // Without an active window the application has no focus widget, and the focus check below
        // could not succeed.
        QVERIFY(QTest::qWaitForWindowActive(&f.screens->window));
        // The home's search bar, a button on the root page that keeps the focus a click gives it.
        auto *searchBar = new QPushButton(QStringLiteral("搜索"), f.screens->stack().currentPage());
        searchBar->setFocusPolicy(Qt::StrongFocus);
        searchBar->show();
        SearchMainPage *page = nullptr;
        connect(searchBar, &QPushButton::clicked, searchBar,
                [&] { page = f.open<SearchMainPage>(QStringLiteral("/search/main")); });
        QTest::mouseClick(searchBar, Qt::LeftButton);
        QVERIFY(page);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(page->searchBar()->field()));
        // The keys go to whichever widget has the focus and not to the field by name, so the test
        // follows where a user's typing would land.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("morning"));
        QCOMPARE(page->searchBar()->field()->text(), QStringLiteral("morning"));
        QCOMPARE(page->viewModel()->keywordController->text(), QStringLiteral("morning"));
    }

    void theHistoryShowsEachIdOnceAndOnlyEntriesWithAnId_data() {
        QTest::addColumn<QList<QStringList>>("entries"); // {id or "<null>", keyword}
        QTest::addColumn<QStringList>("shown");
        // The entry that comes later under the same id is dropped even though its keyword differs:
        // a, b, a with 甲, 乙, 丙 shows 甲 and 乙.
        QTest::newRow("a repeated id keeps the first")
            << QList<QStringList>{{"a", "甲"}, {"b", "乙"}, {"a", "丙"}} << QStringList{"甲", "乙"};
        QTest::newRow("without an id") << QList<QStringList>{{"a", "甲"}, {"<null>", "乙"}, {"", "丙"}, {"b", "丁"}}
                                       << QStringList{"甲", "丁"};
        QStringList twelve;
        QList<QStringList> twelveEntries;
        // Twelve entries are served but only the words 0 to 9 are expected. The server ignores the
        // maximum asked, so the cut to ten has to happen on the client.
        for (int i = 0; i < 12; ++i) {
            twelveEntries << QStringList{QStringLiteral("h%1").arg(i), QStringLiteral("词%1").arg(i)};
            if (i < 10)
                twelve << QStringLiteral("词%1").arg(i);
        }
        QTest::newRow("ten of twelve") << twelveEntries << twelve;
    }
    void theHistoryShowsEachIdOnceAndOnlyEntriesWithAnId() {
        QFETCH(QList<QStringList>, entries);
        QFETCH(QStringList, shown);
        SearchFixture f;
        f.set([&](SearchServerState &s) {
            for (const QStringList &entry : entries)
                s.history.push_back(
                    historyEntry(entry[0] == QLatin1String("<null>") ? Json(nullptr) : Json(entry[0].toStdString()),
                                 entry[1].toStdString()));
        });
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        QTRY_COMPARE(historyKeywords(page), shown);
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QCOMPARE(page->historyButtons()[i]->accessibleName(), QStringLiteral("搜索历史,") + shown[i]);
            QCOMPARE(page->historyDeleteButtons()[i]->toolTip(), QStringLiteral("删除搜索历史,") + shown[i]);
        }
        // The first request must ask for ten entries from the start, separately from the cut the
        // page makes on a longer answer.
        const FakeRequest request = f.requestsTo(kSearchHistoryPath).front();
        QCOMPARE(request.queryParam("SkipCount"), std::string("0"));
        QCOMPARE(request.queryParam("MaxResultCount"), std::string("10"));
    }

    void anEntryDeletedWhileALoadRunsStaysGone() {
        SearchFixture f;
        f.set([](SearchServerState &s) {
            s.history = {historyEntry("a", "甲"), historyEntry("b", "乙"), historyEntry("c", "丙")};
        });
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        QTRY_COMPARE(historyKeywords(page).size(), 3);
        // The first load is finished by now, so this catches the refresh that follows.
        const auto second = f.hold("history:2");
        startDetached(page->viewModel()->querySearchHistoryList(QPointer<QWidget>(page), true));
        QTRY_VERIFY(second->isWaiting());
        // The held answer was copied before this delete and still contains b. When it arrives
        // after the delete it would bring the entry back unless the view model filters it.
        page->historyDeleteButtons()[1]->click();
        QTRY_COMPARE(historyKeywords(page), (QStringList{QStringLiteral("甲"), QStringLiteral("丙")}));
        QVERIFY(page->viewModel()->deletedIds.contains(QStringLiteral("b")));
        second->open();
        QTRY_VERIFY(!page->viewModel()->historyLoad.has_value());
        // Time for the late answer to do harm: the list already has the expected two entries, so
        // an immediate comparison would prove little.
        QTest::qWait(200);
        QCOMPARE(historyKeywords(page), (QStringList{QStringLiteral("甲"), QStringLiteral("丙")}));
    }

    void twoQuickClicksOnACloseButtonSendOneDelete() {
        SearchFixture f;
        // The slash in the first id checks the escaping. It has to travel as "h%2F1", one path
        // segment, or the request would name another path.
        f.set([](SearchServerState &s) { s.history = {historyEntry("h/1", "甲"), historyEntry("h2", "乙")}; });
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        QTRY_COMPARE(historyKeywords(page).size(), 2);
        // Keeps the first delete unanswered, so that the second click falls while it is still
        // running.
        const auto gate = f.hold("delete");
        QAbstractButton *remove = page->historyDeleteButtons()[0];
        QTest::mouseClick(remove, Qt::LeftButton);
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_VERIFY(gate->isWaiting());
        // The set holds the id in its plain form; only the request path carries the escaped one.
        QVERIFY(page->viewModel()->deletingIds.contains(QStringLiteral("h/1")));
        QTest::qWait(200);
        QCOMPARE(f.countTo(kSearchHistoryEntryPrefix + "h%2F1", "DELETE"), 1);
        gate->open();
        // The entry leaves the list only with the answer, and its id leaves deletingIds as well.
        QTRY_COMPARE(historyKeywords(page), QStringList{QStringLiteral("乙")});
        QVERIFY(page->viewModel()->deletingIds.isEmpty());
        QCOMPARE(f.countTo(kSearchHistoryEntryPrefix + "h%2F1", "DELETE"), 1);
        // The history is not asked again after a delete.
        QCOMPARE(f.countTo(kSearchHistoryPath), 1);
        QVERIFY(!f.toasts->texts.contains(QStringLiteral("删除失败")));
    }

    // Three ways to fail: a clear false, a successful status with a body that is not a boolean,
    // and a server error. All of them must end with the same message and an unchanged list.
    void aDeleteThatFailsSaysSoAndKeepsTheEntry_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        QTest::newRow("false") << "false" << 200;
        QTest::newRow("not a boolean") << "\"yes\"" << 200;
        QTest::newRow("server error") << "{}" << 500;
    }
    void aDeleteThatFailsSaysSoAndKeepsTheEntry() {
        QFETCH(QString, answer);
        QFETCH(int, status);
        SearchFixture f;
        f.set([&](SearchServerState &s) {
            s.history = {historyEntry("a", "甲")};
            s.deleteAnswer = answer.toStdString();
            s.deleteStatus = status;
        });
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        QTRY_COMPARE(historyKeywords(page).size(), 1);
        page->historyDeleteButtons()[0]->click();
        QTRY_VERIFY(f.toasts->texts.contains(QStringLiteral("删除失败")));
        // The id has to leave deletingIds after a failure too, or the entry would go on counting
        // as being deleted.
        QTRY_VERIFY(page->viewModel()->deletingIds.isEmpty());
        QCOMPARE(historyKeywords(page), QStringList{QStringLiteral("甲")});
        QCOMPARE(f.toasts->texts.count(QStringLiteral("删除失败")), 1);
    }

    void leavingDuringADeleteShowsNoToast() {
        SearchFixture f;
        f.set([](SearchServerState &s) {
            s.history = {historyEntry("a", "甲")};
            // This answer would bring up the failure message if the page were still open, as the
            // test before shows, so its absence here means something.
            s.deleteAnswer = "false";
        });
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        QTRY_COMPARE(historyKeywords(page).size(), 1);
        const auto gate = f.hold("delete");
        page->historyDeleteButtons()[0]->click();
        QTRY_VERIFY(gate->isWaiting());
        // After the cancel click the plain pointer may dangle. The QPointer turns null when the
        // page is destroyed, and only then is the answer let through.
        QPointer<SearchMainPage> watched(page);
        page->searchBar()->cancelButton()->click();
        QTRY_VERIFY(!watched);
        gate->open();
        QTest::qWait(800);
        QVERIFY(!f.toasts->texts.contains(QStringLiteral("删除失败")));
        QCOMPARE(f.screens->location(), QStringLiteral("/"));
    }

    void closingWhileTheHistoryLoadsDropsTheAnswer() {
        SearchFixture f;
        f.set([](SearchServerState &s) { s.history = {historyEntry("a", "甲")}; });
        const auto first = f.hold("history:1");
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        QTRY_VERIFY(first->isWaiting());
        // The view model is watched because it is what runs the load. The gate opens only once it
        // is gone, so the answer arrives with no receiver left.
        QPointer<SearchMainViewModel> model(page->viewModel());
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_VERIFY(!model);
        first->open();
        QTest::qWait(600);
        QCOMPARE(f.screens->location(), QStringLiteral("/"));
        QCOMPARE(f.countTo(kSearchHistoryPath), 1);
        QVERIFY(f.toasts->texts.isEmpty());
    }

    // A keyword is refused only when nothing but spaces is left in it. Otherwise it goes on
    // untrimmed: " a " reaches the backend with both spaces.
    void keywordsOpenTheResultsAsTyped_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filter"); // empty: nothing opens
        QTest::newRow("only spaces") << "type"
                                     << "   " << QString();
        QTest::newRow("spaces around") << "type"
                                       << " a "
                                       << " a ";
        QTest::newRow("nothing") << "type" << QString() << QString();
        QTest::newRow("a hot tag searches its name") << "tag" << QString() << "标签1";
        QTest::newRow("a history entry") << "history" << QString() << "乙";
        QTest::newRow("a hot tag by the keyboard") << "tag key" << QString() << "标签1";
        QTest::newRow("a history entry by the keyboard") << "history key" << QString() << "乙";
    }
    void keywordsOpenTheResultsAsTyped() {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(QString, filter);
        SearchFixture f;
        f.set([](SearchServerState &s) { s.history = {historyEntry("a", "甲"), historyEntry("b", "乙")}; });
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        QTRY_COMPARE(historyKeywords(page).size(), 2);
        QTRY_COMPARE(page->hotTagChips().size(), 5);
        QCOMPARE(page->hotTagChips()[1]->accessibleName(), QStringLiteral("热门标签,标签1"));
        if (how == QLatin1String("type"))
            searchType(page->searchBar(), text);
        else if (how == QLatin1String("tag"))
            page->hotTagChips()[1]->click();
        else if (how == QLatin1String("history"))
            page->historyButtons()[1]->click();
        else {
            QAbstractButton *target =
                how == QLatin1String("tag key") ? page->hotTagChips()[1] : page->historyButtons()[1];
            // Checked apart from the key press, because QTest delivers a key straight to the
            // widget even when a user could never move the focus there.
            QCOMPARE(target->focusPolicy(), Qt::StrongFocus);
            QTest::keyClick(target, Qt::Key_Return);
        }
        if (filter.isEmpty()) {
            // Nothing is expected to happen, so there is no event to wait for; the pause gives a
            // wrongly opened page or request time to show.
            QTest::qWait(300);
            QCOMPARE(f.screens->location(), QStringLiteral("/search/main"));
            QVERIFY(!page->isOpeningResults());
            QCOMPARE(f.countTo(kSearchEpisodesPath), 0);
            return;
        }
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/search/programCollection"));
        // The flag stays set for as long as the results are open, not just during the change of
        // page. It is what the next tests rely on for ignored keywords and for the return.
        QVERIFY(page->isOpeningResults());
        auto *results = f.screens->page<SearchProgramCollectionPage>();
        QVERIFY(results);
        // The whole map is compared, so any extra argument passed along with the keyword fails the
        // test. The line after it pins the stored type to a string.
        QCOMPARE(results->arguments(), (QVariantMap{{QStringLiteral("Filter"), filter}}));
        QCOMPARE(results->arguments().value(QStringLiteral("Filter")).typeId(), int(QMetaType::QString));
        QTRY_COMPARE(f.filtersTo(kSearchEpisodesPath), QStringList{filter});
    }

    void aKeywordWhileResultsAreOpenIsIgnored() {
        SearchFixture f;
        f.set([](SearchServerState &s) { s.history = {historyEntry("a", "甲"), historyEntry("b", "乙")}; });
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        QTRY_COMPARE(historyKeywords(page).size(), 2);
        QTRY_COMPARE(page->hotTagChips().size(), 5);
        page->historyButtons()[0]->click();
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/search/programCollection"));
        // The page is covered now, but its controls can still be triggered from code. The signal
        // of the search bar is sent directly for the same reason, so all three ways to submit are
        // tried.
        page->historyButtons()[1]->click();
        page->hotTagChips()[0]->click();
        QMetaObject::invokeMethod(page->searchBar(), &SearchBar::submitted);
        QTest::qWait(300);
        QCOMPARE(f.pagesOn("SearchProgramCollectionPage"), 1);
        // A second results page would have asked for its own keyword, so this list would show 乙 or
        // a tag name after 甲.
        QCOMPARE(f.filtersTo(kSearchEpisodesPath), QStringList{QStringLiteral("甲")});
    }

    void backFromResultsReloadsTheHistoryOnce() {
        SearchFixture f;
        f.set([](SearchServerState &s) {
            s.history = {historyEntry("a", "甲")};
            // With numbered answers the first load and the reload can be told apart although the
            // entries are the same.
            s.numberedHistory = true;
        });
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        QTRY_COMPARE(historyKeywords(page), QStringList{QStringLiteral("甲#1")});
        page->historyButtons()[0]->click();
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/search/programCollection"));
        // Opening the results must not reload the history; the one further request comes from
        // returning.
        QCOMPARE(f.countTo(kSearchHistoryPath), 1);
        f.screens->router->pop();
        QTRY_COMPARE(historyKeywords(page), QStringList{QStringLiteral("甲#2")});
        QVERIFY(!page->isOpeningResults());
        QTest::qWait(400);
        QCOMPARE(f.countTo(kSearchHistoryPath), 2);
    }

    void theShortcutAndCancelCloseThePage_data() {
        QTest::addColumn<QString>("control");
        // The shortcut closes the page with true, while Cancel and Esc close it with no value,
        // which arrives as an invalid QVariant.
        QTest::addColumn<QVariant>("result");
        QTest::newRow("节目分类") << "shortcut" << QVariant(true);
        QTest::newRow("取消") << "cancel" << QVariant();
        QTest::newRow("Esc") << "escape" << QVariant();
    }
    void theShortcutAndCancelCloseThePage() {
        QFETCH(QString, control);
        QFETCH(QVariant, result);
        SearchFixture f;
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        QCOMPARE(page->categoryShortcut()->accessibleName(), QStringLiteral("节目分类"));
        QCOMPARE(page->searchBar()->cancelButton()->accessibleName(), QStringLiteral("取消搜索"));
        QCOMPARE(page->searchBar()->cancelButton()->text(), QStringLiteral("取消"));
        QCOMPARE(page->searchBar()->field()->accessibleName(), QStringLiteral("搜索"));
        QCOMPARE(page->searchBar()->field()->placeholderText(), QStringLiteral("搜索相关内容"));
        QCOMPARE(page->searchBar()->clearButton()->toolTip(), QStringLiteral("清除"));
        if (control == QLatin1String("shortcut")) {
            QTest::mouseClick(page->categoryShortcut(), Qt::LeftButton);
        } else if (control == QLatin1String("cancel")) {
            QTest::mouseClick(page->searchBar()->cancelButton(), Qt::LeftButton);
        } else {
            page->searchBar()->field()->setFocus();
            QTest::keyClick(page->searchBar()->field(), Qt::Key_Escape);
        }
        // The result arrives when the push's task resumes, so the test waits for done before it
        // reads the value.
        QTRY_VERIFY(f.pops.back()->done);
        QCOMPARE(f.pops.back()->value, result);
        QCOMPARE(f.screens->location(), QStringLiteral("/"));
    }

    void atMostTenTagsAndTenRows() {
        SearchFixture f;
        f.set([](SearchServerState &s) {
            s.hotTags = 12;
            for (int i = 0; i < 12; ++i)
                s.history.push_back(historyEntry("h" + std::to_string(i), "词" + std::to_string(i)));
        });
        auto *page = f.open<SearchMainPage>(QStringLiteral("/search/main"));
        QTRY_COMPARE(page->hotTagChips().size(), 10);
        QTRY_COMPARE(page->historyButtons().size(), 10);
        QTRY_VERIFY(page->hasShownData());
        const FakeRequest tags = f.requestsTo(kSearchHotTagsPath).front();
        // The raw query is compared, which fixes the order of the parameters as well as their
        // values.
        QCOMPARE(tags.rawQuery, std::string("SkipCount=0&MaxResultCount=10"));
        QTest::qWait(200);
        QCOMPARE(f.countTo(kSearchHotTagsPath), 1);
        QCOMPARE(f.countTo(kSearchHistoryPath), 1);
    }

    // ---- Episode and album search

    void theArgumentsDecideTheFirstRequest_data() {
        // As the code uses it, isAlbumTab true goes with the episode list and false with the album
        // list. So the row with false expects only an album request.
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("episodeQuery"); // empty: none asked
        QTest::addColumn<QString>("albumQuery");
        QTest::newRow("a keyword") << QVariantMap{{"Filter", "k"}} << "Filter=k&MaxResultCount=10&SkipCount=0"
                                   << QString();
        QTest::newRow("a keyword in a podcast")
            << QVariantMap{{"isAlbumTab", true}, {"PodcastId", "p"}, {"Filter", "k"}}
            << "Filter=k&MaxResultCount=10&SkipCount=0&PodcastId=p" << QString();
        QTest::newRow("a keyword, albums first") << QVariantMap{{"isAlbumTab", false}, {"Filter", "k"}} << QString()
                                                 << "Filter=k&MaxResultCount=30&SkipCount=0";
        QTest::newRow("a podcast without a keyword")
            << QVariantMap{{"isAlbumTab", true}, {"PodcastId", "p"}} << QString() << QString();
        QTest::newRow("nothing") << QVariantMap{} << QString() << QString();
        // A null counts as if the argument were absent: the episode list comes first and no
        // keyword is sent.
        QTest::newRow("null values") << QVariantMap{{"isAlbumTab", QVariant()}, {"Filter", QVariant()}} << QString()
                                     << QString();
    }
    void theArgumentsDecideTheFirstRequest() {
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, episodeQuery);
        QFETCH(QString, albumQuery);
        SearchFixture f;
        f.set([](SearchServerState &s) {
            s.totals["episodes:k"] = 3;
            s.totals["albums:k"] = 3;
        });
        auto *page = f.open<SearchProgramCollectionPage>(QStringLiteral("/search/programCollection"), arguments);
        // Two conditions are needed. With no argument the default true applies. With a null one
        // the key exists, so the default is not used and toBool() gives false; the check for an
        // invalid value then makes the result true.
        const bool episodesFirst = arguments.value(QStringLiteral("isAlbumTab"), true).toBool() ||
                                   !arguments.value(QStringLiteral("isAlbumTab")).isValid();
        QCOMPARE(page->viewModel()->isAlbumTab, episodesFirst);
        QCOMPARE(page->episodesTab()->text(), QStringLiteral("单集"));
        QCOMPARE(page->albumsTab()->text(), QStringLiteral("合集"));
        if (!episodeQuery.isEmpty()) {
            QTRY_COMPARE(page->episodePagingController()->items().size(), 3);
            // The exact query shows the page size of the list, 10 for episodes and 30 for albums,
            // and that PodcastId is added only when it was given.
            QCOMPARE(QString::fromStdString(f.requestsTo(kSearchEpisodesPath).front().rawQuery), episodeQuery);
            QCOMPARE(f.countTo(kSearchAlbumsPath), 0);
            QCOMPARE(page->searchBar()->field()->text(), QStringLiteral("k"));
            return;
        }
        if (!albumQuery.isEmpty()) {
            QTRY_COMPARE(page->albumPagingController()->items().size(), 3);
            QCOMPARE(QString::fromStdString(f.requestsTo(kSearchAlbumsPath).front().rawQuery), albumQuery);
            QCOMPARE(f.countTo(kSearchEpisodesPath), 0);
            return;
        }
        // No keyword: both lists ask for one, and nothing is sent.
        QTRY_VERIFY(
            searchStateTexts(page->episodeList()->shownStateView()).contains(QStringLiteral("输入关键词搜索节目")));
        page->albumsTab()->click();
        QTRY_VERIFY(
            searchStateTexts(page->albumList()->shownStateView()).contains(QStringLiteral("输入关键词搜索合集")));
        QTest::qWait(200);
        QCOMPARE(f.countTo(kSearchEpisodesPath) + f.countTo(kSearchAlbumsPath), 0);
    }

    void aNewKeywordWhilePageZeroIsHeldDropsTheOldAnswer() {
        SearchFixture f;
        f.set([](SearchServerState &s) {
            s.totals["episodes:old"] = 3;
            s.totals["episodes:new"] = 2;
        });
        // The key ends in the skip, so this holds page zero of "old" and leaves the requests for
        // "new" free.
        const auto gate = f.hold("episodes:old:0");
        auto *page = f.open<SearchProgramCollectionPage>(QStringLiteral("/search/programCollection"),
                                                         QVariantMap{{"Filter", "old"}});
        QTRY_VERIFY(gate->isWaiting());
        // Taken before the new submit. The number has to rise with it, marking requests from
        // before as belonging to an older search.
        const quint64 before = page->episodeGeneration();
        searchType(page->searchBar(), QStringLiteral("new"));
        QCOMPARE(page->activeFilter(), QStringLiteral("new"));
        QVERIFY(page->episodeGeneration() > before);
        // Asked again at once, while the old answer is still held.
        QTRY_COMPARE(f.filtersTo(kSearchEpisodesPath), (QStringList{QStringLiteral("old"), QStringLiteral("new")}));
        QTRY_COMPARE(episodeIds(page->episodePagingController()),
                     (QStringList{QStringLiteral("e-new-0"), QStringLiteral("e-new-1")}));
        gate->open();
        // The old answer has three items, so if it were accepted the list would change from the
        // two new ids within this pause.
        QTest::qWait(500);
        QCOMPARE(episodeIds(page->episodePagingController()),
                 (QStringList{QStringLiteral("e-new-0"), QStringLiteral("e-new-1")}));
        QCOMPARE(f.countTo(kSearchEpisodesPath), 2);
    }

    void theAlbumsFollowTheSubmittedKeywordWhenShown() {
        SearchFixture f;
        f.set([](SearchServerState &s) {
            // The three totals all differ, so the item counts below show which keyword and which
            // kind a list was filled from.
            s.totals["episodes:old"] = 3;
            s.totals["episodes:new"] = 2;
            s.totals["albums:new"] = 4;
        });
        auto *page = f.open<SearchProgramCollectionPage>(QStringLiteral("/search/programCollection"),
                                                         QVariantMap{{"Filter", "old"}});
        QTRY_COMPARE(page->episodePagingController()->items().size(), 3);
        // Typing alone asks nothing.
        searchType(page->searchBar(), QStringLiteral("new"), false);
        QTest::qWait(200);
        QCOMPARE(f.countTo(kSearchEpisodesPath), 1);
        QCOMPARE(page->activeFilter(), QStringLiteral("old"));
        page->searchBar()->searchButton()->click();
        QTRY_COMPARE(page->episodePagingController()->items().size(), 2);
        // The submit reloads the visible list alone. The hidden one takes up the new keyword when
        // its tab is shown.
        QCOMPARE(f.countTo(kSearchAlbumsPath), 0);
        QTest::mouseClick(page->albumsTab(), Qt::LeftButton);
        QVERIFY(!page->viewModel()->isAlbumTab);
        QTRY_COMPARE(page->albumPagingController()->items().size(), 4);
        QCOMPARE(f.filtersTo(kSearchAlbumsPath), QStringList{QStringLiteral("new")});
        // Going back and forth must reuse what is loaded. The keyword has not changed since either
        // list last asked, so the request counts stay at two and one.
        for (int i = 0; i < 2; ++i) {
            QTest::mouseClick(page->episodesTab(), Qt::LeftButton);
            QTest::mouseClick(page->albumsTab(), Qt::LeftButton);
            // The tab already shown does nothing.
            QTest::mouseClick(page->albumsTab(), Qt::LeftButton);
        }
        QTest::qWait(300);
        QCOMPARE(f.countTo(kSearchEpisodesPath), 2);
        QCOMPARE(f.countTo(kSearchAlbumsPath), 1);
        QCOMPARE(page->episodePagingController()->items().size(), 2);
        QCOMPARE(page->albumPagingController()->items().size(), 4);
    }

    void clearEmptiesBothListsWithoutARequest() {
        SearchFixture f;
        f.set([](SearchServerState &s) {
            s.totals["episodes:k"] = 3;
            s.totals["albums:k"] = 2;
        });
        auto *page = f.open<SearchProgramCollectionPage>(QStringLiteral("/search/programCollection"),
                                                         QVariantMap{{"Filter", "k"}});
        QTRY_COMPARE(page->episodePagingController()->items().size(), 3);
        // Both tabs are visited first so that each list has items to lose; clearing is then done
        // from the episode tab with the albums hidden.
        page->albumsTab()->click();
        QTRY_COMPARE(page->albumPagingController()->items().size(), 2);
        page->episodesTab()->click();
        QCOMPARE(page->searchBar()->clearButton()->accessibleName(), QStringLiteral("清除"));
        QCOMPARE(page->searchBar()->searchButton()->accessibleName(), QStringLiteral("搜索"));
        page->searchBar()->clearButton()->click();
        QCOMPARE(page->searchBar()->field()->text(), QString());
        QCOMPARE(page->activeFilter(), QString());
        QTRY_VERIFY(
            searchStateTexts(page->episodeList()->shownStateView()).contains(QStringLiteral("输入关键词搜索节目")));
        page->albumsTab()->click();
        QTRY_VERIFY(
            searchStateTexts(page->albumList()->shownStateView()).contains(QStringLiteral("输入关键词搜索合集")));
        QCOMPARE(page->episodePagingController()->items().size(), 0);
        QCOMPARE(page->albumPagingController()->items().size(), 0);
        QTest::qWait(200);
        // Each list has asked once, for its original keyword. Emptying them must not send a search
        // with an empty one.
        QCOMPARE(f.countTo(kSearchEpisodesPath), 1);
        QCOMPARE(f.countTo(kSearchAlbumsPath), 1);
    }

    // A full page means there may be more, so it leads to another request; a short one ends the
    // list. Ten episodes fill a page and cost an empty second request, nine do not, and eleven
    // leave one item for the second. Albums do the same at 30.
    void fullPagesAskForMore_data() {
        QTest::addColumn<bool>("albums");
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("skips");
        QTest::newRow("10 episodes") << false << 10 << QList<int>{0, 10};
        QTest::newRow("9 episodes") << false << 9 << QList<int>{0};
        QTest::newRow("11 episodes") << false << 11 << QList<int>{0, 10};
        QTest::newRow("30 albums") << true << 30 << QList<int>{0, 30};
        QTest::newRow("29 albums") << true << 29 << QList<int>{0};
        QTest::newRow("no episodes") << false << 0 << QList<int>{0};
    }
    void fullPagesAskForMore() {
        QFETCH(bool, albums);
        QFETCH(int, total);
        QFETCH(QList<int>, skips);
        SearchFixture f;
        f.set([&](SearchServerState &s) { s.totals[(albums ? "albums:k" : "episodes:k")] = total; });
        auto *page = f.open<SearchProgramCollectionPage>(QStringLiteral("/search/programCollection"),
                                                         QVariantMap{{"Filter", "k"}, {"isAlbumTab", !albums}});
        PagedListView *list = albums ? page->albumList() : page->episodeList();
        if (albums) {
            // Waits for the first page before scrolling. Being idle is not enough on its own,
            // since the controller is also idle before its first request has gone out.
            QTRY_VERIFY(!f.requestsTo(kSearchAlbumsPath).empty() && !page->albumPagingController()->isRequestRunning());
            searchLoadAll(list, page->albumPagingController());
            QTRY_COMPARE(int(page->albumPagingController()->items().size()), total);
        } else {
            QTRY_VERIFY(!f.requestsTo(kSearchEpisodesPath).empty() &&
                        !page->episodePagingController()->isRequestRunning());
            searchLoadAll(list, page->episodePagingController());
            QTRY_COMPARE(int(page->episodePagingController()->items().size()), total);
        }
        QTRY_COMPARE(f.skipsTo(albums ? kSearchAlbumsPath : kSearchEpisodesPath), skips);
        // An empty list has its own text, different for each tab; a list with items ends with the
        // common closing text.
        const QString end = total == 0 ? (albums ? QStringLiteral("暂无相关合集") : QStringLiteral("暂无相关节目"))
                                       : PagedListView::noMoreText;
        QTRY_VERIFY(searchStateTexts(list->shownStateView()).contains(end));
        QTest::qWait(200);
        QCOMPARE(f.skipsTo(albums ? kSearchAlbumsPath : kSearchEpisodesPath), skips);
    }

    void aRaisingPageShowsItsErrorAndRetries_data() {
        QTest::addColumn<int>("rejectedSkip");
        QTest::newRow("the first page") << 0;
        QTest::newRow("a later page") << 10;
    }
    void aRaisingPageShowsItsErrorAndRetries() {
        QFETCH(int, rejectedSkip);
        SearchFixture f;
        f.set([&](SearchServerState &s) {
            s.totals["episodes:k"] = 15;
            // The total is 15, so the offsets 0 and 10 are its only pages. The refused item goes
            // in front of the valid ones, and the whole page fails.
            s.rejects.insert("episodes:k:" + std::to_string(rejectedSkip));
        });
        auto *page = f.open<SearchProgramCollectionPage>(QStringLiteral("/search/programCollection"),
                                                         QVariantMap{{"Filter", "k"}});
        PagingController<AudioBean> *controller = page->episodePagingController();
        // Nothing scrolls here, even for the second row: at the default window size the list asks
        // for its second page by itself once the first has arrived.
        QTRY_VERIFY(controller->error().has_value());
        QWidget *state = page->episodeList()->shownStateView();
        // The two errors differ in form. On the first page the view contains a retry button; on a
        // later page the view is the button and is clicked itself.
        if (rejectedSkip == 0) {
            QCOMPARE(page->episodeList()->shownState(), std::optional(PagedListView::StateView::firstPageError));
            QVERIFY(searchStateTexts(state).contains(QStringLiteral("搜索失败，请重试")));
            QPushButton *retry = PagedStateViews::retryButton(state);
            QVERIFY(retry);
            QCOMPARE(retry->text(), QStringLiteral("重试"));
            retry->click();
        } else {
            QCOMPARE(page->episodeList()->shownState(), std::optional(PagedListView::StateView::nextPageError));
            QVERIFY(searchStateTexts(state).contains(QStringLiteral("加载失败，点击重试")));
            qobject_cast<QAbstractButton *>(state)->click();
        }
        QTRY_COMPARE(controller->items().size(), 15);
        // The retry asks for the failed offset again and does not start over: a failure at 10
        // gives 0, 10, 10, and the ten items already loaded stay.
        QCOMPARE(f.skipsTo(kSearchEpisodesPath), rejectedSkip == 0 ? (QList<int>{0, 0, 10}) : (QList<int>{0, 10, 10}));
        QVERIFY(f.toasts->texts.isEmpty());
    }

    void anEpisodeResultPlaysOrOpens_data() {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("queued");
        // Playing takes all three loaded episodes into the queue, while the video page leaves the
        // queue empty.
        QTest::newRow("audio plays the loaded list from it") << "k"
                                                             << "/play/audio" << 3;
        QTest::newRow("a video opens its page") << "video"
                                                << "/play/video" << 0;
    }
    void anEpisodeResultPlaysOrOpens() {
        QFETCH(QString, keyword);
        QFETCH(QString, location);
        QFETCH(int, queued);
        SearchFixture f;
        f.set([&](SearchServerState &s) { s.totals["episodes:" + keyword.toStdString()] = 3; });
        auto *page = f.open<SearchProgramCollectionPage>(QStringLiteral("/search/programCollection"),
                                                         QVariantMap{{"Filter", keyword}});
        QTRY_COMPARE(page->episodeList()->builtRows().size(), 3);
        // The middle row is used on purpose of telling positions apart: the episode played must be
        // "e-k-1", not simply the first of the list.
        auto *row = qobject_cast<EpisodeItemWidget *>(page->episodeList()->builtRows()[1]);
        QVERIFY(row);
        // The row of a result: the list layout with the podcast, the caller's menu of sharing alone.
        QCOMPARE(toString(row->data().style), toString(EpisodeItemStyle::list));
        QVERIFY(row->data().showPodcastIcon && row->data().showPodcastName && row->data().showDivider);
        QVERIFY(!row->data().isLast && !row->data().showMoreMenu);
        QVERIFY(row->data().moreMenuButton && !row->data().moreMenuButton->showDeleteOption);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 3, row->height() / 2));
        QTRY_COMPARE(f.screens->location(), location);
        QTRY_COMPARE(int(f.engine->queue().size()), queued);
        if (queued > 0)
            QTRY_COMPARE(f.engine->mediaItem()->extras.value(QStringLiteral("playingEpisodeId")).toString(),
                         QStringLiteral("e-k-1"));
    }

    // ---- Podcast search

    void anEmptyFieldAsksNothing() {
        SearchFixture f;
        auto *page = f.open<SearchTypePage>(QStringLiteral("/search/type"));
        QTRY_COMPARE(page->noItemsText(), QStringLiteral("输入关键词开始搜索"));
        // The page reaches the empty state without a request, and the text then asks for a keyword
        // instead of reporting no results.
        QTRY_COMPARE(toString(page->podcastPagingController()->status()), toString(PagingStatus::noItemsFound));
        QCOMPARE(page->searchBar()->field()->accessibleName(), QString());
        QTest::qWait(200);
        QCOMPARE(f.countTo(kSearchPodcastsPath), 0);
    }

    void podcastPagesOfTen_data() {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("skips");
        QTest::addColumn<QString>("end");
        QTest::newRow("ten") << "k" << 10 << QList<int>{0, 10} << PagedListView::noMoreText;
        QTest::newRow("nine") << "k" << 9 << QList<int>{0} << PagedListView::noMoreText;
        QTest::newRow("none") << "k" << 0 << QList<int>{0} << "暂无搜索结果";
        // Here a keyword made only of spaces is searched as it is, unlike on the search home,
        // where the same input opens nothing.
        QTest::newRow("spaces go as they are") << "  " << 2 << QList<int>{0} << PagedListView::noMoreText;
    }
    void podcastPagesOfTen() {
        QFETCH(QString, keyword);
        QFETCH(int, total);
        QFETCH(QList<int>, skips);
        QFETCH(QString, end);
        SearchFixture f;
        f.set([&](SearchServerState &s) { s.totals["podcasts:" + keyword.toStdString()] = total; });
        auto *page = f.open<SearchTypePage>(QStringLiteral("/search/type"));
        searchType(page->searchBar(), keyword);
        QTRY_VERIFY(!f.requestsTo(kSearchPodcastsPath).empty() && !page->podcastPagingController()->isRequestRunning());
        searchLoadAll(page->list(), page->podcastPagingController());
        QTRY_COMPARE(int(page->podcastPagingController()->items().size()), total);
        QTRY_COMPARE(f.skipsTo(kSearchPodcastsPath), skips);
        QTRY_VERIFY(searchStateTexts(page->list()->shownStateView()).contains(end));
        // Checks each page's request, since the keyword and the page size must be the same on
        // later pages as on the first.
        for (const FakeRequest &request : f.requestsTo(kSearchPodcastsPath)) {
            QCOMPARE(QString::fromStdString(request.queryParam("Filter")), keyword);
            QCOMPARE(request.queryParam("MaxResultCount"), std::string("10"));
        }
    }

    void laterPagesKeepTheSubmittedKeyword() {
        SearchFixture f;
        f.set([](SearchServerState &s) {
            s.totals["podcasts:old"] = 15;
            // Both keywords have the same total, so a second page fetched for the wrong one would
            // still bring the list to 15. Only the ids checked at the end can tell.
            s.totals["podcasts:new"] = 15;
        });
        // A low window: the first page fills more than two views, so the next waits for a scroll to the end.
        f.screens->window.resize(1280, 400);
        auto *page = f.open<SearchTypePage>(QStringLiteral("/search/type"));
        searchType(page->searchBar(), QStringLiteral("old"));
        QTRY_COMPARE(page->podcastPagingController()->items().size(), 10);
        QTest::qWait(200);
        QCOMPARE(f.countTo(kSearchPodcastsPath), 1);
        // Typed, not submitted; then the end of the list.
        searchType(page->searchBar(), QStringLiteral("new"), false);
        page->list()->verticalScrollBar()->setValue(page->list()->verticalScrollBar()->maximum());
        QTRY_COMPARE(page->podcastPagingController()->items().size(), 15);
        QCOMPARE(f.filtersTo(kSearchPodcastsPath), (QStringList{QStringLiteral("old"), QStringLiteral("old")}));
        for (const PodcastBean &podcast : page->podcastPagingController()->items())
            QVERIFY2(podcast.id->startsWith(QStringLiteral("p-old-")), qPrintable(*podcast.id));
        QCOMPARE(page->submittedKeyword(), QStringLiteral("old"));
    }

    void anAnswerAfterAResetIsDropped() {
        SearchFixture f;
        f.set([](SearchServerState &s) {
            s.totals["podcasts:old"] = 4;
            s.totals["podcasts:new"] = 2;
        });
        auto *page = f.open<SearchTypePage>(QStringLiteral("/search/type"));
        // It can be placed after the page has opened, because an empty field sends no request.
        const auto gate = f.hold("podcasts:old:0");
        searchType(page->searchBar(), QStringLiteral("old"));
        QTRY_VERIFY(gate->isWaiting());
        searchType(page->searchBar(), QStringLiteral("new"));
        QTRY_COMPARE(page->podcastPagingController()->items().size(), 2);
        // The held answer has four items and the current list two, so both the count and the ids
        // would give away an old answer that was let in.
        gate->open();
        QTest::qWait(500);
        QCOMPARE(page->podcastPagingController()->items().size(), 2);
        for (const PodcastBean &podcast : page->podcastPagingController()->items())
            QVERIFY(podcast.id->startsWith(QStringLiteral("p-new-")));
    }

    void clearingKeepsTheResults() {
        SearchFixture f;
        f.set([](SearchServerState &s) { s.totals["podcasts:k"] = 3; });
        auto *page = f.open<SearchTypePage>(QStringLiteral("/search/type"));
        searchType(page->searchBar(), QStringLiteral("k"));
        QTRY_COMPARE(page->podcastPagingController()->items().size(), 3);
        // Clearing touches only the field. The results stay until the next submit, which with an
        // empty field replaces them without a request.
        page->searchBar()->clearButton()->click();
        QCOMPARE(page->searchBar()->field()->text(), QString());
        QTest::qWait(200);
        QCOMPARE(page->podcastPagingController()->items().size(), 3);
        // The next submit asks for nothing and says to type.
        QTest::keyClick(page->searchBar()->field(), Qt::Key_Return);
        QTRY_COMPARE(toString(page->podcastPagingController()->status()), toString(PagingStatus::noItemsFound));
        QCOMPARE(page->noItemsText(), QStringLiteral("输入关键词开始搜索"));
        QCOMPARE(f.countTo(kSearchPodcastsPath), 1);
    }

    void theEmptyTextFollowsTheField_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("the clear button") << "clear";
        QTest::newRow("deleting the text") << "delete";
    }
    void theEmptyTextFollowsTheField() {
        QFETCH(QString, how);
        SearchFixture f;
        f.set([](SearchServerState &s) { s.totals["podcasts:k"] = 0; });
        auto *page = f.open<SearchTypePage>(QStringLiteral("/search/type"));
        searchType(page->searchBar(), QStringLiteral("k"));
        // The request is awaited before the status, because the page is already in noItemsFound
        // from opening with an empty field and the status alone would prove nothing.
        QTRY_COMPARE(f.countTo(kSearchPodcastsPath), 1);
        QTRY_COMPARE(toString(page->podcastPagingController()->status()), toString(PagingStatus::noItemsFound));
        QTRY_VERIFY(searchStateTexts(page->list()->shownStateView()).contains(QStringLiteral("暂无搜索结果")));
        if (how == QLatin1String("clear"))
            page->searchBar()->clearButton()->click();
        else
            searchType(page->searchBar(), QString(), false);
        QCOMPARE(page->searchBar()->field()->text(), QString());
        // Read without retrying: the text in the empty view has to change together with the field,
        // not at some later reload.
        const QStringList shown = searchStateTexts(page->list()->shownStateView());
        QVERIFY2(shown.contains(QStringLiteral("输入关键词开始搜索")), qPrintable(shown.join(',')));
        QVERIFY(!shown.contains(QStringLiteral("暂无搜索结果")));
        QCOMPARE(page->noItemsText(), QStringLiteral("输入关键词开始搜索"));
        // Text typed again, not submitted: the same empty list now has no results for a keyword.
        searchType(page->searchBar(), QStringLiteral("x"), false);
        // The text depends on what is in the field now, not on what was last submitted. The
        // request count below confirms that typing did not search.
        QCOMPARE(page->noItemsText(), QStringLiteral("暂无搜索结果"));
        QTest::qWait(200);
        QCOMPARE(f.countTo(kSearchPodcastsPath), 1);
    }

    void aPodcastRowOpensItsPage() {
        SearchFixture f;
        f.set([](SearchServerState &s) { s.totals["podcasts:k"] = 2; });
        auto *page = f.open<SearchTypePage>(QStringLiteral("/search/type"));
        searchType(page->searchBar(), QStringLiteral("k"));
        QTRY_COMPARE(page->list()->builtRows().size(), 2);
        auto *row = qobject_cast<QAbstractButton *>(page->list()->builtRows()[1]);
        QVERIFY(row);
        QCOMPARE(row->accessibleName(), QStringLiteral("k 播客1，关于k的播客"));
        // Ties the built row to the constant the page declares, so the two cannot drift apart
        // unnoticed.
        QCOMPARE(row->height(), SearchTypePage::kRowHeight);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/program/details"));
    }

    // ---- Hot-tag episodes

    void theTagIsOneRequest_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("query");
        QTest::newRow("q") << "/search/result?q=t1"
                           << "TagId=t1";
        // Without q the request is still sent, with TagId present and empty.
        QTest::newRow("without q") << "/search/result"
                                   << "TagId=";
    }
    void theTagIsOneRequest() {
        QFETCH(QString, location);
        QFETCH(QString, query);
        SearchFixture f;
        auto *page = f.open<SearchResultPage>(location);
        // All 25 arrive in one answer, more than the ten a keyword search asks for at a time. The
        // list must then count as completed and not ask for a second page.
        QTRY_COMPARE(page->episodePagingController()->items().size(), 25);
        QCOMPARE(toString(page->episodePagingController()->status()), toString(PagingStatus::completed));
        searchLoadAll(page->list(), page->episodePagingController());
        QTRY_VERIFY(searchStateTexts(page->list()->shownStateView()).contains(PagedListView::noMoreText));
        QTest::qWait(200);
        QCOMPARE(f.countTo(kSearchTagEpisodesPath), 1);
        QCOMPARE(QString::fromStdString(f.requestsTo(kSearchTagEpisodesPath).front().rawQuery), query);
        // A submit reloads the same tag; the text never travels.
        searchType(page->searchBar(), QStringLiteral("any"));
        // The count is awaited before the items, because the list had 25 before the submit as well
        // and would pass the next check without any reload.
        QTRY_COMPARE(f.countTo(kSearchTagEpisodesPath), 2);
        QTRY_COMPARE(page->episodePagingController()->items().size(), 25);
        QCOMPARE(QString::fromStdString(f.requestsTo(kSearchTagEpisodesPath).back().rawQuery), query);
        // Clearing leaves the list alone.
        page->searchBar()->clearButton()->click();
        QCOMPARE(page->viewModel()->keywordController->text(), QString());
        QTest::qWait(200);
        QCOMPARE(page->episodePagingController()->items().size(), 25);
        QCOMPARE(f.countTo(kSearchTagEpisodesPath), 2);
    }

    void theTagRowsFollowTheSearchLayout() {
        SearchFixture f;
        f.set([](SearchServerState &s) { s.tagEpisodes = 3; });
        auto *page = f.open<SearchResultPage>(QStringLiteral("/search/result?q=t1"));
        QTRY_COMPARE(page->list()->builtRows().size(), 3);
        const QList<QWidget *> rows = page->list()->builtRows();
        for (int i = 0; i < rows.size(); ++i) {
            // The rows are known to be EpisodeItemWidget here, so the cast is not checked. Their
            // layout is the search style, where the keyword results use the list style and leave
            // the row's own menu out.
            const EpisodeItemData &data = qobject_cast<EpisodeItemWidget *>(rows[i])->data();
            QCOMPARE(toString(data.style), toString(EpisodeItemStyle::search));
            QVERIFY(data.showMoreMenu && !data.showDeleteOption && data.showPodcastIcon && data.showPodcastName);
            // Only the row at index 2, the last of the three, may be marked as last.
            QCOMPARE(data.isLast, i == 2);
        }
        // The q of the location arrives under both Filter and hotTagId, and the view model takes
        // it as its tag.
        QCOMPARE(page->arguments(), (QVariantMap{{"Filter", "t1"}, {"hotTagId", "t1"}}));
        QCOMPARE(page->viewModel()->hotTagId, QStringLiteral("t1"));
    }
};

QY_TEST_MAIN(TestSearchPages)
#include "tst_search_pages.moc"
