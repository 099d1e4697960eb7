/*
 * Tests the binding to a native proxy library, the service that starts and steers that proxy, and
 * the app's requests as they pass through it or fall back to a direct connection. The library is
 * replaced by a table of C functions over one global record, which notes calls and posts answers
 * from other threads. A SOCKS relay plays the proxy and a fake backend the API. A test sets the
 * relay's port and the function table before it initializes the service, because initialization
 * may start the proxy at once. The last tests cover the shared-result and single-flight helpers.
 */
#include "fake_backend.h"
#include "socks5_relay.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/app_lifecycle.h"
#include "net/app_net.h"
#include "service/vexo_service_io.h"
#include "utils/app_clock.h"
#include "utils/shared_result.h"
#include "vexo/vexo_ffi.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {
// A result record as the library lays it out, with the text it points to kept beside it.
struct ResultBuffer {
    // Zeroed, so the parts makeResult does not write read as zero.
    std::byte bytes[VexoLayout::kResultSize] = {};
    QByteArray text;
};

ResultBuffer *makeResult(std::uint8_t discriminant, const QByteArray &text = {}, quint16 port = 0) {
    auto *result = new ResultBuffer;
    result->text = text;
    result->bytes[0] = std::byte(discriminant);
    // Points into the copy held by the record and not at the argument, so it stays valid as long
    // as the record lives. A null text gives a null pointer, while an empty but non-null one gives
    // a pointer to a terminator.
    const char *pointer = text.isNull() ? nullptr : result->text.constData();
    std::memcpy(result->bytes + 8, &pointer, sizeof pointer);
    std::memcpy(result->bytes + 16, &port, sizeof port);
    return result;
}

// The proxy library as the tests play it: C functions over one recorded state.
struct FakeLibrary {
    // The fakes hold this while they append to the vectors of freed records, sleep calls and
    // logging texts.
    std::mutex mutex;
    // Holds one entry per release, so a record released twice appears twice.
    std::vector<void *> freed;
    std::vector<int> sleeping;
    std::vector<QString> loggingConfigs;
    QString startDataDirectory;
    std::atomic<int> startCalls{0};
    std::atomic<int> reconnectCalls{0};
    // What start and reconnect answer: an error message, or the proxy's port on 127.0.0.1.
    QByteArray startError;
    quint16 proxyPort = 0;
    int answerDelayMs = 30;
    // Kept so that reset can join them; a thread object destroyed while still joinable ends the
    // program.
    std::vector<std::thread> posters;

    // The threads are joined before anything is cleared, so no answer from one test is still on
    // its way when the next one starts.
    void reset() {
        for (std::thread &poster : posters)
            poster.join();
        posters.clear();
        freed.clear();
        sleeping.clear();
        loggingConfigs.clear();
        startDataDirectory.clear();
        startCalls = 0;
        reconnectCalls = 0;
        startError.clear();
        proxyPort = 0;
        answerDelayMs = 30;
    }
    int freeCount(const void *result) {
        std::lock_guard lock(mutex);
        return int(std::count(freed.begin(), freed.end(), result));
    }
    // Answers from a thread of its own after a while, as the library does.
    void answer(VexoPortRecord *port, ResultBuffer *result) {
        // The function, the id and the delay are copied out first. The thread then needs neither
        // the port record, which belongs to the caller, nor the shared state a test may change.
        const auto post = port->post;
        const std::int64_t id = port->nativePort;
        const int delay = answerDelayMs;
        posters.emplace_back([post, id, result, delay] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // A port message is a single 64-bit integer, so the record's address travels as a
            // number.
            post(id, std::int64_t(reinterpret_cast<std::intptr_t>(result)));
        });
    }
};
// Global because plain C function pointers cannot carry an object. It therefore outlives each test
// and is reset both before and after.
FakeLibrary g_library;

void fakeStart(const char *, const char *, const void *reserved, const char *dataDirectory, void *deviceInfo,
               VexoPortRecord *port) {
    ++g_library.startCalls;
    g_library.startDataDirectory = QString::fromUtf8(dataDirectory);
    // Stops the whole program, since a C function without a return value has no other way to fail
    // the test.
    if (reserved != nullptr || deviceInfo == nullptr)
        qFatal("start got a wrong argument");
    // A non-empty startError selects the error case; otherwise the answer is the address with the
    // port the test has set.
    g_library.answer(port, g_library.startError.isEmpty() ? makeResult(2, "127.0.0.1", g_library.proxyPort)
                                                          : makeResult(0, g_library.startError));
}
// Takes no notice of startError, so a test can let start fail and reconnect succeed.
void fakeReconnect(VexoPortRecord *port) {
    ++g_library.reconnectCalls;
    g_library.answer(port, makeResult(2, "127.0.0.1", g_library.proxyPort));
}
void fakeSetSleeping(std::int32_t sleeping) {
    std::lock_guard lock(g_library.mutex);
    g_library.sleeping.push_back(sleeping);
}
// Only notes the pointer and frees nothing, which lets readsResultRecords keep its record in a
// unique_ptr and look up the address after the release.
void fakeFreeResult(void *result) {
    std::lock_guard lock(g_library.mutex);
    g_library.freed.push_back(result);
}
void fakeStartLogging(const char *startConfig, const char *, const void *) {
    std::lock_guard lock(g_library.mutex);
    g_library.loggingConfigs.push_back(QString::fromUtf8(startConfig));
}

// Filled by position, so the order has to match the fields of the table type. It lives for the
// whole program, and tests can hand out its address freely.
const VexoFunctionTable kFakeTable{fakeStart, fakeReconnect, fakeSetSleeping, fakeFreeResult, fakeStartLogging};

// The app's lifecycle as a test drives it.
class FakeLifecycle : public IAppLifecycle {
public:
    AppLifecycleState state() const override { return _state; }
    // Dropped, as no test here goes through an exit.
    void deferExitUntil(QCoro::Task<>) override {}
    // The state is stored before the signal goes out, so a listener that asks state() already sees
    // the new value. Setting the same state again would signal again.
    void set(AppLifecycleState state) {
        _state = state;
        emit stateChanged(state);
    }

private:
    AppLifecycleState _state = AppLifecycleState::resumed;
};

// An empty string means that nothing was thrown. Exceptions not derived from std::exception pass
// through.
QString failureOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The same for a task, whose exception comes out of the wait for it.
QString awaitedFailure(QCoro::Task<> task) {
    try {
        awaitTask(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
} // namespace

class TestVexoBridge : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Held by pointer so that each test gets a new server and environment from init, and cleanup
    // decides the order in which they go.
    std::unique_ptr<FakeBackend> server;

    // A failed QVERIFY in a helper returns from the helper only; the test is marked as failed but
    // runs on.
    void setPreference(const QString &key, bool value) {
        QVERIFY(awaitTask(UserData::instance().setBoolValue(key, value)).has_value());
    }
    // A request through the app's client, answered by the fake backend.
    QString fetchThroughApp(const std::string &path = "/api/echo") {
        server->routeJson("GET", path, "{\"answer\":\"直连或代理\"}");
        const NetResult result = awaitTask(AppNet::instance().get(qs(path)));
        // A failed request gives a marker, and a body without an answer gives an empty string, so
        // neither can pass for the expected text.
        if (result.isFailure())
            return QStringLiteral("<failed>");
        return qs(result.body().value("answer", std::string()));
    }
    // Picks out the lines that speak of the proxy or of the default adapter. An empty list is how
    // the tests show that a direct request is also a silent one.
    QStringList proxyLines() const {
        QStringList lines;
        for (const QString &line : env->logLines()) {
            if (line.contains(QStringLiteral("代理")) || line.contains(QStringLiteral("using default adapter")))
                lines << line;
        }
        return lines;
    }

private slots:
    // Starts with no function table, so a test that wants the library has to install it. User data
    // is loaded before the backend's address is stored as the API base, which sends the app's
    // requests to this test's server.
    void init() {
        g_library.reset();
        VexoDynamicLibrary::setFunctionTableForTests(nullptr);
        env = std::make_unique<TestEnv>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start());
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server->baseUrl())));
    }
    // The server goes before the environment. The reset comes last and joins the answering
    // threads, so none runs on into the next test.
    void cleanup() {
        server.reset();
        env.reset();
        VexoDynamicLibrary::setFunctionTableForTests(nullptr);
        g_library.reset();
    }

    // ---- the binding ----

    void readsResultRecords_data() {
        // Case 0 is an error, 1 a unit and 2 an address; any other byte is refused. A row fills
        // either the address or the failure column, and the empty one tells the test which outcome
        // to expect.
        QTest::addColumn<int>("discriminant");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("failure");
        QTest::newRow("error case") << 0 << QByteArray("tunnel broke") << 0 << QString()
                                    << "VexoException: tunnel broke";
        QTest::newRow("IPv4 address") << 2 << QByteArray("127.0.0.1") << 1080 << "127.0.0.1:1080" << QString();
        // The address is written without brackets around it, and 65535 is the largest port that
        // fits the 16-bit field.
        QTest::newRow("IPv6 address") << 2 << QByteArray("::1") << 65535 << "::1:65535" << QString();
        QTest::newRow("unit where an address was expected")
            << 1 << QByteArray() << 0 << QString()
            << "VexoException: discriminant invalid: expected = ResultUnionDiscriminant.socketAddr, found = "
               "ResultUnionDiscriminant.unit";
        QTest::newRow("unknown case byte")
            << 3 << QByteArray() << 0 << QString() << "VexoException: invalid discriminant value";
        // The text must already be a numeric address; a name is not looked up.
        QTest::newRow("host name instead of an address") << 2 << QByteArray("localhost") << 80 << QString()
                                                         << "VexoException: not a numeric internet address: localhost";
    }
    void readsResultRecords() {
        QFETCH(int, discriminant);
        QFETCH(QByteArray, text);
        QFETCH(int, port);
        QFETCH(QString, address);
        QFETCH(QString, failure);
        // Needed even for reading a record, because releasing it goes through the table, where the
        // count is kept.
        VexoDynamicLibrary::setFunctionTableForTests(&kFakeTable);
        std::unique_ptr<ResultBuffer> result(makeResult(std::uint8_t(discriminant), text, quint16(port)));
        SocketAddress taken;
        // A successful read gives an empty string, which equals the empty failure column, so one
        // comparison serves both kinds of row.
        QCOMPARE(failureOf([&] { taken = takeSocketAddressOrThrow(result.get()); }), failure);
        if (failure.isEmpty())
            QCOMPARE(taken.toString(), address);
        // Released exactly once, on success and on every failure.
        QCOMPARE(g_library.freeCount(result.get()), 1);
    }

    void awaitsAnAnswerPostedFromAnotherThread() {
        VexoArena arena;
        ResultBuffer expected;
        // Declared outside the callback because the thread has to outlive it and be joined after
        // the wait.
        std::thread poster;
        QElapsedTimer elapsed;
        elapsed.start();
        void *result = awaitTask(untilPortReturnsResult(arena, [&](VexoPortRecord *port) {
            QVERIFY(port->post != nullptr);
            poster = std::thread([post = port->post, id = port->nativePort, &expected] {
                // Puts the answer after the return of the callback, so the task really has to wait
                // for it.
                std::this_thread::sleep_for(30ms);
                post(id, std::int64_t(reinterpret_cast<std::intptr_t>(&expected)));
                // Only the first answer counts.
                post(id, 1);
            });
        }));
        // The thread refers to the local record and still posts a second time after the wait has
        // ended, so it must finish before this function does.
        poster.join();
        QCOMPARE(result, static_cast<void *>(&expected));
        // A little below the 30 ms of sleep, to leave room for timer rounding.
        QVERIFY(elapsed.elapsed() >= 25);
        // A closed port refuses posts.
        QVERIFY(!VexoReceivePort::post(std::numeric_limits<std::int64_t>::max(), 7));
    }

    void copiesTextsIntoTheArena() {
        VexoArena arena;
        // No text becomes a null pointer, which differs from a pointer to an empty string.
        QVERIFY(arena.copyStringToArena(std::nullopt) == nullptr);
        QCOMPARE(QString::fromUtf8(arena.copyStringToArena(QStringLiteral("青屿 vexo"))), QStringLiteral("青屿 vexo"));
        // The device record needs the library.
        QCOMPARE(failureOf([&] { arena.allocDeviceInfo(); }),
                 QStringLiteral("VexoException: unsupported platform: iOS/Android only"));
    }

    // ---- the service ----

    void withoutTheLibraryEverythingGoesDirect() {
        // The table is still null from init, so initialization fails before any library function
        // could be called.
        QCOMPARE(awaitedFailure(VexoService::instance().initialize()),
                 QStringLiteral("VexoException: unsupported platform: iOS/Android only"));
        const VexoService &service = VexoService::instance();
        QVERIFY(!service.initialized());
        // It failed before the settings were read: enabled keeps its initial false, not the default true.
        QVERIFY(!service.enabled());
        QVERIFY(!env->logLinesContaining(
                        QStringLiteral("ERROR: Failed to initialize Vexo service: VexoException: unsupported platform: "
                                       "iOS/Android only"))
                     .isEmpty());
        // The failed initialization does not stop requests, and no proxy line shows up in the log
        // for this one.
        QCOMPARE(fetchThroughApp(), QStringLiteral("直连或代理"));
        QCOMPARE(proxyLines(), QStringList());
        // Starting after the failure is refused with a different message, since the service never
        // became initialized.
        QCOMPARE(awaitedFailure(VexoService::instance().start()), QStringLiteral("Vexo service not initialized"));
    }

    void settingsDecideWhetherItStarts_data() {
        // An empty optional leaves the preference unwritten, so the service falls back to its own
        // default. With both unset the proxy starts, which shows that both defaults are true.
        QTest::addColumn<std::optional<bool>>("enabled");
        QTest::addColumn<std::optional<bool>>("autoStart");
        QTest::addColumn<bool>("started");
        QTest::newRow("defaults") << std::optional<bool>() << std::optional<bool>() << true;
        QTest::newRow("disabled") << std::optional<bool>(false) << std::optional<bool>() << false;
        QTest::newRow("no auto start") << std::optional<bool>(true) << std::optional<bool>(false) << false;
    }
    void settingsDecideWhetherItStarts() {
        QFETCH(std::optional<bool>, enabled);
        QFETCH(std::optional<bool>, autoStart);
        QFETCH(bool, started);
        Socks5Relay relay;
        QVERIFY(relay.start());
        // The relay has a port only once it has started, and the fake library must know it before
        // initialize asks for the address.
        g_library.proxyPort = relay.port();
        VexoDynamicLibrary::setFunctionTableForTests(&kFakeTable);
        if (enabled)
            setPreference(QStringLiteral("vexo_enabled"), *enabled);
        if (autoStart)
            setPreference(QStringLiteral("vexo_auto_start"), *autoStart);
        // Registered before initialize, because the service tells the proxy about the app's state
        // as soon as it has started.
        env->registry().registerPlugin(QStringLiteral("FakeLifecycle"), std::make_unique<FakeLifecycle>());

        awaitTask(VexoService::instance().initialize());
        const VexoService &service = VexoService::instance();
        QVERIFY(service.initialized());
        QCOMPARE(service.enabled(), enabled.value_or(true));
        QCOMPARE(service.started(), started);
        // Disabled and not auto-started both mean that the library's start is never called, though
        // the service still counts as initialized.
        QCOMPARE(g_library.startCalls.load(), started ? 1 : 0);
        // Logging is set up once in every row, also in those where the proxy stays off.
        QCOMPARE(g_library.loggingConfigs.size(), size_t(1));
        QVERIFY(!env->logLinesContaining(QStringLiteral("VEXO: Vexo service initialized successfully")).isEmpty());

        QCOMPARE(fetchThroughApp(), QStringLiteral("直连或代理"));
        if (!started) {
            // Direct and silent.
            QCOMPARE(proxyLines(), QStringList());
            QCOMPARE(relay.tunnelCount(), 0);
            return;
        }
        QCOMPARE(service.address()->toString(), QStringLiteral("127.0.0.1:%1").arg(relay.port()));
        QVERIFY(g_library.startDataDirectory.endsWith(QStringLiteral("/vexo")));
        QVERIFY(QDir::isAbsolutePath(g_library.startDataDirectory));
        QVERIFY(
            !env->logLinesContaining(QStringLiteral("Vexo proxy started at 127.0.0.1:%1").arg(relay.port())).isEmpty());
        // The proxy learned at once that the app is in the foreground.
        QCOMPARE(g_library.sleeping, std::vector<int>{0});
        // The request went through the tunnel to the fake backend.
        QCOMPARE(relay.tunnelCount(), 1);
        // The relay was asked for the backend's address, so the request really took the tunnel and
        // did not go around it.
        QCOMPARE(relay.lastTarget(), QStringLiteral("127.0.0.1:%1").arg(server->port()));
        const QString url = qs(server->baseUrl()) + QStringLiteral("/api/echo");
        const QStringList lines = proxyLines();
        // Just the beginning and the completion of the one request; a fallback would add a failure
        // line.
        QCOMPARE(lines.size(), 2);
        // Compared only as far as the number sign, as the rest of the line is not fixed by this
        // test.
        QVERIFY2(lines[0].startsWith(QStringLiteral("NETWORK: 代理请求开始: GET ") + url + QStringLiteral(" (#")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(QStringLiteral("NETWORK: 代理请求完成: GET ") + url + QStringLiteral(" (#")),
                 qPrintable(lines[1]));
    }

    void sleepsWhileTheAppIsPaused() {
        auto lifecycle = std::make_unique<FakeLifecycle>();
        // Ownership moves to the registry below, so this plain pointer is what the test keeps for
        // changing the state later.
        FakeLifecycle *states = lifecycle.get();
        // Set before registration and before the service runs, so this is the state found at start
        // and not a change reported to it.
        states->set(AppLifecycleState::inactive);
        env->registry().registerPlugin(QStringLiteral("FakeLifecycle"), std::move(lifecycle));
        Socks5Relay relay;
        QVERIFY(relay.start());
        g_library.proxyPort = relay.port();
        VexoDynamicLibrary::setFunctionTableForTests(&kFakeTable);
        awaitTask(VexoService::instance().initialize());
        // Started while not in the foreground: asleep at once.
        QCOMPARE(g_library.sleeping, std::vector<int>{1});
        states->set(AppLifecycleState::resumed);
        states->set(AppLifecycleState::hidden); // neither a pause nor a resume
        states->set(AppLifecycleState::paused);
        states->set(AppLifecycleState::resumed);
        // One entry each for the start, the first resume, the pause and the second resume. Hidden
        // adds nothing, or the list would have five.
        QCOMPARE(g_library.sleeping, (std::vector<int>{1, 0, 1, 0}));
    }

    void reattachesToAProxyLeftRunning() {
        Socks5Relay relay;
        QVERIFY(relay.start());
        g_library.proxyPort = relay.port();
        // This answer means that a proxy is already there, and the service responds with
        // reconnect. Another error text, as in the next test, fails the start without a reconnect.
        g_library.startError = "vexo already started";
        VexoDynamicLibrary::setFunctionTableForTests(&kFakeTable);
        awaitTask(VexoService::instance().initialize());
        QVERIFY(VexoService::instance().started());
        QCOMPARE(g_library.startCalls.load(), 1);
        QCOMPARE(g_library.reconnectCalls.load(), 1);
        QVERIFY(
            !env->logLinesContaining(QStringLiteral("Reattaching to Vexo retained by the previous engine")).isEmpty());
        // Both answers were released.
        QCOMPARE(g_library.freed.size(), size_t(2));
    }

    void aFailedStartFailsInitialisation() {
        g_library.startError = "no route to the edge";
        VexoDynamicLibrary::setFunctionTableForTests(&kFakeTable);
        // The library's message reaches the caller of initialize, and the service then counts as
        // neither initialized nor started.
        QCOMPARE(awaitedFailure(VexoService::instance().initialize()),
                 QStringLiteral("VexoException: no route to the edge"));
        QVERIFY(!VexoService::instance().initialized());
        QVERIFY(!VexoService::instance().started());
        QVERIFY(
            !env->logLinesContaining(QStringLiteral("Failed to start Vexo proxy: VexoException: no route to the edge"))
                 .isEmpty());
        QCOMPARE(g_library.reconnectCalls.load(), 0);
        // The one error record is released although the start ended in an exception.
        QCOMPARE(g_library.freed.size(), size_t(1));
    }

    void concurrentStartsShareOne() {
        Socks5Relay relay;
        QVERIFY(relay.start());
        g_library.proxyPort = relay.port();
        VexoDynamicLibrary::setFunctionTableForTests(&kFakeTable);
        // Keeps initialize from starting the proxy, so the two calls below are the first ones.
        setPreference(QStringLiteral("vexo_auto_start"), false);
        awaitTask(VexoService::instance().initialize());
        QVERIFY(!VexoService::instance().started());

        int finished = 0;
        // The lambda is named and stays in scope until both runs have finished, because the
        // coroutines reach their captures through it.
        auto startOnce = [&]() -> QCoro::Task<> {
            co_await VexoService::instance().start();
            ++finished;
        };
        auto first = startOnce();
        // The library answers after about 30 ms, so this call comes while the first start is still
        // waiting and joins it.
        auto second = startOnce();
        QVERIFY(QTest::qWaitFor([&] { return finished == 2; }, 5000));
        QCOMPARE(g_library.startCalls.load(), 1);
        // A later call finds it running.
        awaitTask(VexoService::instance().start());
        QCOMPARE(g_library.startCalls.load(), 1);
        QVERIFY(!env->logLinesContaining(QStringLiteral("Vexo proxy is already started")).isEmpty());
    }

    // ---- the transport ----

    void aFailedProxiedRequestIsAnsweredDirectly_data() {
        // One row breaks the proxy itself, the other lets the proxy work and makes the request
        // fail on its way.
        QTest::addColumn<bool>("refusedProxy");
        QTest::addColumn<int>("redirects");
        QTest::newRow("proxy port refused") << true << 0;
        // The direct client stops after five redirects too, so the caller gets the direct attempt's failure.
        QTest::newRow("more redirects than any client follows") << false << 6;
    }
    void aFailedProxiedRequestIsAnsweredDirectly() {
        QFETCH(bool, refusedProxy);
        QFETCH(int, redirects);
        Socks5Relay relay;
        QVERIFY(relay.start());
        // Nothing accepts connections on the refused port, while the library still reports a
        // successful start with it. The failure therefore shows only at the first request.
        g_library.proxyPort = refusedProxy ? quint16(FakeBackend::refusedPort()) : relay.port();
        VexoDynamicLibrary::setFunctionTableForTests(&kFakeTable);
        awaitTask(VexoService::instance().initialize());
        QVERIFY(VexoService::instance().started());

        // A chain of redirects ending in an echo of the body, which must arrive whole on the direct attempt.
        const auto hop = [redirects](const FakeRequest &request) {
            const int n = std::stoi(request.params.at("n"));
            FakeResponse response;
            if (n < redirects) {
                response.status = 302;
                response.headers.push_back({"Location", "/api/hop/" + std::to_string(n + 1)});
                return response;
            }
            // An empty request body is echoed as JSON null, so the response is valid JSON either
            // way.
            response.body = "{\"echo\":" + (request.body.empty() ? std::string("null") : request.body) + "}";
            return response;
        };
        server->route("GET", "/api/hop/:n", hop);
        server->route("POST", "/api/hop/:n", hop);
        const qy::ordered_json body = {{"text", "一段正文"}, {"n", 42}};
        const QString path = QStringLiteral("/api/hop/0");
        // The refused row posts a body, to show that the second attempt sends it again in full;
        // the redirect row sends a plain GET.
        const NetResult result =
            awaitTask(refusedProxy ? AppNet::instance().post(path, body) : AppNet::instance().get(path));
        QCOMPARE(result.isFailure(), redirects > 5);
        if (!result.isFailure())
            QCOMPARE(result.body().at("echo"), refusedProxy ? body : qy::ordered_json());

        const QString method = refusedProxy ? QStringLiteral("POST ") : QStringLiteral("GET ");
        // The failure is logged once, for the proxied attempt, and no completion line may appear
        // for it.
        QCOMPARE(env->logLinesContaining(QStringLiteral("代理请求失败: ") + method + qs(server->baseUrl()) + path +
                                         QStringLiteral(" (#"))
                     .size(),
                 1);
        QVERIFY(env->logLinesContaining(QStringLiteral("代理请求完成")).isEmpty());
        // The proxied attempt reached the server only when the proxy was there; the direct one once. Qt sends an
        // idempotent GET again, once, when a kept-alive connection closes under it, so the proxied GET may count twice.
        const std::size_t firstHops = server->count(refusedProxy ? "POST" : "GET", "/api/hop/0");
        if (refusedProxy)
            QCOMPARE(firstHops, 1u);
        else
            QVERIFY2(firstHops == 2u || firstHops == 3u, qPrintable(QString::number(firstHops)));
        if (redirects <= 5) {
            QCOMPARE(server->count(refusedProxy ? "POST" : "GET", "/api/hop/" + std::to_string(redirects)), 1u);
        } else {
            // Each attempt went as far as the fifth redirect, and no further.
            const std::size_t lastHops = server->count("GET", "/api/hop/5");
            QVERIFY2(lastHops == 2u || lastHops == 3u, qPrintable(QString::number(lastHops)));
            // No client asks for the sixth hop, although it would have answered.
            QCOMPARE(server->count("GET", "/api/hop/6"), 0u);
        }
    }

    void proxiedClientsFollowUpToFiveRedirects() {
        Socks5Relay relay;
        QVERIFY(relay.start());
        g_library.proxyPort = relay.port();
        VexoDynamicLibrary::setFunctionTableForTests(&kFakeTable);
        awaitTask(VexoService::instance().initialize());
        // Hops 0 to 4 redirect and hop 5 answers, which is exactly five redirects, the most a
        // client follows. One more gives the failure tested above.
        server->route("GET", "/api/step/:n", [](const FakeRequest &request) {
            const int n = std::stoi(request.params.at("n"));
            FakeResponse response;
            if (n < 5) {
                response.status = 302;
                response.headers.push_back({"Location", "/api/step/" + std::to_string(n + 1)});
            } else {
                response.body = "{\"answer\":\"五跳之后\"}";
            }
            return response;
        });
        const NetResult result = awaitTask(AppNet::instance().get(QStringLiteral("/api/step/0")));
        QVERIFY(!result.isFailure());
        QCOMPARE(qs(result.body().at("answer").get<std::string>()), QStringLiteral("五跳之后"));
        // No failure line means that the proxied attempt got the answer itself and not the direct
        // fallback.
        QVERIFY(env->logLinesContaining(QStringLiteral("代理请求失败")).isEmpty());
        QCOMPARE(env->logLinesContaining(QStringLiteral("代理请求完成")).size(), 1);
    }

    // The proxied client sends a redirect to another host on without the token and the API's headers.
    void proxiedRequestsLeaveTheTokenWithTheApi() {
        Socks5Relay relay;
        QVERIFY(relay.start());
        g_library.proxyPort = relay.port();
        VexoDynamicLibrary::setFunctionTableForTests(&kFakeTable);
        awaitTask(VexoService::instance().initialize());
        QVERIFY(VexoService::instance().started());
        awaitTask(UserData::instance().setStringValue(PrefKeys::token, QStringLiteral("secret")));
        // Done after the token is stored, so the request below goes through a newly made instance.
        AppNet::resetForTests();
        // A second server on a port of its own, which is enough to count as another host for the
        // redirect.
        FakeBackend elsewhere;
        QVERIFY(elsewhere.start());
        elsewhere.routeJson("GET", "/landing", "{\"answer\":\"别处\"}");
        const std::string landing = elsewhere.baseUrl() + "/landing";
        server->route("GET", "/api/moved", [landing](const FakeRequest &) {
            FakeResponse response;
            response.status = 302;
            response.headers.push_back({"Location", landing});
            return response;
        });
        const NetResult result = awaitTask(AppNet::instance().get(QStringLiteral("/api/moved")));
        QVERIFY(!result.isFailure());
        QCOMPARE(qs(result.body().at("answer").get<std::string>()), QStringLiteral("别处"));
        QCOMPARE(env->logLinesContaining(QStringLiteral("代理请求完成")).size(), 1);
        // The API and the landing page are different targets, and each needs a tunnel of its own.
        QVERIFY(relay.tunnelCount() >= 2);
        // Shows that the token was sent to the API, without which its absence on the other server
        // would prove nothing.
        QCOMPARE(qs(server->requests().back().header("Authorization")), QStringLiteral("Bearer secret"));
        QCOMPARE(elsewhere.requests().size(), 1u);
        const FakeRequest there = elsewhere.requests().back();
        // A header that was not sent reads as an empty string.
        QCOMPARE(qs(there.header("Authorization")), QString());
        QCOMPARE(qs(there.header("Language")), QString());
        // Not compared with an empty string, because the HTTP client may add a language header of
        // its own. Only the API's value must not arrive.
        QVERIFY(there.header("Accept-Language") != "zh-Hans");
    }

    void appNetSaysWhichTransportItUses() {
        // Drops the present instance so that the next call builds one and logs its choice. The log
        // is cleared in between, which leaves just the lines of that construction.
        AppNet::resetForTests();
        env->clearLog();
        AppNet::instance();
        QCOMPARE(env->logLinesContaining(QStringLiteral("AppNet: Native platform, using VexoNetworkAdapter")),
                 QStringList{QStringLiteral("NETWORK: AppNet: Native platform, using VexoNetworkAdapter")});
    }

    // ---- one shared outcome ----

    void sharedResultsSettleOnceForEveryWaiter() {
        SharedResult<int> shared;
        int seen = 0;
        // The shared result is taken by value, and yet both waiters see the value set on the
        // original, so copies refer to one outcome. Two waiters adding 20 each make 40.
        auto wait = [&](SharedResult<int> result) -> QCoro::Task<> { seen += co_await result.result(); };
        auto a = wait(shared);
        auto b = wait(shared);
        QVERIFY(shared.setValue(20));
        QVERIFY(!shared.setValue(99)); // the first outcome stays
        QVERIFY(QTest::qWaitFor([&] { return seen == 40; }, 2000));
        QCOMPARE(awaitTask(shared.result()), 20);

        // A value that a move would empty reaches every waiter whole.
        SharedResult<QString> text;
        QStringList texts;
        auto collect = [&](SharedResult<QString> result) -> QCoro::Task<> { texts << co_await result.result(); };
        auto first = collect(text);
        auto second = collect(text);
        auto third = collect(text);
        text.setValue(QStringLiteral("设备-1"));
        QVERIFY(QTest::qWaitFor([&] { return texts.size() == 3; }, 2000));
        QCOMPARE(texts, QStringList(3, QStringLiteral("设备-1")));

        SharedResult<> failed;
        // An error settles the result just as a value does and is thrown again in whoever awaits
        // it.
        failed.setError(std::make_exception_ptr(std::runtime_error("gone")));
        QCOMPARE(awaitedFailure(failed.result()), QStringLiteral("gone"));
    }

    void singleFlightRunsOnceAndThenAfresh() {
        SingleFlight<int> flight;
        int runs = 0;
        auto operation = [&]() -> QCoro::Task<int> {
            ++runs;
            co_await AppClock::instance().delay(20ms);
            // Makes the second run fail after it has waited, so the exception comes from a run
            // that was already suspended and not from the call that began it.
            if (runs == 2)
                throw std::runtime_error("second run failed");
            co_return runs * 10;
        };
        int first = 0;
        int second = 0;
        // Named: a coroutine lambda's captures live in the lambda object, which must outlive the run.
        auto runInto = [&](int &into) -> QCoro::Task<> { into = co_await flight.run(operation); };
        auto a = runInto(first);
        // Joins the run that the first call began, so runs stays at 1 and both callers get 1 * 10.
        auto b = runInto(second);
        QVERIFY(flight.isRunning());
        // Both start at zero and turn into 10, so this holds only once each caller has its value.
        QVERIFY(QTest::qWaitFor([&] { return first && second; }, 2000));
        QCOMPARE(runs, 1);
        QCOMPARE(first, 10);
        QCOMPARE(second, 10);
        QVERIFY(!flight.isRunning());
        // The next call starts a new run, whose failure reaches its caller.
        int failedRun = 0;
        // This lambda is a temporary and captures nothing. What it needs comes in as parameters,
        // which are kept in the coroutine frame, and the references among them point to locals of
        // this test.
        QCOMPARE(
            awaitedFailure([](SingleFlight<int> &f, std::function<QCoro::Task<int>()> op, int &into) -> QCoro::Task<> {
                into = co_await f.run(std::move(op));
            }(flight, operation, failedRun)),
            QStringLiteral("second run failed"));
        // An operation that completes without waiting.
        QCOMPARE(awaitTask(flight.run([]() -> QCoro::Task<int> { co_return 7; })), 7);
        // A run that ends without ever suspending must also clear the running state, or later
        // calls would wait for a run that is already over.
        QVERIFY(!flight.isRunning());
    }
};

// As in any .cpp file that defines a Q_OBJECT class, the moc output is included at the end.
QY_TEST_MAIN(TestVexoBridge)
#include "tst_vexo_bridge.moc"
