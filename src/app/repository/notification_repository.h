#pragma once

#include "bean/feedback_bean.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

class QWidget;

// The user's messages: replies to their episode comments and answers from support. Stateless: construct one
// where it is needed. Reading and deleting count any answer but a JSON false as done; only a failed request,
// or the answer false, gives false.
class NotificationRepository {
public:
    static const QString episodeCommentRelatedPath; // ".../notifications/flutter/mine-episode-comment-related"
    static const QString supportRelatedPath;        // ".../notifications/flutter/mine-customer-support-comment-related"
    static const QString readPrefix;                // "/api/podcast-management/notifications/"
    static const QString readSuffix;                // "/read"
    static const QString notificationsPath;         // "/api/podcast-management/notifications"

    QCoro::Task<QList<FeedbackBean>> queryMeEpisodeCommentNotificationList(qy::ordered_json query);
    QCoro::Task<QList<FeedbackBean>> queryMeFeedbackAndPodcastPlatformNotificationList(qy::ordered_json query);
    // True whatever the answer; false for a failed request.
    QCoro::Task<bool> readCommentNotification(QWidget *context, QString id);
    QCoro::Task<bool> deleteSingleNotification(QWidget *context, QString id);
    QCoro::Task<bool> deleteAllNotification(QWidget *context);
};
