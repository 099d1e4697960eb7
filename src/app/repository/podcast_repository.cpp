/*
 * Sends the podcast requests through ContentRequests and hands back PodcastBean records, lists or
 * plain booleans. A method that takes an id first turns it into a path segment with idSegment;
 * without a segment it returns its failure value and sends nothing. The request then runs inside
 * orFailureValue, which replaces an HttpClientError with null, false or an empty list and lets
 * other errors through to the caller.
 */
#include "podcast_repository.h"

#include "dialog/global_loader.h"
#include "repository/content_requests.h"
#include "repository/id_segment.h"
#include "repository/repository_support.h"

using qy::ordered_json;
using RepositorySupport::orFailureValue;

const QString PodcastRepository::topsPath = QStringLiteral("/api/podcast-management/podcast/flutter/tops");
// Ends in a slash because the id segment is appended directly: segment 42 gives
// "/api/podcast-management/podcast/flutter/42".
const QString PodcastRepository::detailsPrefix = QStringLiteral("/api/podcast-management/podcast/flutter/");
// Takes the id segment and then a suffix that brings its own slash: segment 42 with
// subscribeSuffix gives "/api/podcast-management/podcast/42/subscribe".
const QString PodcastRepository::podcastPrefix = QStringLiteral("/api/podcast-management/podcast/");
const QString PodcastRepository::subscribeSuffix = QStringLiteral("/subscribe");
const QString PodcastRepository::unsubscribeSuffix = QStringLiteral("/unsubscribe");
const QString PodcastRepository::podcastListPath = QStringLiteral("/api/podcast-management/podcast/flutter");
const QString PodcastRepository::isSubscribedSuffix = QStringLiteral("/is-subscribed");

namespace {
const QString kPodcastRepository = QStringLiteral("PodcastRepository");
}

QCoro::Task<std::optional<PodcastBean>> PodcastRepository::podcastDetailsData(QWidget *context, QString id,
                                                                              bool showLoader, bool silentError) {
    const QString method = QStringLiteral("podcastDetailsData");
    const std::optional<QString> segment = idSegment(kPodcastRepository, method, id);
    if (!segment)
        co_return std::nullopt;
    // Made only after the id check, so a rejected id shows no box. It must stay a named local: it
    // then lives in the coroutine frame until the awaited request has settled.
    LoaderGuard loader(context, showLoader);
    co_return co_await orFailureValue<std::optional<PodcastBean>>(
        kPodcastRepository, method,
        ContentRequests::getRecord<PodcastBean>(detailsPrefix + *segment, ContentRequests::silentWhen(silentError)),
        std::nullopt);
}

// False stands for a rejected id and a transport error as well as for "not subscribed"; the caller
// cannot tell them apart.
QCoro::Task<bool> PodcastRepository::queryPodcastSubscribeState(QString id, bool silentError) {
    const QString method = QStringLiteral("queryPodcastSubscribeState");
    const std::optional<QString> segment = idSegment(kPodcastRepository, method, id);
    if (!segment)
        co_return false;
    co_return co_await orFailureValue<bool>(kPodcastRepository, method,
                                            ContentRequests::getYesNo(podcastPrefix + *segment + isSubscribedSuffix,
                                                                      ContentRequests::silentWhen(silentError)),
                                            false);
}

// True only when postYesNo yields true; a rejected id or an HttpClientError reads as false, the
// same as a refusal.
QCoro::Task<bool> PodcastRepository::addSubscribePodcast(QString id) {
    const QString method = QStringLiteral("addSubscribePodcast");
    const std::optional<QString> segment = idSegment(kPodcastRepository, method, id);
    if (!segment)
        co_return false;
    co_return co_await orFailureValue<bool>(
        kPodcastRepository, method, ContentRequests::postYesNo(podcastPrefix + *segment + subscribeSuffix), false);
}

QCoro::Task<bool> PodcastRepository::cancelSubscribePodcast(QString id) {
    const QString method = QStringLiteral("cancelSubscribePodcast");
    const std::optional<QString> segment = idSegment(kPodcastRepository, method, id);
    if (!segment)
        co_return false;
    co_return co_await orFailureValue<bool>(
        kPodcastRepository, method, ContentRequests::postYesNo(podcastPrefix + *segment + unsubscribeSuffix), false);
}

// Sends an empty query, so no paging limit is asked for.
QCoro::Task<QList<PodcastBean>> PodcastRepository::queryRegisterHotTags(QWidget *context) {
    LoaderGuard loader(context);
    co_return co_await orFailureValue<QList<PodcastBean>>(kPodcastRepository, QStringLiteral("queryRegisterHotTags"),
                                                          ContentRequests::getList<PodcastBean>(topsPath, {}), {});
}

// Takes no context and shows no box. The query is passed on as the caller built it, paging keys
// included.
QCoro::Task<QList<PodcastBean>> PodcastRepository::searchPodcastListByInput(ordered_json query) {
    co_return co_await orFailureValue<QList<PodcastBean>>(
        kPodcastRepository, QStringLiteral("searchPodcastListByInput"),
        ContentRequests::getList<PodcastBean>(podcastListPath, std::move(query)), {});
}
