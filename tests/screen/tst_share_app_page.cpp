// The share-the-app page on real widgets offscreen, over the app's routes, with a refresh the test answers, a
// recording launcher and clipboard, and the desktop's gallery saver (which refuses every picture).
#include "recording_clipboard.h"
#include "recording_share_plugins.h"
#include "route_screens.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "navigate/navigate_utils.h"
#include "screen/mine/share_app_page.h"
#include "screen/scan/qr_image_reader.h"
#include "vm/mine/share_app_view_model.h"
#include "widget/page_title_bar.h"
#include "widget/qr_code_box.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

namespace {
const QString kShareBuiltIn = QStringLiteral("https://app.example.com/web");

// The fixture's open() names both coroutines and they take the fixture by pointer, so the type and
// the two functions are declared before either body.
struct ShareFixture;
QCoro::Task<bool> heldShareRefresh(ShareFixture *f);
QCoro::Task<bool> recordedShareLaunch(ShareFixture *f, QString url);

// The routes in a window, a refresh that waits for the test, a launcher that records, a clipboard that records.
struct ShareFixture {
    // Members are destroyed in reverse order, so the environment, declared first, outlasts the
    // model, the screens and the registered plugins' users below.
    TestEnv env;
    // Empty until open(), which needs the window size of the test; the destructor empties it early
    // to control the order of teardown.
    std::optional<RouteScreens> screens;
    // Not owned: the registry takes the plugin, and this pointer stays for setting its refusal and
    // reading its copies.
    RecordingClipboard *clipboard = nullptr;
    HeldAnswer<bool> refresh;
    int refreshes = 0;
    QStringList launched;
    bool launchAnswer = true;
    // The context object of the connection to the application-wide navigator. When it dies with
    // the fixture the connection ends, so a later push cannot reach a dead lambda.
    QObject listener;
    QList<QPair<QString, QVariantMap>> pushed;
    // The fixture owns the model and the page gets a raw pointer, so a test can still read the
    // model after its page has closed.
    std::unique_ptr<ShareAppViewModel> model;
    // Turns null when the page is destroyed, which is how the closed-page case knows that the page
    // is really gone.
    QPointer<ShareAppPage> page;

    ShareFixture() {
        auto copying = std::make_unique<RecordingClipboard>();
        clipboard = copying.get();
        env.registry().registerPlugin(QStringLiteral("RecordingClipboard"), std::move(copying));
        env.registry().registerPlugin(QStringLiteral("RecordingUrlLauncher"), std::make_unique<RecordingUrlLauncher>());
        // store() goes through UserData::instance(), so the settings are brought up and awaited
        // here first.
        awaitTask(UserData::getInstance());
        QObject::connect(
            &NavigateUtils::instance(), &NavigateUtils::pushRequested, &listener,
            [this](const QString &name, const QVariant &arguments) { pushed << qMakePair(name, arguments.toMap()); });
    }
    ~ShareFixture() {
        // The page was handed a raw pointer to the model, so the screens go first and the model
        // after them.
        screens.reset();
        // A refresh still waiting is answered, so its frame ends.
        if (refresh.isHeld())
            refresh.release(false);
        model.reset();
        // Runs the event loop a little longer, so that resumed coroutines and deferred deletions
        // finish while the environment still exists.
        QTest::qWait(20);
    }
    // Blocks until the value is written. Call it before open() to shape the first frame; a value
    // stored later leaves the model's link as it was until a refresh succeeds.
    void store(const QString &key, const QString &value) { awaitTask(UserData::instance().setStringValue(key, value)); }
    // Builds the window, the model and the page, in that order, and returns once the window is
    // exposed. An empty builtIn stands for an app without a built-in address.
    ShareAppPage *open(const QString &builtIn = kShareBuiltIn, QSize size = QSize(1280, 800)) {
        screens.emplace(size);
        // Both callbacks capture the fixture, so the model must not outlive it.
        model = std::make_unique<ShareAppViewModel>([this] { return heldShareRefresh(this); },
                                                    [this](QString url) { return recordedShareLaunch(this, url); },
                                                    builtIn);
        page = new ShareAppPage(model.get());
        screens->stack().pushPage(page, RouteState{QStringLiteral("/mine/shareApp"), QStringLiteral("/mine/shareApp")});
        // QVERIFY returns without a value and so cannot be used in a function that returns a page;
        // qFatal stops the run instead.
        if (!QTest::qWaitForWindowExposed(&screens->window))
            qFatal("the window did not show");
        QTest::qWait(10);
        return page;
    }
    QStringList toasts() { return env.toasts().texts; }
};

// A QCoro task starts running when it is called, so the count rises at once and the coroutine then
// stops at wait() until the test releases an answer.
QCoro::Task<bool> heldShareRefresh(ShareFixture *f) {
    ++f->refreshes;
    co_return co_await f->refresh.wait();
}

// The address is taken by value, so the coroutine owns its copy. It is recorded whatever the
// answer is, which lets a failed launch still show what was asked for.
QCoro::Task<bool> recordedShareLaunch(ShareFixture *f, QString url) {
    f->launched << url;
    co_return f->launchAnswer;
}

// Counts before it waits, so a second capture would show up as 2 even while the first is still
// held.
QCoro::Task<std::optional<QByteArray>> heldCapture(HeldAnswer<std::optional<QByteArray>> *held, int *captures) {
    ++*captures;
    co_return co_await held->wait();
}
} // namespace

class TestShareAppPage : public QObject {
    Q_OBJECT

private slots:
    // Each row takes one source away: with both stored the share address wins, with an empty share
    // address the web app follows, and with both empty the address given to open() is left. An
    // empty string counts as not stored.
    void theLinkIsTheShareAddressElseTheWebAppElseTheBuiltIn_data() {
        QTest::addColumn<QString>("shareAppUrl");
        QTest::addColumn<QString>("webAppUrl");
        QTest::addColumn<QString>("expected");
        QTest::newRow("share address wins") << "https://s.example.com/a"
                                            << "https://w.example.com"
                                            << "https://s.example.com/a";
        QTest::newRow("web app next") << ""
                                      << "https://w.example.com"
                                      << "https://w.example.com";
        QTest::newRow("built-in last") << ""
                                       << "" << kShareBuiltIn;
    }
    void theLinkIsTheShareAddressElseTheWebAppElseTheBuiltIn() {
        QFETCH(QString, shareAppUrl);
        QFETCH(QString, webAppUrl);
        QFETCH(QString, expected);
        ShareFixture f;
        f.store(PrefKeys::shareAppUrl, shareAppUrl);
        f.store(PrefKeys::webAppUrl, webAppUrl);
        ShareAppPage *page = f.open();
        // The first frame already shows it, before the refresh answers.
        QVERIFY(f.refresh.isHeld());
        // The model, the drawn code and the label must agree on one link, so the same expected
        // value is compared in three places.
        QCOMPARE(page->viewModel()->shareUrl, expected);
        QCOMPARE(page->qrCodeBox()->link(), expected);
        QVERIFY(page->qrCodeBox()->hasCode());
        QVERIFY(page->qrCodeBox()->isVisible());
        QCOMPARE(page->shareUrlLabel()->accessibleName(), expected);
        QVERIFY(page->downloadButton()->isVisible());
        QVERIFY(page->downloadButton()->isEnabled());
        QCOMPARE(page->downloadButton()->text(), QStringLiteral("下载二维码"));
        QVERIFY(page->shareUrlSection()->isVisible());
        QVERIFY(!page->placeholderCard()->isVisible());
        QCOMPARE(page->titleBar()->title(), QStringLiteral("分享应用"));
        QCOMPARE(page->tipsText()->text().split(QLatin1Char('\n')).size(), 4);
        // The default window of 1280 by 800 gives the landscape layout, where the column may be
        // wider than 480; theColumnWidensInLandscape checks both limits.
        QVERIFY(page->column()->width() <= 480 || page->isLandscapeLayout());
    }

    void withoutABuiltInAddressTheNotConfiguredStatesShow_data() {
        QTest::addColumn<QString>("qrCodeUrl");
        QTest::addColumn<bool>("errorShown");
        QTest::newRow("nothing stored: not set, with retry") << "" << true;
        QTest::newRow("only a QR address: the placeholder") << "https://qr.example.com/q.png" << false;
    }
    // Opens with an empty built-in address, so no link exists from any source. A stored QR address
    // does not count as a link; it merely swaps the error card for the placeholder.
    void withoutABuiltInAddressTheNotConfiguredStatesShow() {
        QFETCH(QString, qrCodeUrl);
        QFETCH(bool, errorShown);
        ShareFixture f;
        f.store(PrefKeys::qrCodeUrl, qrCodeUrl);
        ShareAppPage *page = f.open(QString());
        QCOMPARE(page->qrCard()->isVisible(), errorShown);
        QCOMPARE(page->placeholderCard()->isVisible(), !errorShown);
        if (errorShown) {
            QVERIFY(page->errorLabel()->isVisible());
            QCOMPARE(page->errorLabel()->text(), QStringLiteral("分享链接未设置"));
            QVERIFY(page->retryButton()->isVisible());
            QVERIFY(!page->qrCodeBox()->isVisible());
        } else {
            // The placeholder has no accessor for its texts, so they are gathered from its child
            // labels and looked up without regard to order.
            const QList<QLabel *> labels = page->placeholderCard()->findChildren<QLabel *>();
            QStringList texts;
            for (const QLabel *label : labels)
                texts << label->text();
            QVERIFY(texts.contains(QStringLiteral("二维码暂未配置")));
            QVERIFY(texts.contains(QStringLiteral("您可以使用下方的分享链接")));
        }
        // Both hang on a link, so they stay hidden in either row.
        QVERIFY(!page->downloadButton()->isVisible());
        QVERIFY(!page->shareUrlSection()->isVisible());
        // Retry reads again and asks again.
        const int before = f.refreshes;
        f.refresh.release(false);
        if (errorShown) {
            QTest::mouseClick(page->retryButton(), Qt::LeftButton);
            // Compared straight after the click with no waiting: the retry has to call the refresh
            // within the click itself.
            QCOMPARE(f.refreshes, before + 1);
            // Nothing was stored in between, so reading again ends in the same message.
            QCOMPARE(page->errorLabel()->text(), QStringLiteral("分享链接未设置"));
        }
    }

    // Follows the encode count to see when a code is really drawn: 1 after opening, 2 after the
    // new link, and still 2 after a change signal that leaves the link alone.
    void aRefreshThatStoresANewLinkRedrawsTheCode() {
        ShareFixture f;
        f.store(PrefKeys::shareAppUrl, QStringLiteral("https://old.example.com"));
        ShareAppPage *page = f.open();
        QCOMPARE(page->qrCodeBox()->encodeCount(), 1);
        f.store(PrefKeys::shareAppUrl, QStringLiteral("https://new.example.com"));
        // Storing the new link is not enough; the answer true is what makes the model read the
        // settings again.
        f.refresh.release(true);
        QTRY_COMPARE(page->viewModel()->shareUrl, QStringLiteral("https://new.example.com"));
        // Compared without waiting, since the box must have followed by the time the model holds
        // the new link.
        QCOMPARE(page->qrCodeBox()->link(), QStringLiteral("https://new.example.com"));
        QCOMPARE(page->shareUrlLabel()->accessibleName(), QStringLiteral("https://new.example.com"));
        QCOMPARE(page->qrCodeBox()->encodeCount(), 2);
        // A rebuild for anything else keeps the drawn code.
        emit page->viewModel()->changed();
        QCOMPARE(page->qrCodeBox()->encodeCount(), 2);
    }

    void aRefreshAnsweringFalseChangesNothing_data() {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("page open") << false;
        QTest::newRow("page closed") << true;
    }
    void aRefreshAnsweringFalseChangesNothing() {
        QFETCH(bool, closeFirst);
        ShareFixture f;
        f.store(PrefKeys::shareAppUrl, QStringLiteral("https://old.example.com"));
        f.open();
        // Attached after open(), so notifications from the opening are not counted.
        QSignalSpy notes(f.model.get(), &ShareAppViewModel::changed);
        f.store(PrefKeys::shareAppUrl, QStringLiteral("https://new.example.com"));
        if (closeFirst) {
            f.screens->stack().pop();
            // The page is not necessarily destroyed within pop(), so the weak pointer is polled.
            // The model is then disposed but still alive, because the fixture owns it.
            QTRY_VERIFY(f.page.isNull());
            QVERIFY(f.model->isDisposed());
        }
        // Closed, even a successful refresh is dropped; open, a failed one is.
        f.refresh.release(closeFirst);
        // Nothing is expected to happen, so there is no condition to poll for; a fixed wait gives
        // a wrong notification time to arrive.
        QTest::qWait(50);
        QCOMPARE(notes.count(), 0);
        QCOMPARE(f.model->shareUrl, QStringLiteral("https://old.example.com"));
        QVERIFY(f.toasts().isEmpty());
    }

    void theCapturedPictureIsThreeTimesTheBoxAndReadsBackAsTheLink() {
        ShareFixture f;
        const QString link = QStringLiteral("https://share.example.com/app?from=qr");
        f.store(PrefKeys::shareAppUrl, link);
        ShareAppPage *page = f.open();
        // Awaits the page's own capture directly, so the picture can be examined without passing
        // through the gallery.
        const std::optional<QByteArray> png = awaitTask(page->_captureQrCodeAsImage());
        QVERIFY(png.has_value());
        const QImage picture = QImage::fromData(*png, "PNG");
        QVERIFY(!picture.isNull());
        // The factor applies to each side: a box 200 wide and high would have to give a picture of
        // 600 by 600.
        QCOMPARE(picture.size(), page->qrCodeBox()->size() * 3);
        // Read with the app's own scanner code, so the test covers the content of the picture as
        // well as its size.
        QCOMPARE(QrImageReader::read(QrImageReader::prepare(picture), ChannelOrder::rgba),
                 std::optional<QString>(link));
    }

    void aLinkTooLongForACodeShowsTheFailureWhileCopyAndOpenWork() {
        ShareFixture f;
        // The prefix has 25 characters, so the link has 3025. The largest QR code holds 2953
        // bytes, and lower-case letters need byte mode, so no version or correction level can fit
        // it.
        const QString link = QStringLiteral("https://long.example.com/") + QString(3000, QLatin1Char('a'));
        f.store(PrefKeys::shareAppUrl, link);
        ShareAppPage *page = f.open();
        QVERIFY(!page->qrCodeBox()->hasCode());
        QCOMPARE(page->qrCodeBox()->accessibleName(), QStringLiteral("二维码生成失败"));
        QVERIFY(page->qrCodeBox()->isVisible());
        // Copying and opening take the link from the model, so they must work with no code drawn,
        // and with the full text.
        QTest::mouseClick(page->copyButton(), Qt::LeftButton);
        QTRY_COMPARE(f.clipboard->copies, QStringList{link});
        QTest::mouseClick(page->browserButton(), Qt::LeftButton);
        QTRY_COMPARE(f.launched, QStringList{link});
    }

    void savingTellsTheOutcomeAndIgnoresASecondTap_data() {
        QTest::addColumn<bool>("captured");
        QTest::addColumn<QString>("toast");
        // The desktop's gallery refuses every picture, so a captured code ends in the save failure.
        QTest::newRow("captured, gallery refuses") << true << "保存失败，请稍后重试";
        QTest::newRow("capture failed") << false << "二维码截取失败";
    }
    void savingTellsTheOutcomeAndIgnoresASecondTap() {
        QFETCH(bool, captured);
        QFETCH(QString, toast);
        ShareFixture f;
        ShareAppPage *page = f.open();
        ShareAppViewModel *model = page->viewModel();
        HeldAnswer<std::optional<QByteArray>> capture;
        int captures = 0;
        // Runs up to the held capture and returns there, so the checks below see the page in the
        // middle of a save.
        auto saving = model->downloadQrCodeToLocal([&] { return heldCapture(&capture, &captures); });
        QCOMPARE(page->downloadButton()->text(), QStringLiteral("下载中..."));
        QVERIFY(!page->downloadButton()->isEnabled());
        // A second tap while saving does nothing.
        QTest::mouseClick(page->downloadButton(), Qt::LeftButton);
        // Calls the model directly, since the disabled button would swallow a click. The call has
        // to finish while the first is still held, and the capture count must stay at 1.
        awaitTask(model->downloadQrCodeToLocal([&] { return heldCapture(&capture, &captures); }));
        QCOMPARE(captures, 1);
        // The bytes need not be a real picture, as the gallery refuses them anyway. An empty
        // optional is how a capture reports failure.
        capture.release(captured ? std::optional<QByteArray>(QByteArray("png")) : std::nullopt);
        // Once the first save is finished, its toast and the restored button can be compared
        // without polling.
        awaitTask(std::move(saving));
        QCOMPARE(f.toasts(), QStringList{toast});
        QCOMPARE(page->downloadButton()->text(), QStringLiteral("下载二维码"));
        QVERIFY(page->downloadButton()->isEnabled());
    }

    void theSaveButtonCapturesTheShownCode() {
        ShareFixture f;
        ShareAppPage *page = f.open();
        QTest::mouseClick(page->downloadButton(), Qt::LeftButton);
        // A failed capture has a different toast, so this one shows that the page's own capture
        // succeeded and the save got as far as the gallery.
        QTRY_COMPARE(f.toasts(), QStringList{QStringLiteral("保存失败，请稍后重试")});
        QVERIFY(!page->viewModel()->isSaving);
    }

    void copyingPutsTheLinkOnTheClipboardOrSaysWhyNot_data() {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("toast");
        QTest::newRow("copied") << false << "分享链接已复制到剪贴板";
        // The toast is a fixed prefix followed by the message of the error that the clipboard
        // raised.
        QTest::newRow("clipboard refuses") << true << "复制失败：the clipboard refused";
    }
    void copyingPutsTheLinkOnTheClipboardOrSaysWhyNot() {
        QFETCH(bool, refuse);
        QFETCH(QString, toast);
        ShareFixture f;
        f.clipboard->refuse = refuse;
        ShareAppPage *page = f.open();
        QCOMPARE(page->copyButton()->text(), QStringLiteral("复制链接"));
        QTest::mouseClick(page->copyButton(), Qt::LeftButton);
        QTRY_COMPARE(f.toasts(), QStringList{toast});
        // A refused copy must leave no record, and a good one exactly one, holding the link
        // itself.
        QCOMPARE(f.clipboard->copies, refuse ? QStringList() : QStringList{kShareBuiltIn});
        QVERIFY(page->copyButton()->isEnabled());
    }

    void openingTheLinkSaysWhenNoBrowserOpened_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("toasts");
        // Success is silent: the toast list stays empty when the launcher answers true.
        QTest::newRow("opened") << true << QStringList();
        QTest::newRow("launcher fails") << false << QStringList{"无法打开浏览器"};
    }
    void openingTheLinkSaysWhenNoBrowserOpened() {
        QFETCH(bool, answer);
        QFETCH(QStringList, toasts);
        ShareFixture f;
        f.launchAnswer = answer;
        ShareAppPage *page = f.open();
        QTest::mouseClick(page->browserButton(), Qt::LeftButton);
        QTRY_COMPARE(f.launched, QStringList{kShareBuiltIn});
        // The launch is recorded before its answer is handled, so a toast may still be on its way;
        // this wait matters for the row that expects none.
        QTest::qWait(20);
        QCOMPARE(f.toasts(), toasts);
    }

    void anEmptyLinkIsNotOpened() {
        ShareFixture f;
        f.store(PrefKeys::qrCodeUrl, QStringLiteral("https://qr.example.com/q.png"));
        ShareAppPage *page = f.open(QString());
        // The link section is hidden when there is no link, so the model is called directly.
        // Across the two calls exactly one toast is expected, and neither reaches its plugin.
        awaitTask(page->viewModel()->openUrlInBrowser());
        awaitTask(page->viewModel()->copyShareUrl());
        QCOMPARE(f.toasts(), QStringList{QStringLiteral("分享链接为空")});
        QVERIFY(f.launched.isEmpty());
        QVERIFY(f.clipboard->copies.isEmpty());
    }

    void theInstallGuideShowsOnlyWhenStored_data() {
        QTest::addColumn<QString>("guide");
        QTest::newRow("none") << "";
        QTest::newRow("stored") << "https://guide.example.com/install";
    }
    void theInstallGuideShowsOnlyWhenStored() {
        QFETCH(QString, guide);
        ShareFixture f;
        f.store(PrefKeys::installGuideUrl, guide);
        ShareAppPage *page = f.open();
        QAbstractButton *entry = page->installGuideEntry();
        // The accessor gives null when no guide is stored, so the entry is missing altogether
        // rather than hidden.
        QCOMPARE(entry != nullptr, !guide.isEmpty());
        if (!entry)
            return;
        QCOMPARE(entry->accessibleName(), QStringLiteral("安装指南"));
        QTest::mouseClick(entry, Qt::LeftButton);
        QTRY_COMPARE(f.pushed.size(), 1);
        QCOMPARE(f.pushed[0].first, QStringLiteral("/web"));
        // The guide opens inside the app: the address and the title travel as route arguments, and
        // the launcher is not involved.
        QCOMPARE(f.pushed[0].second, (QVariantMap{{"webTitle", QStringLiteral("安装指南")}, {"webUrl", guide}}));
    }

    void theColumnWidensInLandscape_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("maxWidth");
        QTest::newRow("landscape") << QSize(1280, 800) << true << 600;
        QTest::newRow("portrait") << QSize(420, 800) << false << 480;
    }
    void theColumnWidensInLandscape() {
        QFETCH(QSize, size);
        QFETCH(bool, landscape);
        QFETCH(int, maxWidth);
        ShareFixture f;
        ShareAppPage *page = f.open(kShareBuiltIn, size);
        QCOMPARE(page->isLandscapeLayout(), landscape);
        // The limit is read as well as the width, because a portrait window of 420 is already
        // narrower than 480 and the width alone would not show it.
        QCOMPARE(page->column()->maximumWidth(), maxWidth);
        QVERIFY(page->column()->width() <= maxWidth);
    }
};

QY_TEST_MAIN(TestShareAppPage)
#include "tst_share_app_page.moc"
