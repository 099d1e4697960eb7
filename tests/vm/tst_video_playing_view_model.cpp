/*
 * Runs the video page's view model against a fake content server that holds two podcasts and two
 * video episodes. A test that needs the server builds the fixture, binds an episode so the model
 * knows its ids, awaits one of the model's coroutines and then reads its public fields and the
 * recorded toasts. Favourite and subscription toggles that should succeed need signIn() first.
 * User data, the network layer and the share service are shared by the whole process, so they are
 * set or reset before they are used.
 */
#include "api_backend_fixture.h"
#include "fake_content_endpoints.h"
#include "fake_plugins.h"
#include "recording_share_plugins.h"

#include "bean/audio_bean.h"
#include "service/share_service.h"
#include "vm/play/video_playing_view_model.h"

#include <QSignalSpy>
#include <QtTest>

using qy::ordered_json;

namespace {
const std::string kApi = "/api/podcast-management";

// The two podcasts are opposites: p1 has a name, a logo and comments, while p2 has a null name, no
// logo and no comments. Episode v2 belongs to p2 and to no album, so binding it exercises the
// missing values. The logo needs the server's address, which is why the catalogue is built from
// it.
FakeContentSeed videoCatalogue(const std::string &serverBase) {
    FakeContentSeed seed;
    seed.podcasts = ordered_json::array({{{"id", "p1"},
                                          {"name", "海岛影像"},
                                          {"logoFullUrl", serverBase + "/cdn/image/p1.png"},
                                          {"commentsEnabled", true}},
                                         {{"id", "p2"}, {"name", nullptr}, {"commentsEnabled", false}}});
    seed.albums = ordered_json::array({{{"id", "a1"}, {"podcastId", "p1"}, {"name", "日出"}}});
    seed.episodes = ordered_json::array({{{"id", "v1"},
                                          {"podcastId", "p1"},
                                          {"albumId", "a1"},
                                          {"name", "岛上的日出"},
                                          {"duration", 30},
                                          {"episodeType", 2}},
                                         {{"id", "v2"},
                                          {"podcastId", "p2"},
                                          {"albumId", nullptr},
                                          {"name", "无名"},
                                          {"duration", 20},
                                          {"episodeType", 2}}});
    return seed;
}

// The base class sets the server up first and is torn down last; the model is destroyed before the
// content it was querying.
struct VideoPlayingViewModelFixture : ApiBackendFixture {
    std::shared_ptr<FakeContent> content;
    VideoPlayingViewModel model;

    VideoPlayingViewModelFixture() {
        content = installFakeContentEndpoints(server, videoCatalogue(server.baseUrl()));
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("device-1")));
    }
    // Builds the bean from the same record the server was seeded with, so what a test binds and
    // what the server knows agree. An unknown id ends the whole run, as it can only be a slip in a
    // test.
    AudioBean episode(const std::string &id) const {
        const ordered_json records = videoCatalogue(server.baseUrl()).episodes;
        for (const ordered_json &record : records)
            if (record["id"] == id)
                return AudioBean::fromJson(record);
        qFatal("no such episode");
    }
    std::size_t requestsTo(const std::string &method, const std::string &path) const {
        return server.count(method, path);
    }
    QStringList toasts() { return env.toasts().texts; }
    // Favourites and subscriptions are a signed-in listener's: the service refuses a guest's toggles.
    void signIn() {
        // The token and the id are stored together and the network layer is reset after both, so
        // that the requests that follow go out as this listener's.
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("u1")));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("u1")));
        AppNet::resetForTests();
    }
};

} // namespace

// The video page's view model against the content endpoints of the fake backend.
class TestVideoPlayingViewModel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and each data row.
    void init() { ShareService::resetForTests(); }

    void bindingTakesTheIdsAndAMediaItem() {
        VideoPlayingViewModelFixture f;
        QSignalSpy changed(&f.model, &VideoPlayingViewModel::changed);
        f.model.bindEpisode(f.episode("v1"));
        QCOMPARE(f.model.episodeId(), QStringLiteral("v1"));
        QCOMPARE(f.model.podcastId, QStringLiteral("p1"));
        QVERIFY(f.model.boundMediaItem);
        QCOMPARE(f.model.boundMediaItem->title, QStringLiteral("岛上的日出"));
        // Binding is silent: the caller knows it has just bound and must not count on a signal to
        // redraw.
        QCOMPARE(changed.count(), 0);
    }

    void thePodcastRecordPutsItsNameAndLogoOnTheMediaItem() {
        VideoPlayingViewModelFixture f;
        f.model.bindEpisode(f.episode("v1"));
        // Copied before the query, which rewrites the extras, so that the untouched entries can be
        // compared afterwards.
        const QVariantMap extrasBefore = f.model.boundMediaItem->extras;
        awaitTask(f.model.queryPodcastDetails(&f.page));
        QVERIFY(f.model.podcastDetails);
        QVERIFY(f.model.commentsEnabled());
        const MediaItem &item = *f.model.boundMediaItem;
        const QString logo = QString::fromStdString(f.server.baseUrl()) + "/cdn/image/p1.png";
        QCOMPARE(item.artist, QStringLiteral("海岛影像"));
        QCOMPARE(item.artUri, std::optional<QUrl>(QUrl(logo)));
        QCOMPARE(item.extras.value("playingAuthorIcon").toString(), logo);
        QCOMPARE(item.title, QStringLiteral("岛上的日出"));
        QCOMPARE(item.extras.value("playingAlbumId"), extrasBefore.value("playingAlbumId"));

        // A podcast without a name keeps the old artist; no toast and no loading box either way.
        VideoPlayingViewModelFixture g;
        g.model.bindEpisode(g.episode("v2"));
        // v2 comes with an artist of some sort from binding. The null name in p2's record must not
        // overwrite it, whereas the missing logo leaves the icon entry empty.
        const QString artistBefore = g.model.boundMediaItem->artist;
        awaitTask(g.model.queryPodcastDetails(&g.page));
        QCOMPARE(g.model.boundMediaItem->artist, artistBefore);
        QCOMPARE(g.model.boundMediaItem->extras.value("playingAuthorIcon").toString(), QString());
        QVERIFY(!g.model.commentsEnabled());
        QVERIFY(g.toasts().isEmpty());
    }

    void twoQuickFavouriteTapsSendTwoRequests() {
        VideoPlayingViewModelFixture f;
        f.signIn();
        f.model.bindEpisode(f.episode("v1"));
        // Only the first request is slowed, by 300 milliseconds, so the second can overtake it and
        // the answers may arrive in the opposite order.
        FakeFault slow;
        slow.delayBeforeHeadersMs = 300;
        slow.times = 1;
        f.server.fault("POST", kApi + "/episode/:id/fav-unfav", slow);
        // Both calls are started without waiting and suspend at their requests. The flag raised by
        // the first does not hold the second back: it reports work in progress and is no guard
        // against another tap.
        startDetached(f.model.addOrCancelCollectEpisode());
        startDetached(f.model.addOrCancelCollectEpisode());
        QVERIFY(f.model.isCollecting);
        QTRY_COMPARE_WITH_TIMEOUT(f.toasts().size(), 2, 5000);
        QCOMPARE(f.requestsTo("POST", kApi + "/episode/v1/fav-unfav"), std::size_t(2));
        QVERIFY(!f.model.isCollecting);
        // One request added the favourite and the other took it away; the answer that came last decided.
        const QStringList toasts = f.toasts();
        // Compared as a set because the order of the answers is not fixed. What must hold is that
        // the final state matches the toast shown last.
        QCOMPARE(QSet<QString>(toasts.begin(), toasts.end()), (QSet<QString>{"收藏成功", "取消收藏成功"}));
        QCOMPARE(f.model.isCollect, toasts.last() == QStringLiteral("收藏成功"));
    }

    void followTogglesAndSaysSo() {
        VideoPlayingViewModelFixture f;
        f.signIn();
        f.model.bindEpisode(f.episode("v1"));
        // Loads the state from the server before toggling, so the first toggle starts from a known
        // "not subscribed". The query adds no toast, as the list below shows.
        awaitTask(f.model.queryPodcastSubscribe());
        QVERIFY(!f.model.isSubscribed);
        awaitTask(f.model.changeSubscriptionValue());
        QVERIFY(f.model.isSubscribed);
        awaitTask(f.model.changeSubscriptionValue());
        QVERIFY(!f.model.isSubscribed);
        QCOMPARE(f.toasts(), (QStringList{"订阅成功", "取消订阅成功"}));
        QVERIFY(!f.model.isSubscribing);
    }

    void failedQueriesAreQuietAndFailedTogglesSaySo() {
        VideoPlayingViewModelFixture f;
        f.model.bindEpisode(f.episode("v1"));
        // Both flags are raised by hand first. Finding them false afterwards shows that a failed
        // query clears them, which the default values could not prove.
        f.model.isCollect = true;
        f.model.isSubscribed = true;
        FakeFault down;
        down.status = 500;
        f.server.fault("GET", "*", down);
        f.server.fault("POST", "*", down);
        awaitTask(f.model.queryEpisodeIsCollect());
        awaitTask(f.model.queryPodcastSubscribe());
        awaitTask(f.model.queryPodcastDetails(&f.page));
        // A failed save gives back an entry without an id instead of throwing, so the id is what
        // tells a caller whether the history was stored.
        const PlayHistoryBean saved = awaitTask(f.model.savePlayHistory({{"episodeId", "v1"}, {"currentDuration", 3}}));
        QVERIFY(!f.model.isCollect);
        QVERIFY(!f.model.isSubscribed);
        QVERIFY(!f.model.podcastDetails);
        QVERIFY(!saved.id);
        QVERIFY(f.toasts().isEmpty());
        QVERIFY(!f.model.isCollectLoading && !f.model.isSubscribeLoading);

        // A toggle is not quiet: the network layer says what failed, then the view model.
        awaitTask(f.model.addOrCancelCollectEpisode());
        QVERIFY(!f.toasts().isEmpty());
        // Just the last toast is compared, since the wording of the earlier ones belongs to the
        // network layer.
        QCOMPARE(f.toasts().last(), QStringLiteral("操作失败，请重试"));
        QVERIFY(!f.model.isCollecting);
    }

    void savingHistoryAnswersTheServersEntry() {
        VideoPlayingViewModelFixture f;
        f.model.bindEpisode(f.episode("v1"));
        const PlayHistoryBean saved = awaitTask(
            f.model.savePlayHistory({{"episodeId", "v1"}, {"currentDuration", 12}, {"deviceId", "device-1"}}));
        // Tests the optional before looking into it. The id is made by the server, so it is
        // checked for being there and not for its value.
        QVERIFY(saved.id && !saved.id->isEmpty());
        QCOMPARE(saved.currentDuration, qint64(12));
    }

    void shareBeforeBindingOnlySaysToWait() {
        VideoPlayingViewModelFixture f;
        // The registry takes ownership of the sheet, so a plain pointer is kept to read what it
        // recorded. It stays valid as long as the registry holds the plugin.
        RecordingShareSheet *sheet = nullptr;
        {
            auto owned = std::make_unique<RecordingShareSheet>();
            sheet = owned.get();
            f.env.registry().registerPlugin(QStringLiteral("RecordingShareSheet"), std::move(owned));
        }
        awaitTask(f.model.shareEpisode(std::nullopt));
        QCOMPARE(f.toasts(), QStringList{"节目信息加载中，请稍后重试"});
        QVERIFY(sheet->requests.isEmpty());
    }

    // Up to 10 px the bar stays clear; beyond that the alpha is offset / 100 × 255, rounded up and
    // capped at 255. So 11 px gives 28.05 and thus 29, 50 px gives 127.5 and thus 128. Without the
    // threshold 10 px would already give 26.
    void topBarOpacityFollowsTheScroll_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("alpha");
        QTest::newRow("5 px") << 5.0 << 0;
        QTest::newRow("10 px") << 10.0 << 0;
        QTest::newRow("11 px") << 11.0 << 29;
        QTest::newRow("50 px") << 50.0 << 128;
        QTest::newRow("100 px") << 100.0 << 255;
        QTest::newRow("1000 px") << 1000.0 << 255;
    }
    void topBarOpacityFollowsTheScroll() {
        QFETCH(double, offset);
        QFETCH(int, alpha);
        VideoPlayingViewModel model;
        QSignalSpy changed(&model, &VideoPlayingViewModel::changed);
        // The same offset twice must signal once at most, as scrolling reports many offsets that
        // change nothing. An alpha of 0 is the starting value, so those rows expect no signal.
        model.changeBarBackground(offset);
        model.changeBarBackground(offset);
        QCOMPARE(model.barAlpha, alpha);
        QCOMPARE(changed.count(), alpha == 0 ? 0 : 1);
    }
};

QTEST_MAIN(TestVideoPlayingViewModel)
#include "tst_video_playing_view_model.moc"
