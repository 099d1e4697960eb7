/*
 * Runs the content repositories against an HTTP server inside the test process and checks both
 * sides of a call: the request that went out, and the record, failure value, exception, event,
 * toast or log line that came back. A fixture opens the preferences, points the API base URL at
 * the local server and seeds a small catalogue; a test may then queue a one-time answer before it
 * calls a repository through awaitTask. Identity comes from shared singletons, the preferences and
 * the token header, so a test sets them before its first call. Favourite events arrive later than
 * the call that emitted them, so they are collected through a sentinel.
 */
#include "fake_backend.h"
#include "fake_content_endpoints.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "sample_account.h"
#include "sample_catalogue.h"
#include "sample_content.h"
#include "test_env.h"

#include "bean/json_reader.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "repository/album_repository.h"
#include "repository/episode_repository.h"
#include "repository/play_history_repository.h"
#include "repository/play_record_repository.h"
#include "repository/podcast_repository.h"
#include "repository/repository_errors.h"
#include "repository/repository_support.h"
#include "repository/search_repository.h"
#include "repository/subscription_repository.h"
#include "utils/event_bus.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

using qy::ordered_json;

namespace {
// Prefix for the routes used below, apart from the list of subscriptions, which lives under
// /api/subscription and is spelled out where it is needed.
const std::string kApi = "/api/podcast-management";

// The tests below hard-code these ids and relations, so a change here changes their expected
// values. Podcast p1 owns album a1 with episodes e1 and e2; p2 owns a2, which holds the episode
// "a/b". Episode e3 has a null album, and the slash in "a/b" exists to exercise path encoding.
FakeContentSeed smallCatalogue() {
    FakeContentSeed seed;
    seed.podcasts = ordered_json::parse(R"([
        {"id": "p1", "name": "晨光电台", "description": "清晨的声音"},
        {"id": "p2", "name": "海岛夜话", "description": "Island stories"}])");
    seed.albums = ordered_json::parse(R"([
        {"id": "a1", "podcastId": "p1", "name": "清晨精选", "episodeCount": 2},
        {"id": "a2", "podcastId": "p2", "name": "枕边故事", "episodeCount": 1}])");
    seed.episodes = ordered_json::parse(R"([
        {"id": "e1", "podcastId": "p1", "albumId": "a1", "name": "早市", "duration": 60},
        {"id": "e2", "podcastId": "p1", "albumId": "a1", "name": "梧桐道", "duration": 90},
        {"id": "e3", "podcastId": "p2", "albumId": null, "name": "Lighthouse", "duration": 30},
        {"id": "a/b", "podcastId": "p2", "albumId": "a2", "name": "斜杠之夜", "duration": 45}])");
    // These become existing search-history entries: searchHistoryListsAndDeletes expects them, in
    // this order, behind a newer search.
    seed.searchKeywords = {"灯塔", "读书"};
    return seed;
}

// Preferences open, the API override on the fake backend, the content endpoints installed.
struct ContentRepositoriesFixture {
    // Declared first, so it is constructed before the server and destroyed after it.
    TestEnv env;
    FakeBackend server;
    std::shared_ptr<FakeContent> content;

    ContentRepositoriesFixture() {
        // A QVERIFY here would merely leave the constructor and let the test run on without a
        // server, so a failed start aborts the process instead.
        if (!server.start())
            qFatal("fake backend did not start");
        content = installFakeContentEndpoints(server, smallCatalogue());
        // The preferences must finish opening before instance() is used on the next line. The base
        // URL is written last because it needs a started server.
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
    }
    // Being signed in takes both halves: the user id in the preferences and the token sent with
    // requests. A test that only switches callers can replace the token alone.
    void signIn(const QString &userId, const QString &token) {
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, userId));
        AppNet::instance().addTokenToHead(token);
    }
    // Stores a device id and nothing else; it does not sign anyone out. Calling it before signIn
    // therefore gives a signed-in user who also has a device id, which the play-history delete
    // test relies on.
    void beGuest(const QString &deviceId) {
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, deviceId));
    }
    // The next request to path answers with status and body.
    void answer(const std::string &method, const std::string &path, int status, const QString &body) {
        // The path may be a concrete one, such as /episode/x1/fav-unfav, or a route pattern, such
        // as /play-history/:id. Since the fault is used up after one request, a test can queue a
        // different answer before each call, as subscriptionListThrowsEveryFailure does.
        FakeFault fault;
        fault.status = status;
        fault.body = body.toStdString();
        fault.times = 1;
        server.fault(method, path, fault);
    }
    // Returns a copy, so it stays valid while later requests are recorded. At least one request
    // must have been made, because back() on an empty list is undefined.
    FakeRequest last() const { return server.requests().back(); }
    QStringList toasts() { return env.toasts().texts; }
};

// Keeps the order of the records and turns a missing id into "<null>", so a record without an id
// shows up in a comparison instead of silently shortening the list.
template <class Record> QStringList idsOf(const QList<Record> &records) {
    QStringList ids;
    for (const Record &record : records)
        ids << record.id.value_or("<null>");
    return ids;
}

// The events a favourite listener heard, up to a sentinel emitted after the call under test: whatever the
// call emitted is delivered before the sentinel.
struct FavoriteEvents {
    // The handlers capture this. The QObject member makes the struct non-copyable, so the captured
    // address stays right for the life of the object. Create it before the call under test, or
    // early events are missed.
    QObject context;
    QStringList heard;
    FavoriteEvents() {
        EventBus::instance().on<EpisodeFavoriteChangedEvent>(&context, [this](const EpisodeFavoriteChangedEvent &e) {
            heard << e.episodeId + (e.isFavorite ? ":true" : ":false");
        });
        EventBus::instance().on<AlbumFavoriteChangedEvent>(&context, [this](const AlbumFavoriteChangedEvent &e) {
            heard << e.albumId + (e.isFavorite ? ":true" : ":false");
        });
    }
    // Call this once per object. The sentinel stays in heard, so a second call would find the old
    // one at once, without waiting for newer events, and would return the earlier events again.
    // With heard at "x1:true", "sentinel:false" the result is "x1:true".
    QStringList settle() {
        EventBus::instance().emit_(EpisodeFavoriteChangedEvent{"sentinel", false});
        // The wait runs the event loop, which lets queued events arrive. On a timeout the returned
        // text matches no expected list, so the comparison in the test fails with a readable
        // value.
        if (!QTest::qWaitFor([this] { return heard.contains("sentinel:false"); }, 2000))
            return {"no sentinel"};
        QStringList got = heard;
        got.removeAll("sentinel:false");
        return got;
    }
};

// One HTTP exchange over a raw socket, to see a request exactly as the client wrote it.
class RawHttpServer : public QObject {
public:
    QByteArray request;
    QByteArray reply;
    explicit RawHttpServer(QByteArray replyBody) {
        // The length is counted in bytes of the body, 4 for "true". Together with "Connection:
        // close" it tells the client where the answer ends.
        reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(replyBody.size()) + "\r\nConnection: close\r\n\r\n" + replyBody;
        // Without a port argument the system picks a free one, and baseUrl() reads it back from
        // the server. LocalHost is the IPv4 loopback address that baseUrl() spells out.
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = _server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // The headers may arrive in several pieces, so they are accumulated until the
                // blank line that ends them. A request body is not waited for, which suits the
                // bodiless DELETE requests sent here.
                request += socket->readAll();
                if (request.contains("\r\n\r\n")) {
                    socket->write(reply);
                    // Closes after the pending reply bytes have been written, so the answer is not
                    // cut short.
                    socket->disconnectFromHost();
                }
            });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }

private:
    QTcpServer _server;
};
} // namespace

// Qt Test runs a slot once per row of its matching _data slot, or once if there is none. The
// fixtures are locals of the test functions, so each row starts with a new server, an unmodified
// catalogue and an empty request list.
class TestContentRepositories : public QObject {
    Q_OBJECT
private slots:
    // A toggle accepts a JSON boolean and nothing else: the text "true", in quotes, and an object
    // are both rejected. The loop runs the same five answers for episodes and albums, giving ten
    // rows.
    void favouriteTogglesCheckTheAnswer_data() {
        QTest::addColumn<bool>("album");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("event"); // "" when the toggle fails
        for (const bool album : {false, true}) {
            const char *kind = album ? "album " : "episode ";
            QTest::addRow("%sanswer true", kind) << album << 200 << "true"
                                                 << "x1:true";
            QTest::addRow("%sanswer false", kind) << album << 200 << "false"
                                                  << "x1:false";
            QTest::addRow("%sanswer text true", kind) << album << 200 << "\"true\""
                                                      << "";
            QTest::addRow("%sanswer object", kind) << album << 200 << "{}"
                                                   << "";
            QTest::addRow("%sanswer 500", kind) << album << 500 << R"({"error":{"message":"坏了"}})"
                                                << "";
        }
    }
    void favouriteTogglesCheckTheAnswer() {
        QFETCH(bool, album);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, event);
        ContentRepositoriesFixture f;
        // No seeded episode or album has the id x1, so the outcome rests on the queued answer
        // rather than on the catalogue.
        f.answer("POST", kApi + (album ? "/album/x1/fav-unfav" : "/episode/x1/fav-unfav"), status, body);
        FavoriteEvents events;
        // Stays at -1 when the toggle throws, because the line that sets it is then skipped.
        qsizetype heardAtReturn = -1;
        // The count has to be taken inside a coroutine, right where the repository call resumes.
        // By the time awaitTask returns to the test, the event loop may already have delivered the
        // event. The lambda must stay in a named variable until the task is done, since the
        // coroutine reaches its captures through the closure object.
        auto toggle = [&]() -> QCoro::Task<bool> {
            const bool state = album ? co_await AlbumRepository().addOrCancelFavoriteAlbum("x1")
                                     : co_await EpisodeRepository().addOrCancelEpisodeFavorite("x1");
            heardAtReturn = events.heard.size();
            co_return state;
        };
        QString error;
        bool result = false;
        try {
            // Only StateError is turned into a text to compare; another exception type escapes and
            // fails the test.
            result = awaitTask(toggle());
        } catch (const StateError &e) {
            error = e.message();
        }
        // One POST exactly, so a rejected or failing toggle is not retried: a second POST could
        // flip the state back.
        QCOMPARE(f.server.count("POST", f.last().path), std::size_t(1));
        QCOMPARE(f.last().body, std::string());
        if (event.isEmpty()) {
            // The 500 row expects this text too. A failed request reaches the toggle as a value
            // that is not a boolean, so the server's own message does not appear in the exception.
            QCOMPARE(error, album ? QStringLiteral("Album favourite response must be a boolean")
                                  : QStringLiteral("Episode favourite response must be a boolean"));
            QCOMPARE(events.settle(), QStringList{});
        } else {
            QVERIFY(error.isEmpty());
            // The expected result is read from the event text: "x1:true" means the call must
            // return true.
            QCOMPARE(result, event.endsWith(":true"));
            QCOMPARE(heardAtReturn, 0); // emitted before the return, delivered after it
            QCOMPARE(events.settle(), QStringList{event});
        }
    }

    void twoTogglesSendTwoPostsAndEmitTrueThenFalse_data() {
        QTest::addColumn<bool>("album");
        QTest::newRow("episode") << false;
        QTest::newRow("album") << true;
    }
    // The real endpoint flips the state here, starting from not favourite, so the same call gives
    // true and then false. The events must come in that order too, which the list comparison
    // checks.
    void twoTogglesSendTwoPostsAndEmitTrueThenFalse() {
        QFETCH(bool, album);
        ContentRepositoriesFixture f;
        f.signIn("u1", "tok-1");
        FavoriteEvents events;
        QList<bool> states;
        for (int i = 0; i < 2; ++i)
            states << (album ? awaitTask(AlbumRepository().addOrCancelFavoriteAlbum("a1"))
                             : awaitTask(EpisodeRepository().addOrCancelEpisodeFavorite("e1")));
        QCOMPARE(states, QList<bool>({true, false}));
        const std::string path = kApi + (album ? "/album/a1/fav-unfav" : "/episode/e1/fav-unfav");
        QCOMPARE(f.server.count("POST", path), std::size_t(2));
        const QString id = album ? "a1" : "e1";
        QCOMPARE(events.settle(), QStringList({id + ":true", id + ":false"}));
    }

    // Favourites and subscriptions are remembered per caller: a user by token, a guest by device.
    void favouritesAndSubscriptionsAreRememberedPerCaller() {
        // Three stages: tok-1 marks an episode, an album and a podcast and reads them back; tok-2
        // sees none of what it asks for; tok-1 returns and undoes its subscription.
        ContentRepositoriesFixture f;
        f.signIn("u1", "tok-1");
        QVERIFY(awaitTask(EpisodeRepository().addOrCancelEpisodeFavorite("e2")));
        QVERIFY(awaitTask(AlbumRepository().addOrCancelFavoriteAlbum("a2")));
        QVERIFY(awaitTask(PodcastRepository().addSubscribePodcast("p2")));
        QVERIFY(awaitTask(EpisodeRepository().queryEpisodeIsFavorite("e2")));
        QVERIFY(awaitTask(AlbumRepository().queryAlbumIsFavorite("a2")));
        QVERIFY(awaitTask(PodcastRepository().queryPodcastSubscribeState("p2")));
        QCOMPARE(idsOf(awaitTask(EpisodeRepository().queryMyCollectEpisodeList(RepositorySupport::pageQuery(0, 10)))),
                 QStringList{"e2"});
        QCOMPARE(idsOf(awaitTask(AlbumRepository().queryMyCollectAlbumList(RepositorySupport::pageQuery(0, 10)))),
                 QStringList{"a2"});
        const QList<SubPodcastBean> subscriptions =
            awaitTask(SubscriptionRepository().queryMySubscriptionList(RepositorySupport::pageQuery(0, 20)));
        QCOMPARE(subscriptions.size(), 1);
        // A subscription carries the podcast id and, nested, the podcast record itself. The name
        // shows that the nested record was filled from the catalogue.
        QCOMPARE(subscriptions[0].podcastId, std::optional<QString>("p2"));
        QCOMPARE(subscriptions[0].podcast->name, std::optional<QString>("海岛夜话"));

        // Only the token changes while the stored user id stays u1, so the separation checked here
        // follows from the token.
        AppNet::instance().addTokenToHead("tok-2");
        QVERIFY(!awaitTask(EpisodeRepository().queryEpisodeIsFavorite("e2")));
        QVERIFY(!awaitTask(PodcastRepository().queryPodcastSubscribeState("p2")));
        // The cancel can succeed only if the subscription made under tok-1 survived the spell
        // under tok-2.
        AppNet::instance().addTokenToHead("tok-1");
        QVERIFY(awaitTask(PodcastRepository().cancelSubscribePodcast("p2")));
        QVERIFY(!awaitTask(PodcastRepository().queryPodcastSubscribeState("p2")));
        QVERIFY(awaitTask(SubscriptionRepository().queryMySubscriptionList({})).isEmpty());
    }

    // With a page size of one, the two episodes of p1 split into e1 and e2 over two pages. The
    // search "lighthouse" finds "Lighthouse", so case is ignored, and "island" finds p2 through
    // its description, since its name does not contain the word.
    void listsPageAndFilter_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("episodes of a podcast, first page")
            << "podcastEpisodes" << QByteArray(R"({"PodcastId":"p1","SkipCount":0,"MaxResultCount":1})")
            << QStringList{"e1"};
        QTest::newRow("episodes of a podcast, second page")
            << "podcastEpisodes" << QByteArray(R"({"PodcastId":"p1","SkipCount":1,"MaxResultCount":1})")
            << QStringList{"e2"};
        QTest::newRow("episodes searched inside a podcast")
            << "podcastEpisodes"
            << QByteArray(R"({"PodcastId":"p1","Filter":"梧桐","SkipCount":0,"MaxResultCount":10})")
            << QStringList{"e2"};
        QTest::newRow("episodes searched everywhere, any case")
            << "searchEpisodes" << QByteArray(R"({"Filter":"lighthouse","SkipCount":0,"MaxResultCount":10})")
            << QStringList{"e3"};
        QTest::newRow("podcasts searched")
            << "searchPodcasts" << QByteArray(R"({"Filter":"island","SkipCount":0,"MaxResultCount":10})")
            << QStringList{"p2"};
        QTest::newRow("albums of a podcast")
            << "podcastAlbums" << QByteArray(R"({"PodcastId":"p2","SkipCount":0,"MaxResultCount":30})")
            << QStringList{"a2"};
        QTest::newRow("albums searched") << "searchAlbums"
                                         << QByteArray(R"({"Filter":"清晨","SkipCount":0,"MaxResultCount":30})")
                                         << QStringList{"a1"};
        QTest::newRow("episodes of an album")
            << "albumEpisodes" << QByteArray(R"({"albumId":"a1","SkipCount":0,"MaxResultCount":30})")
            << QStringList{"e1", "e2"};
    }
    void listsPageAndFilter() {
        QFETCH(QString, method);
        QFETCH(QByteArray, query);
        QFETCH(QStringList, ids);
        ContentRepositoriesFixture f;
        const ordered_json q = ordered_json::parse(query.toStdString());
        QStringList got;
        // The names in the first column choose the repository method. The last branch needs its
        // own loop because entries of an album wrap the episode, so the id has to be read one
        // level down.
        if (method == "podcastEpisodes")
            got = idsOf(awaitTask(EpisodeRepository().queryPodcastAllEpisodeList(q)));
        else if (method == "searchEpisodes")
            got = idsOf(awaitTask(EpisodeRepository().searchAllEpisodeByPlatform(q)));
        else if (method == "searchPodcasts")
            got = idsOf(awaitTask(PodcastRepository().searchPodcastListByInput(q)));
        else if (method == "podcastAlbums")
            got = idsOf(awaitTask(AlbumRepository().queryAllAlbumByPodcast(q)));
        else if (method == "searchAlbums")
            got = idsOf(awaitTask(AlbumRepository().searchAlbumInPlatform(q)));
        else
            for (const AlbumEpisodesBean &entry :
                 awaitTask(AlbumRepository().queryAllAudioListByAlbum(nullptr, q, false)))
                got << entry.episode->id.value_or("<null>");
        QCOMPARE(got, ids);
        // The query goes out as given, keys and order kept.
        QStringList sent;
        // Compares the parameter names and their order with the query passed in. That works
        // because ordered_json keeps insertion order; a json type that sorts its keys would hide a
        // reordering.
        for (const auto &[key, value] : f.last().queryItems())
            sent << qs(key);
        QStringList keys;
        for (const auto &item : q.items())
            keys << qs(item.key());
        QCOMPARE(sent, keys);
    }

    // Four combinations of caller and scope. An empty deviceHeader means no device id may be sent
    // for a signed-in user; a guest must send the stored one.
    void playHistoryDeletesPickPathAndHeaderBySignIn_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("path"); // with {id} for the entry's id
        QTest::addColumn<QString>("deviceHeader");
        QTest::newRow("guest, one entry") << false << false << "/play-history/device/{id}"
                                          << "dev-1";
        QTest::newRow("guest, all") << false << true << "/play-history/device/all"
                                    << "dev-1";
        QTest::newRow("signed in, one entry") << true << false << "/play-history/{id}"
                                              << "";
        QTest::newRow("signed in, all") << true << true << "/play-history"
                                        << "";
    }
    void playHistoryDeletesPickPathAndHeaderBySignIn() {
        QFETCH(bool, signedIn);
        QFETCH(bool, all);
        QFETCH(QString, path);
        QFETCH(QString, deviceHeader);
        ContentRepositoriesFixture f;
        // Done for signed-in rows as well. Those rows then show that a device id is left out
        // although one is stored, not merely because there was none.
        f.beGuest("dev-1");
        if (signedIn)
            f.signIn("u1", "tok-1");
        ordered_json body = {{"episodeId", "e1"}, {"currentDuration", 12}};
        // A guest's entry has to name its device, or the later list query for dev-1 would have
        // nothing to find.
        if (!signedIn)
            body["deviceId"] = "dev-1";
        const PlayHistoryBean entry = awaitTask(PlayHistoryRepository().addOneAudioPlayHistory(body));
        QVERIFY(entry.id && !entry.id->isEmpty());
        // Confirms there is one entry before deleting. Without this, the empty list at the end
        // would also be reached if the entry had never been saved.
        QCOMPARE(awaitTask(PlayHistoryRepository().queryUsePlayEpisodeHistoryList(
                               ordered_json{{"SkipCount", 0}, {"MaxResultCount", 10}, {"deviceId", "dev-1"}}))
                     .size(),
                 1);

        PlayHistoryRepository repository;
        QVERIFY(all ? awaitTask(repository.deleteUserAllPlayHistory())
                    : awaitTask(repository.deleteOnePlayHistory(*entry.id)));
        const FakeRequest request = f.last();
        QCOMPARE(qs(request.method), QStringLiteral("DELETE"));
        // The server assigns the id, so the expected path is completed at run time. The
        // replacement works on a copy because replace() changes the string in place.
        QCOMPARE(qs(request.path), qs(kApi) + QString(path).replace("{id}", *entry.id));
        QCOMPARE(qs(request.header("X-Device-Id")), deviceHeader);
        QVERIFY(awaitTask(PlayHistoryRepository().queryUsePlayEpisodeHistoryList(
                              ordered_json{{"SkipCount", 0}, {"MaxResultCount", 10}, {"deviceId", "dev-1"}}))
                    .isEmpty());
    }

    // The test server drops empty header values, so this one is read off the wire.
    void aGuestWithoutDeviceIdStillSendsTheHeaderEmpty_data() {
        QTest::addColumn<bool>("all");
        QTest::newRow("one entry") << false;
        QTest::newRow("all") << true;
    }
    // No device id is stored, which is what makes the header value empty. The raw server answers
    // "true", so both deletes still report success and the check can concentrate on the bytes
    // received.
    void aGuestWithoutDeviceIdStillSendsTheHeaderEmpty() {
        QFETCH(bool, all);
        TestEnv env;
        RawHttpServer raw("true");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, raw.baseUrl()));
        PlayHistoryRepository repository;
        QVERIFY(all ? awaitTask(repository.deleteUserAllPlayHistory())
                    : awaitTask(repository.deleteOnePlayHistory("h1")));
        // Header names are case-insensitive and the space after the colon is optional, so the text
        // is lowered and both spellings are accepted. The line breaks on either side make sure
        // that the value is really empty.
        QVERIFY2(raw.request.toLower().contains("\r\nx-device-id: \r\n") ||
                     raw.request.toLower().contains("\r\nx-device-id:\r\n"),
                 raw.request.constData());
    }

    // Each row pairs a bad answer with the log line it must leave. A 500 gives the same line as an
    // answer of the wrong type, except for "latest", where both {} and a failure count as no
    // history. A field of the wrong type, such as a numeric episodeId, is caught as an error and
    // logged with the other prefix.
    void playHistoryNeverThrows_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("logLine"); // a line that starts so is printed
        const QString unexpected = "Unexpected response type or null data in ";
        QTest::newRow("delete all answered with an object")
            << "deleteAll" << 200 << R"({"ok":true})" << unexpected + "deleteUserAllPlayHistory";
        QTest::newRow("delete one answered with text")
            << "deleteOne" << 200 << R"("true")" << unexpected + "deleteOnePlayHistory";
        QTest::newRow("delete one failing") << "deleteOne" << 500 << "{}" << unexpected + "deleteOnePlayHistory";
        QTest::newRow("latest answered {}") << "latest" << 200 << "{}"
                                            << "🎵 No play history data returned";
        QTest::newRow("latest failing") << "latest" << 500 << "{}"
                                        << "🎵 No play history data returned";
        QTest::newRow("latest not a record") << "latest" << 200 << R"({"episodeId":5})"
                                             << "Error in getLatestAlbumPlayHistory: ";
        QTest::newRow("add failing") << "add" << 500 << "{}" << unexpected + "addOneAudioPlayHistory";
        QTest::newRow("add answered with a list") << "add" << 200 << "[]" << unexpected + "addOneAudioPlayHistory";
        QTest::newRow("add not a record") << "add" << 200 << R"({"id":5})"
                                          << "Error in addOneAudioPlayHistory: ";
        QTest::newRow("list failing") << "list" << 500 << "{}" << unexpected + "queryUsePlayEpisodeHistoryList";
    }
    void playHistoryNeverThrows() {
        QFETCH(QString, method);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, logLine);
        ContentRepositoriesFixture f;
        f.signIn("u1", "tok-1");
        PlayHistoryRepository repository;
        if (method == "deleteAll") {
            f.answer("DELETE", kApi + "/play-history", status, body);
            QVERIFY(!awaitTask(repository.deleteUserAllPlayHistory()));
        } else if (method == "deleteOne") {
            // The fault is set on the route pattern, so it catches the delete for h1 without
            // naming that id.
            f.answer("DELETE", kApi + "/play-history/:id", status, body);
            QVERIFY(!awaitTask(repository.deleteOnePlayHistory("h1")));
        } else if (method == "latest") {
            f.answer("GET", kApi + "/play-history/album/latest", status, body);
            QVERIFY(!awaitTask(repository.getLatestAlbumPlayHistory("a1", "u1")).has_value());
            // The second argument travels as deviceId whatever it holds: here it is a user id, and
            // the query reads deviceId=u1.
            QCOMPARE(qs(f.last().rawQuery), QStringLiteral("albumId=a1&deviceId=u1"));
        } else if (method == "add") {
            f.answer("POST", kApi + "/play-history", status, body);
            const PlayHistoryBean entry =
                awaitTask(repository.addOneAudioPlayHistory({{"episodeId", "e1"}, {"currentDuration", 3}}));
            // A failed save returns an empty record instead of throwing. The missing id is what
            // tells a caller that nothing was stored.
            QCOMPARE(entry.id, std::optional<QString>());
            QCOMPARE(entry.completedCount, 0);
            QVERIFY(!entry.finished);
        } else {
            f.answer("GET", kApi + "/play-history/flutter", status, body);
            QVERIFY(
                awaitTask(repository.queryUsePlayEpisodeHistoryList(RepositorySupport::pageQuery(0, 10))).isEmpty());
        }
        // The whole log is the failure message, so a mismatch shows what was printed instead.
        QVERIFY2(!f.env.logLinesStartingWith(logLine).isEmpty(), qPrintable(f.env.logLines().join('\n')));
    }

    void latestAlbumEntryIsTheLastPlayedOfThatAlbum() {
        ContentRepositoriesFixture f;
        f.beGuest("dev-9");
        PlayHistoryRepository repository;
        // The order matters: e1 is played first, e3 has the highest id and e2 is played last, so
        // picking the first entry or the highest id would give the wrong answer. The entry for e3
        // is filed under a1 because the request says so, although the catalogue gives e3 no album.
        for (const char *episode : {"e1", "e3", "e2"})
            awaitTask(repository.addOneAudioPlayHistory(
                {{"episodeId", episode}, {"currentDuration", 5}, {"albumId", "a1"}, {"deviceId", "dev-9"}}));
        const std::optional<PlayHistoryBean> latest = awaitTask(repository.getLatestAlbumPlayHistory("a1", "dev-9"));
        QVERIFY(latest.has_value());
        QCOMPARE(latest->episodeId, std::optional<QString>("e2"));
        QCOMPARE(latest->episode->name, std::optional<QString>("梧桐道"));
        QVERIFY(f.env.logLinesStartingWith("🎵 Created PlayHistoryBean with episodeId: e2").size() == 1);
        // The same album asked for by a device that played nothing gives no entry, so the lookup
        // is tied to the device as well as to the album.
        QVERIFY(!awaitTask(repository.getLatestAlbumPlayHistory("a1", "another-device")).has_value());
    }

    // Completion reports carry their own "Authorization" and the extra "silentError"; both reach the request.
    void callerOptionsPassThroughUnchanged_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("saved");
        QTest::newRow("saved") << 200 << true;
        QTest::newRow("failing silently") << 500 << false;
    }
    void callerOptionsPassThroughUnchanged() {
        QFETCH(int, status);
        QFETCH(bool, saved);
        ContentRepositoriesFixture f;
        f.signIn("u1", "tok-default");
        // The 200 row queues no answer and lets the real endpoint save the entry, so that the
        // finished state can be checked below.
        if (status != 200)
            f.answer("POST", kApi + "/play-history", status, R"({"error":{"message":"坏了"}})");
        NetOptions options;
        options.extra.insert(NetExtra::silentError, true);
        // The signed-in token is tok-default. The header given with the call must replace it, so
        // that a report is booked to the listener it belongs to.
        options.headers.append({QByteArray("Authorization"), QByteArray("Bearer tok-listener")});
        // A duration of 60 is the full length of e1 in the catalogue, and the saved entry comes
        // back finished with a completedCount of 1.
        const PlayHistoryBean entry = awaitTask(PlayHistoryRepository().addOneAudioPlayHistory(
            {{"episodeId", "e1"}, {"currentDuration", 60}, {"platformType", 2}}, options));
        QCOMPARE(entry.id.has_value(), saved);
        QCOMPARE(qs(f.last().header("Authorization")), QStringLiteral("Bearer tok-listener"));
        // Holds for the 500 row too: silentError keeps the server's message off the screen, while
        // the empty record still tells the caller.
        QCOMPARE(f.toasts(), QStringList{});
        if (saved) {
            QVERIFY(entry.finished);
            QCOMPARE(entry.completedCount, 1);
        }
    }

    // The list of albums may sit under items, Items, data or result, tried in that order, or be
    // the whole answer. Null values are passed over, and the first non-null one decides even if it
    // is not a list: with Items an object and data a list, the result is empty.
    void albumsAreReadLeniently_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("Items") << R"({"Items":[{"id":"x1"},{"id":"x2"}]})" << QStringList{"x1", "x2"}
                               << "📚 AlbumRepository: 数据是List，长度 - 2";
        QTest::newRow("items null, data list") << R"({"items":null,"data":[{"id":"x3"}]})" << QStringList{"x3"}
                                               << "📚 AlbumRepository: 找到数据字段，类型 - ";
        // Keys written last-first: the priority of the keys decides, not their place in the answer.
        QTest::newRow("items before Items, data and result")
            << R"({"result":[{"id":"r"}],"data":[{"id":"d"}],"Items":[{"id":"I"}],"items":[{"id":"i"}]})"
            << QStringList{"i"} << "📚 AlbumRepository: 数据是List，长度 - 1";
        QTest::newRow("Items before data and result")
            << R"({"result":[{"id":"r"}],"data":[{"id":"d"}],"Items":[{"id":"I"}]})" << QStringList{"I"}
            << "📚 AlbumRepository: 数据是List，长度 - 1";
        QTest::newRow("data before result") << R"({"result":[{"id":"r"}],"data":[{"id":"d"}]})" << QStringList{"d"}
                                            << "📚 AlbumRepository: 数据是List，长度 - 1";
        QTest::newRow("result after three nulls") << R"({"items":null,"Items":null,"data":null,"result":[{"id":"r"}]})"
                                                  << QStringList{"r"} << "📚 AlbumRepository: 数据是List，长度 - 1";
        QTest::newRow("the first non-null decides, list or not")
            << R"({"Items":{"id":"I"},"data":[{"id":"d"}]})" << QStringList{} << "📚 AlbumRepository: 数据不是List类型";
        QTest::newRow("a bare list") << R"([{"id":"x4"}])" << QStringList{"x4"}
                                     << "📚 AlbumRepository: 响应本身是List，长度 - 1";
        QTest::newRow("data an object") << R"({"data":{}})" << QStringList{} << "📚 AlbumRepository: 数据不是List类型";
        QTest::newRow("no data key") << R"({"total":1})" << QStringList{} << "📚 AlbumRepository: 未找到数据字段";
        // An episodeCount given as text and the bare number 7 cannot be read as albums. They are
        // dropped one by one, so x5 and x7 around them still come through.
        QTest::newRow("a bad album is skipped")
            << R"({"items":[{"id":"x5"},{"id":"x6","episodeCount":"3"},7,{"id":"x7"}]})" << QStringList{"x5", "x7"}
            << "📚 AlbumRepository: 解析单个album失败 - ";
    }
    void albumsAreReadLeniently() {
        QFETCH(QString, body);
        QFETCH(QStringList, ids);
        QFETCH(QString, logLine);
        ContentRepositoriesFixture f;
        f.answer("GET", kApi + "/album/flutter", 200, body);
        const ordered_json query = {{"PodcastId", "p1"}, {"SkipCount", 0}, {"MaxResultCount", 30}};
        QCOMPARE(idsOf(awaitTask(AlbumRepository().queryAllAlbumByPodcast(query))), ids);
        QVERIFY2(!f.env.logLinesStartingWith(logLine).isEmpty(), qPrintable(f.env.logLines().join('\n')));
        // One line exactly, holding the query as JSON text with its keys in the given order.
        QCOMPARE(f.env.logLinesStartingWith("📚 AlbumRepository: 请求参数 - "),
                 QStringList{"📚 AlbumRepository: 请求参数 - " + qs(query.dump())});
        // The success line is printed only when at least one album was read. An empty result,
        // whatever the reason, leaves it out.
        QCOMPARE(f.env.logLinesStartingWith("📚 AlbumRepository: 成功解析 ").size(), ids.isEmpty() ? 0 : 1);
    }

    void albumAnswerTextIsCutAt500Characters() {
        ContentRepositoriesFixture f;
        QString body = R"({"items":[)";
        // Builds a body longer than the log limit. An entry such as {"id":"album-007"}, takes 19
        // characters, so forty of them make 760; with 10 before and 15 after, the body has 785
        // characters. The cut at 500 therefore falls inside the list.
        for (int i = 0; i < 40; ++i)
            body += QStringLiteral(R"({"id":"album-%1"},)").arg(i, 3, 10, QLatin1Char('0'));
        body += R"({"id":"last"}]})";
        f.answer("GET", kApi + "/album/flutter", 200, body);
        // All 41 albums are read, the forty from the loop and "last", so the cut affects the
        // logged text and not the data that is parsed.
        QCOMPARE(awaitTask(AlbumRepository().queryAllAlbumByPodcast({})).size(), 41);
        const QStringList lines = f.env.logLinesStartingWith("📚 AlbumRepository: 响应数据 - ");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0], "📚 AlbumRepository: 响应数据 - " + body.left(500) + "...");
    }

    // Two kinds of failure value are in use. Some methods return an optional that is empty; others
    // return a default record whose id is unset, so their callers must check the id rather than
    // the record.
    void singleRecordsAndTheirFailureValues() {
        ContentRepositoriesFixture f;
        EpisodeRepository episodes;
        QCOMPARE(awaitTask(episodes.getEpisodeById("e3"))->name, std::optional<QString>("Lighthouse"));
        QVERIFY(!awaitTask(episodes.getEpisodeById("missing")).has_value()); // the service answers null
        QCOMPARE(f.server.requests().back().body, std::string());
        QCOMPARE(awaitTask(episodes.queryEpisodeByEpisodeId("e1")).name, std::optional<QString>("早市"));
        QCOMPARE(awaitTask(episodes.queryEpisodeByEpisodeId("missing")).id, std::optional<QString>()); // 404
        QCOMPARE(awaitTask(AlbumRepository().queryAlbumDetails("a2")).name, std::optional<QString>("枕边故事"));
        QCOMPARE(awaitTask(AlbumRepository().queryAlbumDetails("missing")), AlbumBean{});
        QCOMPARE(awaitTask(PodcastRepository().podcastDetailsData(nullptr, "p1", false))->name,
                 std::optional<QString>("晨光电台"));
        QVERIFY(!awaitTask(PodcastRepository().podcastDetailsData(nullptr, "missing", false)).has_value());
        QCOMPARE(idsOf(awaitTask(PodcastRepository().queryRegisterHotTags(nullptr))), QStringList({"p1", "p2"}));
    }

    void silentRequestsShowNoToast_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent") << true;
        QTest::newRow("loud") << false;
    }
    // The three calls fail with a 500 and give the same failure values in both rows; only the
    // toasts differ. A loud failure shows one toast per request, hence 3, and a silent one shows
    // none.
    void silentRequestsShowNoToast() {
        QFETCH(bool, silent);
        ContentRepositoriesFixture f;
        f.answer("GET", kApi + "/episode/:id/is-favorited", 500, "{}");
        f.answer("GET", kApi + "/podcast/:id/is-subscribed", 500, "{}");
        f.answer("GET", kApi + "/podcast/flutter/:id", 500, "{}");
        QVERIFY(!awaitTask(EpisodeRepository().queryEpisodeIsFavorite("e1", silent)));
        QVERIFY(!awaitTask(PodcastRepository().queryPodcastSubscribeState("p1", silent)));
        QVERIFY(!awaitTask(PodcastRepository().podcastDetailsData(nullptr, "p1", false, silent)).has_value());
        QCOMPARE(f.toasts().size(), silent ? 0 : 3);
    }

    // Unlike the play-history list, which turns a failure into an empty list, this one passes the
    // exception on, so a caller can tell a failure from having no subscriptions. Each failure is
    // logged once before it leaves; the log is cumulative, so the count goes from 1 to 2.
    void subscriptionListThrowsEveryFailure() {
        ContentRepositoriesFixture f;
        SubscriptionRepository repository;
        f.answer("GET", "/api/subscription/flutter/mine", 500, R"({"error":{"message":"坏了"}})");
        QVERIFY_THROWS_EXCEPTION(RequestFailedError, awaitTask(repository.queryMySubscriptionList({})));
        QCOMPARE(f.env.logLinesStartingWith("SubscriptionRepository queryMySubscriptionList error: ").size(), 1);
        f.answer("GET", "/api/subscription/flutter/mine", 200, R"({"items":[{"id":1}]})");
        QVERIFY_THROWS_EXCEPTION(JsonParseError, awaitTask(repository.queryMySubscriptionList({})));
        QCOMPARE(f.env.logLinesStartingWith("SubscriptionRepository queryMySubscriptionList error: ").size(), 2);
        // An answer without an items key is not a failure here: it reads as an empty list.
        f.answer("GET", "/api/subscription/flutter/mine", 200, R"({"totalCount":0})");
        QVERIFY(awaitTask(repository.queryMySubscriptionList({})).isEmpty());
    }

    void episodeRecordsGoOutAsJsonText_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        // Status 0 stands for no queued answer, so the normal endpoint handles the record.
        QTest::newRow("accepted") << 0 << "";
        QTest::newRow("answered true") << 200 << "true";
        QTest::newRow("answered an object") << 200 << R"({"id":"r1"})";
        QTest::newRow("failing") << 500 << "{}";
    }
    void episodeRecordsGoOutAsJsonText() {
        QFETCH(int, status);
        QFETCH(QString, body);
        ContentRepositoriesFixture f;
        if (status)
            f.answer("POST", kApi + "/play-record", status, body);
        const ordered_json record = {{"EpisodeId", "e1"}, {"albumId", ""}, {"playType", 2}};
        // The result is an empty string for each of the four outcomes, including the 500. A caller
        // cannot learn from it whether the record was stored.
        QCOMPARE(awaitTask(PlayRecordRepository().addEpisodeRecord(record)), QString(""));
        const FakeRequest request = f.last();
        QCOMPARE(qs(request.path), qs(kApi + "/play-record"));
        // The body must equal the dumped record, empty albumId and key order included.
        QCOMPARE(qs(request.body), qs(record.dump()));
        // Checks the start of the value only, so a charset after the media type is allowed.
        QVERIFY(request.header("Content-Type").find("application/json") == 0);
    }

    void searchHistoryListsAndDeletes() {
        ContentRepositoriesFixture f;
        f.signIn("u1", "tok-1");
        QWidget page;
        SearchRepository repository;
        // The result is not needed; the search is made for its side effect, a history entry for
        // the signed-in user. That entry then stands in front of the two seeded keywords.
        awaitTask(EpisodeRepository().searchAllEpisodeByPlatform({{"Filter", "早市"}, {"SkipCount", 0}}));
        const QList<SearchResultBean> history =
            awaitTask(repository.querySearchHistoryListData(&page, RepositorySupport::pageQuery(0, 10)));
        QStringList keywords;
        for (const SearchResultBean &entry : history)
            keywords << entry.keyword.value_or("<null>");
        QCOMPARE(keywords, QStringList({"早市", "灯塔", "读书"}));
        // Entry 1 is the first seeded keyword. Deleting it succeeds once and fails the second time
        // because it is gone, and the list shrinks from three entries to two.
        QVERIFY(awaitTask(repository.deleteSearchHistory(&page, *history[1].id)));
        QCOMPARE(qs(f.last().path), qs(kApi + "/search-history/") + *history[1].id);
        QVERIFY(!awaitTask(repository.deleteSearchHistory(&page, *history[1].id)));
        QCOMPARE(awaitTask(repository.querySearchHistoryListData(&page, RepositorySupport::pageQuery(0, 10))).size(),
                 2);
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // Left as it is, the slash in "a/b" would split the id into two path segments and address
    // another route. It has to travel as %2F, while the returned record and the event still carry
    // the plain id.
    void anIdTravelsAsOneSegment() {
        ContentRepositoriesFixture f;
        f.signIn("u1", "tok-1");
        QCOMPARE(awaitTask(EpisodeRepository().queryEpisodeByEpisodeId("a/b")).name,
                 std::optional<QString>("斜杠之夜"));
        QCOMPARE(qs(f.last().path), qs(kApi + "/episode/flutter/a%2Fb"));
        QCOMPARE(awaitTask(EpisodeRepository().getEpisodeById("a/b"))->id, std::optional<QString>("a/b"));
        FavoriteEvents events;
        QVERIFY(awaitTask(EpisodeRepository().addOrCancelEpisodeFavorite("a/b")));
        QCOMPARE(qs(f.last().path), qs(kApi + "/episode/a%2Fb/fav-unfav"));
        QCOMPARE(events.settle(), QStringList{"a/b:true"}); // the event names the id, not its path form
        QVERIFY(awaitTask(EpisodeRepository().queryEpisodeIsFavorite("a/b")));
        QCOMPARE(qs(f.last().path), qs(kApi + "/episode/a%2Fb/is-favorited"));
    }

    // An id that cannot be a path segment sends nothing: the failure value, or an exception from a toggle.
    void anUnusableIdSendsNothing() {
        ContentRepositoriesFixture f;
        f.signIn("u1", "tok-1");
        QWidget page;
        // The request count before the calls is the baseline: if it is unchanged at the end,
        // nothing was sent.
        const std::size_t before = f.server.requests().size();
        // The unusable ids are the empty text, "." and "..". An empty id leaves a segment blank,
        // and the dotted ones are path steps that URL handling may resolve away, so the request
        // could reach a different resource.
        QCOMPARE(awaitTask(EpisodeRepository().queryEpisodeByEpisodeId("..")).id, std::optional<QString>());
        QVERIFY(!awaitTask(EpisodeRepository().getEpisodeById("")).has_value());
        QVERIFY(!awaitTask(EpisodeRepository().queryEpisodeIsFavorite(".")));
        QVERIFY(!awaitTask(PodcastRepository().podcastDetailsData(&page, "..")).has_value());
        QVERIFY(!awaitTask(PodcastRepository().addSubscribePodcast("")));
        QVERIFY(!awaitTask(PodcastRepository().cancelSubscribePodcast("..")));
        QVERIFY(!awaitTask(PodcastRepository().queryPodcastSubscribeState("..")));
        QCOMPARE(awaitTask(AlbumRepository().queryAlbumDetails("..")), AlbumBean{});
        QVERIFY(!awaitTask(AlbumRepository().queryAlbumIsFavorite("")));
        QVERIFY(!awaitTask(PlayHistoryRepository().deleteOnePlayHistory("..")));
        QVERIFY(!awaitTask(SearchRepository().deleteSearchHistory(&page, ".")));
        FavoriteEvents events;
        // A toggle has no failure value to return, since false already means "no longer a
        // favourite". It throws invalid_argument here, whereas a bad answer from the server gives
        // a StateError.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 awaitTask(EpisodeRepository().addOrCancelEpisodeFavorite("..")));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, awaitTask(AlbumRepository().addOrCancelFavoriteAlbum("")));
        QCOMPARE(f.server.requests().size(), before);
        QCOMPARE(events.settle(), QStringList{});
        // Some of these calls were given a page. An id rejected early must not leave the loading
        // box on the screen.
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // Five methods times three outcomes, less the one combination skipped below, gives 14 rows.
    void theOverlayIsHiddenOnEveryPath_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("outcome");
        for (const char *method : {"albumEpisodes", "searchHistory", "deleteSearch", "podcastDetails", "hotPodcasts"}) {
            for (const char *outcome : {"success", "failure", "exception"}) {
                if (QByteArray(method) == "deleteSearch" && QByteArray(outcome) == "exception")
                    continue; // a yes/no answer has nothing to parse
                QTest::addRow("%s %s", method, outcome) << method << outcome;
            }
        }
    }
    void theOverlayIsHiddenOnEveryPath() {
        QFETCH(QString, method);
        QFETCH(QString, outcome);
        ContentRepositoriesFixture f;
        f.signIn("u1", "tok-1");
        // Maps the method name of a row to the verb and route its request takes, so that the fault
        // set below hits exactly that request.
        const QMap<QString, std::pair<std::string, std::string>> routes = {
            {"albumEpisodes", {"GET", kApi + "/album-episode/flutter"}},
            {"searchHistory", {"GET", kApi + "/search-history/mine"}},
            {"deleteSearch", {"DELETE", kApi + "/search-history/:id"}},
            {"podcastDetails", {"GET", kApi + "/podcast/flutter/:id"}},
            {"hotPodcasts", {"GET", kApi + "/podcast/flutter/tops"}}};
        const auto [verb, pattern] = routes.value(method);
        // For "success" no status is set: the fault merely delays the request, and the endpoint's
        // own answer follows.
        FakeFault fault;
        fault.delayBeforeHeadersMs = 50; // long enough for the box to be drawn
        if (outcome == "failure")
            fault.status = 500;
        if (outcome == "exception") {
            fault.status = 200;
            // The details call reads a single record, the others a list under items. In both
            // shapes the numeric id is what makes parsing fail.
            fault.body = method == "podcastDetails" ? R"({"id":5})" : R"({"items":[{"id":5}]})";
        }
        f.server.fault(verb, pattern, fault);
        QWidget page;
        page.show();
        bool sawBox = false;
        QTimer probe;
        // Looks for the box every 5 ms while awaitTask runs the event loop, which leaves several
        // looks within the 50 ms delay. The flag stays true once set, since the box is gone again
        // when the call returns.
        connect(&probe, &QTimer::timeout, [&] { sawBox = sawBox || GlobalLoader::instance().box(); });
        probe.start(5);

        // Keeps -1 if the call throws, which is why the checks on size below cover only the
        // failure and success rows.
        int size = -1;
        bool threw = false;
        try {
            if (method == "albumEpisodes")
                size = int(awaitTask(AlbumRepository().queryAllAudioListByAlbum(
                                         &page, {{"albumId", "a1"}, {"SkipCount", 0}, {"MaxResultCount", 30}}))
                               .size());
            else if (method == "searchHistory")
                size = int(awaitTask(SearchRepository().querySearchHistoryListData(&page, {})).size());
            else if (method == "deleteSearch")
                size = awaitTask(SearchRepository().deleteSearchHistory(&page, "h-none")) ? 1 : 0;
            else if (method == "podcastDetails")
                size = awaitTask(PodcastRepository().podcastDetailsData(&page, "p1")).has_value() ? 1 : 0;
            else
                size = int(awaitTask(PodcastRepository().queryRegisterHotTags(&page)).size());
        } catch (const JsonParseError &) {
            threw = true;
        }
        QCOMPARE(threw, outcome == "exception");
        if (outcome == "failure")
            QCOMPARE(size, 0);
        if (outcome == "success" && method != "deleteSearch")
            QVERIFY(size > 0);
        // Both halves are needed: a box that was never shown would also pass the check that it is
        // hidden.
        QVERIFY(sawBox);
        QVERIFY(!GlobalLoader::instance().isVisible());
    }

    // What the sample server serves the sample account reads as records, and no list a screen shows is empty.
    void theSampleContentReadsAsRecords() {
        TestEnv env;
        FakeBackend server;
        // Tells the server whose content a token opens. Another token yields no account, so the
        // sample token set below is required for the favourites, subscriptions and histories that
        // follow.
        installSampleContent(server, [](const std::string &token) {
            return token == "sample-token" ? std::optional<std::string>(kSampleAccountId) : std::nullopt;
        });
        QVERIFY(server.start());
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, "sample-user"));
        AppNet::instance().addTokenToHead("sample-token");
        const SampleCatalogue &catalogue = sampleCatalogue();
        // Shorthand for the first page with the given size. It returns a new query each time, so
        // keys added to one do not leak into the next.
        const auto page = [](int size) { return RepositorySupport::pageQuery(0, size); };

        QCOMPARE(awaitTask(PodcastRepository().queryRegisterHotTags(nullptr)).size(),
                 qsizetype(catalogue.podcasts.size()));
        for (const ordered_json &podcast : catalogue.podcasts) {
            const QString id = qs(podcast.at("id").get<std::string>());
            QVERIFY(awaitTask(PodcastRepository().podcastDetailsData(nullptr, id, false)).has_value());
            ordered_json query = page(10);
            query["PodcastId"] = id.toStdString();
            QVERIFY(!awaitTask(EpisodeRepository().queryPodcastAllEpisodeList(query)).isEmpty());
        }
        qsizetype albumCount = 0;
        for (const ordered_json &album : catalogue.albums) {
            const QString id = qs(album.at("id").get<std::string>());
            QCOMPARE(awaitTask(AlbumRepository().queryAlbumDetails(id)).id, std::optional<QString>(id));
            ordered_json query = page(30);
            query["albumId"] = id.toStdString();
            QVERIFY(!awaitTask(AlbumRepository().queryAllAudioListByAlbum(nullptr, query, false)).isEmpty());
            // Starts again from a new query, because the previous one still carries the albumId
            // filter.
            query = page(30);
            query["PodcastId"] = album.at("podcastId");
            // Adds up the albums of the podcast behind each album, so a podcast with two albums is
            // counted twice and contributes 4. The total can therefore exceed the number of
            // albums, and the check below asks for at least that many.
            albumCount += awaitTask(AlbumRepository().queryAllAlbumByPodcast(query)).size();
        }
        QVERIFY(albumCount >= qsizetype(catalogue.albums.size()));
        for (const ordered_json &episode : catalogue.episodes) {
            const QString id = qs(episode.at("id").get<std::string>());
            QCOMPARE(awaitTask(EpisodeRepository().queryEpisodeByEpisodeId(id)).id, std::optional<QString>(id));
        }
        QVERIFY(!awaitTask(EpisodeRepository().queryMyCollectEpisodeList(page(10))).isEmpty());
        QVERIFY(!awaitTask(AlbumRepository().queryMyCollectAlbumList(page(10))).isEmpty());
        // The first page of subscriptions holds one with three new episodes, ones with none, and one whose podcast
        // is gone (listed without it).
        const QList<SubPodcastBean> subscriptions =
            awaitTask(SubscriptionRepository().queryMySubscriptionList(page(10)));
        QCOMPARE(subscriptions.size(), 10);
        QCOMPARE(subscriptions[0].episodeRecentUpdatedCount, 3);
        QVERIFY(std::any_of(subscriptions.cbegin(), subscriptions.cend(),
                            [](const SubPodcastBean &s) { return s.podcast && s.episodeRecentUpdatedCount == 0; }));
        // Such a subscription keeps its podcastId but has no podcast record, so a screen must test
        // the record before it reads a name from it.
        QCOMPARE(std::count_if(subscriptions.cbegin(), subscriptions.cend(),
                               [](const SubPodcastBean &s) { return !s.podcast && s.podcastId; }),
                 1);
        QVERIFY(!awaitTask(SearchRepository().querySearchHistoryListData(nullptr, page(10))).isEmpty());
        // The seeded history of twenty-six: one entry inside an album, one finished outside any album, one video,
        // then the rest of the catalogue with one article among them, and one entry whose episode is gone, and last an
        // episode of the long album. Pages of ten: two full ones and five more.
        QCOMPARE(awaitTask(PlayHistoryRepository().queryUsePlayEpisodeHistoryList(page(10))).size(), 10);
        QCOMPARE(awaitTask(PlayHistoryRepository().queryUsePlayEpisodeHistoryList(RepositorySupport::pageQuery(1, 10)))
                     .size(),
                 10);
        // A page size of 30 is larger than the history, so one request brings all 26 entries and
        // the positions below can be checked directly.
        const QList<PlayHistoryBean> seeded =
            awaitTask(PlayHistoryRepository().queryUsePlayEpisodeHistoryList(page(30)));
        QCOMPARE(seeded.size(), 26);
        // The nested album must be the one named by the entry's own albumId, not merely some
        // album.
        QVERIFY(seeded.last().album && seeded.last().album->id == seeded.last().albumId);
        QVERIFY(seeded[0].album && seeded[0].album->name && !seeded[0].album->name->isEmpty());
        QVERIFY(!seeded[0].finished);
        QVERIFY(!seeded[1].album && seeded[1].finished);
        QCOMPARE(int(seeded[2].episode->episodeType), int(EpisodeTypeEnum::video));
        QCOMPARE(std::count_if(seeded.cbegin(), seeded.cend(),
                               [](const PlayHistoryBean &entry) {
                                   return entry.episode && entry.episode->episodeType == EpisodeTypeEnum::article;
                               }),
                 1);
        // The entry outlives its episode: it still has an id, so it can be listed and deleted, but
        // its episode is empty and must be tested before use.
        QCOMPARE(std::count_if(seeded.cbegin(), seeded.cend(),
                               [](const PlayHistoryBean &entry) { return !entry.episode && entry.id; }),
                 1);
        QVERIFY(std::any_of(seeded.cbegin(), seeded.cend(), [](const PlayHistoryBean &e) { return e.finished; }));
        QVERIFY(std::any_of(seeded.cbegin(), seeded.cend(), [](const PlayHistoryBean &e) { return !e.finished; }));
        // A new play of an episode already in the history moves its entry to the front.
        const ordered_json first = catalogue.episodes.at(0);
        // The albumId is passed on as a JSON value rather than as text, so a null in the catalogue
        // would stay null.
        const PlayHistoryBean saved = awaitTask(PlayHistoryRepository().addOneAudioPlayHistory(
            {{"episodeId", first.at("id")}, {"currentDuration", 2}, {"albumId", first.at("albumId")}}));
        QVERIFY(saved.id.has_value());
        const QList<PlayHistoryBean> after =
            awaitTask(PlayHistoryRepository().queryUsePlayEpisodeHistoryList(page(30)));
        // Still 26, so the new play replaced the episode's earlier entry instead of adding a
        // second one.
        QCOMPARE(after.size(), 26);
        QCOMPARE(after[0].episodeId, std::optional<QString>(qs(first.at("id").get<std::string>())));
        // Covers the whole test: none of the requests above may have put an error on the screen.
        QVERIFY(env.toasts().texts.isEmpty());
    }
};

// The include that follows brings in the meta-object code for the class above. It is needed
// because a Q_OBJECT class is declared in this .cpp and not in a header; without it the program
// would not link.
QY_TEST_MAIN(TestContentRepositories)
#include "tst_content_repositories.moc"
