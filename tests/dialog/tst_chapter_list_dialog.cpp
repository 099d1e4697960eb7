/*
 * Drives the chapter list sheet with taps on its tabs and rows and checks what it then shows: the
 * play queue, the play history, and the result of choosing an entry. A sheet test builds a
 * SheetFixture, which starts the root view over a fake server and a scriptable player, then
 * prepares history or queue before it opens the sheet. The retry and replay tests hand in their
 * own view model, so that they decide how a load or replay ends. The app clock, the player service
 * and the last snack bar text are shared across tests, so the fixture resets them around each
 * sheet test.
 */
#include "engine_fixture.h"
#include "home_shell_settled.h"

#include "dialog/chapter_list_dialog.h"
#include "navigate/navigate_utils.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"
#include "vm/dialog/chapter_list_view_model.h"
#include "widget/episode_item_widget.h"
#include "widget/snack_bar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using qy::ordered_json;

namespace {
// Used both to register the fake route and to count its reads, so the two cannot drift apart.
const std::string kHistoryList = "/api/podcast-management/play-history/flutter";

// The number n runs through id, name and url, so a row can be traced back to its entry: n = 2
// gives "ep2" and "audio/ep2.mp3". The article test passes type 3 to get a row that opens as an
// article.
ordered_json episodeJson(int n, int type = 1) {
    return {{"id", "ep" + std::to_string(n)},
            {"name", "第" + std::to_string(n) + "期"},
            {"podcastId", "p1"},
            {"albumId", nullptr},
            {"duration", 600},
            {"size", 1000},
            {"url", "audio/ep" + std::to_string(n) + ".mp3"},
            {"episodeType", type},
            {"podcast", {{"id", "p1"}, {"name", "播客"}}}};
}

// Entry i belongs to episode "ep<i>" and stands at 30 + i seconds, so a position found in a log
// names its entry: 31s can come only from entry 1. The default articleAt of -1 equals no index and
// leaves every entry at type 1.
ordered_json historyJson(int count, int articleAt = -1) {
    ordered_json items = ordered_json::array();
    for (int i = 0; i < count; ++i) {
        items.push_back({{"id", "h" + std::to_string(i)},
                         {"episodeId", "ep" + std::to_string(i)},
                         {"albumId", nullptr},
                         {"currentDuration", 30 + i},
                         {"totalDuration", 600},
                         {"finished", i % 3 == 0},
                         {"episode", episodeJson(i, i == articleAt ? 3 : 1)}});
    }
    return {{"items", items}, {"totalCount", count}};
}

// The engine over the scriptable player held by AppUtils, the root view with its router, and the history list on
// the fake backend.
struct SheetFixture : EngineFixture {
    std::unique_ptr<TavroApp> view;
    // Keeps the task returned by the sheet for the fixture's lifetime; its result is not read.
    QCoro::Task<QVariant> opened = QCoro::Task<QVariant>();
    // Tells the destructor whether a sheet is left to pop. A test in which the sheet closes itself
    // must set this back to false.
    bool isOpen = false;

    SheetFixture() {
        // The service is in place before the root view is built, so widgets created with the view
        // already find the player.
        AppUtils::instance().playerService = engine;
        SnackBar::clearLastTextForTests();
        view = std::make_unique<TavroApp>();
        view->resize(1280, 800);
        view->show();
        // qFatal ends the run here. A failed QVERIFY would merely return from the constructor, and
        // the test body would carry on with a view that is not ready.
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
        // The home shell's restore after its first frame reads the history too; the sheet's reads come after it.
        if (!homeShellSettled(stack()))
            qFatal("the home shell did not settle");
    }
    ~SheetFixture() {
        // The depth check keeps the root page from being popped when nothing lies above it.
        if (isOpen && stack().depth() > 1)
            AppRouter::router()->pop();
        // The view goes before the service pointer is cleared, so widgets still find the player
        // while they are destroyed.
        view.reset();
        AppUtils::instance().playerService = nullptr;
        // Tests change the speed factor of this shared clock; without the reset the next test
        // would inherit it.
        AppClock::instance().reset();
    }
    PageStack &stack() const { return *view->navigator(); }
    ChapterListDialog *open(ChapterListViewModel *viewModel = nullptr) {
        // The top widget is read right after this call, with no event loop in between, so the
        // sheet must be on the stack by the time open() returns its task.
        opened = ChapterListDialog::open(stack().currentPage(), viewModel);
        isOpen = true;
        auto *sheet = qobject_cast<ChapterListDialog *>(stack().topWidget());
        if (!sheet)
            qFatal("the sheet did not open");
        return sheet;
    }
    // Serves the entries a page at a time, as the service does.
    void serveHistory(const ordered_json &body) {
        // The handler captures its own copy of the entries, as it runs long after the caller's
        // body may be gone.
        const ordered_json items = body.at("items");
        server.route("GET", kHistoryList, [items](const FakeRequest &request) {
            // The leading "0" turns an empty parameter into 0, where std::stoul would throw. A
            // given value keeps its meaning, since stoul reads base 10 by default: "10" becomes
            // "010" and still yields 10.
            const std::size_t skip = std::stoul("0" + request.queryParam("SkipCount"));
            const std::size_t size = std::stoul("0" + request.queryParam("MaxResultCount"));
            ordered_json page = ordered_json::array();
            // With twelve entries, skip 0 and size 10 give ten rows, and skip 10 gives the last
            // two. The totalCount below stays at twelve in both cases.
            for (std::size_t i = skip; i < items.size() && page.size() < size; ++i)
                page.push_back(items[i]);
            FakeResponse response;
            response.body = ordered_json{{"items", page}, {"totalCount", items.size()}}.dump();
            return response;
        });
    }
    // Queues count episodes and plays the one at index.
    void queue(int count, int index) {
        // Ids run from "q0", so queue(10, 4) plays "q4". The waits below let playback and the full
        // queue settle before a sheet is opened on them; if one fails it returns from this helper
        // only, and the calling test goes on.
        QList<MediaItem> items;
        for (int i = 0; i < count; ++i)
            items << episodeItem(QStringLiteral("q%1").arg(i));
        startDetached(engine->playNewQueue(items, index));
        QTRY_VERIFY(player().playing());
        QTRY_COMPARE(engine->queue().size(), count);
    }
    std::size_t historyReads() const { return server.count("GET", kHistoryList); }
};

// Replays that take their time. Free functions, so that their state lives in their own frames: a lambda's
// captures die with the view model that holds it, which the sheet may close before the replay ends.
QCoro::Task<> replayAfter(std::chrono::milliseconds wait, bool *finished) {
    // Waits on the app clock, so a speed factor of 10 shortens ten seconds to about one. The flag
    // belongs to the caller, which must stay in scope until it is set.
    co_await AppClock::instance().delay(wait);
    *finished = true;
}

// The error is taken by value because the coroutine reads it after its first suspension, when a
// reference to a caller's temporary would dangle. An empty error means the replay ends normally.
QCoro::Task<> failAfter(std::chrono::milliseconds wait, QString error) {
    co_await AppClock::instance().delay(wait);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

// Gives an empty string both when there is no placeholder and when it has no text label, so tests
// can poll it while the placeholder comes and goes.
QString placeholderText(ChapterListDialog *sheet) {
    if (!sheet->placeholder())
        return {};
    auto *label = sheet->placeholder()->findChild<QLabel *>(QStringLiteral("placeholderText"));
    return label ? label->text() : QString();
}
} // namespace

// Each slot stands alone and builds what it needs; a slot ending in _data supplies the rows for
// the slot of the same name.
class TestChapterListDialog : public QObject {
    Q_OBJECT
private slots:
    void anEmptyQueueShowsNoRowsAndNoPlaceholder() {
        SheetFixture f;
        ChapterListDialog *sheet = f.open();
        QCOMPARE(f.stack().topKind(), RouteEntryKind::bottomSheet);
        QCOMPARE(sheet->width(), f.stack().width());
        QVERIFY(sheet->height() < f.stack().height()); // not full-height
        QCOMPARE(sheet->rows().size(), 0);
        QVERIFY(!sheet->placeholder());
        QVERIFY(sheet->queueTab()->isVisible());
        QCOMPARE(sheet->closeButton()->accessibleName(), QStringLiteral("关闭"));
        // That something does not happen cannot be polled for, so the event loop runs for a fixed
        // time in which a scroll could have been started.
        QTest::qWait(50);
        QVERIFY(!sheet->scrollTarget()); // nothing plays, so nothing is sought
    }

    void theQueueScrollsToThePlayingEpisodeAndMarksIt() {
        SheetFixture f;
        f.queue(10, 4);
        AppClock::instance().setSpeedFactor(10); // the one-second scroll takes 100 ms
        ChapterListDialog *sheet = f.open();
        QCOMPARE(sheet->rows().size(), 10);
        QCOMPARE(sheet->rows().at(4)->data().isPlaying, true);
        QCOMPARE(sheet->rows().at(3)->data().isPlaying, false);
        QCOMPARE(toString(sheet->rows().at(0)->data().style), toString(EpisodeItemStyle::chapter));
        QVERIFY(sheet->rows().at(9)->data().isLast);
        // The target is set when the scroll starts and the offset arrives there when it ends, so
        // the two are waited for in this order.
        QTRY_COMPARE(sheet->scrollTarget(), std::optional<int>(401));
        QTRY_COMPARE(sheet->scrollOffset(), 401);

        // A queue row plays its item; the sheet stays and the mark moves with playback.
        sheet->rows().at(6)->tap();
        // Playback changes asynchronously after the tap. Once the player reports "q6", the mark is
        // polled as well, because the row is updated separately.
        QTRY_COMPARE(f.engine->mediaItem()->extras.value("playingEpisodeId").toString(), QStringLiteral("q6"));
        QTRY_VERIFY(sheet->rows().at(6)->data().isPlaying);
        QVERIFY(!sheet->rows().at(4)->data().isPlaying);
        QCOMPARE(f.stack().topWidget(), sheet);
    }

    void theHistoryTabReloadsOnEveryTapAndScrollsToTheTop() {
        SheetFixture f;
        f.serveHistory(historyJson(12));
        f.queue(10, 4);
        AppClock::instance().setSpeedFactor(10);
        ChapterListDialog *sheet = f.open();
        // Waits for the queue's own scroll to finish, so that the move to 1 checked below can only
        // come from the tap on the history tab.
        QTRY_COMPARE(sheet->scrollOffset(), 401);
        QCOMPARE(f.historyReads(), std::size_t(0)); // loaded only when its tab is tapped
        // The scroll to the top starts with the tap, before the history has arrived; at real speed it lasts
        // long enough for the answer of the local backend to give it rows to scroll.
        AppClock::instance().setSpeedFactor(1);
        QTest::mouseClick(sheet->historyTab(), Qt::LeftButton);
        QCOMPARE(sheet->viewModel()->tabIndex, 1);
        QTRY_COMPARE(sheet->rows().size(), 10); // twelve on the server, a page of ten
        QCOMPARE(sheet->scrollTarget(), std::optional<int>(1));
        QTRY_COMPARE(sheet->scrollOffset(), 1);
        QCOMPARE(toString(sheet->rows().at(0)->data().style), toString(EpisodeItemStyle::history));
        QVERIFY(sheet->rows().at(0)->data().showDivider);
        QVERIFY(!sheet->rows().at(9)->data().showDivider);
        QCOMPARE(f.historyReads(), std::size_t(1));
        QTest::mouseClick(sheet->historyTab(), Qt::LeftButton);
        // The tab is already selected here, so a second read shows that the tap itself reloads,
        // not the change of tab.
        QTRY_COMPARE(f.historyReads(), std::size_t(2));
        QTRY_COMPARE(sheet->rows().size(), 10);
        QTest::mouseClick(sheet->queueTab(), Qt::LeftButton);
        QCOMPARE(sheet->rows().size(), 10);
        // Returning to the queue seeks the playing row again: the offset was 1 on the history tab
        // and comes back to 401.
        QTRY_COMPARE(sheet->scrollOffset(), 401);
    }

    // The device id is expected only for a guest who has one; a signed-in user's query leaves it
    // out even though a guest id is stored. An empty deviceId in a row means that the parameter
    // must be missing.
    void theHistoryQueryNamesAGuestsDevice_data() {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("guestId");
        QTest::addColumn<std::string>("deviceId");
        QTest::newRow("guest") << ""
                               << "guest-device-1" << std::string("guest-device-1");
        QTest::newRow("signed in") << "user-1"
                                   << "guest-device-1" << std::string();
        QTest::newRow("no guest id yet") << ""
                                         << "" << std::string();
    }
    void theHistoryQueryNamesAGuestsDevice() {
        QFETCH(QString, userId);
        QFETCH(QString, guestId);
        QFETCH(std::string, deviceId);
        SheetFixture f;
        f.serveHistory(historyJson(2));
        // Both values are written to the end before the tab is tapped, since the query is built
        // from them at that point.
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, userId));
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, guestId));
        ChapterListDialog *sheet = f.open();
        QTest::mouseClick(sheet->historyTab(), Qt::LeftButton);
        QTRY_COMPARE(f.historyReads(), std::size_t(1));
        // The server records requests to other paths too, so these are skipped before the
        // parameters are compared.
        for (const FakeRequest &request : f.server.requests()) {
            if (request.path != kHistoryList)
                continue;
            QCOMPARE(request.queryParam("MaxResultCount"), std::string("10"));
            QCOMPARE(request.queryParam("SkipCount"), std::string("0"));
            QCOMPARE(request.queryParam("deviceId"), deviceId);
            // An absent parameter and an empty one both read as an empty string through
            // queryParam, so the raw query items are searched to tell them apart.
            bool named = false;
            for (const auto &item : request.queryItems())
                named = named || item.first == "deviceId";
            QCOMPARE(named, !deviceId.empty());
        }
    }

    void theHistoryTabShowsItsLoadingAndEmptyStates() {
        SheetFixture f;
        f.serveHistory({{"items", ordered_json::array()}, {"totalCount", 0}});
        // Holds back the first answer for 400 ms, so the loading text is still up when it is
        // compared directly after the click, without polling.
        f.server.fault("GET", kHistoryList, FakeFault{.delayBeforeHeadersMs = 400, .times = 1});
        ChapterListDialog *sheet = f.open();
        QTest::mouseClick(sheet->historyTab(), Qt::LeftButton);
        QCOMPARE(placeholderText(sheet), QStringLiteral("正在加载播放历史..."));
        QCOMPARE(sheet->placeholder()->height(), ChapterListDialog::kPlaceholderHeight);
        QTRY_COMPARE(placeholderText(sheet), QStringLiteral("暂无播放历史"));
        QCOMPARE(sheet->rows().size(), 0);
    }

    void aFailedLoadOffersARetry() {
        SheetFixture f;
        int calls = 0;
        // The co_return makes this lambda a coroutine, so the exception of the first call is
        // carried by the returned task and surfaces where the view model awaits it. The second
        // call, made by the retry button, gives one entry.
        auto *viewModel = new ChapterListViewModel([&calls](ordered_json) -> QCoro::Task<QList<PlayHistoryBean>> {
            if (++calls == 1)
                throw std::runtime_error("boom");
            co_return QList<PlayHistoryBean>{PlayHistoryBean::fromJson(historyJson(1).at("items").at(0))};
        });
        ChapterListDialog *sheet = f.open(viewModel);
        QTest::mouseClick(sheet->historyTab(), Qt::LeftButton);
        QTRY_COMPARE(placeholderText(sheet), QStringLiteral("加载播放历史失败，请重试"));
        QVERIFY(f.env.logLinesStartingWith(QStringLiteral("加载播放历史失败: boom")).size() == 1);
        auto *retry = sheet->placeholder()->findChild<QAbstractButton *>(QStringLiteral("retryButton"));
        QVERIFY(retry);
        QCOMPARE(retry->text(), QStringLiteral("重试"));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(sheet->rows().size(), 1);
        QVERIFY(!sheet->placeholder());
        QCOMPARE(calls, 2);
    }

    void anArticleRowClosesTheSheetAndOpensTheArticle() {
        SheetFixture f;
        f.serveHistory(historyJson(3, 1));
        ChapterListDialog *sheet = f.open();
        QTest::mouseClick(sheet->historyTab(), Qt::LeftButton);
        QTRY_COMPARE(sheet->rows().size(), 3);
        // The spy is attached before the tap, or it could miss the request to open the page.
        QSignalSpy pushes(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        sheet->rows().at(1)->tap();
        QTRY_COMPARE(pushes.size(), 1);
        QCOMPARE(pushes.at(0).at(0).toString(), QStringLiteral("/web"));
        QCOMPARE(
            f.env.logLinesStartingWith(QStringLiteral("Set episode currentDuration from play history: 31s")).size(), 1);
        QVERIFY(!f.view->findChild<QWidget *>(QStringLiteral("historyReplayOverlay")));
        QVERIFY(!f.stack().holds(sheet));
        // The sheet has closed itself; with the flag still set, the destructor would pop whatever
        // else lies above the root page.
        f.isOpen = false;
    }

    void aHungReplayClosesOverlayAndSheetAfterThreeSeconds() {
        SheetFixture f;
        f.serveHistory(historyJson(3));
        bool finished = false;
        // The empty first argument leaves loading as it is, so the rows still come from the fake
        // server and only the replay is replaced. It lasts ten seconds, well past the three after
        // which the sheet gives up.
        auto *viewModel = new ChapterListViewModel({}, [&finished](QWidget *, PlayHistoryBean, QList<PlayHistoryBean>) {
            return replayAfter(10s, &finished);
        });
        AppClock::instance().setSpeedFactor(10);
        ChapterListDialog *sheet = f.open(viewModel);
        QTest::mouseClick(sheet->historyTab(), Qt::LeftButton);
        QTRY_COMPARE(sheet->rows().size(), 3);
        // Read from the app clock and not from real time: at factor 10 the three seconds pass in
        // about 300 ms, yet the difference taken below still counts 3000.
        const qint64 start = AppClock::instance().monotonicMs();
        sheet->rows().at(0)->tap();
        QTRY_COMPARE(f.stack().topKind(), RouteEntryKind::dialog);
        QVERIFY(f.stack().topWidget()->objectName() == QStringLiteral("historyReplayOverlay"));
        // Neither a press beside it nor Escape dismisses the overlay.
        QTest::mouseClick(f.stack().topWidget()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        QTest::keyClick(f.stack().topWidget(), Qt::Key_Escape);
        QCOMPARE(f.stack().topKind(), RouteEntryKind::dialog);
        // Depth 1 is the root page alone, so overlay and sheet are both gone.
        QTRY_COMPARE(f.stack().depth(), 1);
        QVERIFY(AppClock::instance().monotonicMs() - start >= 3000);
        QCOMPARE(f.env.logLinesStartingWith(QStringLiteral("Force closing dialogs after timeout")).size(), 1);
        f.isOpen = false;
        // The replay goes on; its end changes nothing on screen.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 3000);
        // Lets whatever follows the end of the replay run before the stack is checked once more.
        QTest::qWait(20);
        QCOMPARE(f.stack().depth(), 1);
    }

    // A depthAfter of 1 means that the sheet closed along with the overlay; 2 means that the
    // overlay went and the sheet stayed for another try. The two error rows differ in text alone,
    // which decides the message shown.
    void aReplayEndsTheOverlayBySuccessOrFailure_data() {
        QTest::addColumn<QString>("error"); // empty: success
        QTest::addColumn<int>("depthAfter");
        QTest::addColumn<QString>("snack");
        QTest::newRow("success") << "" << 1 << "";
        QTest::newRow("network error") << "network is unreachable" << 2 << "网络错误，请检查网络连接";
        QTest::newRow("other error") << "decoder failed" << 2 << "播放失败";
    }
    void aReplayEndsTheOverlayBySuccessOrFailure() {
        QFETCH(QString, error);
        QFETCH(int, depthAfter);
        QFETCH(QString, snack);
        SheetFixture f;
        f.serveHistory(historyJson(3));
        QList<PlayHistoryBean> replayed;
        auto *viewModel = new ChapterListViewModel(
            {}, [&replayed, error](QWidget *, PlayHistoryBean entry, QList<PlayHistoryBean> list) {
                // Puts the tapped entry in front of the list that came with it, so one variable
                // holds both: 1 + 3 gives the size of 4 checked below, with "ep2" first.
                replayed = list;
                replayed.prepend(entry);
                return failAfter(100ms, error);
            });
        ChapterListDialog *sheet = f.open(viewModel);
        QTest::mouseClick(sheet->historyTab(), Qt::LeftButton);
        QTRY_COMPARE(sheet->rows().size(), 3);
        sheet->rows().at(2)->tap();
        QTRY_COMPARE(f.stack().topKind(), RouteEntryKind::dialog);
        QTRY_COMPARE(f.stack().depth(), depthAfter);
        QCOMPARE(replayed.size(), 4);
        QCOMPARE(replayed.at(0).episodeId, std::optional<QString>(QStringLiteral("ep2")));
        QCOMPARE(SnackBar::lastText(), snack);
        if (depthAfter == 2) {
            QCOMPARE(f.stack().topWidget(), sheet);
            QVERIFY(SnackBar::current(f.view.get()));
        } else {
            f.isOpen = false;
        }
    }

    // An unknown episode and a missing id both give 0, the same value as a match on the first
    // entry, so a caller cannot tell them apart by the index.
    void theViewModelFindsAnEntryByEpisode_data() {
        QTest::addColumn<std::optional<QString>>("episodeId");
        QTest::addColumn<int>("index");
        QTest::newRow("found") << std::optional<QString>("ep2") << 2;
        QTest::newRow("absent") << std::optional<QString>("nope") << 0;
        QTest::newRow("no id") << std::optional<QString>() << 0;
    }
    void theViewModelFindsAnEntryByEpisode() {
        QFETCH(std::optional<QString>, episodeId);
        QFETCH(int, index);
        // Needs neither window nor server, as the list is filled by hand; "ep2" is the third of
        // four entries, hence index 2.
        ChapterListViewModel viewModel;
        const ordered_json history = historyJson(4);
        for (const ordered_json &item : history.at("items"))
            viewModel.playHistoryList << PlayHistoryBean::fromJson(item);
        QCOMPARE(viewModel.finderHistoryBeanIndex(episodeId), index);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// after it for its meta-object to be compiled in.
QY_TEST_MAIN(TestChapterListDialog)
#include "tst_chapter_list_dialog.moc"
