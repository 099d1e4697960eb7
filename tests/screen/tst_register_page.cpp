// The registration page on real widgets offscreen, opened through its route, against the fake backend over
// loopback, with the app clock sped up for the send-code countdown.
#include "fake_backend.h"
#include "fake_plugins.h"
#include "route_screens.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "repository/account_repository.h"
#include "repository/home_repository.h"
#include "screen/login/favorite_tags_page.h"
#include "screen/login/register_page.h"
#include "service/finished_episodes_service.h"
#include "utils/app_clock.h"
#include "utils/event_bus.h"
#include "vm/login/register_view_model.h"
#include "widget/password_field.h"

#include "json/json.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>

namespace {
// The fake server takes its routes as std::string while the app keeps them as Qt strings, so they
// are converted once here. Because they come from AccountRepository, a changed path moves the
// routes and the request counts along with it.
const std::string kSendCodePath = AccountRepository::sendRegisterCodePath.toStdString();
const std::string kCheckNamePath = AccountRepository::checkNameExistPath.toStdString();
const std::string kRegisterPath = AccountRepository::registerPath.toStdString();
// App seconds per real second: one tick of the countdown takes about 1000 / 15 = 67 ms, and some
// 60 app seconds pass in about 4 real ones. The QTRY timeouts below are real time. The waits read
// a label at intervals, so with a much higher factor a number such as 59 could come and go between
// two reads.
constexpr double kRegisterClockSpeed = 15;
const QString kSentToast = QStringLiteral("验证码已发送至邮箱，如未收到请检查垃圾箱");
const QString kNotSentToast = QStringLiteral("验证码发送失败，请尝试更换邮箱");

// Builds the body of a successful registration. Without a token the accessToken key is left out
// altogether, not sent as null or empty; anAnswerWithoutTokenStoresTheProfileOnly relies on that
// difference. The profile values differ from each other so that a value stored under the wrong key
// shows up in registeredProfile().
std::string registeredAnswer(const std::optional<std::string> &token) {
    qy::ordered_json answer = qy::ordered_json::object();
    if (token)
        answer["accessToken"] = *token;
    answer["podcastUser"] = {{"name", "newcomer"},
                             {"avatarFullUrl", "https://img.example/n.png"},
                             {"displayId", "新听众"},
                             {"email", "new@example.com"},
                             {"identityUserId", "iu-9"},
                             {"id", "u-9"},
                             {"gender", 1},
                             {"ageRange", 2}};
    return answer.dump();
}

// What the form is filled with.
struct RegisterInput {
    QString name;
    QString email;
    QString code;
    QString password;
    QString confirmation;
    // The state the box should end up in, not an order to click it; see fill().
    bool accept = false;
};

// Passes every check made before a request is sent: no field is empty, the e-mail has more than
// one letter after the dot, the code has exactly 6 characters and both passwords are equal. Tests
// using it can therefore blame any failure on the server's answers.
const RegisterInput kGoodInput{QStringLiteral("newcomer"),  QStringLiteral("new@example.com"), QStringLiteral("a1b2c3"),
                               QStringLiteral("pass-word"), QStringLiteral("pass-word"),       true};

// One fresh environment per test, or per data row. Members are destroyed in reverse order, so the
// listener goes before the server and the environment, and its connections, whose lambdas use this
// object, end with it.
struct RegisterFixture {
    TestEnv env;
    FakeBackend server;
    std::optional<RouteScreens> screens;
    // Holds the task of each push. It is not awaited, because open() has to hand back the page
    // while it is still on the stack.
    std::vector<QCoro::Task<QVariant>> pushes;
    QObject listener;
    int signInEvents = 0;
    QList<QPair<QString, QVariantMap>> pushed; // route names pushed by name, with their arguments

    // Sets up a backend on which everything succeeds; a test overrides single routes afterwards,
    // before it opens the page. The order matters: the server must run before its base address is
    // read, UserData must be awaited before instance() is used, and the address is stored before
    // AppNet is reset, so that whatever is set up anew can find this server and not the one of an
    // earlier test.
    RegisterFixture() {
        server.routeJson("GET", kSendCodePath, R"({"succeed":true})");
        server.routeJson("GET", kCheckNamePath, R"({"exist":false})");
        server.routeJson("POST", kRegisterPath, registeredAnswer("tok-new"));
        // The tags page follows a successful registration, so its list gets an answer too.
        // accountRequests() leaves this path out.
        server.routeJson("GET", HomeRepository::hotTagsPath.toStdString(), R"({"items":[]})");
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        AppNet::resetForTests();
        FinishedEpisodesService::resetForTests();
        // AppClock is a process-wide singleton, so the factor is set again for every fixture and
        // does not depend on which tests ran before.
        AppClock::instance().setSpeedFactor(kRegisterClockSpeed);
        QObject::connect(&EventBus::instance(), &EventBus::loginStateChanged, &listener, [this] { ++signInEvents; });
        QObject::connect(
            &NavigateUtils::instance(), &NavigateUtils::pushRequested, &listener,
            [this](const QString &name, const QVariant &arguments) { pushed << qMakePair(name, arguments.toMap()); });
    }
    // Drops the screens while the server and the environment are still alive, then lets the event
    // loop run for 50 ms so that deferred deletions and late replies are handled against living
    // objects. The service is reset last, so nothing that ran during the wait leaves state for the
    // next test.
    ~RegisterFixture() {
        screens.reset();
        QTest::qWait(50);
        FinishedEpisodesService::resetForTests();
    }

    // Pushes the route and returns the page now on top. The server log is cleared before the push,
    // so requests made by opening the page are still counted; the recorded pushes are cleared
    // after it, so index 0 is the first one a test causes. A second call destroys the previous
    // screens first, which leaves page pointers from the earlier call dangling.
    RegisterPage *open(QSize size = QSize(1280, 800)) {
        screens.emplace(size);
        server.clearLog();
        pushes.push_back(screens->router->push(QStringLiteral("/login/register")));
        auto *page = screens->page<RegisterPage>();
        if (!page)
            qFatal("the route did not build the registration page");
        pushed.clear();
        return page;
    }
    PageStack &stack() const { return screens->stack(); }
    QStringList toasts() { return env.toasts().texts; }
    std::size_t count(const std::string &method, const std::string &path) const { return server.count(method, path); }
    // Sums the three account calls by method and path. Zero therefore means that neither a code,
    // nor a name check, nor a registration was sent, whatever else the app may have requested.
    std::size_t accountRequests() const {
        return count("GET", kSendCodePath) + count("GET", kCheckNamePath) + count("POST", kRegisterPath);
    }
    // Returns a copy of the earliest logged request with this path, whatever its method, or
    // nullopt. Tests that dereference the result directly first compare the count with 1.
    std::optional<FakeRequest> request(const std::string &path) const {
        for (const FakeRequest &r : server.requests())
            if (r.path == path)
                return r;
        return std::nullopt;
    }
    // Reads the header from AppNet's defaults, that is, what later requests would carry, not what
    // one request did carry. The marker text keeps a missing header apart from one that is present
    // but empty.
    QString authorization() const {
        for (const auto &[name, value] : AppNet::instance().defaultHeaders())
            if (name == "Authorization")
                return QString::fromUtf8(value);
        return QStringLiteral("<none>");
    }

    // Types with key events instead of setting texts, so length limits and the fields' own signals
    // take part. Keys add to what a field already holds, so it is meant for a freshly opened page.
    static void fill(RegisterPage *page, const RegisterInput &input) {
        QTest::keyClicks(page->userNameField(), input.name);
        QTest::keyClicks(page->emailField(), input.email);
        QTest::keyClicks(page->codeField(), input.code);
        QTest::keyClicks(page->passwordField()->lineEdit(), input.password);
        QTest::keyClicks(page->confirmationField()->lineEdit(), input.confirmation);
        // Clicking toggles the box, so it is clicked only if the model differs from the wanted
        // state. On a new page, accept = false means no click at all.
        if (input.accept != page->viewModel()->agreementAccepted)
            QTest::mouseClick(page->agreementCheck(), Qt::LeftButton);
    }
    // Waits up to 15 s and returns false if the registration is still running then. The model may
    // be destroyed with its page during the wait, hence the QPointer; a vanished model counts as
    // ended. Call it after the click on the register button: before that nothing is running and it
    // would return true at once.
    static bool registrationEnded(RegisterPage *page) {
        QPointer<RegisterViewModel> model(page->viewModel());
        return QTest::qWaitFor([&] { return !model || !model->isRegistering(); }, 15000);
    }
};

// Reads back the stored profile in a fixed order that the expected list in
// aRegistrationSignsInAndLeadsToTheTags repeats: six strings, then gender and age range as decimal
// text. A change to the order here needs the same change there.
QStringList registeredProfile() {
    QStringList values;
    for (const QString &key : {PrefKeys::avatar, PrefKeys::displayId, PrefKeys::nickName, PrefKeys::identityUserId,
                               PrefKeys::id, PrefKeys::email})
        values << UserData::instance().getStringValue(key);
    values << QString::number(UserData::instance().getIntValue(PrefKeys::gender))
           << QString::number(UserData::instance().getIntValue(PrefKeys::ageRange));
    return values;
}

// Without an accessible node the result is a default state with every flag off. "Not checked"
// alone would then pass for a widget that has no node, which is why the test asks for checkable
// first.
QAccessible::State registerNodeState(QWidget *widget) {
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->state() : QAccessible::State();
}
} // namespace

// Qt Test runs the private slots in the order of declaration and pairs a slot with the one of the
// same name ending in _data, once per row. Each test builds its own RegisterFixture, so none
// depends on another having run.
class TestRegisterPage : public QObject {
    Q_OBJECT
private slots:
    void thePageShowsItsParts();
    void fieldsWriteTheViewModelAsTyped();
    void eyeButtonsShowAndHideEachPassword();
    void theCheckMarkIsAnAccessibleToggle();
    void aClickOutsideTheFieldsClosesTheKeyboard();
    void linksOpenTheWebPageWithTheStoredAddresses_data();
    void linksOpenTheWebPageWithTheStoredAddresses();
    void sendingTheCode_data();
    void sendingTheCode();
    void twoTapsBothAnsweredTrueSendTwiceAndCountOnce();
    void theCountdownStopsWithItsPage();
    void checksStopAtTheFirstFailure_data();
    void checksStopAtTheFirstFailure();
    void anExistingNameIsNotRegistered();
    void aFailedNameCheckStillRegisters();
    void aFailedRegistrationKeepsThePage();
    void aSecondClickWhileRegisteringDoesNothing();
    void aRegistrationSignsInAndLeadsToTheTags();
    void anAnswerWithoutTokenStoresTheProfileOnly();
    void aCoveredOrClosedPageStillTellsTheNewAccount_data();
    void aCoveredOrClosedPageStillTellsTheNewAccount();
};

void TestRegisterPage::thePageShowsItsParts() {
    RegisterFixture f;
    RegisterPage *page = f.open();
    QCOMPARE(page->closeButton()->toolTip(), QStringLiteral("关闭"));
    QCOMPARE(page->userNameField()->placeholderText(), QStringLiteral("请输入用户名"));
    QCOMPARE(page->emailField()->placeholderText(), QStringLiteral("请输入邮箱号码"));
    QCOMPARE(page->codeField()->placeholderText(), QStringLiteral("请输入6位数的验证码"));
    QCOMPARE(page->passwordField()->lineEdit()->placeholderText(), QStringLiteral("请输入至少6位字符"));
    QCOMPARE(page->confirmationField()->lineEdit()->placeholderText(), QStringLiteral("请输入至少6位字符"));
    QCOMPARE(page->sendCodeButton()->text(), QStringLiteral("获取验证码"));
    QCOMPARE(page->sendCodeButton()->accessibleName(), QStringLiteral("获取验证码"));
    QCOMPARE(page->registerButton()->accessibleName(), QStringLiteral("注册"));
    QVERIFY(page->registerButton()->isEnabled());
    QCOMPARE(page->userAgreementLink()->text(), QStringLiteral("《用户协议 》"));
    QCOMPARE(page->privacyPolicyLink()->text(), QStringLiteral("《隐私权保护声明 》"));
    QCOMPARE(page->userAgreementLink()->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(page->privacyPolicyLink()->cursor().shape(), Qt::PointingHandCursor);
    // Nothing sent on opening.
    QTest::qWait(50);
    // Counted only after the short wait above: a request sent by opening the page would reach the
    // server through the event loop, so a check made at once could miss it.
    QCOMPARE(f.accountRequests(), std::size_t(0));
    // The send-code control takes at most a third of the window's width.
    QVERIFY(page->sendCodeButton()->width() <= f.screens->window.width() / 3);
    // The close control leaves without a result.
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    // Depth 1 is the page the route was pushed over; the registration page made it 2. The depth is
    // compared right after the click, so the page must leave the stack without waiting for the
    // event loop.
    QCOMPARE(f.stack().depth(), 1);
}

void TestRegisterPage::fieldsWriteTheViewModelAsTyped() {
    RegisterFixture f;
    RegisterPage *page = f.open();
    // Attached before the first key, so that a notification for any typed character would be
    // counted.
    QSignalSpy changes(page->viewModel(), &RegisterViewModel::changed);
    // Awkward input on purpose: surrounding blanks, a 7-character code and 21 letters (a to u) for
    // the password. Blanks and the long code must reach the model untouched, which leaves judging
    // them to the checks on the register button; only the password fields cut off, so u is lost
    // and the text ends in t.
    RegisterFixture::fill(page, {QStringLiteral(" ting zhong "), QStringLiteral(" a@b.cc"), QStringLiteral("1234567"),
                                 QStringLiteral("abcdefghijklmnopqrstu"), QStringLiteral("p "), false});
    const RegisterViewModel *model = page->viewModel();
    QCOMPARE(model->userName, QStringLiteral(" ting zhong "));
    QCOMPARE(model->email, QStringLiteral(" a@b.cc"));
    QCOMPARE(model->code, QStringLiteral("1234567"));
    // A 21st character cannot be typed into a password field.
    QCOMPARE(model->password, QStringLiteral("abcdefghijklmnopqrst"));
    QCOMPARE(page->passwordField()->lineEdit()->maxLength(), 20);
    QCOMPARE(page->confirmationField()->lineEdit()->maxLength(), 20);
    QCOMPARE(model->confirmation, QStringLiteral("p "));
    // Typing never notifies.
    QCOMPARE(changes.size(), 0);
    // Enter moves on from field to field.
    QTest::keyClick(page->userNameField(), Qt::Key_Return);
    QVERIFY(page->emailField()->hasFocus());
    QTest::keyClick(page->codeField(), Qt::Key_Return);
    QVERIFY(page->passwordField()->lineEdit()->hasFocus());
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
    QVERIFY(page->confirmationField()->lineEdit()->hasFocus());
    QTest::keyClick(page->confirmationField()->lineEdit(), Qt::Key_Return);
    QTest::qWait(50);
    QCOMPARE(f.accountRequests(), std::size_t(0));
}

void TestRegisterPage::eyeButtonsShowAndHideEachPassword() {
    RegisterFixture f;
    RegisterPage *page = f.open();
    for (PasswordField *field : {page->passwordField(), page->confirmationField()}) {
        // The other field is looked at while this one is open, so a flag shared by both would be
        // caught in either pass of the loop.
        PasswordField *other = field == page->passwordField() ? page->confirmationField() : page->passwordField();
        QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Password);
        // The tooltip names what the next click will do, not the present state: a hidden password
        // offers to show it, a shown one to hide it.
        QCOMPARE(field->eyeButton()->toolTip(), QStringLiteral("显示密码"));
        QTest::mouseClick(field->eyeButton(), Qt::LeftButton);
        QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(field->eyeButton()->toolTip(), QStringLiteral("隐藏密码"));
        QCOMPARE(field->eyeButton()->accessibleName(), QStringLiteral("隐藏密码"));
        // Each field has its own flag.
        QCOMPARE(other->lineEdit()->echoMode(), QLineEdit::Password);
        QTest::mouseClick(field->eyeButton(), Qt::LeftButton);
        QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(field->eyeButton()->toolTip(), QStringLiteral("显示密码"));
    }
    // Each field was clicked twice, so both flags in the model must be back where they started.
    QVERIFY(page->viewModel()->passwordHidden);
    QVERIFY(page->viewModel()->confirmationHidden);
}

// The state lives in three places: the model's agreementAccepted, the button's checked flag and
// the accessible node. The test toggles by mouse and by key and compares them after each step,
// since an update that misses one would leave a screen reader or the register check with an old
// value.
void TestRegisterPage::theCheckMarkIsAnAccessibleToggle() {
    RegisterFixture f;
    RegisterPage *page = f.open();
    QAbstractButton *check = page->agreementCheck();
    QCOMPARE(check->accessibleName(), QStringLiteral("同意用户协议与隐私政策"));
    QVERIFY(registerNodeState(check).checkable);
    QVERIFY(!registerNodeState(check).checked);
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(page->viewModel()->agreementAccepted);
    QVERIFY(check->isChecked());
    QVERIFY(registerNodeState(check).checked);
    // Space flips it back, as a click does.
    check->setFocus(Qt::TabFocusReason);
    QTest::keyClick(check, Qt::Key_Space);
    QVERIFY(!page->viewModel()->agreementAccepted);
    QVERIFY(!registerNodeState(check).checked);
}

void TestRegisterPage::aClickOutsideTheFieldsClosesTheKeyboard() {
    RegisterFixture f;
    RegisterPage *page = f.open();
    // Focus is given and confirmed first; otherwise the later check that the field has lost it
    // would prove nothing.
    page->emailField()->setFocus(Qt::MouseFocusReason);
    QVERIFY(page->emailField()->hasFocus());
    // A press on the title, which takes no press, reaches the page.
    QWidget *title = page->findChild<QWidget *>(QStringLiteral("registerTitle"));
    QVERIFY(title);
    QTest::mouseClick(title, Qt::LeftButton);
    QVERIFY(!page->emailField()->hasFocus());
    // A press in a field keeps it.
    QTest::mouseClick(page->codeField(), Qt::LeftButton);
    QVERIFY(page->codeField()->hasFocus());
}

void TestRegisterPage::linksOpenTheWebPageWithTheStoredAddresses_data() {
    QTest::addColumn<QString>("agreementUrl");
    QTest::addColumn<QString>("privacyUrl");
    // In this row the test stores no addresses. The links must still open the web route, just with
    // an empty webUrl.
    QTest::newRow("settings never fetched") << ""
                                            << "";
    QTest::newRow("stored settings") << "https://web.example/agreement"
                                     << "https://web.example/privacy";
}

void TestRegisterPage::linksOpenTheWebPageWithTheStoredAddresses() {
    QFETCH(QString, agreementUrl);
    QFETCH(QString, privacyUrl);
    RegisterFixture f;
    // Stored before open(), so the addresses are in place whenever the page reads them, while it
    // is built or on the click.
    if (!agreementUrl.isEmpty()) {
        awaitTask(UserData::instance().setStringValue(PrefKeys::userAgreementUrl, agreementUrl));
        awaitTask(UserData::instance().setStringValue(PrefKeys::privacyPolicyUrl, privacyUrl));
    }
    RegisterPage *page = f.open();
    QTest::mouseClick(page->userAgreementLink(), Qt::LeftButton);
    // pushed is not cleared between the two links, so the second one is expected at index 1 with a
    // total of 2.
    QTRY_COMPARE(f.pushed.size(), 1);
    QCOMPARE(f.pushed[0].first, QStringLiteral("/web"));
    QCOMPARE(f.pushed[0].second, (QVariantMap{{"webTitle", "《用户协议 》"}, {"webUrl", agreementUrl}}));
    // The web page closes itself after handing the address on.
    QTRY_COMPARE(f.screens->page<RegisterPage>(), page);
    QTest::mouseClick(page->privacyPolicyLink(), Qt::LeftButton);
    QTRY_COMPARE(f.pushed.size(), 2);
    QCOMPARE(f.pushed[1].second, (QVariantMap{{"webTitle", "《隐私权保护声明 》"}, {"webUrl", privacyUrl}}));
    // Waiting until the registration page is on top again matters after each link: until then the
    // web page covers it, and what follows would be done to a covered page.
    QTRY_COMPARE(f.screens->page<RegisterPage>(), page);
    // A link never ticks the box.
    QVERIFY(!page->viewModel()->agreementAccepted);
    QVERIFY(!page->agreementCheck()->isChecked());
}

void TestRegisterPage::sendingTheCode_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("toasts");
    QTest::addColumn<bool>("counting");
    QTest::newRow("empty e-mail") << ""
                                  << R"({"succeed":true})" << 200 << 0 << QStringList{"邮箱不能为空"} << false;
    QTest::newRow("one letter after the dot")
        << "a@b.c"
        << R"({"succeed":true})" << 200 << 0 << QStringList{"邮箱不匹配"} << false;
    QTest::newRow("answer false") << "a@b.cc"
                                  << R"({"succeed":false})" << 200 << 1 << QStringList{kNotSentToast} << false;
    // An HTTP error gives two toasts in this order: the message from the server's body, then the
    // general one that the code was not sent. An answer of succeed = false has no message and
    // gives only the general one.
    QTest::newRow("server error") << "a@b.cc"
                                  << R"({"error":{"message":"邮箱已被使用"}})" << 500 << 1
                                  << QStringList{"邮箱已被使用", kNotSentToast} << false;
    QTest::newRow("sent") << "a@b.cc"
                          << R"({"succeed":true})" << 200 << 1 << QStringList{kSentToast} << true;
}

void TestRegisterPage::sendingTheCode() {
    QFETCH(QString, email);
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(int, requests);
    QFETCH(QStringList, toasts);
    QFETCH(bool, counting);
    RegisterFixture f;
    // Replaces the route the fixture set up with the answer of this row.
    f.server.routeJson("GET", kSendCodePath, answer.toStdString(), status);
    RegisterPage *page = f.open();
    QTest::keyClicks(page->emailField(), email);
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    // The toasts come first and the loader goes after them; only when both have settled are the
    // request count and the countdown compared, since the answer arrives through the event loop.
    QTRY_COMPARE(f.toasts(), toasts);
    QTRY_VERIFY(!GlobalLoader::instance().isVisible());
    QCOMPARE(f.count("GET", kSendCodePath), std::size_t(requests));
    const VerificationCodeCountdown &countdown = page->viewModel()->countdown();
    QCOMPARE(countdown.isCounting(), counting);
    if (!counting) {
        // Usable at once: a second tap sends again.
        QVERIFY(countdown.acceptsTap());
        QCOMPARE(page->sendCodeButton()->text(), QStringLiteral("获取验证码"));
        return;
    }
    // The raw query is compared, so the escaping of @ as %40 is part of what is checked.
    // Dereferencing is fine here because the row that counts has just been compared with 1
    // request.
    QCOMPARE(qs(f.request(kSendCodePath)->rawQuery), QStringLiteral("email=a%40b.cc"));
    // The first number shown is 59, not 60: the label changes with the first tick, one app second
    // after the start.
    QTRY_COMPARE_WITH_TIMEOUT(page->sendCodeButton()->text(), QStringLiteral("59s重新获取"), 5000);
    QCOMPARE(page->sendCodeButton()->accessibleName(), QStringLiteral("验证码已发送,59s重新获取后可重发"));
    // A tap while counting does nothing.
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(f.count("GET", kSendCodePath), std::size_t(1));
    // The label at the end differs from the one before the first send, while the accessible name
    // returns to the original wording.
    QTRY_COMPARE_WITH_TIMEOUT(page->sendCodeButton()->text(), QStringLiteral("重新获取"), 15000);
    QCOMPARE(page->sendCodeButton()->accessibleName(), QStringLiteral("获取验证码"));
}

void TestRegisterPage::twoTapsBothAnsweredTrueSendTwiceAndCountOnce() {
    RegisterFixture f;
    // Holding the answer back for 300 ms makes sure that the second tap falls while the first send
    // is still under way.
    f.server.fault("GET", kSendCodePath, FakeFault{.delayBeforeHeadersMs = 300});
    RegisterPage *page = f.open();
    QStringList labels;
    QList<qint64> tickTimes;
    // Each notification of the model is recorded with its label and the app clock's time. As the
    // first three labels must be 59, 58 and 57, a notification without a tick, or a second
    // countdown running alongside, would show up as a repeated number.
    QObject::connect(page->viewModel(), &RegisterViewModel::changed, &f.listener, [&] {
        labels << page->viewModel()->countdown().label();
        tickTimes << AppClock::instance().monotonicMs();
    });
    QTest::keyClicks(page->emailField(), QStringLiteral("a@b.cc"));
    // While the send runs the control keeps its label and takes a second tap.
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QCOMPARE(page->sendCodeButton()->text(), QStringLiteral("获取验证码"));
    // Both sends succeed and both say so, yet the second success must neither start a second
    // countdown nor set the first one back to 59.
    QTRY_COMPARE(f.toasts(), (QStringList{kSentToast, kSentToast}));
    QCOMPARE(f.count("GET", kSendCodePath), std::size_t(2));
    // One countdown: a tick a second, each number once.
    QTRY_VERIFY_WITH_TIMEOUT(labels.size() >= 3, 5000);
    QCOMPARE(labels.mid(0, 3), (QStringList{"59s重新获取", "58s重新获取", "57s重新获取"}));
    // Measured on the app clock, so the speed factor drops out: from the first to the third tick
    // are two app seconds, 2000 ms, less 100 ms of leeway. Two countdowns sharing the ticks would
    // get there in about half the time.
    QVERIFY2(tickTimes[2] - tickTimes[0] >= 1900, qPrintable(QString::number(tickTimes[2] - tickTimes[0])));
}

void TestRegisterPage::theCountdownStopsWithItsPage() {
    RegisterFixture f;
    RegisterPage *page = f.open();
    QTest::keyClicks(page->emailField(), QStringLiteral("a@b.cc"));
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QTRY_VERIFY(page->viewModel()->countdown().isCounting());
    // The QPointer turns null when the countdown is destroyed. That is the proof that it has
    // stopped, since a destroyed countdown can no longer tick.
    QPointer<VerificationCodeCountdown> countdown(&page->viewModel()->countdown());
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    QCOMPARE(f.stack().depth(), 1);
    // The stack shrinks at once, but the page and its model may be deleted later by the event
    // loop, so this has to be waited for.
    QTRY_VERIFY(countdown.isNull());
    // Opened again, the page starts at rest.
    RegisterPage *again = f.open();
    QCOMPARE(again->sendCodeButton()->text(), QStringLiteral("获取验证码"));
    QVERIFY(again->viewModel()->countdown().acceptsTap());
}

void TestRegisterPage::checksStopAtTheFirstFailure_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("toast");
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << ""
                               << "" << false << "用户名不能为空";
    QTest::newRow("no e-mail") << "n"
                               << ""
                               << ""
                               << ""
                               << "" << false << "邮箱不能为空";
    QTest::newRow("no code") << "n"
                             << "a@b.c"
                             << ""
                             << ""
                             << "" << false << "验证码不能为空";
    QTest::newRow("no password") << "n"
                                 << "a@b.c"
                                 << "1234567"
                                 << ""
                                 << "" << false << "密码不能为空";
    QTest::newRow("no confirmation") << "n"
                                     << "a@b.c"
                                     << "1234567"
                                     << "p"
                                     << "" << false << "确认密码不能为空";
    QTest::newRow("one letter after the dot") << "n"
                                              << "a@b.c"
                                              << "1234567"
                                              << "p"
                                              << "q" << false << "邮箱不匹配";
    // This row and the next stand on either side of the only length accepted, 6. The rows after
    // them use abcdef and get past this check, so a code need not consist of digits.
    QTest::newRow("a 7-character code") << "n"
                                        << "a@b.cc"
                                        << "1234567"
                                        << "p"
                                        << "q" << false << "不是6位验证码";
    QTest::newRow("a 5-character code") << "n"
                                        << "a@b.cc"
                                        << "12345"
                                        << "p"
                                        << "q" << false << "不是6位验证码";
    // The passwords are compared exactly as typed; a trimmed comparison would let this row through
    // to the check of the box.
    QTest::newRow("a trailing blank") << "n"
                                      << "a@b.cc"
                                      << "abcdef"
                                      << "pw"
                                      << "pw " << false << "两次密码不一致";
    QTest::newRow("box off") << "n"
                             << "a@b.cc"
                             << "abcdef"
                             << "pw"
                             << "pw" << false << "未同意用户协议";
}

void TestRegisterPage::checksStopAtTheFirstFailure() {
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, code);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(bool, accept);
    QFETCH(QString, toast);
    RegisterFixture f;
    RegisterPage *page = f.open();
    RegisterFixture::fill(page, {name, email, code, password, confirmation, accept});
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    // A fixed wait, because the test is about something not happening: trying until the count is 0
    // would succeed at once, before a wrongly sent request could arrive.
    QTest::qWait(100);
    QCOMPARE(f.toasts(), QStringList{toast});
    QCOMPARE(f.accountRequests(), std::size_t(0));
    QCOMPARE(f.stack().currentPage(), page);
}

void TestRegisterPage::anExistingNameIsNotRegistered() {
    RegisterFixture f;
    f.server.routeJson("GET", kCheckNamePath, R"({"exist":true})");
    RegisterPage *page = f.open();
    RegisterFixture::fill(page, kGoodInput);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    // Only once the run has ended does a count of 0 for the registration call mean that it was
    // skipped and not merely still to come.
    QVERIFY(RegisterFixture::registrationEnded(page));
    QTRY_COMPARE(f.toasts(), QStringList{"用户名已存在"});
    QCOMPARE(f.count("GET", kCheckNamePath), std::size_t(1));
    QCOMPARE(qs(f.request(kCheckNamePath)->rawQuery), QStringLiteral("name=newcomer"));
    QCOMPARE(f.count("POST", kRegisterPath), std::size_t(0));
    QCOMPARE(f.stack().currentPage(), page);
}

// Only a clear "exists" stops the registration. If the name check itself fails, its message is
// shown and the registration goes out all the same, which leaves the decision about the name to
// the server.
void TestRegisterPage::aFailedNameCheckStillRegisters() {
    RegisterFixture f;
    f.server.routeJson("GET", kCheckNamePath, R"({"error":{"message":"服务繁忙"}})", 500);
    RegisterPage *page = f.open();
    RegisterFixture::fill(page, kGoodInput);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<FavoriteTagsPage *>(f.stack().currentPage()));
    QCOMPARE(f.count("POST", kRegisterPath), std::size_t(1));
    QCOMPARE(f.toasts(), QStringList{"服务繁忙"});
}

void TestRegisterPage::aFailedRegistrationKeepsThePage() {
    RegisterFixture f;
    f.server.routeJson("POST", kRegisterPath, R"({"error":{"message":"验证码错误"}})", 400);
    RegisterPage *page = f.open();
    RegisterFixture::fill(page, kGoodInput);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    QVERIFY(RegisterFixture::registrationEnded(page));
    QTRY_COMPARE(f.toasts(), QStringList{"验证码错误"});
    QCOMPARE(f.stack().currentPage(), page);
    QCOMPARE(page->userNameField()->text(), QStringLiteral("newcomer"));
    // A refused registration must leave no trace: no token, no profile and no header on later
    // requests.
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QString());
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::id), QString());
    QCOMPARE(f.authorization(), QStringLiteral("<none>"));
    QVERIFY(!GlobalLoader::instance().isVisible());
}

void TestRegisterPage::aSecondClickWhileRegisteringDoesNothing() {
    RegisterFixture f;
    f.server.fault("GET", kCheckNamePath, FakeFault{.delayBeforeHeadersMs = 300});
    RegisterPage *page = f.open();
    RegisterFixture::fill(page, kGoodInput);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    // The click sets the flag before it returns, so the second click below surely meets a running
    // registration; the 300 ms delay keeps it running.
    QVERIFY(page->viewModel()->isRegistering());
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<FavoriteTagsPage *>(f.stack().currentPage()));
    // Longer than the 300 ms delay, so a second run, had one been started, would have had time to
    // send its own requests and open another page.
    QTest::qWait(400);
    QCOMPARE(f.count("GET", kCheckNamePath), std::size_t(1));
    QCOMPARE(f.count("POST", kRegisterPath), std::size_t(1));
    // The start page, the registration page and the tags page. Leading on twice would make it 4.
    QCOMPARE(f.stack().depth(), 3);
    // Once it has ended a click registers again (the server decides).
    QVERIFY(!page->viewModel()->isRegistering());
}

void TestRegisterPage::aRegistrationSignsInAndLeadsToTheTags() {
    RegisterFixture f;
    // An identity was known before: the guest device.
    awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("device-1")));
    // Lets the service take up the device before the revision is noted. Without this call the
    // later step could include the change of device, and revision + 1 would no longer stand for
    // the sign-in alone.
    FinishedEpisodesService::instance()._syncIdentity();
    const int revision = FinishedEpisodesService::instance().revision();
    RegisterPage *page = f.open();
    // The search for secrets further down thus covers only what is logged from filling the form
    // onwards.
    f.env.clearLog();
    RegisterFixture::fill(page, kGoodInput);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<FavoriteTagsPage *>(f.stack().currentPage()));
    QCOMPARE(f.stack().depth(), 3);
    QCOMPARE(f.screens->location(), QStringLiteral("/login/favoriteTags"));

    const std::optional<FakeRequest> sent = f.request(kRegisterPath);
    QVERIFY(sent);
    // Compared as text, so the order of the keys counts too. The confirmation is used on the page
    // only and is not sent.
    QCOMPARE(qs(sent->body),
             QStringLiteral(R"({"name":"newcomer","email":"new@example.com","password":"pass-word","code":"a1b2c3"})"));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QStringLiteral("tok-new"));
    QCOMPARE(f.authorization(), QStringLiteral("Bearer tok-new"));
    // The names cross over between answer and storage: the answer's name, newcomer, is expected
    // under PrefKeys::displayId, and its displayId under PrefKeys::nickName.
    QCOMPARE(registeredProfile(), (QStringList{"https://img.example/n.png", "newcomer", "新听众", "iu-9", "u-9",
                                               "new@example.com", "1", "2"}));
    // The finished-episodes cache took up the new identity at once.
    QCOMPARE(FinishedEpisodesService::instance().identityKey(), std::optional<QString>(QStringLiteral("u-9|device-1")));
    QCOMPARE(FinishedEpisodesService::instance().revision(), revision + 1);
    // Nothing is announced, even once the event queue has drained.
    QTest::qWait(100);
    QCoreApplication::processEvents();
    // Signing in this way must not raise loginStateChanged. Since a queued emission could arrive
    // late, the count is read after the wait.
    QCOMPARE(f.signInEvents, 0);
    // Neither the password nor the code nor the token reaches the log.
    for (const QString &secret : {QStringLiteral("pass-word"), QStringLiteral("a1b2c3"), QStringLiteral("tok-new")})
        QCOMPARE(f.env.logLinesContaining(secret), QStringList());
    // Later requests carry the token.
    awaitTask(AppNet::instance().get(qs(kCheckNamePath)));
    // The request above was awaited, so the newest entry in the server's log is taken as that one.
    QCOMPARE(qs(f.server.requests().back().header("Authorization")), QStringLiteral("Bearer tok-new"));

    // Back from the tags shows the form as it was left.
    auto *tags = qobject_cast<FavoriteTagsPage *>(f.stack().currentPage());
    QToolButton *back = tags->findChild<QToolButton *>(QStringLiteral("backButton"));
    QVERIFY(back);
    QTest::mouseClick(back, Qt::LeftButton);
    // The same object as before, not a rebuilt page: the stack keeps it alive beneath the tags
    // page, which is why its fields still hold their text.
    QCOMPARE(f.stack().currentPage(), page);
    QCOMPARE(page->userNameField()->text(), QStringLiteral("newcomer"));
    QCOMPARE(page->emailField()->text(), QStringLiteral("new@example.com"));
    QCOMPARE(page->codeField()->text(), QStringLiteral("a1b2c3"));
    QCOMPARE(page->passwordField()->lineEdit()->text(), QStringLiteral("pass-word"));
    QVERIFY(page->agreementCheck()->isChecked());
}

// The absence of a token does not stop the flow: the profile is stored and the tags page opens,
// but no Authorization header is set.
void TestRegisterPage::anAnswerWithoutTokenStoresTheProfileOnly() {
    RegisterFixture f;
    f.server.routeJson("POST", kRegisterPath, registeredAnswer(std::nullopt));
    RegisterPage *page = f.open();
    RegisterFixture::fill(page, kGoodInput);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<FavoriteTagsPage *>(f.stack().currentPage()));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QString());
    QCOMPARE(f.authorization(), QStringLiteral("<none>"));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::id), QStringLiteral("u-9"));
}

void TestRegisterPage::aCoveredOrClosedPageStillTellsTheNewAccount_data() {
    QTest::addColumn<bool>("closed"); // else a dialog covers the page while the registration runs
    QTest::newRow("covered by a dialog") << false;
    QTest::newRow("closed by the listener") << true;
}

// The server created the account while the page was covered or gone. A covered page signs the newcomer in and
// leads on as a page on top would; a closed one stores nothing, yet the new account is told, never silent.
void TestRegisterPage::aCoveredOrClosedPageStillTellsTheNewAccount() {
    QFETCH(bool, closed);
    RegisterFixture f;
    // Leaves a gap of 300 ms between the arrival of the request and its answer, in which the page
    // is closed or covered.
    f.server.fault("POST", kRegisterPath, FakeFault{.delayBeforeHeadersMs = 300});
    RegisterPage *page = f.open();
    RegisterFixture::fill(page, kGoodInput);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    // The request must have reached the server before the page is touched. Closing earlier could
    // end the run before any account was created, which is a different case.
    QTRY_COMPARE(f.count("POST", kRegisterPath), std::size_t(1));
    // Declared outside the branch so that the dialog's task lives until the end of the test,
    // through the return from the tags page.
    std::optional<QCoro::Task<QVariant>> dialog;
    QPointer<QWidget> cover;
    if (closed) {
        QTest::mouseClick(page->closeButton(), Qt::LeftButton);
        QCOMPARE(f.stack().depth(), 1);
    } else {
        cover = new QLabel(QStringLiteral("covering"));
        dialog.emplace(f.screens->router->showDialog(cover, false));
        QCOMPARE(f.stack().topWidget(), cover.data());
    }
    if (closed) {
        QTRY_COMPARE_WITH_TIMEOUT(f.toasts(), QStringList{"注册成功"}, 10000);
        // After the toast, a little more time for anything that might wrongly follow, such as a
        // page being opened or a token stored. From here on page is not used, as it may have been
        // deleted after closing.
        QTest::qWait(300);
        QCOMPARE(f.stack().depth(), 1);
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QString());
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::id), QString());
        QCOMPARE(f.authorization(), QStringLiteral("<none>"));
        return;
    }
    // currentPage() looks past dialogs, whereas topWidget() includes them: while covered, the form
    // was still the current page and the dialog the top widget.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<FavoriteTagsPage *>(f.stack().currentPage()), 10000);
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QStringLiteral("tok-new"));
    QCOMPARE(f.authorization(), QStringLiteral("Bearer tok-new"));
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::id), QStringLiteral("u-9"));
    // The covered case stays without a toast, since moving on to the tags already shows that it
    // worked.
    QVERIFY(f.toasts().isEmpty());
    // Back from the tags, the dialog still waits over the form.
    f.stack().pop();
    // The QPointer is tested first: had the dialog been destroyed, the comparison alone could
    // match a null top widget.
    QVERIFY2(cover && f.stack().topWidget() == cover, "the dialog is no longer over the form");
    QCOMPARE(f.stack().currentPage(), page);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// file has to be included here, after the class.
QY_TEST_MAIN(TestRegisterPage)
#include "tst_register_page.moc"
