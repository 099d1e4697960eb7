#pragma once

#include "interfaces/audio_player.h"

#include <chrono>

// Makes libmpv players. The audio output comes from QY_AUDIO_OUTPUT when it is set (the tests set
// "null"), else from setAudioOutput(), else mpv picks the system's.
class AudioPlayerPlugin : public IAudioPlayerFactory {
    Q_OBJECT
public:
    explicit AudioPlayerPlugin(QObject *parent = nullptr);

    std::unique_ptr<IAudioPlayer> createPlayer() override;

    void setAudioOutput(const QString &driver) { _audioOutput = driver; }
    QString audioOutput() const { return _audioOutput; }
    // How long ffmpeg keeps retrying a broken HTTP body (its pauses double up to this); tests shorten it.
    void setReconnectDelayMax(std::chrono::seconds cap) { _reconnectDelayMax = cap; }

private:
    QString _audioOutput;
    std::chrono::seconds _reconnectDelayMax{7};
};
