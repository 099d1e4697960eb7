#pragma once

#include <QCoroTask>
#include <QObject>

// Stand-in: the playback engine replaces this. It creates the single engine object once and
// plays nothing.
class AudioPlayerService : public QObject {
    Q_OBJECT
public:
    // Creates the engine on the first call and waits for its set-up; later calls give the same
    // engine at once.
    static QCoro::Task<AudioPlayerService *> getInstance();

private:
    AudioPlayerService() = default;
};
