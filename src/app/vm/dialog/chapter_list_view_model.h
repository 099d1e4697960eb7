#pragma once

#include "bean/play_history_bean.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include "json/json.h"

#include <functional>
#include <optional>

class QWidget;

// The play list sheet's state: the open tab, and the recently played entries with the state of their request.
class ChapterListViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kHistoryPageSize = 10;

    // Where the history page comes from, and how an entry is replayed; the defaults are the play-history
    // repository and the shared history replay.
    using HistoryLoader = std::function<QCoro::Task<QList<PlayHistoryBean>>(qy::ordered_json query)>;
    using HistoryReplay =
        std::function<QCoro::Task<>(QWidget *context, PlayHistoryBean entry, QList<PlayHistoryBean> list)>;

    explicit ChapterListViewModel(HistoryLoader loader = {}, HistoryReplay replay = {}, QObject *parent = nullptr);

    int tabIndex = 0;
    QList<PlayHistoryBean> playHistoryList;
    bool isLoading = false;
    bool isError = false;
    QString errorMessage;

    void changeTabIndexValue(int index);
    QCoro::Task<> queryPlayHistoryList();
    QCoro::Task<> refreshPlayHistoryList();
    // The first entry whose episode id equals the id; 0 when there is none or no id.
    int finderHistoryBeanIndex(const std::optional<QString> &episodeId) const;

    // The history query: the first page of ten, with the guest's device id when no user is signed in.
    static qy::ordered_json historyQuery();

    QCoro::Task<> replay(QWidget *context, PlayHistoryBean entry, QList<PlayHistoryBean> list) const;

signals:
    void changed();

private:
    HistoryLoader _loader;
    HistoryReplay _replay;
    int _generation = 0;
};
