#pragma once

#include "bean/livestream_bean.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

#include <optional>

// Livestream lists, one livestream, and the user's favourite livestreams. Stateless: construct one where it is
// needed. Query maps go out as the caller built them.
class LivestreamRepository {
public:
    static const QString basePath; // "/api/podcast-management/flutter-livestream"

    // {"SkipCount", "MaxResultCount"} and "PodcastId" for a podcast's livestreams; silentError shows no error.
    QCoro::Task<QList<LivestreamBean>> queryLivestreamList(qy::ordered_json query, bool silentError = false);
    // The same, but none when the request failed, for a caller that keeps what it shows rather than take a
    // failure for an empty list.
    QCoro::Task<std::optional<QList<LivestreamBean>>> queryLivestreamListUnlessFailed(qy::ordered_json query);
    // None when the request fails or the answer is no object.
    QCoro::Task<std::optional<LivestreamBean>> getLivestreamById(QString id);
    // Only a JSON boolean counts; anything else is false.
    QCoro::Task<bool> queryLivestreamIsFavorite(QString id);
    // The new favourite state: a boolean answer as it is, any other answer true exactly when it is the text
    // "true" in any case. None when the request failed, so that a caller keeps the state it shows instead of
    // taking a failure for "not a favourite". Emits LivestreamFavoriteChangedEvent whenever the request has
    // returned, before the answer is looked at, a failed request included.
    QCoro::Task<std::optional<bool>> addOrCancelLivestreamFavorite(QString id);
    // {"SkipCount", "MaxResultCount"}
    QCoro::Task<QList<LivestreamBean>> queryMyFavoriteLivestreams(qy::ordered_json query);
};
