/*
 * Drives the scanner page on a real page stack, with fakes for the camera and the picker, and
 * checks what a scan leaves behind: the dialog or toast, the stored route, the base URL in use and
 * the log. A case makes a TestEnv and then the fixture, which puts its own plugin registry in the
 * global place and gives the earlier one back when it ends. A route text then enters straight
 * through _handleScanResult, from a picked picture or from a camera detection, and ends in the
 * same stored preference. Preferences, network state and the application clock belong to the whole
 * process, so the fixture resets the first two and cleanup() resets the clock after each case.
 */
#include "fake_plugins.h"
#include "hostile_picture_files.h"
#include "peak_memory.h"
#include "sample_route_code.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/permission_tips_dialog.h"
#include "engine_view.h"
#include "generated/build_settings.h"
#include "generated/l10n.h"
#include "interfaces/camera_scanner.h"
#include "interfaces/image_picker.h"
#include "main.h"
#include "net/api_override.h"
#include "net/app_net.h"
#include "plugins/camera_scanner/camera_scanner_plugin.h"
#include "plugins/image_picker/image_picker_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "repository/setting_repository.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/scan/improve_network_stability_page.h"
#include "screen/scan/qr_image_reader.h"
#include "screen/scan/qr_scanner_page.h"
#include "screen/scan/scan_app_bar.h"
#include "screen/scan/scan_result_dialog.h"
#include "screen/scan/scanner_overlay_painter.h"
#include "service/cdn_baseurl_resolver.h"
#include "tavro_app.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"

#include "home_shell_settled.h"
#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {
// Written without a closing slash because that is how a confirmed route is stored: the code for
// this address plus "/" must end up as exactly this text.
const QString kMirror = QStringLiteral("https://api.mirror.example");
// The .invalid ending is reserved and does not resolve, so a case that took this route by mistake
// would still reach no server.
const QString kStaging = QStringLiteral("https://api.staging.invalid");
// Put in place before a scan, so that a case can tell a marker that was removed from one that was
// not there at all.
const QString kStaleMarker =
    QStringLiteral("[\"0.9.0\",\"1\",\"2025-01-01T00:00:00.000Z\",\"https://old.staging.invalid\"]");

// Builds the text with the passphrases of the running build, so the cases hold whatever values the
// build was given. An empty base still gives a well-formed code, which one row needs.
QString routeCode(const QString &base) {
    return QString::fromStdString(
        makeRouteCodeText(base.toStdString(), BuildSettings::kQrKeyPassphrase, BuildSettings::kQrIvPassphrase));
}

// Hands over a chosen file after a delay of app time, or fails; the reading itself is the real one.
class FakeImagePicker : public IImagePicker {
public:
    // Answers at once with the path set by the case; an empty optional is a cancelled choice. The
    // delay and the failure belong to readImage, the second half of the pick.
    QCoro::Task<std::optional<QString>> chooseImage(QWidget *) override {
        ++chooses;
        co_return path;
    }
    // The order matters: first the delay, then the failure, then the real read of the base class.
    // A failure set together with a delay is therefore raised only once the delay is over.
    QCoro::Task<QImage> readImage(QString file) override {
        // Without a delay the clock is not awaited at all, so the ordinary cases do not depend on
        // its speed.
        if (handOverDelay > 0ms)
            co_await AppClock::instance().delay(handOverDelay);
        // The text becomes the message of the exception, and the page is expected to show it after
        // its own words and to log it.
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        co_return co_await IImagePicker::readImage(file);
    }
    // Holds no value until a case sets one, which reads as a cancelled choice.
    std::optional<QString> path;
    std::chrono::milliseconds handOverDelay{0};
    QString failure;
    int chooses = 0;
};

// Stands in for a camera that is absent but usable: hasCamera() is false, and the page must still
// show its preview and take detections. start() and stop() do no more than move the flag the cases
// read.
class FakeScannerController : public ICodeScannerController {
public:
    // The preview belongs to the parent widget by Qt's rules, so the controller keeps no pointer
    // to it.
    QWidget *createPreview(QWidget *parent) override {
        auto *preview = new QWidget(parent);
        preview->setObjectName(QStringLiteral("fakePreview"));
        return preview;
    }
    void start() override { running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    bool hasCamera() const override { return false; }
    // Emits from within the test's own call, so a directly connected handler has begun before this
    // returns; one case reads the log line straight afterwards.
    void detect(const QList<DetectedBarcode> &barcodes) { emit detected(barcodes); }
    // Starts as true, so finding it false after a scan proves that stop() was called.
    bool running = true;
};

// Splits the permission into what is known before asking (status) and what the user replies
// (answer). Asking does not change status, so a case sets both and then counts the requests and
// the controllers made.
class FakeCameraScanner : public ICameraScanner {
public:
    QCoro::Task<CameraPermissionStatus> permissionStatus() override { co_return status; }
    QCoro::Task<CameraPermissionStatus> requestPermission() override {
        ++requests;
        co_return answer;
    }
    // The caller owns the controller. The fixture keeps a guarded pointer that turns null when the
    // page lets it go, so a case waits for a non-null value before using it.
    std::unique_ptr<ICodeScannerController> createController() override {
        ++created;
        auto controller = std::make_unique<FakeScannerController>();
        last = controller.get();
        return controller;
    }
    // Both values start as granted, so a case that is not about permissions goes straight to
    // scanning.
    CameraPermissionStatus status = CameraPermissionStatus::granted;
    CameraPermissionStatus answer = CameraPermissionStatus::granted;
    int requests = 0;
    int created = 0;
    QPointer<FakeScannerController> last;
};

// A registry whose package information has no update time, so a staging route cannot be confirmed, with
// the real preferences and folders over the test's home and fakes for the camera and the picker.
struct QrScannerPageFixture {
    // cameraLibrary: when given, the real camera plugin over that library stands in for the fake. realPicker: the
    // desktop's picker, its panel answered by answerChoicesWith, stands in for the fake picker.
    explicit QrScannerPageFixture(TestEnv &env, const QString &cameraLibrary = QString(), bool realPicker = false)
        : env(env) {
        // The plain pointer is taken before the move, because the registry owns the plugin from
        // then on. It stays good as long as the registry member does; the toasts, the picker and
        // the camera below follow the same pattern.
        auto info = std::make_unique<FakePackageInfo>();
        packageInfo = info.get();
        registry.registerPlugin(QStringLiteral("FakePackageInfo"), std::move(info));
        registry.registerPlugin(QStringLiteral("FakeConnectivity"), std::make_unique<FakeConnectivity>());
        registry.registerPlugin(QStringLiteral("PathProviderPlugin"), std::make_unique<PathProviderPlugin>());
        registry.registerPlugin(QStringLiteral("SharedPreferencesPlugin"), std::make_unique<SharedPreferencesPlugin>());
        auto recording = std::make_unique<RecordingToast>();
        toasts = recording.get();
        registry.registerPlugin(QStringLiteral("RecordingToast"), std::move(recording));
        registry.registerPlugin(QStringLiteral("SecureStoragePlugin"),
                                std::make_unique<SecureStoragePlugin>(SecureStoragePlugin::Backend::fileOnly));
        // Just one of the two pointers is set: with the desktop picker, picker stays null, and the
        // other way round. A case must use the one that it asked for.
        if (realPicker) {
            auto pick = std::make_unique<ImagePickerPlugin>();
            desktopPicker = pick.get();
            registry.registerPlugin(QStringLiteral("ImagePickerPlugin"), std::move(pick));
        } else {
            auto pick = std::make_unique<FakeImagePicker>();
            picker = pick.get();
            registry.registerPlugin(QStringLiteral("FakeImagePicker"), std::move(pick));
        }
        // A real camera plugin is registered ahead of the fake. The fake goes in either way, so
        // camera is not null even when a library is given.
        if (!cameraLibrary.isEmpty())
            registry.registerPlugin(QStringLiteral("CameraScannerPlugin"),
                                    std::make_unique<CameraScannerPlugin>(cameraLibrary));
        auto scan = std::make_unique<FakeCameraScanner>();
        camera = scan.get();
        registry.registerPlugin(QStringLiteral("FakeCameraScanner"), std::move(scan));
        // State left by an earlier case is dropped first. UserData is then created after the new
        // registry has become the global one, so that it works over the plugins registered above.
        UserData::resetForTests();
        AppNet::resetForTests();
        PluginRegistry::setGlobal(&registry);
        data = awaitTask(UserData::getInstance());

        // A single home page lies at the bottom of the stack and also serves as the router's
        // fallback. That gives the depths the cases compare: 1 is home alone, 2 is home with the
        // scanner.
        const PageBuilder home = [](const RouteState &) -> QWidget * { return new QLabel(QStringLiteral("设置")); };
        router = std::make_unique<Router>(&TavroApp::navigatorKey(), QList<RouteDef>{{"/", home, {}}}, home);
        window.resize(1280, 800);
        // The navigator is sized by hand because the window has no layout to do it.
        navigator = router->createNavigator(&window);
        navigator->resize(window.size());
        window.show();
    }
    // Takes things down in the reverse of their use: the router goes while the plugins are still
    // registered, then the process-wide state. The global registry is handed back last, before the
    // registry member dies, or the global pointer would be left pointing at a destroyed object.
    ~QrScannerPageFixture() {
        window.hide();
        router.reset();
        UserData::resetForTests();
        AppNet::resetForTests();
        PluginRegistry::setGlobal(&env.registry());
    }

    // Pushes the page itself instead of asking the router for the location, so the fixture needs
    // no route for it. The completion is kept to show later whether the page has closed.
    QRScannerPage *openScanner() {
        RouteState state;
        state.location = state.path = QStringLiteral("/scan/qr");
        page = new QRScannerPage;
        completion = navigator->pushPage(page, state);
        return page;
    }
    // Gives null while something else is on top, so it can be polled until the dialog appears.
    ScanResultDialog *resultDialog() const { return qobject_cast<ScanResultDialog *>(navigator->topWidget()); }
    // Writes into the test's home folder. An empty path comes back when the file cannot be opened
    // or not all bytes are written; the file is closed when the function returns.
    QString writePicture(const QString &name, const QByteArray &bytes) const {
        const QString path = env.home() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    TestEnv &env;
    PluginRegistry registry;
    FakePackageInfo *packageInfo = nullptr;
    RecordingToast *toasts = nullptr;
    FakeImagePicker *picker = nullptr;
    ImagePickerPlugin *desktopPicker = nullptr;
    FakeCameraScanner *camera = nullptr;
    UserData *data = nullptr;
    // Declared after the registry and therefore destroyed before it, so the widgets under the
    // window go while the plugins still exist.
    QWidget window;
    std::unique_ptr<Router> router;
    PageStack *navigator = nullptr;
    // Turns null when the page is deleted, which can come some time after it has been closed.
    QPointer<QRScannerPage> page;
    std::shared_ptr<RouteCompletion> completion;
};

// The format is named because a buffer has no file name from which Qt could take it. The buffer
// writes straight into bytes and must be open for writing before the save.
QByteArray pngOf(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// QTest columns hold their values as metatypes, so the enumeration must be declared as one. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(CameraPermissionStatus)

class TestQrScannerPage : public QObject {
    Q_OBJECT
private slots:
    // The app runs in Chinese: the root view loads the Chinese texts before any page shows.
    void initTestCase() { S::load(AppLocale(QStringLiteral("zh"))); }
    // Some cases speed the clock up, 100 times or 1000 times, and the next case would inherit
    // that.
    void cleanup() { AppClock::instance().reset(); }

    // An empty stored column marks a refused code. The test derives the rest from it: the marker,
    // the log line, the base URL and whether the page closes.
    void scanOutcome_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("dialogText");
        QTest::addColumn<QString>("stored");
        // The scanned base ends in a slash and the stored one does not.
        QTest::newRow("another route") << routeCode(kMirror + "/") << "配置成功" << kMirror;
        // A code that decrypts to nothing and a text that is no code at all get different
        // messages, so the two rows must stay apart.
        QTest::newRow("empty base") << routeCode(QString()) << "解密失败、二维码内容无效，或密钥不匹配" << QString();
        QTest::newRow("not a code") << QStringLiteral("hello") << "解密失败" << QString();
        // Each of these has one flaw: a scheme of script or file transfer, a user name with a
        // password, a query, a fragment, or no scheme at all.
        for (const char *refused : {"javascript:x", "https://u:p@h", "https://h?x", "https://h#f", "ftp://h", "h.com"})
            QTest::newRow(refused) << routeCode(QString::fromLatin1(refused)) << "二维码内容无效或密钥不匹配"
                                   << QString();
    }
    // Runs one code through the page and then checks the effects in the order they are produced,
    // from the stopped camera to the closed page.
    void scanOutcome() {
        QFETCH(QString, code);
        QFETCH(QString, dialogText);
        QFETCH(QString, stored);
        TestEnv env;
        QrScannerPageFixture f(env);
        awaitTask(f.data->setStringValue(PrefKeys::intentionalStagingApiOverride, kStaleMarker));
        // Read after the fixture has reset the network state, so a refused code is compared with
        // the very base that was in use when it was scanned.
        const QString before = AppNet::instance().baseUrl();
        f.openScanner();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // The controller is made some time after the page opens, once the permission is known, and
        // the check after the scan uses it.
        QTRY_VERIFY(f.camera->last);
        // Waits for the handling to finish, but not for the user's answer to the dialog: the
        // dialog is still open in the lines below.
        awaitTask(f.page->_handleScanResult(code));
        QVERIFY(!f.camera->last->running);

        QTRY_VERIFY(f.resultDialog());
        QCOMPARE(f.resultDialog()->title()->text(), QStringLiteral("扫描结果"));
        QCOMPARE(f.resultDialog()->message()->text(), dialogText);
        QCOMPARE(f.data->getStringValue(PrefKeys::apiBaseUrl), stored);
        QCOMPARE(AppNet::instance().baseUrl(), stored.isEmpty() ? before : stored);
        // A confirmed route that is not staging needs no marker: a stale one goes.
        QCOMPARE(f.data->getStringValue(PrefKeys::intentionalStagingApiOverride),
                 stored.isEmpty() ? kStaleMarker : QString());
        // Compares the whole list, so a second log line, or a line for a refused code, fails as
        // well.
        QCOMPARE(env.logLinesStartingWith(QStringLiteral("Scanned QR result (decoded): ")),
                 stored.isEmpty() ? QStringList()
                                  : QStringList{QStringLiteral("Scanned QR result (decoded): ") + stored});
        // The scanned text itself is never printed.
        QVERIFY(env.logLinesContaining(code).isEmpty());

        QTest::mouseClick(f.resultDialog()->okButton(), Qt::LeftButton);
        // OK closes the dialog; after a success it closes the page too, with no result.
        QTRY_COMPARE(f.navigator->depth(), stored.isEmpty() ? 2 : 1);
        if (!stored.isEmpty()) {
            // The dialog and the page are both gone by now, leaving the home page. The page may
            // already be deleted or just hidden, and both are accepted.
            QVERIFY(f.completion->isCompleted());
            QVERIFY(f.page.isNull() || !f.page->isVisible());
        }
        QVERIFY(f.toasts->texts.isEmpty());
    }

    // A staging route needs a confirmation tied to the package's update time. Without one the page
    // must close with a toast and leave the stored route, the marker and the base URL as they
    // were.
    void stagingRouteThatCannotBeConfirmedIsRefused() {
        TestEnv env;
        QrScannerPageFixture f(env);
        // Checks the condition the case rests on: with a valid update time the refusal below would
        // prove nothing.
        QVERIFY(!f.packageInfo->info.updateTime.isValid());
        const QString before = AppNet::instance().baseUrl();
        f.openScanner();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        awaitTask(f.page->_handleScanResult(routeCode(kStaging)));
        QCOMPARE(f.toasts->texts, QStringList{QStringLiteral("无法保存预发线路，请重新扫码")});
        QTRY_COMPARE(f.navigator->depth(), 1);
        QVERIFY(f.completion->isCompleted());
        QCOMPARE(f.data->getStringValue(PrefKeys::apiBaseUrl), QString());
        QCOMPARE(f.data->getStringValue(PrefKeys::intentionalStagingApiOverride), QString());
        QCOMPARE(AppNet::instance().baseUrl(), before);
    }

    // Needs no page, so it runs on the TestEnv alone. The bad route is written straight into the
    // preferences, past the check that a scan makes.
    void anUnusableStoredRouteIsIgnoredAndKept() {
        TestEnv env;
        UserData *data = awaitTask(UserData::getInstance());
        awaitTask(data->setStringValue(PrefKeys::apiBaseUrl, QStringLiteral("https://u:p@h")));
        QCOMPARE(ApiOverride::stored(), QString());
        QVERIFY(!SettingRepository::apiOverrideActive());
        // Applying the base with such a route in store must fall back to the production address
        // and must not wipe the stored value.
        AppNet::instance().applyApiBase();
        QCOMPARE(AppNet::instance().baseUrl(), QString::fromUtf8(BuildSettings::kProductionApiBase));
        QCOMPARE(data->getStringValue(PrefKeys::apiBaseUrl), QStringLiteral("https://u:p@h"));
        // One line per value, and never the value itself.
        ApiOverride::stored();
        // By now the stored route has been read several times, and still one line is expected.
        const QStringList lines = env.logLinesStartingWith(QStringLiteral("apiBaseUrl ignored: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY(!lines.first().contains(QStringLiteral("u:p")));
        // A usable value is taken up at once, so the earlier verdict does not stick. Both closing
        // slashes are dropped.
        awaitTask(data->setStringValue(PrefKeys::apiBaseUrl, kMirror + "//"));
        QCOMPARE(ApiOverride::stored(), kMirror);
    }

    // The same rule over the whole start of the app, where the bad value comes from a preferences
    // file that exists before anything reads it.
    void anUnusableStoredRouteIsNotAppliedAtStartUp() {
        TestEnv env;
        QVERIFY(env.writePreferencesFile("{\"apiBaseUrl\":\"javascript:alert(1)\"}"));
        // At this speed a wait of one second of app time takes a millisecond.
        AppClock::instance().setSpeedFactor(1000);
        EngineView view;
        startDetached(appMain(&view));
        // Stops at the first of two ends, the root view or a logged start-up error, so that a
        // failed start is reported by the next line instead of after ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(view.rootWidget() || !env.logLinesStartingWith("mainErr:").isEmpty(), 10000);
        QVERIFY(view.rootWidget());
        QCOMPARE(AppNet::instance().baseUrl(), QString::fromUtf8(BuildSettings::kProductionApiBase));
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::apiBaseUrl), QStringLiteral("javascript:alert(1)"));
        QCOMPARE(env.logLinesStartingWith(QStringLiteral("apiBaseUrl ignored: ")).size(), 1);
        // The home shell's own first requests (to a backend that is not there) end here, not in a later case.
        if (auto *home = view.rootWidget()->findChild<HomeParentPage *>()) {
            HomeRecommendViewModel *recommend = home->recommendViewModel();
            QTRY_VERIFY_WITH_TIMEOUT(!recommend->initialLoading && !recommend->isLoadingTopTabs &&
                                         !recommend->isLoadingLivestreams && !recommend->isLoadingChannelHome &&
                                         !recommend->isCheckingVersion(),
                                     10000);
        }
        QTest::qWait(100);
    }

    // An empty stored column means that nothing was saved. Cancelling differs from the other
    // failures in showing no toast.
    void pickedPictures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<QString>("stored");
        QTest::newRow("a route code") << "code" << QStringList() << kMirror;
        QTest::newRow("red modules on blue") << "red-on-blue" << QStringList() << kMirror;
        QTest::newRow("no code in it") << "plain" << QStringList{"未识别到二维码"} << QString();
        QTest::newRow("not a picture") << "corrupt" << QStringList{"无法解析图片"} << QString();
        QTest::newRow("hand-over past 30 s") << "slow" << QStringList{"选择图片超时，请重试"} << QString();
        QTest::newRow("picker error") << "error" << QStringList{"选择图片失败: the disk went away"} << QString();
        QTest::newRow("cancelled") << "cancel" << QStringList() << QString();
    }
    void pickedPictures() {
        QFETCH(QString, kind);
        QFETCH(QStringList, toasts);
        QFETCH(QString, stored);
        TestEnv env;
        QrScannerPageFixture f(env);
        const std::string code =
            makeRouteCodeText(kMirror.toStdString(), BuildSettings::kQrKeyPassphrase, BuildSettings::kQrIvPassphrase);
        // The kinds "slow", "error" and "cancel" keep this readable code, so what stops it from
        // being stored is the failure under test and not the picture.
        QByteArray bytes = QByteArray::fromStdString(makeQrPng(code));
        if (kind == "red-on-blue")
            bytes = QByteArray::fromStdString(makeQrPng(code, 8, 0xFF0000, 0x0000FF));
        else if (kind == "plain") {
            // A flat colour decodes without trouble but holds no code, which must give a different
            // toast from a file that cannot be decoded.
            QImage plain(300, 300, QImage::Format_RGB32);
            plain.fill(QColor(0x40, 0x80, 0xC0));
            bytes = pngOf(plain);
        } else if (kind == "corrupt") {
            // Begins like a real PNG and then breaks off. The length is 30: 8 bytes of signature
            // and 22 of text.
            bytes = QByteArray("\x89PNG\r\n\x1a\n this is not a picture", 30);
        }
        f.picker->path = f.writePicture(QStringLiteral("picked.png"), bytes);
        if (kind == "cancel")
            f.picker->path.reset();
        if (kind == "error")
            f.picker->failure = QStringLiteral("the disk went away");
        if (kind == "slow") {
            // 30 s of app time pass in 300 ms; the hand-over would take 40 s.
            AppClock::instance().setSpeedFactor(100);
            // Longer than the page's limit of 30 s, so the page has to give up while the picker is
            // still busy.
            f.picker->handOverDelay = 40s;
        }
        // The picker is fully prepared before the page opens and the pick begins.
        f.openScanner();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        awaitTask(f.page->_pickAndScanImage());
        QCOMPARE(f.toasts->texts, toasts);
        QCOMPARE(f.data->getStringValue(PrefKeys::apiBaseUrl), stored);
        if (!stored.isEmpty())
            QTRY_VERIFY(f.resultDialog());
        if (kind == "error")
            QCOMPARE(env.logLinesStartingWith(QStringLiteral("Image picker error: ")),
                     QStringList{QStringLiteral("Image picker error: the disk went away")});
        // At 100 times the speed the page gives up after 300 ms and the hand-over ends after 400
        // ms, so 400 ms more are enough to see it through.
        if (kind == "slow") {
            // The late hand-over changes nothing; it ends before the picker goes.
            QTest::qWait(400);
            QCOMPARE(f.toasts->texts, toasts);
        }
    }

    // The page reads only a regular file, and at most a bounded number of its bytes, without ever waiting on it:
    // anything else is a picture it cannot read. Each file starts with a readable code, so only a refusal keeps
    // it from being scanned.
    void unreadablePicksAreRefusedAtOnce_data() {
        // Each row is a file that would hurt a plain read in its own way: by its size, by having
        // no end, by making the reader wait, or by passing the limit by a single byte.
        QTest::addColumn<QString>("kind");
        QTest::newRow("sparse 1 GB PNG") << "sparse";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("named pipe") << "pipe";
        QTest::newRow("one byte past the bound") << "over";
    }
    // Uses the desktop picker, since the refusal under test lies in the real reading. Three things
    // are measured during the pick: the toast, the growth in memory and whether the event loop
    // kept running.
    void unreadablePicksAreRefusedAtOnce() {
        QFETCH(QString, kind);
        TestEnv env;
        QrScannerPageFixture f(env, QString(), true);
        const QByteArray code = QByteArray::fromStdString(makeQrPng(
            makeRouteCodeText(kMirror.toStdString(), BuildSettings::kQrKeyPassphrase, BuildSettings::kQrIvPassphrase)));
        // The name looks like a picture in every row, so a check of the suffix alone would let all
        // of them through.
        const QString path = env.home() + QStringLiteral("/x.jpg");
        // Lives until the end of the case, so the pipe stays in place while the page tries to read
        // it.
        std::unique_ptr<NamedPipe> pipe;
        if (kind == "sparse") {
            // A sparse file of 1 GB takes hardly any disk space, but reading it whole would take
            // that much memory.
            QVERIFY(writeSparseFile(path, code, qint64(1) << 30));
        } else if (kind == "zero") {
            // The device gives zero bytes without end, so a read up to the end of the file would
            // not return.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == "pipe") {
            // An ordinary blocking open of a pipe waits for a writer, which would stop the event
            // loop and with it the ticker below.
            pipe = std::make_unique<NamedPipe>(path);
            QVERIFY(pipe->made());
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(code), code.size());
            // Fills up to the limit plus one. With a code of 1000 bytes and a limit of L, L + 1 -
            // 1000 zeros follow. A PNG ends at its own end mark, so the code in front would still
            // be readable.
            QCOMPARE(file.write(QByteArray(kMaxPickedPictureBytes + 1 - code.size(), '\0')),
                     kMaxPickedPictureBytes + 1 - code.size());
        }
        f.desktopPicker->answerChoicesWith({path});
        f.openScanner();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));

        // Counts turns of the event loop: a page that blocks on the file keeps the timer from
        // firing.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(10);
        // The pick is started and not awaited, so the polling inside the measured block runs the
        // loop. The extra 50 ms give the ticker about five turns even when the refusal comes at
        // once.
        const double grownMb = peakGrowthMegabytes([&] {
            startDetached(f.page->_pickAndScanImage());
            QTRY_VERIFY_WITH_TIMEOUT(!f.toasts->texts.isEmpty(), 5000);
            QTest::qWait(50);
        });
        QCOMPARE(f.toasts->texts, QStringList{QStringLiteral("无法解析图片")});
        // Reading the 1 GB file whole would add about 1024 MB, so 64 leaves room for ordinary
        // allocations and still catches it.
        QVERIFY2(grownMb < 64, qPrintable(QStringLiteral("%1 MB").arg(grownMb)));
        // Five ticks are expected in the 50 ms alone; three leave some slack for a busy machine.
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
        QCOMPARE(f.data->getStringValue(PrefKeys::apiBaseUrl), QString());
        QVERIFY(!f.resultDialog());
    }

    // Red on blue is dark-on-light only when the bytes are taken as BGRA.
    void channelOrdersOfAColourCode() {
        // By the usual weights pure red has a brightness of about 76 of 255 and pure blue about
        // 29, so this code is light on dark. With the two channels exchanged it becomes dark on
        // light and can be read.
        const std::string code =
            makeRouteCodeText(kMirror.toStdString(), BuildSettings::kQrKeyPassphrase, BuildSettings::kQrIvPassphrase);
        QImage picture;
        QVERIFY(picture.loadFromData(QByteArray::fromStdString(makeQrPng(code, 8, 0xFF0000, 0x0000FF)), "PNG"));
        const QImage prepared = QrImageReader::prepare(picture);
        QCOMPARE(prepared.size(), QSize(512, 512));
        QCOMPARE(QrImageReader::read(prepared, ChannelOrder::rgba), std::nullopt);
        QCOMPARE(QrImageReader::read(prepared, ChannelOrder::bgra), std::optional(QString::fromStdString(code)));
        // A black code reads in the first order too, so the miss above comes from the colours and
        // not from the reader.
        QImage black;
        QVERIFY(black.loadFromData(QByteArray::fromStdString(makeQrPng(code)), "PNG"));
        QCOMPARE(QrImageReader::read(QrImageReader::prepare(black), ChannelOrder::rgba),
                 std::optional(QString::fromStdString(code)));
    }

    // An empty press means that no explanation is expected. The outcome names one of three ends:
    // scanning, waiting on the open page, or the page closed.
    void cameraStart_data() {
        QTest::addColumn<CameraPermissionStatus>("status");
        QTest::addColumn<QString>("press");
        QTest::addColumn<CameraPermissionStatus>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("granted: no camera still scans")
            << CameraPermissionStatus::granted << QString() << CameraPermissionStatus::granted << "scanning";
        // The answer would be granted here, but dismissing the explanation must not even ask for
        // it, which the count of requests shows.
        QTest::newRow("denied, explanation dismissed")
            << CameraPermissionStatus::denied << "return" << CameraPermissionStatus::granted << "waiting";
        QTest::newRow("denied, then granted")
            << CameraPermissionStatus::denied << "next" << CameraPermissionStatus::granted << "scanning";
        QTest::newRow("denied, then refused")
            << CameraPermissionStatus::denied << "next" << CameraPermissionStatus::permanentlyDenied << "closed";
    }
    // Follows the page from the known permission through the explanation to the system's request.
    void cameraStart() {
        QFETCH(CameraPermissionStatus, status);
        QFETCH(QString, press);
        QFETCH(CameraPermissionStatus, answer);
        QFETCH(QString, outcome);
        TestEnv env;
        QrScannerPageFixture f(env);
        // Must be set before the page opens, because the page looks at the permission as it
        // starts.
        f.camera->status = status;
        f.camera->answer = answer;
        f.openScanner();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        if (!press.isEmpty()) {
            QTRY_VERIFY(qobject_cast<PermissionTipsDialog *>(f.navigator->topWidget()));
            auto *dialog = qobject_cast<PermissionTipsDialog *>(f.navigator->topWidget());
            // A click on a widget that is not yet shown would be lost, so the dialog must be
            // visible first.
            QTRY_VERIFY(dialog->isVisible());
            QTest::mouseClick(press == "next" ? dialog->nextButton() : dialog->returnButton(), Qt::LeftButton);
        }
        if (outcome == "scanning") {
            QTRY_VERIFY(!f.page->isWaitingForCamera());
            QCOMPARE(f.camera->created, 1);
            QVERIFY(f.page->preview() && f.page->preview()->isVisible());
            QVERIFY(f.page->albumButton()->isVisible());
            QCOMPARE(f.page->albumButton()->toolTip(), QStringLiteral("相册"));
        } else if (outcome == "waiting") {
            // The explanation is gone and the page is still there. The short wait gives an
            // unwanted request or controller time to show itself.
            QTRY_COMPARE(f.navigator->depth(), 2);
            QTest::qWait(50);
            QVERIFY(f.page->isWaitingForCamera());
            QCOMPARE(f.camera->created, 0);
            QCOMPARE(f.camera->requests, 0);
        } else {
            // A final refusal closes the page: one request was made and no controller was created.
            QTRY_COMPARE(f.navigator->depth(), 1);
            QCOMPARE(f.camera->created, 0);
            QCOMPARE(f.camera->requests, 1);
        }
    }

    // Detections come in lists whose entries may lack a text. A list without a text is logged and
    // otherwise ignored; from a mixed list the first text is taken.
    void cameraDetectionsHandOverTheFirstText() {
        TestEnv env;
        QrScannerPageFixture f(env);
        f.openScanner();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QTRY_VERIFY(f.camera->last);
        f.camera->last->detect({DetectedBarcode{std::nullopt}});
        QCOMPARE(env.logLinesStartingWith(QStringLiteral("onDetect called")).size(), 1);
        // Gives a dialog that should not come the time to appear before its absence is checked.
        QTest::qWait(50);
        QVERIFY(!f.resultDialog());
        // The route code stands second of three. Taking the first entry would give nothing, and
        // taking the last would bring up the failure dialog.
        f.camera->last->detect({DetectedBarcode{std::nullopt}, DetectedBarcode{routeCode(kMirror)},
                                DetectedBarcode{QStringLiteral("ignored")}});
        QTRY_VERIFY(f.resultDialog());
        QCOMPARE(f.resultDialog()->message()->text(), QStringLiteral("配置成功"));
        QCOMPARE(f.data->getStringValue(PrefKeys::apiBaseUrl), kMirror);
    }

    // The window is a centred square with 0.7 of the shorter side. For 390 by 744 that is 273, at
    // (390 - 273) / 2 = 58.5 and (744 - 273) / 2 = 235.5. For 1280 by 744 it is 0.7 of 744, which
    // is 520.8.
    void scanWindowStaysInView_data() {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QRectF>("window");
        QTest::newRow("upright") << QSizeF(390, 744) << QRectF(58.5, 235.5, 273, 273);
        QTest::newRow("landscape") << QSizeF(1280, 744) << QRectF(379.6, 111.6, 520.8, 520.8);
    }
    void scanWindowStaysInView() {
        QFETCH(QSizeF, area);
        QFETCH(QRectF, window);
        const QRectF found = ScannerOverlayPainter::scanWindow(area);
        // The products are not exact in binary, so the sides are compared by relative difference.
        // That works here because none of the expected values is zero.
        QVERIFY2(qFuzzyCompare(found.left(), window.left()) && qFuzzyCompare(found.top(), window.top()) &&
                     qFuzzyCompare(found.width(), window.width()) && qFuzzyCompare(found.height(), window.height()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(found.left())
                                .arg(found.top())
                                .arg(found.width())
                                .arg(found.height())));
        // Shaded around the window, clear inside, white on its border.
        QImage image(area.toSize(), QImage::Format_RGB32);
        image.fill(Qt::black);
        {
            // The painter lives in a block of its own so that it has finished before the pixels
            // are read.
            QPainter painter(&image);
            // An even grey stands for the camera picture: inside the window it must come out
            // unchanged, and outside it must be darker.
            painter.fillRect(image.rect(), QColor(200, 200, 200));
            ScannerOverlayPainter().paint(painter, area);
        }
        QCOMPARE(image.pixelColor(window.center().toPoint()), QColor(200, 200, 200));
        QVERIFY(image.pixelColor(2, 2).lightness() < 120);
        // Takes the middle of the upper border. A top of 235.5 is cut to row 235, which the border
        // still covers.
        QCOMPARE(image.pixelColor(QPoint(int(window.center().x()), int(window.top()))), QColor(Qt::white));
    }

    // Goes in from the page before the scanner and back again, to show that closing the scanner
    // without a result leaves no message there.
    void theStabilityPageOpensTheScanner() {
        TestEnv env;
        QrScannerPageFixture f(env);
        RouteState state;
        state.location = state.path = QStringLiteral("/scan/improve_network_stability");
        auto *page = new ImproveNetworkStabilityPage;
        auto closed = f.navigator->pushPage(page, state);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QCOMPARE(page->message()->text(), QStringLiteral("请扫描给定的二维码，提升你的网络连接稳定性。"));
        QCOMPARE(page->addButton()->text(), QStringLiteral("添加二维码"));
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<QRScannerPage *>(f.navigator->currentPage()));
        // The scanner closes with no result, so no snack bar follows.
        f.router->pop();
        QTRY_COMPARE(f.navigator->currentPage(), page);
        // A snack bar would come only after the scanner's result had been handled, so its absence
        // is checked a little later.
        QTest::qWait(50);
        QVERIFY(!page->snackBar());
        QTest::mouseClick(page->appBar()->backButton(), Qt::LeftButton);
        QTRY_VERIFY(closed->isCompleted());
    }
};

QY_TEST_MAIN(TestQrScannerPage)
#include "tst_qr_scanner_page.moc"
