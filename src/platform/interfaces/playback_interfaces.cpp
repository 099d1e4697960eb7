// Out-of-line destructors: one home for each playback interface's vtable, so lookups by interface
// work across the shared libraries.
#include "audio_player.h"
#include "audio_session.h"
#include "media_session.h"
#include "video_player.h"

// Holds the playback interfaces' destructors and a stateless switch that maps each audio
// processing state to its name.
IAudioPlayer::~IAudioPlayer() = default;
IAudioPlayerFactory::~IAudioPlayerFactory() = default;
IMediaSessionHandler::~IMediaSessionHandler() = default;
IMediaSession::~IMediaSession() = default;
IAudioSession::~IAudioSession() = default;
IVideoPlayerController::~IVideoPlayerController() = default;
IVideoPlayerFactory::~IVideoPlayerFactory() = default;

// Leaving out a default label lets compiler warnings reveal an enumerator added without a name.
QString processingStateName(AudioProcessingState state) {
    switch (state) {
    case AudioProcessingState::idle:
        return QStringLiteral("idle");
    case AudioProcessingState::loading:
        return QStringLiteral("loading");
    case AudioProcessingState::buffering:
        return QStringLiteral("buffering");
    case AudioProcessingState::ready:
        return QStringLiteral("ready");
    case AudioProcessingState::completed:
        return QStringLiteral("completed");
    }
    // A value outside the cases gets the name of idle, the state a new MediaPlaybackState also
    // starts in.
    return QStringLiteral("idle");
}
