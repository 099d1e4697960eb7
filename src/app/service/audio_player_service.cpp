#include "audio_player_service.h"

#include "utils/log_utils.h"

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

void AudioPlayerService::playMediaItem(const MediaItem &item) {
    debugPrint(QStringLiteral("AudioPlayerService stand-in: played nothing for ") + item.id);
}

QCoro::Task<> AudioPlayerService::playNewQueue(QList<MediaItem> items, qsizetype startIndex,
                                               std::optional<std::chrono::milliseconds>) {
    debugPrint(QStringLiteral("AudioPlayerService stand-in: played nothing of a queue of %1 from %2")
                   .arg(items.size())
                   .arg(startIndex));
    co_return;
}

QCoro::Task<> AudioPlayerService::stop() {
    co_return;
}

void AudioPlayerService::onAppResumed() {}

QCoro::Task<> AudioPlayerService::stopForAppDetached() {
    co_return;
}
