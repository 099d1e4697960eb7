#include "audio_player_service.h"

#include <stdexcept>

namespace {
QString &creationErrorForTests() {
    static QString error;
    return error;
}
} // namespace

void AudioPlayerService::setCreationErrorForTests(const QString &error) {
    creationErrorForTests() = error;
}

QCoro::Task<AudioPlayerService *> AudioPlayerService::getInstance() {
    if (!creationErrorForTests().isEmpty())
        throw std::runtime_error(creationErrorForTests().toStdString());
    static AudioPlayerService *engine = new AudioPlayerService();
    co_return engine;
}
