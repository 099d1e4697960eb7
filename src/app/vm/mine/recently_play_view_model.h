#pragma once

#include "repository/play_history_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "json/json.h"

// The recently played page's two deletions. It keeps no data of its own: the page's paged list holds the entries.
class RecentlyPlayViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 10;

    explicit RecentlyPlayViewModel(QObject *parent = nullptr);

    // The query of one page of the history: ten entries from pageKey × 10, and the guest's device id when no user
    // is signed in and the device has one.
    static qy::ordered_json historyQuery(int pageKey);

    // False at once for an empty id; otherwise the server's answer, with any error as false. A deletion that
    // succeeded emits changed().
    QCoro::Task<bool> deleteOnePlayHistory(QString id);
    QCoro::Task<bool> cleanAllPlayHistory();

signals:
    void changed();

private:
    PlayHistoryRepository _repository;
};
