/*
 * Runs subscribe and unsubscribe requests through one shared path that marks the podcast id as
 * busy, awaits the server and then frees the id. Requests for different podcasts may overlap,
 * while a second one for a busy id is turned away.
 */
#include "vm/mine/my_subscription_view_model.h"

#include "utils/log_utils.h"

#include <QPointer>

#include <exception>

MySubscriptionViewModel::MySubscriptionViewModel(QObject *parent) : QObject(parent) {}

QCoro::Task<bool> MySubscriptionViewModel::addSubPodcast(QString podcastId) {
    return _toggle(std::move(podcastId), true);
}

QCoro::Task<bool> MySubscriptionViewModel::cancelSubPodcast(QString podcastId) {
    return _toggle(std::move(podcastId), false);
}

QCoro::Task<bool> MySubscriptionViewModel::_toggle(QString podcastId, bool subscribe) {
    // No suspension lies between this check and the insert below, so two quick taps cannot both
    // pass.
    if (processingPodcastIds.contains(podcastId))
        co_return false;
    const QPointer<MySubscriptionViewModel> self(this);
    processingPodcastIds.insert(podcastId);
    emit changed();
    bool subscribed = false;
    try {
        QCoro::Task<bool> asking =
            subscribe ? _repository.addSubscribePodcast(podcastId) : _repository.cancelSubscribePodcast(podcastId);
        subscribed = co_await std::move(asking);
    } catch (...) {
        debugPrint(QStringLiteral("MySubscriptionViewModel toggle error: ") +
                   LogUtils::errorText(std::current_exception()));
        subscribed = false;
    }
    // The page (and this model with it) may have closed meanwhile: the answer then changes nothing.
    if (!self)
        co_return false;
    // Reached after an error as well; an id left in the set would block its podcast's later
    // toggles.
    processingPodcastIds.remove(podcastId);
    emit changed();
    co_return subscribed;
}
