/*
 * Drives the audio playing page end to end: the real root view and routes run over a scriptable
 * player and a fake HTTP backend, and each check reads widgets, view model, toasts, announcements
 * or the backend's request log. A test builds one fixture, puts an item in the player or opens a
 * link, then changes the player or taps a control and waits for the page to follow. Plain checks
 * right after a call pin down what must happen synchronously; the QTRY forms cover what arrives
 * through the event loop. Player, backend and stored user data are shared between the fixture and
 * the page, so what is set before open() decides which path the page takes.
 */
#include "engine_fixture.h"
#include "fake_comment_endpoints.h"
#include "fake_content_endpoints.h"
#include "home_shell_settled.h"
#include "layout_fit.h"
#include "recording_share_plugins.h"

#include "db/database_helper.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/chapter_list_dialog.h"
#include "dialog/playback_speed_picker_dialog.h"
#include "dialog/sleep_timer_picker_dialog.h"
#include "navigate/navigate_utils.h"
#include "net/app_net.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/login/login_page.h"
#include "screen/play/audio_playing_layout.h"
#include "screen/play/audio_playing_page.h"
#include "screen/play/audio_playing_parts.h"
#include "screen/play/comment_input_box.h"
#include "screen/play/main_play_pause_button.h"
#include "service/app_file_paths.h"
#include "service/audio_player_service.h"
#include "service/download_manager_service.h"
#include "service/download_storage_service.h"
#include "service/livestream_heartbeat_service.h"
#include "service/share_service.h"
#include "service/transcript_cache_service.h"
#include "tavro_app.h"
#include "utils/announcer.h"
#include "utils/app_clock.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "vm/dialog/playback_speed_picker_view_model.h"
#include "vm/play/audio_playing_view_model.h"
#include "widget/audio_error_toast_widget.h"
#include "widget/playback_progress_semantics.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using qy::ordered_json;

namespace {
// apiRequests() counts by this prefix, so a content route added outside it would escape the check
// that an empty page asks for nothing.
const std::string kAudioApi = "/api/podcast-management";
const std::string kLivestreams = kAudioApi + "/flutter-livestream";

// The two halves are deliberately unequal: p1 allows comments and has a name, p2 has neither; e1
// and channel A are favourites, e2 and B are not. Tests tell a right answer from a stale one by
// these differences, so keep them when adding entries.
FakeContentSeed catalogue() {
    FakeContentSeed seed;
    seed.podcasts = ordered_json::parse(R"([
        {"id": "p1", "name": "晨光电台", "commentsEnabled": true},
        {"id": "p2", "name": "", "commentsEnabled": false}])");
    seed.episodes = ordered_json::parse(R"([
        {"id": "e1", "podcastId": "p1", "albumId": null, "name": "早市", "duration": 300, "size": 100,
         "fullUrl": "https://media.example.com/e1.mp3"},
        {"id": "e2", "podcastId": "p2", "albumId": null, "name": "灯塔", "duration": 300, "size": 100,
         "fullUrl": "https://media.example.com/e2.mp3"}])");
    seed.livestreams = ordered_json::parse(R"([{"id": "A", "name": "频道 A"}, {"id": "B", "name": "频道 B"}])");
    // Favourites are what the late-answer tests turn on: an answer of true can belong to A but not
    // to B until B is toggled.
    seed.favoriteEpisodeIds = {"e1"};
    seed.favoriteLivestreamIds = {"A"};
    return seed;
}

// Adds to the engine fixture's item the podcast and album ids that the page takes from the extras.
// Without an album the value is a null string but the key is still there.
MediaItem item(const QString &episode, const QString &podcast, const QString &album = QString()) {
    MediaItem media = episodeItem(episode);
    media.extras.insert(QStringLiteral("playingPodcastId"), podcast);
    media.extras.insert(QStringLiteral("playingAlbumId"), album);
    return media;
}

// A channel item carries its stream address as the id, so the channel itself has to be read from
// the livestreamId extra; liveItem("A") gives that extra the value "A".
MediaItem liveItem(const QString &livestreamId) {
    MediaItem media;
    media.id = QStringLiteral("https://live.example.com/") + livestreamId;
    media.title = QStringLiteral("频道 ") + livestreamId;
    media.artist = QStringLiteral("全天直播");
    media.extras.insert(QStringLiteral("isLive"), true);
    media.extras.insert(QStringLiteral("livestreamId"), livestreamId);
    return media;
}

// The app's root view and routes over the engine of the scriptable player; the content, comment and livestream
// endpoints on the fake backend; signed in as "me", or a guest.
struct AudioPlayingPageFixture {
    // Declared first and so destroyed last: the app and its pages use the engine, server and
    // registry held here until they are gone.
    EngineFixture engine;
    std::shared_ptr<FakeContent> content;
    // Not owned. The registry takes the object in the constructor, and this pointer stays usable
    // only as long as the registry keeps it.
    RecordingShareSheet *sheet = nullptr;
    std::unique_ptr<TavroApp> app;

    // The order matters: routes and plugins are in place, user data is written and the network
    // layer is reset before the root view exists, because the home shell starts sending requests
    // as soon as it is shown.
    explicit AudioPlayingPageFixture(QSize size = {1280, 800}, bool signedIn = true) {
        content = installFakeContentEndpoints(engine.server, catalogue());
        installFakeCommentEndpoints(engine.server, {});
        engine.server.routeJson("POST", kAudioApi + "/flutter-share-link", R"({"link": "https://s.example/abc"})");
        auto recording = std::make_unique<RecordingShareSheet>();
        // The raw pointer is taken before the move below empties the unique_ptr.
        sheet = recording.get();
        engine.registry.registerPlugin(QStringLiteral("RecordingShareSheet"), std::move(recording));
        engine.registry.registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        engine.registry.registerPlugin(QStringLiteral("PathProviderPlugin"), std::make_unique<PathProviderPlugin>());
        engine.registry.registerPlugin(QStringLiteral("RecordingUrlLauncher"),
                                       std::make_unique<RecordingUrlLauncher>());
        ShareService::resetForTests();
        awaitTask(UserData::instance().setStringValue(PrefKeys::shareBaseUrl, QStringLiteral("https://app.example")));
        // For a guest neither token nor id is written, which is the only difference between the
        // two kinds of fixture.
        if (signedIn) {
            awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("me")));
            awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("me")));
        }
        AppNet::resetForTests();
        // The app finds its player through this global, so it has to point at the scriptable
        // engine before the root view is built. The destructor sets it back to null.
        AppUtils::instance().playerService = engine.engine;
        Announcer::clearHistoryForTests();
        serveHomeShellStart(engine.server);
        app = std::make_unique<TavroApp>();
        app->resize(size);
        app->show();
        // qFatal and not QVERIFY: a QVERIFY in a constructor would merely return from it, and the
        // test would carry on with a half-built fixture.
        if (!QTest::qWaitForWindowExposed(app.get()))
            qFatal("the root view did not show");
        // The home shell's restore after its first frame reads the history; the page's requests come after it.
        if (!homeShellSettled(*app->navigator()))
            qFatal("the home shell did not settle");
        // The start-up requests are dropped here, so the counts in a test begin at zero with
        // whatever it does after the fixture is built.
        engine.server.clearLog();
    }
    ~AudioPlayingPageFixture() {
        // The root view goes first, while the player and the backend still exist, so no page
        // outlives what it listens to.
        app.reset();
        // Share records are sent in the background after a share. They get up to five seconds to
        // reach the fake server before it goes away; running out of time only warns and does not
        // fail the test.
        if (!QTest::qWaitFor([] { return ShareService::shareRecordsInFlight() == 0; }, 5000))
            qWarning("share records still being sent when the test ended");
        QTest::qWait(100);
        AppUtils::instance().playerService = nullptr;
        // Undoes the speed factor a test may have set, also when that test returned early on a
        // failed check.
        AppClock::instance().reset();
        TranscriptCacheService::instance().resetForTests();
    }

    // Reads the current page straight after startPush, so it counts on the route being on top
    // without a turn of the event loop. Anything other than an audio page ends the whole run,
    // because every later line would use a null pointer.
    AudioPlayingPage *open(const QString &location) {
        AppRouter::router()->startPush(location);
        auto *page = qobject_cast<AudioPlayingPage *>(app->navigator()->currentPage());
        if (!page)
            qFatal("no audio page on top");
        return page;
    }
    AudioPlayerService &player() const { return *engine.engine; }
    FakeAudioPlayer &fake() const { return engine.player(); }
    std::size_t requests(const std::string &method, const std::string &path) const {
        return engine.server.count(method, path);
    }
    // Counts requests under the content prefix whatever their method, leaving out play-history.
    // GET /api/podcast-management/episode/e1/is-favorited adds one,
    // /api/podcast-management/play-history adds nothing.
    std::size_t apiRequests() const {
        std::size_t n = 0;
        // rfind with position 0 can match only at the very start of the path, which makes it a
        // prefix test; the resulting bool is added as 0 or 1.
        for (const FakeRequest &request : engine.server.requests())
            n += request.path.rfind(kAudioApi, 0) == 0 && request.path != kAudioApi + "/play-history";
        return n;
    }
    QStringList toasts() const { return engine.toasts->texts; }
    // Starts the queue without awaiting it and waits only until an item is published. That keeps
    // it usable when loads are held, but it also means that playback may not have begun on return;
    // tests that need sound wait for isPlaying() themselves.
    void play(QList<MediaItem> items, qsizetype index = 0) {
        startDetached(player().playNewQueue(std::move(items), index));
        QTRY_VERIFY(player().mediaItem().has_value());
    }
    // Sends a real press and release at the button's centre, so the tap goes through the widget's
    // own mouse handling instead of calling a slot.
    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }
};

// Reads the names a screen reader would get, not the drawn text. It does no filtering of its own:
// each button in the list yields one label, so the list passed in decides what counts as visible.
QStringList visibleLabels(const QList<QAbstractButton *> &buttons) {
    QStringList labels;
    for (QAbstractButton *button : buttons)
        labels << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    return labels;
}

// Gives null when the top widget is of another type, a page included, so the same call serves both
// to wait for a sheet to open and to wait for it to close.
template <typename Sheet> Sheet *sheetOnTop(TavroApp &app) {
    return qobject_cast<Sheet *>(app.navigator()->topWidget());
}
} // namespace

// Each test slot builds its own fixture, and the slots ending in _data supply rows for the test of
// the same name. Livestream mode is switched through a probe, and the tests that do so switch it
// off again before the fixture is torn down.
class TestAudioPlayingPage : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and data row, so a clock sped up by one row cannot shorten the real
    // waits of the next.
    void init() { AppClock::instance().reset(); }

    // With no item and no id in the route, the page must neither ask the backend nor show stale
    // text. It still has to render zero times, offer the timer and speed buttons, and answer taps.
    void withNothingPlayingThePageIsEmpty() {
        AudioPlayingPageFixture f;
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(300);
        AudioPlayingViewModel *vm = page->viewModel();
        QCOMPARE(vm->episodeId(), QString());
        QCOMPARE(vm->podcastId, QString());
        QCOMPARE(vm->playingTextUrl, QString());
        QCOMPARE(vm->webTitle, QString());
        // Checked after the 300 ms wait, so that a request sent late by the page would be counted
        // too.
        QCOMPARE(f.apiRequests(), std::size_t(0));
        QVERIFY(!page->isAlbumLoading());
        QVERIFY(page->albumOverlay()->isHidden());
        QVERIFY(!page->errorCardShown());
        QCOMPARE(page->titleLabel()->text(), QString());
        // Without handout or video addresses only the timer and the speed remain in this row.
        QCOMPARE(visibleLabels(page->functionButtons()),
                 (QStringList{QStringLiteral("定时关闭"), QStringLiteral("播放速度 1x，点击调整")}));
        QCOMPARE(page->positionLabel()->text(), QStringLiteral("00:00"));
        QCOMPARE(page->durationLabel()->text(), QStringLiteral("00:00"));
        QCOMPARE(page->sliderValue(), 0.0);
        // With a duration of zero there is nowhere to step to, so the progress node offers neither
        // action to assistive tools.
        QVERIFY(!page->progressSemantics()->hasIncrease());
        QVERIFY(!page->progressSemantics()->hasDecrease());
        QCOMPARE(page->listenerCount()->text(), QStringLiteral("0 人收听"));
        QCOMPARE(page->subscribeButton()->accessibleName(), QStringLiteral("+ 订阅"));
        QVERIFY(page->commentInput()->isHidden());
        f.click(page->shareButton());
        // value() with index -1 yields an empty string while the list is still empty, so polling
        // can start before the first toast; last() would assert there.
        QTRY_COMPARE(f.toasts().value(f.toasts().size() - 1), QStringLiteral("节目信息加载中，请稍后重试"));
        QCOMPARE(page->mainButton()->accessibleName(), QStringLiteral("播放"));
        // The tap is announced as playing even though there is no item, and the history must hold
        // exactly that one entry.
        f.click(page->mainButton());
        QCOMPARE(Announcer::history(), QStringList{QStringLiteral("播放中")});
    }

    void thePlayingEpisodeIsShownAndQueried() {
        AudioPlayingPageFixture f;
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1"))});
        // Cleared after the play request, so the requests counted below come from the time the
        // page was opened and not from the start of playback.
        f.engine.server.clearLog();
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        AudioPlayingViewModel *vm = page->viewModel();
        QTRY_VERIFY(vm->podcastDetails.has_value());
        QCOMPARE(vm->episodeId(), QStringLiteral("e1"));
        QCOMPARE(vm->podcastId, QStringLiteral("p1"));
        // e1 is among the seeded favourites, so true here proves that the backend's answer reached
        // the view model, not merely that a request was sent.
        QTRY_VERIFY(vm->isCollect);
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("Episode e1"));
        // At least one rather than exactly one: this test only asks that each source is read. How
        // often is the subject of theSameEpisodePublishedTwiceIsReadOnce.
        QVERIFY(f.requests("GET", kAudioApi + "/episode/e1/is-favorited") >= 1);
        QVERIFY(f.requests("GET", kAudioApi + "/podcast/p1/is-subscribed") >= 1);
        QVERIFY(f.requests("GET", kAudioApi + "/podcast/flutter/p1") >= 1);
        QVERIFY(f.requests("GET", kAudioApi + "/comments/flutter/episode-comments") >= 1);
        // Comments allowed: the box is there, the favourite shows the episode's mark.
        QTRY_VERIFY(!page->commentInput()->isHidden());
        QCOMPARE(page->favoriteButton()->accessibleName(), QStringLiteral("已收藏，点击取消"));
        // Positions move the texts and the slider.
        QTRY_COMPARE(page->durationLabel()->text(), QStringLiteral("01:00:00"));
        // 90 s of 3600 s puts the slider at 0.025 and the label at 01:30. The hour comes from the
        // player; the catalogue's 300 s for e1 is not what the label shows.
        f.fake().advanceTo(90s);
        QTRY_COMPARE(page->positionLabel()->text(), QStringLiteral("01:30"));
        QVERIFY(qAbs(page->sliderValue() - 90.0 / 3600.0) < 1e-6);
        QCOMPARE(page->progressSemantics()->valueText(), QStringLiteral("当前 01:30，共 01:00:00"));
    }

    // The service refuses a guest's subscription: the guest's tap on the pill opens the sign-in page, and nothing
    // says it subscribed.
    void aGuestsSubscribeTapAsksToSignIn() {
        // The second argument leaves out token and id, which makes this session a guest's.
        AudioPlayingPageFixture f({1280, 800}, false);
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1"))});
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        AudioPlayingViewModel *vm = page->viewModel();
        // The tap has to wait until the first subscription query is answered; while
        // isSubscribeLoading is set, the pill is not yet in the state this test is about.
        QTRY_VERIFY(f.requests("GET", kAudioApi + "/podcast/p1/is-subscribed") >= 1 && !vm->isSubscribeLoading);
        QCOMPARE(page->subscribeButton()->accessibleName(), QStringLiteral("+ 订阅"));
        f.click(page->subscribeButton());
        QTRY_VERIFY(qobject_cast<LoginPage *>(f.app->navigator()->currentPage()));
        // Exactly one POST: the sign-in page follows from the backend's refusal of a request that
        // was really sent, not from a check made before it.
        QCOMPARE(f.requests("POST", kAudioApi + "/podcast/p1/subscribe"), std::size_t(1));
        // The busy flag has to fall after a refusal as well, or the pill would stay blocked when
        // the listener comes back from signing in.
        QTRY_VERIFY(!vm->isSubscribing);
        QVERIFY(!vm->isSubscribed);
        QVERIFY2(!f.toasts().contains(QStringLiteral("订阅成功")), qPrintable(f.toasts().join(QLatin1Char('|'))));
        QCOMPARE(page->subscribeButton()->accessibleName(), QStringLiteral("+ 订阅"));
    }

    // Publishes items directly on the service, with no queue or load, so that the number of reads
    // depends on the item changes alone.
    void theSameEpisodePublishedTwiceIsReadOnce() {
        AudioPlayingPageFixture f;
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(100);
        f.player().setMediaItem(item(QStringLiteral("e1"), QStringLiteral("p1")));
        QTRY_VERIFY(page->viewModel()->podcastDetails.has_value());
        QTest::qWait(200);
        // An equal item published again must not start a second round of queries; the 300 ms after
        // it give a wrong second read time to show up in the log.
        f.player().setMediaItem(item(QStringLiteral("e1"), QStringLiteral("p1")));
        QTest::qWait(300);
        QCOMPARE(f.requests("GET", kAudioApi + "/episode/e1/is-favorited"), std::size_t(1));
        QCOMPARE(f.requests("GET", kAudioApi + "/podcast/flutter/p1"), std::size_t(1));
        // Another episode clears the podcast record and reads everything again.
        f.player().setMediaItem(item(QStringLiteral("e2"), QStringLiteral("p2")));
        // Runs at once, before the event loop turns: the record is either empty or already p2's.
        // Only p1's record left beside e2 would fail.
        QVERIFY(!page->viewModel()->podcastDetails.has_value() ||
                page->viewModel()->podcastDetails->id == QStringLiteral("p2"));
        QTRY_COMPARE(f.requests("GET", kAudioApi + "/podcast/flutter/p2"), std::size_t(1));
        QCOMPARE(page->viewModel()->episodeId(), QStringLiteral("e2"));
    }

    // With autoplay=false the link still fetches the episode, to learn its podcast, but hands
    // nothing to the player; the t=90 in it is therefore never used.
    void aLinkWithoutAutoplayFetchesAndPlaysNothing() {
        AudioPlayingPageFixture f;
        AudioPlayingPage *page = f.open(QStringLiteral("/episode/e2?autoplay=false&t=90"));
        QTRY_COMPARE(page->viewModel()->podcastId, QStringLiteral("p2"));
        QCOMPARE(page->viewModel()->episodeId(), QStringLiteral("e2"));
        QCOMPARE(f.requests("GET", kAudioApi + "/episode/flutter/e2"), std::size_t(1));
        // Longer than the second after which a link's seek would be due, so the empty seek list
        // below is a result and not just an early look.
        QTest::qWait(1600);
        QVERIFY(!f.player().mediaItem().has_value());
        QCOMPARE(f.fake().loads.size(), 0);
        QVERIFY(f.fake().seeks.isEmpty());
    }

    // The seek for t=90 falls due while the source is still loading. It has to be kept and carried
    // out once the load finishes, rather than being sent to a player with nothing loaded or being
    // lost.
    void aLinksTimeSurvivesASlowSource() {
        AudioPlayingPageFixture f;
        f.fake().holdLoads = true;
        AudioPlayingPage *page = f.open(QStringLiteral("/episode/e1?t=90"));
        QTRY_VERIFY(f.fake().hasPendingLoad());
        // The source answers half a second after the seek was due.
        QTest::qWait(1500);
        // 1.5 s after the load began the seek is overdue but must still be held back.
        QVERIFY(f.fake().seeks.isEmpty());
        f.fake().releaseLoad();
        // t counts seconds, so 90 arrives in the player as 90000 ms.
        QTRY_COMPARE(f.fake().position(), 90000ms);
        QCOMPARE(page->viewModel()->episodeId(), QStringLiteral("e1"));
        QTRY_COMPARE(page->viewModel()->podcastId, QStringLiteral("p1"));
        QTRY_VERIFY(page->viewModel()->podcastDetails.has_value());
    }

    // A link's time beyond any episode (or below zero) is no time at all: the episode starts from the beginning.
    void aLinksTimeOutsideAnyEpisodeSeeksNowhere_data() {
        // The value stays text until it is put in the link, so the rows can carry numbers at the
        // very edge of what the page's parser can hold.
        QTest::addColumn<QString>("t");
        QTest::addColumn<qint64>("seekSeconds"); // -1: no seek
        // The two 64-bit extremes would overflow if they were turned into milliseconds before the
        // range check: 9223372036854775807 times 1000 does not fit in 64 bits.
        QTest::newRow("largest 64-bit value") << "9223372036854775807" << qint64(-1);
        QTest::newRow("just past the limit") << "10000001" << qint64(-1);
        QTest::newRow("negative") << "-5" << qint64(-1);
        QTest::newRow("smallest 64-bit value") << "-9223372036854775808" << qint64(-1);
        // The limit itself is allowed and one second more is not, so together with the row for
        // 10000001 this fixes the bound as inclusive.
        QTest::newRow("the limit") << "10000000" << qint64(10000000);
        QTest::newRow("a minute and a half") << "90" << qint64(90);
    }
    void aLinksTimeOutsideAnyEpisodeSeeksNowhere() {
        QFETCH(QString, t);
        QFETCH(qint64, seekSeconds);
        AudioPlayingPageFixture f;
        f.open(QStringLiteral("/episode/e1?t=") + t);
        // One load shows that the link was accepted and played, which has to hold for every row;
        // only the seek depends on t.
        QTRY_COMPARE(f.fake().loads.size(), 1);
        if (seekSeconds >= 0) {
            // Compares the whole list, so a second seek would fail as well: 90 must give exactly
            // one entry of 90000 ms.
            QTRY_COMPARE(f.fake().seeks, QList<std::chrono::milliseconds>{std::chrono::seconds(seekSeconds)});
            return;
        }
        // The seek would have come a second after the play request.
        QTest::qWait(1600);
        QVERIFY(f.fake().seeks.isEmpty());
        // Refusing the time must not refuse the link: e1 is still the item playing.
        QVERIFY(f.player().mediaItem().has_value());
        QCOMPARE(f.player().mediaItem()->extras.value(QStringLiteral("playingEpisodeId")).toString(),
                 QStringLiteral("e1"));
    }

    void aFailedFetchShowsTheCurrentPlayback_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<std::string>("refusedPath");
        // An empty refusedPath means that the row has no particular path to check: the unknown id
        // may be asked for, and the lookup then fails.
        QTest::newRow("unknown episode") << "/episode/missing" << std::string();
        // %2E%2E decodes to two dots, which would climb a level in the request path. Such an id
        // must never be sent, so the row names the path that has to stay at zero requests.
        QTest::newRow("dot-dot id") << "/episode/%2E%2E" << kAudioApi + "/episode/flutter/..";
    }
    // When the link's episode cannot be had, the page falls back to what the player already holds,
    // here e1 of p1, and loads its podcast as if it had been opened without an id.
    void aFailedFetchShowsTheCurrentPlayback() {
        QFETCH(QString, location);
        QFETCH(std::string, refusedPath);
        AudioPlayingPageFixture f;
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1"))});
        AudioPlayingPage *page = f.open(location);
        QTRY_COMPARE(page->viewModel()->episodeId(), QStringLiteral("e1"));
        QCOMPARE(page->viewModel()->podcastId, QStringLiteral("p1"));
        QTRY_VERIFY(page->viewModel()->podcastDetails.has_value());
        // Looks at each logged request instead of one exact path, so the dots are also caught with
        // something after them or under another method.
        for (const FakeRequest &request : f.engine.server.requests())
            QVERIFY2(request.path.find("/episode/flutter/..") == std::string::npos, request.path.c_str());
        if (!refusedPath.empty())
            QCOMPARE(f.requests("GET", refusedPath), std::size_t(0));
    }

    // One row for each event that may end the loading overlay. The text only selects the branch in
    // the test; set-up and final checks are common to all four.
    void theAlbumOverlayEnds_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("the queue grows") << "queue";
        QTest::newRow("playback starts") << "playing";
        QTest::newRow("a loading error") << "error";
        QTest::newRow("after three seconds") << "timer";
    }
    void theAlbumOverlayEnds() {
        QFETCH(QString, how);
        AudioPlayingPageFixture f;
        AppClock::instance().setSpeedFactor(5); // three seconds pass in 600 ms
        // A held load keeps the player from starting, so the overlay can end only by what the
        // chosen branch does, or by its own timer.
        f.fake().holdLoads = true;
        // The album id in the extras is what makes the page wait for the rest of an album; the
        // queue begins with a single item for the same reason.
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1"), QStringLiteral("album-1"))});
        QTRY_VERIFY(f.fake().hasPendingLoad());
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTRY_VERIFY(page->isAlbumLoading());
        QVERIFY(!page->albumOverlay()->isHidden());
        QCOMPARE(page->playListButton()->accessibleName(), QStringLiteral("播放列表，加载中"));
        if (how == QLatin1String("queue")) {
            // Growing from one item to two means the album has arrived. The overlay must be gone
            // by the time setQueue returns, hence no QTRY on the next check.
            f.player().setQueue({item(QStringLiteral("e1"), QStringLiteral("p1"), QStringLiteral("album-1")),
                                 item(QStringLiteral("e2"), QStringLiteral("p2"), QStringLiteral("album-1"))});
            QVERIFY(!page->isAlbumLoading());
        } else if (how == QLatin1String("playing")) {
            f.fake().releaseLoad();
            QTRY_VERIFY(f.player().playerState().playing);
            // Short enough to fall inside the delay even if the fivefold clock cuts 500 ms to 100
            // ms.
            QTest::qWait(20);
            QVERIFY(page->isAlbumLoading()); // not at once: 500 ms later
            QTRY_VERIFY(!page->isAlbumLoading());
        } else if (how == QLatin1String("error")) {
            // The probe reports the error synchronously, so overlay and error card are checked
            // without waiting.
            AudioPlayerServiceProbe::notifyLoadingError(f.player(), QStringLiteral("播放失败"), false);
            QVERIFY(!page->isAlbumLoading());
            QVERIFY(page->errorCardShown());
            QCOMPARE(page->errorCard()->fullText(), QStringLiteral("播放失败: message"));
        } else {
            // 200 ms is well before the 600 ms at which the sped-up timer ends, so this catches an
            // overlay that closes too early.
            QTest::qWait(200);
            QVERIFY(page->isAlbumLoading());
            QTRY_VERIFY_WITH_TIMEOUT(!page->isAlbumLoading(), 3000);
        }
        // However the overlay ended, its widget must be hidden and the loading words must be gone
        // from the play list button.
        QVERIFY(page->albumOverlay()->isHidden());
        QCOMPARE(page->playListButton()->accessibleName(), QStringLiteral("播放列表"));
    }

    // Closing the card clears only the page's copy of the error. The engine's copy stays, so the
    // page must not take it for a new one, yet the next report has to bring the card back.
    void closingTheErrorCardForgetsItUntilTheNextError() {
        AudioPlayingPageFixture f;
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(100);
        AudioPlayerServiceProbe::notifyLoadingError(f.player(), QStringLiteral("播放失败"), false);
        QVERIFY(page->errorCardShown());
        // errorCardShown() changes with the state at once, whereas the widget appears a moment
        // later; both are checked because the tap on the close button needs the real widget on
        // screen.
        QTRY_VERIFY(page->errorCard()->isVisible());
        QCOMPARE(Announcer::history().last(), QStringLiteral("播放失败: message"));
        f.click(page->errorCard()->closeButton());
        QVERIFY(!page->errorCardShown());
        QVERIFY(!page->loadingError());
        QTRY_VERIFY(page->errorCard()->isHidden());
        QVERIFY(f.player().currentLoadingError().has_value()); // the engine keeps its own
        AudioPlayerServiceProbe::notifyLoadingError(f.player(), QStringLiteral("又失败了"), false);
        QVERIFY(page->errorCardShown());
        QTRY_VERIFY(page->errorCard()->isVisible());
        // Slid up to 120 px above the bottom edge.
        QTRY_COMPARE(page->errorCard()->geometry().bottom() + 1, page->height() - 120);
    }

    // Opens a race on purpose: A's favourite query is slowed down and B is published before it is
    // answered. The late answer must be recognised as belonging to a channel that is no longer
    // shown.
    void aLaterChannelDropsTheEarlierFavouriteAnswer() {
        AudioPlayingPageFixture f;
        // Half a second leaves ample time to switch to B, 50 ms after A, before A's answer is
        // sent.
        f.engine.server.fault("GET", kLivestreams + "/A/is-favorited", FakeFault{.delayBeforeHeadersMs = 500});
        AudioPlayerServiceProbe::setLivestreamMode(f.player(), true);
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(100);
        QVERIFY(page->isLiveStream());
        f.player().setMediaItem(liveItem(QStringLiteral("A")));
        QTest::qWait(50);
        f.player().setMediaItem(liveItem(QStringLiteral("B")));
        QTRY_COMPARE(f.requests("GET", kLivestreams + "/A/is-favorited"), std::size_t(1));
        // Outlasts the 500 ms delay, so A's answer has come in by the time the mark is read.
        QTest::qWait(700);
        QCOMPARE(page->livestreamId(), std::optional<QString>(QStringLiteral("B")));
        // A is a favourite and B is not, so a true value here could only be A's answer shown under
        // B.
        QVERIFY(!page->isLivestreamFavorite());
        AudioPlayerServiceProbe::setLivestreamMode(f.player(), false);
    }

    // The same race for a toggle: B's POST is still under way when the listener moves to A. The
    // answer must end the busy state without touching the mark that A has loaded for itself.
    void aChannelToggleAnswerForAnEarlierChannelIsNotShown() {
        AudioPlayingPageFixture f;
        f.engine.server.fault("POST", kLivestreams + "/B/fav-unfav", FakeFault{.delayBeforeHeadersMs = 500});
        AudioPlayerServiceProbe::setLivestreamMode(f.player(), true);
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        f.player().setMediaItem(liveItem(QStringLiteral("B")));
        QTRY_VERIFY(!page->livestreamFavoriteButton()->isHidden());
        QTest::qWait(100);
        QCOMPARE(page->livestreamFavoriteButton()->accessibleName(), QStringLiteral("收藏频道"));
        f.click(page->livestreamFavoriteButton());
        // Busy is set within the tap itself, and the button is disabled with it, so a second tap
        // cannot send the toggle twice.
        QVERIFY(page->livestreamFavoriteBusy());
        QCOMPARE(page->livestreamFavoriteButton()->accessibleName(), QStringLiteral("收藏中"));
        QVERIFY(!page->livestreamFavoriteButton()->isEnabled());
        f.player().setMediaItem(liveItem(QStringLiteral("A")));
        QTRY_VERIFY(page->isLivestreamFavorite()); // A's own state
        // Waiting for busy to fall is what shows that B's delayed answer has been handled; only
        // after that does the next check of A's mark mean anything.
        QTRY_VERIFY(!page->livestreamFavoriteBusy());
        QVERIFY(page->isLivestreamFavorite()); // B's answer (true) is not A's
        QCOMPARE(f.requests("POST", kLivestreams + "/B/fav-unfav"), std::size_t(1));
        AudioPlayerServiceProbe::setLivestreamMode(f.player(), false);
    }

    // The toggle must not show a result it did not get: with a 500 from the server the favourite
    // mark stays as loaded and the button becomes usable again.
    void aFailedChannelToggleKeepsTheMark() {
        AudioPlayingPageFixture f;
        f.engine.server.fault("POST", kLivestreams + "/A/fav-unfav", FakeFault{.status = 500});
        AudioPlayerServiceProbe::setLivestreamMode(f.player(), true);
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        f.player().setMediaItem(liveItem(QStringLiteral("A")));
        // The mark must be loaded before the tap, or the final check could pass on a state that
        // arrived only afterwards.
        QTRY_VERIFY(page->isLivestreamFavorite());
        f.click(page->livestreamFavoriteButton());
        QTRY_VERIFY(!page->livestreamFavoriteBusy());
        QVERIFY(page->isLivestreamFavorite());
        AudioPlayerServiceProbe::setLivestreamMode(f.player(), false);
    }

    void livestreamModeShowsTheChannelControls() {
        AudioPlayingPageFixture f;
        AudioPlayerServiceProbe::setLivestreamMode(f.player(), true);
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        f.player().setMediaItem(liveItem(QStringLiteral("A")));
        QTRY_COMPARE(page->livestreamId(), std::optional<QString>(QStringLiteral("A")));
        // A live stream has no speed to choose, so only the timer is left in the row that also
        // held the speed chip for an episode.
        QCOMPARE(visibleLabels(page->functionButtons()), QStringList{QStringLiteral("定时关闭")});
        QVERIFY(page->progressRow()->isHidden());
        QVERIFY(!page->liveBadge()->isHidden());
        // Only one transport button remains: skipping, stepping and play modes have no meaning in
        // a live stream.
        QCOMPARE(page->transportButtons().size(), 1);
        QCOMPARE(page->listenerCount()->text(), QStringLiteral("🔴 直播中"));
        QVERIFY(page->favoriteButton()->isHidden());
        QVERIFY(page->downloadButton()->isHidden());
        QVERIFY(!page->livestreamFavoriteButton()->isHidden());
        // Not playing, not paused by the listener, not waiting: connecting.
        QCOMPARE(page->mainButton()->accessibleName(), QStringLiteral("正在加载"));
        // The channel share, although the page holds an episode id.
        page->viewModel()->setEpisodeId(QStringLiteral("e1"));
        // Livestream mode has to win over the episode id just set; the text in the recording sheet
        // shows which of the two kinds of share was built.
        awaitTask(page->share());
        QCOMPARE(f.sheet->requests.size(), 1);
        QVERIFY2(f.sheet->requests.first().text.startsWith(QStringLiteral("推荐直播：频道 A")),
                 qPrintable(f.sheet->requests.first().text));
        AudioPlayerServiceProbe::setLivestreamMode(f.player(), false);
    }

    // Walks through the checks of share() in the order they are made, mending one obstacle at a
    // time: no episode id, no podcast record, a record without a name, and a podcast id that
    // differs from the playing item's. Each attempt must stop at its own message.
    void sharingChecksTheEpisodeFirst() {
        AudioPlayingPageFixture f;
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        AudioPlayingViewModel *vm = page->viewModel();
        QTest::qWait(100);
        QStringList expected;
        awaitTask(page->share());
        expected << QStringLiteral("节目信息加载中，请稍后重试");
        vm->setEpisodeId(QStringLiteral("e1"));
        awaitTask(page->share());
        expected << QStringLiteral("播客信息正在加载中，请稍等片刻再分享");
        // A default-constructed record is present but has no name, which separates the incomplete
        // case from the one where nothing has been loaded yet.
        vm->podcastDetails = PodcastBean{};
        awaitTask(page->share());
        expected << QStringLiteral("播客信息不完整，请稍等片刻再分享");
        vm->podcastDetails->name = QStringLiteral("晨光电台");
        vm->podcastId = QStringLiteral("p9");
        f.player().setMediaItem(item(QStringLiteral("e1"), QStringLiteral("p1")));
        // Put in place again after the item is published, because the page takes its ids from a
        // published item. With p9 here and p1 in the player, only the last check can refuse.
        vm->podcastId = QStringLiteral("p9");
        vm->podcastDetails = PodcastBean{};
        vm->podcastDetails->name = QStringLiteral("晨光电台");
        awaitTask(page->share());
        expected << QStringLiteral("节目信息正在同步中，请稍等片刻再分享");
        QStringList shown;
        // Other toasts may appear in between, so only the expected texts are collected; their
        // order and number are kept and compared.
        for (const QString &text : f.toasts())
            if (expected.contains(text))
                shown << text;
        QCOMPARE(shown, expected);
        QVERIFY(f.sheet->requests.isEmpty());
        // A refused share must release the flag too, or the next attempt would find one still
        // running.
        QVERIFY(!vm->isSharing);
    }

    void theHandoutOpensTheWebPage_data() {
        QTest::addColumn<bool>("snapshot");
        QTest::newRow("online") << false;
        QTest::newRow("with a stored snapshot") << true;
    }
    // The handout goes to the web page with its address in either row; a snapshot on disk only
    // adds the local path as one more argument.
    void theHandoutOpensTheWebPage() {
        QFETCH(bool, snapshot);
        AudioPlayingPageFixture f;
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(100);
        // The spy records what the page asks the navigator to push, so route and arguments can be
        // checked without examining the page that opens.
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        awaitTask(page->openHandout());
        QCOMPARE(f.toasts().last(), QStringLiteral("暂无讲义"));
        QCOMPARE(pushed.size(), 0);
        page->viewModel()->setEpisodeId(QStringLiteral("e1"));
        page->viewModel()->playingTextUrl = QStringLiteral("https://text.example.com/e1.html");
        page->viewModel()->webTitle = QStringLiteral("早市");
        const QString path = TranscriptCacheService::instance().pathFor(QStringLiteral("e1"));
        if (snapshot) {
            // The cache folder may not exist yet, and QFile does not create missing folders on
            // open.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<html></html>");
        }
        awaitTask(page->openHandout());
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(pushed.first().at(0).toString(), QStringLiteral("/web"));
        const QVariantMap arguments = pushed.first().at(1).toMap();
        QCOMPARE(arguments.value(QStringLiteral("webUrl")).toString(),
                 QStringLiteral("https://text.example.com/e1.html"));
        QCOMPARE(arguments.value(QStringLiteral("webTitle")).toString(), QStringLiteral("早市"));
        QCOMPARE(arguments.value(QStringLiteral("enableFontSizeControl")), QVariant(true));
        // The key must be absent without a snapshot, not merely empty, so its presence is compared
        // with the row's flag.
        QCOMPARE(arguments.contains(QStringLiteral("webLocalFilePath")), snapshot);
        if (snapshot)
            QCOMPARE(arguments.value(QStringLiteral("webLocalFilePath")).toString(), path);
    }

    // Without a video address the button only shows a toast and playback goes on. With one, the
    // audio is paused and the video route gets a record put together from the playing item and the
    // view model.
    void theVideoButtonPausesThenOpensTheVideoPage() {
        AudioPlayingPageFixture f;
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1"))});
        QTRY_VERIFY(f.player().isPlaying());
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(100);
        QSignalSpy pushed(&NavigateUtils::instance(), &NavigateUtils::pushRequested);
        page->openVideoVersion();
        QCOMPARE(f.toasts().last(), QStringLiteral("暂无可播放的视频"));
        QCOMPARE(pushed.size(), 0);
        // The refusal has to come before the pause, otherwise a tap with no video would silence
        // the episode.
        QVERIFY(f.player().isPlaying());
        page->viewModel()->playingVideoUrl = QStringLiteral("https://media.example.com/e1.mp4");
        page->viewModel()->playingTextUrl = QStringLiteral("https://text.example.com/e1.html");
        page->openVideoVersion();
        QTRY_VERIFY(!f.player().isPlaying());
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(pushed.first().at(0).toString(), QStringLiteral("/play/video"));
        // The argument is an AudioBean wrapped in a QVariant: id, name and podcast are the playing
        // item's, both address fields carry the video, and the handout address travels as
        // externalUrl.
        const AudioBean video = pushed.first().at(1).value<AudioBean>();
        QCOMPARE(video.id.value_or(QString()), QStringLiteral("e1"));
        QCOMPARE(video.name.value_or(QString()), QStringLiteral("Episode e1"));
        QCOMPARE(video.podcastId.value_or(QString()), QStringLiteral("p1"));
        QCOMPARE(video.fullUrl.value_or(QString()), QStringLiteral("https://media.example.com/e1.mp4"));
        QCOMPARE(video.url.value_or(QString()), QStringLiteral("https://media.example.com/e1.mp4"));
        QCOMPARE(video.externalUrl.value_or(QString()), QStringLiteral("https://text.example.com/e1.html"));
        QVERIFY(video.episodeType == EpisodeTypeEnum::video);
    }

    // The mark and "已加入下载列表" wait for the stored row: a refused add says why and leaves the button.
    void theDownloadButtonMarksOnlyAStoredDownload() {
        AudioPlayingPageFixture f;
        // The download side starts afresh in this test's home.
        DownloadManagerService::resetForTests();
        DownloadStorageService::instance().resetForTests();
        DatabaseHelper::instance().close();
        const std::string mediaPath = "/media/e1.mp3";
        // Real bytes from the fake server let the download run to its end; the item's size extra
        // further down states the same 4096.
        f.engine.server.serveFile(mediaPath, std::string(4096, 'a'), "audio/mpeg");
        f.engine.server.routeJson("POST", kAudioApi + "/play-record", "true");
        MediaItem media = item(QStringLiteral("e1"), QStringLiteral("p1"));
        media.id = QString::fromStdString(f.engine.server.baseUrl() + mediaPath);
        media.extras.insert(QStringLiteral("playingFileSize"), MediaItem::integerValue(4096));
        f.play({media});
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        // The cast gives access to picture(), the resource path of the icon, which is how the test
        // tells the plain button from the marked one.
        auto *button = qobject_cast<AudioPlayingParts::IconButton *>(page->downloadButton());
        QVERIFY(button);
        const QString plain = QStringLiteral(":/images/support/ic_playing_download.webp");
        QTRY_COMPARE(button->picture(), plain);
        // A file where the audio folder goes: the folder cannot be made (for root as well).
        const QString folder = AppFilePaths::applicationDocuments() + QStringLiteral("/audio");
        QVERIFY(QDir().mkpath(AppFilePaths::applicationDocuments()));
        QFile blocker(folder);
        // Opening for writing creates an empty file under the folder's name, so the later mkpath
        // fails whatever the user's rights are.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        f.click(button);
        // The emptiness test comes first because last() must not be called on an empty list while
        // the wait is polling.
        QTRY_VERIFY(!f.toasts().isEmpty() && f.toasts().last().startsWith(QStringLiteral("下载失败：")));
        QVERIFY2(f.toasts().last().contains(QStringLiteral("Cannot create directory: ")),
                 qPrintable(f.toasts().last()));
        QTest::qWait(100);
        QCOMPARE(button->picture(), plain);
        QVERIFY(!f.toasts().contains(QStringLiteral("已加入下载列表")));
        // The toast alone is not enough: no row may be left behind, or the button would count the
        // episode as downloaded the next time it looks.
        QVERIFY(!awaitTask(DatabaseHelper::instance().queryAudioByEpisodeId(QStringLiteral("e1"))));

        // The folder freed: the next tap stores the task and marks the button.
        QVERIFY(QFile::remove(folder));
        f.click(button);
        QTRY_COMPARE(f.toasts().last(), QStringLiteral("已加入下载列表"));
        QTRY_COMPARE(button->picture(), QStringLiteral(":/images/recommend/ic_download_checked.webp"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                // The lambda is called on the spot and runs again at each poll, so every round
                // reads the row afresh. The mark appears when the task is stored; isDownloaded
                // becomes 1 only after the transfer, hence the ten seconds.
                const std::optional<LocalAudioBean> row =
                    awaitTask(DatabaseHelper::instance().queryAudioByEpisodeId(QStringLiteral("e1")));
                return row && row->isDownloaded == 1;
            }(),
            10000);
        QTRY_VERIFY(f.requests("POST", kAudioApi + "/play-record") >= 1);
        // The manager is reset before the database beneath it is closed, the same order as at the
        // start of the test.
        DownloadManagerService::resetForTests();
        DatabaseHelper::instance().close();
    }

    // Follows the main button through loading, playing, paused and completed. While loading, a tap
    // must neither call play() nor announce anything; after the end, a tap has to start the item
    // again.
    void theMainButtonWaitsForLoadingAndRestartsACompletedItem() {
        AudioPlayingPageFixture f;
        f.fake().holdLoads = true;
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1"))});
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTRY_COMPARE(page->mainButton()->accessibleName(), QStringLiteral("正在加载"));
        const int plays = f.fake().playCalls;
        // Hands the loading state over directly, then taps the real button, so both ways into the
        // same rule are covered by the single count below.
        page->playStartAudio(PlayerState{false, AudioProcessingState::loading});
        f.click(page->mainButton());
        QCOMPARE(f.fake().playCalls, plays);
        QVERIFY(Announcer::history().isEmpty());
        f.fake().releaseLoad();
        QTRY_COMPARE(page->mainButton()->accessibleName(), QStringLiteral("暂停"));
        f.click(page->mainButton());
        QTRY_COMPARE(page->mainButton()->accessibleName(), QStringLiteral("播放"));
        QCOMPARE(Announcer::history().last(), QStringLiteral("已暂停"));
        f.fake().complete();
        QTRY_VERIFY(f.player().playerState().processingState == AudioProcessingState::completed);
        f.click(page->mainButton());
        QCOMPARE(Announcer::history().last(), QStringLiteral("播放中"));
        // The released load may account for one call beyond the baseline, so only a count above
        // plays + 1 shows that the tap on the completed item played it again.
        QTRY_VERIFY(f.fake().playCalls > plays + 1);
    }

    // The end of the queue's last item stops the engine while the player still announces the end: the page
    // follows the engine, not that late announcement.
    void anEpisodeThatEndedShowsThePlayFace() {
        AudioPlayingPageFixture f;
        // Player and item both say three seconds, so the two sources of the duration agree when
        // the end is reported.
        f.fake().defaultDuration = 3s;
        MediaItem shortOne = item(QStringLiteral("e1"), QStringLiteral("p1"));
        shortOne.duration = 3s;
        f.play({shortOne});
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        // coverView() hands out a more general type; the cast reaches isSpinning(), which has to
        // agree with the button at every stage.
        auto *cover = static_cast<AudioPlayingParts::CoverView *>(page->coverView());
        QTRY_COMPARE(page->mainButton()->accessibleName(), QStringLiteral("暂停"));
        QVERIFY(cover->isSpinning());
        f.fake().complete();
        QTRY_VERIFY(!f.player().isPlaying());
        QTRY_COMPARE(page->mainButton()->accessibleName(), QStringLiteral("播放"));
        QVERIFY(!cover->isSpinning());
        // Leaves time for the player's late announcement to arrive; the button must not flip back
        // because of it.
        QTest::qWait(100);
        QCOMPARE(page->mainButton()->accessibleName(), QStringLiteral("播放"));
        // A tap plays it again, as a play and not as a pause redirected to one.
        const int plays = f.fake().playCalls;
        f.click(page->mainButton());
        QTRY_VERIFY(f.fake().playCalls > plays);
        QTRY_COMPARE(page->mainButton()->accessibleName(), QStringLiteral("暂停"));
        QVERIFY(cover->isSpinning());
        QCOMPARE(Announcer::history().last(), QStringLiteral("播放中"));
        // This toast is what the service shows when it turns a wrong call into a play, so finding
        // it would mean the button had called the wrong method.
        QVERIFY2(!f.toasts().contains(QStringLiteral("检测到错误调用，重定向到 play()")),
                 qPrintable(f.toasts().join('|')));
    }

    // A stream that breaks off is reconnected: meanwhile the page shows it connecting, not playing.
    void aLivestreamReconnectShowsItsLoadingState() {
        // Starts through playLivestream() and not the probe, because the reconnect needs the
        // service's own record of channel and source.
        AudioPlayingPageFixture f;
        LivestreamBean live;
        live.id = QStringLiteral("A");
        live.name = QStringLiteral("频道 A");
        LivestreamSourceBean source;
        source.id = QStringLiteral("A-1");
        source.url = QStringLiteral("https://live.example.com/A");
        startDetached(f.player().playLivestream(live, source));
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        auto *cover = static_cast<AudioPlayingParts::CoverView *>(page->coverView());
        QTRY_COMPARE(page->mainButton()->accessibleName(), QStringLiteral("暂停"));
        QVERIFY(cover->isSpinning());
        const int plays = f.fake().playCalls;
        f.fake().complete(); // the player ends a cut stream as if it had finished
        QTRY_VERIFY(!f.player().isPlaying());
        QTRY_COMPARE(page->mainButton()->accessibleName(), QStringLiteral("正在加载"));
        QVERIFY(!cover->isSpinning());
        // Tells the two silent states apart: had the listener paused, the button would have to
        // offer play instead of showing that it is loading.
        QVERIFY(!f.player().userPausedLivestream());
        // The reconnect 3 s later plays the stream again.
        QTRY_VERIFY_WITH_TIMEOUT(f.fake().playCalls > plays, 6000);
        QTRY_COMPARE(page->mainButton()->accessibleName(), QStringLiteral("暂停"));
        // Stopped explicitly, so that no further reconnect or heartbeat runs on into the teardown.
        awaitTask(f.player().stop());
        LivestreamHeartbeatService::instance().resetForTests();
    }

    void theProgressActionsMoveFifteenSeconds_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("forward");
        QTest::addColumn<int>("back");
        // Each row has one step that is clamped: 10 - 15 would be -5 and becomes 0, while 10 + 15
        // is simply 25.
        QTest::newRow("10 s of 300") << 10 << 25 << 0;
        // 295 + 15 would be 310 and is cut to the duration of 300; 295 - 15 gives 280.
        QTest::newRow("295 s of 300") << 295 << 300 << 280;
    }
    // Uses the actions of the progress node, the way an assistive tool would, and reads the target
    // from the player's list of seeks.
    void theProgressActionsMoveFifteenSeconds() {
        QFETCH(int, position);
        QFETCH(int, forward);
        QFETCH(int, back);
        AudioPlayingPageFixture f;
        f.fake().defaultDuration = 300s;
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1"))});
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTRY_COMPARE(page->durationLabel()->text(), QStringLiteral("05:00"));
        f.fake().advanceTo(std::chrono::seconds(position));
        // The page has to have seen the position first, since the step is reckoned from it.
        QTRY_COMPARE(page->positionLabel()->text(), AppUtils::formatDuration(std::chrono::seconds(position)));
        page->progressSemantics()->increase();
        QTRY_VERIFY(!f.fake().seeks.isEmpty());
        QCOMPARE(f.fake().seeks.last(), std::chrono::milliseconds(forward * 1000));
        // Returns the player to the starting point, so the step back is measured from there and
        // not from where the step forward ended: from 295 to 280, not from 300 to 285.
        f.fake().advanceTo(std::chrono::seconds(position));
        QTRY_COMPARE(page->positionLabel()->text(), AppUtils::formatDuration(std::chrono::seconds(position)));
        page->progressSemantics()->decrease();
        QTRY_COMPARE(f.fake().seeks.last(), std::chrono::milliseconds(back * 1000));
    }

    void theLayoutFollowsThePageSize_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("cover");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("icon");
        QTest::newRow("desktop 1280 x 800") << QSize(1280, 800) << 200.0 << false << 28;
        QTest::newRow("narrow 420 x 800") << QSize(420, 800) << 180.0 << false << 28;
        QTest::newRow("phone 320 x 640") << QSize(320, 640) << 160.0 << true << 24;
    }
    void theLayoutFollowsThePageSize() {
        QFETCH(QSize, size);
        QFETCH(double, cover);
        QFETCH(bool, compact);
        QFETCH(int, icon);
        AudioPlayingPageFixture f;
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        f.app->resize(size);
        QTRY_COMPARE(page->size(), size);
        // The view is 16 px wider than the cover it draws, so a cover of 200 gives 216 and one of
        // 160 gives 176.
        QCOMPARE(page->coverView()->width(), int(std::ceil(cover)) + 16);
        // The row is laid out when the page's layout runs.
        QTRY_COMPARE(page->transportMetrics().compact, compact);
        QTRY_COMPARE(page->transportMetrics().iconSize, icon);
        QTest::qWait(50);
        // The transport row stays inside the page.
        for (QAbstractButton *button : page->transportButtons()) {
            // The buttons may sit in nested containers, so their position is mapped into the
            // page's coordinates before the containment check.
            const QRect r(button->mapTo(page, QPoint(0, 0)), button->size());
            QVERIFY2(page->rect().contains(r), qPrintable(button->objectName()));
        }
    }

    // A live resize across the width classes, with the play list sheet open over the page: the page and the sheet
    // follow every new width, and nothing keeps the measures of an earlier one.
    void theLayoutFollowsALiveResize() {
        // Ends at the width it began with, so measures left over from 420 px would show up in the
        // last round.
        AudioPlayingPageFixture f;
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1")), item(QStringLiteral("e2"), QStringLiteral("p1"))});
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTRY_VERIFY(page->viewModel()->podcastDetails.has_value());
        f.click(page->playListButton());
        ChapterListDialog *sheet = nullptr;
        // The assignment sits inside the polled condition, so the pointer is fetched again in each
        // round and is set once the sheet is really on top.
        QTRY_VERIFY((sheet = sheetOnTop<ChapterListDialog>(*f.app)));
        // Low enough that the content scrolls: its scroll bar narrows what the rows may take.
        for (int width : {1280, 700, 420, 1280}) {
            const QSize size(width, 560);
            f.app->resize(size);
            QTRY_COMPARE(page->size(), size);
            QTest::qWait(100);
            // The expected values come from the same layout functions as the page's own, so this
            // checks that they were applied at this width, not what they return.
            QCOMPARE(page->coverView()->width(), int(std::ceil(AudioPlayingLayout::coverSize(width, 560))) + 16);
            QCOMPARE(page->transportMetrics().iconSize, AudioPlayingLayout::transportMetrics(width).iconSize);
            for (QWidget *root : QList<QWidget *>{page, sheet}) {
                // Lists each widget that asks for more width than it has; the message gives the
                // window width, since all the widths run in one test.
                const QStringList overflow = widgetsWiderThanTheirRoom(root);
                QVERIFY2(overflow.isEmpty(),
                         qPrintable(QStringLiteral("%1 px: ").arg(width) + overflow.join(QStringLiteral("; "))));
            }
            const QRect onScreen(sheet->mapTo(f.app.get(), QPoint(0, 0)), sheet->size());
            QVERIFY(f.app->rect().contains(onScreen));
            // QRect::bottom() is inclusive, so a sheet flush with the lower edge of a 560 px
            // window ends at 559.
            QCOMPARE(onScreen.bottom(), f.app->height() - 1);
        }
    }

    // The position changes all the time while playing. The label keeps room for its text, so
    // neither it nor the slider may move as the digits change.
    void positionTicksDoNotLayTheRowOut() {
        AudioPlayingPageFixture f;
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1"))});
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTRY_COMPARE(page->durationLabel()->text(), QStringLiteral("01:00:00"));
        QTest::qWait(100);
        // Taken after the duration has arrived and the layout has settled, because the longer hour
        // text may itself shift the row once.
        const QRect slider = page->progressSemantics()->geometry();
        const QRect position = page->positionLabel()->geometry();
        for (int s : {5, 65, 600, 3599}) {
            // The values differ in their digits from 00:05 to 59:59, so a label sized to its
            // current text would show itself.
            f.fake().advanceTo(std::chrono::seconds(s));
            QTRY_COMPARE(page->positionLabel()->text(), AppUtils::formatDuration(std::chrono::seconds(s)));
            QCOMPARE(page->progressSemantics()->geometry(), slider);
            QCOMPARE(page->positionLabel()->geometry(), position);
        }
    }

    // The badge is checked straight after each call, so the page has to follow the service's
    // notification synchronously and not on a later tick.
    void theSleepTimerBadgeFollowsTheEngine() {
        AudioPlayingPageFixture f;
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(100);
        QCOMPARE(page->timerBadge(), QString());
        f.player().setStopAfterCurrent(true);
        QCOMPARE(page->timerBadge(), QStringLiteral("本集后"));
        QCOMPARE(page->timerButton()->accessibleName(), QStringLiteral("定时关闭，播完本集"));
        // 90 s left reads as two minutes, rounded up, with half a minute to spare on a slow machine.
        f.player().setSleepTimer(90s, SleepTimerOption::min15);
        QCOMPARE(page->timerBadge(), QStringLiteral("剩2分"));
        QCOMPARE(page->timerButton()->accessibleName(), QStringLiteral("定时关闭，倒计时中"));
        f.player().cancelSleepTimer();
        QCOMPARE(page->timerBadge(), QString());
    }

    void comingBackSignedInReadsTheMarksAgain() {
        AudioPlayingPageFixture f;
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1"))});
        // Only the id is emptied and the token stays; the page compares the id when it comes back
        // into view, so the page opens as if nobody were signed in.
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QString()));
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTRY_VERIFY(page->viewModel()->podcastDetails.has_value());
        QTest::qWait(200);
        // Read after everything has settled, so the single extra query below can only come from
        // the return to the page.
        const std::size_t before = f.requests("GET", kAudioApi + "/episode/e1/is-favorited");
        // Another page on top, a sign-in there, and back.
        AppRouter::router()->startPush(QStringLiteral("/mine/setting"));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("me")));
        AppRouter::router()->pop();
        // The id is picked up when the page above is popped, not when it is stored; the favourite
        // is then asked for again under that user.
        QTRY_COMPARE(page->viewModel()->userId(), QStringLiteral("me"));
        QTRY_COMPARE(f.requests("GET", kAudioApi + "/episode/e1/is-favorited"), before + 1);
        // The same id again does nothing.
        AppRouter::router()->startPush(QStringLiteral("/mine/setting"));
        AppRouter::router()->pop();
        QTest::qWait(300);
        // Still before + 1: merely coming back must not cost a request when the user is the same.
        QCOMPARE(f.requests("GET", kAudioApi + "/episode/e1/is-favorited"), before + 1);
    }

    void thePlayListButtonOpensThePlayListSheet() {
        AudioPlayingPageFixture f;
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1")), item(QStringLiteral("e2"), QStringLiteral("p1"))});
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(100);
        f.click(page->playListButton());
        ChapterListDialog *sheet = nullptr;
        QTRY_VERIFY((sheet = sheetOnTop<ChapterListDialog>(*f.app)));
        // Both queue items must be listed, although only the first one is playing.
        QTRY_COMPARE(sheet->rows().size(), 2);
        // Not full-height: the page still shows above it.
        QVERIFY(sheet->height() < f.app->navigator()->height());
        f.click(sheet->closeButton());
        QTRY_VERIFY(!sheetOnTop<ChapterListDialog>(*f.app));
        // Closing must uncover the same page object, not a newly built one.
        QCOMPARE(f.app->navigator()->topWidget(), page);
    }

    void theSleepTimerSheetAppliesItsChoice() {
        AudioPlayingPageFixture f;
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1"))});
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(100);
        f.click(page->timerButton());
        SleepTimerPickerDialog *sheet = nullptr;
        QTRY_VERIFY((sheet = sheetOnTop<SleepTimerPickerDialog>(*f.app)));
        // Without a running timer the sheet stands on off, and the end-of-episode choice is
        // offered because an episode is playing.
        QVERIFY(sheet->selected() == SleepTimerOption::off);
        QVERIFY(sheet->rowOptions().contains(SleepTimerOption::afterCurrentEpisode));
        // rows() and rowOptions() run in parallel, so the position of an option is also the
        // position of its button.
        f.click(sheet->rows().at(sheet->rowOptions().indexOf(SleepTimerOption::min30)));
        f.click(sheet->confirmButton());
        QTRY_VERIFY(f.player().sleepTimerOption() == SleepTimerOption::min30);
        QCOMPARE(f.toasts().last(), QStringLiteral("已设置 30 分钟后暂停播放"));
        // The timer has already lost a moment by now; rounding up keeps the badge at 30 minutes
        // instead of 29.
        QTRY_COMPARE(page->timerBadge(), QStringLiteral("剩30分"));
        // Opened again it stands on the running timer; cancelling changes nothing.
        f.click(page->timerButton());
        QTRY_VERIFY((sheet = sheetOnTop<SleepTimerPickerDialog>(*f.app)));
        QVERIFY(sheet->selected() == SleepTimerOption::min30);
        // Picks off and then cancels: the choice lives in the sheet until it is confirmed, so the
        // 30-minute timer must survive.
        f.click(sheet->rows().at(sheet->rowOptions().indexOf(SleepTimerOption::off)));
        f.click(sheet->cancelButton());
        QTRY_VERIFY(!sheetOnTop<SleepTimerPickerDialog>(*f.app));
        QTest::qWait(100);
        QVERIFY(f.player().sleepTimerOption() == SleepTimerOption::min30);
    }

    void aLivestreamsSleepSheetOffersNoEpisodeEnd() {
        AudioPlayingPageFixture f;
        AudioPlayerServiceProbe::setLivestreamMode(f.player(), true);
        // Sets the one option a live stream cannot offer, so the sheet has to fall back to off
        // instead of selecting a row it does not have.
        f.player().setStopAfterCurrent(true);
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(100);
        f.click(page->timerButton());
        SleepTimerPickerDialog *sheet = nullptr;
        QTRY_VERIFY((sheet = sheetOnTop<SleepTimerPickerDialog>(*f.app)));
        QVERIFY(sheet->selected() == SleepTimerOption::off);
        QVERIFY(!sheet->rowOptions().contains(SleepTimerOption::afterCurrentEpisode));
        f.click(sheet->cancelButton());
        AudioPlayerServiceProbe::setLivestreamMode(f.player(), false);
    }

    void theSpeedSheetSetsTheSpeed() {
        AudioPlayingPageFixture f;
        f.play({item(QStringLiteral("e1"), QStringLiteral("p1"))});
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(100);
        f.click(page->speedChip());
        PlaybackSpeedPickerDialog *sheet = nullptr;
        QTRY_VERIFY((sheet = sheetOnTop<PlaybackSpeedPickerDialog>(*f.app)));
        QCOMPARE(sheet->viewModel()->selectedSpeed(), 1.0);
        // Closed without choosing: the speed stays.
        sheet->viewModel()->select(int(PlaybackSpeedPickerViewModel::speeds().indexOf(2.0)));
        f.click(sheet->cancelButton());
        QTRY_VERIFY(!sheetOnTop<PlaybackSpeedPickerDialog>(*f.app));
        QTest::qWait(100);
        QCOMPARE(f.player().playbackSpeed(), 1.0);
        f.click(page->speedChip());
        QTRY_VERIFY((sheet = sheetOnTop<PlaybackSpeedPickerDialog>(*f.app)));
        sheet->viewModel()->select(int(PlaybackSpeedPickerViewModel::speeds().indexOf(1.5)));
        f.click(sheet->confirmButton());
        QTRY_COMPARE(f.player().playbackSpeed(), 1.5);
        QTRY_COMPARE(visibleLabels({page->speedChip()}), QStringList{QStringLiteral("播放速度 1.5x，点击调整")});
        // The sheet opens on the speed the chip shows.
        f.click(page->speedChip());
        QTRY_VERIFY((sheet = sheetOnTop<PlaybackSpeedPickerDialog>(*f.app)));
        QCOMPARE(sheet->viewModel()->selectedSpeed(), 1.5);
        f.click(sheet->cancelButton());
    }

    // Walks the page's accessibility tree as a screen reader would. A button or slider must be a
    // single node with a name and no children, otherwise its inner labels would be read out as
    // separate stops.
    void everyControlIsOneLabelledNode() {
        AudioPlayingPageFixture f;
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        QTest::qWait(200);
        QStringList buttons;
        QStringList texts;
        int sliders = 0;
        // Held in a std::function because the lambda calls itself by name. A failed check inside
        // it returns from that call only, though the test is still marked as failed.
        const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            // Returning here skips the whole subtree, so the children of a hidden control are not
            // counted either.
            if (!node || node->state().invisible)
                return;
            const QString name = node->text(QAccessible::Name);
            if (node->role() == QAccessible::Button) {
                QVERIFY2(!name.isEmpty(), qPrintable(node->object()->objectName()));
                QCOMPARE(node->childCount(), 0);
                buttons << name;
            } else if (node->role() == QAccessible::Slider) {
                QCOMPARE(name, QStringLiteral("播放进度"));
                QCOMPARE(node->text(QAccessible::Value), QStringLiteral("当前 00:00，共 00:00"));
                QCOMPARE(node->childCount(), 0);
                ++sliders;
            } else if (!name.isEmpty()) {
                texts << name;
            }
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(page));
        // Each label must occur exactly once: zero means a control without its name, two means
        // that a wrapper and its inner button are both exposed.
        for (const char *label : {"返回", "分享", "定时关闭", "播放速度 1x，点击调整", "播放模式：顺序播放", "上一首",
                                  "快退10秒", "播放", "快进10秒", "下一首", "播放列表", "收藏", "下载", "+ 订阅"})
            QVERIFY2(buttons.count(QString::fromUtf8(label)) == 1, label);
        QCOMPARE(sliders, 1);
        // The time texts are said by the progress node only.
        QVERIFY2(!texts.contains(QStringLiteral("00:00")), qPrintable(texts.join(", ")));
    }

    void aClosedPageStopsListening() {
        AudioPlayingPageFixture f;
        AudioPlayingPage *page = f.open(QStringLiteral("/play/audio"));
        // Popping may delete the page, now or later. QPointer turns null when that happens, so the
        // wait below can ask about it without touching freed memory.
        QPointer<AudioPlayingPage> guard(page);
        QTest::qWait(100);
        AppRouter::router()->pop();
        QTRY_VERIFY(guard.isNull() || !guard->isMounted());
        // Published after the page has gone: a subscription left over would react to e1 and ask
        // for podcast p1, which the count below would reveal.
        f.player().setMediaItem(item(QStringLiteral("e1"), QStringLiteral("p1")));
        QTest::qWait(300);
        QCOMPARE(f.requests("GET", kAudioApi + "/podcast/flutter/p1"), std::size_t(0));
    }
};

QY_TEST_MAIN(TestAudioPlayingPage)
#include "tst_audio_playing_page.moc"
