/*
 * Drives the /web page through the real root view and navigator, with the url launcher and the
 * share sheet replaced by recording doubles. Each test builds an App, which registers the plugins,
 * waits for the user data and shows the view, then pushes the page with a map of arguments and
 * reads the results from the page, the page stack and the doubles. Tests that need the page to
 * stay open set holdCanLaunch before the push, so that the launcher's answer is held back. Timing
 * tests change the speed of the shared AppClock, so their real waits differ from app time.
 */
#include "fake_plugins.h"
#include "recording_share_plugins.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/font_size_picker_dialog.h"
#include "interfaces/preferences_store.h"
#include "navigate/navigate_utils.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "screen/support/web_page.h"
#include "service/share_service.h"
#include "tavro_app.h"
#include "utils/app_clock.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

#include <memory>

namespace {
const QString kUrl = QStringLiteral("https://docs.example/handout.html");

// The root view shown, with a recording launcher and share sheet and the real clipboard.
struct App {
    // Declared before the view, so it is destroyed after it: the view goes while the plugin
    // registry still exists.
    TestEnv env;
    // Not owned: the registry takes over both doubles in the constructor, and these pointers only
    // look into them.
    RecordingUrlLauncher *launcher = nullptr;
    RecordingShareSheet *sheet = nullptr;
    std::unique_ptr<TavroApp> view;

    App() {
        auto recordingLauncher = std::make_unique<RecordingUrlLauncher>();
        // The pointer has to be taken before the move below, which leaves the unique_ptr empty.
        launcher = recordingLauncher.get();
        env.registry().registerPlugin(QStringLiteral("RecordingUrlLauncher"), std::move(recordingLauncher));
        auto recordingSheet = std::make_unique<RecordingShareSheet>();
        sheet = recordingSheet.get();
        env.registry().registerPlugin(QStringLiteral("RecordingShareSheet"), std::move(recordingSheet));
        env.registry().registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        ShareService::resetForTests();
        awaitTask(UserData::getInstance());
        view = std::make_unique<TavroApp>();
        view->resize(800, 600);
        view->show();
        // A QVERIFY here would only return from the constructor and let the test run on without a
        // shown window; qFatal ends the process instead.
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("the root view did not show");
        // Taken before any push, so backHome() can tell this very page from a replacement.
        home = stack().currentPage();
    }
    ~App() {
        // A test may end with the launch question still open. It is answered with "no" here, in
        // the destructor body, while the view and the launcher are still alive.
        if (launcher->held.isHeld())
            launcher->held.release(false);
    }
    PageStack &stack() const { return *view->navigator(); }
    // Pushes /web; the push's result is not waited for.
    WebPage *open(const QVariant &arguments) {
        // The task is kept until the App goes, since the push only ends with the page. The line
        // below relies on the new page being on top as soon as pushNamed returns.
        _pushes.push_back(NavigatorProxy::instance().pushNamed(QStringLiteral("/web"), arguments));
        // Null when the top page is not a WebPage, for example when the push built nothing and
        // home is still on top.
        return qobject_cast<WebPage *>(stack().currentPage());
    }
    // The page has closed itself and the home page is on top again, alone and never replaced.
    bool backHome() const { return stack().depth() == 1 && stack().currentPage() == home; }
    // Empty when no step has been written, which is different from a stored default.
    std::optional<qint64> storedStep() const { return UserData::store()->getInt(PrefKeys::transcriptFontSizeStep); }

    // Turns null if the page is destroyed, so a new home page cannot pass for the old one.
    QPointer<QWidget> home;

private:
    std::vector<QCoro::Task<QVariant>> _pushes;
};

QVariantMap args(std::initializer_list<std::pair<const QString, QVariant>> items) {
    return QVariantMap(items);
}

// Needs a page opened with enableFontSizeControl true, because fontSizeButton() is null otherwise.
// Returns null if something other than the picker ends up on top.
FontSizePickerDialog *openPicker(App &app, WebPage *page) {
    page->fontSizeButton()->click();
    return qobject_cast<FontSizePickerDialog *>(app.stack().topWidget());
}
} // namespace

class TestWebPage : public QObject {
    Q_OBJECT
private slots:
    void theAddressGoesToTheBrowserAndThePageClosesItself_data() {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<bool>("launchable");
        // How often the launcher was asked whether it can open an address; the next column counts
        // actual launches. An address that cannot be launched gives 1 and 0.
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("launched");
        QTest::addColumn<int>("errors");
        QTest::newRow("no address") << QVariantMap() << true << 0 << 0 << 0;
        QTest::newRow("empty address") << args({{"webUrl", QString()}}) << true << 0 << 0 << 0;
        QTest::newRow("launchable") << args({{"webUrl", kUrl}, {"webTitle", QStringLiteral("讲义")}}) << true << 1 << 1
                                    << 0;
        QTest::newRow("cannot be launched") << args({{"webUrl", kUrl}}) << false << 1 << 0 << 0;
        QTest::newRow("a local snapshot changes nothing")
            << args({{"webUrl", kUrl}, {"webLocalFilePath", QStringLiteral("/tmp/t.html")}}) << true << 1 << 1 << 0;
        // The space in the host makes the address invalid: the launcher is not even asked, and one
        // "mainErr:" line is logged.
        QTest::newRow("not an address") << args({{"webUrl", QStringLiteral("http://exa mple.com/")}}) << true << 0 << 0
                                        << 1;
    }
    void theAddressGoesToTheBrowserAndThePageClosesItself() {
        QFETCH(QVariantMap, arguments);
        QFETCH(bool, launchable);
        QFETCH(int, asked);
        QFETCH(int, launched);
        QFETCH(int, errors);
        App app;
        app.launcher->launchable = launchable;
        WebPage *page = app.open(arguments);
        QVERIFY(page);
        // Has to come before the wait below, after which the page has closed and the pointer must
        // not be used.
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("openingNotice"))->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(app.backHome(), 5000);
        QCOMPARE(app.launcher->asked.size(), asked);
        QCOMPARE(app.launcher->launched.size(), launched);
        if (launched)
            QCOMPARE(app.launcher->modes.front(), LaunchMode::externalApplication);
        QCOMPARE(app.env.logLinesStartingWith(QStringLiteral("mainErr:")).size(), errors);
    }

    void theCloseWaitsAHundredMilliseconds() {
        App app;
        // A tenth of the speed: the close is due after one real second, and not before.
        AppClock::instance().setSpeedFactor(0.1);
        // Started before the push, so the measured time covers the whole delay and slow page
        // building can only lengthen it.
        QElapsedTimer sincePush;
        sincePush.start();
        WebPage *page = app.open(QVariantMap());
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(app.backHome(), 10000);
        // 100 ms of app time at a tenth of the speed is 1000 ms of real time; the bound leaves 50
        // ms for timer inaccuracy.
        QVERIFY2(sincePush.elapsed() >= 950, qPrintable(QString::number(sincePush.elapsed())));
    }

    void leavingBeforeTheLauncherAnswersClosesThePageOnce() {
        App app;
        AppClock::instance().setSpeedFactor(10);
        app.launcher->holdCanLaunch = true;
        WebPage *page = app.open(args({{"webUrl", kUrl}}));
        QVERIFY(page);
        // The page must be left only once the question is pending, or the case of a late answer
        // would not be reached.
        QTRY_VERIFY(app.launcher->held.isHeld());
        page->backButton()->click();
        QVERIFY(app.backHome());
        // Something else on top, which a second close would take away.
        auto setting = NavigatorProxy::instance().pushNamed(QStringLiteral("/mine/setting"));
        QCOMPARE(app.stack().depth(), 2);
        app.launcher->held.release(true);
        // The launch still goes ahead after the page is gone; only the close must not happen
        // again.
        QTRY_COMPARE(app.launcher->launched.size(), 1);
        QTest::qWait(200); // two seconds of app time, far beyond the close
        // Home and the setting page. A second close would leave 1.
        QCOMPARE(app.stack().depth(), 2);
        QCOMPARE(app.stack().currentPage()->objectName(), QStringLiteral("SettingPage"));
    }

    void theFontSizeControlShowsOnlyWhenAsked_data() {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<bool>("shown");
        QTest::newRow("absent") << args({{"webUrl", kUrl}}) << false;
        QTest::newRow("false") << args({{"webUrl", kUrl}, {"enableFontSizeControl", false}}) << false;
        QTest::newRow("true") << args({{"webUrl", kUrl}, {"enableFontSizeControl", true}}) << true;
    }
    void theFontSizeControlShowsOnlyWhenAsked() {
        QFETCH(QVariantMap, arguments);
        QFETCH(bool, shown);
        App app;
        // With the answer held back the page does not close itself, so its buttons can be
        // examined.
        app.launcher->holdCanLaunch = true;
        WebPage *page = app.open(arguments);
        QVERIFY(page);
        QCOMPARE(page->fontSizeButton() != nullptr, shown);
        if (shown) {
            QCOMPARE(page->fontSizeButton()->text(), QStringLiteral("Aa"));
            QCOMPARE(page->fontSizeButton()->toolTip(), QStringLiteral("调整字号"));
        }
        QVERIFY(page->shareButton()->isVisible());
        QCOMPARE(page->shareButton()->toolTip(), QStringLiteral("分享"));
        QCOMPARE(page->backButton()->accessibleName(), QStringLiteral("返回"));
    }

    void aPickedStepIsStoredAndReadByTheNextPage_data() {
        QTest::addColumn<QString>("close");
        // The step expected in the store afterwards; empty means that nothing was written.
        QTest::addColumn<std::optional<qint64>>("stored");
        QTest::newRow("confirm") << "confirm" << std::optional<qint64>(2);
        QTest::newRow("cancel") << "cancel" << std::optional<qint64>();
        QTest::newRow("press beside the sheet") << "outside" << std::optional<qint64>();
        QTest::newRow("escape") << "escape" << std::optional<qint64>();
    }
    void aPickedStepIsStoredAndReadByTheNextPage() {
        QFETCH(QString, close);
        QFETCH(std::optional<qint64>, stored);
        App app;
        app.launcher->holdCanLaunch = true;
        const QVariantMap arguments = args({{"webUrl", kUrl}, {"enableFontSizeControl", true}});
        WebPage *page = app.open(arguments);
        // With nothing stored the page starts at step 1, the same value that value_or(1) stands
        // for below.
        QCOMPARE(page->fontSizeStep(), 1);
        FontSizePickerDialog *picker = openPicker(app, page);
        QVERIFY(picker);
        QCOMPARE(app.stack().topKind(), RouteEntryKind::bottomSheet);
        QCOMPARE(picker->selected(), 1);
        QCOMPARE(picker->height(), FontSizePickerDialog::kHeight);

        // Row index and step are the same number here: the row at 2 selects step 2.
        QTest::mouseClick(picker->rows().at(2), Qt::LeftButton);
        QCOMPARE(picker->selected(), 2);
        QCOMPARE(app.stack().topWidget(), picker); // a row only selects
        if (close == QLatin1String("confirm"))
            picker->findChild<QAbstractButton *>(QStringLiteral("confirmButton"))->click();
        else if (close == QLatin1String("cancel"))
            picker->findChild<QAbstractButton *>(QStringLiteral("cancelButton"))->click();
        else if (close == QLatin1String("outside"))
            QTest::mouseClick(picker->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        else
            QTest::keyClick(picker, Qt::Key_Escape);
        QCOMPARE(app.stack().currentPage(), page);
        // The current page alone would not show that the sheet has closed, since a sheet is no
        // page; the top widget does.
        QCOMPARE(app.stack().topWidget(), page);
        QTRY_COMPARE(page->fontSizeStep(), int(stored.value_or(1)));
        // Compares the optional itself, so writing the default 1 on cancel would fail although the
        // page shows the same step.
        QCOMPARE(app.storedStep(), stored);

        // The next page starts from what was stored.
        WebPage *next = app.open(arguments);
        // The first page stays open beneath, so a different pointer proves that a new page read
        // the store.
        QVERIFY(next && next != page);
        QCOMPARE(next->fontSizeStep(), int(stored.value_or(1)));
        QCOMPARE(openPicker(app, next)->selected(), int(stored.value_or(1)));
    }

    void theShareButtonSharesTheAddressFromItsOwnRectangle() {
        App app;
        app.launcher->holdCanLaunch = true;
        WebPage *page = app.open(args({{"webUrl", kUrl}, {"webTitle", QStringLiteral("讲义")}}));
        page->shareButton()->click();
        QTRY_COMPARE(app.sheet->requests.size(), 1);
        const ShareRequest &request = app.sheet->requests.front();
        QCOMPARE(request.subject, QStringLiteral("讲义"));
        QVERIFY(request.text.contains(kUrl));
        // A request without an origin is compared as an empty rectangle and fails. The expected
        // one is in global coordinates, not relative to the page.
        QCOMPARE(request.origin.value_or(QRect()),
                 QRect(page->shareButton()->mapToGlobal(QPoint()), page->shareButton()->size()));
    }

    void anArgumentOfAnotherTypeBuildsNoPage() {
        App app;
        // A number where the address should be text: the push leaves home on top, so open()
        // returns null, the depth stays 1 and the launcher is not asked.
        QCOMPARE(app.open(args({{"webUrl", 5}})), nullptr);
        QCOMPARE(app.stack().depth(), 1);
        QCOMPARE(app.launcher->asked.size(), 0);
    }
};

QY_TEST_MAIN(TestWebPage)
#include "tst_web_page.moc"
