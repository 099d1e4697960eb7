/*
 * Reads livestreams through AppNet and toggles their favourite state, giving a plain value where a
 * request fails. A method that takes an id passes it through idSegment first and returns without a
 * request when the id is refused. The request itself runs as a separate task, which orFailureValue
 * awaits together with the value that stands for failure. Where that value is an empty list or
 * false, the caller cannot tell a failure from a real answer; the methods returning an optional
 * keep the two apart.
 */
#include "livestream_repository.h"

#include "net/app_net.h"
#include "repository/content_requests.h"
#include "repository/id_segment.h"
#include "repository/repository_support.h"
#include "utils/event_bus.h"

using qy::ordered_json;
using RepositorySupport::orFailureValue;

const QString LivestreamRepository::basePath = QStringLiteral("/api/podcast-management/flutter-livestream");

namespace {
const QString kLivestreamRepository = QStringLiteral("LivestreamRepository");

// path is taken by value, so the coroutine's frame owns the text while post is awaited.
QCoro::Task<std::optional<bool>> toggleFavorite(QString path) {
    const NetResult answer = co_await AppNet::instance().post(path);
    // The favourites page reloads on this whatever the outcome.
    EventBus::instance().emit_(LivestreamFavoriteChangedEvent{});
    if (answer.isFailure())
        co_return std::nullopt;
    const ordered_json &body = answer.body();
    if (body.is_boolean())
        co_return body.get<bool>();
    // The type is tested first because get<std::string> throws on any other type. The texts "True"
    // and "true" give true; null, 1, {} and "yes" give false.
    co_return body.is_string() && QString::fromStdString(body.get<std::string>()).toLower() == QLatin1String("true");
}
} // namespace

QCoro::Task<QList<LivestreamBean>> LivestreamRepository::queryLivestreamList(ordered_json query, bool silentError) {
    co_return co_await orFailureValue<QList<LivestreamBean>>(
        kLivestreamRepository, QStringLiteral("queryLivestreamList"),
        ContentRequests::getList<LivestreamBean>(basePath, std::move(query), ContentRequests::silentWhen(silentError)),
        {});
}

QCoro::Task<std::optional<QList<LivestreamBean>>>
LivestreamRepository::queryLivestreamListUnlessFailed(ordered_json query) {
    // The lambda captures nothing and takes query as a parameter, so the coroutine's frame holds
    // its own copy. That copy is passed to get without a move because readPagedList needs it again
    // after the await.
    const auto reading = [](ordered_json query) -> QCoro::Task<std::optional<QList<LivestreamBean>>> {
        const NetResult answer = co_await AppNet::instance().get(basePath, {}, query);
        // A failed request leaves here as nullopt, while a successful answer with no entries still
        // becomes an optional holding an empty list.
        if (answer.isFailure())
            co_return std::nullopt;
        co_return RepositorySupport::readPagedList<LivestreamBean>(answer, query);
    };
    co_return co_await orFailureValue<std::optional<QList<LivestreamBean>>>(
        kLivestreamRepository, QStringLiteral("queryLivestreamList"), reading(std::move(query)), std::nullopt);
}

QCoro::Task<std::optional<LivestreamBean>> LivestreamRepository::getLivestreamById(QString id) {
    const QString method = QStringLiteral("getLivestreamById");
    const std::optional<QString> segment = idSegment(kLivestreamRepository, method, id);
    if (!segment)
        co_return std::nullopt;
    co_return co_await orFailureValue<std::optional<LivestreamBean>>(
        kLivestreamRepository, method,
        ContentRequests::getRecord<LivestreamBean>(basePath + QLatin1Char('/') + *segment), std::nullopt);
}

QCoro::Task<bool> LivestreamRepository::queryLivestreamIsFavorite(QString id) {
    const QString method = QStringLiteral("queryLivestreamIsFavorite");
    const std::optional<QString> segment = idSegment(kLivestreamRepository, method, id);
    if (!segment)
        co_return false;
    // False covers a refused id, a failed request and a livestream that is not a favourite alike.
    co_return co_await orFailureValue<bool>(
        kLivestreamRepository, method,
        ContentRequests::getYesNo(basePath + QLatin1Char('/') + *segment + QStringLiteral("/is-favorited")), false);
}

QCoro::Task<std::optional<bool>> LivestreamRepository::addOrCancelLivestreamFavorite(QString id) {
    const QString method = QStringLiteral("addOrCancelLivestreamFavorite");
    const std::optional<QString> segment = idSegment(kLivestreamRepository, method, id);
    if (!segment)
        co_return std::nullopt;
    co_return co_await orFailureValue<std::optional<bool>>(
        kLivestreamRepository, method,
        toggleFavorite(basePath + QLatin1Char('/') + *segment + QStringLiteral("/fav-unfav")), std::nullopt);
}

QCoro::Task<QList<LivestreamBean>> LivestreamRepository::queryMyFavoriteLivestreams(ordered_json query) {
    co_return co_await orFailureValue<QList<LivestreamBean>>(
        kLivestreamRepository, QStringLiteral("queryMyFavoriteLivestreams"),
        ContentRequests::getList<LivestreamBean>(basePath + QStringLiteral("/my-favorites"), std::move(query)), {});
}
