/*
 * Lists the user's messages, marks them read and deletes them. The two lists differ only in their
 * path and go through ContentRequests::getList. Methods that change one message check the id
 * first, then hold a LoaderGuard while the request runs under orFailureValue. Marking as read and
 * deleting judge the answer differently: postRead looks only at whether the request failed,
 * booleanOrDone also at a boolean body.
 */
#include "notification_repository.h"

#include "dialog/global_loader.h"
#include "net/app_net.h"
#include "repository/content_requests.h"
#include "repository/id_segment.h"
#include "repository/repository_support.h"

using qy::ordered_json;
using RepositorySupport::orFailureValue;

const QString NotificationRepository::episodeCommentRelatedPath =
    QStringLiteral("/api/podcast-management/notifications/flutter/mine-episode-comment-related");
const QString NotificationRepository::supportRelatedPath =
    QStringLiteral("/api/podcast-management/notifications/flutter/mine-customer-support-comment-related");
// Ends in a slash, so the id's segment is appended directly; notificationsPath has none, and the
// single delete adds it.
const QString NotificationRepository::readPrefix = QStringLiteral("/api/podcast-management/notifications/");
const QString NotificationRepository::readSuffix = QStringLiteral("/read");
const QString NotificationRepository::notificationsPath = QStringLiteral("/api/podcast-management/notifications");

namespace {
const QString kNotificationRepository = QStringLiteral("NotificationRepository");

// A JSON boolean is the result; any other answer counts as done.
bool booleanOrDone(const NetResult &answer) {
    // Failure is tested before the body, since a failed request without a boolean body would
    // otherwise count as done. After a successful request, false gives false; true, null and
    // {"count": 1} give true.
    if (answer.isFailure())
        return false;
    return answer.body().is_boolean() ? answer.body().get<bool>() : true;
}

// The body is not read, so even a JSON false gives true here, unlike in deleteOrDone.
QCoro::Task<bool> postRead(QString path) {
    const NetResult answer = co_await AppNet::instance().post(path);
    co_return !answer.isFailure();
}

QCoro::Task<bool> deleteOrDone(QString path) {
    co_return booleanOrDone(co_await AppNet::instance().delete_(path));
}
} // namespace

QCoro::Task<QList<FeedbackBean>> NotificationRepository::queryMeEpisodeCommentNotificationList(ordered_json query) {
    co_return co_await orFailureValue<QList<FeedbackBean>>(
        kNotificationRepository, QStringLiteral("queryMeEpisodeCommentNotificationList"),
        ContentRequests::getList<FeedbackBean>(episodeCommentRelatedPath, std::move(query)), {});
}

QCoro::Task<QList<FeedbackBean>>
NotificationRepository::queryMeFeedbackAndPodcastPlatformNotificationList(ordered_json query) {
    co_return co_await orFailureValue<QList<FeedbackBean>>(
        kNotificationRepository, QStringLiteral("queryMeFeedbackAndPodcastPlatformNotificationList"),
        ContentRequests::getList<FeedbackBean>(supportRelatedPath, std::move(query)), {});
}

QCoro::Task<bool> NotificationRepository::readCommentNotification(QWidget *context, QString id) {
    const QString method = QStringLiteral("readCommentNotification");
    const std::optional<QString> segment = idSegment(kNotificationRepository, method, id);
    if (!segment)
        co_return false;
    // Created after the id check, so a refused id never starts the loader. As a local of the
    // coroutine it lives across the await and is destroyed when the method finishes, whatever the
    // outcome.
    LoaderGuard loader(context);
    co_return co_await orFailureValue<bool>(kNotificationRepository, method,
                                            postRead(readPrefix + *segment + readSuffix), false);
}

QCoro::Task<bool> NotificationRepository::deleteSingleNotification(QWidget *context, QString id) {
    const QString method = QStringLiteral("deleteSingleNotification");
    const std::optional<QString> segment = idSegment(kNotificationRepository, method, id);
    // This return matters for more than tidiness: with an empty segment the path would be
    // notificationsPath plus a slash, next to the one deleteAllNotification uses to delete
    // everything.
    if (!segment)
        co_return false;
    LoaderGuard loader(context);
    co_return co_await orFailureValue<bool>(kNotificationRepository, method,
                                            deleteOrDone(notificationsPath + QLatin1Char('/') + *segment), false);
}

// Sends the delete to the bare collection path, so there is no id to check and the loader starts
// at once.
QCoro::Task<bool> NotificationRepository::deleteAllNotification(QWidget *context) {
    LoaderGuard loader(context);
    co_return co_await orFailureValue<bool>(kNotificationRepository, QStringLiteral("deleteAllNotification"),
                                            deleteOrDone(notificationsPath), false);
}
