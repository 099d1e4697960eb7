// The sample server as a developer runs it, read through the home, channel and livestream repositories: what it
// serves must be what the client can read, a guest's answers and a signed-in listener's each as a real service gives
// them.
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "sample_account.h"
#include "sample_server.h"
#include "test_env.h"

#include "bean/notification_bean.h"
#include "bean/source_result_bean.h"
#include "bean/user_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "net/app_net.h"
#include "repository/account_repository.h"
#include "repository/album_repository.h"
#include "repository/channel_repository.h"
#include "repository/comment_repository.h"
#include "repository/home_repository.h"
#include "repository/livestream_repository.h"
#include "repository/livestream_session_repository.h"
#include "repository/resource_repository.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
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
    // The sample account's name and password, as the server prints them at start.
    QString accountName;
    QString accountPassword;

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
        const QRegularExpressionMatch account =
            QRegularExpression(QStringLiteral("sample account: name (\\S+), password (\\S+)"))
                .match(QString::fromUtf8(out));
        accountName = account.captured(1);
        accountPassword = account.captured(2);
        awaitTask(UserData::getInstance());
        awaitTask(
            UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QStringLiteral("http://127.0.0.1:%1").arg(port)));
        AppNet::resetForTests();
    }
    // Signs the sample account in, with the name and password the server printed; the app's requests then carry its
    // token. The token, or "" when the sign-in failed.
    QString signIn() {
        QWidget page;
        const UserBean user = awaitTask(AccountRepository().loginApp(
            &page, {{"name", accountName.toStdString()}, {"password", accountPassword.toStdString()}}));
        const QString token = user.accessToken.value_or(QString());
        AppNet::instance().addTokenToHead(token);
        return token;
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

// Any request as a bare client sends it: with a bearer token when one is given, else as a guest with that device id
// (none when it is empty).
SampleProbe askSample(int port, const QByteArray &method, const QString &path, const QByteArray &body,
                      const QString &token, const QString &device = {}) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!device.isEmpty())
        request.setRawHeader("X-Device-Id", device.toUtf8());
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 20000))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), 0};
}

QByteArray jsonOf(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The sample account's token from the server's own sign-in, "" when it refused.
QString sampleToken(int port) {
    const QByteArray credentials =
        QJsonDocument(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(kSampleAccountName)},
                                  {QStringLiteral("password"), QString::fromLatin1(kSampleAccountPassword)}})
            .toJson(QJsonDocument::Compact);
    const SampleProbe answer =
        askSample(port, "POST", QStringLiteral("/api/podcast-management/account/login-by-name"), credentials, {});
    return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("accessToken")).toString();
}

// What an answer body says, in a form a table row names: "401" for a refusal, else "true"/"false", a list's
// "count N" (its totalCount, or the length of a bare array), a counter's "count N", or "ok".
QString answerShape(const SampleProbe &answer) {
    if (answer.status != 200)
        return QString::number(answer.status);
    const ordered_json json = ordered_json::parse(answer.body.toStdString(), nullptr, false);
    if (json.is_boolean())
        return json.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (json.is_array())
        return QStringLiteral("count %1").arg(json.size());
    if (json.is_object() && json.contains("totalCount") && json["totalCount"].is_number_integer())
        return QStringLiteral("count %1").arg(json["totalCount"].get<long long>());
    if (json.is_object() && json.contains("count") && json["count"].is_number_integer())
        return QStringLiteral("count %1").arg(json["count"].get<long long>());
    return QStringLiteral("ok");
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
    // A request without a token the server issued is a guest's: its state queries answer for that guest, who keeps
    // nothing; the signed-in listener's writes and lists refuse it with 401. With the sample account's token the
    // same requests answer for the account. A row's answer: "401", "true"/"false", "count N" (a list's total or a
    // counter), "ok" (any other answer), or "*" for any answer that is not refused.
    void aGuestIsAnsweredAsAGuest_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("guest");
        QTest::addColumn<QString>("signedIn");
        const QString api = QStringLiteral("/api/podcast-management");
        // Ids of the sample catalogue: the account follows the second podcast but not the third, keeps the fourth
        // episode, the second album and the second livestream among its favourites, and finished the third episode.
        const QString podcast = QStringLiteral("90dca500-0000-4000-8000-000000000102");
        const QString unfollowed = QStringLiteral("90dca500-0000-4000-8000-000000000103");
        const QString episode = QStringLiteral("e0150de0-0000-4000-8000-000000001004");
        const QString finished = QStringLiteral("e0150de0-0000-4000-8000-000000001003");
        const QString notKept = QStringLiteral("e0150de0-0000-4000-8000-000000001002");
        const QString album = QStringLiteral("a1b00000-0000-4000-8000-000000000202");
        const QString livestream = QStringLiteral("11fe0000-0000-4000-8000-000000000002");
        const QString otherLivestream = QStringLiteral("11fe0000-0000-4000-8000-000000000001");
        const QByteArray none = "{}";
        const QString page = QStringLiteral("?SkipCount=0&MaxResultCount=10");
        const auto row = [](const char *name, const QByteArray &method, const QString &path, const QByteArray &body,
                            const char *guest, const char *signedIn) {
            QTest::newRow(name) << method << path << body << QString::fromLatin1(guest)
                                << QString::fromLatin1(signedIn);
        };
        // What the guest is asked about.
        row("subscribed?", "GET", api + "/podcast/" + podcast + "/is-subscribed", {}, "false", "true");
        row("episode favourite?", "GET", api + "/episode/" + episode + "/is-favorited", {}, "false", "true");
        row("album favourite?", "GET", api + "/album/" + album + "/is-favorited", {}, "false", "true");
        row("livestream favourite?", "GET", api + "/flutter-livestream/" + livestream + "/is-favorited", {}, "false",
            "true");
        row("finished episodes", "POST", api + "/play-history/flutter/completed-episodes",
            jsonOf({{"episodeIds", QJsonArray{finished}}, {"deviceId", "guest-device"}}), "count 0", "count 1");
        row("play history", "GET", api + "/play-history/flutter" + page + "&deviceId=guest-device", {}, "count 0",
            "count 26");
        row("search history", "GET", api + "/search-history/mine" + page, {}, "count 0", "*");
        row("new comment replies", "GET", api + "/flutter-home/get-comment-new-notifications-count", {}, "count 0",
            "count 2");
        row("new subscribed episodes", "GET", api + "/flutter-home/get-subscription-new-episodes-count", {}, "count 0",
            "count 3");
        // The signed-in listener's writes.
        row("subscribe", "POST", api + "/podcast/" + unfollowed + "/subscribe", none, "401", "true");
        row("unsubscribe", "POST", api + "/podcast/" + podcast + "/unsubscribe", none, "401", "true");
        row("favourite an episode", "POST", api + "/episode/" + notKept + "/fav-unfav", none, "401", "true");
        row("unfavourite an album", "POST", api + "/album/" + album + "/fav-unfav", none, "401", "false");
        row("favourite a livestream", "POST", api + "/flutter-livestream/" + otherLivestream + "/fav-unfav", none,
            "401", "true");
        row("comment on an episode", "POST", api + "/comments/create-episode-comment",
            jsonOf({{"text", "好听"}, {"EpisodeId", episode}}), "401", "ok");
        row("send feedback", "POST", api + "/comments/create-app-comment",
            jsonOf({{"text", "建议"}, {"appCommentType", 3}}), "401", "ok");
        row("choose interest tags", "POST", api + "/flutter-home/create-podcast-user-tags",
            jsonOf({{"tagIds", QJsonArray{"t1"}}}), "401", "ok");
        row("clear the history", "DELETE", api + "/play-history", {}, "401", "true");
        row("clear the notifications", "DELETE", api + "/notifications", {}, "401", "true");
        // The signed-in listener's lists.
        row("favourite episodes", "GET", api + "/episode/flutter/favorite" + page, {}, "401", "count 25");
        row("favourite albums", "GET", api + "/album/flutter/favorite" + page, {}, "401", "count 12");
        row("favourite livestreams", "GET", api + "/flutter-livestream/my-favorites" + page, {}, "401", "count 3");
        row("subscriptions", "GET", QStringLiteral("/api/subscription/flutter/mine") + page, {}, "401", "*");
        row("profile", "GET", api + "/account/get-mine-info", {}, "401", "ok");
        row("comment replies", "GET", api + "/notifications/flutter/mine-episode-comment-related" + page, {}, "401",
            "*");
        row("support replies", "GET", api + "/notifications/flutter/mine-customer-support-comment-related" + page, {},
            "401", "*");
        row("own feedback", "GET", api + "/comments/flutter/mine-top-level-podcast-or-app-comments" + page, {}, "401",
            "*");
        // Everyone's.
        row("device registration", "POST", api + "/device", none, "ok", "ok");
        row("an episode's comments", "GET", api + "/comments/flutter/episode-comments?EpisodeId=" + episode, {}, "*",
            "*");
        row("share link", "POST", api + "/flutter-share-link", jsonOf({{"link", "https://app.example/#/"}}), "ok",
            "ok");
    }
    void aGuestIsAnsweredAsAGuest() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, guest);
        QFETCH(QString, signedIn);
        FakeBackend server;
        installSampleServer(server, [](const std::string &) {});
        QVERIFY(server.start());
        const QString token = sampleToken(server.port());
        QVERIFY(!token.isEmpty());
        const auto matches = [](const SampleProbe &answer, const QString &expected) {
            return expected == QLatin1String("*") ? answer.status == 200 : answerShape(answer) == expected;
        };
        // A guest with a device id, a guest with a token the server never issued, then the account.
        const SampleProbe asGuest = askSample(server.port(), method, path, body, {}, QStringLiteral("guest-device"));
        QVERIFY2(matches(asGuest, guest), qPrintable(answerShape(asGuest) + QStringLiteral(": ") + asGuest.body));
        const SampleProbe asStranger = askSample(server.port(), method, path, body, QStringLiteral("never-issued"),
                                                 QStringLiteral("guest-device"));
        QVERIFY2(matches(asStranger, guest),
                 qPrintable(answerShape(asStranger) + QStringLiteral(": ") + asStranger.body));
        const SampleProbe asAccount = askSample(server.port(), method, path, body, token);
        QVERIFY2(matches(asAccount, signedIn),
                 qPrintable(answerShape(asAccount) + QStringLiteral(": ") + asAccount.body));
    }

    // A guest's play history is its device's: what one device played, it finds, and finished; another device and
    // the sample account find none of it; a guest that names no device has nowhere to keep any.
    void aGuestsHistoryIsItsDevices() {
        FakeBackend server;
        installSampleServer(server, [](const std::string &) {});
        QVERIFY(server.start());
        const QString api = QStringLiteral("/api/podcast-management");
        const QString episode = QStringLiteral("e0150de0-0000-4000-8000-000000001001");
        const QByteArray played = jsonOf({{"episodeId", episode}, {"currentDuration", 9999}, {"deviceId", "device-a"}});
        QCOMPARE(askSample(server.port(), "POST", api + "/play-history", played, {}).status, 200);
        const auto finishedFor = [&](const char *device) {
            return answerShape(askSample(server.port(), "POST", api + "/play-history/flutter/completed-episodes",
                                         jsonOf({{"episodeIds", QJsonArray{episode}}, {"deviceId", device}}), {}));
        };
        QCOMPARE(finishedFor("device-a"), QStringLiteral("count 1"));
        QCOMPARE(finishedFor("device-b"), QStringLiteral("count 0"));
        const auto historyOf = [&](const QString &device, const QString &token) {
            return answerShape(
                askSample(server.port(), "GET", api + "/play-history/flutter?deviceId=" + device, {}, token));
        };
        QCOMPARE(historyOf(QStringLiteral("device-a"), {}), QStringLiteral("count 1"));
        QCOMPARE(historyOf(QStringLiteral("device-b"), {}), QStringLiteral("count 0"));
        QCOMPARE(historyOf(QString(), {}), QStringLiteral("count 0"));
        QCOMPARE(historyOf(QString(), sampleToken(server.port())), QStringLiteral("count 26"));
        const QByteArray nobody = jsonOf({{"episodeId", episode}, {"currentDuration", 5}});
        QCOMPARE(askSample(server.port(), "POST", api + "/play-history", nobody, {}).status, 401);
    }

    // The latest app version is the running one unless the server is started with an update offer.
    void offersAnUpdateOnlyWhenAsked_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("versionNumber");
        QTest::addColumn<bool>("newer");
        QTest::newRow("no offer") << QStringList{} << QString::fromLatin1(BuildSettings::kAppVersion) << false;
        QTest::newRow("offer") << QStringList{"--offer-update", "99.2.0"} << QStringLiteral("99.2.0") << true;
    }
    void offersAnUpdateOnlyWhenAsked() {
        QFETCH(QStringList, options);
        QFETCH(QString, versionNumber);
        QFETCH(bool, newer);
        SampleServer f(options);
        const UpdateVersionBean version = awaitTask(HomeRepository().queryNewAppVersion({{"platformType", 0}}));
        QCOMPARE(version.versionNumber, std::optional<QString>(versionNumber));
        QVERIFY(version.versionCode > 0);
        QCOMPARE(version.isNewerThan(QString::fromLatin1(BuildSettings::kAppVersion)), newer);
    }

    // Every home answer, read as the home tab reads it.
    void homeReadsWhole() {
        SampleServer f;
        QVERIFY(!f.signIn().isEmpty());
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
        awaitTask(repository.commitUserSelectorTags({{"tagIds", ordered_json::array({"t1"})}}));
        QVERIFY(f.env.toasts().texts.isEmpty());
    }
    // Today's list, the categories' album lists and the bundle album are long enough for their pages to page.
    void listPagesHaveTheirSamples() {
        SampleServer f;
        QVERIFY(!f.signIn().isEmpty());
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
        QVERIFY(!f.signIn().isEmpty());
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
        // The sample account starts with three favourites, the first channel not among them.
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
        QVERIFY(!f.signIn().isEmpty());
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

    // A fault, delay or update offer the server cannot read stops it at once with the reason, before it listens.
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
        QTest::newRow("an offer of no version") << QStringList{"--offer-update", "soon"} << "not a version";
        QTest::newRow("an offer of two numbers") << QStringList{"--offer-update", "0.2"} << "not a version";
        QTest::newRow("no version offered") << QStringList{"--offer-update"} << "usage:";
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
