#pragma once

// Shared by the start-up probes: the line "first-paint" when the watched widget paints for the
// first time, followed by the line "peak-kib: N", the most memory the process has held so far.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <cstdio>

inline void reportFirstPaint() {
    std::printf("first-paint\n");
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                std::printf("peak-kib: %s\n", line.mid(6).trimmed().split(' ').value(0).constData());
        }
    }
    std::fflush(stdout);
}

// Reports the first paint of the widget it filters, then ends the event loop. As the host's probe
// does (AfterFirstPaint), it reports in the turn after the paint, once the frame is finished.
class FirstPaintWatcher : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            QTimer::singleShot(0, qApp, [] {
                reportFirstPaint();
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool _seen = false;
};
