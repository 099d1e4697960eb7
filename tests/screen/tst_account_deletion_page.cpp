// The account deletion page on real widgets offscreen, opened through its route, against the fake backend over
// loopback.
#include "fake_backend.h"
#include "fake_plugins.h"
#include "request_gate.h"
#include "route_screens.h"
#include "sample_account.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "repository/account_repository.h"
#include "screen/mine/account_deletion_page.h"
#include "screen/mine/account_deletion_parts.h"
#include "service/cdn_baseurl_resolver.h"
#include "vm/mine/account_deletion_view_model.h"
#include "widget/circular_progress_indicator.h"
#include "widget/page_title_bar.h"

#include "json/json.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <mutex>
#include <optional>

using qy::ordered_json;

namespace {
// The paths come from the repository, so the routes served, counted and searched here are the ones
// the app itself requests. They are std::string because the fake backend's calls take that.
const std::string kDeletionStatusPath = AccountRepository::deletionStatusPath.toStdString();
const std::string kDeletionPreviewPath = AccountRepository::deletionPreviewPath.toStdString();
const std::string kDeletionRequestPath = AccountRepository::deletionRequestPath.toStdString();
const std::string kDeletionCancelPath = AccountRepository::deletionCancelPath.toStdString();

// The default preview answer. The page shows a line for each warning with "• " in front, so this
// body gives two lines; the empty dataSummaries adds none to them.
const std::string kDeletionTwoWarnings =
    R"({"dataSummaries":[],"deletionWarnings":["账号将在 90 天后删除","删除后数据无法恢复"]})";
// The request time is late evening at -05:00, which is 04:30 on 2025-03-08 in UTC. A page that
// converted the time before cutting it to a date would show the 8th, while
// theInfoRowsShowTheDatesAsWritten expects the 7th. Status 0 together with canCancel is what
// brings up the cancel button.
const std::string kDeletionPendingRecord =
    R"({"id":"del-1","status":0,"deletionReason":"不再使用","requestedAt":"2025-03-07T23:30:00-05:00",)"
    R"("scheduledDeletionAt":"2025-06-05T10:00:00Z","remainingDays":90,"canCancel":true})";

// One canned HTTP answer: the code and the raw body, which the handler sends as JSON even when it
// is empty. It stays an aggregate so that the defaults below and set() can fill it with braces.
struct DeletionAnswer {
    int status = 200;
    std::string body;
};

// What the fake backend answers, changed by the cases while it runs; handlers run on the server's threads.
struct DeletionAnswers {
    // Guards the four answers. set() holds it on the test's thread while it replaces one, and a
    // handler holds it while it copies one out, so a body is never read half-written.
    std::mutex mutex;
    // An empty body with code 200 means that the account has no deletion request, so by default
    // the page opens on the form.
    DeletionAnswer status{200, ""};
    DeletionAnswer preview{200, kDeletionTwoWarnings};
    DeletionAnswer request{200, kDeletionPendingRecord};
    // The status is a word here, whereas the records use numbers. It has to say that the request
    // is cancelled: an answer with status 0, or without a status, is treated as a failed cancel.
    DeletionAnswer cancel{200, R"({"id":"del-1","status":"cancelled"})"};
};

// Typed as a keyboard enters text (any script, which QTest::keyClicks cannot).
void deletionTypeText(QWidget *field, const QString &text) {
    // The whole string travels in the text of a single key press, which line edits and text edits
    // insert at the cursor. Key_unknown keeps the press from matching an editing key or a
    // shortcut. sendEvent delivers at once, so the text is in the field when this returns.
    field->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
}

// Brings up a signed-in app against the fake backend, opens the page through its route and tears
// it all down again. A case changes answers with set() before the request they are for, then calls
// open() or openLoaded(); the helpers that look at the stack or the screens need that call to have
// been made. Construction order matters: routes, server, stored base URL, network layer, token.
struct DeletionFixture {
    // The scripted answers below, or the sample server's accounts, signed in as its sample account.
    enum class Backend { scripted, sampleAccount };

    // Declared first, so it is constructed before the other members and destroyed after them; the
    // server and the screens live entirely inside the test environment.
    TestEnv env;
    // Shared with the route handlers, which keep their own pointer, so the answers exist for as
    // long as a handler can still run. The gate below is shared for the same reason.
    std::shared_ptr<DeletionAnswers> answers = std::make_shared<DeletionAnswers>();
    std::shared_ptr<RequestGate> statusGate = std::make_shared<RequestGate>();
    FakeBackend server;
    std::optional<RouteScreens> screens;
    // Keeps the task of the route push without awaiting it: open() goes on to use the page while
    // the push is still pending.
    std::vector<QCoro::Task<QVariant>> pushes;

    explicit DeletionFixture(Backend backend = Backend::scripted) {
        // Registers one route whose answer is named by a pointer to member. The member is looked
        // up at the time of the request, not at registration, so a later set() changes what the
        // next request gets.
        const auto serve = [this](const std::string &method, const std::string &path,
                                  DeletionAnswer DeletionAnswers::*which, bool gated) {
            // The handler runs long after this lambda has returned, and on another thread, so it
            // captures copies and shared pointers and no reference to the fixture.
            server.route(method, path, [a = answers, which, gated, gate = statusGate](const FakeRequest &) {
                if (gated)
                    gate->pass();
                // Taken after the gate, not before it: a request waiting at a closed gate with the
                // mutex in hand would block set() and the other handlers too. The answer is copied
                // into the response while the lock is held.
                std::lock_guard lock(a->mutex);
                const DeletionAnswer &answer = (*a).*which;
                return FakeResponse{answer.status, answer.body, "application/json", {}};
            });
        };
        if (backend == Backend::scripted) {
            // Only the status lookup passes the gate. It is the page's first request, so closing
            // the gate holds the page in its loading state for as long as a case needs to look at
            // it.
            serve("GET", kDeletionStatusPath, &DeletionAnswers::status, true);
            serve("GET", kDeletionPreviewPath, &DeletionAnswers::preview, false);
            serve("POST", kDeletionRequestPath, &DeletionAnswers::request, false);
            serve("POST", kDeletionCancelPath, &DeletionAnswers::cancel, false);
        } else {
            // With the sample accounts the server decides the answers itself, so set() and the
            // status gate have no effect in this mode.
            installSampleAccount(server, [](const std::string &) {});
        }
        // qFatal rather than QVERIFY: a failed QVERIFY would merely return from the constructor,
        // and the case would carry on without a server.
        if (!server.start())
            qFatal("fake backend did not start");
        // The user data is awaited before instance() is used on it. These singletons outlive a
        // fixture, so the CDN resolver and the network layer are reset for each one; the network
        // layer is reset after the base URL is stored, so that its next use finds this server's
        // address.
        awaitTask(UserData::getInstance());
        CdnBaseUrlResolver::resetForTests();
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        AppNet::resetForTests();
        QString token = QStringLiteral("tok-3");
        if (backend == Backend::sampleAccount) {
            // The sign-in goes through the app's own network layer, so it has to follow the base
            // URL and the reset above. It replaces the made-up token with one that the sample
            // server has issued.
            const NetResult signedIn = awaitTask(AppNet::instance().post(
                AccountRepository::loginPath,
                ordered_json{{"name", kSampleAccountName}, {"password", kSampleAccountPassword}}));
            // The key is tested before it is read below, so a refused or odd sign-in stops the run
            // with a clear message instead of failing later inside the page.
            if (signedIn.isFailure() || !signedIn.body().contains("accessToken"))
                qFatal("the sample account did not sign in");
            token = qs(signedIn.body()["accessToken"].get<std::string>());
        }
        // The token is needed twice: in the stored preferences, and in the header of the requests
        // that follow. The id stays u-3 for both backends; just the token differs.
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, token));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("u-3")));
        AppNet::instance().addTokenToHead(token);
    }
    ~DeletionFixture() {
        // A failed check returns from a case at once, possibly with the gate still closed. Opening
        // it first lets a waiting handler finish before the server is destroyed with the other
        // members.
        statusGate->open();
        // The loader is a singleton, so one left showing by a case that stopped halfway would
        // still be visible to the next case.
        if (GlobalLoader::instance().isVisible())
            GlobalLoader::instance().hide();
        // The screens go while the server and the environment are still there. The short wait then
        // runs the event loop, so deferred deletions and late replies are dealt with before the
        // members are destroyed.
        screens.reset();
        QTest::qWait(50);
        CdnBaseUrlResolver::resetForTests();
    }

    // Replaces code and body together under the lock, so a handler sees either the old answer or
    // the new one. The status and preview answers have to be set before open(), because the page
    // asks for them as it loads.
    void set(DeletionAnswer DeletionAnswers::*which, int status, const std::string &body) {
        std::lock_guard lock(answers->mutex);
        (*answers).*which = DeletionAnswer{status, body};
    }
    // Returns as soon as the route has built the page, which may still be loading. The log is
    // cleared before the push, so the counts start with the page's own requests and leave out the
    // sample account's sign-in.
    AccountDeletionPage *open() {
        screens.emplace(QSize(1280, 800));
        server.clearLog();
        pushes.push_back(screens->router->push(QStringLiteral("/mine/account-deletion")));
        auto *page = screens->page<AccountDeletionPage>();
        if (!page)
            qFatal("the route did not build the account deletion page");
        return page;
    }
    // Opened, and done loading.
    AccountDeletionPage *openLoaded() {
        AccountDeletionPage *page = open();
        // The flag belongs to the view model and the spinner to the page, so both are waited for:
        // a case that looked after the first alone could still find the widgets in their loading
        // state.
        if (!QTest::qWaitFor([page] { return !page->viewModel()->isLoading && !page->spinner()->isVisible(); }, 10000))
            qFatal("the page did not load");
        return page;
    }
    PageStack &stack() const { return screens->stack(); }
    QStringList toasts() { return env.toasts().texts; }
    std::size_t count(const std::string &method, const std::string &path) const { return server.count(method, path); }
    // Gives the body of the latest request to the path, whatever its method, and nullopt when
    // there was none. Cases dereference it, so they first wait for a sign that the request has
    // arrived.
    std::optional<ordered_json> body(const std::string &path) const {
        std::optional<ordered_json> last;
        for (const FakeRequest &r : server.requests())
            if (r.path == path)
                last = qy::parseJson(r.body);
        return last;
    }
    // Looks at the top of the page stack alone. It is null when the page or another kind of dialog
    // is on top, so it also serves to test whether the dialog is open.
    template <class Dialog> Dialog *dialog() const { return qobject_cast<Dialog *>(stack().topWidget()); }

    // The form filled in and sent through "最后确认".
    static void fill(AccountDeletionPage *page, const QString &password, const QString &reason, bool terms) {
        // An empty argument leaves its field as it is, and text is added to what the field already
        // holds; a case that fills the form twice has to clear the password itself. The reason may
        // be Chinese and so cannot go through keyClicks, as the password does.
        if (!reason.isEmpty())
            deletionTypeText(page->reasonController(), reason);
        if (!password.isEmpty())
            QTest::keyClicks(page->passwordController(), password);
        // Clicks just when the box differs from the wanted state, so filling the form again does
        // not untick it.
        if (terms != page->termsBox()->isChecked())
            QTest::mouseClick(page->termsBox(), Qt::LeftButton);
    }
    // Needs a form whose button is enabled. It returns after the click on the confirmation,
    // without waiting for the answer, so the caller waits for a request, a toast or a view.
    void sendRequest(AccountDeletionPage *page) {
        QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog<FinalConfirmDialog>());
        QTest::mouseClick(dialog<FinalConfirmDialog>()->confirmButton(), Qt::LeftButton);
    }
    // The placeholder keeps a missing label apart from an empty one, which matters for the row
    // where the service sends an empty description and the label must be there with no text.
    static QString labelText(QWidget *in, const QString &name) {
        auto *label = in ? in->findChild<QLabel *>(name) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }
    static QStringList infoRows(AccountDeletionPage *page) {
        QStringList rows;
        for (QWidget *row : page->statusView()->widget()->findChildren<QWidget *>()) {
            if (!row->objectName().startsWith(QStringLiteral("infoRow:")))
                continue;
            rows << labelText(row, QStringLiteral("infoLabel")) + labelText(row, QStringLiteral("infoValue"));
        }
        return rows;
    }
};

// A record with the given status and extra keys, as the service sends it.
std::string deletionRecord(int status, const ordered_json &extra = ordered_json::object()) {
    // Extra keys are added after the two fixed ones, or replace them when they have the same name.
    // For example, status 0 with remainingDays 45 gives
    // {"id":"del-9","status":0,"remainingDays":45}. With no extras, the record has no dates,
    // reason or canCancel.
    ordered_json r = {{"id", "del-9"}, {"status", status}};
    for (const auto &[key, value] : extra.items())
        r[key] = value;
    return r.dump();
}
} // namespace

// Drives the page with clicks and keys and checks three things against each other: what is
// visible, which toasts came, and what reached the server. The cases are independent, as each
// builds its own fixture; theKeywordTableChoosesTheMessage needs none, since it calls a static
// function. Where something must not happen there is nothing to poll for, so those cases wait a
// short fixed time before they check.
class TestAccountDeletionPage : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each case and each data row. Offscreen no assistive tool is there
    // to switch accessibility on, so it is done by hand.
    void init() { QAccessible::setActive(true); }

    void noRequestShowsThePreviewAndTheForm() {
        DeletionFixture f;
        // Closed before the page opens: otherwise the answer could arrive before the spinner was
        // looked at.
        f.statusGate->close();
        AccountDeletionPage *page = f.open();
        QCOMPARE(page->titleBar()->title(), QStringLiteral("账户删除"));
        QTRY_VERIFY(page->spinner()->isVisible());
        QVERIFY(!page->formView()->isVisible());
        f.statusGate->open();
        QTRY_VERIFY(page->formView()->isVisible());
        QVERIFY(!page->spinner()->isVisible());
        QVERIFY(!page->statusView()->isVisible());
        // Exactly one lookup and one preview: with no request on record, the page goes on to ask
        // for the preview, and asks for neither of them twice.
        QCOMPARE(f.count("GET", kDeletionStatusPath), std::size_t(1));
        QCOMPARE(f.count("GET", kDeletionPreviewPath), std::size_t(1));
        QVERIFY(page->warningBox()->isVisible());
        QCOMPARE(page->warningLines(), (QStringList{"• 账号将在 90 天后删除", "• 删除后数据无法恢复"}));
        QCOMPARE(page->passwordController()->echoMode(), QLineEdit::Password);
        QCOMPARE(page->passwordController()->placeholderText(), QStringLiteral("请输入您的登录密码以确认删除"));
        QCOMPARE(page->reasonController()->placeholderText(),
                 QStringLiteral("请告诉我们您删除账户的原因，帮助我们改进服务"));
        QCOMPARE(page->deleteButton()->text(), QStringLiteral("确认删除账户"));
        // Box and text are one node.
        QAccessibleInterface *terms = QAccessible::queryAccessibleInterface(page->termsBox());
        QCOMPARE(terms->text(QAccessible::Name), QStringLiteral("我已了解账户删除后将无法恢复，并同意删除条款"));
        QCOMPARE(terms->childCount(), 0);
    }

    void aFailedLookupStillShowsTheForm_data() {
        QTest::addColumn<int>("statusCode");
        QTest::addColumn<int>("previewCode");
        QTest::addColumn<bool>("warnings");
        // The preview is asked for even when the status lookup failed, so its warnings still
        // appear. The last two rows use code 200 with an empty status body, which stands for no
        // request.
        QTest::newRow("status fails, preview answers") << 500 << 200 << true;
        QTest::newRow("status fails, preview fails") << 500 << 500 << false;
        QTest::newRow("no request, preview fails") << 200 << 500 << false;
        QTest::newRow("no request, preview without warnings") << 200 << 200 << false;
    }
    void aFailedLookupStillShowsTheForm() {
        QFETCH(int, statusCode);
        QFETCH(int, previewCode);
        QFETCH(bool, warnings);
        DeletionFixture f;
        f.set(&DeletionAnswers::status, statusCode, statusCode == 200 ? "" : "{}");
        f.set(&DeletionAnswers::preview, previewCode,
              previewCode != 200 ? "{}" : (warnings ? kDeletionTwoWarnings : R"({"deletionWarnings":[]})"));
        AccountDeletionPage *page = f.openLoaded();
        QVERIFY(page->formView()->isVisible());
        QCOMPARE(page->warningBox()->isVisible(), warnings);
        // The lines are checked besides the box, so warnings kept in a hidden box would be
        // noticed.
        QCOMPARE(page->warningLines().size(), warnings ? 2 : 0);
    }

    void theButtonNeedsTheBoxAndAPassword() {
        DeletionFixture f;
        AccountDeletionPage *page = f.openLoaded();
        QAbstractButton *button = page->deleteButton();
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(page->termsBox(), Qt::LeftButton);
        QVERIFY(page->viewModel()->acceptTerms);
        QVERIFY(!button->isEnabled());
        // Two characters, so that the first Backspace leaves "p" and the button stays enabled, and
        // the second empties the field and disables it. It is the empty password that counts, not
        // the act of deleting.
        QTest::keyClicks(page->passwordController(), QStringLiteral("pw"));
        QVERIFY(button->isEnabled());
        QTest::keyClick(page->passwordController(), Qt::Key_Backspace);
        QVERIFY(button->isEnabled());
        QTest::keyClick(page->passwordController(), Qt::Key_Backspace);
        QVERIFY(!button->isEnabled());
        QTest::keyClicks(page->passwordController(), QStringLiteral("x"));
        QVERIFY(button->isEnabled());
        QTest::mouseClick(page->termsBox(), Qt::LeftButton);
        QVERIFY(!page->viewModel()->acceptTerms);
        QVERIFY(!button->isEnabled());
        // A disabled button sends nothing.
        QTest::mouseClick(button, Qt::LeftButton);
        // Gives a dialog that was wrongly opened time to appear before its absence is checked.
        QTest::qWait(50);
        QVERIFY(!f.dialog<FinalConfirmDialog>());
    }

    void theFinalConfirmationSendsTheFormAsTyped_data() {
        QTest::addColumn<QString>("reason");
        // The row without a reason still expects the deletionReason key in the request, with an
        // empty string as its value.
        QTest::newRow("with a reason") << "太忙了";
        QTest::newRow("without") << "";
    }
    void theFinalConfirmationSendsTheFormAsTyped() {
        QFETCH(QString, reason);
        DeletionFixture f;
        AccountDeletionPage *page = f.openLoaded();
        DeletionFixture::fill(page, QStringLiteral("secret-1"), reason, true);
        QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(f.dialog<FinalConfirmDialog>());
        FinalConfirmDialog *dialog = f.dialog<FinalConfirmDialog>();
        QCOMPARE(dialog->accessibleName(), QStringLiteral("最后确认"));
        // "取消" sends nothing.
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_COMPARE(f.stack().topWidget(), page);
        QCOMPARE(f.count("POST", kDeletionRequestPath), std::size_t(0));
        // Sent again without filling the form: backing out of the dialog must have kept the
        // password, the reason and the tick, or the body below would not match.
        f.sendRequest(page);
        QTRY_COMPARE(f.count("POST", kDeletionRequestPath), std::size_t(1));
        // Both sides are ordered JSON turned into text, so the order of the keys is compared as
        // well as their values.
        QCOMPARE(f.body(kDeletionRequestPath)->dump(), ordered_json({{"passwordConfirmation", "secret-1"},
                                                                     {"deletionReason", reason.toStdString()},
                                                                     {"confirmDeletion", true},
                                                                     {"acceptTerms", true}})
                                                           .dump());
    }

    void theRequestsAnswerDecidesWhatShows_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("statusShown");
        QTest::newRow("accepted") << 200 << qs(kDeletionPendingRecord) << "删除请求已提交，账户将在90天后删除" << true;
        // Code 200 is not enough for success: an answer with a missing or empty id is reported as
        // a failed submission, and the form stays.
        QTest::newRow("no id") << 200 << R"({"status":0})"
                               << "提交删除请求失败，请稍后重试" << false;
        QTest::newRow("empty id") << 200 << R"({"id":"","status":0})"
                                  << "提交删除请求失败，请稍后重试" << false;
        // The table reads the refusal's status and the service's reason.
        QTest::newRow("wrong password") << 400 << R"({"error":{"code":null,"message":"密码验证失败","details":null}})"
                                        << "密码输入错误，请重新输入您的登录密码" << false;
        QTest::newRow("terms not accepted") << 400 << R"({"error":{"message":"confirmDeletion must be true"}})"
                                            << "请确认删除操作并同意相关条款" << false;
        QTest::newRow("refused for another reason") << 400 << R"({"error":{"message":"已有待处理的删除请求"}})"
                                                    << "操作失败，请稍后重试" << false;
        QTest::newRow("forbidden") << 403 << "{}"
                                   << "身份验证失败，请重新登录后再试" << false;
        // The reason in the body matches none of the keywords, and the 403 alone decides the
        // message, just as it does in the row without a reason.
        QTest::newRow("forbidden with a reason") << 403 << R"({"error":{"message":"账户已冻结"}})"
                                                 << "身份验证失败，请重新登录后再试" << false;
    }
    void theRequestsAnswerDecidesWhatShows() {
        QFETCH(int, code);
        QFETCH(QString, answer);
        QFETCH(QString, toast);
        QFETCH(bool, statusShown);
        DeletionFixture f;
        f.set(&DeletionAnswers::request, code, answer.toStdString());
        AccountDeletionPage *page = f.openLoaded();
        DeletionFixture::fill(page, QStringLiteral("secret-1"), QStringLiteral("原因"), true);
        f.sendRequest(page);
        // Tests that the toast is among those shown, not that it is the single one, because the
        // request layer may show the service's own reason first.
        QTRY_VERIFY(f.toasts().contains(toast));
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
        QCOMPARE(page->statusView()->isVisible(), statusShown);
        QCOMPARE(page->formView()->isVisible(), !statusShown);
        // A refusal by HTTP code has to leave a line in the log as well as a toast. The 200
        // answers without a usable id are not held to that here.
        if (code != 200)
            QVERIFY(!f.env.logLinesStartingWith(QStringLiteral("删除账户失败: ")).isEmpty());
        if (!statusShown) {
            // The form keeps what was typed.
            QCOMPARE(page->passwordController()->text(), QStringLiteral("secret-1"));
            QCOMPARE(page->reasonController()->toPlainText(), QStringLiteral("原因"));
            QVERIFY(page->termsBox()->isChecked());
        }
    }

    // Each row gives one error text and the message expected for a deletion request and for a
    // cancellation. The two agree on password, network and sign-in errors. Errors about the user
    // entity or the terms have a message of their own for a request alone; a cancellation falls
    // back to its general message.
    void theKeywordTableChoosesTheMessage_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("cancel");
        const QString password = QStringLiteral("密码输入错误，请重新输入您的登录密码");
        const QString network = QStringLiteral("网络连接失败，请检查网络后重试");
        const QString auth = QStringLiteral("身份验证失败，请重新登录后再试");
        QTest::newRow("密码验证失败") << "密码验证失败" << password << password;
        QTest::newRow("PASSWORD in capitals") << "Wrong PASSWORD" << password << password;
        // Despite its wording this belongs to the password message, not to the sign-in one that
        // "Unauthorized" and 403 get.
        QTest::newRow("Authentication") << "Authentication required" << password << password;
        QTest::newRow("实体…不存在") << "实体 PodcastX 不存在"
                                     << "用户信息异常，请联系客服处理"
                                     << "取消删除失败，请稍后重试";
        // The counterpart of the row above: "不存在" counts as a user problem when "实体" comes with
        // it, and is otherwise an unknown error.
        QTest::newRow("不存在 alone") << "记录不存在"
                                      << "操作失败，请稍后重试"
                                      << "取消删除失败，请稍后重试";
        QTest::newRow("podcastuser") << "PodcastUser missing"
                                     << "用户信息异常，请联系客服处理"
                                     << "取消删除失败，请稍后重试";
        QTest::newRow("Entity not found") << "Entity Not Found"
                                          << "用户信息异常，请联系客服处理"
                                          << "取消删除失败，请稍后重试";
        QTest::newRow("terms") << "must set AcceptTerms"
                               << "请确认删除操作并同意相关条款"
                               << "取消删除失败，请稍后重试";
        QTest::newRow("network") << "Network unreachable" << network << network;
        QTest::newRow("timeout") << "connection timeout" << network << network;
        QTest::newRow("403") << "HTTP 403" << auth << auth;
        QTest::newRow("Unauthorized") << "Unauthorized" << auth << auth;
        // The text matches two groups, so this row fixes their order: password is tested before
        // network.
        QTest::newRow("password before network") << "password network" << password << password;
        QTest::newRow("nothing") << "boom"
                                 << "操作失败，请稍后重试"
                                 << "取消删除失败，请稍后重试";
    }
    void theKeywordTableChoosesTheMessage() {
        QFETCH(QString, error);
        QFETCH(QString, request);
        QFETCH(QString, cancel);
        QCOMPARE(AccountDeletionViewModel::failureMessage(AccountRepository::DeletionCall::request, error), request);
        QCOMPARE(AccountDeletionViewModel::failureMessage(AccountRepository::DeletionCall::cancel, error), cancel);
    }

    void eachStatusShowsItsTitleAndDescription_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("bar");
        QTest::newRow("pending") << qs(deletionRecord(0)) << "删除请求已提交"
                                 << "您的账户将在指定日期后删除，在此之前您可以取消请求。" << true;
        // A missing status is read as 0, so the record is shown as pending, with the bar.
        QTest::newRow("absent status counts as pending")
            << R"({"id":"del-9"})"
            << "删除请求已提交"
            << "您的账户将在指定日期后删除，在此之前您可以取消请求。" << true;
        QTest::newRow("processing") << qs(deletionRecord(1)) << "正在处理删除"
                                    << "系统正在处理您的删除请求，请稍候。" << false;
        QTest::newRow("completed") << qs(deletionRecord(2)) << "账户已删除"
                                   << "您的账户及所有相关数据已被永久删除。" << false;
        QTest::newRow("cancelled") << qs(deletionRecord(3)) << "删除请求已取消"
                                   << "删除请求已成功取消，您的账户保持正常状态。" << false;
        QTest::newRow("failed") << qs(deletionRecord(4)) << "删除失败"
                                << "删除过程中发生错误，请联系客服。" << false;
        QTest::newRow("the service's description")
            << qs(deletionRecord(1, {{"statusDescription", "排队中"}})) << "正在处理删除"
            << "排队中" << false;
        // A description that is present but empty still replaces the built-in text, so the label
        // is empty. The built-in text is used when the key is absent.
        QTest::newRow("an empty description") << qs(deletionRecord(0, {{"statusDescription", ""}})) << "删除请求已提交"
                                              << "" << true;
    }
    void eachStatusShowsItsTitleAndDescription() {
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(bool, bar);
        DeletionFixture f;
        f.set(&DeletionAnswers::status, 200, answer.toStdString());
        AccountDeletionPage *page = f.openLoaded();
        QVERIFY(page->statusView()->isVisible());
        QVERIFY(!page->formView()->isVisible());
        // The preview belongs to the form, so a page that finds a record must not ask for it.
        QCOMPARE(f.count("GET", kDeletionPreviewPath), std::size_t(0));
        QWidget *view = page->statusView()->widget();
        QCOMPARE(DeletionFixture::labelText(view, QStringLiteral("statusTitle")), title);
        QCOMPARE(DeletionFixture::labelText(view, QStringLiteral("statusDescription")), description);
        // The bar and the line with the days are built for a pending record alone; for the other
        // statuses they do not exist in the view, rather than being hidden.
        QCOMPARE(view->findChild<QProgressBar *>(QStringLiteral("remainingBar")) != nullptr, bar);
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("remainingDays")) != nullptr, bar);
        // Without canCancel no card, whatever the status.
        QVERIFY(!view->findChild<QAbstractButton *>(QStringLiteral("cancelDeletionButton")));
        // Missing dates still get their rows, with "未知" as the value, while a missing reason gets
        // no row at all; hence two rows and not three.
        QCOMPARE(DeletionFixture::infoRows(page), (QStringList{"请求时间：未知", "预定删除时间：未知"}));
    }

    void thePendingBarCountsTheDaysLeft_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("line");
        // The bar shows the elapsed part of 90 days in thousandths: with 45 days left, (90 - 45) /
        // 90 * 1000 = 500. An absent value counts as 90. The result is kept within 0 and 1000, so
        // 120 days give 0 and -5 give 1000, while the line of text shows the number unclamped.
        QTest::newRow("absent") << qs(deletionRecord(0)) << 0 << "剩余 90 天";
        QTest::newRow("0") << qs(deletionRecord(0, {{"remainingDays", 0}})) << 1000 << "剩余 0 天";
        QTest::newRow("45") << qs(deletionRecord(0, {{"remainingDays", 45}})) << 500 << "剩余 45 天";
        QTest::newRow("120") << qs(deletionRecord(0, {{"remainingDays", 120}})) << 0 << "剩余 120 天";
        QTest::newRow("-5") << qs(deletionRecord(0, {{"remainingDays", -5}})) << 1000 << "剩余 -5 天";
    }
    void thePendingBarCountsTheDaysLeft() {
        QFETCH(QString, answer);
        QFETCH(int, value);
        QFETCH(QString, line);
        DeletionFixture f;
        f.set(&DeletionAnswers::status, 200, answer.toStdString());
        AccountDeletionPage *page = f.openLoaded();
        QWidget *view = page->statusView()->widget();
        auto *bar = view->findChild<QProgressBar *>(QStringLiteral("remainingBar"));
        QVERIFY(bar);
        QCOMPARE(bar->value(), value);
        QCOMPARE(DeletionFixture::labelText(view, QStringLiteral("remainingDays")), line);
    }

    void theInfoRowsShowTheDatesAsWritten() {
        DeletionFixture f;
        f.set(&DeletionAnswers::status, 200, kDeletionPendingRecord);
        AccountDeletionPage *page = f.openLoaded();
        // This record has a reason, so a third row follows the two dates.
        QCOMPARE(DeletionFixture::infoRows(page),
                 (QStringList{"请求时间：2025-03-07", "预定删除时间：2025-06-05", "删除原因：不再使用"}));
        auto *label = page->statusView()->widget()->findChild<QLabel *>(QStringLiteral("infoLabel"));
        QCOMPARE(label->width(), AccountDeletionParts::kInfoLabelWidth);
        QCOMPARE(AccountDeletionParts::formatDate(std::nullopt), QStringLiteral("未知"));
    }

    void theCancelCardNeedsAPendingRequestThatMayBeCancelled_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("card");
        // Both conditions have to hold: the pending status and an explicit canCancel of true. A
        // missing canCancel counts as false, and a record in processing gets no button even when
        // the service says true.
        QTest::newRow("pending, canCancel") << qs(deletionRecord(0, {{"canCancel", true}})) << true;
        QTest::newRow("pending, canCancel false") << qs(deletionRecord(0, {{"canCancel", false}})) << false;
        QTest::newRow("pending, no canCancel") << qs(deletionRecord(0)) << false;
        QTest::newRow("processing, canCancel") << qs(deletionRecord(1, {{"canCancel", true}})) << false;
    }
    void theCancelCardNeedsAPendingRequestThatMayBeCancelled() {
        QFETCH(QString, answer);
        QFETCH(bool, card);
        DeletionFixture f;
        f.set(&DeletionAnswers::status, 200, answer.toStdString());
        AccountDeletionPage *page = f.openLoaded();
        QCOMPARE(page->statusView()->widget()->findChild<QAbstractButton *>(QStringLiteral("cancelDeletionButton")) !=
                     nullptr,
                 card);
    }

    void cancelWithoutAPasswordKeepsTheDialog() {
        DeletionFixture f;
        f.set(&DeletionAnswers::status, 200, kDeletionPendingRecord);
        AccountDeletionPage *page = f.openLoaded();
        QTest::mouseClick(
            page->statusView()->widget()->findChild<QAbstractButton *>(QStringLiteral("cancelDeletionButton")),
            Qt::LeftButton);
        QTRY_VERIFY(f.dialog<CancelDeletionDialog>());
        CancelDeletionDialog *dialog = f.dialog<CancelDeletionDialog>();
        QCOMPARE(dialog->accessibleName(), QStringLiteral("取消删除请求"));
        QCOMPARE(dialog->passwordField()->echoMode(), QLineEdit::Password);
        // A reason is typed and the password left empty, so the refusal below can come from the
        // missing password alone.
        deletionTypeText(dialog->reasonField(), QStringLiteral("算了"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(f.toasts(), QStringList{"请输入密码"});
        // Compares pointers: the same dialog must still be open, with what was typed in it, rather
        // than a new one in its place.
        QCOMPARE(f.dialog<CancelDeletionDialog>(), dialog);
        QCOMPARE(f.count("POST", kDeletionCancelPath), std::size_t(0));
        QTest::mouseClick(dialog->backButton(), Qt::LeftButton);
        QTRY_COMPARE(f.stack().topWidget(), page);
        QCOMPARE(f.count("POST", kDeletionCancelPath), std::size_t(0));
        QVERIFY(page->statusView()->isVisible());
    }

    void aCancelledRequestBringsTheFormBackAsTyped() {
        DeletionFixture f;
        AccountDeletionPage *page = f.openLoaded();
        DeletionFixture::fill(page, QStringLiteral("secret-1"), QStringLiteral("不再使用"), true);
        f.sendRequest(page);
        QTRY_VERIFY(page->statusView()->isVisible());
        // The whole list is compared, so an extra toast on the successful path would fail the
        // case.
        QCOMPARE(f.toasts(), QStringList{"删除请求已提交，账户将在90天后删除"});
        QTest::mouseClick(
            page->statusView()->widget()->findChild<QAbstractButton *>(QStringLiteral("cancelDeletionButton")),
            Qt::LeftButton);
        QTRY_VERIFY(f.dialog<CancelDeletionDialog>());
        deletionTypeText(f.dialog<CancelDeletionDialog>()->reasonField(), QStringLiteral("改主意了"));
        // Differs from the password typed into the form, so the body checked below shows that the
        // dialog's own field was sent.
        QTest::keyClicks(f.dialog<CancelDeletionDialog>()->passwordField(), QStringLiteral("secret-2"));
        QTest::mouseClick(f.dialog<CancelDeletionDialog>()->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(page->formView()->isVisible());
        QCOMPARE(f.toasts().last(), QStringLiteral("删除请求已成功取消"));
        QCOMPARE(f.body(kDeletionCancelPath)->dump(),
                 ordered_json({{"passwordConfirmation", "secret-2"}, {"cancellationReason", "改主意了"}}).dump());
        // One preview from opening the page and a second from the return to the form after the
        // cancellation.
        QCOMPARE(f.count("GET", kDeletionPreviewPath), std::size_t(2));
        QVERIFY(!page->viewModel()->deletionStatus);
        QCOMPARE(page->passwordController()->text(), QStringLiteral("secret-1"));
        QCOMPARE(page->reasonController()->toPlainText(), QStringLiteral("不再使用"));
        QVERIFY(page->termsBox()->isChecked());
        // The button follows from the restored password and tick, so the form can be sent again
        // without typing anything.
        QVERIFY(page->deleteButton()->isEnabled());
    }

    void aCancelThatFailsKeepsTheStatus_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("toast");
        // The service answered 200 but the record is not cancelled, so the page says that the
        // cancellation failed. This text, with "请求" in it, differs from the keyword table's
        // general one, which the refused rows below expect.
        QTest::newRow("still pending") << 200 << R"({"id":"del-1","status":0})"
                                       << "取消删除请求失败，请稍后重试";
        QTest::newRow("no status") << 200 << R"({"id":"del-1"})"
                                   << "取消删除请求失败，请稍后重试";
        QTest::newRow("wrong password") << 400 << R"({"error":{"message":"密码验证失败"}})"
                                        << "密码输入错误，请重新输入您的登录密码";
        QTest::newRow("refused for another reason") << 400 << R"({"error":{"message":"没有待处理的删除请求"}})"
                                                    << "取消删除失败，请稍后重试";
        QTest::newRow("forbidden") << 403 << "{}"
                                   << "身份验证失败，请重新登录后再试";
    }
    void aCancelThatFailsKeepsTheStatus() {
        QFETCH(int, code);
        QFETCH(QString, answer);
        QFETCH(QString, toast);
        DeletionFixture f;
        f.set(&DeletionAnswers::status, 200, kDeletionPendingRecord);
        f.set(&DeletionAnswers::cancel, code, answer.toStdString());
        AccountDeletionPage *page = f.openLoaded();
        QTest::mouseClick(
            page->statusView()->widget()->findChild<QAbstractButton *>(QStringLiteral("cancelDeletionButton")),
            Qt::LeftButton);
        QTRY_VERIFY(f.dialog<CancelDeletionDialog>());
        QTest::keyClicks(f.dialog<CancelDeletionDialog>()->passwordField(), QStringLiteral("pw"));
        QTest::mouseClick(f.dialog<CancelDeletionDialog>()->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(f.toasts().contains(toast));
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
        QVERIFY(page->statusView()->isVisible());
        // The view model has to keep its record too, or the view and the state behind it would
        // disagree after a failed cancellation.
        QVERIFY(page->viewModel()->deletionStatus);
        if (code != 200)
            QVERIFY(!f.env.logLinesStartingWith(QStringLiteral("取消删除失败: ")).isEmpty());
    }

    // The sample server refuses a wrong password for a request and for a cancellation; the page names the password
    // both times, after the request layer's own toast of the service's reason.
    void theSampleServerRefusesAWrongPassword() {
        const QString wrongPassword = QStringLiteral("密码输入错误，请重新输入您的登录密码");
        DeletionFixture f(DeletionFixture::Backend::sampleAccount);
        AccountDeletionPage *page = f.openLoaded();
        QVERIFY(page->formView()->isVisible());
        DeletionFixture::fill(page, QStringLiteral("not-the-password"), QString(), true);
        f.sendRequest(page);
        // The exact list fixes both the order and the number of toasts: the service's reason
        // first, then the page's own message.
        QTRY_COMPARE(f.toasts(), (QStringList{"密码验证失败", wrongPassword}));
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
        QVERIFY(page->formView()->isVisible());
        QVERIFY(!page->viewModel()->deletionStatus);

        // Cleared first because fill() types after the text that is already there. The box is
        // still ticked, so fill() leaves it alone.
        page->passwordController()->clear();
        DeletionFixture::fill(page, QString::fromLatin1(kSampleAccountPassword), QString(), true);
        f.sendRequest(page);
        QTRY_VERIFY(page->statusView()->isVisible());
        QCOMPARE(f.toasts().last(), QStringLiteral("删除请求已提交，账户将在90天后删除"));

        QTest::mouseClick(
            page->statusView()->widget()->findChild<QAbstractButton *>(QStringLiteral("cancelDeletionButton")),
            Qt::LeftButton);
        QTRY_VERIFY(f.dialog<CancelDeletionDialog>());
        QTest::keyClicks(f.dialog<CancelDeletionDialog>()->passwordField(), QStringLiteral("not-the-password"));
        QTest::mouseClick(f.dialog<CancelDeletionDialog>()->confirmButton(), Qt::LeftButton);
        // Skips the three toasts shown so far, two from the refused request and one from the
        // accepted one, and leaves the pair that the cancellation produced.
        QTRY_COMPARE(f.toasts().mid(3), (QStringList{"密码验证失败", wrongPassword}));
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
        QVERIFY(page->statusView()->isVisible());
        QVERIFY(page->viewModel()->deletionStatus);
    }

    void aCompletedDeletionLeavesTheListenerSignedInOnThePage() {
        DeletionFixture f;
        f.set(&DeletionAnswers::status, 200, deletionRecord(2));
        AccountDeletionPage *page = f.openLoaded();
        // Leaves time for a sign-out or a change of route, so that the checks below would notice
        // one.
        QTest::qWait(100);
        QCOMPARE(f.screens->location(), QStringLiteral("/mine/account-deletion"));
        QCOMPARE(f.stack().topWidget(), page);
        // The record says that the account is deleted, yet the stored token and id must be exactly
        // those the fixture wrote.
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QStringLiteral("tok-3"));
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::id), QStringLiteral("u-3"));
        QVERIFY(!page->statusView()->widget()->findChild<QAbstractButton *>(QStringLiteral("cancelDeletionButton")));
    }
};

// The test class is declared in a source file, so the generated moc code has to be included after
// it, which the next line does.
QY_TEST_MAIN(TestAccountDeletionPage)
#include "tst_account_deletion_page.moc"
