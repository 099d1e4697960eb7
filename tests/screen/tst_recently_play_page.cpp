// The recently played page on real widgets offscreen, opened through its route, against the fake backend's
// play history over loopback, with the real playback engine over the scriptable player.
#include "engine_fixture.h"
#include "fake_content_endpoints.h"
#include "route_screens.h"

#include "cw/pull_to_refresh.h"
#include "db/pref_keys.h"
#include "dialog/clean_tips_dialog.h"
#include "dialog/global_loader.h"
#include "screen/mine/recently_play_page.h"
#include "vm/mine/recently_play_view_model.h"
#include "widget/episode_item_widget.h"
#include "widget/paged_list_view.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {
// The page loads its list with GET on this path, and skips() filters the request log by it.
// Deletions go to the shorter path below: bare for clearing the history, with "/h3" appended for a
// signed-in user's entry and with "/device/h2" for a guest's.
const std::string kRecentListPath = "/api/podcast-management/play-history/flutter";
const std::string kRecentHistoryPath = "/api/podcast-management/play-history";

// The same episode shape fills the backend's episode list and the "episode" object inside a
// history entry. The type decides which player opens: type 1 rows lead to the audio page and type
// 2 rows to the video page.
qy::ordered_json recentEpisode(int n, int type) {
    return {{"id", "e" + std::to_string(n)},
            {"name", "第" + std::to_string(n) + "集"},
            {"fullUrl", "https://media.example.com/e" + std::to_string(n) + ".mp3"},
            {"url", "e" + std::to_string(n) + ".mp3"},
            {"duration", 3000},
            {"size", 1000},
            {"episodeType", type},
            {"podcastId", "p1"},
            {"podcast", {{"id", "p1"}, {"name", "晨光电台"}}}};
}

// Entry n of the history: "h<n>" about episode "e<n>".
qy::ordered_json recentEntry(int n, int type = 1, long long position = 60, bool finished = false) {
    // The position is in seconds: an entry left at 95 is expected to resume at 95000 ms. A
    // finished entry keeps its position and gets a completedCount of 1, so a test can tell whether
    // the flag or the position decides the start.
    return {{"id", "h" + std::to_string(n)},
            {"episodeId", "e" + std::to_string(n)},
            {"albumId", nullptr},
            {"currentDuration", position},
            {"totalDuration", 3000},
            {"finished", finished},
            {"completedCount", finished ? 1 : 0},
            {"album", nullptr},
            {"episode", recentEpisode(n, type)}};
}

// The signed-in user also has a device id, so a request of theirs without one shows that signing
// in, and not a missing id, kept it out.
enum class RecentCaller { user, guestWithDevice, guestWithoutDevice };

// Prepares the backend, the engine and the caller's identity in the constructor, and builds the
// screens later in open(). A test can therefore change the history first, or replace an endpoint
// before the page sends its first request.
struct RecentFixture : EngineFixture {
    // Empty until open(). The destructor resets it by hand, so the page is gone before the engine
    // is stopped and the base fixture is torn down.
    std::optional<RouteScreens> screens;
    // Keeps the task of the route push for the life of the fixture instead of dropping it when
    // open() returns.
    std::vector<QCoro::Task<QVariant>> pushes;

    // The history of entries 1..count, most recent first, for every caller.
    explicit RecentFixture(std::vector<qy::ordered_json> history, RecentCaller caller = RecentCaller::user) {
        FakeContentSeed seed;
        // Seeds e1 to e40 whatever the history holds, which covers the longest history used here,
        // 25 entries. These are type 1 even where a history entry carries its own type 2 episode.
        for (int n = 1; n <= 40; ++n)
            seed.episodes.push_back(recentEpisode(n, 1));
        seed.history = std::move(history);
        installFakeContentEndpoints(server, std::move(seed));
        AppUtils::instance().playerService = engine;
        // The identity has to be stored before open(), because the page's first request already
        // depends on it. Each write is awaited, and the token is also put into the request
        // headers.
        if (caller == RecentCaller::user) {
            awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("user-1")));
            awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-1")));
            AppNet::instance().addTokenToHead(QStringLiteral("tok-1"));
        }
        if (caller != RecentCaller::guestWithoutDevice)
            awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("dev-1")));
    }
    ~RecentFixture() {
        // The order matters: the screens go while the shared player service is still set, and only
        // then is that pointer cleared. The creation error is static and would otherwise leak into
        // the next test. stop() is not awaited, so the short wait keeps the event loop running for
        // it before the members are destroyed.
        screens.reset();
        AppUtils::instance().playerService = nullptr;
        AudioPlayerService::setCreationErrorForTests(QString());
        startDetached(engine->stop());
        QTest::qWait(100);
    }

    RecentlyPlayPage *open(QSize size = QSize(1280, 800)) {
        screens.emplace(size);
        // Clearing the log after the screens are built and before the push leaves only requests
        // made from the navigation on, so the expected skips can start at exactly 0.
        server.clearLog();
        pushes.push_back(screens->router->push(QStringLiteral("/mine/recently")));
        auto *page = screens->page<RecentlyPlayPage>();
        // The tests use the returned page without a null check, so a missing page ends the whole
        // run here.
        if (!page)
            qFatal("the route did not build the recently played page");
        return page;
    }

    // Lists the offsets in the order the server logged them: {0, 10} is a first page followed by
    // the next one, {0, 0} a first page followed by a reload. std::stoi throws if a list request
    // carries no SkipCount.
    QList<int> skips() const {
        QList<int> out;
        for (const FakeRequest &request : server.requests())
            if (request.method == "GET" && request.path == kRecentListPath)
                out << std::stoi(request.queryParam("SkipCount"));
        return out;
    }
    // Collects DELETE requests on all paths, so a request sent to the wrong endpoint still counts
    // and the path is checked separately.
    std::vector<FakeRequest> deletions() const {
        std::vector<FakeRequest> out;
        for (const FakeRequest &request : server.requests())
            if (request.method == "DELETE")
                out.push_back(request);
        return out;
    }
};

std::vector<qy::ordered_json> recentEntries(int count) {
    std::vector<qy::ordered_json> entries;
    for (int n = 1; n <= count; ++n)
        entries.push_back(recentEntry(n));
    return entries;
}

// Counts the entries held by the controller, including those whose row widgets are not built.
int recentLoaded(RecentlyPlayPage *page) {
    return page->controller()->itemCount();
}

// An entry without an id yields an empty string, which keeps the positions in line with the rows.
QStringList recentLoadedIds(RecentlyPlayPage *page) {
    QStringList ids;
    for (const PlayHistoryBean &entry : page->controller()->items())
        ids << entry.id.value_or(QString());
    return ids;
}

// Scrolls first because the list hands out a widget only for a row it has built, then processes
// events so that the scroll can take effect. The result is null if no such widget exists. Tests
// that wait for a change call this again on each attempt instead of holding on to an old pointer.
EpisodeItemWidget *recentRow(RecentlyPlayPage *page, int index) {
    page->list()->scrollToRow(index);
    QCoreApplication::processEvents();
    return qobject_cast<EpisodeItemWidget *>(page->list()->builtRow(index));
}

// Accepts null, so a test can poll while no state view is shown yet. findChildren() does not
// include the view itself, which is why a view that is a button has its own text added separately.
QStringList recentStateTexts(QWidget *view) {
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

// Gives the episode ids in queue order, so that order can be compared with the order of the rows.
QStringList recentQueued(const AudioPlayerService *engine) {
    QStringList ids;
    for (const MediaItem &item : engine->queue())
        ids << item.extras.value(QStringLiteral("playingEpisodeId")).toString();
    return ids;
}

QString recentPlaying(const AudioPlayerService *engine) {
    return engine->mediaItem() ? engine->mediaItem()->extras.value(QStringLiteral("playingEpisodeId")).toString()
                               : QString();
}

// Null unless the dialog is the top widget of the stack, so polling this works both for its
// opening and for its closing.
CleanTipsDialog *recentDialog(RouteScreens &screens) {
    return qobject_cast<CleanTipsDialog *>(screens.stack().topWidget());
}
} // namespace

// Each test builds its own fixture, opens the page and waits for the expected row count before
// acting, since the history arrives asynchronously. Expected changes are polled with QTRY macros.
// Where nothing should happen there is nothing to poll for, so those tests wait a fixed time and
// then check.
class TestRecentlyPlayPage : public QObject {
    Q_OBJECT
private slots:
    void theBarHasBackTitleAndTheCleanAction() {
        RecentFixture f(recentEntries(3));
        RecentlyPlayPage *page = f.open();
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("最近播放"));
        QCOMPARE(page->backButton()->accessibleName(), QStringLiteral("返回"));
        QCOMPARE(page->cleanButton()->text(), QStringLiteral("清空历史"));
        QCOMPARE(page->cleanButton()->accessibleName(), QStringLiteral("清空历史"));
        QTRY_COMPARE(recentLoaded(page), 3);
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/"));
    }

    // The rows hold the complete raw query, so an added, missing or reordered parameter fails the
    // comparison.
    void theQueryNamesTheDeviceOnlyForAGuest_data() {
        QTest::addColumn<int>("caller");
        QTest::addColumn<QString>("query");
        QTest::newRow("guest without a device id")
            << int(RecentCaller::guestWithoutDevice) << "MaxResultCount=10&SkipCount=0";
        QTest::newRow("guest with a device id")
            << int(RecentCaller::guestWithDevice) << "MaxResultCount=10&SkipCount=0&deviceId=dev-1";
        QTest::newRow("signed in, with a device id too") << int(RecentCaller::user) << "MaxResultCount=10&SkipCount=0";
    }
    void theQueryNamesTheDeviceOnlyForAGuest() {
        QFETCH(int, caller);
        QFETCH(QString, query);
        RecentFixture f(recentEntries(2), RecentCaller(caller));
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 2);
        QStringList queries;
        for (const FakeRequest &request : f.server.requests())
            if (request.path == kRecentListPath)
                queries << qs(request.rawQuery);
        // Comparing with a one-element list also proves that a single request was made: two
        // entries do not fill a page of ten.
        QCOMPARE(queries, QStringList{query});
    }

    // Nine entries stop after one request. Ten fill the first page exactly, so the end is known
    // only after a second, empty page at 10. Twenty-five arrive as 10, 10 and 5. An empty history
    // shows its own text instead of the end marker.
    void pagesOfTenEndAsTheServerSays_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("skips");
        QTest::addColumn<QString>("end");
        QTest::newRow("nine: the end") << 9 << QList<int>{0} << "到底了";
        QTest::newRow("ten: one more page") << 10 << QList<int>{0, 10} << "到底了";
        QTest::newRow("twenty-five") << 25 << QList<int>{0, 10, 20} << "到底了";
        QTest::newRow("none") << 0 << QList<int>{0} << "暂无播放历史";
    }
    void pagesOfTenEndAsTheServerSays() {
        QFETCH(int, count);
        QFETCH(QList<int>, skips);
        QFETCH(QString, end);
        RecentFixture f(recentEntries(count));
        // Tall enough for every row: the list asks until the end by itself.
        RecentlyPlayPage *page = f.open(QSize(1280, 3200));
        QTRY_COMPARE(f.skips(), skips);
        // The server logs a request before the page has stored the answer, so matching skips do
        // not yet mean that the last entries are loaded.
        QTRY_VERIFY(!page->controller()->isRequestRunning());
        QCOMPARE(recentLoaded(page), count);
        QTRY_VERIFY(recentStateTexts(page->list()->shownStateView()).contains(end));
        QVERIFY(page->firstDataDrawn());
    }

    void rowsAreHistoryRowsWithTheDeleteItem() {
        RecentFixture f(recentEntries(3));
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 3);
        for (int i = 0; i < 3; ++i) {
            EpisodeItemWidget *row = recentRow(page, i);
            const EpisodeItemData &data = row->data();
            QVERIFY(data.style == EpisodeItemStyle::history);
            QVERIFY(data.playHistory);
            QVERIFY(data.showMoreMenu && data.showPodcastIcon && data.showPodcastName && data.showDeleteOption);
            QCOMPARE(data.deleteLabel, std::optional<QString>(QStringLiteral("删除播放记录")));
            // With three rows, index 2 is the last one and the one without a divider.
            QCOMPARE(data.isLast, i == 2);
            QCOMPARE(data.showDivider, i != 2);
            QCOMPARE(row->menuButton()->entryLabels(), (QStringList{"分享", "删除播放记录"}));
        }
    }

    void thePlayingMarkFollowsTheEngine() {
        RecentFixture f(recentEntries(4));
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 4);
        // Remembers the number of list requests so far; the comparison at the end shows that
        // moving the mark reloads nothing.
        const qsizetype asked = f.skips().size();
        startDetached(f.engine->playMediaItemWithCurrentDuration(episodeItem(QStringLiteral("e2"))));
        // Row i shows episode e(i+1), so e2 is row 1 and e4 is row 3. The row is fetched anew on
        // each attempt because playback starts without being awaited.
        QTRY_VERIFY(recentRow(page, 1)->data().isPlaying);
        QVERIFY(!recentRow(page, 3)->data().isPlaying);
        startDetached(f.engine->playMediaItemWithCurrentDuration(episodeItem(QStringLiteral("e4"))));
        QTRY_VERIFY(recentRow(page, 3)->data().isPlaying);
        QVERIFY(!recentRow(page, 1)->data().isPlaying);
        QCOMPARE(f.skips().size(), asked);
    }

    void aRightClickOpensTheRowMenu() {
        RecentFixture f(recentEntries(2));
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 2);
        EpisodeItemWidget *row = recentRow(page, 0);
        const QPoint at = row->rect().center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        // sendEvent() returns only when the handler is done, so the menu must open without
        // blocking: one that ran its own event loop would hold the test here. The accepted flag
        // checked at the end shows that the event was handled.
        QCoreApplication::sendEvent(row, &click);
        QMenu *menu = row->menuButton()->menu();
        QTRY_VERIFY(menu->isVisible());
        menu->close();
        QVERIFY(click.isAccepted());
    }

    void deletingAnEntryWithoutIdFailsWithoutARequest() {
        std::vector<qy::ordered_json> history = recentEntries(3);
        // Entry 2 still loads and gets a row, but there is nothing to put into the deletion path.
        // The failure has to come from the client, so the toast appears while the log holds no
        // DELETE.
        history[1].erase("id");
        RecentFixture f(std::move(history));
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 3);
        recentRow(page, 1)->menuButton()->choose(EpisodeMenuAction::delete_);
        QTRY_COMPARE(f.toasts->texts, QStringList{"删除失败，请重试"});
        QVERIFY(f.deletions().empty());
        QCOMPARE(recentLoaded(page), 3);
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
    }

    void deletingAnEntryRemovesItsRowsAndKeepsThePageKeys() {
        RecentFixture f(recentEntries(15));
        // Short: the first page fills more than two views, so the second is asked only on scrolling.
        RecentlyPlayPage *page = f.open(QSize(420, 300));
        QTRY_COMPARE(recentLoaded(page), 10);
        QCOMPARE(f.skips(), QList<int>{0});
        // Holding the answer back for 400 ms keeps the loader on screen long enough to read its
        // message.
        FakeFault slow;
        slow.delayBeforeHeadersMs = 400;
        f.server.fault("DELETE", kRecentHistoryPath + "/:id", slow);
        recentRow(page, 2)->menuButton()->choose(EpisodeMenuAction::delete_);
        QTRY_VERIFY(GlobalLoader::instance().box());
        QCOMPARE(GlobalLoader::instance().box()->findChild<QLabel *>(QStringLiteral("globalLoaderMessage"))->text(),
                 QStringLiteral("正在删除播放记录..."));
        QTRY_COMPARE(f.toasts->texts, QStringList{"删除成功"});
        // Checked without polling: the loader must already be gone when the success toast appears.
        QVERIFY(!GlobalLoader::instance().isVisible());
        QCOMPARE(f.deletions().size(), std::size_t(1));
        QCOMPARE(f.deletions()[0].path, kRecentHistoryPath + "/h3");
        QCOMPARE(recentLoaded(page), 9);
        QVERIFY(!recentLoadedIds(page).contains(QStringLiteral("h3")));
        // The next page is still page 1 at SkipCount 10, so the server's entry that moved up is passed over.
        page->list()->verticalScrollBar()->setValue(page->list()->verticalScrollBar()->maximum());
        QTRY_COMPARE(f.skips(), (QList<int>{0, 10}));
        // After the deletion the server holds h1, h2 and h4 to h15. Skipping ten passes over h1,
        // h2 and h4 to h11, so h12 to h15 arrive and the 9 remaining rows become 13. h11 is in
        // neither page.
        QTRY_COMPARE(recentLoaded(page), 13);
        QVERIFY(!recentLoadedIds(page).contains(QStringLiteral("h11")));
        QVERIFY(recentLoadedIds(page).contains(QStringLiteral("h15")));
    }

    void theDeleteKeyOfAFocusedRowDeletesItsEntry() {
        RecentFixture f(recentEntries(3));
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 3);
        EpisodeItemWidget *row = recentRow(page, 0);
        // The key deletes directly: no dialog has to be confirmed before the success toast.
        QTest::keyClick(row, Qt::Key_Delete);
        QTRY_COMPARE(f.toasts->texts, QStringList{"删除成功"});
        QCOMPARE(recentLoadedIds(page), (QStringList{"h2", "h3"}));
    }

    void aGuestsDeletionNamesTheDevice() {
        RecentFixture f(recentEntries(3), RecentCaller::guestWithDevice);
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 3);
        recentRow(page, 1)->menuButton()->choose(EpisodeMenuAction::delete_);
        QTRY_COMPARE(f.toasts->texts, QStringList{"删除成功"});
        QCOMPARE(f.deletions().size(), std::size_t(1));
        // A guest's deletion uses a different path from a user's and names the device in a header,
        // not in the query.
        QCOMPARE(f.deletions()[0].path, kRecentHistoryPath + "/device/h2");
        QCOMPARE(f.deletions()[0].header("X-Device-Id"), std::string("dev-1"));
        QCOMPARE(recentLoadedIds(page), (QStringList{"h1", "h3"}));
    }

    void aRefusedDeletionKeepsTheRow() {
        RecentFixture f(recentEntries(3));
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 3);
        // Replaced after the list has loaded. A body of false counts as a refusal, and the row
        // stays because it is removed only after the server agrees.
        f.server.routeJson("DELETE", kRecentHistoryPath + "/:id", "false");
        recentRow(page, 1)->menuButton()->choose(EpisodeMenuAction::delete_);
        QTRY_COMPARE(f.toasts->texts, QStringList{"删除失败，请重试"});
        QCOMPARE(recentLoaded(page), 3);
    }

    void aDeletionAnsweredAfterClosingShowsNothing() {
        RecentFixture f(recentEntries(3));
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 3);
        FakeFault slow;
        slow.delayBeforeHeadersMs = 500;
        f.server.fault("DELETE", kRecentHistoryPath + "/:id", slow);
        recentRow(page, 0)->menuButton()->choose(EpisodeMenuAction::delete_);
        // The page is closed only once the request has reached the server, so the answer, delayed
        // by 500 ms, arrives after the page has been popped. The 900 ms wait outlasts that delay,
        // which gives a late toast, loader or logged error time to show up.
        QTRY_COMPARE(f.deletions().size(), std::size_t(1));
        f.screens->router->pop();
        QTest::qWait(900);
        QVERIFY(f.toasts->texts.isEmpty());
        QVERIFY(!GlobalLoader::instance().isVisible());
        QVERIFY(f.env.logLinesStartingWith(QStringLiteral("mainErr:")).isEmpty());
    }

    // An empty answer keeps the seeded endpoint, and "false" replaces it with a refusal. Unlike a
    // refused deletion of a single entry, a refused clearing shows no toast; the list is not asked
    // for again and keeps its 4 rows.
    void cleaningTheHistoryAsksFirst_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("deletions");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("cancelled") << false << QByteArray() << 0 << QStringList{} << false;
        QTest::newRow("confirmed") << true << QByteArray() << 1 << QStringList{"删除成功"} << true;
        QTest::newRow("confirmed, answered false") << true << QByteArray("false") << 1 << QStringList{} << false;
    }
    void cleaningTheHistoryAsksFirst() {
        QFETCH(bool, confirm);
        QFETCH(QByteArray, answer);
        QFETCH(int, deletions);
        QFETCH(QStringList, toasts);
        QFETCH(bool, reloads);
        RecentFixture f(recentEntries(4));
        if (!answer.isEmpty())
            f.server.routeJson("DELETE", kRecentHistoryPath, answer.toStdString());
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 4);
        QTest::mouseClick(page->cleanButton(), Qt::LeftButton);
        QTRY_VERIFY(recentDialog(*f.screens));
        CleanTipsDialog *dialog = recentDialog(*f.screens);
        QCOMPARE(dialog->question()->text(), QStringLiteral("是否要清空操作？"));
        QTest::mouseClick(confirm ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!recentDialog(*f.screens));
        // Gives a deletion that should not have been sent time to reach the log before the count
        // is compared.
        QTest::qWait(300);
        QCOMPARE(int(f.deletions().size()), deletions);
        if (deletions)
            QCOMPARE(f.deletions()[0].path, kRecentHistoryPath);
        QTRY_COMPARE(f.toasts->texts, toasts);
        // A successful clearing asks for the first page again, giving {0, 0}, and the reloaded
        // list is empty. In the other cases the first request remains the only one.
        QTRY_COMPARE(f.skips(), reloads ? (QList<int>{0, 0}) : QList<int>{0});
        QTRY_COMPARE(recentLoaded(page), reloads ? 0 : 4);
        if (reloads)
            QTRY_VERIFY(recentStateTexts(page->list()->shownStateView()).contains(QStringLiteral("暂无播放历史")));
    }

    void aVideoEntryOpensTheVideoPage() {
        RecentFixture f(std::vector<qy::ordered_json>{recentEntry(1), recentEntry(2, 2, 40)});
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 2);
        QTest::mouseClick(recentRow(page, 1), Qt::LeftButton, {}, QPoint(40, 20));
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/play/video"));
        QTest::qWait(200);
        // A video is not handed to the audio engine, so its queue stays empty. The depth of 3 is
        // the start screen, this page and the video page on top.
        QVERIFY(f.engine->queue().isEmpty());
        QCOMPARE(f.screens->stack().depth(), 3);
    }

    // Both rows store a position of 95 s, so only the finished flag can explain the start at 0.
    void anAudioEntryResumesWhereItWasLeft_data() {
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("startS");
        QTest::newRow("left at 95 s") << false << 95;
        QTest::newRow("finished: from the beginning") << true << 0;
    }
    void anAudioEntryResumesWhereItWasLeft() {
        QFETCH(bool, finished);
        QFETCH(int, startS);
        RecentFixture f(std::vector<qy::ordered_json>{recentEntry(1), recentEntry(2, 1, 95, finished), recentEntry(3)});
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 3);
        QTest::mouseClick(recentRow(page, 1), Qt::LeftButton, {}, QPoint(40, 20));
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/play/audio"));
        QTRY_VERIFY(f.player().playing());
        // Clicking one row queues the whole loaded list in row order and makes the clicked episode
        // the current one.
        QCOMPARE(recentQueued(f.engine), (QStringList{"e1", "e2", "e3"}));
        QCOMPARE(recentPlaying(f.engine), QStringLiteral("e2"));
        QCOMPARE(f.player().position(), std::chrono::milliseconds(startS * 1000));
        QVERIFY(f.toasts->texts.isEmpty());
    }

    void aFailedReplayIsToasted() {
        RecentFixture f(recentEntries(2));
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 2);
        // Set only after the page has loaded, so that it affects the replay alone. The audio page
        // still opens; the failure shows in the toast and in the empty queue.
        AudioPlayerService::setCreationErrorForTests(QStringLiteral("no audio output"));
        QTest::mouseClick(recentRow(page, 0), Qt::LeftButton, {}, QPoint(40, 20));
        QTRY_COMPARE(f.toasts->texts, QStringList{"播放失败，请重试"});
        QCOMPARE(f.screens->location(), QStringLiteral("/play/audio"));
        QVERIFY(f.engine->queue().isEmpty());
    }

    void anEntryWithoutEpisodeDoesNothing() {
        std::vector<qy::ordered_json> history = recentEntries(2);
        // The entry itself remains valid, so both rows load and only the clicked one lacks an
        // episode.
        history[0]["episode"] = nullptr;
        RecentFixture f(std::move(history));
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 2);
        EpisodeItemWidget *row = recentRow(page, 0);
        // Nothing to share or delete from a menu without an episode either.
        QVERIFY(!row->menuButton() || !row->shownButtons().contains(row->menuButton()));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 20));
        QTest::qWait(300);
        QCOMPARE(f.screens->location(), QStringLiteral("/mine/recently"));
        QVERIFY(f.engine->queue().isEmpty());
        QVERIFY(f.toasts->texts.isEmpty());
    }

    void pullingReloadsFromTheFirstPage() {
        RecentFixture f(recentEntries(3));
        RecentlyPlayPage *page = f.open();
        QTRY_COMPARE(recentLoaded(page), 3);
        // Calls the refresh directly instead of dragging. The row count is 3 before and after, so
        // the second request at offset 0 is the proof of the reload, and a count of 3 instead of 6
        // shows that the entries were replaced and not appended.
        page->pull()->refresh();
        QTRY_COMPARE(f.skips(), (QList<int>{0, 0}));
        QTRY_COMPARE(recentLoaded(page), 3);
    }
};

QY_TEST_MAIN(TestRecentlyPlayPage)
#include "tst_recently_play_page.moc"
