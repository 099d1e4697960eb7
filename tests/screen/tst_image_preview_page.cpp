/*
 * Drives the image preview page through a real router, a fake HTTP server and a scripted gallery,
 * and checks saving, closing and zooming. Each test builds its own fixture, opens the page with a
 * map of arguments and then clicks, drags or sends keys to its widgets. A save first hands the
 * picture's address to the gallery; when that is refused or throws, the page downloads the picture
 * to a temporary file and offers the file instead, at most twice. The tests read the outcome from
 * the toasts, the server's request log, the gallery's records and the temporary folder. Faults and
 * gallery answers have to be set before the click that uses them.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "test_env.h"

#include "db/user_data.h"
#include "interfaces/photo_gallery.h"
#include "interfaces/standard_directories.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/support/image_preview_page.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/image_utils.h"
#include "widget/circular_progress_indicator.h"
#include "widget/zoomable_image_view.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {
// Answers each save from a script ("true", "false" or "throw"; true once the script is used up) and records what
// it was given; with hold set, every answer waits for release().
class ScriptedGallery : public IPhotoGallery {
    Q_OBJECT
public:
    using IPhotoGallery::IPhotoGallery;

    // The arguments are recorded before the coroutine can suspend, so a test that sees a new entry
    // in sources knows that the call has reached its wait and that release() will wake it.
    QCoro::Task<bool> saveImage(QString source, QString albumName) override {
        sources << source;
        albums << albumName;
        existedWhenAsked << QFileInfo::exists(source);
        if (hold)
            co_await qCoro(this, &ScriptedGallery::released);
        // The answer is taken after the wait, so a held call uses up its script entry only once it
        // is released.
        const QString answer = answers.isEmpty() ? QStringLiteral("true") : answers.takeFirst();
        if (answer == "throw")
            throw std::runtime_error("the gallery broke");
        co_return answer == "true";
    }
    // The signal is not remembered: a release with no call waiting is lost, and the next held call
    // needs one of its own.
    void release() { emit released(); }

    QStringList answers;
    QStringList sources;
    QStringList albums;
    // Whether the source was a file on disk at the moment of the call. It has to be noted then,
    // because the page removes its temporary file afterwards.
    QList<bool> existedWhenAsked;
    bool hold = false;

signals:
    void released();
};

// Encodes a plain 200 x 100 picture in memory. The 2:1 shape differs from the 4:3 page, so fitting
// the picture inside and covering the page give different scales, which the zoom test depends on.
QByteArray png() {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(QColor(0x26, 0x46, 0x53));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// Members are destroyed in reverse order, so the router goes before the key and window it was
// given, and the server and environment go last.
struct ImagePreviewPageFixture {
    TestEnv env;
    FakeBackend server;
    // Not owned: the plugin registry takes the object over in the constructor.
    ScriptedGallery *gallery = nullptr;
    QWidget window;
    NavigatorKey key;
    std::unique_ptr<Router> router;

    ImagePreviewPageFixture() {
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        // These resets clear process-wide state, so one test's resolved address or image state
        // does not carry over into the next.
        CdnBaseUrlResolver::resetForTests();
        ImageUtils::getInstance().resetForTests();
        auto scripted = std::make_unique<ScriptedGallery>();
        // The raw pointer has to be taken before the move below empties the unique_ptr.
        gallery = scripted.get();
        env.registry().registerPlugin(QStringLiteral("ScriptedGallery"), std::move(scripted));
        server.serveFile("/cdn/image/pic.png", png().toStdString(), "image/png");
        // The root route is a bare widget, so the preview is the only page with behaviour. The map
        // passed to open() arrives as the route's extra value and becomes the page's arguments.
        router = std::make_unique<Router>(
            &key,
            QList<RouteDef>{{QStringLiteral("/"), [](const RouteState &) { return new QWidget; }, {}},
                            {QStringLiteral("/images/preview"),
                             [](const RouteState &state) { return new ImagePreviewPage(state.extra.toMap()); },
                             {}}},
            [](const RouteState &) { return new QWidget; });
        router->createNavigator(&window);
        window.resize(800, 600);
        window.show();
    }
    // The destructor body runs before any member is destroyed, so the image helper is reset while
    // the server and environment still exist.
    ~ImagePreviewPageFixture() { ImageUtils::getInstance().resetForTests(); }

    QString url() const { return QString::fromStdString(server.baseUrl() + "/cdn/image/pic.png"); }
    // Expects the push to put the page in place at once, without running the event loop. The fixed
    // 800 x 600 size is what the drag positions and the expected zoom scales are based on.
    ImagePreviewPage *open(const QVariantMap &arguments) {
        router->startPush(QStringLiteral("/images/preview"), arguments);
        auto *page = qobject_cast<ImagePreviewPage *>(router->navigator()->currentPage());
        if (!page)
            qFatal("the preview did not open");
        page->resize(800, 600);
        return page;
    }
    // Lists plain files only. The tests expect an empty list once a save has ended, whether it
    // succeeded or failed.
    QStringList tempFiles() const {
        return QDir(PluginRegistry::global().get<IStandardDirectories>().temporaryPath()).entryList(QDir::Files);
    }
    bool closed() const { return router->currentLocation() == QStringLiteral("/"); }
};

// Qt reports the button that caused an event apart from those held during it: a move has no cause
// but the left button is held, while a release is caused by the left button and leaves none held.
// The timestamp is set by hand, so a drag's speed does not depend on how fast the test runs.
void sendMouse(QWidget *target, QEvent::Type type, QPointF position, quint64 time) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, target->mapToGlobal(position), button, buttons, Qt::NoModifier);
    event.setTimestamp(time);
    QApplication::sendEvent(target, &event);
}

// A drag at a steady speed (pixels per second along x and y) for 200 ms, released while moving.
void drag(QWidget *target, QPointF velocity) {
    QPointF position(400, 300);
    quint64 time = 5000;
    sendMouse(target, QEvent::MouseButtonPress, position, time);
    for (int i = 0; i < 10; ++i) {
        time += 20;
        // Each step covers 20 ms: at 101 px/s that is 2.02 px, or 20.2 px over the ten moves.
        position += velocity * 0.02;
        sendMouse(target, QEvent::MouseMove, position, time);
    }
    // Same time and place as the last move, so no rest comes before the release.
    sendMouse(target, QEvent::MouseButtonRelease, position, time);
}
} // namespace

class TestImagePreviewPage : public QObject {
    Q_OBJECT

private slots:
    void argumentsGiveTheAddressAndTag() {
        ImagePreviewPageFixture f;
        ImagePreviewPage *page = f.open({{"text", f.url()}, {"id", "e-1"}});
        QCOMPARE(page->imageUrl(), f.url());
        QCOMPARE(page->tag(), QStringLiteral("e-1"));
        QVERIFY(QTest::qWaitFor([&] { return page->imageView()->state() == ZoomableImageView::State::loaded; }));
        QCOMPARE(page->saveButton()->toolTip(), QStringLiteral("保存图片"));
        QCOMPARE(page->closeButton()->toolTip(), QStringLiteral("关闭"));
        // The buttons sit 16 from the top and the right edge.
        const QRect save = QRect(page->saveButton()->mapTo(page, QPoint()), page->saveButton()->size());
        const QRect close = QRect(page->closeButton()->mapTo(page, QPoint()), page->closeButton()->size());
        // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1
        // here and the - 1 in the gap below. On the 800 wide page the close button ends at 784.
        QCOMPARE(close.right() + 1, page->width() - 16);
        // The save button is centred vertically on the close button: were it 8 shorter, its top
        // would be at 20.
        QCOMPARE(save.top(), 16 + (close.height() - save.height()) / 2);
        QCOMPARE(close.left() - save.right() - 1, 8);
    }

    // With no address the view has failed as soon as the page opens, without any waiting. The
    // click ends in a toast alone: no spinner appears and the gallery is never asked.
    void emptyAddressOnlyToasts() {
        ImagePreviewPageFixture f;
        ImagePreviewPage *page = f.open({});
        QCOMPARE(page->imageUrl(), QString());
        QCOMPARE(page->imageView()->state(), ZoomableImageView::State::failed);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QCOMPARE(f.env.toasts().texts, QStringList{"图片地址为空"});
        QVERIFY(!page->isSaving());
        QVERIFY(page->saveButton()->findChildren<CircularProgressIndicator *>().isEmpty());
        QVERIFY(f.gallery->sources.isEmpty());
    }

    // The gets column counts downloads made by the save alone, and galleryCalls includes the
    // direct attempt. With one failing download and the answers false, true, the direct save is
    // refused, the first GET returns 500 and the second delivers a file the gallery accepts: 2
    // gets, 2 calls.
    void saveOutcomes_data() {
        QTest::addColumn<QStringList>("answers"); // the gallery's answers, the direct save's first
        QTest::addColumn<int>("failingGets");     // fallback downloads that answer 500 first
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<int>("gets");
        QTest::addColumn<int>("galleryCalls");
        const QStringList saved{"图片已保存到相册"};
        const QStringList failed{"图片保存失败"};
        QTest::newRow("direct save") << QStringList{"true"} << 0 << saved << 0 << 1;
        QTest::newRow("direct refused, fallback saves") << QStringList{"false", "true"} << 0 << saved << 1 << 2;
        QTest::newRow("direct raises, fallback saves") << QStringList{"throw", "true"} << 0 << saved << 1 << 2;
        QTest::newRow("first fallback download fails, second counts")
            << QStringList{"false", "true"} << 1 << saved << 2 << 2;
        QTest::newRow("first fallback refused, second counts")
            << QStringList{"false", "false", "true"} << 0 << saved << 2 << 3;
        // The last answer stays unused, which shows that the page stops after the first fallback
        // that succeeds.
        QTest::newRow("first fallback saves after a failing second would")
            << QStringList{"false", "true", "false"} << 0 << saved << 1 << 2;
        QTest::newRow("both fallbacks refused") << QStringList{"false", "false", "false"} << 0 << failed << 2 << 3;
        QTest::newRow("gallery raises in both fallbacks")
            << QStringList{"false", "throw", "throw"} << 0 << failed << 2 << 3;
        // A failed download never reaches the gallery, so the direct attempt remains the only
        // call.
        QTest::newRow("both downloads fail") << QStringList{"false"} << 2 << failed << 2 << 1;
    }
    void saveOutcomes() {
        QFETCH(QStringList, answers);
        QFETCH(int, failingGets);
        QFETCH(QStringList, toasts);
        QFETCH(int, gets);
        QFETCH(int, galleryCalls);
        ImagePreviewPageFixture f;
        f.gallery->answers = answers;
        ImagePreviewPage *page = f.open({{"text", f.url()}});
        // The view's own download must be over before the log is cleared and the fault is set;
        // otherwise it would be counted as a fallback or use up one of the 500 answers.
        QVERIFY(QTest::qWaitFor([&] { return page->imageView()->state() != ZoomableImageView::State::loading; }));
        f.server.clearLog();
        if (failingGets > 0) {
            FakeFault fault;
            fault.status = 500;
            fault.times = failingGets;
            f.server.fault("GET", "/cdn/image/pic.png", fault);
        }
        QSignalSpy finished(page, &ImagePreviewPage::saveFinished);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(f.env.toasts().texts, toasts);
        QCOMPARE(int(f.server.count("GET", "/cdn/image/pic.png")), gets);
        QCOMPARE(f.gallery->sources.size(), galleryCalls);
        QCOMPARE(f.gallery->sources.first(), f.url());
        QVERIFY(f.gallery->albums.count(QStringLiteral("青屿听坊")) == f.gallery->albums.size());
        // Every fallback handed over a file of its own in the app's temporary folder, and removed it.
        const QString temporary = PluginRegistry::global().get<IStandardDirectories>().temporaryPath();
        // Starts at 1 because entry 0 is the web address given to the direct save, not a file.
        for (qsizetype i = 1; i < f.gallery->sources.size(); ++i) {
            const QFileInfo file(f.gallery->sources.at(i));
            QCOMPARE(file.absolutePath(), QFileInfo(temporary).absoluteFilePath());
            QVERIFY2(file.fileName().startsWith("image_") && file.fileName().endsWith(".jpg"),
                     qPrintable(file.fileName()));
            QVERIFY(f.gallery->existedWhenAsked.at(i));
        }
        QCOMPARE(f.tempFiles(), QStringList());
        QVERIFY(!page->isSaving());
        QVERIFY(page->saveButton()->isEnabled());
        // Two fallback attempts fail, yet the failure is logged once for the whole save.
        if (toasts == QStringList{"图片保存失败"})
            QCOMPARE(f.env.logLinesStartingWith("下载图片失败: 手动下载失败: ").size(), 1);
    }

    // The fallback downloads web addresses only: the network manager would also read a file: address.
    void theFallbackRefusesOtherSchemes() {
        // The file exists and holds a valid picture, so a missing or broken file cannot explain
        // the failure. The gallery sees only the direct attempt, which shows that no temporary
        // copy was offered to it.
        ImagePreviewPageFixture f;
        f.gallery->answers = {"false"};
        const QString secret = QDir(f.env.home()).filePath("secret.png");
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png());
        file.close();
        ImagePreviewPage *page = f.open({{"text", QUrl::fromLocalFile(secret).toString()}});
        QSignalSpy finished(page, &ImagePreviewPage::saveFinished);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(f.env.toasts().texts, QStringList{"图片保存失败"});
        QCOMPARE(f.gallery->sources, QStringList{QUrl::fromLocalFile(secret).toString()});
        QCOMPARE(f.tempFiles(), QStringList());
    }

    void aSecondClickWhileSavingDoesNothing() {
        ImagePreviewPageFixture f;
        f.gallery->hold = true;
        ImagePreviewPage *page = f.open({{"text", f.url()}});
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        // Checked straight after the click: the page must mark itself busy before the save first
        // suspends.
        QVERIFY(page->isSaving());
        QVERIFY(!page->saveButton()->isEnabled());
        QCOMPARE(page->saveButton()->findChildren<CircularProgressIndicator *>().size(), 1);
        // A disabled button ignores this click, so it is the direct call below that exercises the
        // page's own check.
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        startDetached(page->_downloadImage()); // even a direct call while one runs does nothing
        QTest::qWait(50);
        QCOMPARE(f.gallery->sources.size(), 1);
        QSignalSpy finished(page, &ImagePreviewPage::saveFinished);
        f.gallery->release();
        // wait() counts only signals that arrive while it runs, so the save has to finish through
        // the event loop and not inside release().
        QVERIFY(finished.wait(5000));
        QCOMPARE(f.gallery->sources.size(), 1);
        QCOMPARE(f.env.toasts().texts, QStringList{"图片已保存到相册"});
        QVERIFY(!page->isSaving());
        QVERIFY(page->saveButton()->findChildren<CircularProgressIndicator *>().isEmpty());
    }

    // The save is held twice: the direct attempt is refused after the page has closed, then the
    // fallback downloads the picture and waits for the gallery again. The toast and the removal of
    // the temporary file must therefore not depend on the page.
    void aSaveOutlivesTheClosedPage() {
        ImagePreviewPageFixture f;
        f.gallery->hold = true;
        f.gallery->answers = {"false", "true"};
        ImagePreviewPage *page = f.open({{"text", f.url()}});
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTest::mouseClick(page->closeButton(), Qt::LeftButton);
        QVERIFY(f.closed());
        // Lets the event loop run while the gallery still holds its answer, so that pending
        // deletion of the closed page can take place. The page pointer must not be used from here
        // on.
        QTest::qWait(20);
        f.gallery->release();
        // Waiting for the second call keeps the next release from being emitted before anything
        // listens for it.
        QVERIFY(QTest::qWaitFor([&] { return f.gallery->sources.size() == 2; }, 5000));
        f.gallery->release();
        QVERIFY(QTest::qWaitFor([&] { return !f.env.toasts().texts.isEmpty(); }, 5000));
        QCOMPARE(f.env.toasts().texts, QStringList{"图片已保存到相册"});
        QCOMPARE(f.tempFiles(), QStringList());
    }

    // The pairs place the closing threshold between 99 and 101 px/s in either direction. The
    // sideways row is far faster overall, but its vertical part is only 40 px/s, so it must not
    // close the page.
    void verticalFlingCloses_data() {
        QTest::addColumn<QPointF>("velocity");
        QTest::addColumn<bool>("closes");
        QTest::newRow("down at 101 px/s") << QPointF(0, 101) << true;
        QTest::newRow("down at 99 px/s") << QPointF(0, 99) << false;
        QTest::newRow("up at 101 px/s") << QPointF(0, -101) << true;
        QTest::newRow("up at 99 px/s") << QPointF(0, -99) << false;
        QTest::newRow("sideways, fast") << QPointF(900, 40) << false;
    }
    void verticalFlingCloses() {
        QFETCH(QPointF, velocity);
        QFETCH(bool, closes);
        ImagePreviewPageFixture f;
        ImagePreviewPage *page = f.open({{"text", f.url()}});
        QVERIFY(QTest::qWaitFor([&] { return page->imageView()->state() == ZoomableImageView::State::loaded; }));
        drag(page->imageView(), velocity);
        QCOMPARE(f.closed(), closes);
    }

    // Averaged from press to release this drag still makes 300 px in 300 ms, or 1000 px/s, well
    // above the closing speed. The page stays open only if the speed is judged at the moment of
    // release.
    void aDragThatRestsBeforeReleaseDoesNotClose() {
        ImagePreviewPageFixture f;
        ImagePreviewPage *page = f.open({{"text", f.url()}});
        ZoomableImageView *view = page->imageView();
        sendMouse(view, QEvent::MouseButtonPress, {400, 100}, 1000);
        sendMouse(view, QEvent::MouseMove, {400, 400}, 1100);          // 3000 px/s ...
        sendMouse(view, QEvent::MouseButtonRelease, {400, 400}, 1300); // ... then held still for 200 ms
        QVERIFY(!f.closed());
    }

    void zoomStaysWithinItsBounds() {
        ImagePreviewPageFixture f;
        ImagePreviewPage *page = f.open({{"text", f.url()}});
        ZoomableImageView *view = page->imageView();
        QVERIFY(QTest::qWaitFor([&] { return view->state() == ZoomableImageView::State::loaded; }));
        // 200 x 100 in 800 x 600: contained at 4 (the whole picture), covered at 6.
        QCOMPARE(view->minScale(), 4.0);
        QCOMPARE(view->maxScale(), 24.0);
        QCOMPARE(view->scale(), 4.0);
        // Five steps already pass the limit (4 x 1.5^4 = 20.25, then 30.4), so the remaining ones
        // check that the scale stays put at 24. On the way down 24 becomes 12, 6 and then 3, which
        // is held at 4.
        for (int i = 0; i < 30; ++i)
            view->zoomBy(1.5, {400, 300});
        QCOMPARE(view->scale(), 24.0);
        for (int i = 0; i < 30; ++i)
            view->zoomBy(0.5, {400, 300});
        QCOMPARE(view->scale(), 4.0);
        // Zoomed in, a vertical drag pans the picture instead of closing the page.
        view->zoomBy(3, {400, 300});
        // At scale 12 the picture is 1200 high in a 600 high view, which leaves 300 to pan either
        // way. The drag moves 80 px down at 400 px/s, fast enough to close the page if it were not
        // zoomed in.
        drag(view, {0, 400});
        QVERIFY(!f.closed());
        QVERIFY(view->offset().y() > 0);
    }

    void closeButtonAndEscapeClose() {
        ImagePreviewPageFixture f;
        ImagePreviewPage *page = f.open({{"text", f.url()}});
        QTest::mouseClick(page->closeButton(), Qt::LeftButton);
        QVERIFY(f.closed());
        // Opens a second page on the same router, which also shows that the preview can be opened
        // again after closing. The earlier pointer is replaced because that page has been popped.
        page = f.open({{"text", f.url()}});
        QTest::keyClick(page, Qt::Key_Escape);
        QVERIFY(f.closed());
    }
};

QY_TEST_MAIN(TestImagePreviewPage)
#include "tst_image_preview_page.moc"
