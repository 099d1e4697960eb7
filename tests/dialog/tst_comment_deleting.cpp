/*
 * Checks how a user deletes their own comment, from the accessibility action on a row, through the
 * confirm dialog, to the DELETE request and the list that remains. The dialog and flow tests share
 * CommentDeletingFixture, whose press() answers an open dialog in one of four ways. They start the
 * asking coroutine first, answer the dialog while it is suspended, and then look at the result.
 * The row action is tested by itself, without router or server.
 */
#include "api_backend_fixture.h"
#include "fake_backend.h"
#include "fake_comment_endpoints.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/delete_confirm_dialog.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/play/comment_delete_flow.h"
#include "utils/guarded_context.h"
#include "vm/play/comment_thread.h"
#include "widget/own_comment_delete_action.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using qy::ordered_json;

namespace {
const std::string kComments = "/api/podcast-management/comments";

// A window with a router whose page is where the dialogs open, and the API on a fake backend with the
// comment endpoints, signed in as "me".
struct CommentDeletingFixture : ApiBackendFixture {
    explicit CommentDeletingFixture(FakeCommentSeed seed = {}) {
        comments = installFakeCommentEndpoints(server, std::move(seed));
        // The token matches the author id "me" that the flow test gives to its own comment in the
        // seed.
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("me")));
        AppNet::resetForTests();
        const PageBuilder builder = [](const RouteState &) -> QWidget * { return new QLabel(QStringLiteral("页面")); };
        router = std::make_unique<Router>(&key, QList<RouteDef>{{"/", builder, {}}}, builder);
        // The page is much larger than the dialog's box, which leaves the point (5, 5) beside it
        // for the "outside" answer.
        window.resize(390, 800);
        navigator = router->createNavigator(&window);
        navigator->resize(window.size());
        window.show();
        NavigateUtils::getInstance(navigator->currentPage());
    }
    // Null unless a delete dialog is on top, so it also serves as the check for whether one is
    // open.
    DeleteConfirmDialog *dialog() const { return qobject_cast<DeleteConfirmDialog *>(navigator->topWidget()); }
    // Answers the open dialog as asked: "confirm", "cancel", "outside" or "escape".
    bool press(const QString &how) {
        // Waits up to five seconds for the dialog and reports failure by returning false, so
        // callers wrap the call in QVERIFY to stop the test there. A word other than the three
        // named below counts as "outside".
        if (!QTest::qWaitFor([&] { return dialog() && dialog()->isVisible(); }, 5000))
            return false;
        DeleteConfirmDialog *open = dialog();
        if (how == "confirm")
            QTest::mouseClick(open->confirmButton(), Qt::LeftButton);
        else if (how == "cancel")
            QTest::mouseClick(open->cancelButton(), Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(navigator, Qt::Key_Escape);
        else // on the dimming layer beside the box
            QTest::mouseClick(navigator->childAt(5, 5), Qt::LeftButton, {}, QPoint(5, 5));
        return true;
    }

    std::shared_ptr<FakeComments> comments;
    // Members are destroyed in reverse order, so the router goes before the window and before the
    // key whose address it was given.
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    PageStack *navigator = nullptr;
};

// Turns the awaited dialog into values a test can poll. The depth is stored before the answer, so
// once the answer is set the depth is valid too. Both pointers must outlive the coroutine, so a
// test has to see the dialog answered before it returns.
QCoro::Task<> ask(QWidget *context, std::optional<QVariant> *answer, int *depthOnAnswer, PageStack *navigator) {
    const QVariant result = co_await DeleteConfirmDialog::show(context);
    *depthOnAnswer = navigator->depth();
    *answer = result;
}

// A comment without an id appears as "<null>", so it shows up in a failed comparison and is not
// dropped.
QStringList idsOf(const QList<CommentBean> &comments) {
    QStringList ids;
    for (const CommentBean &comment : comments)
        ids << comment.id.value_or("<null>");
    return ids;
}

// A widget without an accessible interface, or without actions, gives an empty list, which callers
// read as offering nothing.
QStringList actionsOf(QWidget *widget) {
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    if (!node || !node->actionInterface())
        return {};
    return node->actionInterface()->actionNames();
}
} // namespace

class TestCommentDeleting : public QObject {
    Q_OBJECT
private slots:
    // Dismissing differs from cancelling: "cancel" answers false, while a press outside or Escape
    // gives an invalid QVariant. A caller that treats both as a refusal must handle the two forms.
    void dialogAnswers_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QVariant>("answer");
        QTest::newRow("confirm") << "confirm" << QVariant(true);
        QTest::newRow("cancel") << "cancel" << QVariant(false);
        QTest::newRow("outside") << "outside" << QVariant();
        QTest::newRow("escape") << "escape" << QVariant();
    }
    void dialogAnswers() {
        QFETCH(QString, press);
        QFETCH(QVariant, answer);
        CommentDeletingFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        std::optional<QVariant> result;
        // No stack has this depth, so a value that was never written fails the comparison below.
        int depth = -1;
        startDetached(ask(f.navigator->currentPage(), &result, &depth, f.navigator));
        QVERIFY(f.press(press));
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, answer);
        QCOMPARE(depth, 1); // gone before the caller continues
    }

    void dialogAsksTheOneQuestion() {
        CommentDeletingFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        std::optional<QVariant> result;
        int depth = -1;
        startDetached(ask(f.navigator->currentPage(), &result, &depth, f.navigator));
        QTRY_VERIFY(f.dialog());
        QCOMPARE(f.dialog()->question()->text(), QStringLiteral("是否确定删除?"));
        QCOMPARE(f.dialog()->cancelButton()->text(), QStringLiteral("取消"));
        QCOMPARE(f.dialog()->confirmButton()->text(), QStringLiteral("确认"));
        // The dialog is answered although its texts are already checked, so that the coroutine
        // ends before the locals it writes to go out of scope.
        QVERIFY(f.press("cancel"));
        QTRY_VERIFY(result.has_value());
    }

    // The label is the action expected on the row, and it is empty where the row belongs to
    // someone else. Own rows differ by kind: a comment and a reply each carry their own wording.
    void actionOnlyOnOwnRows_data() {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("isReply");
        QTest::addColumn<QString>("label");
        QTest::newRow("someone else's comment") << false << false << "";
        QTest::newRow("someone else's reply") << false << true << "";
        QTest::newRow("own comment") << true << false << "删除评论";
        QTest::newRow("own reply") << true << true << "删除回复";
    }
    void actionOnlyOnOwnRows() {
        QFETCH(bool, own);
        QFETCH(bool, isReply);
        QFETCH(QString, label);
        TestEnv env;
        int deletes = 0;
        // The label is handed to the action widget, which becomes its parent, as checked below,
        // and so deletes it.
        auto *text = new QLabel(QStringLiteral("一条评论"));
        OwnCommentDeleteAction action(
            own, isReply, [&] { ++deletes; }, text);
        auto *plain = new QLabel(QStringLiteral("一条评论"));
        // Built with own set to false in all rows, as the plain widget whose size and layout the
        // other must match.
        OwnCommentDeleteAction without(
            false, isReply, [&] { ++deletes; }, plain);
        action.show();
        without.show();
        const QStringList names = actionsOf(&action);
        // Both labels are checked each time: an own reply must offer the reply label once and the
        // comment label not at all.
        for (const QString &name :
             {OwnCommentDeleteAction::deleteCommentLabel, OwnCommentDeleteAction::deleteReplyLabel})
            QCOMPARE(names.count(name), name == label ? 1 : 0);
        QVERIFY(!actionsOf(&without).contains(OwnCommentDeleteAction::deleteCommentLabel));
        // The action is triggered by name, as assistive technology would do it. Rows without a
        // label have nothing to trigger, so their counter must stay at 0.
        if (!label.isEmpty())
            QAccessible::queryAccessibleInterface(&action)->actionInterface()->doAction(label);
        QCOMPARE(deletes, own ? 1 : 0);
        // Nothing visible changes.
        QCOMPARE(action.sizeHint(), without.sizeHint());
        QCOMPARE(text->parentWidget(), &action);
        QCOMPARE(text->geometry(), plain->geometry());
    }

    // The column deletes counts requests sent, not comments removed. A refused delete therefore
    // expects 1 request and both ids still in the list, whereas a cancelled one expects no request
    // at all.
    void deleteFollowsTheAnswer_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("serverAnswer");
        QTest::addColumn<int>("deletes");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("cancel") << "cancel"
                                << "true" << 0 << QStringList{"c1", "c2"};
        QTest::newRow("outside") << "outside"
                                 << "true" << 0 << QStringList{"c1", "c2"};
        QTest::newRow("confirm, deleted") << "confirm"
                                          << "true" << 1 << QStringList{"c2"};
        QTest::newRow("confirm, refused") << "confirm"
                                          << "false" << 1 << QStringList{"c1", "c2"};
    }
    void deleteFollowsTheAnswer() {
        QFETCH(QString, press);
        QFETCH(QString, serverAnswer);
        QFETCH(int, deletes);
        QFETCH(QStringList, ids);
        FakeCommentSeed seed;
        seed.episodeComments["e1"] =
            ordered_json::array({fakeComment("c1", "mine", "me", "Me", "2025-01-01T00:00:00Z"),
                                 fakeComment("c2", "theirs", "u2", "U2", "2025-01-01T00:00:00Z")});
        CommentDeletingFixture f(seed);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // The refusal is an ordinary 200 answer with the body "false", so the flow has to read the
        // body and cannot go by the status. For "true" the fake endpoints answer by themselves.
        if (serverAnswer != "true") {
            FakeFault refused;
            refused.status = 200;
            refused.body = serverAnswer.toStdString();
            f.server.fault("DELETE", kComments + "/flutter/:id", refused);
        }
        CommentThread thread(CommentThread::Mode::Audio);
        thread.setEpisodeId("e1");
        // The list must have arrived before first() is called below, which requires a list that is
        // not empty.
        awaitTask(thread.queryCommentList(f.navigator->currentPage()));
        // A copy, because a successful delete takes the entry out of the list while the flow is
        // still using it.
        const CommentBean own = thread.commentList().first();
        bool done = false;
        auto flow = [&]() -> QCoro::Task<> {
            co_await confirmAndDeleteComment(f.navigator->currentPage(), &thread, own, false);
            done = true;
        };
        // A lambda coroutine reads its captures from the closure object and not from its own
        // frame. Holding the closure in run keeps it alive until the task has been awaited.
        std::function<QCoro::Task<>()> run = flow;
        // The coroutine runs at once up to the open dialog and suspends there. It is awaited only
        // after press(), since waiting for it first would block with nobody to answer.
        QCoro::Task<> running = run();
        QVERIFY(f.press(press));
        awaitTask(std::move(running));
        QVERIFY(done);
        // The path names "c1", so a delete sent for the other comment would not be counted here.
        QCOMPARE(int(f.server.count("DELETE", kComments + "/flutter/c1")), deletes);
        QCOMPARE(idsOf(thread.commentList()), ids);
    }
};

QY_TEST_MAIN(TestCommentDeleting)
#include "tst_comment_deleting.moc"
