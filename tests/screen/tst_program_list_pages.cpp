// The category albums, bundle album and handouts pages on real widgets offscreen, opened through their routes,
// against the fake backend, with the real playback engine over the scriptable player.
#include "engine_fixture.h"
#include "home_shell_settled.h"
#include "recording_share_plugins.h"
#include "route_screens.h"

#include "db/pref_keys.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "screen/program/collection_rec_page.h"
#include "screen/program/handouts_page.h"
#include "screen/program/zip_collection_content_page.h"
#include "service/share_service.h"
#include "utils/app_clock.h"
#include "vm/program/collection_rec_view_model.h"
#include "vm/program/zip_collection_content_view_model.h"
#include "widget/album_item_widget.h"
#include "widget/circular_progress_indicator.h"
#include "widget/episode_item_widget.h"
#include "widget/page_title_bar.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {
// The route handlers and the request counters share these paths, so a counter looks at exactly
// what a handler was registered for.
const std::string kCategoryAlbumsPath = "/api/podcast-management/flutter-home/get-albums-by-category-id";
const std::string kAlbumEntriesPath = "/api/podcast-management/album-episode/flutter";
// The trailing slash matters: it keeps the "album-episode" list path from matching this prefix
// when favourite requests are counted.
const std::string kAlbumBase = "/api/podcast-management/album/";
const std::string kProgramShareLinkPath = "/api/podcast-management/flutter-share-link";

// What the fake backend answers these pages: a category's albums, a bundle's entries (every kind, one without its
// episode where asked) and the bundle's favourite state and toggle. A held request sleeps before it answers.
struct ProgramServerState {
    // Guards the fields below between set() in the tests and the route handlers; handlers copy
    // what they need under it and sleep after letting it go.
    std::mutex mutex;
    int albums = 10;
    int entries = 21;
    // Index of the entry answered with a null episode and a null episodeId; -1 matches no index,
    // so every entry carries its episode.
    int emptyEntry = -1;
    std::vector<int> kinds; // episode kinds by entry; audio where none is given
    // Goes up with each category request for SkipCount 0 and is written into the album ids, so the
    // ids tell a first load (v1-) from a refresh (v2-).
    int version = 0;
    // Compared with the SkipCount of a request, not with a page number: 10 holds the second page
    // of ten. It falls back to -1 when a request matches.
    int holdSkip = -1; // the list page held, once
    int holdMs = 1500;
    // Sent as the raw response body, so it has to be JSON text: false is a boolean, while a string
    // needs its own quotes.
    std::string isFavorite = "false";
    std::string toggleAnswer = "true";
    int toggleHoldMs = 0;
};

// Builds an id such as "v2-a0": the load's version, then the album's index over the whole
// category.
qy::ordered_json programAlbumJson(int version, int i) {
    return {{"id", "v" + std::to_string(version) + "-a" + std::to_string(i)},
            {"name", "合集" + std::to_string(i)},
            {"episodeCount", 3},
            {"playedCountStr", "1.2万"},
            {"podcast", {{"id", "p1"}, {"name", "晨光电台"}}}};
}

// The album id is deliberately a different one from the id in the route's arguments, so a test can
// tell which of the two a loaded episode keeps.
qy::ordered_json programEpisodeJson(int i, int kind) {
    return {{"id", "b-e" + std::to_string(i)},
            {"name", "合辑第" + std::to_string(i) + "期"},
            {"episodeType", kind},
            {"albumId", "server-album"},
            {"duration", 90},
            {"size", 2048},
            {"url", "audio/b" + std::to_string(i) + ".mp3"},
            {"fullUrl", "http://127.0.0.1:9/audio/b" + std::to_string(i) + ".mp3"},
            {"podcast", {{"id", "p1"}, {"name", "晨光电台"}}}};
}

// Sets up everything the pages reach through singletons before it builds the screens, and takes it
// down in the opposite direction. A test changes the server state with set(), opens a page with
// open(), then compares the widgets with the requests the server recorded.
struct ProgramFixture : EngineFixture {
    // Shared with the route handlers, which hold their own reference, so a handler that is still
    // sleeping does not depend on the fixture for its state.
    std::shared_ptr<ProgramServerState> state = std::make_shared<ProgramServerState>();
    // Borrowed pointer; the plugin registry owns the object.
    RecordingShareSheet *sheet = nullptr;
    std::optional<RouteScreens> screens;
    // Keeps the task of each push. As a member it is destroyed after the destructor body, when the
    // screens are already gone.
    std::vector<QCoro::Task<QVariant>> pushes;

    ProgramFixture() {
        serveHomeShellStart(server);
        // std::stoi throws on a missing or non-numeric parameter, so both list routes require
        // SkipCount and MaxResultCount in the query.
        const auto skipOf = [](const FakeRequest &request) { return std::stoi(request.queryParam("SkipCount")); };
        const auto maxOf = [](const FakeRequest &request) { return std::stoi(request.queryParam("MaxResultCount")); };
        server.route("GET", kCategoryAlbumsPath, [s = state, skipOf, maxOf](const FakeRequest &request) {
            const int skip = skipOf(request);
            int total = 0;
            int version = 0;
            bool hold = false;
            {
                std::lock_guard lock(s->mutex);
                // Later pages leave the version alone, so the pages of one load share it. The copy
                // is taken before any sleep: a page held from the first load still answers with
                // v1- ids after a refresh has moved the version to 2.
                if (skip == 0)
                    ++s->version;
                version = s->version;
                total = s->albums;
                // Matches and disarms in one step. With holdSkip 10, a request for 10 stores -1
                // and gets the old 10 back, so hold is true; the next request for 10 gets -1 back
                // and runs straight through. Other skips write the same value again.
                hold = std::exchange(s->holdSkip, s->holdSkip == skip ? -1 : s->holdSkip) == skip;
            }
            // Sleeps outside the lock; otherwise a held page would also block set() and the other
            // handlers, and a refresh could not overtake it.
            if (hold)
                std::this_thread::sleep_for(std::chrono::milliseconds(s->holdMs));
            qy::ordered_json items = qy::ordered_json::array();
            // A skip at or past the total gives an empty array, still with status 200 and the real
            // total: ten albums asked from 10 answer no items and a totalCount of 10.
            for (int i = skip; i < total && i < skip + maxOf(request); ++i)
                items.push_back(programAlbumJson(version, i));
            return FakeResponse{
                200, qy::ordered_json{{"items", items}, {"totalCount", total}}.dump(), "application/json", {}};
        });
        // Works like the category route but without a version; the requested albumId is echoed in
        // the entry, while the episode inside carries its own.
        server.route("GET", kAlbumEntriesPath, [s = state, skipOf, maxOf](const FakeRequest &request) {
            const int skip = skipOf(request);
            int total = 0;
            int empty = -1;
            std::vector<int> kinds;
            bool hold = false;
            {
                std::lock_guard lock(s->mutex);
                total = s->entries;
                empty = s->emptyEntry;
                kinds = s->kinds;
                hold = std::exchange(s->holdSkip, s->holdSkip == skip ? -1 : s->holdSkip) == skip;
            }
            if (hold)
                std::this_thread::sleep_for(std::chrono::milliseconds(s->holdMs));
            qy::ordered_json items = qy::ordered_json::array();
            for (int i = skip; i < total && i < skip + maxOf(request); ++i) {
                // A kinds list shorter than the entries is fine: with {2} and three entries, entry
                // 0 is of kind 2 and the others are of kind 1.
                const int kind = i < int(kinds.size()) ? kinds[std::size_t(i)] : 1;
                // An entry without its episode still takes a place in the page and counts in
                // totalCount, so a page of ten entries can hold nine episodes.
                items.push_back({{"id", "entry" + std::to_string(i)},
                                 {"albumId", request.queryParam("albumId")},
                                 {"episodeId",
                                  i == empty ? qy::ordered_json(nullptr) : qy::ordered_json("b-e" + std::to_string(i))},
                                 {"episode", i == empty ? qy::ordered_json(nullptr) : programEpisodeJson(i, kind)}});
            }
            return FakeResponse{
                200, qy::ordered_json{{"items", items}, {"totalCount", total}}.dump(), "application/json", {}};
        });
        server.route("GET", kAlbumBase + ":id/is-favorited", [s = state](const FakeRequest &) {
            std::lock_guard lock(s->mutex);
            return FakeResponse{200, s->isFavorite, "application/json", {}};
        });
        // Answers what the test prepared and leaves isFavorite untouched, so the page's state
        // after a tap comes from this answer and not from a changed stored value.
        server.route("POST", kAlbumBase + ":id/fav-unfav", [s = state](const FakeRequest &) {
            std::string answer;
            int hold = 0;
            {
                std::lock_guard lock(s->mutex);
                answer = s->toggleAnswer;
                hold = s->toggleHoldMs;
            }
            if (hold > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(hold));
            return FakeResponse{200, answer, "application/json", {}};
        });
        server.routeJson("POST", kProgramShareLinkPath, R"({"link":"https://s.example/album"})");
        auto recording = std::make_unique<RecordingShareSheet>();
        // The raw pointer is taken before the unique_ptr is moved into the registry, since the
        // unique_ptr is empty afterwards.
        sheet = recording.get();
        registry.registerPlugin(QStringLiteral("RecordingShareSheet"), std::move(recording));
        registry.registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        // This state is static and outlives a fixture, so it is reset here as well as in the
        // destructor to keep one test's sharing out of the next.
        ShareService::resetForTests();
        // Awaited, so the base address is stored before any page can build a share text.
        awaitTask(UserData::instance().setStringValue(PrefKeys::shareBaseUrl, QStringLiteral("https://app.example")));
        AppUtils::instance().playerService = engine;
        // Comes last because the home shell starts at once: the routes, plugins and player service
        // it may use have to be in place by now.
        screens.emplace();
        // Waiting for the shell here keeps its start-up work from mixing with what a test then
        // counts. A shell that does not settle aborts the run, as no test could give a meaningful
        // result.
        if (!homeShellSettled(screens->stack()))
            qFatal("the stack did not settle");
    }
    // The screens go first, while the engine and the player service they may still use exist. Then
    // the singletons are cleared, as they outlive this fixture and would keep pointing at its
    // engine.
    ~ProgramFixture() {
        screens.reset();
        AppUtils::instance().playerService = nullptr;
        ShareService::resetForTests();
        AppClock::instance().reset();
    }

    // Pushes the route and looks the page up straight away, without waiting for the push task,
    // which is stored instead. It aborts when the page is not of the expected type, so callers may
    // use the pointer without a null check.
    template <class Page> Page *open(const QString &location, QVariant arguments = {}) {
        pushes.push_back(screens->router->push(location, std::move(arguments)));
        auto *page = screens->page<Page>();
        if (!page)
            qFatal("the route did not build the page");
        return page;
    }
    // Call it before open() for values the first request has to see; a handler reads the state at
    // the moment its request arrives.
    void set(const std::function<void(ProgramServerState &)> &change) {
        std::lock_guard lock(state->mutex);
        change(*state);
    }
    // Compares the whole path and returns copies, so the result stays valid while the server goes
    // on recording.
    std::vector<FakeRequest> requestsTo(const std::string &path) const {
        std::vector<FakeRequest> out;
        for (const FakeRequest &request : server.requests())
            if (request.path == path)
                out.push_back(request);
        return out;
    }
    // The sequence of SkipCount values shows which pages were asked for and whether one was asked
    // twice: {0, 10} is two pages of ten.
    QList<int> skipsOf(const std::string &path) const {
        QList<int> out;
        for (const FakeRequest &request : requestsTo(path))
            out << std::stoi(request.queryParam("SkipCount"));
        return out;
    }
    // "GET" counts reads of the favourite state; any other method is matched against the toggle
    // path. Both the prefix and the ending are checked because the album id stands between them.
    std::size_t favoriteRequests(const char *method) const {
        std::size_t n = 0;
        for (const FakeRequest &request : server.requests())
            if (request.method == method && request.path.rfind(kAlbumBase, 0) == 0 &&
                request.path.find(std::string(method) == "GET" ? "/is-favorited" : "/fav-unfav") != std::string::npos)
                ++n;
        return n;
    }
};

// Collects the view's own text when it is a button, because findChildren leaves out the view
// itself. A null view gives an empty list, so a retrying check can poll before a state view is
// shown.
QStringList programStateTexts(QWidget *view) {
    QStringList texts;
    if (!view)
        return texts;
    if (auto *button = qobject_cast<QAbstractButton *>(view))
        texts << button->text();
    for (QLabel *label : view->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Unlike the function above it needs a non-null view, so call it after a text check has shown that
// the state view exists.
bool programShowsAnIcon(QWidget *view) {
    for (QLabel *label : view->findChildren<QLabel *>())
        if (!label->pixmap().isNull())
            return true;
    return false;
}

// Scrolls to the bottom until no next key is left, with ten rounds as the limit against an endless
// loop. A failed wait leaves this helper and not the calling test, so callers check the item count
// themselves.
template <class Page> void programLoadAll(Page *page) {
    for (int i = 0; i < 10 && page->pagingController()->nextKey(); ++i) {
        const qsizetype before = page->pagingController()->items().size();
        const int asked = page->pagingController()->nextKey().value_or(-1);
        page->list()->verticalScrollBar()->setValue(page->list()->verticalScrollBar()->maximum());
        // Growth alone is not enough to detect an answer, because a page may add nothing. With
        // exactly ten albums the second page is empty: the items stay at 10, but the next key goes
        // from 1 to none, which reads as -1 and ends the wait.
        QTRY_VERIFY(!page->pagingController()->isRequestRunning() &&
                    (page->pagingController()->items().size() > before ||
                     page->pagingController()->nextKey().value_or(-1) != asked));
    }
}

// Gives an empty string while the engine has no item, so retrying comparisons can run before
// playback starts.
QString programPlayingId(const AudioPlayerService *engine) {
    const std::optional<MediaItem> &item = engine->mediaItem();
    return item ? item->extras.value(QStringLiteral("playingEpisodeId")).toString() : QString();
}

// Scrolls and lets the events run before asking for the row, since it asks for a built widget.
// Fetch the row again after loading or scrolling instead of keeping the pointer.
QWidget *programRowAt(PagedListView *list, int index) {
    list->scrollToRow(index);
    QCoreApplication::processEvents();
    return list->builtRow(index);
}

// Keeps the queue's order, so comparing the list checks the order as well as the content.
QStringList programQueuedIds(const AudioPlayerService *engine) {
    QStringList ids;
    for (const MediaItem &item : engine->queue())
        ids << item.extras.value(QStringLiteral("playingEpisodeId")).toString();
    return ids;
}

// Counts pages by object name and skips those without a parent widget, so a page opened twice
// shows up as 2.
int programPagesOn(const RouteScreens &screens, const QString &name) {
    int n = 0;
    for (QWidget *page : screens.stack().findChildren<QWidget *>(name))
        n += page->parentWidget() != nullptr ? 1 : 0;
    return n;
}

// The slash in the album id is on purpose: unencoded it would split the favourite path into two
// segments.
const QVariantMap kProgramBundleArguments{{QStringLiteral("zipTitle"), QStringLiteral("岛屿合辑")},
                                          {QStringLiteral("albumId"), QStringLiteral("album/7")}};
} // namespace

class TestProgramListPages : public QObject {
    Q_OBJECT
private slots:
    // ---- Category albums

    void categoryPagesOfTen_data() {
        QTest::addColumn<int>("albums");
        QTest::addColumn<QList<int>>("skips");
        QTest::addColumn<QString>("state");
        // A full page cannot be taken as the last one, so ten albums need a second, empty request;
        // nine come as a short page and end the list after one. The expected skips show that the
        // page goes by page length, although totalCount is already 10.
        QTest::newRow("exactly ten") << 10 << QList<int>{0, 10} << "到底了";
        QTest::newRow("eleven") << 11 << QList<int>{0, 10} << "到底了";
        QTest::newRow("nine") << 9 << QList<int>{0} << "到底了";
        QTest::newRow("none") << 0 << QList<int>{0} << "暂无内容";
    }
    void categoryPagesOfTen() {
        QFETCH(int, albums);
        QFETCH(QList<int>, skips);
        QFETCH(QString, state);
        ProgramFixture f;
        // Set before the page opens, because opening it sends the first request.
        f.set([albums](ProgramServerState &s) { s.albums = albums; });
        auto *page =
            f.open<CollectionRecPage>(QStringLiteral("/program/collectionRec"),
                                      QVariantMap{{QStringLiteral("podcastId"), QStringLiteral("c&1")},
                                                  {QStringLiteral("podcastName"), QStringLiteral("城市生活")}});
        QCOMPARE(page->appBar()->title(), QStringLiteral("城市生活"));
        // The first page has to be in before programLoadAll runs, as that helper works from the
        // next key and the item count the first page leaves.
        QTRY_VERIFY(!f.skipsOf(kCategoryAlbumsPath).isEmpty() && !page->pagingController()->isRequestRunning());
        programLoadAll(page);
        QTRY_COMPARE(f.skipsOf(kCategoryAlbumsPath), skips);
        QCOMPARE(int(page->pagingController()->items().size()), albums);
        QTRY_VERIFY(programStateTexts(page->list()->shownStateView()).contains(state));
        if (albums == 0)
            QVERIFY(programShowsAnIcon(page->list()->shownStateView()));
        for (const FakeRequest &request : f.requestsTo(kCategoryAlbumsPath)) {
            QCOMPARE(request.queryParam("CategoryId"), std::string("c&1"));
            QCOMPARE(request.queryParam("MaxResultCount"), std::string("10"));
        }
    }

    void theLastLoadedAlbumHasNoDividerWhileMoreMayFollow() {
        ProgramFixture f;
        // The second page is held, so the first stays the last loaded while more may follow.
        f.set([](ProgramServerState &s) {
            // 25 albums make pages of 10, 10 and 5. The hold leaves time to look at rows 8 and 9
            // while ten albums are loaded and the next key is still set.
            s.albums = 25;
            s.holdSkip = 10;
            s.holdMs = 2500;
        });
        auto *page = f.open<CollectionRecPage>(QStringLiteral("/program/collectionRec"),
                                               QVariantMap{{QStringLiteral("podcastId"), QStringLiteral("c1")}});
        QTRY_COMPARE(int(page->pagingController()->items().size()), 10);
        QVERIFY(page->pagingController()->nextKey().has_value());
        auto *last = qobject_cast<AlbumItemWidget *>(programRowAt(page->list(), 9));
        auto *before = qobject_cast<AlbumItemWidget *>(programRowAt(page->list(), 8));
        QVERIFY(last && before);
        QVERIFY(!last->itemLayout().has(AlbumItemPiece::Kind::divider));
        QVERIFY(before->itemLayout().has(AlbumItemPiece::Kind::divider));
        QVERIFY(last->menuButton() && last->menuButton()->isVisible());
        // The rows are fetched again afterwards: row 9 now has a follower and gains its divider,
        // while row 24 is the new last one and has none.
        programLoadAll(page);
        QTRY_COMPARE(int(page->pagingController()->items().size()), 25);
        QVERIFY(qobject_cast<AlbumItemWidget *>(programRowAt(page->list(), 9))
                    ->itemLayout()
                    .has(AlbumItemPiece::Kind::divider));
        QVERIFY(!qobject_cast<AlbumItemWidget *>(programRowAt(page->list(), 24))
                     ->itemLayout()
                     .has(AlbumItemPiece::Kind::divider));
    }

    void aCategoryWithoutArgumentsStillAsks_data() {
        QTest::addColumn<QVariant>("arguments");
        // An invalid QVariant stands for a route opened without arguments, the second row for
        // arguments whose id is an empty string; both must lead to the same request.
        QTest::newRow("none") << QVariant();
        QTest::newRow("empty id") << QVariant(QVariantMap{{QStringLiteral("podcastId"), QString()}});
    }
    void aCategoryWithoutArgumentsStillAsks() {
        QFETCH(QVariant, arguments);
        ProgramFixture f;
        f.set([](ProgramServerState &s) { s.albums = 3; });
        auto *page = f.open<CollectionRecPage>(QStringLiteral("/program/collectionRec"), arguments);
        QTRY_COMPARE(f.requestsTo(kCategoryAlbumsPath).size(), std::size_t(1));
        const FakeRequest request = f.requestsTo(kCategoryAlbumsPath).front();
        // The raw query proves that the parameter is sent at all; the comparison after it proves
        // that its value is empty.
        QVERIFY(request.rawQuery.find("CategoryId=") != std::string::npos);
        QCOMPARE(request.queryParam("CategoryId"), std::string());
        QCOMPARE(page->appBar()->title(), QString());
        QCOMPARE(page->appBar()->backButton()->accessibleName(), QStringLiteral("返回"));
    }

    void aRefreshDropsTheLateAlbumPage() {
        ProgramFixture f;
        f.set([](ProgramServerState &s) {
            s.albums = 35;
            // Holds the second page for the default 1500 ms, long enough to refresh while it is on
            // its way.
            s.holdSkip = 10;
        });
        auto *page = f.open<CollectionRecPage>(QStringLiteral("/program/collectionRec"),
                                               QVariantMap{{QStringLiteral("podcastId"), QStringLiteral("c1")}});
        QTRY_COMPARE(int(page->pagingController()->items().size()), 10);
        page->list()->verticalScrollBar()->setValue(page->list()->verticalScrollBar()->maximum());
        // Key 1 is the second page, the one asked with SkipCount 10. It has to be running before
        // the refresh, or there would be no late answer to drop.
        QTRY_COMPARE(page->pagingController()->runningKey(), std::optional(1));
        // Key events go to the focused widget of an active window, so both are arranged before F5
        // is sent.
        f.screens->window.activateWindow();
        page->list()->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&f.screens->window));
        QTest::keyClick(page->list(), Qt::Key_F5);
        // "v2-a0" as the first id shows that the refreshed first page has replaced the old one.
        QTRY_VERIFY(!page->pagingController()->items().isEmpty() &&
                    page->pagingController()->items().first().id == QStringLiteral("v2-a0"));
        // Waits longer than the 1500 ms hold, so the late page has answered by now. Its ids start
        // with "v1-", so a single one in the list would show that it was taken in.
        QTest::qWait(2000);
        for (const AlbumBean &album : page->pagingController()->items())
            QVERIFY2(album.id->startsWith(QStringLiteral("v2-")), qPrintable(*album.id));
    }

    void closingAPageWithAHeldRequestIsQuietWhenItAnswers_data() {
        QTest::addColumn<QString>("location");
        QTest::newRow("category") << "/program/collectionRec";
        QTest::newRow("bundle") << "/program/zipCollection";
    }
    void closingAPageWithAHeldRequestIsQuietWhenItAnswers() {
        QFETCH(QString, location);
        ProgramFixture f;
        f.set([](ProgramServerState &s) {
            // Skip 0 is the first page, so the page is closed before it has received any list
            // data.
            s.holdSkip = 0;
            s.holdMs = 800;
        });
        // Pushed directly instead of through open(), because the page type differs between the two
        // data rows. Both rows use the bundle's arguments.
        f.pushes.push_back(f.screens->router->push(location, kProgramBundleArguments));
        QWidget *page = f.screens->stack().currentPage();
        // A QPointer turns null when its object is destroyed, which is how the test sees that the
        // page is really gone.
        QPointer<QWidget> watched(page);
        // The request has to be at the server before the pop; otherwise nothing would be left to
        // answer to the closed page.
        QTRY_COMPARE(
            int(f.skipsOf(location.contains(QLatin1String("zip")) ? kAlbumEntriesPath : kCategoryAlbumsPath).size()),
            1);
        f.screens->router->pop();
        QTRY_VERIFY(!watched);
        const qsizetype toasts = f.toasts->texts.size();
        // Outlasts the 800 ms hold, so the answer comes after the page's destruction; an unchanged
        // toast count and location show that it had no visible effect.
        QTest::qWait(1500);
        QCOMPARE(f.toasts->texts.size(), toasts);
        QCOMPARE(f.screens->location(), QStringLiteral("/"));
    }

    // ---- Bundle album

    void aBundleWithoutArgumentsAsksWithAnEmptyAlbum() {
        ProgramFixture f;
        f.set([](ProgramServerState &s) { s.entries = 3; });
        auto *page = f.open<ZipCollectionContentPage>(QStringLiteral("/program/zipCollection"));
        QTRY_COMPARE(int(page->pagingController()->items().size()), 3);
        QCOMPARE(page->appBar()->title(), QString());
        // The entries are asked for even with an empty album id, but the favourite state is not.
        QCOMPARE(f.favoriteRequests("GET"), std::size_t(0));
        const FakeRequest request = f.requestsTo(kAlbumEntriesPath).front();
        QVERIFY(request.rawQuery.find("albumId=") != std::string::npos);
        QCOMPARE(request.queryParam("albumId"), std::string());
        // Without album data a tap on share ends in a toast, and nothing reaches the share sheet.
        QTest::mouseClick(page->shareButton(), Qt::LeftButton);
        QTRY_VERIFY(f.toasts->texts.contains(QStringLiteral("专辑信息加载中，请稍后重试")));
        QVERIFY(f.sheet->requests.isEmpty());
    }

    void theBundleSharesAnAlbumOfItsIdAndTitle() {
        ProgramFixture f;
        auto *page =
            f.open<ZipCollectionContentPage>(QStringLiteral("/program/zipCollection"), kProgramBundleArguments);
        QCOMPARE(page->appBar()->title(), QStringLiteral("岛屿合辑"));
        QCOMPARE(page->shareButton()->accessibleName(), QStringLiteral("分享"));
        QTest::mouseClick(page->shareButton(), Qt::LeftButton);
        // Retried because the share text is prepared asynchronously, after the click has returned.
        QTRY_COMPARE(int(f.sheet->requests.size()), 1);
        // The origin is the button's rectangle in global coordinates, so it is built from the
        // mapped top left corner and the button's size.
        QCOMPARE(f.sheet->requests.first().origin,
                 std::optional(QRect(page->shareButton()->mapToGlobal(QPoint(0, 0)), page->shareButton()->size())));
        QVERIFY(f.sheet->requests.first().text.contains(QStringLiteral("岛屿合辑")));
    }

    void theFavouriteToggleTakesTheServersAnswer_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("collected");
        QTest::addColumn<QString>("toast");
        QTest::newRow("now a favourite") << "false"
                                         << "true" << true << "收藏成功";
        QTest::newRow("no longer") << "true"
                                   << "false" << false << "取消收藏成功";
        // An answer that is not a JSON boolean keeps the state from before the tap: stored true
        // and answer "yes" stay at true with the failure toast. The next row checks the same from
        // false, with the number 1, which must not pass for true.
        QTest::newRow("not a boolean") << "true"
                                       << "\"yes\"" << true << "操作失败，请重试";
        QTest::newRow("not a boolean, from false") << "false"
                                                   << "1" << false << "操作失败，请重试";
    }
    void theFavouriteToggleTakesTheServersAnswer() {
        QFETCH(QString, stored);
        QFETCH(QString, answer);
        QFETCH(bool, collected);
        QFETCH(QString, toast);
        ProgramFixture f;
        f.set([&](ProgramServerState &s) {
            s.isFavorite = stored.toStdString();
            s.toggleAnswer = answer.toStdString();
        });
        auto *page =
            f.open<ZipCollectionContentPage>(QStringLiteral("/program/zipCollection"), kProgramBundleArguments);
        CollectStarButton *star = page->favoriteButton();
        const bool before = stored == QLatin1String("true");
        // Waits for the stored state to show before the tap. For a stored false the star may match
        // before the answer is in, so the count of GET requests is awaited as well.
        QTRY_COMPARE(star->isCollected(), before);
        QCOMPARE(star->accessibleName(),
                 before ? QStringLiteral("已收藏,点击取消") : QStringLiteral("未收藏,点击收藏"));
        // The album id reaches the favourite paths as one encoded segment.
        QTRY_COMPARE(f.favoriteRequests("GET"), std::size_t(1));
        bool encoded = false;
        for (const FakeRequest &request : f.server.requests())
            encoded = encoded || request.path == kAlbumBase + "album%2F7/is-favorited";
        QVERIFY(encoded);
        QTest::mouseClick(star, Qt::LeftButton);
        QTRY_VERIFY(f.toasts->texts.contains(toast));
        // The toast and the end of the busy state need not come together, so the state is compared
        // once the toggle has finished.
        QTRY_VERIFY(!page->viewModel()->collectBusy);
        QCOMPARE(page->viewModel()->isCollected, collected);
        QCOMPARE(star->isCollected(), collected);
        QCOMPARE(star->accessibleName(),
                 collected ? QStringLiteral("已收藏,点击取消") : QStringLiteral("未收藏,点击收藏"));
        QCOMPARE(f.favoriteRequests("POST"), std::size_t(1));
    }

    void aSecondTapWhileTheToggleRunsDoesNothing() {
        ProgramFixture f;
        // Keeps the toggle running for 800 ms, which leaves room for the second tap and the direct
        // call below.
        f.set([](ProgramServerState &s) { s.toggleHoldMs = 800; });
        auto *page =
            f.open<ZipCollectionContentPage>(QStringLiteral("/program/zipCollection"), kProgramBundleArguments);
        CollectStarButton *star = page->favoriteButton();
        QTRY_COMPARE(f.favoriteRequests("GET"), std::size_t(1));
        QTest::mouseClick(star, Qt::LeftButton);
        // Checked without a retry: the busy flag has to be set before the click returns, or a
        // quick second tap could slip through.
        QVERIFY(page->viewModel()->collectBusy);
        QVERIFY(star->isBusy() && star->spinner()->isVisible());
        QCOMPARE(star->spinner()->size(), QSize(20, 20));
        QTest::mouseClick(star, Qt::LeftButton);
        // Calls the view model past the button, so the guard is checked there too and not just in
        // the star widget.
        startDetached(page->viewModel()->collectionProgram());
        QTRY_VERIFY(!page->viewModel()->collectBusy);
        // One POST and one toast for three attempts show that the extra ones were dropped, not
        // queued until the first had finished.
        QCOMPARE(f.favoriteRequests("POST"), std::size_t(1));
        QCOMPARE(f.toasts->texts.count(QStringLiteral("收藏成功")), 1);
        QVERIFY(!star->spinner()->isVisible());
    }

    void entriesWithoutAnEpisodeDoNotEndTheList() {
        ProgramFixture f;
        f.set([](ProgramServerState &s) {
            s.entries = 21;
            // Of 21 entries one has no episode, which leaves 20 rows. The first page gives nine
            // episodes from ten entries; judged by its episodes it would look like a short last
            // page, and the requests for 10 and 20 would not follow.
            s.emptyEntry = 6;
        });
        auto *page =
            f.open<ZipCollectionContentPage>(QStringLiteral("/program/zipCollection"), kProgramBundleArguments);
        QTRY_VERIFY(!page->pagingController()->items().isEmpty() && !page->pagingController()->isRequestRunning());
        programLoadAll(page);
        QTRY_COMPARE(int(page->pagingController()->items().size()), 20);
        QCOMPARE(f.skipsOf(kAlbumEntriesPath), (QList<int>{0, 10, 20}));
        for (const AudioBean &episode : page->pagingController()->items()) {
            QVERIFY(episode.id != QStringLiteral("b-e6"));
            // The episode keeps the album id the server sent inside it, not the "album/7" the page
            // was opened with.
            QCOMPARE(episode.albumId, std::optional<QString>(QStringLiteral("server-album")));
        }
        for (const FakeRequest &request : f.requestsTo(kAlbumEntriesPath))
            QCOMPARE(request.queryParam("albumId"), std::string("album/7"));
        QTRY_VERIFY(programStateTexts(page->list()->shownStateView()).contains(QStringLiteral("到底了")));
        // Row 19 is the last one and still has its divider, unlike the last row of the category
        // list.
        auto *row = qobject_cast<EpisodeItemWidget *>(programRowAt(page->list(), 19));
        QVERIFY(row && row->data().showDivider && row->data().style == EpisodeItemStyle::list);
    }

    void aQueuedAudioRowOpensThePlayerOnce() {
        ProgramFixture f;
        f.set([](ProgramServerState &s) { s.entries = 4; });
        auto *page =
            f.open<ZipCollectionContentPage>(QStringLiteral("/program/zipCollection"), kProgramBundleArguments);
        QTRY_COMPARE(int(page->pagingController()->items().size()), 4);
        // Starting a queue completes only when its playback ends: it runs on while the test goes on.
        startDetached(
            f.engine->playNewQueue({episodeItem(QStringLiteral("x1")), episodeItem(QStringLiteral("b-e2"))}, 0));
        // Both waits are needed before the tap: "b-e2" must be in the queue at index 1, and "x1"
        // must be the playing item, so that a change of item can be seen.
        QTRY_COMPARE(f.engine->findPlayTagInQueue(QStringLiteral("b-e2")), 1);
        QTRY_COMPARE(programPlayingId(f.engine), QStringLiteral("x1"));
        auto *row = qobject_cast<EpisodeItemWidget *>(programRowAt(page->list(), 2));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 3, row->height() / 2));
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/play/audio"));
        QTRY_COMPARE(programPlayingId(f.engine), QStringLiteral("b-e2"));
        // Gives a second push time to show up, since counting at once could miss it.
        QTest::qWait(300);
        QCOMPARE(programPagesOn(*f.screens, QStringLiteral("standIn:/play/audio")), 1);
        // The queue is the one from before the tap: the row moved playback within it and did not
        // replace it with the bundle's list.
        QCOMPARE(programQueuedIds(f.engine), (QStringList{"x1", "b-e2"}));
    }

    void anAudioRowAmongVideosQueuesTheAudioFromIt() {
        ProgramFixture f;
        // video, audio, untyped, article, audio, video
        f.set([](ProgramServerState &s) {
            s.entries = 6;
            // Kinds 1 and 0 are queued, kinds 2 and 3 are left out. Entries 1, 2 and 4 remain, so
            // the tapped row 2 becomes index 1 of the queue, and a start index taken from the list
            // would play "b-e4" instead.
            s.kinds = {2, 1, 0, 3, 1, 2};
        });
        auto *page =
            f.open<ZipCollectionContentPage>(QStringLiteral("/program/zipCollection"), kProgramBundleArguments);
        QTRY_COMPARE(int(page->pagingController()->items().size()), 6);
        auto *row = qobject_cast<EpisodeItemWidget *>(programRowAt(page->list(), 2));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 3, row->height() / 2));
        QTRY_COMPARE(programQueuedIds(f.engine), (QStringList{"b-e1", "b-e2", "b-e4"}));
        QTRY_COMPARE(programPlayingId(f.engine), QStringLiteral("b-e2"));
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/play/audio"));
        // The playing row is marked from the engine's item.
        QTRY_VERIFY(qobject_cast<EpisodeItemWidget *>(programRowAt(page->list(), 2))->data().isPlaying);
    }

    void aVideoRowOfTheBundleOpensTheVideoPage() {
        ProgramFixture f;
        f.set([](ProgramServerState &s) {
            s.entries = 3;
            s.kinds = {1, 2, 1};
        });
        auto *page =
            f.open<ZipCollectionContentPage>(QStringLiteral("/program/zipCollection"), kProgramBundleArguments);
        QTRY_COMPARE(int(page->pagingController()->items().size()), 3);
        auto *row = qobject_cast<EpisodeItemWidget *>(programRowAt(page->list(), 1));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 3, row->height() / 2));
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/play/video"));
        // An empty queue shows that the tap on a video row did not start audio on the way.
        QVERIFY(f.engine->queue().isEmpty());
    }

    // ---- Handouts

    void theHandoutsPageShowsItsTextsAndAsksNothing() {
        ProgramFixture f;
        // Lets requests from the home shell that are still trailing reach the server before they
        // are counted.
        QTest::qWait(200);
        const std::size_t before = f.server.requests().size();
        auto *page = f.open<HandoutsPage>(QStringLiteral("/program/handouts"));
        QCOMPARE(page->appBar()->title(), QStringLiteral("讲义"));
        QVERIFY(page->appBar()->titleLabel()->font().bold());
        QCOMPARE(page->heading()->text(), QStringLiteral("详细内容"));
        QCOMPARE(page->heading()->height(), 48);
        QCOMPARE(page->body()->text(), QStringLiteral("data"));
        auto *accent = page->findChild<QWidget *>(QStringLiteral("handoutsAccent"));
        QVERIFY(accent);
        QCOMPARE(accent->size(), QSize(30, 4));
        // Gives the page time to send something; comparing right after opening would pass even if
        // a request followed a moment later.
        QTest::qWait(500);
        QCOMPARE(f.server.requests().size(), before);
        // The key goes to the page itself, and Escape must lead back to the home route.
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/"));
    }
};

QY_TEST_MAIN(TestProgramListPages)
#include "tst_program_list_pages.moc"
