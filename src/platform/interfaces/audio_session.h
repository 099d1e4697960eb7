#pragma once

#include <QCoroTask>
#include <QObject>
#include <stdexcept>

class AudioSessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's audio session, activated before playback starts.
class IAudioSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IAudioSession() override;

    // Throws AudioSessionError when the platform refuses the session.
    virtual QCoro::Task<> activate() = 0;
};
