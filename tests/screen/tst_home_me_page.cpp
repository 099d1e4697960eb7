// The me tab on real widgets offscreen over the app's routes, with a view model of its own as the home shell would
// hand it, against the fake backend over loopback (profile, settings and latest version).
#include "fake_backend.h"
#include "route_screens.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "repository/setting_repository.h"
#include "screen/home/home_me_page.h"
#include "utils/event_bus.h"
#include "utils/login_check_utils.h"
#include "vm/home/home_me_view_model.h"

#include <QAccessible>
#include <QtTest>

#include <memory>
#include <optional>

namespace {
// These paths are used twice, as the route the fake backend answers and as the key the request
// counter is asked for. If the two drifted apart, the counter would stay at zero and the checks
// that nothing was asked would pass without proving anything.
const std::string kMeInfoPath = "/api/podcast-management/account/get-mine-info";
const std::string kMeVersionPath = "/api/podcast-management/flutter-home/get-latest-version";
// "name" and "displayId" hold different texts, so 账号一 in the header or in the store shows that the
// value came from "name". The avatar address is empty, yet a page with this profile is expected
// not to show the default avatar.
const std::string kMeProfile = R"({"id":"u1","name":"账号一","displayId":"听友","avatarFullUrl":""})";

// A plain aggregate, so a case can write {body} and get status 200, or {body, 500} for a failing
// request.
struct MeAnswer {
    std::string body;
    int status = 200;
};

// The backend's three answers, the identity, the window; the page built over a view model the fixture keeps.
struct MeFixture {
    TestEnv env;
    FakeBackend server;
    std::optional<RouteScreens> screens;
    std::unique_ptr<HomeMeViewModel> model;
    // Turns null once the page is deleted, which is how a case can tell that a popped page is
    // really gone.
    QPointer<HomeMePage> page;
    // Context object of the pushRequested connection. When it is destroyed the connection goes
    // too, so the navigation singleton keeps no lambda that points at a finished fixture.
    QObject listener;
    QList<QPair<QString, QVariantMap>> pushed;

    // Without arguments this gives a guest, a usable profile, no newer version and empty settings.
    // Nothing is shown yet: a case calls signIn() first if it needs an identity, then open(),
    // since the page starts its requests when it opens.
    explicit MeFixture(MeAnswer profile = {kMeProfile}, MeAnswer version = {R"({"versionCode":0})"},
                       std::string settings = "{}") {
        server.routeJson("GET", kMeInfoPath, profile.body, profile.status);
        server.routeJson("GET", kMeVersionPath, version.body, version.status);
        server.routeJson("GET", SettingRepository::settingsPath.toStdString(), settings);
        if (!server.start())
            qFatal("fake backend did not start");
        // The store is opened and awaited before the next line reaches for instance(). The address
        // can be written only now because it comes from the running server.
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        // Reset after the new address is stored, so that requests go to this fixture's server and
        // not to that of an earlier case.
        AppNet::resetForTests();
        // Pushes are kept in the order they were asked for. A push without arguments carries an
        // invalid QVariant, whose toMap() is an empty map, so such a push compares equal to
        // QVariantMap().
        QObject::connect(
            &NavigateUtils::instance(), &NavigateUtils::pushRequested, &listener,
            [this](const QString &name, const QVariant &arguments) { pushed << qMakePair(name, arguments.toMap()); });
    }
    // The page holds a raw pointer to the view model, so the screens must go first. Left to member
    // order, the model, declared after the screens, would be destroyed while the page still
    // pointed at it. The short wait lets deferred deletions and queued events run in between.
    ~MeFixture() {
        screens.reset();
        QTest::qWait(20);
        model.reset();
    }
    // An empty id gives the half-signed-in state, a token without an account, which the page is
    // expected to treat as a guest.
    void signIn(const QString &id = QStringLiteral("u1")) {
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-u1")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, id));
    }
    // The view model is made before the page and stays with the fixture, while the page is handed
    // to the stack and dies when it is popped. The page lands on a stack that already holds one,
    // so the depth is 2 here and 3 once another page opens on top.
    HomeMePage *open(QSize size = QSize(1280, 800)) {
        screens.emplace(size);
        model = std::make_unique<HomeMeViewModel>();
        page = new HomeMePage(model.get());
        screens->stack().pushPage(page, RouteState{QStringLiteral("/?tab=me"), QStringLiteral("/")});
        QTest::qWait(10);
        return page;
    }
    std::size_t count(const std::string &path) const { return server.count("GET", path); }
    QStringList toasts() { return env.toasts().texts; }
    // Names only, in push order. Comparing the complete list also catches an unwanted second push,
    // which a search for one name would miss.
    QStringList pushedRoutes() const {
        QStringList routes;
        for (const auto &push : pushed)
            routes << push.first;
        return routes;
    }
};

// Reads the name through the accessibility interface, as a screen reader would, so a label that is
// painted but not exposed does not satisfy a check.
QString meAccessibleName(QWidget *widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}
} // namespace

// Each case builds its own MeFixture, so servers, counters and pushed routes start afresh. A slot
// ending in _data supplies the rows for the slot of the same name.
class TestHomeMePage : public QObject {
    Q_OBJECT

private slots:
    // "result" is what the sign-in page answers when it closes; an invalid QVariant stands for
    // leaving it without an answer. Of the three answers tried, true is the one that leads to a
    // profile request.
    void aGuestSeesTheSignInHeaderAndAProfileIsAskedOnlyAfterASignIn_data() {
        QTest::addColumn<bool>("token");
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<int>("reads");
        QTest::newRow("guest leaves the sign-in page") << false << QVariant() << 0;
        QTest::newRow("guest, the page answers false") << false << QVariant(false) << 0;
        QTest::newRow("token without id: guest, no request") << true << QVariant() << 0;
        QTest::newRow("token without id, signed in after") << true << QVariant(true) << 1;
    }
    void aGuestSeesTheSignInHeaderAndAProfileIsAskedOnlyAfterASignIn() {
        QFETCH(bool, token);
        QFETCH(QVariant, result);
        QFETCH(int, reads);
        MeFixture f;
        if (token)
            f.signIn(QString());
        HomeMePage *page = f.open();
        // The version request shows that the page's start has run. Without this wait, the zero
        // profile requests checked below could just mean that nothing had been sent yet.
        QTRY_VERIFY(f.count(kMeVersionPath) > 0);
        QCOMPARE(page->headerTitle(), QStringLiteral("立即登录"));
        QCOMPARE(page->headerSubtitle(), QStringLiteral("登录后体验更多功能"));
        QVERIFY(page->showsDefaultAvatar());
        QCOMPARE(meAccessibleName(page->header()), QStringLiteral("立即登录"));
        QCOMPARE(f.count(kMeInfoPath), std::size_t(0));
        QTest::mouseClick(page->header(), Qt::LeftButton);
        QTRY_COMPARE(f.pushedRoutes(), QStringList{QStringLiteral("/login/main")});
        // The request to navigate is recorded separately from the page landing on the stack.
        // Popping before the depth reaches 3 would take away the me page instead of the sign-in
        // page.
        QTRY_VERIFY(f.screens->stack().depth() == 3);
        f.screens->stack().pop(result);
        QTRY_COMPARE(f.screens->stack().depth(), 2);
        // An expected count of 0 cannot be polled for, since it holds from the start. The fixed
        // wait gives an unwanted request time to arrive.
        QTest::qWait(100);
        QCOMPARE(f.count(kMeInfoPath), std::size_t(reads));
    }

    void aProfileWithoutIdLeavesTheGuestHeaderAndTheStoredProfile() {
        // The answer has a name but no id. That name must reach neither the header nor the store,
        // which is why another name is stored before the page opens.
        MeFixture f({R"({"name":"无名"})"});
        f.signIn();
        awaitTask(UserData::instance().setStringValue(PrefKeys::displayId, QStringLiteral("旧名字")));
        HomeMePage *page = f.open();
        QTRY_COMPARE(f.count(kMeInfoPath), std::size_t(1));
        // The counter rises when the request reaches the server, before the reply has been
        // handled, so the view model's state is polled for rather than read at once.
        QTRY_VERIFY(f.model->userId.isEmpty());
        QCOMPARE(page->headerTitle(), QStringLiteral("立即登录"));
        QVERIFY(page->showsDefaultAvatar());
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::displayId), QStringLiteral("旧名字"));
    }

    void aProfileIsStoredThenReadBackAndTheHeaderOpensTheEditor() {
        MeFixture f;
        f.signIn();
        HomeMePage *page = f.open();
        QTRY_COMPARE(page->headerTitle(), QStringLiteral("账号一"));
        // Stored first ("displayId" holds the name), then read back from the store.
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::displayId), QStringLiteral("账号一"));
        QCOMPARE(page->headerSubtitle(), QStringLiteral("查看并编辑个人资料"));
        QVERIFY(!page->showsDefaultAvatar());
        QCOMPARE(meAccessibleName(page->header()), QStringLiteral("账号一,查看并编辑个人资料"));
        // Taken as a baseline, so the last check measures just the one read caused by the editor
        // closing.
        const std::size_t before = f.count(kMeInfoPath);
        QTest::mouseClick(page->header(), Qt::LeftButton);
        QTRY_COMPARE(f.pushedRoutes(), QStringList{QStringLiteral("/mine/editProfile")});
        QTRY_VERIFY(f.screens->stack().depth() == 3);
        // Whatever the editor answers, the profile is read again.
        f.screens->stack().pop(QVariant(false));
        QTRY_COMPARE(f.count(kMeInfoPath), before + 1);
    }

    // The first two rows carry the same version number and differ in the code: 90000 counts as
    // newer, while 0 counts as no version at all, so nothing is recorded. A failed request ends in
    // the same state as code 0.
    void theVersionRowSaysWhatTheServerKnows_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("a newer version") << R"({"versionNumber":"9.0.0","versionCode":90000})" << 200 << true << true;
        QTest::newRow("versionCode 0") << R"({"versionNumber":"9.0.0","versionCode":0})" << 200 << false << false;
        QTest::newRow("the request fails") << "{}" << 500 << false << false;
    }
    void theVersionRowSaysWhatTheServerKnows() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(bool, newer);
        QFETCH(bool, recorded);
        MeFixture f({kMeProfile}, {body.toStdString(), status});
        HomeMePage *page = f.open();
        QTRY_VERIFY(f.count(kMeVersionPath) > 0);
        // In two of the rows nothing changes on the page, so there is no state to poll for; the
        // wait lets the reply be handled before the flags are read.
        QTest::qWait(100);
        const QString version = f.model->currentVersion;
        QVERIFY(!version.isEmpty());
        QCOMPARE(f.model->hasNewVersion, newer);
        QCOMPARE(f.model->latestVersion.has_value(), recorded);
        QCOMPARE(page->versionRow()->showsNewVersionDot(), newer);
        // The name is built from parts joined by ASCII commas. With a current version of 1.0.0 it
        // reads "版本号,1.0.0,有新版本" when a newer one is known, and "版本号,1.0.0" otherwise.
        QCOMPARE(meAccessibleName(page->versionRow()),
                 QStringLiteral("版本号,") + version + (newer ? QStringLiteral(",有新版本") : QString()));
        // Before the package information is read, the version is empty and the label ends in a lone comma.
        f.model->currentVersion.clear();
        f.model->hasNewVersion = false;
        // The fields above are plain members and tell nobody when they are written, so the page
        // refreshes only after this signal.
        emit f.model->changed();
        QCOMPARE(meAccessibleName(page->versionRow()), QStringLiteral("版本号,"));
    }

    void aKnownNewVersionOpensTheDialogWithoutACheck() {
        MeFixture f({kMeProfile}, {R"({"versionNumber":"9.0.0","versionCode":90000,"releaseNotes":"新"})"});
        HomeMePage *page = f.open();
        // The tap must come after the start-up check has been answered; before that the row would
        // not yet know of a new version and a tap would run a check of its own.
        QTRY_VERIFY(f.model->hasNewVersion);
        const std::size_t checks = f.count(kMeVersionPath);
        QTest::mouseClick(page->versionRow(), Qt::LeftButton);
        QTRY_VERIFY(f.screens->window.findChild<QWidget *>(QStringLiteral("updateDialog")));
        QCOMPARE(f.count(kMeVersionPath), checks);
        QVERIFY(f.toasts().isEmpty());
    }

    void aTapChecksTheVersionAndSaysTheOutcome_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("up to date") << R"({"versionNumber":"0.0.1","versionCode":1})" << 200 << "已是最新版本";
        // A failed check no longer reads as "up to date".
        QTest::newRow("the check fails") << "{}" << 500 << "检查更新失败，请稍后重试";
    }
    void aTapChecksTheVersionAndSaysTheOutcome() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        MeFixture f({kMeProfile}, {body.toStdString(), status});
        HomeMePage *page = f.open();
        QTRY_VERIFY(f.count(kMeVersionPath) > 0);
        QTest::qWait(100);
        // Drops whatever was shown during start-up, so first() and last() below speak of the tap
        // alone.
        f.env.toasts().texts.clear();
        const std::size_t checks = f.count(kMeVersionPath);
        QTest::mouseClick(page->versionRow(), Qt::LeftButton);
        QTRY_VERIFY(f.toasts().contains(outcome));
        QCOMPARE(f.toasts().first(), QStringLiteral("正在检查更新..."));
        QCOMPARE(f.toasts().last(), outcome);
        // Exactly one request more than before the tap: the result of the start-up check is not
        // reused when it found nothing newer.
        QCOMPARE(f.count(kMeVersionPath), checks + 1);
        // Trivially true for the row with status 200. For the failing row it rules out that both
        // messages were shown, one after the other.
        QVERIFY(status == 200 || !f.toasts().contains(QStringLiteral("已是最新版本")));
        QVERIFY(!f.model->hasNewVersion);
    }

    // The version request serves as the trace of a start, as each run asks for it once: 1 after
    // opening, 3 after two sign-outs, 4 after the login change. Two events in a row are not merged
    // into one run.
    void aSignOutRunsTheStartTwiceAndAClosedPageNoMore() {
        MeFixture f;
        f.signIn();
        HomeMePage *page = f.open();
        QTRY_COMPARE(f.count(kMeVersionPath), std::size_t(1));
        QCOMPARE(page->initializationCount(), 1);
        // Sign-out announces itself twice.
        EventBus::instance().emit_(LogoutEvent{});
        EventBus::instance().emit_(LogoutEvent{});
        QTRY_COMPARE(f.count(kMeVersionPath), std::size_t(3));
        QCOMPARE(page->initializationCount(), 3);
        EventBus::instance().emit_(LoginStateChangedEvent{});
        QTRY_COMPARE(f.count(kMeVersionPath), std::size_t(4));
        // The subscriptions go with the page.
        f.screens->stack().pop();
        QTRY_VERIFY(f.page.isNull());
        EventBus::instance().emit_(LogoutEvent{});
        // Time for a request that must not come; without it the count would be compared before a
        // leftover subscription could have acted.
        QTest::qWait(150);
        QCOMPARE(f.count(kMeVersionPath), std::size_t(4));
    }

    // Landscape has the smaller sizes. The same pairs, 45 and 80 for the avatar, are checked the
    // other way round once the window has been turned.
    void theSizesFollowTheOrientation_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("avatar");
        QTest::addColumn<int>("shortcutRow");
        QTest::newRow("1280x800 landscape") << QSize(1280, 800) << true << 45 << 70;
        QTest::newRow("800x1280 portrait") << QSize(800, 1280) << false << 80 << 120;
    }
    void theSizesFollowTheOrientation() {
        QFETCH(QSize, size);
        QFETCH(bool, landscape);
        QFETCH(int, avatar);
        QFETCH(int, shortcutRow);
        MeFixture f;
        HomeMePage *page = f.open(size);
        QCOMPARE(page->isLandscapeLayout(), landscape);
        QCOMPARE(page->avatarSize(), avatar);
        QCOMPARE(page->sizes().shortcutRowHeight, shortcutRow);
        QCOMPARE(page->shortcuts().first()->shortcutIconSize(), landscape ? 30 : 44);
        // In landscape the gradient follows the window height, 800 * 0.32 = 256; in portrait it is
        // a fixed 330.
        QCOMPARE(page->sizes().gradientHeight, landscape ? 800 * 0.32 : 330.0);
        // Turning the window switches every size at once.
        f.screens->window.resize(size.transposed());
        // The resize reaches the page through the event loop, so the orientation is polled for.
        // The sizes after it are compared directly, which holds because they switch in the same
        // step.
        QTRY_COMPARE(page->isLandscapeLayout(), !landscape);
        QCOMPARE(page->avatarSize(), landscape ? 80 : 45);
        QCOMPARE(page->shortcuts().first()->shortcutIconSize(), landscape ? 44 : 30);
    }

    // The order of the labels matters beyond this case: the navigation cases pick entries by
    // index, for example shortcut 2 for 反馈记录 and group entry 5 for 提交反馈.
    void everyEntryIsOneButtonWithItsLabel() {
        MeFixture f;
        HomeMePage *page = f.open();
        QStringList shortcuts;
        for (HomeMeEntry *entry : page->shortcuts())
            shortcuts << meAccessibleName(entry);
        QCOMPARE(shortcuts, (QStringList{"订阅", "收藏", "反馈记录"}));
        QStringList entries;
        for (HomeMeEntry *entry : page->groupEntries())
            entries << meAccessibleName(entry);
        QCOMPARE(entries, (QStringList{"设置", "服务条款", "分享应用", "关于我们", "常见问题", "提交反馈"}));
        for (QWidget *button : QList<QWidget *>{page->header(), page->versionRow(), page->recentlyPlayedEntry()}) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(node->role(), QAccessible::Button);
            // No children means that the texts and icons inside a button are not separate stops
            // for a screen reader.
            QCOMPARE(node->childCount(), 0);
        }
    }

    // "entry" is an index into groupEntries(). Index 5 is absent because for a guest it opens a
    // choice instead of a page.
    void theEntriesOpenTheirPages_data() {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::newRow("settings") << 0 << "/mine/setting" << QVariantMap();
        QTest::newRow("terms") << 1 << "/mine/service" << QVariantMap();
        QTest::newRow("share") << 2 << "/mine/shareApp" << QVariantMap();
        QTest::newRow("about us") << 3 << "/web"
                                  << QVariantMap{{"webTitle", "关于我们"}, {"webUrl", "https://about.example.com"}};
        QTest::newRow("faq") << 4 << "/web"
                             << QVariantMap{{"webTitle", "常见问题"}, {"webUrl", "https://faq.example.com"}};
    }
    void theEntriesOpenTheirPages() {
        QFETCH(int, entry);
        QFETCH(QString, route);
        QFETCH(QVariantMap, arguments);
        MeFixture f({kMeProfile}, {R"({"versionCode":0})"},
                    "{\"aboutUsUrl\":\"https://about.example.com\",\"faqUrl\":\"https://faq.example.com\"}");
        HomeMePage *page = f.open();
        // The two web entries take their addresses from the settings answer, so a tap before it
        // arrives would push an empty or different address.
        QTRY_COMPARE(f.model->faqUrl, QStringLiteral("https://faq.example.com"));
        QTest::mouseClick(page->groupEntries().at(entry), Qt::LeftButton);
        QTRY_COMPARE(f.pushed.size(), 1);
        QCOMPARE(f.pushed[0].first, route);
        QCOMPARE(f.pushed[0].second, arguments);
    }

    void theFeedbackEntriesOfferAGuestTheChoiceAndOpenNothing_data() {
        QTest::addColumn<bool>("shortcut");
        QTest::newRow("feedback history shortcut") << true;
        QTest::newRow("feedback entry") << false;
    }
    void theFeedbackEntriesOfferAGuestTheChoiceAndOpenNothing() {
        QFETCH(bool, shortcut);
        MeFixture f;
        HomeMePage *page = f.open();
        QAbstractButton *entry = shortcut ? page->shortcuts().at(2) : page->groupEntries().at(5);
        QTest::mouseClick(entry, Qt::LeftButton);
        QTRY_VERIFY(f.screens->window.findChild<FeedbackChoiceDialog *>());
        // The dialog alone does not prove that nothing was opened; the wait leaves room for a late
        // push before the routes are checked.
        QTest::qWait(50);
        QVERIFY(!f.pushedRoutes().contains(QStringLiteral("/mine/feedbackHistory")));
        QVERIFY(!f.pushedRoutes().contains(QStringLiteral("/mine/feedback")));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included at the
// end, after the definition.
QY_TEST_MAIN(TestHomeMePage)
#include "tst_home_me_page.moc"
