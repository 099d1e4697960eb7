#pragma once

#include "bean/play_history_bean.h"
#include "net/net_options.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

#include <optional>

// The server's record of what each listener played, for signed-in users and for guests (by device id).
// No method throws: every failure gives the method's failure value.
class PlayHistoryRepository {
public:
    static const QString historyListPath; // "/api/podcast-management/play-history/flutter"
    static const QString historyPath;     // "/api/podcast-management/play-history"
    static const QString albumLatestPath; // "/api/podcast-management/play-history/album/latest"

    // The saved entry; the zero entry (null id) when the report failed. options reach the request unchanged.
    QCoro::Task<PlayHistoryBean> addOneAudioPlayHistory(qy::ordered_json body, NetOptions options = {});
    QCoro::Task<QList<PlayHistoryBean>> queryUsePlayEpisodeHistoryList(qy::ordered_json query);
    // Null when the album has no entry (an empty answer) or the request failed.
    QCoro::Task<std::optional<PlayHistoryBean>> getLatestAlbumPlayHistory(QString albumId, QString deviceId);
    // Signed in ("id" stored): the user's entry; else the guest's, named by "X-Device-Id".
    QCoro::Task<bool> deleteOnePlayHistory(QString id);
    QCoro::Task<bool> deleteUserAllPlayHistory();
};
