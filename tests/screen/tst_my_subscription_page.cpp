// The subscriptions page on real widgets offscreen, opened through its route, against the fake backend over
// loopback.
#include "fake_backend.h"
#include "fake_plugins.h"
#include "route_screens.h"
#include "test_env.h"

#include "cw/pull_to_refresh.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "screen/mine/my_subscription_item.h"
#include "screen/mine/my_subscription_page.h"
#include "utils/event_bus.h"
#include "utils/image_utils.h"
#include "vm/mine/my_subscription_view_model.h"
#include "widget/network_image.h"
#include "widget/paged_list_view.h"
#include "widget/paged_state_views.h"

#include "json/json.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {
// Shared by the route that answers the list and by skips(), which picks list requests out of the
// log by exact path. The query is held apart from the path, so this string must stay free of
// parameters.
const std::string kMySubListPath = "/api/subscription/flutter/mine";
// Ends in a slash so an id can follow directly. The two toggle routes are built on it, toggles()
// counts the POSTs whose path starts with it, and the tests append "p1/subscribe" and the like to
// it.
const std::string kMySubPodcastPrefix = "/api/podcast-management/podcast/";

// What the subscription list answers. Every answer is numbered in arrival order and its rows carry that
// number in their names, so a test can tell which answer the list shows.
struct MySubServerState {
    // Taken by the route handlers and by the fixture's setters. A handler copies what it needs and
    // lets go before it sleeps, so a held answer does not stop another request from being numbered
    // and answered.
    std::mutex mutex;
    std::vector<qy::ordered_json> rows;
    // Counts failed answers too. After failSkip(0) the refused request has used number 1, so the
    // rows of the retry end in "-a2".
    int answers = 0;
    std::map<int, int> holdSkipMs; // a skip whose next answer is held this long, once
    std::map<int, int> failSkip;   // a skip answered with this status, once
    int toggleHoldMs = 0;          // subscribe and unsubscribe are held this long
    // The JSON text sent back by a toggle that succeeds. Together with the hold and the status it
    // stays in force until toggleAnswers() replaces it, unlike the two maps above, whose entries
    // are used up by one request.
    std::string toggleAnswer = "true";
    int toggleStatus = 200;
};

// Index 1 gives podcast id "p1" and subscription id "sub-p1". The two differ on purpose of the
// checks: a request path built from the wrong one would not match. The count ends up in
// episodeRecentUpdatedCount, from which the badge is made.
qy::ordered_json mySubRow(int index, long long count = 0) {
    const std::string id = "p" + std::to_string(index);
    return {{"id", "sub-" + id},
            {"podcastId", id},
            {"podcast",
             {{"id", id},
              {"name", "播客" + std::to_string(index)},
              {"oneWord", "一句话" + std::to_string(index)},
              {"logoFullUrl", ""}}},
            {"unSubscribed", false},
            {"episodeRecentUpdatedCount", count}};
}

// Joins a scripted server, the stored login and the routed screens for one test. A test first
// scripts the answers, then calls open(), because opening already sends the first list request.
// Scripting later affects only requests that have not yet reached their handler.
struct MySubFixture {
    TestEnv env;
    FakeBackend server;
    // The handlers capture this pointer by copy, not the fixture, so the state lives as long as a
    // handler that may still be sleeping on a server thread.
    std::shared_ptr<MySubServerState> state = std::make_shared<MySubServerState>();
    // Empty until open(), which knows the window size. Being optional also lets the destructor
    // drop the widgets while the server and the environment still exist.
    std::optional<RouteScreens> screens;
    std::vector<QCoro::Task<QVariant>> pushes;

    // The order matters: routes are registered before the server starts, its address is read only
    // once it runs, and AppNet is reset after that address and the token are stored. The total is
    // the number of rows served at first and can be replaced by serve() before open().
    explicit MySubFixture(int total = 3) {
        serve(total);
        server.route("GET", kMySubListPath, [s = state](const FakeRequest &request) {
            // std::stoi throws when there is no number to read, so a list request has to carry
            // both SkipCount and MaxResultCount.
            const int skip = std::stoi(request.queryParam("SkipCount"));
            const int max = std::stoi(request.queryParam("MaxResultCount"));
            int answer = 0;
            int hold = 0;
            int status = 200;
            std::vector<qy::ordered_json> rows;
            {
                std::lock_guard lock(s->mutex);
                // The number, the hold, the failure and the rows are all taken under one lock on
                // arrival. A held first request therefore stays answer 1 even when answer 2 is
                // sent long before it, and a later serve() does not change its rows.
                answer = ++s->answers;
                if (auto it = s->holdSkipMs.find(skip); it != s->holdSkipMs.end()) {
                    hold = it->second;
                    // Erased once used, so only the next request for this skip is slow. With
                    // holdSkip(0, 1000) the opening request waits a second while the refresh after
                    // it, for the same skip 0, is answered at once. Tests of overtaken answers
                    // rest on this.
                    s->holdSkipMs.erase(it);
                }
                if (auto it = s->failSkip.find(skip); it != s->failSkip.end()) {
                    status = it->second;
                    s->failSkip.erase(it);
                }
                rows = s->rows;
            }
            if (hold > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(hold));
            if (status != 200)
                return FakeResponse{status, R"({"error":{"message":"服务器开小差了"}})", "application/json", {}};
            qy::ordered_json items = qy::ordered_json::array();
            // Cuts the page out of the full list. With 23 rows, skip 20 and max 10 it sends rows
            // 20 to 22; with 10 rows and skip 10 it sends an empty list, which is still a success.
            for (int i = skip; i < int(rows.size()) && i < skip + max; ++i) {
                qy::ordered_json row = rows[std::size_t(i)];
                // A row without a podcast object goes out as it was given and carries no answer
                // number. A row that has one needs a string name in it, because the suffix is
                // added to that name.
                if (row.contains("podcast") && row["podcast"].is_object())
                    row["podcast"]["name"] = row["podcast"]["name"].get<std::string>() + "-a" + std::to_string(answer);
                items.push_back(row);
            }
            return FakeResponse{
                200, qy::ordered_json{{"items", items}, {"totalCount", rows.size()}}.dump(), "application/json", {}};
        });
        // Both directions share one handler, which does not look at the id or the action. What was
        // asked shows only in the request log, so tests check the path there.
        for (const char *action : {"/subscribe", "/unsubscribe"}) {
            server.route("POST", kMySubPodcastPrefix + ":id" + action, [s = state](const FakeRequest &) {
                int hold = 0;
                std::string answer;
                int status = 200;
                {
                    // The script is copied on arrival, so changing it while a toggle is held
                    // affects the next toggle and not the one under way.
                    std::lock_guard lock(s->mutex);
                    hold = s->toggleHoldMs;
                    answer = s->toggleAnswer;
                    status = s->toggleStatus;
                }
                if (hold > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(hold));
                if (status != 200)
                    return FakeResponse{status, R"({"error":{"message":"订阅服务不可用"}})", "application/json", {}};
                return FakeResponse{200, answer, "application/json", {}};
            });
        }
        // A QVERIFY in a constructor would only leave the constructor, and the test would run on
        // without a server. qFatal ends the process instead.
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-1")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("user-1")));
        // Each fixture has a server of its own, so AppNet is reset once the new address is stored,
        // and the token is then added to the instance used from here on.
        AppNet::resetForTests();
        AppNet::instance().addTokenToHead(QStringLiteral("tok-1"));
    }
    // The widgets go first, while the server and the environment they talk to are still there. The
    // short wait then runs the event loop, so that deferred deletions and late replies are dealt
    // with before the other members go.
    ~MySubFixture() {
        screens.reset();
        QTest::qWait(50);
    }

    // Replaces all rows. Counts are keyed by row index and default to 0: serve(2, {{0, 3}}) gives
    // "p0" three new episodes and "p1" none. It can also be called with the page open, to change
    // what the next request finds.
    void serve(int total, std::map<int, long long> counts = {}) {
        std::lock_guard lock(state->mutex);
        state->rows.clear();
        for (int i = 0; i < total; ++i)
            state->rows.push_back(mySubRow(i, counts.count(i) ? counts[i] : 0));
    }
    void serveRows(std::vector<qy::ordered_json> rows) {
        std::lock_guard lock(state->mutex);
        state->rows = std::move(rows);
    }
    // Keyed by skip, with room for one pending hold each: a second call for the same skip before
    // the first is used replaces it.
    void holdSkip(int skip, int ms) {
        std::lock_guard lock(state->mutex);
        state->holdSkipMs[skip] = ms;
    }
    // Fails one request only, so a retry for the same skip gets through without further scripting.
    // For the first page it must be called before open().
    void failSkip(int skip, int status = 500) {
        std::lock_guard lock(state->mutex);
        state->failSkip[skip] = status;
    }
    // Sets all three values together, so leaving out the status or the hold puts them back to 200
    // and no delay.
    void toggleAnswers(std::string answer, int status = 200, int holdMs = 0) {
        std::lock_guard lock(state->mutex);
        state->toggleAnswer = std::move(answer);
        state->toggleStatus = status;
        state->toggleHoldMs = holdMs;
    }

    // Builds fresh screens, destroying any earlier ones, and pushes the route. The page must exist
    // as soon as push returns; its list is still loading then, so callers wait for rows or a state
    // view. The returned state belongs to the page and dangles once the page is popped and
    // deleted.
    MySubscriptionPageState *open(QSize size = QSize(1280, 800)) {
        screens.emplace(size);
        // Cleared between building the screens and pushing the page, so skips() and toggles()
        // count from the opening of the page.
        server.clearLog();
        pushes.push_back(screens->router->push(QStringLiteral("/mine/subscription")));
        auto *page = screens->page<MySubscriptionPage>();
        if (!page)
            qFatal("the route did not build the subscriptions page");
        return page->state();
    }

    // The SkipCount of every list request, in order; -1 for a request whose page size is not 10.
    QList<int> skips() const {
        QList<int> out;
        for (const FakeRequest &request : server.requests()) {
            if (request.path != kMySubListPath)
                continue;
            // No expected list holds a negative skip, so a wrong page size fails the same
            // comparison as a wrong offset.
            out << (request.queryParam("MaxResultCount") == "10" ? std::stoi(request.queryParam("SkipCount")) : -1);
        }
        return out;
    }
    std::size_t toggles() const {
        std::size_t n = 0;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        // Subscribe and unsubscribe are counted alike.
        for (const FakeRequest &request : server.requests())
            n += request.method == "POST" && request.path.rfind(kMySubPodcastPrefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

int mySubLoaded(MySubscriptionPageState *state) {
    return state->subscriptionController()->itemCount();
}

// Waits up to five seconds and returns false on a timeout, leaving it to the caller to fail the
// test. Both conditions are needed: a list with no request running but still in loadingFirstPage
// does not count as settled. Settled can also mean failed.
bool mySubSettled(MySubscriptionPageState *state) {
    return QTest::qWaitFor(
        [state] {
            const PagingStatus status = state->subscriptionController()->status();
            return !state->subscriptionController()->isRequestRunning() && status != PagingStatus::loadingFirstPage;
        },
        5000);
}

// Scrolls first and lets events run, so the row can be built before it is asked for. The result is
// null when no row is built there or it is of another type.
MySubscriptionItem *mySubShownItem(MySubscriptionPageState *state, int index) {
    state->list()->scrollToRow(index);
    QCoreApplication::processEvents();
    return qobject_cast<MySubscriptionItem *>(state->list()->builtRow(index));
}

// Collects what a state view says, whatever widgets it is made of. A null view gives an empty
// list, so the callers can poll with QTRY_VERIFY before any state view is shown.
QStringList mySubTexts(QWidget *view) {
    QStringList texts;
    if (!view)
        return texts;
    // findChildren leaves out the widget it starts from, and the error view for a next page is
    // itself a button, so the view's own text is taken here.
    if (auto *button = qobject_cast<QAbstractButton *>(view))
        texts << button->text();
    for (QLabel *label : view->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
        texts << button->text();
    return texts;
}

QString mySubAccessibleName(QWidget *widget) {
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name) : QString();
}

// Clicks a third of the way across at half height, so for a row of 900 by 90 at (300, 45). The
// point has to stay clear of the toggle, since a tap there changes the subscription instead of
// opening the podcast.
void mySubClickRowBody(MySubscriptionItem *item) {
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(item->width() / 3, item->height() / 2));
}
} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, if there is one. QTRY checks keep the event loop running until they hold; fixed
// waits are used where something must not happen and there is nothing to poll for.
class TestMySubscriptionPage : public QObject {
    Q_OBJECT
private slots:
    void theBarHasBackAndTitle() {
        MySubFixture f;
        MySubscriptionPageState *state = f.open();
        QCOMPARE(state->list()->parentWidget()->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(),
                 QStringLiteral("订阅列表"));
        QCOMPARE(state->backButton()->accessibleName(), QStringLiteral("返回"));
        QTRY_VERIFY(mySubSettled(state));
        QTest::mouseClick(state->backButton(), Qt::LeftButton);
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/"));
    }

    void pagesOfTenEndAsTheServerSays_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("skips");
        QTest::addColumn<QString>("end");
        QTest::newRow("nine: the end") << 9 << QList<int>{0} << "到底了";
        // Ten rows fill the first page, so the list cannot tell that it has ended and asks again
        // at skip 10, although totalCount already says 10. That page is empty and ends it. Nine
        // rows end it at once, because the page came short.
        QTest::newRow("ten: one more page") << 10 << QList<int>{0, 10} << "到底了";
        QTest::newRow("twenty-three") << 23 << QList<int>{0, 10, 20} << "到底了";
        QTest::newRow("none: the empty view") << 0 << QList<int>{0} << "暂无订阅内容";
    }
    void pagesOfTenEndAsTheServerSays() {
        QFETCH(int, total);
        QFETCH(QList<int>, skips);
        QFETCH(QString, end);
        MySubFixture f(total);
        // Tall enough for every row: the list asks until the end by itself.
        MySubscriptionPageState *state = f.open(QSize(1280, 3000));
        QTRY_COMPARE(f.skips(), skips);
        QVERIFY(mySubSettled(state));
        QCOMPARE(mySubLoaded(state), total);
        QTRY_VERIFY(mySubTexts(state->list()->shownStateView()).contains(end));
        if (total == 0)
            QVERIFY(mySubTexts(state->list()->shownStateView()).contains(QStringLiteral("快去发现感兴趣的播客吧")));
    }

    void openingAsksForTheFirstPageOfTen() {
        MySubFixture f(3);
        MySubscriptionPageState *state = f.open();
        QVERIFY(mySubSettled(state));
        std::vector<std::string> queries;
        for (const FakeRequest &request : f.server.requests())
            if (request.path == kMySubListPath)
                queries.push_back(request.rawQuery);
        // Compares the raw query, which fixes the order of the parameters and rules out extra
        // ones, and the one-element vector also rules out a second request.
        QCOMPARE(queries, std::vector<std::string>{"MaxResultCount=10&SkipCount=0"});
    }

    void theFirstPageLoadingViewIsTheSharedOne() {
        MySubFixture f(3);
        // Keeps the first page away long enough for the loading view to be seen. The rows must
        // still arrive afterwards.
        f.holdSkip(0, 800);
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(state->list()->shownState(), std::optional(PagedListView::StateView::firstPageProgress));
        QWidget *loading = state->list()->shownStateView();
        QCOMPARE(loading->objectName(), QStringLiteral("subscriptionLoadingView"));
        QVERIFY(mySubTexts(loading).contains(QStringLiteral("正在加载订阅内容...")));
        QTRY_COMPARE(mySubLoaded(state), 3);
    }

    void aRefreshDuringTheFirstPageAsksAgainAndOnlyItsAnswerShows() {
        MySubFixture f(3);
        f.holdSkip(0, 1000);
        MySubscriptionPageState *state = f.open();
        // The refresh has to wait until the first request is at the server. Otherwise the refresh
        // could be the one that takes the hold.
        QTRY_COMPARE(f.skips(), QList<int>{0});
        QVERIFY(state->subscriptionController()->isRequestRunning());
        state->pull()->refresh();
        QTRY_COMPARE(f.skips(), (QList<int>{0, 0}));
        QTRY_COMPARE(mySubLoaded(state), 3);
        // The first answer comes after the second and is dropped.
        QTest::qWait(1300);
        QCOMPARE(mySubLoaded(state), 3);
        QCOMPARE(f.state->answers, 2);
        // Both answers hold the same three podcasts, so the count alone cannot tell them apart.
        // Names ending in "-a1" would mean that the late first answer had replaced the second.
        for (const SubPodcastBean &row : state->subscriptionController()->items())
            QVERIFY2(row.podcast->name->endsWith(QStringLiteral("-a2")), qPrintable(*row.podcast->name));
        QCOMPARE(state->refreshGeneration(), 1);
    }

    void aNextPageAnsweredAfterARefreshIsNotAppended() {
        MySubFixture f(15);
        // The answers are numbered 1 for skip 0, 2 for the held skip 10, then 3 and 4 for the
        // refreshed pages. If number 2 were appended when it arrives, the list would grow from 15
        // to 20 rows, five of them ending in "-a2".
        f.holdSkip(10, 1200);
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(f.skips(), (QList<int>{0, 10}));
        QCOMPARE(mySubLoaded(state), 10);
        state->pull()->refresh();
        // The fresh list takes its own two pages; the held one arrives later and is dropped.
        QTRY_COMPARE(f.skips(), (QList<int>{0, 10, 0, 10}));
        QTRY_COMPARE(mySubLoaded(state), 15);
        QTest::qWait(1300);
        QCOMPARE(f.state->answers, 4);
        QCOMPARE(mySubLoaded(state), 15);
        for (const SubPodcastBean &row : state->subscriptionController()->items())
            QVERIFY2(!row.podcast->name->endsWith(QStringLiteral("-a2")), qPrintable(*row.podcast->name));
    }

    void aFailedListIsAnErrorNotAnEmptyList_data() {
        QTest::addColumn<int>("failedSkip");
        QTest::newRow("first page") << 0;
        QTest::newRow("second page") << 10;
    }
    void aFailedListIsAnErrorNotAnEmptyList() {
        QFETCH(int, failedSkip);
        // Thirteen rows make a full page of ten and a second page of three, so either page can be
        // the one that fails.
        MySubFixture f(13);
        f.failSkip(failedSkip);
        MySubscriptionPageState *state = f.open();
        // A failed first page takes the place of the list, and its retry starts over as a refresh.
        // A failed second page keeps the ten rows already loaded, and its retry repeats skip 10
        // alone.
        if (failedSkip == 0) {
            QTRY_COMPARE(state->list()->shownState(), std::optional(PagedListView::StateView::firstPageError));
            QWidget *error = state->list()->shownStateView();
            QVERIFY(mySubTexts(error).contains(QStringLiteral("加载失败，请重试")));
            QPushButton *retry = PagedStateViews::retryButton(error);
            QVERIFY(retry);
            QCOMPARE(retry->text(), QStringLiteral("重试"));
            QTest::mouseClick(retry, Qt::LeftButton);
            QTRY_COMPARE(mySubLoaded(state), 13);
            // Only the failed request and its repeat are compared here; the request for skip 10
            // that brings the count to 13 follows them.
            QCOMPARE(f.skips().mid(0, 2), (QList<int>{0, 0}));
            // "重试" refreshes: a newer generation.
            QCOMPARE(state->refreshGeneration(), 1);
        } else {
            QTRY_COMPARE(state->list()->shownState(), std::optional(PagedListView::StateView::nextPageError));
            auto *retry = qobject_cast<QAbstractButton *>(state->list()->shownStateView());
            QVERIFY(retry);
            QCOMPARE(retry->text(), QStringLiteral("加载失败，点击重试"));
            QCOMPARE(mySubLoaded(state), 10);
            QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
            QTRY_COMPARE(mySubLoaded(state), 13);
            QCOMPARE(f.skips(), (QList<int>{0, 10, 10}));
        }
        QTRY_VERIFY(mySubTexts(state->list()->shownStateView()).contains(QStringLiteral("到底了")));
    }

    void aPullAfterAFailedFirstPageAsksForItAgain() {
        MySubFixture f(4);
        f.failSkip(0);
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(state->list()->shownState(), std::optional(PagedListView::StateView::firstPageError));
        state->pull()->refresh();
        QTRY_COMPARE(mySubLoaded(state), 4);
        // Four rows fit in one page, so the failed request and the one made by the pull are all
        // there are.
        QCOMPARE(f.skips(), (QList<int>{0, 0}));
    }

    void badgesAndLabelsFollowTheNewEpisodeCount_data() {
        QTest::addColumn<long long>("count");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("label");
        // The names carry "-a1" because the rows come from the first answer. With no new episodes
        // the label leaves that part out altogether and does not say zero.
        QTest::newRow("none") << 0LL << ""
                              << "播客0-a1,一句话0,已订阅";
        QTest::newRow("three") << 3LL << "3"
                               << "播客0-a1,一句话0,3 条新更新,已订阅";
    }
    void badgesAndLabelsFollowTheNewEpisodeCount() {
        QFETCH(long long, count);
        QFETCH(QString, badge);
        QFETCH(QString, label);
        MySubFixture f;
        f.serve(2, {{0, count}});
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(mySubLoaded(state), 2);
        MySubscriptionItem *item = mySubShownItem(state, 0);
        QVERIFY(item);
        QCOMPARE(item->badgeText(), badge);
        QCOMPARE(item->badge()->isVisible(), !badge.isEmpty());
        QCOMPARE(mySubAccessibleName(item), label);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        QCOMPARE(node->role(), QAccessible::Button);
        // The toggle is the row's only child, reachable on its own.
        QCOMPARE(node->childCount(), 1);
        QCOMPARE(node->child(0)->text(QAccessible::Name), QStringLiteral("已订阅,点击取消"));
        QVERIFY(node->child(0)->state().checkable);
        QVERIFY(node->child(0)->state().checked);
        QCOMPARE(item->name(), QStringLiteral("播客0-a1"));
        QCOMPARE(item->oneWord(), QStringLiteral("一句话0"));
    }

    void unsubscribingKeepsTheRowAndThePlusSubscribesAgain() {
        MySubFixture f(3);
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(mySubLoaded(state), 3);
        // Taken once the list is loaded, so the comparison at the end shows that neither toggle
        // made the page read the list again.
        const int reads = f.skips().size();
        MySubscriptionItem *item = mySubShownItem(state, 1);
        QTest::mouseClick(item->toggle(), Qt::LeftButton);
        QTRY_COMPARE(item->toggle()->look(), SubscriptionToggleButton::Look::unsubscribed);
        QCOMPARE(mySubLoaded(state), 3);
        // Unsubscribing only sets the flag on the loaded row. The row keeps its place, which is
        // what lets the same button subscribe again.
        QVERIFY(state->subscriptionController()->items()[1].unSubscribed);
        QVERIFY(mySubAccessibleName(item).endsWith(QStringLiteral(",未订阅")));
        QAccessibleInterface *toggle = QAccessible::queryAccessibleInterface(item->toggle());
        QCOMPARE(toggle->text(QAccessible::Name), QStringLiteral("未订阅,点击订阅"));
        QVERIFY(toggle->state().checkable);
        QVERIFY(!toggle->state().checked);
        // The path holds the podcast id "p1" and not the subscription id "sub-p1".
        QCOMPARE(f.server.requests().back().path, kMySubPodcastPrefix + "p1/unsubscribe");

        QTest::mouseClick(item->toggle(), Qt::LeftButton);
        QTRY_COMPARE(item->toggle()->look(), SubscriptionToggleButton::Look::subscribed);
        QVERIFY(!state->subscriptionController()->items()[1].unSubscribed);
        QVERIFY(mySubAccessibleName(item).endsWith(QStringLiteral(",已订阅")));
        QCOMPARE(f.server.requests().back().path, kMySubPodcastPrefix + "p1/subscribe");
        // No reload, no toast, no page opened.
        QCOMPARE(f.skips().size(), reads);
        QVERIFY(f.env.toasts().texts.isEmpty());
        QCOMPARE(f.screens->location(), QStringLiteral("/mine/subscription"));
    }

    void aToggleInFlightSpinsAndTakesNoTaps() {
        MySubFixture f(3);
        // The long hold leaves time to look at the spinning toggle and to tap it again before the
        // answer comes.
        f.toggleAnswers("true", 200, 800);
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(mySubLoaded(state), 3);
        MySubscriptionItem *item = mySubShownItem(state, 0);
        QTest::mouseClick(item->toggle(), Qt::LeftButton);
        QTRY_COMPARE(item->toggle()->look(), SubscriptionToggleButton::Look::processing);
        QVERIFY(state->viewModel()->processingPodcastIds.contains(QStringLiteral("p0")));
        QAccessibleInterface *toggle = QAccessible::queryAccessibleInterface(item->toggle());
        QCOMPARE(toggle->text(QAccessible::Name), QStringLiteral("正在处理"));
        QVERIFY(toggle->state().busy);
        // With no action offered, assistive technology cannot press the toggle during the request
        // either.
        QVERIFY(toggle->actionInterface()->actionNames().isEmpty());
        // Other rows keep their own toggles.
        QCOMPARE(mySubShownItem(state, 1)->toggle()->look(), SubscriptionToggleButton::Look::subscribed);
        // The first request must be in the log before the second tap, so that a count still at 1
        // afterwards means the tap was ignored. The location check that follows shows it did not
        // fall through to the row.
        QTRY_COMPARE(f.toggles(), std::size_t(1));
        QTest::mouseClick(item->toggle(), Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(f.toggles(), std::size_t(1));
        QCOMPARE(f.screens->location(), QStringLiteral("/mine/subscription"));
        QTRY_COMPARE(item->toggle()->look(), SubscriptionToggleButton::Look::unsubscribed);
        QVERIFY(state->viewModel()->processingPodcastIds.isEmpty());
    }

    void aRefusedToggleChangesNothing_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("answered false") << QByteArray("false") << 200 << QStringList{};
        // The network layer says what went wrong; the page adds nothing.
        QTest::newRow("answered 500") << QByteArray("true") << 500 << QStringList{"订阅服务不可用"};
    }
    void aRefusedToggleChangesNothing() {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QStringList, toasts);
        MySubFixture f(3);
        f.toggleAnswers(answer.toStdString(), status);
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(mySubLoaded(state), 3);
        // A copy that keeps its values if the controller's list changes, so the later comparison
        // covers the fields of each row and not just their number.
        const QList<SubPodcastBean> before = state->subscriptionController()->items();
        MySubscriptionItem *item = mySubShownItem(state, 2);
        QTest::mouseClick(item->toggle(), Qt::LeftButton);
        QTRY_COMPARE(f.toggles(), std::size_t(1));
        // Checked only after the request was seen at the server. The set is empty before the click
        // too, so on its own it would prove nothing.
        QTRY_VERIFY(state->viewModel()->processingPodcastIds.isEmpty());
        QTest::qWait(100);
        QCOMPARE(item->toggle()->look(), SubscriptionToggleButton::Look::subscribed);
        QCOMPARE(state->subscriptionController()->items(), before);
        QCOMPARE(f.env.toasts().texts, toasts);
    }

    void aRowWithoutItsPodcastShowsEmptyTextsAndStillOpens() {
        MySubFixture f;
        // Has neither a podcast nor an unSubscribed flag. The missing flag reads as subscribed,
        // and the row still has the podcastId it needs to open the details.
        qy::ordered_json bare = {{"id", "sub-x"}, {"podcastId", "gone-1"}, {"episodeRecentUpdatedCount", 0}};
        f.serveRows({mySubRow(0), bare});
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(mySubLoaded(state), 2);
        MySubscriptionItem *item = mySubShownItem(state, 1);
        QCOMPARE(item->name(), QString());
        QCOMPARE(item->oneWord(), QString());
        QCOMPARE(item->coverUrl(), QString());
        // The missing cover falls back to the round picture the home page's strip shows for it.
        auto *cover = item->findChild<NetworkImage *>(QStringLiteral("subscriptionCover"));
        QVERIFY(cover);
        QTRY_COMPARE(cover->state(), NetworkImage::State::failed);
        QCOMPARE(cover->style().failurePicture, QString::fromLatin1(ImageUtils::kImageFailed));
        // The empty name and the empty one-liner keep their commas, so the label starts with two
        // of them.
        QCOMPARE(mySubAccessibleName(item), QStringLiteral(",,已订阅"));
        QSignalSpy pushes(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        mySubClickRowBody(item);
        QTRY_COMPARE(pushes.size(), 1);
        QCOMPARE(pushes[0][0].toString(), QStringLiteral("/program/details"));
        QCOMPARE(pushes[0][1].toMap(), (QVariantMap{{QStringLiteral("CategoryId"), QStringLiteral("gone-1")}}));
        QTRY_COMPARE(f.screens->location(), QStringLiteral("/program/details"));
    }

    void aRowTapOpensThePodcastButAToggleTapDoesNot_data() {
        QTest::addColumn<bool>("onToggle");
        QTest::newRow("row") << false;
        QTest::newRow("toggle") << true;
    }
    void aRowTapOpensThePodcastButAToggleTapDoesNot() {
        QFETCH(bool, onToggle);
        MySubFixture f(2);
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(mySubLoaded(state), 2);
        MySubscriptionItem *item = mySubShownItem(state, 0);
        // Created after open(), so only what the click asks for is counted.
        QSignalSpy pushes(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        if (onToggle)
            QTest::mouseClick(item->toggle(), Qt::LeftButton);
        else
            mySubClickRowBody(item);
        // In the toggle case no push may come, so there is nothing to wait for and a fixed time
        // has to pass.
        QTest::qWait(150);
        QCOMPARE(pushes.size(), onToggle ? 0 : 1);
        if (!onToggle)
            QCOMPARE(pushes[0][1].toMap().value(QStringLiteral("CategoryId")).toString(), QStringLiteral("p0"));
    }

    void aRowWithoutPodcastIdTogglesWithoutARequest() {
        MySubFixture f;
        // The podcast object has a name but the row has no podcastId, so there is no id to put
        // into a toggle path. The tap ends with no POST and the toggle looks as it did before.
        f.serveRows({{{"id", "sub-y"}, {"podcast", {{"name", "无名"}}}}});
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(mySubLoaded(state), 1);
        MySubscriptionItem *item = mySubShownItem(state, 0);
        QTest::mouseClick(item->toggle(), Qt::LeftButton);
        QTRY_VERIFY(state->viewModel()->processingPodcastIds.isEmpty());
        QTest::qWait(100);
        QCOMPARE(f.toggles(), std::size_t(0));
        QCOMPARE(item->toggle()->look(), SubscriptionToggleButton::Look::subscribed);
    }

    void aSubscriptionChangeElsewhereReloadsFromTheFirstPage() {
        MySubFixture f(12);
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(mySubLoaded(state), 12);
        QCOMPARE(f.skips(), (QList<int>{0, 10}));
        // The server now has four rows while the page still shows twelve. After the event a single
        // request is enough, since four rows do not fill a page.
        f.serve(4);
        EventBus::instance().emit_(PodcastSubscriptionChangedEvent{});
        QTRY_COMPARE(f.skips(), (QList<int>{0, 10, 0}));
        QTRY_COMPARE(mySubLoaded(state), 4);
        QCOMPARE(state->refreshGeneration(), 1);
    }

    void aSubscriptionChangeAfterClosingChangesNothing() {
        MySubFixture f(3);
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(mySubLoaded(state), 3);
        // Turns null when the state is deleted, which is how the test sees the page really go and
        // not just leave the stack.
        QPointer<MySubscriptionPageState> kept(state);
        f.screens->router->pop();
        // Popped but maybe not yet gone: the event must not reach it either way.
        EventBus::instance().emit_(PodcastSubscriptionChangedEvent{});
        QTest::qWait(300);
        QCOMPARE(f.skips(), QList<int>{0});
        QTRY_VERIFY(!kept);
    }

    void anAnswerForAClosedPageIsDropped() {
        MySubFixture f(3);
        f.holdSkip(0, 600);
        MySubscriptionPageState *state = f.open();
        QTRY_COMPARE(f.skips(), QList<int>{0});
        QPointer<MySubscriptionPageState> kept(state);
        f.screens->router->pop();
        QTRY_VERIFY(!kept);
        QTRY_COMPARE(f.state->answers, 1);
        // The answer is numbered before it is held for 600 ms, so a count of 1 does not mean it
        // was sent. This wait outlasts the hold, letting the reply arrive with its page already
        // gone; no error line may be logged for it.
        QTest::qWait(800);
        QVERIFY(f.env.logLinesStartingWith(QStringLiteral("mainErr:")).isEmpty());
    }

    void theHomeTabShowsTheSameLoadingView() {
        // Needs no page, server or fixture. The view comes without a parent here, so the test
        // deletes it.
        QWidget *view = MySubscriptionPage::loadingView();
        QCOMPARE(view->objectName(), QStringLiteral("subscriptionLoadingView"));
        QVERIFY(mySubTexts(view).contains(QStringLiteral("正在加载订阅内容...")));
        delete view;
    }
};

QY_TEST_MAIN(TestMySubscriptionPage)
#include "tst_my_subscription_page.moc"
