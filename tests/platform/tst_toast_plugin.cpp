#include "markup_marker.h"
#include "test_env.h"

#include "plugin_registry.h"
#include "plugins/toast/toast_plugin.h"
#include "utils/app_utils.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QtTest>

namespace {
// Brightest pixel of an image, by the sum of its channels.
QColor brightest(const QImage &image) {
    QColor best(Qt::black);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue())
                best = c;
        }
    }
    return best;
}
} // namespace

// The app's toasts drawn by the real plugin over a real window, offscreen.
class TestToastPlugin : public QObject {
    Q_OBJECT
private:
    PluginRegistry _registry;
    QWidget _window;

    QList<QLabel *> shownToasts() const { return _window.findChildren<QLabel *>(QStringLiteral("toast")); }

private slots:
    void initTestCase() {
        _registry.registerPlugin(QStringLiteral("ToastPlugin"), std::make_unique<ToastPlugin>());
        PluginRegistry::setGlobal(&_registry);
        _window.resize(800, 600);
        _window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&_window));
    }
    void cleanupTestCase() { PluginRegistry::setGlobal(nullptr); }
    void cleanup() { qDeleteAll(shownToasts()); }

    void appToastIsGreyWithWhiteFourteenPixelTextCentredForTwoSeconds() {
        QElapsedTimer sinceShown;
        sinceShown.start();
        AppUtils::instance().showToast(QStringLiteral("已加入播放列表 Added"));

        const QList<QLabel *> toasts = shownToasts();
        QCOMPARE(toasts.size(), 1);
        QLabel *toast = toasts.front();
        qint64 goneAfterMs = -1;
        connect(toast, &QObject::destroyed, this, [&] { goneAfterMs = sinceShown.elapsed(); });
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->text(), QStringLiteral("已加入播放列表 Added"));

        toast->ensurePolished();
        QCOMPARE(toast->font().pixelSize(), 14);
        const QPoint offCentre = toast->geometry().center() - _window.rect().center();
        QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));

        const QImage image = toast->grab().toImage();
        // The middle of the top padding is background, clear of the rounded corners and of the text.
        QCOMPARE(image.pixelColor(image.width() / 2, 3), QColor(0x42, 0x42, 0x42));
        // The strokes of the text are white.
        QCOMPARE(brightest(image), QColor(Qt::white));

        // Still there at the end of the check above, gone two seconds after it was shown (with room for a
        // loaded machine, but not for a toast of three seconds).
        QTRY_VERIFY_WITH_TIMEOUT(goneAfterMs >= 0, 5000);
        QVERIFY2(goneAfterMs >= 2000 && goneAfterMs < 3000, qPrintable(QString::number(goneAfterMs)));
        QVERIFY(shownToasts().isEmpty());
    }

    // A toast often carries a failed request's own message: markup in it shows as written and loads nothing.
    void serverMarkupShowsAsWritten() {
        MarkupMarker marker;
        const QString message = marker.markup() + QStringLiteral("账号或密码错误");
        AppUtils::instance().showToast(message);
        const QList<QLabel *> toasts = shownToasts();
        QCOMPARE(toasts.size(), 1);
        QLabel *toast = toasts.front();
        MarkupMarker::layOutEverything();
        QCOMPARE(toast->text(), message);
        QCOMPARE(toast->textFormat(), Qt::PlainText);
        QVERIFY(toast->height() < MarkupMarker::kPictureHeight);
        QVERIFY2(!marker.opened(), "the toast opened a picture named in its text");
    }

    void shortTextStaysOnOneLineAndLongTextWraps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("short") << QStringLiteral("邮箱地址已复制到剪贴板") << false;
        QTest::newRow("long") << QStringLiteral("网络连接不稳定，").repeated(12) << true;
    }
    void shortTextStaysOnOneLineAndLongTextWraps() {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        AppUtils::instance().showToast(text);
        const QList<QLabel *> toasts = shownToasts();
        QCOMPARE(toasts.size(), 1);
        QLabel *toast = toasts.front();
        const int lineHeight = toast->fontMetrics().lineSpacing();
        // The padding is 10 px above and below the text.
        const int lines = (toast->height() - 20 + lineHeight / 2) / lineHeight;
        QCOMPARE(lines > 1, wraps);
        QVERIFY(toast->width() <= _window.width() * 2 / 3);
        if (!wraps)
            QVERIFY(toast->width() >= toast->fontMetrics().horizontalAdvance(text));
    }

    void newToastReplacesTheOneStillShowing() {
        AppUtils::instance().showToast(QStringLiteral("第一条"));
        AppUtils::instance().showToast(QStringLiteral("第二条"));
        QTRY_COMPARE_WITH_TIMEOUT(shownToasts().size(), 1, 1000);
        QCOMPARE(shownToasts().front()->text(), QStringLiteral("第二条"));
    }

    void emptyToastIsStillShown() {
        AppUtils::instance().showToast(QString());
        QCOMPARE(shownToasts().size(), 1);
        QVERIFY(shownToasts().front()->isVisible());
    }
};

QY_TEST_MAIN(TestToastPlugin)
#include "tst_toast_plugin.moc"
