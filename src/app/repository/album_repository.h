#pragma once

#include "bean/album_bean.h"
#include "bean/album_episodes_bean.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

class QWidget;

// Album lists, details, favourites and album contents. Stateless.
class AlbumRepository {
public:
    static const QString albumEpisodePath;  // "/api/podcast-management/album-episode/flutter"
    static const QString albumPrefix;       // "/api/podcast-management/album", before "/" and the id
    static const QString albumListPath;     // "/api/podcast-management/album/flutter"
    static const QString isFavoritedSuffix; // "/is-favorited"
    static const QString favUnfavSuffix;    // "/fav-unfav"
    static const QString favoriteAlbumPath; // "/api/podcast-management/album/flutter/favorite"

    // A podcast's albums, read leniently: the list may come under "items", "Items", "data" or "result", or be
    // the answer itself, and an album that does not parse is skipped.
    QCoro::Task<QList<AlbumBean>> queryAllAlbumByPodcast(qy::ordered_json query);
    QCoro::Task<QList<AlbumBean>> searchAlbumInPlatform(qy::ordered_json query);
    QCoro::Task<QList<AlbumBean>> queryMyCollectAlbumList(qy::ordered_json query);
    // The empty album (null id) when the request fails.
    QCoro::Task<AlbumBean> queryAlbumDetails(QString id);
    QCoro::Task<bool> queryAlbumIsFavorite(QString id);
    // The new state. Throws StateError when the answer is not a boolean (a failed request included) and
    // emits AlbumFavoriteChangedEvent before it returns.
    QCoro::Task<bool> addOrCancelFavoriteAlbum(QString id);
    QCoro::Task<QList<AlbumEpisodesBean>> queryAllAudioListByAlbum(QWidget *context, qy::ordered_json query,
                                                                   bool showLoader = true);

    // The lenient reading of an answer to queryAllAlbumByPodcast, with its log lines; no more albums than the
    // query's "MaxResultCount" asked for are taken.
    static QList<AlbumBean> readAlbumsLeniently(const qy::ordered_json &answer,
                                                const qy::ordered_json &query = qy::ordered_json());
};
