#pragma once

#include <QObject>

#include <vector>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (a desktop logout, Ctrl+C, a script stopping the program) into a Qt signal on the
// event loop, so that the program can end the way closing its window ends it instead of dying on the spot. The
// handler only writes the signal's number into a socket pair; the loop reads it there. The first signal is
// announced; later ones are swallowed while that ending runs, and a third one ends the process at once, for the
// case that the loop itself no longer turns. A signal the process was started with ignored stays ignored. One
// instance per process; destroying it restores the defaults.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the handlers could not be installed (the defaults then stay in force).
    bool isActive() const { return _notifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *_notifier = nullptr;
    std::vector<int> _installed;
    bool _announced = false;
};
