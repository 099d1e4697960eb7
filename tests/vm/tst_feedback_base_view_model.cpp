/*
 * Checks the picture list and the submission of a feedback form, using a small subclass that
 * supplies its own text fields and posts to the app comment address. The fixture runs a fake
 * server, a router with the form pushed on it and a stored token. commitFeedback then uploads the
 * pictures one after another, posts the comment with their ids and closes the form with true. Both
 * server handlers pass through one gate, so a test can close it, look at the overlay or press
 * again, and release answers one by one. Tests clear the request log after their setup when they
 * count requests.
 */
#include "api_backend_fixture.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "request_gate.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "interfaces/package_info.h"
#include "navigate/navigate_utils.h"
#include "repository/comment_repository.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "vm/base/feedback_base_view_model.h"

#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>

using qy::ordered_json;

namespace {
// The two paths serve both for registering the handlers and for counting requests, so a changed
// address has to be changed here only.
const std::string kUpload = "/api/podcast-management/resource/create-app-resource";
const std::string kAppComment = "/api/podcast-management/comments/create-app-comment";

// App feedback, as the app's own form sends it.
class AppFeedbackViewModel : public FeedbackBaseViewModel {
public:
    using FeedbackBaseViewModel::FeedbackBaseViewModel;

protected:
    // Gives just the form's own fields. The base class adds resourceIds, platformType and
    // appVersion behind them, as the expected body further down shows.
    ordered_json buildSubmitParams() override { return {{"text", description.toStdString()}, {"appCommentType", 3}}; }
    QCoro::Task<std::optional<QString>> submitFeedback(QWidget *context, ordered_json body) override {
        // An answer without an id gives an empty optional, which the base class reports as a
        // failed submission without an exception.
        const CommentBean answer = co_await CommentRepository().createPlatformFeedback(context, std::move(body));
        co_return answer.id;
    }
};

// Answers with an empty string while there is no box or no label, so a retrying comparison can
// simply wait for the text to appear.
QString overlayMessage() {
    QWidget *box = GlobalLoader::instance().box();
    auto *label = box ? box->findChild<QLabel *>(QStringLiteral("globalLoaderMessage")) : nullptr;
    return label ? label->text() : QString();
}

struct FeedbackBaseViewModelFixture : ApiBackendFixture {
    // Declared after the backend, so it opens before the server stops.
    RequestGate gate;
    // Declared before the router, which keeps working with its address: members are destroyed in
    // reverse order, so the key goes after the router.
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    PageStack *navigator = nullptr;
    // Completes with the value the form was closed with. It is optional because the form is pushed
    // in the constructor's body, and awaiting moves the task out, so a reopened form needs a new
    // one.
    std::optional<QCoro::Task<QVariant>> formClosed;
    AppFeedbackViewModel model;

    FeedbackBaseViewModelFixture() {
        // Each page is a plain label named after its location; the submission needs no real form
        // widget.
        const PageBuilder page = [](const RouteState &state) -> QWidget * {
            auto *label = new QLabel(state.location);
            label->setObjectName(state.location);
            return label;
        };
        router = std::make_unique<Router>(&key, QList<RouteDef>{{"/", page, {}}, {"/mine/feedback", page, {}}}, page);
        window.resize(800, 600);
        navigator = router->createNavigator(&window);
        navigator->resize(window.size());
        window.show();
        NavigateUtils::getInstance(navigator);
        formClosed.emplace(router->push(QStringLiteral("/mine/feedback")));
        // Without a token the submission is refused, so each test starts logged in unless it
        // overwrites this.
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("token-1")));
        // Each upload answers with an id made of the file's name.
        server.route("POST", kUpload, [this](const FakeRequest &request) {
            // The server has logged the request before its handler runs, so with a closed gate a
            // test can already count it while the answer is held back.
            gate.pass();
            FakeResponse response;
            // The upload of a.jpg gets the id "res-a.jpg", so the order of the ids tells the order
            // of the uploads. A request without parts is answered with "?" as its name.
            const std::string name = request.parts.empty() ? std::string("?") : request.parts.front().filename;
            response.body = ordered_json{{"id", "res-" + name}, {"fullUrl", "http://cdn/" + name}}.dump();
            return response;
        });
        server.route("POST", kAppComment, [this](const FakeRequest &) {
            gate.pass();
            FakeResponse response;
            response.body = R"({"id":"comment-1","text":"t"})";
            return response;
        });
        model.description = QStringLiteral("播放时没有声音");
    }
    ~FeedbackBaseViewModelFixture() {
        // The loader is one instance for the whole process. A failed check leaves the test early,
        // and an overlay still showing would carry over into the next test.
        if (GlobalLoader::instance().isVisible())
            GlobalLoader::instance().hide();
    }

    // Looked up at each call, because a successful submission closes the form and a reopened one
    // is another widget.
    QWidget *context() const { return navigator->currentPage(); }

    // A real picture file in the test's home.
    QString picture(const QString &name) {
        const QString path = env.home() + QLatin1Char('/') + name;
        QFile file(path);
        // QVERIFY returns without a value and so cannot be used in a function that has a result.
        if (!file.open(QIODevice::WriteOnly) || file.write("\xFF\xD8\xFF\xE0 picture bytes") < 0)
            qFatal("cannot write a picture");
        return path;
    }

    std::size_t uploads() const { return server.count("POST", kUpload); }
    std::size_t comments() const { return server.count("POST", kAppComment); }
    // Searches from the latest request backwards, since uploads are logged as well. JSON null
    // means that no comment was posted.
    ordered_json lastCommentBody() const {
        const std::vector<FakeRequest> requests = server.requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->path == kAppComment)
                return qy::parseJson(it->body);
        }
        return nullptr;
    }
    // Names come in the order of arrival, which is what shows that the pictures were sent newest
    // first.
    QStringList uploadedNames() const {
        QStringList names;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == kUpload && !request.parts.empty())
                names << QString::fromStdString(request.parts.front().filename);
        }
        return names;
    }
    bool formStillOpen() const { return navigator->currentLocation() == QStringLiteral("/mine/feedback"); }
    // No box is left over the window once the event loop has run.
    bool overlayGone() const {
        QCoreApplication::processEvents();
        // Looks at the loader's state and also at the window's own children, since a box might
        // remain there after the loader reports itself hidden.
        return !GlobalLoader::instance().isVisible() &&
               !window.findChild<QWidget *>(QStringLiteral("globalLoaderBox"), Qt::FindDirectChildrenOnly);
    }
};

// Builds the expected list: b, a becomes b, a and an empty entry, the slot for picking another
// picture. Three paths are returned as they are.
QStringList withSlot(QStringList paths) {
    if (paths.size() < FeedbackBaseViewModel::kMaxPictures)
        paths << QString();
    return paths;
}
} // namespace

class TestFeedbackBaseViewModel : public QObject {
    Q_OBJECT
private slots:
    void picturesKeepAtMostThreeWithTheSlotLast() {
        TestEnv env;
        AppFeedbackViewModel model;
        QSignalSpy changed(&model, &FeedbackBaseViewModel::changed);
        // The list is not empty at the start: it holds the slot alone.
        QCOMPARE(model.picPathList(), QStringList{QString()});

        // These paths do not exist on disk. Adding a picture does not look at the file; a missing
        // one shows up only when it is submitted.
        model.addPicPathToList("/p/a.jpg");
        model.addPicPathToList("/p/b.jpg");
        QCOMPARE(model.picPathList(), withSlot({"/p/b.jpg", "/p/a.jpg"}));
        model.addPicPathToList("/p/c.jpg");
        // Newest first, and no slot once three are picked.
        QCOMPARE(model.picPathList(), (QStringList{"/p/c.jpg", "/p/b.jpg", "/p/a.jpg"}));
        // One signal for each picture added.
        QCOMPARE(changed.size(), 3);

        // With three pictures picked, another one is ignored and does not push out an older one.
        model.addPicPathToList("/p/d.jpg");
        QCOMPARE(model.picPathList(), (QStringList{"/p/c.jpg", "/p/b.jpg", "/p/a.jpg"}));

        // Removing one of three keeps the order of the rest and brings the slot back at the end.
        model.deletePic("/p/b.jpg");
        QCOMPARE(model.picPathList(), withSlot({"/p/c.jpg", "/p/a.jpg"}));
        model.addPicPathToList("/p/d.jpg");
        QCOMPARE(model.picPathList(), (QStringList{"/p/d.jpg", "/p/c.jpg", "/p/a.jpg"}));
        model.deletePic("/p/d.jpg");
        model.deletePic("/p/c.jpg");
        model.deletePic("/p/a.jpg");
        QCOMPARE(model.picPathList(), QStringList{QString()});
    }

    void refusedSubmissionsSendNothing_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("toast");
        QTest::newRow("empty description") << ""
                                           << "token-1"
                                           << "未输入问题描述";
        QTest::newRow("guest") << "播放时没有声音"
                               << ""
                               << "请先登录后再提交反馈";
    }
    void refusedSubmissionsSendNothing() {
        QFETCH(QString, description);
        QFETCH(QString, token);
        QFETCH(QString, toast);
        FeedbackBaseViewModelFixture f;
        // Replaces the token stored by the fixture; the empty one stands for a guest.
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, token));
        f.model.description = description;
        // With a picture in the list, a refusal that came too late would show up as an upload.
        f.model.addPicPathToList(f.picture("a.jpg"));
        f.server.clearLog();
        // A refusal is told by a toast and not by an exception, so the task simply completes.
        awaitTask(f.model.commitFeedback(f.context()));
        QCOMPARE(f.env.toasts().texts, QStringList{toast});
        QCOMPARE(f.server.requests().size(), std::size_t(0));
        QVERIFY(!GlobalLoader::instance().isVisible());
        QVERIFY(f.formStillOpen());
    }

    // Every request is held while the overlay it runs under is read.
    void uploadsOneByOneUnderTheOverlayThenPosts_data() {
        QTest::addColumn<QStringList>("names"); // picked in this order
        // One entry for each expected request: a text per upload and one more for the comment. The
        // comment is posted under the text of the last upload, hence the repeated entry. With a
        // single picture there is no counter.
        QTest::addColumn<QStringList>("overlays");
        QTest::newRow("no picture") << QStringList{} << QStringList{"正在提交反馈..."};
        QTest::newRow("one picture") << QStringList{"a.jpg"} << QStringList{"正在提交反馈...", "正在提交反馈..."};
        QTest::newRow("two pictures") << QStringList{"a.jpg", "b.jpg"}
                                      << QStringList{"上传图片 1/2...", "上传图片 2/2...", "上传图片 2/2..."};
        QTest::newRow("three pictures") << QStringList{"a.jpg", "b.jpg", "c.jpg"}
                                        << QStringList{"上传图片 1/3...", "上传图片 2/3...", "上传图片 3/3...",
                                                       "上传图片 3/3..."};
    }
    void uploadsOneByOneUnderTheOverlayThenPosts() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, overlays);
        FeedbackBaseViewModelFixture f;
        for (const QString &name : names)
            f.model.addPicPathToList(f.picture(name));
        // Closed before submitting, so that even the first request is held.
        f.gate.close();
        f.server.clearLog();

        // The task starts when it is called, so submitting() is already true on the next line. The
        // task is kept and awaited only after all answers have been released.
        auto submission = f.model.commitFeedback(f.context());
        QVERIFY(f.model.submitting());
        for (qsizetype i = 0; i < overlays.size(); ++i) {
            // The count must be exactly i + 1. A second upload sent before the first was answered
            // would make it larger, so this also proves that requests go out one by one.
            QVERIFY(QTest::qWaitFor([&] { return f.server.requests().size() == std::size_t(i + 1); }, 10000));
            QTRY_COMPARE(overlayMessage(), overlays[i]);
            f.gate.release(1);
        }
        awaitTask(std::move(submission));

        // Newest first, as the list shows them.
        QStringList newestFirst(names.rbegin(), names.rend());
        QCOMPARE(f.uploadedNames(), newestFirst);
        QStringList ids;
        for (const QString &name : newestFirst)
            ids << "res-" + name;
        QCOMPARE(f.model.uploadedIds(), ids);
        const ordered_json body = f.lastCommentBody();
        // Made an array explicitly: without any picture the body must hold an empty list, while a
        // default value would be written as null.
        ordered_json expectedIds = ordered_json::array();
        for (const QString &id : ids)
            expectedIds.push_back(id.toStdString());
        const std::string version = f.env.registry().get<IPackageInfo>().packageInfo().version.toStdString();
        // An empty version would let the comparison below pass without saying anything.
        QVERIFY(!version.empty());
        const ordered_json expected = {{"text", "播放时没有声音"},
                                       {"appCommentType", 3},
                                       {"resourceIds", expectedIds},
                                       {"platformType", 0},
                                       {"appVersion", version}};
        // Compared as text, so the order of the keys counts too: the form's own fields first, then
        // those of the base class.
        QCOMPARE(QString::fromStdString(body.dump()), QString::fromStdString(expected.dump()));

        QCOMPARE(f.env.toasts().texts, QStringList{"反馈成功"});
        // The form closes itself with true, which tells the page that opened it that the feedback
        // was sent.
        QCOMPARE(awaitTask(std::move(*f.formClosed)), QVariant(true));
        QVERIFY(!f.model.submitting());
        QVERIFY(f.overlayGone());
    }

    void failuresKeepTheForm_data() {
        QTest::addColumn<QString>("uploadAnswer");
        QTest::addColumn<QString>("commentAnswer");
        QTest::addColumn<QString>("toast");
        // How many comments are posted: 0 when an upload fails, because the submission ends there,
        // and 1 when only the comment's answer is bad.
        QTest::addColumn<int>("comments");
        QTest::newRow("upload without id") << R"({"fullUrl":"http://cdn/a.jpg"})"
                                           << R"({"id":"comment-1"})"
                                           << "提交失败: Exception: 图片上传失败" << 0;
        QTest::newRow("upload with an empty id") << R"({"id":""})"
                                                 << R"({"id":"comment-1"})"
                                                 << "提交失败: Exception: 图片上传失败" << 0;
        // The two bad comment answers end differently. A missing id is a plain failure with its
        // own toast, while an id of the wrong type throws and is reported like the upload errors.
        QTest::newRow("comment without id") << R"({"id":"res-1"})"
                                            << R"({"text":"t"})"
                                            << "反馈失败" << 1;
        QTest::newRow("comment with a mistyped id") << R"({"id":"res-1"})"
                                                    << R"({"id":7})"
                                                    << "提交失败: " << 1;
    }
    void failuresKeepTheForm() {
        QFETCH(QString, uploadAnswer);
        QFETCH(QString, commentAnswer);
        QFETCH(QString, toast);
        QFETCH(int, comments);
        FeedbackBaseViewModelFixture f;
        const QString first = f.picture("a.jpg");
        const QString second = f.picture("b.jpg");
        f.model.addPicPathToList(first);
        f.model.addPicPathToList(second);
        // Replaces the fixture's handlers, so every upload gets the same fixed answer.
        f.answer("POST", kUpload, 200, uploadAnswer);
        f.answer("POST", kAppComment, 200, commentAnswer);
        f.server.clearLog();

        awaitTask(f.model.commitFeedback(f.context()));
        QCOMPARE(f.env.toasts().texts.size(), 1);
        // Only the start is compared, because for the mistyped id the rest of the text comes from
        // the exception.
        QVERIFY2(f.env.toasts().texts.first().startsWith(toast), qPrintable(f.env.toasts().texts.first()));
        QCOMPARE(f.comments(), std::size_t(comments));
        // A bad first answer stops the uploads after one request; a comment is posted only after
        // both pictures went through.
        QCOMPARE(f.uploads(), std::size_t(comments ? 2 : 1));
        QCOMPARE(f.model.description, QStringLiteral("播放时没有声音"));
        // Text and pictures are untouched, so the user can press again without filling in the form
        // a second time.
        QCOMPARE(f.model.picPathList(), withSlot({second, first}));
        QVERIFY(f.formStillOpen());
        QVERIFY(!f.model.submitting());
        QVERIFY(f.overlayGone());

        // A retry uploads every picture again.
        f.answer("POST", kUpload, 200, R"({"id":"res-2"})");
        f.answer("POST", kAppComment, 200, R"({"id":"comment-2"})");
        f.server.clearLog();
        awaitTask(f.model.commitFeedback(f.context()));
        // The log was cleared before the retry, so 2 means both pictures were sent again; ids from
        // the failed attempt are not reused.
        QCOMPARE(f.uploads(), std::size_t(2));
        QCOMPARE(f.env.toasts().texts.last(), QStringLiteral("反馈成功"));
        QCOMPARE(awaitTask(std::move(*f.formClosed)), QVariant(true));
    }

    void aSecondPressWhileSubmittingSendsNothing() {
        FeedbackBaseViewModelFixture f;
        f.model.addPicPathToList(f.picture("a.jpg"));
        f.gate.close();
        f.server.clearLog();
        QSignalSpy changed(&f.model, &FeedbackBaseViewModel::changed);

        auto first = f.model.commitFeedback(f.context());
        QVERIFY(f.model.submitting());
        // The signal for the start of the submission. The second one, checked further down, comes
        // when it ends.
        QCOMPARE(changed.size(), 1);
        // Makes sure the first submission is waiting on its upload before the button is pressed
        // again.
        QVERIFY(QTest::qWaitFor([&] { return f.uploads() == 1; }, 10000));
        // Completes at once, without a toast or a request.
        awaitTask(f.model.commitFeedback(f.context()), 1000);
        QVERIFY(f.env.toasts().texts.isEmpty());
        // Exactly enough for the first submission: one upload and one comment.
        f.gate.release(2);
        awaitTask(std::move(first));
        QCOMPARE(f.uploads(), std::size_t(1));
        QCOMPARE(f.comments(), std::size_t(1));
        QVERIFY(!f.model.submitting());
        // Still two signals, so the ignored press caused none.
        QCOMPARE(changed.size(), 2);

        // Once the first has ended, the form submits again (here after its page was reopened).
        f.gate.open();
        // The first submission closed the form, so it is pushed again and context() now gives the
        // new page.
        f.formClosed.emplace(f.router->push(QStringLiteral("/mine/feedback")));
        awaitTask(f.model.commitFeedback(f.context()));
        // The log was not cleared in between, so these are totals. The picture stayed in the list
        // after the success and was uploaded once more.
        QCOMPARE(f.uploads(), std::size_t(2));
        QCOMPARE(f.comments(), std::size_t(2));
        QCOMPARE(f.env.toasts().texts, (QStringList{"反馈成功", "反馈成功"}));
    }

    void aFailedSubmissionClearsTheGuardToo() {
        FeedbackBaseViewModelFixture f;
        f.model.addPicPathToList(f.picture("a.jpg"));
        // This file is never written. Added last, it stands first in the list, so the submission
        // meets it before a.jpg.
        f.model.addPicPathToList(f.env.home() + "/missing.jpg");
        f.server.clearLog();
        awaitTask(f.model.commitFeedback(f.context()));
        QCOMPARE(f.env.toasts().texts.size(), 1);
        QVERIFY2(f.env.toasts().texts.first().startsWith("提交失败: "), qPrintable(f.env.toasts().texts.first()));
        // The error must also reset the flag, otherwise every later press would be ignored like a
        // second press.
        QVERIFY(!f.model.submitting());
        QVERIFY(f.overlayGone());
        QCOMPARE(f.comments(), std::size_t(0));

        // Taking out the missing picture leaves a.jpg, and the same model then submits
        // successfully.
        f.model.deletePic(f.env.home() + "/missing.jpg");
        awaitTask(f.model.commitFeedback(f.context()));
        QCOMPARE(f.env.toasts().texts.last(), QStringLiteral("反馈成功"));
    }
};

QY_TEST_MAIN(TestFeedbackBaseViewModel)
#include "tst_feedback_base_view_model.moc"
