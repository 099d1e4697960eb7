/*
 * Checks the URL launcher, clipboard and share sheet plugins by the effects a user would notice.
 * The launcher and clipboard cases are plain calls. The sheet cases start a share as a coroutine
 * that sets a flag once the share finishes, then act on the sheet or its window and let the event
 * loop run until the flag is set. The share call takes no window argument, so a window has to be
 * up before it is made.
 */
#include "test_env.h"

#include "plugins/clipboard/clipboard_plugin.h"
#include "plugins/share_sheet/share_sheet_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

namespace {
// A window with a text field, under a share sheet shown by the real plugin.
struct Shown {
    // Declared before the field, which takes its address as parent while the members are being
    // initialised; the window then owns and deletes the field.
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    ShareSheetPlugin plugin;
    bool closed = false;
    // Empty until the constructor body has shown and activated the window, since a QCoro task
    // starts running as soon as it is created.
    std::optional<QCoro::Task<>> running;

    Shown() {
        window.resize(640, 480);
        field->setGeometry(10, 10, 200, 30);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
        window.activateWindow();
        field->setFocus();
        // The lambda captures nothing and takes the object as a parameter: parameters are copied
        // into the coroutine frame, while captures would die with the temporary lambda at the end
        // of this statement.
        running.emplace([](Shown *self) -> QCoro::Task<> {
            co_await self->plugin.share(ShareRequest{QStringLiteral("推荐节目：第一集\n🎧 https://s.example/abc"),
                                                     QStringLiteral("推荐节目：第一集"), QRect(1, 2, 3, 4)});
            self->closed = true;
        }(this));
    }
    QWidget *sheet() const { return plugin.currentSheet(); }
};
} // namespace

class TestSharePlugins : public QObject {
    Q_OBJECT
private slots:
    void onlyWebAndMailAddressesLaunch_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("launchable");
        QTest::newRow("https") << "https://docs.example/a?b=1" << true;
        QTest::newRow("http") << "http://docs.example" << true;
        QTest::newRow("mail") << "mailto:support@example.com" << true;
        // A permitted scheme is not enough by itself: this row and the next have one but name no
        // target.
        QTest::newRow("mail without an address") << "mailto:" << false;
        QTest::newRow("web without a host") << "https://" << false;
        QTest::newRow("local file") << "file:///etc/hosts" << false;
        QTest::newRow("other scheme") << "ftp://docs.example/a" << false;
        QTest::newRow("relative") << "docs/a.html" << false;
    }
    void onlyWebAndMailAddressesLaunch() {
        QFETCH(QString, url);
        QFETCH(bool, launchable);
        UrlLauncherPlugin launcher;
        QCOMPARE(awaitTask(launcher.canLaunch(QUrl(url))), launchable);
        // What cannot launch is refused before the desktop is asked.
        if (!launchable)
            QVERIFY(!awaitTask(launcher.launch(QUrl(url), LaunchMode::externalApplication)));
    }

    void theClipboardHoldsWhatWasPut() {
        ClipboardPlugin clipboard;
        clipboard.setText(QStringLiteral("邮箱 support@example.com"));
        QCOMPARE(clipboard.text(), QStringLiteral("邮箱 support@example.com"));
        // Read back through Qt as well, so a plugin that merely kept its own copy would fail.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("邮箱 support@example.com"));
    }

    void theSheetShowsSubjectAndTextUntilClosed_data() {
        QTest::addColumn<QString>("close");
        QTest::newRow("close button") << "button";
        QTest::newRow("escape") << "escape";
        QTest::newRow("press beside the card") << "outside";
    }
    void theSheetShowsSubjectAndTextUntilClosed() {
        QFETCH(QString, close);
        Shown shown;
        QWidget *sheet = shown.sheet();
        QVERIFY(sheet && sheet->isVisible());
        // The window's rect starts at 0,0, so equality means the sheet covers all 640 by 480
        // pixels of it.
        QCOMPARE(sheet->geometry(), shown.window.rect());
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("shareSheetSubject"))->text(),
                 QStringLiteral("推荐节目：第一集"));
        QCOMPARE(sheet->findChild<QTextEdit *>(QStringLiteral("shareSheetText"))->toPlainText(),
                 QStringLiteral("推荐节目：第一集\n🎧 https://s.example/abc"));

        // Keys meant for the window beneath do not reach it while the sheet is up.
        QTest::keyClicks(shown.field, QStringLiteral("abc"));
        QCOMPARE(shown.field->text(), QString());
        // Lets the event loop run, so that a share finishing too early would have set the flag
        // before it is checked.
        QTest::qWait(20);
        QVERIFY(!shown.closed);

        // Escape is sent to the field beneath, so the sheet has to catch it there too; the click
        // at 3,3 lands in the sheet's corner, clear of the card.
        if (close == QLatin1String("button"))
            sheet->findChild<QPushButton *>(QStringLiteral("shareSheetClose"))->click();
        else if (close == QLatin1String("escape"))
            QTest::keyClick(shown.field, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(3, 3));
        // The coroutine may resume only on a later pass of the event loop, hence the retry.
        QTRY_VERIFY(shown.closed);
        QVERIFY(!shown.sheet());
        QTest::keyClicks(shown.field, QStringLiteral("abc"));
        // Exactly one "abc": the keys typed under the sheet were dropped, not held back and
        // delivered now.
        QCOMPARE(shown.field->text(), QStringLiteral("abc"));
    }

    void theSheetClosesWithItsWindow() {
        bool closed = false;
        // The plugin outlives the window here, as it does in the host.
        auto plugin = std::make_unique<ShareSheetPlugin>();
        auto window = std::make_unique<QWidget>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto running = [](ShareSheetPlugin *p, bool *done) -> QCoro::Task<> {
            co_await p->share(ShareRequest{QStringLiteral("t"), QStringLiteral("s"), std::nullopt});
            *done = true;
        }(plugin.get(), &closed);
        QVERIFY(plugin->currentSheet());
        // Nobody dismisses the sheet here, so the awaited share has to finish because its window
        // went away; otherwise its caller would wait forever.
        window.reset();
        QTRY_VERIFY(closed);
    }

    void withoutAWindowTheSheetFails() {
        ShareSheetPlugin plugin;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 awaitTask(plugin.share(ShareRequest{QStringLiteral("t"), QStringLiteral("s"), {}})));
    }
};

QY_TEST_MAIN(TestSharePlugins)
#include "tst_share_plugins.moc"
