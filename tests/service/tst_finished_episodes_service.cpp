/*
 * Drives FinishedEpisodesService against a fake HTTP endpoint and checks which episode ids it asks
 * about, how it batches them and what it keeps of the answers. Ids enter through register_, the
 * routed handler answers from state shared with the test, and the result shows up as isFinished
 * and a rising revision. What the service knows belongs to an identity made of user id and device
 * id, so several tests swap the stored user id midway and watch revision and generation move. The
 * service is one instance for the whole process, so a test has to start from a reset and must not
 * leave a lookup behind for its successor.
 */
#include "api_backend_fixture.h"

#include "service/finished_episodes_service.h"
#include "fake_plugins.h"
#include "utils/event_bus.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {
const std::string kCompletedPath = "/api/podcast-management/play-history/flutter/completed-episodes";

// A lookup endpoint that answers the ids its test calls finished, after a pause, and notes how many lookups ran at
// once.
struct Lookups {
    // Guards finished, which the test fills through finish() while a handler may be reading it.
    std::mutex mutex;
    std::set<std::string> finished;
    // Read by the handler without the lock, so a test changes it before it registers its first id.
    int delayMs = 20;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
};

struct FinishedEpisodesServiceFixture : ApiBackendFixture {
    // Shared with the route handler. Members of this struct are destroyed before the base that
    // holds the server, so a handler still running at that moment needs its own hold on the state.
    std::shared_ptr<Lookups> lookups = std::make_shared<Lookups>();

    // The reset comes first so that no state of an earlier test survives, and the device id is
    // awaited so that it is stored before a lookup can be built.
    explicit FinishedEpisodesServiceFixture(const QString &deviceId = QStringLiteral("d9")) {
        FinishedEpisodesService::resetForTests();
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, deviceId));
        server.route("POST", kCompletedPath, [state = lookups](const FakeRequest &request) {
            // The new count includes this request, so a lone lookup sees 1 and an overlapping
            // second one sees 2.
            const int now = ++state->running;
            int seen = state->mostAtOnce.load();
            // Raises the maximum without a lock. When the exchange fails, seen is reloaded: with
            // now at 2 and another handler having just stored 3, seen becomes 3 and the loop ends
            // without lowering it.
            while (now > seen && !state->mostAtOnce.compare_exchange_weak(seen, now)) {
            }
            // The pause sits between counting up and counting down, which gives parallel lookups
            // time to overlap and be noticed. It is taken outside the lock, otherwise handlers
            // would wait for each other's pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(state->delayMs));
            qy::ordered_json answer = qy::ordered_json::array();
            const qy::ordered_json asked = qy::parseJson(request.body);
            {
                std::lock_guard lock(state->mutex);
                for (const auto &id : asked["episodeIds"])
                    if (state->finished.count(id.get<std::string>()))
                        answer.push_back(id);
            }
            // Drops before the answer leaves the server, so running == 0 means that the handler is
            // done, not that the service has the answer. Tests therefore wait a little longer
            // after seeing 0.
            --state->running;
            return FakeResponse{200, answer.dump(), "application/json", {}};
        });
    }
    ~FinishedEpisodesServiceFixture() {
        // No lookup of this test may still be on its way when the server stops.
        if (!QTest::qWaitFor([&] { return lookups->running == 0; }, 5000))
            qWarning("a lookup was still running when the fixture ended");
        // Lets the event loop deliver an answer whose handler has just finished, so that it lands
        // before the reset and not in the next test.
        QTest::qWait(50);
        FinishedEpisodesService::resetForTests();
    }
    void finish(const std::string &id) {
        std::lock_guard lock(lookups->mutex);
        lookups->finished.insert(id);
    }
    // Leaves out requests to other paths, so index 0 is the first lookup whatever else was sent.
    std::vector<qy::ordered_json> bodies() const {
        std::vector<qy::ordered_json> out;
        for (const FakeRequest &request : server.requests())
            if (request.path == kCompletedPath)
                out.push_back(qy::parseJson(request.body));
        return out;
    }
    std::size_t lookupsSent() const { return server.count("POST", kCompletedPath); }
    // Changes the stored user id and the token but emits no login event. A test that wants the
    // service to be told emits the event afterwards.
    void signIn(const QString &userId, const QString &token) {
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, userId));
        AppNet::instance().addTokenToHead(token);
    }
};
} // namespace

class TestFinishedEpisodesService : public QObject {
    Q_OBJECT
private slots:
    // 250 ids make batches of 100, 100 and 50. The finished ids are spread so that each batch
    // holds one: e0 in the first, e120 in the second, e249 in the third. Each answer thus changes
    // something and the revision ends at 3.
    void idsRegisteredTogetherGoOutInSequentialBatchesOfAHundred() {
        FinishedEpisodesServiceFixture f;
        f.finish("e0");
        f.finish("e120");
        f.finish("e249");
        auto &service = FinishedEpisodesService::instance();
        QSignalSpy revisions(&service, &FinishedEpisodesService::revisionChanged);
        for (int i = 0; i < 250; ++i)
            service.register_(QStringLiteral("E%1").arg(i)); // sent in lower case
        // The request count reaches 3 when the last lookup arrives, before its answer is
        // processed, so the revision needs a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(f.lookupsSent(), std::size_t(3), 5000);
        QTRY_COMPARE(revisions.count(), 3);
        const auto bodies = f.bodies();
        QCOMPARE(bodies[0]["episodeIds"].size(), std::size_t(100));
        QCOMPARE(bodies[1]["episodeIds"].size(), std::size_t(100));
        QCOMPARE(bodies[2]["episodeIds"].size(), std::size_t(50));
        QCOMPARE(bodies[0]["episodeIds"][0], qy::ordered_json("e0"));
        QCOMPARE(bodies[2]["episodeIds"][49], qy::ordered_json("e249"));
        QCOMPARE(bodies[0]["deviceId"], qy::ordered_json("d9")); // a guest's lookups carry the device id
        // A maximum of 1 shows that a batch is sent after the one before it has been answered.
        QCOMPARE(f.lookups->mostAtOnce.load(), 1);

        QVERIFY(service.isFinished("e0"));
        QVERIFY(service.isFinished("E120")); // letter case does not matter
        QVERIFY(!service.isFinished("e1"));
        QCOMPARE(service.revision(), 3);
        // Known ids are not asked again.
        service.register_(QStringLiteral("e0"));
        service.register_(QStringLiteral("e1"));
        // There is no event to wait for when nothing should happen, so a fixed pause gives an
        // unwanted request time to appear. e1 was answered as not finished, and that counts as
        // known too.
        QTest::qWait(500);
        QCOMPARE(f.lookupsSent(), std::size_t(3));
    }

    void signedInLookupsCarryNoDeviceId() {
        FinishedEpisodesServiceFixture f;
        f.signIn(QStringLiteral("u-1"), QStringLiteral("h.p.s"));
        FinishedEpisodesService::instance().register_(QStringLiteral("e1"));
        QTRY_COMPARE(f.lookupsSent(), std::size_t(1));
        // Comparing the whole text of the body makes any additional field fail the test, a device
        // id included.
        QCOMPARE(f.bodies()[0].dump(), std::string(R"({"episodeIds":["e1"]})"));
        QCOMPARE(f.last().header("Authorization"), std::string("Bearer h.p.s"));
    }

    // A well-formed answer of the wrong shape and a refused request have to count as the same kind
    // of failure.
    void failedLookupIsRetriedOnceOnTheNextRegistration_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("an object instead of a list") << 200 << R"({"items":["e1"]})";
        QTest::newRow("server error") << 500 << "{}";
    }
    void failedLookupIsRetriedOnceOnTheNextRegistration() {
        QFETCH(int, status);
        QFETCH(QString, body);
        FinishedEpisodesServiceFixture f;
        f.finish("e1");
        FakeFault failing;
        failing.status = status;
        failing.body = body.toStdString();
        // Covers the first lookup and its one retry. A third lookup would get through to the
        // handler, which lists e1 as finished, so it would show in both final checks.
        failing.times = 2;
        f.server.fault("POST", kCompletedPath, failing);
        auto &service = FinishedEpisodesService::instance();
        service.register_(QStringLiteral("e1"));
        QTRY_COMPARE(f.lookupsSent(), std::size_t(1));
        // The request is counted on arrival; this pause lets the failure get back to the service
        // before its state is read or the id is registered again.
        QTest::qWait(100);
        QVERIFY(!service.isFinished("e1"));
        QCOMPARE(service.revision(), 0);
        QVERIFY(f.env.toasts().texts.isEmpty()); // lookups are silent

        service.register_(QStringLiteral("e1"));
        QTRY_COMPARE(f.lookupsSent(), std::size_t(2));
        QTest::qWait(100);
        // Two failures: never asked again under this identity, even though the server would answer now.
        service.register_(QStringLiteral("e1"));
        QTest::qWait(500);
        QCOMPARE(f.lookupsSent(), std::size_t(2));
        QVERIFY(!service.isFinished("e1"));
    }

    // The second registration differs in letter case, so it also shows that pending ids are
    // compared without regard to case. The 700 ms wait outlasts the 400 ms lookup and covers the
    // time after its answer.
    void registeringWhileTheLookupRunsSendsNothingNew() {
        FinishedEpisodesServiceFixture f;
        f.lookups->delayMs = 400;
        auto &service = FinishedEpisodesService::instance();
        service.register_(QStringLiteral("e1"));
        QTRY_COMPARE(f.lookupsSent(), std::size_t(1));
        service.register_(QStringLiteral("E1"));
        QTest::qWait(700);
        QCOMPARE(f.lookupsSent(), std::size_t(1));
    }

    void identityChangeDuringALookupDropsItsAnswer() {
        FinishedEpisodesServiceFixture f;
        f.finish("e1");
        f.lookups->delayMs = 400;
        auto &service = FinishedEpisodesService::instance();
        const int before = service.generation();
        service.register_(QStringLiteral("e1"));
        // Waits until the handler holds the request. Changing the identity earlier could let the
        // lookup go out under the new one, and there would be no late answer to drop.
        QTRY_COMPARE(f.lookups->running.load(), 1);
        // Signing in on the device changes the identity.
        f.signIn(QStringLiteral("u-1"), QStringLiteral("h.p.s"));
        EventBus::instance().emit_(LoginStateChangedEvent{});
        // The identity change alone accounts for this step. The revision must still be 1 after the
        // answer has arrived, which shows that the answer was not applied.
        QTRY_COMPARE(service.revision(), 1);
        // The key is the user id, a bar and the device id. A guest has an empty first half, as in
        // "|d9".
        QCOMPARE(service.identityKey(), std::optional<QString>(QStringLiteral("u-1|d9")));
        QCOMPARE(service.generation(), before + 1);
        QTRY_COMPARE(f.lookups->running.load(), 0);
        QTest::qWait(100);
        QVERIFY(!service.isFinished("e1"));
        QCOMPARE(service.revision(), 1);
    }

    void markFinishedOfAnOlderIdentityIsIgnored() {
        FinishedEpisodesServiceFixture f;
        auto &service = FinishedEpisodesService::instance();
        // Stands for work begun as a guest that reports back after the sign-in. The generation
        // handed to markFinished tells the service which identity the report belongs to.
        const int guestGeneration = service.generation();
        f.signIn(QStringLiteral("u-1"), QStringLiteral("h.p.s"));
        service.markFinished(QStringLiteral("e1"), guestGeneration); // notices the new identity itself
        QVERIFY(!service.isFinished("e1"));
        QCOMPARE(service.revision(), 1); // the identity change only

        service.markFinished(QStringLiteral("AB12"), service.generation());
        QVERIFY(service.isFinished("ab12"));
        QCOMPARE(service.revision(), 2);
        service.markFinished(QStringLiteral("ab12"), service.generation()); // no change, no rebuild
        QCOMPARE(service.revision(), 2);
        // Ids of an identity that has not been synchronised read as not finished.
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QStringLiteral("u-2")));
        QVERIFY(!service.isFinished("ab12"));
    }

    void signOutEventForgetsTheStates() {
        FinishedEpisodesServiceFixture f;
        auto &service = FinishedEpisodesService::instance();
        f.signIn(QStringLiteral("u-1"), QStringLiteral("h.p.s"));
        service.markFinished(QStringLiteral("e1"), service.generation());
        QVERIFY(service.isFinished("e1"));
        // Sign-in and markFinished have already moved the revision, so the sign-out is measured
        // from here.
        const int revision = service.revision();
        // The user id is emptied before the event goes out, so the service finds the guest
        // identity when it handles the event.
        awaitTask(UserData::instance().setStringValue(PrefKeys::id, QString()));
        EventBus::instance().emit_(LogoutEvent{});
        QTRY_COMPARE(service.revision(), revision + 1);
        QCOMPARE(service.identityKey(), std::optional<QString>(QStringLiteral("|d9")));
        // The guest asks anew.
        service.register_(QStringLiteral("e1"));
        // e1 was finished for u-1, yet it is looked up again: states do not carry over from one
        // identity to another.
        QTRY_COMPARE(f.lookupsSent(), std::size_t(1));
    }
};

QY_TEST_MAIN(TestFinishedEpisodesService)
#include "tst_finished_episodes_service.moc"
