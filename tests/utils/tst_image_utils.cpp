/*
 * Runs ImageUtils and the widgets it builds against a fake HTTP backend, and checks states, sizes,
 * pixels and the number of requests made. Pictures are encoded in memory, served under a path and
 * then asked for in one of three ways: through a widget builder, by awaiting picture(), or by
 * calling cachedPicture(), which answers later by signal. ImageUtils is a singleton, so the
 * fixture resets it before and after a test to keep cached pictures and counters from leaking into
 * the next one. The backend's request counts and networkFetches() together tell a cache hit from a
 * load.
 */
#include "fake_backend.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/preferences_store.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/image_utils.h"
#include "widget/network_image.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
QByteArray encoded(QSize size, const char *format, QColor colour = QColor(0x2a, 0x9d, 0x8f)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into bytes, which is declared first so that it outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Saving fails when Qt has no writer for the format, as with webp when its plugin is absent.
    // Stopping here keeps an empty body from being served and failing later as a decoding error.
    if (!image.save(&buffer, format))
        qFatal("cannot encode a %s picture", format);
    return bytes;
}

std::string str(const QByteArray &bytes) {
    return bytes.toStdString();
}

// Preferences open and a fresh ImageUtils (memory and disk caches empty) over the test's home.
struct ImageUtilsFixture {
    // Built first and destroyed last, so the backend and the reset in the destructor both work
    // inside a live test environment.
    TestEnv env;
    FakeBackend server;

    ImageUtilsFixture() {
        if (!server.start())
            qFatal("fake backend did not start");
        // Awaited here so that UserData is open before a test writes through UserData::store().
        awaitTask(UserData::getInstance());
        CdnBaseUrlResolver::resetForTests();
        ImageUtils::getInstance().resetForTests();
    }
    ~ImageUtilsFixture() { ImageUtils::getInstance().resetForTests(); }
    // The path is appended as it stands with no separator added, so callers give the leading
    // slash.
    QString url(const std::string &path) const { return QString::fromStdString(server.baseUrl() + path); }
};

// Ends the run instead of returning null, so callers use the result without a check. The caller's
// unique_ptr keeps ownership; this is only a typed view of the same widget.
NetworkImage *asImage(QWidget *widget) {
    auto *image = qobject_cast<NetworkImage *>(widget);
    if (!image)
        qFatal("the builder did not give a network image");
    return image;
}
} // namespace

class TestImageUtils : public QObject {
    Q_OBJECT

private slots:
    // The expected failure picture follows from builder and radius. For "normal" and "square", a
    // radius equal to the side expects kImageFailed, and a smaller one (24 of 48, 0 of 64) expects
    // kImageLoadingFailed. The banner expects the big picture.
    void blankAddressFallsBackAtOnceWithoutNetwork_data() {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QString>("url");
        QTest::addColumn<double>("side");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QString>("picture");
        const QString failed = QString::fromLatin1(ImageUtils::kImageFailed);
        const QString loadingFailed = QString::fromLatin1(ImageUtils::kImageLoadingFailed);
        const QString big = QString::fromLatin1(ImageUtils::kBigImageLoadingFailed);
        QTest::newRow("circular avatar") << "normal"
                                         << "" << 48.0 << 48.0 << failed;
        QTest::newRow("rounded avatar") << "normal"
                                        << "" << 48.0 << 24.0 << loadingFailed;
        QTest::newRow("white space only") << "normal"
                                          << " \t\n"
                                          << 48.0 << 48.0 << failed;
        QTest::newRow("square, circular") << "square"
                                          << "" << 64.0 << 64.0 << failed;
        QTest::newRow("square, square corners") << "square"
                                                << "" << 64.0 << 0.0 << loadingFailed;
        QTest::newRow("banner") << "banner"
                                << " " << 120.0 << 8.0 << big;
    }
    void blankAddressFallsBackAtOnceWithoutNetwork() {
        QFETCH(QString, builder);
        QFETCH(QString, url);
        QFETCH(double, side);
        QFETCH(double, radius);
        QFETCH(QString, picture);
        const QString failed = QString::fromLatin1(ImageUtils::kImageFailed);
        ImageUtilsFixture f;
        ImageUtils &utils = ImageUtils::getInstance();
        // For the banner, side is the height and 300 the width, so 120 gives a widget of 300 x
        // 120. The other two builders give a square of side x side.
        std::unique_ptr<QWidget> widget(builder == "normal"   ? utils.normalImageWidget(url, side, radius, side)
                                        : builder == "square" ? utils.squareImageWidget(url, side, radius)
                                                              : utils.bannerImageWidget(url, side, 300, radius));
        NetworkImage *image = asImage(widget.get());
        // The event loop has not run since the widget was built, so a blank address must go to
        // failed directly, without passing through loading.
        QCOMPARE(image->state(), NetworkImage::State::failed);
        QCOMPARE(image->style().failurePicture, picture);
        QVERIFY2(!QImage(picture).isNull(), "the failure picture is an asset of the app");
        QCOMPARE(image->size(), builder == "banner" ? QSize(300, int(side)) : QSize(int(side), int(side)));
        // The fallback box is drawn with its corners cut; its grey shows beside the picture, which the avatar's
        // failure picture covers all but the rim of.
        const QImage shot = widget->grab().toImage();
        QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2).alpha(), 255);
        // The corner pixel is surely cut away only when the radius reaches half the side: 24 * 2 =
        // 48 qualifies for the 48 box, while the banner's 8 * 2 = 16 is far below 120 and is left
        // out.
        if (radius * 2 >= side)
            QCOMPARE(shot.pixelColor(0, 0).alpha(), 0);
        if (picture != failed)
            QCOMPARE(shot.pixelColor(2, shot.height() / 2).rgb(), NetworkImage::kFallbackBackground);
        // Gives a request started by mistake 50 ms to reach the backend before the zero counts are
        // read.
        QTest::qWait(50);
        QCOMPARE(utils.networkFetches(), 0);
        QVERIFY(f.server.requests().empty());
    }

    void pictureIsFetchedOnceDecodedWithinBoundsAndDrawn() {
        ImageUtilsFixture f;
        f.server.serveFile("/cdn/image/big.png", str(encoded({600, 400}, "png")), "image/png");
        ImageUtils &utils = ImageUtils::getInstance();
        std::unique_ptr<QWidget> first(utils.squareImageWidget(f.url("/cdn/image/big.png"), 40, 8));
        // Asked for before the event loop has run again, so the first load is still under way and
        // the second view has to join it; a plain cache lookup would miss and fetch twice.
        std::unique_ptr<QWidget> second(utils.squareImageWidget(f.url("/cdn/image/big.png"), 40, 8));
        NetworkImage *a = asImage(first.get());
        NetworkImage *b = asImage(second.get());
        // Waits for the end of loading rather than for loaded, so a failed load shows up at once
        // in the comparison below instead of after 10 seconds.
        QVERIFY(QTest::qWaitFor([&] { return a->state() != NetworkImage::State::loading; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return b->state() != NetworkImage::State::loading; }, 10000));
        QCOMPARE(a->state(), NetworkImage::State::loaded);
        QCOMPARE(b->state(), NetworkImage::State::loaded);
        // One fetch for both views, and the picture decoded to fit the square builder's 225 x 225.
        QCOMPARE(f.server.count("GET", "/cdn/image/big.png"), std::size_t(1));
        // Fitting keeps the 3:2 shape: 225 / 600 = 0.375 is the smaller factor, and 400 * 0.375 =
        // 150.
        QCOMPARE(a->picture().size(), QSize(225, 150));
        const QImage shot = first->grab().toImage();
        QCOMPARE(shot.pixelColor(20, 20), QColor(0x2a, 0x9d, 0x8f));
    }

    void failedLoadShowsTheFallback() {
        ImageUtilsFixture f;
        std::unique_ptr<QWidget> widget(
            ImageUtils::getInstance().normalImageWidget(f.url("/cdn/image/missing.png"), 48, 24, 48));
        NetworkImage *image = asImage(widget.get());
        // Nothing is served under this path, which only the backend's answer can tell, so the
        // widget has to start in loading.
        QCOMPARE(image->state(), NetworkImage::State::loading);
        QVERIFY(QTest::qWaitFor([&] { return image->state() != NetworkImage::State::loading; }, 10000));
        QCOMPARE(image->state(), NetworkImage::State::failed);
        // Radius 24 on a side of 48 gives the same fallback picture as a blank address with that
        // shape.
        QCOMPARE(image->style().failurePicture, QString::fromLatin1(ImageUtils::kImageLoadingFailed));
    }

    void webpDecodes() {
        ImageUtilsFixture f;
        f.server.serveFile("/cdn/image/cover.webp", str(encoded({300, 300}, "webp", QColor(0xe7, 0x6f, 0x51))),
                           "image/webp");
        const std::optional<QImage> image =
            awaitTask(ImageUtils::getInstance().picture(f.url("/cdn/image/cover.webp"), ImageUtils::kNormalBounds));
        QVERIFY(image);
        // The 300 x 300 source is larger than the bounds on both sides and is scaled down to fill
        // them.
        QCOMPARE(image->size(), QSize(225, 225));
        const QColor centre = image->pixelColor(112, 112);
        // WebP as saved here is lossy, so the colour is compared with a tolerance of less than 8
        // on red and green instead of exactly.
        QVERIFY2(std::abs(centre.red() - 0xe7) < 8 && std::abs(centre.green() - 0x6f) < 8, "decoded colour");
    }

    // The cache is keyed by the server's address: after the resolver moves the address onto another base, the
    // picture still comes from the cache, and the new base is never asked.
    void pictureSurvivesAChangeOfCdnBase() {
        ImageUtilsFixture f;
        FakeBackend other;
        QVERIFY(other.start());
        const QByteArray png = encoded({100, 100}, "png");
        f.server.serveFile("/img/cover.png", str(png), "image/png");
        other.serveFile("/img/cover.png", str(png), "image/png");
        const QString baseA = f.url("/img");
        const QString baseB = QString::fromStdString(other.baseUrl() + "/img");
        const QString config =
            QStringLiteral(R"({"configVersion":"v1","groups":[{"baseUrlType":4,"candidates":["%1","%2"]}]})")
                .arg(baseA, baseB);
        // Stored before the bootstrap, which takes its configuration from the preferences; in the
        // other order the resolver would know neither base.
        QVERIFY(awaitTask(UserData::store()->setString(PrefKeys::cdnBaseUrlConfigJson, config)));
        awaitTask(CdnBaseUrlResolver::instance().bootstrapFromCache());
        const QString serverUrl = baseA + "/cover.png";
        QCOMPARE(ImageUtils::_resolveImageUrl(serverUrl), serverUrl);

        ImageUtils &utils = ImageUtils::getInstance();
        QVERIFY(awaitTask(utils.picture(serverUrl, ImageUtils::kNormalBounds)));
        QCOMPARE(f.server.count("GET", "/img/cover.png"), std::size_t(1));

        // A reported success makes B the preferred base, so the same server address now resolves
        // to B although nothing was fetched from there.
        CdnBaseUrlResolver::instance().reportSuccess(CdnBaseUrlType::oldImage, baseB);
        QCOMPARE(ImageUtils::_resolveImageUrl(serverUrl), baseB + "/cover.png"); // the route has moved
        // Memory forgotten and the disk cache opened anew, as in the next run of the app.
        utils.resetForTests();
        const std::optional<QImage> again = awaitTask(utils.picture(serverUrl, ImageUtils::kNormalBounds));
        QVERIFY(again);
        QCOMPARE(again->size(), QSize(100, 100));
        QCOMPARE(other.requests().size(), std::size_t(0));
        QCOMPARE(f.server.count("GET", "/img/cover.png"), std::size_t(1));
        // The first fetch was made before the reset, which also set this counter back, so zero
        // means that the second picture came from disk.
        QCOMPARE(utils.networkFetches(), 0);
    }

    // cachedPicture() returns at once, with a null picture on a miss, and starts a load that ends
    // in pictureReady or pictureFailed. A painter can therefore call it on each repaint and draw
    // again when the signal names its address and bounds.
    void paintedRowsGetThePictureBySignal() {
        ImageUtilsFixture f;
        f.server.serveFile("/cdn/image/row.png", str(encoded({50, 50}, "png")), "image/png");
        ImageUtils &utils = ImageUtils::getInstance();
        const QString url = f.url("/cdn/image/row.png");
        // Connected before the first call, since a spy records only what is emitted after it was
        // made.
        QSignalSpy ready(&utils, &ImageUtils::pictureReady);
        QVERIFY(utils.cachedPicture(url, ImageUtils::kSquareBounds).isNull());
        QVERIFY(utils.cachedPicture(url, ImageUtils::kSquareBounds).isNull()); // still one load
        QVERIFY(ready.wait(10000));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().at(0).toString(), url);
        QCOMPARE(ready.first().at(1).toSize(), ImageUtils::kSquareBounds);
        QCOMPARE(utils.cachedPicture(url, ImageUtils::kSquareBounds).size(), QSize(50, 50));
        QCOMPARE(f.server.count("GET", "/cdn/image/row.png"), std::size_t(1));

        QSignalSpy failed(&utils, &ImageUtils::pictureFailed);
        QVERIFY(utils.cachedPicture(f.url("/cdn/image/none.png"), ImageUtils::kSquareBounds).isNull());
        QVERIFY(failed.wait(10000));
    }

    void onlyWebAddressesAreFetched() {
        ImageUtilsFixture f;
        const QString path = QDir(f.env.home()).filePath("local.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(encoded({10, 10}, "png"));
        file.close();
        // The file exists and holds a valid picture, so the empty result comes from its file
        // address being refused, not from a failed read.
        QVERIFY(!awaitTask(ImageUtils::getInstance().picture(QUrl::fromLocalFile(path).toString(), {64, 64})));
        QCOMPARE(ImageUtils::getInstance().networkFetches(), 0);
    }
};

QY_TEST_MAIN(TestImageUtils)
#include "tst_image_utils.moc"
