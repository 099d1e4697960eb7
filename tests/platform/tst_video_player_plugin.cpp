/*
 * Runs the video controller against small generated clips and checks the state it reports through
 * value(). A local HTTP backend, started once, serves whole clips, a page that is no video, and
 * bodies that break off midway. A typical case creates a controller, awaits initialize(), then
 * plays, pauses or seeks, and polls value() while the event loop runs. The plugin's outputs are
 * chosen before the first controller is made, and the cases share that plugin unless they need a
 * different output.
 */
#include "test_env.h"

#include "fake_backend.h"
#include "plugins/audio_player/audio_player_plugin.h"
#include "plugins/video_player/video_player_plugin.h"
#include "sample_catalogue.h"
#include "test_files.h"
#include "video_clips.h"

#include <QtTest>

#include <memory>

using std::chrono::milliseconds;

namespace {

// "bytes=a-" or "bytes=a-b": the first byte asked for, 0 without a range.
std::size_t videoRangeStart(const FakeRequest &request) {
    // For "bytes=500-" the dash is at index 9, so three characters are taken from index 6 and the
    // result is 500. Digits must follow the prefix, because std::stoull throws on empty text.
    const std::string range = request.header("Range");
    if (range.rfind("bytes=", 0) != 0)
        return 0;
    return std::stoull(range.substr(6, range.find('-') - 6));
}

// The error text of a failed initialisation, or "" when it succeeded.
QString initializationError(IVideoPlayerController &controller) {
    try {
        // Only a VideoPlayerException is turned into text; anything else thrown while loading
        // passes through to the test.
        awaitTask(controller.initialize(), 15000);
    } catch (const VideoPlayerException &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

// The libmpv video controller with the null outputs, against clips served over loopback HTTP and from files.
class TestVideoPlayerPlugin : public QObject {
    Q_OBJECT
private:
    TestEnv _env;
    FakeBackend _backend;
    VideoPlayerPlugin _plugin;

    QString url(const QString &path) const { return QString::fromStdString(_backend.baseUrl()) + path; }

    // Every answer for path breaks off after cutBytes of the clip; a request for the rest gets restStatus instead
    // when it is set, else the same cut again.
    void serveCut(const std::string &path, const std::string &clip, std::size_t cutBytes, int restStatus) {
        // The route handler runs after this function has returned, so it shares ownership of one
        // copy of the clip instead of referring to the argument.
        auto bytes = std::make_shared<const std::string>(clip);
        _backend.route("GET", path, [bytes, cutBytes, restStatus](const FakeRequest &request) {
            // Held to the last byte, which keeps substr in range and the Content-Range start no
            // greater than its end. The clip must not be empty, or size() - 1 would wrap around.
            const std::size_t start = std::min(videoRangeStart(request), bytes->size() - 1);
            if (start > 0 && restStatus != 0)
                return FakeResponse{restStatus, "gone", "text/plain", {}};
            FakeResponse response;
            response.contentType = "video/x-yuv4mpeg";
            response.headers.emplace_back("Accept-Ranges", "bytes");
            response.body = bytes->substr(start);
            // A request with a Range header gets 206 even from byte 0; one without gets the
            // response's default status and no Content-Range.
            if (!request.header("Range").empty()) {
                response.status = 206;
                response.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                                   std::to_string(bytes->size() - 1) + "/" +
                                                                   std::to_string(bytes->size()));
            }
            // The cut is a position in the clip, but the body begins at start, so the difference
            // is what counts: with a cut at 1000 and a request from 400, the body breaks off after
            // 600 bytes.
            response.dropAfterBytes = start < cutBytes ? cutBytes - start : 0;
            return response;
        });
    }

private slots:
    void initTestCase() {
        QVERIFY(_backend.start());
        // The null outputs need neither a display nor a sound device.
        _plugin.setVideoOutput(QStringLiteral("null"));
        _plugin.setAudioOutput(QStringLiteral("null"));
        _plugin.setReconnectDelayMax(std::chrono::seconds(0));
        // The arguments are seconds, frames per second, width and height, so this clip has 30
        // frames of 96 by 54.
        _backend.serveFile("/wide.y4m", makeY4mVideo(3, 10, 96, 54), "video/x-yuv4mpeg");
        _backend.serveFile("/tall.y4m", makeY4mVideo(3, 10, 54, 96), "video/x-yuv4mpeg");
        _backend.serveFile("/square.y4m", makeY4mVideo(3, 10, 64, 64), "video/x-yuv4mpeg");
        _backend.serveFile("/short.y4m", makeY4mVideo(1, 10, 96, 54), "video/x-yuv4mpeg");
        _backend.serveFile("/page.html", "<html><body>not a video</body></html>", "text/html");
    }

    void initializationReadsTheLengthAndTheShape_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<double>("aspectRatio");
        QTest::newRow("16:9 over HTTP") << "/wide.y4m" << false << 96.0 / 54.0;
        QTest::newRow("9:16 over HTTP") << "/tall.y4m" << false << 54.0 / 96.0;
        QTest::newRow("1:1 over HTTP") << "/square.y4m" << false << 1.0;
        // The space and the percent sequence must be taken as they stand; decoding the path like a
        // URL would look for a file that does not exist.
        QTest::newRow("16:9 from a file") << "wide %E4 clip.y4m" << true << 96.0 / 54.0;
    }
    void initializationReadsTheLengthAndTheShape() {
        QFETCH(QString, path);
        QFETCH(bool, fromFile);
        QFETCH(double, aspectRatio);
        std::unique_ptr<IVideoPlayerController> controller;
        if (fromFile) {
            const QString file = _env.home() + QLatin1Char('/') + path;
            writeFile(file, QByteArray::fromStdString(makeY4mVideo(3, 10, 96, 54)));
            controller = _plugin.file(file);
        } else {
            controller = _plugin.networkUrl(url(path));
        }
        // Creating a controller does not make it ready; that takes initialize().
        QVERIFY(!controller->value().isInitialized);
        QCOMPARE(initializationError(*controller), QString());
        const VideoPlayerValue value = controller->value();
        QVERIFY(value.isInitialized);
        QVERIFY(!value.isPlaying);
        QVERIFY(!value.hasError());
        // The slack of 150 ms is one and a half frames at 10 frames per second.
        QVERIFY2(qAbs(value.duration.count() - 3000) <= 150, qPrintable(QString::number(value.duration.count())));
        QVERIFY2(qAbs(value.aspectRatio - aspectRatio) < 0.01, qPrintable(QString::number(value.aspectRatio)));
        QCOMPARE(value.position, milliseconds(0));
    }

    void failedInitializationSaysWhy_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        // The address can be built here because Qt Test runs initTestCase, which starts the
        // backend, before it asks for any rows.
        QTest::newRow("missing") << url("/none.y4m") << "404";
        // Every string contains the empty one, so for this row and the next only the presence of a
        // message is checked, not its wording.
        QTest::newRow("not a video") << url("/page.html") << "";
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/a.y4m").arg(FakeBackend::refusedPort()) << "";
    }
    void failedInitializationSaysWhy() {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        auto controller = _plugin.networkUrl(address);
        const QString error = initializationError(*controller);
        QVERIFY2(!error.isEmpty(), "the load must fail");
        QVERIFY2(error.contains(expected), qPrintable(error));
        QVERIFY(!controller->value().isInitialized);
    }

    void withoutGlTheVideoStillLoadsAndPlays() {
        // A plugin of its own, so that the shared one keeps its null video output for the other
        // cases.
        VideoPlayerPlugin plugin;
        plugin.setVideoOutput(QStringLiteral("libmpv"));
        plugin.setAudioOutput(QStringLiteral("null"));
        auto controller = plugin.networkUrl(url("/short.y4m"));
        // The window is never shown. Declared after the controller, it is destroyed first and
        // takes the view with it while the controller still exists.
        QWidget window;
        QWidget *view = controller->createView(&window);
        QVERIFY(view);
        QCOMPARE(initializationError(*controller), QString());
        awaitTask(controller->play());
        // The clip lasts one second, so playback must run to its end by itself although no frame
        // can be drawn.
        QTRY_VERIFY_WITH_TIMEOUT(!controller->value().isPlaying, 5000);
        QCOMPARE(controller->value().position, controller->value().duration);
    }

    void aMissingVideoSaysSoWhileAnAudioPlayerHoldsAnItem() {
        // ffmpeg's log reaches libmpv's first instance only: the audio player's, here.
        AudioPlayerPlugin audio;
        audio.setAudioOutput(QStringLiteral("null"));
        auto player = audio.createPlayer();
        _backend.serveFile("/tone.wav", makeWavTone(3, 440), "audio/wav");
        awaitTask(player->setAudioSources({AudioSource::uri(url("/tone.wav"), MediaItem{})}, 0));
        // Created only after the audio item has loaded; the player stays in scope, so it still
        // holds its item while this load fails.
        auto controller = _plugin.networkUrl(url("/none.y4m"));
        const QString error = initializationError(*controller);
        QVERIFY2(error.contains(QLatin1String("404")), qPrintable(error));
    }

    void contentLocationsFailAtCreation() {
        // The exception comes from the call itself, so there is no task to await.
        QVERIFY_THROWS_EXCEPTION(VideoPlayerException, _plugin.contentUri(QStringLiteral("content://media/1")));
    }

    void playsToItsEndAndHoldsThere() {
        auto controller = _plugin.networkUrl(url("/short.y4m"));
        int updates = 0;
        connect(controller.get(), &IVideoPlayerController::valueChanged, this, [&updates] { ++updates; });
        QCOMPARE(initializationError(*controller), QString());
        awaitTask(controller->play());
        QVERIFY(controller->value().isPlaying);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->value().isPlaying, 5000);
        const VideoPlayerValue ended = controller->value();
        QVERIFY(!ended.hasError());
        // Exact equality: at the end the position reads as the full duration, not as the start of
        // the last frame.
        QCOMPARE(ended.position, ended.duration);
        QVERIFY(updates > 2);

        // A play at the end starts over.
        awaitTask(controller->play());
        // At 10 frames per second the tenth and last frame starts at 900 ms, so a smaller position
        // shows that playback has left the end.
        QTRY_VERIFY_WITH_TIMEOUT(controller->value().position < milliseconds(900), 3000);
        QVERIFY(controller->value().isPlaying);
    }

    void pauseHoldsTheFrameAndSeekMoves() {
        auto controller = _plugin.networkUrl(url("/wide.y4m"));
        QCOMPARE(initializationError(*controller), QString());
        awaitTask(controller->seekTo(milliseconds(2000)));
        // The target is reported exactly as soon as the seek's task is done; the next check lets
        // the event loop run and allows one frame, 100 ms, of difference.
        QCOMPARE(controller->value().position, milliseconds(2000));
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(controller->value().position.count() - 2000) <= 100, 3000);
        awaitTask(controller->play());
        // Shows real movement past the target while leaving about 700 ms of the clip, so the pause
        // comes before the end.
        QTRY_VERIFY_WITH_TIMEOUT(controller->value().position > milliseconds(2300), 3000);
        awaitTask(controller->pause());
        const milliseconds held = controller->value().position;
        QTest::qWait(400);
        // A clip still running would have moved by about 400 ms during the wait, far over the
        // limit of 60.
        QVERIFY(qAbs((controller->value().position - held).count()) < 60);
        QVERIFY(!controller->value().isPlaying);
        awaitTask(controller->setVolume(0));
        QCOMPARE(controller->volume(), 0.0);
        // Beyond the end is the end.
        awaitTask(controller->seekTo(milliseconds(60000)));
        QCOMPARE(controller->value().position, controller->value().duration);
    }

    void aBodyCutMidFileIsAnErrorNotTheEnd_data() {
        QTest::addColumn<int>("restStatus");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rest refused with 404") << 404 << "404";
        QTest::newRow("cut again") << 0 << "";
    }
    void aBodyCutMidFileIsAnErrorNotTheEnd() {
        QFETCH(int, restStatus);
        QFETCH(QString, expected);
        const std::string clip = makeY4mVideo(3, 10, 96, 54);
        // Each Y4M frame is the 6 bytes of "FRAME" and a newline, then 4:2:0 picture data at one
        // and a half bytes per pixel: 6 + 7776 = 7782. Eight frames after the header give 0.8
        // seconds of a 3 second clip.
        const std::size_t frame = 6 + 96 * 54 * 3 / 2;
        serveCut("/cut.y4m", clip, y4mHeaderSize(10, 96, 54) + 8 * frame, restStatus);
        auto controller = _plugin.networkUrl(url("/cut.y4m"));
        // Loading still succeeds, since the header and the first frames arrive before the cut; the
        // error has to come up during playback.
        QCOMPARE(initializationError(*controller), QString());
        awaitTask(controller->play());
        // Waits for either outcome, so a playback that wrongly ends as finished fails at the next
        // check with its message instead of running out the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(controller->value().hasError() || !controller->value().isPlaying, 10000);
        const VideoPlayerValue value = controller->value();
        QVERIFY2(value.hasError(), "a cut body must not end like a finished video");
        QVERIFY2(value.errorDescription->contains(expected), qPrintable(*value.errorDescription));
        QVERIFY(!value.isPlaying);
        // A finished video reports position equal to duration, so a cut one must stay below it.
        QVERIFY(value.position < value.duration);
    }
};

QTEST_MAIN(TestVideoPlayerPlugin)
#include "tst_video_player_plugin.moc"
