/*
 * Checks how the web page settings are fetched, validated and cached in the preferences, how
 * refreshes are shared, bounded and silenced, and how an API override is confirmed and ended. A
 * case usually scripts the settings route through SettingRepositoryFixture, awaits refreshAndCache
 * and compares the whole stored map with the one expected for a tag. The running refresh,
 * UserData, AppNet and AppClock are shared by the process, so the fixture resets the repository
 * before and after a case. Two replacement stores make writes fail or hang, or note the order of
 * removals.
 */
#include "fake_backend.h"
#include "fake_plugins.h"
#include "loop_watch.h"
#include "peak_memory.h"
#include "qtest_printers.h"
#include "sample_settings.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/build_settings.h"
#include "interfaces/preferences_store.h"
#include "net/app_net.h"
#include "net/http_transport.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "repository/setting_repository.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/cdn_probe_service.h"
#include "utils/app_clock.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QImage>
#include <QTimeZone>
#include <QtTest>

#include "json/json.h"

#include <memory>

using qy::ordered_json;

namespace {
const std::string kSettingsPath = "/api/podcast-management/flutter-setting/get";
// Has the four-field shape of the marker confirmingAScan expects, but values that no row there
// would write. Finding it afterwards shows that the old marker was left alone.
const QString kStaleMarker = QStringLiteral("[\"0.9\",\"1\",\"2020-01-01T00:00:00.000Z\",\"x\"]");

// The tag goes into every value, so the store shows which answer it came from: tag "one" gives
// "one/faq". The probe base carries it in the host, because that value has to be an https address
// without a path to be accepted.
std::string settingsJson(const QString &tag) {
    const std::string t = tag.toStdString();
    return ordered_json{{"userAgreementUrl", t + "/agreement"},
                        {"privacyPolicyUrl", t + "/privacy"},
                        {"aboutUsUrl", t + "/about"},
                        {"faqUrl", t + "/faq"},
                        {"shareAppQrCodeUrl", t + "/qr.png"},
                        {"shareAppUrl", t + "/share"},
                        {"webAppUrl", t + "/web"},
                        {"shareBaseUrl", t + "/base"},
                        {"installGuideUrl", t + "/install"},
                        {"cdnProbeBaseUrl", "https://probe." + t}}
        .dump();
}

// A key that is not stored compares equal to an empty string here. Where absence itself matters,
// the tests ask UserData::store() instead.
QString stored(const QString &key) {
    return UserData::instance().getStringValue(key);
}

// The values settingsJson(tag) leaves in the store, by key.
QMap<QString, QString> storedSettings() {
    // The keys come from the repository's own list, so a key added or dropped there shows up as a
    // mismatch with the literal map in expectedSettings.
    QMap<QString, QString> values;
    for (const QString &key : SettingRepository::settingsKeys())
        values.insert(key, stored(key));
    return values;
}
// What storedSettings returns as long as nothing has been written.
QMap<QString, QString> emptySettings() {
    QMap<QString, QString> values;
    for (const QString &key : SettingRepository::settingsKeys())
        values.insert(key, QString());
    return values;
}
// Keyed by the names in the store, which differ from the answer's in one place: shareAppQrCodeUrl
// is kept as qrCodeUrl.
QMap<QString, QString> expectedSettings(const QString &tag) {
    return {{"userAgreementUrl", tag + "/agreement"},
            {"privacyPolicyUrl", tag + "/privacy"},
            {"aboutUsUrl", tag + "/about"},
            {"faqUrl", tag + "/faq"},
            {"qrCodeUrl", tag + "/qr.png"},
            {"shareAppUrl", tag + "/share"},
            {"webAppUrl", tag + "/web"},
            {"shareBaseUrl", tag + "/base"},
            {"installGuideUrl", tag + "/install"},
            {"cdnProbeBaseUrl", "https://probe." + tag}};
}

// Preferences in memory, whose writes can be made to fail or to hang until released.
class MemoryPreferences : public IPreferencesStore {
    Q_OBJECT
public:
    // There is nothing to load, so the store counts as loaded from the start.
    QCoro::Task<> load() override { co_return; }
    bool isLoaded() const override { return true; }
    QStringList keys() const override { return values.keys(); }
    bool contains(const QString &key) const override { return values.contains(key); }
    std::optional<QString> getString(const QString &key) const override {
        return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
    }
    // This store holds text only: numbers and booleans read as absent, and writing them reports
    // false.
    std::optional<bool> getBool(const QString &) const override { return std::nullopt; }
    std::optional<qint64> getInt(const QString &) const override { return std::nullopt; }
    // A failing write throws before the map is touched, so the old value survives. A hanging one
    // has already put its value in the map when it waits, which lets a test see which write is
    // stuck.
    QCoro::Task<bool> setString(const QString &key, const QString &value) override {
        if (failing)
            throw PreferencesStoreError("the disk is full");
        values.insert(key, value);
        if (hanging)
            co_await qCoro(this, &MemoryPreferences::released);
        co_return true;
    }
    QCoro::Task<bool> setBool(const QString &, bool) override { co_return false; }
    QCoro::Task<bool> setInt(const QString &, qint64) override { co_return false; }
    // Removing can fail but does not hang, so an override can be ended while a write is still
    // stuck.
    QCoro::Task<bool> remove(const QString &key) override {
        if (failing)
            throw PreferencesStoreError("the disk is full");
        values.remove(key);
        co_return true;
    }
    QCoro::Task<bool> removeAll(const QStringList &keys) override {
        if (failing)
            throw PreferencesStoreError("the disk is full");
        for (const QString &key : keys)
            values.remove(key);
        co_return true;
    }

    QMap<QString, QString> values;
    bool failing = false;
    bool hanging = false;

signals:
    void released();
};

// The file-backed store, noting the order of removals.
class RecordingPreferences : public SharedPreferencesPlugin {
    Q_OBJECT
public:
    QCoro::Task<bool> remove(const QString &key) override {
        // Noted at the moment of the call, before the base class's task gets anywhere, so the list
        // gives the order of the calls and not that of the disk writes.
        removed << key;
        return SharedPreferencesPlugin::remove(key);
    }
    QStringList removed;
};

// Preferences open, AppNet's base on the fake backend, no refresh left over from an earlier case.
struct SettingRepositoryFixture {
    // Declared first, so it is built before the server and destroyed after it.
    TestEnv env;
    FakeBackend server;

    SettingRepositoryFixture() {
        if (!server.start())
            qFatal("fake backend did not start");
        // The refresh state is static and would otherwise carry over: a refresh still pending from
        // another case could be handed to this one's first caller.
        SettingRepository::resetForTests();
        awaitTask(UserData::getInstance());
        // This changes AppNet alone and writes no preference, so a store starts out without any
        // entry for it.
        AppNet::instance().setBaseUrl(qs(server.baseUrl()));
    }
    // Runs while the server and the environment still exist, because members are destroyed after
    // the destructor's body.
    ~SettingRepositoryFixture() { SettingRepository::resetForTests(); }

    void answer(std::string body, std::string contentType = "application/json", int status = 200) {
        // The handler runs after this function has returned, so it holds its own copies of the
        // arguments.
        server.route("GET", kSettingsPath, [body, contentType, status](const FakeRequest &) {
            return FakeResponse{status, body, contentType, {}};
        });
    }
    std::size_t fetches() const { return server.count("GET", kSettingsPath); }
    // Preferences in memory from here on, AppNet still on the fake backend.
    MemoryPreferences &useMemoryStore() {
        // The new factory takes effect when UserData is opened again, hence the second
        // getInstance. The base is then set anew, and the returned reference points to the plugin
        // held by env's registry, so it must not outlive the fixture.
        env.setStoreFactories([] { return std::make_unique<MemoryPreferences>(); }, nullptr);
        awaitTask(UserData::getInstance());
        AppNet::instance().setBaseUrl(qs(server.baseUrl()));
        return *qobject_cast<MemoryPreferences *>(env.registry().plugin("SharedPreferencesPlugin"));
    }
    QStringList failureLines() const {
        // Two searches are needed: the failure lines have a dot after the class name, but the one
        // about a rejected probe base has a colon there and would escape the first search.
        return env.logLinesContaining("SettingRepository.") + env.logLinesContaining("cdnProbeBaseUrl");
    }
};

// Fetches without AppNet. An answer other than 200 becomes an empty array, so the content checks
// of the caller fail on it.
QByteArray get(const QString &url) {
    DirectHttpTransport transport;
    TransportRequest request;
    request.method = "GET";
    request.url = QUrl(url);
    const TransportResponse response = awaitTask(transport.fetch(request));
    return response.statusCode == 200 ? response.body : QByteArray();
}
} // namespace

class TestSettingRepository : public QObject {
    Q_OBJECT
private slots:
    void sampleServerSettingsAreCachedAndTheirPagesAnswer() {
        SettingRepositoryFixture f;
        installSampleSettings(f.server);
        QVERIFY(awaitTask(SettingRepository().refreshAndCache()));
        const QString web = qs(f.server.baseUrl()) + "/web";
        QCOMPARE(stored(PrefKeys::webAppUrl), web);
        QCOMPARE(stored(PrefKeys::shareBaseUrl), web);
        // The probe base is served empty, and an empty value stores nothing.
        QVERIFY(!UserData::store()->contains(PrefKeys::cdnProbeBaseUrl));
        // Each stored address is also fetched, which shows that the cached links lead to real
        // pages and not just to well-formed text.
        for (const QString &key : {PrefKeys::userAgreementUrl, PrefKeys::privacyPolicyUrl, PrefKeys::aboutUsUrl,
                                   PrefKeys::faqUrl, PrefKeys::shareAppUrl, PrefKeys::installGuideUrl}) {
            QVERIFY2(stored(key).startsWith(web + "/"), qPrintable(key));
            QVERIFY2(get(stored(key)).contains("<html"), qPrintable(key));
        }
        const QImage qr = QImage::fromData(get(stored(PrefKeys::qrCodeUrl)));
        QVERIFY(!qr.isNull());
        // A QR code is square, so this tells it from an arbitrary picture.
        QCOMPARE(qr.width(), qr.height());
        QVERIFY(f.failureLines().isEmpty());
    }

    void callersOnOneBaseShareOneRequest() {
        SettingRepositoryFixture f;
        f.answer(settingsJson("one"));
        SettingRepository first;
        SettingRepository second;
        // Both calls are made before either is awaited. The first has already started its request
        // by then, so the second joins it, although it comes from another repository object.
        auto a = first.refreshAndCache();
        auto b = second.refreshAndCache();
        QVERIFY(awaitTask(std::move(a)));
        QVERIFY(awaitTask(std::move(b)));
        QCOMPARE(f.fetches(), std::size_t(1));
        QCOMPARE(storedSettings(), expectedSettings("one"));
        // Once settled, the next call fetches again.
        QVERIFY(awaitTask(first.refreshAndCache()));
        QCOMPARE(f.fetches(), std::size_t(2));
    }

    void aNewBaseStartsAFreshRefreshAndSilencesTheOldOne() {
        SettingRepositoryFixture f;
        FakeBackend other;
        QVERIFY(other.start());
        f.answer(settingsJson("old"));
        FakeFault slow;
        // Long enough for the refresh on the new base to finish while the old answer is still
        // outstanding.
        slow.delayBeforeHeadersMs = 400;
        f.server.fault("GET", kSettingsPath, slow);
        other.routeJson("GET", kSettingsPath, settingsJson("new"));

        // The order matters: this refresh has to be under way on the old base before AppNet is
        // moved.
        auto old = SettingRepository().refreshAndCache();
        AppNet::instance().setBaseUrl(qs(other.baseUrl()));
        auto fresh = SettingRepository().refreshAndCache();
        QVERIFY(awaitTask(std::move(fresh)));
        QCOMPARE(other.count("GET", kSettingsPath), std::size_t(1));
        // The superseded caller hears false even though its request was answered properly.
        QVERIFY(!awaitTask(std::move(old)));
        // The old base answered, but too late to write anything.
        QCOMPARE(f.fetches(), std::size_t(1));
        QCOMPARE(storedSettings(), expectedSettings("new"));
    }

    void emptyValuesKeepWhatIsStored() {
        SettingRepositoryFixture f;
        awaitTask(UserData::instance().setStringValue(PrefKeys::faqUrl, "https://kept/faq"));
        awaitTask(UserData::instance().setStringValue(PrefKeys::aboutUsUrl, "https://kept/about"));
        awaitTask(UserData::instance().setStringValue(PrefKeys::cdnProbeBaseUrl, "https://kept-probe"));
        // One answer for several rules: empty text and null leave the stored value alone, the QR
        // address is taken from shareAppQrCodeUrl and not from a key called qrCodeUrl, and a plain
        // http probe base is logged and dropped. None of this makes the refresh fail.
        f.answer(ordered_json{{"faqUrl", ""},
                              {"aboutUsUrl", nullptr},
                              {"shareAppQrCodeUrl", "https://s/qr.png"},
                              {"qrCodeUrl", "https://ignored"},
                              {"cdnProbeBaseUrl", "http://plain.example"}}
                     .dump());
        QVERIFY(awaitTask(SettingRepository().refreshAndCache()));
        QCOMPARE(stored(PrefKeys::faqUrl), QStringLiteral("https://kept/faq"));
        QCOMPARE(stored(PrefKeys::aboutUsUrl), QStringLiteral("https://kept/about"));
        QCOMPARE(stored(PrefKeys::qrCodeUrl), QStringLiteral("https://s/qr.png"));
        QCOMPARE(stored(PrefKeys::cdnProbeBaseUrl), QStringLiteral("https://kept-probe"));
        QCOMPARE(f.env.logLinesContaining("cdnProbeBaseUrl"),
                 QStringList{"NETWORK: SettingRepository: ignore invalid cdnProbeBaseUrl: http://plain.example"});
    }

    void answerShapes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("line");
        const QByteArray settings = QByteArray::fromStdString(settingsJson("s"));
        // The settings encoded twice: the object's text is itself dumped as a JSON string, so the
        // reader has to decode once more to reach the object.
        const QByteArray asJsonText = QByteArray::fromStdString(ordered_json(settingsJson("s")).dump());
        const QString failed = QStringLiteral("SettingRepository.querySettingWebUrlBean failed: ");
        QTest::newRow("object") << settings << QByteArray("application/json") << 200 << true << QString();
        QTest::newRow("object as plain text") << settings << QByteArray("text/plain") << 200 << true << QString();
        QTest::newRow("JSON text holding the object")
            << asJsonText << QByteArray("application/json") << 200 << true << QString();
        // Well-formed JSON that is not an object fails without a log line, as does an empty body.
        // Malformed JSON, a wrong field type and an HTTP error are logged.
        QTest::newRow("list") << QByteArray("[{\"faqUrl\": \"x\"}]") << QByteArray("application/json") << 200 << false
                              << QString();
        QTest::newRow("JSON text holding a list")
            << QByteArray("\"[1]\"") << QByteArray("application/json") << 200 << false << QString();
        QTest::newRow("empty body") << QByteArray() << QByteArray("application/json") << 200 << false << QString();
        QTest::newRow("malformed JSON") << QByteArray("{\"faqUrl\":") << QByteArray("application/json") << 200 << false
                                        << failed;
        // The log line has to name the offending field.
        QTest::newRow("number in faqUrl") << QByteArray("{\"faqUrl\": 3}") << QByteArray("application/json") << 200
                                          << false << failed + "SettingWebBean.faqUrl";
        QTest::newRow("server error") << settings << QByteArray("application/json") << 500 << false
                                      << failed + "HTTP status 500";
    }
    void answerShapes() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(bool, result);
        QFETCH(QString, line);
        SettingRepositoryFixture f;
        f.answer(body.toStdString(), contentType.toStdString(), status);
        QCOMPARE(awaitTask(SettingRepository().refreshAndCache()), result);
        // It is all or nothing: a refused answer leaves no key behind, not even those that were
        // readable.
        QCOMPARE(storedSettings(), result ? expectedSettings("s") : emptySettings());
        const QStringList lines = f.failureLines();
        if (line.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines.size(), 1);
            // Compared by its start only, since the rest of the message may come from the parser.
            QVERIFY2(lines.front().startsWith(line), qPrintable(lines.front()));
        }
        // A failed refresh is not shown to the user.
        QCOMPARE(f.env.toasts().texts, QStringList());
    }

    // The settings answer is read as every API answer is: past the size limit it is refused whatever it holds,
    // without being read whole, and nothing is stored.
    void anAnswerPastTheSizeLimitIsRefused_data() {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("length announced") << false;
        QTest::newRow("chunked") << true;
    }
    void anAnswerPastTheSizeLimitIsRefused() {
        QFETCH(bool, chunked);
        SettingRepositoryFixture f;
        // Valid settings padded to 64 MB with letters that hardly compress.
        ordered_json settings = qy::parseJson(settingsJson("big"));
        std::string padding(64 * 1024 * 1024, 'a');
        // A fixed seed gives the same padding on each run.
        quint32 state = 12345;
        for (char &c : padding) {
            // Unsigned arithmetic wraps at 2^32. The first step gives 87628868, whose top byte is
            // 5 and so the letter f. The top byte is used because the low bits of such a generator
            // repeat after short periods.
            state = state * 1664525u + 1013904223u;
            c = char('a' + (state >> 24) % 26);
        }
        settings["padding"] = std::move(padding);
        // Handed over once, not copied (the backend copies its handlers), and sent chunked a megabyte at a time (the
        // backend copies each chunk it writes): the backend's own copies would blur the measure.
        auto body = std::make_shared<std::string>(settings.dump());
        f.server.route("GET", kSettingsPath, [body](const FakeRequest &) {
            // The body is moved out, so this route can serve it for one request only.
            return FakeResponse{200, std::move(*body), "application/json", {}};
        });
        if (chunked) {
            FakeFault inChunks;
            inChunks.chunked = true;
            inChunks.slowBodyChunkBytes = 1024 * 1024;
            inChunks.slowBodyIntervalMs = 1;
            f.server.fault("GET", kSettingsPath, inChunks);
        }
        // Frees the test's own 64 MB of padding before the measurement begins.
        settings = nullptr;
        // Starts as true, so the false checked below must come from the refresh.
        bool refreshed = true;
        const double grownMb =
            peakGrowthMegabytes([&] { refreshed = awaitTask(SettingRepository().refreshAndCache(), 30000); });
        QVERIFY(!refreshed);
        QCOMPARE(storedSettings(), emptySettings());
        // Reading up to the 16 MB limit takes a few times that at most; the whole answer would take more than 64 MB
        // to hold and as much again to decode.
        QVERIFY2(grownMb < 96, qPrintable(QStringLiteral("%1 MB").arg(grownMb)));
        const QStringList lines = f.failureLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.front().startsWith("SettingRepository.querySettingWebUrlBean failed: malformed answer: the body "
                                          "is larger than"),
                 qPrintable(lines.front()));
    }

    // A large answer within the limit (the settings and a million small items) decodes off the event loop: a
    // 10 ms timer keeps firing meanwhile.
    void aLargeAnswerDecodesWhileTheLoopTurns() {
        SettingRepositoryFixture f;
        std::string body = settingsJson("big");
        // Drops the closing brace, so that the items can be appended inside the same object; the
        // brace is put back after the loop.
        body.pop_back();
        body += R"(,"items":[)";
        // The first item goes without a comma, giving {"i":0},{"i":1} and so on. The million items
        // come to about 12.9 million bytes.
        for (int i = 0; i < 1000000; ++i)
            body += (i ? R"(,{"i":)" : R"({"i":)") + std::to_string(i) + '}';
        body += "]}";
        // Past the limit the answer would be refused unread, and the test would no longer measure
        // decoding.
        QVERIFY(body.size() < std::size_t(BuildSettings::kMaxApiBodyBytes));
        // What decoding the body here takes sets the scale: the loop may stand still for a fraction of it.
        QElapsedTimer inPlace;
        // The time taken includes freeing the decoded value, as the block ends before the clock is
        // read.
        inPlace.start();
        {
            const ordered_json decoded = qy::parseJson(body);
            QCOMPARE(decoded.at("items").size(), std::size_t(1000000));
        }
        // A quarter of the time measured, but at least 100 ms: 800 ms in place allows a gap of
        // 200, while 240 ms would give 60 and is raised to 100.
        const qint64 allowedGapMs = std::max<qint64>(100, inPlace.elapsed() / 4);
        f.answer(std::move(body));
        bool refreshed = false;
        qint64 gapMs = 0;
        {
            LoopWatch watch;
            refreshed = awaitTask(SettingRepository().refreshAndCache(), 60000);
            // Lets the loop turn a little longer, so a stall right at the end of the refresh is
            // still noticed by the watch.
            QTest::qWait(50);
            gapMs = watch.longestGapMs();
        }
        QVERIFY(refreshed);
        QCOMPARE(storedSettings(), expectedSettings("big"));
        QVERIFY2(
            gapMs <= allowedGapMs,
            qPrintable(QStringLiteral("the loop stood still for %1 ms (allowed %2 ms)").arg(gapMs).arg(allowedGapMs)));
    }

    void settingsRequestsCarryNoTokenOrLanguage() {
        SettingRepositoryFixture f;
        AppNet::instance().addTokenToHead("secret-token");
        // Makes sure there are default headers that could leak into the request; otherwise the
        // checks below would prove nothing.
        QVERIFY(!AppNet::instance().defaultHeaders().isEmpty());
        f.answer(settingsJson("h"));
        QVERIFY(awaitTask(SettingRepository().refreshAndCache()));
        const auto requests = f.server.requests();
        QCOMPARE(requests.size(), std::size_t(1));
        QCOMPARE(requests.front().header("Authorization"), std::string());
        QCOMPARE(requests.front().header("Language"), std::string());
    }

    // The answer trickles in fast enough for the 5 s receive time-out, but would take 50 s in all.
    void aSlowAnswerIsGivenUpAfterTwentySeconds() {
        SettingRepositoryFixture f;
        // App time runs five times as fast as real time, so the 20 s limit is reached after about
        // 4 s.
        AppClock::instance().setSpeedFactor(5);
        std::string body = settingsJson("slow");
        // Spaces after the object keep the JSON valid. At 8 bytes a piece, 400 bytes make 50
        // pieces one app second apart, so the gaps stay below the receive time-out and only a
        // limit on the whole request can end it.
        body.resize(400, ' ');
        f.answer(body);
        FakeFault trickle;
        trickle.slowBodyChunkBytes = 8;
        trickle.slowBodyIntervalMs = 200; // 1 s of app time
        f.server.fault("GET", kSettingsPath, trickle);
        const qint64 start = AppClock::instance().monotonicMs();
        QVERIFY(!awaitTask(SettingRepository().refreshAndCache(), 20000));
        const qint64 elapsed = AppClock::instance().monotonicMs() - start;
        // The upper bound lies well below the 50 s that the full answer would need.
        QVERIFY2(elapsed >= 20000 && elapsed < 40000, qPrintable(QString::number(elapsed)));
        QCOMPARE(f.failureLines(),
                 QStringList{"SettingRepository.querySettingWebUrlBean failed: no answer within 20 s"});
        QCOMPARE(storedSettings(), emptySettings());
    }

    // The whole refresh is bounded too: its callers hear false, while the refresh itself goes on writing.
    void aStuckRefreshAnswersFalseAfterSixtySecondsAndCarriesOn() {
        SettingRepositoryFixture f;
        MemoryPreferences &store = f.useMemoryStore();
        // The first write will put its value in the map and then wait, which holds up the whole
        // refresh after a successful fetch.
        store.hanging = true;
        f.answer(settingsJson("stuck"));
        AppClock::instance().setSpeedFactor(10); // the fetch's 5 s time-outs still leave it half a second
        const qint64 start = AppClock::instance().monotonicMs();
        QVERIFY(!awaitTask(SettingRepository().refreshAndCache()));
        QVERIFY(AppClock::instance().monotonicMs() - start >= 60000);
        // Running out of time here is not logged as a failed fetch, because the fetch itself
        // succeeded.
        QCOMPARE(f.failureLines(), QStringList());
        // The keys are written one after another: with the first one stuck, the other nine have
        // not been started.
        QCOMPARE(store.values.keys(), QStringList{PrefKeys::userAgreementUrl});
        // Cleared before the signal is sent. In the other order the next write could find the flag
        // still set and wait for a second signal that does not come.
        store.hanging = false;
        emit store.released();
        QTRY_COMPARE(store.values.size(), 10);
    }

    void endingTheOverrideStopsARefreshBetweenWrites() {
        SettingRepositoryFixture f;
        MemoryPreferences &store = f.useMemoryStore();
        store.hanging = true;
        f.answer(settingsJson("cut"));
        auto refresh = SettingRepository().refreshAndCache();
        QTRY_COMPARE(store.values.keys(), QStringList{PrefKeys::userAgreementUrl}); // its first write hangs
        // Ending the override also removes the key that the stuck write had just put in the map.
        awaitTask(SettingRepository::endApiOverride());
        store.hanging = false;
        emit store.released();
        QVERIFY(!awaitTask(std::move(refresh)));
        // Once released, the refresh has to notice that it was ended and skip its nine remaining
        // writes, or settings of the old environment would reappear in the cleared store.
        QCOMPARE(store.values.keys(), QStringList());
    }

    void aRefusedBaseIsRetriedOnlyWhenAppNetMovedOn_data() {
        QTest::addColumn<QString>("moveTo");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("line");
        QTest::newRow("moved to a base that answers") << "server" << true << QString();
        QTest::newRow("moved to a base that fails")
            << "failing" << false << "SettingRepository.querySettingWebUrlBean retry failed: HTTP status 503";
        QTest::newRow("stayed") << QString() << false << "SettingRepository.querySettingWebUrlBean failed: ";
    }
    void aRefusedBaseIsRetriedOnlyWhenAppNetMovedOn() {
        QFETCH(QString, moveTo);
        QFETCH(bool, result);
        QFETCH(QString, line);
        SettingRepositoryFixture f;
        f.answer(settingsJson("retry"));
        FakeBackend failing;
        QVERIFY(failing.start());
        failing.routeJson("GET", kSettingsPath, "{}", 503);
        AppClock::instance().setSpeedFactor(10);
        // Nothing listens on this port, so the connection is refused at once and the refresh gets
        // to its waiting step.
        AppNet::instance().setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(FakeBackend::refusedPort()));
        const qint64 start = AppClock::instance().monotonicMs();
        auto refresh = SettingRepository().refreshAndCache();
        // The first request is already on its way to the refused base.
        if (moveTo == "server")
            AppNet::instance().setBaseUrl(qs(f.server.baseUrl()));
        else if (moveTo == "failing")
            AppNet::instance().setBaseUrl(qs(failing.baseUrl()));
        QCOMPARE(awaitTask(std::move(refresh)), result);
        // The result comes no sooner than 3 s of app time, about 0.3 s of real time, in each of
        // the rows. That wait gives AppNet the chance to move to another base.
        QVERIFY(AppClock::instance().monotonicMs() - start >= 3000);
        // The new base is asked once. When AppNet stayed where it was, neither backend sees a
        // request.
        QCOMPARE(f.fetches(), std::size_t(moveTo == "server" ? 1 : 0));
        QCOMPARE(failing.count("GET", kSettingsPath), std::size_t(moveTo == "failing" ? 1 : 0));
        QCOMPARE(stored(PrefKeys::faqUrl), result ? QStringLiteral("retry/faq") : QString());
        const QStringList lines = f.failureLines();
        if (line.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.front().startsWith(line), qPrintable(lines.front()));
        }
        QCOMPARE(f.env.toasts().texts, QStringList());
    }

    // Surrounding blanks and trailing slashes are removed, and a port is allowed. Whatever else
    // goes beyond an https scheme and a host rejects the value as a whole; it is not trimmed down
    // to a usable base.
    void probeBaseIsNormalised_data() {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<std::optional<QString>>("result");
        QTest::addColumn<QString>("line");
        const std::optional<QString> none;
        const QString ignore = QStringLiteral("NETWORK: SettingRepository: ignore invalid cdnProbeBaseUrl: ");
        QTest::newRow("trailing slashes") << std::optional<QString>("https://p.example///")
                                          << std::optional<QString>("https://p.example") << QString();
        QTest::newRow("blanks around") << std::optional<QString>(" https://p.example ")
                                       << std::optional<QString>("https://p.example") << QString();
        QTest::newRow("with a port") << std::optional<QString>("https://p.example:8443/")
                                     << std::optional<QString>("https://p.example:8443") << QString();
        QTest::newRow("path") << std::optional<QString>("https://p.example/x") << none
                              << ignore + "https://p.example/x";
        QTest::newRow("query") << std::optional<QString>("https://p.example?a") << none
                               << ignore + "https://p.example?a";
        QTest::newRow("fragment") << std::optional<QString>("https://p.example#f") << none
                                  << ignore + "https://p.example#f";
        QTest::newRow("plain http") << std::optional<QString>("http://p.example") << none
                                    << ignore + "http://p.example";
        QTest::newRow("no host") << std::optional<QString>("https:///") << none << ignore + "https:///";
        // The address is 18 characters long before the 100 letters. The log keeps the first 80 of
        // the 118, counted after the leading blank has been removed.
        const QString longValue = "https://p.example/" + QString(100, QLatin1Char('a'));
        QTest::newRow("long value cut to 80")
            << std::optional<QString>(" " + longValue) << none << ignore + longValue.left(80);
        // Without a value there is nothing to complain about, so these rows expect no log line.
        QTest::newRow("empty") << std::optional<QString>("") << none << QString();
        QTest::newRow("blank") << std::optional<QString>("  ") << none << QString();
        QTest::newRow("missing") << none << none << QString();
    }
    void probeBaseIsNormalised() {
        QFETCH(std::optional<QString>, value);
        QFETCH(std::optional<QString>, result);
        QFETCH(QString, line);
        TestEnv env;
        QCOMPARE(normalizeProbeBaseUrl(value), result);
        QCOMPARE(env.logLines(), line.isEmpty() ? QStringList() : QStringList{line});
    }

    void endingTheOverrideForgetsTheEnvironmentAtOnce() {
        TestEnv env;
        // Set before the plugin is first asked for, so the registry creates the recording store.
        env.setStoreFactories([] { return std::make_unique<RecordingPreferences>(); }, nullptr);
        auto *store = qobject_cast<RecordingPreferences *>(env.registry().plugin("SharedPreferencesPlugin"));
        // The order is part of the check: settings first, then what the resolver learnt, and
        // apiBaseUrl last.
        QStringList expectedOrder = SettingRepository::settingsKeys();
        expectedOrder << CdnBaseUrlResolver::persistedEnvironmentKeys() << "cdn_probe_config_json"
                      << "intentional_staging_api_override"
                      << "apiBaseUrl";
        // Ten settings keys and the three named above leave eight for the resolver. The number
        // returns below as the count of results.
        QCOMPARE(expectedOrder.size(), 21);
        ordered_json prefs = ordered_json::object();
        // The common host lets the file be searched for leftovers with a single word.
        for (const QString &key : expectedOrder)
            prefs[key.toStdString()] = "https://learnt.example/" + key.toStdString();
        prefs["apiBaseUrl"] = "https://api.mirror.example";
        // Not in the list of keys to remove, so it has to survive both in memory and on disk.
        prefs["cdn_baseurl_last_success_api"] = "kept";
        // The file has to exist before UserData is opened, since that is when it is read.
        QVERIFY(env.writePreferencesFile(QByteArray::fromStdString(prefs.dump())));
        awaitTask(UserData::getInstance());
        // Takes the base from the preferences, so the test begins on the overridden address.
        AppNet::instance().applyApiBase();
        QCOMPARE(AppNet::instance().baseUrl(), QStringLiteral("https://api.mirror.example"));
        const qint64 envEpoch = CdnBaseUrlResolver::instance().envEpoch();
        const qint64 probeEpoch = CdnProbeService::instance().configEpoch();

        // Not awaited yet: what is checked next has to happen in the part of the coroutine that
        // runs before its first suspension.
        auto ending = SettingRepository::endApiOverride();
        // Before anything reaches the disk: gone from memory, and the next request goes to production.
        QCOMPARE(store->removed, expectedOrder);
        QCOMPARE(UserData::store()->keys(), QStringList{"cdn_baseurl_last_success_api"});
        // The file still holds the old address, which proves that the checks around it look at the
        // state before the write.
        QVERIFY(readFile(env.preferencesFilePath()).contains("api.mirror.example"));
        QCOMPARE(AppNet::instance().baseUrl(), QString::fromUtf8(BuildSettings::kProductionApiBase));
        // The epochs move by exactly one, so work begun under the old environment can be
        // recognised as outdated.
        QCOMPARE(CdnBaseUrlResolver::instance().envEpoch(), envEpoch + 1);
        QCOMPARE(CdnProbeService::instance().configEpoch(), probeEpoch + 1);

        // One true for each removed key; awaiting the task also lets the file be written before it
        // is read again.
        QCOMPARE(awaitTask(std::move(ending)), QList<bool>(21, true));
        const QByteArray onDisk = readFile(env.preferencesFilePath());
        QVERIFY(!onDisk.contains("learnt.example") && !onDisk.contains("api.mirror.example"));
        QVERIFY(onDisk.contains("cdn_baseurl_last_success_api"));
    }

    void endingTheOverrideSilencesARunningRefresh() {
        SettingRepositoryFixture f;
        f.answer(settingsJson("late"));
        FakeFault slow;
        // Keeps the answer outstanding while the override is ended.
        slow.delayBeforeHeadersMs = 200;
        f.server.fault("GET", kSettingsPath, slow);
        auto refresh = SettingRepository().refreshAndCache();
        awaitTask(SettingRepository::endApiOverride());
        QVERIFY(!awaitTask(std::move(refresh)));
        // The request did reach the server; it is the answer that gets dropped.
        QCOMPARE(f.fetches(), std::size_t(1));
        QCOMPARE(stored(PrefKeys::faqUrl), QString());
        // The next caller on the same base is not handed the silenced refresh.
        AppNet::instance().setBaseUrl(qs(f.server.baseUrl()));
        QVERIFY(awaitTask(SettingRepository().refreshAndCache()));
        QCOMPARE(f.fetches(), std::size_t(2));
    }

    // A store failure decides the result only for the staging address, where the marker has to be
    // saved. For another host the marker is merely removed, and the result is true even if that
    // fails.
    void confirmingAScan_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("updateTimeKnown");
        QTest::addColumn<bool>("staleMarker");
        QTest::addColumn<bool>("storeFails");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("marker");
        const QString staging = QStringLiteral("https://api.staging.invalid");
        const QString mirror = QStringLiteral("https://api.mirror.example");
        const QString stale = kStaleMarker;
        // The marker holds version, build, update time in UTC and address. The update time is set
        // below as 16:00 at eight hours ahead of UTC, hence 08:00 here.
        QTest::newRow("staging, build known")
            << staging << true << false << false << true
            << "[\"1.0.0\",\"1\",\"2026-03-01T08:00:00.000Z\"," + QString("\"") + staging + "\"]";
        // Without an update time the build cannot be identified, so staging is not confirmed and
        // the old marker is left as it was.
        QTest::newRow("staging, update time unknown") << staging << false << true << false << false << stale;
        QTest::newRow("other host, stale marker") << mirror << true << true << false << true << QString();
        QTest::newRow("other host, no marker") << mirror << false << false << false << true << QString();
        QTest::newRow("staging, store fails") << staging << true << false << true << false << QString();
        QTest::newRow("other host, store fails") << mirror << true << true << true << true << stale;
    }
    void confirmingAScan() {
        QFETCH(QString, url);
        QFETCH(bool, updateTimeKnown);
        QFETCH(bool, staleMarker);
        QFETCH(bool, storeFails);
        QFETCH(bool, result);
        QFETCH(QString, marker);
        TestEnv env;
        // A registry of its own, so that the package info is the fake with or without an update
        // time.
        PluginRegistry registry;
        auto info = std::make_unique<FakePackageInfo>();
        if (updateTimeKnown)
            info->info.updateTime = QDateTime(QDate(2026, 3, 1), QTime(16, 0), QTimeZone(8 * 3600));
        registry.registerPlugin(QStringLiteral("FakePackageInfo"), std::move(info));
        PluginRegistry::setGlobal(&registry);
        // QCOMPARE returns from the slot on failure, so the restoring is tied to the scope.
        // Declared after both registries, the guard runs before either is destroyed.
        const auto restore = qScopeGuard([&env] { PluginRegistry::setGlobal(&env.registry()); });
        MemoryPreferences prefs;
        if (staleMarker)
            prefs.values.insert(PrefKeys::intentionalStagingApiOverride, kStaleMarker);
        // Set after the stale marker has been put in place, and acts on writes and removals only,
        // so the marker can still be read back.
        prefs.failing = storeFails;

        QCOMPARE(awaitTask(SettingRepository::confirmScannedApiOverride(prefs, url)), result);
        // An empty marker column means that the key is absent, which getString reports as nullopt
        // and not as an empty text.
        QCOMPARE(prefs.getString(PrefKeys::intentionalStagingApiOverride),
                 marker.isEmpty() ? std::nullopt : std::optional(marker));
        const QStringList lines = env.logLinesContaining("Staging override confirmation could not be saved: ");
        QCOMPARE(lines, storeFails ? QStringList{"NETWORK: Staging override confirmation could not be saved: the "
                                                 "disk is full"}
                                   : QStringList());
    }

private:
    // A file that cannot be opened reads as empty, so a check that expects some content fails on
    // it.
    static QByteArray readFile(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QY_TEST_MAIN(TestSettingRepository)
#include "tst_setting_repository.moc"
