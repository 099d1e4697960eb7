#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

// Stand-in: the playback engine replaces this. It creates the single engine object once and
// plays nothing.
class AudioPlayerService : public QObject {
    Q_OBJECT
public:
    // Creates the engine on the first call and waits for its set-up; later calls give the same
    // engine at once.
    static QCoro::Task<AudioPlayerService *> getInstance();

    // Test seam: while set, creating the engine fails with this error (as a missing audio output
    // would). Production never sets it.
    static void setCreationErrorForTests(const QString &error);

private:
    AudioPlayerService() = default;
};
