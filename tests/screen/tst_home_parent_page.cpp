// The home shell on real widgets offscreen: the route and its "me" link, the bottom bar's tabs, the play disc over
// the real engine (libmpv with the null output, on generated sample tones) and the one-time history restore.
#include "recording_player_service.h"
#include "tone_queue_fixture.h"

#include "generated/localization_scope.h"
#include "navigate/navigate_utils.h"
#include "route/app_router.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "screen/home/home_parent_page.h"
#include "screen/home/home_parent_parts.h"
#include "screen/home/home_sort_page.h"
#include "screen/no_exits_page.h"
#include "service/guest_device_service.h"
#include "tavro_app.h"
#include "utils/announcer.h"
#include "utils/app_clock.h"
#include "utils/image_utils.h"
#include "vm/home/home_me_view_model.h"
#include "vm/home/home_parent_view_model.h"
#include "vm/home/home_recommend_view_model.h"
#include "vm/home/home_sort_view_model.h"
#include "vm/home/home_subscription_view_model.h"
#include "widget/bot_play_widget.h"

#include "home_shell_settled.h"
#include "layout_fit.h"
#include "sample_home.h"
#include "sample_server.h"
#include <QAccessible>
#include <QBuffer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {
// Each path is both a route on the fake backend and the key for counting requests, so the two uses
// have to stay identical.
const std::string kHomeDevicePath = "/api/podcast-management/device";
const std::string kHomeMineInfoPath = "/api/podcast-management/account/get-mine-info";
const std::string kHomeUnreadPath = "/api/podcast-management/flutter-home/get-comment-new-notifications-count";
const std::string kHomeSubscriptionsPath = "/api/subscription/flutter/mine";
const std::string kHomeHistoryListPath = "/api/podcast-management/play-history/flutter";

// The app's route table over its own page stack in a window, opened at a location, with the texts' scope the
// root view would give. The stack hangs on the root navigator key, so navigation by name reaches it.
struct HomeShellView {
    // Declared before the router and therefore destroyed after it, together with the navigator
    // widget that hangs in it.
    QWidget window;
    std::unique_ptr<Router> router;

    // With show = false the whole shell is built but never painted, which lets a case look at the
    // state before the first frame and call show() itself later.
    explicit HomeShellView(const QString &location, bool show = true) {
        // Installed before the router creates any page, so that the pages find their texts while
        // they are being built.
        LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
        router = std::make_unique<Router>(
            &TavroApp::navigatorKey(), AppRouter::routes(),
            [](const RouteState &state) -> QWidget * { return new NoExitsPage(state); }, location);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->createNavigator(&window));
        window.resize(1280, 800);
        if (show)
            this->show();
    }
    // Returns once the window is exposed, so the first frame can be counted on afterwards. Helpers
    // like this end the process with qFatal, because a QVERIFY here would return from the helper
    // alone and let the case carry on.
    void show() {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the home window did not show");
    }
    PageStack &stack() const { return *router->navigator(); }
    // The shell is the current page in the simple case. With another page on top it is looked up
    // among the stack's children, and the result is null when the location opened no shell.
    HomeParentPage *shell() const {
        if (auto *home = qobject_cast<HomeParentPage *>(stack().currentPage()))
            return home;
        return stack().findChild<HomeParentPage *>();
    }
};

enum class HomeIdentity { guest, signedIn };

// Preferences open, the API on the fake backend, which knows the device registration, the profile, the unread
// count and the subscriptions; the identity as asked.
struct HomeFixture {
    // The store and the server outlive the view: the destructor drops the view first, and the
    // members follow in reverse order.
    TestEnv env;
    FakeBackend server;
    std::optional<HomeShellView> view;

    // Prepares everything without opening the shell, so a case can still change routes,
    // preferences or the player before it calls open().
    explicit HomeFixture(HomeIdentity identity) {
        if (!server.start())
            qFatal("fake backend did not start");
        // The shell's own start-up requests; the cases' own answers below replace any of them they share.
        serveHomeShellStart(server);
        server.routeJson("POST", kHomeDevicePath, R"({"id":"guest-1"})");
        server.routeJson("GET", kHomeMineInfoPath,
                         R"({"id":"u1","name":"账号一","displayId":"听友","avatarFullUrl":""})");
        server.routeJson("GET", kHomeUnreadPath, R"({"count":3})");
        // Two subscriptions, with p1 in front. The subscription case relies on the count of two
        // and on the first one being the checked podcast after a reload.
        server.routeJson("GET", kHomeSubscriptionsPath,
                         R"({"items":[{"id":"s1","podcastId":"p1","podcast":{"id":"p1","name":"晨光"}},)"
                         R"({"id":"s2","podcastId":"p2","podcast":{"id":"p2","name":"夜航"}}],"totalCount":2})");
        awaitTask(UserData::getInstance());
        UserData &data = UserData::instance();
        awaitTask(data.setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
        // A guest is simply the absence of a token and an id; nothing is written for it.
        if (identity == HomeIdentity::signedIn) {
            awaitTask(data.setStringValue(PrefKeys::token, QStringLiteral("tok-u1")));
            awaitTask(data.setStringValue(PrefKeys::id, QStringLiteral("u1")));
        }
        AppNet::resetForTests();
        // The network layer, the guest registration and the announcements live for the whole
        // process. Without these resets a registration from an earlier case could stand in for the
        // one request expected here, and earlier announcements would appear in lists that are
        // compared in full.
        GuestDeviceService::resetForTests();
        Announcer::clearHistoryForTests();
        // No player by default, so the shell's restore has nothing to do and finishes by itself.
        AppUtils::instance().playerService = nullptr;
    }
    // The me tab's loads are given the chance to finish while the view still exists, then the view
    // goes, and only then are the player pointer and the clock put back. A case that never opened
    // a view skips the first step.
    ~HomeFixture() {
        if (view)
            meTabLoadsSettled(view->stack());
        view.reset();
        AppUtils::instance().playerService = nullptr;
        AppClock::instance().reset();
    }
    // Opens the location and waits for the restore after the first frame (nothing to restore without an engine).
    HomeParentPage *open(const QString &location) {
        view.emplace(location);
        HomeParentPage *shell = view->shell();
        // A location without a shell yields null and is left to the caller to check. Otherwise the
        // restore is awaited for at most 5 s, so the cases start from a shell whose start-up
        // restore is behind it.
        if (shell && !QTest::qWaitFor([shell] { return shell->parentViewModel()->playHistoryLoaded; }, 5000))
            qFatal("the home shell did not finish its restore");
        return shell;
    }
    std::size_t count(const char *method, const std::string &path) const { return server.count(method, path); }
};

bool homeAccessiblySelected(QWidget *widget) {
    return QAccessible::queryAccessibleInterface(widget)->state().selected;
}

QString homeAccessibleName(QWidget *widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// A 0.9 s tone: a one-second one cut short, its sizes written to match.
std::string homeShortTone() {
    // 7200 samples of two bytes make 14400 bytes; with 0.9 s of sound that is 8000 samples a
    // second. The 44 bytes in front are the WAV header, which is kept.
    std::string wav = makeWavTone(1, 523);
    const std::uint32_t dataBytes = 7200 * 2;
    wav.resize(44 + dataBytes);
    // Writes a 32-bit number with its lowest byte first, as WAV requires. 14400 is 0x3840 and
    // becomes the bytes 40 38 00 00.
    const auto put32 = [&wav](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i)
            wav[at + i] = char((value >> (8 * i)) & 0xff);
    };
    // The RIFF size at offset 4 counts what follows it, 36 header bytes plus the data, here 14436.
    // The size at offset 40 counts the data alone, 14400. If they kept the old values, a player
    // could take the tone for a full second.
    put32(4, 36 + dataBytes);
    put32(40, dataBytes);
    return wav;
}

// A plain red square as a PNG, for the album picture.
std::string homeRedPicture() {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes straight into the byte array, so the PNG never touches the disk. The
    // conversion at the end goes by length, so zero bytes inside the picture survive.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The real engine over libmpv (null output) held by AppUtils as start-up holds it, with a 120 s tone ("long"), a
// 0.9 s one ("short") and an album picture on the fake backend, and the home shell at "/".
struct HomeDiscFixture : ToneQueueFixture {
    std::optional<HomeShellView> view;

    // The base class sets up the server and the engine first. The player has to be in AppUtils
    // before the view is created, because the shell's restore picks it up after the first frame;
    // the empty history makes that restore end without loading a tone.
    HomeDiscFixture() : ToneQueueFixture(120) {
        server.serveFile("/media/short.wav", homeShortTone(), "audio/wav");
        server.serveFile("/media/cover.png", homeRedPicture(), "image/png");
        server.routeJson("GET", kHomeHistoryListPath, R"({"items":[],"totalCount":0})");
        AppUtils::instance().playerService = engine;
        Announcer::clearHistoryForTests();
        // The picture cache is shared by the whole process; cleared, it cannot pass off a picture
        // from an earlier case as loaded in this one.
        ImageUtils::getInstance().clearMemoryCache();
        view.emplace(QStringLiteral("/"));
        // The restore after the first frame is over once the button is back.
        if (!QTest::qWaitFor([this] { return disc()->playButton()->isVisible(); }, 10000))
            qFatal("the disc did not settle");
    }
    // This body runs before the base class is torn down, so the widgets are gone and the global
    // pointer is cleared while the engine still exists.
    ~HomeDiscFixture() {
        view.reset();
        AppUtils::instance().playerService = nullptr;
        AppClock::instance().reset();
    }
    HomePlayDisc *disc() const { return view->shell()->playDisc(); }
    QString coverUrl() const { return QString::fromStdString(server.baseUrl()) + QStringLiteral("/media/cover.png"); }
    // Plays the tone and waits until it is heard.
    void playTone(const QString &id, bool withCover = false) {
        // The picture's address travels in the item's extras under the key set here, and the disc
        // is later expected to report that same address as its icon.
        MediaItem item = tone(id, std::nullopt);
        if (withCover)
            item.extras.insert(QStringLiteral("playingAlbumIcon"), coverUrl());
        // Starting is not awaited. What counts is that sound comes out, so audible() is polled for
        // up to 10 s.
        engine->playMediaItem(item);
        if (!QTest::qWaitFor([this] { return audible(); }, 10000))
            qFatal("the tone did not play");
    }
};

// The ring's colour at a point on it, the given fraction of a turn clockwise from the top.
QColor homeRingColourAt(HomePlayDisc *disc, double fraction) {
    // The grab is addressed with widget coordinates, so the sampling holds for a device pixel
    // ratio of 1.
    const QImage shot = disc->grab().toImage();
    // Zero is the top and growing fractions go clockwise. A fraction of 0.25 gives the angle 0,
    // the right-hand side; 0.5 gives -π/2, the bottom.
    const double angle = M_PI / 2 - fraction * 2 * M_PI;
    const QPointF centre = QRectF(disc->rect()).center();
    // The sine is subtracted because y grows downwards in a widget. The half pixel turns a
    // geometric point into a pixel index, since pixel n has its centre at n + 0.5.
    const QPoint at(int(std::lround(centre.x() + HomePlayDisc::kRingRadius * std::cos(angle) - 0.5)),
                    int(std::lround(centre.y() - HomePlayDisc::kRingRadius * std::sin(angle) - 0.5)));
    return shot.pixelColor(at);
}

// Compares channels with margins instead of one exact colour, so smoothed edges still count. (50,
// 120, 220) passes; white and grey fail because their channels are equal.
bool homeIsPrimaryBlue(const QColor &colour) {
    return colour.blue() > colour.red() + 80 && colour.blue() > colour.green() + 40;
}
} // namespace

// Lets the enum travel through a QVariant in the data tables. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(HomeIdentity)

class TestHomeParentPage : public QObject {
    Q_OBJECT
private slots:
    // Runs before each case and each data row. Accessibility is switched on by hand because
    // offscreen no assistive technology asks for it.
    void init() { QAccessible::setActive(true); }

    // ---- the route ----

    void theRouteOpensTheShellOnItsTab_data() {
        // "index" is the tab the shell opens on, while the other columns describe what the me tab
        // did in the background, which happens whichever tab is in front.
        QTest::addColumn<QString>("location");
        QTest::addColumn<HomeIdentity>("identity");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("meUserId");
        QTest::addColumn<int>("profileReads");
        QTest::addColumn<int>("deviceCreations");
        // The me tab, built with the shell, reads a signed-in profile once on its own; the shell's preparation of
        // the tab reads it once more.
        QTest::newRow("me tab, signed in") << "/?tab=me" << HomeIdentity::signedIn << 4 << "u1" << 2 << 0;
        QTest::newRow("me tab, guest") << "/?tab=me" << HomeIdentity::guest << 4 << "" << 0 << 1;
        // Same expectations as the direct location in the first row, so the redirect must not cost
        // an extra profile read.
        QTest::newRow("the me link redirects") << "/home/me" << HomeIdentity::signedIn << 4 << "u1" << 2 << 0;
        // Of the tab values tried, "me" alone selects a tab. Others, even an empty one, fall back
        // to tab 0, where the profile is read once because the me tab is built anyway but not
        // prepared.
        QTest::newRow("another tab value") << "/?tab=x" << HomeIdentity::signedIn << 0 << "u1" << 1 << 0;
        QTest::newRow("an empty tab value") << "/?tab=" << HomeIdentity::signedIn << 0 << "u1" << 1 << 0;
        QTest::newRow("home, guest") << "/" << HomeIdentity::guest << 0 << "" << 0 << 1;
    }
    void theRouteOpensTheShellOnItsTab() {
        QFETCH(QString, location);
        QFETCH(HomeIdentity, identity);
        QFETCH(int, index);
        QFETCH(QString, meUserId);
        QFETCH(int, profileReads);
        QFETCH(int, deviceCreations);
        HomeFixture f(identity);
        HomeParentPage *shell = f.open(location);
        QVERIFY(shell);
        QCOMPARE(shell->parentViewModel()->homeIndex, index);
        QCOMPARE(shell->tabPages()->currentIndex(), index);
        QCOMPARE(shell->bottomTab(index)->isSelected(), true);
        QCOMPARE(shell->meViewModel()->userId, meUserId);
        QTRY_COMPARE(f.count("GET", kHomeMineInfoPath), std::size_t(profileReads));
        QTRY_COMPARE(f.count("POST", kHomeDevicePath), std::size_t(deviceCreations));
        // The registration counts as finished when the id from the server's answer is in the
        // store, not when the request has been sent.
        if (deviceCreations > 0)
            QTRY_COMPARE(UserData::instance().getStringValue(PrefKeys::myDefId), QStringLiteral("guest-1"));
        if (profileReads > 0)
            QTRY_COMPARE(shell->meViewModel()->userName, QStringLiteral("账号一"));
        // Nothing more arrives later.
        QTest::qWait(300);
        // The polling checks above stop as soon as the number is reached and would not notice one
        // request too many. The same counts are therefore compared again after the wait.
        QCOMPARE(f.count("GET", kHomeMineInfoPath), std::size_t(profileReads));
        QCOMPARE(f.count("POST", kHomeDevicePath), std::size_t(deviceCreations));
        QCOMPARE(shell->meViewModel()->userId, meUserId);
    }

    void theShellHoldsFiveTabPagesAndOwnsTheirViewModels() {
        HomeFixture f(HomeIdentity::signedIn);
        HomeParentPage *shell = f.open(QStringLiteral("/"));
        QStackedWidget *pages = shell->tabPages();
        QCOMPARE(pages->count(), 5);
        // Listed by tab index. The entry in the middle is the slot under the play disc, filled
        // with a NoExitsPage so that the indices of pages and bottom tabs stay aligned.
        const QStringList names{"HomeRecommendPage", "HomeSubscriptionPage", "NoExitsPage", "HomeSortPage",
                                "HomeMePage"};
        for (int i = 0; i < 5; ++i) {
            if (i == HomeParentPage::kDiscSlot)
                QVERIFY(qobject_cast<NoExitsPage *>(pages->widget(i)));
            else
                QCOMPARE(pages->widget(i)->objectName(), names[i]);
        }
        // The disc takes this place in the bar, so there is no tab button for it. Code that walks
        // the tabs has to skip the index or expect null.
        QCOMPARE(shell->bottomTab(HomeParentPage::kDiscSlot), nullptr);
        for (QObject *model :
             QList<QObject *>{shell->parentViewModel(), shell->recommendViewModel(), shell->subscriptionViewModel(),
                              shell->meViewModel(), shell->sortViewModel()})
            QCOMPARE(model->parent(), shell);
        // Any widget inside the shell finds the shell's view model; one outside finds none.
        QCOMPARE(HomeParentPage::parentViewModelOf(pages->widget(HomeParentPage::kMeTab)), shell->parentViewModel());
        QCOMPARE(HomeParentPage::parentViewModelOf(shell->playDisc()), shell->parentViewModel());
        // A widget without the shell among its ancestors; the lookup must answer null here and not
        // fall back to some shell that happens to exist.
        QWidget outside;
        QCOMPARE(HomeParentPage::parentViewModelOf(&outside), nullptr);
        QCOMPARE(shell->rotationController()->isAnimating(), false);
    }

    void theMeLinkWhileShownSwitchesTheSameShell_data() {
        QTest::addColumn<bool>("byName");
        QTest::newRow("router") << false;
        QTest::newRow("navigation by name") << true;
    }
    void theMeLinkWhileShownSwitchesTheSameShell() {
        QFETCH(bool, byName);
        HomeFixture f(HomeIdentity::signedIn);
        // A guarded pointer, so a shell that was deleted and rebuilt would show up as null instead
        // of as a stale address.
        QPointer<HomeParentPage> shell = f.open(QStringLiteral("/"));
        QSignalSpy changes(shell->parentViewModel(), &HomeParentViewModel::changed);
        // A page on top goes with the link; the shell under it stays.
        auto pushed = f.view->router->push(QStringLiteral("/mine/setting"));
        // Both ways have to end in the same state: one goes through the router by location, the
        // other by route name through the root navigator key.
        const auto go = [&](const QString &location, const QString &name) {
            if (byName)
                NavigateUtils::instance().pushNamedAndRemoveUntil(name);
            else
                f.view->router->go(location);
        };
        go(QStringLiteral("/?tab=me"), QStringLiteral("/homeMe"));
        // The settings page has been removed and no second shell was put on top.
        QCOMPARE(f.view->stack().depth(), 1);
        QCOMPARE(f.view->shell(), shell.data());
        QCOMPARE(shell->initialTabIndex(), std::optional<int>(4));
        QCOMPARE(shell->parentViewModel()->homeIndex, 4);
        QCOMPARE(shell->tabPages()->currentIndex(), 4);
        QVERIFY(shell->bottomTab(4)->isSelected());
        QVERIFY(!shell->bottomTab(0)->isSelected());
        // One notification for the whole switch, although the route, the selected tab and the me
        // tab's preparation all change.
        QCOMPARE(changes.size(), 1);
        // The tab's own start read the profile once; the switch reads it again.
        QTRY_COMPARE(f.count("GET", kHomeMineInfoPath), std::size_t(2));
        QCOMPARE(shell->meViewModel()->userId, QStringLiteral("u1"));
        QVERIFY(shell->isVisible());

        // Home again: the same shell, still on the "me" tab.
        go(QStringLiteral("/"), QStringLiteral("/home"));
        QCOMPARE(f.view->shell(), shell.data());
        // The plain location carries no tab, so the initial index is empty again. That does not
        // count as a wish for tab 0, and the selected tab stays at 4 without a further
        // notification.
        QCOMPARE(shell->initialTabIndex(), std::nullopt);
        QCOMPARE(shell->parentViewModel()->homeIndex, 4);
        QCOMPARE(changes.size(), 1);
        QTest::qWait(200);
        QCOMPARE(f.count("GET", kHomeMineInfoPath), std::size_t(2));
        // The page removed by the link still completes its pending push, with an invalid result.
        // If it did not, this wait would never be satisfied.
        QVERIFY(!awaitTask(std::move(pushed)).isValid());
    }

    // ---- the bottom bar ----

    void everyTapSelectsAndAnnounces_data() {
        // Tabs and input methods are paired off instead of multiplied: each of the four tabs is
        // tried once, each with a different way of triggering it.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("label");
        QTest::newRow("subscription by mouse") << 1 << "mouse"
                                               << "订阅";
        QTest::newRow("category by Space") << 3 << "space"
                                           << "分类";
        QTest::newRow("me by Enter") << 4 << "enter"
                                     << "我的";
        QTest::newRow("recommend by Return") << 0 << "return"
                                             << "首页";
    }
    void everyTapSelectsAndAnnounces() {
        QFETCH(int, tab);
        QFETCH(QString, input);
        QFETCH(QString, label);
        HomeFixture f(HomeIdentity::signedIn);
        HomeParentPage *shell = f.open(QStringLiteral("/"));
        // Tab 0 is selected from the start, so another tab is chosen first to make the key press a
        // real change. That goes through the view model, which announces nothing; the history
        // below therefore still holds one entry.
        if (tab == 0)
            shell->parentViewModel()->changeHomeIndexValue(3, shell);
        HomeBottomTab *button = shell->bottomTab(tab);
        QCOMPARE(button->label(), label);
        QCOMPARE(homeAccessibleName(button), label);
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->role(), QAccessible::Button);
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->childCount(), 0);
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        if (input == QLatin1String("mouse"))
            QTest::mouseClick(button, Qt::LeftButton);
        else if (input == QLatin1String("space"))
            QTest::keyClick(button, Qt::Key_Space);
        else if (input == QLatin1String("enter"))
            QTest::keyClick(button, Qt::Key_Enter);
        else
            QTest::keyClick(button, Qt::Key_Return);
        // Read straight after the input, without polling: the selection has to change within the
        // event itself.
        QCOMPARE(shell->parentViewModel()->homeIndex, tab);
        QCOMPARE(shell->tabPages()->currentIndex(), tab);
        // The four real tabs; index 2 belongs to the disc. Checking the unselected ones as well
        // catches two tabs lit at the same time.
        for (int i : {0, 1, 3, 4}) {
            QCOMPARE(shell->bottomTab(i)->isSelected(), i == tab);
            QCOMPARE(homeAccessiblySelected(shell->bottomTab(i)), i == tab);
        }
        QCOMPARE(shell->bottomTab(tab)->iconPath().endsWith(QStringLiteral("_s.webp")), true);
        // The full history is compared, so a doubled announcement fails too. For the first row the
        // text is "订阅，已选中".
        QCOMPARE(Announcer::history(), QStringList{label + QStringLiteral("，已选中")});
    }

    void theSubscriptionTabReloadsOnEveryTap() {
        HomeFixture f(HomeIdentity::signedIn);
        HomeParentPage *shell = f.open(QStringLiteral("/"));
        HomeSubscriptionViewModel *subscriptions = shell->subscriptionViewModel();
        // The tab page read the strip once when the shell built it.
        QTRY_COMPARE(f.count("GET", kHomeSubscriptionsPath), std::size_t(1));
        // A load still running could be counted for the first tap, so the start-up read has to be
        // over before the baseline is taken.
        QTRY_VERIFY(!subscriptions->isLoading);
        const std::size_t atStart = f.count("GET", kHomeSubscriptionsPath);
        QSignalSpy shellChanges(shell->parentViewModel(), &HomeParentViewModel::changed);
        for (int tap = 1; tap <= 2; ++tap) {
            // Set away from 0 before each tap, since otherwise the reset to 0 could not be told
            // from a value that was never touched.
            subscriptions->checkSubIndex = 1;
            QTest::mouseClick(shell->bottomTab(1), Qt::LeftButton);
            // No polling here: the sub-tab and the user id are set during the click, before the
            // list request has been answered.
            QCOMPARE(subscriptions->checkSubIndex, 0);
            QCOMPARE(subscriptions->userId, QStringLiteral("u1"));
            QTRY_COMPARE(f.count("GET", kHomeSubscriptionsPath), atStart + std::size_t(tap));
            QTRY_VERIFY(!subscriptions->isLoading);
            // Still two after the second tap, so a reload replaces the list instead of adding to
            // it.
            QCOMPARE(subscriptions->subList.size(), 2);
            // Only the first tap changes the tab.
            QCOMPARE(shellChanges.size(), 1);
            QCOMPARE(Announcer::history().size(), tap);
        }
        QCOMPARE(shell->parentViewModel()->homeIndex, 1);
        // The first subscription in the answer becomes the checked one.
        QCOMPARE(subscriptions->checkedPodcastId, QStringLiteral("p1"));
        QTest::qWait(200);
        QCOMPARE(f.count("GET", kHomeSubscriptionsPath), atStart + 2);
    }

    void theRecommendTabRefreshesTheUnreadCountEvenWhenSelected() {
        HomeFixture f(HomeIdentity::signedIn);
        HomeParentPage *shell = f.open(QStringLiteral("/"));
        // The recommend tab's own first load reads the count once; the taps come after it.
        QVERIFY(homeShellSettled(f.view->stack()));
        // A baseline taken after start-up has settled, so each tap can be measured as exactly one
        // more request.
        const std::size_t before = f.count("GET", kHomeUnreadPath);
        QSignalSpy shellChanges(shell->parentViewModel(), &HomeParentViewModel::changed);
        QCOMPARE(shell->parentViewModel()->homeIndex, 0);
        QTest::mouseClick(shell->bottomTab(0), Qt::LeftButton);
        QTRY_COMPARE(f.count("GET", kHomeUnreadPath), before + 1);
        QTRY_COMPARE(shell->recommendViewModel()->msgCount, qint64(3));
        // Tab 0 was already selected, so the shell's view model has nothing to report, yet the tap
        // still refreshes the count and is announced.
        QCOMPARE(shellChanges.size(), 0);
        QCOMPARE(Announcer::history(), QStringList{QStringLiteral("首页，已选中")});
        QTest::mouseClick(shell->bottomTab(0), Qt::LeftButton);
        QTRY_COMPARE(f.count("GET", kHomeUnreadPath), before + 2);
        QCOMPARE(shellChanges.size(), 0);
    }

    // For a guest the expected reads are 0 and stay 0 through the multiplications below. Signed in
    // they grow from 1 at start-up to 2 and 3 with the two taps.
    void theMeTabReadsTheProfileOrRegistersTheGuest_data() {
        QTest::addColumn<HomeIdentity>("identity");
        QTest::addColumn<int>("profileReads");
        QTest::addColumn<QString>("userId");
        QTest::newRow("signed in") << HomeIdentity::signedIn << 1 << "u1";
        QTest::newRow("guest") << HomeIdentity::guest << 0 << "";
    }
    void theMeTabReadsTheProfileOrRegistersTheGuest() {
        QFETCH(HomeIdentity, identity);
        QFETCH(int, profileReads);
        QFETCH(QString, userId);
        HomeFixture f(identity);
        HomeParentPage *shell = f.open(QStringLiteral("/"));
        // The tab's own start, before any tap.
        QTRY_COMPARE(f.count("GET", kHomeMineInfoPath), std::size_t(profileReads));
        QTest::mouseClick(shell->bottomTab(4), Qt::LeftButton);
        QCOMPARE(shell->parentViewModel()->homeIndex, 4);
        QCOMPARE(shell->meViewModel()->userId, userId);
        QTRY_COMPARE(f.count("GET", kHomeMineInfoPath), std::size_t(2 * profileReads));
        // The guest's two asks (start-up and the tap) share one registration.
        QTRY_COMPARE(f.count("POST", kHomeDevicePath), std::size_t(identity == HomeIdentity::guest ? 1 : 0));
        // A second tap on the selected tab still reads the profile again, but must not register
        // the guest a second time.
        QTest::mouseClick(shell->bottomTab(4), Qt::LeftButton);
        QTRY_COMPARE(f.count("GET", kHomeMineInfoPath), std::size_t(3 * profileReads));
        QTest::qWait(200);
        QCOMPARE(f.count("POST", kHomeDevicePath), std::size_t(identity == HomeIdentity::guest ? 1 : 0));
    }

    void theBarSpansTheWindowAtEveryWidth_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1280;
        QTest::newRow("narrow") << 420;
    }
    // The window starts at 1280 and is then resized, so the narrow row also shows that an existing
    // bar gives way.
    void theBarSpansTheWindowAtEveryWidth() {
        QFETCH(int, width);
        HomeFixture f(HomeIdentity::signedIn);
        HomeParentPage *shell = f.open(QStringLiteral("/"));
        f.view->window.resize(width, 800);
        QTRY_COMPARE(shell->width(), width);
        HomeBottomBar *bar = shell->bottomBar();
        QCOMPARE(bar->width(), width);
        QCOMPARE(bar->height(), HomeBottomBar::kBarHeight);
        // The point just below the bar's last row falls on the shell's height, so the bar sits
        // flush with the bottom edge.
        QCOMPARE(bar->mapTo(shell, QPoint(0, bar->height())).y(), shell->height());
        // Tab 0, tab 1, the disc, tab 3, tab 4 from left to right, spaced around, all inside the bar.
        QList<QWidget *> entries{shell->bottomTab(0), shell->bottomTab(1), shell->playDisc(), shell->bottomTab(3),
                                 shell->bottomTab(4)};
        QList<int> centres;
        for (QWidget *entry : entries) {
            QVERIFY(entry->isVisible());
            QVERIFY(bar->rect().contains(entry->geometry()));
            centres << entry->geometry().center().x();
        }
        for (qsizetype i = 1; i < centres.size(); ++i)
            QVERIFY(centres[i] > centres[i - 1]);
        // Two pixels of tolerance absorb the rounding when the leftover width is shared out
        // between the entries.
        QVERIFY(std::abs(shell->playDisc()->geometry().center().x() - width / 2) <= 2);
        const int leftGap = shell->bottomTab(0)->geometry().left();
        // QRect::right() is the last pixel inside, hence the minus one. In a bar 420 wide, an
        // entry whose last pixel is 399 leaves a gap of 20, the same as one that starts at 20 on
        // the left.
        const int rightGap = width - 1 - shell->bottomTab(4)->geometry().right();
        QVERIFY(std::abs(leftGap - rightGap) <= 2);
        QVERIFY(leftGap > 0);
        // The hairline on top, grey on the surface colour.
        const QImage shot = bar->grab().toImage();
        // Row 0 is the hairline and row 1 the surface directly under it, both sampled 30 pixels
        // right of the middle.
        const QColor line = shot.pixelColor(width / 2 + 30, 0);
        const QColor below = shot.pixelColor(width / 2 + 30, 1);
        QVERIFY(line.lightness() < below.lightness());
        QCOMPARE(below, QColor(Qt::white));
    }

    // A live resize across the width classes: every tab follows the window, and nothing is left laid out for an
    // earlier width.
    void everyTabFollowsALiveResize() {
        HomeFixture f(HomeIdentity::guest);
        // The sample catalogue's home: banners, blocks, channels and categories to lay out.
        installSampleServer(f.server, [](const std::string &) {});
        // The offer has to be in place before the shell opens, because the dialog this case keeps
        // on screen comes from the start-up check.
        installSampleUpdateOffer(f.server, "0.2.0");
        HomeParentPage *shell = f.open(QStringLiteral("/"));
        auto *sort = shell->findChild<HomeSortPage *>();
        QVERIFY(sort);
        HomeRecommendViewModel *recommend = shell->recommendViewModel();
        // The lists have to be filled first; empty pages would fit any width and the overflow
        // checks would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!recommend->bannerList.isEmpty() && !recommend->homeCategoryList.isEmpty(), 10000);
        // The server offers a newer version: its dialog stays open over the home through the resizes.
        QTRY_VERIFY_WITH_TIMEOUT(f.view->stack().topWidget() != shell, 10000);
        // Waited for above until the top widget was no longer the shell, so this is the dialog. It
        // is kept across the resizes, so it too has to adapt without being reopened.
        QWidget *dialog = f.view->stack().topWidget();
        // Goes down through narrower widths and back to the first one, so growing is covered as
        // well as shrinking.
        for (int width : {1280, 700, 420, 1280}) {
            f.view->window.resize(width, 800);
            QTRY_COMPARE(shell->width(), width);
            for (int tab : {0, 1, 3, 4}) {
                // Tabs are changed through the view model because the open dialog lies over the
                // bar.
                shell->parentViewModel()->changeHomeIndexValue(tab, shell);
                QTRY_COMPARE(shell->tabPages()->currentIndex(), tab);
                QWidget *page = shell->tabPages()->currentWidget();
                QTRY_COMPARE(page->width(), width);
                // The page has its new width already, but nested layouts may need further rounds
                // of events before they are settled.
                QTest::qWait(150);
                for (QWidget *root : QList<QWidget *>{shell, dialog}) {
                    const QStringList overflow = widgetsWiderThanTheirRoom(root);
                    // The message names the width, the tab and the widgets concerned, for example
                    // "420 px, tab 3: ...", as the loops would otherwise hide which combination
                    // failed.
                    QVERIFY2(overflow.isEmpty(), qPrintable(QStringLiteral("%1 px, tab %2: ").arg(width).arg(tab) +
                                                            overflow.join(QStringLiteral("; "))));
                }
                // The dialog's rectangle in window coordinates; it has to lie completely inside
                // the window, not merely be narrow enough.
                const QRect onScreen(dialog->mapTo(&f.view->window, QPoint(0, 0)), dialog->size());
                QVERIFY(f.view->window.rect().contains(onScreen));
            }
            // Checked after the tab loop, when the category page has been shown at this width. The
            // expected numbers come from the page's own functions, so this checks that they are
            // applied, not which values they give.
            QCOMPARE(sort->grid()->metrics().columns, HomeSortPage::columnsFor(width));
            QCOMPARE(sort->rail()->width(), HomeSortPage::railWidthFor(width));
        }
    }

    // ---- the play disc over the real engine ----

    void theRingIsWholeSecondsOverWholeSeconds_data() {
        // Position and duration are cut to whole seconds before dividing: 59.9 s of 120 s gives 59
        // / 120, about 0.492. The 0.9 s tone has a whole-second duration of 0, and the value must
        // then be 0 and not the result of a division by zero. A seekMs of -1 means no seek.
        QTest::addColumn<QString>("toneId");
        QTest::addColumn<qint64>("seekMs");
        QTest::addColumn<double>("value");
        QTest::newRow("120 s at 59.9 s") << "long" << qint64(59900) << 59.0 / 120.0;
        QTest::newRow("a duration under a second") << "short" << qint64(-1) << 0.0;
        QTest::newRow("nothing played") << "" << qint64(-1) << 0.0;
    }
    void theRingIsWholeSecondsOverWholeSeconds() {
        QFETCH(QString, toneId);
        QFETCH(qint64, seekMs);
        QFETCH(double, value);
        HomeDiscFixture f;
        HomePlayDisc *disc = f.disc();
        if (!toneId.isEmpty()) {
            f.playTone(toneId);
            QTRY_VERIFY(f.engine->duration().has_value());
            if (seekMs >= 0) {
                // Paused before the seek, so the position stays where it was put while the ring is
                // compared.
                awaitTask(f.engine->pause());
                awaitTask(f.engine->seek(std::chrono::milliseconds(seekMs)));
                // Within 50 ms of 59.9 s the position is between 59.85 and 59.95 s, which is 59
                // whole seconds in either case, so the tolerance cannot alter the expected value.
                QTRY_VERIFY(std::abs((f.engine->currentPosition() - std::chrono::milliseconds(seekMs)).count()) < 50);
            } else {
                // Lets the short tone play for about a third of its length, so that the ring would
                // have had time to move.
                QTest::qWait(300);
            }
        }
        QTRY_COMPARE(disc->progress(), value);
        QTest::qWait(100);
        // Compared again to show that the value stays, since the polling check would accept a
        // value that was passed on the way.
        QCOMPARE(disc->progress(), value);
        // Drawn from the top, clockwise: just past the top is covered when the value is above 0; past half
        // way round is not.
        QCOMPARE(homeIsPrimaryBlue(homeRingColourAt(disc, 0.03)), value > 0);
        // At 59 / 120 the ring ends just before the halfway point, so a spot at 0.53 is bare in
        // all three rows.
        QVERIFY(!homeIsPrimaryBlue(homeRingColourAt(disc, 0.53)));
        if (toneId.isEmpty()) {
            QCOMPARE(disc->iconUrl(), QString());
            QVERIFY(!disc->showsPause());
            QCOMPARE(homeAccessibleName(disc->playButton()), HomePlayDisc::pausedLabel());
        }
    }

    void theDiscTurnsWhilePlayingAndHoldsWhenPaused() {
        HomeDiscFixture f;
        HomePlayDisc *disc = f.disc();
        RotationController *rotation = f.view->shell()->rotationController();
        AppClock::instance().setSpeedFactor(10); // one cycle of 30 s takes 3 s
        QCOMPARE(disc->angle(), 0.0);
        f.playTone(QStringLiteral("long"), true);
        QTRY_VERIFY(rotation->isAnimating());
        // A turn of 20 degrees is clearly movement, not a rounding of the starting angle.
        QTRY_VERIFY(disc->angle() > 20);
        QVERIFY(disc->showsPause());
        QCOMPARE(homeAccessibleName(disc->playButton()), HomePlayDisc::playingLabel());
        QTRY_COMPARE(disc->iconUrl(), f.coverUrl());

        awaitTask(f.engine->pause());
        QTRY_VERIFY(!rotation->isAnimating());
        QVERIFY(!disc->showsPause());
        QCOMPARE(homeAccessibleName(disc->playButton()), HomePlayDisc::pausedLabel());
        // The angle is compared for exact equality after 300 ms, during which a disc still turning
        // at this speed would have gone more than 50 degrees.
        const double frozen = disc->angle();
        QTest::qWait(300);
        QCOMPARE(disc->angle(), frozen);

        QElapsedTimer resumed;
        resumed.start();
        // Playback is started without waiting for its task; the rotation starting is the sign that
        // it has taken effect. The stopwatch starts before it, so the bound below covers the whole
        // time the disc could have turned.
        startDetached(f.engine->play());
        QTRY_VERIFY(rotation->isAnimating());
        // It goes on from where it stopped: no more than the time since has turned it (one cycle is 3 s here).
        const double cycle = HomePlayDisc::kTurnsPerCycle * 360.0;
        // Adding a cycle before the modulo keeps the difference positive if the angle has wrapped.
        // With a cycle of 565, a stop at 500 and a reading of 20, it gives 85 degrees.
        const double turned = std::fmod(disc->angle() - frozen + cycle, cycle);
        // After 300 ms the limit is 300 / 3000 * 565 + 1, about 57.5 degrees. A disc that jumped
        // ahead or restarted from 0 would normally exceed it.
        QVERIFY2(turned <= double(resumed.elapsed()) / 3000.0 * cycle + 1.0,
                 qPrintable(QStringLiteral("%1 degrees after %2 ms").arg(turned).arg(resumed.elapsed())));
        // Each cycle runs from 0 up to about 565 degrees and starts again at 0.
        double last = disc->angle();
        bool wrapped = false;
        QElapsedTimer clock;
        clock.start();
        // Five seconds cover more than one cycle of 3 s, so a wrap has to occur. At one sample
        // every 25 ms the disc moves about 5 degrees between readings, and a smaller reading than
        // the last one therefore means a new cycle.
        while (!wrapped && clock.elapsed() < 5000) {
            QTest::qWait(25);
            const double now = disc->angle();
            QVERIFY(now >= 0 && now < HomePlayDisc::kTurnsPerCycle * 360.0 + 0.01);
            wrapped = now < last;
            last = now;
        }
        QVERIFY(wrapped);
    }

    void theAlbumPictureShowsInTheDisc() {
        HomeDiscFixture f;
        HomePlayDisc *disc = f.disc();
        f.playTone(QStringLiteral("long"), true);
        // Paused so that the picture stands still while it is sampled.
        awaitTask(f.engine->pause());
        // The picture arrives over the network; until it is in the cache the disc cannot draw it.
        QTRY_VERIFY(!ImageUtils::getInstance().cachedPicture(f.coverUrl(), ImageUtils::kNormalBounds).isNull());
        // Beside the button's icon, inside the picture's circle: the red picture at 70 % on white.
        const QPoint inside(HomePlayDisc::kSide / 2 + 15, HomePlayDisc::kSide / 2);
        // Red at 70 % over white gives about (255, 77, 77). The green limit of 130 is what tells
        // it from plain white, which would pass the test for red.
        QTRY_VERIFY(disc->grab().toImage().pixelColor(inside).red() > 200 &&
                    disc->grab().toImage().pixelColor(inside).green() < 130);
    }

    void aTapOpensThePlayerAndLeavesPlaybackAlone_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("nothing ever played") << "none";
        QTest::newRow("paused") << "paused";
        QTest::newRow("playing") << "playing";
    }
    // The tap is checked for what it must not do: playback, position and saved history have to be
    // the same afterwards as they would have been without it.
    void aTapOpensThePlayerAndLeavesPlaybackAlone() {
        QFETCH(QString, state);
        HomeDiscFixture f;
        HomePlayDisc *disc = f.disc();
        if (state != QLatin1String("none")) {
            f.playTone(QStringLiteral("long"));
            if (state == QLatin1String("paused")) {
                awaitTask(f.engine->pause());
                awaitTask(f.engine->seek(30s));
                QTRY_VERIFY(std::abs((f.engine->currentPosition() - std::chrono::milliseconds(30s)).count()) < 50);
                // The player settles on the sample it can show after a seek; only then is the position its own.
                QTest::qWait(500);
            }
        }
        const bool playing = state == QLatin1String("playing");
        QTRY_COMPARE(disc->showsPause(), playing);
        QCOMPARE(homeAccessibleName(disc->playButton()),
                 playing ? HomePlayDisc::playingLabel() : HomePlayDisc::pausedLabel());
        // Both values are taken right before the tap, after any pause and seek of the preparation,
        // whose own history writes are thus left out.
        const std::chrono::milliseconds before = f.engine->currentPosition();
        const std::size_t historyWrites = f.historyPosts();

        QTest::mouseClick(disc->playButton(), Qt::LeftButton);
        QTRY_COMPARE(f.view->router->currentLocation(), QStringLiteral("/play/audio"));
        QCOMPARE(f.view->stack().depth(), 2);
        // Gives an unwanted pause, seek or start, and the history request it would bring, time to
        // show.
        QTest::qWait(500);
        QCOMPARE(f.engine->isPlaying(), playing);
        if (!playing) {
            // Exact to the millisecond: when nothing plays, opening the player page may not shift
            // the position at all.
            QCOMPARE(f.engine->currentPosition().count(), before.count());
            // A pause or a seek would have saved the position.
            QCOMPARE(f.historyPosts(), historyWrites);
        } else {
            // The opposite check for a playing tone, which has to have moved on during the wait.
            QVERIFY(f.engine->currentPosition() > before);
        }
    }

    // ---- the history restore ----

    void theHistoryIsRestoredOnceAfterTheFirstFrame_data() {
        QTest::addColumn<bool>("throws");
        QTest::newRow("restored") << false;
        QTest::newRow("the restore throws") << true;
    }
    void theHistoryIsRestoredOnceAfterTheFirstFrame() {
        QFETCH(bool, throws);
        HomeFixture f(HomeIdentity::signedIn);
        RecordingPlayerService standIn;
        if (throws)
            standIn.restoreError = QStringLiteral("restore blew up");
        AppUtils::instance().playerService = &standIn;
        const auto restores = [&standIn] {
            return standIn.calls.count(QStringLiteral("restoreFromServerPlayHistory"));
        };
        // Built but not shown. The 200 ms that follow give a restore tied to construction, or to
        // the event loop alone, the chance to give itself away.
        f.view.emplace(QStringLiteral("/"), false);
        HomeParentPage *shell = f.view->shell();
        QTest::qWait(200);
        QCOMPARE(restores(), 0); // not before the first frame
        f.view->show();
        QTRY_COMPARE(restores(), 1);
        QTRY_VERIFY(!shell->parentViewModel()->isLoadingPlayHistory);
        // A failed restore ends the loading state but is not marked as loaded. The play button
        // comes back either way, so an error does not leave the disc waiting for good.
        QCOMPARE(shell->parentViewModel()->playHistoryLoaded, !throws);
        QCOMPARE(f.env.logLinesStartingWith(QStringLiteral("Error loading play history: ")).size(), throws ? 1 : 0);
        QVERIFY(shell->playDisc()->playButton()->isVisible());
        QVERIFY(!shell->playDisc()->loadingBox()->isVisible());
        // Later frames and shows restore nothing.
        f.view->window.hide();
        f.view->show();
        // Covers the shell with a page and uncovers it again, which brings new frames and show
        // events to the same shell.
        auto pushed = f.view->router->push(QStringLiteral("/mine/setting"));
        f.view->router->pop();
        QVERIFY(!awaitTask(std::move(pushed)).isValid());
        f.view->window.resize(500, 700);
        QTest::qWait(300);
        QCOMPARE(restores(), 1);
        // The complete call list holds one entry, so the shell did not call any other recorded
        // method of the player either.
        QCOMPARE(standIn.calls.count(), 1);
    }

    void theDiscWaitsWhileTheHistoryIsRead() {
        EngineFixture f;
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("guest-device")));
        f.server.routeJson("GET", kHomeHistoryListPath, R"({"items":[],"totalCount":0})");
        // The answer is held back for 1.5 s, so the loading state lasts long enough to be seen;
        // with an immediate answer it could be over before the first check.
        FakeFault slow;
        slow.delayBeforeHeadersMs = 1500;
        f.server.fault("GET", kHomeHistoryListPath, slow);
        AppUtils::instance().playerService = f.engine;
        {
            // The inner block destroys the shell before the player pointer is cleared and before
            // the fixture takes the engine down.
            HomeShellView view(QStringLiteral("/"));
            HomePlayDisc *disc = view.shell()->playDisc();
            QTRY_VERIFY(disc->loadingBox()->isVisible());
            QVERIFY(!disc->playButton()->isVisible());
            QCOMPARE(homeAccessibleName(disc->loadingBox()), HomePlayDisc::loadingLabel());
            QVERIFY(view.shell()->parentViewModel()->isLoadingPlayHistory);
            // The longer limit leaves room for the delayed answer on top of the usual start-up
            // time.
            QTRY_VERIFY_WITH_TIMEOUT(disc->playButton()->isVisible(), 10000);
            QVERIFY(!disc->loadingBox()->isVisible());
            QVERIFY(view.shell()->parentViewModel()->playHistoryLoaded);
            QCOMPARE(f.server.count("GET", kHomeHistoryListPath), std::size_t(1));
        }
        AppUtils::instance().playerService = nullptr;
    }
};

QY_TEST_MAIN(TestHomeParentPage)
#include "tst_home_parent_page.moc"
