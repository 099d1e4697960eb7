#pragma once

#include "interfaces/audio_session.h"

#include <QString>

// The desktop has no audio session to negotiate: activate() succeeds at once. A test can make it
// refuse, as a platform does when another app holds the audio.
class AudioSessionPlugin : public IAudioSession {
    Q_OBJECT
public:
    using IAudioSession::IAudioSession;

    QCoro::Task<> activate() override;

    // A non-empty text makes every later activate() fail with it; empty restores success.
    void setFailure(const QString &message) { _failure = message; }
    int activations() const { return _activations; }

private:
    QString _failure;
    int _activations = 0;
};
