#pragma once

#include "interfaces/audio_player.h"
#include "interfaces/video_player.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtPlugin>

#include <chrono>
#include <memory>

// How a player on libmpv is started.
struct MpvPlayerSettings {
    // mpv's audio output driver ("null" plays silently at real speed); empty: mpv's own choice.
    QString audioOutput;
    // mpv's video output: "libmpv" draws through the render API into the controller's view; "null" decodes and
    // drops every picture. Video controllers only.
    QString videoOutput = QStringLiteral("libmpv");
    // ffmpeg's reconnects of a broken HTTP body pause 0, 1, 3, 7, ... seconds and give up past this cap.
    std::chrono::seconds reconnectDelayMax{7};
    // Further mpv options, as name and value.
    QList<QPair<QByteArray, QString>> moreOptions;
};

// What the library of the players on libmpv exports through its Qt plugin instance. The library is loaded on
// first use (MpvModule): nothing else in the process links libmpv.
class IMpvBackend {
public:
    virtual ~IMpvBackend() = default;
    // Each throws std::runtime_error when libmpv cannot be started.
    virtual std::unique_ptr<IAudioPlayer> createAudioPlayer(const MpvPlayerSettings &settings) = 0;
    virtual std::unique_ptr<IVideoPlayerController> createVideoController(const QString &location,
                                                                          const MpvPlayerSettings &settings) = 0;
};

#define QyMpvBackend_iid "org.qingyu.tingfang.MpvBackend/1.0"
Q_DECLARE_INTERFACE(IMpvBackend, QyMpvBackend_iid)
