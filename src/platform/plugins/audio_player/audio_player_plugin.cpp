#include "audio_player_plugin.h"

#include "mpv_audio_player.h"

AudioPlayerPlugin::AudioPlayerPlugin(QObject *parent)
    : IAudioPlayerFactory(parent), _audioOutput(qEnvironmentVariable("QY_AUDIO_OUTPUT")) {}

std::unique_ptr<IAudioPlayer> AudioPlayerPlugin::createPlayer() {
    return std::make_unique<MpvAudioPlayer>(MpvPlayerOptions{_audioOutput, _reconnectDelayMax});
}
