/*
 * Checks how a width is sorted into a breakpoint class and how it picks one of three values
 * supplied by the caller. One test feeds plain numbers to the free function, to ScreenInfo and to
 * the value helper, so the three must agree on each row. The other resizes a real window step by
 * step and asks the helper through a child widget. Expected values come from three constants that
 * all differ, so a wrong pick cannot pass unnoticed.
 */
#include "test_env.h"

#include "utils/orientation_utils.h"
#include "utils/responsive_helper.h"
#include "utils/screen_metrics.h"

#include <QtTest>

#include <limits>

namespace {
constexpr double kDesktopValue = 30;
constexpr double kMobileValue = 10;
constexpr double kTabletValue = 20;
} // namespace

class TestResponsiveHelper : public QObject {
    Q_OBJECT
private slots:
    void widthsPickTheirClassAndValue_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<ResponsiveBreakpoint>("breakpoint");
        QTest::addColumn<double>("value");
        // A class starts at its lower bound: 479.9 is still extraSmall and 480 is already small.
        // The value changes at fewer points than the class, only at 768 and at 1024.
        QTest::newRow("479.9") << 479.9 << ResponsiveBreakpoint::extraSmall << kMobileValue;
        QTest::newRow("480") << 480.0 << ResponsiveBreakpoint::small << kMobileValue;
        QTest::newRow("600") << 600.0 << ResponsiveBreakpoint::medium << kMobileValue;
        QTest::newRow("767.9") << 767.9 << ResponsiveBreakpoint::medium << kMobileValue;
        QTest::newRow("768") << 768.0 << ResponsiveBreakpoint::large << kTabletValue;
        QTest::newRow("1023.9") << 1023.9 << ResponsiveBreakpoint::large << kTabletValue;
        QTest::newRow("1024") << 1024.0 << ResponsiveBreakpoint::extraLarge << kDesktopValue;
        QTest::newRow("1440") << 1440.0 << ResponsiveBreakpoint::ultraWide << kDesktopValue;
        // Every less-than test against NaN is false, so the expected result is the widest class
        // and the desktop value.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << ResponsiveBreakpoint::ultraWide
                                      << kDesktopValue;
    }
    void widthsPickTheirClassAndValue() {
        QFETCH(double, width);
        QFETCH(ResponsiveBreakpoint, breakpoint);
        QFETCH(double, value);
        QCOMPARE(toString(breakpointForWidth(width)), toString(breakpoint));
        const ScreenInfo info{width, 800, false, false};
        QCOMPARE(toString(info.breakpoint()), toString(breakpoint));
        // The arguments go desktop, mobile, tablet, not by size; swapping the last two would still
        // compile.
        QCOMPARE(ResponsiveHelper::valueForWidth(width, kDesktopValue, kMobileValue, kTabletValue), value);
    }

    void theWindowWidthIsReadAtEveryCall_data() {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("widening") << QList<int>{420, 767, 768, 1023, 1024, 1600}
                                  << QList<double>{kMobileValue, kMobileValue,  kTabletValue,
                                                   kTabletValue, kDesktopValue, kDesktopValue};
        QTest::newRow("narrowing") << QList<int>{1280, 800, 500}
                                   << QList<double>{kDesktopValue, kTabletValue, kMobileValue};
    }
    void theWindowWidthIsReadAtEveryCall() {
        QFETCH(QList<int>, widths);
        QFETCH(QList<double>, values);
        TestEnv env;
        QWidget window;
        auto *inner = new QWidget(&window);
        inner->setGeometry(0, 0, 100, 100);
        // A tiny explicit minimum leaves the window free to take the narrow widths.
        window.setMinimumSize(1, 1);
        window.resize(widths.first(), 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The same window serves every step, so a width remembered from an earlier call would fail
        // as soon as a class boundary is crossed, as from 767 (10) to 768 (20).
        for (qsizetype i = 0; i < widths.size(); ++i) {
            window.resize(widths[i], 700);
            // A shown window may take its new size later, so the width has to arrive before the
            // helper is asked.
            QTRY_COMPARE(window.width(), widths[i]);
            // The inner widget is narrower than the window: the window's width is what counts.
            QCOMPARE(ResponsiveHelper::getValueForScreenSize(inner, kDesktopValue, kMobileValue, kTabletValue),
                     values[i]);
        }
    }
};

QY_TEST_MAIN(TestResponsiveHelper)
#include "tst_responsive_helper.moc"
