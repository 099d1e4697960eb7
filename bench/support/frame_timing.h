#pragma once

// How the list benches time what a user sees: a frame is a step (a wheel turn, a page, an append), the posted
// events it causes and the paint they end in.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <functional>

// Notes whether target was painted while it watched.
struct BenchPaintWatcher : QObject {
    QPointer<QWidget> target;
    bool painted = false;
    explicit BenchPaintWatcher(QWidget *target) : target(target) { target->installEventFilter(this); }
    ~BenchPaintWatcher() override {
        if (target)
            target->removeEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Waits until target has been painted once after the call, and says how long from start that took.
inline double msUntilPainted(QWidget *target, const QElapsedTimer &start) {
    BenchPaintWatcher watcher(target);
    while (!watcher.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(start.nsecsElapsed()) / 1e6;
}

// One step as a frame: the step, then the posted events it caused (layout requests, queued calls and the update
// request, whose paint ends the frame). A step that asked for no paint is painted at once. Between frames the
// loop runs: replies, timers and pictures arriving.
inline double timeFrame(QAbstractScrollArea &view, const std::function<void()> &step) {
    BenchPaintWatcher watcher(view.viewport());
    QElapsedTimer timer;
    timer.start();
    step();
    QCoreApplication::sendPostedEvents();
    if (!watcher.painted)
        view.viewport()->repaint();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QApplication::processEvents();
    return ms;
}
