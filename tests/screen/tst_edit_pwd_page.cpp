// The password change on real widgets offscreen, opened through its route, against the fake backend over loopback,
// with the fake secret service, a preferences store that can be told to fail, and the app clock sped up.
#include "fake_backend.h"
#include "fake_plugins.h"
#include "fake_secret_service.h"
#include "route_screens.h"
#include "test_env.h"

#include "bean/user_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "interfaces/preferences_store.h"
#include "net/app_net.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "repository/account_repository.h"
#include "screen/login/edit_pwd_page.h"
#include "screen/login/login_page.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/finished_episodes_service.h"
#include "utils/app_clock.h"
#include "utils/event_bus.h"
#include "utils/login_check_utils.h"
#include "vm/login/edit_pwd_view_model.h"
#include "vm/login/login_view_model.h"
#include "widget/page_title_bar.h"
#include "widget/password_field.h"

#include "json/json.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <optional>

namespace {
// Both paths come from the repository's own constants, so the fake backend answers exactly the
// paths the app asks for, and a path changed there needs no change here. They are turned into
// std::string because the fake backend's calls are made with that type.
const std::string kPwdCodeRoute = AccountRepository::sendPasswordResetCodePath.toStdString();
const std::string kPwdResetRoute = AccountRepository::resetPasswordPath.toStdString();
// Factor by which the app clock outruns real time. With 15, 600 ms of app time last 40 ms, which
// is how the sign-out test computes its last wait.
constexpr double kPwdClockSpeed = 15;

// The settings addresses that signIn stores, each with its own key at the end of the value so that
// a mix-up between two keys shows. The sign-out test goes through the same list to see whether
// they were kept or wiped.
const QStringList kPwdSettingsUrlKeys{PrefKeys::userAgreementUrl, PrefKeys::privacyPolicyUrl, PrefKeys::aboutUsUrl,
                                      PrefKeys::faqUrl,           PrefKeys::qrCodeUrl,        PrefKeys::shareAppUrl,
                                      PrefKeys::webAppUrl,        PrefKeys::shareBaseUrl,     PrefKeys::installGuideUrl,
                                      PrefKeys::cdnProbeBaseUrl};

// How the store should misbehave during the sign-out: a boolean write it refuses, a key whose removal breaks.
struct PwdStoreTrouble {
    // Compared with the key of each boolean write. Left at its default it matches none of the keys
    // used here, so the store works normally until a test fills it in.
    QString refusedBool;
    // One such key in a removeAll list is enough to break the whole call, whatever else the list
    // holds.
    QString brokenRemoval;
};

// The file-backed store, with the trouble it is told to have.
class PwdChangeTroubledStore : public SharedPreferencesPlugin {
public:
    // The trouble is shared, not copied: the test keeps the other pointer and can change the
    // behaviour long after the store was made and handed over.
    explicit PwdChangeTroubledStore(std::shared_ptr<PwdStoreTrouble> trouble) : _trouble(std::move(trouble)) {}
    QCoro::Task<bool> setBool(const QString &key, bool value) override {
        // A refusal is a plain false with nothing written and no exception. The caller has to look
        // at the result to notice it.
        if (key == _trouble->refusedBool)
            co_return false;
        co_return co_await SharedPreferencesPlugin::setBool(key, value);
    }
    QCoro::Task<bool> removeAll(const QStringList &keys) override {
        // Throws before the base class runs, so no key of the list has been removed when the error
        // reaches the caller. The text given here is what the toast is expected to repeat after
        // its own prefix.
        if (keys.contains(_trouble->brokenRemoval))
            throw PreferencesStoreError("the disk went away");
        co_return co_await SharedPreferencesPlugin::removeAll(keys);
    }

private:
    std::shared_ptr<PwdStoreTrouble> _trouble;
};

// Builds the app around one password change page. The order of use is constructor, signIn, then
// open, because the page reads the stored e-mail once. Members are destroyed in reverse order, so
// the environment and the backend outlive the screens and the listener.
struct EditPwdFixture {
    TestEnv env;
    // Shared with the plugin made by the factory, so a test can look straight into the secret
    // service and see whether the token is there.
    std::shared_ptr<FakeSecretServiceState> secrets = std::make_shared<FakeSecretServiceState>();
    std::shared_ptr<PwdStoreTrouble> trouble = std::make_shared<PwdStoreTrouble>();
    FakeBackend server;
    // Empty until open runs, since the sign-in has to be stored before any page is built. Helpers
    // that reach through it, such as stack, must not be called earlier.
    std::optional<RouteScreens> screens;
    // Keeps the tasks returned by the router for the fixture's lifetime. Nothing here awaits them
    // or reads their result.
    std::vector<QCoro::Task<QVariant>> pushes;
    // Context object of the logout connection. The event bus outlives a fixture, and the
    // connection, whose lambda holds this fixture's address, ends when this object is destroyed.
    QObject listener;
    // Number of logout events on the bus since the fixture was built. The tests that read it
    // expect 0, as the sign-out after a password change is not announced there.
    int logoutEvents = 0;

    // With apiOverride the app reaches the backend through a scanned API route; without, through the API hosts
    // of the CDN configuration.
    explicit EditPwdFixture(bool apiOverride = true) {
        // Both lambdas hold the shared pointers by value, so whatever they make looks at the same
        // state as the test. They are set before UserData is first obtained below.
        env.setStoreFactories([t = trouble] { return std::make_unique<PwdChangeTroubledStore>(t); },
                              [state = secrets] { return FakeSecretService::plugin(state); });
        // By default the backend accepts both requests. A test that needs another answer registers
        // the same route again after construction, as the refused change does.
        server.routeJson("GET", kPwdCodeRoute, R"({"succeed":true})");
        server.routeJson("POST", kPwdResetRoute, R"({"succeed":true})");
        if (!server.start())
            qFatal("fake backend did not start");
        // Awaited first because the lines below use UserData::instance() directly to store the
        // address of the backend.
        awaitTask(UserData::getInstance());
        // The resolver is one object for the whole process, so what an earlier test loaded into it
        // is dropped before this fixture chooses its way to the backend.
        CdnBaseUrlResolver::resetForTests();
        if (apiOverride) {
            // Storing the address under this key is what puts the app on a scanned route. The
            // sign-out treats that case differently: it wipes the settings addresses as well.
            awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        } else {
            // A configuration whose only API host is the fake backend, so the app ends up at the
            // same address as with the override but without an override in the store.
            qy::ordered_json config = {
                {"configVersion", "v1"},
                {"groups", qy::ordered_json::array({{{"baseUrlType", 4}, {"candidates", {"https://img.example"}}}})},
                {"apiHosts", qy::ordered_json::array({server.baseUrl()})}};
            awaitTask(UserData::instance().setStringValue(PrefKeys::cdnBaseUrlConfigJson, qs(config.dump())));
            // Reads the configuration just written, so it has to come after the write.
            awaitTask(CdnBaseUrlResolver::instance().bootstrapFromCache());
        }
        // Comes after the address has been stored, so that the network layer starts over from this
        // fixture's settings and not from those of the test before.
        AppNet::resetForTests();
        FinishedEpisodesService::resetForTests();
        AppClock::instance().setSpeedFactor(kPwdClockSpeed);
        // Counts instead of reacting, so a test can prove that no logout event was sent as well as
        // that one was.
        QObject::connect(&EventBus::instance(), &EventBus::logout, &listener, [this] { ++logoutEvents; });
    }
    ~EditPwdFixture() {
        // The widgets go first, while the backend, the store and the services they use still
        // exist.
        screens.reset();
        // Runs the event loop for a moment, which lets deferred deletions and callbacks already
        // queued finish before the shared services are reset below.
        QTest::qWait(50);
        FinishedEpisodesService::resetForTests();
        CdnBaseUrlResolver::resetForTests();
    }

    // Signed in as the sign-in page leaves a listener, with a bit of everything else stored.
    void signIn(const QString &email) {
        // The name and the display id are given different values on purpose of telling them apart:
        // the requests must carry "listener", and a mix-up would send the other text.
        UserBean answer;
        answer.accessToken = QStringLiteral("tok-9");
        UserInfoBean user;
        user.id = QStringLiteral("u-9");
        user.name = QStringLiteral("listener");
        user.displayId = QStringLiteral("听众");
        user.email = email;
        answer.podcastUser = user;
        // Goes through the function the sign-in page's model uses, so the token ends up in the
        // secret service and the profile in the store by the app's own path.
        awaitTask(LoginViewModel::storeSession(answer));
        UserData &data = UserData::instance();
        // From here on come values that are not part of the session. The device id, the pending
        // completions and the two funnel flags must survive the sign-out unchanged.
        awaitTask(data.setStringValue(PrefKeys::myDefId, QStringLiteral("device-9")));
        awaitTask(data.setStringValue(PrefKeys::pendingCompletionsV1, QStringLiteral("[{\"episodeId\":\"e1\"}]")));
        awaitTask(data.setBoolValue(PrefKeys::funnelFirstOpenReported, true));
        awaitTask(data.setBoolValue(PrefKeys::funnelFirstPlayReported, true));
        // Stored as false so that the true found after the sign-out can only have been written by
        // it.
        awaitTask(data.setBoolValue(PrefKeys::agreeProtocol, false));
        for (const QString &key : kPwdSettingsUrlKeys)
            awaitTask(data.setStringValue(key, QStringLiteral("https://web.example/") + key));
        // Makes the finished-episodes service take up the signed-in identity now. The identity key
        // and revision a test notes afterwards are then settled, and a later change belongs to the
        // sign-out.
        FinishedEpisodesService::instance()._syncIdentity();
    }

    // Shows the page through its route and returns it. The pointer is valid only while the page is
    // on the stack: leaving it deletes the page, so a test that closes it must hold a QPointer.
    EditPwdPage *open() {
        screens.emplace(QSize(1280, 800));
        // Drops requests logged before the page existed, so the counts and lookups of a test
        // concern the page alone.
        server.clearLog();
        // The task is stored, not awaited, because the test has to go on while the page is open.
        pushes.push_back(screens->router->push(QStringLiteral("/login/editPwd")));
        auto *page = screens->page<EditPwdPage>();
        if (!page)
            qFatal("the route did not build the password change page");
        return page;
    }
    PageStack &stack() const { return screens->stack(); }
    QStringList toasts() { return env.toasts().texts; }
    std::size_t count(const std::string &method, const std::string &path) const { return server.count(method, path); }
    // Gives the first logged request with this path, whatever its method, or nothing. Callers wait
    // for the request or check the result before they look inside.
    std::optional<FakeRequest> request(const std::string &path) const {
        for (const FakeRequest &r : server.requests())
            if (r.path == path)
                return r;
        return std::nullopt;
    }
    QString authorization() const {
        for (const auto &[name, value] : AppNet::instance().defaultHeaders())
            if (name == "Authorization")
                return QString::fromUtf8(value);
        return QStringLiteral("<none>");
    }

    // Types by key events, so limits such as the maximum length of 20 apply as they do to a
    // listener. The text is added to what a field already holds; nothing is cleared first.
    static void fill(EditPwdPage *page, const QString &code, const QString &newPassword, const QString &confirmation) {
        QTest::keyClicks(page->codeField(), code);
        QTest::keyClicks(page->newPasswordField()->lineEdit(), newPassword);
        QTest::keyClicks(page->confirmationField()->lineEdit(), confirmation);
    }
};
} // namespace

// Each test slot builds its own fixture, so no sign-in, toast or logged request carries over from
// one data row to the next.
class TestEditPwdPage : public QObject {
    Q_OBJECT
private slots:
    void thePageShowsTheStoredEmail();
    void withoutStoredEmailTheControlIgnoresTaps();
    void aStoredEmailOfTheWrongShape();
    void checksStopAtTheFirstFailure_data();
    void checksStopAtTheFirstFailure();
    void theCodeGoesToTheStoredAccountWithoutAToast_data();
    void theCodeGoesToTheStoredAccountWithoutAToast();
    void anAcceptedChangeSignsOutToTheSignInPage_data();
    void anAcceptedChangeSignsOutToTheSignInPage();
    void aRefusedChangeKeepsTheListenerSignedIn();
    void aFailingSignOutIsToldAndThePageStays_data();
    void aFailingSignOutIsToldAndThePageStays();
    void aCoveredOrClosedPageStillTellsTheAcceptedChange_data();
    void aCoveredOrClosedPageStillTellsTheAcceptedChange();
};

void TestEditPwdPage::thePageShowsTheStoredEmail() {
    EditPwdFixture f;
    f.signIn(QStringLiteral("l@example.com"));
    EditPwdPage *page = f.open();
    QCOMPARE(page->titleBar()->title(), QStringLiteral("修改密码"));
    QCOMPARE(page->titleBar()->backButton()->accessibleName(), QStringLiteral("返回"));
    QCOMPARE(page->emailLabel()->text(), QStringLiteral("l@example.com"));
    QCOMPARE(page->viewModel()->storedEmail, QStringLiteral("l@example.com"));
    QCOMPARE(page->codeField()->placeholderText(), QStringLiteral("请输入6位数的验证码"));
    // Both password fields have to behave alike, so the same checks run on each: the eye button
    // turns the hidden text into plain text, and its label changes to the opposite action.
    for (PasswordField *field : {page->newPasswordField(), page->confirmationField()}) {
        QCOMPARE(field->lineEdit()->placeholderText(), QStringLiteral("请确认新密码"));
        QCOMPARE(field->lineEdit()->maxLength(), 20);
        QCOMPARE(field->eyeButton()->toolTip(), QStringLiteral("显示密码"));
        QTest::mouseClick(field->eyeButton(), Qt::LeftButton);
        QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(field->eyeButton()->accessibleName(), QStringLiteral("隐藏密码"));
    }
    QCOMPARE(page->newPasswordField()->lineEdit()->accessibleName(), QStringLiteral("新密码"));
    // The lookup is verified on its own first, since QVERIFY leaves the test on a null pointer and
    // the next line would dereference it.
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("editPwdTips")));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("editPwdTips"))->text(), QStringLiteral("请输入至少6位字符"));
    QCOMPARE(page->sendCodeButton()->text(), QStringLiteral("获取验证码"));
    QCOMPARE(page->confirmButton()->text(), QStringLiteral("确认"));
    // The stored e-mail is read once: a later change of the store does not show.
    awaitTask(UserData::instance().setStringValue(PrefKeys::email, QStringLiteral("other@example.com")));
    // Hiding and showing sends the page a fresh show event, the moment at which a page that read
    // the store again would pick up the other address.
    page->hide();
    page->show();
    QCOMPARE(page->emailLabel()->text(), QStringLiteral("l@example.com"));
    // Back leaves the page.
    QTest::mouseClick(page->titleBar()->backButton(), Qt::LeftButton);
    // Depth 1 means that only the page beneath is left.
    QCOMPARE(f.stack().depth(), 1);
}

void TestEditPwdPage::withoutStoredEmailTheControlIgnoresTaps() {
    EditPwdFixture f;
    // The session is complete except for the e-mail, so the page opens normally and only the
    // address is empty.
    f.signIn(QString());
    EditPwdPage *page = f.open();
    QCOMPARE(page->emailLabel()->text(), QString());
    // Without an address the tap has no effect at all: no request, no countdown and no toast. The
    // wait gives a request sent by mistake time to arrive.
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QTest::qWait(100);
    QCOMPARE(f.count("GET", kPwdCodeRoute), std::size_t(0));
    QVERIFY(!page->viewModel()->countdown().isCounting());
    QCOMPARE(f.toasts(), QStringList());
    // The code and both passwords are empty too, yet the toast names the e-mail: that check runs
    // before those of the fields.
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(f.toasts(), QStringList{"邮箱不能为空"});
    QCOMPARE(f.count("POST", kPwdResetRoute), std::size_t(0));
}

void TestEditPwdPage::aStoredEmailOfTheWrongShape() {
    EditPwdFixture f;
    // Has an at sign and a dot but still fails the app's pattern, so this shows a check of the
    // shape and not merely of an empty value.
    f.signIn(QStringLiteral("a@b.c"));
    EditPwdPage *page = f.open();
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(f.toasts(), QStringList{"邮箱规则不匹配"});
    QCOMPARE(f.count("GET", kPwdCodeRoute), std::size_t(0));
    QVERIFY(!page->viewModel()->countdown().isCounting());
    // A six-character code and two equal passwords pass the other checks, which leaves the address
    // as the only possible reason for the refusal.
    EditPwdFixture::fill(page, QStringLiteral("123456"), QStringLiteral("pw"), QStringLiteral("pw"));
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    QTest::qWait(50);
    // The list holds the toasts of the whole test, so the first one is still in it. The two
    // buttons word the same problem differently.
    QCOMPARE(f.toasts(), (QStringList{"邮箱规则不匹配", "邮箱不匹配"}));
    QCOMPARE(f.count("POST", kPwdResetRoute), std::size_t(0));
}

// The rows follow the order of the checks: code empty, password empty, confirmation empty, code
// length, passwords equal. Several rows would also fail a later check, which fixes the order.
// "12345" without a password reports the password and not the length, and with "p" and "q" it
// reports the length and not the difference.
void TestEditPwdPage::checksStopAtTheFirstFailure_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("toast");
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "验证码不能为空";
    QTest::newRow("no password") << "12345"
                                 << ""
                                 << ""
                                 << "密码不能为空";
    QTest::newRow("no confirmation") << "12345"
                                     << "p"
                                     << ""
                                     << "确认密码不能为空";
    QTest::newRow("a 5-character code") << "12345"
                                        << "p"
                                        << "q"
                                        << "不是6位验证码";
    // "abcdef" passes, so the code needs six characters but not digits. The passwords differ only
    // by a space at the end, which shows that they are compared without trimming.
    QTest::newRow("passwords differ") << "abcdef"
                                      << "pw"
                                      << "pw "
                                      << "两次输入的密码不一致";
}

void TestEditPwdPage::checksStopAtTheFirstFailure() {
    QFETCH(QString, code);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirmation);
    QFETCH(QString, toast);
    EditPwdFixture f;
    f.signIn(QStringLiteral("l@example.com"));
    EditPwdPage *page = f.open();
    EditPwdFixture::fill(page, code, newPassword, confirmation);
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    // Long enough for a request sent in spite of the failed check to be logged before the count is
    // taken.
    QTest::qWait(100);
    QCOMPARE(f.toasts(), QStringList{toast});
    QCOMPARE(f.count("POST", kPwdResetRoute), std::size_t(0));
}

// The answer makes no difference to what the listener sees: in both rows the countdown runs and no
// toast appears.
void TestEditPwdPage::theCodeGoesToTheStoredAccountWithoutAToast_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("sent") << R"({"succeed":true})";
    QTest::newRow("not sent") << R"({"succeed":false})";
}

void TestEditPwdPage::theCodeGoesToTheStoredAccountWithoutAToast() {
    QFETCH(QString, answer);
    EditPwdFixture f;
    // Registered before the page is opened and over the fixture's own answer for this route.
    f.server.routeJson("GET", kPwdCodeRoute, answer.toStdString());
    f.signIn(QStringLiteral("l@example.com"));
    EditPwdPage *page = f.open();
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    // The countdown starts before the request.
    QVERIFY(page->viewModel()->countdown().isCounting());
    QTRY_COMPARE(f.count("GET", kPwdCodeRoute), std::size_t(1));
    // The loader is hidden again once the request is over, so the missing toast checked below is
    // not merely a toast that has yet to come.
    QTRY_VERIFY(!GlobalLoader::instance().isVisible());
    // The stored account name ("displayId" holds the login name) and the stored e-mail.
    QCOMPARE(f.request(kPwdCodeRoute)->queryItems(),
             (std::vector<std::pair<std::string, std::string>>{{"name", "listener"}, {"email", "l@example.com"}}));
    QTRY_COMPARE_WITH_TIMEOUT(page->sendCodeButton()->text(), QStringLiteral("59s重新获取"), 5000);
    QCOMPARE(f.toasts(), QStringList());
    // The control has no label of its own: its visible text serves.
    QCOMPARE(page->sendCodeButton()->accessibleName(), QString());
    // The countdown is still running, so a second tap must not ask for another code: the count
    // stays at 1.
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(f.count("GET", kPwdCodeRoute), std::size_t(1));
}

// Both rows reach the same backend and differ only in where the address is stored. That decides
// what the sign-out wipes and which base address remains afterwards.
void TestEditPwdPage::anAcceptedChangeSignsOutToTheSignInPage_data() {
    QTest::addColumn<bool>("apiOverride");
    QTest::newRow("through a scanned API route") << true;
    QTest::newRow("through the configured API hosts") << false;
}

void TestEditPwdPage::anAcceptedChangeSignsOutToTheSignInPage() {
    QFETCH(bool, apiOverride);
    EditPwdFixture f(apiOverride);
    f.signIn(QStringLiteral("l@example.com"));
    const QString backend = qs(f.server.baseUrl());
    // Sets the base address before the change, so that the comparison after the sign-out has a
    // known start: the fake backend in both rows.
    AppNet::instance().applyApiBase();
    QCOMPARE(AppNet::instance().baseUrl(), backend);
    QCOMPARE(f.authorization(), QStringLiteral("Bearer tok-9"));
    QCOMPARE(f.secrets->secrets.value(PrefKeys::token), QStringLiteral("tok-9"));
    // Identity and revision are noted before the change so that the end of the test can show one
    // switch to another identity.
    const std::optional<QString> identityBefore = FinishedEpisodesService::instance().identityKey();
    const int revision = FinishedEpisodesService::instance().revision();
    EditPwdPage *page = f.open();
    // Drops the log lines of the set-up, since the search for secrets below is about what the
    // change itself writes.
    f.env.clearLog();
    EditPwdFixture::fill(page, QStringLiteral("a1b2c3"), QStringLiteral("new-secret"), QStringLiteral("new-secret"));
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    // Waits for the whole chain of request, toast, sign-out and navigation. From here on the old
    // page must not be used, because the sign-in page is now the only entry on the stack.
    QTRY_VERIFY(f.screens->page<LoginPage>());
    QCOMPARE(f.stack().depth(), 1);
    QCOMPARE(f.screens->location(), QStringLiteral("/login/main"));
    QCOMPARE(f.toasts(), QStringList{"修改密码成功"});

    // The stored name and e-mail, the code, and the confirmation as the password.
    const std::optional<FakeRequest> sent = f.request(kPwdResetRoute);
    QVERIFY(sent);
    // Compared as text, so the order of the fields counts as well as their values: name, email,
    // password, code.
    QCOMPARE(qs(sent->body), QStringLiteral(R"({"name":"listener","email":"l@example.com","password":"new-secret",)"
                                            R"("code":"a1b2c3"})"));
    // The new password, the code and the token must not turn up in any log line, so the search has
    // to come back empty for each.
    for (const QString &secret : {QStringLiteral("new-secret"), QStringLiteral("a1b2c3"), QStringLiteral("tok-9")})
        QCOMPARE(f.env.logLinesContaining(secret), QStringList());

    // Signed out on this device: no token anywhere, no header, no profile.
    UserData &data = UserData::instance();
    // The token is looked for in three places, the file store, the secret service and the value
    // UserData gives out, since clearing one does not prove the others are clear.
    QVERIFY(!UserData::store()->contains(PrefKeys::token));
    QVERIFY(!f.secrets->secrets.contains(PrefKeys::token));
    QCOMPARE(data.getStringValue(PrefKeys::token), QString());
    QCOMPARE(f.authorization(), QString(""));
    for (const QString &key : {PrefKeys::displayId, PrefKeys::email, PrefKeys::id, PrefKeys::nickName})
        QVERIFY2(!UserData::store()->contains(key), qPrintable(key));
    QVERIFY(!LoginCheckUtils::instance().isUserLoggedIn());
    // The keep set keeps its values; the consent is true whatever it was.
    QCOMPARE(data.getStringValue(PrefKeys::myDefId), QStringLiteral("device-9"));
    QCOMPARE(data.getStringValue(PrefKeys::pendingCompletionsV1), QStringLiteral("[{\"episodeId\":\"e1\"}]"));
    QCOMPARE(awaitTask(data.getBoolValue(PrefKeys::funnelFirstOpenReported)), std::optional<bool>(true));
    QCOMPARE(awaitTask(data.getBoolValue(PrefKeys::funnelFirstPlayReported)), std::optional<bool>(true));
    QCOMPARE(awaitTask(data.getBoolValue(PrefKeys::agreeProtocol)), std::optional<bool>(true));
    // The settings addresses stay unless a scanned route was in use; then the API base is chosen afresh.
    for (const QString &key : kPwdSettingsUrlKeys)
        QCOMPARE(data.getStringValue(key), apiOverride ? QString() : QStringLiteral("https://web.example/") + key);
    // Empty in both rows, for different reasons: the override was wiped in one and never stored in
    // the other.
    QCOMPARE(data.getStringValue(PrefKeys::apiBaseUrl), QString());
    // The address is still the fake backend when it came from the configured hosts, and no longer
    // is when it came from the scanned route.
    QCOMPARE(AppNet::instance().baseUrl() == backend, !apiOverride);
    // The finished-episodes cache follows the guest identity at once; nothing is announced.
    QVERIFY(FinishedEpisodesService::instance().identityKey() != identityBefore);
    // Exactly one step: the switch to the guest identity must not be counted twice.
    QCOMPARE(FinishedEpisodesService::instance().revision(), revision + 1);
    // 600 ms of app time divided by 15 are 40 ms; with the margin of 100 the test waits 140 ms of
    // real time for a late event or toast before it checks that there was none.
    QTest::qWait(600 / int(kPwdClockSpeed) + 100);
    QCoreApplication::processEvents();
    QCOMPARE(f.logoutEvents, 0);
    QCOMPARE(f.toasts(), QStringList{"修改密码成功"});
    QVERIFY(f.env.logLinesStartingWith(QStringLiteral("mainErr:")).isEmpty());
    // Closing the sign-in page leads home.
    QTest::mouseClick(f.screens->page<LoginPage>()->closeButton(), Qt::LeftButton);
    QCOMPARE(f.screens->location(), QStringLiteral("/"));
}

void TestEditPwdPage::aRefusedChangeKeepsTheListenerSignedIn() {
    EditPwdFixture f;
    f.server.routeJson("POST", kPwdResetRoute, R"({"succeed":false})");
    f.signIn(QStringLiteral("l@example.com"));
    EditPwdPage *page = f.open();
    EditPwdFixture::fill(page, QStringLiteral("a1b2c3"), QStringLiteral("new-secret"), QStringLiteral("new-secret"));
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(f.toasts(), QStringList{"修改密码失败"});
    // The cast gives both sides of QCOMPARE the same type. The page must still be on top with its
    // input intact, so the listener can correct the code without typing everything again.
    QCOMPARE(f.stack().currentPage(), static_cast<QWidget *>(page));
    QCOMPARE(page->codeField()->text(), QStringLiteral("a1b2c3"));
    QCOMPARE(page->confirmationField()->lineEdit()->text(), QStringLiteral("new-secret"));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QStringLiteral("tok-9"));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::email), QStringLiteral("l@example.com"));
    QCOMPARE(f.authorization(), QStringLiteral("Bearer tok-9"));
    // The flag has to be released after a refusal too, not just after a success.
    QVERIFY(!page->viewModel()->isChanging());
}

// The store can fail in two ways and both have to reach the listener: a write that returns false
// is reported with the name of the key, and an exception with its own text.
void TestEditPwdPage::aFailingSignOutIsToldAndThePageStays_data() {
    QTest::addColumn<QString>("refusedBool");
    QTest::addColumn<QString>("brokenRemoval");
    QTest::addColumn<QString>("toast");
    QTest::newRow("the consent cannot be written")
        << PrefKeys::agreeProtocol << QString() << QStringLiteral("退出登录失败: 无法保存 agreeProtocol");
    QTest::newRow("the wipe breaks") << QString() << PrefKeys::email
                                     << QStringLiteral("退出登录失败: the disk went away");
}

void TestEditPwdPage::aFailingSignOutIsToldAndThePageStays() {
    QFETCH(QString, refusedBool);
    QFETCH(QString, brokenRemoval);
    QFETCH(QString, toast);
    EditPwdFixture f;
    f.signIn(QStringLiteral("l@example.com"));
    EditPwdPage *page = f.open();
    // Switched on only now, because signIn writes agreeProtocol itself and would run into the same
    // refusal.
    f.trouble->refusedBool = refusedBool;
    f.trouble->brokenRemoval = brokenRemoval;
    EditPwdFixture::fill(page, QStringLiteral("a1b2c3"), QStringLiteral("new-secret"), QStringLiteral("new-secret"));
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    // Two toasts are expected in this order: the server did accept the new password, and only then
    // did the sign-out on this device fail.
    QTRY_COMPARE(f.toasts().size(), 2);
    QCOMPARE(f.toasts(), (QStringList{"修改密码成功", toast}));
    QTest::qWait(100);
    QCOMPARE(f.stack().currentPage(), static_cast<QWidget *>(page));
    // Depth 2 is the page and the one beneath it, so no sign-in page was put on the stack.
    QCOMPARE(f.stack().depth(), 2);
    QCOMPARE(f.logoutEvents, 0);
    QVERIFY(!page->viewModel()->isChanging());
    QVERIFY(f.env.logLinesStartingWith(QStringLiteral("mainErr:")).isEmpty());
}

void TestEditPwdPage::aCoveredOrClosedPageStillTellsTheAcceptedChange_data() {
    QTest::addColumn<bool>("closed"); // else a dialog covers the page while the reset runs
    QTest::newRow("covered by a dialog") << false;
    QTest::newRow("closed by the listener") << true;
}

// The server took the new password while the page was covered or gone. A covered page goes on as a page on top
// would; a closed one signs nobody out, yet the change is told, never silent.
void TestEditPwdPage::aCoveredOrClosedPageStillTellsTheAcceptedChange() {
    QFETCH(bool, closed);
    EditPwdFixture f;
    // Holding back the answer for 400 ms opens a gap in which the page can be covered or closed
    // while the reset is still running.
    f.server.fault("POST", kPwdResetRoute, FakeFault{.delayBeforeHeadersMs = 400});
    f.signIn(QStringLiteral("l@example.com"));
    EditPwdPage *page = f.open();
    // Becomes null when the page is deleted. In the closed case the plain pointer must not be used
    // after that.
    const QPointer<EditPwdPage> guard(page);
    EditPwdFixture::fill(page, QStringLiteral("a1b2c3"), QStringLiteral("new-secret"), QStringLiteral("new-secret"));
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    // The server must have the request before the page is closed or covered; otherwise the test
    // could close it before anything was sent.
    QTRY_COMPARE(f.count("POST", kPwdResetRoute), std::size_t(1));
    // Keeps the dialog's task until the end of the test. Being declared after the fixture, it is
    // destroyed before it.
    std::optional<QCoro::Task<QVariant>> dialog;
    if (closed) {
        auto *back = page->findChild<QAbstractButton *>(QStringLiteral("backButton"));
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        // Waits for the deletion itself, not just for the page to leave the stack, so the answer
        // arrives when there is no page left to handle it.
        QTRY_VERIFY(guard.isNull());
    } else {
        dialog.emplace(f.screens->router->showDialog(new QLabel(QStringLiteral("covering")), false));
        QCOMPARE(f.stack().topKind(), RouteEntryKind::dialog);
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.toasts(), QStringList{"修改密码成功"}, 10000);
    if (closed) {
        // Gives a sign-out started by mistake time to show before the session is checked. The
        // listener stays signed in, with token and header unchanged.
        QTest::qWait(300);
        QCOMPARE(f.stack().depth(), 1);
        QCOMPARE(f.screens->location(), QStringLiteral("/"));
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QStringLiteral("tok-9"));
        QCOMPARE(f.authorization(), QStringLiteral("Bearer tok-9"));
    } else {
        // The dialog does not stop the sign-out: it is cleared away with the page, and the sign-in
        // page stands alone on the stack.
        QTRY_VERIFY(f.screens->page<LoginPage>());
        QCOMPARE(f.stack().depth(), 1);
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QString());
        QCOMPARE(f.authorization(), QString(""));
    }
    // Checked again at the end so that a second toast, sent after the first was seen, fails the
    // test.
    QCOMPARE(f.toasts(), QStringList{"修改密码成功"});
    QVERIFY(f.env.logLinesStartingWith(QStringLiteral("mainErr:")).isEmpty());
}

QY_TEST_MAIN(TestEditPwdPage)
#include "tst_edit_pwd_page.moc"
