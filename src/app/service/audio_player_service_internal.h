#pragma once

// Helpers that the engine's source files share; nothing outside the engine includes this header.

#include "interfaces/audio_player.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace audio_player_internal {

inline const QString kEpisodeIdKey = QStringLiteral("playingEpisodeId");
inline const QString kAlbumIdKey = QStringLiteral("playingAlbumId");

inline qint64 wholeSeconds(std::chrono::milliseconds value) {
    return std::chrono::duration_cast<std::chrono::seconds>(value).count();
}

// How a load ends when a newer request replaced it; callers show nothing for it.
class SourceLoadSuperseded : public std::runtime_error {
public:
    explicit SourceLoadSuperseded(const QString &lastError)
        : std::runtime_error(
              (QStringLiteral("source load superseded by a newer request (") + lastError + QLatin1Char(')'))
                  .toStdString()) {}
};

template <class E> bool holds(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The player's answer to a load that a stop cut short.
bool isInterruptedLoad(const std::exception_ptr &error);
QString textOf(const std::exception_ptr &error);
// The extras value under key when it is a text.
std::optional<QString> extrasText(const MediaItem &item, const QString &key);
// Awaits task and only logs its failure, with prefix.
QCoro::Task<> logFailure(QCoro::Task<> task, QString prefix);
// The settle time after stopping the player before a load.
std::chrono::milliseconds &stopSettleDelay();

} // namespace audio_player_internal
