/*
 * Creates players whose mpv backend is made later by a factory; the factory holds its own copy of
 * the settings, so changing the output, reconnect limit or options affects only players created
 * afterwards.
 */
#include "audio_player_plugin.h"

#include "deferred_audio_player.h"
#include "plugins/mpv/mpv_backend.h"
#include "plugins/mpv/mpv_module.h"

AudioPlayerPlugin::AudioPlayerPlugin(QObject *parent)
    : IAudioPlayerFactory(parent), _audioOutput(qEnvironmentVariable("QY_AUDIO_OUTPUT")) {}

std::unique_ptr<IAudioPlayer> AudioPlayerPlugin::createPlayer() {
    MpvPlayerSettings settings;
    settings.audioOutput = _audioOutput;
    settings.reconnectDelayMax = _reconnectDelayMax;
    settings.moreOptions = _moreOptions;
    return std::make_unique<DeferredAudioPlayer>(
        [settings] { return MpvModule::backend().createAudioPlayer(settings); },
        [](QObject *context, std::function<void()> ready) { MpvModule::preload(context, std::move(ready)); });
}
