#pragma once

#include "bean/livestream_bean.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

// The livestream detail page's state: the livestream and the source its play button starts. Every change is
// followed by changed().
class LivestreamDetailViewModel : public QObject {
    Q_OBJECT
public:
    explicit LivestreamDetailViewModel(QObject *parent = nullptr);

    // The loaded livestream; none before a load, or when it could not be had.
    std::optional<LivestreamBean> livestream;
    bool isLoading = false;
    // The text of what the last load raised; none when it raised nothing.
    std::optional<QString> error;
    // The entry of livestream's sources the play button starts.
    int selectedSourceIndex = 0;

    // Reads the livestream; the selection goes back to the first source. A load that raises keeps the livestream
    // it had and records its error.
    QCoro::Task<> load(QString id);
    // Chooses a source; ignored without a livestream or for an index outside its sources.
    void selectSource(int index);

signals:
    void changed();
};
