// The players on libmpv, built as a library of their own (the only one that links libmpv) and loaded on first use.
#include "mpv_backend.h"

#include "plugins/audio_player/mpv_audio_player.h"
#include "plugins/video_player/mpv_video_controller.h"

#include <QObject>

namespace {
// mpv takes its options as C strings, which the settings keep alive while a player starts.
MpvSession::Options optionsOf(const MpvPlayerSettings &settings) {
    MpvSession::Options options;
    for (const auto &[name, value] : settings.moreOptions)
        options.emplace_back(name.constData(), value);
    return options;
}
} // namespace

class MpvPlayersBackend : public QObject, public IMpvBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QyMpvBackend_iid)
    Q_INTERFACES(IMpvBackend)
public:
    std::unique_ptr<IAudioPlayer> createAudioPlayer(const MpvPlayerSettings &settings) override {
        return std::make_unique<MpvAudioPlayer>(
            MpvPlayerOptions{settings.audioOutput, settings.reconnectDelayMax, optionsOf(settings)});
    }

    std::unique_ptr<IVideoPlayerController> createVideoController(const QString &location,
                                                                  const MpvPlayerSettings &settings) override {
        MpvVideoOptions options;
        if (!settings.videoOutput.isEmpty())
            options.videoOutput = settings.videoOutput;
        options.audioOutput = settings.audioOutput;
        options.reconnectDelayMax = settings.reconnectDelayMax;
        return std::make_unique<MpvVideoController>(location, options);
    }
};

#include "mpv_players_backend.moc"
