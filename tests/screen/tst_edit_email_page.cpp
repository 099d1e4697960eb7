// The e-mail change on real widgets offscreen, opened through its route over another page, against the fake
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
#include "screen/mine/edit_email_page.h"
#include "utils/app_clock.h"
#include "vm/mine/edit_email_view_model.h"
#include "widget/page_title_bar.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <optional>

namespace {
// Both paths come from the repository, so the fake routes follow the addresses the app really asks
// for.
const std::string kEmailCodeRoute = AccountRepository::sendChangeEmailCodePath.toStdString();
const std::string kEmailChangeRoute = AccountRepository::changeEmailPath.toStdString();
// At this factor one second of app time passes in about 67 ms (1000 / 15) and a whole minute in
// four seconds, so the countdown can be watched without slowing the tests.
constexpr double kEmailClockSpeed = 15;
const QString kEmailCodeSent = QStringLiteral("验证码已发送，如未收到请检查垃圾箱");
const QString kEmailCodeNotSent = QStringLiteral("验证码发送失败，请尝试更换邮箱");

// Holds everything a case needs around the page. The screens are declared after the environment
// and the backend and are also dropped first, so no widget is left talking to a server that has
// gone.
struct EditEmailFixture {
    TestEnv env;
    FakeBackend server;
    // Empty until open() is called, because the window size differs between cases.
    std::optional<RouteScreens> screens;
    std::vector<QCoro::Task<QVariant>> pushes;
    // The page underneath, set by open(). Finding it on top again is how the cases see that the
    // e-mail page has closed.
    QWidget *below = nullptr;

    // Both routes succeed by default; a case that wants another answer sets the route again before
    // it opens the page. The server has to start before its address can be stored, and the network
    // layer is reset after the address and the token are in place, so that nothing made from
    // earlier values is used.
    EditEmailFixture() {
        server.routeJson("GET", kEmailCodeRoute, R"({"succeed":true})");
        server.routeJson("POST", kEmailChangeRoute, R"({"succeed":true})");
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-9")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::email, QStringLiteral("old@example.com")));
        AppNet::resetForTests();
        AppClock::instance().setSpeedFactor(kEmailClockSpeed);
    }
    // After the screens are gone, the event loop runs briefly while the backend and the
    // environment still exist, so that pending replies and deletions can finish.
    ~EditEmailFixture() {
        screens.reset();
        QTest::qWait(50);
    }

    // Opened over another page, as the profile page opens it.
    EditEmailPage *open(QSize size = QSize(1280, 800)) {
        screens.emplace(size);
        pushes.push_back(screens->router->push(QStringLiteral("/mine/question")));
        below = screens->stack().currentPage();
        // Forgets what the page underneath asked for, so that the counts below cover the e-mail
        // page alone.
        server.clearLog();
        pushes.push_back(screens->router->push(QStringLiteral("/mine/editEmail")));
        auto *page = screens->page<EditEmailPage>();
        // Stops the run at once, which is why the cases can use the returned pointer without
        // checking it.
        if (!page)
            qFatal("the route did not build the e-mail change page");
        return page;
    }
    PageStack &stack() const { return screens->stack(); }
    QStringList toasts() { return env.toasts().texts; }
    std::size_t count(const std::string &method, const std::string &path) const { return server.count(method, path); }
    // Gives the first logged request with this path, whatever its method, or nothing. Callers
    // dereference the result only after the request is known to have gone out.
    std::optional<FakeRequest> request(const std::string &path) const {
        for (const FakeRequest &r : server.requests())
            if (r.path == path)
                return r;
        return std::nullopt;
    }
};
} // namespace

class TestEditEmailPage : public QObject {
    Q_OBJECT
private slots:
    void thePageShowsItsParts_data();
    void thePageShowsItsParts();
    void nextSendsWhatIsTypedUnchecked_data();
    void nextSendsWhatIsTypedUnchecked();
    void anAcceptedChangeClosesThePage();
    void aRefusedChangeKeepsThePageSilently_data();
    void aRefusedChangeKeepsThePageSilently();
    void withoutAnAddressTheControlIgnoresTaps();
    void anAddressOfTheWrongShapeIsRefused();
    void sendingTheCode_data();
    void sendingTheCode();
};

void TestEditEmailPage::thePageShowsItsParts_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 1280;
    QTest::newRow("narrow") << 420;
}

void TestEditEmailPage::thePageShowsItsParts() {
    QFETCH(int, width);
    EditEmailFixture f;
    EditEmailPage *page = f.open(QSize(width, 800));
    QCOMPARE(page->titleBar()->title(), QStringLiteral("更换邮箱号码"));
    QCOMPARE(page->titleBar()->backButton()->accessibleName(), QStringLiteral("返回"));
    QCOMPARE(page->emailField()->placeholderText(), QStringLiteral("请输入新的邮箱号码"));
    QCOMPARE(page->codeField()->placeholderText(), QStringLiteral("请输入6位数的验证码"));
    QCOMPARE(page->sendCodeButton()->text(), QStringLiteral("获取验证码"));
    QCOMPARE(page->nextButton()->text(), QStringLiteral("下一步"));
    QCOMPARE(page->nextButton()->height(), 45);
    // The button fills the page except for 50 pixels, at both sizes: 1230 of 1280 and 370 of 420.
    // It has no upper limit on a wide window.
    QCOMPARE(page->nextButton()->width(), width - 50);
    QTest::mouseClick(page->titleBar()->backButton(), Qt::LeftButton);
    QCOMPARE(f.stack().currentPage(), f.below);
}

// The expected body is compared as text, so the order of the keys counts as well. The leading
// space of the second address must arrive untrimmed.
void TestEditEmailPage::nextSendsWhatIsTypedUnchecked_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("body");
    QTest::newRow("both empty") << ""
                                << ""
                                << R"({"email":"","code":""})";
    QTest::newRow("an address of the wrong shape and a short code") << " a@b"
                                                                    << "12"
                                                                    << R"({"email":" a@b","code":"12"})";
}

void TestEditEmailPage::nextSendsWhatIsTypedUnchecked() {
    QFETCH(QString, email);
    QFETCH(QString, code);
    QFETCH(QString, body);
    EditEmailFixture f;
    // A refusal keeps the page open and brings no message of its own, so any toast seen later
    // would have to come from a check of the input.
    f.server.routeJson("POST", kEmailChangeRoute, R"({"succeed":false})");
    EditEmailPage *page = f.open();
    QTest::keyClicks(page->emailField(), email);
    QTest::keyClicks(page->codeField(), code);
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    QTRY_COMPARE(f.count("POST", kEmailChangeRoute), std::size_t(1));
    QCOMPARE(qs(f.request(kEmailChangeRoute)->body), body);
    // The loader disappearing marks the end of the request; the short wait after it catches a
    // toast that comes late.
    QTRY_VERIFY(!GlobalLoader::instance().isVisible());
    QTest::qWait(50);
    QCOMPARE(f.toasts(), QStringList());
}

void TestEditEmailPage::anAcceptedChangeClosesThePage() {
    EditEmailFixture f;
    EditEmailPage *page = f.open();
    QTest::keyClicks(page->emailField(), QStringLiteral("new@example.com"));
    QTest::keyClicks(page->codeField(), QStringLiteral("a1b2c3"));
    // Cleared after typing and before the tap, so the check at the end covers what submitting
    // writes: the code must not appear in the log.
    f.env.clearLog();
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    QTRY_COMPARE(f.stack().currentPage(), f.below);
    QCOMPARE(f.toasts(), QStringList{"修改成功"});
    QCOMPARE(qs(f.request(kEmailChangeRoute)->body), QStringLiteral(R"({"email":"new@example.com","code":"a1b2c3"})"));
    // Nothing is stored on the device: the old address stays until the profile is read again.
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::email), QStringLiteral("old@example.com"));
    QCOMPARE(f.env.logLinesContaining(QStringLiteral("a1b2c3")), QStringList());
}

// Only a true "succeed" counts as accepted. A false one, a missing one and an answer that is not
// even an object are all treated as refusals.
void TestEditEmailPage::aRefusedChangeKeepsThePageSilently_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("succeed false") << R"({"succeed":false})";
    QTest::newRow("no succeed") << R"({})";
    QTest::newRow("not an object") << R"(true)";
}

void TestEditEmailPage::aRefusedChangeKeepsThePageSilently() {
    QFETCH(QString, answer);
    EditEmailFixture f;
    f.server.routeJson("POST", kEmailChangeRoute, answer.toStdString());
    EditEmailPage *page = f.open();
    QTest::keyClicks(page->emailField(), QStringLiteral("new@example.com"));
    QTest::keyClicks(page->codeField(), QStringLiteral("a1b2c3"));
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    QTRY_COMPARE(f.count("POST", kEmailChangeRoute), std::size_t(1));
    QTRY_VERIFY(!GlobalLoader::instance().isVisible());
    // Nothing visible follows a refusal, so the pause gives a toast or a closing page time to
    // appear before both are ruled out.
    QTest::qWait(100);
    QCOMPARE(f.toasts(), QStringList());
    QCOMPARE(f.stack().currentPage(), static_cast<QWidget *>(page));
    // What was typed stays in the fields, so the user can correct it and try again.
    QCOMPARE(page->emailField()->text(), QStringLiteral("new@example.com"));
    QCOMPARE(page->codeField()->text(), QStringLiteral("a1b2c3"));
}

// With an empty address field the tap has no effect at all: no request, no message and no
// countdown. Next behaves differently and sends empty fields.
void TestEditEmailPage::withoutAnAddressTheControlIgnoresTaps() {
    EditEmailFixture f;
    EditEmailPage *page = f.open();
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QTest::qWait(100);
    QCOMPARE(f.count("GET", kEmailCodeRoute), std::size_t(0));
    QCOMPARE(f.toasts(), QStringList());
    QVERIFY(!page->viewModel()->countdown().isCounting());
}

// Sending a code checks the shape of the address on the device, which Next does not. A refused
// address brings a message but starts no countdown, so the user can correct it and tap again at
// once.
void TestEditEmailPage::anAddressOfTheWrongShapeIsRefused() {
    EditEmailFixture f;
    EditEmailPage *page = f.open();
    QTest::keyClicks(page->emailField(), QStringLiteral("a@b"));
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    QTest::qWait(100);
    QCOMPARE(f.toasts(), QStringList{"邮箱规则不匹配"});
    QCOMPARE(f.count("GET", kEmailCodeRoute), std::size_t(0));
    QVERIFY(!page->viewModel()->countdown().isCounting());
}

void TestEditEmailPage::sendingTheCode_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("toasts");
    // Only a true, bare or as "succeed", says the code went out.
    QTest::newRow("true") << "true" << 200 << QStringList{kEmailCodeSent};
    QTest::newRow("an object that says so") << R"({"succeed":true})" << 200 << QStringList{kEmailCodeSent};
    QTest::newRow("false") << "false" << 200 << QStringList{kEmailCodeNotSent};
    QTest::newRow("a text") << R"("ok")" << 200 << QStringList{kEmailCodeNotSent};
    QTest::newRow("an empty object") << "{}" << 200 << QStringList{kEmailCodeNotSent};
    QTest::newRow("succeed false") << R"({"succeed":false})" << 200 << QStringList{kEmailCodeNotSent};
    // The value has to be a real boolean; the text "true" counts as a failure.
    QTest::newRow("succeed as text") << R"({"succeed":"true"})" << 200 << QStringList{kEmailCodeNotSent};
    QTest::newRow("null") << "null" << 200 << QStringList{kEmailCodeNotSent};
    QTest::newRow("empty") << "" << 200 << QStringList{kEmailCodeNotSent};
    // A failed request brings two messages in this order: the one from the server's answer, then
    // the general one about sending.
    QTest::newRow("server error") << R"({"error":{"message":"邮箱已被使用"}})" << 500
                                  << QStringList{"邮箱已被使用", kEmailCodeNotSent};
}

void TestEditEmailPage::sendingTheCode() {
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QStringList, toasts);
    EditEmailFixture f;
    // Replaces the fixture's default answer before the page opens; the status is 200 except in the
    // server error row.
    f.server.routeJson("GET", kEmailCodeRoute, answer.toStdString(), status);
    EditEmailPage *page = f.open();
    QTest::keyClicks(page->emailField(), QStringLiteral("new@example.com"));
    QTest::mouseClick(page->sendCodeButton(), Qt::LeftButton);
    // The countdown starts before the request and runs whatever the answer.
    QVERIFY(page->viewModel()->countdown().isCounting());
    // Compares the whole list, so the order of the messages and the absence of further ones are
    // checked too.
    QTRY_COMPARE(f.toasts(), toasts);
    QCOMPARE(f.count("GET", kEmailCodeRoute), std::size_t(1));
    // The address travels as the only query item, and this compares its decoded form.
    QCOMPARE(f.request(kEmailCodeRoute)->queryItems(),
             (std::vector<std::pair<std::string, std::string>>{{"email", "new@example.com"}}));
    // The label changes once the first second of app time has passed. This is checked for refused
    // codes as well, because a failure does not stop the countdown.
    QTRY_COMPARE_WITH_TIMEOUT(page->sendCodeButton()->text(), QStringLiteral("59s重新获取"), 5000);
    QVERIFY(page->viewModel()->countdown().isCounting());
    // The stored address is left alone.
    QCOMPARE(UserData::instance().getStringValue(PrefKeys::email), QStringLiteral("old@example.com"));
}

QY_TEST_MAIN(TestEditEmailPage)
#include "tst_edit_email_page.moc"
