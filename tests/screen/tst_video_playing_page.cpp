/*
 * Drives a real video page widget through loading, CDN failover, history saving and full screen,
 * and checks what the page shows, logs and sends. A fixture starts a fake API server plus one fake
 * host per requested fault, registers either the libmpv player or a scripted one, and then opens
 * the page in a window. Network tests let libmpv fetch real clips; the scripted tests wait until a
 * controller has a pending init, finish its load by hand and then move or fail playback. Settings,
 * resolver and clock are process-wide, so the fixture resets or sets them before a page exists and
 * puts the clock back afterwards.
 */
#include "fake_backend.h"
#include "fake_content_endpoints.h"
#include "fake_plugins.h"
#include "fake_video_player.h"
#include "test_env.h"
#include "test_files.h"
#include "video_clips.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/video_player.h"
#include "net/app_net.h"
#include "plugins/video_player/video_player_plugin.h"
#include "repository/cdn_baseurl_repository.h"
#include "screen/play/comment_input_box.h"
#include "screen/play/video_page_parts.h"
#include "screen/play/video_playing_page.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/finished_episodes_service.h"
#include "utils/app_clock.h"
#include "utils/media_seconds.h"
#include "utils/orientation_utils.h"
#include "vm/play/video_playing_view_model.h"
#include "widget/playback_progress_semantics.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <QtTest>

#include <array>
#include <limits>
#include <memory>

using qy::ordered_json;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Used to pick play-history posts out of the requests the API server has recorded.
const std::string kVideoApi = "/api/podcast-management";
// Ties an episode's attachment to the candidate group in the host config. Both sides use this one
// constant, so the relative attachment address is resolved against the fixture's hosts.
constexpr int kVideoType = 7;
// At this factor a 15 s time-out takes 1.5 s of real time and a 30 s one takes 3 s. Waits given to
// QTest stay in real milliseconds.
constexpr double kClockSpeed = 10;

// The way a CDN host answers: refused is never started, hang holds its headers back, missing
// answers 404, unavailable answers 503, and cutOff breaks the connection partway through the clip.
enum class Host { ok, refused, hang, missing, unavailable, cutOff };

// "bytes=a-" or "bytes=a-b": the first byte asked for, 0 without a range.
std::size_t rangeStart(const FakeRequest &request) {
    const std::string range = request.header("Range");
    // A request without the header gives an empty string, which fails this prefix test and so
    // means the start of the file.
    if (range.rfind("bytes=", 0) != 0)
        return 0;
    // For "bytes=100-" the dash is at index 9, so 9 - 6 = 3 characters are taken and the result is
    // 100. An end after the dash is ignored.
    return std::stoull(range.substr(6, range.find('-') - 6));
}

// Builds the JSON used both for the API's seed and for records handed straight to the page. The
// attachment address comes from the id parameter, so overriding "id" through extra leaves the
// address on the original clip.
ordered_json videoEpisode(const std::string &id, const ordered_json &extra = ordered_json::object()) {
    ordered_json episode{
        {"id", id},
        {"podcastId", "p1"},
        {"albumId", "a1"},
        {"name", "视频 " + id},
        {"duration", 3},
        {"size", 1000},
        {"episodeType", 2},
        {"attachments",
         ordered_json::array({{{"resourceType", 2}, {"baseUrlType", kVideoType}, {"url", "video/" + id + ".y4m"}}})}};
    // Top-level keys are replaced whole, not merged: passing an empty "attachments" array removes
    // the video address instead of adding to it.
    for (const auto &[key, value] : extra.items())
        episode[key] = value;
    return episode;
}

// The page over the real libmpv controller (null outputs), or over the scriptable one, with the API on a fake
// backend and the video type's CDN candidates on hosts of their own, each with its fault. The app clock runs ten
// times faster, so the 15 s and 30 s time-outs pass in seconds.
struct VideoPageFixture {
    // Declared first, so it is built before and destroyed after the servers, the window and the
    // page pointer that follow.
    TestEnv env;
    FakeBackend server;
    // Runs parallel to bases: index i in both is the same host, and a refused host takes a slot
    // too. The tests name hosts by this index.
    std::vector<std::unique_ptr<FakeBackend>> hosts;
    QStringList bases;
    std::shared_ptr<FakeContent> content;
    // Not owned: the plugin registry holds the factory. It stays null when the libmpv player is
    // used, so only scripted tests may touch it.
    FakeVideoPlayerFactory *fake = nullptr;
    QWidget window;
    // Some tests delete the page themselves. The guarded pointer then turns null, which makes the
    // second delete in the destructor harmless and lets playing() answer false.
    QPointer<VideoPlayingPage> page;

    // One host is added for each fault, in order, and that order is also the candidate order. The
    // history has to be passed in here because the endpoints are seeded during construction.
    VideoPageFixture(const QList<Host> &faults, bool scripted, std::vector<ordered_json> history = {}) {
        // The server must be up first, because its base URL goes into the stored preferences and
        // the host config below.
        if (!server.start())
            qFatal("fake backend did not start");
        FakeContentSeed seed;
        seed.podcasts = ordered_json::array({{{"id", "p1"}, {"name", "海岛影像"}, {"commentsEnabled", false}}});
        seed.albums = ordered_json::array({{{"id", "a1"}, {"podcastId", "p1"}, {"name", "日出"}}});
        // These are the ids the API knows. An id outside this list, such as "gone", can be found
        // only through the history.
        seed.episodes = ordered_json::array({videoEpisode("v1"), videoEpisode("tall"), videoEpisode("square"),
                                             videoEpisode("bare", {{"attachments", ordered_json::array()}}),
                                             videoEpisode("audio", {{"episodeType", 1}})});
        seed.history = std::move(history);
        content = installFakeContentEndpoints(server, seed);
        // User data is awaited before its instance is used, and both preferences are stored before
        // the network and finished-episode state is reset, so that state starts over with this
        // server's address and device id already in place.
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("device-1")));
        AppNet::resetForTests();
        FinishedEpisodesService::resetForTests();

        if (scripted) {
            auto factory = std::make_unique<FakeVideoPlayerFactory>();
            // The raw pointer has to be taken before the move below, which leaves the local
            // unique_ptr empty.
            fake = factory.get();
            env.registry().registerPlugin(QStringLiteral("FakeVideoPlayerFactory"), std::move(factory));
        } else {
            auto plugin = std::make_unique<VideoPlayerPlugin>();
            plugin->setVideoOutput(QStringLiteral("null"));
            plugin->setAudioOutput(QStringLiteral("null"));
            plugin->setReconnectDelayMax(seconds(0));
            env.registry().registerPlugin(QStringLiteral("VideoPlayerPlugin"), std::move(plugin));
        }

        // The previous test's candidates are dropped before the new config is loaded.
        CdnBaseUrlResolver::resetForTests();
        for (Host fault : faults)
            addHost(fault);
        ordered_json candidates = ordered_json::array();
        for (const QString &base : std::as_const(bases))
            candidates.push_back(base.toStdString());
        // One group lists the candidates in host order, under the same type number the attachments
        // carry.
        const ordered_json config = {
            {"configVersion", "video-hosts"},
            {"groups", ordered_json::array({{{"baseUrlType", kVideoType}, {"candidates", candidates}}})},
            {"apiHosts", ordered_json::array({server.baseUrl()})}};
        server.routeJson("GET", CdnBaseUrlRepository::candidatesPath.toStdString(), config.dump());
        if (!faults.isEmpty()) {
            awaitTask(CdnBaseUrlResolver::instance().loadConfig());
            // The comparison includes the order. If the resolver held other hosts or another
            // order, the index checks in the tests would mean nothing, so the run stops here.
            if (CdnBaseUrlResolver::instance().candidatesFor(CdnBaseUrlType::fromOrdinal(kVideoType)) != bases)
                qFatal("the candidates did not load");
        }
        // Speeding up comes last, after the awaited set-up steps, so the time-outs measured by the
        // tests run fast but the preparation does not.
        AppClock::instance().setSpeedFactor(kClockSpeed);
        window.resize(1280, 800);
        // The layout installs itself on the window and is owned by it, so no pointer is kept.
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    ~VideoPageFixture() {
        // The page goes first, while the servers still run, so that a history post caused by its
        // destruction can reach the API server.
        delete page.data();
        // The page's last history write goes out on its own.
        QTest::qWait(100);
        // The clock is shared by the whole process; left at the fast rate, it would carry over
        // beyond this fixture.
        AppClock::instance().setSpeedFactor(1);
        for (auto &host : hosts)
            host->stop();
        CdnBaseUrlResolver::resetForTests();
    }

    // Adds exactly one entry to bases and one to hosts on either path, which keeps their indexes
    // equal. A fault rule for "*" covers any GET on that host.
    void addHost(Host fault) {
        auto host = std::make_unique<FakeBackend>();
        if (fault == Host::refused) {
            // The host's index is appended to the path, giving "/media0" or "/media1", so that
            // refused bases stay distinct even on one port and indexOf finds the right one.
            bases << QStringLiteral("http://127.0.0.1:%1/media").arg(FakeBackend::refusedPort()) +
                         QString::number(hosts.size());
            hosts.push_back(std::move(host));
            return;
        }
        if (!host->start())
            qFatal("host did not start");
        // The clips last 3 s at 10 frames a second, 30 frames of 96 by 54 pixels. They sit below
        // "/media/video/" because the base ends in "/media" and the attachment address adds
        // "video/<id>.y4m".
        for (const char *id : {"v1", "bare", "audio"})
            host->serveFile(std::string("/media/video/") + id + ".y4m", makeY4mVideo(3, 10, 96, 54),
                            "video/x-yuv4mpeg");
        host->serveFile("/media/video/tall.y4m", makeY4mVideo(3, 10, 54, 96), "video/x-yuv4mpeg");
        host->serveFile("/media/video/square.y4m", makeY4mVideo(3, 10, 64, 64), "video/x-yuv4mpeg");
        FakeFault f;
        switch (fault) {
        case Host::hang:
            // Two real minutes, far longer than the page's sped-up time-outs and the 20 s test
            // waits, so a load from this host can end only by the page giving up.
            f.delayBeforeHeadersMs = 120000;
            host->fault("GET", "*", f);
            break;
        case Host::missing:
            f.status = 404;
            host->fault("GET", "*", f);
            break;
        case Host::unavailable:
            f.status = 503;
            host->fault("GET", "*", f);
            break;
        case Host::cutOff: {
            // Every answer breaks off after two seconds of the clip, and so does every request for the rest.
            const auto clip = std::make_shared<const std::string>(makeY4mVideo(3, 10, 96, 54));
            // A frame is 6 bytes of marker plus 96 * 54 luma bytes and half as many for chroma: 6
            // + 7776 = 7782. Twenty frames make 155640 bytes after the stream header, and at 10
            // frames a second that is 2 s.
            const std::size_t cut = y4mHeaderSize(10, 96, 54) + 20 * (6 + 96 * 54 * 3 / 2);
            host->route("GET", "/media/video/v1.y4m", [clip, cut](const FakeRequest &request) {
                // Clamped to the last byte, so a range starting past the end still yields one byte
                // and a well-formed Content-Range.
                const std::size_t start = std::min(rangeStart(request), clip->size() - 1);
                FakeResponse response;
                response.contentType = "video/x-yuv4mpeg";
                response.headers.emplace_back("Accept-Ranges", "bytes");
                response.body = clip->substr(start);
                // A partial answer is given only when a range was asked for; a plain request keeps
                // the default status and gets the clip from byte 0.
                if (!request.header("Range").empty()) {
                    response.status = 206;
                    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                                       std::to_string(clip->size() - 1) + "/" +
                                                                       std::to_string(clip->size()));
                }
                // The drop is counted within this response's body, while cut is an offset in the
                // whole clip. A request from byte 1000 therefore gets cut - 1000 bytes and stops
                // at the same picture. Past the cut the unsigned subtraction would wrap, hence the
                // 0.
                response.dropAfterBytes = start < cut ? cut - start : 0;
                return response;
            });
            break;
        }
        // A healthy host needs no fault rule; refused has already returned above.
        default:
            break;
        }
        bases << QString::fromStdString(host->baseUrl()) + QStringLiteral("/media");
        hosts.push_back(std::move(host));
    }

    // Makes the record a caller would hand to the page, without asking the API. It may differ from
    // the server's episode of the same id.
    AudioBean record(const std::string &id, const ordered_json &extra = ordered_json::object()) const {
        return AudioBean::fromJson(videoEpisode(id, extra));
    }
    // The window is the page's parent and must be shown, since the isVisible() checks in the tests
    // are false for any widget whose ancestors are hidden.
    void open(const QVariantMap &args) {
        page = new VideoPlayingPage(args, &window);
        window.layout()->addWidget(page);
        window.show();
    }
    // True only once the controller exists, has initialised and reports playback, so it can be
    // polled from the moment the page is opened or after it was deleted.
    bool playing() const {
        return page && page->isInitialized() && page->videoController() && page->videoController()->value().isPlaying;
    }
    // The host index the current load reads from; -1 for none.
    int currentHost() const {
        // A deleted page, or a load that has no CDN base, gives a string that is not in the list,
        // and indexOf then returns -1.
        const QString base = page ? page->currentBase() : QString();
        return int(bases.indexOf(base));
    }
    QStringList pageReports(const QString &prefix) const { return env.logLinesStartingWith(prefix); }
    std::size_t videoRequests(std::size_t host) const {
        // A refused host was never started and counts as having received nothing.
        if (!hosts[host]->isRunning())
            return 0;
        std::size_t n = 0;
        // Requests are counted, not loads: a player that fetches one clip in several ranges adds
        // several. Tests therefore compare with 0.
        for (const FakeRequest &request : hosts[host]->requests())
            n += request.path.rfind("/media/video/", 0) == 0 ? 1 : 0;
        return n;
    }
    // Reads the server's log anew on each call and returns the bodies in the order received, so a
    // test can poll it until the expected number has arrived.
    QList<ordered_json> historyWrites() const {
        QList<ordered_json> bodies;
        for (const FakeRequest &request : server.requests())
            if (request.method == "POST" && request.path == kVideoApi + "/play-history")
                bodies << qy::parseJson(request.body);
        return bodies;
    }
    // Time on the sped-up app clock, the one to use when checking the page's time-outs.
    qint64 appNow() const { return AppClock::instance().monotonicMs(); }
};

} // namespace

// QTest columns hold their values as meta-types, so the list type is declared here, at global
// scope, before the class uses it.
Q_DECLARE_METATYPE(QList<Host>)

class TestVideoPlayingPage : public QObject {
    Q_OBJECT
private slots:
    // The opening column is a key that the test turns into page arguments. The error column is a
    // prefix, and the minimum time is in app milliseconds.
    void loadsAndFailsOver_data() {
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QList<Host>>("hosts");
        QTest::addColumn<QString>("error");   // "" when it plays
        QTest::addColumn<int>("playingHost"); // -1: not from a CDN host
        QTest::addColumn<int>("switches");
        QTest::addColumn<int>("failureReports"); // made by the page itself
        QTest::addColumn<int>("minAppMs");
        using H = Host;
        QTest::newRow("plays from the first host") << "v1" << QList<H>{H::ok, H::ok, H::ok} << "" << 0 << 0 << 0 << 0;
        // The 15000 app milliseconds prove that the page waited for its time-out; at ten times the
        // speed this row needs about 1.5 s.
        QTest::newRow("a hanging host is left silently after 15 s")
            << "v1" << QList<H>{H::hang, H::ok, H::ok} << "" << 1 << 1 << 0 << 15000;
        QTest::newRow("a refused host is left at once")
            << "v1" << QList<H>{H::refused, H::ok, H::ok} << "" << 1 << 1 << 0 << 0;
        // Two healthy hosts stand behind the first one, so the 0 switches show that a 404 ends the
        // load instead of moving it on.
        QTest::newRow("404: no switch, no report")
            << "v1" << QList<H>{H::missing, H::ok, H::ok} << "视频源无效，请联系客服" << -1 << 0 << 0 << 0;
        // Three hosts allow two switches. The failures on the way are not reported by the page,
        // only the one that ends the load, hence a single report.
        QTest::newRow("every host fails: the last failure is reported")
            << "v1" << QList<H>{H::unavailable, H::unavailable, H::unavailable}
            << "暂时连不上视频线路，请检查网络后重试" << -1 << 2 << 1 << 0;
        QTest::newRow("no address and no local copy")
            << "bare" << QList<H>{H::ok} << "无法获取视频地址" << -1 << 0 << 0 << 0;
        QTest::newRow("no record") << "unknown id" << QList<H>{H::ok} << "没有节目数据" << -1 << 0 << 0 << 0;
        QTest::newRow("an episode of another type")
            << "text as episode" << QList<H>{H::ok} << "播放器初始化失败: " << -1 << 0 << 0 << 0;
        // An external address belongs to no candidate group, so there is no other host to try and
        // the longer time-out applies.
        QTest::newRow("only an external address: 30 s, no report")
            << "external" << QList<H>{H::ok} << "视频加载超时，请检查网络连接后重试" << -1 << 0 << 0 << 30000;
        // The first host hangs on purpose: had the page gone to the network, the switch count and
        // the request count checked at the end would not be 0.
        QTest::newRow("a local copy beats the address")
            << "local" << QList<H>{H::hang, H::ok} << "" << -1 << 0 << 0 << 0;
        // The history entry carries a whole episode whose id is "gone" but whose address is still
        // that of v1, so host 0 can serve it.
        QTest::newRow("an id the API lacks but the history holds")
            << "history only" << QList<H>{H::ok} << "" << 0 << 0 << 0 << 0;
        QTest::newRow("a content location has no handler here")
            << "content" << QList<H>{H::ok} << "播放器初始化失败: " << -1 << 0 << 0 << 0;
    }
    void loadsAndFailsOver() {
        QFETCH(QString, opening);
        QFETCH(QList<Host>, hosts);
        QFETCH(QString, error);
        QFETCH(int, playingHost);
        QFETCH(int, switches);
        QFETCH(int, failureReports);
        QFETCH(int, minAppMs);
        std::vector<ordered_json> history;
        // The entry must exist before the fixture does, because the constructor seeds the
        // endpoints with it.
        if (opening == QLatin1String("history only")) {
            ordered_json entry{{"id", "h1"},           {"episodeId", "gone"},
                               {"currentDuration", 0}, {"finished", false},
                               {"completedCount", 0},  {"episode", videoEpisode("v1", {{"id", "gone"}})}};
            history.push_back(entry);
        }
        VideoPageFixture f(hosts, false, history);
        QVariantMap args;
        const QString local = f.env.home() + QStringLiteral("/video/local copy.y4m");
        if (opening == QLatin1String("v1"))
            args.insert("data", QVariant::fromValue(f.record("v1")));
        else if (opening == QLatin1String("bare"))
            args.insert("data", QVariant::fromValue(f.record("bare", {{"attachments", ordered_json::array()}})));
        else if (opening == QLatin1String("unknown id"))
            args.insert("episodeId", QStringLiteral("no-such-episode"));
        else if (opening == QLatin1String("text as episode"))
            args.insert("episode", QStringLiteral("not a record"));
        else if (opening == QLatin1String("external")) {
            // The slow address is on the API server rather than on a CDN host. Its headers come
            // after two real minutes, so the page's 30 s time-out, 3 s of real time, comes first.
            f.server.fault("GET", "/slow/*", FakeFault{.delayBeforeHeadersMs = 120000});
            args.insert("data",
                        QVariant::fromValue(f.record("x1", {{"attachments", ordered_json::array()},
                                                            {"externalUrl", f.server.baseUrl() + "/slow/x1.y4m"}})));
        } else if (opening == QLatin1String("local")) {
            writeFile(local, QByteArray::fromStdString(makeY4mVideo(3, 10, 96, 54)));
            args.insert("data", QVariant::fromValue(f.record("v1")));
            args.insert("localPath", local);
        } else if (opening == QLatin1String("content")) {
            args.insert("data", QVariant::fromValue(f.record("v1")));
            args.insert("localPath", QStringLiteral("content://media/video/1"));
        } else if (opening == QLatin1String("history only")) {
            args.insert("episodeId", QStringLiteral("gone"));
        }
        // Taken before the page is built, so the measured span covers the whole load.
        const qint64 started = f.appNow();
        f.open(args);
        // Either outcome ends the wait. An unexpected error then fails at once with its message
        // instead of using up the 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(f.page->hasError() || f.playing(), 20000);
        if (error.isEmpty()) {
            QVERIFY2(f.playing(), qPrintable(f.page->errorMessage()));
            QCOMPARE(f.currentHost(), playingHost);
        } else {
            QVERIFY(f.page->hasError());
            // Only the beginning is compared, since the initialisation failures end in a detail
            // after the colon.
            QVERIFY2(f.page->errorMessage().startsWith(error), qPrintable(f.page->errorMessage()));
            QVERIFY(f.page->errorScreen()->isVisible());
        }
        QCOMPARE(f.page->routeSwitches(), switches);
        QCOMPARE(f.pageReports(QStringLiteral("📉 video route failed")).size(), failureReports);
        // One success report is expected for a video played from a CDN host and none for a failure
        // or a local file.
        QCOMPARE(f.pageReports(QStringLiteral("📈 video route ok")).size(), playingHost >= 0 ? 1 : 0);
        // Only a lower bound, so a slow machine cannot fail it, and rows with 0 pass whatever the
        // time.
        QVERIFY2(f.appNow() - started >= minAppMs, qPrintable(QString::number(f.appNow() - started)));
        if (opening == QLatin1String("local")) {
            // A local file leaves no video address on the page, and neither host may have been
            // asked for a clip.
            QCOMPARE(f.page->currentVideoUrl(), QString());
            QCOMPARE(f.videoRequests(0) + f.videoRequests(1), std::size_t(0));
        }
    }

    void fiveSwitchesThenAnErrorAndRetryGivesFiveMore() {
        // Seven failing hosts are one more than a load can reach: the first try and five switches
        // use six.
        VideoPageFixture f(QList<Host>(7, Host::unavailable), false);
        f.open({{"data", QVariant::fromValue(f.record("v1"))}});
        QTRY_VERIFY_WITH_TIMEOUT(f.page->hasError(), 20000);
        QCOMPARE(f.page->routeSwitches(), 5);
        QCOMPARE(f.page->errorMessage(), QStringLiteral("暂时连不上视频线路，请检查网络后重试"));
        std::size_t asked = 0;
        // Each host counts once however many requests it got, so the sum is the number of
        // different hosts tried; the seventh stays untouched.
        for (std::size_t i = 0; i < f.hosts.size(); ++i)
            asked += f.videoRequests(i) > 0 ? 1 : 0;
        QCOMPARE(asked, std::size_t(6));

        // Emptied so that the five switch lines counted at the end belong to the retry alone.
        f.env.clearLog();
        f.page->manualRetry();
        // Checked without turning the event loop: the retry must clear the error and count its
        // first attempt before it returns. The later count of 5, not 10, shows that the switches
        // start over as well.
        QVERIFY(!f.page->hasError());
        QCOMPARE(f.page->loadAttempts(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(f.page->hasError(), 20000);
        QCOMPARE(f.page->routeSwitches(), 5);
        QCOMPARE(f.env.logLinesStartingWith(QStringLiteral("🔀 video route ")).size(), 5);
    }

    void aPlaybackErrorWhilePlayingSwitchesAndResumes() {
        // The first host delivers 2 s of the 3 s clip and then breaks off; the second one has the
        // whole clip.
        VideoPageFixture f({Host::cutOff, Host::ok}, false);
        f.open({{"data", QVariant::fromValue(f.record("v1"))}});
        QTRY_VERIFY_WITH_TIMEOUT(f.page->routeSwitches() == 1 && f.playing(), 20000);
        QVERIFY(!f.page->hasError());
        QCOMPARE(f.currentHost(), 1);
        // It goes on where the break was, not from the start.
        QVERIFY2(f.page->position() >= milliseconds(1000), qPrintable(QString::number(f.page->position().count())));
    }

    // The same failure is tried for a CDN address and a local file, which differ only in the
    // message shown.
    void aPlaybackErrorWhilePausedDoesNotSwitch_data() {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("message");
        QTest::newRow("routed") << false << "暂时连不上视频线路，请检查网络后重试";
        QTest::newRow("local file") << true << "视频播放失败，请检查网络后重试";
    }
    void aPlaybackErrorWhilePausedDoesNotSwitch() {
        QFETCH(bool, local);
        QFETCH(QString, message);
        VideoPageFixture f({Host::ok, Host::ok}, true);
        QVariantMap args{{"data", QVariant::fromValue(f.record("v1"))}};
        if (local)
            args.insert("localPath", f.env.home() + "/v1.y4m");
        f.open(args);
        // The scripted controller holds its initialisation open until finishLoad is called.
        // Calling it before a controller exists or is waiting would have nothing to finish, hence
        // this wait in the scripted tests.
        QTRY_VERIFY_WITH_TIMEOUT(f.fake->last() && f.fake->last()->pendingInit, 5000);
        // The length given here is the player's, 30 s, and not the 3 s in the record.
        f.fake->last()->finishLoad(seconds(30));
        QTRY_VERIFY_WITH_TIMEOUT(f.playing(), 5000);
        f.fake->last()->moveTo(seconds(4));
        awaitTask(f.page->_togglePlayPause());
        QVERIFY(!f.playing());
        f.fake->last()->failPlayback(QStringLiteral("connection reset"));
        QTRY_VERIFY_WITH_TIMEOUT(f.page->hasError(), 5000);
        QCOMPARE(f.page->errorMessage(), message);
        QCOMPARE(f.page->routeSwitches(), 0);
        // Still one controller: the error was shown without a second load being started, although
        // another healthy host was available.
        QCOMPARE(f.fake->made.size(), 1);

        // A retry resumes where the error left it.
        f.page->manualRetry();
        // The retry makes a new controller, so last() now means the second one and its seek list
        // starts empty.
        QTRY_VERIFY_WITH_TIMEOUT(f.fake->made.size() == 2 && f.fake->last()->pendingInit, 5000);
        f.fake->last()->finishLoad(seconds(30));
        QTRY_VERIFY_WITH_TIMEOUT(f.playing(), 5000);
        // The whole list is compared: exactly one seek, to the 4 s where the first controller
        // failed.
        QCOMPARE(f.fake->last()->seeks, (QList<milliseconds>{seconds(4)}));
    }

    // An empty list means that nothing may be posted. Dragging to 0:29 of 30 s is expected to be
    // saved as 30, the full length, while 0:12 is saved as it is.
    void historyIsSavedWhereItMatters_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<int>>("saved"); // the "currentDuration" of each write
        QTest::newRow("leave at 0:00") << "leave 0" << QList<int>{};
        QTest::newRow("leave at 0:01") << "leave 1" << QList<int>{1};
        QTest::newRow("pause with the inline button at 0:07") << "pause 7" << QList<int>{7};
        QTest::newRow("complete the video") << "complete" << QList<int>{30};
        QTest::newRow("inline drag near the end") << "drag 29" << QList<int>{30};
        QTest::newRow("inline drag elsewhere") << "drag 12" << QList<int>{12};
        QTest::newRow("full-screen scrubbing") << "scrub 12" << QList<int>{};
        QTest::newRow("accessible step") << "step" << QList<int>{};
    }
    void historyIsSavedWhereItMatters() {
        QFETCH(QString, action);
        QFETCH(QList<int>, saved);
        VideoPageFixture f({Host::ok}, true);
        f.open({{"data", QVariant::fromValue(f.record("v1"))}});
        QTRY_VERIFY_WITH_TIMEOUT(f.fake->last() && f.fake->last()->pendingInit, 5000);
        f.fake->last()->finishLoad(seconds(30));
        QTRY_VERIFY_WITH_TIMEOUT(f.playing(), 5000);
        FakeVideoController *video = f.fake->last();
        // The number after the first space: "pause 7" gives 7. Actions without one give 0, which
        // they do not use.
        const int at = action.section(' ', 1).toInt();
        if (action.startsWith("leave")) {
            video->moveTo(seconds(at));
            delete f.page.data();
        } else if (action.startsWith("pause")) {
            video->moveTo(seconds(at));
            awaitTask(f.page->_togglePlayPause());
        } else if (action == "complete") {
            // Five position updates run up to the end, yet a single write is expected, so saving
            // must not repeat for each of them.
            for (int s = 26; s <= 30; ++s)
                video->moveTo(seconds(s));
        } else if (action.startsWith("drag")) {
            // The inline drag has two steps, the seek and the release. The full-screen case below
            // makes only the seek, with the flag set, and must save nothing.
            f.page->seekFromSlider(at, false);
            f.page->endSliderDrag(at);
        } else if (action.startsWith("scrub")) {
            f.page->_toggleFullScreen();
            f.page->seekFromSlider(at, true);
        } else if (action == "step") {
            f.page->seekBy(15);
        }
        // Rows that expect no write would pass the next check at once, so the page first gets 300
        // ms, 3 s on its own clock, in which a wrong write could still arrive.
        QTest::qWait(300);
        QTRY_COMPARE_WITH_TIMEOUT(f.historyWrites().size(), saved.size(), 3000);
        for (qsizetype i = 0; i < saved.size(); ++i) {
            const ordered_json body = f.historyWrites().at(i);
            QCOMPARE(body["currentDuration"].get<int>(), saved.at(i));
            QCOMPARE(QString::fromStdString(body["episodeId"].get<std::string>()), QStringLiteral("v1"));
            QCOMPARE(QString::fromStdString(body["albumId"].get<std::string>()), QStringLiteral("a1"));
            // A guest's entry names the device.
            QCOMPARE(QString::fromStdString(body.value("deviceId", std::string())), QStringLiteral("device-1"));
        }
        if (action == "complete")
            QTRY_VERIFY_WITH_TIMEOUT(FinishedEpisodesService::instance().isFinished(QStringLiteral("v1")), 3000);
    }

    // Minutes are not carried into hours: 3725 s is 62 * 60 + 5, shown as 62:05. Parts of a second
    // are cut off, so 59.9 s shows as 00:59.
    void formatsDurations_data() {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("62 minutes") << 3725000 << "62:05";
        QTest::newRow("just under a minute") << 59900 << "00:59";
        QTest::newRow("an hour") << 3600000 << "60:00";
        QTest::newRow("zero") << 0 << "00:00";
    }
    void formatsDurations() {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QCOMPARE(VideoPlayingPage::_formatDuration(milliseconds(ms)), text);
    }

    void loadingTextsFollowTheLoad() {
        VideoPageFixture f({Host::ok}, true);
        // Only an id is given, so the page has to fetch the details before it can load a video,
        // and the first text can be read before the event loop turns.
        f.open({{"episodeId", QStringLiteral("v1")}});
        QCOMPARE(f.page->loadingText(), QStringLiteral("正在获取视频信息..."));
        auto *area = qobject_cast<video_page::VideoArea *>(f.page->videoArea());
        QCOMPARE(area->loadingLabel()->text(), QStringLiteral("正在获取视频信息..."));
        QTRY_VERIFY_WITH_TIMEOUT(f.fake->last() && f.fake->last()->pendingInit, 5000);
        QCOMPARE(f.page->loadingText(), QStringLiteral("正在加载视频... (尝试 1/3)"));
        QCOMPARE(area->loadingLabel()->text(), QStringLiteral("正在加载视频... (尝试 1/3)"));
        f.fake->last()->finishLoad(seconds(30));
        QTRY_VERIFY_WITH_TIMEOUT(f.playing(), 5000);
        // The attempt counter returns to 0 once the video plays, so a later load counts from 1
        // again.
        QCOMPARE(f.page->loadAttempts(), 0);
        QVERIFY(!area->loadingLabel()->isVisible());
    }

    void fullScreenKeepsPlayingAndHidesItsControls() {
        VideoPageFixture f({Host::ok}, true);
        f.open({{"data", QVariant::fromValue(f.record("v1"))}});
        QTRY_VERIFY_WITH_TIMEOUT(f.fake->last() && f.fake->last()->pendingInit, 5000);
        f.fake->last()->finishLoad(seconds(30));
        QTRY_VERIFY_WITH_TIMEOUT(f.playing(), 5000);
        auto *area = qobject_cast<video_page::VideoArea *>(f.page->videoArea());
        QCOMPARE(f.page->fullscreenButtonLabel(), QStringLiteral("进入横屏全屏"));

        f.page->_toggleFullScreen();
        QVERIFY(f.page->isFullScreen());
        QVERIFY(f.playing());
        QVERIFY(!f.page->topBar()->isVisible());
        QVERIFY(!f.page->bottomBar()->isVisible());
        QVERIFY(area->fullBar()->isVisible());
        QCOMPARE(f.page->fullscreenButtonLabel(), QStringLiteral("退出全屏"));
        QCOMPARE(OrientationUtils::preferredOrientations(),
                 (QList<DeviceOrientation>{DeviceOrientation::landscapeRight, DeviceOrientation::landscapeLeft}));

        // A tap on the bar keeps the controls for another 5 s; without one they hide. The clock runs only twice as
        // fast here, so that a slow turn of the loop cannot pass for seconds.
        AppClock::instance().setSpeedFactor(2);
        f.page->tapControlBar();
        // The page's time is converted to real time: 3500 ms at double speed is a wait of 1750 ms.
        QTest::qWait(int(AppClock::instance().realDuration(milliseconds(3500)).count()));
        f.page->tapControlBar();
        QTest::qWait(int(AppClock::instance().realDuration(milliseconds(3000)).count()));
        // Now 6.5 s of app time have passed since the first tap but only 3 s since the second. The
        // controls can still be there only if the second tap started the 5 s again.
        QVERIFY(f.page->showControls());
        // About 2 s of app time remain, 1 s of real time, well inside the 3 s limit.
        QTRY_VERIFY_WITH_TIMEOUT(!f.page->showControls(), 3000);
        QVERIFY(!area->fullBar()->isVisible());
        // A tap on the picture brings them back.
        area->tapLayer()->click();
        QVERIFY(f.page->showControls());

        // Esc leaves full screen, still playing.
        QTest::keyClick(f.page, Qt::Key_Escape);
        QVERIFY(!f.page->isFullScreen());
        QVERIFY(f.playing());
        QVERIFY(f.page->topBar()->isVisible());
        QCOMPARE(OrientationUtils::preferredOrientations(), QList<DeviceOrientation>{DeviceOrientation::portraitUp});

        // Paused (after the re-issued play of leaving), it stays paused.
        QTest::qWait(int(AppClock::instance().realDuration(milliseconds(200)).count()) + 50);
        awaitTask(f.page->_togglePlayPause());
        f.page->_toggleFullScreen();
        QTest::qWait(100);
        QVERIFY(!f.playing());
    }

    void leavingInFullScreenRestoresTheWindow() {
        VideoPageFixture f({Host::ok}, true);
        f.open({{"data", QVariant::fromValue(f.record("v1"))}});
        QTRY_VERIFY_WITH_TIMEOUT(f.fake->last() && f.fake->last()->pendingInit, 5000);
        f.fake->last()->finishLoad(seconds(30));
        QTRY_VERIFY_WITH_TIMEOUT(f.playing(), 5000);
        f.page->_toggleFullScreen();
        QCOMPARE(OrientationUtils::preferredOrientations(),
                 (QList<DeviceOrientation>{DeviceOrientation::landscapeRight, DeviceOrientation::landscapeLeft}));
        delete f.page.data();
        // The orientation preference is static and outlives the page, so it can be read after the
        // deletion; it is polled because the reset may come a little later.
        QTRY_COMPARE_WITH_TIMEOUT(OrientationUtils::preferredOrientations(),
                                  QList<DeviceOrientation>{DeviceOrientation::portraitUp}, 2000);
    }

    void aPortraitVideoEntersFullScreenOnce() {
        VideoPageFixture f({Host::ok}, true);
        f.open({{"data", QVariant::fromValue(f.record("tall"))}});
        QTRY_VERIFY_WITH_TIMEOUT(f.fake->last() && f.fake->last()->pendingInit, 5000);
        // The second argument is width over height: 54 / 96 = 0.5625, below 1 and so portrait.
        f.fake->last()->finishLoad(seconds(30), 0.5625);
        QTRY_VERIFY_WITH_TIMEOUT(f.playing(), 5000);
        QCOMPARE(f.page->videoOrientation(), VideoOrientation::portrait);
        QVERIFY(f.page->isFullScreen());
        // Portrait full screen asks for the same upright orientation as the normal page, so only
        // isFullScreen() tells the two apart.
        QCOMPARE(OrientationUtils::preferredOrientations(), QList<DeviceOrientation>{DeviceOrientation::portraitUp});
        f.page->_toggleFullScreen();
        QVERIFY(!f.page->isFullScreen());
        QCOMPARE(f.page->fullscreenButtonLabel(), QStringLiteral("进入竖屏全屏"));

        // An error and a retry load it again, without full screen.
        f.fake->last()->failPlayback(QStringLiteral("broken"));
        // With a single host there is nothing to switch to, so even an error during playback ends
        // on the error screen.
        QTRY_VERIFY_WITH_TIMEOUT(f.page->hasError(), 5000);
        f.page->manualRetry();
        QTRY_VERIFY_WITH_TIMEOUT(f.fake->made.size() == 2 && f.fake->last()->pendingInit, 5000);
        f.fake->last()->finishLoad(seconds(30), 0.5625);
        QTRY_VERIFY_WITH_TIMEOUT(f.playing(), 5000);
        QVERIFY(!f.page->isFullScreen());
    }

    // Positions are in seconds: 8 + 15 = 23 is held to the 10 s length, and 5 - 15 = -10 to 0.
    // With a length of 900 ms no step is offered in either direction.
    void stepsOfFifteenSecondsClamp_data() {
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("to"); // -1: no steps offered
        QTest::newRow("forward past the end") << 10000 << 8 << 15 << 10;
        QTest::newRow("back past the start") << 10000 << 5 << -15 << 0;
        QTest::newRow("forward inside") << 60000 << 20 << 15 << 35;
        QTest::newRow("under a second") << 900 << 0 << 15 << -1;
    }
    void stepsOfFifteenSecondsClamp() {
        QFETCH(int, durationMs);
        QFETCH(int, from);
        QFETCH(int, step);
        QFETCH(int, to);
        VideoPageFixture f({Host::ok}, true);
        f.open({{"data", QVariant::fromValue(f.record("v1"))}});
        QTRY_VERIFY_WITH_TIMEOUT(f.fake->last() && f.fake->last()->pendingInit, 5000);
        f.fake->last()->finishLoad(milliseconds(durationMs));
        QTRY_VERIFY_WITH_TIMEOUT(f.playing(), 5000);
        awaitTask(f.page->_togglePlayPause());
        f.fake->last()->moveTo(seconds(from));
        auto *area = qobject_cast<video_page::VideoArea *>(f.page->videoArea());
        PlaybackProgressSemantics *progress = area->inlineBar()->progress();
        QCOMPARE(progress->hasIncrease(), to >= 0);
        QCOMPARE(progress->hasDecrease(), to >= 0);
        // Without steps there is nothing to trigger, and the seek checks below would look at a
        // seek that was never made.
        if (to < 0)
            return;
        if (step > 0)
            progress->increase();
        else
            progress->decrease();
        // The target is checked on both sides, in the position the page reports and in the last
        // seek the controller received.
        QCOMPARE(f.page->position(), milliseconds(seconds(to)));
        QCOMPARE(f.fake->last()->seeks.last(), milliseconds(seconds(to)));
    }

    // A record's saved position outside what a video can hold is none: the video starts from its beginning.
    void anImplausibleSavedPositionStartsAtTheBeginning_data() {
        QTest::addColumn<qint64>("saved");
        QTest::addColumn<QList<milliseconds>>("seeks");
        QTest::newRow("INT64_MAX") << std::numeric_limits<qint64>::max() << QList<milliseconds>{};
        QTest::newRow("INT64_MIN") << std::numeric_limits<qint64>::min() << QList<milliseconds>{};
        QTest::newRow("-1") << qint64(-1) << QList<milliseconds>{};
        QTest::newRow("past the bound") << qint64(MediaSeconds::kMax + 1) << QList<milliseconds>{};
        QTest::newRow("2 s") << qint64(2) << QList<milliseconds>{seconds(2)};
    }
    void anImplausibleSavedPositionStartsAtTheBeginning() {
        QFETCH(qint64, saved);
        QFETCH(QList<milliseconds>, seeks);
        VideoPageFixture f({Host::ok}, true);
        f.open({{"data", QVariant::fromValue(f.record("v1", {{"currentDuration", saved}}))}});
        QTRY_VERIFY_WITH_TIMEOUT(f.fake->last() && f.fake->last()->pendingInit, 5000);
        // The video is 10 s long, so the plausible 2 s lies inside it and is reached by exactly
        // one seek.
        f.fake->last()->finishLoad(seconds(10));
        QTRY_VERIFY_WITH_TIMEOUT(f.playing(), 5000);
        QCOMPARE(f.fake->last()->seeks, seeks);
        QVERIFY(f.page->position() >= milliseconds(0) && f.page->position() <= seconds(10));
    }

    // The podcast's name keeps the audio page's 12 px from its picture.
    void thePodcastNameStandsClearOfItsPicture() {
        VideoPageFixture f({Host::ok}, true);
        f.open({{"episodeId", QStringLiteral("v1")}});
        QTRY_VERIFY_WITH_TIMEOUT(!f.page->isLoadingDetails(), 5000);
        auto *band = f.page->findChild<video_page::AuthorBand *>();
        QVERIFY(band);
        auto *picture = band->findChild<QWidget *>(QStringLiteral("authorPicture"));
        auto *name = band->findChild<QLabel *>(QStringLiteral("authorName"));
        QVERIFY(picture && name);
        // Geometry is read only once both widgets are visible; before that the layout may not have
        // placed them.
        QTRY_VERIFY(name->isVisible() && picture->isVisible());
        // Both edges are mapped into the band's coordinates, as the two widgets may have different
        // parents. The point at x = width lies just past the last pixel, so the difference is the
        // gap itself.
        const int pictureRight = picture->mapTo(band, QPoint(picture->width(), 0)).x();
        const int nameLeft = name->mapTo(band, QPoint()).x();
        QCOMPARE(nameLeft - pictureRight, 12);
    }

    void theBottomBarShareWaitsForTheEpisode() {
        VideoPageFixture f({Host::ok}, true);
        f.open({{"episodeId", QStringLiteral("v1")}});
        auto *bar = qobject_cast<video_page::BottomBar *>(f.page->bottomBar());
        // Clicked before the event loop has turned, so the episode's details cannot have arrived
        // yet and the page must answer with the notice.
        bar->shareButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.env.toasts().texts, QStringList{"节目信息加载中，请稍后重试"}, 2000);
        // With comments off the bar holds only the favourite and share buttons.
        QTRY_VERIFY_WITH_TIMEOUT(!f.page->isLoadingDetails(), 5000);
        // The seeded podcast has commentsEnabled set to false, which the page knows only after the
        // details have loaded.
        QVERIFY(!bar->commentButton()->isVisible());
        QVERIFY(!bar->commentBox()->isVisible());
        QVERIFY(bar->favouriteButton()->isVisible());
    }
};

// Supplies main() with an application object and runs the private slots, calling each test once
// for every row of its matching _data slot. The moc include below is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestVideoPlayingPage)
#include "tst_video_playing_page.moc"
