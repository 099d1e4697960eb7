/*
 * Shows and hides the one shared GlobalLoader over short-lived pages and checks its message, its
 * place, its timer and its log lines. The loader counts as visible as soon as show() returns, but
 * its box is drawn later from the event loop, so the tests poll for the box. Tests that depend on
 * the timer run the app clock a hundred times faster, which makes 3 seconds of app time about 30
 * ms. The loader outlives each test, so one left visible would make the next show() keep the old
 * box.
 */
#include "test_env.h"

#include "dialog/global_loader.h"
#include "utils/app_clock.h"

#include <QLabel>
#include <QtTest>

namespace {
// Gives an empty text while there is no box or no label yet, so QTRY_COMPARE can start polling
// before the box is drawn.
QString shownMessage() {
    QWidget *box = GlobalLoader::instance().box();
    auto *label = box ? box->findChild<QLabel *>(QStringLiteral("globalLoaderMessage")) : nullptr;
    return label ? label->text() : QString();
}
} // namespace

class TestGlobalLoader : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test, also after a failed one. The check keeps hide() from being called on a
    // loader that has already gone.
    void cleanup() {
        if (GlobalLoader::instance().isVisible())
            GlobalLoader::instance().hide();
    }

    void defaultBoxHidesItselfAfterThreeSeconds() {
        TestEnv env;
        QWidget page;
        page.resize(400, 300);
        page.show();
        AppClock::instance().setSpeedFactor(100);
        // Taken before show(), so the time measured at the end covers the whole life of the timer
        // and cannot fall below 3000 unless the loader hides too early.
        const qint64 start = AppClock::instance().monotonicMs();
        GlobalLoader::instance().show(&page);
        QVERIFY(GlobalLoader::instance().isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(shownMessage(), QStringLiteral("Loading..."), 1000);
        // The box is a child of the widget passed to show(), not a window of its own.
        QCOMPARE(GlobalLoader::instance().box()->parentWidget(), &page);
        QCOMPARE(GlobalLoader::instance().box()->size(), QSize(150, 150));
        QTRY_VERIFY_WITH_TIMEOUT(!GlobalLoader::instance().isVisible(), 2000);
        QVERIFY(AppClock::instance().monotonicMs() - start >= 3000);
        QVERIFY(env.logLines().contains("GlobalLoader auto-hide triggered after 3 seconds."));
        QVERIFY(env.logLines().contains("GlobalLoader hidden."));
    }

    void secondShowKeepsTheFirstBoxAndTimer() {
        TestEnv env;
        QWidget page;
        page.show();
        AppClock::instance().setSpeedFactor(100);
        // At this clock speed 60 s last about 600 ms and the second call's 1 s about 10 ms. The 30
        // ms wait below falls between the two, so it tells which timer is running.
        GlobalLoader::instance().show(&page, QStringLiteral("登录中..."), 60);
        QTRY_COMPARE_WITH_TIMEOUT(shownMessage(), QStringLiteral("登录中..."), 1000);
        GlobalLoader::instance().show(&page, QStringLiteral("数据加载中..."), 1);
        // Gives a second box the chance to be drawn before the message is compared; without it the
        // check could pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(shownMessage(), QStringLiteral("登录中..."));
        QVERIFY(env.logLines().contains("GlobalLoader is already visible."));
        QTest::qWait(30); // 3 s of app time: the second call's 1 s did not take over
        QVERIFY(GlobalLoader::instance().isVisible());
    }

    void theBoxStaysCentredWhenTheWindowIsResized() {
        TestEnv env;
        QWidget page;
        page.resize(1280, 800);
        page.show();
        GlobalLoader::instance().show(&page);
        QTRY_VERIFY(page.findChild<QWidget *>(QStringLiteral("globalLoaderBox")));
        QWidget *box = page.findChild<QWidget *>(QStringLiteral("globalLoaderBox"));
        QCOMPARE(box->geometry().center(), page.rect().center());
        page.resize(420, 800);
        // The centre has to move from x = 639 to x = 209 while y stays at 399. It is polled, as
        // the box may follow the resize a little later.
        QTRY_COMPARE(box->geometry().center(), page.rect().center());
        GlobalLoader::instance().hide();
    }

    void hideWhileHiddenOnlyLogs() {
        TestEnv env;
        GlobalLoader::instance().hide();
        // The whole log is compared, so any further line from hide() would fail the test.
        QCOMPARE(env.logLines(), QStringList{"GlobalLoader is already hidden or in the process of hiding."});
    }

    void hideBeforeTheBoxIsDrawnEndsHidden() {
        TestEnv env;
        QWidget page;
        page.show();
        GlobalLoader::instance().show(&page);
        GlobalLoader::instance().hide();
        // Lets the drawing that show() put off come due. It must notice that the loader was hidden
        // in the meantime.
        QTest::qWait(10);
        QVERIFY(!GlobalLoader::instance().isVisible());
        QVERIFY(!GlobalLoader::instance().box());
        // The page is searched too, because a box the loader no longer points to could still be
        // lying on it.
        QVERIFY(page.findChildren<QWidget *>(QStringLiteral("globalLoaderBox")).isEmpty());
    }

    void freshShowAfterHideStartsANewTimer() {
        TestEnv env;
        QWidget page;
        page.show();
        AppClock::instance().setSpeedFactor(100);
        GlobalLoader::instance().show(&page, QStringLiteral("a"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(GlobalLoader::instance().box(), 1000);
        GlobalLoader::instance().hide();
        GlobalLoader::instance().show(&page, QStringLiteral("b"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(shownMessage(), QStringLiteral("b"), 1000);
        // The first timer would fire after about 10 ms and the second after about 500 ms. If
        // hide() left the first one running, it would take down the new box here.
        QTest::qWait(25); // past the first box's 1 s
        QVERIFY(GlobalLoader::instance().isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!GlobalLoader::instance().isVisible(), 3000);
    }

    void withoutAWindowNothingIsShown() {
        TestEnv env;
        GlobalLoader::instance().show(nullptr);
        QVERIFY(!GlobalLoader::instance().isVisible());
        QCOMPARE(env.logLines(), QStringList{"GlobalLoader failed to find OverlayState."});
    }
};

QY_TEST_MAIN(TestGlobalLoader)
#include "tst_global_loader.moc"
