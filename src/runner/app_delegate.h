#pragma once

class QApplication;

// Application-level behaviour of the host: the process ends when its last window closes.
class AppDelegate {
public:
    explicit AppDelegate(QApplication &app);

    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
};
