#pragma once

// Shared by the start-up probes: prints one line "first-paint" when the watched widget paints
// for the first time, then ends the event loop.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>

class FirstPaintWatcher : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            std::printf("first-paint\n");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool _seen = false;
};
