/*
 * Shows the app's root view and walks through the check that stands before feedback. With a
 * non-empty token the check returns true and opens nothing; otherwise it returns false and puts a
 * choice dialog on the page stack. The tests then press a button or the area beside the dialog and
 * read the outcome from the stack, the push signal, the clipboard and the toasts. Dialogs count as
 * stack entries, so depth 2 means the home page and one entry above it.
 */
#include "fake_plugins.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "navigate/navigate_utils.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "tavro_app.h"
#include "utils/login_check_utils.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

namespace {
// The root view shown, with the real clipboard registered beside the test plugins.
struct LoginCheckApp {
    // The plugin and the preferences are made ready before the view is built, so the view starts
    // in a complete environment. env must outlive this object, which is why the tests declare it
    // first.
    explicit LoginCheckApp(TestEnv &env) {
        env.registry().registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        awaitTask(UserData::getInstance());
        view = std::make_unique<TavroApp>();
        view->resize(800, 600);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
    }
    PageStack &stack() const { return *view->navigator(); }
    // Still gives the page underneath while a dialog is open; top() is the one that sees the
    // dialog.
    QWidget *page() const { return stack().currentPage(); }
    // Null when the top entry is of another type, which the tests use to ask whether a certain
    // dialog is open.
    template <typename T> T *top() const { return qobject_cast<T *>(stack().topWidget()); }
    std::unique_ptr<TavroApp> view;
};

QAbstractButton *button(QWidget *dialog, const char *name) {
    auto *found = dialog->findChild<QAbstractButton *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no button %s", name);
    return found;
}
} // namespace

class TestLoginCheckUtils : public QObject {
    Q_OBJECT
private slots:
    void signedInMeansANonEmptyToken_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("no token") << std::optional<QString>() << false;
        QTest::newRow("empty token") << std::optional<QString>(QString()) << false;
        QTest::newRow("any text, even an expired token") << std::optional<QString>(QStringLiteral("x")) << true;
    }
    void signedInMeansANonEmptyToken() {
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, signedIn);
        TestEnv env;
        LoginCheckApp app(env);
        // The "no token" row stores nothing, which keeps an absent key apart from a stored empty
        // string.
        if (token)
            awaitTask(UserData::instance().setStringValue(PrefKeys::token, *token));
        QCOMPARE(LoginCheckUtils::instance().isUserLoggedIn(), signedIn);
        // Signed in, feedback may go ahead and nothing shows; a guest gets the choice instead.
        QCOMPARE(LoginCheckUtils::instance().checkLoginForFeedback(app.page()), signedIn);
        QCOMPARE(app.top<FeedbackChoiceDialog>() != nullptr, !signedIn);
    }

    void aGuestIsAnsweredWhileTheChoiceStaysOpen() {
        TestEnv env;
        LoginCheckApp app(env);
        // The answer is false while the dialog is still open: the call does not wait for the
        // guest's choice, and a caller has to stop there.
        QVERIFY(!LoginCheckUtils::instance().checkLoginForFeedback(app.page()));
        auto *choice = app.top<FeedbackChoiceDialog>();
        QVERIFY(choice);
        QVERIFY(choice->isVisible());
        QCOMPARE(app.stack().topKind(), RouteEntryKind::dialog);
        QCOMPARE(app.page()->objectName(), QStringLiteral("HomeParentPage"));
    }

    void goingToSignInClosesTheChoiceAndOpensTheLoginPage() {
        TestEnv env;
        LoginCheckApp app(env);
        QSignalSpy pushes(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        LoginCheckUtils::instance().checkLoginForFeedback(app.page());
        button(app.top<FeedbackChoiceDialog>(), "goLoginButton")->click();
        QCOMPARE(pushes.size(), 1);
        QCOMPARE(pushes.front().front().toString(), QStringLiteral("/login/main"));
        QCOMPARE(app.page()->objectName(), QStringLiteral("LoginPage"));
        QCOMPARE(app.stack().topKind(), RouteEntryKind::page);
        // Home and the login page. Had the choice stayed underneath, the depth would be 3.
        QCOMPARE(app.stack().depth(), 2);
    }

    void aPressBesideTheChoiceClosesItWithoutAction() {
        TestEnv env;
        LoginCheckApp app(env);
        QSignalSpy pushes(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        LoginCheckUtils::instance().checkLoginForFeedback(app.page());
        // The dialog's parent is the barrier around it, and (3, 3) lies in the barrier's corner,
        // outside the dialog.
        QWidget *barrier = app.top<FeedbackChoiceDialog>()->parentWidget();
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(app.stack().depth(), 1);
        QCOMPARE(pushes.size(), 0);
        QCOMPARE(env.toasts().texts, QStringList());
    }

    void theAddressBoxCopiesOnEveryTapAndTheDialogStays() {
        TestEnv env;
        LoginCheckApp app(env);
        // A known text, so the check further down can tell that opening the e-mail dialog copies
        // nothing by itself.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        LoginCheckUtils::instance().checkLoginForFeedback(app.page());
        button(app.top<FeedbackChoiceDialog>(), "emailFeedbackButton")->click();
        auto *email = app.top<EmailFeedbackDialog>();
        QVERIFY(email);
        QCOMPARE(app.stack().depth(), 2); // the choice has gone, the e-mail dialog took its place
        QVERIFY(QGuiApplication::clipboard()->text() == QStringLiteral("before"));

        QAbstractButton *box = email->addressBox();
        QCOMPARE(box->accessibleName(), LoginCheckUtils::serviceEmailAddress());
        QTest::mouseClick(box, Qt::LeftButton);
        // The second tap must copy and toast again, hence two equal toasts below.
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), LoginCheckUtils::serviceEmailAddress());
        QCOMPARE(env.toasts().texts, (QStringList{"邮箱地址已复制到剪贴板", "邮箱地址已复制到剪贴板"}));
        // The same pointer is on top, so the dialog was neither closed nor replaced by a new one.
        QCOMPARE(app.top<EmailFeedbackDialog>(), email);

        button(email, "gotItButton")->click();
        QCOMPARE(app.stack().depth(), 1);
    }
};

QY_TEST_MAIN(TestLoginCheckUtils)
#include "tst_login_check_utils.moc"
