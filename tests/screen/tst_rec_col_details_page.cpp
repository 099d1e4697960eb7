// The album page over the fake backend and the real engine on the fake player: paging by scroll (one page request
// at a time, a raised page asked again), the display order, row taps, the favourite, attachments, the header's
// window classes and description, the top bar's alpha, and the continue-listening card with its window, its texts
// and its taps.
#include "engine_fixture.h"
#include "fake_content_endpoints.h"
#include "recording_player_service.h"
#include "recording_share_plugins.h"
#include "route_screens.h"

#include "cw/web_scroll_refresher.h"
#include "plugins/app_lifecycle/app_lifecycle_plugin.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "screen/program/program_details_parts.h"
#include "screen/program/rec_col_details_page.h"
#include "utils/app_clock.h"
#include "utils/event_bus.h"
#include "utils/guarded_context.h"
#include "utils/media_seconds.h"
#include "widget/circular_progress_indicator.h"
#include "widget/collect_star_button.h"
#include "widget/episode_item_widget.h"
#include "widget/page_title_bar.h"

#include <QAccessible>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>

#include "json/json.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {
using Json = qy::ordered_json;
// Serves the album's episodes in pages. The SkipCount of a request says how many episodes come
// before the page, so the requests can be told apart by it.
const std::string kAlbumPageEntriesPath = "/api/podcast-management/album-episode/flutter";
// This path and the toggle below are fixed to album "a1", the one that albumSeed makes.
const std::string kAlbumDetailsPath = "/api/podcast-management/album/flutter/a1";
const std::string kAlbumTogglePath = "/api/podcast-management/album/a1/fav-unfav";
const std::string kAlbumLatestPath = "/api/podcast-management/play-history/album/latest";

// Episode i has the id "e" plus i and lasts 600 s, which the percentages and time texts below are
// worked out from. The size must not be zero: one case sets it to zero to make an episode
// unplayable.
Json albumEpisode(int i, int kind) {
    return {{"id", "e" + std::to_string(i)},
            {"podcastId", "p1"},
            // The server names another album: the page's own id must win.
            {"albumId", "elsewhere"},
            {"name", "单集 " + std::to_string(i)},
            {"episodeType", kind},
            {"duration", 600},
            {"size", 4000},
            {"fullUrl", "http://127.0.0.1:1/e" + std::to_string(i) + ".wav"}};
}

// Podcast "p1" and its album "a1" of the given episodes (1 audio, 2 video; audio unless told).
FakeContentSeed albumSeed(int episodes, QList<int> kinds = {}) {
    // Kinds may be shorter than the number of episodes. For five episodes and {1, 2} the second is
    // a video and the other four are audio.
    FakeContentSeed seed;
    seed.podcasts.push_back({{"id", "p1"}, {"name", "播客一"}});
    Json entries = Json::array();
    for (int i = 0; i < episodes; ++i) {
        const Json episode = albumEpisode(i, i < kinds.size() ? kinds[i] : 1);
        // The same episode goes in twice, on its own and inside the album's entry. These are
        // copies, so a case that alters an episode has to alter both.
        seed.episodes.push_back(episode);
        // The entry has an id of its own, "ae0" beside the episode's "e0". The lists compared
        // below expect the episode's.
        entries.push_back({{"id", "ae" + std::to_string(i)}, {"albumId", "a1"}, {"episode", episode}});
    }
    seed.albums.push_back({{"id", "a1"},
                           {"podcastId", "p1"},
                           {"name", "合集一"},
                           {"description", "短介绍"},
                           {"playedCountStr", "1.2万"},
                           {"episodeCount", episodes},
                           {"podcast", {{"id", "p1"}, {"name", "播客一"}}},
                           {"albumEpisodes", entries}});
    return seed;
}

// A latest-history entry of album "a1" for the episode at index, at position seconds.
Json historyOf(const FakeContentSeed &seed, int index, qint64 position, qint64 total = 0,
               std::optional<std::string> playedAt = std::nullopt) {
    // The episode is copied from the seed, so the seed must already hold one at that index. A
    // total of 0 stands for none, and the page then goes by the episode's own duration.
    Json entry = {{"id", "h1"},
                  {"episodeId", seed.episodes[std::size_t(index)].at("id")},
                  {"albumId", "a1"},
                  {"currentDuration", position},
                  {"totalDuration", total},
                  {"finished", false},
                  {"episode", seed.episodes[std::size_t(index)]}};
    // Left out altogether when not given, so the card has no age to show.
    if (playedAt)
        entry["lastPlayedTime"] = *playedAt;
    return entry;
}

// An ISO time this far before the application clock's now.
std::string agoIso(std::chrono::seconds ago) {
    // A negative value gives a time in the future. The text keeps whole seconds only, so the age
    // can come out up to a second longer than asked: 59 s may read as 59.9 s, still under a
    // minute.
    return AppClock::instance().now().addSecs(-ago.count()).toUTC().toString(Qt::ISODate).toStdString();
}

// Adds to the engine fixture a fake content server, the plugins the page talks to and a slot for
// the view. A case seeds it, signs in if it needs to, and then opens the page, since the page asks
// for its data as it opens.
struct AlbumPageFixture : EngineFixture {
    std::shared_ptr<FakeContent> content;
    FakeContentSeed seed;
    RecordingPlayerService recording;
    RecordingUrlLauncher *launcher = nullptr;
    AppLifecyclePlugin *lifecycle = nullptr;
    // Stays empty until the page is opened, so that a case can still change the session and the
    // server's answers before the first request.
    std::optional<RouteScreens> view;

    // Playback starts go to the recording engine unless realStarts: then to the real engine on the fake player.
    explicit AlbumPageFixture(FakeContentSeed albumSeed, bool realStarts = false) : seed(albumSeed) {
        // The member seed was copied in the initialiser list, so the parameter can be moved from
        // here.
        content = installFakeContentEndpoints(server, std::move(albumSeed));
        // Both branches need one common type, hence the cast to the interface.
        AppUtils::instance().playerService = realStarts ? static_cast<PlaybackEngine *>(engine) : &recording;
        // The pointers are taken before the plugins move into the registry, which owns them
        // afterwards.
        auto urls = std::make_unique<RecordingUrlLauncher>();
        launcher = urls.get();
        registry.registerPlugin(QStringLiteral("RecordingUrlLauncher"), std::move(urls));
        auto states = std::make_unique<AppLifecyclePlugin>();
        lifecycle = states.get();
        registry.registerPlugin(QStringLiteral("AppLifecyclePlugin"), std::move(states));
    }
    // The view goes first, because its pages may still use the player service. The service pointer
    // is cleared after that, since the objects it can point to end with the fixture.
    ~AlbumPageFixture() {
        view.reset();
        AppUtils::instance().playerService = nullptr;
    }
    // Stores the token and the user id, then drops the network client, so that a client made
    // before the sign-in is not used again. Has to run before the page is opened.
    void signIn() {
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-u1")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("u1")));
        AppNet::resetForTests();
    }
    // Makes a new view of the given size and waits until the page exists, but not until its data
    // has come. Cases that look at the loading state use this one.
    RecColDetailsPage *open(const QString &location = QStringLiteral("/album/a1"), QSize size = {1280, 800},
                            QVariant arguments = {}) {
        view.emplace(size);
        // The push is not awaited; the page is polled for instead. A page that fails to open ends
        // the whole program, since what follows would work on a null pointer.
        startDetached(view->router->push(location, arguments));
        if (!QTest::qWaitFor([this] { return view->page<RecColDetailsPage>() != nullptr; }, 5000))
            qFatal("the album page did not open");
        return view->page<RecColDetailsPage>();
    }
    // Opens the page and waits for its record, its first page and its card's entry.
    RecColDetailsPage *openLoaded(QSize size = {1280, 800}) {
        RecColDetailsPage *page = open(QStringLiteral("/album/a1"), size);
        // The record, the list and the history arrive separately and in no fixed order, so the
        // wait covers all three. The short wait after it lets the page show what the model now
        // holds.
        if (!QTest::qWaitFor(
                [page] {
                    const RecColDetailsViewModel *vm = page->viewModel();
                    return vm->album && !vm->listLoading && !vm->isPageLoading() && !vm->historyLoading;
                },
                5000))
            qFatal("the album page did not load");
        QTest::qWait(50);
        return page;
    }
    // Lists the pages asked for in the order they reached the server, repeats included: {0, 30,
    // 30} is a second page asked for twice. A request without the parameter would throw here.
    QList<int> skips() const {
        QList<int> out;
        for (const FakeRequest &request : server.requests()) {
            if (request.method == "GET" && request.path == kAlbumPageEntriesPath)
                out << std::stoi(request.queryParam("SkipCount"));
        }
        return out;
    }
    // Counts what reached the album paths, among them the episodes and the toggle, and the latest
    // history, whose path begins differently. Each comparison adds 0 or 1.
    std::size_t contentRequests() const {
        std::size_t count = 0;
        for (const FakeRequest &request : server.requests())
            count += request.path.rfind("/api/podcast-management/album", 0) == 0 ||
                     request.path.rfind(kAlbumLatestPath, 0) == 0;
        return count;
    }
    std::size_t latestRequests() const { return server.count("GET", kAlbumLatestPath); }
    // An episode without an id gives an empty text, so the positions in the list still match the
    // rows.
    QStringList episodeIds(const RecColDetailsPage *page) const {
        QStringList ids;
        for (const AudioBean &episode : page->viewModel()->episodes)
            ids << episode.id.value_or(QString());
        return ids;
    }
    // Sends both changes, because a return to the foreground needs a time in the background before
    // it. Just the signals are sent; the state Qt itself holds is not touched.
    void resumeApp() {
        emit qApp->applicationStateChanged(Qt::ApplicationHidden);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
    }
};

// Moves back 30 px first: a scroll bar set to the value it already has reports nothing, so a list
// resting at its end would not notice. qMax keeps the step from going below zero in a short list.
void scrollAlbumToEnd(RecColDetailsPage *page) {
    QScrollBar *bar = page->list()->verticalScrollBar();
    bar->setValue(qMax(0, bar->maximum() - 30));
    bar->setValue(bar->maximum());
}

// Gives null for a row that the list has not built, such as one far outside the view.
EpisodeItemWidget *rowAt(RecColDetailsPage *page, int row) {
    return qobject_cast<EpisodeItemWidget *>(page->list()->builtRowWidget(row));
}

// Gives an empty text while the row is missing, so it can be polled.
QString firstRowTitle(RecColDetailsPage *page) {
    EpisodeItemWidget *row = rowAt(page, 0);
    return row ? row->values().title : QString();
}

// Reads the episode id from the extras, where the player keeps it, and not from the item's own id.
QStringList itemEpisodeIds(const QList<MediaItem> &items) {
    QStringList ids;
    for (const MediaItem &item : items)
        ids << item.extras.value(QStringLiteral("playingEpisodeId")).toString();
    return ids;
}

// The end is left out: from 0 to 3 gives e0, e1, e2.
QStringList expectedIds(int from, int to) {
    QStringList ids;
    for (int i = from; i < to; ++i)
        ids << QStringLiteral("e%1").arg(i);
    return ids;
}

// Asks the accessibility interface, so it checks what a screen reader is told and not what the
// widget holds.
bool albumAccessiblyChecked(QWidget *widget) {
    return QAccessible::queryAccessibleInterface(widget)->state().checked;
}
} // namespace

class TestRecColDetailsPage : public QObject {
    Q_OBJECT
private slots:
    // ---- paging ----

    void theListPagesAsItIsScrolled_data() {
        QTest::addColumn<int>("episodes");
        QTest::addColumn<QList<int>>("skips");
        // A full page does not tell that it is the last. With exactly 30 episodes the page has to
        // ask once more, at 30, and gets nothing.
        QTest::newRow("exactly a page") << 30 << QList<int>{0, 30};
        // Here the third page brings a single episode, number 60.
        QTest::newRow("two pages and one more") << 61 << QList<int>{0, 30, 60};
    }
    // Scrolls to the end once more than there are pages left, to show that after the last page
    // nothing more is asked.
    void theListPagesAsItIsScrolled() {
        QFETCH(int, episodes);
        QFETCH(QList<int>, skips);
        AlbumPageFixture f(albumSeed(episodes));
        RecColDetailsPage *page = f.openLoaded();
        QCOMPARE(f.skips(), QList<int>{0});
        QVERIFY(page->viewModel()->canMore);
        QCOMPARE(page->refresher()->indicatorText(), QString());
        // For {0, 30} the first round expects both requests and the second the same two again;
        // qMin keeps the expected list from growing past its end.
        for (int i = 1; i < skips.size() + 1; ++i) {
            scrollAlbumToEnd(page);
            QTRY_COMPARE_WITH_TIMEOUT(f.skips(), skips.mid(0, qMin(i + 1, int(skips.size()))), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isPageLoading(), 5000);
            // The rows just added must be laid out before the next scroll, or the old end would be
            // taken for the new one.
            QTest::qWait(50);
        }
        QCOMPARE(f.skips(), skips);
        QVERIFY(!page->viewModel()->canMore);
        QCOMPARE(f.episodeIds(page), expectedIds(0, episodes));
        // The server names another album for these episodes, so this shows that the page puts its
        // own id in.
        for (const AudioBean &episode : page->viewModel()->episodes)
            QCOMPARE(episode.albumId, std::optional<QString>(QStringLiteral("a1")));
        QTRY_COMPARE_WITH_TIMEOUT(page->refresher()->indicatorText(), QStringLiteral("到底了"), 5000);
        // The end row follows the rows and the 20 px spacer.
        QVERIFY(page->refresher()->isVisible());
        QCOMPARE(page->refresher()->y(), RecColListFooter::kSpacer);
    }

    // The loader's flag clears at any rebuild (here the bar's alpha) while page 2 is still out: the end reached
    // again asks nothing more, and page 2 is appended once, in order.
    void aHeldPageIsAskedForOnce() {
        AlbumPageFixture f(albumSeed(61));
        RecColDetailsPage *page = f.openLoaded();
        // Holds back one answer by 2 s. The five rounds below take about 300 ms, so they run while
        // that page is still out.
        f.server.fault("GET", kAlbumPageEntriesPath, FakeFault{.delayBeforeHeadersMs = 2000, .times = 1});
        scrollAlbumToEnd(page);
        QTRY_COMPARE_WITH_TIMEOUT(f.skips(), (QList<int>{0, 30}), 5000);
        QVERIFY(page->viewModel()->isPageLoading());
        for (int i = 0; i < 5; ++i) {
            // Takes turns between 60, where the bar is partly opaque, and 5, where it is clear, so
            // every round changes the alpha and makes the page rebuild.
            page->viewModel()->changeBarBackground(i % 2 ? 5 : 60);
            QTest::qWait(30);
            // The list's own flag no longer blocks a load here. What holds the second request back
            // is the model's flag.
            QVERIFY(!page->refresher()->isLoading());
            scrollAlbumToEnd(page);
            QTest::qWait(30);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isPageLoading(), 5000);
        QTest::qWait(100);
        // Two requests and 60 episodes in order: the page was neither asked for nor added a second
        // time. The index counts from 0, so 1 is the second page.
        QCOMPARE(f.skips(), (QList<int>{0, 30}));
        QCOMPARE(f.episodeIds(page), expectedIds(0, 60));
        QCOMPARE(page->viewModel()->pageIndex, 1);
    }

    // A load that fails must leave the model where it was, so that the same page can be asked for
    // again.
    void aPageThatRaisesIsAskedForAgain() {
        AlbumPageFixture f(albumSeed(61));
        RecColDetailsPage *page = f.openLoaded();
        // A wrongly typed key: the page's answer cannot be read and the load raises.
        f.server.fault("GET", kAlbumPageEntriesPath,
                       FakeFault{.status = 200, .body = R"({"items":[{"albumId":5}],"totalCount":61})", .times = 1});
        scrollAlbumToEnd(page);
        QTRY_COMPARE_WITH_TIMEOUT(f.skips(), (QList<int>{0, 30}), 5000);
        // The model's loading flag must clear on an error too, or no later scroll could start a
        // load.
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isPageLoading(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.env.logLinesStartingWith(QStringLiteral("mainErr:")).isEmpty(), 5000);
        // The index stays at 0 and more pages are still expected, so the next request again skips
        // 30 and not 60.
        QCOMPARE(page->viewModel()->pageIndex, 0);
        QVERIFY(page->viewModel()->canMore);
        QCOMPARE(page->viewModel()->episodes.size(), 30);
        // The flag clears after its safety time at the latest; the next end asks for the same page.
        QTRY_VERIFY_WITH_TIMEOUT(!page->refresher()->isLoading(), 12000);
        scrollAlbumToEnd(page);
        // The bad answer was set for one request only; this one reaches the normal server and
        // brings episodes 30 to 59.
        QTRY_COMPARE_WITH_TIMEOUT(f.skips(), (QList<int>{0, 30, 30}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(page->viewModel()->episodes.size(), 60, 5000);
        QCOMPARE(f.episodeIds(page), expectedIds(0, 60));
    }

    // Rows that do not fill a tall window have no end to scroll to: the next pages come by themselves.
    void aTallWindowFillsItselfPageByPage() {
        // 40 episodes make one full page and one of 10. The short second page shows that there is
        // no more, so no third request follows.
        AlbumPageFixture f(albumSeed(40));
        // Opened without waiting for the load, because the second page follows without a scroll.
        RecColDetailsPage *page = f.open(QStringLiteral("/album/a1"), {1280, 4000});
        QTRY_COMPARE_WITH_TIMEOUT(f.skips(), (QList<int>{0, 30}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(page->viewModel()->episodes.size(), 40, 5000);
        QTest::qWait(200);
        QCOMPARE(f.skips(), (QList<int>{0, 30}));
        QVERIFY(!page->viewModel()->canMore);
    }

    // Two kinds of missing id lead to two states: where no id is given the list stays at loading,
    // and where the id is unusable it shows as empty.
    void withoutAnAlbumIdNothingIsAsked_data() {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QString>("listState");
        QTest::newRow("no arguments") << QVariant() << "正在加载";
        QTest::newRow("a map without albumId") << QVariant(QVariantMap{{"other", "x"}}) << "正在加载";
        QTest::newRow("a null albumId") << QVariant(QVariantMap{{"albumId", QVariant()}}) << "正在加载";
        // An id that cannot stand in a request path: nothing is asked and the page is empty.
        QTest::newRow("an empty albumId") << QVariant(QVariantMap{{"albumId", ""}}) << "暂无内容";
        // In a path, ".." means one level up, so a request with this id would go to another
        // address.
        QTest::newRow("a dot segment") << QVariant(QVariantMap{{"albumId", ".."}}) << "暂无内容";
    }
    // Checks what every part of the page shows when it has no album to ask for.
    void withoutAnAlbumIdNothingIsAsked() {
        QFETCH(QVariant, arguments);
        QFETCH(QString, listState);
        AlbumPageFixture f(albumSeed(3));
        // Signed in, so that a missing identity cannot be the reason why no history is asked for.
        f.signIn();
        RecColDetailsPage *page = f.open(QStringLiteral("/collect/recDetails"), {1280, 800}, arguments);
        // Long enough for a request, had one been made, to reach the server on the same machine.
        QTest::qWait(400);
        QCOMPARE(f.contentRequests(), std::size_t(0));
        QCOMPARE(page->listState()->text(), listState);
        QCOMPARE(page->header()->nameLabel()->text(), QString());
        QCOMPARE(page->header()->episodeCount()->text(), QStringLiteral("共0节"));
        QVERIFY(!page->latestPlayCard()->isVisible());
        // The wrapper's empty text follows: the list has no rows.
        QCOMPARE(page->refresher()->indicatorText(), QStringLiteral("暂无数据"));
        // With an unusable id the star can still be tapped. It must answer with the failure toast
        // and send nothing.
        if (listState == QLatin1String("暂无内容")) {
            page->favoriteButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(f.toasts->texts.contains(QStringLiteral("操作失败，请重试")), 5000);
            QCOMPARE(f.contentRequests(), std::size_t(0));
        }
    }

    // ---- order ----

    void reversingRemapsRowsWithoutAsking() {
        // The order is a matter of display alone: the model keeps the server's order, and the rows
        // are matched to it backwards. The case checks the rows, the queues and that no page is
        // asked for.
        AlbumPageFixture f(albumSeed(61));
        RecColDetailsPage *page = f.openLoaded();
        scrollAlbumToEnd(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->viewModel()->episodes.size(), 60, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->isPageLoading(), 5000);
        // Back to the top, so that the row at index 0 is built and can be read and tapped.
        page->list()->verticalScrollBar()->setValue(0);
        QTest::qWait(50);
        const QList<int> asked = f.skips();
        QAbstractButton *order = page->playBar()->orderButton();
        QCOMPARE(order->accessibleName(), QStringLiteral("正序播放,已开启"));
        QVERIFY(!albumAccessiblyChecked(order));
        // The same widgets are expected after the change, which shows that rows are given new data
        // and not made again.
        const QList<QWidget *> before = page->list()->builtRowWidgets();
        order->click();
        QVERIFY(page->viewModel()->isFlashback);
        // The page renders a model's changes on the next turn of the loop, before it paints.
        QTRY_COMPARE(order->accessibleName(), QStringLiteral("倒序播放,已开启"));
        QVERIFY(albumAccessiblyChecked(order));
        // 60 of the 61 episodes are loaded, so the first row shows number 59, the last loaded one,
        // and not the last of the album.
        QCOMPARE(firstRowTitle(page), QStringLiteral("单集 59"));
        QCOMPARE(page->list()->builtRowWidgets(), before);
        QCOMPARE(f.episodeIds(page), expectedIds(0, 60));
        // The first shown row starts a queue in server order at its own episode.
        rowAt(page, 0)->tap();
        QTRY_COMPARE_WITH_TIMEOUT(f.recording.queues.size(), 1, 5000);
        const RecordingPlayerService::QueueCall &tapped = f.recording.queues.first();
        QCOMPARE(itemEpisodeIds(tapped.items), expectedIds(0, 60));
        // Display row 0 stands for position 59 in server order, and the queue must start there.
        QCOMPARE(tapped.startIndex, 59);
        // Play-all starts at the first episode in server order whatever the display order.
        page->playBar()->playAllButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.recording.queues.size(), 2, 5000);
        QCOMPARE(f.recording.queues.last().startIndex, 0);
        QCOMPARE(itemEpisodeIds(f.recording.queues.last().items).first(), QStringLiteral("e0"));
        order->click();
        QVERIFY(!page->viewModel()->isFlashback);
        QTRY_COMPARE(firstRowTitle(page), QStringLiteral("单集 0"));
        // A second change brings the old order back, again in the same widgets.
        QCOMPARE(page->list()->builtRowWidgets(), before);
        QTest::qWait(100);
        QCOMPARE(f.skips(), asked);
    }

    // With nothing to play, the button must not reach the player at all, not even with an empty
    // queue.
    void playAllWithNoEpisodesDoesNothing() {
        AlbumPageFixture f(albumSeed(0));
        RecColDetailsPage *page = f.openLoaded();
        QCOMPARE(page->listState()->text(), QStringLiteral("暂无内容"));
        page->playBar()->playAllButton()->click();
        QTest::qWait(100);
        QCOMPARE(f.recording.calls, QStringList{});
    }

    // ---- rows ----

    void rowTapsOpenPlayOrQueue_data() {
        // What a tap does depends on two things: the kind of episode, and whether an audio episode
        // is already in the player's queue.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("location");
        // A video stops the player and opens its own page; no queue is built.
        QTest::newRow("video") << 2 << false << QStringList{"stop"} << "/play/video";
        QTest::newRow("audio already queued") << 1 << true << QStringList{"playMediaItem"} << "/play/audio";
        QTest::newRow("audio not queued") << 1 << false << QStringList{"playNewQueue"} << "/play/audio";
    }
    // Compares the calls made on the player and the page that opens. The queue is looked at more
    // closely when a new one was started.
    void rowTapsOpenPlayOrQueue() {
        QFETCH(int, kind);
        QFETCH(bool, queued);
        QFETCH(QStringList, calls);
        QFETCH(QString, location);
        // Episode 2 is tapped; episode 1 is a video, so a new queue holds the four audio episodes.
        AlbumPageFixture f(albumSeed(5, {1, 2, kind, 1, 1}));
        RecColDetailsPage *page = f.openLoaded();
        if (queued) {
            // The queue is set on the engine itself, so this preparation does not appear among the
            // recorded calls.
            MediaItem item;
            item.id = QStringLiteral("e2");
            item.extras.insert(QStringLiteral("playingEpisodeId"), QStringLiteral("e2"));
            f.engine->setQueue({item});
        }
        QTRY_VERIFY_WITH_TIMEOUT(rowAt(page, 2), 5000);
        rowAt(page, 2)->tap();
        QTRY_COMPARE_WITH_TIMEOUT(f.recording.calls, calls, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(f.view->location(), location, 5000);
        if (calls.first() == QLatin1String("playNewQueue")) {
            const RecordingPlayerService::QueueCall &queue = f.recording.queues.first();
            // The video e1 is left out, so e2 moves from row 2 to position 1. Starting at the row
            // number would play e3.
            QCOMPARE(itemEpisodeIds(queue.items), (QStringList{"e0", "e2", "e3", "e4"}));
            QCOMPARE(queue.startIndex, 1);
            QCOMPARE(queue.items.at(1).extras.value(QStringLiteral("playingAlbumId")).toString(), QStringLiteral("a1"));
        }
    }

    // Checks what the list adds to each row, and that a change of the playing episode reaches rows
    // already built.
    void rowsCarryTheirDividerAndPlayingMark() {
        AlbumPageFixture f(albumSeed(3));
        RecColDetailsPage *page = f.openLoaded();
        QTRY_COMPARE_WITH_TIMEOUT(page->list()->builtRowWidgets().size(), 3, 5000);
        QList<RecColEpisodeRow *> rows;
        // The cast relies on the list building no other kind of row widget. The pointers are kept
        // for the checks after the engine's change.
        for (QWidget *row : page->list()->builtRowWidgets())
            rows << static_cast<RecColEpisodeRow *>(row);
        QCOMPARE(rows[0]->hasDivider(), true);
        QCOMPARE(rows[1]->hasDivider(), true);
        // The last row has no divider below it. The others have one drawn by the row, while the
        // one inside the episode item stays off.
        QCOMPARE(rows[2]->hasDivider(), false);
        QVERIFY(!rows[0]->data().showDivider);
        QCOMPARE(toString(rows[0]->data().style), toString(EpisodeItemStyle::list));
        QCOMPARE(rows[0]->data().padding, std::optional<QMargins>(QMargins(15, 8, 8, 8)));
        MediaItem item;
        item.id = QStringLiteral("e1");
        item.extras.insert(QStringLiteral("playingEpisodeId"), QStringLiteral("e1"));
        // Just the current item changes. The mark must show on row 1 of the same widgets and not
        // on row 0.
        f.engine->setMediaItem(item);
        QTRY_VERIFY_WITH_TIMEOUT(rows[1]->data().isPlaying, 5000);
        QVERIFY(!rows[0]->data().isPlaying);
        QCOMPARE(page->list()->builtRowWidgets().size(), 3);
    }

    // ---- favourite ----

    void theFavouriteTakesTheServersAnswer_data() {
        QTest::addColumn<QString>("session"); // "account", "token" (no stored user id) or "guest"
        QTest::addColumn<bool>("favouriteBefore");
        QTest::addColumn<QString>("answer"); // a body the server answers with; "" for its own toggle
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("collected");
        QTest::newRow("signed in, added") << "account" << false << ""
                                          << "收藏成功" << true;
        QTest::newRow("signed in, removed") << "account" << true << ""
                                            << "取消收藏成功" << false;
        // A reply that is not a boolean counts as a failure: the star keeps its earlier state,
        // here collected.
        QTest::newRow("not a boolean") << "account" << true << R"("yes")"
                                       << "操作失败，请重试" << true;
        // Without a stored user id the server still toggles for the token: the star follows it, with its toast.
        QTest::newRow("no stored id, added") << "token" << false << ""
                                             << "收藏成功" << true;
        QTest::newRow("no stored id, removed") << "token" << true << ""
                                               << "取消收藏成功" << false;
        // The server keeps no favourites for a guest: it refuses, and the star stays empty.
        QTest::newRow("guest") << "guest" << false << ""
                               << "操作失败，请重试" << false;
    }
    // Sets up the session before the page opens, waits for the star to show the starting state,
    // taps once and compares both the model and the star.
    void theFavouriteTakesTheServersAnswer() {
        QFETCH(QString, session);
        QFETCH(bool, favouriteBefore);
        QFETCH(QString, answer);
        QFETCH(QString, toast);
        QFETCH(bool, collected);
        FakeContentSeed seed = albumSeed(3);
        if (favouriteBefore)
            seed.favoriteAlbumIds = {"a1"};
        AlbumPageFixture f(std::move(seed));
        if (session == QLatin1String("account")) {
            f.signIn();
        } else if (session == QLatin1String("token")) {
            // Stores a token without a user id, so signIn() cannot be used here.
            awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-u1")));
            AppNet::resetForTests();
        }
        if (!answer.isEmpty())
            f.server.fault("POST", kAlbumTogglePath, FakeFault{.status = 200, .body = answer.toStdString()});
        RecColDetailsPage *page = f.openLoaded();
        CollectStarButton *star = page->favoriteButton();
        // Waits for the starting state first, because a tap before it has been loaded would test
        // another change.
        QTRY_COMPARE_WITH_TIMEOUT(star->isCollected(), favouriteBefore, 5000);
        QCOMPARE(star->accessibleName(),
                 favouriteBefore ? QStringLiteral("已收藏,点击取消") : QStringLiteral("未收藏,点击收藏"));
        QCOMPARE(albumAccessiblyChecked(star), favouriteBefore);
        star->click();
        QTRY_VERIFY_WITH_TIMEOUT(f.toasts->texts.contains(toast), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->collectBusy, 5000);
        // The model holds the result when its busy flag clears. The star is drawn on a later turn
        // of the loop, so it is polled for.
        QCOMPARE(page->viewModel()->isCollected, collected);
        QTRY_COMPARE(star->isCollected(), collected);
        QCOMPARE(albumAccessiblyChecked(star), collected);
        QCOMPARE(f.server.count("POST", kAlbumTogglePath), std::size_t(1));
    }

    // A favourite changed elsewhere (the favourites page opened over this one) shows on the star of the page
    // below; another album's change leaves it alone.
    void aFavouriteChangedElsewhereShowsOnTheStar_data() {
        // The first two rows name this page's album and must change the star. The last two name
        // another album with the opposite value, so a handler that ignored the id would fail.
        QTest::addColumn<bool>("favouriteBefore");
        QTest::addColumn<QString>("changedAlbum");
        QTest::addColumn<bool>("changedTo");
        QTest::addColumn<bool>("shown");
        QTest::newRow("unfavourited elsewhere") << true << "a1" << false << false;
        QTest::newRow("favourited elsewhere") << false << "a1" << true << true;
        QTest::newRow("another album unfavourited") << true << "a2" << false << true;
        QTest::newRow("another album favourited") << false << "a2" << true << false;
    }
    // Sends the event by itself, with no second page open, and checks that the star below takes it
    // over.
    void aFavouriteChangedElsewhereShowsOnTheStar() {
        QFETCH(bool, favouriteBefore);
        QFETCH(QString, changedAlbum);
        QFETCH(bool, changedTo);
        QFETCH(bool, shown);
        FakeContentSeed seed = albumSeed(3);
        if (favouriteBefore)
            seed.favoriteAlbumIds = {"a1"};
        AlbumPageFixture f(std::move(seed));
        f.signIn();
        RecColDetailsPage *page = f.openLoaded();
        CollectStarButton *star = page->favoriteButton();
        QTRY_COMPARE_WITH_TIMEOUT(star->isCollected(), favouriteBefore, 5000);
        // For another album's event the two checks that follow pass at once, so the star is looked
        // at again 100 ms later, when a change made by mistake would have shown.
        EventBus::instance().emit_(AlbumFavoriteChangedEvent{changedAlbum, changedTo});
        QTRY_COMPARE_WITH_TIMEOUT(page->viewModel()->isCollected, shown, 5000);
        QTRY_COMPARE(star->isCollected(), shown);
        QCOMPARE(albumAccessiblyChecked(star), shown);
        QTest::qWait(100);
        QCOMPARE(star->isCollected(), shown);
        // Nothing was asked of the server for it.
        QCOMPARE(f.server.count("POST", kAlbumTogglePath), std::size_t(0));
    }

    // The guard must sit in the model and not in the button alone, so the second try comes both as
    // a click and as a direct call.
    void aSecondTapWhileTheToggleRunsDoesNothing() {
        AlbumPageFixture f(albumSeed(3));
        f.signIn();
        RecColDetailsPage *page = f.openLoaded();
        // Keeps the first toggle running for 800 ms, so that both later tries fall into that time.
        f.server.fault("POST", kAlbumTogglePath, FakeFault{.delayBeforeHeadersMs = 800, .times = 1});
        CollectStarButton *star = page->favoriteButton();
        star->click();
        // The flag is set within the click itself, before the loop turns, so no gap is left for a
        // second tap.
        QVERIFY(page->viewModel()->collectBusy);
        QTRY_VERIFY(star->isBusy() && star->spinner()->isVisible());
        // While busy the button takes up 40 px with a spinner of 20 px inside; afterwards it goes
        // back to 48 px.
        QCOMPARE(star->size(), QSize(40, 40));
        QCOMPARE(star->spinner()->size(), QSize(20, 20));
        star->click();
        startDetached(page->viewModel()->collectionProgram());
        QTRY_VERIFY_WITH_TIMEOUT(!page->viewModel()->collectBusy, 5000);
        // One request and one toast for three tries.
        QCOMPARE(f.server.count("POST", kAlbumTogglePath), std::size_t(1));
        QCOMPARE(f.toasts->texts.count(QStringLiteral("收藏成功")), 1);
        QTRY_COMPARE(star->size(), QSize(48, 48));
    }

    // ---- share ----

    void shareWaitsForTheRecord() {
        // Without the record there is nothing to share, so the button must answer with a toast and
        // not send an incomplete text.
        AlbumPageFixture f(albumSeed(3));
        f.server.fault("GET", kAlbumDetailsPath, FakeFault{.delayBeforeHeadersMs = 1500, .times = 1});
        // Does not wait for the record, which is held back for 1.5 s, so the tap falls before its
        // arrival.
        RecColDetailsPage *page = f.open();
        QCOMPARE(page->shareButton()->accessibleName(), QStringLiteral("分享合集"));
        page->shareButton()->click();
        QCOMPARE(f.toasts->texts, QStringList{QStringLiteral("专辑信息加载中，请稍后重试")});
        // Lets the delayed answer come in, so that the request does not outlast the case.
        QTRY_VERIFY_WITH_TIMEOUT(page->viewModel()->album, 5000);
    }

    // Shares through a recording sheet and checks the text and the place the sheet is asked to
    // open from.
    void shareSendsTheAlbumFromTheButton() {
        AlbumPageFixture f(albumSeed(3));
        f.server.routeJson("POST", "/api/podcast-management/flutter-share-link",
                           Json{{"link", "https://s.example/a1"}}.dump());
        auto sheet = std::make_unique<RecordingShareSheet>();
        RecordingShareSheet *shares = sheet.get();
        f.registry.registerPlugin(QStringLiteral("RecordingShareSheet"), std::move(sheet));
        f.registry.registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        RecColDetailsPage *page = f.openLoaded();
        page->shareButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(shares->requests.size(), 1, 5000);
        QVERIFY(shares->requests.first().text.contains(QStringLiteral("合集一")));
        // The place is the button's rectangle in screen coordinates, not in those of the page.
        const QRect button(page->shareButton()->mapToGlobal(QPoint(0, 0)), page->shareButton()->size());
        QCOMPARE(shares->requests.first().origin, std::optional<QRect>(button));
    }

    // ---- attachments ----

    void attachmentIconsFollowTheExtension_data() {
        // The shapes are passed as numbers, so the enumeration need not be declared to the test
        // library.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("shape");
        using S = LineIcons::Shape;
        QTest::newRow("Report.PDF") << "Report.PDF" << int(S::pdfFile);
        // A name without a dot is taken as the extension itself.
        QTest::newRow("pdf") << "pdf" << int(S::pdfFile);
        // Only the part after the last dot counts. For "archive.tar.gz" that is "gz", which has no
        // icon of its own, while "tar" has the archive icon.
        QTest::newRow("archive.tar.gz") << "archive.tar.gz" << int(S::genericFile);
        QTest::newRow("notes.tar") << "notes.tar" << int(S::zipFile);
        QTest::newRow("docx") << "plan.docx" << int(S::textFile);
        QTest::newRow("xls") << "a.xls" << int(S::tableFile);
        QTest::newRow("pptx") << "a.pptx" << int(S::slidesFile);
        // Upper and lower case make no difference.
        QTest::newRow("webp") << "a.WEBP" << int(S::image);
        QTest::newRow("m4a") << "a.m4a" << int(S::audioFile);
        QTest::newRow("wmv") << "a.wmv" << int(S::videoFile);
        QTest::newRow("7z") << "a.7z" << int(S::zipFile);
        QTest::newRow("no name") << "" << int(S::genericFile);
    }
    void attachmentIconsFollowTheExtension() {
        QFETCH(QString, name);
        QFETCH(int, shape);
        QCOMPARE(int(RecColDetailsPage::_getAttachmentIcon(name)), shape);
    }

    // An empty menu with the button shown stands for a single attachment, which opens on the tap
    // without a choice.
    void theAttachmentButtonFollowsTheList_data() {
        QTest::addColumn<QString>("albumPart"); // JSON laid over the album record
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("menu");
        QTest::newRow("none") << R"({"attachments":[]})" << false << QStringList{};
        QTest::newRow("one") << R"({"attachments":[{"name":"讲义.pdf","url":"https://files.example/a.pdf"}]})" << true
                             << QStringList{};
        // The album's own file counts as an attachment even when the list is missing.
        QTest::newRow("only its own material")
            << R"({"fullUrl":"https://files.example/own.pdf"})" << true << QStringList{};
        // The middle entry has no name and shows the general word instead. It is also the only one
        // with an address, which the tap below relies on.
        QTest::newRow("several")
            << R"({"attachments":[{"name":"a.pdf","description":"说明"},{"url":"https://files.example/b"},{"name":"c.zip"}]})"
            << true << QStringList{"a.pdf", "附件", "c.zip"};
    }
    // Checks whether the button shows, what its menu lists and what a tap opens, one path for a
    // single attachment and one for several.
    void theAttachmentButtonFollowsTheList() {
        QFETCH(QString, albumPart);
        QFETCH(bool, shown);
        QFETCH(QStringList, menu);
        FakeContentSeed seed = albumSeed(3);
        // Replaces the named fields of the album record and keeps the rest. It has to happen
        // before the seed is handed to the fixture.
        seed.albums[0].update(Json::parse(albumPart.toStdString()));
        AlbumPageFixture f(std::move(seed));
        RecColDetailsPage *page = f.openLoaded();
        RecColAttachmentButton *button = page->attachmentButton();
        QCOMPARE(button->isVisible(), shown);
        QCOMPARE(button->menuNames(), menu);
        if (!shown)
            return;
        QCOMPARE(button->accessibleName(), QStringLiteral("相关资料"));
        QCOMPARE(button->toolTip(), QStringLiteral("相关资料"));
        // The attachment button, a gap, the star, a gap, the share button, in order from the left.
        QVERIFY(button->mapTo(page, QPoint()).x() + button->width() + 8 <=
                page->favoriteButton()->mapTo(page, QPoint()).x());
        button->click();
        // With one attachment the address goes straight to the launcher and the menu stays closed.
        if (menu.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(f.launcher->launched.size(), 1, 5000);
            QVERIFY(!button->menu()->isVisible());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(button->menu()->isVisible(), 5000);
        for (QAction *action : button->menu()->actions()) {
            // The entries are widgets of their own, not plain menu texts, so their height can be
            // checked.
            auto *line = qobject_cast<QWidgetAction *>(action)->defaultWidget();
            QCOMPARE(line->height(), RecColAttachmentButton::kMenuItemHeight);
        }
        // Triggers the second entry, the one with an address, and expects exactly that address to
        // be opened.
        button->menu()->actions().at(1)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(f.launcher->launched, QList<QUrl>{QUrl("https://files.example/b")}, 5000);
        QVERIFY(!button->menu()->isVisible());
    }

    // The opened column holds what reached the launcher, and the toast column what the user is
    // told. Both are empty where nothing is expected.
    void anAttachmentOpensOrSaysWhyNot_data() {
        QTest::addColumn<QString>("attachment");
        QTest::addColumn<bool>("launchable");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("toast");
        QTest::newRow("the resolver gives nothing: the url as it is")
            << R"({"url":"https://files.example/plan.pdf","baseUrlType":0})" << true << false
            << "https://files.example/plan.pdf"
            << "";
        // An external address alone is not used: the page treats the attachment as having no
        // address.
        QTest::newRow("only an external url") << R"({"externalUrl":"https://files.example/x"})" << true << false << ""
                                              << "链接地址为空";
        QTest::newRow("nothing to open") << R"({"name":"空"})" << true << false << ""
                                         << "链接地址为空";
        // The system is asked first whether it can open the address. If not, nothing is launched.
        QTest::newRow("the system cannot open it") << R"({"url":"https://files.example/p.pdf"})" << false << false << ""
                                                   << "无法打开链接";
        // Here the launch is tried and fails, so the address is recorded and the toast still
        // follows.
        QTest::newRow("opening fails") << R"({"url":"https://files.example/p.pdf"})" << true << true
                                       << "https://files.example/p.pdf"
                                       << "打开链接失败";
    }
    // Calls the page's method directly with an attachment read from JSON, so that no album has to
    // carry it.
    void anAttachmentOpensOrSaysWhyNot() {
        QFETCH(QString, attachment);
        QFETCH(bool, launchable);
        QFETCH(bool, throws);
        QFETCH(QString, opened);
        QFETCH(QString, toast);
        AlbumPageFixture f(albumSeed(1));
        f.launcher->launchable = launchable;
        if (throws)
            f.launcher->launchFailure = QStringLiteral("no handler");
        RecColDetailsPage *page = f.openLoaded();
        const AttachmentsBean bean = AttachmentsBean::fromJson(Json::parse(attachment.toStdString()));
        awaitTask(page->_openAttachment(bean));
        QCOMPARE(f.launcher->launched.isEmpty() ? QString() : f.launcher->launched.first().toString(), opened);
        if (!opened.isEmpty())
            QCOMPARE(f.launcher->modes.first(), LaunchMode::externalApplication);
        QCOMPARE(f.toasts->texts, toast.isEmpty() ? QStringList{} : QStringList{toast});
    }

    // ---- header ----

    void theWindowClassesFollowThePageSize_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("cover");
        QTest::addColumn<int>("titleSize");
        QTest::addColumn<int>("titleLines");
        QTest::addColumn<bool>("stats");
        QTest::addColumn<int>("playBar");
        QTest::addColumn<int>("orderBox");
        QTest::addColumn<int>("descriptionFont");
        QTest::addColumn<int>("topPadding");
        QTest::newRow("420x800") << QSize(420, 800) << 120 << 20 << 6 << true << 60 << 48 << 14 << 72;
        QTest::newRow("700x900") << QSize(700, 900) << 120 << 22 << 6 << true << 60 << 48 << 15 << 72;
        QTest::newRow("1280x800") << QSize(1280, 800) << 100 << 18 << 2 << true << 50 << 40 << 13 << 68;
        QTest::newRow("1280x560") << QSize(1280, 560) << 80 << 16 << 2 << false << 40 << 32 << 12 << 64;
    }
    // Checks the measures after a resize, so that values worked out only once when the page opens
    // would be found.
    void theWindowClassesFollowThePageSize() {
        QFETCH(QSize, size);
        QFETCH(int, cover);
        QFETCH(int, titleSize);
        QFETCH(int, titleLines);
        QFETCH(bool, stats);
        QFETCH(int, playBar);
        QFETCH(int, orderBox);
        QFETCH(int, descriptionFont);
        QFETCH(int, topPadding);
        AlbumPageFixture f(albumSeed(3));
        // Opened at another size first: the classes follow the page as it is resized.
        RecColDetailsPage *page = f.openLoaded(size.width() > 1000 ? QSize(420, 800) : QSize(1280, 560));
        // The page was opened at a size from another row, small for the wide rows and wide for the
        // small ones, so the resize really changes the class.
        page->resize(size);
        QTest::qWait(50);
        RecColDetailsHeader *header = page->header();
        QCOMPARE(header->cover()->size(), QSize(cover, cover));
        QCOMPARE(header->cover()->y(), topPadding);
        QCOMPARE(header->nameLabel()->font().pixelSize(), titleSize);
        QCOMPARE(header->nameLabel()->font().bold(), true);
        QCOMPARE(header->description()->textFont().pixelSize(), descriptionFont);
        QCOMPARE(header->statsRow()->isVisible(), stats);
        QCOMPARE(page->playBar()->height(), playBar);
        QCOMPARE(page->playBar()->orderButton()->size(), QSize(orderBox, orderBox));
        QCOMPARE(page->classes().titleLines, titleLines);
        // The logo goes by the shape of the page: 16 px when it is wider than tall, otherwise 20.
        // For 700 by 900 that is 20.
        QCOMPARE(header->podcastLogo()->width(), size.width() > size.height() ? 16 : 20);
        // The header spans the list: no phone-width column.
        QCOMPARE(header->width(), page->list()->viewport()->width());
    }

    // The limit lies at two lines: a text that just fits them has no toggle, and one more
    // character gives it one.
    void aDescriptionOverTwoLinesOpensAndCloses_data() {
        QTest::addColumn<int>("extra"); // characters past two full lines
        QTest::addColumn<bool>("toggle");
        QTest::newRow("exactly two lines") << 0 << false;
        QTest::newRow("one character more") << 1 << true;
    }
    // Works out a text of the exact length from the font in use, so the case does not depend on
    // the fonts of the machine.
    void aDescriptionOverTwoLinesOpensAndCloses() {
        QFETCH(int, extra);
        QFETCH(bool, toggle);
        AlbumPageFixture f(albumSeed(3));
        RecColDetailsPage *page = f.openLoaded({420, 800});
        RecColDescription *description = page->header()->description();
        // Characters of one width: a line holds as many as its width allows.
        const int perLine = int(description->width() / QFontMetricsF(description->textFont()).horizontalAdvance(u'字'));
        QVERIFY(perLine > 3);
        // The record is copied, altered and put back, and the change signal is sent by hand, as
        // the page redraws on that signal.
        AlbumBean album = *page->viewModel()->album;
        // If 25 characters fit on a line, this makes 50 for the first row, which is two lines, and
        // 51 for the second, which is three.
        album.description = QString(2 * perLine + extra, u'字');
        page->viewModel()->album = album;
        emit page->viewModel()->changed();
        QTRY_COMPARE(description->lineCount(description->width()), extra ? 3 : 2);
        QCOMPARE(description->needsToggle(), toggle);
        QCOMPARE(description->toggle()->isVisible(), toggle);
        // Closed, the description shows two lines in both rows, even where the text has three.
        QCOMPARE(description->shownLines().size(), 2);
        const int collapsed = page->header()->height();
        // Goes in by the description's own tap. Where the text fits, neither this nor a real mouse
        // click may open it.
        description->tap();
        QCOMPARE(page->descExpanded(), toggle);
        if (!toggle) {
            QTest::mouseClick(description, Qt::LeftButton);
            QVERIFY(!page->descExpanded());
            return;
        }
        QCOMPARE(description->toggle()->accessibleName(), QStringLiteral("收起"));
        QCOMPARE(description->shownLines().size(), 3);
        // The opening is animated: right after the tap the fade is still under way, and it must
        // reach 1 by itself.
        QVERIFY(description->fadeProgress() < 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(description->fadeProgress(), 1.0, 2000);
        // The header has to grow with the third line, or the text would be cut off.
        QTRY_VERIFY_WITH_TIMEOUT(page->header()->height() > collapsed, 2000);
        description->toggle()->click();
        QVERIFY(!page->descExpanded());
        QCOMPARE(description->toggle()->accessibleName(), QStringLiteral("展开"));
        QCOMPARE(description->shownLines().size(), 2);
    }

    // The header shows a spinner in place of the record, which is held back for 800 ms, and then
    // every text of the record at once.
    void theHeaderWaitsForTheRecord() {
        AlbumPageFixture f(albumSeed(3));
        f.server.fault("GET", kAlbumDetailsPath, FakeFault{.delayBeforeHeadersMs = 800, .times = 1});
        RecColDetailsPage *page = f.open();
        QVERIFY(page->header()->showsSpinner());
        QTRY_VERIFY_WITH_TIMEOUT(!page->header()->showsSpinner(), 5000);
        QCOMPARE(page->header()->nameLabel()->text(), QStringLiteral("合集一"));
        QCOMPARE(page->header()->playedCount()->text(), QStringLiteral("1.2万"));
        QCOMPARE(page->header()->episodeCount()->text(), QStringLiteral("共3节"));
        QCOMPARE(page->header()->podcastFullName(), QStringLiteral("播客一"));
        QTRY_VERIFY_WITH_TIMEOUT(page->firstDataShown(), 5000);
    }

    // Up to 10 px the bar stays clear, and from 100 px it is opaque. In between, the figures fit a
    // share of 255 rounded up: 11 px gives 28.05 and so 29, and 50 px gives 127.5 and so 128.
    void theBarTurnsOpaqueWithTheScroll_data() {
        QTest::addColumn<QList<double>>("offsets");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("notices");
        QTest::newRow("0") << QList<double>{0} << 0 << 0;
        QTest::newRow("10") << QList<double>{10} << 0 << 0;
        QTest::newRow("11") << QList<double>{11} << 29 << 1;
        QTest::newRow("100") << QList<double>{100} << 255 << 1;
        QTest::newRow("400") << QList<double>{400} << 255 << 1;
        // The three offsets all give 128, so listeners are told once and the page is not redrawn
        // for nothing.
        QTest::newRow("the same value twice") << QList<double>{50, 50.1, 50.15} << 128 << 1;
    }
    // Works on the model alone, without a page, since both the alpha and the number of notices
    // come from it.
    void theBarTurnsOpaqueWithTheScroll() {
        QFETCH(QList<double>, offsets);
        QFETCH(int, alpha);
        QFETCH(int, notices);
        RecColDetailsViewModel vm;
        QSignalSpy changed(&vm, &RecColDetailsViewModel::changed);
        for (double offset : offsets)
            vm.changeBarBackground(offset);
        QCOMPARE(vm.barAlpha, alpha);
        QCOMPARE(changed.size(), notices);
    }

    // Follows a real scroll from the list through the model to the bar's colour.
    void theBarsBackgroundFollowsTheList() {
        AlbumPageFixture f(albumSeed(30));
        RecColDetailsPage *page = f.openLoaded();
        QCOMPARE(page->appBar()->palette().color(QPalette::Window).alpha(), 0);
        QCOMPARE(page->appBar()->height(), 48);
        page->list()->verticalScrollBar()->setValue(150);
        // 150 px is past the 100 px at which the bar is full, and the model has the value at once.
        // The bar itself is coloured on a later turn, so it is polled for.
        QCOMPARE(page->viewModel()->barAlpha, 255);
        QTRY_COMPARE(page->appBar()->palette().color(QPalette::Window), QColor(Qt::white));
        // The bar's buttons keep clear of the list's scroll bar.
        QToolButton *share = page->shareButton();
        QVERIFY(share->mapTo(page, QPoint(share->width(), 0)).x() <=
                page->list()->verticalScrollBar()->mapTo(page, QPoint()).x());
    }

    // ---- the continue-listening card ----

    void theCardIsAskedForWithTheListenersIdentity_data() {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("asked"); // the deviceId sent; "" for no request
        QTest::newRow("signed in") << "u1"
                                   << "dev-1"
                                   << "u1";
        QTest::newRow("a guest device") << ""
                                        << "dev-1"
                                        << "dev-1";
        QTest::newRow("no identity") << ""
                                     << ""
                                     << "";
    }
    // Checks the request, the card and what is read out for it.
    void theCardIsAskedForWithTheListenersIdentity() {
        QFETCH(QString, userId);
        QFETCH(QString, deviceId);
        QFETCH(QString, asked);
        FakeContentSeed seed = albumSeed(3);
        // No total is given, so the 25% below come from the episode's own length: 150 of 600 s.
        seed.history.push_back(historyOf(seed, 1, 150, 0));
        AlbumPageFixture f(std::move(seed));
        if (!userId.isEmpty())
            f.signIn();
        // Stored before the page opens, because the request goes out while it loads.
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, deviceId));
        RecColDetailsPage *page = f.openLoaded();
        QTest::qWait(100);
        QCOMPARE(f.latestRequests(), std::size_t(asked.isEmpty() ? 0 : 1));
        QCOMPARE(page->latestPlayCard()->isVisible(), !asked.isEmpty());
        QVERIFY(!page->viewModel()->historyLoading);
        // Without an identity no time of fetching is noted, and the loading flag is not left
        // standing either.
        if (asked.isEmpty()) {
            QVERIFY(!page->viewModel()->historyFetchedAt);
            return;
        }
        // Looks at the query itself: the listener's identity is sent under the one name deviceId,
        // even when it is a user id.
        for (const FakeRequest &request : f.server.requests()) {
            if (request.path == kAlbumLatestPath) {
                QCOMPARE(QString::fromStdString(request.queryParam("deviceId")), asked);
                QCOMPARE(QString::fromStdString(request.queryParam("albumId")), QStringLiteral("a1"));
            }
        }
        QCOMPARE(page->latestPlayCard()->accessibleLabel(), QStringLiteral("继续播放,单集 1,已播放 25%"));
        QCOMPARE(QAccessible::queryAccessibleInterface(page->latestPlayCard())->text(QAccessible::Name),
                 QStringLiteral("继续播放,单集 1,已播放 25%"));
    }

    // 20 s and 31 s lie on the two sides of the time within which an answer still counts as fresh.
    // The third row closes the page before the delayed request is due.
    void aResumeAsksAgainOnlyAfterTheWindow_data() {
        QTest::addColumn<int>("afterSeconds");
        QTest::addColumn<bool>("closeAtOnce");
        QTest::addColumn<int>("requests");
        QTest::newRow("20 s after the answer") << 20 << false << 1;
        QTest::newRow("31 s after the answer") << 31 << false << 2;
        QTest::newRow("31 s, page closed within the delay") << 31 << true << 1;
    }
    // Moves the clock instead of waiting, sends the resume and counts the requests for the latest
    // history.
    void aResumeAsksAgainOnlyAfterTheWindow() {
        QFETCH(int, afterSeconds);
        QFETCH(bool, closeAtOnce);
        QFETCH(int, requests);
        FakeContentSeed seed = albumSeed(3);
        seed.history.push_back(historyOf(seed, 1, 150, 600));
        AlbumPageFixture f(std::move(seed));
        f.signIn();
        // The view is built by hand so that another page lies under the album page, to which the
        // last row can go back.
        f.view.emplace(QSize(1280, 800));
        startDetached(f.view->router->push(QStringLiteral("/mine/setting")));
        QTRY_COMPARE_WITH_TIMEOUT(f.view->location(), QStringLiteral("/mine/setting"), 5000);
        startDetached(f.view->router->push(QStringLiteral("/album/a1")));
        QTRY_VERIFY_WITH_TIMEOUT(f.view->page<RecColDetailsPage>(), 5000);
        RecColDetailsPage *page = f.view->page<RecColDetailsPage>();
        // The time counts from the answer and not from the opening, so the clock may move only
        // after the answer is noted.
        QTRY_VERIFY_WITH_TIMEOUT(page->viewModel()->historyFetchedAt, 5000);
        QCOMPARE(f.latestRequests(), std::size_t(1));
        AppClock::instance().jumpWallTime(std::chrono::seconds(afterSeconds));
        f.resumeApp();
        if (closeAtOnce)
            f.view->router->pop();
        // Not before half a second.
        QTest::qWait(250);
        // A quarter of a second after the resume nothing may have been asked yet.
        QCOMPARE(f.latestRequests(), std::size_t(1));
        if (requests > 1) {
            QTRY_COMPARE_WITH_TIMEOUT(f.latestRequests(), std::size_t(requests), 5000);
        } else {
            // Together with the 250 ms before, this goes well past the delay, so a request that
            // should not come would have been seen.
            QTest::qWait(1000);
            QCOMPARE(f.latestRequests(), std::size_t(requests));
        }
        // In the third row the page is closed by now, so its pointer must not be used.
        if (!closeAtOnce)
            QVERIFY(page->latestPlayCard()->isVisible());
    }

    // The bar and the hint depend on the position and not on the rounded percentage: none at the
    // start and none at the end for the bar, and the hint just at the start.
    void theCardsTexts_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("percentage");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<bool>("hint");
        // The episode lasts 600 s.
        QTest::newRow("no total, the episode's duration")
            << qint64(0) << qint64(150) << "02:30 / 10:00" << 25 << true << false;
        QTest::newRow("not begun") << qint64(600) << qint64(0) << "00:00 / 10:00" << 0 << false << true;
        QTest::newRow("at the end") << qint64(600) << qint64(600) << "10:00 / 10:00" << 100 << false << false;
        // The percentage stops at 100, while the time text still shows the saved 700 s as 11:40.
        QTest::newRow("past the end") << qint64(600) << qint64(700) << "11:40 / 10:00" << 100 << false << false;
        // 10 of 3725 s is under one percent and shows as 0, yet the bar is there, because the
        // episode has been begun.
        QTest::newRow("over an hour") << qint64(3725) << qint64(10) << "00:10 / 01:02:05" << 0 << true << false;
        // Served seconds outside what an episode can hold count as none.
        const qint64 beyond = MediaSeconds::kMax + 1;
        // Each value is tried in both places, which makes eight rows. As a position it counts as
        // 0, and as a total it gives way to the episode's 600 s.
        for (const auto &[name, seconds] : {std::pair{"INT64_MAX", std::numeric_limits<qint64>::max()},
                                            std::pair{"INT64_MIN", std::numeric_limits<qint64>::min()},
                                            std::pair{"-1", qint64(-1)}, std::pair{"past the bound", beyond}}) {
            QTest::addRow("position %s", name) << qint64(600) << seconds << "00:00 / 10:00" << 0 << false << true;
            QTest::addRow("total %s", name) << seconds << qint64(150) << "02:30 / 10:00" << 25 << true << false;
        }
    }
    // Puts the saved values into the history and reads the card's finished state, not its pixels.
    void theCardsTexts() {
        QFETCH(qint64, total);
        QFETCH(qint64, position);
        QFETCH(QString, time);
        QFETCH(int, percentage);
        QFETCH(bool, bar);
        QFETCH(bool, hint);
        FakeContentSeed seed = albumSeed(3);
        seed.history.push_back(historyOf(seed, 2, position, total));
        AlbumPageFixture f(std::move(seed));
        f.signIn();
        RecColDetailsPage *page = f.openLoaded();
        RecColLatestPlayCard *card = page->latestPlayCard();
        QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 5000);
        QCOMPARE(card->state().timeText, time);
        QCOMPARE(card->state().percentage, percentage);
        QCOMPARE(card->showsBar(), bar);
        QCOMPARE(card->showsHint(), hint);
        // This history entry has no time of playing, so the card shows no age.
        QCOMPARE(card->state().playedText, QString());
        QCOMPARE(card->accessibleLabel(),
                 QStringLiteral("继续播放,单集 2,已播放 ") + QString::number(percentage) + QStringLiteral("%"));
        QVERIFY(card->height() > 0);
    }

    // The hour appears only when there is one: 3599 s is 59:59, while 3725 s is one hour, two
    // minutes and five seconds.
    void durationsAndAgesAsTheCardWritesThem_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("duration");
        QTest::newRow("0") << qint64(0) << "00:00";
        QTest::newRow("150") << qint64(150) << "02:30";
        QTest::newRow("3599") << qint64(3599) << "59:59";
        QTest::newRow("3725") << qint64(3725) << "01:02:05";
    }
    void durationsAndAgesAsTheCardWritesThem() {
        QFETCH(qint64, seconds);
        QFETCH(QString, duration);
        QCOMPARE(RecColDetailsPage::_formatDuration(seconds), duration);
    }

    // The steps go by whole units, with the rest dropped: 8 days make one week, 15 days two, 45
    // days one month and 100 days three.
    void agesFromTheApplicationClock_data() {
        QTest::addColumn<QString>("played"); // seconds ago, or a text as it came
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("shown");
        QTest::newRow("59 s") << "59"
                              << "刚刚"
                              << "刚刚播放";
        // A time ahead of the clock, as from a device whose clock runs fast, reads as just now and
        // not as a negative age.
        QTest::newRow("in the future") << "-300"
                                       << "刚刚"
                                       << "刚刚播放";
        QTest::newRow("90 s") << "90"
                              << "1分钟前"
                              << "1分钟前播放";
        QTest::newRow("1 h") << "3600"
                             << "1小时前"
                             << "1小时前播放";
        QTest::newRow("5 h") << "18000"
                             << "5小时前"
                             << "5小时前播放";
        QTest::newRow("1 day") << "86400"
                               << "昨天"
                               << "昨天播放";
        QTest::newRow("2 days") << "172800"
                                << "前天"
                                << "前天播放";
        QTest::newRow("3 days") << "259200"
                                << "3天前"
                                << "3天前播放";
        QTest::newRow("8 days") << "691200"
                                << "1周前"
                                << "1周前播放";
        QTest::newRow("15 days") << "1296000"
                                 << "2周前"
                                 << "2周前播放";
        QTest::newRow("45 days") << "3888000"
                                 << "1个月前"
                                 << "1个月前播放";
        QTest::newRow("100 days") << "8640000"
                                  << "3个月前"
                                  << "3个月前播放";
        QTest::newRow("400 days") << "34560000"
                                  << "很久以前"
                                  << "很久以前播放";
        // A text that is no time gives no age, and the card then leaves its words out as well.
        QTest::newRow("unparsable") << "text:昨天下午"
                                    << ""
                                    << "";
        QTest::newRow("empty") << "text:"
                               << ""
                               << "";
    }
    // Checks the age twice: from the formatting function on its own, and then as the card shows it
    // after the text has come through the server.
    void agesFromTheApplicationClock() {
        QFETCH(QString, played);
        QFETCH(QString, age);
        QFETCH(QString, shown);
        // The wall clock stands still once the fixture is up, so that a slow start cannot age "59 s" into a
        // minute (the fixture's test environment resets the clock when it starts and when it ends).
        const qint64 frozenMs = AppClock::instance().nowMs();
        // A value beginning with "text:" is passed on without these five characters; the others
        // are numbers of seconds turned into a time.
        const std::string text = played.startsWith(QLatin1String("text:"))
                                     ? played.mid(5).toStdString()
                                     : agoIso(std::chrono::seconds(played.toLongLong()));
        QCOMPARE(RecColDetailsPage::_formatPlayedTime(QString::fromStdString(text)), age);
        FakeContentSeed seed = albumSeed(3);
        seed.history.push_back(historyOf(seed, 1, 150, 600, text));
        AlbumPageFixture f(std::move(seed));
        // Has to come after the fixture, whose start would undo it, and before the page opens and
        // works out the age.
        AppClock::instance().setWallSourceForTests([frozenMs] { return frozenMs; });
        f.signIn();
        RecColDetailsPage *page = f.openLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(page->latestPlayCard()->isVisible(), 5000);
        QCOMPARE(page->latestPlayCard()->state().playedText, shown);
    }

    // The continued episode is current: it plays on, moved only when more than 5 s from the saved position.
    void resumingTheCurrentEpisode_data() {
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("seeks");
        QTest::newRow("playing, 3 s away") << 100 << false << false;
        QTest::newRow("playing, 13 s away") << 90 << false << true;
        QTest::newRow("paused, 3 s away") << 100 << true << false;
    }
    // Runs on the real engine, as the case is about what reaches the player: the plays, the seeks
    // and the loads.
    void resumingTheCurrentEpisode() {
        QFETCH(int, at);
        QFETCH(bool, paused);
        QFETCH(bool, seeks);
        FakeContentSeed seed = albumSeed(3);
        seed.history.push_back(historyOf(seed, 1, 103, 600));
        AlbumPageFixture f(seed, /*realStarts=*/true);
        f.signIn();
        RecColDetailsPage *page = f.openLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(page->latestPlayCard()->isVisible(), 5000);
        // Starts the episode by itself, in a queue of one, so that the card meets an engine that
        // already has it as the current one.
        const MediaItem item = AppUtils::convertAudioBeanToMediaItemBean(page->viewModel()->episodes[1]);
        // Playing completes only when playback stops: it is not waited for.
        startDetached(f.engine->playNewQueue({item}, 0));
        QTRY_COMPARE_WITH_TIMEOUT(AppUtils::playingEpisodeIdOf(f.engine->mediaItem()),
                                  std::optional<QString>(QStringLiteral("e1")), 5000);
        // Its source loaded, as after the settle time the engine waits before a load.
        QTRY_VERIFY_WITH_TIMEOUT(!f.player().sequence().isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(f.engine->isPlaying(), 5000);
        if (paused) {
            startDetached(f.engine->pause());
            QTRY_VERIFY_WITH_TIMEOUT(!f.engine->isPlaying(), 5000);
        }
        // Places the fake player at the position of the row without any time passing.
        f.player().advanceTo(std::chrono::seconds(at));
        // The start above has already used the player, so the counts are kept here and the tap is
        // judged by what comes on top.
        const int seeksBefore = int(f.player().seeks.size());
        const int playsBefore = f.player().playCalls;
        const qsizetype loadsBefore = f.player().loads.size();
        page->latestPlayCard()->tap();
        QTRY_COMPARE_WITH_TIMEOUT(f.view->location(), QStringLiteral("/play/audio"), 5000);
        QTest::qWait(200);
        // Playing on: play is asked only of a paused engine.
        QCOMPARE(f.player().playCalls > playsBefore, paused);
        QVERIFY(f.engine->isPlaying());
        // The queue stays: nothing is loaded anew.
        QCOMPARE(f.player().loads.size(), loadsBefore);
        const QList<std::chrono::milliseconds> seeksNow = f.player().seeks.mid(seeksBefore);
        // The seek goes to the saved 103 s exactly, and there is no other.
        QCOMPARE(seeksNow.contains(std::chrono::milliseconds(103000)), seeks);
        QCOMPARE(seeksNow.size(), seeks ? 1 : 0);
    }

    // Otherwise a new queue starts at the episode, in server order, and the saved position follows 800 ms later
    // only while that episode is still the current one.
    void continuingStartsAQueue_data() {
        QTest::addColumn<bool>("flashback");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<int>("start");
        QTest::newRow("loaded, shown last-first") << true << true << expectedIds(0, 10) << 3;
        QTest::newRow("loaded") << false << true << expectedIds(0, 10) << 3;
        QTest::newRow("not among the loaded ones") << false << false << QStringList{"e3"} << 0;
    }
    // Uses the recording player, so the queue can be compared without anything being played.
    void continuingStartsAQueue() {
        QFETCH(bool, flashback);
        QFETCH(bool, loaded);
        QFETCH(QStringList, queue);
        QFETCH(int, start);
        FakeContentSeed seed = albumSeed(10);
        // A saved position of 0 keeps the later seek out of this case.
        seed.history.push_back(historyOf(seed, 3, 0, 600));
        // Removes the episode from the album's entries only. The history still carries its own
        // copy, which is what the card has to play from.
        if (!loaded) {
            // The entry's episode is not on the album's first page.
            seed.albums[0]["albumEpisodes"].erase(3);
        }
        AlbumPageFixture f(std::move(seed));
        f.signIn();
        RecColDetailsPage *page = f.openLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(page->latestPlayCard()->isVisible(), 5000);
        if (flashback)
            page->playBar()->orderButton()->click();
        page->latestPlayCard()->tap();
        QTRY_COMPARE_WITH_TIMEOUT(f.recording.queues.size(), 1, 5000);
        QCOMPARE(itemEpisodeIds(f.recording.queues.first().items), queue);
        QCOMPARE(f.recording.queues.first().startIndex, start);
    }

    // A saved position outside what an episode can hold is none: the episode starts from its beginning.
    void anImplausibleSavedPositionContinuesWithoutASeek_data() {
        QTest::addColumn<qint64>("saved");
        QTest::addColumn<bool>("seeks");
        QTest::newRow("INT64_MAX") << std::numeric_limits<qint64>::max() << false;
        QTest::newRow("INT64_MIN") << std::numeric_limits<qint64>::min() << false;
        QTest::newRow("-1") << qint64(-1) << false;
        QTest::newRow("past the bound") << qint64(MediaSeconds::kMax + 1) << false;
        QTest::newRow("120 s") << qint64(120) << true;
    }
    // Continues an episode that is not the current one and watches the seeks on the fake player.
    void anImplausibleSavedPositionContinuesWithoutASeek() {
        QFETCH(qint64, saved);
        QFETCH(bool, seeks);
        FakeContentSeed seed = albumSeed(6);
        seed.history.push_back(historyOf(seed, 3, saved, 600));
        AlbumPageFixture f(seed, /*realStarts=*/true);
        f.signIn();
        RecColDetailsPage *page = f.openLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(page->latestPlayCard()->isVisible(), 5000);
        page->latestPlayCard()->tap();
        // The episode must start in every row; a bad position costs the seek and not the playback.
        QTRY_COMPARE_WITH_TIMEOUT(AppUtils::playingEpisodeIdOf(f.engine->mediaItem()),
                                  std::optional<QString>(QStringLiteral("e3")), 5000);
        if (seeks) {
            QTRY_VERIFY_WITH_TIMEOUT(f.player().seeks.contains(std::chrono::milliseconds(120000)), 5000);
        } else {
            // Past the 800 ms after which a saved position would be sought.
            QTest::qWait(2000);
            // No seek of any kind is allowed, which also rules out one to a bounded or negative
            // position.
            QCOMPARE(f.player().seeks, QList<std::chrono::milliseconds>{});
        }
    }

    // The seek is meant for the episode and not for the page: closing the page must not stop it,
    // but another current episode must.
    void theDelayedSeekMovesOnlyTheContinuedEpisode_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("seeks");
        QTest::newRow("it is current") << "" << true;
        QTest::newRow("another episode started") << "other" << false;
        QTest::newRow("page closed") << "close" << true;
        // The start leaves it out ("当前资源不可播放") and the queue begins elsewhere.
        QTest::newRow("it cannot play") << "unplayable" << false;
    }
    // Changes what is current between the start and the delayed seek, and then looks for a seek to
    // 120 s.
    void theDelayedSeekMovesOnlyTheContinuedEpisode() {
        QFETCH(QString, meanwhile);
        QFETCH(bool, seeks);
        FakeContentSeed seed = albumSeed(6);
        if (meanwhile == QLatin1String("unplayable")) {
            // A size of 0 makes the episode unplayable. Both copies are changed, so that the
            // episode list and the album's entry agree.
            seed.episodes[3]["size"] = 0;
            seed.albums[0]["albumEpisodes"][3]["episode"]["size"] = 0;
        }
        seed.history.push_back(historyOf(seed, 3, 120, 600));
        AlbumPageFixture f(seed, /*realStarts=*/true);
        f.signIn();
        RecColDetailsPage *page = f.openLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(page->latestPlayCard()->isVisible(), 5000);
        // Copied before the tap, so the fifth episode after the first is at hand whatever the page
        // does next.
        const QList<AudioBean> episodes = page->viewModel()->episodes;
        // Time runs at a quarter: the 800 ms before the seek leave room to start another episode on a busy machine.
        AppClock::instance().setSpeedFactor(0.25);
        page->latestPlayCard()->tap();
        // When the chosen episode cannot play, the queue begins at its first episode, e0, and the
        // saved position must not be applied there.
        QTRY_COMPARE_WITH_TIMEOUT(AppUtils::playingEpisodeIdOf(f.engine->mediaItem()),
                                  std::optional<QString>(meanwhile == QLatin1String("unplayable") ? "e0" : "e3"), 5000);
        if (meanwhile == QLatin1String("other")) {
            startDetached(f.engine->playNewQueue({AppUtils::convertAudioBeanToMediaItemBean(episodes[5])}, 0));
            // At a quarter of the speed the seek comes after 3.2 s of real time, so the change has
            // to be done within 2.5 s to fall before it.
            QTRY_COMPARE_WITH_TIMEOUT(AppUtils::playingEpisodeIdOf(f.engine->mediaItem()),
                                      std::optional<QString>(QStringLiteral("e5")), 2500);
        } else if (meanwhile == QLatin1String("close")) {
            // Goes back until the page is really deleted and not just hidden, because a seek that
            // needed the page would then be lost.
            const QPointer<RecColDetailsPage> alive(page);
            while (alive && f.view->router->canPop())
                f.view->router->pop();
            QTRY_VERIFY_WITH_TIMEOUT(!alive, 2000);
        }
        if (seeks) {
            // The seek is due after 3.2 s of real time; the longer limit leaves room for a slow
            // machine.
            QTRY_VERIFY_WITH_TIMEOUT(f.player().seeks.contains(std::chrono::milliseconds(120000)), 8000);
        } else {
            // Waits past those 3.2 s, so a seek that should not come would have been made by now.
            QTest::qWait(4500);
            QVERIFY(!f.player().seeks.contains(std::chrono::milliseconds(120000)));
        }
    }
};

QY_TEST_MAIN(TestRecColDetailsPage)
#include "tst_rec_col_details_page.moc"
