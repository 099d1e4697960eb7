/*
 * Sends each kind of share through the share service against a fake server and checks the subject,
 * text, clipboard, toasts and requests that come out. An Input describes one share, start() turns
 * it into the matching service call, and the fixture supplies the endpoints and a recording share
 * sheet. A share that needs a public link fetches it first, then copies the text, then opens the
 * sheet, and the later tests hold up or break one of these steps. Service, clock and clipboard are
 * shared by the whole process, so the fixture sets them up before a case and resets service and
 * clock after it.
 */
#include "api_backend_fixture.h"
#include "fake_plugins.h"
#include "recording_share_plugins.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "plugins/clipboard/clipboard_plugin.h"
#include "service/share_service.h"
#include "utils/app_clock.h"
#include "utils/guarded_context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
const std::string kShareLinkRoute = "/api/podcast-management/flutter-share-link";
const std::string kPlayRecordRoute = "/api/podcast-management/play-record";
const QString kShareBase = QStringLiteral("https://app.example");
const QString kPublicLink = QStringLiteral("https://s.example/abc");
const QString kTrailer = QStringLiteral("\n\n--- 分享自「青屿听坊」播客应用");
const QString kCopied = QStringLiteral("已复制到剪贴板，可直接粘贴分享");

enum class Share { episode, video, podcast, album, livestream, todayUpdate, webLink };

// What one share is given.
struct Input {
    // Only the fields that start() passes on for the chosen kind matter; the others can stay at
    // their defaults. Episode and video both use episode and albumId.
    Share share = Share::episode;
    AudioBean episode;
    std::optional<QString> albumId;
    PodcastBean podcast;
    AlbumBean album;
    std::optional<QString> description;
    QString id;
    QString name;
    QString title;
    QString url;
};

PodcastBean podcastNamed(const QString &name) {
    PodcastBean podcast;
    podcast.name = name;
    return podcast;
}

QCoro::Task<> start(const Input &in, std::optional<QRect> anchor = std::nullopt) {
    // A plain function, not a coroutine: it hands back the service's own task, so awaiting the
    // result awaits the share itself.
    ShareService &service = ShareService::instance();
    switch (in.share) {
    case Share::episode:
        return service.shareEpisode(in.episode, in.albumId, anchor);
    case Share::video:
        return service.shareVideoEpisode(in.episode, in.albumId, anchor);
    case Share::podcast:
        return service.sharePodcast(in.podcast, anchor);
    case Share::album:
        return service.shareAlbum(in.album, anchor);
    case Share::livestream:
        return service.shareLivestream(in.description, in.id, in.name, anchor);
    case Share::todayUpdate:
        return service.shareTodayUpdate(anchor);
    case Share::webLink:
        return service.shareWebLink(anchor, in.title, in.url);
    }
    // Each enumerator returns above, so only a value outside the enum gets here. The exception
    // then leaves the call directly, not through a task.
    throw std::logic_error("unknown share");
}

// The share-link endpoint answering with the public link, until the test holds it.
struct ShareServiceFixture : ApiBackendFixture {
    // Not owned: the registry gets the plugin in the constructor, and this pointer is kept to read
    // the recorded requests and to set a failure.
    RecordingShareSheet *sheet = nullptr;

    ShareServiceFixture() {
        auto recording = std::make_unique<RecordingShareSheet>();
        // Taken before the move below, which leaves recording empty.
        sheet = recording.get();
        env.registry().registerPlugin(QStringLiteral("RecordingShareSheet"), std::move(recording));
        env.registry().registerPlugin(QStringLiteral("ClipboardPlugin"), std::make_unique<ClipboardPlugin>());
        ShareService::resetForTests();
        // Must be stored before the first share: safe() and the web link on our own host both
        // expect links built on this base.
        awaitTask(UserData::instance().setStringValue(PrefKeys::shareBaseUrl, kShareBase));
        // The handler holds its own share of the gate. Members of this struct are destroyed before
        // those of its base, so a reference to the fixture could dangle while the server still
        // answers.
        server.route("POST", kShareLinkRoute, [gate = _gate](const FakeRequest &) {
            std::unique_lock lock(gate->mutex);
            // Passes straight through when the gate is open. The condition is checked again on
            // each wake-up, so a spurious one does not let the request through.
            gate->changed.wait(lock, [&] { return !gate->held; });
            return FakeResponse{
                200, qy::ordered_json{{"link", kPublicLink.toStdString()}}.dump(), "application/json", {}};
        });
        server.route("POST", kPlayRecordRoute, [](const FakeRequest &) { return FakeResponse{200, "", "", {}}; });
        // A known text, so a test can tell that a stopped share left the clipboard alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    ~ShareServiceFixture() {
        // Comes first, so that a request still held at the gate can be answered even when a failed
        // check ended the test before its own release.
        release();
        // A record still being sent would reach the next case's server and toast there.
        if (!QTest::qWaitFor([] { return ShareService::shareRecordsInFlight() == 0; }, 10000))
            qWarning("a share record was still being sent when the fixture ended");
        ShareService::resetForTests();
        // Done here and not in the test that replaces the clock, because a failing QCOMPARE
        // returns from the test early.
        AppClock::instance().reset();
    }
    void hold() {
        std::lock_guard lock(_gate->mutex);
        _gate->held = true;
    }
    void release() {
        {
            // The lock ends with this inner block, so a woken handler can take the mutex at once.
            std::lock_guard lock(_gate->mutex);
            _gate->held = false;
        }
        _gate->changed.notify_all();
    }
    // The links the share-link service was asked for.
    QStringList requestedLinks() const {
        QStringList links;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == kShareLinkRoute)
                links << QString::fromStdString(qy::parseJson(request.body).value("link", std::string()));
        }
        return links;
    }
    QStringList playRecords() const {
        QStringList bodies;
        for (const FakeRequest &request : server.requests()) {
            if (request.path == kPlayRecordRoute)
                bodies << QString::fromStdString(request.body);
        }
        return bodies;
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
    };
    // Initialised before the constructor body runs, although it is declared last, so the route
    // handler can copy it there.
    std::shared_ptr<Gate> _gate = std::make_shared<Gate>();
};

QString safe(const QString &route) {
    return kShareBase + QStringLiteral("/open.html?r=") + QString::fromLatin1(QUrl::toPercentEncoding(route));
}
} // namespace

// Lets an Input travel through a data column and QFETCH. The macro specialises a Qt template and
// so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Input)

class TestShareService : public QObject {
    Q_OBJECT
private slots:
    void eachShareComposesItsText_data() {
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        // The links expected at the share-link endpoint, in order of arrival. An empty list means
        // that the share must not ask for one.
        QTest::addColumn<QStringList>("requested");
        QTest::addColumn<QStringList>("toasts");
        const QStringList copied{kCopied};

        // Only the id is set: name and podcast fall back to placeholder words, and the description
        // paragraph is left out altogether.
        Input bare;
        bare.episode.id = QStringLiteral("e1");
        QTest::newRow("episode without name, podcast or description")
            << bare << "推荐节目：未知节目"
            << "推荐节目：未知节目\n📻 来自：未知播客\n\n🎧 点击链接收听：" + kPublicLink + kTrailer
            << QStringList{safe("/episode/e1")} << copied;

        Input episode;
        episode.episode.id = QStringLiteral("e2");
        episode.episode.name = QStringLiteral("第一集");
        episode.episode.description = QStringLiteral("简介");
        episode.episode.podcast = podcastNamed(QStringLiteral("播客甲"));
        QTest::newRow("episode") << episode << "推荐节目：第一集"
                                 << "推荐节目：第一集\n📻 来自：播客甲\n\n📝 简介\n\n🎧 点击链接收听：" + kPublicLink +
                                        kTrailer
                                 << QStringList{safe("/episode/e2")} << copied;

        Input video = episode;
        video.share = Share::video;
        video.episode.name.reset();
        // Empty rather than missing, and the expected text has no description paragraph. The id e2
        // and the podcast come along from the copied episode.
        video.episode.description = QString();
        QTest::newRow("video without name, empty description")
            << video << "推荐视频：未知视频"
            << "推荐视频：未知视频\n📻 来自：播客甲\n\n📺 点击链接观看：" + kPublicLink + kTrailer
            << QStringList{safe("/play/video?episodeId=e2")} << copied;

        Input podcast;
        podcast.share = Share::podcast;
        podcast.podcast.id = QStringLiteral("p1");
        podcast.podcast.name = QStringLiteral("播客甲");
        // A podcast's description follows directly under its name, without the blank line and the
        // mark that an episode's description gets.
        podcast.podcast.description = QStringLiteral("每周一期");
        QTest::newRow("podcast") << podcast << "推荐播客：播客甲"
                                 << "推荐播客：播客甲\n每周一期\n\n📻 点击链接收听：" + kPublicLink + kTrailer
                                 << QStringList{safe("/podcast/p1")} << copied;

        Input album;
        album.share = Share::album;
        album.album.id = QStringLiteral("a1");
        album.album.name = QStringLiteral("专辑乙");
        album.album.description = QString();
        album.album.podcast = podcastNamed(QStringLiteral("播客甲"));
        QTest::newRow("album with an empty description")
            << album << "推荐专辑：专辑乙"
            << "推荐专辑：专辑乙\n📻 来自：播客甲\n\n📚 点击链接查看：" + kPublicLink + kTrailer
            << QStringList{safe("/album/a1")} << copied;

        Input live;
        live.share = Share::livestream;
        live.id = QStringLiteral("l1");
        live.name = QStringLiteral("晨间直播");
        live.description = QStringLiteral("主持人丙");
        // The livestream texts use an ASCII comma and colon where the other shares use full-width
        // ones, and its toast differs in the same way. Shared wording would break this row.
        QTest::newRow("livestream") << live << "推荐直播：晨间直播"
                                    << "推荐直播：晨间直播\n\n📝 主持人丙\n\n🔴 24/7 直播,点击链接立即收听:" +
                                           kPublicLink + kTrailer
                                    << QStringList{safe("/livestream/l1")}
                                    << QStringList{"已复制到剪贴板,可直接粘贴分享"};

        // Has no input beyond its kind: the date comes from the clock that the test fixes, and it
        // is written without leading zeros.
        Input today;
        today.share = Share::todayUpdate;
        QTest::newRow("today's updates on 5 March")
            << today << "今日更新 - 青屿听坊"
            << "📅 今日更新 3月5日\n\n🎵 发现今天最新的精彩节目\n📻 每日精选音频内容\n✨ 不容错过的更新推荐\n\n"
               "📱 点击链接查看：" +
                   kPublicLink + kTrailer
            << QStringList{safe("/home/updateToday")} << copied;

        Input foreign;
        foreign.share = Share::webLink;
        foreign.title = QStringLiteral("文章");
        // The host is not the share base, so the address goes into the text as it is, query
        // included, and no public link is requested.
        foreign.url = QStringLiteral("https://other.example/a?b=1");
        QTest::newRow("web link on another host, unchanged")
            << foreign << "文章"
            << "🔗 文章\n\n📱 点击链接查看：https://other.example/a?b=1" + kTrailer << QStringList() << copied;

        Input untitled = foreign;
        untitled.title = QString();
        QTest::newRow("web link without a title")
            << untitled << "精彩内容"
            << "🔗 精彩内容\n\n📱 点击链接查看：https://other.example/a?b=1" + kTrailer << QStringList() << copied;

        Input own = foreign;
        // The route after "#" is taken out and wrapped again: "/#/episode/e9" on our host is
        // requested as safe("/episode/e9"), the same form that an episode share uses.
        own.url = kShareBase + QStringLiteral("/#/episode/e9");
        QTest::newRow("web link that is one of ours")
            << own << "文章"
            << "🔗 文章\n\n📱 点击链接查看：" + kPublicLink + kTrailer << QStringList{safe("/episode/e9")} << copied;
    }
    void eachShareComposesItsText() {
        QFETCH(Input, input);
        QFETCH(QString, subject);
        QFETCH(QString, text);
        QFETCH(QStringList, requested);
        QFETCH(QStringList, toasts);
        ShareServiceFixture f;
        // 02:00 UTC is already 10:00 on 5 March in the zone the test runs in.
        AppClock::instance().setWallSourceForTests(
            [] { return QDateTime(QDate(2026, 3, 5), QTime(2, 0), Qt::UTC).toMSecsSinceEpoch(); });
        const QRect anchor(10, 20, 48, 48);
        awaitTask(start(input, anchor));
        QCOMPARE(f.sheet->requests.size(), 1);
        QCOMPARE(f.sheet->requests.front().subject, subject);
        QCOMPARE(f.sheet->requests.front().text, text);
        // A missing origin turns into an empty rectangle, which differs from the anchor and fails
        // the comparison instead of reading an empty optional.
        QCOMPARE(f.sheet->requests.front().origin.value_or(QRect()), anchor);
        QCOMPARE(ShareServiceFixture::clipboard(), text);
        QCOMPARE(f.requestedLinks(), requested);
        QCOMPARE(f.env.toasts().texts, toasts);
        // Must hold for the rows that never ask for a link as well as for those that do.
        QVERIFY(!ShareService::instance().isGeneratingLink());
    }

    void episodeSharesAreRecordedWhenTheyHaveAnId_data() {
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("record");
        Input withAlbum;
        withAlbum.episode.id = QStringLiteral("e1");
        withAlbum.albumId = QStringLiteral("a1");
        // Compared as raw JSON text, so key order counts and a key that should be absent cannot
        // slip in.
        QTest::newRow("with an album") << withAlbum << R"({"EpisodeId":"e1","albumId":"a1","playType":3})";
        Input emptyAlbum = withAlbum;
        // An empty album id is treated like none: the key is left out instead of being sent with
        // an empty value.
        emptyAlbum.albumId = QString();
        QTest::newRow("empty album id") << emptyAlbum << R"({"EpisodeId":"e1","playType":3})";
        Input video = withAlbum;
        video.share = Share::video;
        video.albumId.reset();
        QTest::newRow("video, no album") << video << R"({"EpisodeId":"e1","playType":3})";
        Input noId;
        // An empty string here means that no record is expected. The share itself still has to
        // reach the sheet.
        QTest::newRow("episode without an id") << noId << "";
        Input podcast;
        podcast.share = Share::podcast;
        podcast.podcast.id = QStringLiteral("p1");
        QTest::newRow("podcast") << podcast << "";
    }
    void episodeSharesAreRecordedWhenTheyHaveAnId() {
        QFETCH(Input, input);
        QFETCH(QString, record);
        ShareServiceFixture f;
        awaitTask(start(input));
        QCOMPARE(f.sheet->requests.size(), 1);
        // A share recorded afterwards marks the end: the one under test has been sent by then, if at all.
        Input marker;
        marker.episode.id = QStringLiteral("marker");
        awaitTask(start(marker));
        const QString markerRecord = R"({"EpisodeId":"marker","playType":3})";
        QTRY_VERIFY_WITH_TIMEOUT(f.playRecords().contains(markerRecord), 10000);
        // Leaves time for a late or duplicate record, which would make the list longer than
        // expected.
        QTest::qWait(100);
        QStringList expected{markerRecord};
        if (!record.isEmpty())
            expected.prepend(record);
        QStringList records = f.playRecords();
        // Sharing does not wait for its record to be sent, so the two may arrive in either order.
        // Sorting both lists takes the order out of the comparison.
        records.sort();
        expected.sort();
        QCOMPARE(records, expected);
    }

    void aSecondShareWhileALinkIsMadeStopsWithANotice() {
        ShareServiceFixture f;
        // Has to come before the first share starts, or its link could be answered before the
        // second share is tried.
        f.hold();
        Input first;
        first.episode.id = QStringLiteral("e1");
        bool firstDone = false;
        // Named: the coroutine refers to the closure, which must outlive it.
        auto share = [&]() -> QCoro::Task<> {
            co_await start(first);
            firstDone = true;
        };
        auto running = share();
        // Runs the event loop until the server has the request. From then on the first share is
        // stuck at the gate, and the second surely meets a link in the making.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.count("POST", kShareLinkRoute), std::size_t(1), 10000);
        QVERIFY(ShareService::instance().isGeneratingLink());

        Input second;
        second.share = Share::podcast;
        second.podcast.id = QStringLiteral("p1");
        // Can be awaited although the gate is closed, because a refused share ends without asking
        // for a link. If it queued behind the first, this line would hang.
        awaitTask(start(second));
        QCOMPARE(f.env.toasts().texts, QStringList{"正在生成分享链接，请稍候"});
        QCOMPARE(f.sheet->requests.size(), 0);
        // The first share has not copied anything yet either, since it still waits for its link.
        QCOMPARE(ShareServiceFixture::clipboard(), QStringLiteral("before"));

        f.release();
        QTRY_VERIFY_WITH_TIMEOUT(firstDone, 10000);
        QCOMPARE(f.sheet->requests.size(), 1);
        QVERIFY(f.sheet->requests.front().subject.startsWith(QStringLiteral("推荐节目：")));
        // Still one request in all: the refused share was dropped, not kept for later.
        QCOMPARE(f.server.count("POST", kShareLinkRoute), std::size_t(1));
        QVERIFY(!ShareService::instance().isGeneratingLink());
    }

    void aFailedLinkStopsTheShare_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("toast");
        QTest::newRow("server error") << 500 << "{}"
                                      << "生成分享链接失败，请重试";
        // A successful status is not enough: the link must also use https, and a refused one gets
        // its own message.
        QTest::newRow("not an https link") << 200 << R"({"link":"http://s.example/x"})"
                                           << "分享链接服务返回无效，请重试";
    }
    void aFailedLinkStopsTheShare() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, toast);
        ShareServiceFixture f;
        // Takes the place of the fixture's gated answer for this route.
        f.answer("POST", kShareLinkRoute, status, body);
        Input episode;
        episode.episode.id = QStringLiteral("e1");
        awaitTask(start(episode));
        QCOMPARE(f.env.toasts().texts, QStringList{toast});
        QCOMPARE(ShareServiceFixture::clipboard(), QStringLiteral("before"));
        QCOMPARE(f.sheet->requests.size(), 0);
        QVERIFY(!ShareService::instance().isGeneratingLink());
        // The flag is down: the next share goes through.
        f.server.route("POST", kShareLinkRoute, [](const FakeRequest &) {
            return FakeResponse{
                200, qy::ordered_json{{"link", kPublicLink.toStdString()}}.dump(), "application/json", {}};
        });
        awaitTask(start(episode));
        // One request in total, so the failed attempt added none and this one comes from the
        // repeated share.
        QCOMPARE(f.sheet->requests.size(), 1);
    }

    void aFailingShareSheetIsReported_data() {
        QTest::addColumn<Input>("input");
        QTest::addColumn<QStringList>("toasts");
        Input episode;
        episode.episode.id = QStringLiteral("e1");
        // Two toasts in this order: the text is copied before the sheet opens, so it can still be
        // pasted when the sheet fails.
        QTest::newRow("episode") << episode << QStringList{kCopied, "分享失败：没有可用的分享方式"};
        Input live;
        live.share = Share::livestream;
        live.id = QStringLiteral("l1");
        live.name = QStringLiteral("直播频道");
        QTest::newRow("livestream, ASCII punctuation")
            << live << QStringList{"已复制到剪贴板,可直接粘贴分享", "分享失败:没有可用的分享方式"};
    }
    void aFailingShareSheetIsReported() {
        QFETCH(Input, input);
        QFETCH(QStringList, toasts);
        ShareServiceFixture f;
        // The sheet's own message ends up after the failure prefix in the second toast.
        f.sheet->failure = QStringLiteral("没有可用的分享方式");
        awaitTask(start(input));
        QCOMPARE(f.env.toasts().texts, toasts);
        // The recording sheet notes a request even when it fails, so one entry means that the
        // share was not tried again.
        QCOMPARE(f.sheet->requests.size(), 1);
    }

    void theAnchorIsTheButtonsRectangleOnScreen() {
        TestEnv env;
        QWidget window;
        window.resize(300, 200);
        auto *button = new QWidget(&window);
        button->setGeometry(40, 30, 48, 36);
        // Becomes null by itself when the button is deleted, which the last check relies on.
        QPointer<QWidget> key(button);
        QVERIFY(!ShareService::getShareButtonRect(key)); // not shown yet
        window.show();
        // The position on screen can be relied on only once the window system has placed the
        // window.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(ShareService::getShareButtonRect(key).value_or(QRect()),
                 QRect(button->mapToGlobal(QPoint()), QSize(48, 36)));
        // Deleting a child also takes it out of its parent, so the window does not delete it a
        // second time.
        delete button;
        QVERIFY(!ShareService::getShareButtonRect(key));
    }
};

QY_TEST_MAIN(TestShareService)
#include "tst_share_service.moc"
