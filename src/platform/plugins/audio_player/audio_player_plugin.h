#pragma once

#include "interfaces/audio_player.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <chrono>

// Makes libmpv players. The audio output comes from QY_AUDIO_OUTPUT when it is set (the tests set
// "null"), else from setAudioOutput(), else mpv picks the system's.
//
// libmpv lives in a library of its own (MpvModule). A player made before the first screen is up starts libmpv
// once that screen has painted, or when it is first given something to play (DeferredAudioPlayer).
class AudioPlayerPlugin : public IAudioPlayerFactory {
    Q_OBJECT
public:
    explicit AudioPlayerPlugin(QObject *parent = nullptr);

    std::unique_ptr<IAudioPlayer> createPlayer() override;

    void setAudioOutput(const QString &driver) { _audioOutput = driver; }
    QString audioOutput() const { return _audioOutput; }
    // How long ffmpeg keeps retrying a broken HTTP body (its pauses double up to this); tests shorten it.
    void setReconnectDelayMax(std::chrono::seconds cap) { _reconnectDelayMax = cap; }
    // Further mpv options for the players made from now on, as name and value (tests point mpv's "pcm" output at a
    // file with "ao-pcm-file").
    void setMoreOptions(QList<QPair<QByteArray, QString>> options) { _moreOptions = std::move(options); }

private:
    QString _audioOutput;
    std::chrono::seconds _reconnectDelayMax{7};
    QList<QPair<QByteArray, QString>> _moreOptions;
};
