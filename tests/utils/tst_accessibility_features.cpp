// The accessibility settings pages read: their defaults, setting each, and going back to the defaults.
#include "test_env.h"

#include "utils/accessibility_features.h"

#include <QAccessible>
#include <QtTest>

// The settings are static and shared by the tests, so one test starts with reset() and the other
// ends with it.
class TestAccessibilityFeatures : public QObject {
    Q_OBJECT
private slots:
    void theDefaultsAreOffAndOne() {
        TestEnv env;
        AccessibilityFeatures::reset();
        QVERIFY(!AccessibilityFeatures::reduceMotion());
        // This default depends on the machine: it is on when Qt reports active accessibility, so a
        // fixed false would fail there.
        QCOMPARE(AccessibilityFeatures::accessibleNavigation(), QAccessible::isActive());
        QCOMPARE(AccessibilityFeatures::textScale(), 1.0);
    }

    void eachSettingHoldsUntilReset_data() {
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("navigation");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("expectedScale");
        QTest::newRow("all on") << true << true << 1.5 << 1.5;
        QTest::newRow("motion only") << true << false << 1.0 << 1.0;
        // Zero cannot serve as a text scale, so setting 0.0 reads back as 1.0.
        QTest::newRow("a scale that is no size") << false << true << 0.0 << 1.0;
    }
    void eachSettingHoldsUntilReset() {
        QFETCH(bool, reduceMotion);
        QFETCH(bool, navigation);
        QFETCH(double, scale);
        QFETCH(double, expectedScale);
        TestEnv env;
        AccessibilityFeatures::setReduceMotion(reduceMotion);
        AccessibilityFeatures::setAccessibleNavigation(navigation);
        AccessibilityFeatures::setTextScale(scale);
        QCOMPARE(AccessibilityFeatures::reduceMotion(), reduceMotion);
        // Setting false does not hide an assistive tool that is really running; the two sources
        // are joined by or.
        QCOMPARE(AccessibilityFeatures::accessibleNavigation(), navigation || QAccessible::isActive());
        QCOMPARE(AccessibilityFeatures::textScale(), expectedScale);
        AccessibilityFeatures::reset();
        // After the row with motion on and scale 1.5, these must read false and 1.0 again.
        QVERIFY(!AccessibilityFeatures::reduceMotion());
        QCOMPARE(AccessibilityFeatures::textScale(), 1.0);
    }
};

QY_TEST_MAIN(TestAccessibilityFeatures)
#include "tst_accessibility_features.moc"
