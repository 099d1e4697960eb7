#pragma once
// The engine over the real libmpv player (null audio output) with short tones served by the fake backend.
#include "engine_fixture.h"
#include "sample_catalogue.h"

#include "plugins/audio_player/audio_player_plugin.h"
#include "utils/guarded_context.h"

#include <QTest>

#include <chrono>
#include <memory>
#include <optional>

// libmpv as the engine gets it, with the null audio output so that tests make no sound.
inline std::unique_ptr<AudioPlayerPlugin> nullOutputLibmpv() {
    auto plugin = std::make_unique<AudioPlayerPlugin>();
    plugin->setAudioOutput(QStringLiteral("null"));
    return plugin;
}

// Tones "a", "b" and "c" of 3 s and a "long" one, for a listener known as a guest, so that completions go
// straight to the history endpoint.
struct ToneQueueFixture : EngineFixture {
    explicit ToneQueueFixture(int longSeconds) : EngineFixture(false, nullOutputLibmpv()) {
        awaitTask(UserData::instance().setStringValue(PrefKeys::myDefId, QStringLiteral("guest-device")));
        for (const char *id : {"a", "b", "c"})
            server.serveFile(std::string("/media/") + id + ".wav", makeWavTone(3, 440), "audio/wav");
        server.serveFile("/media/long.wav", makeWavTone(longSeconds, 440), "audio/wav");
    }
    // An item of a served tone; declared is the length its record states (none: it states none).
    MediaItem tone(const QString &episodeId,
                   std::optional<std::chrono::milliseconds> declared = std::chrono::seconds(3)) const {
        MediaItem item =
            episodeItem(episodeId, QString::fromStdString(server.baseUrl()) + "/media/" + episodeId + ".wav");
        item.duration = declared;
        return item;
    }
    bool audible() const { return engine->isPlaying() && engine->currentPosition() > std::chrono::milliseconds(0); }
    std::optional<int> index() const { return engine->player().currentIndex(); }
    QString current() const { return engine->mediaItem() ? engine->mediaItem()->id : QString(); }
    // Starts items as a new queue at start and waits until it is heard.
    bool startQueue(const QList<MediaItem> &items, int start) {
        startDetached(engine->playNewQueue(items, start));
        return QTest::qWaitFor([this] { return audible(); }, 10000);
    }
};
