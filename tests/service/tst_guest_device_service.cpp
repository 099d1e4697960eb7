/*
 * Checks how GuestDeviceService::ensure obtains a device id: from the preferences if one is
 * stored, otherwise by a registration request that concurrent callers share. A successful
 * registration stores the id and passes it on to FinishedEpisodesService, whose identity key the
 * tests read to see that. A failed one yields an empty string and holds back further requests for
 * a minute, which the tests step through by jumping the app clock. The stored id, the failure time
 * and the clock outlive a single test, so the fixture puts them back.
 */
#include "api_backend_fixture.h"
#include "fake_backend.h"
#include "qtest_printers.h"
#include "request_gate.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "service/finished_episodes_service.h"
#include "service/guest_device_service.h"
#include "utils/app_clock.h"

#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {
const std::string kDeviceRoute = "/api/podcast-management/device";

// Preferences open, the API override on the fake backend, no failure remembered, and the identity unknown.
struct GuestDeviceServiceFixture : ApiBackendFixture {
    // Both services are reset because a registration also sets the identity of
    // FinishedEpisodesService; a key left from an earlier test would hide whether that happened.
    GuestDeviceServiceFixture() {
        GuestDeviceService::resetForTests();
        FinishedEpisodesService::resetForTests();
    }
    ~GuestDeviceServiceFixture() {
        // Takes back the clock jumps, so the next test does not begin in the future.
        AppClock::instance().reset();
        GuestDeviceService::resetForTests();
    }
    std::size_t posts() const { return server.count("POST", kDeviceRoute); }
    QString stored() const { return UserData::instance().getStringValue(PrefKeys::myDefId); }
};
} // namespace

class TestGuestDeviceService : public QObject {
    Q_OBJECT
private slots:
    void storedIdIsGivenWithoutARequest() {
        GuestDeviceServiceFixture f;
        // The route would answer with a different id, so a needless request would show in the
        // result as well as in the count.
        f.server.routeJson("POST", kDeviceRoute, R"({"id":"new"})");
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("kept")));
        QCOMPARE(awaitTask(GuestDeviceService::ensure()), QStringLiteral("kept"));
        // Giving out a stored id does not touch the identity, which is still unknown here.
        QCOMPARE(f.posts(), std::size_t(0));
        // The identity was left alone.
        QVERIFY(!FinishedEpisodesService::instance().identityKey().has_value());
    }

    void concurrentCallersShareOneRegistration() {
        GuestDeviceServiceFixture f;
        f.server.routeJson("POST", kDeviceRoute, R"({"id":"guest-7","other":1})");
        FakeFault slow;
        slow.delayBeforeHeadersMs = 300; // all three calls arrive while the registration runs
        f.server.fault("POST", kDeviceRoute, slow);
        // All three calls are made before the first is awaited. A QCoro task runs at once up to
        // its first suspension, so the second and third find the registration of the first under
        // way.
        auto a = GuestDeviceService::ensure();
        auto b = GuestDeviceService::ensure();
        auto c = GuestDeviceService::ensure();
        QCOMPARE(awaitTask(std::move(a)), QStringLiteral("guest-7"));
        QCOMPARE(awaitTask(std::move(b)), QStringLiteral("guest-7"));
        QCOMPARE(awaitTask(std::move(c)), QStringLiteral("guest-7"));
        QCOMPARE(f.posts(), std::size_t(1));
        // The registration sends an empty object as its body.
        QCOMPARE(f.server.requests().back().body, std::string("{}"));
        QCOMPARE(f.stored(), QStringLiteral("guest-7"));
        const auto &finished = FinishedEpisodesService::instance();
        // Nothing in this test synchronises the identity, so the key shows that the registration
        // did. The part before the bar is empty for a guest.
        QCOMPARE(finished.identityKey(), std::optional<QString>(QStringLiteral("|guest-7")));
        // Stored now: later calls send nothing.
        QCOMPARE(awaitTask(GuestDeviceService::ensure()), QStringLiteral("guest-7"));
        QCOMPARE(f.posts(), std::size_t(1));
    }

    // A registration that answers after a sign-in stored an id leaves that id alone: the signed-in id stays, and
    // the late registration gives it to its callers.
    void aLateRegistrationKeepsTheIdStoredMeanwhile() {
        GuestDeviceServiceFixture f;
        // Held by the test and by the handler. It stops the answer at a chosen point, where a
        // fixed delay would leave the order of events to chance.
        const std::shared_ptr<RequestGate> gate = RequestGate::make();
        f.server.route("POST", kDeviceRoute, [gate](const FakeRequest &) {
            gate->pass();
            return FakeResponse{200, R"({"id":"guest-late"})", "application/json", {}};
        });
        QCoro::Task<QString> registering = GuestDeviceService::ensure();
        // Once the handler waits, ensure has already found no stored id and sent its request.
        // Storing an id sooner would make it return that id without registering.
        QTRY_VERIFY(gate->isWaiting());
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("device-9")));
        // Brings the identity to "|device-9" before the late answer, so the check below can tell
        // whether the answer replaced it.
        FinishedEpisodesService::instance()._syncIdentity();
        gate->open();
        // The caller gets the id that is stored now, not the "guest-late" from the answer.
        QCOMPARE(awaitTask(std::move(registering)), QStringLiteral("device-9"));
        QCOMPARE(f.posts(), std::size_t(1));
        QCOMPARE(f.stored(), QStringLiteral("device-9"));
        QCOMPARE(FinishedEpisodesService::instance().identityKey(),
                 std::optional<QString>(QStringLiteral("|device-9")));
        // Nothing failed: no later call is held back, and none sends a request.
        QCOMPARE(awaitTask(GuestDeviceService::ensure()), QStringLiteral("device-9"));
        QCOMPARE(f.posts(), std::size_t(1));
    }

    // An error status, a missing id, an empty id, an array and a number as id must all block
    // alike. The last is the one for which a log line is expected.
    void failureBlocksNewAttemptsForAMinute_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("logLine"); // "" when nothing is logged
        QTest::newRow("server error") << 500 << "{}"
                                      << "";
        QTest::newRow("no id") << 200 << "{}"
                               << "";
        QTest::newRow("empty id") << 200 << R"({"id":""})"
                                  << "";
        QTest::newRow("not an object") << 200 << "[]"
                                       << "";
        QTest::newRow("id of the wrong type") << 200 << R"({"id":12})"
                                              << "GuestDeviceService: create device id failed: ";
    }
    void failureBlocksNewAttemptsForAMinute() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, logLine);
        GuestDeviceServiceFixture f;
        // The fault takes the first request and this route the following ones, so a retry that
        // came too early would return "late" and be noticed.
        f.server.routeJson("POST", kDeviceRoute, R"({"id":"late"})");
        FakeFault failing;
        failing.status = status;
        failing.body = body.toStdString();
        failing.times = 1;
        f.server.fault("POST", kDeviceRoute, failing);
        f.env.clearLog();

        // Failure reaches the caller as an empty string, not as an exception.
        QCOMPARE(awaitTask(GuestDeviceService::ensure()), QString());
        QCOMPARE(f.posts(), std::size_t(1));
        if (!logLine.isEmpty())
            QCOMPARE(f.env.logLinesStartingWith(logLine).size(), 1);
        QCOMPARE(f.stored(), QString());

        // At 59 s the minute is not over: the empty result comes back without a request, which is
        // why the count stays at 1.
        AppClock::instance().jumpWallTime(59s);
        QCOMPARE(awaitTask(GuestDeviceService::ensure()), QString());
        QCOMPARE(f.posts(), std::size_t(1));

        AppClock::instance().jumpWallTime(2s); // the jumps add up: 61 s after the failure
        QCOMPARE(awaitTask(GuestDeviceService::ensure()), QStringLiteral("late"));
        QCOMPARE(f.posts(), std::size_t(2));
        QCOMPARE(f.stored(), QStringLiteral("late"));
        // The delayed success does the same as an immediate one: it stores the id and sets the
        // identity.
        QCOMPARE(FinishedEpisodesService::instance().identityKey(), std::optional<QString>(QStringLiteral("|late")));
    }

    void successClearsTheFailureTime() {
        GuestDeviceServiceFixture f;
        FakeFault failing;
        failing.status = 500;
        failing.times = 1;
        f.server.fault("POST", kDeviceRoute, failing);
        f.server.routeJson("POST", kDeviceRoute, R"({"id":"ok"})");
        QCOMPARE(awaitTask(GuestDeviceService::ensure()), QString());
        AppClock::instance().jumpWallTime(61s);
        QCOMPARE(awaitTask(GuestDeviceService::ensure()), QStringLiteral("ok"));
        // The id goes (as a wipe of the preferences would) and a new registration may start at once.
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QString()));
        // A different answer tells the second registration apart from a remembered result of the
        // first.
        f.server.routeJson("POST", kDeviceRoute, R"({"id":"again"})");
        QCOMPARE(awaitTask(GuestDeviceService::ensure()), QStringLiteral("again"));
        // One failed request, one that gave "ok" and one that gave "again".
        QCOMPARE(f.posts(), std::size_t(3));
    }
};

QY_TEST_MAIN(TestGuestDeviceService)
#include "tst_guest_device_service.moc"
