/*
 * Drives the snack bar inside a real application window and checks its text, place, stacking,
 * lifetime and replacement. Most tests build an App, which waits for the user data, shows the root
 * view and returns once the window is exposed; they then show bars over a page or a sheet of its
 * page stack. The last shown text and the app clock are shared by the whole process, so the text
 * is cleared before each test uses it and the clock is reset after each test.
 */
#include "markup_marker.h"
#include "test_env.h"

#include "db/user_data.h"
#include "dialog/font_size_picker_dialog.h"
#include "route/page_stack.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "widget/snack_bar.h"

#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {
struct App {
    // Declared before the view so that it is destroyed after it: the view is torn down while its
    // environment still stands.
    TestEnv env;
    std::unique_ptr<TavroApp> view;

    App(QSize size = {1280, 800}) {
        awaitTask(UserData::getInstance());
        // The last text outlives its bar, so one left by an earlier test could satisfy a
        // lastText() check here.
        SnackBar::clearLastTextForTests();
        view = std::make_unique<TavroApp>();
        view->resize(size);
        view->show();
        // A failed QVERIFY would only return from this constructor and let the test run on, so a
        // window that never shows ends the program.
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
    }
    PageStack &stack() const { return *view->navigator(); }
};

// The widget a press at the window point reaches.
QWidget *widgetAt(QWidget *window, QPoint point) {
    // childAt() skips widgets that are transparent for mouse events, which is how a bar on top can
    // be missing from the answer.
    return window->childAt(point);
}
} // namespace

class TestSnackBar : public QObject {
    Q_OBJECT
private slots:
    // Runs after failed tests too, so a raised speed factor cannot leak into the next test.
    void cleanup() { AppClock::instance().reset(); }

    // A bar may carry a failure's own text: markup in it shows as written and loads nothing.
    void markupInTheMessageShowsAsWritten() {
        App app;
        MarkupMarker marker;
        const QString message = marker.markup() + QStringLiteral("播放失败");
        SnackBar *bar = SnackBar::show(app.stack().currentPage(), message);
        QVERIFY(bar);
        MarkupMarker::layOutEverything();
        QCOMPARE(bar->text(), message);
        QCOMPARE(bar->textFormat(), Qt::PlainText);
        // A loaded picture would stretch the size hint to at least its own height.
        QVERIFY(bar->sizeHint().height() < MarkupMarker::kPictureHeight);
        QVERIFY2(!marker.opened(), "the bar opened a picture named in its text");
    }

    void theBarLiesAlongTheWindowsBottomOverASheet_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("desktop") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(420, 800);
    }
    void theBarLiesAlongTheWindowsBottomOverASheet() {
        QFETCH(QSize, size);
        App app(size);
        auto sheet = FontSizePickerDialog::open(app.stack().currentPage(), 1);
        auto *picker = qobject_cast<FontSizePickerDialog *>(app.stack().topWidget());
        // Shown from the sheet, not from the page, yet the bar must belong to the whole window.
        SnackBar *bar = SnackBar::show(picker, QStringLiteral("播放失败"), QColor(0x32, 0x32, 0x32), 3s);
        QVERIFY(bar);
        QCOMPARE(bar->window(), app.view.get());
        QCOMPARE(bar->geometry(), QRect(0, size.height() - SnackBar::kHeight, size.width(), SnackBar::kHeight));
        QCOMPARE(bar->text(), QStringLiteral("播放失败"));
        QCOMPARE(SnackBar::current(app.stack().currentPage()), bar);
        QCOMPARE(SnackBar::lastText(), QStringLiteral("播放失败"));
        // Drawn over the sheet, in its colour and with its text in white.
        const QImage shot = app.view->grab().toImage();
        QCOMPARE(shot.pixelColor(4, size.height() - 4), QColor(0x32, 0x32, 0x32));
        // Presses pass through it to what lies below.
        QWidget *under = widgetAt(app.view.get(), QPoint(size.width() / 2, size.height() - SnackBar::kHeight / 2));
        QVERIFY(under != bar);
        QVERIFY(picker->isAncestorOf(under) || under == picker);

        // Follows the window when it is resized.
        app.view->resize(size.width() - 100, size.height() - 50);
        // Retried because the bar may follow the resize a little later; the desktop row expects
        // the foot of a 1180 by 750 window.
        QTRY_COMPARE(bar->geometry(),
                     QRect(0, size.height() - 50 - SnackBar::kHeight, size.width() - 100, SnackBar::kHeight));
        QTest::keyClick(picker, Qt::Key_Escape);
        // Escape closes the sheet without a choice, which its task reports as an invalid value.
        QVERIFY(!awaitTask(std::move(sheet)).isValid());
    }

    void theBarHidesWhenItsTimeIsUpOnTheAppClock() {
        App app;
        AppClock::instance().setSpeedFactor(100);
        // The QPointer turns null on deletion, so the wait below proves the bar is destroyed and
        // not merely hidden.
        QPointer<SnackBar> bar =
            SnackBar::show(app.stack().currentPage(), QStringLiteral("网络错误，请检查网络连接"), Qt::darkRed, 3s);
        QVERIFY(bar);
        QCOMPARE(bar->background(), QColor(Qt::darkRed));
        // 10 ms here are 1 s of app time, a third of the bar's life.
        QTest::qWait(10);
        QVERIFY(bar && bar->isVisible());
        // 3 s of app time are 30 ms at this speed.
        QTRY_VERIFY_WITH_TIMEOUT(!bar, 1000);
        QVERIFY(!SnackBar::current(app.stack().currentPage()));
        // The text stays readable after the bar is gone.
        QCOMPARE(SnackBar::lastText(), QStringLiteral("网络错误，请检查网络连接"));
    }

    void aNewMessageReplacesTheOneShowing() {
        App app;
        QPointer<SnackBar> first = SnackBar::show(app.stack().currentPage(), QStringLiteral("一"));
        SnackBar *second = SnackBar::show(app.stack().currentPage(), QStringLiteral("二"));
        QVERIFY(first != second);
        // Asked through the root view instead of the page, the lookup finds the same bar.
        QCOMPARE(SnackBar::current(app.view.get()), second);
        QTRY_VERIFY(!first);
        QCOMPARE(SnackBar::lastText(), QStringLiteral("二"));
    }

    void withoutAWindowNothingShowsButTheTextIsKept() {
        TestEnv env;
        SnackBar::clearLastTextForTests();
        QCOMPARE(SnackBar::show(nullptr, QStringLiteral("配置成功")), nullptr);
        QCOMPARE(SnackBar::lastText(), QStringLiteral("配置成功"));
    }
};

QY_TEST_MAIN(TestSnackBar)
#include "tst_snack_bar.moc"
