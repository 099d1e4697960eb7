/*
 * Covers what depends on screen or window size: the width classes, the recorded first screen size
 * and insets, two layout widgets and the full-screen switch. ScreenStatics is shared static state,
 * so it is cleared before each run; the bottom area test then records an inset and checks the room
 * the widget adds for it. The layout tests show real windows and wait for exposure before reading
 * geometry, since sizes settle only through events. The last test goes through OrientationUtils
 * and checks both the window state and the remembered orientations.
 */
#include "test_env.h"

#include "engine_view.h"
#include "utils/orientation_utils.h"
#include "utils/screen_metrics.h"
#include "widget/bottom_navigation_safe_area.h"
#include "widget/content_max_width.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

class TestScreenMetrics : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row. Without it a size recorded by
    // an earlier run would stick, because a complete first size is not replaced.
    void init() { ScreenStatics::resetForTests(); }

    void classifiesWidths_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<ResponsiveBreakpoint>("breakpoint");
        // Each boundary is tried just below and exactly on it, so an inclusive upper bound would
        // fail: 1439.9 is extraLarge, 1440 is ultraWide.
        QTest::newRow("479.9") << 479.9 << ResponsiveBreakpoint::extraSmall;
        QTest::newRow("480") << 480.0 << ResponsiveBreakpoint::small;
        QTest::newRow("599.9") << 599.9 << ResponsiveBreakpoint::small;
        QTest::newRow("600") << 600.0 << ResponsiveBreakpoint::medium;
        QTest::newRow("767.9") << 767.9 << ResponsiveBreakpoint::medium;
        QTest::newRow("768") << 768.0 << ResponsiveBreakpoint::large;
        QTest::newRow("1023.9") << 1023.9 << ResponsiveBreakpoint::large;
        QTest::newRow("1024") << 1024.0 << ResponsiveBreakpoint::extraLarge;
        QTest::newRow("1439.9") << 1439.9 << ResponsiveBreakpoint::extraLarge;
        QTest::newRow("1440") << 1440.0 << ResponsiveBreakpoint::ultraWide;
    }
    void classifiesWidths() {
        QFETCH(double, width);
        QFETCH(ResponsiveBreakpoint, breakpoint);
        QCOMPARE(toString(breakpointForWidth(width)), toString(breakpoint));
    }

    void describesScreens() {
        // The two sizes show the number format: a whole 390 still prints one decimal, as 390.0,
        // and 844.5 keeps its own.
        const ScreenInfo info{390, 844.5, false, false};
        QCOMPARE(info.toString(), QStringLiteral("ScreenInfo(width: 390.0, height: 844.5, isLandscape: false, isWeb: "
                                                 "false, breakpoint: ResponsiveBreakpoint.extraSmall)"));
    }

    void keepsTheFirstRealSize() {
        // Before layout the size is 0 and stays unrecorded.
        ScreenStatics::record(QSizeF(0, 0), 0, 0);
        QCOMPARE(ScreenStatics::screenWidth(), 0.0);
        QCOMPARE(ScreenStatics::screenHeight(), 0.0);
        ScreenStatics::record(QSizeF(1280, 800), 24, 10);
        QCOMPARE(ScreenStatics::screenWidth(), 1280.0);
        QCOMPARE(ScreenStatics::screenHeight(), 800.0);
        // A resize keeps the first size; the insets follow every write.
        ScreenStatics::record(QSizeF(420, 800), 0, 34);
        QCOMPARE(ScreenStatics::screenWidth(), 1280.0);
        QCOMPARE(ScreenStatics::screenHeight(), 800.0);
        QCOMPARE(ScreenStatics::statusBarHeight(), 0.0);
        QCOMPARE(ScreenStatics::bottomInsetHeight(), 34.0);
        // A half-known size (one side 0) is written again.
        ScreenStatics::resetForTests();
        ScreenStatics::record(QSizeF(300, 0));
        // The height of 0 left the first size incomplete, so 640 replaces 300 here, whereas 420
        // could not replace 1280 above.
        ScreenStatics::record(QSizeF(640, 480));
        QCOMPARE(ScreenStatics::screenWidth(), 640.0);
    }

    void fillsUnderTheBottomInsetOnly_data() {
        QTest::addColumn<double>("inset");
        QTest::addColumn<int>("fillerHeight");
        QTest::newRow("no inset") << 0.0 << 0;
        QTest::newRow("gesture area") << 34.0 << 34;
    }
    void fillsUnderTheBottomInsetOnly() {
        QFETCH(double, inset);
        QFETCH(int, fillerHeight);
        // The constructor below gets only the bar and the colour; the inset reaches the area
        // through this record, so it is written first.
        ScreenStatics::record(QSizeF(400, 800), 0, inset);
        auto *bar = new QLabel(QStringLiteral("底部栏"));
        bar->setFixedHeight(65);
        BottomNavigationSafeArea area(bar, QColor(Qt::white));
        area.resize(400, area.sizeHint().height());
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Without an inset the filler must be hidden, not merely 0 high. With 34 the area asks for
        // 65 + 34 = 99, the bar keeping its own 65.
        QCOMPARE(area.filler()->isVisible(), fillerHeight > 0);
        QCOMPARE(area.sizeHint().height(), 65 + fillerHeight);
        if (fillerHeight > 0) {
            QCOMPARE(area.filler()->height(), fillerHeight);
            QCOMPARE(area.filler()->palette().color(QPalette::Window), QColor(Qt::white));
        }
    }

    void centresContentAtMostMaxWidth_data() {
        QTest::addColumn<int>("space");
        QTest::addColumn<QRect>("childGeometry");
        // The space left over is split evenly: (1280 - 600) / 2 = 340 on the left. At 420 the
        // limit of 600 is not reached, so the child gets the full width from 0.
        QTest::newRow("wide window") << 1280 << QRect(340, 0, 600, 500);
        QTest::newRow("narrow window") << 420 << QRect(0, 0, 420, 500);
    }
    void centresContentAtMostMaxWidth() {
        QFETCH(int, space);
        QFETCH(QRect, childGeometry);
        ContentMaxWidth box(600, new QLabel(QStringLiteral("频道内容")));
        box.resize(space, 500);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.child()->geometry(), childGeometry);
    }

    // Wrapped text in the column: the scroll area is as tall as the text at the column's width, no taller, and
    // follows when paragraphs open or close.
    void aColumnOfWrappedTextScrollsOnlyWhenItOverflows_data() {
        QTest::addColumn<int>("shownFirst");
        QTest::addColumn<int>("shownThen");
        // One paragraph fits into the height of 500 and forty do not. The last two rows change the
        // number after the first layout, which catches a height that is computed once and kept.
        QTest::newRow("fits") << 1 << 1;
        QTest::newRow("overflows") << 40 << 40;
        QTest::newRow("closed to fit") << 40 << 1;
        QTest::newRow("opened to overflow") << 1 << 40;
    }
    void aColumnOfWrappedTextScrollsOnlyWhenItOverflows() {
        QFETCH(int, shownFirst);
        QFETCH(int, shownThen);
        auto *column = new QWidget;
        auto *rows = new QVBoxLayout(column);
        QList<QLabel *> paragraphs;
        // All forty labels exist from the start and are only shown or hidden later; a hidden
        // widget takes no room in the layout.
        for (int i = 0; i < 40; ++i) {
            auto *text = new QLabel(QStringLiteral("一段会折行的说明文字。").repeated(12));
            text->setWordWrap(true);
            text->setVisible(i < shownFirst);
            rows->addWidget(text);
            paragraphs << text;
        }
        // The stretch takes up spare height, so that a single paragraph is not spread over the
        // whole viewport.
        rows->addStretch(1);
        QScrollArea scroll;
        // Lets the scroll area size its widget to the viewport. The check for the fitting case at
        // the end relies on this.
        scroll.setWidgetResizable(true);
        // A horizontal bar would take height from the viewport and could blur the result for the
        // vertical one.
        scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll.setWidget(new ContentMaxWidth(600, column));
        scroll.resize(1280, 500);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        QTRY_COMPARE(scroll.verticalScrollBar()->isVisible(), shownFirst > 1);
        // The first layout has settled by now, so this change has to travel up from the labels
        // through the column to the scroll area.
        for (int i = 0; i < paragraphs.size(); ++i)
            paragraphs[i]->setVisible(i < shownThen);
        const bool scrolls = shownThen > 1;
        QTRY_COMPARE(scroll.verticalScrollBar()->isVisible(), scrolls);
        // The 1280 wide view has room for 600 even when the vertical bar takes its share, so the
        // column width is the same in both cases.
        QCOMPARE(column->width(), 600);
        // Overflowing content must be exactly as tall as the text needs at 600, with no empty
        // space to scroll into. Fitting content is stretched to the viewport height instead.
        if (scrolls)
            QTRY_COMPARE(scroll.widget()->height(), column->heightForWidth(600));
        else
            QTRY_COMPARE(scroll.widget()->height(), scroll.viewport()->height());
    }

    void fullScreenIsTheMainWindowsState() {
        TestEnv env;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *engine = new EngineView;
        layout->addWidget(engine);
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The full-screen calls below take no window argument, so this has to hold before their
        // effect on the test window means anything.
        QCOMPARE(OrientationUtils::mainWindow(), &window);

        awaitTask(OrientationUtils::enterLandscapeFullscreen());
        QVERIFY(window.windowState().testFlag(Qt::WindowFullScreen));
        // List comparison respects order, so landscapeRight has to come first.
        QCOMPARE(OrientationUtils::preferredOrientations(),
                 (QList<DeviceOrientation>{DeviceOrientation::landscapeRight, DeviceOrientation::landscapeLeft}));
        awaitTask(OrientationUtils::exitFullscreen());
        QVERIFY(!window.windowState().testFlag(Qt::WindowFullScreen));
        QCOMPARE(OrientationUtils::preferredOrientations(), QList<DeviceOrientation>{DeviceOrientation::portraitUp});

        window.resize(400, 700);
        // The question is asked through the child, yet the answer is the size of the whole window:
        // 400 by 700, taller than wide, so not landscape. At 700 by 400 it flips.
        const ScreenInfo info = OrientationUtils::getScreenInfo(engine);
        QCOMPARE(info.width, 400.0);
        QCOMPARE(info.height, 700.0);
        QVERIFY(!info.isLandscape);
        QVERIFY(!OrientationUtils::isLandscape(engine));
        window.resize(700, 400);
        QVERIFY(OrientationUtils::isLandscape(engine));
    }
};

QY_TEST_MAIN(TestScreenMetrics)
#include "tst_screen_metrics.moc"
