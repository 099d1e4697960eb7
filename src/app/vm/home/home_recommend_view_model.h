#pragma once

#include <QCoroTask>
#include <QObject>

// The recommend tab's state. For now it holds what the home shell refreshes: the count of unread comment
// notifications behind the tab's message badge. Every change is followed by changed().
class HomeRecommendViewModel : public QObject {
    Q_OBJECT
public:
    explicit HomeRecommendViewModel(QObject *parent = nullptr);

    qint64 msgCount = 0;

    // Reads the unread count (0 when the request fails) and notifies.
    QCoro::Task<> queryMsgCountNoContext();
    // The shell's refresh of the badge when the recommend tab is tapped.
    QCoro::Task<> updateReadCount();

signals:
    void changed();
};
