// The sample server as a developer runs it, read through the home, channel and livestream repositories: what it
// serves must be what the client can read.
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "test_env.h"

#include "bean/notification_bean.h"
#include "bean/source_result_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "net/app_net.h"
#include "repository/album_repository.h"
#include "repository/channel_repository.h"
#include "repository/comment_repository.h"
#include "repository/home_repository.h"
#include "repository/livestream_repository.h"
#include "repository/livestream_session_repository.h"
#include "repository/resource_repository.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using qy::ordered_json;

namespace {
// Generous: the server makes its media at start, and the machine may be busy.
constexpr int kStartLimitMs = 60000;

// A port nothing listens on right now.
int freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// The server on a free port, and the app's requests pointed at it.
struct SampleServer {
    TestEnv env;
    QProcess process;
    int port = 0;

    explicit SampleServer(const QStringList &options = {}) {
        port = freePort();
        process.start(QStringLiteral(QY_SAMPLE_SERVER),
                      QStringList{QStringLiteral("--port"), QString::number(port)} + options);
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains("listening on") && clock.elapsed() < kStartLimitMs &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(500);
            out += process.readAllStandardOutput();
        }
        if (!out.contains("listening on"))
            qFatal("sample server did not start: %s", process.readAllStandardError().constData());
        awaitTask(UserData::getInstance());
        awaitTask(
            UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QStringLiteral("http://127.0.0.1:%1").arg(port)));
        AppNet::resetForTests();
    }
    ~SampleServer() {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// The paths the fault cases probe, and their delay: far above what a loopback answer takes.
QString sampleBannersPath() {
    return HomeRepository::homePrefix + QStringLiteral("get-home-banners");
}
QString sampleNavigationPath() {
    return ChannelRepository::navigationPath;
}
constexpr int kSampleDelayMs = 2000;

// The first bytes of a stream that never ends, or "" when none come.
QByteArray fetchStreamHead(const QString &url) {
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    if (!QTest::qWaitFor([&] { return reply->bytesAvailable() >= 4 || reply->isFinished(); }, 20000))
        return {};
    const QByteArray head = reply->read(4);
    reply->abort();
    return head;
}
// One GET as a bare client sends it: the status, the body and how long the answer took.
struct SampleProbe {
    int status = 0;
    QByteArray body;
    qint64 elapsedMs = 0;
};

SampleProbe probeSample(int port, const QString &path) {
    QNetworkAccessManager manager;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 20000))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), clock.elapsed()};
}

// A list answer whose first item's id is not text: what the wrong-typed fault serves.
bool firstIdIsWrongTyped(const QByteArray &body) {
    const ordered_json json = ordered_json::parse(body.toStdString(), nullptr, false);
    return json.is_object() && json.contains("items") && json["items"].is_array() && !json["items"].empty() &&
           !json["items"][0]["id"].is_string();
}
} // namespace

class TestSampleFeeds : public QObject {
    Q_OBJECT
private slots:
    // Every home answer, read as the home tab reads it.
    void homeReadsWhole() {
        SampleServer f;
        HomeRepository repository;
        QSet<qint64> types;
        const QList<BannerBean> banners = awaitTask(repository.queryHomeRecommendBannerData());
        for (const BannerBean &banner : banners)
            types.insert(banner.contentType);
        QCOMPARE(types, (QSet<qint64>{1, 2, 5, 8, 9}));
        const QList<HomeCategoryBean> blocks = awaitTask(repository.queryHomeRecommendCategoryData());
        // Blocks of 5, 7, 8 and 20 albums, each of its category.
        QList<qsizetype> sizes;
        QSet<QString> albumIds;
        for (const HomeCategoryBean &block : blocks) {
            QVERIFY(block.category && !block.category->id.value_or(QString()).isEmpty());
            sizes << block.albums.size();
            for (const AlbumBean &album : block.albums)
                albumIds.insert(album.id.value_or(QString()));
        }
        QCOMPARE(sizes, (QList<qsizetype>{5, 7, 8, 20}));
        QVERIFY(albumIds.size() >= 20);
        const QList<HomeTopBean> tabs = awaitTask(repository.queryRecommendTopTabData());
        QVERIFY(!tabs.isEmpty());
        const QString tab = tabs[0].id.value_or(QString());
        QVERIFY(!awaitTask(repository.queryBannerByCategoryTab(tab)).isEmpty());
        QCOMPARE(awaitTask(repository.queryCategoryAndAlbumData({{"CategoryId", tab.toStdString()}})).size(), 1);
        QVERIFY(!awaitTask(repository.queryAlbumByCategoryListData(
                               {{"CategoryId", tab.toStdString()}, {"SkipCount", 0}, {"MaxResultCount", 10}}))
                     .isEmpty());
        QCOMPARE(awaitTask(repository.queryEveryDayEpisodeData({{"SkipCount", 0}, {"MaxResultCount", 4}})).size(), 4);
        const QList<RecommendHotTagBean> tags =
            awaitTask(repository.queryHomeRecommendHotTags({{"SkipCount", 0}, {"MaxResultCount", 10}}));
        QVERIFY(!tags.isEmpty());
        // 23 hot tags: pages of 10, 10 and 3, every tag with episodes.
        QList<RecommendHotTagBean> everyTag;
        for (int skip : {0, 10, 20, 30}) {
            const QList<RecommendHotTagBean> page =
                awaitTask(repository.queryHomeRecommendHotTags({{"SkipCount", skip}, {"MaxResultCount", 10}}));
            QCOMPARE(page.size(), qBound(0, 23 - skip, 10));
            everyTag << page;
        }
        for (const RecommendHotTagBean &tag : everyTag)
            QVERIFY2(!awaitTask(repository.queryAudioListWithTag({{"TagId", tag.id.value_or(QString()).toStdString()},
                                                                  {"SkipCount", 0},
                                                                  {"MaxResultCount", 10}}))
                          .isEmpty(),
                     qPrintable(tag.name.value_or(QString())));
        // Today's first four episodes carry their podcasts' logos.
        for (const AudioBean &episode :
             awaitTask(repository.queryEveryDayEpisodeData({{"SkipCount", 0}, {"MaxResultCount", 4}})))
            QVERIFY(episode.podcast && !episode.podcast->logoFullUrl.value_or(QString()).isEmpty());
        // Full addresses name the port the server listens on, so a download taken as it stands comes back to it.
        const QString own = QStringLiteral("http://127.0.0.1:%1/").arg(f.port);
        for (const AudioBean &episode :
             awaitTask(repository.queryEveryDayEpisodeData({{"SkipCount", 0}, {"MaxResultCount", 4}}))) {
            QVERIFY2(episode.fullUrl.value_or(QString()).startsWith(own),
                     qPrintable(episode.fullUrl.value_or(QString())));
            QVERIFY2(episode.podcast->logoFullUrl.value_or(QString()).startsWith(own),
                     qPrintable(episode.podcast->logoFullUrl.value_or(QString())));
        }
        QVERIFY(!awaitTask(repository.queryAudioListWithTag({{"TagId", tags[0].id.value_or(QString()).toStdString()},
                                                             {"SkipCount", 0},
                                                             {"MaxResultCount", 10}}))
                     .isEmpty());
        QVERIFY(awaitTask(repository.queryHomeUnreadMsgCount()).count > 0);
        QVERIFY(awaitTask(repository.queryMySubscribeCountNoContext()).count > 0);
        const UpdateVersionBean version = awaitTask(repository.queryNewAppVersion({{"platformType", 0}}));
        QVERIFY(version.isNewerThan(QString::fromLatin1(BuildSettings::kAppVersion)));
        awaitTask(repository.commitUserSelectorTags({{"tagIds", ordered_json::array({"t1"})}}));
        QVERIFY(f.env.toasts().texts.isEmpty());
    }
    // Today's list, the categories' album lists and the bundle album are long enough for their pages to page.
    void listPagesHaveTheirSamples() {
        SampleServer f;
        HomeRepository home;
        const QList<AudioBean> today =
            awaitTask(home.queryEveryDayEpisodeData({{"MaxResultCount", 40}, {"SkipCount", 0}}));
        QVERIFY(today.size() >= 23);
        QSet<EpisodeTypeEnum> kinds;
        for (const AudioBean &episode : today)
            kinds.insert(episode.episodeType);
        QCOMPARE(kinds.size(), 6);
        const auto albumsOf = [&](int n) {
            const std::string id = "ca7e0000-0000-4000-8000-00000000000" + std::to_string(n);
            qsizetype count = 0;
            for (int page = 0; page < 3; ++page)
                count += awaitTask(home.queryAlbumByCategoryListData(
                                       {{"CategoryId", id}, {"SkipCount", page * 10}, {"MaxResultCount", 10}}))
                             .size();
            return count;
        };
        QCOMPARE(albumsOf(1), 10);
        QCOMPARE(albumsOf(2), 11);
        QCOMPARE(albumsOf(3), 0);
        AlbumRepository albums;
        const QString bundle = QStringLiteral("a1b00000-0000-4000-8000-000000000299");
        const QList<AlbumEpisodesBean> entries = awaitTask(albums.queryAllAudioListByAlbum(
            nullptr, {{"albumId", bundle.toStdString()}, {"SkipCount", 0}, {"MaxResultCount", 30}}, false));
        QCOMPARE(entries.size(), 21);
        QCOMPARE(std::count_if(entries.begin(), entries.end(), [](const AlbumEpisodesBean &e) { return !e.episode; }),
                 1);
        QVERIFY(awaitTask(albums.queryAlbumIsFavorite(bundle)));
    }
    // The channels, paged as the channel page pages them: by raw counts until a short page.
    void channelsReadWhole() {
        SampleServer f;
        ChannelRepository repository;
        const std::optional<QList<ChannelNavigationBean>> navigation = awaitTask(repository.queryNavigation());
        QVERIFY(navigation && navigation->size() >= 2);
        const QList<ChannelBean> home = awaitTask(repository.queryHome());
        // Every channel of the strip, then one that has nothing to show yet.
        QCOMPARE(home.size(), navigation->size() + 1);
        for (qsizetype i = 0; i < navigation->size(); ++i)
            QVERIFY(home[i].items.size() > 0 && home[i].items.size() <= 10);
        QVERIFY(home.back().items.isEmpty());

        const QString channel = (*navigation)[0].id;
        const std::optional<ChannelPageBean> page = awaitTask(repository.queryPage(channel));
        QVERIFY(page && !page->hasNoContent() && !page->banners.isEmpty() && !page->sections.isEmpty());

        QList<ChannelItemBean> all;
        qint64 offset = 0;
        qint64 raw = 0;
        int pages = 0;
        do {
            const std::optional<ChannelItemsPage> items = awaitTask(repository.queryItems(channel, int(offset)));
            QVERIFY(items);
            all += items->items;
            raw = items->rawCount;
            offset += raw;
            ++pages;
        } while (raw == ChannelRepository::pageSize);
        // The first channel's list runs over three pages.
        QCOMPARE(pages, 3);
        QVERIFY(offset > 40);
        QVERIFY(all.size() < offset); // some entries are of kinds the client skips

        const std::optional<ChannelSectionAlbums> section =
            awaitTask(repository.querySectionAlbums(channel, page->sections[0].categoryId, 0));
        QVERIFY(section && !section->items.isEmpty());
        // Its first section holds 45 albums.
        QCOMPARE(section->totalCount, 45);
        QCOMPARE(section->rawCount, 20);
        for (const ChannelItemBean &album : section->items)
            QVERIFY(album.type == ChannelItemType::album);

        QString episodeId;
        for (const ChannelItemBean &item : all) {
            if (item.type == ChannelItemType::episode)
                episodeId = item.itemId;
        }
        const std::optional<AudioBean> episode = awaitTask(repository.getEpisodeById(episodeId));
        QVERIFY(episode);
        QCOMPARE(episode->id, std::optional<QString>(episodeId));
    }

    // Livestreams with playable sources, favourites kept by the server, and a listening session's life.
    void livestreamsReadWhole() {
        SampleServer f;
        LivestreamRepository repository;
        const QList<LivestreamBean> livestreams =
            awaitTask(repository.queryLivestreamList({{"SkipCount", 0}, {"MaxResultCount", 20}}));
        QVERIFY(livestreams.size() >= 2);
        const LivestreamBean &first = livestreams[0];
        QVERIFY(!first.sources.isEmpty());
        for (const LivestreamSourceBean &source : first.sources) {
            QVERIFY(source.qualityType >= 1 && source.qualityType <= 3);
            // An endless Sun AU stream, as a 24-hour channel is.
            QCOMPARE(fetchStreamHead(source.url.value_or(QString())), QByteArray(".snd"));
        }
        const QString id = first.id.value_or(QString());
        QVERIFY(awaitTask(repository.getLivestreamById(id)) == first);
        const QList<LivestreamBean> ofPodcast =
            awaitTask(repository.queryLivestreamList({{"PodcastId", first.podcastId.value_or(QString()).toStdString()},
                                                      {"SkipCount", 0},
                                                      {"MaxResultCount", 50}}));
        QVERIFY(ofPodcast.contains(first));
        QVERIFY(ofPodcast.size() < livestreams.size());

        const ordered_json page = {{"SkipCount", 0}, {"MaxResultCount", 10}};
        // The account starts with three favourites, the first channel not among them.
        const QList<LivestreamBean> kept = awaitTask(repository.queryMyFavoriteLivestreams(page));
        QCOMPARE(kept.size(), 3);
        QVERIFY(!kept.contains(first));
        QVERIFY(!awaitTask(repository.queryLivestreamIsFavorite(id)));
        QCOMPARE(awaitTask(repository.addOrCancelLivestreamFavorite(id)), std::optional<bool>(true));
        QVERIFY(awaitTask(repository.queryLivestreamIsFavorite(id)));
        QCOMPARE(awaitTask(repository.queryMyFavoriteLivestreams(page)), QList<LivestreamBean>{first} + kept);
        QCOMPARE(awaitTask(repository.addOrCancelLivestreamFavorite(id)), std::optional<bool>(false));
        QCOMPARE(awaitTask(repository.queryMyFavoriteLivestreams(page)), kept);

        // 25 channels: the first two with streams of their own, the last without any source.
        const QList<LivestreamBean> all =
            awaitTask(repository.queryLivestreamList({{"SkipCount", 0}, {"MaxResultCount", 50}}));
        QCOMPARE(all.size(), 25);
        QCOMPARE(all[0].sources.size(), 3);
        QVERIFY(!all[1].sources.isEmpty());
        QVERIFY(all[24].sources.isEmpty());
        for (qsizetype i = 2; i < 24; ++i)
            QCOMPARE(all[i].sources.size(), 1);
        QCOMPARE(fetchStreamHead(all[10].sources[0].url.value_or(QString())), QByteArray(".snd"));

        LivestreamSessionRepository sessions;
        const std::optional<QString> session =
            awaitTask(sessions.startSession(QStringLiteral("dev-1"), id, first.sources[0].id.value_or(QString())));
        QVERIFY(session && !session->isEmpty());
        QVERIFY(awaitTask(sessions.sendHeartbeat(*session)));
        QVERIFY(awaitTask(sessions.endSession(*session)));
        QCOMPARE(f.env.toasts().texts, QStringList());
        // An ended session is gone: its heartbeat fails, as a restarted session's would.
        QVERIFY(!awaitTask(sessions.sendHeartbeat(*session)));
        QVERIFY(!awaitTask(sessions.startSession(QString(), QStringLiteral("no-such-livestream"), QString())));
    }

    // A feedback form's two requests, plainly and with each fault the server can be started with.
    void feedbackFaultsBreakTheirRequest_data() {
        QTest::addColumn<QString>("fault"); // empty: none
        QTest::addColumn<bool>("uploadHasId");
        QTest::addColumn<bool>("commentHasId");
        QTest::newRow("no fault") << "" << true << true;
        QTest::newRow("upload without an id") << "upload-without-id" << false << true;
        QTest::newRow("comment with an empty id") << "comment-empty-id" << true << false;
    }
    void feedbackFaultsBreakTheirRequest() {
        QFETCH(QString, fault);
        QFETCH(bool, uploadHasId);
        QFETCH(bool, commentHasId);
        SampleServer f(fault.isEmpty() ? QStringList{} : QStringList{QStringLiteral("--feedback-fault"), fault});
        const QString picture = f.env.home() + QStringLiteral("/shot.jpg");
        QFile file(picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\xFF\xD8\xFF\xE0 picture");
        file.close();
        QWidget page;
        const SourceResultBean uploaded = awaitTask(ResourceRepository().uploadFileToService(&page, picture, false));
        QCOMPARE(uploaded.id.has_value() && !uploaded.id->isEmpty(), uploadHasId);
        const NotificationBean comment = awaitTask(CommentRepository().createCommentByPodcastAndWitness(
            &page, ordered_json{{"text", "t"}, {"podcastId", "p"}, {"podcastCommentType", 2}}));
        QCOMPARE(comment.id.has_value() && !comment.id->isEmpty(), commentHasId);
    }

    // The server's answer faults and delays: each option against two paths, one it names and one it may not.
    void pathFaultsAndDelaysChangeTheirAnswers_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("bannersStatus");
        QTest::addColumn<bool>("bannersWrongTyped");
        QTest::addColumn<bool>("bannersLate");
        QTest::addColumn<bool>("navigationLate");
        const QString banners = sampleBannersPath();
        const QString navigation = sampleNavigationPath();
        const QString delay = QString::number(kSampleDelayMs);
        QTest::newRow("none") << QStringList{} << 200 << false << false << false;
        QTest::newRow("every answer late") << QStringList{"--delay-ms", delay} << 200 << false << true << true;
        QTest::newRow("wrong-typed item") << QStringList{"--fault", banners} << 200 << true << false << false;
        QTest::newRow("server error") << QStringList{"--fault", banners + "=500"} << 500 << false << false << false;
        QTest::newRow("one path late") << QStringList{"--fault", banners + "=delay:" + delay} << 200 << false << true
                                       << false;
        QTest::newRow("two paths, one fault each")
            << QStringList{"--fault", banners + "=500", "--fault", navigation + "=delay:" + delay} << 500 << false
            << false << true;
        QTest::newRow("a fault's answer late too")
            << QStringList{"--delay-ms", delay, "--fault", banners + "=500"} << 500 << false << true << true;
        QTest::newRow("an error, late") << QStringList{"--fault", banners + "=500,delay:" + delay} << 500 << false
                                        << true << false;
        QTest::newRow("late, a wrong-typed item")
            << QStringList{"--fault", banners + "=delay:" + delay + ",wrong-type"} << 200 << true << true << false;
    }
    void pathFaultsAndDelaysChangeTheirAnswers() {
        QFETCH(QStringList, options);
        QFETCH(int, bannersStatus);
        QFETCH(bool, bannersWrongTyped);
        QFETCH(bool, bannersLate);
        QFETCH(bool, navigationLate);
        SampleServer f(options);
        const SampleProbe bannersAnswer = probeSample(f.port, sampleBannersPath());
        const SampleProbe navigationAnswer = probeSample(f.port, sampleNavigationPath());
        QCOMPARE(bannersAnswer.status, bannersStatus);
        QCOMPARE(firstIdIsWrongTyped(bannersAnswer.body), bannersWrongTyped);
        if (bannersStatus == 200 && !bannersWrongTyped)
            QVERIFY(!awaitTask(HomeRepository().queryHomeRecommendBannerData()).isEmpty());
        QCOMPARE(navigationAnswer.status, 200);
        // A late answer takes the whole delay; one on time takes far less on the loopback.
        QVERIFY2((bannersAnswer.elapsedMs >= kSampleDelayMs) == bannersLate,
                 qPrintable(QString::number(bannersAnswer.elapsedMs)));
        QVERIFY2((navigationAnswer.elapsedMs >= kSampleDelayMs) == navigationLate,
                 qPrintable(QString::number(navigationAnswer.elapsedMs)));
    }

    // A fault or delay the server cannot read stops it at once with the reason, before it listens.
    void refusesUnreadableFaults_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown kind") << QStringList{"--fault", "/api/x=teapot"} << "not a fault";
        QTest::newRow("relative path") << QStringList{"--fault", "api/x"} << "must begin with '/'";
        QTest::newRow("delay without a number") << QStringList{"--fault", "/api/x=delay:soon"} << "not a delay";
        QTest::newRow("negative delay") << QStringList{"--delay-ms", "-5"} << "not a delay";
        QTest::newRow("no delay given") << QStringList{"--delay-ms"} << "usage:";
        QTest::newRow("two answers") << QStringList{"--fault", "/api/x=500,wrong-type"} << "not a fault";
        QTest::newRow("two delays") << QStringList{"--fault", "/api/x=delay:5,delay:6"} << "not a fault";
    }
    void refusesUnreadableFaults() {
        QFETCH(QStringList, options);
        QFETCH(QString, reason);
        QProcess server;
        server.start(QStringLiteral(QY_SAMPLE_SERVER), QStringList{"--port", QString::number(freePort())} + options);
        QVERIFY(server.waitForFinished(kStartLimitMs));
        QCOMPARE(server.exitCode(), 2);
        const QString err = QString::fromUtf8(server.readAllStandardError());
        QVERIFY2(err.contains(reason), qPrintable(err));
        QVERIFY(!server.readAllStandardOutput().contains("listening on"));
    }
};

QY_TEST_MAIN(TestSampleFeeds)
#include "tst_sample_feeds.moc"
