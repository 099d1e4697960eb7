#pragma once

// What the playback-engine benches share: waiting for audible playback and stopping between rounds.
#include "bench_support.h"
#include "fake_backend.h"
#include "fake_plugins.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "net/app_net.h"
#include "plugin_registry.h"
#include "plugins/audio_player/audio_player_plugin.h"
#include "service/audio_player_service.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <stdexcept>

// Runs the event loop until the engine plays with its position past zero; seconds since start.
inline double waitForAudio(AudioPlayerService &engine, const QElapsedTimer &since) {
    using namespace std::chrono_literals;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (engine.isPlaying() && engine.currentPosition() > 0ms)
            loop.quit();
    });
    QTimer::singleShot(20000, &loop, [&] { loop.exit(1); });
    poll.start();
    if (loop.exec() != 0)
        throw std::runtime_error("the engine played nothing within 20 s");
    return double(since.nsecsElapsed()) / 1e9;
}

inline QCoro::Task<bool> stopEngine(AudioPlayerService *engine) {
    co_await engine->stop();
    co_return true;
}

// The engine as the application builds it, over libmpv with the null audio output, reporting its history
// and route verdicts to api, which answers them.
struct BenchEngine {
    PluginRegistry registry;
    AudioPlayerService *engine = nullptr;

    explicit BenchEngine(FakeBackend &api) {
        api.routeJson("POST", "/api/podcast-management/play-history", R"({"id":"h"})");
        api.routeJson("POST", "/api/podcast-management/cdn-probe/funnel", "{}");
        awaitTask(UserData::getInstance());
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, QString::fromStdString(api.baseUrl())));
        AppNet::resetForTests();
        auto player = std::make_unique<AudioPlayerPlugin>();
        player->setAudioOutput(QStringLiteral("null"));
        registry.registerPlugin(QStringLiteral("AudioPlayerPlugin"), std::move(player));
        registry.registerPlugin(QStringLiteral("RecordingToast"), std::make_unique<RecordingToast>());
        registry.registerPlugin(QStringLiteral("FakeConnectivity"), std::make_unique<FakeConnectivity>());
        registry.registerPlugin(QStringLiteral("FakePackageInfo"), std::make_unique<FakePackageInfo>());
        PluginRegistry::setGlobal(&registry);
        engine = awaitTask(AudioPlayerService::getInstance());
    }
};
