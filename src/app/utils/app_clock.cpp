#include "app_clock.h"

#include <QCoroTimer>
#include <QTimer>

#include <cmath>
#include <stdexcept>

AppClock &AppClock::instance() {
    static AppClock clock;
    return clock;
}

AppClock::AppClock() {
    reset();
}

void AppClock::reset() {
    _factor = 1.0;
    _jumpMs = 0;
    _monotonicBaseMs = 0;
    _speedUpBaseMs = 0;
    _wallSource = nullptr;
    _real.start();
}

qint64 AppClock::scaledElapsedMs() const {
    return qint64(std::llround(double(_real.elapsed()) * _factor));
}

// The app time that a speed factor adds beyond the real time that passed; zero in production.
qint64 AppClock::speedUpOffsetMs() const {
    return _speedUpBaseMs + (scaledElapsedMs() - _real.elapsed());
}

qint64 AppClock::nowMs() const {
    const qint64 wall = _wallSource ? _wallSource() : QDateTime::currentMSecsSinceEpoch();
    return wall + speedUpOffsetMs() + _jumpMs;
}

QDateTime AppClock::now() const {
    return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC).toLocalTime();
}

qint64 AppClock::monotonicMs() const {
    return _monotonicBaseMs + scaledElapsedMs();
}

std::chrono::milliseconds AppClock::realDuration(std::chrono::milliseconds appDuration) const {
    if (appDuration.count() <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(qint64(std::ceil(double(appDuration.count()) / _factor)));
}

// Precise timers throughout: a coarse timer may fire up to 5% early, and a 3 s pause must
// never be shorter than 3 s.
QCoro::Task<> AppClock::delay(std::chrono::milliseconds appDuration) const {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(realDuration(appDuration));
    co_await timer;
}

void AppClock::singleShot(std::chrono::milliseconds appDuration, const QObject *context,
                          std::function<void()> action) const {
    QTimer::singleShot(realDuration(appDuration), Qt::PreciseTimer, context, std::move(action));
}

void AppClock::start(QTimer &timer, std::chrono::milliseconds appInterval) const {
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(realDuration(appInterval));
}

void AppClock::setSpeedFactor(double factor) {
    if (!(factor > 0))
        throw std::invalid_argument("clock speed factor must be positive");
    // Rebase so that time already passed keeps the rate it passed at.
    _speedUpBaseMs = speedUpOffsetMs();
    _monotonicBaseMs += scaledElapsedMs();
    _real.restart();
    _factor = factor;
}

void AppClock::jumpWallTime(std::chrono::milliseconds offset) {
    _jumpMs += offset.count();
}

void AppClock::setWallSourceForTests(std::function<qint64()> source) {
    _wallSource = std::move(source);
}
