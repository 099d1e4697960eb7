/*
 * Checks the livestream and livestream session repositories against a fake HTTP backend: answers
 * are scripted first, then a call is awaited and its result compared, along with the path, query
 * or body sent and the toasts shown. Favourite changes are also watched on the shared event bus,
 * through a listener that has to exist before the call and is settled afterwards. Wrongly shaped
 * answers are treated differently by call: a malformed livestream record throws JsonParseError,
 * while others become false, an empty list or no value.
 */
#include "api_backend_fixture.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "test_env.h"

#include "bean/json_reader.h"
#include "repository/livestream_repository.h"
#include "repository/livestream_session_repository.h"
#include "utils/event_bus.h"

#include <QtTest>

using qy::ordered_json;

namespace {
// Has no trailing slash because the list is served at this very path; kSessions ends in one, since
// only longer paths are used with it.
const std::string kLivestreams = "/api/podcast-management/flutter-livestream";
const std::string kSessions = "/api/podcast-management/livestream-session/";

// Counts favourite-change events as the favourites page hears them.
struct LivestreamFavoriteEvents {
    // Given to both subscriptions as their context object. As a QObject member it also makes the
    // struct non-copyable, which matters because the handlers capture this.
    QObject context;
    // Runs over the listener's whole life; settle() reads it without resetting it.
    int heard = 0;
    // Set by the marker event, which is an unrelated event type so that it does not add to heard.
    bool marked = false;
    LivestreamFavoriteEvents() {
        EventBus::instance().on<LivestreamFavoriteChangedEvent>(
            &context, [this](const LivestreamFavoriteChangedEvent &) { ++heard; });
        EventBus::instance().on<PodcastSubscriptionChangedEvent>(
            &context, [this](const PodcastSubscriptionChangedEvent &) { marked = true; });
    }
    // The events sent before now: delivery keeps the order of emission, so once a marker sent now has arrived,
    // so has everything before it. -1 when the marker never arrives.
    int settle() {
        // Cleared before emitting, so a marker from an earlier call cannot end the wait too soon.
        marked = false;
        EventBus::instance().emit_(PodcastSubscriptionChangedEvent{});
        // qWaitFor keeps the event loop running while it waits, up to 5000 ms, so events queued
        // for delivery can arrive.
        return QTest::qWaitFor([this] { return marked; }, 5000) ? heard : -1;
    }
};

// The qualityType is a real, 2.9, so that reading has to truncate it to 2. The same text serves a
// row of livestreamRecords and the write test.
const char *kSource =
    R"({"id":"s1","livestreamId":"l1","url":"https://cdn.example/l1.m3u8","qualityType":2.9,"name":"标准","logoFullUrl":null})";
} // namespace

class TestLivestreamRepository : public QObject {
    Q_OBJECT
private slots:
    // Only the JSON value true, or that word as text in whatever case the rows try, means
    // favourite. The number 1, the text "yes" and an object all read as false rather than as
    // errors.
    void favoriteToggle_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("state"); // "<none>": no answer, the caller keeps what it shows
        QTest::newRow("true") << 200 << "true"
                              << "true";
        QTest::newRow("false") << 200 << "false"
                               << "false";
        QTest::newRow("text TRUE") << 200 << "\"TRUE\""
                                   << "true";
        QTest::newRow("text True") << 200 << "\"True\""
                                   << "true";
        QTest::newRow("number 1") << 200 << "1"
                                  << "false";
        QTest::newRow("text yes") << 200 << "\"yes\""
                                  << "false";
        QTest::newRow("object") << 200 << "{\"value\":true}"
                                << "false";
        // The body says true, so the missing state must come from the status alone.
        QTest::newRow("server error") << 500 << "true"
                                      << "<none>";
    }
    // Checks the state returned, the single event and the exact request of one toggle.
    void favoriteToggle() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, state);
        ApiBackendFixture f;
        // The :id segment is a placeholder in the scripted path, so this answer also matches the
        // escaped id checked further down.
        f.answer("POST", kLivestreams + "/:id/fav-unfav", status, body);
        // Created before the toggle, so that an event sent during the call is heard.
        LivestreamFavoriteEvents events;
        const std::optional<bool> result =
            awaitTask(LivestreamRepository().addOrCancelLivestreamFavorite(QStringLiteral("l/1")));
        QCOMPARE(result ? (*result ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("<none>"),
                 state);
        // One event is expected in the server error row as well: listeners are told even when the
        // new state is unknown.
        QCOMPARE(events.settle(), 1);
        // The slash inside the id must be escaped to %2F, otherwise "l/1" would become two path
        // segments.
        QCOMPARE(qs(f.last().path), qs(kLivestreams + "/l%2F1/fav-unfav"));
        QCOMPARE(f.last().body, std::string());
    }

    // Ids that are empty or a dot segment would change the path they are put in, so the calls must
    // end with no value or false before a request is made.
    void unusableIdSendsNothing() {
        ApiBackendFixture f;
        LivestreamFavoriteEvents events;
        LivestreamRepository repository;
        QCOMPARE(awaitTask(repository.addOrCancelLivestreamFavorite(QStringLiteral(".."))), std::optional<bool>());
        QVERIFY(!awaitTask(repository.getLivestreamById(QString())));
        QVERIFY(!awaitTask(repository.queryLivestreamIsFavorite(QStringLiteral("."))));
        QCOMPARE(f.server.requests().size(), std::size_t(0));
        // No event either, unlike a toggle that was sent and failed, which still announces one.
        QCOMPARE(events.settle(), 0);
    }

    // Stricter than the toggle answer: only the JSON value true counts, and the text "true" reads
    // as not favourite.
    void isFavorite_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("favorite");
        QTest::newRow("true") << 200 << "true" << true;
        QTest::newRow("text true") << 200 << "\"true\"" << false;
        QTest::newRow("server error") << 500 << "true" << false;
    }
    // The result is a plain bool, so a failed request and a livestream that is not a favourite
    // look the same to the caller.
    void isFavorite() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, favorite);
        ApiBackendFixture f;
        f.answer("GET", kLivestreams + "/:id/is-favorited", status, body);
        QCOMPARE(awaitTask(LivestreamRepository().queryLivestreamIsFavorite(QStringLiteral("l1"))), favorite);
        QCOMPARE(qs(f.last().path), qs(kLivestreams + "/l1/is-favorited"));
    }

    // A real quality is cut towards zero, so 2.9 gives 2 and -2.9 gives -2, where rounding down
    // would give -3. A null quality reads as 0, and missing or null sources give an empty list.
    void livestreamRecords_data() {
        QTest::addColumn<QString>("livestream");
        QTest::addColumn<int>("sources"); // -1: the answer is rejected
        QTest::addColumn<qint64>("quality");
        QTest::newRow("real quality truncated")
            << QStringLiteral(R"({"id":"l1","sources":[%1]})").arg(kSource) << 1 << qint64(2);
        QTest::newRow("negative real") << R"({"id":"l1","sources":[{"qualityType":-2.9}]})" << 1 << qint64(-2);
        QTest::newRow("no quality") << R"({"id":"l1","sources":[{"id":"s1","qualityType":null}]})" << 1 << qint64(0);
        QTest::newRow("no sources") << R"({"id":"l1","name":"晨光"})" << 0 << qint64(0);
        QTest::newRow("null sources") << R"({"id":"l1","sources":null})" << 0 << qint64(0);
        QTest::newRow("quality as text") << R"({"id":"l1","sources":[{"qualityType":"2"}]})" << -1 << qint64(0);
        // 1e300 does not fit a 64-bit integer, so it must be refused rather than converted.
        QTest::newRow("quality beyond 64 bits")
            << R"({"id":"l1","sources":[{"qualityType":1e300}]})" << -1 << qint64(0);
        // An object in place of the sources array is refused, whereas an object in place of a list
        // answer's items reads as empty in listsSendTheirQueriesAndFailEmpty.
        QTest::newRow("sources an object") << R"({"id":"l1","sources":{}})" << -1 << qint64(0);
        QTest::newRow("source not an object") << R"({"id":"l1","sources":["s1"]})" << -1 << qint64(0);
        QTest::newRow("name a number") << R"({"id":"l1","name":5})" << -1 << qint64(0);
    }
    // Serves the same record through the list and the detail endpoint, so both ways of reading
    // must accept, reject and interpret it alike.
    void livestreamRecords() {
        QFETCH(QString, livestream);
        QFETCH(int, sources);
        QFETCH(qint64, quality);
        ApiBackendFixture f;
        f.answer("GET", kLivestreams, 200, QStringLiteral(R"({"items":[%1],"totalCount":1})").arg(livestream));
        f.answer("GET", kLivestreams + "/l1", 200, livestream);
        LivestreamRepository repository;
        // Both calls are checked for the throw, since each goes through its own answer.
        if (sources < 0) {
            QVERIFY_THROWS_EXCEPTION(JsonParseError, awaitTask(repository.queryLivestreamList(ordered_json::object())));
            QVERIFY_THROWS_EXCEPTION(JsonParseError, awaitTask(repository.getLivestreamById(QStringLiteral("l1"))));
            return;
        }
        const QList<LivestreamBean> list = awaitTask(repository.queryLivestreamList(ordered_json::object()));
        const std::optional<LivestreamBean> detail = awaitTask(repository.getLivestreamById(QStringLiteral("l1")));
        QCOMPARE(list.size(), 1);
        // Has to come before the dereferences below, which would be undefined on an empty
        // optional.
        QVERIFY(detail);
        QVERIFY(list[0] == *detail);
        QCOMPARE(detail->sources.size(), sources);
        // Rows without sources have no quality to look at; their quality column is only a filler.
        if (sources > 0)
            QCOMPARE(detail->sources[0].qualityType, quality);
    }

    // Reads a record, writes it and reads it again. The written text is compared literally, so key
    // order and explicit nulls are part of what is checked.
    void recordsWriteTheirKeysInOrder() {
        const std::string text =
            std::string(R"({"id":"l1","podcastId":"p1","name":"晨光 24 小时","description":null,)") +
            R"("logoFullUrl":"https://cdn.example/l.png","bannerFullUrl":null,"sources":[)" + kSource + "]}";
        const ordered_json wire = ordered_json::parse(text);
        const LivestreamBean livestream = LivestreamBean::fromJson(wire);
        const ordered_json written = livestream.toJson();
        // Differs from the input in one place: qualityType is written as 2, because the fraction
        // of 2.9 was lost on reading.
        const QString expected = QString::fromUtf8(
            R"({"id":"l1","podcastId":"p1","name":"晨光 24 小时","description":null,"logoFullUrl":"https://cdn.example/l.png",)"
            R"("bannerFullUrl":null,"sources":[{"id":"s1","livestreamId":"l1","url":"https://cdn.example/l1.m3u8",)"
            R"("qualityType":2,"name":"标准","logoFullUrl":null}]})");
        QCOMPARE(qs(written.dump()), expected);
        // Once truncated, the record is stable: reading the written form gives an equal bean.
        QVERIFY(LivestreamBean::fromJson(written) == livestream);
        // A default record writes all its keys, with null for the unset fields but an empty array,
        // not null, for sources.
        const QString empty = QString::fromUtf8(R"({"id":null,"podcastId":null,"name":null,"description":null,)"
                                                R"("logoFullUrl":null,"bannerFullUrl":null,"sources":[]})");
        QCOMPARE(qs(LivestreamBean().toJson().dump()), empty);
    }

    // There is no silent row for the favourites because that query is called without such a flag.
    void listsSendTheirQueriesAndFailEmpty_data() {
        QTest::addColumn<bool>("favorites");
        QTest::addColumn<bool>("silent");
        QTest::newRow("list") << false << false;
        QTest::newRow("list, silent") << false << true;
        QTest::newRow("my favourites") << true << false;
    }
    // Takes one list through a good answer, a server error and a malformed success on the same
    // fixture.
    void listsSendTheirQueriesAndFailEmpty() {
        QFETCH(bool, favorites);
        QFETCH(bool, silent);
        ApiBackendFixture f;
        const std::string path = favorites ? kLivestreams + "/my-favorites" : kLivestreams;
        f.answer("GET", path, 200, R"({"items":[{"id":"l1"},{"id":"l2"}],"totalCount":2})");
        LivestreamRepository repository;
        const ordered_json query = {{"PodcastId", "p1"}, {"SkipCount", 0}, {"MaxResultCount", 50}};
        // Each use starts a new request, so the same call can be repeated after the answer is
        // changed.
        auto call = [&] {
            return favorites ? repository.queryMyFavoriteLivestreams(query)
                             : repository.queryLivestreamList(query, silent);
        };
        QCOMPARE(awaitTask(call()).size(), 2);
        QCOMPARE(qs(f.last().path), qs(path));
        // The parameters must appear in the order in which the query object lists them.
        QCOMPARE(qs(f.last().rawQuery), QStringLiteral("PodcastId=p1&SkipCount=0&MaxResultCount=50"));
        f.answer("GET", path, 500, "{}");
        QVERIFY(awaitTask(call()).isEmpty());
        // The good answer before this showed no toast, so the single one counted here belongs to
        // the 500, and silent suppresses it.
        QCOMPARE(f.env.toasts().texts.size(), silent ? 0 : 1);
        // The status is 200 but items is an object; the list must come back empty instead of
        // throwing.
        f.answer("GET", path, 200, R"({"items":{"id":"l1"}})");
        QVERIFY(awaitTask(call()).isEmpty());
    }

    // Covers three ways of having no record: a failed status despite a usable body, a list where
    // an object is expected, and an empty body.
    void detailOfAnythingButAnObjectIsNone_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("server error") << 500 << R"({"id":"l1"})";
        QTest::newRow("a list") << 200 << R"([{"id":"l1"}])";
        QTest::newRow("empty") << 200 << "";
    }
    void detailOfAnythingButAnObjectIsNone() {
        QFETCH(int, status);
        QFETCH(QString, body);
        ApiBackendFixture f;
        f.answer("GET", kLivestreams + "/:id", status, body);
        QVERIFY(!awaitTask(LivestreamRepository().getLivestreamById(QStringLiteral("l1"))));
    }

    // The sessionId is preferred over id, so with both present "sess" wins over "s"; a missing or
    // null sessionId falls back to id.
    void sessionStart_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("session"); // "<null>": none
        QTest::newRow("id only") << 200 << R"({"id":"s"})"
                                 << "s";
        QTest::newRow("both") << 200 << R"({"id":"s","sessionId":"sess"})"
                              << "sess";
        QTest::newRow("null session id") << 200 << R"({"sessionId":null,"id":"s"})"
                                         << "s";
        // A sessionId of the wrong type does not fall back: the usable id "s" is ignored and there
        // is no session.
        QTest::newRow("numeric session id") << 200 << R"({"sessionId":5,"id":"s"})"
                                            << "<null>";
        QTest::newRow("numeric id") << 200 << R"({"id":5})"
                                    << "<null>";
        QTest::newRow("not an object") << 200 << R"("s")"
                                       << "<null>";
        QTest::newRow("server error") << 500 << R"({"sessionId":"sess"})"
                                      << "<null>";
    }
    // The toast follows the status only. A 200 answer without a usable id gives no session and
    // shows no message.
    void sessionStart() {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(QString, session);
        ApiBackendFixture f;
        f.answer("POST", kSessions + "start", status, answer);
        const std::optional<QString> id = awaitTask(LivestreamSessionRepository().startSession(
            QStringLiteral("dev-1"), QStringLiteral("l1"), QStringLiteral("src-1")));
        QCOMPARE(id.value_or(QStringLiteral("<null>")), session);
        QCOMPARE(f.env.toasts().texts.size(), status == 200 ? 0 : 1);
    }

    // An empty and a null device id are handled alike: the deviceId key is left out, not sent as
    // an empty string or null.
    void sessionStartBody_data() {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("body");
        QTest::newRow("device") << "dev-1"
                                << R"({"livestreamId":"l1","livestreamSourceId":"src-1","deviceId":"dev-1"})";
        QTest::newRow("empty device") << ""
                                      << R"({"livestreamId":"l1","livestreamSourceId":"src-1"})";
        QTest::newRow("null device") << QString() << R"({"livestreamId":"l1","livestreamSourceId":"src-1"})";
    }
    // Compares the whole body as text, so the order of the keys counts too.
    void sessionStartBody() {
        QFETCH(QString, deviceId);
        QFETCH(QString, body);
        ApiBackendFixture f;
        f.answer("POST", kSessions + "start", 200, R"({"sessionId":"sess"})");
        awaitTask(LivestreamSessionRepository().startSession(deviceId, QStringLiteral("l1"), QStringLiteral("src-1")));
        QCOMPARE(qs(f.last().body), body);
    }

    // Two calls with three statuses each give six rows; only 200 counts as success, and 404 for an
    // unknown session is treated like a 500.
    void heartbeatAndEnd_data() {
        QTest::addColumn<bool>("end");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeded");
        for (const bool end : {false, true}) {
            const char *name = end ? "end" : "heartbeat";
            QTest::addRow("%s: ok", name) << end << 200 << true;
            QTest::addRow("%s: server error", name) << end << 500 << false;
            QTest::addRow("%s: unknown session", name) << end << 404 << false;
        }
    }
    // Heartbeat and end are held to the same rules for path, empty body, toast and unusable ids,
    // and differ only in the path suffix.
    void heartbeatAndEnd() {
        QFETCH(bool, end);
        QFETCH(int, status);
        QFETCH(bool, succeeded);
        ApiBackendFixture f;
        const std::string suffix = end ? "/end" : "/heartbeat";
        f.answer("POST", kSessions + ":id" + suffix, status, "true");
        LivestreamSessionRepository repository;
        // Contains a space and a slash, so that the path check below sees both escaped, as %20 and
        // %2F.
        const QString session = QStringLiteral("se ss/1");
        QCOMPARE(awaitTask(end ? repository.endSession(session) : repository.sendHeartbeat(session)), succeeded);
        QCOMPARE(qs(f.last().path), qs(kSessions + "se%20ss%2F1" + suffix));
        QCOMPARE(f.last().body, std::string());
        // Not silent: the pipeline's message shows.
        QCOMPARE(f.env.toasts().texts.size(), succeeded ? 0 : 1);
        // Holds for the failed rows as well: the toast is the only sign of failure expected, with
        // no log line starting with this class name.
        QVERIFY(f.env.logLinesStartingWith(QStringLiteral("LivestreamSessionRepository")).isEmpty());

        // An empty id and a dot segment must return false without a request, so the server's total
        // stays at the one request made above.
        QVERIFY(!awaitTask(end ? repository.endSession(QString()) : repository.sendHeartbeat(QStringLiteral(".."))));
        QCOMPARE(f.server.requests().size(), std::size_t(1));
    }
};

// The .moc include has to follow the class, because its Q_OBJECT is in a .cpp file and the
// generated code needs the full definition.
QY_TEST_MAIN(TestLivestreamRepository)
#include "tst_livestream_repository.moc"
