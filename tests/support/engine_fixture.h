/*
 * Assembles a playback engine over test doubles and takes it down so that nothing leaks into the
 * next test. The fixture starts the HTTP backend, stores its address in the preferences, fills a
 * plugin registry and makes it global before it asks for the engine. Tests then steer the doubles
 * through raw pointers, reach private engine members through the probe, and read results from the
 * session double or from the requests the backend received. Teardown waits for outstanding history
 * posts, drops the singletons while their plugins still exist, and gives the global registry back
 * to the environment.
 */
#pragma once

// What the playback engine's tests stand on: preferences open, the API on a fake backend that accepts play-history
// writes, a fresh engine over a scriptable player, and a way into the engine's private steps.
#include "fake_audio_player.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "interfaces/media_session.h"
#include "net/app_net.h"
#include "service/audio_player_service.h"
#include "service/cdn_baseurl_resolver.h"
#include "service/install_funnel_service.h"
#include "service/player_error_gate.h"
#include "utils/app_utils.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include "json/json.h"

#include <memory>
#include <string>
#include <vector>

// The engine's private steps, for tests.
struct AudioPlayerServiceProbe {
    // Converts the player's event as it stands at the call, so a test sets up the player first and
    // then reads the translated state.
    static MediaPlaybackState transformEvent(const AudioPlayerService &engine) {
        return engine._transformEvent(engine._audioPlayer->playbackEvent());
    }
    // Writes the flag alone; no signal or other engine step goes with it.
    static void setLivestreamMode(AudioPlayerService &engine, bool on) { engine._isLivestreamMode = on; }
    static bool skipPlayStartSaving(const AudioPlayerService &engine) { return engine._skipPlayStartSaving; }
    static bool forceSavePlayStart(const AudioPlayerService &engine) { return engine._forceSavePlayStart; }
    static bool manualMediaItemUpdate(const AudioPlayerService &engine) { return engine._manualMediaItemUpdate; }
    static std::optional<QString> routesFailedItemId(const AudioPlayerService &engine) {
        return engine._routesFailedItemId;
    }
    static std::optional<std::chrono::milliseconds> routesFailedPosition(const AudioPlayerService &engine) {
        return engine._routesFailedPosition;
    }
    // Raised by every load attempt.
    static int loadAttempts(const AudioPlayerService &engine) { return engine._errorGate->loadSequence(); }
    static void reportCdnFailure(AudioPlayerService &engine) {
        engine._reportCdnFailureForCurrentItem(QStringLiteral("test"));
    }
    // The message text is fixed, so tests can vary only the title and the clearing.
    static void notifyLoadingError(AudioPlayerService &engine, const QString &title, bool autoClear) {
        engine._notifyLoadingError(title, QStringLiteral("message"), autoClear);
    }
    static QString networkSignature(const QList<ConnectivityResult> &results) {
        return AudioPlayerService::_networkSignature(results);
    }
    // Forwards the engine's own task without being a coroutine itself; the caller awaits it and
    // keeps the engine alive until it ends.
    static QCoro::Task<bool> isOnline(AudioPlayerService &engine) { return engine._isOnline(); }
    static QCoro::Task<> stopCurrentAndSaveProgress(AudioPlayerService &engine) {
        return engine._stopCurrentAndSaveProgress();
    }
    static QCoro::Task<> saveCompletion(AudioPlayerService &engine, const MediaItem &item,
                                        std::chrono::milliseconds duration) {
        return engine._saveCompletion(item, duration);
    }
    static QCoro::Task<QList<PendingCompletion>> pendingCompletions(AudioPlayerService &engine) {
        return engine._pendingCompletionQueue().pending();
    }
    static void setStopAfterCurrent(AudioPlayerService &engine, bool on) { engine._stopAfterCurrent = on; }
    static void setChosenSpeed(AudioPlayerService &engine, double speed) { engine._playbackSpeed = speed; }
    // Runs the expiry step at once, so a test need not wait for the timer.
    static void onSleepTimerExpired(AudioPlayerService &engine) { engine._onSleepTimerExpired(); }
    // A running sleep timer whose choice was not recorded.
    static void forgetSleepTimerOption(AudioPlayerService &engine) { engine._sleepTimerOption.reset(); }
    // Asks the timer and not the recorded option, so it still answers true after
    // forgetSleepTimerOption() on a running timer.
    static bool sleepTimerRunning(const AudioPlayerService &engine) { return engine._sleepTimer.isActive(); }
    static bool isSettingSource(const AudioPlayerService &engine) { return engine._isSettingSource; }
};

// A media session that keeps what the engine shows and can refuse its registration.
class FakeMediaSession : public IMediaSession {
    Q_OBJECT
public:
    using IMediaSession::IMediaSession;

    // The attempt is counted before the refusal, so a refused registration raises the count to 1
    // while handler stays null and isRegistered() false. The exception is thrown inside the
    // coroutine and reaches the engine when it awaits the task.
    QCoro::Task<> registerHandler(IMediaSessionHandler *newHandler, MediaSessionConfig newConfig) override {
        ++registrations;
        if (refuse)
            throw MediaSessionError("no session bus");
        handler = newHandler;
        config = newConfig;
        co_return;
    }
    bool isRegistered() const override { return handler != nullptr; }
    // Each setter overwrites the last value, so tests see the latest state shown and not the
    // history of updates.
    void setPlaybackState(const MediaPlaybackState &state) override { playbackState = state; }
    void setMediaItem(const std::optional<MediaItem> &item) override { mediaItem = item; }
    void setQueue(const QList<MediaItem> &items) override { queue = items; }

    // Read at registration time, so it has to be set before the engine registers.
    bool refuse = false;
    int registrations = 0;
    // Borrowed from the caller and not deleted here.
    IMediaSessionHandler *handler = nullptr;
    MediaSessionConfig config;
    MediaPlaybackState playbackState;
    std::optional<MediaItem> mediaItem;
    QList<MediaItem> queue;
};

// Shared by the route, the post count and the body filter, which must all match the same requests.
inline const std::string kPlayHistoryPath = "/api/podcast-management/play-history";

// An episode item as the shared utilities make it: online unless id is a local path.
inline MediaItem episodeItem(const QString &episodeId, const QString &id = QString()) {
    MediaItem item;
    // A null and an empty id both select the online form: episode 7 gets an address ending in
    // 7.mp3. Any other id is used unchanged.
    item.id = id.isEmpty() ? QStringLiteral("https://media.example.com/") + episodeId + QStringLiteral(".mp3") : id;
    item.title = QStringLiteral("Episode ") + episodeId;
    item.artist = QStringLiteral("Podcast");
    // The episode is identified here and not by item.id, so a local and an online item made for
    // one episode carry the same identity.
    item.extras.insert(QStringLiteral("playingEpisodeId"), episodeId);
    item.extras.insert(QStringLiteral("playingAlbumId"), QStringLiteral("album-1"));
    return item;
}

// Members are destroyed in reverse order after the destructor body: the registry with its plugins
// goes before the server, and the environment goes last. The pointers to doubles do not own them;
// the registry does.
struct EngineFixture {
    TestEnv env;
    FakeBackend server;
    PluginRegistry registry;
    // Stays null when the test passes its own factory.
    FakeAudioPlayerFactory *players = nullptr;
    FakeMediaSession *session = nullptr;
    RecordingToast *toasts = nullptr;
    FakeConnectivity *connectivity = nullptr;
    AudioPlayerService *engine = nullptr;

    // The engine's registry: a player (the fake one unless the test brings one), the fake session, toasts and
    // connectivity. The preferences stay open on the environment's store.
    explicit EngineFixture(bool refuseSession = false, std::unique_ptr<IAudioPlayerFactory> playerFactory = {}) {
        // The backend starts first because the preferences written below store its base URL. A
        // failed start aborts the process.
        if (!server.start())
            qFatal("fake backend did not start");
        // The answer is the same for every post, with id h1 and episode e, so tests must check the
        // request bodies and not the returned record.
        server.routeJson("POST", kPlayHistoryPath,
                         R"({"id":"h1","episodeId":"e","currentDuration":0,"totalDuration":0,"finished":false,)"
                         R"("completedCount":0})");
        server.routeJson("POST", "/api/podcast-management/cdn-probe/funnel", "{}");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(server.baseUrl())));
        // The probe address points at the fake backend too, which keeps these requests off the
        // real network.
        awaitTask(
            UserData::instance().setStringValue(PrefKeys::cdnProbeBaseUrl, QString::fromStdString(server.baseUrl())));
        // Follows the address writes, so network state from an earlier test is dropped once the
        // new addresses are in place.
        AppNet::resetForTests();
        if (!playerFactory) {
            auto fake = std::make_unique<FakeAudioPlayerFactory>();
            // Taken before the move on the next line, which leaves the local owner null.
            players = fake.get();
            playerFactory = std::move(fake);
        }
        // The key is computed in its own statement because argument evaluation order is
        // unspecified: inside the call, the factory could already have been moved from when
        // metaObject() is read.
        const QString playerKey = QString::fromUtf8(playerFactory->metaObject()->className());
        registry.registerPlugin(playerKey, std::move(playerFactory));
        auto fakeSession = std::make_unique<FakeMediaSession>();
        session = fakeSession.get();
        // Set before the engine exists, so even a registration made during its creation is
        // refused.
        session->refuse = refuseSession;
        registry.registerPlugin(QStringLiteral("FakeMediaSession"), std::move(fakeSession));
        auto recording = std::make_unique<RecordingToast>();
        toasts = recording.get();
        registry.registerPlugin(QStringLiteral("RecordingToast"), std::move(recording));
        auto fakeConnectivity = std::make_unique<FakeConnectivity>();
        connectivity = fakeConnectivity.get();
        registry.registerPlugin(QStringLiteral("FakeConnectivity"), std::move(fakeConnectivity));
        registry.registerPlugin(QStringLiteral("FakePackageInfo"), std::make_unique<FakePackageInfo>());
        // Must come before getInstance() below, so that the new engine finds these plugins and not
        // the environment's.
        PluginRegistry::setGlobal(&registry);
        // Drops an engine left from an earlier test; otherwise getInstance() could return one tied
        // to destroyed doubles.
        AudioPlayerService::resetForTests();
        InstallFunnelService::resetForTests();
        engine = awaitTask(AudioPlayerService::getInstance());
    }
    ~EngineFixture() {
        // Play-start writes of this test end here, so that no late answer (or its error toast) reaches the next.
        const auto started = [this] {
            // Starts logged with an empty episode id are taken off because no post is expected for
            // them: three starts, one of them without an id, leave two posts to wait for.
            return std::size_t(env.logLinesStartingWith(QStringLiteral("Saving play start record for: ")).size() -
                               env.logLinesContaining(QStringLiteral("Episode ID is empty")).size());
        };
        QTest::qWait(50); // a start noticed just now posts its write on the next loop turn
        // Both sides are evaluated again on each poll, so a start logged during the wait raises
        // the target. A timeout only warns, and teardown goes on.
        if (!QTest::qWaitFor([&] { return historyPosts() >= started(); }, 5000))
            qWarning("play-start writes still running when the test ended");
        // A counted post has reached the server, but its answer may still be on the way; this
        // pause lets the engine handle it before it is dropped.
        QTest::qWait(200);
        AudioPlayerService::resetForTests();
        InstallFunnelService::resetForTests();
        // The registry member dies right after this body, so the global pointer must leave it
        // first, and the engine must already be gone.
        PluginRegistry::setGlobal(&env.registry());
    }

    // The fake player; only for fixtures made without a player of the test's own.
    FakeAudioPlayer &player() const { return *players->last; }
    std::size_t historyPosts() const { return server.count("POST", kPlayHistoryPath); }
    // Bodies come in the order in which the server lists its requests; posts to other paths are
    // skipped.
    std::vector<qy::ordered_json> historyBodies() const {
        std::vector<qy::ordered_json> bodies;
        for (const FakeRequest &request : server.requests())
            if (request.method == "POST" && request.path == kPlayHistoryPath)
                bodies.push_back(qy::ordered_json::parse(request.body));
        return bodies;
    }
    // A file in the temporary home.
    QString writeFile(const QString &name) const {
        const QString path = QDir(env.home()).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        // Four bytes make the file exist and be non-empty, but it holds no playable audio. QFile
        // flushes and closes it when the function returns.
        file.write("RIFF");
        return path;
    }
};
