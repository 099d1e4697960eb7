#pragma once
// Whether the event loop kept turning while some work ran.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// Counts how long the event loop went without running a 10 ms timer.
class LoopWatch {
public:
    LoopWatch() {
        QObject::connect(&_timer, &QTimer::timeout,
                         [this] { _longestGapMs = std::max(_longestGapMs, _since.restart()); });
        _since.start();
        _timer.start(10);
    }
    qint64 longestGapMs() const { return std::max(_longestGapMs, _since.elapsed()); }

private:
    QTimer _timer;
    QElapsedTimer _since;
    qint64 _longestGapMs = 0;
};
