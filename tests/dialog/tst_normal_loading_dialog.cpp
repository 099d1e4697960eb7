/*
 * Opens the loading dialog through a real router in a 1280 x 800 window and checks its look, its
 * accessibility and how it ends. NormalLoadingDialog::show() gives a coroutine that stays
 * suspended while the dialog is up; popping the router resumes it with the popped value. The
 * dialog is modal, so a press beside it must leave that coroutine waiting. The announcement
 * history is shared by the tests and is therefore cleared before each one.
 */
#include "test_env.h"

#include "dialog/global_loader.h"
#include "dialog/normal_loading_dialog.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "utils/announcer.h"
#include "widget/circular_progress_indicator.h"

#include <QLabel>
#include <QtTest>

namespace {
// Builds the smallest app that can show a dialog: one page at "/", a router and its navigator
// inside a window.
struct NormalLoadingDialogFixture {
    NormalLoadingDialogFixture() {
        const PageBuilder page = [](const RouteState &) -> QWidget * { return new QLabel(QStringLiteral("页面")); };
        router = std::make_unique<Router>(&key, QList<RouteDef>{{"/", page, {}}}, page);
        window.resize(1280, 800);
        navigator = router->createNavigator(&window);
        // The window has no layout, so the navigator is sized by hand. The checks that the
        // backdrop covers the window and the box is centred depend on this.
        navigator->resize(window.size());
        window.show();
    }
    // Declared before the router, which is given its address. Members are destroyed in reverse
    // order, so the key is still there when the router goes.
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    PageStack *navigator = nullptr;
};

// Gives null while something else is on top, which makes it usable as a condition to wait for.
NormalLoadingDialog *shownDialog(const PageStack &stack) {
    return qobject_cast<NormalLoadingDialog *>(stack.topWidget());
}
} // namespace

class TestNormalLoadingDialog : public QObject {
    Q_OBJECT
private slots:
    void init() { Announcer::clearHistoryForTests(); }

    void showsAModalBoxUntilItsCallerPops() {
        TestEnv env;
        NormalLoadingDialogFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        bool closed = false;
        QVariant result;
        // The lambda is kept in a variable on purpose. A coroutine lambda finds its captures
        // through the lambda object, so calling a temporary one would leave them dangling after
        // the first suspension.
        auto showing = [&]() -> QCoro::Task<> {
            result = co_await NormalLoadingDialog::show(f.navigator->currentPage());
            closed = true;
        };
        auto task = showing();
        // The dialog need not be on the stack when the coroutine first suspends, so the test runs
        // the event loop until it is.
        QVERIFY(QTest::qWaitFor([&] { return shownDialog(*f.navigator) != nullptr; }, 2000));
        NormalLoadingDialog *dialog = shownDialog(*f.navigator);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QTRY_VERIFY(dialog->isVisible());

        QCOMPARE(env.logLinesContaining(QStringLiteral("objectnull")).size(), 1);
        // Comparing the whole history shows that the text is announced exactly once. The box
        // carries the same text as its name, and the indicator has none, so it adds nothing to
        // what is spoken.
        QCOMPARE(Announcer::history(), QStringList{QStringLiteral("正在加载")});
        QCOMPARE(dialog->box()->accessibleName(), QStringLiteral("正在加载"));
        QCOMPARE(dialog->box()->size(), QSize(200, 200));
        QCOMPARE(dialog->box()->mapTo(&f.window, dialog->box()->rect().center()), f.window.rect().center());
        QCOMPARE(dialog->indicator()->color(), QColor(0x41, 0x69, 0xE1));
        QCOMPARE(dialog->indicator()->strokeWidth(), 2.0);
        QVERIFY(dialog->indicator()->accessibleName().isEmpty());
        QVERIFY(dialog->indicator()->isSpinning());
        // The backdrop covers the whole window, under the box.
        QVERIFY(dialog->backdrop());
        QCOMPARE(dialog->backdrop()->mapTo(&f.window, QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(dialog->backdrop()->size(), f.window.size());
        // The picture: dimmed around, white in the box.
        const QImage shot = f.window.grab().toImage();
        // The point lies 90 pixels below the centre. Half the box is 100, so this is still inside
        // it, near the lower edge.
        QCOMPARE(shot.pixelColor(f.window.rect().center() + QPoint(0, 90)), QColor(Qt::white));
        QVERIFY(shot.pixelColor(5, 5).lightness() < 140);

        // Neither a press beside it nor waiting closes it; the caller's pop does.
        QTest::mouseClick(f.navigator, Qt::LeftButton, {}, QPoint(10, 10));
        // Leaves time for a wrong close to get through the event loop before the flag is read.
        QTest::qWait(50);
        QVERIFY(!closed);
        f.router->pop(QStringLiteral("done"));
        QTRY_VERIFY(closed);
        QCOMPARE(result.toString(), QStringLiteral("done"));
        QCOMPARE(f.navigator->depth(), 1);
    }

    void refusesAContextWithoutARouter() {
        QWidget loose;
        bool failed = false;
        // The failure is expected to come out of the await as a RouterError. Any other exception
        // is not caught here and ends the test differently.
        try {
            awaitTask(NormalLoadingDialog::show(&loose));
        } catch (const RouterError &) {
            failed = true;
        }
        QVERIFY(failed);
    }
};

QY_TEST_MAIN(TestNormalLoadingDialog)
#include "tst_normal_loading_dialog.moc"
