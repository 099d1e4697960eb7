/*
 * Runs the download page inside the whole application view and checks what a user would see or
 * hear from it. Each case builds a fixture, puts rows into the database or the download manager,
 * opens the page through its route and then clicks, types or emits signals. Results are read from
 * the row widgets, the view model, the database, the toast list, the page stack and the recorded
 * player calls. Much of the work is asynchronous, so checks poll with a time limit, and fixed
 * waits are kept for showing that nothing further happens. Unfinished rows stored straight in the
 * database become visible only after the manager is reset and fetches its tasks again.
 */
#include "download_fixture.h"
#include "fake_plugins.h"
#include "home_shell_settled.h"
#include "qtest_printers.h"
#include "recording_player_service.h"
#include "test_files.h"

#include "bean/audio_bean.h"
#include "dialog/delete_confirm_dialog.h"
#include "plugins/video_player/video_player_plugin.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "screen/mine/completed_item_widget.h"
#include "screen/mine/download_manager_page.h"
#include "screen/mine/downloading_item_widget.h"
#include "screen/play/video_playing_page.h"
#include "service/finished_episodes_service.h"
#include "tavro_app.h"
#include "utils/app_utils.h"
#include "vm/mine/dowload_manager_view_model.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace {
const std::string kCompletedPath = "/api/podcast-management/play-history/flutter/completed-episodes";

QString documents() {
    return AppFilePaths::applicationDocuments();
}

// Describes a finished download: both sizes are equal, progress is 100 and isDownloaded is 1. No
// file is created here, so a case that needs one writes it itself. The default videoUrl is an
// absent value, which differs from a present but empty string; the opening cases use both.
LocalAudioBean completed(const QString &id, const QString &name, const QString &path,
                         const std::optional<QString> &videoUrl = {}) {
    LocalAudioBean row;
    row.episodeId = id;
    row.name = name;
    row.podcastName = QStringLiteral("海岛夜话");
    row.filePath = path;
    row.videoUrl = videoUrl;
    row.publishDate = QStringLiteral("2024-03-05T09:07:00Z");
    row.isDownloaded = 1;
    row.progress = 100;
    row.totalSize = 1572864;
    row.downloadedSize = 1572864;
    return row;
}

// The root view over a real download manager and database, a fake backend, a recording player; the page pushed.
struct DownloadPageFixture : DownloadFixture {
    // Lives in the fixture because AppUtils holds only a plain pointer to it. The destructor drops
    // the view first and clears that pointer afterwards, so the view never outlives its player.
    RecordingPlayerService player;
    std::unique_ptr<TavroApp> view;
    // Keeps the task that each push returns. open() does not await it, because the test has to go
    // on while the page is still on the stack.
    std::vector<QCoro::Task<QVariant>> pushes;
    // Ids the fake backend reports as listened to. The route handler copies the shared pointer, so
    // the list lasts as long as the handler, and a case can still add ids after the fixture is
    // built.
    std::shared_ptr<QStringList> finished = std::make_shared<QStringList>();

    // The order matters: the stored id, the backend routes, the player and the video plugin are
    // all in place before TavroApp is built, because the home shell starts asking for things as
    // soon as it runs.
    DownloadPageFixture() {
        FinishedEpisodesService::resetForTests();
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("d1")));
        // Answers with the subset of the asked ids that is in the finished list. Asking for A, B
        // and C while the list holds A gives ["A"]. The comparison ignores case, and the id goes
        // back in the spelling of the request, not that of the list.
        server().route("POST", kCompletedPath, [ids = finished](const FakeRequest &request) {
            qy::ordered_json answer = qy::ordered_json::array();
            const qy::ordered_json asked = qy::parseJson(request.body);
            for (const auto &id : asked["episodeIds"])
                if (ids->contains(QString::fromStdString(id.get<std::string>()), Qt::CaseInsensitive))
                    answer.push_back(id);
            return FakeResponse{200, answer.dump(), "application/json", {}};
        });
        AppUtils::instance().playerService = &player;
        // The video page plays through libmpv with neither picture nor sound.
        auto video = std::make_unique<VideoPlayerPlugin>();
        video->setVideoOutput(QStringLiteral("null"));
        video->setAudioOutput(QStringLiteral("null"));
        env().registry().registerPlugin(QStringLiteral("VideoPlayerPlugin"), std::move(video));
        serveHomeShellStart(server());
        view = std::make_unique<TavroApp>();
        view->resize(1280, 800);
        view->show();
        // Set-up failures abort with qFatal, since QVERIFY only returns from the function it
        // stands in and would let the case run on with a half-built fixture.
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
        // The home shell under the page has asked the player to restore the last episode; the page's own
        // requests are what the cases look at.
        if (!homeShellSettled(stack()))
            qFatal("the home shell did not settle");
        player.calls.clear();
    }
    // Takes things down in reverse: pages are popped while the view and the backend still exist,
    // then the view goes, and only then are the player pointer and the finished-state service
    // cleared for the next case.
    ~DownloadPageFixture() {
        while (stack().canPop())
            stack().pop();
        QTest::qWait(400); // a finished-state lookup still collecting goes out before the server stops
        view.reset();
        AppUtils::instance().playerService = nullptr;
        FinishedEpisodesService::resetForTests();
    }
    PageStack &stack() const { return *view->navigator(); }
    // Pushes the route and reads the page off the stack at once, then gives the first task load up
    // to five seconds. A timeout is not reported here, so a case that cares checks
    // isWaitingForTasks() itself. The result is null when another page is on top, which is why
    // callers verify it first.
    DownloadManagerPage *open() {
        pushes.push_back(AppRouter::router()->push(QStringLiteral("/mine/downloadManager")));
        auto *page = qobject_cast<DownloadManagerPage *>(stack().currentPage());
        if (page)
            (void)QTest::qWaitFor([&] { return !page->isWaitingForTasks(); }, 5000);
        return page;
    }
    QStringList toasts() { return env().toasts().texts; }
};

// Looks among the rows the page has at this moment and gives null when the id is missing. Callers
// that poll look the row up again each time instead of keeping a pointer across changes of the
// list.
DownloadingItemWidget *rowOf(DownloadManagerPage *page, const QString &id) {
    for (DownloadingItemWidget *row : page->downloadingRows())
        if (row->episodeId() == id)
            return row;
    return nullptr;
}

CompletedItemWidget *completedRowOf(DownloadManagerPage *page, const QString &id) {
    for (CompletedItemWidget *row : page->completedRows())
        if (row->episodeId() == id)
            return row;
    return nullptr;
}

// Reads the state of a row from the label of its button, which names the action a tap would take:
// a running task says pause, a waiting or paused one says start. A missing row gives a text that
// matches no label, so polling goes on instead of dereferencing null.
QString statusOf(DownloadManagerPage *page, const QString &id) {
    DownloadingItemWidget *row = rowOf(page, id);
    return row ? row->statusButton()->accessibleName() : QStringLiteral("<no row>");
}

// Asks Qt's accessibility layer, so the result is what a screen reader gets, including names
// computed by a custom interface. It is empty when the widget has no interface.
QString accessibleName(QWidget *widget) {
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name) : QString();
}
} // namespace

class TestDownloadManagerPage : public QObject {
    Q_OBJECT
private slots:
    void noDownloadsShowsEmptyTabs();
    void statusButtonsPauseResumeAndRetry();
    void progressRepaintsOncePerFrame();
    void anUnfinishedRowShowsTheBytesOnDisk();
    void deletingATaskAsksFirst_data();
    void deletingATaskAsksFirst();
    void completedRowsEditModeAndBadge();
    void openingACompletedRow_data();
    void openingACompletedRow();
    void tabsAndRefresh();
};

void TestDownloadManagerPage::noDownloadsShowsEmptyTabs() {
    DownloadPageFixture f;
    DownloadManagerPage *page = f.open();
    QVERIFY(page);
    QVERIFY(!page->isWaitingForTasks());
    QVERIFY(page->downloadingRows().isEmpty());
    // The text for an empty list may exist as a label, but it must not be visible; hidden labels
    // pass.
    for (QLabel *label : page->findChildren<QLabel *>())
        QVERIFY(!label->isVisible() || label->text() != QStringLiteral("暂无下载任务"));
    QCOMPARE(page->currentTab(), 0);
    QCOMPARE(page->backButton()->accessibleName(), QStringLiteral("返回"));
    QCOMPARE(page->editButton()->accessibleName(), QStringLiteral("编辑"));
    QCOMPARE(page->tabButtons()[0]->accessibleName(), QStringLiteral("正在下载"));
    QCOMPARE(page->tabButtons()[1]->accessibleName(), QStringLiteral("已完成"));
    QTest::mouseClick(page->tabButtons()[1], Qt::LeftButton);
    QCOMPARE(page->currentTab(), 1);
    // Gives the completed tab time to load, so that an empty list is a result and not just the
    // state before the first answer.
    QTest::qWait(100);
    QVERIFY(page->completedRows().isEmpty());
    // The back arrow closes the page.
    page->backButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return f.stack().depth() == 1; }, 2000));
}

// A failed task, the running one and a queued one, each with its button; the taps reorder the queue.
void TestDownloadManagerPage::statusButtonsPauseResumeAndRetry() {
    DownloadPageFixture f;
    // Each body is 192 KiB, seeded from the id, so the three files differ from each other. The
    // pacing below slows A and B enough for the test to catch them in the middle of a download.
    for (const QString id : {"F", "A", "B"})
        f.serve(id, DownloadFixture::randomBytes(192 * 1024, qHash(id)));
    f.server().fault("GET", DownloadFixture::mediaPath("F"), FakeFault{.status = 500});
    f.pace("A", 8 * 1024, 20);
    f.pace("B", 8 * 1024, 20);
    DownloadManagerPage *page = f.open();
    QVERIFY(page);
    // F is added alone and has to fail before the others join. That puts its request first in the
    // media order and leaves the running place free for A.
    awaitTask(f.manager().addTask(f.row("F")));
    QVERIFY(f.waitStatus("F", DownloadStatus::failed));
    awaitTask(f.manager().addTask(f.row("A")));
    awaitTask(f.manager().addTask(f.row("B")));
    QVERIFY(QTest::qWaitFor([&] { return statusOf(page, "A") == QStringLiteral("暂停下载"); }, 5000));
    // Only a running row has a speed text, even when it is zero; the failed and the queued row
    // leave it empty, as checked below.
    QVERIFY(QTest::qWaitFor([&] { return rowOf(page, "A")->speedText() == QStringLiteral("0 KB/s"); }, 5000));
    QCOMPARE(statusOf(page, "F"), QStringLiteral("重试下载"));
    QCOMPARE(statusOf(page, "B"), QStringLiteral("开始下载"));
    QVERIFY(rowOf(page, "F")->speedText().isEmpty());
    QVERIFY(rowOf(page, "B")->speedText().isEmpty());
    // The doubled comma belongs to the expected name: the empty part between the title and the
    // hint about long pressing keeps its place.
    QCOMPARE(accessibleName(rowOf(page, "A")), QStringLiteral("下载任务,第A集,,长按删除"));

    // Pause the running task: B starts.
    rowOf(page, "A")->statusButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return statusOf(page, "A") == QStringLiteral("开始下载"); }, 5000));
    QVERIFY(f.waitStatus("B", DownloadStatus::downloading));
    // Retry the failed one (at the back), then resume the paused one (at the front).
    f.server().clearFaults();
    // The pacing is set again after clearFaults() so that B is still busy while the next two taps
    // put F and A into the queue.
    f.pace("A", 8 * 1024, 20);
    f.pace("B", 8 * 1024, 20);
    rowOf(page, "F")->statusButton()->click();
    // F must be seen waiting before A is tapped. Only then does A's later start show that a
    // resumed task goes ahead of one that was already queued.
    QVERIFY(QTest::qWaitFor([&] { return f.hasStatus("F", DownloadStatus::waiting); }, 5000));
    rowOf(page, "A")->statusButton()->click();
    QVERIFY(f.waitAllDone(30000));
    // Read in order: F answers 500, A runs until it is paused, B takes over, the resumed A comes
    // next from the front of the queue, and the retried F runs last.
    QCOMPARE(f.mediaOrder(), QStringList({"F", "A", "B", "A", "F"}));
    QVERIFY(QTest::qWaitFor([&] { return page->downloadingRows().isEmpty(); }, 5000));
}

void TestDownloadManagerPage::progressRepaintsOncePerFrame() {
    DownloadPageFixture f;
    f.storeUnfinished("P");
    // Drops the manager's tasks in memory so that fetchTasks() has to read the stored row back, as
    // after a restart.
    DownloadManagerService::resetForTests();
    awaitTask(f.manager().fetchTasks());
    DownloadManagerPage *page = f.open();
    QVERIFY(page);
    DownloadingItemWidget *row = rowOf(page, "P");
    QVERIFY(row);
    QVERIFY(QTest::qWaitForWindowExposed(page->window()));
    // Lets the paints caused by showing the page finish first; otherwise they would be counted
    // along with the one under test.
    QTest::qWait(50);
    const int before = row->paintCount();
    LocalAudioBean event = *f.task("P");
    event.status = DownloadStatus::downloading;
    event.totalSize = 1048576;
    // All 60 signals go out without a return to the event loop, so the page has to gather them
    // into one update. The last one carries 60 * 20000 = 1200000 bytes, about 1.14 MiB, which the
    // row shows as 1.1M.
    for (int i = 1; i <= 60; ++i) {
        event.downloadedSize = i * 20000;
        emit f.manager().progressChanged(event);
    }
    QVERIFY(QTest::qWaitFor([&] { return row->paintCount() > before; }, 2000));
    // Waits three more frame lengths after the first repaint, so that a second, late repaint would
    // still be counted.
    QTest::qWait(3 * DownloadManagerPage::kFrameMs);
    QCOMPARE(row->paintCount(), before + 1);
    QCOMPARE(row->shownDownloadedSize(), 60 * 20000);
    QCOMPARE(row->sizeText(), QStringLiteral("1.1M/0.0M"));
    // The counters may run past the total; the bar stops at full.
    QCOMPARE(row->shownProgress(), 1.0);
    QCOMPARE(statusOf(page, "P"), QStringLiteral("暂停下载"));
    event.status = DownloadStatus::paused; // nothing really ran
    emit f.manager().progressChanged(event);
}

// After a restart the rows say what the last write left (0 here), while the part files hold what arrived.
void TestDownloadManagerPage::anUnfinishedRowShowsTheBytesOnDisk() {
    DownloadPageFixture f;
    for (const QString id : {"H", "N"}) {
        LocalAudioBean stored = f.row(id);
        stored.filePath = f.fileOf(id);
        stored.totalSize = 200000;
        awaitTask(DatabaseHelper::instance().insertAudio(stored));
    }
    // Opening a file for writing does not create its folders, so the folder has to exist before
    // the part file is opened.
    QDir().mkpath(QFileInfo(f.fileOf("H")).absolutePath());
    QFile part(partFileOf(f.fileOf("H")));
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.write(DownloadFixture::randomBytes(100000, 5));
    part.close();
    DownloadManagerService::resetForTests();
    awaitTask(f.manager().fetchTasks());
    // The manager still says 0 here, so the 100000 bytes shown below can only come from the size
    // of the part file. With a total of 200000 that is a progress of 0.5, and in MiB 0.095 and
    // 0.19, shown as 0.1M and 0.2M.
    QCOMPARE(f.task("H")->downloadedSize, 0);

    DownloadManagerPage *page = f.open();
    QVERIFY(page);
    DownloadingItemWidget *half = rowOf(page, "H");
    QVERIFY(half);
    QCOMPARE(half->shownDownloadedSize(), 100000);
    QCOMPARE(half->sizeText(), QStringLiteral("0.1M/0.2M"));
    QCOMPARE(half->shownProgress(), 0.5);
    // No part file: nothing arrived yet.
    DownloadingItemWidget *none = rowOf(page, "N");
    QVERIFY(none);
    QCOMPARE(none->shownDownloadedSize(), 0);
    QCOMPARE(none->shownProgress(), 0.0);
    // The database is still not written for it.
    QCOMPARE(f.stored("H")->downloadedSize, 0);
}

// Each row is one way of asking for deletion. The first ends in a cancel and must leave everything
// as it was; the other three confirm.
void TestDownloadManagerPage::deletingATaskAsksFirst_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("right click, then 取消") << "right click" << false;
    QTest::newRow("held 500 ms, then 确认") << "hold" << true;
    QTest::newRow("Delete key, then 确认") << "delete key" << true;
    QTest::newRow("accessibility action, then 确认") << "accessibility" << true;
}

void TestDownloadManagerPage::deletingATaskAsksFirst() {
    QFETCH(QString, gesture);
    QFETCH(bool, confirm);
    DownloadPageFixture f;
    f.storeUnfinished("D");
    DownloadManagerService::resetForTests();
    awaitTask(f.manager().fetchTasks());
    DownloadManagerPage *page = f.open();
    QVERIFY(page);
    DownloadingItemWidget *row = rowOf(page, "D");
    QVERIFY(row);
    if (gesture == "right click") {
        // The context menu event is built and sent by hand, with the same point given in the row's
        // own and in global coordinates.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 20), row->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(row, &menu);
    } else if (gesture == "hold") {
        QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 20));
        // Holds for 150 ms more than the threshold, so that the long press has fired before the
        // button is released.
        QTest::qWait(DownloadingItemWidget::kHoldMs + 150);
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(20, 20));
    } else if (gesture == "delete key") {
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Delete);
    } else {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(row);
        QVERIFY(node->actionInterface());
        // Checks that the action is offered under its name before running it, since assistive
        // tools find it through that list.
        QVERIFY(node->actionInterface()->actionNames().contains(DownloadingItemWidget::deleteActionName));
        node->actionInterface()->doAction(DownloadingItemWidget::deleteActionName);
    }
    // The dialog may not be on the stack yet, so this first cast can be null. The wait below
    // repeats it; the single equals sign there assigns the pointer and tests it in one step.
    auto *dialog = qobject_cast<DeleteConfirmDialog *>(f.stack().topWidget());
    QVERIFY(
        QTest::qWaitFor([&] { return (dialog = qobject_cast<DeleteConfirmDialog *>(f.stack().topWidget())); }, 2000));
    (confirm ? dialog->confirmButton() : dialog->cancelButton())->click();
    if (confirm) {
        QVERIFY(QTest::qWaitFor([&] { return page->downloadingRows().isEmpty(); }, 5000));
        QVERIFY(!f.stored("D"));
    } else {
        // After a cancel there is no event to wait for, so a short pause gives an unwanted
        // deletion time to show up before the row, the record and the task are checked.
        QTest::qWait(200);
        QCOMPARE(page->downloadingRows().size(), 1);
        QVERIFY(f.stored("D"));
        QVERIFY(f.manager().hasTask("D"));
    }
}

void TestDownloadManagerPage::completedRowsEditModeAndBadge() {
    DownloadPageFixture f;
    // Set before the page opens, so that the first lookup already finds A finished while B and C
    // are not.
    f.finished->append("A");
    for (const QString id : {"A", "B", "C"}) {
        const QString path = documents() + QStringLiteral("/audio/") + id + QStringLiteral(".mp3");
        writeFile(path, "mp3");
        awaitTask(DatabaseHelper::instance().insertAudio(completed(id, QStringLiteral("节目") + id, path)));
    }
    DownloadManagerPage *page = f.open();
    QVERIFY(page);
    QTest::mouseClick(page->tabButtons()[1], Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return page->completedRows().size() == 3; }, 5000));
    // Most recently added first; the finished badge once the lookup has answered.
    QCOMPARE(page->completedRows()[0]->episodeId(), QStringLiteral("C"));
    // The badge comes from a separate request to the backend, so the rows can be there before it
    // is; hence a wait of its own.
    QVERIFY(QTest::qWaitFor([&] { return completedRowOf(page, "A")->isFinished(); }, 5000));
    QCOMPARE(accessibleName(completedRowOf(page, "A")), QStringLiteral("已下载,节目A,海岛夜话,已听完"));
    QCOMPARE(accessibleName(completedRowOf(page, "B")), QStringLiteral("已下载,节目B,海岛夜话"));
    QCOMPARE(completedRowOf(page, "B")->dateText(), QStringLiteral("2024-03-05"));
    QVERIFY(!page->editBar());
    QVERIFY(!completedRowOf(page, "B")->checkBox()->isVisible());

    page->editButton()->click();
    QCOMPARE(page->editButton()->accessibleName(), QStringLiteral("取消"));
    QWidget *bar = page->editBar();
    QVERIFY(bar);
    QAbstractButton *check = completedRowOf(page, "B")->checkBox();
    QVERIFY(check->isVisible());
    QCOMPARE(check->accessibleName(), QStringLiteral("选择 节目B"));
    QVERIFY(check->isCheckable());
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(page->viewModel().checkedIds, QStringList({"B"}));
    QVERIFY(check->isChecked());
    // Three equal thirds of the page's width.
    for (QAbstractButton *button : {page->selectAllButton(), page->fileLocationButton(), page->deleteButton()}) {
        // The width rarely divides by three, so one pixel of difference is allowed: a page 1280
        // wide gives 426 and a remainder of 2.
        QVERIFY(qAbs(button->width() - page->width() / 3) <= 1);
        QCOMPARE(button->height(), 45);
    }
    page->fileLocationButton()->click();
    QCOMPARE(f.toasts(), QStringList({"当前设备不支持查看手机文件位置"}));
    page->selectAllButton()->click();
    // Select all keeps the ticks already made and adds the rest in list order. The list is C, B, A
    // and B was ticked first, so the ids become B, C, A.
    QCOMPARE(page->viewModel().checkedIds, QStringList({"B", "C", "A"}));
    // Unticks B again, so the deletion takes C and A and leaves B. Edit mode stays on afterwards,
    // and the file of a deleted row is gone from disk too.
    QTest::mouseClick(check, Qt::LeftButton);
    page->deleteButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return page->completedRows().size() == 1; }, 5000));
    QCOMPARE(page->completedRows()[0]->episodeId(), QStringLiteral("B"));
    QVERIFY(page->viewModel().isEditing);
    QVERIFY(!QFileInfo::exists(documents() + QStringLiteral("/audio/A.mp3")));
}

void TestDownloadManagerPage::openingACompletedRow_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("storedPath");
    QTest::addColumn<QString>("filePath"); // where the file is; empty for none
    QTest::addColumn<std::optional<QString>>("videoUrl");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("opens"); // "audio", "video" or ""
    QTest::addColumn<QString>("expectedVideoUrl");

    // A placeholder, because Qt calls this function before the test body has built its fixture;
    // the real documents folder is filled in there.
    const QString docs = QStringLiteral("<docs>");
    QTest::newRow("file gone") << "一期" << docs + "/audio/gone.mp3"
                               << "" << std::optional<QString>() << "下载文件已被移动或删除，请删除下载记录后重新下载"
                               << ""
                               << "";
    QTest::newRow("location cannot be read")
        << "一期"
        << "content://media/external/audio/media/9"
        << "" << std::optional<QString>() << "无法读取下载文件，请检查存储权限后重试"
        << ""
        << "";
    QTest::newRow("mp3 named 宝箭 opens as video")
        << "宝箭第一集" << docs + "/audio/k.mp3" << docs + "/audio/k.mp3" << std::optional<QString>() << ""
        << "video"
        << "file://<path>";
    QTest::newRow("upper-case MP4 without address is marked by its download")
        << "一期" << docs + "/downloads/m.MP4" << docs + "/downloads/m.MP4" << std::optional<QString>(QString()) << ""
        << "video" << DownloadManagerViewModel::localVideoMarker;
    // The stored folder no longer exists, but the part from /audio/ on matches a file in the
    // current documents folder. The page has to find that file and play it from there.
    QTest::newRow("stale absolute path that maps onto the current folder plays")
        << "一期"
        << "/old/home/Documents/audio/s.mp3" << docs + "/audio/s.mp3" << std::optional<QString>() << ""
        << "audio"
        << "";
}

void TestDownloadManagerPage::openingACompletedRow() {
    QFETCH(QString, name);
    QFETCH(QString, storedPath);
    QFETCH(QString, filePath);
    QFETCH(std::optional<QString>, videoUrl);
    QFETCH(QString, toast);
    QFETCH(QString, opens);
    QFETCH(QString, expectedVideoUrl);
    DownloadPageFixture f;
    const QString docs = documents();
    storedPath.replace(QStringLiteral("<docs>"), docs);
    filePath.replace(QStringLiteral("<docs>"), docs);
    // Rows without a file path leave the disk empty, which is how the missing file is set up.
    if (!filePath.isEmpty())
        writeFile(filePath, "media");
    awaitTask(DatabaseHelper::instance().insertAudio(completed("E", name, storedPath, videoUrl)));
    DownloadManagerPage *page = f.open();
    QVERIFY(page);
    QTest::mouseClick(page->tabButtons()[1], Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return page->completedRows().size() == 1; }, 5000));
    QTest::mouseClick(page->completedRows()[0], Qt::LeftButton);

    if (!toast.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return !f.toasts().isEmpty(); }, 5000));
        QCOMPARE(f.toasts(), QStringList({toast}));
        // A page opened in spite of the message could arrive late, so the stack and the player are
        // checked only after a pause.
        QTest::qWait(100);
        QCOMPARE(f.stack().currentPage(), page);
        QVERIFY(f.player.calls.isEmpty());
        return;
    }
    QVERIFY(QTest::qWaitFor([&] { return f.stack().currentPage() != page; }, 5000));
    if (opens == "audio") {
        QCOMPARE(f.stack().currentLocation(), QStringLiteral("/play/audio"));
        QCOMPARE(f.player.calls, QStringList({"playMediaItem"}));
        // The item carries the place where the file was found, not the stored path; the two differ
        // in the row with the stale path.
        QCOMPARE(f.player.playedItems[0].id, filePath);
        return;
    }
    // Video does not go through the player service; the video page gets the local path and the
    // episode as route arguments instead.
    QVERIFY(f.player.calls.isEmpty());
    QCOMPARE(f.stack().currentLocation(), QStringLiteral("/play/video"));
    auto *video = qobject_cast<VideoPlayingPage *>(f.stack().currentPage());
    QVERIFY(video);
    QCOMPARE(video->arg().value("localPath").toString(), filePath);
    const AudioBean bean = video->arg().value("data").value<AudioBean>();
    QVERIFY(bean.episodeType == EpisodeTypeEnum::video);
    QCOMPARE(bean.attachments.size(), 1);
    expectedVideoUrl.replace(QStringLiteral("<path>"), filePath);
    // The single attachment holds either a file address built from the path or the marker for
    // local videos, depending on the row.
    QCOMPARE(bean.attachments[0].url, std::optional<QString>(expectedVideoUrl));
}

void TestDownloadManagerPage::tabsAndRefresh() {
    DownloadPageFixture f;
    DownloadManagerPage *page = f.open();
    QVERIFY(page);
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(page->currentTab(), 1);
    QCOMPARE(page->viewModel().tabIndex, 1);
    QVERIFY(page->tabButtons()[1]->isChecked());
    // The first load of this tab has to be over before a row is inserted; otherwise that load
    // could pick the row up and F5 would prove nothing.
    QTest::qWait(100);
    QVERIFY(page->completedRows().isEmpty());
    // A row stored meanwhile shows after F5, and another after pushing the wheel past the top.
    awaitTask(DatabaseHelper::instance().insertAudio(completed("N", "新一期", documents() + "/audio/N.mp3")));
    QTest::keyClick(page, Qt::Key_F5);
    QVERIFY(QTest::qWaitFor([&] { return page->completedRows().size() == 1; }, 5000));
    awaitTask(DatabaseHelper::instance().insertAudio(completed("M", "又一期", documents() + "/audio/M.mp3")));
    QWidget *viewport = page->completedList()->viewport();
    for (int i = 0; i < 3; ++i) {
        // An angle delta of 120 is one wheel notch upwards. The list is already at its top, so all
        // three notches push past it, which is the gesture that reloads.
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    QVERIFY(QTest::qWaitFor([&] { return page->completedRows().size() == 2; }, 5000));
    QTest::mouseClick(page->tabButtons()[0], Qt::LeftButton);
    QCOMPARE(page->currentTab(), 0);
    QCOMPARE(page->viewModel().tabIndex, 0);
}

QY_TEST_MAIN(TestDownloadManagerPage)
#include "tst_download_manager_page.moc"
