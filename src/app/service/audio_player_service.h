#pragma once

#include "service/playback_engine.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

// Stand-in: the playback engine replaces this. It creates the single engine object once and
// plays nothing (each request is logged).
class AudioPlayerService : public QObject, public PlaybackEngine {
    Q_OBJECT
public:
    // Creates the engine on the first call and waits for its set-up; later calls give the same
    // engine at once.
    static QCoro::Task<AudioPlayerService *> getInstance();

    // Test seam: while set, creating the engine fails with this error (as a missing audio output
    // would). Production never sets it.
    static void setCreationErrorForTests(const QString &error);

    void playMediaItem(const MediaItem &item) override;
    QCoro::Task<> playNewQueue(QList<MediaItem> items, qsizetype startIndex,
                               std::optional<std::chrono::milliseconds> initialPosition = std::nullopt) override;
    QCoro::Task<> stop() override;
    void onAppResumed() override;
    QCoro::Task<> stopForAppDetached() override;
    bool isLivestreamMode() const override { return false; }

private:
    AudioPlayerService() = default;
};
