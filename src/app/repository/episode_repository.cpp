/*
 * Sends episode requests over AppNet and turns the answers into beans, lists and flags. The reads
 * run inside orFailureValue, which is given the class and method name and the value that stands
 * for a failure. Reads by id first ask idSegment for a path segment; without one they return their
 * fallback and send nothing. The favourite toggle stands apart: it throws where the reads fall
 * back, and puts the new state on the EventBus before returning it.
 */
#include "episode_repository.h"

#include "net/app_net.h"
#include "net/http_client_error.h"
#include "repository/content_requests.h"
#include "repository/id_segment.h"
#include "repository/repository_errors.h"
#include "repository/repository_support.h"
#include "utils/app_utils.h"
#include "utils/event_bus.h"
#include "utils/log_utils.h"
#include "utils/path_segment.h"

using qy::ordered_json;
using RepositorySupport::orFailureValue;

// Slashes differ between these parts: episodePrefix ends with one, episodeListPath does not, and
// favUnfavSuffix brings its own. Segment 7 thus gives ".../episode/7/fav-unfav" by plain joining,
// while isFavoritedSuffix needs a slash put before it.
const QString EpisodeRepository::episodeListPath = QStringLiteral("/api/podcast-management/episode/flutter");
const QString EpisodeRepository::episodePrefix = QStringLiteral("/api/podcast-management/episode/");
const QString EpisodeRepository::isFavoritedSuffix = QStringLiteral("is-favorited");
const QString EpisodeRepository::favUnfavSuffix = QStringLiteral("/fav-unfav");
const QString EpisodeRepository::favoriteEpisodePath =
    QStringLiteral("/api/podcast-management/episode/flutter/favorite");

namespace {
const QString kEpisodeRepository = QStringLiteral("EpisodeRepository");
}

QCoro::Task<QList<AudioBean>> EpisodeRepository::queryPodcastAllEpisodeList(ordered_json query) {
    co_return co_await orFailureValue<QList<AudioBean>>(
        kEpisodeRepository, QStringLiteral("queryPodcastAllEpisodeList"),
        ContentRequests::getList<AudioBean>(episodeListPath, std::move(query)), {});
}

// Same endpoint as queryPodcastAllEpisodeList; only the caller's query and the method name passed
// along differ.
QCoro::Task<QList<AudioBean>> EpisodeRepository::searchAllEpisodeByPlatform(ordered_json query) {
    co_return co_await orFailureValue<QList<AudioBean>>(
        kEpisodeRepository, QStringLiteral("searchAllEpisodeByPlatform"),
        ContentRequests::getList<AudioBean>(episodeListPath, std::move(query)), {});
}

QCoro::Task<QList<AudioBean>> EpisodeRepository::queryMyCollectEpisodeList(ordered_json query) {
    co_return co_await orFailureValue<QList<AudioBean>>(
        kEpisodeRepository, QStringLiteral("queryMyCollectEpisodeList"),
        ContentRequests::getList<AudioBean>(favoriteEpisodePath, std::move(query)), {});
}

// Asks under episodeListPath, while getEpisodeById asks under episodePrefix, so the two reach
// different endpoints. An unusable id, a failed request and an answer without a record all end as
// the empty episode.
QCoro::Task<AudioBean> EpisodeRepository::queryEpisodeByEpisodeId(QString id) {
    const QString method = QStringLiteral("queryEpisodeByEpisodeId");
    const std::optional<QString> segment = idSegment(kEpisodeRepository, method, id);
    if (!segment)
        co_return AudioBean{};
    const std::optional<AudioBean> episode = co_await orFailureValue<std::optional<AudioBean>>(
        kEpisodeRepository, method,
        ContentRequests::getRecord<AudioBean>(episodeListPath + QLatin1Char('/') + *segment), std::nullopt);
    co_return episode.value_or(AudioBean{});
}

QCoro::Task<std::optional<AudioBean>> EpisodeRepository::getEpisodeById(QString id) {
    const QString method = QStringLiteral("getEpisodeById");
    const std::optional<QString> segment = idSegment(kEpisodeRepository, method, id);
    if (!segment)
        co_return std::nullopt;
    // The lambda captures nothing and takes both strings by value, so they live in its own
    // coroutine frame. Captures would live in the lambda object and depend on its lifetime.
    auto request = [](QString path, QString id) -> QCoro::Task<std::optional<AudioBean>> {
        const NetResult answer = co_await AppNet::instance().get(path);
        if (answer.isFailure())
            co_return std::nullopt;
        // Only the log tells a missing episode from a failed request.
        if (answer.body().is_null()) {
            debugPrint(QStringLiteral("EpisodeRepository.getEpisodeById: no episode with the id ") + id);
            co_return std::nullopt;
        }
        co_return RepositorySupport::readRecord<AudioBean>(answer);
    };
    co_return co_await orFailureValue<std::optional<AudioBean>>(kEpisodeRepository, method,
                                                                request(episodePrefix + *segment, id), std::nullopt);
}

QCoro::Task<bool> EpisodeRepository::queryEpisodeIsFavorite(QString id, bool silentError) {
    const QString method = QStringLiteral("queryEpisodeIsFavorite");
    const std::optional<QString> segment = idSegment(kEpisodeRepository, method, id);
    if (!segment)
        co_return false;
    // False stands for "not a favourite" as well as for an unusable id or a failed request.
    co_return co_await orFailureValue<bool>(
        kEpisodeRepository, method,
        ContentRequests::getYesNo(episodePrefix + *segment + QLatin1Char('/') + isFavoritedSuffix,
                                  ContentRequests::silentWhen(silentError)),
        false);
}

QCoro::Task<bool> EpisodeRepository::addOrCancelEpisodeFavorite(QString id) {
    // An id that cannot be a path segment throws here: the toggle has no failure value.
    const QString path = episodePrefix + pathSegment(id) + favUnfavSuffix;
    // Declared outside the try so that it can be read after it. Past the catch it always holds a
    // result, because the handler rethrows and other exceptions pass straight through.
    std::optional<NetResult> answer;
    try {
        answer = co_await AppNet::instance().post(path);
    } catch (const HttpClientError &error) {
        AppUtils::instance().printErrByRepository(kEpisodeRepository, QStringLiteral("addOrCancelEpisodeFavorite"),
                                                  error);
        throw;
    }
    // The failure test comes first, so the body is only looked at when the request succeeded.
    if (answer->isFailure() || !answer->body().is_boolean())
        throw StateError(QStringLiteral("Episode favourite response must be a boolean"));
    const bool isFavorite = answer->body().get<bool>();
    // The event carries the id as the caller gave it, not the path segment, and the state the
    // server reported, not a local flip. Nothing is emitted when the answer was refused above.
    EventBus::instance().emit_(EpisodeFavoriteChangedEvent{id, isFavorite});
    co_return isFavorite;
}
