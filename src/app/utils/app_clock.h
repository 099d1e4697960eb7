#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <functional>

class QTimer;

// The application's clock: wall-clock time and every delay, timer and time-out of the app.
// now() reads the real wall clock on every call, so a suspend or a clock correction is seen at
// once; timers and delays stay monotonic. Tests may run the clock faster (one factor for timers
// and for now(), so a 300 s window and a 15 s timer stay consistent) or jump the wall time; both
// are offsets on top of the wall clock, and production never uses either.
class AppClock {
public:
    static AppClock &instance();

    QDateTime now() const;
    qint64 nowMs() const;       // milliseconds since the epoch, UTC
    qint64 monotonicMs() const; // app-time milliseconds since the clock started, never jumps

    // Real time of an app-time span under the current speed factor.
    std::chrono::milliseconds realDuration(std::chrono::milliseconds appDuration) const;

    QCoro::Task<> delay(std::chrono::milliseconds appDuration) const;
    void singleShot(std::chrono::milliseconds appDuration, const QObject *context, std::function<void()> action) const;
    // Starts (or restarts) a timer with an app-time interval.
    void start(QTimer &timer, std::chrono::milliseconds appInterval) const;

    // Test controls.
    void setSpeedFactor(double factor);
    double speedFactor() const { return _factor; }
    void jumpWallTime(std::chrono::milliseconds offset);
    // Where the wall time comes from (milliseconds since the epoch), for tests that stand for a
    // suspend or a clock correction; an empty function restores the system clock.
    void setWallSourceForTests(std::function<qint64()> source);
    void reset();

private:
    AppClock();
    qint64 scaledElapsedMs() const;
    qint64 speedUpOffsetMs() const;

    std::function<qint64()> _wallSource;
    qint64 _monotonicBaseMs = 0;
    qint64 _speedUpBaseMs = 0; // app time gained by speed-ups before the current factor was set
    qint64 _jumpMs = 0;
    double _factor = 1.0;
    QElapsedTimer _real;
};
