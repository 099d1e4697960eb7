#include "video_player_plugin.h"

#include "plugins/mpv/mpv_backend.h"
#include "plugins/mpv/mpv_module.h"

VideoPlayerPlugin::VideoPlayerPlugin(QObject *parent)
    : IVideoPlayerFactory(parent), _videoOutput(qEnvironmentVariable("QY_VIDEO_OUTPUT")),
      _audioOutput(qEnvironmentVariable("QY_AUDIO_OUTPUT")) {}

std::unique_ptr<IVideoPlayerController> VideoPlayerPlugin::create(const QString &location) {
    MpvPlayerSettings settings;
    if (!_videoOutput.isEmpty())
        settings.videoOutput = _videoOutput;
    settings.audioOutput = _audioOutput;
    settings.reconnectDelayMax = _reconnectDelayMax;
    return MpvModule::backend().createVideoController(location, settings);
}

std::unique_ptr<IVideoPlayerController> VideoPlayerPlugin::networkUrl(const QString &url) {
    return create(url);
}

std::unique_ptr<IVideoPlayerController> VideoPlayerPlugin::file(const QString &path) {
    // mpv takes a name like "http:x" or "av://..." for a protocol, and unescapes "%" in a file URL (downloaded
    // files are named by percent-encoded ids): a path is handed over as a path, relative ones anchored at ".".
    return create(path.startsWith(QLatin1Char('/')) ? path : QStringLiteral("./") + path);
}

std::unique_ptr<IVideoPlayerController> VideoPlayerPlugin::contentUri(const QString &uri) {
    throw VideoPlayerException("content URIs cannot be opened on this platform: " + uri.toStdString());
}
