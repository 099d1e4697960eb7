/*
 * Drives players through load, play, pause, seek, stop and failure, and compares their state,
 * position, signals and results with what the fake server was told to serve. Calls that must stay
 * pending go through startPlay or startLoad, which pair a running coroutine with a shared Outcome,
 * while a Recorder collects the player's signals in order. The QTRY macros keep the event loop
 * turning, so those coroutines and signals progress during the waits. One backend serves the whole
 * class, and cleanup() resets its faults and log between tests.
 */
#include "test_env.h"

#include "fake_backend.h"
#include "plugins/audio_player/audio_player_plugin.h"
#include "plugins/audio_session/audio_session_plugin.h"
#include "sample_catalogue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

using std::chrono::milliseconds;

namespace {

MediaItem item(const QString &id) {
    MediaItem media;
    media.id = id;
    media.title = id;
    return media;
}

// A call of the player left running while the test goes on.
struct Outcome {
    // Set last, on success and on failure alike, so a test that has waited for it can read error
    // and duration.
    bool done = false;
    std::exception_ptr error;
    std::optional<milliseconds> duration;

    // Gives 0 when nothing was thrown, which is also the answer while the call still runs, so done
    // has to be checked first. An exception that is not a PlayerException gives -1.
    int errorCode() const {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const PlayerException &e) {
            return e.code();
        } catch (...) {
            return -1;
        }
        return 0;
    }
};

// Both parameters are taken by value, so the coroutine frame owns them while it runs: the Outcome
// survives a caller that dropped its own pointer. An exception ends here and is stored for the
// test to look at.
QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<Outcome> outcome) {
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

QCoro::Task<> trackLoad(QCoro::Task<std::optional<milliseconds>> task, std::shared_ptr<Outcome> outcome) {
    try {
        outcome->duration = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// "bytes=a-" or "bytes=a-b": the first byte asked for, 0 without a range.
std::size_t rangeStart(const FakeRequest &request) {
    const std::string range = request.header("Range");
    if (range.rfind("bytes=", 0) != 0)
        return 0;
    // The count stops short of the dash. For "bytes=32044-" the dash is at index 11, so 11 - 6 = 5
    // characters are read and the result is 32044. Digits must stand before the dash, since stoull
    // throws on an empty text.
    return std::stoull(range.substr(6, range.find('-') - 6));
}

// Everything the player announced, in order.
struct Recorder {
    std::vector<PositionDiscontinuity> jumps;
    std::vector<PlayerError> errors;
    std::vector<AudioProcessingState> states;
    std::vector<std::optional<int>> indices;

    // Recording starts here, so a test decides by the place of this line whether a load's own
    // events count. The lambdas hold this, so a recorder must stay where it was built.
    explicit Recorder(IAudioPlayer &player) {
        QObject::connect(&player, &IAudioPlayer::positionDiscontinuity, &player,
                         [this](const PositionDiscontinuity &jump) { jumps.push_back(jump); });
        QObject::connect(&player, &IAudioPlayer::errorOccurred, &player,
                         [this](const PlayerError &error) { errors.push_back(error); });
        QObject::connect(&player, &IAudioPlayer::processingStateChanged, &player,
                         [this](AudioProcessingState state) { states.push_back(state); });
        QObject::connect(&player, &IAudioPlayer::currentIndexChanged, &player,
                         [this](std::optional<int> index) { indices.push_back(index); });
    }
    std::vector<PositionDiscontinuity> advances() const {
        std::vector<PositionDiscontinuity> found;
        for (const auto &jump : jumps)
            if (jump.reason == DiscontinuityReason::autoAdvance)
                found.push_back(jump);
        return found;
    }
    // Searches the whole history, which catches a state the player passed through between two
    // polls.
    bool sawState(AudioProcessingState state) const {
        return std::find(states.begin(), states.end(), state) != states.end();
    }
};

} // namespace

// The libmpv player, with the null audio output, against tones served over loopback HTTP.
class TestAudioPlayerPlugin : public QObject {
    Q_OBJECT
private:
    FakeBackend _backend;
    AudioPlayerPlugin _plugin;
    std::vector<QCoro::Task<>> _running;

    QString url(const QString &path) const { return QString::fromStdString(_backend.baseUrl()) + path; }
    // The null output needs no sound device. The cap of one second on the reconnect delay keeps
    // the tests with broken transfers short.
    std::unique_ptr<IAudioPlayer> newPlayer() {
        _plugin.setAudioOutput(QStringLiteral("null"));
        _plugin.setReconnectDelayMax(std::chrono::seconds(1));
        return _plugin.createPlayer();
    }
    // QCoro starts a coroutine at once, so play() has run up to its first suspension when this
    // returns; a caller can therefore read playing() on the next line.
    std::shared_ptr<Outcome> startPlay(IAudioPlayer &player) {
        auto outcome = std::make_shared<Outcome>();
        _running.push_back(track(player.play(), outcome));
        return outcome;
    }
    std::shared_ptr<Outcome> startLoad(IAudioPlayer &player, QList<AudioSource> sources, int index = 0,
                                       std::optional<milliseconds> at = std::nullopt) {
        auto outcome = std::make_shared<Outcome>();
        _running.push_back(trackLoad(player.setAudioSources(std::move(sources), index, at), outcome));
        return outcome;
    }

private slots:
    void initTestCase() {
        QVERIFY(_backend.start());
        // The tones differ in length, so a duration near 3000 or 4000 ms tells which one was
        // loaded.
        _backend.serveFile("/tone3.wav", makeWavTone(3, 440), "audio/wav");
        _backend.serveFile("/tone4.wav", makeWavTone(4, 660), "audio/wav");
    }

    // Runs after each test, failed ones included. Several tests count requests by path or set a
    // fault on a tone that others load, so a leftover entry would change their result.
    void cleanup() {
        _backend.clearFaults();
        _backend.clearLog();
    }

    void loadedToneHasItsDurationAndPlayLastsUntilPause() {
        auto player = newPlayer();
        QElapsedTimer timer;
        timer.start();
        const auto duration = awaitTask(player->setAudioSources({AudioSource::uri(url("/tone3.wav"), item("a"))}, 0));
        qInfo() << "load of a 3 s tone over loopback took" << timer.elapsed() << "ms";
        QVERIFY(duration);
        QVERIFY2(qAbs(duration->count() - 3000) <= 50, qPrintable(QString::number(duration->count())));
        QCOMPARE(player->duration(), duration);
        QCOMPARE(player->processingState(), AudioProcessingState::ready);
        QVERIFY(!player->playing());
        QCOMPARE(player->currentIndex(), std::optional<int>(0));
        QCOMPARE(player->currentSource()->tag.id, QStringLiteral("a"));

        // play() is a long call: it stays pending while the item plays, and pause() ends it
        // without an error. playing() must be true at once, without waiting for the position to
        // move.
        const auto play = startPlay(*player);
        QVERIFY(player->playing());
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > milliseconds(300), 5000);
        QVERIFY2(!play->done, "play() must not complete while the item plays");
        awaitTask(player->pause());
        QTRY_VERIFY_WITH_TIMEOUT(play->done, 2000);
        QVERIFY(!play->error);
        QVERIFY(!player->playing());
        // Paused means the position holds.
        const auto held = player->position();
        QTest::qWait(400);
        QVERIFY(qAbs((player->position() - held).count()) < 100);
    }

    void playCompletesAtTheEndOfTheLastItem() {
        auto player = newPlayer();
        // Starting at 2400 of 3000 ms leaves 600 ms to play. The recorder is made after the load
        // so that only events from then on are judged.
        awaitTask(player->setAudioSources({AudioSource::uri(url("/tone3.wav"), item("a"))}, 0, milliseconds(2400)));
        Recorder recorder(*player);
        const auto play = startPlay(*player);
        QTRY_VERIFY_WITH_TIMEOUT(play->done, 8000);
        QCOMPARE(player->processingState(), AudioProcessingState::completed);
        // playing() reports the request to play and not the presence of sound. It stays true at
        // completion, which is why the seek below resumes without another play().
        QVERIFY2(player->playing(), "completion keeps the play request");
        // The match is exact, with no tolerance, so a completed item has to report its full
        // duration as its position.
        QCOMPARE(player->position(), *player->duration());
        QVERIFY(recorder.advances().empty());
        QVERIFY(recorder.errors.empty());

        // Seeking back into a completed item plays it on.
        awaitTask(player->seek(milliseconds(2500)));
        QTRY_COMPARE_WITH_TIMEOUT(player->processingState(), AudioProcessingState::ready, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > milliseconds(2600), 3000);
        awaitTask(player->stop());
        QCOMPARE(player->processingState(), AudioProcessingState::idle);
    }

    void failedLoadCarriesTheHttpStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("expectedCode");
        QTest::newRow("not found") << 404 << 404;
        QTest::newRow("forbidden") << 403 << 403;
        QTest::newRow("refused") << 0 << PlayerError::kSourceError;
    }

    void failedLoadCarriesTheHttpStatus() {
        QFETCH(int, status);
        QFETCH(int, expectedCode);
        QString address = url("/tone3.wav");
        if (status)
            _backend.fault("GET", "/tone3.wav", FakeFault{.status = status});
        else
            address = QStringLiteral("http://127.0.0.1:%1/tone3.wav").arg(FakeBackend::refusedPort());
        auto player = newPlayer();
        Recorder recorder(*player);
        QElapsedTimer timer;
        timer.start();
        const auto load = startLoad(*player, {AudioSource::uri(address, item("a"))});
        QTRY_VERIFY_WITH_TIMEOUT(load->done, 10000);
        qInfo() << "failed load took" << timer.elapsed() << "ms";
        // The failure is reported twice, by the exception of the load and by the signal, and both
        // must carry the same code.
        QCOMPARE(load->errorCode(), expectedCode);
        QCOMPARE(recorder.errors.size(), std::size_t(1));
        QCOMPARE(recorder.errors.front().code, expectedCode);
        QVERIFY(!recorder.errors.front().message.isEmpty());
        QCOMPARE(player->processingState(), AudioProcessingState::idle);
        // The space after the number closes it, so "HTTP error 404 " cannot match a longer number
        // that begins with 404.
        if (status)
            QVERIFY2(recorder.errors.front().message.startsWith(QStringLiteral("HTTP error %1 ").arg(status)),
                     qPrintable(recorder.errors.front().message));
        else
            // No HTTP status is claimed; the address's own port may well hold the digits "403" or "404".
            QVERIFY2(!recorder.errors.front().message.contains(QStringLiteral("HTTP error")),
                     qPrintable(recorder.errors.front().toString()));
    }

    // The server breaks off the file at one byte: for good (every range asked for stops there), or once, after
    // which ffmpeg's range reconnect fetches the rest. The first must end in an error, never in completion;
    // the second is an ordinary completion although the same break was logged.
    void bodyCutMidFile_data() {
        QTest::addColumn<int>("cuts"); // -1: every request
        QTest::addColumn<bool>("fails");
        QTest::newRow("cut for good") << -1 << true;
        QTest::newRow("cut once, resumed") << 1 << false;
    }

    void bodyCutMidFile() {
        QFETCH(int, cuts);
        QFETCH(bool, fails);
        const auto tone = std::make_shared<const std::string>(makeWavTone(4, 550));
        // 44 bytes of WAV header plus 8000 * 2 * 2 = 32000 bytes of samples put the break at byte
        // 32044 of the file.
        const std::size_t cut = 44 + 8000 * 2 * 2; // two seconds of audio
        const auto cutsLeft = std::make_shared<std::atomic_int>(cuts);
        _backend.route("GET", "/cut.wav", [tone, cut, cutsLeft](const FakeRequest &request) {
            const std::size_t start = std::min(rangeStart(request), tone->size() - 1);
            FakeResponse response;
            response.contentType = "audio/wav";
            response.headers.emplace_back("Accept-Ranges", "bytes");
            response.body = tone->substr(start);
            // A resumed transfer needs an answer that says where it begins. From byte 400 of a
            // 1000 byte file the header reads "bytes 400-999/1000".
            if (!request.header("Range").empty()) {
                response.status = 206;
                response.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                                   std::to_string(tone->size() - 1) + "/" +
                                                                   std::to_string(tone->size()));
            }
            // cut is an offset in the file, while dropAfterBytes counts from the first byte of
            // this answer. A request from byte 20000 has 32044 - 20000 = 12044 bytes left before
            // the cut; one that starts at or past the cut has 0.
            if (*cutsLeft < 0 || cutsLeft->fetch_sub(1) > 0)
                response.dropAfterBytes = start < cut ? cut - start : 0;
            return response;
        });
        auto player = newPlayer();
        Recorder recorder(*player);
        awaitTask(player->setAudioSources({AudioSource::uri(url("/cut.wav"), item("cut"))}, 0, milliseconds(1000)));
        const auto play = startPlay(*player);
        QTRY_VERIFY_WITH_TIMEOUT(play->done, 30000);
        QVERIFY2(_backend.count("GET", "/cut.wav") >= 2, "the player reconnected for the rest");
        if (!fails) {
            QVERIFY(recorder.errors.empty());
            QCOMPARE(player->processingState(), AudioProcessingState::completed);
            return;
        }
        QCOMPARE(recorder.errors.size(), std::size_t(1));
        QCOMPARE(recorder.errors.front().code, PlayerError::kPlaybackError);
        // The final state alone would not do: a player that completed and then went idle would
        // look the same.
        QVERIFY(!recorder.sawState(AudioProcessingState::completed));
        QCOMPARE(player->processingState(), AudioProcessingState::idle);
        QVERIFY(!player->playing());
        // The position where it broke off is kept for a retry.
        QVERIFY2(qAbs(player->position().count() - 2000) < 500,
                 qPrintable(QString::number(player->position().count())));
    }

    void audioSessionActivatesUnlessToldToFail() {
        AudioSessionPlugin session;
        awaitTask(session.activate());
        session.setFailure(QStringLiteral("another app holds the audio"));
        QVERIFY_THROWS_EXCEPTION(AudioSessionError, awaitTask(session.activate()));
        session.setFailure(QString());
        awaitTask(session.activate());
        // The refused activation counts too: one success, one failure and one more success make
        // three.
        QCOMPARE(session.activations(), 3);
    }

    void sourceWithoutLengthHasNoDuration() {
        const auto tone = std::make_shared<const std::string>(makeWavTone(3, 440));
        _backend.route("GET", "/live.wav", [tone](const FakeRequest &) {
            FakeResponse response;
            response.contentType = "audio/wav";
            response.body = *tone;
            // A chunked answer carries no Content-Length, so the size of the file is not told up
            // front, and the load must still reach ready with an empty duration.
            response.chunked = true;
            return response;
        });
        auto player = newPlayer();
        const auto duration = awaitTask(player->setAudioSources({AudioSource::uri(url("/live.wav"), item("live"))}, 0));
        QCOMPARE(duration, std::nullopt);
        QCOMPARE(player->duration(), std::nullopt);
        QCOMPARE(player->processingState(), AudioProcessingState::ready);
    }

    void localFilePlays() {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("local tone.wav")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const std::string tone = makeWavTone(3, 440);
        file.write(tone.data(), qint64(tone.size()));
        file.close();
        auto player = newPlayer();
        const auto duration = awaitTask(player->setAudioSources({AudioSource::file(file.fileName(), item("f"))}, 0));
        QVERIFY(duration && qAbs(duration->count() - 3000) <= 50);
        // Nothing has been played yet; for a local file the whole length must count as buffered
        // right after the load.
        QCOMPARE(player->bufferedPosition(), *duration);
    }

    // At the end of an item the player moves on by its loop mode and reports the jump with the index it left.
    void endOfItemMovesOnByLoopMode_data() {
        QTest::addColumn<LoopMode>("mode");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected"); // -1: completes instead
        QTest::newRow("off, first") << LoopMode::off << 0 << 1;
        QTest::newRow("off, last") << LoopMode::off << 1 << -1;
        QTest::newRow("one") << LoopMode::one << 0 << 0;
        QTest::newRow("all, last") << LoopMode::all << 1 << 0;
    }

    // Each row starts 600 ms before the end of its item, at 2400 ms in the 3 s tone or 3400 ms in
    // the 4 s one, so the end comes soon. The row "all, last" then wraps from index 1 to 0, while
    // "off, last" has nowhere to go and completes.
    void endOfItemMovesOnByLoopMode() {
        QFETCH(LoopMode, mode);
        QFETCH(int, start);
        QFETCH(int, expected);
        auto player = newPlayer();
        awaitTask(player->setLoopMode(mode));
        const QList<AudioSource> playlist{AudioSource::uri(url("/tone3.wav"), item("a")),
                                          AudioSource::uri(url("/tone4.wav"), item("b"))};
        const int length = start == 0 ? 3000 : 4000;
        awaitTask(player->setAudioSources(playlist, start, milliseconds(length - 600)));
        QCOMPARE(player->sequence(), playlist);
        Recorder recorder(*player);
        const auto play = startPlay(*player);
        if (expected < 0) {
            QTRY_VERIFY_WITH_TIMEOUT(play->done, 8000);
            QCOMPARE(player->processingState(), AudioProcessingState::completed);
            QVERIFY(recorder.advances().empty());
            QCOMPARE(player->currentIndex(), std::optional<int>(start));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(recorder.advances().size(), std::size_t(1), 8000);
        const auto jump = recorder.advances().front();
        // The jump carries both sides. The duration in previousEvent must be that of the item
        // left, which the two tone lengths make visible when the item changes.
        QCOMPARE(jump.previousEvent.currentIndex, std::optional<int>(start));
        QVERIFY(jump.previousEvent.duration && qAbs(jump.previousEvent.duration->count() - length) <= 50);
        QCOMPARE(jump.event.currentIndex, std::optional<int>(expected));
        QCOMPARE(player->currentIndex(), std::optional<int>(expected));
        QCOMPARE(player->currentSource()->tag.id, playlist.at(expected).tag.id);
        // The index moved once, to the new item (loop one stays, and says nothing).
        if (expected != start)
            QCOMPARE(recorder.indices, (std::vector<std::optional<int>>{expected}));
        else
            QVERIFY(recorder.indices.empty());
        // Moving on is no completion, so the same play() call goes on across items until pause()
        // ends it.
        QVERIFY(!play->done);
        QVERIFY(player->playing());
        QTRY_COMPARE_WITH_TIMEOUT(player->processingState(), AudioProcessingState::ready, 5000);
        // The upper bound shows that the new item began near its start: a position carried over
        // would be 2400 ms or more.
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > milliseconds(200) && player->position() < milliseconds(2000),
                                 5000);
        QVERIFY(recorder.errors.empty());
        awaitTask(player->pause());
        QTRY_VERIFY_WITH_TIMEOUT(play->done, 2000);
    }

    // Loop one names the current item as both neighbours. Loop all wraps, from 0 back to 2 and
    // from 2 on to 0. With looping off there is nothing before the first item or after the last.
    void nextAndPreviousFollowTheLoopMode_data() {
        QTest::addColumn<LoopMode>("mode");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("next");     // -1: none
        QTest::addColumn<int>("previous"); // -1: none
        QTest::newRow("off, first") << LoopMode::off << 0 << 1 << -1;
        QTest::newRow("off, last") << LoopMode::off << 2 << -1 << 1;
        QTest::newRow("one") << LoopMode::one << 1 << 1 << 1;
        QTest::newRow("all, first") << LoopMode::all << 0 << 1 << 2;
        QTest::newRow("all, last") << LoopMode::all << 2 << 0 << 1;
    }

    void nextAndPreviousFollowTheLoopMode() {
        QFETCH(LoopMode, mode);
        QFETCH(int, index);
        QFETCH(int, next);
        QFETCH(int, previous);
        auto player = newPlayer();
        awaitTask(player->setLoopMode(mode));
        const QString tone = url("/tone3.wav");
        awaitTask(player->setAudioSources(
            {AudioSource::uri(tone, item("a")), AudioSource::uri(tone, item("b")), AudioSource::uri(tone, item("c"))},
            index));
        const auto expect = [](int value) { return value < 0 ? std::nullopt : std::optional<int>(value); };
        QCOMPARE(player->nextIndex(), expect(next));
        QCOMPARE(player->previousIndex(), expect(previous));
        // Reshuffling leaves the order alone while shuffle mode is off.
        awaitTask(player->shuffle());
        QCOMPARE(player->shuffleIndices().size(), 3);
        // A shuffle puts the current item first in the shuffled order, whichever index it has.
        QCOMPARE(player->shuffleIndices().front(), index);
        QCOMPARE(player->nextIndex(), expect(next));
        if (next >= 0) {
            awaitTask(player->seekToNext());
            QCOMPARE(player->currentIndex(), expect(next));
            QTRY_COMPARE_WITH_TIMEOUT(player->processingState(), AudioProcessingState::ready, 5000);
        }
    }

    // A load that something newer overtakes fails with the interrupted error; the newer one goes on.
    void overtakenLoadIsInterrupted_data() {
        QTest::addColumn<bool>("byStop");
        QTest::newRow("newer load") << false;
        QTest::newRow("stop") << true;
    }

    void overtakenLoadIsInterrupted() {
        QFETCH(bool, byStop);
        // The delay holds the first load open long enough to be overtaken. The wait of 1800 ms
        // further down outlasts it, so the slow answer falls due while the newer item is current.
        _backend.fault("GET", "/tone4.wav", FakeFault{.delayBeforeHeadersMs = 1500});
        auto player = newPlayer();
        Recorder recorder(*player);
        const auto first = startLoad(*player, {AudioSource::uri(url("/tone4.wav"), item("slow"))});
        // The request must have reached the server, so that a load in flight is overtaken and not
        // one that never started.
        QTRY_VERIFY_WITH_TIMEOUT(_backend.count("GET", "/tone4.wav") == 1, 3000);
        QVERIFY(!first->done);
        QCOMPARE(player->processingState(), AudioProcessingState::loading);
        if (byStop) {
            awaitTask(player->stop());
        } else {
            const auto duration =
                awaitTask(player->setAudioSources({AudioSource::uri(url("/tone3.wav"), item("fast"))}, 0));
            QVERIFY(duration && qAbs(duration->count() - 3000) <= 50);
        }
        QTRY_VERIFY_WITH_TIMEOUT(first->done, 2000);
        QCOMPARE(first->errorCode(), PlayerError::kInterrupted);
        try {
            // The code was compared first, and QCOMPARE leaves the test on a mismatch, so error is
            // not null here; rethrowing a null pointer would be undefined. The catch then checks
            // the type, which the code alone does not show.
            std::rethrow_exception(first->error);
        } catch (const PlayerInterruptedException &) {
        } catch (...) {
            QFAIL("not the interrupted-load error");
        }
        QCOMPARE(recorder.errors.size(), std::size_t(1));
        QCOMPARE(recorder.errors.front().code, 10000000);
        if (byStop) {
            QCOMPARE(player->processingState(), AudioProcessingState::idle);
            return;
        }
        // The slow answer arrives later and must not disturb the newer item.
        QTest::qWait(1800);
        QCOMPARE(player->processingState(), AudioProcessingState::ready);
        QCOMPARE(player->currentSource()->tag.id, QStringLiteral("fast"));
        QCOMPARE(recorder.errors.size(), std::size_t(1));
    }

    // A sound output that cannot open ends the item with an error of its own kind, not an HTTP or a source error;
    // once the output can open, play opens it again.
    void anOutputThatCannotOpenIsALocalError() {
        // Declared first and so removed last, after the player that writes into it is gone. The
        // folder "sound" inside it is not made yet, which is what keeps the pcm output from
        // opening its file.
        const QTemporaryDir machine;
        const QString folder = machine.filePath(QStringLiteral("sound"));
        AudioPlayerPlugin pcm;
        pcm.setAudioOutput(QStringLiteral("pcm"));
        pcm.setReconnectDelayMax(std::chrono::seconds(1));
        pcm.setMoreOptions({{"ao-pcm-file", folder + "/out.wav"}});
        const std::unique_ptr<IAudioPlayer> created = pcm.createPlayer();
        IAudioPlayer &player = *created;
        Recorder recorder(player);
        startLoad(player, {AudioSource::uri(url("/tone3.wav"), item("a"))});
        startPlay(player);
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.errors.empty(), 10000);
        const PlayerError error = recorder.errors.front();
        QCOMPARE(error.code, PlayerError::kAudioOutputError);
        QVERIFY(error.isLocal());
        QVERIFY2(error.message.startsWith(QStringLiteral("audio output initialization failed")),
                 qPrintable(error.message));
        QTRY_COMPARE_WITH_TIMEOUT(player.processingState(), AudioProcessingState::idle, 5000);
        // The failed player keeps its source, so the second startPlay below needs no new load
        // call.
        QCOMPARE(player.currentSource()->location, url("/tone3.wav"));

        QVERIFY(QDir().mkpath(folder));
        // Without this, a ready state or an error from the first attempt would answer the checks
        // on the second.
        recorder.errors.clear();
        recorder.states.clear();
        startPlay(player);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.sawState(AudioProcessingState::ready), 10000);
        // More than the 44 bytes of a WAV header means that samples were written.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + "/out.wav").size() > 44, 5000);
        QCOMPARE(recorder.errors.size(), std::size_t(0));
        awaitTask(player.stop());
    }

    void stoppedPlayerTakesUpWhereItStopped() {
        auto player = newPlayer();
        awaitTask(player->setAudioSources({AudioSource::uri(url("/tone4.wav"), item("a"))}, 0, milliseconds(1500)));
        // stop() makes the player idle but keeps its list, so play() alone has to bring the source
        // back to ready.
        awaitTask(player->stop());
        QCOMPARE(player->processingState(), AudioProcessingState::idle);
        QCOMPARE(player->sequence().size(), 1);
        const auto play = startPlay(*player);
        QTRY_COMPARE_WITH_TIMEOUT(player->processingState(), AudioProcessingState::ready, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > milliseconds(1600), 5000);
        awaitTask(player->stop());
        QTRY_VERIFY_WITH_TIMEOUT(play->done, 2000);
    }

    void speedAndVolumeAreKept() {
        auto player = newPlayer();
        awaitTask(player->setAudioSources({AudioSource::uri(url("/tone4.wav"), item("a"))}, 0));
        awaitTask(player->setSpeed(2.0));
        awaitTask(player->setVolume(0.5));
        QCOMPARE(player->speed(), 2.0);
        QCOMPARE(player->volume(), 0.5);
        // At double speed a second of playing moves the position by about two.
        const auto play = startPlay(*player);
        // Timing starts only once the position moves, so the time to start up does not lower the
        // rate.
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > milliseconds(100), 5000);
        QElapsedTimer timer;
        timer.start();
        const auto from = player->position();
        QTRY_VERIFY_WITH_TIMEOUT(timer.elapsed() >= 1000, 3000);
        const auto moved = (player->position() - from).count();
        // Divided by the time really elapsed, as the wait can run past 1000 ms. A move of 2000 ms
        // in 1000 ms gives 2.0, and the bounds leave normal speed, 1.0, outside.
        const double rate = double(moved) / double(timer.elapsed());
        QVERIFY2(rate > 1.5 && rate < 2.5, qPrintable(QString::number(rate)));
        awaitTask(player->pause());
    }
};

QY_TEST_MAIN(TestAudioPlayerPlugin)
#include "tst_audio_player_plugin.moc"
