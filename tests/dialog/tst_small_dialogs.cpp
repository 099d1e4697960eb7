/*
 * Runs two small dialogs through a router in a real window, and checks a keyword-highlighting
 * label and a painted triangle by themselves. A dialog test starts a detached coroutine that shows
 * the dialog, waits until it is on top and visible, presses something and reads the answer the
 * coroutine stored. An optional without a value means the dialog is still open; an invalid
 * QVariant means it was dismissed. The coroutines write into locals of the test, so a test that
 * collects an answer waits for it before returning.
 */
#include "test_env.h"

#include "dialog/clean_tips_dialog.h"
#include "dialog/permission_tips_dialog.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "service/app_file_paths.h"
#include "utils/cache_manager.h"
#include "utils/guarded_context.h"
#include "widget/text_highlight.h"
#include "widget/triangle_widget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

namespace {
// One labelled page under a navigator that fills the window. The window is only shown here, so
// each test waits for its exposure itself.
struct SmallDialogsFixture {
    explicit SmallDialogsFixture(QSize size = {1280, 800}) {
        const PageBuilder page = [](const RouteState &) -> QWidget * { return new QLabel(QStringLiteral("页面")); };
        router = std::make_unique<Router>(&key, QList<RouteDef>{{"/", page, {}}}, page);
        window.resize(size);
        navigator = router->createNavigator(&window);
        // The window has no layout, so the navigator gets its size by hand, once. Resizing the
        // window later would not carry over, which is why the size is a constructor argument.
        navigator->resize(window.size());
        window.show();
    }
    // Null while something else is on top, so tests can poll it until the dialog has been pushed.
    template <class Dialog> Dialog *top() const { return qobject_cast<Dialog *>(navigator->topWidget()); }

    NavigatorKey key;
    QWidget window;
    // Declared after the key and the window, so it is destroyed before both.
    std::unique_ptr<Router> router;
    PageStack *navigator = nullptr;
};

// What the settings page does with the answer: empties only on true.
QCoro::Task<> askThenClear(QWidget *context, std::optional<QVariant> *answer) {
    // The coroutine is suspended here until the dialog closes, so both pointers must stay valid
    // that long. The answer is stored before the cache is emptied, so a test that sees the answer
    // can't assume the files are gone yet.
    const QVariant result = co_await CleanTipsDialog::show(context);
    *answer = result;
    // A dismissed dialog gives an invalid QVariant, which doesn't equal true, so it leaves the
    // cache alone just like a false.
    if (result == QVariant(true))
        co_await CacheManager::clearApplicationCache();
}

// Returns an empty path when the file can't be opened, which the caller checks before relying on
// the file.
QString writeFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("cached");
    return path;
}
} // namespace

// Lets a list of spans be a column of test data. The macro has to stand at global scope, hence its
// place after the anonymous namespace.
Q_DECLARE_METATYPE(QList<TextSpan>)

class TestSmallDialogs : public QObject {
    Q_OBJECT
private slots:
    void cleanTipsDialogWidthFollowsTheWindow_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("boxWidth");
        // The box doesn't simply grow with the window: it is 440 wide in a window of 500 but 400
        // in one of 800, so every row spells out its own width.
        QTest::newRow("narrow") << 500 << 440;
        QTest::newRow("medium") << 800 << 400;
        QTest::newRow("wide") << 1600 << 450;
        QTest::newRow("below the lower bound, the upper one wins") << 300 << 260;
    }
    void cleanTipsDialogWidthFollowsTheWindow() {
        QFETCH(int, windowWidth);
        QFETCH(int, boxWidth);
        TestEnv env;
        SmallDialogsFixture f(QSize(windowWidth, 700));
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        std::optional<QVariant> answer;
        startDetached(askThenClear(f.navigator->currentPage(), &answer));
        QTRY_VERIFY(f.top<CleanTipsDialog>());
        CleanTipsDialog *dialog = f.top<CleanTipsDialog>();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->width(), boxWidth);
        QVERIFY(dialog->height() >= 130);
        // The dialog's centre is translated into window coordinates first, as its own geometry is
        // relative to its parent.
        QCOMPARE(dialog->mapTo(&f.window, dialog->rect().center()).x(), f.window.rect().center().x());
        QCOMPARE(dialog->question()->text(), QStringLiteral("是否要清空操作？"));
        QCOMPARE(dialog->accessibleName(), QStringLiteral("是否要清空操作？"));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("取消"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("确认"));
        QCOMPARE(dialog->cancelButton()->height(), 52);
        // An odd width can't be split into two equal halves, so one pixel of difference is
        // accepted.
        QVERIFY(std::abs(dialog->cancelButton()->width() - dialog->confirmButton()->width()) <= 1);
        // Nothing is pressed in this test, so the dialog is popped to let the coroutine finish
        // while answer still exists.
        f.router->pop();
        QTRY_VERIFY(answer.has_value());
    }

    void cleanTipsDialogAnswers_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("confirm") << "confirm" << QVariant(true) << true;
        QTest::newRow("cancel") << "cancel" << QVariant(false) << false;
        // Dismissing is kept apart from cancelling: cancel answers false, a click beside the box
        // gives no valid answer at all. Neither empties the cache.
        QTest::newRow("outside") << "outside" << QVariant() << false;
    }
    void cleanTipsDialogAnswers() {
        QFETCH(QString, press);
        QFETCH(QVariant, answer);
        QFETCH(bool, emptied);
        TestEnv env;
        // Written before the dialog opens, so its presence afterwards tells whether the cache was
        // emptied.
        const QString cached = writeFile(AppFilePaths::privateDocuments() + QStringLiteral("/page.html"));
        QVERIFY(!cached.isEmpty());
        SmallDialogsFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        std::optional<QVariant> result;
        startDetached(askThenClear(f.navigator->currentPage(), &result));
        QTRY_VERIFY(f.top<CleanTipsDialog>());
        CleanTipsDialog *dialog = f.top<CleanTipsDialog>();
        QTRY_VERIFY(dialog->isVisible());
        if (press == "confirm")
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        else if (press == "cancel")
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else // on the dimming layer beside the box
            QTest::mouseClick(f.navigator->childAt(5, 5), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, answer);
        QCOMPARE(f.navigator->depth(), 1);
        // Emptying goes on after the answer is in, so a confirmed deletion is polled for. When the
        // file should stay, this passes at once, so the check is repeated after a short wait to
        // catch a late deletion.
        QTRY_COMPARE(QFile::exists(cached), !emptied);
        QTest::qWait(50);
        QCOMPARE(QFile::exists(cached), !emptied);
    }

    void permissionTipsDialogAnswers_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("withResult");
        QTest::newRow("next") << "next" << true;
        // The return button and a click outside come to the same thing, an invalid result; only
        // the next button sends a map back.
        QTest::newRow("return") << "return" << false;
        QTest::newRow("outside") << "outside" << false;
    }
    void permissionTipsDialogAnswers() {
        QFETCH(QString, press);
        QFETCH(bool, withResult);
        TestEnv env;
        SmallDialogsFixture f(QSize(390, 800));
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        std::optional<QVariant> result;
        // The lambda captures by reference, and the coroutine reaches result and f through the
        // lambda object. It is therefore kept in a named variable that lives until the answer has
        // arrived.
        auto asking = [&]() -> QCoro::Task<> { result = co_await PermissionTipsDialog::show(f.navigator); };
        startDetached(asking());
        QTRY_VERIFY(f.top<PermissionTipsDialog>());
        PermissionTipsDialog *dialog = f.top<PermissionTipsDialog>();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->title()->text(), QStringLiteral("青屿听坊请求相机"));
        QCOMPARE(dialog->content()->text(),
                 QStringLiteral("为了更好的体验，需要获取你的相机权限，用于更换头像，发送照片"));
        // 30 beside the box, a third of the height above and below it; buttons as wide as the box's inside.
        QCOMPARE(dialog->box()->geometry(), QRect(30, 266, 330, 268));
        // 330 for the box less 30 of inner spacing in all. The wide window below keeps the same
        // 30: 480 against 450.
        QCOMPARE(dialog->nextButton()->size(), QSize(300, 40));
        QCOMPARE(dialog->returnButton()->size(), QSize(300, 40));
        QCOMPARE(dialog->nextButton()->text(), QStringLiteral("下一步"));
        QCOMPARE(dialog->returnButton()->text(), QStringLiteral("返回"));
        if (press == "next")
            QTest::mouseClick(dialog->nextButton(), Qt::LeftButton);
        else if (press == "return")
            QTest::mouseClick(dialog->returnButton(), Qt::LeftButton);
        else
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(result.has_value());
        if (withResult)
            QCOMPARE(result->toMap(), (QVariantMap{{QStringLiteral("cameraBackData"), true}}));
        else
            QVERIFY(!result->isValid());
        QCOMPARE(f.navigator->depth(), 1);
    }

    // A wide window keeps the box at a readable width, centred, instead of stretching it across the screen.
    void permissionTipsDialogStaysReadableInAWideWindow() {
        TestEnv env;
        SmallDialogsFixture f(QSize(1280, 800));
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        startDetached(PermissionTipsDialog::show(f.navigator));
        QTRY_VERIFY(f.top<PermissionTipsDialog>());
        PermissionTipsDialog *dialog = f.top<PermissionTipsDialog>();
        QTRY_VERIFY(dialog->isVisible());
        // The 480 wide box is centred, (1280 - 480) / 2 = 400. Top and height match the narrow
        // case because that window is also 800 high.
        QCOMPARE(dialog->box()->geometry(), QRect(400, 266, 480, 268));
        QCOMPARE(dialog->nextButton()->width(), 450);
        f.router->pop();
    }

    void textHighlightSpans_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QList<TextSpan>>("spans");
        // Plain and highlighted pieces alternate, and the plain ones are kept even when empty:
        // before, between and after the two matches, which makes five spans.
        QTest::newRow("the keyword twice in a row")
            << "回复回复"
            << "回复" << QList<TextSpan>{{"", false}, {"回复", true}, {"", false}, {"回复", true}, {"", false}};
        QTest::newRow("inside a text") << "张三 回复 李四"
                                       << "回复" << QList<TextSpan>{{"张三 ", false}, {"回复", true}, {" 李四", false}};
        QTest::newRow("no match") << "张三 评论"
                                  << "回复" << QList<TextSpan>{{"张三 评论", false}};
        // An empty keyword matches nothing rather than everywhere, so the text stays one plain
        // span.
        QTest::newRow("empty keyword") << "回复"
                                       << "" << QList<TextSpan>{{"回复", false}};
        // In aAaaa the first two pairs, aA and Aa, differ in case. The match is at index 2, and
        // the search goes on behind it, so the last a is left over as plain text.
        QTest::newRow("case-sensitive, never overlapping")
            << "aAaaa"
            << "aa" << QList<TextSpan>{{"aA", false}, {"aa", true}, {"a", false}};
    }
    void textHighlightSpans() {
        QFETCH(QString, text);
        QFETCH(QString, keyword);
        QFETCH(QList<TextSpan>, spans);
        QCOMPARE(TextHighlight::spans(text, keyword), spans);
        const TextStyle normal{14, QFont::Normal, QColor(Qt::black)};
        // Turns up in the rich text as #ff4169e1, alpha first. The test counts that string,
        // expecting one for each highlighted span: two for the doubled keyword, none where nothing
        // matches.
        const TextStyle highlight{14, QFont::Bold, QColor(0x41, 0x69, 0xE1)};
        TextHighlight label(normal, highlight, text, keyword);
        QCOMPARE(label.currentSpans(), spans);
        // Drawn as one rich text; only highlighted runs carry the second colour.
        QCOMPARE(label.text().count(QStringLiteral("#ff4169e1")),
                 int(std::count_if(spans.begin(), spans.end(), [](const TextSpan &s) { return s.highlighted; })));
    }

    void triangleFillsUpwardsInItsColour() {
        TriangleWidget triangle(QColor(Qt::red), 20);
        QCOMPARE(triangle.size(), QSize(20, 20));
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        // Starts out transparent, so an alpha of 0 later proves that the painter did not touch a
        // pixel.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            TrianglePainter(Qt::red).paint(painter, QSizeF(20, 20));
        }
        QCOMPARE(image.pixelColor(10, 17), QColor(Qt::red)); // bottom middle
        QCOMPARE(image.pixelColor(2, 3).alpha(), 0);         // top corners stay empty
        QCOMPARE(image.pixelColor(17, 3).alpha(), 0);
        // A repaint is needed only when the colour differs, so equal painters must say no.
        QVERIFY(TrianglePainter(Qt::red).shouldRepaint(TrianglePainter(Qt::blue)));
        QVERIFY(!TrianglePainter(Qt::red).shouldRepaint(TrianglePainter(Qt::red)));
    }
};

QY_TEST_MAIN(TestSmallDialogs)
#include "tst_small_dialogs.moc"
