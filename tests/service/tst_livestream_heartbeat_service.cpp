/*
 * Runs LivestreamHeartbeatService through a listening session on a fake server: start yields a
 * session id, a timer sends heartbeats while the stream plays, and end closes the session. Two
 * probes handed over at the start tell the service whether the player is playing or buffering, and
 * the tests steer it by flipping the flags behind them. Once 300 s have passed without an accepted
 * heartbeat, the old session is replaced by a new one; going offline pauses the timer. App time is
 * sped up thirtyfold, so waits are given in real milliseconds while limits are in app seconds.
 */
#include "api_backend_fixture.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "qtest_printers.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/connectivity.h"
#include "service/livestream_heartbeat_service.h"
#include "utils/app_clock.h"

#include "json/json.h"

#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {
const std::string kStart = "/api/podcast-management/livestream-session/start";
const std::string kPrefix = "/api/podcast-management/livestream-session/";

// App time runs 30 times faster: a heartbeat interval lasts one real second.
constexpr double kSpeed = 30.0;

LivestreamBean channel() {
    LivestreamBean live;
    live.id = QStringLiteral("ch-1");
    live.name = QStringLiteral("青屿电台");
    return live;
}

LivestreamSourceBean source() {
    LivestreamSourceBean source;
    source.id = QStringLiteral("src-1");
    source.url = QStringLiteral("http://127.0.0.1:1/live");
    return source;
}

// The session endpoints on the fake backend: each start answers a new id "s1", "s2", ...
struct LivestreamHeartbeatServiceFixture : ApiBackendFixture {
    // Shared with the start handler, which keeps its own hold on the counter.
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    // What the engine's player reports; the service asks through the probes.
    std::shared_ptr<bool> playing = std::make_shared<bool>(true);
    // Shared with the probes, which the service goes on calling long after startSession has
    // returned.
    std::shared_ptr<bool> buffering = std::make_shared<bool>(false);

    // The service is reset before the clock is sped up, so no timer of an earlier test runs on at
    // the new pace.
    LivestreamHeartbeatServiceFixture() {
        LivestreamHeartbeatService::instance().resetForTests();
        auto counter = started;
        server.route("POST", kStart, [counter](const FakeRequest &) {
            FakeResponse response;
            // Counts up first, so the first answer is {"sessionId":"s1"} and the second has "s2".
            // The number in the id tells a test which start a later request belongs to.
            response.body = R"({"sessionId":"s)" + std::to_string(++*counter) + R"("})";
            return response;
        });
        // The :id part matches any session, while the counting helpers below ask for the path of
        // one particular session.
        server.routeJson("POST", kPrefix + ":id/heartbeat", "{}");
        server.routeJson("POST", kPrefix + ":id/end", "{}");
        AppClock::instance().setSpeedFactor(kSpeed);
    }
    ~LivestreamHeartbeatServiceFixture() {
        // Nothing of the service may reach the server after it stops.
        LivestreamHeartbeatService::instance().resetForTests();
        // The clock goes back to normal once the service no longer has a timer that depends on it.
        AppClock::instance().reset();
    }
    LivestreamHeartbeatService &service() { return LivestreamHeartbeatService::instance(); }
    QCoro::Task<> startSession() {
        // The probes capture the shared flags and not the fixture, and read them when called, so a
        // change made by a test takes effect at the next tick.
        auto p = playing;
        auto b = buffering;
        // The buffering probe comes first and the playing probe second. Both have the same shape,
        // so a swap is easy to miss.
        return service().start(
            channel(), source(), [b] { return *b; }, [p] { return *p; });
    }
    std::size_t starts() const { return server.count("POST", kStart); }
    std::size_t heartbeats(const QString &id) const {
        return server.count("POST", kPrefix + id.toStdString() + "/heartbeat");
    }
    std::size_t ends(const QString &id) const { return server.count("POST", kPrefix + id.toStdString() + "/end"); }
    // Being offline is reported as a list holding none, not as an empty list.
    void setOnline(bool online) {
        env.connectivity().setResults(online ? QList<ConnectivityResult>{ConnectivityResult::wifi}
                                             : QList<ConnectivityResult>{ConnectivityResult::none});
    }
    qint64 appNowMs() const { return AppClock::instance().monotonicMs(); }
};
} // namespace

class TestLivestreamHeartbeatService : public QObject {
    Q_OBJECT
private slots:
    // An id is made up whenever none is stored, signed in or not; a stored one is sent unchanged.
    void startSendsTheDeviceIdAndStoresAMadeOne_data() {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("storedDeviceId");
        QTest::newRow("guest without a device id") << "" << "";
        QTest::newRow("signed in, empty device id") << "user-9" << "";
        QTest::newRow("guest with a device id") << "" << "dev-kept";
    }
    void startSendsTheDeviceIdAndStoresAMadeOne() {
        QFETCH(QString, userId);
        QFETCH(QString, storedDeviceId);
        LivestreamHeartbeatServiceFixture f;
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, userId));
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, storedDeviceId));
        awaitTask(f.startSession());
        QCOMPARE(f.service().sessionId(), std::optional<QString>(QStringLiteral("s1")));
        QVERIFY(f.service().heartbeatTimerActive());
        QCOMPARE(f.starts(), std::size_t(1));
        const auto body = qy::ordered_json::parse(f.server.requests().back().body);
        QCOMPARE(QString::fromStdString(body.at("livestreamId").get<std::string>()), QStringLiteral("ch-1"));
        QCOMPARE(QString::fromStdString(body.at("livestreamSourceId").get<std::string>()), QStringLiteral("src-1"));
        const QString sent = QString::fromStdString(body.at("deviceId").get<std::string>());
        if (storedDeviceId.isEmpty()) {
            // A made id is 32 lower-case hexadecimal digits without separators.
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(sent).hasMatch(), qPrintable(sent));
            // Storing may finish after the start has, hence the wait. It has to be the very id
            // that was sent, so that later starts come from the same device.
            QTRY_COMPARE(UserData::instance().getStringValue(PrefKeys::myDefId), sent);
        } else {
            QCOMPARE(sent, storedDeviceId);
        }
    }

    // A failed start and a start that finds the stream no longer playing both leave no session and no timer.
    void noSessionWithoutAnAcceptedStartWhilePlaying_data() {
        // A refused start leaves nothing to close, so 0 ends are expected. When the stream has
        // stopped, the server has already opened s1, and the service must close it with one
        // request.
        QTest::addColumn<bool>("serverFails");
        QTest::addColumn<int>("expectedEnds");
        QTest::newRow("server refuses") << true << 0;
        QTest::newRow("stream stopped meanwhile") << false << 1;
    }
    void noSessionWithoutAnAcceptedStartWhilePlaying() {
        QFETCH(bool, serverFails);
        QFETCH(int, expectedEnds);
        LivestreamHeartbeatServiceFixture f;
        FakeFault fault;
        if (serverFails)
            fault.status = 500;
        else
            *f.playing = false;
        // In the second row the fault keeps its defaults and the start still gets through, as the
        // end sent for s1 shows.
        f.server.fault("POST", kStart, fault);
        awaitTask(f.startSession());
        QVERIFY(!f.service().sessionId());
        QVERIFY(!f.service().heartbeatTimerActive());
        QVERIFY(!f.service().isStarting());
        QCOMPARE(f.ends(QStringLiteral("s1")), std::size_t(expectedEnds));
    }

    void heartbeatsRunEvery30sOnlyWhileTheStreamPlays() {
        LivestreamHeartbeatServiceFixture f;
        // Taken before the start, so the measured time can't come out shorter than the interval.
        const qint64 startedAt = f.appNowMs();
        awaitTask(f.startSession());
        const QString s1 = QStringLiteral("s1");
        QTRY_COMPARE_WITH_TIMEOUT(f.heartbeats(s1), std::size_t(1), 3000);
        // The limit is one app second below the interval, about 33 ms of real time, as room for an
        // early timer.
        QVERIFY2(f.appNowMs() - startedAt >= 29'000, qPrintable(QString::number(f.appNowMs() - startedAt)));
        QTRY_COMPARE_WITH_TIMEOUT(f.heartbeats(s1), std::size_t(2), 3000);

        // Paused by the player itself, then buffering: the ticks go by without a heartbeat.
        *f.playing = false;
        // 2.5 real seconds are 75 app seconds, so at least two ticks pass in this pause and two
        // more in the next one.
        QTest::qWait(2500);
        *f.playing = true;
        *f.buffering = true;
        QTest::qWait(2500);
        QCOMPARE(f.heartbeats(s1), std::size_t(2));
        // The two pauses come to about 150 app seconds, which is below 300, so the session is
        // still the first one.
        QCOMPARE(f.starts(), std::size_t(1));

        // Playing again after 300 s without an accepted heartbeat: the next tick starts a new session.
        *f.buffering = false;
        AppClock::instance().jumpWallTime(300s);
        QTRY_COMPARE_WITH_TIMEOUT(f.starts(), std::size_t(2), 3000);
        QTRY_COMPARE(f.service().sessionId(), std::optional<QString>(QStringLiteral("s2")));
        // The old session gets no parting heartbeat; it is ended once and the new one takes over.
        QCOMPARE(f.heartbeats(s1), std::size_t(2));
        QCOMPARE(f.ends(s1), std::size_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(f.heartbeats(QStringLiteral("s2")), std::size_t(1), 3000);
    }

    // Failed heartbeats change nothing until 300 s have passed since the last accepted one.
    void failedHeartbeatsLeadToANewSessionAfter300s() {
        LivestreamHeartbeatServiceFixture f;
        awaitTask(f.startSession());
        FakeFault refused;
        refused.status = 503;
        // Applies to the heartbeats of s1 alone, so the replacement session is not affected.
        f.server.fault("POST", kPrefix + "s1/heartbeat", refused);
        QTRY_COMPARE_WITH_TIMEOUT(f.heartbeats(QStringLiteral("s1")), std::size_t(2), 4000);
        // Two failed ticks are about 60 app seconds, well short of the limit, so no new start has
        // been sent.
        QCOMPARE(f.starts(), std::size_t(1));
        // No heartbeat was ever accepted here, so the time has to count from the start of the
        // session.
        AppClock::instance().jumpWallTime(300s);
        QTRY_COMPARE_WITH_TIMEOUT(f.starts(), std::size_t(2), 3000);
        QTRY_COMPARE(f.service().sessionId(), std::optional<QString>(QStringLiteral("s2")));
    }

    void endWhileTheStartWaitsEndsThatSessionWhenItArrives() {
        LivestreamHeartbeatServiceFixture f;
        FakeFault slow;
        // Keeps the start without an answer for half a real second, long enough to call end in
        // between.
        slow.delayBeforeHeadersMs = 500;
        f.server.fault("POST", kStart, slow);
        QCoro::Task<> starting = f.startSession();
        // Holds without awaiting, because the task has already run up to its request.
        QVERIFY(f.service().isStarting());
        // No session id is known yet, so there is nothing to send. The service has to remember the
        // wish to end and act on it when s1 arrives.
        awaitTask(f.service().end());
        QVERIFY(!f.service().isStarting());
        awaitTask(std::move(starting));
        // The start that came too late closes its own session; otherwise s1 would stay open on the
        // server with no one sending heartbeats.
        QCOMPARE(f.ends(QStringLiteral("s1")), std::size_t(1));
        QVERIFY(!f.service().sessionId());
        QVERIFY(!f.service().heartbeatTimerActive());
    }

    void endEndsTheSessionOnTheServer() {
        LivestreamHeartbeatServiceFixture f;
        awaitTask(f.startSession());
        awaitTask(f.service().end());
        QCOMPARE(f.ends(QStringLiteral("s1")), std::size_t(1));
        QVERIFY(!f.service().sessionId());
        QVERIFY(!f.service().heartbeatTimerActive());
        // Nothing left to end.
        awaitTask(f.service().end());
        QCOMPARE(f.ends(QStringLiteral("s1")), std::size_t(1));
    }

    void offlineStopsTheTimerAndTheReturnDecidesOnTheSession_data() {
        // The wait below adds 1.5 real seconds, which are 45 app seconds. The rows thus return
        // after about 245 s and 345 s, on either side of the limit of 300 s.
        QTest::addColumn<int>("offlineSeconds");
        QTest::addColumn<bool>("newSession");
        QTest::newRow("back within 300 s") << 200 << false;
        QTest::newRow("back after 300 s") << 300 << true;
    }
    void offlineStopsTheTimerAndTheReturnDecidesOnTheSession() {
        QFETCH(int, offlineSeconds);
        QFETCH(bool, newSession);
        LivestreamHeartbeatServiceFixture f;
        awaitTask(f.startSession());
        f.setOnline(false);
        // Going offline stops the timer at once but keeps the session, since the connection may be
        // back in time.
        QVERIFY(!f.service().heartbeatTimerActive());
        QCOMPARE(f.service().sessionId(), std::optional<QString>(QStringLiteral("s1")));
        // Longer than the one real second between ticks, so a timer still running would have sent
        // a heartbeat.
        QTest::qWait(1500);
        QCOMPARE(f.heartbeats(QStringLiteral("s1")), std::size_t(0));
        AppClock::instance().jumpWallTime(std::chrono::seconds(offlineSeconds));
        // Taken before the connection returns, for the same reason as the start time in the
        // heartbeat test.
        const qint64 backAt = f.appNowMs();
        f.setOnline(true);
        if (newSession) {
            QTRY_COMPARE(f.service().sessionId(), std::optional<QString>(QStringLiteral("s2")));
            // The session that ran out is closed on the server as well, not just forgotten.
            QCOMPARE(f.ends(QStringLiteral("s1")), std::size_t(1));
        } else {
            QCOMPARE(f.service().sessionId(), std::optional<QString>(QStringLiteral("s1")));
            QVERIFY(f.service().heartbeatTimerActive());
            QTRY_COMPARE_WITH_TIMEOUT(f.heartbeats(QStringLiteral("s1")), std::size_t(1), 3000);
            // The interval begins anew on return: the first heartbeat comes a full 30 app seconds
            // later, not immediately.
            QVERIFY(f.appNowMs() - backAt >= 29'000);
            QCOMPARE(f.starts(), std::size_t(1));
        }
    }
};

QTEST_MAIN(TestLivestreamHeartbeatService)
#include "tst_livestream_heartbeat_service.moc"
