#pragma once

#include <QCoroTask>
#include <QObject>

class QWidget;

// The home shell's own state: the selected bottom tab and the one-time restore of the last played episode.
// Every change is followed by changed().
class HomeParentViewModel : public QObject {
    Q_OBJECT
public:
    explicit HomeParentViewModel(QObject *parent = nullptr);

    // The selected bottom tab, 0 to 4; 2 (the disc's slot) is never selected.
    int homeIndex = 0;
    // True while the restore runs.
    bool isLoadingPlayHistory = false;
    // True once a restore has completed without throwing.
    bool playHistoryLoaded = false;

    // Selects the tab and notifies; the same index again does nothing. The context would set the system bars'
    // style on a phone; a desktop window has none to set.
    void changeHomeIndexValue(int index, QWidget *context);
    // Has the playback engine put the listener's last episode into the player, once: nothing while a restore
    // runs or after one succeeded, and nothing is retried after a failure.
    QCoro::Task<> loadPlayHistory();

signals:
    void changed();
};
