// The two steps of password recovery on real widgets offscreen, opened through their routes, against the fake
// backend over loopback, with the app clock sped up for the send-code countdown.
#include "fake_backend.h"
#include "fake_plugins.h"
#include "route_screens.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "repository/account_repository.h"
#include "screen/login/find_pwd_page.h"
#include "screen/login/finder_first_page.h"
#include "screen/login/login_page.h"
#include "utils/app_clock.h"
#include "vm/login/find_pwd_view_model.h"
#include "vm/login/finder_first_view_model.h"
#include "widget/password_field.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <optional>

namespace {
// The route paths are turned into std::string once, because the fake server is routed, counted and
// searched by std::string.
const std::string kCheckNameRoute = AccountRepository::checkNameExistPath.toStdString();
const std::string kResetCodeRoute = AccountRepository::sendPasswordResetCodePath.toStdString();
const std::string kResetRoute = AccountRepository::resetPasswordPath.toStdString();
// At this factor one second of app time takes about 67 ms, since 1000 / 15 is 66.7. The countdown
// test has to catch the text "59s" on the button, so a higher factor leaves less real time in
// which to see it.
constexpr double kRecoveryClockSpeed = 15;
const QString kNotRegistered = QStringLiteral("该账户未注册，请核对用户名");
const QString kRecoveryCodeSent = QStringLiteral("验证码已发送至邮箱，如未收到请检查垃圾箱");
const QString kRecoveryCodeNotSent = QStringLiteral("验证码发送失败，请尝试更换邮箱");

// What the second step's form is filled with.
struct RecoveryInput {
    QString email;
    QString code;
    QString newPassword;
    QString confirmation;
};

// Input that passes every check of the second step: a well-formed address, a six-character code
// and two equal passwords. Tests using it can therefore blame a stop on the name or on the
// server's answer.
const RecoveryInput kGoodRecovery{QStringLiteral("l@example.com"), QStringLiteral("a1b2c3"),
                                  QStringLiteral("new-secret"), QStringLiteral("new-secret")};

// Sets up one test's environment, server and screens. Members are destroyed in reverse order, so
// the server and the environment outlive the screens that use them.
struct RecoveryFixture {
    TestEnv env;
    FakeBackend server;
    // Optional so that the screens can be built last in the constructor, after the server address
    // is stored, and torn down first in the destructor.
    std::optional<RouteScreens> screens;
    // Holds the tasks that push() returns. open() does not await them, so a test can work with the
    // page while it is still on the stack.
    std::vector<QCoro::Task<QVariant>> pushes;

    // The default answers all mean success. A test that needs another answer calls routeJson again
    // for the same route before it triggers the request.
    RecoveryFixture() {
        server.routeJson("GET", kCheckNameRoute, R"({"exist":true})");
        server.routeJson("GET", kResetCodeRoute, R"({"succeed":true})");
        server.routeJson("POST", kResetRoute, R"({"succeed":true})");
        // A QVERIFY here would only return from the constructor and let the test run on without a
        // server, so a failed start ends the whole run.
        if (!server.start())
            qFatal("fake backend did not start");
        // The order matters from here on: user data is awaited before instance() is used, and the
        // server's address is read once it is running and stored before AppNet is reset and the
        // screens are built.
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        AppNet::resetForTests();
        AppClock::instance().setSpeedFactor(kRecoveryClockSpeed);
        screens.emplace(QSize(1280, 800));
    }
    ~RecoveryFixture() {
        screens.reset();
        // Runs the event loop for a moment so that deferred deletions and late callbacks of the
        // closed screens are handled while the server and the environment still exist.
        QTest::qWait(50);
    }

    // Pushes a route and returns its page. The page is looked up without running the event loop in
    // between, so the route has to build it during push(); otherwise the run ends.
    template <class Page> Page *open(const QString &location, const QVariant &arguments = {}) {
        // Request counts start from zero at each open. A page reached by pressing a button does
        // not pass through here, so earlier requests then stay in the log.
        server.clearLog();
        pushes.push_back(screens->router->push(location, arguments));
        auto *page = screens->page<Page>();
        if (!page)
            qFatal("the route did not build the page");
        return page;
    }
    FinderFirstPage *openFirstStep() { return open<FinderFirstPage>(QStringLiteral("/login/finderFirst")); }
    // The arguments carry the account name under "displayId". Without them the page opens with an
    // empty name.
    FindPwdPage *openSecondStep(const QVariant &arguments = {}) {
        return open<FindPwdPage>(QStringLiteral("/login/findPwd"), arguments);
    }
    PageStack &stack() const { return screens->stack(); }
    // The texts gather in order over the whole test, so comparing the full list also catches an
    // extra toast or a wrong order.
    QStringList toasts() { return env.toasts().texts; }
    std::size_t count(const std::string &method, const std::string &path) const { return server.count(method, path); }
    // Sums the three recovery routes. Tests expect zero when input should be stopped on the
    // client, after a short wait in which a stray request could still arrive.
    std::size_t accountRequests() const {
        return count("GET", kCheckNameRoute) + count("GET", kResetCodeRoute) + count("POST", kResetRoute);
    }
    // Returns the first logged request for the path, whatever its method, or nullopt if there is
    // none. After a repeated lookup this is still the older one, and callers must know that one
    // exists before dereferencing.
    std::optional<FakeRequest> request(const std::string &path) const {
        for (const FakeRequest &r : server.requests())
            if (r.path == path)
                return r;
        return std::nullopt;
    }

    // Types through key events instead of setText, so length limits and edit signals apply as for
    // a user. The keys add to what a field already holds, so the fields are expected to be empty.
    static void fill(FindPwdPage *page, const RecoveryInput &input) {
        QTest::keyClicks(page->emailField(), input.email);
        QTest::keyClicks(page->codeField(), input.code);
        QTest::keyClicks(page->newPasswordField()->lineEdit(), input.newPassword);
        QTest::keyClicks(page->confirmationField()->lineEdit(), input.confirmation);
    }
};

// Gives the name a screen reader would get, or an empty string if the widget has no accessible
// interface.
QString recoveryAccessibleName(QWidget *widget) {
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name) : QString();
}
} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data supplies the rows
// for the one with the same name. Every test builds its own fixture, so no page or request log is
// shared between them.
class TestPasswordRecoveryPages : public QObject {
    Q_OBJECT
private slots:
    void theFirstStepShowsItsParts();
    void anEmptyNameIsNotLookedUp();
    void aNameWithoutAccountShowsTheRedLine_data();
    void aNameWithoutAccountShowsTheRedLine();
    void aKnownNameOpensTheSecondStep();
    void theSecondStepShowsItsParts();
    void withoutANameTheChecksStopAtOnceButTheCodeStillGoes();
    void checksStopAtTheFirstFailure_data();
    void checksStopAtTheFirstFailure();
    void sendingTheCode_data();
    void sendingTheCode();
    void anAcceptedResetLeavesTheSignInPageAlone();
    void aRefusedResetKeepsThePage_data();
    void aRefusedResetKeepsThePage();
    void theCountdownStopsWithItsPage();
};

void TestPasswordRecoveryPages::theFirstStepShowsItsParts() {
    RecoveryFixture f;
    FinderFirstPage *page = f.openFirstStep();
    QCOMPARE(page->closeButton()->accessibleName(), QStringLiteral("关闭"));
    QCOMPARE(page->closeButton()->size(), QSize(48, 48));
    QCOMPARE(page->accountField()->placeholderText(), QStringLiteral("请输入用户名"));
    QCOMPARE(page->accountField()->accessibleName(), QStringLiteral("姓名"));
    QCOMPARE(page->nextButton()->text(), QStringLiteral("下一步"));
    QVERIFY(!page->notRegisteredLine()->isVisible());
    // Typing never notifies while no lookup has failed; Enter asks nothing.
    QSignalSpy changes(page->viewModel(), &FinderFirstViewModel::changed);
    // The blanks on both sides must arrive in the view model unchanged, which shows that typing
    // does not trim the name.
    QTest::keyClicks(page->accountField(), QStringLiteral(" listener "));
    QCOMPARE(page->viewModel()->account(), QStringLiteral(" listener "));
    QTest::keyClick(page->accountField(), Qt::Key_Return);
    // A lookup started by Enter would reach the server only after the event loop has run, so
    // checking for zero requests at once would prove nothing.
    QTest::qWait(100);
    QCOMPARE(changes.size(), 0);
    QCOMPARE(f.accountRequests(), std::size_t(0));
    // A press beside the field takes the keyboard away.
    page->accountField()->setFocus(Qt::MouseFocusReason);
    QVERIFY(page->accountField()->hasFocus());
    QWidget *title = page->findChild<QWidget *>(QStringLiteral("finderTitle"));
    QVERIFY(title);
    QTest::mouseClick(title, Qt::LeftButton);
    QVERIFY(!page->accountField()->hasFocus());
    // "下一步" stays at the bottom of the window, across its width less the margins.
    const QRect next(page->nextButton()->mapTo(page, QPoint(0, 0)), page->nextButton()->size());
    // QRect::bottom() is top + height - 1. On a page 800 high, for example, the button's last row
    // must be at 740 or lower.
    QVERIFY2(page->height() - next.bottom() <= 60, qPrintable(QString::number(next.bottom())));
    // On a page 1280 wide the button must span at least 1200, which allows 40 for each side
    // margin.
    QVERIFY(next.width() >= page->width() - 80);
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    // Depth 1 means that only the page below the recovery step is left.
    QCOMPARE(f.stack().depth(), 1);
}

void TestPasswordRecoveryPages::anEmptyNameIsNotLookedUp() {
    RecoveryFixture f;
    FinderFirstPage *page = f.openFirstStep();
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    QTest::qWait(100);
    // The empty name is answered by a toast alone; the red line is kept for names that were looked
    // up.
    QCOMPARE(f.toasts(), QStringList{"用户名为空"});
    QCOMPARE(f.accountRequests(), std::size_t(0));
    QVERIFY(!page->notRegisteredLine()->isVisible());
}

void TestPasswordRecoveryPages::aNameWithoutAccountShowsTheRedLine_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("toasts");
    QTest::newRow("no account") << R"({"exist":false})" << 200 << QStringList{kNotRegistered};
    // A failed lookup counts as "not registered" too: the server's own message is shown first,
    // then the usual text.
    QTest::newRow("a failed lookup") << R"({"error":{"message":"服务繁忙"}})" << 500
                                     << QStringList{"服务繁忙", kNotRegistered};
    // "exist" is a string here, not a boolean. It is taken as no account, with no additional error
    // toast.
    QTest::newRow("an answer of the wrong shape") << R"({"exist":"maybe"})" << 200 << QStringList{kNotRegistered};
}

void TestPasswordRecoveryPages::aNameWithoutAccountShowsTheRedLine() {
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QStringList, toasts);
    RecoveryFixture f;
    // Replaces the fixture's {"exist":true} and has to come before the button press that sends the
    // lookup.
    f.server.routeJson("GET", kCheckNameRoute, answer.toStdString(), status);
    FinderFirstPage *page = f.openFirstStep();
    QTest::keyClicks(page->accountField(), QStringLiteral("nobody"));
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    QTRY_COMPARE(f.toasts(), toasts);
    QTRY_VERIFY(page->notRegisteredLine()->isVisible());
    QVERIFY(page->viewModel()->isNotRegistered());
    QCOMPARE(f.count("GET", kCheckNameRoute), std::size_t(1));
    // The count of one just above guarantees that the optional holds a request.
    QCOMPARE(f.request(kCheckNameRoute)->queryParam("name"), std::string("nobody"));
    QCOMPARE(f.stack().currentPage(), static_cast<QWidget *>(page));
    auto *text = page->findChild<QWidget *>(QStringLiteral("notRegisteredText"));
    QVERIFY(text);
    QCOMPARE(text->palette().color(QPalette::WindowText), QColor(0xF9, 0x55, 0x55));
    // One more character hides the line.
    QTest::keyClicks(page->accountField(), QStringLiteral("2"));
    // The field now holds "nobody2", so the earlier result no longer applies to it. The line goes
    // at once, without a new lookup.
    QVERIFY(!page->notRegisteredLine()->isVisible());
    QVERIFY(!page->viewModel()->isNotRegistered());
    // "下一步" asks the server again.
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    // The earlier failure is not remembered as an answer: the count goes from 1 to 2 and the line
    // comes back after the second reply.
    QTRY_COMPARE(f.count("GET", kCheckNameRoute), std::size_t(2));
    QTRY_VERIFY(page->notRegisteredLine()->isVisible());
}

void TestPasswordRecoveryPages::aKnownNameOpensTheSecondStep() {
    RecoveryFixture f;
    FinderFirstPage *page = f.openFirstStep();
    QTest::keyClicks(page->accountField(), QStringLiteral("listener"));
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    // The second step opens only after the server's reply, so the page lookup is repeated until it
    // stops returning null.
    QTRY_VERIFY(f.screens->page<FindPwdPage>());
    QCOMPARE(f.screens->location(), QStringLiteral("/login/findPwd"));
    auto *second = f.screens->page<FindPwdPage>();
    // The typed name is handed over through the route, and the second step does not ask for it
    // again.
    QCOMPARE(second->viewModel()->account, QStringLiteral("listener"));
    QCOMPARE(recoveryAccessibleName(second->accountRow()), QStringLiteral("用户名,listener"));
    QCOMPARE(f.toasts(), QStringList());
    QVERIFY(!page->notRegisteredLine()->isVisible());
    // Back shows the first step with the name still typed.
    QTest::mouseClick(second->closeButton(), Qt::LeftButton);
    // The first step stayed on the stack beneath the second, so this is the same widget and the
    // pointer is still valid.
    QCOMPARE(f.stack().currentPage(), static_cast<QWidget *>(page));
    QCOMPARE(page->accountField()->text(), QStringLiteral("listener"));
    QCOMPARE(page->viewModel()->account(), QStringLiteral("listener"));
}

void TestPasswordRecoveryPages::theSecondStepShowsItsParts() {
    RecoveryFixture f;
    FindPwdPage *page = f.openSecondStep(QVariantMap{{"displayId", "listener"}});
    QCOMPARE(page->closeButton()->toolTip(), QStringLiteral("关闭"));
    QCOMPARE(page->closeButton()->accessibleName(), QStringLiteral("关闭"));
    QCOMPARE(page->emailField()->placeholderText(), QStringLiteral("请输入邮箱号码"));
    QCOMPARE(page->codeField()->placeholderText(), QStringLiteral("请输入6位数的验证码"));
    // Both fields share one placeholder, so only the accessible names checked below tell them
    // apart for a screen reader.
    for (PasswordField *field : {page->newPasswordField(), page->confirmationField()}) {
        QCOMPARE(field->lineEdit()->placeholderText(), QStringLiteral("请确认新密码"));
        QCOMPARE(field->lineEdit()->maxLength(), 20);
        QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(field->eyeButton()->toolTip(), QStringLiteral("显示密码"));
    }
    QCOMPARE(page->newPasswordField()->lineEdit()->accessibleName(), QStringLiteral("新密码"));
    QCOMPARE(page->confirmationField()->lineEdit()->accessibleName(), QStringLiteral("确认密码"));
    QCOMPARE(page->confirmButton()->accessibleName(), QStringLiteral("确认"));
    QCOMPARE(page->sendCodeButton()->text(), QStringLiteral("获取验证码"));
    QCOMPARE(page->sendCodeButton()->accessibleName(), QStringLiteral("获取验证码"));
    // The account row is one element; its picture and label are not read out on their own.
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(page->accountRow());
    QVERIFY(row);
    QCOMPARE(row->text(QAccessible::Name), QStringLiteral("用户名,listener"));
    // With no accessible children, the row is read as the single name checked above.
    QCOMPARE(row->childCount(), 0);
    // The eye buttons each flip their own field.
    QTest::mouseClick(page->newPasswordField()->eyeButton(), Qt::LeftButton);
    QCOMPARE(page->newPasswordField()->lineEdit()->echoMode(), QLineEdit::Normal);
    QCOMPARE(page->newPasswordField()->eyeButton()->toolTip(), QStringLiteral("隐藏密码"));
    QCOMPARE(page->confirmationField()->lineEdit()->echoMode(), QLineEdit::Password);
    QTest::mouseClick(page->confirmationField()->eyeButton(), Qt::LeftButton);
    QCOMPARE(page->confirmationField()->lineEdit()->echoMode(), QLineEdit::Normal);
    // The view model's flags must follow the eye buttons, not just the echo mode of the fields.
    QVERIFY(!page->viewModel()->newPasswordHidden);
    QVERIFY(!page->viewModel()->confirmationHidden);
    // A 21st character cannot be typed.
    QTest::keyClicks(page->newPasswordField()->lineEdit(), QStringLiteral("abcdefghijklmnopqrstu"));
    // The letters a to u are 21 keys. The limit of 20 drops the "u", and the view model sees the
    // same shortened text as the field.
    QCOMPARE(page->viewModel()->newPassword, QStringLiteral("abcdefghijklmnopqrst"));
    QTest::qWait(50);
    QCOMPARE(f.accountRequests(), std::size_t(0));
}

void TestPasswordRecoveryPages::withoutANameTheChecksStopAtOnceButTheCodeStillGoes() {
    RecoveryFixture f;
    FindPwdPage *page = f.openSecondStep();
    QCOMPARE(page->viewModel()->account, QString());
    QCOMPARE(recoveryAccessibleName(page->accountRow()), QStringLiteral("用户名,"));
    // Everything but the name is valid, so the toast can only come from the missing name.
    RecoveryFixture::fill(page, kGoodRecovery);
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    QTest::qWait(100);
    QCOMPARE(f.toasts(), QStringList{"用户名不能为空"});
    QCOMPARE(f.accountRequests(), std::size_t(0));
    // The send-code control still asks, with an empty name.
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QTRY_COMPARE(f.count("GET", kResetCodeRoute), std::size_t(1));
    const std::optional<FakeRequest> sent = f.request(kResetCodeRoute);
    // The name is sent as an empty parameter, not left out. Comparing the whole list also fixes
    // the order, name before email.
    QCOMPARE(sent->queryItems(),
             (std::vector<std::pair<std::string, std::string>>{{"name", ""}, {"email", "l@example.com"}}));
    // The first toast is still in the list, so the new one is expected after it.
    QTRY_COMPARE(f.toasts(), (QStringList{"用户名不能为空", kRecoveryCodeSent}));
}

// The rows pin down the order of the checks: email, code, password and confirmation are tested for
// being empty, then come the email's form, the code's length and the match of the passwords. Most
// rows would also fail a later check, so the toast shows which one ran first.
void TestPasswordRecoveryPages::checksStopAtTheFirstFailure_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("toast");
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << ""
                               << "邮箱不能为空";
    QTest::newRow("no code") << "a@b.c"
                             << ""
                             << ""
                             << ""
                             << "验证码不能为空";
    QTest::newRow("no password") << "a@b.c"
                                 << "12345"
                                 << ""
                                 << ""
                                 << "密码不能为空";
    QTest::newRow("no confirmation") << "a@b.c"
                                     << "12345"
                                     << "p"
                                     << ""
                                     << "确认密码不能为空";
    QTest::newRow("one letter after the dot") << "a@b.c"
                                              << "12345"
                                              << "p"
                                              << "q"
                                              << "邮箱不匹配";
    // The address is not trimmed before it is checked; apart from the blank it would pass.
    QTest::newRow("a leading blank") << " a@b.cc"
                                     << "12345"
                                     << "p"
                                     << "q"
                                     << "邮箱不匹配";
    QTest::newRow("a 5-character code") << "a@b.cc"
                                        << "12345"
                                        << "p"
                                        << "q"
                                        << "不是6位验证码";
    // The field itself accepts a seventh character. If it cut the input to "123456", the code
    // would pass and the differing passwords would be reported instead.
    QTest::newRow("a 7-character code") << "a@b.cc"
                                        << "1234567"
                                        << "p"
                                        << "q"
                                        << "不是6位验证码";
    // Six letters pass as a code, so only the length counts, not digits. The trailing blank makes
    // "pw " differ from "pw", so passwords are not trimmed either.
    QTest::newRow("passwords differ") << "a@b.cc"
                                      << "abcdef"
                                      << "pw"
                                      << "pw "
                                      << "两次输入的密码不一致";
}

void TestPasswordRecoveryPages::checksStopAtTheFirstFailure() {
    QFETCH(QString, email);
    QFETCH(QString, code);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirmation);
    QFETCH(QString, toast);
    RecoveryFixture f;
    FindPwdPage *page = f.openSecondStep(QVariantMap{{"displayId", "listener"}});
    RecoveryFixture::fill(page, {email, code, newPassword, confirmation});
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    QTest::qWait(100);
    QCOMPARE(f.toasts(), QStringList{toast});
    QCOMPARE(f.accountRequests(), std::size_t(0));
    QCOMPARE(f.stack().currentPage(), static_cast<QWidget *>(page));
}

// "requests" is how many calls must reach the server and "counting" is whether the countdown runs.
// Input refused on the client gives 0 and false; once a request goes out the countdown runs, even
// if the answer is a refusal or an error.
void TestPasswordRecoveryPages::sendingTheCode_data() {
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
    QTest::newRow("sent") << "a@b.cc"
                          << R"({"succeed":true})" << 200 << 1 << QStringList{kRecoveryCodeSent} << true;
    QTest::newRow("answer false") << "a@b.cc"
                                  << R"({"succeed":false})" << 200 << 1 << QStringList{kRecoveryCodeNotSent} << true;
    // The server's message comes first and the general failure text follows it, as with a failed
    // name lookup.
    QTest::newRow("server error") << "a@b.cc"
                                  << R"({"error":{"message":"邮箱不存在"}})" << 500 << 1
                                  << QStringList{"邮箱不存在", kRecoveryCodeNotSent} << true;
}

void TestPasswordRecoveryPages::sendingTheCode() {
    QFETCH(QString, email);
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(int, requests);
    QFETCH(QStringList, toasts);
    QFETCH(bool, counting);
    RecoveryFixture f;
    f.server.routeJson("GET", kResetCodeRoute, answer.toStdString(), status);
    FindPwdPage *page = f.openSecondStep(QVariantMap{{"displayId", "listener"}});
    QTest::keyClicks(page->emailField(), email);
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    // The countdown starts before the request.
    QCOMPARE(page->viewModel()->countdown().isCounting(), counting);
    QTRY_COMPARE(f.toasts(), toasts);
    // A hidden loader marks the end of the request. In the rows that send nothing, this passes
    // straight away.
    QTRY_VERIFY(!GlobalLoader::instance().isVisible());
    QCOMPARE(f.count("GET", kResetCodeRoute), std::size_t(requests));
    QCOMPARE(page->viewModel()->countdown().isCounting(), counting);
    // Rows refused on the client end here: the button keeps its first text and can be pressed
    // again.
    if (!counting) {
        QCOMPARE(page->sendCodeButton()->text(), QStringLiteral("获取验证码"));
        return;
    }
    QCOMPARE(f.request(kResetCodeRoute)->queryItems(),
             (std::vector<std::pair<std::string, std::string>>{{"name", "listener"}, {"email", "a@b.cc"}}));
    // The countdown runs on whatever the answer was.
    QTRY_COMPARE_WITH_TIMEOUT(page->sendCodeButton()->text(), QStringLiteral("59s重新获取"), 5000);
    // The accessible name says that the code was sent and when it can be sent again, which the
    // short button text does not.
    QCOMPARE(page->sendCodeButton()->accessibleName(), QStringLiteral("验证码已发送,59s重新获取后可重发"));
    // A second tap while counting sends nothing.
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QTest::qWait(50);
    // The count is still 1, so the tap was ignored and not held back for later.
    QCOMPARE(f.count("GET", kResetCodeRoute), std::size_t(1));
}

// Runs the whole path from first step to sign-in page, so that both recovery pages are on the
// stack when the reset succeeds.
void TestPasswordRecoveryPages::anAcceptedResetLeavesTheSignInPageAlone() {
    RecoveryFixture f;
    FinderFirstPage *first = f.openFirstStep();
    QTest::keyClicks(first->accountField(), QStringLiteral("listener"));
    QTest::mouseClick(first->nextButton(), Qt::LeftButton);
    QTRY_VERIFY(f.screens->page<FindPwdPage>());
    auto *page = f.screens->page<FindPwdPage>();
    // Empties the app log, not the server's request log, so that the search for secrets below
    // covers only what is logged from the form onwards.
    f.env.clearLog();
    RecoveryFixture::fill(page, kGoodRecovery);
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(f.screens->page<LoginPage>());
    // Both recovery steps and the page beneath them are gone; the sign-in page is the only entry
    // left.
    QCOMPARE(f.stack().depth(), 1);
    QCOMPARE(f.screens->location(), QStringLiteral("/login/main"));
    const std::optional<FakeRequest> sent = f.request(kResetRoute);
    QVERIFY(sent);
    // The body is compared as text, so the order of the keys matters as well. The confirmation is
    // used only for the check on the page and is not sent.
    QCOMPARE(qs(sent->body), QStringLiteral(R"({"name":"listener","email":"l@example.com","password":"new-secret",)"
                                            R"("code":"a1b2c3"})"));
    // No toast of its own, even once the queue has drained.
    QTest::qWait(100);
    QCOMPARE(f.toasts(), QStringList());
    // Neither the password nor the code reaches the log.
    for (const QString &secret : {QStringLiteral("new-secret"), QStringLiteral("a1b2c3")})
        QCOMPARE(f.env.logLinesContaining(secret), QStringList());
    // Closing the sign-in page leads home.
    QTest::mouseClick(f.screens->page<LoginPage>()->closeButton(), Qt::LeftButton);
    // The depth stays at 1 although the only page was closed: the home page takes its place, so
    // the stack does not end up empty.
    QCOMPARE(f.stack().depth(), 1);
    QCOMPARE(f.screens->location(), QStringLiteral("/"));
}

// None of these answers is an object whose "succeed" is true, so none may count as accepted, not
// even a bare true or a list holding it. Only the answer with an error message leads to a toast.
void TestPasswordRecoveryPages::aRefusedResetKeepsThePage_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("toasts");
    QTest::newRow("succeed false") << R"({"succeed":false})" << 200 << QStringList();
    QTest::newRow("no succeed") << R"({})" << 200 << QStringList();
    QTest::newRow("a list") << R"([true])" << 200 << QStringList();
    QTest::newRow("a bare true") << R"(true)" << 200 << QStringList();
    QTest::newRow("a wrong code") << R"({"error":{"message":"验证码错误"}})" << 400 << QStringList{"验证码错误"};
}

void TestPasswordRecoveryPages::aRefusedResetKeepsThePage() {
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QStringList, toasts);
    RecoveryFixture f;
    f.server.routeJson("POST", kResetRoute, answer.toStdString(), status);
    FindPwdPage *page = f.openSecondStep(QVariantMap{{"displayId", "listener"}});
    RecoveryFixture::fill(page, kGoodRecovery);
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    // The request is awaited first, because a hidden loader alone does not show that anything was
    // sent.
    QTRY_COMPARE(f.count("POST", kResetRoute), std::size_t(1));
    QTRY_VERIFY(!GlobalLoader::instance().isVisible());
    // Leaves time for a late toast or page change, which the checks below would then catch.
    QTest::qWait(100);
    QCOMPARE(f.toasts(), toasts);
    QCOMPARE(f.stack().currentPage(), static_cast<QWidget *>(page));
    // The two entries are the start page and this one, so nothing was opened or closed.
    QCOMPARE(f.stack().depth(), 2);
    // All four fields keep their text, so the user can correct one value and try again.
    QCOMPARE(page->emailField()->text(), kGoodRecovery.email);
    QCOMPARE(page->codeField()->text(), kGoodRecovery.code);
    QCOMPARE(page->newPasswordField()->lineEdit()->text(), kGoodRecovery.newPassword);
    QCOMPARE(page->confirmationField()->lineEdit()->text(), kGoodRecovery.confirmation);
}

void TestPasswordRecoveryPages::theCountdownStopsWithItsPage() {
    RecoveryFixture f;
    FindPwdPage *page = f.openSecondStep(QVariantMap{{"displayId", "listener"}});
    QTest::keyClicks(page->emailField(), QStringLiteral("a@b.cc"));
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QVERIFY(page->viewModel()->countdown().isCounting());
    // Taken while the page is alive. QPointer turns null when the countdown object is destroyed,
    // so it can still be asked after the page pointer has become unusable.
    QPointer<VerificationCodeCountdown> countdown(&page->viewModel()->countdown());
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    QCOMPARE(f.stack().depth(), 1);
    // The page may be deleted by a later pass of the event loop, so this waits instead of checking
    // once.
    QTRY_VERIFY(countdown.isNull());
    FindPwdPage *again = f.openSecondStep(QVariantMap{{"displayId", "listener"}});
    QCOMPARE(again->sendCodeButton()->text(), QStringLiteral("获取验证码"));
    // The countdown belongs to the page's view model and is not shared, so a newly opened page
    // starts idle even though the first one had been closed in mid-count.
    QVERIFY(again->viewModel()->countdown().acceptsTap());
}

// The test class is declared in a .cpp file, so the .moc file has to be included after it for
// Q_OBJECT to work.
QY_TEST_MAIN(TestPasswordRecoveryPages)
#include "tst_password_recovery_pages.moc"
