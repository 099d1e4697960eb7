// Livestream mode and its reconnection, with the real player on an endless stream from the fake backend, the app
// clock ten times faster and a scripted network.
#include "cdn_hosts_fixture.h"
#include "qtest_printers.h"

#include "service/livestream_heartbeat_service.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"

#include <QtTest>

#include <atomic>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
// The fixture serves both paths as endless streams, and streamRequests() counts their GETs, so
// tests compare exact connection counts per path.
const std::string kStreamA = "/live/a.au";
const std::string kStreamB = "/live/b.au";
// The trailing slash matters: the fixture appends "start", ":id/heartbeat" or ":id/end" for its
// routes, and the counters build the same paths.
const std::string kSessions = "/api/podcast-management/livestream-session/";

// This title goes with a load that failed and may still be retried. The next one appears here when
// the engine gives up, so tests wait for kInterrupted to detect the end of reconnecting.
const QString kLoadFailed = QStringLiteral("直播加载失败");
const QString kInterrupted = QStringLiteral("直播中断");

// A real player on the fixture's backend, with the session endpoints and two endless streams.
struct LiveFixture : EngineFixture {
    // The route handler below holds its own reference, because the server comes from a base and is
    // destroyed after this member.
    std::shared_ptr<std::atomic<int>> sessions = std::make_shared<std::atomic<int>>(0);
    QStringList errorTitles; // every loading error shown, in order
    QStringList errorMessages;

    LiveFixture() : EngineFixture(false, CdnHostsFixture::libmpv(0s)) {
        // The heartbeat service is a process-wide singleton, so state left by an earlier case is
        // dropped before this one counts sessions.
        LivestreamHeartbeatService::instance().resetForTests();
        auto counter = sessions;
        server.route("POST", kSessions + "start", [counter](const FakeRequest &) {
            FakeResponse response;
            // The counter is incremented before use, so the first start answers "s1" and the
            // second "s2". ends(1) therefore looks for the end of the first session started.
            response.body = R"({"sessionId":"s)" + std::to_string(++*counter) + R"("})";
            return response;
        });
        server.routeJson("POST", kSessions + ":id/heartbeat", "{}");
        server.routeJson("POST", kSessions + ":id/end", "{}");
        server.serveLiveStream(kStreamA);
        server.serveLiveStream(kStreamB);
        QObject::connect(engine, &AudioPlayerService::loadingErrorChanged, engine,
                         [this](const std::optional<LoadingError> &error) {
                             // The signal also fires with no value when an error is cleared.
                             // Skipping that keeps both lists a history, so a message that has
                             // already gone can still be checked.
                             if (!error)
                                 return;
                             errorTitles << error->title;
                             errorMessages << error->message;
                         });
        // From here 100 ms of real time is 1 s of app time. The engine's 3 s reconnect delay takes
        // about 300 ms, while the QTRY and qWait limits in the tests remain real time.
        AppClock::instance().setSpeedFactor(10);
    }
    // This body runs before the base is destroyed, so the engine and the server can still handle
    // the closing pause and the session's end request.
    ~LiveFixture() {
        // Leave livestream mode so that no reconnect or session outlives the case.
        if (engine->isLivestreamMode())
            awaitTask(engine->pause());
        QTest::qWait(100);
        // The clock is shared by the whole process, so the normal speed is restored for whatever
        // runs next, including after a case that chose another factor.
        AppClock::instance().setSpeedFactor(1);
        LivestreamHeartbeatService::instance().resetForTests();
    }

    static LivestreamBean channel(const QString &id = QStringLiteral("ch-1")) {
        LivestreamBean live;
        live.id = id;
        live.podcastId = QStringLiteral("pod-1");
        live.name = QStringLiteral("晨光电台");
        live.description = QStringLiteral("全天不停播");
        live.logoFullUrl = QStringLiteral("https://img.example.com/ch.png");
        return live;
    }
    // Passing nullopt as the id gives a source without its own id, for which the engine derives
    // the media item's id from the channel.
    LivestreamSourceBean source(const std::string &path, std::optional<QString> id = QStringLiteral("src-1")) const {
        LivestreamSourceBean source;
        source.id = id;
        source.url = QString::fromStdString(server.baseUrl() + path);
        return source;
    }
    // Starts playback without waiting for the task, so a test can act while the load is still
    // running. Follow it with playsAgain() or a QTRY check before relying on the result.
    void play(const std::string &path = kStreamA) { startDetached(engine->playLivestream(channel(), source(path))); }
    // Requires progress as well as the playing state, since the playing state alone does not show
    // that any audio has been played.
    bool audible() const { return engine->isPlaying() && engine->currentPosition() > 0ms; }
    // Counts GETs for the path, including those answered by a fault, so a refused or held attempt
    // counts the same as a successful one.
    std::size_t streamRequests(const std::string &path = kStreamA) const { return server.count("GET", path); }
    std::size_t starts() const { return server.count("POST", kSessions + "start"); }
    // The session number is 1-based and follows the order of the start requests, as handed out by
    // the start route.
    std::size_t ends(int session) const {
        return server.count("POST", kSessions + "s" + std::to_string(session) + "/end");
    }
    // Processes events until the stream is audible, and serves for the first start as well as for
    // a return. The limit is real time: 10000 ms is 100 s of app time at the fixture's usual
    // speed.
    bool playsAgain(int timeoutMs = 10000) {
        return QTest::qWaitFor([this] { return audible(); }, timeoutMs);
    }
    // Goes through setResults so that the engine is told of the change. Tests that assign
    // connectivity->results directly alter what the engine finds at its next check, without
    // announcing it.
    void setOnline(bool online) {
        connectivity->setResults(online ? QList<ConnectivityResult>{ConnectivityResult::wifi}
                                        : QList<ConnectivityResult>{ConnectivityResult::none});
    }
    bool waitingForNetwork() const { return engine->livestreamWaitingForNetwork(); }
    // The stream cuts after this much audio on the next connection, and then runs on endless.
    void cutNextConnection(int afterMs) {
        // Call this before the connection it should affect. It replaces the script for stream A,
        // and a stream that is already connected is not the one meant to be cut.
        FakeLiveStream cut;
        cut.cutAfterMs = afterMs;
        server.serveLiveStream(kStreamA, {cut});
    }
    // Plays stream A, which cuts after 1.5 s of audio on this first connection; true once it is heard.
    [[nodiscard]] bool playAStreamThatCuts() {
        cutNextConnection(1500);
        play();
        return playsAgain();
    }
};
} // namespace

// Each case that plays audio builds its own LiveFixture, so request, session and error counts
// start from zero. A failed QVERIFY or QCOMPARE returns from the case, and the fixture's
// destructor still leaves livestream mode and restores the clock.
class TestAudioPlayerLive : public QObject {
    Q_OBJECT
private slots:
    void playingAChannelEntersLivestreamMode() {
        LiveFixture f;
        // A speed other than 1.0 is chosen first, so the checks can tell a stream forced to normal
        // speed from one that merely kept the default.
        AudioPlayerServiceProbe::setChosenSpeed(*f.engine, 1.5);
        f.play();
        QVERIFY(f.playsAgain());
        QVERIFY(f.engine->isLivestreamMode());
        QVERIFY(f.engine->queue().isEmpty());
        const MediaItem item = *f.engine->mediaItem();
        // The item takes its id from the source, its title from the channel's name and its artist
        // from the channel's description. The channel's own id is kept in the extras.
        QCOMPARE(item.id, QStringLiteral("src-1"));
        QCOMPARE(item.title, QStringLiteral("晨光电台"));
        QCOMPARE(item.artist, QStringLiteral("全天不停播"));
        QCOMPARE(item.extras.value("isLive").toBool(), true);
        QCOMPARE(item.extras.value("livestreamId").toString(), QStringLiteral("ch-1"));
        QCOMPARE(item.extras.value("playingPodcastId").toString(), QStringLiteral("pod-1"));
        // The url plays as given.
        QCOMPARE(f.engine->player().currentSource()->location,
                 QString::fromStdString(f.server.baseUrl() + kStreamA));
        // Live audio plays at 1.0 although 1.5 was chosen. The choice is kept and comes back with
        // the episode at the end of this case.
        QCOMPARE(f.engine->player().speed(), 1.0);
        QVERIFY(!f.engine->userPausedLivestream());
        // The session starts once the stream plays, and the system controls offer only play and pause.
        QTRY_COMPARE(f.starts(), std::size_t(1));
        QTRY_COMPARE(f.session->playbackState.controls.size(), 1);
        QCOMPARE(f.session->playbackState.controls.first().label, QStringLiteral("Pause"));
        QCOMPARE(f.session->playbackState.systemActions, (QSet<MediaAction>{MediaAction::play, MediaAction::pause}));

        // An episode leaves livestream mode, applies the chosen speed again and ends the session.
        f.server.serveFile("/tone.wav", makeWavTone(3, 440), "audio/wav");
        startDetached(f.engine->playNewQueue({episodeItem("e2", QString::fromStdString(f.server.baseUrl()) + "/tone.wav")},
                                             0));
        // Leaving the mode, ending the session and restoring the speed happen while the detached
        // task runs, so each is polled for.
        QTRY_VERIFY(!f.engine->isLivestreamMode());
        QTRY_COMPARE(f.ends(1), std::size_t(1));
        QTRY_COMPARE(f.engine->player().speed(), 1.5);
        QCOMPARE(f.engine->mediaItem()->extras.value("playingEpisodeId").toString(), QStringLiteral("e2"));
    }

    void aSourceWithoutIdIsNamedAfterTheChannel() {
        LiveFixture f;
        startDetached(f.engine->playLivestream(LiveFixture::channel(), f.source(kStreamA, std::nullopt)));
        // The optional must hold a value before it is dereferenced below, and the detached task
        // may not have set the item yet.
        QTRY_VERIFY(f.engine->mediaItem().has_value());
        // The id is "livestream-" followed by the channel id, here "ch-1".
        QCOMPARE(f.engine->mediaItem()->id, QStringLiteral("livestream-ch-1"));
        QVERIFY(f.playsAgain());
    }

    void aSecondChannelDuringTheFirstLoadEndsTheFirstSilently() {
        LiveFixture f;
        FakeFault hold;
        // The delay is real time. It keeps the load of A pending long enough for B to be started
        // in the middle of it.
        hold.delayBeforeHeadersMs = 1500;
        f.server.fault("GET", kStreamA, hold);
        f.play(kStreamA);
        // Waits until the server has seen the request for A, so B really interrupts a load in
        // progress and not one that has yet to begin.
        QTRY_COMPARE(f.streamRequests(kStreamA), std::size_t(1));
        f.play(kStreamB);
        QVERIFY(f.playsAgain());
        QCOMPARE(f.engine->player().currentSource()->location, QString::fromStdString(f.server.baseUrl() + kStreamB));
        QCOMPARE(f.env.logLinesStartingWith(QStringLiteral("🔴 playLivestream superseded")).size(), 1);
        // Outlasts the 1500 ms hold, so a late answer for A would have arrived by now. It must
        // neither show an error nor replace B as the current source.
        QTest::qWait(2000);
        QCOMPARE(f.errorTitles, QStringList());
        QCOMPARE(f.engine->player().currentSource()->location, QString::fromStdString(f.server.baseUrl() + kStreamB));
    }

    // A load held past 30 s fails with the time-out, the player stops, and a reconnect follows.
    void aHeldLoadTimesOutAndReconnects() {
        LiveFixture f;
        FakeFault hold;
        hold.delayBeforeHeadersMs = 5000; // 50 s of app time
        // Limits the fault to one request, so the reconnect that follows the time-out is served
        // normally.
        hold.times = 1;
        f.server.fault("GET", kStreamA, hold);
        const qint64 start = AppClock::instance().monotonicMs();
        f.play();
        QTRY_VERIFY_WITH_TIMEOUT(!f.errorTitles.isEmpty(), 6000);
        const qint64 failedAfter = AppClock::instance().monotonicMs() - start;
        // The time-out is 30 s of app time. The upper bound is wide because the clock multiplies
        // real delays: a scheduling lag of 500 ms already reads as 5 s.
        QVERIFY2(failedAfter >= 29'000 && failedAfter < 40'000, qPrintable(QString::number(failedAfter)));
        QCOMPARE(f.errorTitles.first(), kLoadFailed);
        QCOMPARE(f.errorMessages.first(), QStringLiteral("直播连接超时"));
        QVERIFY(!f.engine->isPlaying());
        QVERIFY(f.playsAgain());
        // The held request and one reconnect, with no further connection in between.
        QCOMPARE(f.streamRequests(), std::size_t(2));
        QCOMPARE(f.env.logLinesStartingWith(QStringLiteral("🔁 reconnect: attempt 1/5 in 3s")).size(), 1);
    }

    void pauseDropsTheStreamAndPlayLoadsItAfresh() {
        LiveFixture f;
        f.play();
        QVERIFY(f.playsAgain());
        QTRY_COMPARE(f.starts(), std::size_t(1));
        awaitTask(f.engine->pause());
        QVERIFY(f.engine->userPausedLivestream());
        QVERIFY(f.engine->isLivestreamMode());
        // Idle shows that the player let go of the stream instead of holding it paused. Play must
        // therefore open a second connection and a second session, as counted below.
        QCOMPARE(f.engine->player().processingState(), AudioProcessingState::idle);
        QTRY_COMPARE(f.ends(1), std::size_t(1));
        startDetached(f.engine->play());
        QVERIFY(f.playsAgain());
        QVERIFY(!f.engine->userPausedLivestream());
        QCOMPARE(f.streamRequests(), std::size_t(2));
        QTRY_COMPARE(f.starts(), std::size_t(2));
    }

    // stop() drops the stream and ends its session, but it is not the listener's pause: the mark stays as it was,
    // livestream mode stays on, and play loads the same stream again.
    void stopKeepsLivestreamModeAndThePauseMark_data() {
        QTest::addColumn<bool>("pausedFirst");
        QTest::newRow("while playing") << false;
        QTest::newRow("after a pause") << true;
    }
    void stopKeepsLivestreamModeAndThePauseMark() {
        QFETCH(bool, pausedFirst);
        LiveFixture f;
        f.play();
        QVERIFY(f.playsAgain());
        QTRY_COMPARE(f.starts(), std::size_t(1));
        if (pausedFirst)
            awaitTask(f.engine->pause());
        // Establishes the starting mark for both rows, so the later comparison shows that stop()
        // left it unchanged.
        QCOMPARE(f.engine->userPausedLivestream(), pausedFirst);
        // Recording the changes catches a mark that flips and flips back, which comparing the
        // final value would miss. The connection is made after the optional pause, so that pause
        // is not recorded.
        QList<bool> marks;
        QObject marksListener; // gone before marks, so the fixture's closing pause cannot reach them
        QObject::connect(f.engine, &AudioPlayerService::userPausedLivestreamChanged, &marksListener,
                         [&marks](bool paused) { marks << paused; });
        awaitTask(f.engine->stop());
        QTest::qWait(300); // the player's own state changes after the stop
        QVERIFY(!f.engine->isPlaying());
        QCOMPARE(f.engine->player().processingState(), AudioProcessingState::idle);
        // Must be checked before play() below, which clears the mark and in the paused row would
        // add an entry.
        QCOMPARE(marks, QList<bool>());
        QCOMPARE(f.engine->userPausedLivestream(), pausedFirst);
        QVERIFY(f.engine->isLivestreamMode());
        QCOMPARE(f.engine->mediaItem()->id, QStringLiteral("src-1"));
        QTRY_COMPARE(f.ends(1), std::size_t(1));
        QCOMPARE(f.errorTitles, QStringList());
        startDetached(f.engine->play());
        QVERIFY(f.playsAgain());
        QVERIFY(!f.engine->userPausedLivestream());
        QCOMPARE(f.streamRequests(), std::size_t(2));
        QTRY_COMPARE(f.starts(), std::size_t(2));
    }

    // A resume whose load fails says so with the failure's text, and the reconnect decision follows.
    void aFailedResumeSaysSoAndReconnects() {
        LiveFixture f;
        f.play();
        QVERIFY(f.playsAgain());
        awaitTask(f.engine->pause());
        FakeFault refused;
        refused.status = 503;
        // One refusal hits the resume itself, and the reconnect after it gets the stream.
        refused.times = 1;
        f.server.fault("GET", kStreamA, refused);
        startDetached(f.engine->play());
        QTRY_VERIFY_WITH_TIMEOUT(!f.errorTitles.isEmpty(), 5000);
        QCOMPARE(f.errorTitles, QStringList{QStringLiteral("直播连接失败")});
        const QString failedPrefix = QStringLiteral("❌ Livestream resume failed: ");
        const QStringList failed = f.env.logLinesStartingWith(failedPrefix);
        QCOMPARE(failed.size(), 1);
        QVERIFY(!f.errorMessages.first().isEmpty());
        // The text after the log prefix must equal the message shown, so the listener sees the
        // actual failure and the two cannot drift apart.
        QCOMPARE(f.errorMessages.first(), failed.first().mid(failedPrefix.size()));
        QTRY_COMPARE_WITH_TIMEOUT(f.env.logLinesStartingWith(QStringLiteral("🔁 reconnect: attempt 1/5 in 3s")).size(),
                                  1, 3000);
        QVERIFY(f.playsAgain());
        // The first play, the refused resume and the reconnect make three. The success must add no
        // second error, which the last check confirms.
        QCOMPARE(f.streamRequests(), std::size_t(3));
        QVERIFY(!f.engine->userPausedLivestream());
        QCOMPARE(f.errorTitles, QStringList{QStringLiteral("直播连接失败")});
    }

    // A stream that goes silent with its connection open: after 30 s of buffering its session ends and the reconnect
    // decision runs, which brings the stream and a new session back.
    void aStreamStalledFor30sEndsItsSessionAndReconnects() {
        LiveFixture f;
        FakeLiveStream stall;
        // Leaves enough audio for the stream to be heard and its session to start before the
        // silence sets in.
        stall.stallAfterMs = 6000;
        f.server.serveLiveStream(kStreamA, {stall});
        f.play();
        QVERIFY(f.playsAgain());
        QTRY_COMPARE(f.starts(), std::size_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(f.engine->player().processingState() == AudioProcessingState::buffering, 10000);
        const qint64 stalledAt = AppClock::instance().monotonicMs();
        QTRY_COMPARE_WITH_TIMEOUT(f.ends(1), std::size_t(1), 6000);
        const qint64 endedAfter = AppClock::instance().monotonicMs() - stalledAt;
        // The lower bound is below 30 s because polling notices the buffering state slightly after
        // it began, so the measured span can come out shorter than the engine's.
        QVERIFY2(endedAfter >= 28'000 && endedAfter < 40'000, qPrintable(QString::number(endedAfter)));
        // The session ends before the reconnect delay has run out, so the stalled connection is
        // still the sole request at this point.
        QCOMPARE(f.streamRequests(), std::size_t(1));
        QTRY_COMPARE(f.env.logLinesStartingWith(QStringLiteral("🔁 reconnect: attempt 1/5 in 3s")).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(f.streamRequests(), std::size_t(2), 3000);
        QVERIFY(f.playsAgain());
        QTRY_COMPARE(f.starts(), std::size_t(2));
        // The listener is shown no error for a stall that the first reconnect repairs.
        QCOMPARE(f.errorTitles, QStringList());
        QVERIFY(!f.engine->userPausedLivestream());
    }

    void nothingStartsWhileTheAppIsDetached() {
        LiveFixture f;
        f.play();
        QVERIFY(f.playsAgain());
        awaitTask(f.engine->stopForAppDetached());
        QVERIFY(!f.engine->isPlaying());
        // Detaching sets the pause mark, unlike stop(), which leaves it as it was.
        QVERIFY(f.engine->userPausedLivestream());
        // These calls can be awaited, not detached, because they finish without starting a stream
        // that would keep a task busy.
        awaitTask(f.engine->play());
        awaitTask(f.engine->playLivestream(LiveFixture::channel(), f.source(kStreamB)));
        awaitTask(f.engine->skipToNext());
        awaitTask(f.engine->skipToPrevious());
        QTest::qWait(500);
        // The total over both streams is still the single request from the first play, so none of
        // the four calls opened a connection.
        QCOMPARE(f.streamRequests(kStreamA) + f.streamRequests(kStreamB), std::size_t(1));
        QVERIFY(!f.engine->isPlaying());
        QCOMPARE(f.engine->mediaItem()->id, QStringLiteral("src-1"));
        for (const char *caller : {"play", "playLivestream"})
            QCOMPARE(f.env
                         .logLinesStartingWith(QStringLiteral("⏹️ ") + QString::fromLatin1(caller) +
                                               QStringLiteral(": app detached, not starting playback"))
                         .size(),
                     1);
        // Lifts the block, after which the same play() call that was refused above loads the
        // stream again.
        f.engine->onAppResumed();
        startDetached(f.engine->play());
        QVERIFY(f.playsAgain());
        QCOMPARE(f.streamRequests(kStreamA), std::size_t(2));
    }

    void aCutStreamReconnectsThreeSecondsLater() {
        LiveFixture f;
        QVERIFY(f.playAStreamThatCuts());
        // The cut comes after 1.5 s of audio, and the log line marks the moment the engine decides
        // to reconnect, from which the delay is measured.
        QTRY_VERIFY_WITH_TIMEOUT(f.env.logLinesStartingWith(QStringLiteral("🔁 reconnect: attempt 1/5")).size() == 1,
                                 8000);
        const qint64 decidedAt = AppClock::instance().monotonicMs();
        QTRY_COMPARE_WITH_TIMEOUT(f.streamRequests(), std::size_t(2), 3000);
        // The delay is 3000 ms, and the 100 ms of tolerance covers the time polling takes to
        // notice the log line, as the engine's timer is already running by then.
        QVERIFY(AppClock::instance().monotonicMs() - decidedAt >= 2900);
        QVERIFY(f.playsAgain());
        QTRY_COMPARE(f.env.logLinesStartingWith(QStringLiteral("🔁 reconnect: success")).size(), 1);
        QVERIFY(!f.engine->userPausedLivestream());
        QCOMPARE(f.errorTitles, QStringList());
        // The session of the lost stream ended, and a new one began with the stream.
        QTRY_COMPARE(f.starts(), std::size_t(2));
    }

    void fiveFailedAttemptsGiveUp() {
        LiveFixture f;
        FakeFault refused;
        // With no limit on times, the refusal holds for every request until clearFaults().
        refused.status = 503;
        f.server.fault("GET", kStreamA, refused);
        f.play();
        QTRY_VERIFY_WITH_TIMEOUT(f.errorTitles.contains(kInterrupted), 15000);
        QCOMPARE(f.errorTitles.first(), kLoadFailed);
        QCOMPARE(f.errorMessages.last(), QStringLiteral("已尝试 5 次重连失败,请手动点击播放重试"));
        // The first load and five attempts.
        QCOMPARE(f.streamRequests(), std::size_t(6));
        // Giving up sets the same mark as a listener's pause, and play() then starts over in the
        // same way.
        QVERIFY(f.engine->userPausedLivestream());
        QVERIFY(!f.engine->isPlaying());
        // Ten seconds of app time, well past the 3 s delay of a first attempt, so a reconnect
        // started after giving up would raise the count.
        QTest::qWait(1000);
        QCOMPARE(f.streamRequests(), std::size_t(6));
        // Play starts a fresh count.
        f.server.clearFaults();
        startDetached(f.engine->play());
        QVERIFY(f.playsAgain());
    }

    // The boundary is exclusive: an attempt counts while its age is below 600 s. In the mixed row
    // 700 and 600 drop out while 599, 10 and 0 remain, which gives 3.
    void attemptsCountForSixHundredSeconds_data() {
        QTest::addColumn<QList<int>>("agesSeconds");
        QTest::addColumn<int>("recent");
        QTest::newRow("600 s old no longer counts") << QList<int>{600} << 0;
        QTest::newRow("599 s old still counts") << QList<int>{599} << 1;
        QTest::newRow("mixed") << QList<int>{700, 600, 599, 10, 0} << 3;
    }
    void attemptsCountForSixHundredSeconds() {
        QFETCH(QList<int>, agesSeconds);
        QFETCH(int, recent);
        // A fixed instant serves as the present, so the ages are exact and the result does not
        // depend on any clock.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
        QList<QDateTime> attempts;
        for (int age : agesSeconds)
            attempts << now.addSecs(-age);
        QCOMPARE(recentLiveReconnectAttempts(attempts, now), recent);
    }

    // Attempts older than 600 s of wall time leave the budget: four fail, the clock jumps, and five more may run.
    void theAttemptBudgetFollowsTheWallClock() {
        LiveFixture f;
        FakeFault refused;
        refused.status = 503;
        refused.times = 5; // the first load and four attempts
        f.server.fault("GET", kStreamA, refused);
        f.play();
        QTRY_VERIFY_WITH_TIMEOUT(f.env.logLinesStartingWith(QStringLiteral("🔁 reconnect: attempt 4/5")).size() == 1,
                                 10000);
        // The jump makes the attempts recorded so far at least 600 s old. When the fourth one
        // fails, the next decision finds them expired, so it does not reach attempt 5/5, and the
        // sixth request is served.
        AppClock::instance().jumpWallTime(600s);
        QVERIFY(f.playsAgain());
        QCOMPARE(f.env.logLinesStartingWith(QStringLiteral("🔁 reconnect: attempt 5/5")).size(), 0);
        QVERIFY(!f.errorTitles.contains(kInterrupted));
    }

    void offlineAtADecisionWaitsForTheNetwork() {
        LiveFixture f;
        QVERIFY(f.playAStreamThatCuts());
        // Set without an announcement while the stream still plays, so the engine discovers it
        // when the cut makes it decide about reconnecting.
        f.connectivity->results = {ConnectivityResult::none};
        QTRY_VERIFY_WITH_TIMEOUT(f.waitingForNetwork(), 8000);
        QCOMPARE(f.engine->currentLoadingError()->title, QStringLiteral("网络已断开"));
        QCOMPARE(f.engine->currentLoadingError()->message, QStringLiteral("网络恢复后将自动重连直播"));
        // The error stays past its usual 10 s; a report that lists only none changes nothing.
        f.setOnline(false);
        // Fifteen seconds of app time, longer than the 10 s after which an error usually
        // disappears.
        QTest::qWait(1500);
        QVERIFY(f.waitingForNetwork());
        QVERIFY(f.engine->currentLoadingError().has_value());
        QCOMPARE(f.streamRequests(), std::size_t(1));
        // Back: the wait ends, the error goes, and an attempt follows 3 s later.
        f.setOnline(true);
        // Checked without polling, because the wait must already have ended and the error must be
        // cleared when setOnline() returns.
        QVERIFY(!f.waitingForNetwork());
        QVERIFY(!f.engine->currentLoadingError().has_value());
        const qint64 backAt = AppClock::instance().monotonicMs();
        QTRY_COMPARE_WITH_TIMEOUT(f.streamRequests(), std::size_t(2), 3000);
        QVERIFY(AppClock::instance().monotonicMs() - backAt >= 2900);
        QVERIFY(f.playsAgain());
    }

    void offlineFor300sGivesUp() {
        LiveFixture f;
        QVERIFY(f.playAStreamThatCuts());
        // Raised only once the stream has been heard, so that startup runs at the usual speed. The
        // fixture's destructor sets the clock back.
        AppClock::instance().setSpeedFactor(150); // 300 s in 2 s
        f.connectivity->results = {ConnectivityResult::none};
        QTRY_VERIFY_WITH_TIMEOUT(f.waitingForNetwork(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(f.errorTitles.contains(kInterrupted), 5000);
        QCOMPARE(f.errorMessages.last(), QStringLiteral("网络长时间未恢复,请手动点击播放重试"));
        QVERIFY(!f.waitingForNetwork());
        QVERIFY(f.engine->userPausedLivestream());
        // No connection is tried while offline, so the first play remains the only request.
        QCOMPARE(f.streamRequests(), std::size_t(1));
    }

    // The network returns while the wait is being set up, unannounced: the wait's own check ends it.
    void aNetworkBackWhileTheWaitIsSetUpEndsIt() {
        LiveFixture f;
        QVERIFY(f.playAStreamThatCuts());
        f.connectivity->results = {ConnectivityResult::none};
        FakeConnectivity *connectivity = f.connectivity;
        bool waited = false;
        QObject::connect(f.engine, &AudioPlayerService::livestreamWaitingForNetworkChanged, f.engine,
                         [&waited, connectivity](bool waiting) {
                             if (!waiting)
                                 return;
                             waited = true;
                             // Assigns the result directly, so no change is reported. A wait that
                             // relied on reports alone would stay until its 300 s limit.
                             connectivity->results = {ConnectivityResult::wifi};
                         });
        QTRY_COMPARE_WITH_TIMEOUT(f.streamRequests(), std::size_t(2), 8000);
        // Proves that the wait was really entered. Without this, a reconnect that skipped the
        // offline path would pass as well.
        QVERIFY(waited);
        QVERIFY(!f.waitingForNetwork());
        QVERIFY(!f.engine->currentLoadingError().has_value());
        QVERIFY(f.playsAgain());
    }

    void pauseDuringAPendingAttemptCancelsIt() {
        LiveFixture f;
        QVERIFY(f.playAStreamThatCuts());
        // The log line shows that the attempt is scheduled but still in its 3 s delay, the moment
        // at which the pause has to cancel it.
        QTRY_VERIFY_WITH_TIMEOUT(f.env.logLinesStartingWith(QStringLiteral("🔁 reconnect: attempt 1/5")).size() == 1,
                                 8000);
        awaitTask(f.engine->pause());
        QTest::qWait(1000); // 10 s of app time
        QCOMPARE(f.streamRequests(), std::size_t(1));
        QVERIFY(f.engine->userPausedLivestream());
    }

    void anEmptySourceUrlGivesUp() {
        LiveFixture f;
        LivestreamSourceBean empty = f.source(kStreamA);
        // The other fields stay valid, so the empty url is the one reason for the failure.
        empty.url = QString();
        startDetached(f.engine->playLivestream(LiveFixture::channel(), empty));
        QTRY_VERIFY_WITH_TIMEOUT(f.errorTitles.contains(kInterrupted), 5000);
        QCOMPARE(f.errorTitles.first(), kLoadFailed);
        QCOMPARE(f.errorMessages.first(), QStringLiteral("Livestream source has empty url"));
        // The first error reports the failed load and the last one the decision to give up. An
        // empty address cannot succeed on a retry, so no request is sent at all.
        QCOMPARE(f.errorMessages.last(), QStringLiteral("直播地址无效,请换一个频道或线路"));
        QVERIFY(f.engine->userPausedLivestream());
        QCOMPARE(f.streamRequests(), std::size_t(0));
    }
};

// Generates main() with an application object and an event loop for the waits. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestAudioPlayerLive)
#include "tst_audio_player_live.moc"
