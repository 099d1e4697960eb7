/*
 * Drives the podcast feedback form as a user would, with mouse clicks and key events sent to the
 * real root view, and checks what reaches a fake backend. Each test builds a FeedbackPageFixture,
 * which starts the server, stores the preferences and shows the view, and then pushes the form
 * with open or openAbout. The pending push is kept in closed, and its result tells how the form
 * ended: true after an accepted comment, an invalid QVariant after leaving. In between, the tests
 * read the server's request log, the toasts, the clipboard and the widgets. The gate lets a test
 * hold an answer back to look at the page mid-request.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "home_shell_settled.h"
#include "request_gate.h"
#include "scripted_image_picker.h"
#include "test_env.h"

#include "bean/album_bean.h"
#include "bean/podcast_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/carme_gallery_dialog.h"
#include "dialog/exit_confirm_dialog.h"
#include "dialog/global_loader.h"
#include "interfaces/clipboard.h"
#include "interfaces/media_item.h"
#include "interfaces/package_info.h"
#include "net/app_net.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "screen/program/podcast_feedback_page.h"
#include "tavro_app.h"
#include "utils/login_check_utils.h"
#include "vm/program/podcast_feedback_view_model.h"
#include "widget/feedback_image_widget.h"
#include "widget/feedback_type_chips.h"
#include "widget/network_image.h"

#include "json/json.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

using qy::ordered_json;

namespace {
// Used both to register the routes and to filter the request log, so a changed path has to change
// in this one place for the two to keep matching.
const std::string kFeedbackUploadPath = "/api/podcast-management/resource/create-app-resource";
const std::string kPodcastCommentPath = "/api/podcast-management/comments/create-podcast-comment";

// Returns an empty string while the loader has no box or the box has no message label. Callers can
// therefore poll it before the overlay is up.
QString feedbackOverlayText() {
    QWidget *box = GlobalLoader::instance().box();
    auto *label = box ? box->findChild<QLabel *>(QStringLiteral("globalLoaderMessage")) : nullptr;
    return label ? label->text() : QString();
}

PodcastBean samplePodcast() {
    PodcastBean podcast;
    podcast.id = QStringLiteral("pod-7");
    podcast.name = QStringLiteral("晨光电台");
    podcast.logoFullUrl = QStringLiteral("http://127.0.0.1:1/logo-7.png");
    return podcast;
}

// The root view over a fake backend that answers uploads and podcast comments, with a scripted image picker and
// the real clipboard.
struct FeedbackPageFixture {
    // Members are destroyed in reverse order, so the gate outlives the server whose handlers wait
    // on it, and env outlives them both.
    TestEnv env;
    RequestGate gate;
    FakeBackend server;
    // Not owned: the constructor moves the picker into the plugin registry and keeps this pointer
    // so that addPicture can set the next answer.
    ScriptedImagePicker *picker = nullptr;
    std::unique_ptr<TavroApp> view;
    // The task of the last push, which finishes when the form is closed. A test moves it out to
    // await it, so it can be awaited once per open; open puts a new one in its place.
    std::optional<QCoro::Task<QVariant>> closed;
    // The default has a non-empty id, which the form takes as success. Tests that need a failure
    // replace it through setCommentAnswer before submitting.
    std::string commentAnswer = R"({"id":"comment-1"})";
    // Guards commentAnswer, which the route handler reads while serving a request and
    // setCommentAnswer writes from the test.
    std::mutex answerMutex;

    // The order matters: plugins and routes come first, the server has to be started before its
    // base URL can be stored, and the preferences are stored before the view is built. Failures
    // end in qFatal because a QVERIFY would merely return from the constructor and let the test
    // run on with a half-built fixture.
    explicit FeedbackPageFixture(bool signedIn = true, QSize size = QSize(1280, 800)) {
        auto picking = std::make_unique<ScriptedImagePicker>();
        picker = picking.get();
        env.registry().registerPlugin(QStringLiteral("ScriptedImagePicker"), std::move(picking));
        env.registry().registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        serveHomeShellStart(server);
        // The id is built from the uploaded file name, so shot0.png is answered with
        // res-shot0.png. That lets a test tell from the comment's resourceIds which uploads it
        // refers to and in which order.
        server.route("POST", kFeedbackUploadPath, [this](const FakeRequest &request) {
            gate.pass();
            const std::string name = request.parts.empty() ? std::string("?") : request.parts.front().filename;
            FakeResponse response;
            response.body = ordered_json{{"id", "res-" + name}, {"fullUrl", "http://cdn/" + name}}.dump();
            return response;
        });
        server.route("POST", kPodcastCommentPath, [this](const FakeRequest &) {
            gate.pass();
            FakeResponse response;
            // Taken after the gate, so a held request does not block setCommentAnswer, and the
            // answer sent is the one set at the time of release.
            std::lock_guard lock(answerMutex);
            response.body = commentAnswer;
            return response;
        });
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        // Without a token the app runs as a guest, which is what the two guest tests ask for with
        // signedIn set to false.
        if (signedIn)
            awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-1")));
        // Comes after the base URL and token are stored and before the root view exists, so the
        // view starts out on the fake backend.
        AppNet::resetForTests();
        view = std::make_unique<TavroApp>();
        view->resize(size);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
        if (!homeShellSettled(stack()))
            qFatal("the home shell did not settle");
    }
    // Also has to clean up after a test that returned early on a failed check, with the form, a
    // dialog or the overlay still open. The view is reset in the body, before any member is
    // destroyed, so the server and env are still there while it goes.
    ~FeedbackPageFixture() {
        // The loader is a process-wide singleton, so an overlay left visible would carry over into
        // the next test.
        if (GlobalLoader::instance().isVisible())
            GlobalLoader::instance().hide();
        while (stack().canPop())
            stack().pop();
        QTest::qWait(20);
        view.reset();
    }

    PageStack &stack() const { return *view->navigator(); }
    // The push is not awaited here, since its task finishes only when the page closes; the page is
    // expected on the stack as soon as push returns. Clearing the log drops the requests of the
    // home shell's start, so later counts begin with the form.
    PodcastFeedbackPage *open(const QVariant &arguments = QVariant()) {
        closed.emplace(AppRouter::router()->push(QStringLiteral("/podcast/feedback"), arguments));
        auto *page = qobject_cast<PodcastFeedbackPage *>(stack().currentPage());
        if (!page)
            qFatal("the feedback page did not open");
        server.clearLog();
        return page;
    }
    // The subject travels under the key EpisodeId whatever its type is: a podcast, an album, a
    // media item or a plain number.
    PodcastFeedbackPage *openAbout(const QVariant &subject) {
        return open(QVariantMap{{QStringLiteral("EpisodeId"), subject}});
    }
    PodcastFeedbackPage *page() const { return qobject_cast<PodcastFeedbackPage *>(stack().currentPage()); }
    // A dialog over the form changes topWidget but not currentPage, so both are compared. This is
    // false while a sheet or dialog is open, even though page() still returns the form.
    bool pageOnTop() const { return page() && stack().topWidget() == page(); }
    void setCommentAnswer(const std::string &body) {
        std::lock_guard lock(answerMutex);
        commentAnswer = body;
    }

    // Writes a small single-colour image into the test's home directory. QImage picks the file
    // format from the suffix, so the name needs a known one such as .png.
    QString picture(const QString &name) const {
        const QString path = env.home() + QLatin1Char('/') + name;
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(QColor(0x40, 0x90, 0x70));
        if (!image.save(path))
            qFatal("cannot write a picture");
        return path;
    }
    // Through the add tile and the picture source sheet, as a person adds one.
    void addPicture(PodcastFeedbackPage *page, const QString &file) {
        // Set before the sheet is opened, so the scripted picker already has its answer when the
        // pick button is pressed.
        picker->answer = file;
        const qsizetype before = page->viewModel()->picPathList().size();
        QTest::mouseClick(page->pictureGrid()->addTile(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<CarmeGalleryDialog *>(stack().topWidget()));
        QTest::mouseClick(qobject_cast<CarmeGalleryDialog *>(stack().topWidget())->pickButton(), Qt::LeftButton);
        // The path list can hold an empty string besides the pictures. Filling that entry need not
        // make the list longer, so a list without an empty entry counts as done as well as a
        // longer one.
        QTRY_VERIFY_WITH_TIMEOUT(page->viewModel()->picPathList().size() > before ||
                                     !page->viewModel()->picPathList().contains(QString()),
                                 10000);
        // Waits until the sheet is gone, so the caller's next click reaches the form.
        QTRY_VERIFY(pageOnTop());
    }
    // Typed into the description as a keyboard (or an input method) enters text; a line break is a Return.
    void type(PodcastFeedbackPage *page, const QString &text) {
        // A Return goes between lines, not after the last one. "一\n二" gives text, Return, text,
        // while "\n七" splits into an empty part and "七" and so gives Return, then text. An empty
        // string sends no key at all and just moves the focus.
        QWidget *field = page->questionInput();
        field->setFocus();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(field, Qt::Key_Return);
            if (lines[i].isEmpty())
                continue;
            // One key event carries the whole line as its text. QTest::keyClicks goes through
            // Latin-1 characters and could not deliver Chinese text.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, lines[i]);
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, lines[i]);
            QApplication::sendEvent(field, &release);
        }
    }

    // Returns copies in the order of the log, so the last element is the latest request to that
    // path.
    std::vector<FakeRequest> requestsTo(const std::string &path) const {
        std::vector<FakeRequest> found;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }
    // Gives a null JSON value when no comment was sent, and at() throws on that. Tests therefore
    // make sure a comment has arrived before they read a key. The ordered type keeps the keys as
    // they were sent.
    ordered_json lastCommentBody() const {
        const std::vector<FakeRequest> comments = requestsTo(kPodcastCommentPath);
        return comments.empty() ? ordered_json() : qy::parseJson(comments.back().body);
    }
    QStringList toasts() { return env.toasts().texts; }
    QString clipboard() { return env.registry().get<IClipboard>().text(); }
};

// Serves as a data column, so a row names a kind of subject and subjectOf builds the value when
// the test function runs.
enum class FeedbackSubject { podcast, albumWithPodcast, albumWithoutPodcast, mediaItem, mediaItemBare, number, none };

QVariant subjectOf(FeedbackSubject kind) {
    switch (kind) {
    case FeedbackSubject::podcast:
        return QVariant::fromValue(samplePodcast());
    case FeedbackSubject::albumWithPodcast: {
        AlbumBean album;
        album.podcast = samplePodcast();
        return QVariant::fromValue(album);
    }
    case FeedbackSubject::albumWithoutPodcast:
        return QVariant::fromValue(AlbumBean());
    // The title and id differ from the artist and the extras on purpose. The form has to show the
    // artist as the name and take the icon and podcast id from the extras, so "ep-1" must not turn
    // up as the id.
    case FeedbackSubject::mediaItem: {
        MediaItem item;
        item.id = QStringLiteral("ep-1");
        item.title = QStringLiteral("第一集");
        item.artist = QStringLiteral("夜读时光");
        item.extras.insert(QStringLiteral("playingAuthorIcon"), QStringLiteral("http://127.0.0.1:1/night.png"));
        item.extras.insert(QStringLiteral("playingPodcastId"), QStringLiteral("pod-night"));
        return QVariant::fromValue(item);
    }
    // Covers two ways for an extra to be missing: the icon key is absent, while the podcast id key
    // is present with an invalid value. Both have to end up as empty strings.
    case FeedbackSubject::mediaItemBare: {
        MediaItem item;
        item.artist = QStringLiteral("夜读时光");
        item.extras.insert(QStringLiteral("playingPodcastId"), QVariant());
        return QVariant::fromValue(item);
    }
    // A value of a type that describes no podcast; the form still opens, with name, icon and id
    // empty.
    case FeedbackSubject::number:
        return 42;
    case FeedbackSubject::none:
        return {};
    }
    return {};
}
} // namespace

// Lets addColumn and QFETCH carry the enum. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(FeedbackSubject)

class TestPodcastFeedbackPage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so the router singleton is
    // reset ahead of every new fixture.
    void init() {
        QAccessible::setActive(true);
        AppRouter::resetForTests();
    }

    void theSubjectGivesTheNameIconAndId_data() {
        QTest::addColumn<FeedbackSubject>("subject");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("id");
        QTest::newRow("podcast") << FeedbackSubject::podcast << "晨光电台"
                                 << "http://127.0.0.1:1/logo-7.png"
                                 << "pod-7";
        QTest::newRow("album with its podcast") << FeedbackSubject::albumWithPodcast << "晨光电台"
                                                << "http://127.0.0.1:1/logo-7.png"
                                                << "pod-7";
        QTest::newRow("album without a podcast") << FeedbackSubject::albumWithoutPodcast << ""
                                                 << ""
                                                 << "";
        QTest::newRow("playing item") << FeedbackSubject::mediaItem << "夜读时光"
                                      << "http://127.0.0.1:1/night.png"
                                      << "pod-night";
        QTest::newRow("playing item without extras") << FeedbackSubject::mediaItemBare << "夜读时光"
                                                     << ""
                                                     << "";
        QTest::newRow("a number") << FeedbackSubject::number << ""
                                  << ""
                                  << "";
        QTest::newRow("no entry") << FeedbackSubject::none << ""
                                  << ""
                                  << "";
    }
    // The "no entry" row opens the form with no argument map at all, unlike the number row, where
    // the map is there but its value is of no use. In the rows without a podcast the comment is
    // still sent, with an empty podcastId.
    void theSubjectGivesTheNameIconAndId() {
        QFETCH(FeedbackSubject, subject);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QString, id);
        FeedbackPageFixture f;
        PodcastFeedbackPage *page = subject == FeedbackSubject::none ? f.open() : f.openAbout(subjectOf(subject));
        QCOMPARE(page->viewModel()->podcastName, name);
        QCOMPARE(page->viewModel()->podcastIcon, icon);
        QCOMPARE(page->viewModel()->podcastId, id);
        QCOMPARE(page->podcastNameLabel()->text(), name);
        auto *iconView = qobject_cast<NetworkImage *>(page->podcastIconView());
        QVERIFY(iconView);
        // Compares the URL the widget was given, so the result does not depend on the picture
        // being loaded.
        QCOMPARE(iconView->url(), icon);
        QCOMPARE(iconView->size(), QSize(16, 16));

        f.type(page, QStringLiteral("声音太小"));
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QTRY_COMPARE(f.requestsTo(kPodcastCommentPath).size(), std::size_t(1));
        QCOMPARE(f.lastCommentBody().at("podcastId").get<std::string>(), id.toStdString());
    }

    // The comment type sent is the chip's index plus one: chip 0 gives 1 and chip 1 gives 2.
    // Pressing the selected chip again leaves it selected, so {1, 1} ends at index 1 and type 2,
    // and {1, 0} goes back to index 0 and type 1.
    void theTypeDecidesTheCommentType_data() {
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("commentType");
        QTest::newRow("the default") << QList<int>{} << 0 << 1;
        QTest::newRow("发布见证") << QList<int>{1} << 1 << 2;
        QTest::newRow("the selected chip again") << QList<int>{0} << 0 << 1;
        QTest::newRow("发布见证 twice") << QList<int>{1, 1} << 1 << 2;
        QTest::newRow("there and back") << QList<int>{1, 0} << 0 << 1;
    }
    void theTypeDecidesTheCommentType() {
        QFETCH(QList<int>, presses);
        QFETCH(int, selected);
        QFETCH(int, commentType);
        FeedbackPageFixture f;
        PodcastFeedbackPage *page = f.openAbout(subjectOf(FeedbackSubject::podcast));
        QCOMPARE(page->typeChips()->chips().size(), 2);
        QCOMPARE(page->typeChips()->chips()[0]->accessibleName(), QStringLiteral("节目反馈"));
        QCOMPARE(page->typeChips()->chips()[1]->accessibleName(), QStringLiteral("发布见证"));
        for (int index : presses)
            QTest::mouseClick(page->typeChips()->chips()[index], Qt::LeftButton);
        // The view model and the chip widget each report the selection, so both are checked to
        // catch one moving without the other.
        QCOMPARE(page->viewModel()->selectedTypeIndexes, QList<int>{selected});
        QCOMPARE(page->typeChips()->selected(), QList<int>{selected});

        f.type(page, QStringLiteral("很好听"));
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QTRY_COMPARE(f.requestsTo(kPodcastCommentPath).size(), std::size_t(1));
        QCOMPARE(f.lastCommentBody().at("podcastCommentType").get<int>(), commentType);
    }

    void theBodyCarriesItsKeysInOrderAndClosesWithTrue() {
        FeedbackPageFixture f;
        PodcastFeedbackPage *page = f.openAbout(subjectOf(FeedbackSubject::podcast));
        f.type(page, QStringLiteral("第三集没有声音"));
        // Drops what was logged while opening and typing, so the lines checked below come from the
        // submit.
        f.env.clearLog();
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(*f.closed)), QVariant(true));
        // Read from the same registry the app uses, so the expected body follows the package
        // version without a fixed number here.
        const std::string version = f.env.registry().get<IPackageInfo>().packageInfo().version.toStdString();
        const ordered_json expected = {{"text", "第三集没有声音"}, {"podcastId", "pod-7"},
                                       {"podcastCommentType", 1},  {"resourceIds", ordered_json::array()},
                                       {"platformType", 0},        {"appVersion", version}};
        // Compared as text, so the order of the keys counts and a failure prints both bodies.
        QCOMPARE(QString::fromStdString(f.lastCommentBody().dump()), QString::fromStdString(expected.dump()));
        QCOMPARE(f.toasts(), QStringList{"反馈成功"});
        QVERIFY(f.env.logLines().contains(QStringLiteral("=== PodcastFeedbackViewModel submitFeedback ===")));
        QVERIFY(f.env.logLines().contains(QStringLiteral("Final params being sent: ") +
                                          QString::fromStdString(expected.dump())));
    }

    // One picture shows the general message for the upload and the comment alike. With two, the
    // overlay counts the uploads and keeps "2/2" during the comment request, so that text is
    // expected twice. The rows hence expect 2 and 3 held requests.
    void picturesUploadInListOrderUnderTheOverlay_data() {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QStringList>("overlays"); // while each request is held: uploads, then the comment
        QTest::newRow("one picture") << 1 << QStringList{"正在提交反馈...", "正在提交反馈..."};
        QTest::newRow("two pictures") << 2 << QStringList{"上传图片 1/2...", "上传图片 2/2...", "上传图片 2/2..."};
    }
    void picturesUploadInListOrderUnderTheOverlay() {
        QFETCH(int, pictures);
        QFETCH(QStringList, overlays);
        FeedbackPageFixture f;
        PodcastFeedbackPage *page = f.openAbout(subjectOf(FeedbackSubject::podcast));
        for (int i = 0; i < pictures; ++i)
            f.addPicture(page, f.picture(QStringLiteral("shot%1.png").arg(i)));
        // The expected names come from the view model's list, not from the names passed to
        // addPicture, so the test does not rely on how a picked file is stored. The empty entry is
        // no picture and is skipped.
        QStringList listed;
        for (const QString &path : page->viewModel()->picPathList()) {
            if (!path.isEmpty())
                listed << QFileInfo(path).fileName();
        }
        QCOMPARE(listed.size(), pictures);
        f.type(page, QStringLiteral("截图里有问题"));
        // Closed after the pictures are added, so the gate holds the requests of the submit. With
        // the log cleared as well, the request count below starts at zero.
        f.gate.close();
        f.server.clearLog();
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        // Checked straight after the click, without polling: the button has to be off at once, or
        // a second press could send the form twice.
        QVERIFY(!page->commitButton()->isEnabled());
        for (qsizetype i = 0; i < overlays.size(); ++i) {
            // A request is logged before the gate holds it, so it can be counted while still
            // unanswered. The count has to be exactly i + 1: the next upload, or the comment,
            // starts only once the previous request is released.
            QVERIFY(QTest::qWaitFor([&] { return f.server.requests().size() == std::size_t(i + 1); }, 10000));
            QTRY_COMPARE(feedbackOverlayText(), overlays[i]);
            f.gate.release(1);
        }
        QCOMPARE(awaitTask(std::move(*f.closed)), QVariant(true));
        QStringList uploaded;
        for (const FakeRequest &request : f.requestsTo(kFeedbackUploadPath))
            uploaded << QString::fromStdString(request.parts.front().filename);
        QCOMPARE(uploaded, listed);
        // For a list of a.png and b.png the route answers res-a.png and res-b.png, and the comment
        // must name them in that order.
        ordered_json ids = ordered_json::array();
        for (const QString &name : listed)
            ids.push_back("res-" + name.toStdString());
        QCOMPARE(QString::fromStdString(f.lastCommentBody().at("resourceIds").dump()),
                 QString::fromStdString(ids.dump()));
    }

    // The text is not trimmed, so three spaces count as input and are sent unchanged, while an
    // empty text is refused before any request. The two failing answers lack a usable id, and that
    // alone makes the form report failure.
    void whatTheFormSendsAndHowItEnds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("comments");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("closes");
        QTest::newRow("spaces only are sent") << "   "
                                              << R"({"id":"c-9"})" << 1 << "反馈成功" << true;
        QTest::newRow("empty is refused") << ""
                                          << R"({"id":"c-9"})" << 0 << "未输入问题描述" << false;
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
        FeedbackPageFixture f;
        f.setCommentAnswer(answer.toStdString());
        PodcastFeedbackPage *page = f.openAbout(subjectOf(FeedbackSubject::podcast));
        f.type(page, text);
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        // Comparing the whole list also proves that no second toast came along with the expected
        // one.
        QTRY_COMPARE(f.toasts(), QStringList{toast});
        QCOMPARE(f.requestsTo(kPodcastCommentPath).size(), std::size_t(comments));
        if (comments)
            QCOMPARE(QString::fromStdString(f.lastCommentBody().at("text").get<std::string>()), text);
        if (closes) {
            QCOMPARE(awaitTask(std::move(*f.closed)), QVariant(true));
        } else {
            // Gives a late close or a late clearing of the form time to show before its state is
            // checked.
            QTest::qWait(100);
            QVERIFY(f.pageOnTop());
            QCOMPARE(page->questionInput()->toPlainText(), text);
            QVERIFY(page->commitButton()->isEnabled());
        }
    }

    void anUploadWithoutAnIdKeepsTheForm() {
        FeedbackPageFixture f;
        PodcastFeedbackPage *page = f.openAbout(subjectOf(FeedbackSubject::podcast));
        f.addPicture(page, f.picture(QStringLiteral("a.png")));
        const QStringList pictures = page->viewModel()->picPathList();
        f.type(page, QStringLiteral("截图"));
        // Applies to one upload only and overrides the route with a successful status but no id.
        // The second submit below then gets the route's normal answer.
        f.server.fault("POST", kFeedbackUploadPath,
                       FakeFault{.status = 200, .body = R"({"name":"a.jpg"})", .times = 1});
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QTRY_COMPARE(f.toasts(), QStringList{"提交失败: Exception: 图片上传失败"});
        // A failed upload must end the submit, so that no comment goes out without its picture.
        QCOMPARE(f.requestsTo(kPodcastCommentPath).size(), std::size_t(0));
        QVERIFY(f.pageOnTop());
        QCOMPARE(page->viewModel()->picPathList(), pictures);
        QCOMPARE(page->pictureGrid()->pictures(), pictures);
        QCOMPARE(page->questionInput()->toPlainText(), QStringLiteral("截图"));
        // Polled because the toast can be seen before the button is enabled again.
        QTRY_VERIFY(page->commitButton()->isEnabled());
        // Sent again, it goes through.
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(*f.closed)), QVariant(true));
    }

    void aGuestKeepsTheChoiceOverTheForm() {
        FeedbackPageFixture f(false);
        PodcastFeedbackPage *page = f.openAbout(subjectOf(FeedbackSubject::podcast));
        // The dialog comes up by itself once a guest opens the form; no submit is needed.
        QTRY_VERIFY(qobject_cast<FeedbackChoiceDialog *>(f.stack().topWidget()));
        // Still there a while later, the form under it.
        QTest::qWait(500);
        QVERIFY(qobject_cast<FeedbackChoiceDialog *>(f.stack().topWidget()));
        // The form stays the current page under the dialog, so closing the dialog returns to the
        // same form instance.
        QCOMPARE(f.stack().currentPage(), page);

        // Escape here closes the dialog alone. The guest may go on typing, and it is the submit
        // that is refused, with a toast and without a request.
        QTest::keyClick(f.stack().topWidget(), Qt::Key_Escape);
        QTRY_VERIFY(f.pageOnTop());
        f.type(page, QStringLiteral("想反馈"));
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QTRY_COMPARE(f.toasts(), QStringList{"请先登录后再提交反馈"});
        QTest::qWait(100);
        // The home shell's own guest requests may come and go meanwhile; the form sent nothing.
        QCOMPARE(f.requestsTo(kPodcastCommentPath).size() + f.requestsTo(kFeedbackUploadPath).size(), std::size_t(0));
        QVERIFY(f.pageOnTop());
    }

    void aGuestWhoSignsInComesBackToTheForm() {
        FeedbackPageFixture f(false);
        PodcastFeedbackPage *page = f.openAbout(subjectOf(FeedbackSubject::podcast));
        QTRY_VERIFY(qobject_cast<FeedbackChoiceDialog *>(f.stack().topWidget()));
        // Found by object name, so the button has to keep the name goLoginButton.
        auto *login = f.stack().topWidget()->findChild<QAbstractButton *>(QStringLiteral("goLoginButton"));
        QVERIFY(login);
        QTest::mouseClick(login, Qt::LeftButton);
        QTRY_COMPARE(f.stack().currentLocation(), QStringLiteral("/login/main"));
        // The sign-in page closes with true once signed in.
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-2")));
        // Stands in for a finished sign-in: the token is already stored when the page above the
        // form is popped with true. The form's own push is still pending, so closed remains valid
        // for the await below.
        f.stack().pop(true);
        QTRY_VERIFY(f.pageOnTop());
        QCOMPARE(f.stack().currentPage(), page);
        f.type(page, QStringLiteral("登录后反馈"));
        QTest::mouseClick(page->commitButton(), Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(*f.closed)), QVariant(true));
        QCOMPARE(f.toasts(), QStringList{"反馈成功"});
    }

    // The guard asks when there is text or at least one picture, and both ways back have to behave
    // alike.
    void theBackGuardAsksOnlyWhenSomethingWouldBeLost_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<bool>("escape"); // else the back button
        QTest::addColumn<bool>("asks");
        QTest::newRow("nothing entered, button") << "" << false << false << false;
        QTest::newRow("nothing entered, Esc") << "" << false << true << false;
        QTest::newRow("text, button") << "写了一半" << false << false << true;
        QTest::newRow("text, Esc") << "写了一半" << false << true << true;
        QTest::newRow("a picture only") << "" << true << false << true;
        QTest::newRow("text and a picture") << "写了一半" << true << true << true;
    }
    void theBackGuardAsksOnlyWhenSomethingWouldBeLost() {
        QFETCH(QString, text);
        QFETCH(bool, picture);
        QFETCH(bool, escape);
        QFETCH(bool, asks);
        FeedbackPageFixture f;
        PodcastFeedbackPage *page = f.openAbout(subjectOf(FeedbackSubject::podcast));
        // A marker value that shows whether leaving the form overwrote the clipboard.
        f.env.registry().get<IClipboard>().setText(QStringLiteral("earlier"));
        if (picture)
            f.addPicture(page, f.picture(QStringLiteral("a.png")));
        f.type(page, text);
        // Escape goes to the focused widget, as a real key press would, and to the page if nothing
        // has focus. It is called twice: once to stay on the form and once to leave it.
        const auto goBack = [&] {
            if (escape)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Escape);
            else
                QTest::mouseClick(page->backButton(), Qt::LeftButton);
        };
        goBack();
        if (!asks) {
            // Leaving gives an invalid result, which lets the opener tell it from a submitted
            // form, whose result is true.
            QVERIFY(!awaitTask(std::move(*f.closed)).isValid());
            QVERIFY(f.toasts().isEmpty());
            return;
        }
        QTRY_VERIFY(qobject_cast<ExitConfirmDialog *>(f.stack().topWidget()));
        auto *dialog = qobject_cast<ExitConfirmDialog *>(f.stack().topWidget());
        QCOMPARE(dialog->accessibleName(), QStringLiteral("退出确认"));
        // A press beside it does not close it.
        QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(f.stack().topWidget(), dialog);
        // "继续编辑" keeps the form as it was.
        QTest::mouseClick(dialog->keepEditingButton(), Qt::LeftButton);
        QTRY_VERIFY(f.pageOnTop());
        QCOMPARE(page->questionInput()->toPlainText(), text);
        QCOMPARE(f.clipboard(), QStringLiteral("earlier"));

        goBack();
        QTRY_VERIFY(qobject_cast<ExitConfirmDialog *>(f.stack().topWidget()));
        // Looked up again because the first dialog was closed by the keep-editing button; the old
        // pointer must not be used any more.
        dialog = qobject_cast<ExitConfirmDialog *>(f.stack().topWidget());
        QCOMPARE(dialog->confirmButton()->font().bold(), true);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QVERIFY(!awaitTask(std::move(*f.closed)).isValid());
        // Leaving copies the typed text to the clipboard and says so in a toast. With a picture
        // but no text there is nothing to copy, so the marker stays and no toast appears.
        if (text.isEmpty()) {
            QCOMPARE(f.clipboard(), QStringLiteral("earlier"));
            QVERIFY(f.toasts().isEmpty());
        } else {
            QCOMPARE(f.clipboard(), text);
            QCOMPARE(f.toasts(), QStringList{"内容已复制到剪贴板"});
        }
        QVERIFY(!f.page());
    }

    void theFormFollowsThePageWidth_data() {
        QTest::addColumn<QSize>("window");
        QTest::newRow("desktop") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(420, 800);
    }
    void theFormFollowsThePageWidth() {
        QFETCH(QSize, window);
        FeedbackPageFixture f(true, window);
        PodcastFeedbackPage *page = f.openAbout(subjectOf(FeedbackSubject::podcast));
        QTest::qWait(50);
        // The column is the page's width, less the scroll bar's while the form is taller than the window.
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("podcastFeedbackScroll"));
        QVERIFY(scroll);
        const int width = scroll->viewport()->width();
        QCOMPARE(width,
                 page->width() - (scroll->verticalScrollBar()->isVisible() ? scroll->verticalScrollBar()->width() : 0));
        // Two chips share the width after 45 pixels of margins and gap. With a viewport of 420
        // that is 375 / 2, or 187 in integer division.
        for (QAbstractButton *chip : page->typeChips()->chips())
            QCOMPARE(chip->size(), QSize((width - 45) / 2, 50));
        // Measured against the page and not the viewport, so a visible scroll bar does not make
        // the button narrower.
        QCOMPARE(page->commitButton()->width(), page->width() - 40);
        QCOMPARE(page->pictureGrid()->width(), width - 30);
        // The grid has lost 30 pixels of margin, and the gaps take another 30. A viewport of 420
        // gives 360 / 3 = 120 a cell, unless kMaxCellSide is smaller.
        QCOMPARE(page->pictureGrid()->cellSide(), std::min((width - 30 - 30) / 3, FeedbackImageWidget::kMaxCellSide));
        // Five lines at first, at most eight as the text grows.
        const int line = page->questionInput()->fontMetrics().lineSpacing();
        const int empty = page->questionInput()->height();
        f.type(page, QStringLiteral("一\n二\n三\n四\n五\n六"));
        // Six lines are one more than the five the empty field shows, so it grows by one line
        // height.
        QCOMPARE(page->questionInput()->height(), empty + line);
        f.type(page, QStringLiteral("\n七\n八\n九\n十"));
        // The leading break continues the same text, which now has ten lines. Growth stops at
        // eight, hence three line heights above the empty field and not five.
        QCOMPARE(page->questionInput()->height(), empty + 3 * line);

        // Wider and narrower windows: everything follows.
        f.view->resize(window.width() + 200, window.height());
        // Polled because the layout may settle after the resize call returns. The viewport width
        // is read afresh, as the value stored in width belongs to the old window size.
        QTRY_COMPARE(page->commitButton()->width(), page->width() - 40);
        QTRY_COMPARE(page->typeChips()->chips()[0]->width(), (scroll->viewport()->width() - 45) / 2);
        QCOMPARE(page->pictureGrid()->width(), scroll->viewport()->width() - 30);
    }

    void theKeyboardReachesEveryControl() {
        FeedbackPageFixture f;
        PodcastFeedbackPage *page = f.openAbout(subjectOf(FeedbackSubject::podcast));
        page->backButton()->setFocus(Qt::TabFocusReason);
        QList<QWidget *> visited;
        // Eight presses are more than the controls listed below, which leaves room for other focus
        // stops. Only the visit to each control is checked, not the order.
        for (int i = 0; i < 8; ++i) {
            visited << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY(visited.contains(page->typeChips()->chips()[0]));
        QVERIFY(visited.contains(page->typeChips()->chips()[1]));
        QVERIFY(visited.contains(page->questionInput()));
        QVERIFY(visited.contains(page->pictureGrid()->addTile()));
        QVERIFY(visited.contains(page->commitButton()));
        // Space on a chip selects it.
        page->typeChips()->chips()[1]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page->typeChips()->chips()[1], Qt::Key_Space);
        QCOMPARE(page->viewModel()->selectedTypeIndexes, QList<int>{1});
        QCOMPARE(page->backButton()->accessibleName(), QStringLiteral("返回"));
        QCOMPARE(page->questionInput()->accessibleName(), QStringLiteral("问题描述"));
        QCOMPARE(page->questionInput()->placeholderText(), QStringLiteral("请输入"));
        QCOMPARE(page->commitButton()->text(), QStringLiteral("提交"));
        // Assistive tools learn the selection from the accessible state, so the chip has to report
        // it there as well as in the view model.
        QAccessibleInterface *chip = QAccessible::queryAccessibleInterface(page->typeChips()->chips()[1]);
        QVERIFY(chip && chip->state().selected);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc has to be included after it
// for the build to work.
QY_TEST_MAIN(TestPodcastFeedbackPage)
#include "tst_podcast_feedback_page.moc"
