/*
 * Drives the comments of an episode, the list with its replies, the load footer and the input box,
 * by clicks, keys and wheel turns, and checks both what shows and what a fake backend was asked.
 * Each test builds a PanelFixture, which seeds the backend, signs a user in and shows the page on
 * a router. Panel and box share one CommentThread, so a comment sent from the box appears in the
 * panel. The list stays empty until readFirstPage is called. Answers arrive through the event
 * loop, so the tests poll for their effect.
 */
#include "api_backend_fixture.h"
#include "fake_backend.h"
#include "fake_comment_endpoints.h"
#include "fake_plugins.h"
#include "sample_comment_threads.h"
#include "sample_messages.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/delete_confirm_dialog.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "cw/custom_classic_footer.h"
#include "cw/pull_to_refresh.h"
#include "screen/play/comment_input_box.h"
#include "screen/play/episode_comments_panel.h"
#include "screen/play/playing_content_view.h"
#include "vm/play/comment_thread.h"
#include "widget/own_comment_delete_action.h"

#include <QAccessible>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

using qy::ordered_json;
using Mode = CommentThread::Mode;

// Makes the enum known to Qt's meta-type system, which a QTest data column and QFETCH need.
Q_DECLARE_METATYPE(CommentThread::Mode)

namespace {
// Stands first because the paths below are built from it, and constants within one file are
// initialised from top to bottom.
const std::string kComments = "/api/podcast-management/comments";
const std::string kPagePath = kComments + "/flutter/episode-comments";
const std::string kRepliesPath = kComments + "/flutter/get-comment-replies";
const std::string kCreatePath = kComments + "/create-episode-comment";
// Used both as the stored token and as the user id. A comment whose author id is "me" therefore
// counts as the user's own and can be deleted.
const QString kMe = QStringLiteral("me");

// The author id also makes up the name: "u2" becomes "听众u2", which the test of the reply hint
// expects to read. With an empty parent the result is a comment, otherwise a reply to that
// comment.
ordered_json panelComment(const std::string &id, const std::string &text, const std::string &who,
                          const std::string &parent = {}) {
    const std::string name = who == "me" ? "我自己" : "听众" + who;
    return fakeComment(id, text, who, name, "2025-05-01T08:00:00Z", parent);
}

// Three comments: c1 the user's own, c2 someone else's with three replies (one of them the user's), c3
// someone else's without replies.
FakeCommentSeed smallThread() {
    FakeCommentSeed seed;
    // The key has to be the episode id the fixture gives to the thread.
    seed.episodeComments["e1"] =
        ordered_json::array({panelComment("c1", "我的评论", "me"), panelComment("c2", "别人的评论", "u2"),
                             panelComment("c3", "第三条", "u3")});
    // Replies are filed under the id of their comment. Three are needed because the panel first
    // shows two, which leaves one behind the line for more replies.
    seed.replies["c2"] =
        ordered_json::array({panelComment("r1", "我的回复", "me", "c2"), panelComment("r2", "他的回复", "u3", "c2"),
                             panelComment("r3", "又一条回复", "u3", "c2")});
    return seed;
}

// Makes comments c1 to cN, all by someone else and without replies. With a page size of 10, a
// total of 23 gives pages of 10, 10 and 3, and a total of 7 is read completely with the first
// page.
FakeCommentSeed longThread(int total) {
    FakeCommentSeed seed;
    ordered_json list = ordered_json::array();
    for (int i = 1; i <= total; ++i)
        list.push_back(panelComment("c" + std::to_string(i), "第" + std::to_string(i) + "条", "u2"));
    seed.episodeComments["e1"] = list;
    return seed;
}

struct Options {
    Mode mode = Mode::Audio;
    QSize size{1280, 800};
    bool commentsEnabled = true;
    // Height of the section above the comments, and so part of what decides how far the page has
    // to scroll.
    int sectionHeight = 300;
    // Uses the ready-made sample threads in place of the seed, with the user and episode ids that
    // belong to them.
    bool sample = false;
};

// A player page stand-in on a router: one section above the comments, the comment box in a bar under the
// content; the API on a fake backend, signed in as "me".
struct PanelFixture : ApiBackendFixture {
    // Inside the constructor the name options means the parameter, and in the other methods the
    // member; both hold the same values. The thread is initialised first, so it takes its mode
    // from the parameter.
    explicit PanelFixture(FakeCommentSeed seed, Options options = {}) : thread(options.mode), options(options) {
        if (options.sample)
            installSampleMessages(server, sampleCommentThreads());
        else
            comments = installFakeCommentEndpoints(server, std::move(seed));
        // The id must be that of an author in the chosen data, or no row would be the user's own.
        const QString user = options.sample ? QString::fromLatin1(kSampleCommenterId) : kMe;
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, user));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, user));
        // Done once token and id are stored, so that the network layer starts over with this user.
        AppNet::resetForTests();
        // The thread gets user and episode before the router builds the page, so panel and box
        // never see it without them.
        thread.setUserId(user);
        thread.setEpisodeId(options.sample ? QString::fromStdString(sampleThreadEpisodeId()) : QStringLiteral("e1"));
        // The builder captures the fixture because buildPage stores the widgets it makes in
        // members that the tests use.
        const PageBuilder builder = [this](const RouteState &) -> QWidget * { return buildPage(); };
        router = std::make_unique<Router>(&key, QList<RouteDef>{{"/", builder, {}}}, builder);
        window.resize(options.size);
        navigator = router->createNavigator(&window);
        // The navigator sits in the window without a layout, so its size has to be set by hand.
        navigator->resize(window.size());
        window.show();
        // Needs the page, so it comes after the navigator has been created.
        NavigateUtils::getInstance(navigator->currentPage());
        // Visibility checks and mouse clicks mean little before the window is exposed, so the
        // constructor ends only then.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
    }

    // Lays out the content above a bar with the input box. The content has the stretch factor and
    // takes the height that the bar leaves, so a growing box makes the content shorter.
    QWidget *buildPage() {
        auto *page = new QWidget;
        page->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Content and box are given the same thread; that is the only link between the two halves
        // of the page.
        content = new PlayingContentView(&thread);
        auto *section = new QLabel(QStringLiteral("播放区域"));
        section->setAlignment(Qt::AlignCenter);
        section->setFixedHeight(options.sectionHeight);
        content->addSection(section);
        layout->addWidget(content, 1);
        auto *bar = new QWidget;
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(15, 8, 15, 8);
        box = new CommentInputBox(&thread);
        row->addWidget(box, 1);
        // The empty stretch has the same factor as the box, so in video mode the box gets no more
        // than half of the row, which several tests check.
        if (options.mode == Mode::Video)
            row->addStretch(1);
        layout->addWidget(bar);
        // Panel and box each have their own switch, and both must be set to the same value.
        panel()->setCommentsEnabled(options.commentsEnabled);
        box->setCommentsEnabled(options.commentsEnabled);
        return page;
    }

    EpisodeCommentsPanel *panel() const { return content->commentsPanel(); }
    QTextEdit *field() const { return box->field(); }
    QString header() const { return panel()->findChild<QLabel *>(QStringLiteral("commentCount"))->text(); }
    // Covers reads of comment and reply pages only. A post or a delete still on its way does not
    // show here, so tests of those wait for another effect.
    bool idle() const { return thread.pendingCommentPageReads() == 0 && thread.pendingReplyPageReads() == 0; }
    // Reads the first page as the page does when it opens, and waits for the panel to show it.
    void readFirstPage() {
        // The two modes start their first read through different calls. Either way the read is
        // awaited and the event loop run once, so queued updates of the panel are done when this
        // returns.
        if (thread.mode() == Mode::Audio)
            awaitTask(thread.queryCommentList(content));
        else
            awaitTask(thread._queryCommentPage(content));
        QCoreApplication::processEvents();
    }

    // Ids of the top-level comments in display order; replies are not among them.
    QStringList shownIds() const {
        QStringList ids;
        for (QWidget *block : panel()->commentBlocks())
            ids << block->property("commentId").toString();
        return ids;
    }
    // Finds a comment or a reply by its id and skips hidden rows, so null means that nothing of
    // that id is on the screen. The panel may build a block anew when its comment changes, so look
    // the row up again after such a change.
    QWidget *row(const QString &id) const {
        for (QWidget *widget : panel()->findChildren<QWidget *>()) {
            if ((widget->objectName() == "commentItem" || widget->objectName() == "replyCommentItem") &&
                widget->property("commentId").toString() == id && widget->isVisible())
                return widget;
        }
        return nullptr;
    }
    // Ids of the replies under a comment in their order. The list is empty both when there are no
    // replies and when the comment itself is not shown.
    QStringList replyIds(const QString &id) const {
        QStringList ids;
        if (QWidget *block = row(id)) {
            for (QWidget *reply : block->findChildren<QWidget *>(QStringLiteral("replyCommentItem")))
                ids << reply->property("commentId").toString();
        }
        return ids;
    }
    std::size_t requests(const std::string &method, const std::string &path) const {
        return server.count(method, path);
    }
    // The offsets of the comment pages in the order they were asked for, such as 0, 10, 20. They
    // show the number of reads and that none was repeated or skipped.
    QStringList pageQueries() const {
        QStringList list;
        for (const FakeRequest &request : server.requests()) {
            if (request.method == "GET" && request.path == kPagePath)
                list << QString::fromStdString(request.queryParam("SkipCount"));
        }
        return list;
    }
    // The parsed bodies of the create requests in the order they came, so the last entry is the
    // latest send.
    QList<ordered_json> posted() const {
        QList<ordered_json> list;
        for (const FakeRequest &request : server.requests()) {
            if (request.method == "POST" && request.path == kCreatePath)
                list << qy::parseJson(request.body);
        }
        return list;
    }
    // Null unless a delete dialog is the top widget of the navigator, so it serves both to wait
    // for the dialog and to check that there is none.
    DeleteConfirmDialog *dialog() const { return qobject_cast<DeleteConfirmDialog *>(navigator->topWidget()); }
    // Chinese arrives as an input method's committed text.
    void type(const QString &text) {
        field()->setFocus();
        commit(field(), text);
    }
    // Delivers the text in one piece as an input method does, without key events. sendEvent
    // returns only when the event has been handled, so an event on the stack is fine.
    static void commit(QWidget *target, const QString &text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(target, &event);
    }

    // Stays null when the sample threads are used.
    std::shared_ptr<FakeComments> comments;
    // Declared before the window and the router and therefore destroyed after them: the widgets
    // hold its address.
    CommentThread thread;
    Options options;
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    PageStack *navigator = nullptr;
    // The widgets belong to the page. These pointers turn null when the page is deleted instead of
    // dangling.
    QPointer<PlayingContentView> content;
    QPointer<CommentInputBox> box;
};

// The action names a screen reader would be offered, or an empty list when the widget has no
// accessible object or no actions.
QStringList actionsOf(QWidget *widget) {
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(widget);
    if (!node || !node->actionInterface())
        return {};
    return node->actionInterface()->actionNames();
}

// Sends one turn at the middle of the widget. An angle of -120 is one notch down on an ordinary
// mouse wheel. There is no pixel delta and no scroll phase, so the event says nothing of when the
// movement ends.
void wheel(QWidget *target, int angleY) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angleY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}
} // namespace

class TestEpisodeCommentsPanel : public QObject {
    Q_OBJECT
private slots:
    // Shortens the press that counts as a hold to 150 ms so the hold rows run faster. The test
    // reads the interval back instead of repeating the number.
    void initTestCase() { QGuiApplication::styleHints()->setMousePressAndHoldInterval(150); }

    void headerCountsLoadedAndSentComments() {
        PanelFixture f(smallThread());
        // Before the first read the header already shows, with a count of 0.
        QCOMPARE(f.header(), QStringLiteral("评论0"));
        QVERIFY(f.panel()->findChild<QWidget *>(QStringLiteral("commentHeader"))->isVisible());
        f.readFirstPage();
        QCOMPARE(f.shownIds(), (QStringList{"c1", "c2", "c3"}));
        QCOMPARE(f.header(), QStringLiteral("评论3"));
        // Only two of the three replies come with the first page. The header above says 3, so
        // replies are not counted.
        QCOMPARE(f.replyIds("c2"), (QStringList{"r1", "r2"}));

        // Notes the widget of a comment that the send does not touch. If the panel built it again,
        // the pointer would be null or differ from the row found later.
        const QPointer<QWidget> unchanged = f.row("c2");
        f.type(QStringLiteral("新的评论"));
        QTest::keyClick(f.field(), Qt::Key_Return);
        QTRY_COMPARE(f.header(), QStringLiteral("评论4"));
        // The new comment goes to the top of the list, under the id the fake backend gave it.
        QCOMPARE(f.shownIds().first(), QStringLiteral("new-comment-1"));
        QCOMPARE(f.posted().size(), 1);
        QCOMPARE(f.posted().first()["text"], "新的评论");
        QCOMPARE(f.field()->toPlainText(), QString());
        // A sent comment also takes the focus from the field, after emptying it.
        QVERIFY(!f.field()->hasFocus());
        // Blocks of unchanged comments are kept, not built again.
        QVERIFY(unchanged);
        QCOMPARE(f.row("c2"), unchanged.data());
    }

    // The rows cover the two keys and the three outcomes. An empty box gives a toast and no
    // request, an accepted text empties the box, and a refused one leaves the text so that it can
    // be sent again.
    void returnSendsInsteadOfBreakingTheLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("left");
        QTest::newRow("empty box") << "" << int(Qt::Key_Return) << false << "不能发送空消息!"
                                   << "";
        QTest::newRow("sent") << "你好" << int(Qt::Key_Return) << false << ""
                              << "";
        QTest::newRow("refused, Return") << "你好" << int(Qt::Key_Return) << true << ""
                                         << "你好";
        QTest::newRow("refused, keypad Enter") << "你好" << int(Qt::Key_Enter) << true << ""
                                               << "你好";
    }
    void returnSendsInsteadOfBreakingTheLine() {
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(bool, refused);
        QFETCH(QString, toast);
        QFETCH(QString, left);
        PanelFixture f(smallThread());
        f.readFirstPage();
        if (refused) {
            // The refusal is not an HTTP error: the status is 200 and the body holds no comment.
            // The box must judge by the content of the answer.
            FakeFault empty;
            empty.status = 200;
            empty.body = "{}";
            f.server.fault("POST", kCreatePath, empty);
        }
        f.type(text);
        QTest::keyClick(f.field(), Qt::Key(key));
        const std::size_t posts = text.isEmpty() ? 0 : 1;
        QTRY_COMPARE(f.requests("POST", kCreatePath), posts);
        QTRY_VERIFY(f.idle());
        // Waiting for idle does not cover the post itself, so a short wait lets its answer take
        // effect.
        QTest::qWait(50);
        QCOMPARE(f.field()->toPlainText(), left);
        QVERIFY(!f.field()->toPlainText().contains('\n'));
        // Rows without a toast look for an empty text, which must not be in the list either, so
        // one line checks both cases.
        QCOMPARE(f.env.toasts().texts.contains(toast), !toast.isEmpty());
        // The count goes from 3 to 4 only when something was posted and the server accepted it.
        QCOMPARE(f.header(), QStringLiteral("评论%1").arg(posts && !refused ? 4 : 3));
    }

    void boxGrowsWithItsText_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("minHeight");
        QTest::newRow("audio") << Mode::Audio << 40;
        QTest::newRow("video") << Mode::Video << 48;
    }
    void boxGrowsWithItsText() {
        QFETCH(Mode, mode);
        QFETCH(int, minHeight);
        Options options;
        options.mode = mode;
        // A narrow window, so that the long text below needs several lines.
        options.size = {420, 800};
        PanelFixture f(smallThread(), options);
        // In video mode a hint button comes first, and the field is reached by clicking it.
        if (mode == Mode::Video)
            QTest::mouseClick(f.box->hint(), Qt::LeftButton);
        const int oneLine = f.field()->height();
        // The box is as high as one line of text but never lower than the minimum of its mode, 40
        // or 48.
        QTRY_COMPARE(f.box->height(), std::max(minHeight, oneLine));
        const int width = f.box->width();
        if (mode == Mode::Video)
            QVERIFY(width <= f.window.width() / 2);
        f.type(QString(120, QChar(0x58F0))); // 声 × 120: several lines at this width
        QTRY_VERIFY(f.field()->height() > 2 * oneLine);
        QTRY_VERIFY(f.box->height() >= f.field()->height());
        // Only the height may follow the text; the width stays.
        QCOMPARE(f.box->width(), width);
        f.field()->clear();
        // Clearing the text has to take the height back as well, so growing is not one way.
        QTRY_COMPARE(f.box->height(), std::max(minHeight, oneLine));
    }

    // The rows mix the owner, the gesture and the answer to the dialog. Rows by someone else offer
    // no action and open no dialog. A delete is sent only after a confirmation, and the row goes
    // only if the server agrees.
    void deletingFromARow_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("isReply");
        QTest::addColumn<QString>("how");    // "right click", "hold" or "accessible"
        QTest::addColumn<QString>("answer"); // "cancel", "confirm", "outside"; "" when no dialog may open
        QTest::addColumn<bool>("serverAgrees");
        QTest::addColumn<QString>("action"); // the accessible action offered, "" for none
        QTest::addColumn<int>("deletes");
        QTest::addColumn<bool>("rowStays");
        QTest::newRow("someone else's comment, right click") << Mode::Audio << "c2" << false << "right click"
                                                             << "" << true << "" << 0 << true;
        QTest::newRow("someone else's reply, hold") << Mode::Audio << "r2" << true << "hold"
                                                    << "" << true << "" << 0 << true;
        QTest::newRow("own comment, right click, cancel") << Mode::Audio << "c1" << false << "right click"
                                                          << "cancel" << true << "删除评论" << 0 << true;
        QTest::newRow("own comment, hold, outside") << Mode::Audio << "c1" << false << "hold"
                                                    << "outside" << true << "删除评论" << 0 << true;
        QTest::newRow("own comment, hold, confirm") << Mode::Audio << "c1" << false << "hold"
                                                    << "confirm" << true << "删除评论" << 1 << false;
        QTest::newRow("own reply, right click, confirm") << Mode::Audio << "r1" << true << "right click"
                                                         << "confirm" << true << "删除回复" << 1 << false;
        QTest::newRow("own comment, accessible, refused") << Mode::Audio << "c1" << false << "accessible"
                                                          << "confirm" << false << "删除评论" << 1 << true;
        QTest::newRow("video, own comment, right click, confirm") << Mode::Video << "c1" << false << "right click"
                                                                  << "confirm" << true << "删除评论" << 1 << false;
        QTest::newRow("video, own reply, hold, cancel") << Mode::Video << "r1" << true << "hold"
                                                        << "cancel" << true << "删除回复" << 0 << true;
        QTest::newRow("video, someone else's reply, accessible") << Mode::Video << "r2" << true << "accessible"
                                                                 << "" << true << "" << 0 << true;
    }
    // Runs one row from gesture to outcome: the action offered, the gesture, the dialog and its
    // answer, the request, and then the list and the count.
    void deletingFromARow() {
        QFETCH(Mode, mode);
        QFETCH(QString, id);
        QFETCH(bool, isReply);
        QFETCH(QString, how);
        QFETCH(QString, answer);
        QFETCH(bool, serverAgrees);
        QFETCH(QString, action);
        QFETCH(int, deletes);
        QFETCH(bool, rowStays);
        Options options;
        options.mode = mode;
        PanelFixture f(smallThread(), options);
        if (!serverAgrees) {
            // Here too the status is 200 and only the body says no. The row must then stay even
            // though one delete was sent.
            FakeFault refused;
            refused.status = 200;
            refused.body = "false";
            f.server.fault("DELETE", kComments + "/flutter/:id", refused);
        }
        f.readFirstPage();
        QWidget *row = f.row(id);
        QVERIFY(row);
        auto *text = row->findChild<OwnCommentDeleteAction *>(isReply ? QStringLiteral("replyTextBlock")
                                                                      : QStringLiteral("commentTextBlock"));
        QVERIFY(text);
        // The label is empty on rows of other people, and it names a comment or a reply on the
        // user's own.
        QCOMPARE(text->actionLabel(), action);
        const QStringList offered = actionsOf(text);
        // Each action is offered exactly when the row expects it, so a reply must not offer the
        // deletion of a comment, nor the other way round.
        QCOMPARE(offered.contains(OwnCommentDeleteAction::deleteCommentLabel), action == "删除评论");
        QCOMPARE(offered.contains(OwnCommentDeleteAction::deleteReplyLabel), action == "删除回复");

        // On the block's own margin, away from its controls.
        const QPoint spot(row->width() - 5, 5);
        if (how == "right click") {
            // Through the window, which turns the right button into the context request as the platform does.
            QTest::mouseClick(f.window.windowHandle(), Qt::RightButton, {}, row->mapTo(&f.window, spot));
        } else if (how == "hold") {
            // Holds for the interval plus 150 ms, 300 ms in all, so the hold is recognised before
            // the button is let go.
            QTest::mousePress(row, Qt::LeftButton, {}, spot);
            QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 150);
            QTest::mouseRelease(row, Qt::LeftButton, {}, spot);
        } else if (!action.isEmpty()) {
            QAccessible::queryAccessibleInterface(text)->actionInterface()->doAction(action);
        }
        // An absent dialog cannot be waited for, so the test gives it 100 ms to appear and then
        // checks that it has not.
        if (answer.isEmpty()) {
            QTest::qWait(100);
            QVERIFY(!f.dialog());
        } else {
            QTRY_VERIFY(f.dialog() && f.dialog()->isVisible());
            // Besides the two buttons there is a third way out: a click near the top left corner,
            // away from the dialog. It closes the dialog like a cancel and sends no request.
            if (answer == "confirm")
                QTest::mouseClick(f.dialog()->confirmButton(), Qt::LeftButton);
            else if (answer == "cancel")
                QTest::mouseClick(f.dialog()->cancelButton(), Qt::LeftButton);
            else
                QTest::mouseClick(f.navigator->childAt(5, 5), Qt::LeftButton, {}, QPoint(5, 5));
            QTRY_VERIFY(!f.dialog());
        }
        // The path carries the id of the row, so deleting the wrong comment would leave this count
        // at 0.
        QTRY_COMPARE(int(f.requests("DELETE", kComments + "/flutter/" + id.toStdString())), deletes);
        // The server counts the request before its answer reaches the panel: wait for the answer's effect.
        if (rowStays) {
            // For a row that stays there is nothing to poll for, so a fixed wait gives the answer
            // time to do harm before the check.
            QTest::qWait(100);
            QVERIFY(f.row(id));
        } else {
            QTRY_VERIFY(!f.row(id));
        }
        // Only a deleted comment lowers the count, from 3 to 2. A deleted reply leaves it at 3.
        QCOMPARE(f.header(), QStringLiteral("评论%1").arg(!rowStays && !isReply ? 2 : 3));
    }

    void replyLinkAndMoreRepliesLine() {
        PanelFixture f(smallThread());
        f.readFirstPage();
        QWidget *c2 = f.row("c2");
        // c2 has three replies and shows two, so the line for more is there. c3 has none and gets
        // no such line.
        auto *more = c2->findChild<QPushButton *>(QStringLiteral("moreReplies"));
        QVERIFY(more && more->isVisible());
        QCOMPARE(more->accessibleName(), QStringLiteral("展开更多评论"));
        QVERIFY(!f.row("c3")->findChild<QPushButton *>(QStringLiteral("moreReplies")));
        QTest::mouseClick(more, Qt::LeftButton);
        QTRY_COMPARE(f.replyIds("c2"), (QStringList{"r1", "r2", "r3"}));
        // The read goes on after the replies already shown: it skips 2 and asks for up to 5, so r1
        // and r2 are not fetched twice.
        QVERIFY(f.server.requests().back().rawQuery.find("SkipCount=2&MaxResultCount=5") != std::string::npos);
        // With r3 in place nothing is left to read, so the line goes. The row is looked up again
        // because the block may have been rebuilt.
        QTRY_VERIFY(!f.row("c2")->findChild<QPushButton *>(QStringLiteral("moreReplies")));

        // "回复" on a comment makes it the target; the next send is a reply under it, the one after a comment.
        QTest::mouseClick(f.row("c3")->findChild<QPushButton *>(QStringLiteral("replyLink")), Qt::LeftButton);
        // The target is kept in the thread, and that is how the box learns of a click made in the
        // panel.
        QCOMPARE(f.thread.repliedCommentId(), QStringLiteral("c3"));
        f.type(QStringLiteral("回一句"));
        QTest::keyClick(f.field(), Qt::Key_Return);
        QTRY_COMPARE(f.replyIds("c3"), QStringList{"new-comment-1"});
        QCOMPARE(f.posted().back()["repliedCommentId"], "c3");
        // The reply mentions the author of the comment it answers, here u3 for c3.
        QCOMPARE(f.posted().back()["mentionUserId"], "u3");
        QCOMPARE(f.header(), QStringLiteral("评论3"));
        f.type(QStringLiteral("再说一句"));
        QTest::keyClick(f.field(), Qt::Key_Return);
        // The target holds for one send. The next text carries no repliedCommentId and raises the
        // count from 3 to 4, while the reply before it left the count alone.
        QTRY_COMPARE(f.header(), QStringLiteral("评论4"));
        QVERIFY(!f.posted().back().contains("repliedCommentId"));
    }

    // Reaching the end counts as a pull when the user goes on past it by wheel or uses a key
    // there. Arriving by wheel, dragging the bar or a single notch past the end does not. The
    // expected offsets show the reads: 0, 10, 20 for all 23 comments, or 0 alone.
    void pullingUpReadsTheNextPage_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<QStringList>("pages"); // SkipCount of every page read, the first one included
        const QStringList all{"0", "10", "20"};
        const QStringList first{"0"};
        QTest::newRow("wheel pushed past the end") << Mode::Audio << "pull" << 800 << all;
        QTest::newRow("End key") << Mode::Audio << "End" << 800 << all;
        QTest::newRow("Down key at the end") << Mode::Audio << "Down" << 800 << all;
        QTest::newRow("Page Down key") << Mode::Audio << "PageDown" << 800 << all;
        QTest::newRow("wheel pushed past the end, content shorter than the view")
            << Mode::Audio << "pull" << 4000 << all;
        // Arriving at the end is no pull.
        QTest::newRow("wheel onto the end") << Mode::Audio << "wheel onto" << 800 << first;
        QTest::newRow("scroll bar dragged down") << Mode::Audio << "drag" << 800 << first;
        QTest::newRow("one notch past the end, let go") << Mode::Audio << "nudge" << 800 << first;
        QTest::newRow("video reads one page") << Mode::Video << "pull" << 800 << first;
    }
    void pullingUpReadsTheNextPage() {
        QFETCH(Mode, mode);
        QFETCH(QString, how);
        QFETCH(int, windowHeight);
        QFETCH(QStringList, pages);
        Options options;
        options.mode = mode;
        options.size = {1280, windowHeight};
        PanelFixture f(longThread(23), options);
        f.readFirstPage();
        QScrollBar *bar = f.content->verticalScrollBar();
        PullToRefresh *pull = f.content->pullToRefresh();
        // Performs one gesture from its starting position and waits for it to be over. It is
        // called several times, so each case sets the scroll bar itself.
        const auto reachEnd = [&] {
            // Lets the layout take in rows added by the last read, so that the maximum used below
            // is current.
            QCoreApplication::processEvents();
            if (how == "wheel onto") {
                // Starts 30 px above the end, so the notch is spent on arriving there.
                bar->setValue(bar->maximum() - 30);
                wheel(f.content->viewport(), -120);
            } else if (how == "pull" || how == "nudge") {
                // Starts at the end, so a notch has nothing left to scroll and pulls. Two notches
                // are enough for a read and one is not.
                bar->setValue(bar->maximum());
                wheel(f.content->viewport(), -120);
                if (how == "pull")
                    wheel(f.content->viewport(), -120);
                // The wheel rests: the pull is let go, and the footer gives its room back after showing the outcome.
                QTest::qWait(int(PullToRefresh::kReleaseDelay.count()) + 20);
                // Only when the footer has given its room back does the viewport have its full
                // height again, and with it the scroll range for the next round.
                QTRY_COMPARE(pull->footerRoom(), 0);
            } else if (how == "drag") {
                bar->setValue(0);
                // Marks the slider as held while it moves, which makes this a drag by the user and
                // not a move from code.
                bar->setSliderDown(true);
                bar->setSliderPosition(bar->maximum());
                bar->setSliderDown(false);
            } else {
                f.content->setFocus();
                // Down and Page Down are pressed when the view is already at the end. The End key
                // gets there by itself.
                if (how == "Down" || how == "PageDown")
                    bar->setValue(bar->maximum());
                QTest::keyClick(f.content,
                                how == "End" ? Qt::Key_End : (how == "Down" ? Qt::Key_Down : Qt::Key_PageDown));
                QTRY_COMPARE(pull->footerRoom(), 0);
            }
        };
        // Moving the content from code, as a shrinking list does, is no reach.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        // Still the one request of the first page: setting the value from code has asked for
        // nothing.
        QCOMPARE(f.requests("GET", kPagePath), std::size_t(1));
        // At a height of 4000 the ten comments fit without scrolling. The pull must work even
        // though the scroll bar has no range.
        if (windowHeight > 2000)
            QCOMPARE(bar->maximum(), 0);
        // Three rounds, although two reads are enough after the first page. The third shows that
        // nothing more is asked for once all 23 comments are there.
        for (int i = 0; i < 3; ++i) {
            reachEnd();
            // Gives a read the chance to start. Checked at once, idle could be true simply because
            // nothing had begun.
            QTest::qWait(20);
            QTRY_VERIFY(f.idle());
        }
        QCOMPARE(f.pageQueries(), pages);
        QCOMPARE(f.shownIds().size(), pages.size() == 1 ? 10 : 23);
        QCOMPARE(f.header(), QStringLiteral("评论%1").arg(f.shownIds().size()));
    }

    // The footer belongs to audio with comments left to read. Seven comments fit in the first
    // page, so there is nothing to load, and video reads a single page.
    void thePullUpShowsTheLoadFooter_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("footer");
        QTest::newRow("audio, more comments") << Mode::Audio << 23 << true;
        QTest::newRow("audio, all comments read") << Mode::Audio << 7 << false;
        QTest::newRow("video") << Mode::Video << 23 << false;
    }
    void thePullUpShowsTheLoadFooter() {
        QFETCH(Mode, mode);
        QFETCH(int, total);
        QFETCH(bool, footer);
        Options options;
        options.mode = mode;
        PanelFixture f(longThread(total), options);
        f.readFirstPage();
        PullToRefresh *pull = f.content->pullToRefresh();
        auto *shownFooter = qobject_cast<CustomClassicFooter *>(pull->footer());
        QVERIFY(shownFooter);
        QStringList statuses;
        // Records each change of status in order, so that short stages the test could not catch by
        // polling are still seen.
        connect(pull, &PullToRefresh::loadStatusChanged, this,
                [&](LoadStatus status) { statuses << toString(status); });
        QScrollBar *bar = f.content->verticalScrollBar();
        bar->setValue(bar->maximum());
        QWidget *viewport = f.content->viewport();
        // Full height of the viewport, the measure for the room the footer takes and gives back.
        const int viewportHeight = viewport->height();

        wheel(viewport, -120);
        if (!footer) {
            // Two notches would be enough to load if there were anything to load. Here they must
            // cause no status change, no footer and no loss of height, and after the wait still no
            // request.
            wheel(viewport, -120);
            QTest::qWait(int(PullToRefresh::kReleaseDelay.count()) + 50);
            QVERIFY(statuses.isEmpty());
            QVERIFY(!shownFooter->isVisible());
            QCOMPARE(viewport->height(), viewportHeight);
            QTRY_VERIFY(f.idle());
            QCOMPARE(f.pageQueries(), QStringList{"0"});
            return;
        }
        // Pulled: the footer shows in the room under the content.
        QVERIFY(shownFooter->isVisible());
        // Compared by name, so a failed check prints a readable status.
        QCOMPARE(toString(shownFooter->status()), toString(LoadStatus::idle));
        // One notch opens only part of the room, and what the footer gets is taken from the
        // viewport.
        QCOMPARE(viewport->height(), viewportHeight - pull->footerRoom());
        // The second notch opens the full height of the footer, and the status says that letting
        // go will now load.
        wheel(viewport, -120);
        QCOMPARE(toString(shownFooter->status()), toString(LoadStatus::canLoad));
        QCOMPARE(viewport->height(), viewportHeight - CustomClassicFooter::kHeight);
        // Let go: the read starts, the pull ends at once, and the footer holds its 60 px for the outcome.
        // (The footer starts idle: only the changes are signalled.)
        QTRY_COMPARE(statuses.size(), 3);
        QCOMPARE(statuses, (QStringList{"canLoad", "loading", "idle"}));
        QVERIFY(shownFooter->isVisible());
        // The status is idle again, but the room is still held so that the outcome can be read.
        QCOMPARE(pull->footerRoom(), CustomClassicFooter::kHeight);
        QCOMPARE(f.pageQueries(), (QStringList{"0", "10"}));
        // Then the room goes back.
        QTRY_VERIFY(!shownFooter->isVisible());
        QCOMPARE(viewport->height(), viewportHeight);
        // Besides the height, the lower edge has to be back where it was, so no strip is left
        // under the content.
        QCOMPARE(viewport->geometry().bottom(), f.content->contentsRect().bottom());
        QTRY_VERIFY(f.idle());
        // The first page and the one just read, 10 and 10.
        QCOMPARE(f.shownIds().size(), 20);
    }

    void commentsNotAllowedShowNothing_data() {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("audio") << Mode::Audio;
        QTest::newRow("video") << Mode::Video;
    }
    void commentsNotAllowedShowNothing() {
        QFETCH(Mode, mode);
        Options options;
        options.mode = mode;
        options.commentsEnabled = false;
        PanelFixture f(smallThread(), options);
        // In video mode this would bring up the skeleton. With comments not allowed it must stay
        // away too.
        f.panel()->setLoadingDetails(true);
        f.readFirstPage();
        // A widget that does not exist and one that is hidden both count as not shown, so the test
        // does not depend on which way the panel chooses.
        const auto shown = [&](const QString &name) {
            QWidget *widget = f.window.findChild<QWidget *>(name);
            return widget && widget->isVisible();
        };
        QVERIFY(!shown("commentHeader"));
        QVERIFY(!shown("commentList"));
        QVERIFY(!shown("commentInputBox"));
        QVERIFY(!f.panel()->isShowingSkeleton());
        // The comments were read while hidden. Switching them on shows all three without another
        // read.
        f.panel()->setCommentsEnabled(true);
        f.box->setCommentsEnabled(true);
        QVERIFY(shown("commentHeader"));
        QVERIFY(shown("commentList"));
        QVERIFY(shown("commentInputBox"));
        QCOMPARE(f.shownIds().size(), 3);
    }

    // The skeleton needs three things at once: video mode, details still loading and no comment
    // yet. The three later rows each change one of them.
    void videoSkeletonWhileDetailsLoad_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("loadingDetails");
        QTest::addColumn<bool>("readComments");
        QTest::addColumn<bool>("skeleton");
        QTest::newRow("details loading, no comment yet") << Mode::Video << true << false << true;
        QTest::newRow("details loading, comments arrived") << Mode::Video << true << true << false;
        QTest::newRow("details done, no comment") << Mode::Video << false << false << false;
        QTest::newRow("audio never") << Mode::Audio << true << false << false;
    }
    void videoSkeletonWhileDetailsLoad() {
        QFETCH(Mode, mode);
        QFETCH(bool, loadingDetails);
        QFETCH(bool, readComments);
        QFETCH(bool, skeleton);
        Options options;
        options.mode = mode;
        PanelFixture f(smallThread(), options);
        f.panel()->setLoadingDetails(loadingDetails);
        if (readComments)
            f.readFirstPage();
        QCOMPARE(f.panel()->isShowingSkeleton(), skeleton);
        // Rows that exist but are hidden do not count, so the number is what the user sees: 3 or
        // 0.
        int placeholders = 0;
        for (QWidget *row : f.panel()->findChildren<QWidget *>(QStringLiteral("commentSkeletonRow")))
            placeholders += row->isVisible() ? 1 : 0;
        QCOMPARE(placeholders, skeleton ? 3 : 0);
        QCOMPARE(f.shownIds().size(), readComments ? 3 : 0);
        if (skeleton) {
            // The details step ends with the list still empty: the list is simply empty.
            f.panel()->setLoadingDetails(false);
            QVERIFY(!f.panel()->isShowingSkeleton());
        }
    }

    void videoHintComesBackAfterACommentOnly() {
        Options options;
        options.mode = Mode::Video;
        PanelFixture f(smallThread(), options);
        // The focus checks below need an active window; without one hasFocus would stay false.
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.readFirstPage();
        QPushButton *hint = f.box->hint();
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->accessibleName(), QStringLiteral("写留言, 参与互动"));
        QCOMPARE(f.field()->accessibleName(), QStringLiteral("写留言"));

        QTest::mouseClick(hint, Qt::LeftButton);
        // The click swaps the hint for the field and puts the focus there, so typing can begin at
        // once.
        QVERIFY(!hint->isVisible());
        QTRY_VERIFY(f.field()->hasFocus());
        PanelFixture::commit(f.field(), QStringLiteral("一条评论"));
        QTest::keyClick(f.field(), Qt::Key_Return);
        QTRY_COMPARE(f.header(), QStringLiteral("评论4"));
        // After a sent comment the hint is back. This is half of the rule; the reply further down
        // shows the other half.
        QVERIFY(hint->isVisible());

        QTest::mouseClick(f.row("c2")->findChild<QPushButton *>(QStringLiteral("replyLink")), Qt::LeftButton);
        // With a target chosen, both the hint and the field name its author, so the user can tell
        // whom the text will go to.
        QCOMPARE(hint->accessibleName(), QStringLiteral("回复:听众u2"));
        QCOMPARE(f.field()->accessibleName(), QStringLiteral("回复 听众u2"));
        QTest::mouseClick(hint, Qt::LeftButton);
        QTRY_VERIFY(f.field()->hasFocus());
        PanelFixture::commit(f.field(), QStringLiteral("一条回复"));
        QTest::keyClick(f.field(), Qt::Key_Return);
        // The reply is the second thing created on the fake backend in this test, hence the 2.
        QTRY_VERIFY(f.replyIds("c2").contains("new-comment-2"));
        // After a reply the hint stays away although the target is gone: the name of the field is
        // the ordinary one again.
        QVERIFY(!hint->isVisible());
        QCOMPARE(f.field()->accessibleName(), QStringLiteral("写留言"));
        QCOMPARE(f.header(), QStringLiteral("评论4"));
    }

    // A long text, also one without spaces such as a link, wraps inside its row instead of widening it.
    void longTextsWrapInsideTheRow() {
        FakeCommentSeed seed;
        // Has no spaces, so wrapping at words alone could not break it and the row would grow to
        // its full width.
        const std::string link = "https://example.invalid/" + std::string(200, 'x');
        seed.episodeComments["e1"] = ordered_json::array({panelComment("c1", link, "u2")});
        // The reply mixes the two cases: a run of 60 letters, a space, then the link.
        std::string replyText(60, 'y');
        replyText.append(" ").append(link);
        seed.replies["c1"] = ordered_json::array({panelComment("r1", replyText, "u3", "c1")});
        Options options;
        options.size = {420, 800};
        PanelFixture f(seed, options);
        f.readFirstPage();
        QCoreApplication::processEvents();
        const int width = f.content->viewport()->width();
        // Content as wide as the viewport means that no text has pushed it wider.
        QCOMPARE(f.content->widget()->width(), width);
        auto *text = f.panel()->findChild<QLabel *>(QStringLiteral("commentText"));
        auto *reply = f.panel()->findChild<QLabel *>(QStringLiteral("replyText"));
        QVERIFY(text && reply);
        QCOMPARE(text->contentsRect().width(), width - 80);
        QCOMPARE(reply->contentsRect().width(), width - 100);
        // More than three lines high, so the text is really wrapped and not cut off at the edge.
        QVERIFY(text->height() > 3 * text->fontMetrics().lineSpacing());
        QVERIFY(reply->height() > 3 * reply->fontMetrics().lineSpacing());
        // Screen readers get the text as written.
        QCOMPARE(text->accessibleName(), QString::fromStdString(link));
        // Pictures are written only when the variable names a folder. An ordinary run leaves no
        // files behind.
        const QString folder = qEnvironmentVariable("QY_PANEL_SHOTS");
        if (!folder.isEmpty())
            QVERIFY(QDir().mkpath(folder) && f.window.grab().save(folder + "/long-texts-420.png"));
    }

    // The widths of the rows follow the window; rendered to PNG files when QY_PANEL_SHOTS names a folder.
    void rowsFollowTheWindowWidth_data() {
        // The names of the rows also become the names of the picture files, so keep them usable as
        // such.
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("loadingDetails");
        QTest::newRow("audio-1280") << Mode::Audio << QSize(1280, 800) << false;
        QTest::newRow("audio-420") << Mode::Audio << QSize(420, 800) << false;
        QTest::newRow("video-1280") << Mode::Video << QSize(1280, 800) << false;
        QTest::newRow("video-420-skeleton") << Mode::Video << QSize(420, 800) << true;
    }
    void rowsFollowTheWindowWidth() {
        QFETCH(Mode, mode);
        QFETCH(QSize, size);
        QFETCH(bool, loadingDetails);
        Options options;
        options.mode = mode;
        options.size = size;
        options.sample = true;
        options.sectionHeight = 120;
        // The empty seed is not used, because the sample option puts its own threads on the
        // backend.
        PanelFixture f({}, options);
        f.panel()->setLoadingDetails(loadingDetails);
        // While the details load nothing is read, so the skeleton stays in view for the picture.
        if (!loadingDetails) {
            f.readFirstPage();
            if (mode == Mode::Audio) {
                // The first comment's further replies.
                const CommentBean first = f.thread.commentList().first();
                awaitTask(f.thread.showMoreReplyComment(f.content, first));
            }
        }
        QCoreApplication::processEvents();
        const int width = f.content->viewport()->width();
        QCOMPARE(f.content->widget()->width(), width);
        // Comment texts start after the avatar and are 80 narrower than the content, reply texts 100.
        QWidget *content = f.content->widget();
        // Both kinds of text start at 55, and the difference lies on the right: in content 420
        // wide a comment text is 340 wide and ends at 395, a reply text is 320 wide and ends at
        // 375. With the skeleton no texts are required, and the loops may run zero times.
        for (QLabel *text : f.panel()->findChildren<QLabel *>(QStringLiteral("commentText"))) {
            QCOMPARE(text->mapTo(content, text->contentsRect().topLeft()).x(), 55);
            QCOMPARE(text->contentsRect().width(), width - 80);
        }
        for (QLabel *text : f.panel()->findChildren<QLabel *>(QStringLiteral("replyText"))) {
            QCOMPARE(text->mapTo(content, text->contentsRect().topLeft()).x(), 55);
            QCOMPARE(text->contentsRect().width(), width - 100);
        }
        QCOMPARE(f.panel()->findChild<QWidget *>(QStringLiteral("commentHeader"))->height(), 48);
        // Half the window is the limit for the box in video mode, at 420 as well as at 1280.
        if (mode == Mode::Video)
            QVERIFY(f.box->width() <= size.width() / 2);

        const QString folder = qEnvironmentVariable("QY_PANEL_SHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            // Named after the data row, so the four rows do not overwrite each other's picture.
            const QString file = QStringLiteral("%1/%2.png").arg(folder, QString::fromLatin1(QTest::currentDataTag()));
            QVERIFY(f.window.grab().save(file));
            // A second picture from a third of the way down shows rows that lie below the first
            // view. Events are processed first so that the scrolled state is what gets drawn.
            f.content->verticalScrollBar()->setValue(f.content->verticalScrollBar()->maximum() / 3);
            QCoreApplication::processEvents();
            QVERIFY(f.window.grab().save(QString(file).replace(".png", "-scrolled.png")));
        }
    }
};

QY_TEST_MAIN(TestEpisodeCommentsPanel)
#include "tst_episode_comments_panel.moc"
