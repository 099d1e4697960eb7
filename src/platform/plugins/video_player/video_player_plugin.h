#pragma once

#include "interfaces/video_player.h"

#include <chrono>

// Makes libmpv video controllers. The outputs come from QY_VIDEO_OUTPUT and QY_AUDIO_OUTPUT when they are set
// (the tests set "null" for both), else from the setters, else the picture is drawn in the controller's view and
// the sound goes where mpv chooses. libmpv lives in a library of its own (MpvModule), loaded by the first
// controller unless the audio player has loaded it already.
class VideoPlayerPlugin : public IVideoPlayerFactory {
    Q_OBJECT
public:
    explicit VideoPlayerPlugin(QObject *parent = nullptr);

    std::unique_ptr<IVideoPlayerController> networkUrl(const QString &url) override;
    std::unique_ptr<IVideoPlayerController> file(const QString &path) override;
    std::unique_ptr<IVideoPlayerController> contentUri(const QString &uri) override;

    void setVideoOutput(const QString &driver) { _videoOutput = driver; }
    void setAudioOutput(const QString &driver) { _audioOutput = driver; }
    // How long ffmpeg keeps retrying a broken HTTP body (its pauses double up to this); tests shorten it.
    void setReconnectDelayMax(std::chrono::seconds cap) { _reconnectDelayMax = cap; }

private:
    std::unique_ptr<IVideoPlayerController> create(const QString &location);

    QString _videoOutput;
    QString _audioOutput;
    std::chrono::seconds _reconnectDelayMax{7};
};
