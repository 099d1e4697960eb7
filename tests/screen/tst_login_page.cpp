/*
 * Drives the sign-in page inside the real root view, against a fake HTTP backend, a fake secret
 * store and a recording player. A case sets the backend's answer, opens the page, types and clicks
 * as a user would, then checks what was sent, stored, shown and announced, and what is left on the
 * page stack. LoginPageFixture builds this world and undoes it again, since the router, user data,
 * network client and clock are process-wide singletons. Routes and faults must be set before the
 * click that sends the request. Waits in the tests run in real milliseconds, while the toast's
 * delay is measured in app time.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "fake_secret_service.h"
#include "home_shell_settled.h"
#include "recording_player_service.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "net/state_helper.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "screen/login/login_page.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/event_bus.h"
#include "vm/login/login_view_model.h"
#include "widget/update_dialog.h"

#include "json/json.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
// Both the fake routes and the request counts use these paths, so a change to the sign-in path has
// to be made here or the counts stay at zero.
const std::string kLoginPath = "/api/podcast-management/account/login-by-name";
const std::string kProbePath = "/api/podcast-management/account/get-mine-info";
// App time runs this many times faster than real time.
constexpr double kLoginClockSpeed = 4;

// Builds the body of a successful sign-in answer. A missing token or user leaves its key out
// altogether instead of writing null, so signedInAnswer(std::nullopt, true) has a podcastUser but
// no accessToken. The values differ from field to field so that a mix-up between stored fields
// shows in storedProfile().
std::string signedInAnswer(const std::optional<std::string> &token, bool withUser) {
    qy::ordered_json answer = qy::ordered_json::object();
    if (token)
        answer["accessToken"] = *token;
    if (withUser)
        answer["podcastUser"] = {{"name", "listener"},
                                 {"avatarFullUrl", "https://img.example/a.png"},
                                 {"displayId", "青屿听众"},
                                 {"email", "listener@example.com"},
                                 {"identityUserId", "iu-7"},
                                 {"id", "u-7"},
                                 {"gender", 2},
                                 {"ageRange", 3}};
    return answer.dump();
}

// The root view over a fake backend, with the fake secret service, a recording player and the app clock sped up.
// It keeps the order in which the page stack changed, the sign-in was announced and the history restore started.
struct LoginPageFixture {
    TestEnv env;
    // Shared with the plugin made by the store factory, so a case can look straight into the
    // secret store without going through UserData.
    std::shared_ptr<FakeSecretServiceState> secrets = std::make_shared<FakeSecretServiceState>();
    FakeBackend server;
    RecordingPlayerService player;
    std::unique_ptr<TavroApp> view;
    QObject listener;
    // Holds "stack", "event" and "restore" in the order they happened; open() empties it, so a
    // case sees what came after the page was shown.
    QStringList order;
    int signInEvents = 0;
    qint64 poppedAt = -1; // app time of the sign-in page's close
    // Keeps the tasks of the pushes made by open() for as long as the fixture lives.
    std::vector<QCoro::Task<QVariant>> pushes;

    // The order matters: the secret store is replaced before UserData is first loaded, and the
    // server's address is stored before the network client is reset and the view built, so that
    // the requests of the home shell already go to the fake server. A setup step that fails ends
    // the run with qFatal, because a constructor cannot report a failed check to the case.
    LoginPageFixture() {
        env.setStoreFactories(nullptr, [state = secrets] { return FakeSecretService::plugin(state); });
        server.routeJson("GET", kProbePath, "{}");
        serveHomeShellStart(server);
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        AppNet::resetForTests();
        AppClock::instance().setSpeedFactor(kLoginClockSpeed);
        AppUtils::instance().playerService = &player;
        // The restore goes into the same list as the stack changes and the announcement, which
        // lets a case compare the order of the three.
        player.onRestore = [this] { order << QStringLiteral("restore"); };
        // Directly, so the moment of the announcement is seen, not the later moment of its delivery.
        QObject::connect(&EventBus::instance(), &EventBus::loginStateChanged, &listener, [this] {
            order << QStringLiteral("event");
            ++signInEvents;
        });
        view = std::make_unique<TavroApp>();
        view->resize(1280, 800);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
        // Notes the first moment at which the current page is no longer a sign-in page. The
        // poppedAt < 0 test keeps later stack changes from moving that moment; setting it back to
        // -1 arms it again.
        QObject::connect(view->navigator(), &PageStack::stackChanged, &listener, [this] {
            order << QStringLiteral("stack");
            if (!qobject_cast<LoginPage *>(stack().currentPage()) && poppedAt < 0)
                poppedAt = AppClock::instance().monotonicMs();
        });
        // The home shell under the page has asked the player to restore the last episode; the sign-in's own
        // engine calls are what the cases look at.
        if (!homeShellSettled(stack()))
            qFatal("the home shell did not settle");
        player.calls.clear();
    }
    // Pops what the case left open, gives pending work time to end and lets the page loads settle
    // while the view still exists. The player pointer is cleared after the view is gone, because
    // the singleton outlives the fixture and would otherwise point at a destroyed player.
    ~LoginPageFixture() {
        while (stack().canPop())
            stack().pop();
        QTest::qWait(50);
        meTabLoadsSettled(stack());
        view.reset();
        AppUtils::instance().playerService = nullptr;
    }
    PageStack &stack() const { return *view->navigator(); }
    // Pushes the sign-in page over whatever is shown and starts the records afresh, so the push
    // itself does not count as a stack change. Returns null if another page is on top, which is
    // why the cases verify the pointer before using it. signInEvents, the toasts and the player's
    // calls are not reset here.
    LoginPage *open() {
        pushes.push_back(AppRouter::router()->push(QStringLiteral("/login/main")));
        QTest::qWait(10);
        order.clear();
        poppedAt = -1;
        return qobject_cast<LoginPage *>(stack().currentPage());
    }
    QStringList toasts() { return env.toasts().texts; }
    std::size_t loginRequests() const { return server.count("POST", kLoginPath); }
    QString authorization() const {
        for (const auto &[name, value] : AppNet::instance().defaultHeaders())
            if (name == "Authorization")
                return QString::fromUtf8(value);
        return QStringLiteral("<none>");
    }
    // The handler runs later, when the request arrives, so it captures the status and body by
    // value.
    void answer(int status, const std::string &body) {
        server.route("POST", kLoginPath, [=](const FakeRequest &) {
            return FakeResponse{status, body, "application/json", {}};
        });
    }
    // Types into the fields and clicks, then returns without waiting for the answer. An empty
    // string types nothing, which leaves that field as it was.
    static void signIn(LoginPage *page, const QString &name, const QString &password) {
        QTest::keyClicks(page->userNameField(), name);
        QTest::keyClicks(page->passwordField(), password);
        QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    }
    // Until the page's sign-in has ended (the page may be gone by then).
    static bool waitSignInEnded(LoginPage *page) {
        QPointer<LoginPage> guard(page);
        // The model pointer turns null when the view model is destroyed, and that counts as ended
        // too. If the field checks refused the input, no sign-in is running and the wait returns
        // true at once; it returns false if one still runs after 15 seconds.
        QPointer<LoginViewModel> model(page->viewModel());
        return QTest::qWaitFor([&] { return !model || !model->isLoggingIn(); }, 15000);
    }
};

// Reads the profile back as one list, so a case compares it in a single step. The expected list
// must follow this order: the six strings first, then gender and age range as decimal text.
QStringList storedProfile() {
    QStringList values;
    for (const QString &key : {PrefKeys::avatar, PrefKeys::displayId, PrefKeys::nickName, PrefKeys::identityUserId,
                               PrefKeys::id, PrefKeys::email})
        values << UserData::instance().getStringValue(key);
    values << QString::number(UserData::instance().getIntValue(PrefKeys::gender))
           << QString::number(UserData::instance().getIntValue(PrefKeys::ageRange));
    return values;
}
} // namespace

// Qt Test runs the private slots as cases, and a slot ending in _data fills the table for the case
// of the same name. Each case makes its own LoginPageFixture, so none relies on a page, route or
// count left by another.
class TestLoginPage : public QObject {
    Q_OBJECT
private slots:
    void thePageShowsItsParts();
    void fieldsWriteTheViewModelAndKeys();
    void closeAndEscapeLeaveWithoutAResult_data();
    void closeAndEscapeLeaveWithoutAResult();
    void closingTheOnlyPageGoesHome();
    void linksOpenRecoveryAndRegistration_data();
    void linksOpenRecoveryAndRegistration();
    void checksAndFailedAnswersKeepThePage_data();
    void checksAndFailedAnswersKeepThePage();
    void aBlankNameIsSentAsTyped();
    void aSignInStoresTheSessionAndClosesThePage();
    void aUserWithoutATokenStillClosesThePage();
    void aTokenWithoutAUserChangesNothing();
    void aSecondClickWhileSigningInDoesNothing();
    void aFailingHistoryRestoreIsLoggedAndTheSignInCompletes();
    void anAnswerAfterTheCloseIsDropped();
    void aCoveredPageStillSignsInAndClosesItself_data();
    void aCoveredPageStillSignsInAndClosesItself();
    void aRefusedRequestOpensTheLoginPageOnlyWhenNoneIsShown();
};

void TestLoginPage::thePageShowsItsParts() {
    LoginPageFixture f;
    LoginPage *page = f.open();
    QVERIFY(page);
    QCOMPARE(page->closeButton()->toolTip(), QStringLiteral("关闭"));
    QCOMPARE(page->userNameField()->placeholderText(), QStringLiteral("请输入用户名"));
    QCOMPARE(page->passwordField()->placeholderText(), QStringLiteral("请输入密码"));
    QCOMPARE(page->forgotPasswordButton()->accessibleName(), QStringLiteral("忘记密码"));
    QCOMPARE(page->loginButton()->accessibleName(), QStringLiteral("登录"));
    QCOMPARE(page->registerButton()->accessibleName(), QStringLiteral("立即注册"));
    QVERIFY(page->loginButton()->isEnabled());
    // The button runs nearly the window's width.
    QVERIFY2(page->loginButton()->width() >= f.view->width() - 80,
             qPrintable(QString::number(page->loginButton()->width())));
    // The picture fills the page behind the content.
    const QImage shot = page->grab().toImage();
    // One pixel at the middle of the width, five rows above the lower edge, stands for the
    // picture; white there would mean the background does not reach the bottom.
    QVERIFY(shot.pixelColor(shot.width() / 2, shot.height() - 5) != QColor(Qt::white));
    // The page type counts as shown while the page is in the stack, also underneath another page,
    // and no longer once it is closed. Other cases check both sides of this.
    QVERIFY(StateHelper::has(PageType::loginPage));
}

void TestLoginPage::fieldsWriteTheViewModelAndKeys() {
    LoginPageFixture f;
    LoginPage *page = f.open();
    QVERIFY(page);
    QTest::keyClicks(page->userNameField(), QStringLiteral(" ting zhong "));
    // The name reaches the view model with its outer and inner spaces, untrimmed.
    QCOMPARE(page->viewModel()->userName, QStringLiteral(" ting zhong "));
    // Enter in the name field moves on to the password.
    QTest::keyClick(page->userNameField(), Qt::Key_Return);
    QVERIFY(page->passwordField()->hasFocus());
    QTest::keyClicks(page->passwordField(), QStringLiteral("abcdefghijklmnopqrstu")); // 21 characters
    // The field takes 20 characters, so the 21st, "u", is dropped. The view model holds the plain
    // text while the field displays a bullet for each character.
    QCOMPARE(page->viewModel()->password, QStringLiteral("abcdefghijklmnopqrst"));
    QCOMPARE(page->passwordField()->displayText(), QString(20, QChar(0x2022)));
    // Enter in the password field signs nobody in.
    QTest::keyClick(page->passwordField(), Qt::Key_Return);
    // Gives a request that was wrongly started time to reach the server before the count is
    // checked.
    QTest::qWait(100);
    QCOMPARE(f.loginRequests(), std::size_t(0));
    QVERIFY(f.toasts().isEmpty());
    QCOMPARE(f.stack().currentPage(), page);
}

void TestLoginPage::closeAndEscapeLeaveWithoutAResult_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("close button") << false;
    QTest::newRow("escape in the name field") << true;
}

void TestLoginPage::closeAndEscapeLeaveWithoutAResult() {
    QFETCH(bool, escape);
    LoginPageFixture f;
    AppRouter::router()->go(QStringLiteral("/mine/setting"));
    // Starts with a marker value, because the expected outcome is an empty QVariant: without the
    // marker, a push that never returned would look the same as one that returned nothing.
    QVariant result = QStringLiteral("<pending>");
    // The lambda is a coroutine that captures by reference, and its captures live in the lambda
    // object. It therefore has a name and stays in scope until the coroutine has finished; calling
    // a temporary lambda would leave it with dangling captures after the first suspension.
    auto opener = [&]() -> QCoro::Task<> {
        result = co_await NavigatorProxy::instance().pushNamed(QStringLiteral("/login/main"));
    };
    // A QCoro task starts running at once and goes on until it first suspends, so the page is
    // already open on the next line. The rest of the coroutine runs when the page closes.
    auto running = opener();
    auto *page = qobject_cast<LoginPage *>(f.stack().currentPage());
    QVERIFY(page);
    // go() replaced the stack with the settings page alone, and the push put the sign-in page on
    // it: two entries, and one after the close.
    QCOMPARE(f.stack().depth(), 2);
    if (escape)
        QTest::keyClick(page->userNameField(), Qt::Key_Escape);
    else
        QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    QTRY_COMPARE(result, QVariant());
    QCOMPARE(f.stack().depth(), 1);
    QCOMPARE(f.stack().currentPage()->objectName(), QStringLiteral("SettingPage"));
    QVERIFY(!StateHelper::has(PageType::loginPage));
}

// Opened with go() instead of a push, the sign-in page has nothing beneath it to return to.
// Closing it must lead to "/" and still leave exactly one page.
void TestLoginPage::closingTheOnlyPageGoesHome() {
    LoginPageFixture f;
    AppRouter::router()->go(QStringLiteral("/login/main"));
    auto *page = qobject_cast<LoginPage *>(f.stack().currentPage());
    QVERIFY(page);
    QVERIFY(StateHelper::has(PageType::loginPage));
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    QCOMPARE(f.stack().depth(), 1);
    QCOMPARE(AppRouter::router()->currentLocation(), QStringLiteral("/"));
    QVERIFY(!StateHelper::has(PageType::loginPage));
}

void TestLoginPage::linksOpenRecoveryAndRegistration_data() {
    QTest::addColumn<bool>("toRegistration");
    QTest::addColumn<QString>("pageName");
    QTest::newRow("forgot password") << false << "FinderFirstPage";
    QTest::newRow("register now") << true << "RegisterPage";
}

void TestLoginPage::linksOpenRecoveryAndRegistration() {
    QFETCH(bool, toRegistration);
    QFETCH(QString, pageName);
    LoginPageFixture f;
    LoginPage *page = f.open();
    QVERIFY(page);
    QTest::mouseClick(toRegistration ? page->registerButton() : page->forgotPasswordButton(), Qt::LeftButton);
    QCOMPARE(f.stack().currentPage()->objectName(), pageName);
    // The sign-in page stays below, still entered as shown.
    QCOMPARE(f.stack().depth(), 3);
    QVERIFY(StateHelper::has(PageType::loginPage));
}

// The requests column tells input refused before sending (0) from input that reached the server
// (1). The toasts column is the complete list expected, so an additional toast fails the row too.
void TestLoginPage::checksAndFailedAnswersKeepThePage_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status"); // 0: the connection is dropped
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("toasts");
    // The name is checked before the password, so with both empty only the account message
    // appears. The 200 in this row and the next is never served, as no request goes out.
    QTest::newRow("both empty") << ""
                                << "" << 200 << "" << 0 << QStringList{"未输入账号"};
    QTest::newRow("no password") << "a"
                                 << "" << 200 << "" << 0 << QStringList{"未输入密码"};
    // An error message sent by the server is shown word for word, whereas a dropped connection and
    // an unreadable body both give the general network message.
    QTest::newRow("server error") << "listener"
                                  << "pw" << 500 << R"({"error":{"message":"用户名或密码错误"}})" << 1
                                  << QStringList{"用户名或密码错误"};
    QTest::newRow("connection reset") << "listener"
                                      << "pw" << 0 << "" << 1 << QStringList{"网络异常，稍后再试"};
    QTest::newRow("malformed JSON") << "listener"
                                    << "pw" << 200 << "{\"accessToken\": " << 1 << QStringList{"网络异常，稍后再试"};
}

void TestLoginPage::checksAndFailedAnswersKeepThePage() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(int, requests);
    QFETCH(QStringList, toasts);
    LoginPageFixture f;
    if (status == 0) {
        // A 200 answer cut after its headers: with an error status the close would race Qt's own report of
        // that status, and the toast would depend on which came first.
        f.answer(200, R"({"accessToken":"token","user":{"id":"1"}})");
        f.server.fault("POST", kLoginPath, FakeFault{.dropAfterBytes = 0});
    } else {
        f.answer(status, body.toStdString());
    }
    LoginPage *page = f.open();
    QVERIFY(page);
    LoginPageFixture::signIn(page, name, password);
    QVERIFY(LoginPageFixture::waitSignInEnded(page));
    // Leaves room for a late toast or a stray second one before the list is compared.
    QTest::qWait(50);
    QCOMPARE(f.loginRequests(), std::size_t(requests));
    QCOMPARE(f.toasts(), toasts);
    QCOMPARE(f.stack().currentPage(), page);
    // The typed name stays in the field, so the user can try again without entering it anew. The
    // loading overlay must be gone as well, and nothing stored or announced.
    QCOMPARE(page->userNameField()->text(), name);
    QVERIFY(!GlobalLoader::instance().isVisible());
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::id), QString());
    QCOMPARE(f.signInEvents, 0);
}

// Counterpart of the empty-name row above: two spaces pass the check for an empty name and are
// sent as they are.
void TestLoginPage::aBlankNameIsSentAsTyped() {
    LoginPageFixture f;
    f.answer(200, signedInAnswer("t", true));
    LoginPage *page = f.open();
    QVERIFY(page);
    LoginPageFixture::signIn(page, QStringLiteral("  "), QStringLiteral("p"));
    QVERIFY(LoginPageFixture::waitSignInEnded(page));
    QCOMPARE(f.loginRequests(), std::size_t(1));
    const auto requests = f.server.requests();
    // Looks the request up by its path, because the home shell's own requests are in the same
    // list.
    const auto login =
        std::find_if(requests.begin(), requests.end(), [](const FakeRequest &r) { return r.path == kLoginPath; });
    QVERIFY(login != requests.end());
    const FakeRequest &request = *login;
    // Compares the whole body as text, which also fixes the order of the keys and rules out
    // further fields.
    QCOMPARE(qs(request.body), QStringLiteral(R"({"name":"  ","password":"p"})"));
    QCOMPARE(qs(request.header("Content-Type")), QStringLiteral("application/json"));
}

// Follows a full sign-in: the opener receives true, the token goes to the secret store and the
// default header, the profile goes to the preferences, and then come the announcement, the history
// restore and the toast.
void TestLoginPage::aSignInStoresTheSessionAndClosesThePage() {
    LoginPageFixture f;
    f.answer(200, signedInAnswer("t", true));
    AppRouter::router()->go(QStringLiteral("/mine/setting"));
    QVariant result;
    bool closed = false;
    auto opener = [&]() -> QCoro::Task<> {
        result = co_await NavigatorProxy::instance().pushNamed(QStringLiteral("/login/main"));
        closed = true;
    };
    auto running = opener();
    auto *page = qobject_cast<LoginPage *>(f.stack().currentPage());
    QVERIFY(page);
    // The page was pushed by the opener and not by open(), so the records are reset by hand here.
    // The log is emptied as well, so the search for secrets below covers this sign-in alone.
    f.order.clear();
    f.poppedAt = -1;
    f.env.clearLog();
    // The toast's moment, to a few app milliseconds.
    qint64 toastAt = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (toastAt < 0 && f.toasts().contains(QStringLiteral("登录成功")))
            toastAt = AppClock::instance().monotonicMs();
    });
    // One tick per real millisecond is about four app milliseconds, so the noted moment can be
    // slightly late but not early.
    watch.start(1);
    LoginPageFixture::signIn(page, QStringLiteral("listener"), QStringLiteral("secret-pw"));
    QTRY_VERIFY(closed);
    QCOMPARE(result, QVariant(true));
    QCOMPARE(f.stack().currentPage()->objectName(), QStringLiteral("SettingPage"));
    QVERIFY(!StateHelper::has(PageType::loginPage));

    QCOMPARE(f.secrets->secrets.value(PrefKeys::token), QStringLiteral("t"));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QStringLiteral("t"));
    QCOMPARE(f.authorization(), QStringLiteral("Bearer t"));
    // Two names cross over here: the answer's name, "listener", is stored under displayId, and the
    // answer's displayId, "青屿听众", under nickName.
    QCOMPARE(storedProfile(), (QStringList{"https://img.example/a.png", "listener", "青屿听众", "iu-7", "u-7",
                                           "listener@example.com", "2", "3"}));
    // The token never reaches the preferences file.
    QFile file(f.env.preferencesFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("\"token\""));

    // The toast comes after the page has closed, so it may not be there yet when the opener
    // resumes.
    QTRY_VERIFY(toastAt >= 0);
    // The window is in app time: 100 to 400 app milliseconds are 25 to 100 real ones at fourfold
    // speed.
    QVERIFY2(toastAt - f.poppedAt >= 100 && toastAt - f.poppedAt < 400,
             qPrintable(QString::number(toastAt - f.poppedAt)));
    QCOMPARE(f.toasts(), QStringList{"登录成功"});
    // The page closes before the sign-in is announced, and the restore starts last. The single
    // "stack" entry also shows that the stack changed just once.
    QCOMPARE(f.order, (QStringList{"stack", "event", "restore"}));
    QCOMPARE(f.signInEvents, 1);
    QCOMPARE(f.player.calls, QStringList{"restorePlayHistoryAfterLogin"});
    // Nothing logged gives the password or the token away.
    for (const QString &secret : {QStringLiteral("secret-pw"), QStringLiteral("Bearer t")})
        QCOMPARE(f.env.logLinesContaining(secret), QStringList());

    // Later requests carry the token.
    awaitTask(AppNet::instance().get(qs(kProbePath)));
    QCOMPARE(qs(f.server.requests().back().header("Authorization")), QStringLiteral("Bearer t"));
}

// The user part alone decides that the sign-in succeeded: without a token the profile is still
// stored and the page still closes with true, but no token is saved and no Authorization header is
// set.
void TestLoginPage::aUserWithoutATokenStillClosesThePage() {
    LoginPageFixture f;
    f.answer(200, signedInAnswer(std::nullopt, true));
    QVariant result;
    bool closed = false;
    auto opener = [&]() -> QCoro::Task<> {
        result = co_await NavigatorProxy::instance().pushNamed(QStringLiteral("/login/main"));
        closed = true;
    };
    auto running = opener();
    auto *page = qobject_cast<LoginPage *>(f.stack().currentPage());
    QVERIFY(page);
    LoginPageFixture::signIn(page, QStringLiteral("listener"), QStringLiteral("pw"));
    QTRY_VERIFY(closed);
    QCOMPARE(result, QVariant(true));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QString());
    QVERIFY(!f.secrets->secrets.contains(PrefKeys::token));
    QCOMPARE(f.authorization(), QStringLiteral("<none>"));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::id), QStringLiteral("u-7"));
    // Announcement and toast follow the close, so both are waited for after the opener has
    // resumed.
    QTRY_COMPARE(f.signInEvents, 1);
    QTRY_VERIFY(f.toasts().contains(QStringLiteral("登录成功")));
}

// Reverse of the case above: without a user the answer counts for nothing, and even the token it
// carries is neither stored nor used. The page stays open without a message.
void TestLoginPage::aTokenWithoutAUserChangesNothing() {
    LoginPageFixture f;
    f.answer(200, signedInAnswer("t", false));
    LoginPage *page = f.open();
    QVERIFY(page);
    LoginPageFixture::signIn(page, QStringLiteral("listener"), QStringLiteral("pw"));
    QVERIFY(LoginPageFixture::waitSignInEnded(page));
    // 200 real milliseconds are 800 app milliseconds, well past the 400 within which the success
    // toast is due, so an empty toast list afterwards means something.
    QTest::qWait(200);
    QCOMPARE(f.loginRequests(), std::size_t(1));
    QCOMPARE(f.stack().currentPage(), page);
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QString());
    QVERIFY(f.secrets->secrets.isEmpty());
    QCOMPARE(f.authorization(), QStringLiteral("<none>"));
    QCOMPARE(f.signInEvents, 0);
    QVERIFY(f.toasts().isEmpty());
    QVERIFY(f.player.calls.isEmpty());
}

void TestLoginPage::aSecondClickWhileSigningInDoesNothing() {
    LoginPageFixture f;
    f.answer(200, signedInAnswer("t", true));
    // Holds the answer back for 400 ms, so the second click, about 50 ms after the first, falls
    // while the sign-in is still running.
    f.server.fault("POST", kLoginPath, FakeFault{.delayBeforeHeadersMs = 400});
    AppRouter::router()->go(QStringLiteral("/mine/setting"));
    LoginPage *page = f.open();
    QVERIFY(page);
    LoginPageFixture::signIn(page, QStringLiteral("listener"), QStringLiteral("pw"));
    QTest::qWait(50);
    QVERIFY(page->viewModel()->isLoggingIn());
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    QTRY_COMPARE(f.stack().currentPage()->objectName(), QStringLiteral("SettingPage"));
    // Waits longer than the server's delay, so that a second request, had one been sent, would
    // also have been answered and left its traces.
    QTest::qWait(600);
    QCOMPARE(f.loginRequests(), std::size_t(1));
    QCOMPARE(f.stack().depth(), 1);
    QCOMPARE(f.signInEvents, 1);
    QCOMPARE(f.toasts(), QStringList{"登录成功"});
}

void TestLoginPage::aFailingHistoryRestoreIsLoggedAndTheSignInCompletes() {
    LoginPageFixture f;
    f.answer(200, signedInAnswer("t", true));
    // Makes the player's restore fail with this text, which has to appear at the end of the logged
    // line.
    f.player.restoreFailure = QStringLiteral("history unavailable");
    AppRouter::router()->go(QStringLiteral("/mine/setting"));
    LoginPage *page = f.open();
    QVERIFY(page);
    f.env.clearLog();
    LoginPageFixture::signIn(page, QStringLiteral("listener"), QStringLiteral("pw"));
    QTRY_COMPARE(f.env.logLinesContaining(QStringLiteral("Failed to restore play history after login: ")),
                 QStringList{"Failed to restore play history after login: history unavailable"});
    QCOMPARE(f.stack().currentPage()->objectName(), QStringLiteral("SettingPage"));
    QCOMPARE(f.authorization(), QStringLiteral("Bearer t"));
    QCOMPARE(f.signInEvents, 1);
    QTRY_COMPARE(f.toasts(), QStringList{"登录成功"});
    // The failure must be caught where the restore is started; the page, the header, the
    // announcement and the toast are unaffected by it.
    QVERIFY(f.env.logLinesStartingWith(QStringLiteral("mainErr:")).isEmpty());
}

// The answer of a sign-in whose page was closed meanwhile signs nobody in and closes nothing else.
void TestLoginPage::anAnswerAfterTheCloseIsDropped() {
    LoginPageFixture f;
    f.answer(200, signedInAnswer("t", true));
    // The close comes about 50 ms after the click, well before the delayed answer.
    f.server.fault("POST", kLoginPath, FakeFault{.delayBeforeHeadersMs = 300});
    AppRouter::router()->go(QStringLiteral("/mine/setting"));
    // A QPointer, because the page is deleted during the case and its deletion is checked below.
    QPointer<LoginPage> page = f.open();
    QVERIFY(page);
    LoginPageFixture::signIn(page, QStringLiteral("listener"), QStringLiteral("pw"));
    QTest::qWait(50);
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    QCOMPARE(f.stack().currentPage()->objectName(), QStringLiteral("SettingPage"));
    QTRY_VERIFY(page.isNull());
    // Shows that the request did go out, so the checks below concern an answer that was dropped
    // and not a request that was never sent.
    QTRY_COMPARE(f.loginRequests(), std::size_t(1));
    // Outlasts the 300 ms delay, so the answer has had time to arrive before the case checks that
    // nothing came of it.
    QTest::qWait(600);
    QCOMPARE(f.stack().depth(), 1);
    QCOMPARE(f.stack().currentPage()->objectName(), QStringLiteral("SettingPage"));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QString());
    QVERIFY(f.secrets->secrets.isEmpty());
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::id), QString());
    QCOMPARE(f.authorization(), QStringLiteral("<none>"));
    QCOMPARE(f.signInEvents, 0);
    QVERIFY(f.toasts().isEmpty());
    QVERIFY(f.player.calls.isEmpty());
}

void TestLoginPage::aCoveredPageStillSignsInAndClosesItself_data() {
    QTest::addColumn<bool>("registration"); // else the update offer covers the page
    QTest::newRow("under the update offer") << false;
    QTest::newRow("under the registration page") << true;
}

// A page that is covered, not closed, when its answer comes signs the listener in as a page on top would, and closes
// its own route with true: what covers it stays, and the opener hears true.
void TestLoginPage::aCoveredPageStillSignsInAndClosesItself() {
    QFETCH(bool, registration);
    LoginPageFixture f;
    f.answer(200, signedInAnswer("t", true));
    // The delay leaves time to cover the page between the request's arrival at the server and its
    // answer.
    f.server.fault("POST", kLoginPath, FakeFault{.delayBeforeHeadersMs = 400});
    AppRouter::router()->go(QStringLiteral("/mine/setting"));
    QVariant result;
    bool closed = false;
    auto opener = [&]() -> QCoro::Task<> {
        result = co_await NavigatorProxy::instance().pushNamed(QStringLiteral("/login/main"));
        closed = true;
    };
    auto running = opener();
    const QPointer<LoginPage> page = qobject_cast<LoginPage *>(f.stack().currentPage());
    QVERIFY(page);
    LoginPageFixture::signIn(page, QStringLiteral("listener"), QStringLiteral("pw"));
    QTRY_COMPARE(f.loginRequests(), std::size_t(1));
    // Filled in the update row only. It is kept outside the branch so that the dialog's task lives
    // until the end of the case, past the click that dismisses it.
    std::optional<QCoro::Task<>> offer;
    if (registration)
        QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    else
        offer.emplace(UpdateDialog::instance().showUpdateDialog(page, std::nullopt));
    QTRY_VERIFY(f.stack().topWidget() != page);
    const QPointer<QWidget> cover = f.stack().topWidget();
    QCOMPARE(cover->objectName(), registration ? QStringLiteral("RegisterPage") : QStringLiteral("updateDialog"));

    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    QCOMPARE(result, QVariant(true));
    QTRY_VERIFY(page.isNull());
    // The pointer turns null if the cover was destroyed, so it is tested first; two null pointers
    // would otherwise compare as equal.
    QVERIFY2(cover && f.stack().topWidget() == cover, "what covered the page is no longer on top");
    QVERIFY(cover->isVisible());
    // Settings, sign-in and cover made three entries; the sign-in page was taken from the middle,
    // leaving two. The update dialog counts as an entry just like the registration page.
    QCOMPARE(f.stack().depth(), 2);
    QVERIFY(!StateHelper::has(PageType::loginPage));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QStringLiteral("t"));
    QCOMPARE(f.authorization(), QStringLiteral("Bearer t"));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::id), QStringLiteral("u-7"));
    QTRY_COMPARE(f.toasts(), QStringList{"登录成功"});
    QTRY_COMPARE(f.signInEvents, 1);
    QTRY_COMPARE(f.player.calls, QStringList{"restorePlayHistoryAfterLogin"});
    // Below what covered it now lies the page that opened the sign-in.
    if (registration)
        f.stack().pop();
    else
        QTest::mouseClick(cover->findChild<QPushButton *>(QStringLiteral("updateDialogLater")), Qt::LeftButton);
    QTRY_COMPARE(f.stack().currentPage()->objectName(), QStringLiteral("SettingPage"));
    // Widget on top and current page being the same means that no dialog is left over the settings
    // page.
    QCOMPARE(f.stack().topWidget(), f.stack().currentPage());
}

void TestLoginPage::aRefusedRequestOpensTheLoginPageOnlyWhenNoneIsShown() {
    LoginPageFixture f;
    // Replaces the fixture's empty success answer, so that the probe request is now refused with
    // 401 just as the sign-in is.
    f.server.routeJson("GET", kProbePath, R"({"error":{"message":"未登录"}})", 401);
    f.answer(401, R"({"error":{"message":"未登录"}})");
    AppRouter::router()->go(QStringLiteral("/mine/setting"));
    LoginPage *page = f.open();
    QVERIFY(page);
    // The sign-in's own refusal and a background one alike leave the one sign-in page.
    LoginPageFixture::signIn(page, QStringLiteral("listener"), QStringLiteral("pw"));
    QVERIFY(LoginPageFixture::waitSignInEnded(page));
    awaitTask(AppNet::instance().get(qs(kProbePath)));
    QTest::qWait(50);
    // Still settings and one sign-in page: neither refusal put a second one on top. Both show
    // their message, hence the same toast twice.
    QCOMPARE(f.stack().depth(), 2);
    QCOMPARE(f.stack().currentPage(), page);
    QCOMPARE(f.toasts(), (QStringList{"未登录", "未登录"}));

    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    QCOMPARE(f.stack().depth(), 1);
    // With no sign-in page in the stack, the same refused probe now opens one over the settings
    // page.
    awaitTask(AppNet::instance().get(qs(kProbePath)));
    QTRY_VERIFY(qobject_cast<LoginPage *>(f.stack().currentPage()));
    QCOMPARE(f.stack().depth(), 2);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included at its end.
QY_TEST_MAIN(TestLoginPage)
#include "tst_login_page.moc"
