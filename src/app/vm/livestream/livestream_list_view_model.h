#pragma once

#include "bean/livestream_bean.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The livestream list page's state: the first 20 livestreams of the service. Every change is followed by
// changed().
class LivestreamListViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kListSize = 20;

    explicit LivestreamListViewModel(QObject *parent = nullptr);

    // The rows shown.
    QList<LivestreamBean> livestreams;
    // True while a load runs.
    bool isLoading = false;
    // The text of what the last load raised; none when it raised nothing.
    std::optional<QString> error;

    // Reads the first 20 livestreams into the rows. A load that raises keeps the rows and only records its error.
    QCoro::Task<> load();
    // What pull-to-refresh waits for.
    QCoro::Task<> refresh();

signals:
    void changed();
};
