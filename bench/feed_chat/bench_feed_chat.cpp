// Support chat: a thread of 1,000 messages (100 of them pictures, served by the fake backend) in the chat page,
// against a QListView of uniform item sizes over a QStringListModel of the same texts, in the same run and
// alternating which goes first. Per round:
//   - shown after the answer: from the moment the fake backend answers the replies request until the first paint
//     of the list with the thread on it (transfer, parsing, building the thread, measuring 1,000 rows, painting);
//   - list shown: the chat's list handed the thread (for the baseline, the model set), until its first paint;
//   - scroll frames: wheel, page and scroll-bar jumps, each the step, the posted events it causes and the paint
//     they end in (frame_timing.h);
//   - a keystroke in the input: the key, the input's new height, the page's update and the paint; against a key in
//     a plain QPlainTextEdit;
//   - the scroll's start: the first step of the scroll to the end that a keystroke schedules (100 ms later), the
//     list moved from its top by as much as the animation's first tick moved it, as a frame.
//
//   bench_feed_chat [--rounds N]   (9 rounds unless told)
#include "bench_support.h"
#include "fake_backend.h"
#include "frame_timing.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/mine/feed_chat_page.h"
#include "screen/mine/feed_chat_parts.h"
#include "utils/log_utils.h"
#include "vm/mine/feed_chat_view_model.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QListView>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStringListModel>
#include <QWheelEvent>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
constexpr int kChatMessages = 1000;
constexpr int kChatPictures = 100;
constexpr int kChatRounds = 9;
constexpr int kChatKeys = 20;
constexpr double kChatJumps[] = {0.37, 0.81, 0.12, 0.64, 0.93, 0.25};
const QSize kChatWindow(1280, 800);

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string chatBenchText(int i) {
    static const char *const texts[] = {
        "好的，谢谢。",
        "下载完成的节目在离线时偶尔打不开，提示文件不存在，但重新下载又正常了。",
        "您好，收到您的反馈。请问是在哪个专辑里出现的？方便的话请告诉我们系统版本和应用版本，我们好复现这个问题。",
        "第一步：打开播放列表\n第二步：切到专辑\n第三步：顺序就乱了",
        "明白了，我们复现到了这个问题：专辑按发布时间排序，播放列表按加入的先后。下个版本会统一，到时候请更新后再试试，"
        "如果还有问题随时告诉我们。",
        "👍"};
    return std::string(texts[i % 6]) + " #" + std::to_string(i);
}

qy::ordered_json chatBenchRecord(int i, const std::string &text, bool mine, const std::string &picture,
                                 const std::string &server) {
    qy::ordered_json record = {
        {"id", "m" + std::to_string(i)},
        {"text", text},
        {"repliedCommentId", "root-b"},
        {"creationTime", "2024-05-0" + std::to_string(1 + i % 9) + "T09:0" + std::to_string(i % 10) + ":00Z"},
        {"commenter", {{"id", mine ? "me-b" : "staff-b"}, {"avatarFullUrl", server + "/bench-pic/avatar.png"}}}};
    qy::ordered_json attachments = qy::ordered_json::array();
    if (!picture.empty())
        attachments.push_back({{"id", "a" + std::to_string(i)}, {"fullUrl", picture}});
    record["attachments"] = attachments;
    return record;
}

std::string pngBytes(QColor colour) {
    QImage image(360, 480, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The thread's texts in display order, for the baseline (a picture is its address).
QStringList chatBenchTexts(const FeedChatViewModel &model) {
    QStringList texts;
    for (const CommentBean &message : model.messages)
        texts << message.text.value_or(QString());
    return texts;
}

std::vector<double> chatScrollFrames(QAbstractScrollArea &view) {
    std::vector<double> frames;
    QWidget *viewport = view.viewport();
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    for (int i = 0; i < 16; ++i) {
        frames.push_back(timeFrame(view, [&] {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }));
    }
    for (int i = 0; i < 8; ++i)
        frames.push_back(timeFrame(view, [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
    for (double at : kChatJumps)
        frames.push_back(timeFrame(view, [&] { bar->setValue(int(bar->maximum() * at)); }));
    return frames;
}

// One key typed into a text field, as a frame: the key, the posted events it causes and the paint of the field.
double keyFrame(QPlainTextEdit *field, const QString &text) {
    BenchPaintWatcher watcher(field->viewport());
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
    QCoreApplication::sendPostedEvents();
    if (!watcher.painted)
        field->viewport()->repaint();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QApplication::processEvents();
    return ms;
}

// Notes the first paint of the list (its viewport or a row) once the thread is on it.
struct ChatFirstPaint : QObject {
    QPointer<FeedChatPage> page;
    qint64 paintedNs = 0;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (paintedNs == 0 && event->type() == QEvent::Paint && page && page->threadDrawn()) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && (widget == page->list()->viewport() || page->list()->viewport()->isAncestorOf(widget)))
                paintedNs = steadyNs();
        }
        return false;
    }
};

struct ChatRun {
    double shownAfterAnswerMs = 0;
    double listShownMs = 0;
    std::vector<double> frames;
    std::vector<double> keys;
    double scrollStartMs = 0;
};

struct ChatBench {
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    PageStack *navigator = nullptr;
    std::shared_ptr<std::atomic<qint64>> repliesAnsweredNs = std::make_shared<std::atomic<qint64>>(0);

    ChatBench() {
        const PageBuilder home = [](const RouteState &) -> QWidget * { return new QWidget; };
        const PageBuilder chat = [](const RouteState &state) -> QWidget * {
            return new FeedChatPage(state.extra.toMap());
        };
        router = std::make_unique<Router>(&key, QList<RouteDef>{{"/", home, {}}, {"/mine/feedChat", chat, {}}}, home);
        window.resize(kChatWindow);
        navigator = router->createNavigator(&window);
        navigator->resize(window.size());
        window.show();
        NavigateUtils::getInstance(navigator->currentPage());
    }

    ChatRun runOurs() {
        ChatRun run;
        ChatFirstPaint first;
        qApp->installEventFilter(&first);
        repliesAnsweredNs->store(0);
        std::optional<QCoro::Task<QVariant>> pushed;
        pushed.emplace(router->push(QStringLiteral("/mine/feedChat"), QVariantMap{{"data", "root-b"}}));
        auto *page = qobject_cast<FeedChatPage *>(navigator->currentPage());
        first.page = page;
        while (first.paintedNs == 0)
            QApplication::processEvents(QEventLoop::AllEvents, 2);
        qApp->removeEventFilter(&first);
        run.shownAfterAnswerMs = double(first.paintedNs - repliesAnsweredNs->load()) / 1e6;

        // The list alone, handed the same thread: measuring every row, building those in view and painting them.
        {
            FeedChatViewModel model;
            model.myUserId = page->viewModel()->myUserId;
            model.myAvatar = page->viewModel()->myAvatar;
            model.messages = page->viewModel()->messages;
            FeedChatListView list(&model, &FeedChatPage::_formatTime);
            list.resize(kChatWindow.width(), kChatWindow.height() - 56);
            list.show();
            QApplication::processEvents();
            QElapsedTimer start;
            start.start();
            list.syncMessages();
            run.listShownMs = msUntilPainted(list.viewport(), start);
        }

        // The scroll to the end that the thread's arrival started, and the pictures in view, settle first.
        QPropertyAnimation *animation = page->scrollAnimation();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500 || animation->state() == QAbstractAnimation::Running)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        run.frames = chatScrollFrames(*page->list());

        // Keystrokes, each settling (its scroll to the end included) before the next.
        QScrollBar *bar = page->list()->verticalScrollBar();
        for (int i = 0; i < kChatKeys; ++i) {
            run.keys.push_back(keyFrame(page->input(), QString(QChar(0x4E00 + i))));
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 120 || animation->state() == QAbstractAnimation::Running)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // The scroll's first step from the top, as far as the animation's first tick takes it.
        bar->setValue(0);
        QApplication::processEvents();
        int firstStep = -1;
        const QMetaObject::Connection watching = QObject::connect(bar, &QScrollBar::valueChanged, page, [&](int v) {
            if (firstStep < 0)
                firstStep = v;
        });
        page->_scrollToBottom();
        while (firstStep < 0)
            QApplication::processEvents(QEventLoop::AllEvents, 2);
        QObject::disconnect(watching);
        while (animation->state() == QAbstractAnimation::Running)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        bar->setValue(0);
        QApplication::processEvents();
        run.scrollStartMs = timeFrame(*page->list(), [&] { bar->setValue(firstStep); });

        navigator->pop();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return run;
    }

    ChatRun runBaseline(const QStringList &texts) {
        ChatRun run;
        auto model = std::make_unique<QStringListModel>();
        auto view = std::make_unique<QListView>();
        view->resize(kChatWindow.width(), kChatWindow.height() - 56);
        view->setUniformItemSizes(true);
        QElapsedTimer start;
        start.start();
        model->setStringList(texts);
        view->setModel(model.get());
        view->show();
        run.listShownMs = msUntilPainted(view->viewport(), start);
        run.frames = chatScrollFrames(*view);
        QPlainTextEdit field;
        field.resize(kChatWindow.width() - 120, 40);
        field.show();
        field.setFocus();
        QApplication::processEvents();
        for (int i = 0; i < kChatKeys; ++i)
            run.keys.push_back(keyFrame(&field, QString(QChar(0x4E00 + i))));
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(0);
        QApplication::processEvents();
        run.scrollStartMs = timeFrame(*view, [&] { bar->setValue(bar->maximum() / 5); });
        return run;
    }
};

double maxOfChat(const std::vector<double> &values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}
} // namespace

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    TestEnv env;
    debugPrintFunction() = [](const QString &, std::optional<int>) {};
    int rounds = kChatRounds;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = qMax(1, std::atoi(argv[i + 1]));
    }

    ChatBench bench;
    FakeBackend server;
    if (!server.start())
        return 1;
    const std::string base = server.baseUrl();
    server.serveFile("/bench-pic/avatar.png", pngBytes(QColor(0xE0, 0xA0, 0x60)), "image/png");
    for (int i = 0; i < kChatPictures; ++i)
        server.serveFile("/bench-pic/" + std::to_string(i) + ".png", pngBytes(QColor::fromHsv(i * 3, 120, 200)),
                         "image/png");
    // The root (the listener's feedback, a text) and 999 replies, newest first as the server lists them: every
    // tenth a picture alone.
    const std::string root = chatBenchRecord(0, "播放列表里的节目顺序和专辑里的不一样。", true, "", base).dump();
    qy::ordered_json items = qy::ordered_json::array();
    int pictures = 0;
    for (int i = kChatMessages - 1; i >= 1; --i) {
        const bool picture = i % 10 == 5 && pictures < kChatPictures;
        const std::string address = picture ? base + "/bench-pic/" + std::to_string(pictures++) + ".png" : "";
        items.push_back(chatBenchRecord(i, picture ? "" : chatBenchText(i), i % 3 == 0, address, base));
    }
    const std::string replies = qy::ordered_json{{"items", items}, {"totalCount", items.size()}}.dump();
    server.route("GET", "/api/podcast-management/comments/:id", [root](const FakeRequest &) {
        return FakeResponse{200, root, "application/json", {}};
    });
    server.route("GET", "/api/podcast-management/comments/flutter/get-comment-replies",
                 [replies, answered = bench.repliesAnsweredNs](const FakeRequest &) {
                     answered->store(steadyNs());
                     return FakeResponse{200, replies, "application/json", {}};
                 });
    runInEventLoop(UserData::getInstance(), 10000);
    awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(base)));
    awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("tok-b")));
    awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("me-b")));
    AppNet::resetForTests();

    // A first run of each, untimed: fonts, the picture cache and the code paths warm up.
    const ChatRun warm = bench.runOurs();
    QStringList texts;
    {
        FeedChatViewModel model;
        model.messages.reserve(kChatMessages);
        CommentBean rootBean = CommentBean::fromJson(qy::parseJson(root));
        model.messages << rootBean;
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            model.messages << CommentBean::fromJson(*it);
        texts = chatBenchTexts(model);
    }
    bench.runBaseline(texts);
    Q_UNUSED(warm);

    std::vector<double> answered, shown, baseShown, frames, baseFrames, longest, keys, baseKeys, starts, baseStarts;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            if ((round + k) % 2 == 0) {
                const ChatRun run = bench.runOurs();
                answered.push_back(run.shownAfterAnswerMs);
                shown.push_back(run.listShownMs);
                frames.insert(frames.end(), run.frames.begin(), run.frames.end());
                longest.push_back(maxOfChat(run.frames));
                keys.insert(keys.end(), run.keys.begin(), run.keys.end());
                starts.push_back(run.scrollStartMs);
            } else {
                const ChatRun run = bench.runBaseline(texts);
                baseShown.push_back(run.listShownMs);
                baseFrames.insert(baseFrames.end(), run.frames.begin(), run.frames.end());
                baseKeys.insert(baseKeys.end(), run.keys.begin(), run.keys.end());
                baseStarts.push_back(run.scrollStartMs);
            }
        }
    }
    std::printf("messages: %d (%d pictures), rounds: %d\n", kChatMessages, kChatPictures, rounds);
    std::printf("baseline list shown: %.2f ms\n", medianOf(baseShown));
    std::printf("baseline scroll frame: %.2f ms (p95 %.2f ms)\n", medianOf(baseFrames), quantileOf(baseFrames, 0.95));
    std::printf("baseline keystroke: %.2f ms\n", medianOf(baseKeys));
    std::printf("baseline jump frame: %.2f ms\n", medianOf(baseStarts));
    std::printf("shown after the replies answer: %.2f ms (max %.2f ms)\n", medianOf(answered), maxOfChat(answered));
    std::printf("list shown: %.2f ms\n", medianOf(shown));
    std::printf("ratio: %.2f\n", medianOf(shown) / medianOf(baseShown));
    std::printf("scroll frame p95: %.2f ms (longest per run, median %.2f ms)\n", quantileOf(frames, 0.95),
                medianOf(longest));
    std::printf("scroll frame: %.2f ms\n", medianOf(frames));
    std::printf("ratio: %.2f\n", medianOf(frames) / medianOf(baseFrames));
    std::printf("keystroke p95: %.2f ms\n", quantileOf(keys, 0.95));
    std::printf("keystroke: %.2f ms\n", medianOf(keys));
    std::printf("ratio: %.2f\n", medianOf(keys) / medianOf(baseKeys));
    std::printf("scroll start frame: %.2f ms\n", medianOf(starts));
    std::printf("ratio: %.2f\n", medianOf(starts) / medianOf(baseStarts));
    return 0;
}
