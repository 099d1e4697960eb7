// Today's updates page on real widgets offscreen, opened through its route, against the fake backend, with the
// real playback engine over the scriptable player.
#include "engine_fixture.h"
#include "home_shell_settled.h"
#include "recording_share_plugins.h"
#include "route_screens.h"

#include "db/pref_keys.h"
#include "design/my_theme.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "screen/home/update_today_page.h"
#include "service/share_service.h"
#include "utils/app_clock.h"
#include "vm/home/update_today_view_model.h"
#include "widget/episode_item_widget.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {
// Used both to register the route and to pick today's requests out of the server's log, so the two
// cannot drift apart.
const std::string kTodayPath = "/api/podcast-management/flutter-home/get-today-episodes";
const std::string kTodayShareLinkPath = "/api/podcast-management/flutter-share-link";

// What the today endpoint answers: `total` episodes of the given kinds (audio where none is given). Each answer
// to page 0 starts a new version of the list, and every id carries the version it was made in.
struct TodayServerState {
    // The route handler and the test both use these fields, so each access below takes the lock.
    std::mutex mutex;
    // More than one page of twenty: by default the first answer is full and three episodes are
    // left for the second.
    int total = 23;
    std::vector<int> kinds;
    int version = 0;
    int badSkip = -1;  // the page that answers an item with an id of the wrong type, once
    int holdSkip = -1; // the page whose answer is held, once
    int holdMs = 1500;
};

// The id is built from version and index, so version 2 and index 0 give "v2-e0". Tests tell from
// it which load an episode came from.
qy::ordered_json todayEpisodeJson(int version, int index, int kind) {
    return {{"id", "v" + std::to_string(version) + "-e" + std::to_string(index)},
            {"name", "今日第" + std::to_string(index) + "期"},
            {"episodeType", kind},
            {"duration", 120},
            {"size", 4096},
            {"url", "audio/" + std::to_string(index) + ".mp3"},
            {"fullUrl", "http://127.0.0.1:9/audio/" + std::to_string(index) + ".mp3"},
            {"podcastId", "p1"},
            {"podcast", {{"id", "p1"}, {"name", "晨光电台"}}}};
}

struct TodayFixture : EngineFixture {
    // Shared with the route's lambda, which keeps its own reference, so the state lives as long as
    // the handler can run.
    std::shared_ptr<TodayServerState> today = std::make_shared<TodayServerState>();
    // Not owned: the registry holds the plugin, and this pointer is for reading the recorded
    // requests.
    RecordingShareSheet *sheet = nullptr;
    std::optional<RouteScreens> screens;
    // Keeps the task of the latest push alive; opening the route again replaces it.
    std::optional<QCoro::Task<QVariant>> pushed;

    TodayFixture() {
        serveHomeShellStart(server);
        server.route("GET", kTodayPath, [state = today](const FakeRequest &request) {
            // std::stoi throws on text that is not a number, so every today request has to carry
            // both parameters.
            const int skip = std::stoi(request.queryParam("SkipCount"));
            const int max = std::stoi(request.queryParam("MaxResultCount"));
            int version = 0;
            bool bad = false;
            bool hold = false;
            int holdMs = 0;
            std::vector<int> kinds;
            int total = 0;
            {
                std::lock_guard lock(state->mutex);
                // Only a request for the first page starts a version; later pages carry on with
                // the current one. The first load is v1, and a refresh makes v2.
                if (skip == 0)
                    ++state->version;
                // Read under the lock and before any holding, so a held page keeps the version
                // current when it was asked for, even if a refresh arrives meanwhile.
                version = state->version;
                // Takes the mark when it matches and puts it back otherwise. With badSkip 20, a
                // request for 0 writes 20 back and is good, the request for 20 writes -1 and is
                // bad, and asking for 20 again is good.
                bad = std::exchange(state->badSkip, state->badSkip == skip ? -1 : state->badSkip) == skip;
                hold = std::exchange(state->holdSkip, state->holdSkip == skip ? -1 : state->holdSkip) == skip;
                holdMs = state->holdMs;
                kinds = state->kinds;
                total = state->total;
            }
            // Sleeps after the lock is released, on copied values, so other requests and the
            // test's setters are not blocked by a held page.
            if (hold)
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            qy::ordered_json items = qy::ordered_json::array();
            if (bad) {
                // The answer is still a 200 with a list; it is the numeric id that makes reading
                // the item fail in the app. That separates this case from a failing request.
                items.push_back({{"id", 7}, {"name", "坏条目"}});
            } else {
                // With a total of 23, skip 20 and max 20 this gives indexes 20 to 22, and a skip
                // at or past the total gives an empty list. Rows beyond the given kinds are audio,
                // kind 1.
                for (int i = skip; i < total && i < skip + max; ++i)
                    items.push_back(todayEpisodeJson(version, i, i < int(kinds.size()) ? kinds[std::size_t(i)] : 1));
            }
            // The total count is that of the whole list, not of this page.
            return FakeResponse{
                200, qy::ordered_json{{"items", items}, {"totalCount", total}}.dump(), "application/json", {}};
        });
        server.routeJson("POST", kTodayShareLinkPath, R"({"link":"https://s.example/today"})");
        auto recording = std::make_unique<RecordingShareSheet>();
        sheet = recording.get();
        registry.registerPlugin(QStringLiteral("RecordingShareSheet"), std::move(recording));
        registry.registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        // The share service keeps state across tests in the process, so it is reset here and again
        // in the destructor.
        ShareService::resetForTests();
        awaitTask(UserData::instance().setStringValue(PrefKeys::shareBaseUrl, QStringLiteral("https://app.example")));
        // The page finds the engine through this global pointer. The destructor clears it before
        // the base fixture is torn down.
        AppUtils::instance().playerService = engine;
    }
    ~TodayFixture() {
        // The page goes first, while the engine pointer and the services it was opened with are
        // still in place.
        screens.reset();
        AppUtils::instance().playerService = nullptr;
        ShareService::resetForTests();
        // Undoes the wall clock that the date test installs, so later tests see real time.
        AppClock::instance().reset();
    }

    // Replaces the kinds too, so leaving them out returns the list to plain audio. Call it before
    // open() to shape the first page.
    void serve(int total, std::vector<int> kinds = {}) {
        std::lock_guard lock(today->mutex);
        today->total = total;
        today->kinds = std::move(kinds);
    }
    // Takes the SkipCount, not a page number: 20 stands for the second page. It works for one
    // request, so the retry after it succeeds.
    void failPage(int skip) {
        std::lock_guard lock(today->mutex);
        today->badSkip = skip;
    }
    void holdPage(int skip, int ms = 1500) {
        std::lock_guard lock(today->mutex);
        today->holdSkip = skip;
        today->holdMs = ms;
    }

    UpdateTodayPage *open(QSize size = QSize(1280, 800)) {
        screens.emplace(size);
        // The home page under the route must have settled before the push, so that the today page
        // opens on a steady stack.
        if (!homeShellSettled(screens->stack()))
            qFatal("the stack did not settle");
        pushed.emplace(screens->router->push(QStringLiteral("/home/updateToday")));
        auto *page = screens->page<UpdateTodayPage>();
        // This function returns a value, so QVERIFY cannot be used in it; a missing page ends the
        // run here.
        if (!page)
            qFatal("the route did not build the today page");
        return page;
    }

    // The SkipCount of every today request, in order.
    QList<int> skips() const {
        QList<int> out;
        // The home shell makes requests of its own, so the log is filtered by path.
        for (const FakeRequest &request : server.requests()) {
            if (request.path == kTodayPath)
                out << std::stoi(request.queryParam("SkipCount"));
        }
        return out;
    }
    // Counts the episodes in the controller, not row widgets, since the list may build widgets for
    // just a part of them.
    int loaded(UpdateTodayPage *page) const { return int(page->pagingController()->items().size()); }
};

// Every text a state view shows: its labels and buttons, and its own text when it is a button.
QStringList todayStateTexts(QWidget *view) {
    QStringList texts;
    // No state view gives an empty list instead of a crash, so tests can poll this until a view
    // appears.
    if (!view)
        return texts;
    // findChildren looks at descendants and leaves out the view itself, and the next-page error
    // view is itself a button.
    if (auto *button = qobject_cast<QAbstractButton *>(view))
        texts << button->text();
    for (QLabel *label : view->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
        texts << button->text();
    return texts;
}

void todayScrollToEnd(PagedListView *list) {
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
}

EpisodeItemWidget *todayShownRow(UpdateTodayPage *page, int index) {
    // A row far from the viewport may have no widget yet, so the list scrolls to it and handles
    // events before the widget is looked up. The result can be null, and it is good until the list
    // rebuilds.
    page->list()->scrollToRow(index);
    QCoreApplication::processEvents();
    return static_cast<EpisodeItemWidget *>(page->list()->builtRow(index));
}

void todayClickRow(UpdateTodayPage *page, int index) {
    EpisodeItemWidget *row = todayShownRow(page, index);
    // A failed check here leaves this helper alone; the calling test runs on, already marked as
    // failed.
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 3, row->height() / 2));
}

QString todayPlayingId(const AudioPlayerService *engine) {
    const std::optional<MediaItem> &item = engine->mediaItem();
    // With nothing playing the id is an empty string, which no expected id matches, so callers can
    // poll it.
    return item ? item->extras.value(QStringLiteral("playingEpisodeId")).toString() : QString();
}

QStringList todayQueuedIds(const AudioPlayerService *engine) {
    QStringList ids;
    for (const MediaItem &item : engine->queue())
        ids << item.extras.value(QStringLiteral("playingEpisodeId")).toString();
    return ids;
}
} // namespace

class TestUpdateTodayPage : public QObject {
    Q_OBJECT
private slots:
    // The alpha is the offset's share of 100, times 255 and rounded, but 0 up to an offset of 10.
    // So 10 gives 0, 10.1 gives 25.755 and thus 26, 50 gives 127.5 and thus 128, and 100 or more
    // stays at 255.
    void theBarFollowsTheScrollOffset_data() {
        QTest::addColumn<QList<double>>("offsets");
        QTest::addColumn<int>("alpha");
        QTest::newRow("0") << QList<double>{0} << 0;
        QTest::newRow("10") << QList<double>{10} << 0;
        QTest::newRow("10.1") << QList<double>{10.1} << 26;
        QTest::newRow("50") << QList<double>{50} << 128;
        QTest::newRow("100") << QList<double>{100} << 255;
        QTest::newRow("400") << QList<double>{400} << 255;
        QTest::newRow("back to the top") << QList<double>{50, 400, 0} << 0;
    }
    // Works on the view model alone, with no page, so the offsets can be exact fractions, which an
    // integer scroll bar could not produce.
    void theBarFollowsTheScrollOffset() {
        QFETCH(QList<double>, offsets);
        QFETCH(int, alpha);
        UpdateTodayViewModel model;
        int notified = 0;
        connect(&model, &UpdateTodayViewModel::changed, &model, [&] { ++notified; });
        int last = 0;
        int expectedNotes = 0;
        for (double offset : offsets) {
            model.changeBarBackground(offset);
            // A notification is due just when the alpha really changed. The row 50, 400, 0 goes
            // 128, 255, 0 and expects three; the row 10 stays at 0 and expects none.
            expectedNotes += model.barAlpha != last ? 1 : 0;
            last = model.barAlpha;
        }
        QCOMPARE(model.barAlpha, alpha);
        QCOMPARE(notified, expectedNotes);
    }

    void thePageTurnsItsBarOpaqueAsTheListScrolls() {
        TodayFixture f;
        UpdateTodayPage *page = f.open();
        // The list needs its rows before it has enough height to scroll by 300.
        QTRY_COMPARE(f.loaded(page), 20);
        QCOMPARE(page->viewModel()->barAlpha, 0);
        page->list()->verticalScrollBar()->setValue(50);
        // Compared at once: the scroll bar's signal has to reach the model within setValue().
        QCOMPARE(page->viewModel()->barAlpha, 128);
        page->list()->verticalScrollBar()->setValue(300);
        QCOMPARE(page->viewModel()->barAlpha, 255);
        // Checks the painted pixel as well as the model's number, so a bar that missed its repaint
        // would show.
        QCOMPARE(page->floatingBar()->grab().toImage().pixelColor(200, 10).alpha(), 255);
        page->list()->verticalScrollBar()->setValue(0);
        QCOMPARE(page->viewModel()->barAlpha, 0);
        // The bar floats over the header and stays the list's full width.
        QCOMPARE(page->floatingBar()->geometry().top(), page->list()->geometry().top());
        QCOMPARE(page->floatingBar()->width(), page->list()->width());
    }

    // A page shorter than twenty is the end. A total of 20 fills the first page exactly, so a
    // second request is needed and comes back empty; 19 ends at once, and 43 takes pages of 20, 20
    // and 3. An empty first page has its own text.
    void pagesOfTwentyEndAsTheServerSays_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("skips");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("state");
        QTest::newRow("twenty: a second request") << 20 << QList<int>{0, 20} << 20 << "到底了";
        QTest::newRow("nineteen: the end") << 19 << QList<int>{0} << 19 << "到底了";
        QTest::newRow("forty-three") << 43 << QList<int>{0, 20, 40} << 43 << "到底了";
        QTest::newRow("none") << 0 << QList<int>{0} << 0 << "暂无数据";
    }
    void pagesOfTwentyEndAsTheServerSays() {
        QFETCH(int, total);
        QFETCH(QList<int>, skips);
        QFETCH(int, rows);
        QFETCH(QString, state);
        TodayFixture f;
        f.serve(total);
        UpdateTodayPage *page = f.open();
        // No request is running before the first one starts either, so the log must also show that
        // one was made.
        QTRY_VERIFY(!page->pagingController()->isRequestRunning() && !f.skips().isEmpty());
        // The bound of ten rounds makes a list that does not end fail in the comparisons below
        // instead of looping on.
        for (int i = 0; i < 10 && page->pagingController()->nextKey(); ++i) {
            const int before = f.loaded(page);
            todayScrollToEnd(page->list());
            // A round is over when rows were added or the next key is gone. The second part is for
            // an empty last page, as with a total of 20, where the row count does not grow.
            QTRY_VERIFY(!page->pagingController()->isRequestRunning() &&
                        (f.loaded(page) > before || !page->pagingController()->nextKey()));
        }
        QTRY_COMPARE(f.skips(), skips);
        QCOMPARE(f.loaded(page), rows);
        QTRY_VERIFY(todayStateTexts(page->list()->shownStateView()).contains(state));
        for (const FakeRequest &request : f.server.requests())
            if (request.path == kTodayPath)
                QCOMPARE(request.queryParam("MaxResultCount"), std::string("20"));
    }

    void aFirstPageThatRaisesOffersARetry() {
        TodayFixture f;
        f.failPage(0);
        UpdateTodayPage *page = f.open();
        QTRY_COMPARE(page->list()->shownState(), std::optional(PagedListView::StateView::firstPageError));
        QWidget *error = page->list()->shownStateView();
        QVERIFY(todayStateTexts(error).contains(QStringLiteral("加载失败，请重试")));
        // The error view shows the friendly sentence and must not carry the prefix that would
        // introduce the raw error.
        QVERIFY(!todayStateTexts(error).join(QString()).contains(QStringLiteral("加载失败: ")));
        QPushButton *retry = PagedStateViews::retryButton(error);
        QVERIFY(retry);
        QCOMPARE(retry->text(), QStringLiteral("重试"));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(f.loaded(page), 20);
        // The bad answer is given once, so the retry asks for the same first page again and gets
        // it in full.
        QCOMPARE(f.skips(), (QList<int>{0, 0}));
    }

    void aSecondPageThatRaisesIsAskedAgainOnAClick() {
        TodayFixture f;
        f.serve(30);
        f.failPage(20);
        UpdateTodayPage *page = f.open();
        QTRY_COMPARE(f.loaded(page), 20);
        todayScrollToEnd(page->list());
        QTRY_COMPARE(page->list()->shownState(), std::optional(PagedListView::StateView::nextPageError));
        auto *retry = qobject_cast<QAbstractButton *>(page->list()->shownStateView());
        QVERIFY(retry);
        QCOMPARE(retry->text(), QStringLiteral("加载失败，点击重试"));
        // Staying at the end of the list must not repeat the failed page by itself; so far it was
        // asked for once.
        QCOMPARE(f.skips(), (QList<int>{0, 20}));
        todayScrollToEnd(page->list());
        QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
        QTRY_COMPARE(f.loaded(page), 30);
        // One more request than before, for the same skip: the click resumes at the failed page
        // and keeps the first twenty rows.
        QCOMPARE(f.skips(), (QList<int>{0, 20, 20}));
        QTRY_VERIFY(todayStateTexts(page->list()->shownStateView()).contains(QStringLiteral("到底了")));
    }

    void aTransportFailureEndsTheList_data() {
        QTest::addColumn<bool>("firstPage");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("state");
        QTest::newRow("first page") << true << 0 << "暂无数据";
        QTest::newRow("second page") << false << 20 << "到底了";
    }
    // Unlike an item that cannot be read, a failed request counts as an empty page and closes the
    // list. The first page leaves 0 rows and the empty text, the second keeps its 20 rows and
    // shows the end text.
    void aTransportFailureEndsTheList() {
        QFETCH(bool, firstPage);
        QFETCH(int, rows);
        QFETCH(QString, state);
        TodayFixture f;
        f.serve(30);
        FakeFault down;
        down.status = 500;
        down.body = R"({"error":{"message":"服务器开小差了"}})";
        if (firstPage)
            f.server.fault("GET", kTodayPath, down);
        UpdateTodayPage *page = f.open();
        if (!firstPage) {
            QTRY_COMPARE(f.loaded(page), 20);
            // Set after the first page has arrived, so that the fault meets the second request.
            f.server.fault("GET", kTodayPath, down);
            todayScrollToEnd(page->list());
        }
        QTRY_VERIFY(todayStateTexts(page->list()->shownStateView()).contains(state));
        QCOMPARE(f.loaded(page), rows);
        // Without a next key, further scrolling asks for nothing.
        QVERIFY(!page->pagingController()->nextKey());
        // The pipeline said what went wrong; the list shows no error row of its own.
        QTRY_VERIFY(!f.toasts->texts.isEmpty());
        QVERIFY(!todayStateTexts(page->list()->shownStateView()).contains(QStringLiteral("加载失败，点击重试")));
    }

    void playAllBeforeAnyAnswerPassesAnEmptyList() {
        TodayFixture f;
        // The first answer is held for 1200 ms, which leaves time to click while the list is still
        // empty.
        f.holdPage(0, 1200);
        UpdateTodayPage *page = f.open();
        QTRY_VERIFY(page->pagingController()->isRequestRunning());
        QTest::mouseClick(page->playAllButton(), Qt::LeftButton);
        QTRY_VERIFY(f.toasts->texts.contains(QStringLiteral("没有可播放的音频节目")));
        QVERIFY(f.engine->queue().isEmpty());
        QCOMPARE(f.screens->location(), QStringLiteral("/home/updateToday"));
        // The held answer must still land normally, so the early click did not disturb the load.
        QTRY_COMPARE(f.loaded(page), 20);
    }

    void playAllQueuesTheLoadedAudioFromTheFirst() {
        TodayFixture f;
        f.serve(5, {2, 1, 3, 0, 1});
        UpdateTodayPage *page = f.open();
        QTRY_COMPARE(f.loaded(page), 5);
        QTest::mouseClick(page->playAllButton(), Qt::LeftButton);
        // The kinds 2, 1, 3, 0, 1 leave indexes 1, 3 and 4: kind 0 counts as audio, while 2 and 3
        // are left out.
        QTRY_COMPARE(todayQueuedIds(f.engine), (QStringList{"v1-e1", "v1-e3", "v1-e4"}));
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/play/audio"));
    }

    void aVideoRowOpensTheVideoPageAndQueuesNothing() {
        TodayFixture f;
        f.serve(4, {1, 2, 1, 1});
        UpdateTodayPage *page = f.open();
        QTRY_COMPARE(f.loaded(page), 4);
        todayClickRow(page, 1);
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/play/video"));
        // The engine plays audio, so a row of kind 2 must leave its queue untouched.
        QVERIFY(f.engine->queue().isEmpty());
    }

    void theThirdAudioRowQueuesTheAudioFromIt() {
        TodayFixture f;
        // video, audio, article, audio, image, audio, untyped, other
        f.serve(8, {2, 1, 3, 1, 5, 1, 0, 4});
        UpdateTodayPage *page = f.open();
        QTRY_COMPARE(f.loaded(page), 8);
        todayClickRow(page, 5);
        // The queue holds all four playable rows in list order, including the two above the
        // clicked one. The click decides which of them plays, so going back from e5 leads to e3.
        QTRY_COMPARE(todayQueuedIds(f.engine), (QStringList{"v1-e1", "v1-e3", "v1-e5", "v1-e6"}));
        QTRY_COMPARE(todayPlayingId(f.engine), QStringLiteral("v1-e5"));
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/play/audio"));
    }

    // The keyboard walks the rows: Tab lands on the first row, Up and Down move row by row and never leave the
    // list, the focused row is in view with a ring around it, and Enter plays that row only.
    void theKeyboardWalksTheRowsAndEnterPlaysTheFocusedOne_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(420, 800);
    }
    void theKeyboardWalksTheRowsAndEnterPlaysTheFocusedOne() {
        QFETCH(QSize, size);
        TodayFixture f;
        f.serve(20);
        UpdateTodayPage *page = f.open(size);
        QTRY_COMPARE(f.loaded(page), 20);
        // Keyboard focus belongs to the active window, so without this the focus widget could be
        // null.
        f.screens->window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.screens->window));
        PagedListView *list = page->list();
        // Asked afresh each time, since the focus moves between keys; it is negative while the
        // focus is outside the rows.
        const auto focusedIndex = [list] { return list->builtIndexOf(QApplication::focusWidget()); };
        const auto press = [](Qt::Key key) {
            QVERIFY(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), key);
        };
        // The bar's buttons may come before the rows in the tab order, so Tab is pressed until a
        // row has the focus, at most 40 times.
        for (int tabs = 0; tabs < 40 && focusedIndex() < 0; ++tabs)
            press(Qt::Key_Tab);
        QCOMPARE(focusedIndex(), 0);
        // Up on the first row stays there.
        press(Qt::Key_Up);
        QCOMPARE(focusedIndex(), 0);
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        QCOMPARE(focusedIndex(), 2);
        const auto inView = [list, page](int index) {
            QWidget *row = list->builtRow(index);
            // The region starts below the floating bar, so a row hidden behind the bar does not
            // count as being in view.
            const QRect shown(0, page->findChild<QWidget *>(QStringLiteral("updateTodayBar"))->height(),
                              list->viewport()->width(), list->viewport()->height());
            return row && row->isVisible() && shown.contains(row->geometry());
        };
        QVERIFY(inView(2));
        // The ring: the theme's primary colour at the focused row's edge, and not at the others'.
        const QColor primary = lightPrimary();
        const auto edge = [list](int index) {
            QWidget *row = list->builtRow(index);
            // One pixel in from the left edge at half height, where the ring is drawn and the
            // row's content is not.
            return row->grab().toImage().pixelColor(1, row->height() / 2);
        };
        QCOMPARE(edge(2), primary);
        QVERIFY(edge(1) != primary);
        QVERIFY(edge(3) != primary);
        // Further down the list scrolls along, and the row keeps the focus out of the margin it is built in.
        for (int i = 0; i < 10; ++i)
            press(Qt::Key_Down);
        // Two steps down earlier and ten now make 12, beyond what fits in the window.
        QCOMPARE(focusedIndex(), 12);
        QVERIFY(list->verticalScrollBar()->value() > 0);
        QVERIFY(inView(12));
        for (int i = 0; i < 10; ++i)
            press(Qt::Key_Up);
        QCOMPARE(focusedIndex(), 2);
        QVERIFY(inView(2));
        press(Qt::Key_Return);
        QTRY_COMPARE(todayPlayingId(f.engine), QStringLiteral("v1-e2"));
        // Enter plays the focused row, but the queue still begins with the first audio row, just
        // as it does after a click.
        QCOMPARE(todayQueuedIds(f.engine).value(0), QStringLiteral("v1-e0"));
    }

    void thePlayingMarkFollowsTheEngineWithoutARequest() {
        TodayFixture f;
        f.serve(6);
        UpdateTodayPage *page = f.open();
        QTRY_COMPARE(f.loaded(page), 6);
        const qsizetype asked = f.skips().size();
        // Starts playback in the engine directly, so the mark can have come from the engine's
        // state and not from a click on the page.
        startDetached(f.engine->playMediaItemWithCurrentDuration(episodeItem(QStringLiteral("v1-e2"))));
        // The row is fetched again on each poll, because a rebuilt list may have replaced its
        // widget.
        QTRY_VERIFY(todayShownRow(page, 2)->data().isPlaying);
        QVERIFY(!todayShownRow(page, 4)->data().isPlaying);
        startDetached(f.engine->playMediaItemWithCurrentDuration(episodeItem(QStringLiteral("v1-e4"))));
        QTRY_VERIFY(todayShownRow(page, 4)->data().isPlaying);
        QVERIFY(!todayShownRow(page, 2)->data().isPlaying);
        // The mark must be drawn from the data already loaded, so the number of today requests
        // stays the same.
        QCOMPARE(f.skips().size(), asked);
        QCOMPARE(f.loaded(page), 6);
    }

    void theDateIsTakenOnceAndKeptPastMidnight() {
        TodayFixture f;
        const qint64 lateEvening = QDateTime(QDate(2024, 3, 5), QTime(23, 59)).toMSecsSinceEpoch();
        // Installed before open(), because the page takes its date while it is being built.
        AppClock::instance().setWallSourceForTests([lateEvening] { return lateEvening; });
        UpdateTodayPage *page = f.open();
        QCOMPARE(page->viewModel()->todayMonth, QStringLiteral("3"));
        QCOMPARE(page->viewModel()->todayDay, QStringLiteral("5"));
        QCOMPARE(page->monthLabel()->text(), QStringLiteral("3"));
        QCOMPARE(page->dayLabel()->text(), QStringLiteral("/5"));
        // Two minutes after 23:59 on the 5th is 00:01 on the 6th, so a date read again would show
        // 6.
        const qint64 nextDay = lateEvening + 2 * 60 * 1000;
        AppClock::instance().setWallSourceForTests([nextDay] { return nextDay; });
        QTRY_COMPARE(f.loaded(page), 20);
        // The load and the scroll both make the page update after the clock moved, which is when a
        // date read again would appear.
        page->list()->verticalScrollBar()->setValue(120);
        QCOMPARE(page->viewModel()->todayDay, QStringLiteral("5"));
        QCOMPARE(page->dayLabel()->text(), QStringLiteral("/5"));
    }

    void shareHandsTheSheetTheButtonsRectangle() {
        TodayFixture f;
        UpdateTodayPage *page = f.open();
        QToolButton *share = page->shareButton();
        QCOMPARE(share->accessibleName(), QStringLiteral("分享"));
        QCOMPARE(page->backButton()->accessibleName(), QStringLiteral("返回"));
        QTest::mouseClick(share, Qt::LeftButton);
        QTRY_COMPARE(int(f.sheet->requests.size()), 1);
        // The origin is in screen coordinates, so the button's corner is mapped from the button to
        // the screen before comparing.
        QCOMPARE(f.sheet->requests.first().origin,
                 std::optional(QRect(share->mapToGlobal(QPoint(0, 0)), share->size())));
        // The link comes from the routed answer, so the text shows that the share request was made
        // and its answer used.
        QVERIFY(f.sheet->requests.first().text.contains(QStringLiteral("https://s.example/today")));
    }

    void refreshDropsALatePage() {
        TodayFixture f;
        f.serve(45);
        UpdateTodayPage *page = f.open();
        QTRY_COMPARE(f.loaded(page), 20);
        // Set after the first page has loaded, so it holds the second page of the first version.
        f.holdPage(20, 1500);
        todayScrollToEnd(page->list());
        // The controller's keys are page numbers: key 1 is the second page, sent as SkipCount 20.
        QTRY_COMPARE(page->pagingController()->runningKey(), std::optional(1));
        f.screens->window.activateWindow();
        page->list()->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&f.screens->window));
        QTest::keyClick(page->list(), Qt::Key_F5);
        // The fresh first page comes while the old second one is still held.
        QTRY_VERIFY(f.loaded(page) == 20 && page->pagingController()->items().first().id == QStringLiteral("v2-e0"));
        // Longer than the 1500 ms hold, so the late page is answered within this wait. It was
        // numbered before it was held and carries v1 ids.
        QTest::qWait(2000);
        // A single v1 id would mean that the late page was added to the refreshed list.
        for (const AudioBean &episode : page->pagingController()->items())
            QVERIFY2(episode.id->startsWith(QStringLiteral("v2-")), qPrintable(*episode.id));
        // The first three requests are fixed by the steps above; a further page of the new list
        // may follow them, so the rest is not compared.
        QCOMPARE(f.skips().mid(0, 3), (QList<int>{0, 20, 0}));
    }

    void escAndBackLeaveThePage() {
        TodayFixture f;
        UpdateTodayPage *page = f.open();
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/"));
        // Opens the route a second time for the Escape key, after the back button has closed the
        // first page and made its pointer stale.
        f.pushed.emplace(f.screens->router->push(QStringLiteral("/home/updateToday")));
        QTRY_VERIFY(f.screens->page<UpdateTodayPage>());
        QTest::keyClick(f.screens->page<UpdateTodayPage>(), Qt::Key_Escape);
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/"));
    }
};

QY_TEST_MAIN(TestUpdateTodayPage)
#include "tst_update_today_page.moc"
