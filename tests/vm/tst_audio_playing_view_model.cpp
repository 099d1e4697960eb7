/*
 * Drives the view model of the audio playing page against a scriptable player and a fake backend,
 * and checks its public state, the toasts and the requests that were sent. The fixture signs a
 * user in and publishes the engine through AppUtils, where the view model finds it. Tests of busy
 * or late answers delay a response at the server, act while it is pending and then await the task.
 * Several calls leave reads running after they return, so those results are polled, and the
 * request log is cleared first where only later traffic counts.
 */
#include "engine_fixture.h"
#include "fake_comment_endpoints.h"
#include "fake_content_endpoints.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "service/audio_player_service.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "vm/play/audio_playing_view_model.h"

#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using qy::ordered_json;

Q_DECLARE_METATYPE(SleepTimerOption)

namespace {
const std::string kAudioVmApi = "/api/podcast-management";

// The two podcasts are opposites: p1 is subscribed, allows comments and has the favourite e1,
// while p2 is none of these and its e2 is not a favourite. A test picks the side whose starting
// state it needs.
FakeContentSeed catalogue() {
    FakeContentSeed seed;
    seed.podcasts = ordered_json::parse(R"([
        {"id": "p1", "name": "晨光电台", "commentsEnabled": true},
        {"id": "p2", "name": "海岛夜话", "commentsEnabled": false}])");
    seed.episodes = ordered_json::parse(R"([
        {"id": "e1", "podcastId": "p1", "albumId": null, "name": "早市", "duration": 60, "size": 100},
        {"id": "e2", "podcastId": "p2", "albumId": null, "name": "灯塔", "duration": 60, "size": 100}])");
    seed.subscribedPodcastIds = {"p1"};
    seed.favoriteEpisodeIds = {"e1"};
    return seed;
}

FakeCommentSeed comments() {
    FakeCommentSeed seed;
    // Only e1 has comments, so a list of two identifies its thread and an empty list fits e2.
    seed.episodeComments["e1"] =
        ordered_json::array({fakeComment("c1", "第一条", "u2", "听众2", "2025-05-01T08:00:00Z"),
                             fakeComment("c2", "第二条", "u3", "听众3", "2025-05-01T08:00:00Z")});
    return seed;
}

// The page takes its podcast id and text address from these extras when it moves to another item,
// so both differ from one episode to the next.
MediaItem item(const QString &episode, const QString &podcast) {
    MediaItem media = episodeItem(episode);
    media.extras.insert(QStringLiteral("playingPodcastId"), podcast);
    media.extras.insert(QStringLiteral("playingTextUrl"), QStringLiteral("https://example.com/") + episode);
    return media;
}

// The engine over the scriptable player, held by AppUtils as start-up holds it; the content and comment
// endpoints on the fake backend; signed in as "me".
struct AudioPlayingViewModelFixture {
    // Members are destroyed in reverse order, so the view model and the page go before the engine
    // and its server.
    EngineFixture engine;
    std::shared_ptr<FakeContent> content;
    std::shared_ptr<FakeComments> thread;
    QWidget page;
    AudioPlayingViewModel vm;

    // The view model is a member and so is built before anyone is signed in; that is why the user
    // id is handed to it at the end.
    AudioPlayingViewModelFixture() {
        content = installFakeContentEndpoints(engine.server, catalogue());
        thread = installFakeCommentEndpoints(engine.server, comments());
        signIn(QStringLiteral("me"));
        AppUtils::instance().playerService = engine.engine;
        vm.setUserId(QStringLiteral("me"));
    }
    // Runs before the members are destroyed, so the shared pointer is cleared while the engine
    // still exists. The static flag is put back too, since a sleep timer test raises it and it
    // would outlive the fixture.
    ~AudioPlayingViewModelFixture() {
        AppUtils::instance().playerService = nullptr;
        AudioPlayerService::isUpdate = false;
    }
    // Both values are stored before the network layer is reset, so whatever it sets up next finds
    // the new user. An empty name makes a guest.
    void signIn(const QString &user) {
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, user));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, user));
        AppNet::resetForTests();
    }
    std::size_t requests(const std::string &method, const std::string &path) const {
        return engine.server.count(method, path);
    }
    QStringList toasts() const { return engine.toasts->texts; }
    // Starts the queue without awaiting it and waits only until the engine has a current item. A
    // time-out leaves just this helper: the failure is recorded, but the calling test runs on.
    void playQueue(QList<MediaItem> items, qsizetype index = 0) {
        startDetached(engine.engine->playNewQueue(std::move(items), index));
        QTRY_VERIFY(engine.engine->mediaItem().has_value());
    }
};
} // namespace

class TestAudioPlayingViewModel : public QObject {
    Q_OBJECT
private slots:
    // The clock is shared by the whole process, so a changed time must not leak into the next
    // test.
    void init() { AppClock::instance().reset(); }

    void barOpacityFollowsTheScrollOffset_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("alpha");
        QTest::newRow("above the top") << -20.0 << 0;
        QTest::newRow("5 px") << 5.0 << 0;
        QTest::newRow("10 px") << 10.0 << 0;
        // Up to and including 10 px the bar is clear. Beyond that the alpha is the offset as a
        // share of 100, times 255 and rounded: 10.01 gives 25.5 and thus 26, 50 gives 127.5 and
        // thus 128. From 100 on it stays at 255.
        QTest::newRow("just past 10 px") << 10.01 << 26;
        QTest::newRow("50 px") << 50.0 << 128;
        QTest::newRow("100 px") << 100.0 << 255;
        QTest::newRow("1000 px") << 1000.0 << 255;
    }
    void barOpacityFollowsTheScrollOffset() {
        QFETCH(double, offset);
        QFETCH(int, alpha);
        AudioPlayingViewModel vm;
        vm.changeBarBackground(offset);
        QCOMPARE(vm.barAlpha, alpha);
    }

    void theSameOpacityNotifiesOnce() {
        AudioPlayingViewModel vm;
        QSignalSpy changed(&vm, &AudioPlayingViewModel::changed);
        vm.changeBarBackground(50);
        // 50.1 gives 127.8, which rounds to the same 128, so listeners must not be told again.
        // Likewise 5 and then 0 both mean alpha 0 and add a single signal.
        vm.changeBarBackground(50.1);
        QCOMPARE(vm.barAlpha, 128);
        QCOMPARE(changed.size(), 1);
        vm.changeBarBackground(5);
        vm.changeBarBackground(0);
        QCOMPARE(changed.size(), 2);
    }

    void withoutAPodcastNothingIsRead() {
        AudioPlayingViewModelFixture f;
        f.vm.setEpisodeId(QStringLiteral("e1"));
        // Setting up the fixture and the episode may already cause traffic; only requests from
        // here on count.
        f.engine.server.clearLog();
        awaitTask(f.vm.updateAllStates(&f.page));
        // Leaves time for a read started in the background to reach the log, as it would otherwise
        // be missed.
        QTest::qWait(100);
        QCOMPARE(f.engine.server.requests().size(), std::size_t(0));
        QVERIFY(!f.vm.podcastDetails);
        QVERIFY(f.vm.thread().commentList().isEmpty());
    }

    // The episode supplies the favourite mark and the comments, the podcast the subscription and
    // the details. Awaiting the call is enough here: both loading flags must be down again by
    // then.
    void allStatesReadTheEpisodeAndThePodcast() {
        AudioPlayingViewModelFixture f;
        f.vm.setEpisodeId(QStringLiteral("e1"));
        f.vm.podcastId = QStringLiteral("p1");
        awaitTask(f.vm.updateAllStates(&f.page));
        QVERIFY(f.vm.isCollect);
        QVERIFY(f.vm.isSubscribed);
        QVERIFY(!f.vm.isCollectLoading);
        QVERIFY(!f.vm.isSubscribeLoading);
        QVERIFY(f.vm.podcastDetails);
        QCOMPARE(f.vm.podcastDetails->name, QStringLiteral("晨光电台"));
        QVERIFY(f.vm.podcastDetails->commentsEnabled);
        QCOMPARE(f.vm.thread().commentList().size(), 2);
    }

    void aSleepTimerChoiceReachesTheEngine_data() {
        QTest::addColumn<SleepTimerOption>("option");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("stopAfterCurrent");
        QTest::addColumn<QString>("toast");
        // A row with 0 minutes expects no timer at all. The timed choices and the stop after the
        // current episode exclude each other.
        QTest::newRow("15 minutes") << SleepTimerOption::min15 << 15 << false << "已设置 15 分钟后暂停播放";
        QTest::newRow("30 minutes") << SleepTimerOption::min30 << 30 << false << "已设置 30 分钟后暂停播放";
        QTest::newRow("45 minutes") << SleepTimerOption::min45 << 45 << false << "已设置 45 分钟后暂停播放";
        QTest::newRow("60 minutes") << SleepTimerOption::min60 << 60 << false << "已设置 60 分钟后暂停播放";
        QTest::newRow("after this episode")
            << SleepTimerOption::afterCurrentEpisode << 0 << true << "已设置在播放当前音频结束后停止播放";
        QTest::newRow("off") << SleepTimerOption::off << 0 << false << "已取消设置";
    }
    void aSleepTimerChoiceReachesTheEngine() {
        QFETCH(SleepTimerOption, option);
        QFETCH(int, minutes);
        QFETCH(bool, stopAfterCurrent);
        QFETCH(QString, toast);
        AudioPlayingViewModelFixture f;
        AudioPlayerService &engine = *f.engine.engine;
        // Something to replace: a running timer, or a stop-after-current request for the timed choices.
        if (option == SleepTimerOption::afterCurrentEpisode || option == SleepTimerOption::off)
            engine.setSleepTimer(10min, SleepTimerOption::min15);
        else
            engine.setStopAfterCurrent(true);
        // Raised beforehand so that clearing it, or leaving it alone, can be told apart.
        AudioPlayerService::isUpdate = true;
        // Read before the choice is made, because the end time is set from the clock during that
        // call. For 15 minutes the distance must be 900 seconds, give or take one for the time in
        // between.
        const QDateTime before = AppClock::instance().now();
        f.vm.selectSleepTimerOption(option);
        QCOMPARE(f.toasts().last(), toast);
        QCOMPARE(engine.stopAfterCurrent(), stopAfterCurrent);
        if (minutes > 0) {
            QVERIFY(engine.sleepTimerEndsAt());
            const qint64 seconds = before.secsTo(*engine.sleepTimerEndsAt());
            QVERIFY2(qAbs(seconds - minutes * 60) <= 1, qPrintable(QString::number(seconds)));
            QVERIFY(engine.sleepTimerOption() == option);
            QVERIFY(AudioPlayerService::isUpdate); // only the two untimed choices clear the write flag
        } else {
            QVERIFY(!engine.sleepTimerEndsAt());
            QVERIFY(!AudioPlayerService::isUpdate);
        }
    }

    void sleepTimerChoicesStillToastWithoutAnEngine() {
        AudioPlayingViewModelFixture f;
        // The engine itself lives on in the fixture. Only the shared pointer is gone, so the last
        // check can show that no timer was set behind its back.
        AppUtils::instance().playerService = nullptr;
        f.vm.selectSleepTimerOption(SleepTimerOption::min30);
        QCOMPARE(f.toasts().last(), QStringLiteral("已设置 30 分钟后暂停播放"));
        QVERIFY(!f.engine.engine->sleepTimerEndsAt());
    }

    void theSleepTimerSheetOpensOnTheEnginesChoice_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("live");
        QTest::addColumn<SleepTimerOption>("initial");
        QTest::addColumn<bool>("offersAfterCurrent");
        QTest::newRow("nothing set") << "none" << false << SleepTimerOption::off << true;
        QTest::newRow("a 45 minute timer") << "min45" << false << SleepTimerOption::min45 << true;
        // A running timer whose choice is unknown opens on 15 minutes, whatever its length.
        QTest::newRow("a timer without its choice") << "unrecorded" << false << SleepTimerOption::min15 << true;
        QTest::newRow("stop after this episode")
            << "afterCurrent" << false << SleepTimerOption::afterCurrentEpisode << true;
        // A livestream does not offer the stop after the current episode, so a request for it
        // shows as off. A timed choice is kept in a livestream.
        QTest::newRow("livestream, stop after current") << "afterCurrent" << true << SleepTimerOption::off << false;
        QTest::newRow("livestream, a 45 minute timer") << "min45" << true << SleepTimerOption::min45 << false;
    }
    void theSleepTimerSheetOpensOnTheEnginesChoice() {
        QFETCH(QString, state);
        QFETCH(bool, live);
        QFETCH(SleepTimerOption, initial);
        QFETCH(bool, offersAfterCurrent);
        AudioPlayingViewModelFixture f;
        AudioPlayerService &engine = *f.engine.engine;
        if (state == QLatin1String("min45")) {
            engine.setSleepTimer(45min, SleepTimerOption::min45);
        } else if (state == QLatin1String("unrecorded")) {
            // Set to 45 minutes before the choice is forgotten, so the expected 15 cannot come
            // from the remaining time.
            engine.setSleepTimer(45min, SleepTimerOption::min45);
            AudioPlayerServiceProbe::forgetSleepTimerOption(engine);
        } else if (state == QLatin1String("afterCurrent")) {
            engine.setStopAfterCurrent(true);
        }
        AudioPlayerServiceProbe::setLivestreamMode(engine, live);
        const SleepTimerPickerStart start = AudioPlayingViewModel::sleepTimerPickerStart(&engine);
        // Switched back before the comparisons, because a failing one returns from the test at
        // once.
        AudioPlayerServiceProbe::setLivestreamMode(engine, false);
        QCOMPARE(toString(start.initialOption), toString(initial));
        QCOMPARE(start.allowAfterCurrentEpisode, offersAfterCurrent);
    }

    // With no engine to ask, the sheet starts at off and still offers the stop after the current
    // episode, since no livestream is known.
    void withoutAnEngineTheSheetOpensOnOff() {
        const SleepTimerPickerStart start = AudioPlayingViewModel::sleepTimerPickerStart(nullptr);
        QCOMPARE(toString(start.initialOption), toString(SleepTimerOption::off));
        QVERIFY(start.allowAfterCurrentEpisode);
    }

    void aSecondFollowTapWhileBusySendsNothing() {
        AudioPlayingViewModelFixture f;
        f.vm.podcastId = QStringLiteral("p2");
        // The fault is set on the route pattern, while requests are counted by the real path. The
        // delay keeps the first request open long enough for the second tap.
        f.engine.server.fault("POST", kAudioVmApi + "/podcast/:id/subscribe", FakeFault{.delayBeforeHeadersMs = 400});
        QSignalSpy changed(&f.vm, &AudioPlayingViewModel::changed);
        // A QCoro task starts running at once and stops at its first wait, so the busy flag is
        // already up on the next line.
        QCoro::Task<> first = f.vm.changeSubscriptionValue();
        QVERIFY(f.vm.isSubscribing);
        // This call finishes while the first is still waiting; had it sent something, the count
        // below would be 2.
        awaitTask(f.vm.changeSubscriptionValue());
        awaitTask(std::move(first));
        QCOMPARE(f.requests("POST", kAudioVmApi + "/podcast/p2/subscribe"), std::size_t(1));
        QVERIFY(f.vm.isSubscribed);
        QVERIFY(!f.vm.isSubscribing);
        QCOMPARE(f.toasts().last(), QStringLiteral("订阅成功"));
        // Unfollowing flips it back.
        awaitTask(f.vm.changeSubscriptionValue());
        QVERIFY(!f.vm.isSubscribed);
        QCOMPARE(f.toasts().last(), QStringLiteral("取消订阅成功"));
        QCOMPARE(f.requests("POST", kAudioVmApi + "/podcast/p2/unsubscribe"), std::size_t(1));
    }

    // e2 is not a favourite at the start, so the first toggle adds it and the second removes it.
    // The text of each toast depends on the state reached.
    void aFavouriteToggleShowsTheNewState() {
        AudioPlayingViewModelFixture f;
        f.vm.setEpisodeId(QStringLiteral("e2"));
        awaitTask(f.vm.addOrCancelCollectEpisode());
        QVERIFY(f.vm.isCollect);
        QCOMPARE(f.toasts().last(), QStringLiteral("收藏成功"));
        awaitTask(f.vm.addOrCancelCollectEpisode());
        QVERIFY(!f.vm.isCollect);
        QCOMPARE(f.toasts().last(), QStringLiteral("取消收藏成功"));
    }

    // The service keeps no favourites for a guest, whatever its device: it refuses the toggle, and the star stays
    // empty.
    void aGuestsFavouriteToggleIsRefused() {
        AudioPlayingViewModelFixture f;
        f.signIn(QString());
        // The guest does have a device id, so the refusal cannot be put down to a missing one.
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("guest-1")));
        f.vm.setUserId(QString());
        f.vm.setEpisodeId(QStringLiteral("e2"));
        awaitTask(f.vm.addOrCancelCollectEpisode());
        // The request is sent all the same: the refusal is the server's answer, not a check made
        // beforehand. The busy flag must still drop, or the star could not be tapped again.
        QCOMPARE(f.requests("POST", kAudioVmApi + "/episode/e2/fav-unfav"), std::size_t(1));
        QVERIFY(!f.vm.isCollect);
        QVERIFY(!f.vm.isCollecting);
        QVERIFY2(!f.toasts().contains(QStringLiteral("收藏成功")), qPrintable(f.toasts().join(QLatin1Char('|'))));
    }

    // The user signs out while the answer is on its way. The server has handled the toggle, but
    // its result belongs to someone who is no longer signed in, so neither the mark nor a toast
    // may appear.
    void aFavouriteAnswerAfterSignOutIsIgnored() {
        AudioPlayingViewModelFixture f;
        f.vm.setEpisodeId(QStringLiteral("e2"));
        f.engine.server.fault("POST", kAudioVmApi + "/episode/:id/fav-unfav", FakeFault{.delayBeforeHeadersMs = 400});
        QCoro::Task<> toggling = f.vm.addOrCancelCollectEpisode();
        QVERIFY(f.vm.isCollecting);
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QString()));
        // Counted after the sign-out and before the answer arrives, so only a toast caused by the
        // late answer would change it.
        const qsizetype toastsBefore = f.toasts().size();
        awaitTask(std::move(toggling));
        QCOMPARE(f.requests("POST", kAudioVmApi + "/episode/e2/fav-unfav"), std::size_t(1));
        QVERIFY(!f.vm.isCollect);
        QVERIFY(!f.vm.isCollecting);
        // The test does not set this id; the view model has to notice the stored one is empty.
        QCOMPARE(f.vm.userId(), QString());
        QCOMPARE(f.toasts().size(), toastsBefore);
    }

    void aFailedFavouriteToggleKeepsTheMark() {
        AudioPlayingViewModelFixture f;
        f.vm.setEpisodeId(QStringLiteral("e1"));
        // Set by hand because nothing has been read yet; it matches the seed, where e1 is a
        // favourite.
        f.vm.isCollect = true;
        // Two failing answers are prepared, so a single repeat of the request would fail as well.
        f.engine.server.fault("POST", kAudioVmApi + "/episode/:id/fav-unfav", FakeFault{.status = 500, .times = 2});
        awaitTask(f.vm.addOrCancelCollectEpisode(), 15000);
        QVERIFY(f.vm.isCollect);
        QVERIFY(!f.vm.isCollecting);
        QCOMPARE(f.toasts().last(), QStringLiteral("操作失败，请重试"));
    }

    void signingOutClearsTheMarksAtOnce() {
        AudioPlayingViewModelFixture f;
        f.vm.isCollect = true;
        f.vm.isSubscribed = true;
        f.vm.podcastId = QStringLiteral("p1");
        // The stored id has to be empty before the view model is told, since the call itself does
        // not say who is signed in.
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QString()));
        f.engine.server.clearLog();
        f.vm.onLoginStatusChanged(&f.page);
        // Checked directly after the call with no event loop in between, so the marks must be
        // cleared synchronously rather than by an answer from the server.
        QVERIFY(!f.vm.isCollect);
        QVERIFY(!f.vm.isSubscribed);
        QTest::qWait(100);
        QCOMPARE(f.engine.server.requests().size(), std::size_t(0));
    }

    void nextAtTheEndOfTheQueueReadsTheCommentsAgain() {
        AudioPlayingViewModelFixture f;
        // With a single item in the queue, going on to the next finds none, and the page stays on
        // e1.
        f.playQueue({item(QStringLiteral("e1"), QStringLiteral("p1"))});
        f.vm.setEpisodeId(QStringLiteral("e1"));
        f.vm.podcastId = QStringLiteral("p1");
        awaitTask(f.vm.updateAllStates(&f.page));
        QCOMPARE(f.vm.thread().commentList().size(), 2);
        // From here the log holds only what going on to the next causes, which the page check at
        // the end depends on.
        f.engine.server.clearLog();
        // Returns with the state emptied but the new reads still under way. The checks that follow
        // must come before the polling, or two comments left over from the first read would pass
        // as fresh ones.
        awaitTask(f.vm.playNextDoSomething(&f.page));
        QCOMPARE(f.toasts().last(), QStringLiteral("已经是最后一首了"));
        // At once: the list emptied, the marks cleared, the podcast record gone.
        QVERIFY(f.vm.thread().commentList().isEmpty());
        QCOMPARE(f.vm.thread().commentPage(), 0);
        QVERIFY(f.vm.thread().hasMoreComments());
        QVERIFY(!f.vm.isCollect);
        QVERIFY(!f.vm.isSubscribed);
        QVERIFY(!f.vm.podcastDetails);
        QCOMPARE(f.vm.episodeId(), QStringLiteral("e1"));
        QCOMPARE(f.vm.playingTextUrl, QStringLiteral("https://example.com/e1"));
        // Then everything is read again, the comments from the first page.
        QTRY_COMPARE(f.vm.thread().commentList().size(), 2);
        QTRY_VERIFY(f.vm.isCollect && f.vm.isSubscribed && f.vm.podcastDetails);
        // Stays false if no comment request was made. With more than one, the last decides, so it
        // must start at 0 as well.
        bool firstPage = false;
        for (const FakeRequest &request : f.engine.server.requests())
            if (request.path == kAudioVmApi + "/comments/flutter/episode-comments")
                firstPage = request.queryParam("SkipCount") == "0";
        QVERIFY(firstPage);
    }

    // Starting from e1 and p1 with everything read matters: a subscription mark or comments left
    // over from them would show up in the checks for p2, which has neither.
    void nextMovesThePageToTheNextEpisode() {
        AudioPlayingViewModelFixture f;
        f.playQueue(
            {item(QStringLiteral("e1"), QStringLiteral("p1")), item(QStringLiteral("e2"), QStringLiteral("p2"))});
        f.vm.setEpisodeId(QStringLiteral("e1"));
        f.vm.podcastId = QStringLiteral("p1");
        awaitTask(f.vm.updateAllStates(&f.page));
        awaitTask(f.vm.playNextDoSomething(&f.page));
        QCOMPARE(f.vm.episodeId(), QStringLiteral("e2"));
        QCOMPARE(f.vm.podcastId, QStringLiteral("p2"));
        QCOMPARE(f.vm.webTitle, QStringLiteral("Episode e2"));
        // The ids and the title change before the call returns, but the podcast record comes from
        // a later read and is waited for.
        QTRY_VERIFY(f.vm.podcastDetails);
        QCOMPARE(f.vm.podcastDetails->name, QStringLiteral("海岛夜话"));
        QVERIFY(!f.vm.isSubscribed);
        QVERIFY(f.vm.thread().commentList().isEmpty());
    }

    void aDownloadNotifiesEvenWithoutAnItem() {
        AudioPlayingViewModelFixture f;
        QSignalSpy changed(&f.vm, &AudioPlayingViewModel::changed);
        // No queue is playing and no episode is set, so there is nothing to download; listeners
        // still get exactly one signal.
        awaitTask(f.vm.addDownloadTask());
        QCOMPARE(changed.size(), 1);
    }
};

QY_TEST_MAIN(TestAudioPlayingViewModel)
#include "tst_audio_playing_view_model.moc"
