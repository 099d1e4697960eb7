/*
 * Drives the feed chat page inside the whole app against a fake HTTP backend and checks what the
 * user and the server would see: the order of the messages, the rows, the time labels, the
 * requests, the toasts and the leftover files. Most cases build a ChatFixture, set the answers,
 * open the page by its route and then act on its widgets; the answers have to be set before the
 * page opens, because loading starts with the opening. Test thread and server threads share the
 * answers under a mutex, and gates hold back an upload or a new reply so that a case can look at
 * the state in between. A few cases check measuring or formatting functions directly, without a
 * backend.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "home_shell_settled.h"
#include "request_gate.h"
#include "scripted_image_picker.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/carme_gallery_dialog.h"
#include "dialog/global_loader.h"
#include "dialog/normal_loading_dialog.h"
#include "interfaces/standard_directories.h"
#include "net/app_net.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "screen/mine/feed_chat_page.h"
#include "screen/mine/feed_chat_parts.h"
#include "screen/support/image_preview_page.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/image_utils.h"
#include "vm/mine/feed_chat_view_model.h"
#include "widget/network_image.h"

#include "json/json.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

using qy::ordered_json;

namespace {
// This is also the beginning of the replies and create paths below, so a prefix match alone does
// not identify a request for a root comment.
const std::string kChatRootPrefix = "/api/podcast-management/comments/";
const std::string kChatRepliesPath = "/api/podcast-management/comments/flutter/get-comment-replies";
const std::string kChatCreatePath = "/api/podcast-management/comments/create-app-comment";
const std::string kChatUploadPath = "/api/podcast-management/resource/create-app-resource";
const QString kChatMe = QStringLiteral("me-7");

// Friday 10 May 2024, 12:00 local time: the clock every case reads.
qint64 chatNowMs() {
    // Built from local date and time, so labels of times without a zone come out the same wherever
    // the suite runs. The zoned rows of the time label case also count on the local zone being
    // eight hours ahead of UTC.
    return QDateTime(QDate(2024, 5, 10), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

// A comment as the service sends it; pictures are addresses, a commenter "" leaves the commenter out.
ordered_json chatRecord(const std::string &id, const std::optional<std::string> &text, const std::string &commenter,
                        const std::vector<std::string> &pictures = {},
                        const std::string &time = "2024-05-10T09:05:00") {
    // A text of nullopt leaves the key out, while "" sends an empty string; the page has to cope
    // with both, so the two stay distinct here.
    ordered_json record = {{"id", id}};
    if (text)
        record["text"] = *text;
    record["creationTime"] = time;
    if (!commenter.empty())
        record["commenter"] = {{"id", commenter}, {"avatarFullUrl", "http://127.0.0.1:9/" + commenter + ".png"}};
    // The attachments key is sent even when there are no pictures, as an empty array. Each
    // picture's address doubles as its attachment id, so "A" gives the id "att-A" and the address
    // "A".
    ordered_json attachments = ordered_json::array();
    for (const std::string &picture : pictures)
        attachments.push_back({{"id", "att-" + picture}, {"fullUrl", picture}});
    record["attachments"] = attachments;
    return record;
}

// What the fake backend answers, changed by the cases while it runs; handlers run on the server's threads.
struct ChatAnswers {
    // Guards all the fields below. A case that writes one directly takes this lock, as do the
    // serve functions of the fixture and the handlers.
    std::mutex mutex;
    int rootStatus = 200;
    std::string root;
    std::string replies = R"({"items":[]})";
    std::optional<std::string> created; // an answer of its own instead of the echo of the body
    int createStatus = 200;
    // An upload answer of its own. While it is unset the upload handler makes up an id from the
    // counter below: the first upload is res-1, the next res-2.
    std::optional<std::string> uploaded;
    int uploads = 0;
};

// The root view over a fake backend serving one thread, its replies, uploads and new replies (by default the
// reply echoes what was sent, with the uploaded pictures as attachments), with a scripted image picker; the
// stored id is that of the listener.
struct ChatFixture {
    // The order of these members matters, since they are destroyed in reverse. The server goes
    // before the two gates its handlers wait at, and the environment goes last. The answers go
    // before the server, which is why the handlers hold a shared copy of the pointer instead of
    // reaching through the fixture.
    TestEnv env;
    RequestGate createGate;
    RequestGate uploadGate;
    FakeBackend server;
    // Not owned: the plugin registry takes the picker over, and this pointer only lets the cases
    // script its answer.
    ScriptedImagePicker *picker = nullptr;
    std::shared_ptr<ChatAnswers> answers = std::make_shared<ChatAnswers>();
    std::unique_ptr<TavroApp> view;
    // The pending result of the route push, kept so that a case can wait for the page to close and
    // see what it returned. Each open replaces it.
    std::optional<QCoro::Task<QVariant>> closed;

    explicit ChatFixture(const QString &myId = kChatMe, QSize size = QSize(1280, 800)) {
        // The order of the set-up counts. Clock, picker and routes are in place before anything
        // can ask for them, the server starts before its base address is stored, and the network
        // layer is reset once the settings are written but before the root view is built.
        AppClock::instance().setWallSourceForTests([] { return chatNowMs(); });
        auto picking = std::make_unique<ScriptedImagePicker>();
        picker = picking.get();
        env.registry().registerPlugin(QStringLiteral("ScriptedImagePicker"), std::move(picking));
        // The default thread is one text message by the usual listener with no replies, so a case
        // that only sends something can open the page without serving anything.
        answers->root = chatRecord("root-1", "t", kChatMe.toStdString()).dump();
        serveHomeShellStart(server);
        server.route("GET", kChatRootPrefix + ":id", [a = answers](const FakeRequest &) {
            std::lock_guard lock(a->mutex);
            return FakeResponse{a->rootStatus, a->root, "application/json", {}};
        });
        server.route("GET", kChatRepliesPath, [a = answers](const FakeRequest &) {
            std::lock_guard lock(a->mutex);
            return FakeResponse{200, a->replies, "application/json", {}};
        });
        server.route("POST", kChatUploadPath, [this, a = answers](const FakeRequest &) {
            // The gate is passed before the lock is taken. A handler waiting at a closed gate
            // while holding the mutex would block the other handlers and the test thread as soon
            // as they touched the answers.
            uploadGate.pass();
            std::lock_guard lock(a->mutex);
            // The counter moves on even when a scripted answer is returned in place of the made-up
            // id.
            const std::string id = "res-" + std::to_string(++a->uploads);
            return FakeResponse{
                200, a->uploaded.value_or(ordered_json{{"id", id}, {"fullUrl", "u"}}.dump()), "application/json", {}};
        });
        server.route("POST", kChatCreatePath, [this, a = answers](const FakeRequest &request) {
            createGate.pass();
            std::lock_guard lock(a->mutex);
            // A scripted answer or a status other than 200 replaces the echo. With a status of 500
            // and no scripted body, the answer is an empty object.
            if (a->created || a->createStatus != 200)
                return FakeResponse{a->createStatus, a->created.value_or("{}"), "application/json", {}};
            // Turns the posted body back into a record. Each resource id becomes a picture address
            // ending in that id plus .jpg, so uploading res-1 shows up in the chat as a picture
            // ending in res-1.jpg, which ties the message to its upload.
            const ordered_json body = qy::parseJson(request.body);
            std::vector<std::string> pictures;
            if (body.contains("resourceIds"))
                for (const ordered_json &id : body.at("resourceIds"))
                    pictures.push_back("http://127.0.0.1:9/" + id.get<std::string>() + ".jpg");
            // A body without text is echoed without text, not with an empty one.
            const std::optional<std::string> text =
                body.contains("text") ? std::optional(body.at("text").get<std::string>()) : std::nullopt;
            return FakeResponse{
                200, chatRecord("new-1", text, kChatMe.toStdString(), pictures).dump(), "application/json", {}};
        });
        // A failed QVERIFY would only return from the constructor and let the case run on with
        // half a fixture, so a failed set-up ends the whole run instead.
        if (!server.start())
            qFatal("fake backend did not start");
        // The store is awaited once here before the lines below use it through the plain accessor.
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-1")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, myId));
        awaitTask(UserData::instance().setStringValue(PrefKeys::avatar, QStringLiteral("http://127.0.0.1:9/mine.png")));
        AppNet::resetForTests();
        view = std::make_unique<TavroApp>();
        view->resize(size);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
        // The chat is pushed onto the home shell, so the shell has to finish its own start first;
        // otherwise its loading would still be going on while the cases look at the stack and the
        // requests.
        if (!homeShellSettled(stack()))
            qFatal("the home shell did not settle");
    }
    ~ChatFixture() {
        // Gates left closed by a case are opened first, so that no handler thread is still waiting
        // when the server is destroyed. The pages are then popped and queued work gets 20 ms to
        // run while the root view still exists; only after that does the view go, ahead of the
        // server and the environment.
        createGate.open();
        uploadGate.open();
        if (GlobalLoader::instance().isVisible())
            GlobalLoader::instance().hide();
        while (stack().canPop())
            stack().pop();
        QTest::qWait(20);
        view.reset();
    }

    PageStack &stack() const { return *view->navigator(); }
    // Takes effect with the next request for the root, so it is called before the page opens.
    void serveRoot(const ordered_json &root) {
        std::lock_guard lock(answers->mutex);
        answers->root = root.dump();
    }
    void serveReplies(const ordered_json &replies) {
        std::lock_guard lock(answers->mutex);
        // Wraps the array as the items of an answer object, so callers pass the bare list of
        // records.
        answers->replies = ordered_json{{"items", replies}}.dump();
    }
    FeedChatPage *open(const QVariant &arguments = QVariantMap{{QStringLiteral("data"), QStringLiteral("root-1")}}) {
        // The log is cleared here so that request counts start with this opening and leave out
        // what the home shell asked for.
        server.clearLog();
        closed.emplace(AppRouter::router()->push(QStringLiteral("/mine/feedChat"), arguments));
        // The page is expected to be current as soon as the push returns, without running the
        // event loop. Its thread is still loading then; cases that need the messages use
        // openLoaded or wait for threadDrawn themselves.
        auto *page = qobject_cast<FeedChatPage *>(stack().currentPage());
        if (!page)
            qFatal("the chat did not open");
        return page;
    }
    // Opened, its thread drawn.
    FeedChatPage *openLoaded() {
        FeedChatPage *page = open();
        if (!QTest::qWaitFor([page] { return page->threadDrawn(); }, 10000))
            qFatal("the thread did not load");
        // Lets the work queued by the drawing of the thread run before the case starts to act.
        QTest::qWait(20);
        return page;
    }
    FeedChatPage *page() const { return qobject_cast<FeedChatPage *>(stack().currentPage()); }
    // The current page stays the chat while a dialog lies over it, so the topmost widget is
    // compared as well. This is how the cases tell that the sheet, the loading dialog and the
    // confirmation are gone.
    bool pageOnTop() const { return page() && stack().topWidget() == page(); }

    std::vector<FakeRequest> requestsTo(const std::string &path) const {
        std::vector<FakeRequest> found;
        for (const FakeRequest &request : server.requests()) {
            // The path must match exactly; the query is kept apart in rawQuery and is compared by
            // the cases that care about it.
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }
    std::size_t rootRequests() const {
        std::size_t count = 0;
        for (const FakeRequest &request : server.requests()) {
            // The method rules out the posting of a new reply and the /flutter/ part rules out the
            // list of replies; both paths share the prefix with the root.
            if (request.method == "GET" && request.path.rfind(kChatRootPrefix, 0) == 0 &&
                request.path.find("/flutter/") == std::string::npos)
                ++count;
        }
        return count;
    }
    // Typed into the input as a keyboard enters text.
    static void type(FeedChatPage *page, const QString &text) {
        // The whole string travels as the text of a single key event, so Chinese needs no input
        // method and the field sees one keystroke however long the text is. The event goes
        // straight to the field and does not depend on the window being active.
        QWidget *field = page->input();
        field->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(field, &release);
    }
    QString picture(const QString &name) const {
        const QString path = env.home() + QLatin1Char('/') + name;
        // The picture is 400 pixels high on purpose: the confirmation shows at most 300, so it has
        // to be scaled down. The file's suffix decides the format it is saved in.
        QImage image(300, 400, QImage::Format_RGB32);
        image.fill(QColor(0xC0, 0x60, 0x40));
        if (!image.save(path))
            qFatal("cannot write a picture");
        return path;
    }
    // Through the picture button, the sheet and the compression, up to the confirmation (or its absence).
    void pickPicture(FeedChatPage *page, const QString &file) {
        // The answer is scripted before the click that leads to the picker. A failed QTRY_VERIFY
        // in here leaves only this helper, so each caller goes on to wait for the confirmation or
        // for the failure toast.
        picker->answer = file;
        QTest::mouseClick(page->addPictureButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<CarmeGalleryDialog *>(stack().topWidget()));
        QTest::mouseClick(qobject_cast<CarmeGalleryDialog *>(stack().topWidget())->pickButton(), Qt::LeftButton);
    }
    // Null while anything else is on top, so it serves both as the way to the dialog and as the
    // condition to wait for.
    ChatImageConfirmDialog *confirmation() const { return qobject_cast<ChatImageConfirmDialog *>(stack().topWidget()); }
    // The compressed copies of picked pictures lying in the cache folder.
    QStringList compressedCopies() {
        // A folder that does not exist yet lists as empty, so this also works before a first
        // picture was compressed.
        const QDir folder(
            QDir(env.registry().get<IStandardDirectories>().cachePath()).filePath(QStringLiteral("tavro_image")));
        return folder.entryList(QDir::Files);
    }
    // The app's own toasts of the chat, without the network layer's.
    QStringList chatToasts() {
        // Toasts of other layers are left out, so a send refused with status 500 counts as no
        // toast of the chat. The upload failure with a colon is matched by its beginning, because
        // a detail of the error follows it.
        static const QStringList ours{"不能发送空消息", "发送失败，请重试", "发送失败", "图片上传失败，请重试",
                                      "图片处理失败"};
        QStringList found;
        for (const QString &toast : env.toasts().texts) {
            if (ours.contains(toast) || toast.startsWith(QStringLiteral("图片上传失败：")))
                found << toast;
        }
        return found;
    }
};

// A message as the cases write it: "pic:<address>:<side>" or "text:<text>:<side>", side L or R.
QStringList chatMessages(const FeedChatViewModel *model) {
    // For a picture message the address stands in the text field, so both kinds read the same way:
    // "pic:B:R" is picture B on the right. A missing text is written like an empty one, so this
    // form does not tell the two apart.
    QStringList out;
    for (const CommentBean &message : model->messages)
        out << QStringLiteral("%1:%2:%3")
                   .arg(message.isImageMessage ? QStringLiteral("pic") : QStringLiteral("text"),
                        message.text.value_or(QString()),
                        model->isMine(message) ? QStringLiteral("R") : QStringLiteral("L"));
    return out;
}

QString chatJson(const ordered_json &json) {
    return QString::fromStdString(json.dump());
}
} // namespace

// The test runner calls each private slot in turn, once for each row of the matching function
// ending in _data. A case builds its own fixture, so rows share nothing but the process-wide
// singletons that init and cleanup put back.
class TestFeedChatPage : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QAccessible::setActive(true);
        // The router outlives a fixture, so it is reset before each row, ahead of the root view
        // that the row builds.
        AppRouter::resetForTests();
    }
    // Runs after failed rows too, so the fixed clock does not leak into the next one.
    void cleanup() { AppClock::instance().reset(); }

    void theThreadIsBuiltInItsOrders_data() {
        QTest::addColumn<QString>("myId");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("replies");
        QTest::addColumn<QStringList>("expected");
        const std::string me = kChatMe.toStdString();
        // Root first: its pictures backwards (B, A), then its text. Then the replies from the last
        // of the answer to the first, each with its pictures forwards ahead of its text: r2 gives
        // "two", r1 gives C, D, "one". The server lists the newest reply first, so reading from
        // the end puts the newest at the bottom.
        QTest::newRow("root pictures last to first, replies from the end")
            << kChatMe << chatJson(chatRecord("root-1", "t", me, {"A", "B"}))
            << chatJson(
                   ordered_json::array({chatRecord("r1", "one", "staff", {"C", "D"}), chatRecord("r2", "two", me)}))
            << QStringList{"pic:B:R", "pic:A:R", "text:t:R", "text:two:R", "pic:C:L", "pic:D:L", "text:one:L"};
        // A text of blanks and line breaks is dropped only because there is a picture to show; the
        // rows below keep an empty or blank text when it is all the record has.
        QTest::newRow("a blank root with pictures shows its pictures only")
            << kChatMe << chatJson(chatRecord("root-1", "  \n ", me, {"A"})) << "[]" << QStringList{"pic:A:R"};
        QTest::newRow("an empty root without pictures is one empty bubble")
            << kChatMe << chatJson(chatRecord("root-1", "", "staff")) << "[]" << QStringList{"text::L"};
        QTest::newRow("a root without text or commenter")
            << kChatMe << chatJson(chatRecord("root-1", std::nullopt, "")) << "[]" << QStringList{"text::L"};
        QTest::newRow("a blank reply with pictures shows them in order")
            << kChatMe << chatJson(chatRecord("root-1", "t", me))
            << chatJson(ordered_json::array({chatRecord("r1", " ", "staff", {"C", "D"})}))
            << QStringList{"text:t:R", "pic:C:L", "pic:D:L"};
        // The blank text is kept as it is, a single space, and not trimmed to nothing. r2 comes
        // before r1 as the replies are read from the end.
        QTest::newRow("an empty reply without pictures is an empty bubble")
            << kChatMe << chatJson(chatRecord("root-1", "t", me))
            << chatJson(ordered_json::array({chatRecord("r1", "", "staff"), chatRecord("r2", " ", me)}))
            << QStringList{"text:t:R", "text: :R", "text::L"};
        // The stored id is empty and r1 has no commenter. Two missing ids must not count as equal,
        // so even that reply stays on the left.
        QTest::newRow("without a stored id everything stands on the left")
            << "" << chatJson(chatRecord("root-1", "t", me, {"A"}))
            << chatJson(ordered_json::array({chatRecord("r1", "ok", ""), chatRecord("r2", "hi", me)}))
            << QStringList{"pic:A:L", "text:t:L", "text:hi:L", "text:ok:L"};
    }
    void theThreadIsBuiltInItsOrders() {
        QFETCH(QString, myId);
        QFETCH(QString, root);
        QFETCH(QString, replies);
        QFETCH(QStringList, expected);
        ChatFixture f(myId);
        f.serveRoot(qy::parseJson(root.toStdString()));
        f.serveReplies(qy::parseJson(replies.toStdString()));
        FeedChatPage *page = f.openLoaded();
        QCOMPARE(chatMessages(page->viewModel()), expected);
        // Root and replies are each asked for exactly once, whatever the thread holds.
        QCOMPARE(f.rootRequests(), std::size_t(1));
        const std::vector<FakeRequest> asked = f.requestsTo(kChatRepliesPath);
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked.front().rawQuery, std::string("RepliedCommentId=root-1"));

        // The rows show them: pictures as buttons "查看图片" carrying their record's time; sides as the model says.
        // Scrolled to the end, the list may build fewer rows than the thread holds.
        QTRY_VERIFY(!page->list()->builtRows().isEmpty());
        for (FeedChatRow *row : page->list()->builtRows()) {
            const FeedChatRowData &data = row->data();
            const bool right = data.mine;
            // Own messages have their avatar in the right half of the row, the others in the left
            // half.
            QCOMPARE(row->avatarView()->geometry().center().x() > row->width() / 2, right);
            if (data.message.isImageMessage) {
                QVERIFY(row->pictureButton());
                QCOMPARE(row->pictureButton()->accessibleName(), QStringLiteral("查看图片"));
                // A picture takes a fixed frame whether or not it has loaded. The addresses here
                // lead to no picture, so the row cannot have taken its size from one.
                QCOMPARE(row->pictureButton()->size(), QSize(180, 240));
                // A picture split off from its record carries no id; the id belongs to the comment
                // as a whole.
                QVERIFY(!data.message.id);
            } else {
                QVERIFY(!row->pictureButton());
                // A text row is at least as high as the smallest bubble, 40 pixels, plus the space
                // above and below it, even with an empty text.
                QVERIFY(row->height() >= 10 + 40 + 5);
            }
            if (data.message.creationTime)
                QCOMPARE(data.timeText, FeedChatPage::_formatTime(*data.message.creationTime));
        }
    }

    // The thread is asked for whole; of an answer too long to hold, the page keeps the newest messages, which the
    // list opens on, and asks for nothing more.
    void aLongThreadKeepsItsNewestMessages_data() {
        QTest::addColumn<int>("replies");
        QTest::addColumn<int>("picturesOfTheNewest");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("count");
        // The page holds at most 1000 messages, counted after records are split into pictures and
        // text. 999 replies and the root's text make 1000 and fit; with 1000 replies the root is
        // the one dropped, so the thread begins with reply 999.
        QTest::newRow("an answer of 100,000 replies") << 100000 << 0 << "text:reply 999:L"
                                                      << "text:reply 0:L" << 1000;
        QTest::newRow("a thread that just fits") << 999 << 0 << "text:t:R"
                                                 << "text:reply 0:L" << 1000;
        QTest::newRow("one reply more than fits") << 1000 << 0 << "text:reply 999:L"
                                                  << "text:reply 0:L" << 1000;
        // The newest reply alone makes 5001 messages, its pictures p0 to p4999 and then its text.
        // The last 1000 are the text and 999 pictures, so the thread begins at p4001: the cut may
        // fall inside a record.
        QTest::newRow("a newest reply of 5,000 pictures") << 3 << 5000 << "pic:p4001:L"
                                                          << "text:reply 0:L" << 1000;
        QTest::newRow("a short thread") << 2 << 0 << "text:t:R"
                                        << "text:reply 0:L" << 3;
    }
    void aLongThreadKeepsItsNewestMessages() {
        QFETCH(int, replies);
        QFETCH(int, picturesOfTheNewest);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, count);
        ChatFixture f;
        // Newest first, as the server lists a thread's replies.
        ordered_json items = ordered_json::array();
        for (int i = 0; i < replies; ++i) {
            std::vector<std::string> pictures;
            // Only the first record, the newest reply, gets pictures; the condition fails at once
            // for the rest.
            for (int p = 0; i == 0 && p < picturesOfTheNewest; ++p)
                pictures.push_back("p" + std::to_string(p));
            items.push_back(chatRecord("r" + std::to_string(i), "reply " + std::to_string(i), "staff", pictures));
        }
        f.serveReplies(items);
        FeedChatPage *page = f.openLoaded();

        const QStringList shown = chatMessages(page->viewModel());
        QCOMPARE(shown.size(), count);
        QCOMPARE(shown.first(), first);
        QCOMPARE(shown.last(), last);
        // The list has to know of each message the model kept, even though it may build rows for a
        // few of them only.
        QCOMPARE(page->list()->shownCount(), count);
        // Still one request for the whole thread, without paging keys.
        const std::vector<FakeRequest> asked = f.requestsTo(kChatRepliesPath);
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked.front().rawQuery, std::string("RepliedCommentId=root-1"));
        // The list opens at its newest message.
        QScrollBar *bar = page->list()->verticalScrollBar();
        // Waited for, since the list reaches its end by a delayed and animated scroll.
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void anAccountWithoutAvatarShowsTheRoundFallbackOfTheMeTab() {
        ChatFixture f;
        // The fixture stores an avatar for the account, so it is emptied here, before the page
        // opens and reads it.
        awaitTask(UserData::instance().setStringValue(PrefKeys::avatar, QString()));
        f.serveRoot(chatRecord("root-1", "t", kChatMe.toStdString(), {}, "2024-05-09T11:59:00"));
        f.serveReplies(ordered_json::array());
        FeedChatPage *page = f.openLoaded();
        QCOMPARE(page->list()->builtRow(0)->data().avatarUrl, QString());
        auto *avatar = qobject_cast<NetworkImage *>(page->list()->builtRow(0)->avatarView());
        QVERIFY(avatar);
        // An empty address has to end in the failed state, since that is the state in which the
        // failure picture checked below is painted.
        QTRY_COMPARE(avatar->state(), NetworkImage::State::failed);
        QCOMPARE(avatar->style().failurePicture, QString::fromLatin1(ImageUtils::kImageFailed));
    }

    void picturesCarryTheirRecordsCommenterAndTime() {
        ChatFixture f;
        f.serveRoot(chatRecord("root-1", "t", kChatMe.toStdString(), {"A"}, "2024-05-09T11:59:00"));
        f.serveReplies(ordered_json::array({chatRecord("r1", "", "staff", {"C"}, "2024-05-06T08:00:00")}));
        FeedChatPage *page = f.openLoaded();
        const QList<CommentBean> &messages = page->viewModel()->messages;
        // Three messages: the root's picture, its text and the reply's picture. The reply's empty
        // text adds no bubble because the reply has a picture.
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages[0].creationTime, QStringLiteral("2024-05-09T11:59:00"));
        QCOMPARE(messages[0].commenter->id, kChatMe);
        QVERIFY(messages[0].isImageMessage);
        // The split-off picture keeps commenter and time but neither id nor attachments, which
        // would otherwise describe the same pictures a second time.
        QVERIFY(!messages[0].id);
        QVERIFY(messages[0].attachments.isEmpty());
        QCOMPARE(messages[2].creationTime, QStringLiteral("2024-05-06T08:00:00"));
        QCOMPARE(messages[2].commenter->id, QStringLiteral("staff"));
        QCOMPARE(messages[2].commenter->avatarFullUrl, QStringLiteral("http://127.0.0.1:9/staff.png"));
        // 11:59 on the 9th is 24 hours and one minute before the fixed clock, so it reads as
        // yesterday; 6 May is a Monday four days back and gets its weekday.
        QCOMPARE(page->list()->builtRow(0)->data().timeText, QStringLiteral("昨天 11:59"));
        QCOMPARE(page->list()->builtRow(2)->data().timeText, QStringLiteral("周一 08:00"));
        // The listener's own rows show the avatar stored on the device, not the one in the record,
        // which would end in me-7.png. Other commenters show the one from their record.
        QCOMPARE(page->list()->builtRow(0)->data().avatarUrl, QStringLiteral("http://127.0.0.1:9/mine.png"));
        QCOMPARE(page->list()->builtRow(2)->data().avatarUrl, QStringLiteral("http://127.0.0.1:9/staff.png"));
    }

    void aRootThatFailsIsOneEmptyBubbleAndTheRepliesStillCome_data() {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("rootRequests");
        QTest::addColumn<QString>("repliesQuery");
        QTest::newRow("the root answers 500")
            << QVariant(QVariantMap{{"data", "root-1"}}) << 500 << 1 << "RepliedCommentId=root-1";
        // Without a usable id no root is requested, yet the replies are still asked for with
        // whatever id there is. The fixture's root would show the text "t" on the right, so the
        // single empty bubble on the left proves that it was not loaded.
        QTest::newRow("an empty id asks nothing for the root")
            << QVariant(QVariantMap{{"data", ""}}) << 200 << 0 << "RepliedCommentId=";
        QTest::newRow("no id at all") << QVariant() << 200 << 0 << "RepliedCommentId=";
        // Two dots would climb to the parent path if they were put into the root's address, so no
        // such request is made; in the query they are sent as they are.
        QTest::newRow("an id that is no segment")
            << QVariant(QVariantMap{{"data", ".."}}) << 200 << 0 << "RepliedCommentId=..";
    }
    void aRootThatFailsIsOneEmptyBubbleAndTheRepliesStillCome() {
        QFETCH(QVariant, arguments);
        QFETCH(int, status);
        QFETCH(int, rootRequests);
        QFETCH(QString, repliesQuery);
        ChatFixture f;
        {
            std::lock_guard lock(f.answers->mutex);
            f.answers->rootStatus = status;
        }
        f.serveReplies(ordered_json::array({chatRecord("r1", "我们看看", "staff")}));
        FeedChatPage *page = f.open(arguments);
        QTRY_VERIFY_WITH_TIMEOUT(page->threadDrawn(), 10000);
        QCOMPARE(chatMessages(page->viewModel()), (QStringList{"text::L", "text:我们看看:L"}));
        QCOMPARE(f.rootRequests(), std::size_t(rootRequests));
        const std::vector<FakeRequest> asked = f.requestsTo(kChatRepliesPath);
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(asked.front().rawQuery), repliesQuery);
        // The empty record has no time: no time line.
        QTRY_VERIFY(page->list()->builtRow(0));
        QVERIFY(!page->list()->builtRow(0)->data().message.creationTime);
        // A null rectangle means that the row reserves no room for a time.
        QCOMPARE(FeedChatRow::geometryFor(page->list()->builtRow(0)->data(), 600).timeRect, QRect());
    }

    void timeLabels_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("label");
        // The label depends on the elapsed time, not on the calendar date. Under 24 hours it is
        // the bare hour, so 12:30 on the day before still reads "12:30"; after that comes
        // yesterday, then the weekday, and from seven full days on the month and day.
        QTest::newRow("earlier today") << "2024-05-10T09:05:00"
                                       << "09:05";
        QTest::newRow("23.5 hours ago") << "2024-05-09T12:30:00"
                                        << "12:30";
        QTest::newRow("a day and a minute ago") << "2024-05-09T11:59:00"
                                                << "昨天 11:59";
        QTest::newRow("Monday") << "2024-05-06T08:00:00"
                                << "周一 08:00";
        // A time still to come is not taken for a recent one: two days ahead gets its weekday, not
        // the bare hour.
        QTest::newRow("two days ahead") << "2024-05-12T12:00:00"
                                        << "周日 12:00";
        // Month and day are written without leading zeros, hour and minute with them.
        QTest::newRow("nine days ago") << "2024-05-01T07:03:00"
                                       << "5月1日 07:03";
        // A time that cannot be parsed gives an empty label instead of showing the raw text.
        QTest::newRow("unparsable") << "昨天"
                                    << "";
        // 03:30 UTC is 11:30 here, half an hour ago; the label prints the UTC hour.
        QTest::newRow("zoned, printed in UTC") << "2024-05-10T03:30:00Z"
                                               << "03:30";
        // 16:00 UTC two days before is 00:00 local on the 9th: 36 hours ago.
        QTest::newRow("zoned, a day and a half ago") << "2024-05-08T16:00:00Z"
                                                     << "昨天 16:00";
        // An offset is converted to UTC for printing just like a Z time: 11:00 at +08:00 prints as
        // 03:00, while its age is one hour.
        QTest::newRow("an offset") << "2024-05-10T11:00:00+08:00"
                                   << "03:00";
        QTest::newRow("a week ago exactly") << "2024-05-03T12:00:00"
                                            << "5月3日 12:00";
        QTest::newRow("six days ago") << "2024-05-04T10:00:00"
                                      << "周六 10:00";
    }
    void timeLabels() {
        QFETCH(QString, time);
        QFETCH(QString, label);
        // No fixture is built here, so the case fixes the clock itself; cleanup restores it.
        AppClock::instance().setWallSourceForTests([] { return chatNowMs(); });
        QCOMPARE(FeedChatPage::_formatTime(time), label);
    }

    void sending_data() {
        // Each row is one press of send, by text or by picture. An empty body means that no reply
        // may be posted, and the rest tells what the user is left with: toasts, text in the box
        // and new messages.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("uploadAnswer"); // "" for an id
        QTest::addColumn<QString>("createAnswer"); // "" for the echo
        QTest::addColumn<int>("createStatus");
        QTest::addColumn<QString>("body"); // "" when nothing is sent
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<QString>("inputAfter");
        QTest::addColumn<QStringList>("appended");
        QTest::newRow("empty") << "" << false << ""
                               << "" << 200 << "" << QStringList{"不能发送空消息"} << "" << QStringList{};
        // Blanks pass the check for an empty message but are refused before any request, with
        // another toast, and stay in the box. Only a wholly empty box gives the toast of the row
        // above.
        QTest::newRow("blanks stay") << "   " << false << ""
                                     << "" << 200 << "" << QStringList{"发送失败，请重试"} << "   " << QStringList{};
        // Blanks around real text are neither trimmed in the request nor in the message shown.
        QTest::newRow("text") << " 你好 " << false << ""
                              << "" << 200 << R"({"repliedCommentId":"root-1","text":" 你好 "})" << QStringList{} << ""
                              << QStringList{"text: 你好 :R"};
        // The chat adds no toast of its own here, so the expected list is empty.
        QTest::newRow("500: nothing appended, the text back")
            << "你好" << false << ""
            << "" << 500 << R"({"repliedCommentId":"root-1","text":"你好"})" << QStringList{} << "你好"
            << QStringList{};
        // The status is 200, but an id that is a number cannot be read as a comment. The chat then
        // treats the send as failed and gives the text back.
        QTest::newRow("an answer that is no record: the text back")
            << "你好" << false << ""
            << R"({"id":5})" << 200 << R"({"repliedCommentId":"root-1","text":"你好"})" << QStringList{"发送失败"}
            << "你好" << QStringList{};
        // A picture goes out alone with an empty text. What was typed is neither sent along nor
        // lost: it stays in the box for a later send.
        QTest::newRow("a picture with text typed")
            << "留着" << true << ""
            << "" << 200 << R"({"resourceIds":["res-1"],"repliedCommentId":"root-1","text":""})" << QStringList{}
            << "留着" << QStringList{"pic:http://127.0.0.1:9/res-1.jpg:R"};
        // The upload answer is a valid record without an id, so there is nothing to attach and no
        // reply is posted. The next row has an id of the wrong type, which fails in reading the
        // answer and gives the toast with a detail.
        QTest::newRow("an upload without an id")
            << "留着" << true << R"({"name":"x.jpg"})"
            << "" << 200 << "" << QStringList{"图片上传失败，请重试"} << "留着" << QStringList{};
        QTest::newRow("an upload that is no record")
            << "" << true << R"({"id":7})"
            << "" << 200 << "" << QStringList{"图片上传失败："} << "" << QStringList{};
    }
    void sending() {
        QFETCH(QString, typed);
        QFETCH(bool, picture);
        QFETCH(QString, uploadAnswer);
        QFETCH(QString, createAnswer);
        QFETCH(int, createStatus);
        QFETCH(QString, body);
        QFETCH(QStringList, toasts);
        QFETCH(QString, inputAfter);
        QFETCH(QStringList, appended);
        ChatFixture f;
        {
            std::lock_guard lock(f.answers->mutex);
            if (!uploadAnswer.isEmpty())
                f.answers->uploaded = uploadAnswer.toStdString();
            if (!createAnswer.isEmpty())
                f.answers->created = createAnswer.toStdString();
            f.answers->createStatus = createStatus;
        }
        FeedChatPage *page = f.openLoaded();
        const QStringList before = chatMessages(page->viewModel());
        // Log and toasts are cleared once the thread is loaded, so what they hold at the end comes
        // from the sending alone.
        f.server.clearLog();
        f.env.toasts().texts.clear();
        if (!typed.isEmpty())
            ChatFixture::type(page, typed);
        QCOMPARE(page->input()->toPlainText(), typed);
        if (picture) {
            f.pickPicture(page, f.picture(QStringLiteral("shot.png")));
            QTRY_VERIFY_WITH_TIMEOUT(f.confirmation(), 10000);
            QVERIFY(!page->viewModel()->pendingPicturePath.isEmpty());
            QTest::mouseClick(f.confirmation()->sendButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(page->publishButton(), Qt::LeftButton);
        }
        if (body.isEmpty()) {
            // First the toast is waited for, then another 100 ms pass so that a request sent by
            // mistake would have time to show up in the log.
            QTRY_COMPARE(f.chatToasts().size(), toasts.size());
            QTest::qWait(100);
            QCOMPARE(f.requestsTo(kChatCreatePath).size(), std::size_t(0));
        } else {
            QTRY_COMPARE(f.requestsTo(kChatCreatePath).size(), std::size_t(1));
            QCOMPARE(QString::fromStdString(f.requestsTo(kChatCreatePath).front().body), body);
            QTRY_COMPARE(page->input()->toPlainText(), inputAfter);
            // The message arrives after the request was logged, so its count is waited for. The
            // extra 50 ms afterwards would expose a message appended twice.
            QTRY_COMPARE(chatMessages(page->viewModel()).size(), before.size() + appended.size());
            QTest::qWait(50);
        }
        const QStringList shown = f.chatToasts();
        QCOMPARE(shown.size(), toasts.size());
        for (qsizetype i = 0; i < toasts.size(); ++i)
            QVERIFY2(shown[i].startsWith(toasts[i]), qPrintable(shown[i]));
        QCOMPARE(page->input()->toPlainText(), inputAfter);
        // The model's copy of the text has to follow the box in both directions, after it is
        // emptied and after it is filled again.
        QCOMPARE(page->viewModel()->inputText, inputAfter);
        // New messages go to the end and the ones before them stay untouched. The sent message is
        // shown from the server's answer, without loading the thread again.
        QCOMPARE(chatMessages(page->viewModel()).mid(before.size()), appended);
        QCOMPARE(chatMessages(page->viewModel()).mid(0, before.size()), before);
        // Whatever became of it, no picture is left pending.
        QVERIFY(page->viewModel()->pendingPicturePath.isEmpty());
        // A picture is uploaded exactly once, also when the upload's answer turns out to be
        // useless; there is no silent retry.
        QCOMPARE(f.requestsTo(kChatUploadPath).size(), std::size_t(picture ? 1 : 0));
    }

    void theBoxIsEmptiedBeforeTheRequest() {
        ChatFixture f;
        FeedChatPage *page = f.openLoaded();
        f.createGate.close();
        ChatFixture::type(page, QStringLiteral("在吗"));
        QTest::mouseClick(page->publishButton(), Qt::LeftButton);
        // The request has been logged but its answer is held at the gate, so the box is seen empty
        // while the send is still open.
        QVERIFY(QTest::qWaitFor([&] { return f.requestsTo(kChatCreatePath).size() == 1; }, 10000));
        QCOMPARE(page->input()->toPlainText(), QString());
        QCOMPARE(page->viewModel()->inputText, QString());
        f.createGate.release(1);
        QTRY_COMPARE(chatMessages(page->viewModel()).last(), QStringLiteral("text:在吗:R"));
        // Only a failed send gives the text back; a successful one leaves the box empty.
        QCOMPARE(page->input()->toPlainText(), QString());
    }

    void aFailedSendKeepsWhatWasTypedMeanwhile() {
        ChatFixture f;
        FeedChatPage *page = f.openLoaded();
        {
            std::lock_guard lock(f.answers->mutex);
            f.answers->createStatus = 500;
        }
        f.createGate.close();
        ChatFixture::type(page, QStringLiteral("第一条"));
        QTest::mouseClick(page->publishButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return f.requestsTo(kChatCreatePath).size() == 1; }, 10000));
        // Typed while the first send is still open. When that send fails, "第一条" would normally
        // return to the box, but the newer text must not be overwritten or mixed with it.
        ChatFixture::type(page, QStringLiteral("新的"));
        const qsizetype count = page->viewModel()->messages.size();
        f.createGate.release(1);
        // Toasts of any layer count here, because the chat itself says nothing when a send is
        // refused with status 500. The loader must be gone too, as the send is only over then.
        QTRY_VERIFY_WITH_TIMEOUT(!GlobalLoader::instance().isVisible() && f.env.toasts().texts.size() > 0, 10000);
        QTest::qWait(100);
        QCOMPARE(page->input()->toPlainText(), QStringLiteral("新的"));
        QCOMPARE(page->viewModel()->messages.size(), count);
    }

    void aFailedCompressionSendsNothing() {
        ChatFixture f;
        FeedChatPage *page = f.openLoaded();
        // The folder the compressed pictures go to cannot be made: a file holds its name.
        const QString cache = f.env.registry().get<IStandardDirectories>().cachePath();
        // The cache folder may not exist yet, and the blocking file needs a parent folder to lie
        // in.
        QDir().mkpath(cache);
        QFile blocker(QDir(cache).filePath(QStringLiteral("tavro_image")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.server.clearLog();
        f.pickPicture(page, f.picture(QStringLiteral("shot.png")));
        QTRY_COMPARE_WITH_TIMEOUT(f.chatToasts(), QStringList{"图片处理失败"}, 10000);
        // The loading dialog shown during compression has to close on failure as well, or it would
        // cover the page for good.
        QTRY_VERIFY(f.pageOnTop());
        QVERIFY(!f.stack().findChild<NormalLoadingDialog *>());
        QVERIFY(page->viewModel()->pendingPicturePath.isEmpty());
        QTest::qWait(100);
        // Both counts are summed, so zero means that neither the upload nor the reply was tried.
        QCOMPARE(f.requestsTo(kChatUploadPath).size() + f.requestsTo(kChatCreatePath).size(), std::size_t(0));
    }

    void theConfirmationShowsThePictureAndCancelClearsIt() {
        ChatFixture f;
        FeedChatPage *page = f.openLoaded();
        f.server.clearLog();
        f.pickPicture(page, f.picture(QStringLiteral("tall.png")));
        QTRY_VERIFY_WITH_TIMEOUT(f.confirmation(), 10000);
        ChatImageConfirmDialog *dialog = f.confirmation();
        QCOMPARE(dialog->accessibleName(), QStringLiteral("确认发送图片"));
        QVERIFY(dialog->decoded());
        auto *local = qobject_cast<ChatLocalPicture *>(dialog->pictureView());
        QVERIFY(local);
        QVERIFY(local->pictureRect().height() <= 300);
        QVERIFY(local->pictureRect().height() > 0);
        // The compressed copy is pending while the question is up; a press beside it leaves it open.
        const QString pending = page->viewModel()->pendingPicturePath;
        // The pending file is the compressed copy and not the picked picture, which was a .png.
        QVERIFY(pending.endsWith(QStringLiteral(".jpg")));
        QVERIFY(QFile::exists(pending));
        QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        QTest::qWait(50);
        QCOMPARE(f.confirmation(), dialog);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(f.pageOnTop());
        // Waited for separately, since the page clears the path in reaction to the dialog's result
        // and not in the click itself.
        QTRY_VERIFY(page->viewModel()->pendingPicturePath.isEmpty());
        QTest::qWait(100);
        QCOMPARE(f.requestsTo(kChatUploadPath).size() + f.requestsTo(kChatCreatePath).size(), std::size_t(0));
    }

    // A compressed picture is kept while it is pending only: once its upload ends (sent or not), its confirmation
    // is cancelled or the chat closes, the copy is gone.
    void noCompressedCopyOutlivesItsPicture_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("sent") << "sent";
        QTest::newRow("upload refused with 500") << "refused";
        QTest::newRow("upload without an id") << "no id";
        QTest::newRow("upload answer that is no record") << "no record";
        QTest::newRow("confirmation cancelled") << "cancelled";
        QTest::newRow("chat closed during the question") << "closed";
    }
    void noCompressedCopyOutlivesItsPicture() {
        QFETCH(QString, end);
        ChatFixture f;
        // The refusal is set up as a fault of the server, because the upload handler itself
        // answers with status 200 only.
        if (end == QLatin1String("refused")) {
            FakeFault refused;
            refused.status = 500;
            refused.body = "{}";
            f.server.fault("POST", kChatUploadPath, refused);
        } else if (end == QLatin1String("no id") || end == QLatin1String("no record")) {
            std::lock_guard lock(f.answers->mutex);
            f.answers->uploaded = end == QLatin1String("no id") ? R"({"name":"x.jpg"})" : R"({"id":7})";
        }
        FeedChatPage *page = f.openLoaded();
        f.server.clearLog();
        f.pickPicture(page, f.picture(QStringLiteral("shot.png")));
        QTRY_VERIFY_WITH_TIMEOUT(f.confirmation(), 10000);
        const QString pending = page->viewModel()->pendingPicturePath;
        // Exactly one copy lies in the folder and it is the pending one. Without this check the
        // empty folder at the end could just mean that no copy was ever written.
        QCOMPARE(f.compressedCopies(), QStringList{QFileInfo(pending).fileName()});
        if (end == QLatin1String("cancelled")) {
            QTest::mouseClick(f.confirmation()->cancelButton(), Qt::LeftButton);
        } else if (end == QLatin1String("closed")) {
            // The whole stack goes at once, as a sign-out does.
            const QPointer<FeedChatPage> alive(page);
            AppRouter::router()->go(QStringLiteral("/"));
            // The pointer turns null once the page is destroyed. From here on the plain page
            // pointer dangles and must not be used.
            QTRY_VERIFY(!alive);
        } else {
            QTest::mouseClick(f.confirmation()->sendButton(), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(f.requestsTo(kChatUploadPath).size(), std::size_t(1), 10000);
        }
        // Waited for, as the copy is removed after the upload's answer or the closing has been
        // handled, not at the click.
        QTRY_COMPARE(f.compressedCopies(), QStringList());
        if (end == QLatin1String("sent"))
            QTRY_COMPARE(f.requestsTo(kChatCreatePath).size(), std::size_t(1));
        // The row ends only when the loader is gone, so the fixture is not torn down in the middle
        // of a send.
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
    }

    void anUndecodablePictureFallsBackToTheLoaderPicture() {
        ChatFixture f;
        FeedChatPage *page = f.openLoaded();
        const QString broken = f.env.home() + QStringLiteral("/broken.jpg");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        // The dialog is built directly on the broken file, so the file reaches it without going
        // through the compression, which reads the picture first.
        ChatImageConfirmDialog dialog(broken);
        QVERIFY(!dialog.decoded());
        QCOMPARE(dialog.pictureView()->objectName(), QStringLiteral("chatFallbackPicture"));
        QCOMPARE(dialog.pictureView()->height(), 200);
        Q_UNUSED(page);
    }

    void aChatClosedDuringTheUploadSendsNothing() {
        ChatFixture f;
        FeedChatPage *page = f.openLoaded();
        f.uploadGate.close();
        f.server.clearLog();
        f.pickPicture(page, f.picture(QStringLiteral("shot.png")));
        QTRY_VERIFY_WITH_TIMEOUT(f.confirmation(), 10000);
        QTest::mouseClick(f.confirmation()->sendButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return f.requestsTo(kChatUploadPath).size() == 1; }, 10000));
        // The page goes while its picture is on the way.
        GlobalLoader::instance().hide();
        // The loader covers the page during an upload, so it is taken away by hand to let the
        // click reach the back button.
        QTRY_VERIFY(f.pageOnTop());
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        // The page closes without a result. The task is moved out because awaiting consumes it.
        QVERIFY(!awaitTask(std::move(*f.closed)).isValid());
        f.uploadGate.release(1);
        // The upload's answer arrives only now, at a page that is already closed. The wait gives
        // the rest of the send time to go on if it were going to.
        QTest::qWait(300);
        QCOMPARE(f.requestsTo(kChatCreatePath).size(), std::size_t(0));
    }

    void aPictureOpensItsPreview() {
        ChatFixture f;
        // With an empty text and one picture, the picture is the only message, so it is sure to be
        // in row 0.
        f.serveRoot(chatRecord("root-1", "", kChatMe.toStdString(), {"http://127.0.0.1:9/shot.png"}));
        FeedChatPage *page = f.openLoaded();
        QTRY_VERIFY(page->list()->builtRow(0));
        QAbstractButton *button = page->list()->builtRow(0)->pictureButton();
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(f.stack().currentLocation(), QStringLiteral("/images/preview"));
        auto *preview = qobject_cast<ImagePreviewPage *>(f.stack().currentPage());
        QVERIFY(preview);
        QCOMPARE(preview->imageUrl(), QStringLiteral("http://127.0.0.1:9/shot.png"));
        QCOMPARE(preview->tag(), QString());
    }

    // The rows are measured without a text layout where a line clearly fits; what they measure must be what they
    // paint, or text would spill out of its bubble.
    void aBubbleIsAsTallAsTheLinesItPaints_data() {
        QTest::addColumn<QString>("text");
        // The row's width, not the bubble's; the bubble gets what is left beside the avatar and
        // the margins.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lines");
        QTest::newRow("Chinese, one line") << "好的，谢谢。" << 1280 << 1;
        QTest::newRow("Latin, one line") << "Hello there, plain words." << 1280 << 1;
        QTest::newRow("mixed with an emoji") << "好的 👍 ok" << 420 << 1;
        QTest::newRow("trailing spaces") << "空格在后面     " << 420 << 1;
        // An empty paragraph takes a line of its own, so the blank middle one makes it three. A
        // line count of 0, used below, only demands more than one line, since the exact number
        // depends on the font.
        QTest::newRow("three paragraphs") << "第一步\n\n第三步" << 420 << 3;
        QTest::newRow("Chinese that wraps") << QStringLiteral("长").repeated(60) << 420 << 0;
        QTest::newRow("a word longer than the bubble") << QStringLiteral("x").repeated(120) << 420 << 0;
        QTest::newRow("Latin that wraps") << QStringLiteral("word ").repeated(40) << 420 << 0;
        QTest::newRow("empty") << "" << 420 << 1;
    }
    void aBubbleIsAsTallAsTheLinesItPaints() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, lines);
        FeedChatRowData data;
        data.message.text = text;
        data.mine = true;
        // A lone row that is never shown is enough, since measuring needs only data and width.
        FeedChatRow row;
        row.resize(width, 100);
        row.bind(data);
        const FeedChatRowGeometry geometry = FeedChatRow::geometryFor(data, width);
        // Laid out here as a paint would lay it out, at the text's width.
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        double height = 0;
        double widest = 0;
        int count = 0;
        // Splitting keeps empty parts, and an empty paragraph still lays out as one line; that is
        // why an empty message has the height of one line.
        for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, FeedChatRow::textFont());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(geometry.textRect.width());
                height += line.height();
                widest = std::max(widest, line.naturalTextWidth());
                ++count;
            }
            layout.endLayout();
        }
        QCOMPARE(row.paintedLines().size(), count);
        if (lines > 0)
            QCOMPARE(count, lines);
        else
            QVERIFY(count > 1);
        // The height is rounded up once for the sum of all lines, not line by line, which could
        // add a pixel for each.
        QCOMPARE(geometry.textRect.height(), int(std::ceil(height)));
        // The bubble adds 20 pixels to the text and never falls below 40: a text of 17 pixels
        // would give 37 and is raised to 40, one of 50 gives 70.
        QCOMPARE(geometry.bubbleRect.height(), std::max(40, int(std::ceil(height)) + 20));
        // The bubble holds its widest line, beside the avatar, inside the row.
        QVERIFY(geometry.bubbleRect.width() >= int(std::ceil(widest)) + 20);
        QVERIFY(geometry.bubbleRect.left() >= 100);
        // The right edge of a QRect is its last pixel inside, so one is added to get the true
        // border; the gap to the avatar is then 10 pixels.
        QCOMPARE(geometry.bubbleRect.right() + 1 + 10, geometry.avatarRect.left());
    }

    void theInputGrowsWithItsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines"); // 0: capped
        QTest::newRow("one character") << "a" << 1;
        QTest::newRow("two lines") << "a\nb" << 2;
        QTest::newRow("a trailing break") << "a\n" << 2;
        QTest::newRow("twenty lines") << QStringLiteral("行\n").repeated(19) + QStringLiteral("行") << 0;
    }
    void theInputGrowsWithItsText() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        ChatFixture f;
        FeedChatPage *page = f.openLoaded();
        // An untouched input starts at 50. After the first change the height is measured from the
        // text, so a single character makes the box lower than it was at the start.
        QCOMPARE(page->viewModel()->inputHeight, 50.0);
        page->input()->setFocus();
        page->input()->setPlainText(text);
        const double line = FeedChatViewModel::laidOutInputHeight(QStringLiteral("a"), 1000);
        QVERIFY(line > 10);
        // Twenty pixels are added once for all lines, and the result is capped at 120, where the
        // text scrolls inside the box. With a line of 17 pixels, two lines would give 54.
        const double expected = lines == 0 ? 120.0 : lines * line + 20;
        QCOMPARE(page->viewModel()->inputHeight, expected);
        if (lines == 1)
            QVERIFY(expected < 50);
        QCOMPARE(page->inputBox()->height(), qRound(expected));
        // The list keeps free what the box takes plus 40 pixels, so that its last message can be
        // scrolled clear of the bar lying over it.
        QCOMPARE(page->list()->bottomSpace(), qRound(expected) + 40);
        // The bar lies over the bottom of the list.
        QTRY_COMPARE(page->inputBar()->geometry().bottom(), page->list()->geometry().bottom());
    }

    void aLongLineWrapsAtTheWindowWidthLess120() {
        const QString text = QStringLiteral("长").repeated(200);
        // 1160 is the width left of a 1280 pixel window once 120 are taken off.
        const double one = FeedChatViewModel::laidOutInputHeight(QStringLiteral("长"), 1160);
        const double wide = FeedChatViewModel::laidOutInputHeight(text, 1160);
        const double narrow = FeedChatViewModel::laidOutInputHeight(text, 300);
        QVERIFY(wide > one);
        QVERIFY(narrow > wide);
        // An empty input is one line too, not nothing.
        QVERIFY(FeedChatViewModel::laidOutInputHeight(QString(), 300) > 10);
    }

    void thePublishButtonDimsWhileEmptyButStillAnswers() {
        ChatFixture f;
        FeedChatPage *page = f.openLoaded();
        QCOMPARE(page->publishButton()->text(), QStringLiteral("发布"));
        QCOMPARE(page->publishButton()->size(), QSize(55, 32));
        QCOMPARE(page->publishColor().rgb(), QColor(0x40, 0x6A, 0xE1).rgb());
        // Compared with a tolerance, because a colour stores its alpha in whole steps and 0.24
        // does not come back exactly.
        QVERIFY(qAbs(page->publishColor().alphaF() - 0.24) < 0.001);
        // The button must stay enabled although it looks dimmed; a disabled one would swallow the
        // click and the hint about empty messages would never show.
        QVERIFY(page->publishButton()->isEnabled());
        f.env.toasts().texts.clear();
        QTest::mouseClick(page->publishButton(), Qt::LeftButton);
        QCOMPARE(f.chatToasts(), QStringList{"不能发送空消息"});
        ChatFixture::type(page, QStringLiteral("x"));
        QCOMPARE(page->publishColor().alpha(), 255);
        QCOMPARE(page->addPictureButton()->accessibleName(), QStringLiteral("添加图片"));
        QCOMPARE(page->addPictureButton()->iconSize(), QSize(18, 18));
        QCOMPARE(page->input()->placeholderText(), QStringLiteral("发消息"));
    }

    void everyNotificationScrollsToTheEnd() {
        ChatFixture f;
        ordered_json replies = ordered_json::array();
        // Thirty rows are more than the window holds, which the check of the scroll range below
        // confirms.
        for (int i = 0; i < 30; ++i)
            replies.push_back(
                chatRecord("r" + std::to_string(i), "第" + std::to_string(i) + "条", i % 2 ? "staff" : "me-7"));
        f.serveReplies(replies);
        FeedChatPage *page = f.openLoaded();
        QScrollBar *bar = page->list()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // The thread's arrival scrolled it to its end.
        QTRY_COMPARE(bar->value(), bar->maximum());
        // The scroll from loading has to be over first, or it would pull the bar away from the top
        // again and its changes would be taken for those of the keystroke.
        QTRY_COMPARE(page->scrollAnimation()->state(), QAbstractAnimation::Stopped);
        bar->setValue(0);
        QSignalSpy started(page->scrollAnimation(), &QAbstractAnimation::stateChanged);
        // A keystroke: nothing moves at once, then after 100 ms the list eases to its end in 200 ms.
        ChatFixture::type(page, QStringLiteral("a"));
        // Checked right after the keystroke without running the event loop, so a scroll that
        // started in the same call would be caught.
        QCOMPARE(bar->value(), 0);
        QCOMPARE(page->scrollAnimation()->state(), QAbstractAnimation::Stopped);
        QTRY_VERIFY(!started.isEmpty());
        // The first argument of the signal is the new state, so the first change recorded has to
        // be a start.
        QCOMPARE(started.first().first().value<QAbstractAnimation::State>(), QAbstractAnimation::Running);
        QCOMPARE(page->scrollAnimation()->duration(), 200);
        QCOMPARE(page->scrollAnimation()->easingCurve().type(), QEasingCurve::BezierSpline);
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void aShortThreadDoesNotScroll() {
        ChatFixture f;
        FeedChatPage *page = f.openLoaded();
        QScrollBar *bar = page->list()->verticalScrollBar();
        QCOMPARE(bar->maximum(), 0);
        ChatFixture::type(page, QStringLiteral("a"));
        // A scroll would start after 100 ms and run for 200, so it would still be running at this
        // point and be caught by the check below.
        QTest::qWait(200);
        QCOMPARE(page->scrollAnimation()->state(), QAbstractAnimation::Stopped);
    }
};

// The class is declared in this source file, so the meta-object code that moc generates for it has
// to be included at the end.
QY_TEST_MAIN(TestFeedChatPage)
#include "tst_feed_chat_page.moc"
