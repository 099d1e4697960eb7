#pragma once

#include "bean/audio_bean.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

#include <optional>

// Episode lists, details and favourites. Stateless: construct one where it is needed.
class EpisodeRepository {
public:
    static const QString episodeListPath;     // "/api/podcast-management/episode/flutter"
    static const QString episodePrefix;       // "/api/podcast-management/episode/"
    static const QString isFavoritedSuffix;   // "is-favorited", after "/"
    static const QString favUnfavSuffix;      // "/fav-unfav"
    static const QString favoriteEpisodePath; // "/api/podcast-management/episode/flutter/favorite"

    // A podcast's episodes (PodcastId, paging, and Filter when searching inside it).
    QCoro::Task<QList<AudioBean>> queryPodcastAllEpisodeList(qy::ordered_json query);
    QCoro::Task<QList<AudioBean>> searchAllEpisodeByPlatform(qy::ordered_json query);
    QCoro::Task<QList<AudioBean>> queryMyCollectEpisodeList(qy::ordered_json query);
    // The empty episode (null id) when the request fails.
    QCoro::Task<AudioBean> queryEpisodeByEpisodeId(QString id);
    // Null for a missing episode and for a failed request alike.
    QCoro::Task<std::optional<AudioBean>> getEpisodeById(QString id);
    QCoro::Task<bool> queryEpisodeIsFavorite(QString id, bool silentError = false);
    // The new state. Throws StateError when the answer is not a boolean (a failed request included) and
    // emits EpisodeFavoriteChangedEvent before it returns.
    QCoro::Task<bool> addOrCancelEpisodeFavorite(QString id);
};
