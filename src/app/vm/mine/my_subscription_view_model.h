#pragma once

#include "repository/podcast_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

// The subscriptions page's toggles: subscribing to and unsubscribing from a podcast, with the ids whose request is
// in flight, so each row shows its own spinner while its request runs.
class MySubscriptionViewModel : public QObject {
    Q_OBJECT
public:
    explicit MySubscriptionViewModel(QObject *parent = nullptr);

    // Podcast ids whose subscribe or unsubscribe request runs now.
    QSet<QString> processingPodcastIds;

    // True only for a true answer; any other answer, and any error, is false. The id is in
    // processingPodcastIds while the request runs (changed() is emitted as it goes in and out). An id whose
    // request still runs starts nothing and gives false.
    QCoro::Task<bool> addSubPodcast(QString podcastId);
    QCoro::Task<bool> cancelSubPodcast(QString podcastId);

signals:
    void changed();

private:
    QCoro::Task<bool> _toggle(QString podcastId, bool subscribe);

    PodcastRepository _repository;
};
