#pragma once

#include "bean/podcast_bean.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

#include <optional>

class QWidget;

// Podcast details, subscriptions, onboarding recommendations and podcast search. Stateless.
class PodcastRepository {
public:
    static const QString topsPath;           // "/api/podcast-management/podcast/flutter/tops"
    static const QString detailsPrefix;      // "/api/podcast-management/podcast/flutter/"
    static const QString podcastPrefix;      // "/api/podcast-management/podcast/"
    static const QString subscribeSuffix;    // "/subscribe"
    static const QString unsubscribeSuffix;  // "/unsubscribe"
    static const QString podcastListPath;    // "/api/podcast-management/podcast/flutter"
    static const QString isSubscribedSuffix; // "/is-subscribed"

    // With the loading box over context when showLoader; null on failure.
    QCoro::Task<std::optional<PodcastBean>> podcastDetailsData(QWidget *context, QString id, bool showLoader = true,
                                                               bool silentError = false);
    QCoro::Task<bool> queryPodcastSubscribeState(QString id, bool silentError = false);
    // These two emit no event: the podcast page does, when the state changed.
    QCoro::Task<bool> addSubscribePodcast(QString id);
    QCoro::Task<bool> cancelSubscribePodcast(QString id);
    // The podcasts recommended at onboarding, with the loading box over context.
    QCoro::Task<QList<PodcastBean>> queryRegisterHotTags(QWidget *context);
    QCoro::Task<QList<PodcastBean>> searchPodcastListByInput(qy::ordered_json query);
};
