// The engine over the real libmpv player (null audio output) and tones from the fake backend.
#include "qtest_printers.h"
#include "tone_queue_fixture.h"

#include "plugins/audio_player/audio_player_plugin.h"
#include "utils/guarded_context.h"

#include <QtTest>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
// Pairs the engine with a libmpv player and two generated tones served over HTTP. Playback here
// runs in real time, so the tests wait on conditions with generous limits instead of stepping a
// clock.
struct PlaybackFixture : EngineFixture {
    PlaybackFixture() : EngineFixture(false, nullOutputLibmpv()) {
        // The first number is the length in seconds: "a" lasts 4 s, which the first test checks as
        // the duration, and "b" only 3 s, so a test can wait for its end.
        server.serveFile("/media/a.wav", makeWavTone(4, 440), "audio/wav");
        server.serveFile("/media/b.wav", makeWavTone(3, 660), "audio/wav");
    }
    // The episode id doubles as the file name, so "a" asks for /media/a.wav. An id other than "a"
    // or "b" leads to a path this fixture does not serve, which the failure test relies on.
    MediaItem online(const QString &episodeId) const {
        return episodeItem(episodeId, QString::fromStdString(server.baseUrl()) + "/media/" + episodeId + ".wav");
    }
    // The playing flag alone says only that playback is wanted; a position above zero shows that
    // the tone has moved.
    bool audible() const { return engine->isPlaying() && engine->currentPosition() > 0ms; }
};
} // namespace

class TestAudioPlayerPlayback : public QObject {
    Q_OBJECT
private slots:
    void aToneStartsOnceAndResumesWithoutAnotherRecord() {
        PlaybackFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        engine.playMediaItem(fixture.online("a"));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.audible(), 10000);
        QTRY_COMPARE(fixture.historyPosts(), std::size_t(1));
        // The fallback of -1 keeps a missing field from passing as the expected 0.
        QCOMPARE(fixture.historyBodies().at(0).value("currentDuration", -1), 0);
        QCOMPARE(engine.duration(), std::optional<milliseconds>(4s));
        QCOMPARE(engine.playbackState().processingState, AudioProcessingState::ready);
        QVERIFY(engine.playbackState().playing);

        awaitTask(engine.pause());
        // Read once the pause has finished, so a later position can only come from the resumed
        // playback.
        const milliseconds pausedAt = engine.currentPosition();
        startDetached(engine.play());
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentPosition() > pausedAt, 5000);
        QCOMPARE(fixture.historyPosts(), std::size_t(1));

        // Asked for again while paused: a new start from the beginning, recorded.
        awaitTask(engine.pause());
        engine.playMediaItem(fixture.online("a"));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.historyPosts(), std::size_t(2), 10000);
        QVERIFY(engine.currentPosition() < pausedAt + 1s);
    }

    void aDownloadedCopyTakesOverAtThePosition() {
        PlaybackFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        // Creates the file and gives its path; the block below overwrites it with a decodable
        // tone, since the real player has to open it. Leaving the block closes the file, so the
        // tone is written out before playback asks for it.
        const QString local = fixture.writeFile(QStringLiteral("a.wav"));
        {
            QFile file(local);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const std::string tone = makeWavTone(4, 440);
            file.write(tone.data(), qint64(tone.size()));
        }
        engine.playMediaItem(fixture.online("a"));
        // At least one full second must have passed, because the save checked at the end counts in
        // seconds and has to be 1 or more.
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentPosition() >= 1s, 10000);
        QTRY_COMPARE(fixture.historyPosts(), std::size_t(1));
        const milliseconds kept = engine.currentPosition();
        startDetached(engine.playMediaItemWithCurrentDuration(episodeItem("a", local)));
        // The source is tested for presence before its kind is read. Both are needed besides
        // audible(), which the online item already satisfies before the copy takes over.
        QTRY_VERIFY_WITH_TIMEOUT(engine.player().currentSource() &&
                                     engine.player().currentSource()->kind == AudioSource::Kind::file &&
                                     fixture.audible(),
                                 10000);
        QCOMPARE(engine.player().currentSource()->location, local);
        // Allows a small step back: with 1200 ms kept, anything from 900 ms on passes, while a
        // restart at zero does not.
        QVERIFY2(engine.currentPosition() >= kept - 300ms, qPrintable(QStringLiteral("resumed at %1 ms, left at %2 ms")
                                                                          .arg(engine.currentPosition().count())
                                                                          .arg(kept.count())));
        QTest::qWait(300);
        // The play start and the forced save of the position left; the copy taking over is no new start.
        QCOMPARE(fixture.historyPosts(), std::size_t(2));
        QVERIFY(fixture.historyBodies().back()["currentDuration"].get<int>() >= 1);
    }

    void aCompletedToneStartsAgainFromTheStart() {
        PlaybackFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        engine.playMediaItem(fixture.online("b"));
        QTRY_COMPARE_WITH_TIMEOUT(engine.player().processingState(), AudioProcessingState::completed, 15000);
        startDetached(engine.play());
        // The ready state is required too, so a position left over from the finished run cannot
        // satisfy the wait.
        QTRY_VERIFY_WITH_TIMEOUT(engine.player().processingState() == AudioProcessingState::ready && fixture.audible(),
                                 5000);
        // The tone is 3 s long, so a position under 2 s means it started over and did not stay at
        // its end.
        QVERIFY(engine.currentPosition() < 2s);
    }

    void aMissingToneFailsWithOneErrorAndOneToast() {
        PlaybackFixture fixture;
        AudioPlayerService &engine = *fixture.engine;
        engine.playMediaItem(fixture.online("missing"));
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentLoadingError().has_value(), 10000);
        QCOMPARE(engine.currentLoadingError()->title, QStringLiteral("加载失败"));
        // Only the fixed beginning is compared, as the rest carries the detail of the particular
        // failure.
        QVERIFY2(engine.currentLoadingError()->message.startsWith(QStringLiteral("音频加载失败：(")),
                 qPrintable(engine.currentLoadingError()->message));
        QTRY_COMPARE(fixture.toasts->texts.size(), 1);
        QVERIFY(fixture.toasts->texts.first().startsWith(QStringLiteral("设置音频源失败: ")));
        QVERIFY(!engine.isPlaying());
        QCOMPARE(fixture.historyPosts(), std::size_t(0));
    }
};

QY_TEST_MAIN(TestAudioPlayerPlayback)
#include "tst_audio_player_playback.moc"
