/*
 * Checks the message page with its two tabs, feedback replies and comment replies, by running the
 * root view against a fake server and counting what it was asked. Two kinds of request share a
 * list path: counting asks for 100 entries, and the paged lists ask for 10, which is how the tests
 * tell them apart. Tests fill the lists, open the page, wait for it to settle and then click,
 * delete, clear or close. The lists are shared with the server's handlers under a lock, and the
 * fake changes nothing in them by itself when a message is read or deleted.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "home_shell_settled.h"
#include "recording_player_service.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/delete_confirm_dialog.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "repository/notification_repository.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "screen/mine/my_msg_page.h"
#include "screen/mine/my_msg_rows.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/login_check_utils.h"
#include "vm/mine/my_msg_view_model.h"
#include "widget/paged_list_view.h"

#include "json/json.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {
using MsgJson = qy::ordered_json;

// Three paths come from the repository, so the fake server follows it when they change; the
// episode path is spelled out here and gets the id appended.
const std::string kMsgReplyPath = NotificationRepository::episodeCommentRelatedPath.toStdString();
const std::string kMsgFeedbackPath = NotificationRepository::supportRelatedPath.toStdString();
const std::string kMsgNotifications = NotificationRepository::notificationsPath.toStdString();
const std::string kMsgEpisodePrefix = "/api/podcast-management/episode/flutter/";

// A notification as the server lists it; the related comment is left out when null.
MsgJson msgNotification(const std::string &id, bool read, MsgJson related = nullptr) {
    MsgJson n = {{"id", id}, {"creationTime", "2024-03-05T09:07:00Z"}, {"isRead", read}};
    if (!related.is_null())
        n["relatedComment"] = std::move(related);
    return n;
}

// An empty commenter leaves the key out. An episode id of nullptr is different: the key stays with
// a null value, which stands for a reply that has no episode to play.
MsgJson msgReplyComment(const std::string &commenter, const std::string &text, MsgJson episodeId = "ep-1") {
    MsgJson c = {{"text", text}, {"entityType", 1}, {"episodeId", std::move(episodeId)}};
    if (!commenter.empty())
        c["commenter"] = {{"name", commenter}};
    return c;
}

// Both notification lists, served a page at a time as the server pages them. Handlers run on the server's
// threads; every access takes the lock.
struct MsgLists {
    // Must be held for any access to the three members below while the server runs. page() does
    // not take it itself; the handlers lock first and pass the list in.
    std::mutex mutex;
    std::vector<MsgJson> replies;
    std::vector<MsgJson> feedback;
    // Served instead of the list's page when set: a body the records cannot be read from.
    std::string brokenReplies;

    // Cuts out one page the way the real paging parameters ask for it. With 15 entries, SkipCount
    // 10 and MaxResultCount 10 give the last 5 and a totalCount of 15; a skip at or past the end
    // gives an empty page and no error. Missing parameters mean 0 and 1000.
    FakeResponse page(const std::vector<MsgJson> &all, const FakeRequest &request) {
        const std::size_t skip =
            std::stoul(request.queryParam("SkipCount").empty() ? "0" : request.queryParam("SkipCount"));
        const std::size_t max =
            std::stoul(request.queryParam("MaxResultCount").empty() ? "1000" : request.queryParam("MaxResultCount"));
        MsgJson items = MsgJson::array();
        for (std::size_t i = skip; i < all.size() && items.size() < max; ++i)
            items.push_back(all[i]);
        return FakeResponse{200, MsgJson{{"items", items}, {"totalCount", all.size()}}.dump(), "application/json", {}};
    }
};

// Builds one notification per flag, with ids counted from 1: prefix "r" and flags {false, true,
// false} give r1 unread, r2 read and r3 unread. The result depends on the arguments alone, so a
// test can call it again to get the expected rows. The last argument picks the shape of the
// related comment, feedback answer or comment reply.
std::vector<MsgJson> msgNumbered(const std::string &prefix, const QList<bool> &readFlags, bool feedback) {
    std::vector<MsgJson> list;
    int i = 0;
    for (bool read : readFlags) {
        const std::string id = prefix + std::to_string(++i);
        list.push_back(msgNotification(id, read,
                                       feedback ? MsgJson{{"text", "答复" + id},
                                                          {"entityType", 1},
                                                          {"appCommentType", 3},
                                                          {"repliedCommentId", "fb-" + id},
                                                          {"commenter", {{"name", "客服"}}}}
                                                : msgReplyComment("海风", "回复你" + id)));
    }
    return list;
}

// Everything is read but the entry at unreadAt, counted from 0: msgFlags(10, 4) makes the fifth
// entry unread, whose id ends in 5. The default of -1 matches no index and leaves all read.
QList<bool> msgFlags(int count, int unreadAt = -1) {
    QList<bool> read;
    for (int i = 0; i < count; ++i)
        read << (i != unreadAt);
    return read;
}

QList<bool> msgAllRead(int count) {
    return msgFlags(count);
}

QList<bool> msgAllUnread(int count) {
    QList<bool> read;
    for (int i = 0; i < count; ++i)
        read << false;
    return read;
}

// The root view over a fake backend serving the two lists, a recording player and a signed-in listener.
struct MsgPageFixture {
    TestEnv env;
    FakeBackend server;
    // Declared before the view and so destroyed after it. The app gets its plain address, which
    // the destructor takes back.
    RecordingPlayerService player;
    // Shared with the route handlers, which hold copies of the pointer, so the lists live at least
    // as long as a handler that may still read them.
    std::shared_ptr<MsgLists> lists = std::make_shared<MsgLists>();
    std::unique_ptr<TavroApp> view;
    // Keeps the task of every page opened. The tests do not await them; they look at the page and
    // the stack instead.
    std::vector<QCoro::Task<QVariant>> pushes;

    // Routes are set before the server starts, and the preferences before the net layer is reset
    // and the view built, so the app's first requests already reach this server as a signed-in
    // listener. The display id is stored too, since the rows and the view model show it.
    MsgPageFixture() {
        serveHomeShellStart(server);
        server.route("GET", kMsgReplyPath, [l = lists](const FakeRequest &request) {
            std::lock_guard lock(l->mutex);
            // Checked under the same lock as the list, so a test can swap in a broken body and new
            // feedback entries in one step.
            if (!l->brokenReplies.empty())
                return FakeResponse{200, l->brokenReplies, "application/json", {}};
            return l->page(l->replies, request);
        });
        server.route("GET", kMsgFeedbackPath, [l = lists](const FakeRequest &request) {
            std::lock_guard lock(l->mutex);
            return l->page(l->feedback, request);
        });
        // The fixed answers for read, delete and clear leave the lists as they are. A list loaded
        // again therefore still shows a message that was marked as read, and a test that needs it
        // gone calls setLists().
        server.routeJson("POST", kMsgNotifications + "/:id/read", "");
        server.routeJson("DELETE", kMsgNotifications + "/:id", "true");
        server.routeJson("DELETE", kMsgNotifications, "true");
        server.route("GET", kMsgEpisodePrefix + ":id", [](const FakeRequest &request) {
            const std::string id = request.params.at("id");
            // One reserved id answers 404, which stands for an episode that no longer exists. Any
            // other id gets a playable record whose name contains the id, so a test can tell which
            // episode was played.
            if (id == "missing")
                return FakeResponse{404, R"({"error":{"message":"不存在"}})", "application/json", {}};
            return FakeResponse{200,
                                MsgJson{{"id", id}, {"name", "节目" + id}, {"size", 1024}, {"episodeType", 1}}.dump(),
                                "application/json",
                                {}};
        });
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-1")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::displayId, QStringLiteral("listener")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::avatar, QString()));
        AppNet::resetForTests();
        // The app refers to the player by a plain pointer, set before the view starts so that
        // nothing reaches for another one.
        AppUtils::instance().playerService = &player;
        view = std::make_unique<TavroApp>();
        view->resize(1280, 800);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
        if (!homeShellSettled(stack()))
            qFatal("the home shell did not settle");
        // Calls made while the home shell started are dropped, so later comparisons see what the
        // message page caused.
        player.calls.clear();
    }
    // Pages go first, then a pause lets deferred deletions and late answers run while the player
    // is still installed. The global pointer is cleared last, because the singleton outlives this
    // fixture and would otherwise point to a destroyed player.
    ~MsgPageFixture() {
        while (stack().canPop())
            stack().pop();
        QTest::qWait(100);
        view.reset();
        AppUtils::instance().playerService = nullptr;
    }
    // Replaces both lists in one step under the lock, so a request sees the old pair or the new
    // one. Rows already shown change when the page asks again.
    void setLists(std::vector<MsgJson> replies, std::vector<MsgJson> feedback) {
        std::lock_guard lock(lists->mutex);
        lists->replies = std::move(replies);
        lists->feedback = std::move(feedback);
    }
    PageStack &stack() const { return *view->navigator(); }
    MyMsgPage *open() {
        // The log is cleared before the push, so the page's first counts and first pages stay in
        // it and can be counted. The result is null if another page is current; tests check it
        // before use.
        server.clearLog();
        pushes.push_back(AppRouter::router()->push(QStringLiteral("/mine/msg")));
        return qobject_cast<MyMsgPage *>(stack().currentPage());
    }
    // The requests of a method and path, those with the given SkipCount and MaxResultCount when asked.
    int asked(const std::string &method, const std::string &path, int skip = -1, int max = -1) const {
        int n = 0;
        for (const FakeRequest &request : server.requests()) {
            if (request.method != method || request.path != path)
                continue;
            if (skip >= 0 && request.queryParam("SkipCount") != std::to_string(skip))
                continue;
            if (max >= 0 && request.queryParam("MaxResultCount") != std::to_string(max))
                continue;
            ++n;
        }
        return n;
    }
    // One round of counting is two requests, one per list, recognised by a MaxResultCount of 100.
    // A test expects 2 after opening and 4 once a change has led to another round.
    int countRequests() const { return asked("GET", kMsgReplyPath, 0, 100) + asked("GET", kMsgFeedbackPath, 0, 100); }
    QStringList toasts() { return env.toasts().texts; }
    // The page's first counts and both lists' first answers are in.
    static bool settled(MyMsgPage *page) {
        // Looks at the two paging controllers, both of which must be idle and past their first
        // page. The status is needed as well, since a controller that has not started yet is not
        // running either. Tests that depend on the counts wait for countRequests() or the tab
        // texts in addition.
        return QTest::qWaitFor(
            [page] {
                return !page->feedbackController()->isRequestRunning() &&
                       !page->replyController()->isRequestRunning() &&
                       page->feedbackController()->status() != PagingStatus::loadingFirstPage &&
                       page->replyController()->status() != PagingStatus::loadingFirstPage;
            },
            5000);
    }
};

// Considers the rows the list has built and keeps those of the wanted class, in the list's order.
// The pointers are good until the list rebuilds, so tests fetch them again after a change.
template <class Row> QList<Row *> msgRowsOf(PagedListView *list) {
    QList<Row *> rows;
    for (QWidget *widget : list->builtRows())
        if (auto *row = qobject_cast<Row *>(widget))
            rows << row;
    return rows;
}

// Names the view shown in place of or after the rows, such as "feedbackEmpty". An empty string
// means no such view or one without a name, which is what a list ending in "no more items" gives.
QString msgShownState(PagedListView *list) {
    QWidget *state = list->shownStateView();
    return state ? state->objectName() : QString();
}

// Waits up to three seconds, because the dialog may appear after the gesture has returned, and
// gives null if it does not come. The assignment inside the condition keeps the pointer found by
// the last poll.
DeleteConfirmDialog *msgDeleteDialog(PageStack &stack) {
    DeleteConfirmDialog *dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = qobject_cast<DeleteConfirmDialog *>(stack.topWidget())); }, 3000);
    return dialog;
}
} // namespace

// Tab 0 is the feedback list and tab 1 the reply list throughout. Slots ending in _data supply the
// rows for the slot of the same name, and a test builds its own fixture for each row.
class TestMyMsgPage : public QObject {
    Q_OBJECT
private slots:
    void titleBarAndTabsShowTheCounts();
    void countsCoverTheFirstHundredOnly_data();
    void countsCoverTheFirstHundredOnly();
    void aCountThatCannotBeReadKeepsTheEarlierCounts();
    void aTabClickOrCtrlTabSwitchesAndKeepsBothLists();
    void theTabsShareTheCardsColumn_data();
    void theTabsShareTheCardsColumn();
    void listsShowOnlyUnreadAndPageByServerItems_data();
    void listsShowOnlyUnreadAndPageByServerItems();
    void emptyStatesSayWhereToLook();
    void historyButtonOpensTheHistoryOrTheSignInChoice_data();
    void historyButtonOpensTheHistoryOrTheSignInChoice();
    void commentReplyRowsShowTheReplyAndTheListener();
    void aFeedbackReplyWithoutCommenterStartsWithTheColon();
    void openingACommentReply_data();
    void openingACommentReply();
    void aSecondClickWhileOpeningDoesNothing();
    void openingAFeedbackReplyOpensItsChatAndReloadsOnReturn();
    void deleteAsksFirstByEveryGesture_data();
    void deleteAsksFirstByEveryGesture();
    void deletingOneMessage_data();
    void deletingOneMessage();
    void clearingAllResetsCountsWithoutAskingThem();
    void aFailedClearSaysNothing();
    void answersAfterThePageClosedAreDropped_data();
    void answersAfterThePageClosedAreDropped();
};

void TestMyMsgPage::titleBarAndTabsShowTheCounts() {
    MsgPageFixture f;
    // Two of three replies and three of four feedback entries are unread. The different numbers
    // make sure that swapped tabs would show.
    f.setLists(msgNumbered("r", {false, true, false}, false), msgNumbered("f", {false, false, true, false}, true));
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QVERIFY(MsgPageFixture::settled(page));
    QTRY_COMPARE(page->tabButton(0)->text(), QStringLiteral("反馈(3)"));
    QCOMPARE(page->tabButton(1)->text(), QStringLiteral("回复(2)"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("消息列表"));
    QCOMPARE(page->backButton()->accessibleName(), QStringLiteral("返回"));
    QCOMPARE(page->clearButton()->accessibleName(), QStringLiteral("清空消息"));
    QVERIFY(page->clearButton()->isEnabled());
    QVERIFY(page->tabButton(0)->isChecked());
    QVERIFY(!page->tabButton(1)->isChecked());
    // The counts asked for exactly as the server pages them: the first 100 of each kind.
    QTRY_COMPARE(f.countRequests(), 2);
    QCOMPARE(page->viewModel()->userDisplayId, QStringLiteral("listener"));
}

// The count is the number of unread entries in the first 100, not the list's total: 150 unread
// replies show as 100. A request that fails outright counts as 0 and does not stop the other list
// from being counted.
void TestMyMsgPage::countsCoverTheFirstHundredOnly_data() {
    QTest::addColumn<int>("unreadReplies");
    QTest::addColumn<int>("unreadFeedback");
    QTest::addColumn<int>("failingStatus"); // the reply list's count request answers this; 0: none
    QTest::addColumn<QString>("replyTab");
    QTest::addColumn<QString>("feedbackTab");
    QTest::newRow("150 unread count as 100") << 150 << 2 << 0 << "回复(100)"
                                             << "反馈(2)";
    QTest::newRow("a failed count request counts as 0") << 4 << 3 << 500 << "回复(0)"
                                                        << "反馈(3)";
}

void TestMyMsgPage::countsCoverTheFirstHundredOnly() {
    QFETCH(int, unreadReplies);
    QFETCH(int, unreadFeedback);
    QFETCH(int, failingStatus);
    QFETCH(QString, replyTab);
    QFETCH(QString, feedbackTab);
    MsgPageFixture f;
    f.setLists(msgNumbered("r", msgAllUnread(unreadReplies), false),
               msgNumbered("f", msgAllUnread(unreadFeedback), true));
    // Set before the page opens, since the first count request goes out with it.
    if (failingStatus)
        f.server.fault("GET", kMsgReplyPath, FakeFault{failingStatus, std::string("{}")});
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(page->tabButton(1)->text(), replyTab);
    QTRY_COMPARE(page->tabButton(0)->text(), feedbackTab);
}

void TestMyMsgPage::aCountThatCannotBeReadKeepsTheEarlierCounts() {
    MsgPageFixture f;
    f.setLists(msgNumbered("r", msgAllUnread(2), false), msgNumbered("f", msgAllUnread(5), true));
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(page->tabButton(1)->text(), QStringLiteral("回复(2)"));
    QTRY_COMPARE(page->tabButton(0)->text(), QStringLiteral("反馈(5)"));
    {
        std::lock_guard lock(f.lists->mutex);
        // The flag is text where a boolean is expected, so the request succeeds and reading it
        // fails. The feedback list shrinks from 5 to 1 at the same time, which would become
        // visible if the second count were taken after all.
        f.lists->brokenReplies = R"({"items":[{"id":"x","isRead":"yes"}]})";
        f.lists->feedback = msgNumbered("f", msgAllUnread(1), true);
    }
    const int before = f.countRequests();
    QSignalSpy changes(page->viewModel(), &MyMsgViewModel::changed);
    // Awaited directly, so the checks below need no polling. Unlike a failed request, which counts
    // as 0, an unreadable answer ends the whole round: the reply count comes first, the feedback
    // count is not reached and both tabs keep their numbers without a change signal.
    awaitTask(page->fetchCounts());
    QCOMPARE(f.countRequests(), before + 1); // the reply count failed; the feedback count was not asked
    QCOMPARE(changes.size(), 0);
    QCOMPARE(page->tabButton(1)->text(), QStringLiteral("回复(2)"));
    QCOMPARE(page->tabButton(0)->text(), QStringLiteral("反馈(5)"));
}

void TestMyMsgPage::aTabClickOrCtrlTabSwitchesAndKeepsBothLists() {
    MsgPageFixture f;
    f.setLists(msgNumbered("r", msgAllUnread(4), false), msgNumbered("f", msgAllUnread(3), true));
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QVERIFY(MsgPageFixture::settled(page));
    // Both lists loaded at once, the hidden one too.
    QCOMPARE(page->feedbackController()->itemCount(), 3);
    QCOMPARE(page->replyController()->itemCount(), 4);
    QVERIFY(page->feedbackList()->isVisible());
    QVERIFY(!page->replyList()->isVisible());
    // Both controllers were filled on opening, so switching just shows the other list. That is
    // what makes the request counts at the end stay at one per list.
    QTest::mouseClick(page->tabButton(1), Qt::LeftButton);
    QCOMPARE(page->viewModel()->selectedTab, 1);
    QVERIFY(page->replyList()->isVisible());
    QVERIFY(page->tabButton(1)->isChecked());
    QVERIFY(!page->tabButton(0)->isChecked());
    // Clicking the tab on show changes nothing.
    QSignalSpy changes(page->viewModel(), &MyMsgViewModel::changed);
    QTest::mouseClick(page->tabButton(1), Qt::LeftButton);
    QCOMPARE(changes.size(), 0);
    QVERIFY(page->tabButton(1)->isChecked());
    // The key needs the focus inside the page to be handled. From the second of two tabs, Ctrl+Tab
    // leads back to the first.
    page->replyList()->setFocus();
    QTest::keyClick(page->replyList(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(page->viewModel()->selectedTab, 0);
    QVERIFY(page->feedbackList()->isVisible());
    // The lists kept their rows: nothing was asked again.
    QCOMPARE(page->feedbackController()->itemCount(), 3);
    QCOMPARE(f.asked("GET", kMsgFeedbackPath, 0, 10), 1);
    QCOMPARE(f.asked("GET", kMsgReplyPath, 0, 10), 1);
}

void TestMyMsgPage::theTabsShareTheCardsColumn_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("fullWidth");
    QTest::newRow("wide") << 1280 << false;
    QTest::newRow("narrow") << 420 << true;
}

void TestMyMsgPage::theTabsShareTheCardsColumn() {
    QFETCH(int, width);
    QFETCH(bool, fullWidth);
    MsgPageFixture f;
    // Resized before the page opens, so its first layout already has the width under test.
    f.view->resize(width, 800);
    // Twelve rows make the feedback list long enough to scroll while the reply list stays empty;
    // the two differ in their scroll bars, which must not shift the tabs.
    f.setLists({}, msgNumbered("f", QList<bool>(12, false), true));
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QVERIFY(MsgPageFixture::settled(page));
    QTRY_VERIFY(!msgRowsOf<MsgRowWidget>(page->feedbackList()).isEmpty());
    // Compares the outer edges of the two tabs with the edges of the painted card, in page
    // coordinates. The right edge is that of the last pixel, hence width - 1, which matches how
    // QRect gives its right side. The tabs may differ by one pixel when an odd width is split.
    const auto tabsOverTheCards = [&] {
        MsgRowWidget *row = msgRowsOf<MsgRowWidget>(page->feedbackList()).first();
        const QRect card = MsgRowWidget::cardRect(row->width(), row->height());
        const int tabsLeft = page->tabButton(0)->mapTo(page, QPoint(0, 0)).x();
        const int tabsRight = page->tabButton(1)->mapTo(page, QPoint(page->tabButton(1)->width() - 1, 0)).x();
        QVERIFY(qAbs(page->tabButton(0)->width() - page->tabButton(1)->width()) <= 1);
        if (fullWidth) {
            QCOMPARE(tabsLeft, 0);
            QCOMPARE(tabsRight, page->width() - 1);
        } else {
            QCOMPARE(card.width(), MsgRowWidget::kMaxCardWidth);
            QCOMPARE(tabsLeft, row->mapTo(page, card.topLeft()).x());
            QCOMPARE(tabsRight, row->mapTo(page, card.topRight()).x());
        }
    };
    tabsOverTheCards();
    // A failed check inside the lambda returns from the lambda alone, so the test has to ask for
    // the failure itself before going on.
    if (QTest::currentTestFailed())
        return;
    // Back from the other tab, whose list has no rows and so no scroll bar.
    QTest::mouseClick(page->tabButton(1), Qt::LeftButton);
    QTest::mouseClick(page->tabButton(0), Qt::LeftButton);
    tabsOverTheCards();
}

// The next SkipCount counts the entries the server sent, not the unread ones shown. Ten entries
// with one unread fill a page, so 10 is asked next although one row is visible; seven are a short
// page and end the list at once. A totalCount equal to what was received does not stop the asking:
// 20 read entries lead to 0, 10 and 20.
void TestMyMsgPage::listsShowOnlyUnreadAndPageByServerItems_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QList<bool>>("readFlags");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QList<int>>("skipsAsked");
    QTest::addColumn<QString>("endState");
    for (int tab : {0, 1}) {
        const QByteArray name = tab == 0 ? "feedback: " : "replies: ";
        QTest::newRow(name + "10 with 1 unread asks SkipCount 10 at the end")
            << tab << msgFlags(10, 4) << 1 << QList<int>{0, 10} << "noMoreItems";
        // Ten read entries, then five with three unread. The first page yields no row, so the list
        // has to go on by itself: with nothing to scroll, the listener could not trigger the next
        // page.
        QList<bool> laterUnread = msgAllRead(10);
        laterUnread << false << true << false << true << false;
        QTest::newRow(name + "a full page all read still leads to later unread ones")
            << tab << laterUnread << 3 << QList<int>{0, 10} << "noMoreItems";
        QTest::newRow(name + "7 with 3 unread end the list")
            << tab << QList<bool>{true, false, true, false, true, true, false} << 3 << QList<int>{0} << "noMoreItems";
        QTest::newRow(name + "7 all read show the empty state")
            << tab << msgAllRead(7) << 0 << QList<int>{0} << (tab == 0 ? "feedbackEmpty" : "replyEmpty");
        QTest::newRow(name + "20 all read, then nothing: empty")
            << tab << msgAllRead(20) << 0 << QList<int>{0, 10, 20} << (tab == 0 ? "feedbackEmpty" : "replyEmpty");
    }
}

void TestMyMsgPage::listsShowOnlyUnreadAndPageByServerItems() {
    QFETCH(int, tab);
    QFETCH(QList<bool>, readFlags);
    QFETCH(int, shown);
    QFETCH(QList<int>, skipsAsked);
    QFETCH(QString, endState);
    MsgPageFixture f;
    if (tab == 0)
        f.setLists({}, msgNumbered("f", readFlags, true));
    else
        f.setLists(msgNumbered("r", readFlags, false), {});
    MyMsgPage *page = f.open();
    QVERIFY(page);
    if (tab == 1)
        QTest::mouseClick(page->tabButton(1), Qt::LeftButton);
    PagedListView *list = tab == 0 ? page->feedbackList() : page->replyList();
    PagingController<FeedbackBean> *controller = tab == 0 ? page->feedbackController() : page->replyController();
    const std::string path = tab == 0 ? kMsgFeedbackPath : kMsgReplyPath;
    // Waits for a final state. Either the list is complete with rows, or it ended without one; a
    // status in between would make the counts below depend on timing.
    QTRY_VERIFY_WITH_TIMEOUT(
        controller->status() == PagingStatus::completed || controller->status() == PagingStatus::noItemsFound, 5000);
    QCOMPARE(controller->itemCount(), shown);
    for (const FeedbackBean &item : controller->items())
        QVERIFY(!item.isRead);
    // Server order kept.
    QList<FeedbackBean> expected;
    // Built again from the same arguments and filtered here, which gives the unread entries in
    // server order to compare with the controller's items.
    const std::vector<MsgJson> all = msgNumbered(tab == 0 ? "f" : "r", readFlags, tab == 0);
    for (const MsgJson &n : all)
        if (!n["isRead"].get<bool>())
            expected << FeedbackBean::fromJson(n);
    QCOMPARE(controller->items(), expected);
    // The count requests use the same path, so the page size of 10 singles out the list's own
    // requests. Their order matters as much as their values.
    QList<int> skips;
    for (const FakeRequest &request : f.server.requests())
        if (request.path == path && request.queryParam("MaxResultCount") == "10")
            skips << std::stoi(request.queryParam("SkipCount"));
    QCOMPARE(skips, skipsAsked);
    QTRY_COMPARE(msgShownState(list), endState == "noMoreItems" ? QString() : endState);
    if (endState == "noMoreItems") {
        QCOMPARE(list->shownState(), std::optional(PagedListView::StateView::noMoreItems));
        QCOMPARE(msgRowsOf<MsgRowWidget>(list).size(), shown);
    }
}

// The lists are left as the fixture made them, empty, so both tabs end in their empty state. The
// feedback tab has a button to the history; the reply tab has just text.
void TestMyMsgPage::emptyStatesSayWhereToLook() {
    MsgPageFixture f;
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QVERIFY(MsgPageFixture::settled(page));
    // Labels come first and buttons after them, whatever their places in the layout, which is why
    // the button's text stands last in the expected list.
    const auto texts = [](QWidget *view) {
        QStringList shown;
        for (QLabel *label : view->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                shown << label->text();
        for (QPushButton *button : view->findChildren<QPushButton *>())
            shown << button->text();
        return shown;
    };
    QTRY_COMPARE(msgShownState(page->feedbackList()), QStringLiteral("feedbackEmpty"));
    QCOMPARE(texts(page->feedbackList()->shownStateView()),
             (QStringList{"暂无未读反馈消息", "您可以在\"我的-反馈\"中查看历史反馈记录", "查看反馈历史"}));
    QTest::mouseClick(page->tabButton(1), Qt::LeftButton);
    QTRY_COMPARE(msgShownState(page->replyList()), QStringLiteral("replyEmpty"));
    QCOMPARE(texts(page->replyList()->shownStateView()),
             (QStringList{"暂无未读回复消息", "已读消息不再显示在此列表中"}));
}

void TestMyMsgPage::historyButtonOpensTheHistoryOrTheSignInChoice_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("signed in") << true;
    QTest::newRow("guest") << false;
}

void TestMyMsgPage::historyButtonOpensTheHistoryOrTheSignInChoice() {
    QFETCH(bool, signedIn);
    MsgPageFixture f;
    if (!signedIn)
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QString()));
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(msgShownState(page->feedbackList()), QStringLiteral("feedbackEmpty"));
    auto *history = page->feedbackList()->shownStateView()->findChild<QPushButton *>(QStringLiteral("historyButton"));
    QVERIFY(history);
    // Tells a navigation that was really requested from a dialog placed over the page. A guest
    // gets the sign-in choice and no push, with the message page still beneath it.
    QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
    history->click();
    if (signedIn) {
        QTRY_COMPARE(f.stack().currentLocation(), QStringLiteral("/mine/feedbackHistory"));
        QCOMPARE(pushed.size(), 1);
    } else {
        QTRY_VERIFY(qobject_cast<FeedbackChoiceDialog *>(f.stack().topWidget()));
        QCOMPARE(f.stack().currentPage(), page);
        QCOMPARE(pushed.size(), 0);
    }
}

void TestMyMsgPage::commentReplyRowsShowTheReplyAndTheListener() {
    MsgPageFixture f;
    // Three kinds of entry: a complete reply, a read one that must be filtered out and one without
    // a related comment. Two rows are expected, so rows[1] is r3 and not r2.
    f.setLists({msgNotification("r1", false, msgReplyComment("海风", "回复得好")),
                msgNotification("r2", true, msgReplyComment("x", "y")), msgNotification("r3", false)},
               {});
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QTest::mouseClick(page->tabButton(1), Qt::LeftButton);
    QTRY_COMPARE(msgRowsOf<CommentReplyRow>(page->replyList()).size(), 2);
    const QList<CommentReplyRow *> rows = msgRowsOf<CommentReplyRow>(page->replyList());
    QCOMPARE(rows[0]->dateText(), QStringLiteral("2024-03-05"));
    QCOMPARE(rows[0]->replyLineText(), QStringLiteral("海风 回复: 回复得好"));
    QCOMPARE(rows[0]->footerText(), QStringLiteral("listener"));
    QVERIFY(rows[0]->showsUnreadBadge());
    // No related comment: both parts empty.
    QCOMPARE(rows[1]->replyLineText(), QStringLiteral(" 回复: "));
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(rows[0]);
    QCOMPARE(node->role(), QAccessible::Button);
    // A screen reader gets the whole row as one button, so its name has to carry the date, the
    // kind, the unread mark, the reply and the footer.
    QCOMPARE(node->text(QAccessible::Name),
             QStringLiteral("2024-03-05，评论回复，未读，海风 回复: 回复得好，listener"));
}

// Covers incomplete records: no commenter leaves the colon at the start, a missing time gives an
// empty date, and a time that cannot be parsed is shown as it came. Feedback rows show the time of
// day with the date, whereas comment replies show the date alone.
void TestMyMsgPage::aFeedbackReplyWithoutCommenterStartsWithTheColon() {
    MsgPageFixture f;
    MsgJson related = {{"text", "已修复"},
                       {"entityType", 2},
                       {"podcastCommentType", 1},
                       {"platformType", 32},
                       {"podcast", {{"name", "岛屿电台"}}}};
    MsgJson noTime = msgNotification("f2", false, {{"text", "好的"}, {"commenter", {{"name", "客服"}}}});
    noTime.erase("creationTime");
    MsgJson oddTime = msgNotification("f3", false, {{"text", "t"}});
    oddTime["creationTime"] = "昨天";
    f.setLists({}, {msgNotification("f1", false, related), noTime, oddTime});
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(msgRowsOf<FeedbackReplyRow>(page->feedbackList()).size(), 3);
    const QList<FeedbackReplyRow *> rows = msgRowsOf<FeedbackReplyRow>(page->feedbackList());
    QCOMPARE(rows[0]->replyLineText(), QStringLiteral(": 已修复"));
    QCOMPARE(rows[0]->dateText(), QStringLiteral("2024年03月05日 09:07"));
    QCOMPARE(rows[0]->footerText(), QStringLiteral("岛屿电台"));
    // The chips are derived from the three type numbers of the related comment and appear in a
    // fixed order, so the comparison covers the order too.
    QStringList chips;
    for (const FeedbackTag &tag : rows[0]->tags())
        chips << tag.text;
    QCOMPARE(chips, (QStringList{"播客反馈", "节目反馈", "Mac"}));
    QCOMPARE(rows[1]->replyLineText(), QStringLiteral("客服: 好的"));
    QCOMPARE(rows[1]->dateText(), QString());
    QCOMPARE(rows[1]->footerText(), QString());
    QCOMPARE(rows[2]->dateText(), QStringLiteral("昨天"));
}

// Marking as read and playing are independent of each other. A refused read still plays, and a
// failed episode lookup still leaves the message read; without an episode id nothing is looked up.
void TestMyMsgPage::openingACommentReply_data() {
    QTest::addColumn<QString>("episodeId"); // "" for none
    QTest::addColumn<bool>("readAnswers");
    QTest::addColumn<bool>("plays");
    QTest::newRow("read, then played") << "ep-7" << true << true;
    QTest::newRow("no episode: read, nothing played") << "" << true << false;
    QTest::newRow("read refused: stays unread") << "ep-7" << false << true;
    QTest::newRow("a failed lookup plays and opens nothing") << "missing" << true << false;
}

void TestMyMsgPage::openingACommentReply() {
    QFETCH(QString, episodeId);
    QFETCH(bool, readAnswers);
    QFETCH(bool, plays);
    MsgPageFixture f;
    f.setLists(
        {msgNotification(
            "r1", false,
            msgReplyComment("海风", "好", episodeId.isEmpty() ? MsgJson(nullptr) : MsgJson(episodeId.toStdString())))},
        {});
    if (!readAnswers)
        f.server.fault("POST", kMsgNotifications + "/r1/read", FakeFault{500, std::string("{}")});
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QTest::mouseClick(page->tabButton(1), Qt::LeftButton);
    QTRY_COMPARE(msgRowsOf<CommentReplyRow>(page->replyList()).size(), 1);
    QVERIFY(MsgPageFixture::settled(page));
    // The first round of counting has to be over before the click, or its requests could be
    // mistaken for the round that follows a successful read.
    QTRY_COMPARE(f.countRequests(), 2);
    QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
    CommentReplyRow *row = msgRowsOf<CommentReplyRow>(page->replyList()).first();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 60));
    QTRY_COMPARE(f.asked("POST", kMsgNotifications + "/r1/read"), 1);
    // A successful read updates the item in place and then counts again: 2 requests from opening
    // plus 2 more make 4. A refused one does neither.
    if (readAnswers) {
        QTRY_VERIFY(page->replyController()->items().first().isRead);
        QTRY_COMPARE(f.countRequests(), 4);
        // The row stays until the next refresh, without its badge.
        QTRY_VERIFY(!msgRowsOf<CommentReplyRow>(page->replyList()).first()->showsUnreadBadge());
    }
    // Time for things that must not happen, such as a late playback or count, to show up before
    // the negative checks.
    QTest::qWait(400);
    if (!readAnswers) {
        QVERIFY(!page->replyController()->items().first().isRead);
        QVERIFY(msgRowsOf<CommentReplyRow>(page->replyList()).first()->showsUnreadBadge());
        QCOMPARE(f.countRequests(), 2);
    }
    QCOMPARE(f.asked("GET", kMsgEpisodePrefix + episodeId.toStdString()), episodeId.isEmpty() ? 0 : 1);
    if (plays) {
        QTRY_COMPARE(f.player.calls, QStringList{"playMediaItem"});
        // The title comes from the looked-up episode record, "节目" plus the id, and not from the
        // notification, which shows that the lookup's answer was what got played.
        QCOMPARE(f.player.playedItems.first().title, QStringLiteral("节目") + episodeId);
        QTRY_COMPARE(pushed.size(), 1);
        QCOMPARE(pushed.first().first().toString(), QStringLiteral("/play/audio"));
    } else {
        QCOMPARE(f.player.calls, QStringList());
        QCOMPARE(pushed.size(), 0);
    }
}

void TestMyMsgPage::aSecondClickWhileOpeningDoesNothing() {
    MsgPageFixture f;
    // Without an episode the read request is the whole of the opening, so the guard's duration is
    // governed by that one delayed answer.
    f.setLists({msgNotification("r1", false, msgReplyComment("海风", "好", nullptr))}, {});
    FakeFault slow;
    // Longer than the 100 ms pause after the first click, so the second attempt surely falls into
    // the pending read.
    slow.delayBeforeHeadersMs = 600;
    f.server.fault("POST", kMsgNotifications + "/r1/read", slow);
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QTest::mouseClick(page->tabButton(1), Qt::LeftButton);
    QTRY_COMPARE(msgRowsOf<CommentReplyRow>(page->replyList()).size(), 1);
    CommentReplyRow *row = msgRowsOf<CommentReplyRow>(page->replyList()).first();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 60));
    QTest::qWait(100);
    // The loading box may cover the page; the row's own click path is what is guarded.
    emit row->tapped();
    QTRY_VERIFY(page->replyController()->items().first().isRead);
    QTest::qWait(200);
    // The repeat during the pending read was dropped, not queued. The guard is released once
    // opening ends, and a message already read is then marked as read again on a new click.
    QCOMPARE(f.asked("POST", kMsgNotifications + "/r1/read"), 1);
    // Done: a new click opens again.
    emit row->tapped();
    QTRY_COMPARE(f.asked("POST", kMsgNotifications + "/r1/read"), 2);
}

void TestMyMsgPage::openingAFeedbackReplyOpensItsChatAndReloadsOnReturn() {
    MsgPageFixture f;
    // f1 has no related comment and f2 names a thread, so the chat is opened once with an empty id
    // and once with "fb-9".
    f.setLists({}, {msgNotification("f1", false), msgNotification("f2", false, {{"repliedCommentId", "fb-9"}})});
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(msgRowsOf<FeedbackReplyRow>(page->feedbackList()).size(), 2);
    QVERIFY(MsgPageFixture::settled(page));
    QTRY_COMPARE(f.countRequests(), 2);
    for (const auto &[index, thread] : {std::pair{0, QString()}, std::pair{1, QStringLiteral("fb-9")}}) {
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        // Taken anew for each row, because the reload after the first one has already raised both
        // numbers.
        const int listAsks = f.asked("GET", kMsgFeedbackPath, 0, 10);
        const int counts = f.countRequests();
        QTest::mouseClick(msgRowsOf<FeedbackReplyRow>(page->feedbackList())[index], Qt::LeftButton, {}, QPoint(40, 60));
        QTRY_COMPARE(f.stack().currentLocation(), QStringLiteral("/mine/feedChat"));
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(pushed.first().at(0).toString(), QStringLiteral("/mine/feedChat"));
        QCOMPARE(pushed.first().at(1).toMap(), (QVariantMap{{"data", thread}}));
        QTRY_COMPARE(f.asked("POST", kMsgNotifications + (index == 0 ? "/f1/read" : "/f2/read")), 1);
        // Nothing reloads while the chat is open.
        QTest::qWait(200);
        QCOMPARE(f.asked("GET", kMsgFeedbackPath, 0, 10), listAsks);
        f.stack().pop();
        // Returning loads the feedback list once from its start and counts both lists again. Since
        // the fake server still lists f1 as unread, both rows come back and index 1 is f2 in the
        // second turn.
        QTRY_COMPARE(f.asked("GET", kMsgFeedbackPath, 0, 10), listAsks + 1);
        QTRY_COMPARE(f.countRequests(), counts + 2);
        // The reload must be finished before the next turn fetches its row, or the pointer could
        // belong to a row about to be replaced.
        QVERIFY(MsgPageFixture::settled(page));
    }
}

void TestMyMsgPage::deleteAsksFirstByEveryGesture_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("right click") << "right click";
    QTest::newRow("held press") << "hold";
    QTest::newRow("Delete key") << "delete key";
    QTest::newRow("accessibility action") << "action";
}

// Whatever the gesture, it has to end in the same question, and no request may go out before the
// answer. The first row, f1, is the target in all cases.
void TestMyMsgPage::deleteAsksFirstByEveryGesture() {
    QFETCH(QString, gesture);
    MsgPageFixture f;
    f.setLists({}, msgNumbered("f", msgAllUnread(2), true));
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(msgRowsOf<FeedbackReplyRow>(page->feedbackList()).size(), 2);
    FeedbackReplyRow *row = msgRowsOf<FeedbackReplyRow>(page->feedbackList()).first();
    QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
    if (gesture == "right click") {
        // Sent as an event with local and global position, since a simulated right click alone
        // does not produce a context menu event on every platform.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(40, 60), row->mapToGlobal(QPoint(40, 60)));
        QApplication::sendEvent(row, &menu);
    } else if (gesture == "hold") {
        QCOMPARE(row->holdInterval(), 500);
        QTest::mousePress(row, Qt::LeftButton, {}, QPoint(40, 60));
        // The hold fires at 500 ms. At 300 ms nothing may show yet; another 350 ms make 650, past
        // the limit with some margin, and the button is released after that.
        QTest::qWait(300);
        QVERIFY(!qobject_cast<DeleteConfirmDialog *>(f.stack().topWidget()));
        QTest::qWait(350);
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(40, 60));
    } else if (gesture == "delete key") {
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Delete);
    } else {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(row);
        // The action interface may be absent, so it is checked before use; the action is offered
        // under the same name by which it is then run.
        QVERIFY(node->actionInterface());
        QVERIFY(node->actionInterface()->actionNames().contains(MsgRowWidget::deleteActionName));
        node->actionInterface()->doAction(MsgRowWidget::deleteActionName);
    }
    DeleteConfirmDialog *dialog = msgDeleteDialog(f.stack());
    QVERIFY(dialog);
    // A hold does not also open the message.
    QCOMPARE(pushed.size(), 0);
    dialog->cancelButton()->click();
    QTest::qWait(200);
    QCOMPARE(f.asked("DELETE", kMsgNotifications + "/f1"), 0);
    QCOMPARE(page->feedbackController()->itemCount(), 2);
}

// The server's "true" or "false" decides whether the row goes. A refusal keeps it and shows a
// toast; cancelling or pressing Escape sends nothing and is silent.
void TestMyMsgPage::deletingOneMessage_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("answer"); // "confirm", "cancel", "dismiss"
    QTest::addColumn<QString>("server"); // the delete request's answer
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<QStringList>("toasts");
    for (int tab : {0, 1}) {
        const QByteArray name = tab == 0 ? "feedback: " : "replies: ";
        QTest::newRow(name + "confirmed") << tab << 3 << "confirm"
                                          << "true" << 2 << QStringList();
        QTest::newRow(name + "the last one leaves the empty state") << tab << 1 << "confirm"
                                                                    << "true" << 0 << QStringList();
        QTest::newRow(name + "refused by the server") << tab << 2 << "confirm"
                                                      << "false" << 2 << QStringList{"删除失败"};
        QTest::newRow(name + "cancelled") << tab << 2 << "cancel"
                                          << "true" << 2 << QStringList();
        QTest::newRow(name + "dismissed") << tab << 2 << "dismiss"
                                          << "true" << 2 << QStringList();
    }
}

void TestMyMsgPage::deletingOneMessage() {
    QFETCH(int, tab);
    QFETCH(int, rows);
    QFETCH(QString, answer);
    QFETCH(QString, server);
    QFETCH(int, rowsAfter);
    QFETCH(QStringList, toasts);
    MsgPageFixture f;
    if (tab == 0)
        f.setLists({}, msgNumbered("m", msgAllUnread(rows), true));
    else
        f.setLists(msgNumbered("m", msgAllUnread(rows), false), {});
    // Takes the place of the fixture's fixed "true", so that the row under test can have the
    // server refuse.
    f.server.routeJson("DELETE", kMsgNotifications + "/:id", server.toStdString());
    MyMsgPage *page = f.open();
    QVERIFY(page);
    if (tab == 1)
        QTest::mouseClick(page->tabButton(1), Qt::LeftButton);
    PagedListView *list = tab == 0 ? page->feedbackList() : page->replyList();
    PagingController<FeedbackBean> *controller = tab == 0 ? page->feedbackController() : page->replyController();
    QTRY_COMPARE(msgRowsOf<MsgRowWidget>(list).size(), rows);
    QVERIFY(MsgPageFixture::settled(page));
    QTRY_COMPARE(f.countRequests(), 2);
    const std::string path = tab == 0 ? kMsgFeedbackPath : kMsgReplyPath;
    // Counts list pages with whatever skip. Comparing it again at the end shows that a deletion
    // removes the row locally and does not load the list again.
    const int listAsks = f.asked("GET", path, -1, 10);
    const QList<FeedbackBean> before = controller->items();
    f.env.toasts().texts.clear();
    // The signal stands for the gestures, which have their own test, so this one is about what
    // follows the question.
    emit msgRowsOf<MsgRowWidget>(list).first()->longPressed();
    DeleteConfirmDialog *dialog = msgDeleteDialog(f.stack());
    QVERIFY(dialog);
    if (answer == "confirm")
        dialog->confirmButton()->click();
    else if (answer == "cancel")
        dialog->cancelButton()->click();
    else
        QTest::keyClick(dialog, Qt::Key_Escape);
    const int deletes = answer == "confirm" ? 1 : 0;
    QTRY_COMPARE(f.asked("DELETE", kMsgNotifications + "/m1"), deletes);
    QTRY_COMPARE(controller->itemCount(), rowsAfter);
    QTest::qWait(300);
    QCOMPARE(f.toasts(), toasts);
    if (rowsAfter < rows) {
        // The others stay, in place, and no page was asked again.
        QCOMPARE(controller->items(), before.mid(1));
        QTRY_COMPARE(f.countRequests(), 4);
    } else {
        QCOMPARE(controller->items(), before);
        QCOMPARE(f.countRequests(), 2);
    }
    QCOMPARE(f.asked("GET", path, -1, 10), listAsks);
    // Removing the last row locally has to bring up the empty state too, though no new page
    // arrived to say that the list is empty.
    if (rowsAfter == 0)
        QTRY_COMPARE(msgShownState(list), tab == 0 ? QStringLiteral("feedbackEmpty") : QStringLiteral("replyEmpty"));
}

void TestMyMsgPage::clearingAllResetsCountsWithoutAskingThem() {
    MsgPageFixture f;
    f.setLists(msgNumbered("r", msgAllUnread(3), false), msgNumbered("f", msgAllUnread(4), true));
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QTRY_COMPARE(page->tabButton(0)->text(), QStringLiteral("反馈(4)"));
    QTRY_COMPARE(page->tabButton(1)->text(), QStringLiteral("回复(3)"));
    QVERIFY(MsgPageFixture::settled(page));
    // The server empties both lists.
    f.setLists({}, {});
    const int counts = f.countRequests();
    QSignalSpy changes(page->viewModel(), &MyMsgViewModel::changed);
    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    QTRY_COMPARE(f.asked("DELETE", kMsgNotifications), 1);
    // The tabs are set to 0 directly after a successful clear. The number of count requests stays
    // the same, while both lists load their first page a second time.
    QTRY_COMPARE(page->tabButton(0)->text(), QStringLiteral("反馈(0)"));
    QCOMPARE(page->tabButton(1)->text(), QStringLiteral("回复(0)"));
    QTRY_COMPARE(f.asked("GET", kMsgFeedbackPath, 0, 10), 2);
    QTRY_COMPARE(f.asked("GET", kMsgReplyPath, 0, 10), 2);
    QTRY_COMPARE(msgShownState(page->feedbackList()), QStringLiteral("feedbackEmpty"));
    QTest::qWait(300);
    QCOMPARE(f.countRequests(), counts);
    QVERIFY(f.toasts().isEmpty());
}

void TestMyMsgPage::aFailedClearSaysNothing() {
    MsgPageFixture f;
    f.setLists(msgNumbered("r", msgAllUnread(1), false), msgNumbered("f", msgAllUnread(2), true));
    // The request succeeds but its answer is "false". Counts, rows and requests must then stay as
    // they were, and there is no toast, in contrast to a refused deletion of a single message.
    f.server.routeJson("DELETE", kMsgNotifications, "false");
    MyMsgPage *page = f.open();
    QVERIFY(page);
    QVERIFY(MsgPageFixture::settled(page));
    QTRY_COMPARE(page->tabButton(0)->text(), QStringLiteral("反馈(2)"));
    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    QTRY_COMPARE(f.asked("DELETE", kMsgNotifications), 1);
    QTest::qWait(300);
    QCOMPARE(page->tabButton(0)->text(), QStringLiteral("反馈(2)"));
    QCOMPARE(page->feedbackController()->itemCount(), 2);
    QCOMPARE(f.asked("GET", kMsgFeedbackPath, 0, 10), 1);
    QVERIFY(f.toasts().isEmpty());
}

// Each row closes the page while an answer of its kind is still on the way. What the page would
// normally do next must then not happen.
void TestMyMsgPage::answersAfterThePageClosedAreDropped_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("counts and first pages") << "open";
    QTest::newRow("a deletion") << "delete";
    QTest::newRow("a comment reply's read and lookup") << "comment";
    QTest::newRow("clearing all") << "clear";
}

void TestMyMsgPage::answersAfterThePageClosedAreDropped() {
    QFETCH(QString, action);
    MsgPageFixture f;
    f.setLists({msgNotification("r1", false, msgReplyComment("海风", "好", "ep-7"))},
               msgNumbered("f", msgAllUnread(2), true));
    FakeFault slow;
    // The answers are held for 700 ms and the test waits 1200 ms after closing, so they arrive
    // while it is still watching. Two times are needed because a list path gets two requests on
    // opening, the count and the first page.
    slow.delayBeforeHeadersMs = 700;
    slow.times = 2;
    MyMsgPage *page = nullptr;
    if (action == "open") {
        f.server.fault("GET", kMsgReplyPath, slow);
        f.server.fault("GET", kMsgFeedbackPath, slow);
        page = f.open();
        QVERIFY(page);
        QTest::qWait(100);
    } else {
        page = f.open();
        QVERIFY(page);
        QTRY_COMPARE(msgRowsOf<MsgRowWidget>(page->feedbackList()).size(), 2);
        QVERIFY(MsgPageFixture::settled(page));
        QTRY_COMPARE(f.countRequests(), 2);
        if (action == "delete") {
            f.server.fault("DELETE", kMsgNotifications + "/f1", slow);
            emit msgRowsOf<MsgRowWidget>(page->feedbackList()).first()->longPressed();
            DeleteConfirmDialog *dialog = msgDeleteDialog(f.stack());
            QVERIFY(dialog);
            dialog->confirmButton()->click();
            QTRY_COMPARE(f.server.count("DELETE", kMsgNotifications + "/f1"), std::size_t(1));
        } else if (action == "comment") {
            f.server.fault("POST", kMsgNotifications + "/r1/read", slow);
            f.server.fault("GET", kMsgEpisodePrefix + "ep-7", slow);
            // Called directly, since the reply tab is not on show. The task is detached because
            // awaiting it would finish the work before the page could be closed; the wait below
            // makes sure the lookup is pending at that moment.
            startDetached(page->openCommentReply(page->replyController()->items().first()));
            QTRY_COMPARE(f.server.count("GET", kMsgEpisodePrefix + "ep-7"), std::size_t(1));
        } else {
            f.server.fault("DELETE", kMsgNotifications, slow);
            QTest::mouseClick(page->clearButton(), Qt::LeftButton);
            QTRY_COMPARE(f.server.count("DELETE", kMsgNotifications), std::size_t(1));
        }
    }
    QPointer<MyMsgPage> guard(page);
    f.env.toasts().texts.clear();
    QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
    // The number reached so far, not a fixed one: when the page closes during its first requests,
    // the feedback count is still to follow the reply count, and a fetch that ran on would raise
    // it.
    const int counts = f.countRequests();
    f.stack().pop();
    // Popping does not delete the page at once. The wait for late answers starts after it is
    // really gone, so they meet a destroyed page.
    QTRY_VERIFY(guard.isNull());
    QTest::qWait(1200);
    // Nothing ran on for the closed page: no count request, no toast, no player.
    QCOMPARE(f.countRequests(), counts);
    QVERIFY(f.toasts().isEmpty());
    QCOMPARE(pushed.size(), 0);
    QCOMPARE(f.player.calls, QStringList());
}

QY_TEST_MAIN(TestMyMsgPage)
#include "tst_my_msg_page.moc"
