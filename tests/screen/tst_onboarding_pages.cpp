// The two onboarding pages after a registration, favourite tags and recommended podcasts, on real widgets offscreen,
// opened through their routes, against the fake backend over loopback.
#include "fake_backend.h"
#include "fake_plugins.h"
#include "route_screens.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "repository/home_repository.h"
#include "repository/podcast_repository.h"
#include "screen/login/favorite_tags_page.h"
#include "screen/login/rec_sub_program_page.h"
#include "utils/event_bus.h"
#include "vm/login/favorite_tags_view_model.h"
#include "vm/program/rec_sub_program_view_model.h"
#include "widget/gradient_tag_chips.h"

#include "json/json.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {
// The paths come from the repositories themselves, so the fake routes and the log filters follow
// the app when a path there changes.
const std::string kHotTagsPath = HomeRepository::hotTagsPath.toStdString();
const std::string kUserTagsPath = HomeRepository::createUserTagsPath.toStdString();
const std::string kTopsPath = PodcastRepository::topsPath.toStdString();
// togglePaths() cuts this prefix off, which leaves strings such as "p2/subscribe" to compare.
const std::string kPodcastPrefix = PodcastRepository::podcastPrefix.toStdString();

// How the subscribe and unsubscribe requests answer, shared with the server's threads.
struct ToggleScript {
    // Held while the script is written or copied, but not while a handler sleeps, so a test can
    // change the script during a held request. That request keeps the values it started with.
    std::mutex mutex;
    // JSON text sent back unchanged with status 200. Only the literal true counts as done for the
    // page; the tests also send false and an object.
    std::string answer = "true";
    int status = 200;
    int holdMs = 0;
};

// One server and one stored login per test, with tags and podcasts already served. A test may
// serve other lists or script the toggles before it opens a page. Later calls to open() push onto
// the same stack, which is how whole onboarding paths are built.
struct OnboardingFixture {
    TestEnv env;
    FakeBackend server;
    // Captured by copy in the handlers, so the script outlives a handler still sleeping on a
    // server thread.
    std::shared_ptr<ToggleScript> toggles = std::make_shared<ToggleScript>();
    std::optional<RouteScreens> screens;
    std::vector<QCoro::Task<QVariant>> pushes;
    // The context object of the EventBus connection. The bus outlives the fixture, and destroying
    // this object ends the connection, so a later event cannot call the lambda with a fixture that
    // is gone.
    QObject listener;
    // Goes up with each podcastSubscriptionChanged event. It is expected to stay 0, as onboarding
    // toggles are not announced.
    int subscriptionEvents = 0;

    OnboardingFixture() {
        serveTags(qy::ordered_json::array({{{"id", "t1"}, {"name", "城市"}},
                                           {{"id", "t2"}, {"name", "生活"}},
                                           {{"id", "t3"}, {"name", "故事"}},
                                           {{"id", "t4"}, {"name", "助眠"}}}));
        server.routeJson("POST", kUserTagsPath, "{}");
        // The four podcasts differ in what they lack: "p1" has an empty logo, "p2" has no logo,
        // "p3" has no name and the last has no id. Toggles are addressed by these positions, so
        // index 3 is the one without an id.
        servePodcasts(qy::ordered_json::array({{{"id", "p1"}, {"name", "晨光电台"}, {"logoFullUrl", ""}},
                                               {{"id", "p2"}, {"name", "海岛夜话"}},
                                               {{"id", "p3"}, {"logoFullUrl", ""}},
                                               {{"name", "无名电台"}}}));
        for (const char *action : {"/subscribe", "/unsubscribe"}) {
            server.route("POST", kPodcastPrefix + ":id" + action, [s = toggles](const FakeRequest &) {
                std::string answer;
                int status = 0;
                int hold = 0;
                {
                    // Copied in one go, so the answer, the status and the hold belong to the same
                    // scriptToggles() call.
                    std::lock_guard lock(s->mutex);
                    answer = s->answer;
                    status = s->status;
                    hold = s->holdMs;
                }
                if (hold > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(hold));
                if (status != 200)
                    return FakeResponse{status, R"({"error":{"message":"订阅服务不可用"}})", "application/json", {}};
                return FakeResponse{200, answer, "application/json", {}};
            });
        }
        // A failed check in a constructor would not stop the test that builds the fixture, so the
        // process is ended here.
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        // The address is known only once the server runs. It is stored before AppNet is reset, so
        // that the network layer begins this test with the address and the token in place.
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-new")));
        AppNet::resetForTests();
        AppNet::instance().addTokenToHead(QStringLiteral("tok-new"));
        QObject::connect(&EventBus::instance(), &EventBus::podcastSubscriptionChanged, &listener,
                         [this] { ++subscriptionEvents; });
    }
    // The pages are destroyed while the server and the environment still exist, and the wait lets
    // their deferred deletions and late replies run before those go too.
    ~OnboardingFixture() {
        screens.reset();
        QTest::qWait(50);
    }

    // Takes over from the list served by the constructor, so it has to be called before the tags
    // page opens. With a status other than 200 the items are ignored and the body is an empty
    // object.
    void serveTags(const qy::ordered_json &items, int status = 200) {
        server.routeJson("GET", kHotTagsPath, status == 200 ? qy::ordered_json{{"items", items}}.dump() : "{}", status);
    }
    void servePodcasts(const qy::ordered_json &items, int status = 200) {
        server.routeJson("GET", kTopsPath, status == 200 ? qy::ordered_json{{"items", items}}.dump() : "{}", status);
    }
    // Stays in force for later toggles until it is called again, and an omitted status or hold
    // goes back to 200 and no delay.
    void scriptToggles(std::string answer, int status = 200, int holdMs = 0) {
        std::lock_guard lock(toggles->mutex);
        toggles->answer = std::move(answer);
        toggles->status = status;
        toggles->holdMs = holdMs;
    }

    // Unlike a single-page fixture, this keeps the screens it has: the first call fixes the window
    // size, a size given later is ignored, and the page lands on top of the earlier ones. Passing
    // QWidget as the type accepts a page whose class does not matter.
    template <class Page> Page *open(const QString &location, QSize size = QSize(1280, 800)) {
        if (!screens)
            screens.emplace(size);
        pushes.push_back(screens->router->push(location));
        auto *page = screens->page<Page>();
        if (!page)
            qFatal("the route did not build the page");
        return page;
    }
    // Needs an earlier open(), since the screens are empty until then.
    PageStack &stack() const { return screens->stack(); }
    QStringList toasts() { return env.toasts().texts; }
    // Bodies as sent, in the order they arrived, so both the order of the ids and the number of
    // posts can be compared.
    QStringList postedTagBodies() const {
        QStringList bodies;
        for (const FakeRequest &request : server.requests())
            if (request.method == "POST" && request.path == kUserTagsPath)
                bodies << qs(request.body);
        return bodies;
    }
    QStringList togglePaths() const {
        QStringList paths;
        for (const FakeRequest &request : server.requests())
            if (request.method == "POST" && request.path.rfind(kPodcastPrefix, 0) == 0)
                paths << qs(request.path.substr(kPodcastPrefix.size()));
        return paths;
    }
};

// Reads the choice from the accessibility tree, as a screen reader would, so it checks more than
// the list in the view model. A widget without a node counts as not selected.
bool onboardingChipSelected(QWidget *widget) {
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    return node && node->state().selected;
}

// Without a node the state has all flags off, which looks the same as an unchecked toggle. Callers
// therefore check that it is checkable as well.
QAccessible::State onboardingNodeState(QWidget *widget) {
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->state() : QAccessible::State();
}

// The index is the place in the served tag list, so with the default tags 0 is "t1" and 3 is "t4".
void clickOnboardingChip(FavoriteTagsPage *page, int index) {
    QTest::mouseClick(page->tagChips()->chips().at(index), Qt::LeftButton);
}
} // namespace

class TestOnboardingPages : public QObject {
    Q_OBJECT
private slots:
    void theTagsAreAskedOnceInOnePage();
    void aChipTappedTwiceLeavesTheChoiceAsBefore();
    void tagsWithoutIdAreChosenTogether();
    void nextSendsTheChoiceInTheOrderChosen_data();
    void nextSendsTheChoiceInTheOrderChosen();
    void skipSendsNothing();
    void aFailedOrEmptyTagListStillGoesOn_data();
    void aFailedOrEmptyTagListStillGoesOn();
    void backFromThePodcastsKeepsTheChoice();

    void everyPodcastStartsOff();
    void subscribingThenUnsubscribingEndsOff();
    void answersOtherThanTrueLeaveTheToggle_data();
    void answersOtherThanTrueLeaveTheToggle();
    void aDoubleClickWhileTheRequestRunsSubscribesOnce();
    void aPodcastWithoutIdSendsNothing();
    void bothWaysOutLeaveTheHomeAlone_data();
    void bothWaysOutLeaveTheHomeAlone();
    void columnsKeepCellsNearTheirSize_data();
    void columnsKeepCellsNearTheirSize();
    void theGridFollowsTheWindowWidth();
};

void TestOnboardingPages::theTagsAreAskedOnceInOnePage() {
    OnboardingFixture f;
    // The second tag has no name. It still gets a chip, with an empty text, so the chips keep the
    // positions of the tags.
    f.serveTags(qy::ordered_json::array({{{"id", "t1"}, {"name", "城市"}}, {{"id", "t2"}}}));
    auto *page = f.open<FavoriteTagsPage>(QStringLiteral("/login/favoriteTags"));
    QTRY_VERIFY(page->showsTags());
    QCOMPARE(page->tagChips()->texts(), (QStringList{"城市", ""}));
    // Gives a second request time to show up; the count right after loading could not rule one
    // out.
    QTest::qWait(100);
    QCOMPARE(f.server.count("GET", kHotTagsPath), std::size_t(1));
    std::optional<FakeRequest> request;
    for (const FakeRequest &r : f.server.requests())
        if (r.path == kHotTagsPath)
            request = r;
    QVERIFY(request);
    // The raw query is compared, so the order of the two parameters is fixed as well as their
    // values.
    QCOMPARE(qs(request->rawQuery), QStringLiteral("SkipCount=0&MaxResultCount=100"));
    // The page's own texts and colours.
    QCOMPARE(page->findChild<QWidget *>(QStringLiteral("favoriteTagsTitle"))->property("text").toString(),
             QStringLiteral("请选择喜欢的类型标签"));
    QCOMPARE(page->tagChips()->chipStyle().text, QColor(0x9C, 0x9B, 0xA4));
    QCOMPARE(page->tagChips()->chipStyle().selectedText, QColor(Qt::white));
    QCOMPARE(page->nextButton()->text(), QStringLiteral("下一步"));
    QCOMPARE(page->skipButton()->text(), QStringLiteral("跳过"));
    QVERIFY(f.toasts().isEmpty());
}

void TestOnboardingPages::aChipTappedTwiceLeavesTheChoiceAsBefore() {
    OnboardingFixture f;
    auto *page = f.open<FavoriteTagsPage>(QStringLiteral("/login/favoriteTags"));
    QTRY_VERIFY(page->showsTags());
    clickOnboardingChip(page, 2);
    QCOMPARE(page->viewModel()->chosenIds, QStringList{"t3"});
    QCOMPARE(page->tagChips()->selected(), (QList<bool>{false, false, true, false}));
    QVERIFY(onboardingChipSelected(page->tagChips()->chips().at(2)));
    // The first tap adds "t1" behind "t3" and the second takes it out again, leaving the earlier
    // choice and its order alone.
    clickOnboardingChip(page, 0);
    clickOnboardingChip(page, 0);
    QCOMPARE(page->viewModel()->chosenIds, QStringList{"t3"});
    QCOMPARE(page->tagChips()->selected(), (QList<bool>{false, false, true, false}));
    QVERIFY(!onboardingChipSelected(page->tagChips()->chips().at(0)));
    // Enter on a focused chip chooses it, as a click does.
    page->tagChips()->chips().at(1)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->tagChips()->chips().at(1), Qt::Key_Return);
    QCOMPARE(page->viewModel()->chosenIds, (QStringList{"t3", "t2"}));
}

void TestOnboardingPages::tagsWithoutIdAreChosenTogether() {
    OnboardingFixture f;
    f.serveTags(qy::ordered_json::array(
        {{{"name", "甲"}}, {{"id", "t2"}, {"name", "乙"}}, {{"name", "丙"}, {"id", nullptr}}, {{"id", "t4"}}}));
    auto *page = f.open<FavoriteTagsPage>(QStringLiteral("/login/favoriteTags"));
    QTRY_VERIFY(page->showsTags());
    QCOMPARE(page->tagChips()->texts(), (QStringList{"甲", "乙", "丙", ""}));
    clickOnboardingChip(page, 0);
    QCOMPARE(page->viewModel()->chosenIds, QStringList{""});
    QCOMPARE(page->tagChips()->selected(), (QList<bool>{true, false, true, false}));
    clickOnboardingChip(page, 2);
    QCOMPARE(page->viewModel()->chosenIds, QStringList{});
    QCOMPARE(page->tagChips()->selected(), (QList<bool>{false, false, false, false}));
}

void TestOnboardingPages::nextSendsTheChoiceInTheOrderChosen_data() {
    QTest::addColumn<QList<int>>("taps");
    QTest::addColumn<QString>("body");
    QTest::newRow("nothing chosen") << QList<int>{} << R"({"tagIds":[]})";
    QTest::newRow("in the order chosen") << QList<int>{3, 0} << R"({"tagIds":["t4","t1"]})";
    // Taps 0, 1, 0, 2 give t1, then t1 and t2, then t2 alone, then t2 and t3. The order is that of
    // the taps still standing, not that of the list on screen.
    QTest::newRow("one taken back") << QList<int>{0, 1, 0, 2} << R"({"tagIds":["t2","t3"]})";
}

void TestOnboardingPages::nextSendsTheChoiceInTheOrderChosen() {
    QFETCH(QList<int>, taps);
    QFETCH(QString, body);
    OnboardingFixture f;
    auto *page = f.open<FavoriteTagsPage>(QStringLiteral("/login/favoriteTags"));
    QTRY_VERIFY(page->showsTags());
    for (int tap : taps)
        clickOnboardingChip(page, tap);
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    // The page goes on without waiting for the post.
    QVERIFY(f.screens->page<RecSubProgramPage>());
    // The home page, the tags and the podcasts. The tags page stays underneath, so going back can
    // return to it.
    QCOMPARE(f.stack().depth(), 3);
    // The post runs in the background after the page has moved on, so its arrival is polled for.
    QTRY_COMPARE(f.postedTagBodies(), QStringList{body});
    QCOMPARE(qs(f.server.requests().back().header("Content-Type")).startsWith(QStringLiteral("application/json")),
             true);
}

void TestOnboardingPages::skipSendsNothing() {
    OnboardingFixture f;
    auto *page = f.open<FavoriteTagsPage>(QStringLiteral("/login/favoriteTags"));
    QTRY_VERIFY(page->showsTags());
    clickOnboardingChip(page, 1);
    QTest::mouseClick(page->skipButton(), Qt::LeftButton);
    QVERIFY(f.screens->page<RecSubProgramPage>());
    QCOMPARE(f.screens->location(), QStringLiteral("/login/recSubProgram"));
    // Nothing may be posted, so there is no event to wait for, and the time only gives a stray
    // request the chance to arrive.
    QTest::qWait(200);
    QVERIFY(f.postedTagBodies().isEmpty());
}

void TestOnboardingPages::aFailedOrEmptyTagListStillGoesOn_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("next");
    QTest::addColumn<QStringList>("bodies");
    // Next posts an empty list even when no tags could be loaded, the same body as when tags are
    // shown and none is chosen. Only skipping leaves the post out.
    QTest::newRow("failed, then next") << 500 << true << QStringList{R"({"tagIds":[]})"};
    QTest::newRow("failed, then skip") << 500 << false << QStringList{};
    QTest::newRow("empty, then next") << 200 << true << QStringList{R"({"tagIds":[]})"};
}

void TestOnboardingPages::aFailedOrEmptyTagListStillGoesOn() {
    QFETCH(int, status);
    QFETCH(bool, next);
    QFETCH(QStringList, bodies);
    OnboardingFixture f;
    f.serveTags(qy::ordered_json::array(), status);
    auto *page = f.open<FavoriteTagsPage>(QStringLiteral("/login/favoriteTags"));
    QTRY_VERIFY(!page->viewModel()->isLoadingTags());
    QVERIFY(page->tagChips()->chips().isEmpty());
    QTest::mouseClick(next ? page->nextButton() : page->skipButton(), Qt::LeftButton);
    QVERIFY(f.screens->page<RecSubProgramPage>());
    // The same wait serves both ways out: it lets the post of the next button arrive and would
    // also reveal one made by skipping.
    QTest::qWait(200);
    QCOMPARE(f.postedTagBodies(), bodies);
}

void TestOnboardingPages::backFromThePodcastsKeepsTheChoice() {
    OnboardingFixture f;
    auto *page = f.open<FavoriteTagsPage>(QStringLiteral("/login/favoriteTags"));
    QTRY_VERIFY(page->showsTags());
    clickOnboardingChip(page, 1);
    clickOnboardingChip(page, 3);
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    auto *podcasts = f.screens->page<RecSubProgramPage>();
    QVERIFY(podcasts);
    QTest::mouseClick(podcasts->findChild<QToolButton *>(QStringLiteral("backButton")), Qt::LeftButton);
    // The same object as before and not a rebuilt page, which is why the choice is still there.
    QCOMPARE(f.screens->page<FavoriteTagsPage>(), page);
    QCOMPARE(page->viewModel()->chosenIds, (QStringList{"t2", "t4"}));
    QCOMPARE(page->tagChips()->selected(), (QList<bool>{false, true, false, true}));
    // Shown again, it does not ask again.
    QTest::qWait(100);
    QCOMPARE(f.server.count("GET", kHotTagsPath), std::size_t(1));
}

void TestOnboardingPages::everyPodcastStartsOff() {
    OnboardingFixture f;
    // Delays the answer by 400 ms so that the loading box can be seen before the cards arrive.
    f.server.fault("GET", kTopsPath, FakeFault{.delayBeforeHeadersMs = 400});
    auto *page = f.open<RecSubProgramPage>(QStringLiteral("/login/recSubProgram"));
    // The loading box while the list comes.
    QTRY_VERIFY(GlobalLoader::instance().isVisible());
    QTRY_COMPARE(page->cardCount(), 4);
    QTRY_VERIFY(!GlobalLoader::instance().isVisible());
    QCOMPARE(f.server.count("GET", kTopsPath), std::size_t(1));
    const QList<QAbstractButton *> toggles = page->subscribeToggles();
    QStringList names;
    for (QAbstractButton *toggle : toggles) {
        names << toggle->accessibleName();
        // Checked on the widget and again in the accessibility tree, where it must be checkable
        // too, so a toggle that is missing from the tree does not pass as switched off.
        QVERIFY(!toggle->isChecked());
        QVERIFY(onboardingNodeState(toggle).checkable);
        QVERIFY(!onboardingNodeState(toggle).checked);
    }
    // A podcast without a name still has a toggle, whose label ends after the space. The one
    // without an id is named like the others.
    QCOMPARE(names, (QStringList{"订阅 晨光电台", "订阅 海岛夜话", "订阅 ", "订阅 无名电台"}));
    QCOMPARE(page->homeButton()->text(), QStringLiteral("进入首页"));
    QVERIFY(f.toasts().isEmpty());
}

void TestOnboardingPages::subscribingThenUnsubscribingEndsOff() {
    OnboardingFixture f;
    auto *page = f.open<RecSubProgramPage>(QStringLiteral("/login/recSubProgram"));
    QTRY_COMPARE(page->cardCount(), 4);
    QAbstractButton *toggle = page->subscribeToggles().at(1);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The toggle turns on only after the answer, so this is polled for, and the second click must
    // wait for it: a click during the request is ignored.
    QTRY_VERIFY(toggle->isChecked());
    QVERIFY(onboardingNodeState(toggle).checked);
    QCOMPARE(page->viewModel()->subscribedIds, QStringList{"p2"});
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_VERIFY(!toggle->isChecked());
    QCOMPARE(page->viewModel()->subscribedIds, QStringList{});
    QCOMPARE(f.togglePaths(), (QStringList{"p2/subscribe", "p2/unsubscribe"}));
    // No toast and no announcement.
    QTest::qWait(100);
    QVERIFY(f.toasts().isEmpty());
    // A change made here stays with the page; no event goes out on the bus.
    QCOMPARE(f.subscriptionEvents, 0);
}

void TestOnboardingPages::answersOtherThanTrueLeaveTheToggle_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("toasts");
    QTest::newRow("false") << "false" << 200 << QStringList{};
    // A successful status with a body that is not a boolean is treated like false: the toggle
    // stays as it was and no toast is shown.
    QTest::newRow("not a boolean") << R"({"succeed":true})" << 200 << QStringList{};
    QTest::newRow("server error") << "" << 500 << QStringList{"订阅服务不可用"};
}

void TestOnboardingPages::answersOtherThanTrueLeaveTheToggle() {
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QStringList, toasts);
    OnboardingFixture f;
    auto *page = f.open<RecSubProgramPage>(QStringLiteral("/login/recSubProgram"));
    QTRY_COMPARE(page->cardCount(), 4);
    // One subscribed first, so both ways are tried.
    QTest::mouseClick(page->subscribeToggles().at(0), Qt::LeftButton);
    QTRY_VERIFY(page->subscribeToggles().at(0)->isChecked());
    // Set only after the first subscription has gone through with the default answer of true. From
    // here on both requests are refused: one subscribes "p2" and the other unsubscribes "p1".
    f.scriptToggles(answer.toStdString(), status);
    QTest::mouseClick(page->subscribeToggles().at(1), Qt::LeftButton);
    QTest::mouseClick(page->subscribeToggles().at(0), Qt::LeftButton);
    // The first successful subscription and the two refused requests. Waiting for all three keeps
    // the following check from passing before the last click has reached the server.
    QTRY_COMPARE(f.togglePaths().size(), 3);
    QTRY_VERIFY(!page->viewModel()->isToggling(QStringLiteral("p1")) &&
                !page->viewModel()->isToggling(QStringLiteral("p2")));
    QVERIFY(!page->subscribeToggles().at(1)->isChecked());
    QVERIFY(page->subscribeToggles().at(0)->isChecked());
    QCOMPARE(page->viewModel()->subscribedIds, QStringList{"p1"});
    QStringList expected;
    // One toast for each refused request, so a server error gives the message twice, while an
    // answer of false gives an empty list.
    for (int i = 0; i < 2; ++i)
        expected << toasts;
    QTRY_COMPARE(f.toasts(), expected);
}

void TestOnboardingPages::aDoubleClickWhileTheRequestRunsSubscribesOnce() {
    OnboardingFixture f;
    auto *page = f.open<RecSubProgramPage>(QStringLiteral("/login/recSubProgram"));
    QTRY_COMPARE(page->cardCount(), 4);
    f.scriptToggles("true", 200, 300);
    QAbstractButton *toggle = page->subscribeToggles().at(0);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The second click has to fall inside the 300 ms hold, so the test first waits until the
    // request is marked as running.
    QTRY_VERIFY(page->viewModel()->isToggling(QStringLiteral("p1")));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_VERIFY(toggle->isChecked());
    // Longer than the hold, so a second request started by the double click would have arrived,
    // and its unsubscribe would have turned the toggle off again.
    QTest::qWait(400);
    QCOMPARE(f.togglePaths(), QStringList{"p1/subscribe"});
    QCOMPARE(page->viewModel()->subscribedIds, QStringList{"p1"});
    QVERIFY(toggle->isChecked());
}

void TestOnboardingPages::aPodcastWithoutIdSendsNothing() {
    OnboardingFixture f;
    auto *page = f.open<RecSubProgramPage>(QStringLiteral("/login/recSubProgram"));
    QTRY_COMPARE(page->cardCount(), 4);
    QAbstractButton *toggle = page->subscribeToggles().at(3);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // A podcast without an id is tracked under the empty string, and that entry must be released
    // as well or its toggle would stay busy.
    QTRY_VERIFY(!page->viewModel()->isToggling(QString()));
    QTest::qWait(100);
    QVERIFY(f.togglePaths().isEmpty());
    QVERIFY(!toggle->isChecked());
    QVERIFY(page->viewModel()->subscribedIds.isEmpty());
}

void TestOnboardingPages::bothWaysOutLeaveTheHomeAlone_data() {
    QTest::addColumn<bool>("home");
    QTest::newRow("进入首页") << true;
    QTest::newRow("跳过") << false;
}

void TestOnboardingPages::bothWaysOutLeaveTheHomeAlone() {
    QFETCH(bool, home);
    OnboardingFixture f;
    // The first two pages only fill the stack as a real registration would, so any widget will do
    // for them. With the home page below and the two onboarding pages above, the depth is 5.
    f.open<QWidget>(QStringLiteral("/login/main"));
    f.open<QWidget>(QStringLiteral("/login/register"));
    f.open<FavoriteTagsPage>(QStringLiteral("/login/favoriteTags"));
    auto *page = f.open<RecSubProgramPage>(QStringLiteral("/login/recSubProgram"));
    QCOMPARE(f.stack().depth(), 5);
    QTRY_COMPARE(page->cardCount(), 4);
    QTest::mouseClick(home ? page->homeButton() : page->skipButton(), Qt::LeftButton);
    // Both buttons clear all four pushed pages at once and do not merely go back one page. What
    // remains is the home page that was at the bottom.
    QTRY_COMPARE(f.stack().depth(), 1);
    QCOMPARE(f.screens->location(), QStringLiteral("/"));
    QCOMPARE(f.stack().currentPage()->objectName(), QStringLiteral("standIn:/"));
    // Back has nowhere to go.
    QVERIFY(!f.stack().canPop());
}

void TestOnboardingPages::columnsKeepCellsNearTheirSize_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    // At 200 px two columns leave about 100 px for a cell, far less than in the other rows: the
    // lower limit of two columns wins over the cell size here.
    QTest::newRow("narrow: two at least") << 200 << 2;
    QTest::newRow("420 px window") << 390 << 2;
    // The width is that of the grid, 30 px less than the window in each of the window rows.
    // Leaving gaps aside, 770 over 4 is about 192 px a cell, 1250 over 7 about 179 and 1890 over
    // 10 is 189.
    QTest::newRow("800 px window") << 770 << 4;
    QTest::newRow("1280 px window") << 1250 << 7;
    QTest::newRow("1920 px window") << 1890 << 10;
}

void TestOnboardingPages::columnsKeepCellsNearTheirSize() {
    QFETCH(int, width);
    QFETCH(int, columns);
    // A static function of the width alone, so the table can be checked without building a page.
    QCOMPARE(RecSubProgramPage::columnsForWidth(width), columns);
}

void TestOnboardingPages::theGridFollowsTheWindowWidth() {
    OnboardingFixture f;
    auto *page = f.open<RecSubProgramPage>(QStringLiteral("/login/recSubProgram"), QSize(1280, 800));
    QTRY_COMPARE(page->cardCount(), 4);
    // Looser than the table, which gives 7 for this window. The number of columns follows the
    // width and can exceed the four cards there are.
    QVERIFY(page->columnCount() >= 6);
    QWidget *card = page->findChild<QWidget *>(QStringLiteral("podcastCard0"));
    QVERIFY(card);
    QCOMPARE(card->width(), card->height());
    // The width left over is shared among the columns, so a card may be somewhat off the target
    // size, but by less than 30 px.
    QVERIFY2(qAbs(card->width() - RecSubProgramPage::kCellTarget) < 30, qPrintable(QString::number(card->width())));
    f.screens->window.resize(420, 800);
    QTRY_COMPARE(page->columnCount(), 2);
    QTRY_VERIFY(card->width() > 150);
    QCOMPARE(card->width(), card->height());
    // With two columns the card at index 2 is the first of the second row, so it must sit lower
    // than card 0. In the wide window all four cards fit in one row.
    QWidget *second = page->findChild<QWidget *>(QStringLiteral("podcastCard2"));
    QVERIFY(second->y() > card->y());
}

// The moc output is included below because the Q_OBJECT class is declared in this source and not
// in a header.
QY_TEST_MAIN(TestOnboardingPages)
#include "tst_onboarding_pages.moc"
