#include "audio_player_service.h"

QCoro::Task<AudioPlayerService *> AudioPlayerService::getInstance() {
    static AudioPlayerService *engine = new AudioPlayerService();
    co_return engine;
}
