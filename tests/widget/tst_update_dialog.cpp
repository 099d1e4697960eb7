/*
 * Shows the update dialog on a small page stack and checks what it displays, what closes it and
 * which callbacks run. The fixture owns the window and router, starts the dialog's coroutine and
 * keeps the running task; a test then presses a button, awaits that task and compares the recorded
 * calls. The running app version sits in a process-wide cache that is filled before each test, and
 * one test empties it to reach the package information plugin. Each test creates its TestEnv
 * before the fixture, so the plugins outlive the window.
 */
#include "fake_plugins.h"
#include "test_env.h"

#include "initialize/app_sdk_initialize.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "widget/update_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

namespace {
struct UpdateDialogFixture {
    // Builds a page stack with the single route "/", so its depth is 1 without a dialog and 2 with
    // one.
    explicit UpdateDialogFixture(QSize size = {1280, 800}) {
        const PageBuilder page = [](const RouteState &) -> QWidget * { return new QLabel(QStringLiteral("我的")); };
        router = std::make_unique<Router>(&key, QList<RouteDef>{{"/", page, {}}}, page);
        window.resize(size);
        navigator = router->createNavigator(&window);
        // The window has no layout, so the page stack gets its size by hand.
        navigator->resize(window.size());
        window.show();
    }

    // Searched anew on each call and never kept, so it turns null once the dialog is destroyed.
    QWidget *dialog() const { return navigator->findChild<QWidget *>(QStringLiteral("updateDialog")); }
    // Null both when no dialog is up and when the dialog lacks the part, which lets tests check
    // that a part is absent.
    template <class T = QWidget> T *part(const QString &name) const {
        QWidget *shown = dialog();
        return shown ? shown->findChild<T *>(name) : nullptr;
    }
    // A missing label reads as an empty string; the row without a version number expects just
    // that.
    QString versionLine() const {
        auto *label = part<QLabel>(QStringLiteral("updateDialogVersion"));
        return label ? label->text() : QString();
    }

    // Shows the dialog with callbacks that write into calls, and waits until it is on screen.
    void show(std::optional<UpdateVersionBean> record, bool showIgnoreOption, bool withOnClosed = true) {
        // Replaces the task of an earlier dialog, so a test that shows twice awaits the first one
        // before calling again. The callbacks capture this fixture, which therefore has to outlive
        // the dialog.
        showing.emplace(UpdateDialog::instance().showUpdateDialog(
            navigator->currentPage(), std::move(record),
            withOnClosed ? std::function<void()>([this] { calls << "closed"; }) : std::function<void()>(),
            [this] { calls << "dismiss"; }, [this] { calls << "ignore"; }, showIgnoreOption));
        if (!QTest::qWaitFor([this] { return dialog() && dialog()->isVisible(); }, 5000))
            qFatal("the update dialog did not show");
    }

    // Outlives the window: a dialog still open when the window goes calls onClosed then.
    QStringList calls;
    // The router is given this key's address, so the key is declared first and destroyed last of
    // the two.
    NavigatorKey key;
    QWidget window;
    std::unique_ptr<Router> router;
    PageStack *navigator = nullptr;
    // Empty until show() runs. Tests move the task out to await it, after which it must not be
    // used until the next show().
    std::optional<QCoro::Task<>> showing;
};

// Builds a record in which the version number and the notes can each be absent; the version code
// is the same in every case.
UpdateVersionBean record(std::optional<QString> versionNumber, std::optional<QString> notes) {
    UpdateVersionBean bean;
    bean.versionNumber = std::move(versionNumber);
    bean.releaseNotes = std::move(notes);
    bean.versionCode = 145;
    return bean;
}

// Package information that counts how often it is read.
class CountingPackageInfo : public FakePackageInfo {
public:
    // Counts before calling the base class, so a read that fails is counted as well.
    PackageInfo packageInfo() override {
        ++reads;
        return FakePackageInfo::packageInfo();
    }
    int reads = 0;
};
} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT
private slots:
    // With the cache filled, the version lines expected below do not depend on package
    // information.
    void init() { cachedAppVersion() = QStringLiteral("1.4.4"); }

    // A QString column cannot hold "absent", so "-" stands for it while "" remains a real empty
    // text. The last two rows show that empty notes are treated like missing ones, and the label
    // of the left button follows the ignore option alone.
    void showsWhatTheRecordHolds_data() {
        QTest::addColumn<QString>("versionNumber"); // "-" for none
        QTest::addColumn<QString>("notes");         // "-" for none
        QTest::addColumn<bool>("showIgnoreOption");
        QTest::addColumn<QString>("versionLine");
        QTest::addColumn<bool>("notesShown");
        QTest::addColumn<QString>("leftButton");
        QTest::newRow("optional update with notes")
            << "1.5.0"
            << "修复了若干问题" << true << "v1.4.4 → v1.5.0" << true << "稍后更新";
        QTest::newRow("forced update") << "1.5.0"
                                       << "修复" << false << "v1.4.4 → v1.5.0" << true << "取消";
        QTest::newRow("no version number") << "-"
                                           << "修复" << true << "" << true << "稍后更新";
        QTest::newRow("no notes") << "2.0.0"
                                  << "-" << true << "v1.4.4 → v2.0.0" << false << "稍后更新";
        QTest::newRow("empty notes") << "2.0.0"
                                     << "" << false << "v1.4.4 → v2.0.0" << false << "取消";
    }
    void showsWhatTheRecordHolds() {
        QFETCH(QString, versionNumber);
        QFETCH(QString, notes);
        QFETCH(bool, showIgnoreOption);
        QFETCH(QString, versionLine);
        QFETCH(bool, notesShown);
        QFETCH(QString, leftButton);
        // Turns "-" into nullopt and passes other texts on, so the empty notes reach the dialog as
        // an empty string.
        const auto orNull = [](const QString &text) {
            return text == QStringLiteral("-") ? std::nullopt : std::optional<QString>(text);
        };
        TestEnv env;
        UpdateDialogFixture f;
        f.show(record(orNull(versionNumber), orNull(notes)), showIgnoreOption);

        QCOMPARE(f.part<QLabel>("updateDialogTitle")->text(), QStringLiteral("发现新版本"));
        QCOMPARE(f.versionLine(), versionLine);
        // Without notes the box is not created at all, rather than created and hidden.
        QCOMPARE(f.part("updateDialogNotes") != nullptr, notesShown);
        QCOMPARE(f.part("updateDialogIgnore") != nullptr, showIgnoreOption);
        QCOMPARE(f.part<QPushButton>("updateDialogLater")->text(), leftButton);
        QCOMPARE(f.part<QPushButton>("updateDialogUpdate")->text(), QStringLiteral("去更新"));
        QVERIFY(f.dialog()->findChildren<QLabel *>().size() > 0);
        // The hint is matched by its beginning only, as the test does not depend on the rest of
        // that label's wording.
        bool infoShown = false;
        for (const QLabel *label : f.dialog()->findChildren<QLabel *>())
            infoShown = infoShown || label->text().startsWith(QStringLiteral("如果无法更新，请复制下方链接"));
        QVERIFY(infoShown);
        // No source provides a download link in this build: there is no link row to copy from.
        QVERIFY(f.dialog()->findChildren<QPushButton *>().size() == (showIgnoreOption ? 3 : 2));
    }

    // The lists are compared in order, so each row also requires the button's own callback to come
    // before "closed".
    void buttonsCloseThenCallBack_data() {
        QTest::addColumn<bool>("showIgnoreOption");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("ignore") << true << "updateDialogIgnore" << QStringList{"ignore", "closed"}
                                << QStringList{"已忽略此版本更新"};
        QTest::newRow("later") << true << "updateDialogLater" << QStringList{"dismiss", "closed"} << QStringList{};
        QTest::newRow("cancel") << false << "updateDialogLater" << QStringList{"dismiss", "closed"} << QStringList{};
        // A press on update without a link shows a toast and then counts as a dismissal; the
        // ignore callback stays silent.
        QTest::newRow("update") << true << "updateDialogUpdate" << QStringList{"dismiss", "closed"}
                                << QStringList{"暂无更新链接"};
        QTest::newRow("update, forced") << false << "updateDialogUpdate" << QStringList{"dismiss", "closed"}
                                        << QStringList{"暂无更新链接"};
    }
    void buttonsCloseThenCallBack() {
        QFETCH(bool, showIgnoreOption);
        QFETCH(QString, button);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, toasts);
        TestEnv env;
        UpdateDialogFixture f;
        f.show(record("1.5.0", "修复"), showIgnoreOption);
        QPushButton *pressed = f.part<QPushButton>(button);
        QVERIFY(pressed);
        QTest::mouseClick(pressed, Qt::LeftButton);
        // Returns when the dialog's coroutine has finished, so a dialog that did not close on the
        // press would hold the test here.
        awaitTask(std::move(*f.showing));
        QTRY_COMPARE(f.calls, calls);
        QCOMPARE(env.toasts().texts, toasts);
        // The widget may be deleted a little after the task ends, hence the retry.
        QTRY_VERIFY(!f.dialog());
        QCOMPARE(f.navigator->depth(), 1);
        // Exactly once, however long the app runs on.
        QTest::qWait(50);
        QCOMPARE(f.calls, calls);
    }

    void withoutOnClosedTheButtonsStillWork() {
        TestEnv env;
        UpdateDialogFixture f;
        // The empty braces give a record without notes, and the last argument passes an empty
        // std::function as onClosed.
        f.show(record("1.5.0", {}), false, false);
        QTest::mouseClick(f.part<QPushButton>("updateDialogLater"), Qt::LeftButton);
        awaitTask(std::move(*f.showing));
        // The dismissal is still reported, and the empty onClosed is not called, which would
        // throw.
        QCOMPARE(f.calls, QStringList{"dismiss"});
        QTRY_VERIFY(!f.dialog());
    }

    void onlyItsButtonsCloseIt() {
        TestEnv env;
        UpdateDialogFixture f;
        f.show(record("1.5.0", "修复"), true);
        // A key sent to the window goes to its focus widget, and focus needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        // Escape through the window (as a key arrives), also after a press beside the card has moved the focus
        // to the page stack, and on a button; then close requests.
        QTest::keyClick(f.window.windowHandle(), Qt::Key_Escape);
        QVERIFY(f.dialog());
        // The point lies in the corner, well away from the centred card.
        QTest::mouseClick(f.navigator, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(f.window.windowHandle(), Qt::Key_Escape);
        QVERIFY(f.dialog());
        QTest::keyClick(f.part<QPushButton>("updateDialogLater"), Qt::Key_Escape);
        QVERIFY(f.dialog());
        // Both the card and the page stack's top widget are asked to close, since either could
        // take the request.
        f.dialog()->close();
        f.navigator->topWidget()->close();
        QTest::qWait(50);
        QVERIFY(f.dialog() && f.dialog()->isVisible());
        // Depth 2 is the page plus the dialog: nothing was popped behind the still visible card.
        QCOMPARE(f.navigator->depth(), 2);
        QVERIFY(f.calls.isEmpty());
        QVERIFY(!f.showing->isReady());

        // Closing the page stack under it still ends in onClosed.
        f.router->go(QStringLiteral("/"));
        // Only "closed" arrives: no button was pressed, so neither the dismiss nor the ignore
        // callback runs.
        QTRY_COMPARE(f.calls, QStringList{"closed"});
    }

    // The wide window tests the 400 pixel cap, the narrow one the margins: 390 - 80 leaves at most
    // 310 pixels.
    void fitsTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(390, 800);
    }
    void fitsTheWindow() {
        QFETCH(QSize, size);
        TestEnv env;
        UpdateDialogFixture f(size);
        f.show(record("1.5.0", QStringLiteral("1. 修复了播放中断的问题\n2. 优化了下载速度\n3. 新增深色模式\n4. "
                                              "改进了搜索结果的排序\n5. 其他体验优化")),
               true);
        QWidget *card = f.dialog();
        // Retried because the layout may settle only after the dialog is visible.
        QTRY_VERIFY(card->width() <= 400);
        QVERIFY(card->width() <= size.width() - 80);
        // Both centres are compared in window coordinates, so the card has to be centred to the
        // exact pixel.
        QCOMPARE(card->mapTo(&f.window, card->rect().center()), f.window.rect().center());
        // Every button lies whole inside the card, and the notes box keeps to its 120 pixels.
        for (const QPushButton *button : card->findChildren<QPushButton *>()) {
            // The button may sit in nested widgets, so its corner is mapped to the card before the
            // rectangles are compared.
            const QRect inCard(button->mapTo(card, QPoint(0, 0)), button->size());
            QVERIFY2(card->rect().contains(inCard), qPrintable(button->objectName()));
            // One pixel of rounding is allowed; a button squeezed further would cut its label.
            QVERIFY(button->height() >= button->sizeHint().height() - 1);
        }
        QVERIFY(f.part("updateDialogNotes")->height() <= 120);
        // The lower bound keeps the five lines of notes from being squashed to a sliver when space
        // is short.
        QVERIFY(f.part("updateDialogNotes")->height() >= 60);
        // The notes box does not crowd the info box below it.
        const QWidget *info = f.part("updateDialogInfo");
        QVERIFY(info->height() >= info->minimumSizeHint().height());
    }

    // Runs through three stages: an empty cache is filled by one read, later dialogs use the
    // cache, and a failed read with an empty cache falls back to a fixed version.
    void runningVersionComesFromThePackageOnceThenTheCache() {
        TestEnv env;
        // Must outlive its use as the global registry. The guard below is declared later and so
        // runs earlier, putting the environment's registry back before this one is destroyed, also
        // when a check fails and returns early.
        PluginRegistry registry;
        auto counting = std::make_unique<CountingPackageInfo>();
        counting->info.version = QStringLiteral("1.3.9");
        // The registry takes ownership on the next line; this pointer stays usable for as long as
        // the registry lives.
        CountingPackageInfo *info = counting.get();
        registry.registerPlugin(QStringLiteral("CountingPackageInfo"), std::move(counting));
        // This registry takes the place of the environment's, so it needs a toast plugin of its
        // own.
        registry.registerPlugin(QStringLiteral("RecordingToast"), std::make_unique<RecordingToast>());
        PluginRegistry::setGlobal(&registry);
        const auto restore = qScopeGuard([&env] { PluginRegistry::setGlobal(&env.registry()); });
        // init() has filled the cache, and a filled cache would keep the package from being read.
        cachedAppVersion().clear();
        UpdateDialogFixture f;

        f.show(record("1.5.0", {}), false);
        QCOMPARE(f.versionLine(), QStringLiteral("v1.3.9 → v1.5.0"));
        QCOMPARE(info->reads, 1);
        QCOMPARE(cachedAppVersion(), QStringLiteral("1.3.9"));
        QTest::mouseClick(f.part<QPushButton>("updateDialogLater"), Qt::LeftButton);
        awaitTask(std::move(*f.showing));
        QTRY_VERIFY(!f.dialog());

        // If a later dialog read the package again, this version would appear in its line.
        info->info.version = QStringLiteral("9.9.9");
        // The second pass closes the dialog of the first before showing another. The last dialog
        // stays open and is closed after the loop.
        for (int shown = 0; shown < 2; ++shown) {
            if (shown) {
                QTest::mouseClick(f.part<QPushButton>("updateDialogLater"), Qt::LeftButton);
                awaitTask(std::move(*f.showing));
                QTRY_VERIFY(!f.dialog());
            }
            f.show(record("1.5.0", {}), false);
            QCOMPARE(f.versionLine(), QStringLiteral("v1.3.9 → v1.5.0"));
            QCOMPARE(info->reads, 1);
            QCOMPARE(cachedAppVersion(), QStringLiteral("1.3.9"));
        }

        // Unreadable package information with nothing cached: the fixed fallback, and nothing cached.
        QTest::mouseClick(f.part<QPushButton>("updateDialogLater"), Qt::LeftButton);
        awaitTask(std::move(*f.showing));
        QTRY_VERIFY(!f.dialog());
        cachedAppVersion().clear();
        // From here on a read fails, and the cache has just been emptied, so no stored version can
        // hide the failure.
        info->failing = true;
        f.show(record("1.5.0", {}), false);
        QCOMPARE(f.versionLine(), QStringLiteral("v1.4.4 → v1.5.0"));
        // The fallback is not stored, which leaves a later dialog free to read the real version.
        QVERIFY(cachedAppVersion().isEmpty());
    }

    void aViewThatIsGoneClosesAtOnce() {
        TestEnv env;
        UpdateDialogFixture f;
        // The QPointer becomes null on deletion, so the call below receives a null view.
        QPointer<QWidget> gone = new QWidget(f.navigator->currentPage());
        delete gone;
        QStringList calls;
        // Awaited without any button press: the task has to finish by itself, as no dialog
        // appears.
        awaitTask(UpdateDialog::instance().showUpdateDialog(
            gone, record("1.5.0", {}), [&] { calls << "closed"; }, [&] { calls << "dismiss"; },
            [&] { calls << "ignore"; }, true));
        // onClosed still runs, so a caller that waits for it is not left hanging.
        QCOMPARE(calls, QStringList{"closed"});
        QTest::qWait(20);
        QVERIFY(!f.dialog());
        QCOMPARE(f.navigator->depth(), 1);
    }

    void aViewWithoutRouterFailsToShow() {
        TestEnv env;
        QWidget lonely;
        QStringList calls;
        // The exception is raised inside the coroutine and comes out of awaitTask(). The default
        // arguments leave out the other callbacks.
        QVERIFY_THROWS_EXCEPTION(RouterError, awaitTask(UpdateDialog::instance().showUpdateDialog(
                                                  &lonely, record("1.5.0", {}), [&] { calls << "closed"; })));
        // A failure to show is reported by the exception alone, not by onClosed as well.
        QVERIFY(calls.isEmpty());
    }
};

QY_TEST_MAIN(TestUpdateDialog)
#include "tst_update_dialog.moc"
