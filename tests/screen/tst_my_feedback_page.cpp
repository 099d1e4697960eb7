/*
 * Drives the feedback form from outside: clicks and key events go into the whole root view, and
 * the outcome is read from the requests a fake server received, the toasts, the clipboard and the
 * page stack. A fixture sets this up for a test row, opens the form and keeps the push's task,
 * whose result tells how the form closed: true after a sent feedback, an invalid value after
 * leaving it. The usual order is fixture, open(), input, commit or back, then awaiting that task
 * once. A gate in the upload and comment handlers can hold answers back while a test acts.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "home_shell_settled.h"
#include "recording_clipboard.h"
#include "request_gate.h"
#include "scripted_image_picker.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/carme_gallery_dialog.h"
#include "dialog/exit_confirm_dialog.h"
#include "dialog/global_loader.h"
#include "interfaces/package_info.h"
#include "net/app_net.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "screen/mine/my_feedback_page.h"
#include "tavro_app.h"
#include "utils/login_check_utils.h"
#include "vm/mine/my_feedback_view_model.h"
#include "widget/feedback_image_widget.h"
#include "widget/feedback_type_chips.h"
#include "widget/update_dialog.h"

#include "json/json.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <mutex>
#include <optional>

using qy::ordered_json;

namespace {
// The form uses two endpoints: pictures go to the first, and the ids it answers with travel in the
// body sent to the second. Tests count requests by these exact paths.
const std::string kAppFeedbackUploadPath = "/api/podcast-management/resource/create-app-resource";
const std::string kAppCommentPath = "/api/podcast-management/comments/create-app-comment";

// The root view over a fake backend that answers uploads and app comments, with a scripted image picker and a
// recording clipboard.
struct AppFeedbackFixture {
    // Declared first and so destroyed last: the registry inside it owns the two plugins, and the
    // view and the server are gone before it goes.
    TestEnv env;
    // Stands before the server because the route handlers wait on it; members are destroyed in
    // reverse order, so the server goes first and the gate after it.
    RequestGate gate;
    FakeBackend server;
    // Both plugin pointers are borrowed. They are taken before the unique_ptr moves into the
    // registry and stay usable as long as env keeps the plugins.
    ScriptedImagePicker *picker = nullptr;
    RecordingClipboard *clipboard = nullptr;
    std::unique_ptr<TavroApp> view;
    // Result of the push made by open(). Tests await it with std::move, so it can be awaited once
    // per open(), and it stays empty until open() has run.
    std::optional<QCoro::Task<QVariant>> closed;
    // An answer with a non-empty id is what the form takes for success; tests that want a failure
    // replace it through setCommentAnswer().
    std::string commentAnswer = R"({"id":"app-1"})";
    // Guards commentAnswer, which the test writes and the comment handler reads while serving a
    // request.
    std::mutex answerMutex;

    // The order matters: plugins and routes are in place before the server starts, the address and
    // token are stored before the net layer is reset, and the view is built last so that it starts
    // with all of this. Failures end in qFatal, because QVERIFY would merely return from the
    // constructor and leave the test running on a half-built fixture.
    explicit AppFeedbackFixture(bool signedIn = true, QSize size = QSize(1280, 800)) {
        auto picking = std::make_unique<ScriptedImagePicker>();
        picker = picking.get();
        env.registry().registerPlugin(QStringLiteral("ScriptedImagePicker"), std::move(picking));
        auto copying = std::make_unique<RecordingClipboard>();
        clipboard = copying.get();
        env.registry().registerPlugin(QStringLiteral("RecordingClipboard"), std::move(copying));
        serveHomeShellStart(server);
        // The id is derived from the uploaded file name, so a test can work out the expected ids
        // from the request log: "one.png" is answered with "res-one.png". An upload without parts
        // gets the name "?" instead of reading from an empty vector.
        server.route("POST", kAppFeedbackUploadPath, [this](const FakeRequest &request) {
            gate.pass();
            const std::string name = request.parts.empty() ? std::string("?") : request.parts.front().filename;
            FakeResponse response;
            response.body = ordered_json{{"id", "res-" + name}, {"fullUrl", "http://cdn/" + name}}.dump();
            return response;
        });
        server.route("POST", kAppCommentPath, [this](const FakeRequest &) {
            // The gate comes before the lock. A request held at the gate therefore does not hold
            // answerMutex, and setCommentAnswer() can still run in the meantime.
            gate.pass();
            FakeResponse response;
            std::lock_guard lock(answerMutex);
            response.body = commentAnswer;
            return response;
        });
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        // Without a token the same setup yields a guest, which is how the sign-in tests start.
        if (signedIn)
            awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-1")));
        AppNet::resetForTests();
        view = std::make_unique<TavroApp>();
        view->resize(size);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
        // The home shell sends requests of its own at start. Waiting for it to settle keeps them
        // from arriving after open() has cleared the log, where they would mix with those of the
        // form.
        if (!homeShellSettled(stack()))
            qFatal("the home shell did not settle");
    }
    // Cleans up in the order of dependence. The loader is a singleton that outlives the fixture,
    // so one left showing by a failed test is hidden first; then the pages are popped while the
    // view still exists, the event loop runs briefly for deferred deletions, and the view goes
    // before the server and the plugins.
    ~AppFeedbackFixture() {
        if (GlobalLoader::instance().isVisible())
            GlobalLoader::instance().hide();
        while (stack().canPop())
            stack().pop();
        QTest::qWait(20);
        view.reset();
    }

    PageStack &stack() const { return *view->navigator(); }
    // Pushing does not wait for the page to close, so the task is stored and the form is already
    // the current page on return. The log is cleared after the push: requests sent up to here are
    // dropped, and later counts cover what the test itself sets off.
    MyFeedbackPage *open() {
        closed.emplace(AppRouter::router()->push(QStringLiteral("/mine/feedback")));
        auto *page = qobject_cast<MyFeedbackPage *>(stack().currentPage());
        if (!page)
            qFatal("the feedback form did not open");
        server.clearLog();
        return page;
    }
    // Null when another page is current. A dialog over the form does not change this, which is why
    // pageOnTop() also compares the top widget.
    MyFeedbackPage *page() const { return qobject_cast<MyFeedbackPage *>(stack().currentPage()); }
    bool pageOnTop() const { return page() && stack().topWidget() == page(); }
    void setCommentAnswer(const std::string &body) {
        std::lock_guard lock(answerMutex);
        commentAnswer = body;
    }

    // Writes a small real image into the test's home folder, so the picker hands the form a file
    // that exists and can be decoded. The name's suffix decides the format QImage saves in.
    QString picture(const QString &name) const {
        const QString path = env.home() + QLatin1Char('/') + name;
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(QColor(0x50, 0x70, 0xA0));
        if (!image.save(path))
            qFatal("cannot write a picture");
        return path;
    }
    // Through the add tile and the picture source sheet, as a person adds one.
    void addPicture(MyFeedbackPage *page, const QString &file) {
        // The scripted picker returns this path when the sheet's button asks it for a picture, so
        // it has to be set before the clicks.
        picker->answer = file;
        // The finished pick is recognised by the path list differing from this copy rather than by
        // a given path, so the helper does not depend on the name under which the form stores the
        // picture.
        const QStringList before = page->viewModel()->picPathList();
        QTest::mouseClick(page->pictureGrid()->addTile(), Qt::LeftButton);
        // A failing QTRY_VERIFY here returns from this helper and not from the test; the test
        // function goes on, already marked as failed.
        QTRY_VERIFY(qobject_cast<CarmeGalleryDialog *>(stack().topWidget()));
        QTest::mouseClick(qobject_cast<CarmeGalleryDialog *>(stack().topWidget())->pickButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->viewModel()->picPathList() != before, 10000);
        QTRY_VERIFY(pageOnTop());
    }
    // Typed into the description as a keyboard (or an input method) enters text; a line break is a Return.
    void type(MyFeedbackPage *page, const QString &text) {
        QWidget *field = page->questionInput();
        field->setFocus();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(field, Qt::Key_Return);
            if (lines[i].isEmpty())
                continue;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, lines[i]);
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, lines[i]);
            QApplication::sendEvent(field, &release);
        }
    }
    // Returns copies in the order of the server's log, so the result stays valid while further
    // requests arrive. The path must match in full.
    std::vector<FakeRequest> requestsTo(const std::string &path) const {
        std::vector<FakeRequest> found;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }
    // Gives a null value when no comment was sent, instead of reading the back of an empty vector.
    ordered_json lastCommentBody() const {
        const std::vector<FakeRequest> comments = requestsTo(kAppCommentPath);
        return comments.empty() ? ordered_json() : qy::parseJson(comments.back().body);
    }
    QStringList toasts() { return env.toasts().texts; }
};

// Lists the keys in the order they were sent. That order survives parsing because the JSON type
// keeps insertion order, so tests can compare it.
QStringList bodyKeys(const ordered_json &body) {
    QStringList keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}
} // namespace

// A fresh fixture is built inside each test function, so the data rows share no server, view or
// page stack. What lives in singletons is reset in init() or by the fixture.
class TestMyFeedbackPage : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row. The router is reset because a row builds its own root view and
    // must not navigate through the one left by the row before; accessibility is switched on since
    // chips and dialogs are checked by their accessible names.
    void init() {
        QAccessible::setActive(true);
        AppRouter::resetForTests();
    }

    // Columns: the chip indexes to press in order, the chip that ends up selected, and the type in
    // the body. The type is the chip's index plus one: pressing 5 and then 3 leaves chip 3
    // selected and sends 4. Pressing the selected chip again must not clear it, so exactly one
    // stays chosen.
    void theChipsDecideTheCommentType_data() {
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("commentType");
        QTest::newRow("untouched: 建议") << QList<int>{} << 2 << 3;
        QTest::newRow("Bug") << QList<int>{0} << 0 << 1;
        QTest::newRow("其他") << QList<int>{5} << 5 << 6;
        QTest::newRow("the selected chip again") << QList<int>{2} << 2 << 3;
        QTest::newRow("Bug twice") << QList<int>{0, 0} << 0 << 1;
        QTest::newRow("there and back") << QList<int>{5, 3} << 3 << 4;
    }
    void theChipsDecideTheCommentType() {
        QFETCH(QList<int>, presses);
        QFETCH(int, selected);
        QFETCH(int, commentType);
        AppFeedbackFixture f;
        MyFeedbackPage *page = f.open();
        // Indexes in the data rows refer to this order, so the names are checked before any chip
        // is pressed. A reordered chip row then fails here and not with a puzzling comment type.
        const QList<QAbstractButton *> chips = page->typeChips()->chips();
        QStringList names;
        for (QAbstractButton *chip : chips)
            names << chip->accessibleName();
        QCOMPARE(names, (QStringList{"Bug", "吐槽", "建议", "功能异常", "课程内容", "其他"}));
        for (int index : presses)
            QTest::mouseClick(chips[index], Qt::LeftButton);
        QCOMPARE(page->viewModel()->checkTypeList, QList<int>{selected});
        QCOMPARE(page->typeChips()->selected(), QList<int>{selected});

        f.type(page, QStringLiteral("闪退了"));
        // Drops whatever was shown before, so the final comparison sees the toasts of the commit
        // alone.
        f.env.toasts().texts.clear();
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        // Awaiting the push is also the wait for the send to finish: once it yields true, the
        // comment request is in the log and can be read without polling.
        QCOMPARE(awaitTask(std::move(*f.closed)), QVariant(true));
        const ordered_json body = f.lastCommentBody();
        QCOMPARE(bodyKeys(body), (QStringList{"text", "appCommentType", "resourceIds", "platformType", "appVersion"}));
        const std::string version = f.env.registry().get<IPackageInfo>().packageInfo().version.toStdString();
        const ordered_json expected = {{"text", "闪退了"},
                                       {"appCommentType", commentType},
                                       {"resourceIds", ordered_json::array()},
                                       {"platformType", 0},
                                       {"appVersion", version}};
        // Compares the serialised text, so key order and value types count as well as values: a
        // type sent as "3" instead of 3 would fail. Without pictures the id list has to be an
        // empty array and not be left out.
        QCOMPARE(QString::fromStdString(body.dump()), QString::fromStdString(expected.dump()));
        QCOMPARE(f.toasts(), QStringList{"反馈成功"});
    }

    void picturesGoUpFirstAndTheirIdsInTheBody() {
        AppFeedbackFixture f;
        MyFeedbackPage *page = f.open();
        f.addPicture(page, f.picture(QStringLiteral("one.png")));
        f.addPicture(page, f.picture(QStringLiteral("two.png")));
        f.addPicture(page, f.picture(QStringLiteral("three.png")));
        // Three pictures leave no add tile.
        QVERIFY(!page->pictureGrid()->addTile());
        QCOMPARE(page->pictureGrid()->cells().size(), 3);
        f.type(page, QStringLiteral("三张截图"));
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(*f.closed)), QVariant(true));
        // The upload order is read from the log, not presumed. What is required is that the ids in
        // the body follow that same order, for instance ["res-x", "res-y"] after x and then y.
        QStringList uploaded;
        for (const FakeRequest &request : f.requestsTo(kAppFeedbackUploadPath))
            uploaded << QString::fromStdString(request.parts.front().filename);
        QCOMPARE(uploaded.size(), 3);
        ordered_json ids = ordered_json::array();
        for (const QString &name : uploaded)
            ids.push_back("res-" + name.toStdString());
        QCOMPARE(QString::fromStdString(f.lastCommentBody().at("resourceIds").dump()),
                 QString::fromStdString(ids.dump()));
    }

    // Marks the borders of the form's checks. An empty text is refused before anything is sent,
    // while spaces are not trimmed and go out as typed. An answer whose id is empty or absent
    // counts as a failure although its HTTP status is a success.
    void whatTheFormSendsAndHowItEnds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("comments");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("closes");
        QTest::newRow("nothing typed is refused") << ""
                                                  << R"({"id":"a-9"})" << 0 << "未输入问题描述" << false;
        QTest::newRow("spaces only are sent") << "   "
                                              << R"({"id":"a-9"})" << 1 << "反馈成功" << true;
        QTest::newRow("an empty id fails") << "卡顿"
                                           << R"({"id":""})" << 1 << "反馈失败" << false;
        QTest::newRow("no id fails") << "卡顿"
                                     << R"({"text":"卡顿"})" << 1 << "反馈失败" << false;
    }
    void whatTheFormSendsAndHowItEnds() {
        QFETCH(QString, text);
        QFETCH(QString, answer);
        QFETCH(int, comments);
        QFETCH(QString, toast);
        QFETCH(bool, closes);
        AppFeedbackFixture f;
        f.setCommentAnswer(answer.toStdString());
        MyFeedbackPage *page = f.open();
        f.type(page, text);
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        // The toast marks the end of the attempt in all four rows, including the one that sends
        // nothing, so it is awaited first and the request count is final afterwards.
        QTRY_COMPARE(f.toasts(), QStringList{toast});
        QCOMPARE(f.requestsTo(kAppCommentPath).size(), std::size_t(comments));
        if (comments)
            QCOMPARE(QString::fromStdString(f.lastCommentBody().at("text").get<std::string>()), text);
        if (closes) {
            QCOMPARE(awaitTask(std::move(*f.closed)), QVariant(true));
            return;
        }
        // Gives a form that wrongly closes late the time to do so. After a failure the listener
        // must be able to try again, so the text, the preselected chip and an enabled button are
        // required.
        QTest::qWait(100);
        QVERIFY(f.pageOnTop());
        QCOMPARE(page->questionInput()->toPlainText(), text);
        QCOMPARE(page->viewModel()->checkTypeList, QList<int>{2});
        QVERIFY(page->commitButton()->isEnabled());
    }

    void anUploadWithoutAnIdSendsNoFeedback() {
        AppFeedbackFixture f;
        MyFeedbackPage *page = f.open();
        f.addPicture(page, f.picture(QStringLiteral("a.png")));
        const QStringList pictures = page->viewModel()->picPathList();
        f.type(page, QStringLiteral("截图"));
        // Takes the place of the normal upload answer for one request: status 200 but no id. The
        // form has to stop there, because a comment sent without that id would lose the picture;
        // the path list and the text stay for another try.
        f.server.fault("POST", kAppFeedbackUploadPath,
                       FakeFault{.status = 200, .body = R"({"name":"a.jpg"})", .times = 1});
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QTRY_COMPARE(f.toasts(), QStringList{"提交失败: Exception: 图片上传失败"});
        QCOMPARE(f.requestsTo(kAppCommentPath).size(), std::size_t(0));
        QVERIFY(f.pageOnTop());
        QCOMPARE(page->viewModel()->picPathList(), pictures);
        QCOMPARE(page->questionInput()->toPlainText(), QStringLiteral("截图"));
    }

    void aSecondPressWhileSendingSendsOnce() {
        AppFeedbackFixture f;
        MyFeedbackPage *page = f.open();
        f.type(page, QStringLiteral("按了两次"));
        // With the gate closed the first request is logged but not answered, which keeps the form
        // in its sending state for as long as the test needs.
        f.gate.close();
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return f.requestsTo(kAppCommentPath).size() == 1; }, 10000));
        // The button is disabled meanwhile; a click that reaches the form anyway is refused by the form itself.
        QVERIFY(!page->commitButton()->isEnabled());
        // Enabling the button by hand lets the second click through the widget, so what is tested
        // is the form's own refusal and not the disabled button.
        page->commitButton()->setEnabled(true);
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        // Two passes are released though one request is expected; should a second one have been
        // sent, it is not left waiting at the gate.
        f.gate.release(2);
        QCOMPARE(awaitTask(std::move(*f.closed)), QVariant(true));
        QTest::qWait(100);
        QCOMPARE(f.requestsTo(kAppCommentPath).size(), std::size_t(1));
        QCOMPARE(f.toasts(), QStringList{"反馈成功"});
    }

    // The update offer arrives over the form while it sends: the form closes itself with true under the offer,
    // which stays for the listener to answer, and the opener hears true.
    void aSentFormClosesUnderADialogThatArrivedMeanwhile() {
        AppFeedbackFixture f;
        MyFeedbackPage *page = f.open();
        // A QPointer, because the form is deleted during the test; it turns null then, and the
        // last line can wait for that.
        const QPointer<MyFeedbackPage> form(page);
        f.type(page, QStringLiteral("弹窗下提交"));
        f.gate.close();
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return f.requestsTo(kAppCommentPath).size() == 1; }, 10000));
        std::optional<QCoro::Task<>> offer;
        // The task is held but not awaited: the dialog remains unanswered in this test, and
        // awaiting it would block.
        offer.emplace(UpdateDialog::instance().showUpdateDialog(page, std::nullopt));
        QTRY_VERIFY(f.stack().findChild<QWidget *>(QStringLiteral("updateDialog")));
        const QPointer<QWidget> dialog = f.stack().topWidget();
        QVERIFY(f.stack().topKind() == RouteEntryKind::dialog);

        f.gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(f.toasts(), QStringList{"反馈成功"}, 10000);
        // The form has to take its own entry out from beneath the dialog. Popping the top of the
        // stack instead would close the offer and leave the form, which these checks tell apart.
        QVERIFY2(dialog && f.stack().topWidget() == dialog, "the offer is no longer on top");
        QVERIFY(dialog->isVisible());
        QVERIFY(!f.stack().holds(form));
        QVERIFY(!qobject_cast<MyFeedbackPage *>(f.stack().currentPage()));
        QCOMPARE(awaitTask(std::move(*f.closed)), QVariant(true));
        QTRY_VERIFY(form.isNull());
    }

    void aGuestKeepsTheChoiceOverTheForm() {
        AppFeedbackFixture f(false);
        MyFeedbackPage *page = f.open();
        QTRY_VERIFY(qobject_cast<FeedbackChoiceDialog *>(f.stack().topWidget()));
        // Still up a while later, the form under it: nothing pops it.
        QTest::qWait(500);
        QVERIFY(qobject_cast<FeedbackChoiceDialog *>(f.stack().topWidget()));
        QCOMPARE(f.stack().currentPage(), page);

        // Escape dismisses the choice and leaves the guest on the form. Typing works from then on,
        // but the commit is refused with a toast and neither endpoint is asked.
        QTest::keyClick(f.stack().topWidget(), Qt::Key_Escape);
        QTRY_VERIFY(f.pageOnTop());
        f.type(page, QStringLiteral("想反馈"));
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QTRY_COMPARE(f.toasts(), QStringList{"请先登录后再提交反馈"});
        QTest::qWait(100);
        QCOMPARE(f.requestsTo(kAppCommentPath).size() + f.requestsTo(kAppFeedbackUploadPath).size(), std::size_t(0));
        QVERIFY(f.pageOnTop());
    }

    void aGuestWhoSignsInComesBackToTheForm() {
        AppFeedbackFixture f(false);
        MyFeedbackPage *page = f.open();
        QTRY_VERIFY(qobject_cast<FeedbackChoiceDialog *>(f.stack().topWidget()));
        auto *login = f.stack().topWidget()->findChild<QAbstractButton *>(QStringLiteral("goLoginButton"));
        QVERIFY(login);
        QTest::mouseClick(login, Qt::LeftButton);
        QTRY_COMPARE(f.stack().currentLocation(), QStringLiteral("/login/main"));
        // The sign-in page closes with true once signed in.
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-2")));
        f.stack().pop(true);
        QTRY_VERIFY(f.pageOnTop());
        QCOMPARE(f.stack().currentPage(), page);
        f.type(page, QStringLiteral("登录后反馈"));
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(*f.closed)), QVariant(true));
        QCOMPARE(f.toasts(), QStringList{"反馈成功"});
    }

    // The question appears when there is text or a picture. Spaces count as text, matching what
    // the form would send. In the rows without text a confirmed exit copies nothing, since there
    // is nothing to put on the clipboard.
    void theLeaveGuardAsksOnlyWhenSomethingWouldBeLost_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<bool>("escape"); // else the back button
        QTest::addColumn<bool>("outsideClick");
        QTest::addColumn<bool>("asks");
        QTest::newRow("nothing, button") << "" << false << false << false << false;
        QTest::newRow("nothing, Esc") << "" << false << true << false << false;
        QTest::newRow("text, button") << "写了一半" << false << false << false << true;
        QTest::newRow("text, Esc, a click beside the dialog") << "写了一半" << false << true << true << true;
        QTest::newRow("spaces") << "  " << false << false << false << true;
        QTest::newRow("pictures only") << "" << true << false << true << true;
        QTest::newRow("text and a picture") << "写了一半" << true << true << false << true;
    }
    void theLeaveGuardAsksOnlyWhenSomethingWouldBeLost() {
        QFETCH(QString, text);
        QFETCH(bool, picture);
        QFETCH(bool, escape);
        QFETCH(bool, outsideClick);
        QFETCH(bool, asks);
        AppFeedbackFixture f;
        MyFeedbackPage *page = f.open();
        if (picture)
            f.addPicture(page, f.picture(QStringLiteral("a.png")));
        f.type(page, text);
        // Escape goes to the widget that has the focus, after type() the text field, so the key
        // must find its way from there to the page. The page itself receives it when nothing has
        // the focus.
        const auto goBack = [&] {
            if (escape)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Escape);
            else
                QTest::mouseClick(page->backButton(), Qt::LeftButton);
        };
        goBack();
        if (!asks) {
            // An invalid result is how the opener tells leaving from sending, which yields true.
            QVERIFY(!awaitTask(std::move(*f.closed)).isValid());
            QVERIFY(f.toasts().isEmpty());
            QVERIFY(f.clipboard->copies.isEmpty());
            return;
        }
        QTRY_VERIFY(qobject_cast<ExitConfirmDialog *>(f.stack().topWidget()));
        auto *dialog = qobject_cast<ExitConfirmDialog *>(f.stack().topWidget());
        QCOMPARE(dialog->accessibleName(), QStringLiteral("退出确认"));
        if (outsideClick) {
            // A press beside it does not close it.
            QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
            QTest::qWait(50);
            QCOMPARE(f.stack().topWidget(), dialog);
        }
        // "继续编辑" keeps the form as it was.
        QTest::mouseClick(dialog->keepEditingButton(), Qt::LeftButton);
        QTRY_VERIFY(f.pageOnTop());
        QCOMPARE(page->questionInput()->toPlainText(), text);
        QVERIFY(f.clipboard->copies.isEmpty());

        // Leaving a second time must ask again: choosing to keep editing is no lasting consent.
        // The dialog pointer is fetched anew because it belonged to the dialog just closed.
        goBack();
        QTRY_VERIFY(qobject_cast<ExitConfirmDialog *>(f.stack().topWidget()));
        dialog = qobject_cast<ExitConfirmDialog *>(f.stack().topWidget());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QVERIFY(!awaitTask(std::move(*f.closed)).isValid());
        if (text.isEmpty()) {
            QVERIFY(f.clipboard->copies.isEmpty());
            QVERIFY(f.toasts().isEmpty());
        } else {
            // Confirming the exit saves the typed text to the clipboard, unchanged even if it is
            // just spaces, and says so in a toast. Pictures are not mentioned there.
            QCOMPARE(f.clipboard->copies, QStringList{text});
            QCOMPARE(f.toasts(), QStringList{"内容已复制到剪贴板"});
        }
        QVERIFY(!f.page());
    }

    void theServiceAddressCopiesOnATap() {
        AppFeedbackFixture f;
        MyFeedbackPage *page = f.open();
        QAbstractButton *email = page->serviceEmailButton();
        // The expected address comes from the same helper the app uses, so the test follows it
        // when it changes.
        QCOMPARE(email->text(), LoginCheckUtils::serviceEmailAddress());
        QVERIFY(email->font().underline());
        auto *help = page->findChild<QLabel *>(QStringLiteral("serviceHelpLine"));
        QVERIFY(help);
        QCOMPARE(help->text(), QStringLiteral("如需进一步帮助，请联系客服："));
        QTest::mouseClick(email, Qt::LeftButton);
        QCOMPARE(f.clipboard->copies, QStringList{LoginCheckUtils::serviceEmailAddress()});
        QCOMPARE(f.toasts(), QStringList{"邮箱地址已复制到剪贴板"});
        // Nothing on the form changed: leaving asks nothing.
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        QVERIFY(!awaitTask(std::move(*f.closed)).isValid());
    }

    void aRebuildKeepsTheTextAndTheCursor() {
        AppFeedbackFixture f;
        MyFeedbackPage *page = f.open();
        f.type(page, QStringLiteral("第一行\n第二行"));
        // Position 2 lies inside the first line. The text is seven characters long with its line
        // break, so typing left the cursor at 7, and setting the text anew would put it at 0;
        // finding 2 again shows it was really carried over.
        QTextCursor cursor = page->questionInput()->textCursor();
        cursor.setPosition(2);
        page->questionInput()->setTextCursor(cursor);
        // A chip and a picture rebuild the form.
        QTest::mouseClick(page->typeChips()->chips()[4], Qt::LeftButton);
        f.addPicture(page, f.picture(QStringLiteral("a.png")));
        QCOMPARE(page->questionInput()->toPlainText(), QStringLiteral("第一行\n第二行"));
        QCOMPARE(page->questionInput()->textCursor().position(), 2);
        QCOMPARE(page->viewModel()->description, QStringLiteral("第一行\n第二行"));
    }

    void theFormFollowsTheWindowWidth_data() {
        QTest::addColumn<QSize>("window");
        QTest::newRow("desktop") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(420, 800);
    }
    void theFormFollowsTheWindowWidth() {
        QFETCH(QSize, window);
        AppFeedbackFixture f(true, window);
        MyFeedbackPage *page = f.open();
        QTest::qWait(50);
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("myFeedbackScroll"));
        QVERIFY(scroll);
        // Chips and grid are measured against the viewport, which may be narrower than the window,
        // while the commit button is measured against the window. A viewport of 420 gives chips of
        // (420 - 45) / 2 = 187, rounded down, and a grid of 390; a window of 420 gives a button of
        // 380.
        const int width = scroll->viewport()->width();
        for (QAbstractButton *chip : page->typeChips()->chips())
            QCOMPARE(chip->size(), QSize((width - 30 - 15) / 2, 50));
        // Pinned under the form, as wide as the window less 40.
        QCOMPARE(page->commitButton()->width(), window.width() - 40);
        QCOMPARE(page->commitButton()->text(), QStringLiteral("提交"));
        QVERIFY(page->commitButton()->font().bold());
        // The bottom edge is mapped into page coordinates to show that the button fits on the
        // page. Being outside the scroll area keeps it in place when the form scrolls.
        const int commitBottom = page->commitButton()->mapTo(page, QPoint(0, page->commitButton()->height())).y();
        QVERIFY(commitBottom <= page->height());
        QVERIFY(!scroll->isAncestorOf(page->commitButton()));
        QCOMPARE(page->pictureGrid()->width(), width - 30);
        auto *star = page->findChild<QLabel *>(QStringLiteral("requiredMark"));
        QVERIFY(star);
        QCOMPARE(star->palette().color(QPalette::WindowText), QColor(0xF9, 0x55, 0x55));
        QCOMPARE(page->questionInput()->placeholderText(), QStringLiteral("请输入"));
        // Five lines at first, eight at most.
        const int line = page->questionInput()->fontMetrics().lineSpacing();
        // The empty field's height stands for five lines. Six typed lines add one line height; the
        // next call adds four more, ten in all, but growth stops at eight, so three line heights
        // are added and the rest scrolls.
        const int empty = page->questionInput()->height();
        f.type(page, QStringLiteral("一\n二\n三\n四\n五\n六"));
        QCOMPARE(page->questionInput()->height(), empty + line);
        f.type(page, QStringLiteral("\n七\n八\n九\n十"));
        QCOMPARE(page->questionInput()->height(), empty + 3 * line);
    }
};

QY_TEST_MAIN(TestMyFeedbackPage)
#include "tst_my_feedback_page.moc"
