#pragma once

#include "bean/sub_podcast_bean.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include "json/json.h"

// The podcasts the user subscribes to.
class SubscriptionRepository {
public:
    static const QString mySubscriptionsPath; // "/api/subscription/flutter/mine"

    // Throws every failure: a failed request as RequestFailedError, a transport error and a record that does
    // not parse as they are. An answer without items is the empty list.
    QCoro::Task<QList<SubPodcastBean>> queryMySubscriptionList(qy::ordered_json query);
};
