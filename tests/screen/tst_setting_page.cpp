/*
 * Runs the settings page inside the real root view over a fake backend and checks its rows, cache
 * clearing, navigation and sign-out. SettingPageFixture builds the environment, the stores and
 * TavroApp; a test opens the page through the router, clicks a row, then reads the toasts, the
 * page stack and the times noted for logout events. Store failures are switched on through a
 * StoreTrouble shared by the fixture and the live store, after sign-in has written its session
 * through that same store. The last case stands apart: it starts this test program again as a
 * child that kills itself after a chosen store write, then examines the two files left behind.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "fake_secret_service.h"
#include "home_shell_settled.h"
#include "test_env.h"
#include "test_files.h"

#include "bean/user_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/clean_tips_dialog.h"
#include "dialog/normal_loading_dialog.h"
#include "interfaces/preferences_store.h"
#include "interfaces/standard_directories.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "plugin_registry.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "screen/login/login_page.h"
#include "screen/mine/setting_page.h"
#include "screen/scan/improve_network_stability_page.h"
#include "screen/scan/scan_app_bar.h"
#include "service/app_file_paths.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/event_bus.h"
#include "utils/login_check_utils.h"
#include "vm/login/login_view_model.h"
#include "vm/mine/setting_view_model.h"

#include "json/json.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

namespace {
const std::string kSettingLoginPath = "/api/podcast-management/account/login-by-name";
// App time runs this many times faster than real time. Waits given in app milliseconds are divided
// by it for qWait, so 3000 becomes 750 real ms, while times read from AppClock are compared
// undivided.
constexpr double kSettingClockSpeed = 4;

// How the fixture's store should misbehave during the sign-out: a boolean write it refuses, a key whose removal
// breaks. Empty: none.
struct StoreTrouble {
    // Looked up at each call, so a test can set it once sign-in has already used the store.
    QString refusedBool;
    // One such key in the list given to removeAll stops the whole removal: the throw comes before
    // the base call, so the other keys in that list stay as well.
    QString brokenRemoval;
};

// The file-backed store, with the trouble it is told to have.
class TroubledPreferences : public SharedPreferencesPlugin {
public:
    // The trouble is shared, not copied: what a test sets through the fixture's pointer reaches
    // the store already in use.
    explicit TroubledPreferences(std::shared_ptr<StoreTrouble> trouble) : _trouble(std::move(trouble)) {}
    // A refused write answers false and stores nothing. It stands for the failure a caller has to
    // notice by the return value, whereas removeAll stands for the one that arrives as an
    // exception.
    QCoro::Task<bool> setBool(const QString &key, bool value) override {
        if (key == _trouble->refusedBool)
            co_return false;
        co_return co_await SharedPreferencesPlugin::setBool(key, value);
    }
    QCoro::Task<bool> removeAll(const QStringList &keys) override {
        // Thrown inside a coroutine, the error is kept by the task and comes out where the caller
        // awaits it.
        if (keys.contains(_trouble->brokenRemoval))
            throw PreferencesStoreError("the disk went away");
        co_return co_await SharedPreferencesPlugin::removeAll(keys);
    }

private:
    std::shared_ptr<StoreTrouble> _trouble;
};

// The secret store on an owner-only file, calling back after each write of that file.
class WriteCountingSecrets : public ISecretStore {
    Q_OBJECT
public:
    // The backend is fixed to the file, so the token is kept in the very file that the parent
    // process restores before a run and reads after it.
    WriteCountingSecrets(const QString &file, std::function<void()> written)
        : _inner(SecureStoragePlugin::Backend::fileOnly, file), _written(std::move(written)) {}
    QCoro::Task<std::optional<QString>> read(const QString &name) override { return _inner.read(name); }
    QCoro::Task<bool> write(const QString &name, const QString &secret) override {
        // The inner write is awaited before the callback, so a kill from the callback finds this
        // write finished. The callback runs whether the write returned true or false.
        const bool stored = co_await _inner.write(name, secret);
        _written();
        co_return stored;
    }
    QCoro::Task<bool> remove(const QString &name) override {
        // A removal counts like a write, because it too changes what the file holds.
        const bool removed = co_await _inner.remove(name);
        _written();
        co_return removed;
    }

private:
    SecureStoragePlugin _inner;
    std::function<void()> _written;
};

// What the sign-out killed at a write hands to the process that it starts as its victim.
constexpr char kKillAfterVariable[] = "QY_SIGN_OUT_KILL_AFTER";
// These variables are put in the child's environment alone. The presence of the kill variable
// makes the test function play the victim; the two paths tell it which files to work on.
constexpr char kPreferencesVariable[] = "QY_SIGN_OUT_PREFERENCES";
constexpr char kSecretsVariable[] = "QY_SIGN_OUT_SECRETS";

// The root view over a fake backend, the fake secret service and a store that can be told to fail; the app clock
// sped up. It notes when each LogoutEvent is announced and when the stack went home.
struct SettingPageFixture {
    // Declared first, so it is built before the other members and destroyed after them: the server
    // and the view go away while the environment still stands.
    TestEnv env;
    // Shared with the plugin, so a test can look into the secret service directly, past UserData,
    // to see whether the token is really gone.
    std::shared_ptr<FakeSecretServiceState> secrets = std::make_shared<FakeSecretServiceState>();
    std::shared_ptr<StoreTrouble> trouble = std::make_shared<StoreTrouble>();
    FakeBackend server;
    std::unique_ptr<TavroApp> view;
    // Context object of both connections below: they end with it, so the event bus cannot call
    // into a fixture that is gone.
    QObject listener;
    QList<qint64> logoutEvents; // app times
    // Runs parallel to logoutEvents: entry i tells whether the settings page still existed at
    // event i.
    QList<bool> settingPageAliveAtEvent;
    // Turns null when the page is destroyed, which is how its lifetime is observed. It is null
    // until open() has run, so earlier stack changes do not count as going home.
    QPointer<QWidget> settingPage;
    QList<qint64> wentHomeAt;
    // The tasks are kept rather than awaited, as the test has to go on while the pushed pages are
    // open.
    std::vector<QCoro::Task<QVariant>> pushes;

    SettingPageFixture() {
        // The factories must be in place before UserData is first asked for below, since that
        // opens the stores. They capture the shared pointers by value and so do not depend on the
        // fixture's address.
        env.setStoreFactories([t = trouble] { return std::make_unique<TroubledPreferences>(t); },
                              [state = secrets] { return FakeSecretService::plugin(state); });
        serveHomeShellStart(server);
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        // Stored before the network client is reset, so that a client set up afterwards finds the
        // fake backend's address in the preferences.
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        AppNet::resetForTests();
        AppClock::instance().setSpeedFactor(kSettingClockSpeed);
        // Both lists grow together at each event; the tests compare them by index.
        QObject::connect(&EventBus::instance(), &EventBus::logout, &listener, [this] {
            logoutEvents << AppClock::instance().monotonicMs();
            settingPageAliveAtEvent << !settingPage.isNull();
        });
        view = std::make_unique<TavroApp>();
        view->resize(1280, 800);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
        // Notes a return home when one page is left, it is the home and a settings page had been
        // opened and not yet destroyed. The signed-out case expects exactly one such moment.
        QObject::connect(view->navigator(), &PageStack::stackChanged, &listener, [this] {
            if (stack().depth() == 1 && stack().currentLocation() == QStringLiteral("/") && settingPage)
                wentHomeAt << AppClock::instance().monotonicMs();
        });
    }
    ~SettingPageFixture() {
        // Pages are popped while the app still runs, so that they leave by the normal route before
        // the root view is taken down.
        while (stack().canPop())
            stack().pop();
        // Real milliseconds: the event loop gets time for what the pops posted, such as deferred
        // deletions.
        QTest::qWait(50);
        meTabLoadsSettled(stack());
        // Reset by hand because the listener and the lists are declared after the view and would
        // be destroyed before it; this way a signal sent during the view's teardown still finds
        // them.
        view.reset();
    }
    PageStack &stack() const { return *view->navigator(); }
    SettingPage *open() {
        pushes.push_back(AppRouter::router()->push(QStringLiteral("/mine/setting")));
        // Read straight after the push, without running the event loop, so the page has to be on
        // the stack by the time push returns. If another page is on top the cast gives null, which
        // the tests check first.
        auto *page = qobject_cast<SettingPage *>(stack().currentPage());
        settingPage = page;
        return page;
    }
    QStringList toasts() { return env.toasts().texts; }
    // Signed in as the sign-in page leaves a listener.
    void signIn() {
        // The session is stored by the app's own sign-in code, not by writing keys one by one;
        // tok-9 is later expected back in the request header as "Bearer tok-9".
        UserBean answer;
        answer.accessToken = QStringLiteral("tok-9");
        UserInfoBean user;
        user.id = QStringLiteral("u-9");
        user.name = QStringLiteral("listener");
        user.email = QStringLiteral("l@example.com");
        answer.podcastUser = user;
        awaitTask(LoginViewModel::storeSession(answer));
        // Belongs to the device and not to the account: it has to survive the sign-out, which the
        // signing-out case checks.
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("device-9")));
    }
    static QStringList labels(const QList<SettingRow *> &rows) {
        QStringList names;
        for (SettingRow *row : rows)
            names << row->accessibleName();
        return names;
    }
    QString authorization() const {
        for (const auto &[name, value] : AppNet::instance().defaultHeaders())
            if (name == "Authorization")
                return QString::fromUtf8(value);
        return QStringLiteral("<none>");
    }
};

// Collects full paths, going down into subfolders. A folder that does not exist adds nothing, so
// an empty result says that no file was found, not that the folders remain.
QStringList cacheFiles(const QStringList &folders) {
    QStringList files;
    for (const QString &folder : folders) {
        QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Files))
            files << dir.filePath(name);
        // Without NoDotAndDotDot the folder itself and its parent would be in the list and the
        // recursion would not end.
        for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            files << cacheFiles({dir.filePath(sub)});
    }
    return files;
}

// A file in each cache folder, one of them a level down; the folders the clearing empties.
QStringList fillCaches() {
    const QString documents = AppFilePaths::privateDocuments();
    const QString temporary = PluginRegistry::global().get<IStandardDirectories>().temporaryPath();
    const QString cache = PluginRegistry::global().get<IStandardDirectories>().cachePath();
    // Creates the documents folder along the way if needed. The temporary folder is not created
    // here: it has to exist already, or opening c.jpg fails and ends the run.
    QDir().mkpath(documents + QStringLiteral("/handouts"));
    QDir().mkpath(cache + QStringLiteral("/tavro_image"));
    // Four files: a.pdf and handouts/b.html under documents, c.jpg in the temporary folder and
    // tavro_image/d.jpg in the cache. The tests count 4, which holds as long as none of the three
    // folders lies inside another, since cacheFiles would then list a file twice.
    for (const QString &path : {documents + QStringLiteral("/a.pdf"), documents + QStringLiteral("/handouts/b.html"),
                                temporary + QStringLiteral("/c.jpg"), cache + QStringLiteral("/tavro_image/d.jpg")}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write a cache file");
        file.write("cached");
    }
    // The order matters: the clearing test takes the first entry as the documents folder when it
    // looks for handouts.
    return {documents, temporary, cache};
}
} // namespace

class TestSettingPage : public QObject {
    Q_OBJECT
private slots:
    void rowsFollowTheSignInState_data();
    void rowsFollowTheSignInState();
    void signingInOnTopShowsTheAccountRowsOnReturn();
    void backLeavesThePage();
    void confirmingClearsTheCaches();
    void notConfirmingClearsNothing_data();
    void notConfirmingClearsNothing();
    void aFailingStepIsToldAndThePageStays();
    void closingTheProgressEarlyKeepsThePage();
    void backFromNetworkStabilityShowsNoToast();
    void deleteAccountOpensItsPage();
    void signingOutLeavesAGuestAtHome_data();
    void signingOutLeavesAGuestAtHome();
    void aSecondTapWhileSigningOutDoesNothing();
    void aFailedSignOutStaysAndAnnouncesNothing_data();
    void aFailedSignOutStaysAndAnnouncesNothing();
    void aSignOutKilledAfterAnyWriteLeavesTheProfileWholeOrGone();

private:
    // Not a slot, so Qt Test does not run it as a test of its own; the kill case calls it when it
    // finds itself in the child process.
    void signOutKilledAfterWrite(const QString &preferences, const QString &secrets, int killAfter);
};

// Rows are given by accessible name, the title and the action joined by a comma, and compared as a
// whole list, so their order counts. Signing in adds two rows and one divider.
void TestSettingPage::rowsFollowTheSignInState_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("dividers");
    QTest::newRow("guest") << false << QStringList{"清空缓存，清空", "提高网络稳定性，扫码配置"} << 1;
    QTest::newRow("signed in") << true
                               << QStringList{"清空缓存，清空", "提高网络稳定性，扫码配置", "删除账户，删除",
                                              "退出登录，退出"}
                               << 2;
}

void TestSettingPage::rowsFollowTheSignInState() {
    QFETCH(bool, signedIn);
    QFETCH(QStringList, rows);
    QFETCH(int, dividers);
    SettingPageFixture f;
    // Signed in before the page is built, so this covers the rows chosen at opening; the change
    // under an open page has its own case below.
    if (signedIn)
        f.signIn();
    SettingPage *page = f.open();
    QVERIFY(page);
    QCOMPARE(SettingPageFixture::labels(page->visibleRows()), rows);
    int shownDividers = 0;
    // findChildren also returns hidden widgets, so the visible ones are counted: 1 for a guest, 2
    // when signed in.
    for (QWidget *divider : page->findChildren<QWidget *>(QStringLiteral("settingDivider")))
        shownDividers += divider->isVisible() ? 1 : 0;
    QCOMPARE(shownDividers, dividers);
    QStringList announced;
    for (SettingRow *row : page->visibleRows()) {
        QVERIFY(row->isVisible());
        QVERIFY2(row->height() >= 55, qPrintable(QString::number(row->height())));
        // Each row is one button node for assistive technology.
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(row);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Button);
        QCOMPARE(node->childCount(), 0);
        announced << node->text(QAccessible::Name);
    }
    QCOMPARE(announced, rows);
    QCOMPARE(page->backButton()->toolTip(), QStringLiteral("返回"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("设置"));
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("pageTitle"))->font().bold());
}

// The settings page is opened as a guest and stays on the stack under the sign-in page, so it has
// to update its rows in place rather than by being built anew.
void TestSettingPage::signingInOnTopShowsTheAccountRowsOnReturn() {
    SettingPageFixture f;
    f.server.routeJson("POST", kSettingLoginPath,
                       R"({"accessToken":"tok-1","podcastUser":{"id":"u-1","name":"listener"}})");
    SettingPage *page = f.open();
    QVERIFY(page);
    QCOMPARE(page->visibleRows().size(), 2);
    f.pushes.push_back(NavigatorProxy::instance().pushNamed(QStringLiteral("/login/main")));
    auto *login = qobject_cast<LoginPage *>(f.stack().currentPage());
    QVERIFY(login);
    QTest::keyClicks(login->userNameField(), QStringLiteral("listener"));
    QTest::keyClicks(login->passwordField(), QStringLiteral("pw"));
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    // Waits for the sign-in request to come back and for the same page object to be on top again.
    // The rows are compared right after, without a wait, so they have to be up to date by the time
    // the page is current.
    QTRY_COMPARE(f.stack().currentPage(), static_cast<QWidget *>(page));
    QCOMPARE(SettingPageFixture::labels(page->visibleRows()),
             (QStringList{"清空缓存，清空", "提高网络稳定性，扫码配置", "删除账户，删除", "退出登录，退出"}));
}

void TestSettingPage::backLeavesThePage() {
    SettingPageFixture f;
    SettingPage *page = f.open();
    QVERIFY(page);
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    QCOMPARE(f.stack().depth(), 1);
    QCOMPARE(f.stack().currentLocation(), QStringLiteral("/"));
}

void TestSettingPage::confirmingClearsTheCaches() {
    SettingPageFixture f;
    SettingPage *page = f.open();
    QVERIFY(page);
    const QStringList folders = fillCaches();
    QCOMPARE(cacheFiles(folders).size(), 4);
    qint64 dialogClosedAt = -1;
    // -1 means not seen yet. These variables are declared before the timer that writes to them, so
    // they outlive it.
    qint64 toastAt = -1;
    bool progressShown = false;
    QTimer watch;
    // Samples the screen on each tick and keeps the first app time at which something was seen.
    // One real millisecond is about 4 app milliseconds, which is fine enough for the bounds
    // checked below.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool progress = qobject_cast<NormalLoadingDialog *>(f.stack().topWidget()) != nullptr;
        progressShown = progressShown || progress;
        // The dialog counts as closed at the first tick without it after a tick with it; without
        // the progressShown condition the moments before it opens would count as closed.
        if (progressShown && !progress && dialogClosedAt < 0)
            dialogClosedAt = AppClock::instance().monotonicMs();
        if (toastAt < 0 && f.toasts().contains(QStringLiteral("缓存清理成功")))
            toastAt = AppClock::instance().monotonicMs();
    });
    watch.start(1);

    QTest::mouseClick(page->cleanCacheRow(), Qt::LeftButton);
    auto *question = qobject_cast<CleanTipsDialog *>(f.stack().topWidget());
    QVERIFY(question);
    const qint64 confirmedAt = AppClock::instance().monotonicMs();
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(progressShown);
    QTRY_VERIFY_WITH_TIMEOUT(toastAt >= 0, 10000);
    // In app time: at speed 4 the 2100 to 2700 ms between the confirmation and the toast are about
    // 525 to 675 real ms.
    QVERIFY2(toastAt - confirmedAt >= 2100 && toastAt - confirmedAt < 2700,
             qPrintable(QString::number(toastAt - confirmedAt)));
    // Checked before the difference is taken: with -1 left in it, the next comparison would pass
    // although no closing was seen.
    QVERIFY(dialogClosedAt >= 0);
    QVERIFY2(toastAt - dialogClosedAt >= 100, qPrintable(QString::number(toastAt - dialogClosedAt)));
    QCOMPARE(f.toasts(), QStringList{"缓存清理成功"});
    QCOMPARE(cacheFiles(folders), QStringList());
    // The clearing takes the files and leaves the subfolders standing.
    QVERIFY(QFileInfo(folders.first() + QStringLiteral("/handouts")).isDir());
    QCOMPARE(f.stack().topWidget(), static_cast<QWidget *>(page));
}

void TestSettingPage::notConfirmingClearsNothing_data() {
    QTest::addColumn<bool>("outside");
    QTest::newRow("cancel") << false;
    QTest::newRow("a click beside the dialog") << true;
}

void TestSettingPage::notConfirmingClearsNothing() {
    QFETCH(bool, outside);
    SettingPageFixture f;
    SettingPage *page = f.open();
    QVERIFY(page);
    const QStringList folders = fillCaches();
    QTest::mouseClick(page->cleanCacheRow(), Qt::LeftButton);
    auto *question = qobject_cast<CleanTipsDialog *>(f.stack().topWidget());
    QVERIFY(question);
    // The click goes to the dialog's parent, near its top left corner, and so lands beside the
    // dialog.
    if (outside)
        QTest::mouseClick(question->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    else
        QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    QTRY_COMPARE(f.stack().topWidget(), static_cast<QWidget *>(page));
    // 3000 app ms is longer than the 2700 allowed for a confirmed clearing, so one started by
    // mistake would have shown its toast by now.
    QTest::qWait(int(3000 / kSettingClockSpeed));
    QCOMPARE(cacheFiles(folders).size(), 4);
    QVERIFY(f.toasts().isEmpty());
    QCOMPARE(f.stack().topWidget(), static_cast<QWidget *>(page));
}

void TestSettingPage::aFailingStepIsToldAndThePageStays() {
    SettingPageFixture f;
    // A guarded pointer: if the page were closed along with the dialog it would turn null and the
    // comparison below would fail, instead of using a dangling pointer.
    const QPointer<SettingPage> page = f.open();
    QVERIFY(page);
    fillCaches();
    // The success message itself is made to fail, so the error comes at the end of the clearing.
    // The refused toast is not recorded, which leaves the failure toast as the single entry.
    f.env.toasts().refuse = QStringLiteral("缓存清理成功");
    QTest::mouseClick(page->cleanCacheRow(), Qt::LeftButton);
    auto *question = qobject_cast<CleanTipsDialog *>(f.stack().topWidget());
    QVERIFY(question);
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!f.toasts().isEmpty(), 10000);
    QCOMPARE(f.toasts(), QStringList{"缓存清理失败: the toast could not be shown"});
    // The dialog was closed once; the page under it stays.
    QCOMPARE(f.stack().topWidget(), static_cast<QWidget *>(page.data()));
    // Home and settings make two; one close too many would leave 1.
    QCOMPARE(f.stack().depth(), 2);
}

// Esc closes whatever is on top, the progress dialog too; the clearing must not close the page in its place.
void TestSettingPage::closingTheProgressEarlyKeepsThePage() {
    SettingPageFixture f;
    const QPointer<SettingPage> page = f.open();
    QVERIFY(page);
    QTest::mouseClick(page->cleanCacheRow(), Qt::LeftButton);
    auto *question = qobject_cast<CleanTipsDialog *>(f.stack().topWidget());
    QVERIFY(question);
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<NormalLoadingDialog *>(f.stack().topWidget()));
    // Takes the progress dialog away while the clearing is still running, so its own closing step
    // later finds the settings page on top.
    QTest::keyClick(&f.stack(), Qt::Key_Escape);
    QCOMPARE(f.stack().topWidget(), static_cast<QWidget *>(page.data()));
    // The clearing goes on without its dialog. In a normal run the dialog closes before this
    // toast, so once the toast is there the moment at which the page could have been closed by
    // mistake has passed.
    QTRY_VERIFY_WITH_TIMEOUT(f.toasts().contains(QStringLiteral("缓存清理成功")), 10000);
    QCOMPARE(f.stack().topWidget(), static_cast<QWidget *>(page.data()));
    QCOMPARE(f.stack().depth(), 2);
}

void TestSettingPage::backFromNetworkStabilityShowsNoToast() {
    SettingPageFixture f;
    SettingPage *page = f.open();
    QVERIFY(page);
    QTest::mouseClick(page->networkStabilityRow(), Qt::LeftButton);
    auto *stability = qobject_cast<ImproveNetworkStabilityPage *>(f.stack().currentPage());
    QVERIFY(stability);
    QTest::mouseClick(stability->appBar()->backButton(), Qt::LeftButton);
    QTRY_COMPARE(f.stack().currentPage(), static_cast<QWidget *>(page));
    // A toast shown on return could come a little after the page change, so the list is read after
    // 100 real ms, 400 in app time.
    QTest::qWait(100);
    QVERIFY(f.toasts().isEmpty());
}

void TestSettingPage::deleteAccountOpensItsPage() {
    SettingPageFixture f;
    // The delete row is visible to signed-in listeners alone, so the case needs a session.
    f.signIn();
    SettingPage *page = f.open();
    QVERIFY(page);
    QTest::mouseClick(page->deleteAccountRow(), Qt::LeftButton);
    QCOMPARE(f.stack().currentPage()->objectName(), QStringLiteral("AccountDeletionPage"));
    QCOMPARE(f.stack().depth(), 3);
}

// The consent after a sign-out is false just where it had been refused. With nothing stored it
// becomes true, so the sign-out writes a value even where there was none.
void TestSettingPage::signingOutLeavesAGuestAtHome_data() {
    QTest::addColumn<int>("consent"); // -1: none stored
    QTest::addColumn<bool>("consentAfter");
    QTest::newRow("no consent stored") << -1 << true;
    QTest::newRow("consent refused") << 0 << false;
    QTest::newRow("consent given") << 1 << true;
}

void TestSettingPage::signingOutLeavesAGuestAtHome() {
    QFETCH(int, consent);
    QFETCH(bool, consentAfter);
    SettingPageFixture f;
    f.signIn();
    if (consent >= 0)
        awaitTask(UserData::instance().setBoolValue(PrefKeys::agreeProtocol, consent == 1));
    SettingPage *page = f.open();
    QVERIFY(page);
    QCOMPARE(f.authorization(), QStringLiteral("Bearer tok-9"));
    QTest::mouseClick(page->logoutRow(), Qt::LeftButton);
    // The first toast is there as soon as the click returns; the rest of the sign-out runs on
    // afterwards.
    QCOMPARE(f.toasts(), QStringList{"正在退出登录..."});
    // The second event is the last step looked at, so waiting for it lets the checks below run
    // without further waits.
    QTRY_COMPARE_WITH_TIMEOUT(f.logoutEvents.size(), 2, 10000);

    QCOMPARE(f.toasts(), (QStringList{"正在退出登录...", "已退出登录"}));
    QCOMPARE(f.wentHomeAt.size(), 1);
    QCOMPARE(f.stack().depth(), 1);
    QCOMPARE(f.stack().currentLocation(), QStringLiteral("/"));
    // The first event before the navigation, the second about 500 ms after it, when the page is long gone.
    QVERIFY(f.logoutEvents[0] <= f.wentHomeAt[0]);
    // App time from the return home to the second event: 500 to 900 ms, about 125 to 225 real ms.
    const qint64 after = f.logoutEvents[1] - f.wentHomeAt[0];
    QVERIFY2(after >= 500 && after < 900, qPrintable(QString::number(after)));
    QCOMPARE(f.settingPageAliveAtEvent, (QList<bool>{true, false}));

    QCOMPARE(awaitTask(UserData::instance().getBoolValue(PrefKeys::agreeProtocol)), std::optional<bool>(consentAfter));
    // The token is looked for in the plain preferences, in UserData and in the secret service,
    // because a copy left in one of them would not show in the others.
    QVERIFY(UserData::store()->contains(PrefKeys::token) == false);
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QString());
    QVERIFY(!f.secrets->secrets.contains(PrefKeys::token));
    QCOMPARE(f.authorization(), QString(""));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::id), QString());
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::email), QString());
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::myDefId), QStringLiteral("device-9"));
    QVERIFY(!LoginCheckUtils::instance().isUserLoggedIn());
    // The second event fires after the page is destroyed; an error raised by that late step would
    // show as such a log line.
    QVERIFY(f.env.logLinesStartingWith(QStringLiteral("mainErr:")).isEmpty());
}

void TestSettingPage::aSecondTapWhileSigningOutDoesNothing() {
    SettingPageFixture f;
    f.signIn();
    SettingPage *page = f.open();
    QVERIFY(page);
    QTest::mouseClick(page->logoutRow(), Qt::LeftButton);
    // The flag has to be set before the first click returns, since the second click follows at
    // once and is turned away by it.
    QVERIFY(page->isLoggingOut());
    QTest::mouseClick(page->logoutRow(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.logoutEvents.size(), 2, 10000);
    // 1000 app ms, more than the gap allowed before the second event, so a second sign-out would
    // have had time to add its own events and toasts.
    QTest::qWait(int(1000 / kSettingClockSpeed));
    QCOMPARE(f.logoutEvents.size(), 2);
    QCOMPARE(f.wentHomeAt.size(), 1);
    QCOMPARE(f.toasts(), (QStringList{"正在退出登录...", "已退出登录"}));
}

void TestSettingPage::aFailedSignOutStaysAndAnnouncesNothing_data() {
    QTest::addColumn<QString>("refusedBool");
    QTest::addColumn<QString>("brokenRemoval");
    QTest::addColumn<QString>("toast");
    // A refusal is a plain false without a text, so the toast names the key that could not be
    // saved. In the next row the toast carries the text of the exception.
    QTest::newRow("the consent cannot be written")
        << PrefKeys::agreeProtocol << QString() << QStringLiteral("退出登录失败: 无法保存 agreeProtocol");
    QTest::newRow("the wipe breaks") << QString() << PrefKeys::email
                                     << QStringLiteral("退出登录失败: the disk went away");
}

void TestSettingPage::aFailedSignOutStaysAndAnnouncesNothing() {
    QFETCH(QString, refusedBool);
    QFETCH(QString, brokenRemoval);
    QFETCH(QString, toast);
    SettingPageFixture f;
    f.signIn();
    SettingPage *page = f.open();
    QVERIFY(page);
    // Set after sign-in and opening, whose own writes have to succeed. The store looks at the
    // shared trouble on each call, so it takes effect from the next one.
    f.trouble->refusedBool = refusedBool;
    f.trouble->brokenRemoval = brokenRemoval;
    QTest::mouseClick(page->logoutRow(), Qt::LeftButton);
    QTRY_COMPARE(f.toasts().size(), 2);
    QCOMPARE(f.toasts(), (QStringList{"正在退出登录...", toast}));
    // Long enough in app time for the navigation and the delayed second event, had the sign-out
    // gone on after the failure.
    QTest::qWait(int(1500 / kSettingClockSpeed));
    QCOMPARE(f.logoutEvents.size(), 0);
    QCOMPARE(f.stack().currentPage(), static_cast<QWidget *>(page));
    QCOMPARE(f.stack().depth(), 2);
    // Cleared after a failure too, otherwise later taps on the row would be ignored and the
    // listener could not try again.
    QVERIFY(!page->isLoggingOut());
}

// A sign-out writes two files: the preferences (the profile) and the secret store (the token). Killed after any of
// its writes, it leaves either the old profile with its token, or no profile (with or without the token); never the
// profile without its token, which no later sign-out would remove (its row shows only to the signed-in).
void TestSettingPage::aSignOutKilledAfterAnyWriteLeavesTheProfileWholeOrGone() {
    // Parent and child run this same function: the child finds the variable set, plays the victim
    // and returns before the parent's part.
    if (qEnvironmentVariableIsSet(kKillAfterVariable))
        return signOutKilledAfterWrite(qEnvironmentVariable(kPreferencesVariable),
                                       qEnvironmentVariable(kSecretsVariable),
                                       qEnvironmentVariableIntValue(kKillAfterVariable));
    TestEnv env;
    awaitTask(UserData::getInstance());
    UserBean answer;
    answer.accessToken = QStringLiteral("tok-9");
    UserInfoBean user;
    user.id = QStringLiteral("u-9");
    user.name = QStringLiteral("listener");
    user.displayId = QStringLiteral("听众");
    user.email = QStringLiteral("l@example.com");
    user.gender = 2;
    user.ageRange = 3;
    answer.podcastUser = user;
    awaitTask(LoginViewModel::storeSession(answer));
    UserData &data = UserData::instance();
    // Entries beside the profile, so the file expected after the wipe is not empty: a sign-out has
    // to leave the device id and the consent in place.
    awaitTask(data.setStringValue(PrefKeys::myDefId, QStringLiteral("device-9")));
    awaitTask(data.setBoolValue(PrefKeys::agreeProtocol, true));
    awaitTask(data.setStringValue(PrefKeys::faqUrl, QStringLiteral("https://web.example/faq")));
    QTest::qWait(20); // the integer writes were not awaited
    const QString preferences = env.preferencesFilePath();
    const QString secrets =
        qobject_cast<SecureStoragePlugin *>(env.registry().plugin(QStringLiteral("SecureStoragePlugin")))
            ->fallbackFile();
    // Both files are kept byte for byte, so that each round starts from the same state whatever
    // the previous child did.
    const QByteArray preferencesBefore = readAll(preferences);
    const QByteArray secretsBefore = readAll(secrets);
    const qy::ordered_json before = qy::parseJson(preferencesBefore.toStdString());
    QVERIFY(before.contains("email") && before.contains("gender"));
    qy::ordered_json wiped = qy::ordered_json::object();
    // The expected file is worked out from the app's own list of kept keys: entries of the old
    // file on that list stay, the others go. A change to that list can change the count of 3
    // checked below.
    const QSet<QString> keep = SettingViewModel::keysToKeepOnReset(false);
    for (const auto &item : before.items()) {
        if (keep.contains(QString::fromStdString(item.key())))
            wiped[item.key()] = item.value();
    }
    QCOMPARE(wiped.size(), std::size_t(3));

    QStringList outcomes;
    int finishedAfter = -1;
    // Tries the kill points in turn until a child gets through. If the sign-out makes 3 writes,
    // rounds 0 to 3 are killed and round 4 ends by itself, so finishedAfter is 4. With more than
    // 11 writes no round would finish, and the check after the loop fails.
    for (int killAfter = 0; killAfter <= 12 && finishedAfter < 0; ++killAfter) {
        writeFile(preferences, preferencesBefore);
        writeFile(secrets, secretsBefore);
        QProcess child;
        // Starts from the parent's environment, so the child keeps settings such as the display
        // platform, and adds the three variables.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kKillAfterVariable), QString::number(killAfter));
        environment.insert(QString::fromLatin1(kPreferencesVariable), preferences);
        environment.insert(QString::fromLatin1(kSecretsVariable), secrets);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The program is this test itself, told to run just the current function.
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(QTest::currentTestFunction())});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        // A process ended by SIGKILL reports CrashExit, so NormalExit means that the sign-out ran
        // to its end before write number killAfter. Its exit code then tells whether the victim's
        // own checks passed.
        if (child.exitStatus() == QProcess::NormalExit) {
            QVERIFY2(child.exitCode() == 0, output.constData());
            finishedAfter = killAfter;
        }

        // Read before the stores are reopened, so this is the file as the dead child left it and
        // not one the parent may have written since.
        const qy::ordered_json stored = qy::parseJson(readAll(preferences).toStdString());
        const bool old = stored == before;
        // Two states are allowed, the untouched profile and the fully wiped one; a half-wiped file
        // fails and is printed.
        QVERIFY2(old || stored == wiped, stored.dump().c_str());
        // As the next start finds it.
        env.reopenStores();
        UserData &next = *awaitTask(UserData::getInstance());
        // The token comes from the secret store in a step of its own, so it is awaited before the
        // value is looked at.
        awaitTask(next.tokenRead());
        const QString token = next.getStringValue(PrefKeys::token);
        QVERIFY2(token.isEmpty() || token == QStringLiteral("tok-9"), qPrintable(token));
        // The central rule: an old profile has to come with its token. The reverse, a token
        // without a profile, is allowed.
        QVERIFY2(!old || !token.isEmpty(), qPrintable(QStringLiteral("killed after write %1").arg(killAfter)));
        // Being signed in depends on the token alone. A token left without its profile therefore
        // still counts as signed in, and a later sign-out can remove it.
        QCOMPARE(LoginCheckUtils::instance().isUserLoggedIn(), !token.isEmpty());
        outcomes << QStringLiteral("%1:%2%3")
                        .arg(killAfter)
                        .arg(old ? QStringLiteral("old profile") : QStringLiteral("no profile"))
                        .arg(token.isEmpty() ? QString() : QStringLiteral(", token"));
    }
    qInfo("%s", qPrintable(outcomes.join(QStringLiteral("; "))));
    // Greater than 0, because round 0 raises the signal before the sign-out and cannot end
    // normally; -1 would mean that no round finished.
    QVERIFY2(finishedAfter > 0, qPrintable(outcomes.join(QStringLiteral("; "))));
    // Killed before its first write, nothing changed; done, a guest without a profile.
    QCOMPARE(outcomes.first(), QStringLiteral("0:old profile, token"));
    QCOMPARE(outcomes.last(), QStringLiteral("%1:no profile").arg(finishedAfter));
}

// The victim of the case above: the settings page signs out over the parent's two store files, and the process
// kills itself with SIGKILL right after the write number killAfter to either file (0: before the sign-out starts).
void TestSettingPage::signOutKilledAfterWrite(const QString &preferences, const QString &secrets, int killAfter) {
    TestEnv env;
    int writes = 0;
    const std::function<void()> written = [&writes, killAfter] {
        // Counted up before the comparison, so the first write is number 1. With killAfter 0 this
        // does not match, which is why that case raises the signal separately below. SIGKILL
        // cannot be caught, so no destructor or later flush tidies up the files.
        if (++writes == killAfter)
            std::raise(SIGKILL);
    };
    env.setStoreFactories([preferences] { return std::make_unique<SharedPreferencesPlugin>(preferences); },
                          [secrets, written] { return std::make_unique<WriteCountingSecrets>(secrets, written); });
    // Connected before any write is awaited, so it runs first: the process dies before the writer hears of it.
    auto *store =
        qobject_cast<SharedPreferencesPlugin *>(env.registry().plugin(QStringLiteral("SharedPreferencesPlugin")));
    // Writes to the preferences are counted through this signal and those to the secret file
    // through the wrapper. Both use one counter, so killAfter numbers the writes across the two
    // files in the order they happen.
    QObject::connect(store, &SharedPreferencesPlugin::flushed, store, written);
    UserData &data = *awaitTask(UserData::getInstance());
    awaitTask(data.tokenRead());
    // Makes sure that the child really starts signed in; with no token to remove, the round would
    // prove nothing.
    QCOMPARE(data.getStringValue(PrefKeys::token), QStringLiteral("tok-9"));
    if (killAfter == 0)
        std::raise(SIGKILL);
    // The page stands alone here, without a root view or a click: its logout() is awaited
    // directly.
    SettingPage page;
    awaitTask(page.logout());
    // Reached when fewer than killAfter writes were made. A failure here makes the child exit with
    // a non-zero code, which the parent reports with the child's output.
    QCOMPARE(data.getStringValue(PrefKeys::token), QString());
}

QY_TEST_MAIN(TestSettingPage)
#include "tst_setting_page.moc"
