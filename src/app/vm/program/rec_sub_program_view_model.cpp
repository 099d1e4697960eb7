/*
 * Loads a list of podcasts and toggles subscriptions by id, each through a PodcastRepository
 * coroutine that stores its answer and then emits changed(). Errors of both requests are logged
 * and end here, so an awaiting caller sees a normal finish. Both leave the members alone if the
 * view model was destroyed during the wait.
 */
#include "vm/program/rec_sub_program_view_model.h"

#include "repository/podcast_repository.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <exception>

RecSubProgramViewModel::RecSubProgramViewModel(QObject *parent) : QObject(parent) {}

QCoro::Task<> RecSubProgramViewModel::queryRecommend(QWidget *context) {
    _loading = true;
    const QPointer<RecSubProgramViewModel> self(this);
    QList<PodcastBean> answer;
    try {
        PodcastRepository repository;
        QCoro::Task<QList<PodcastBean>> loading = repository.queryRegisterHotTags(context);
        answer = co_await std::move(loading);
    } catch (...) {
        debugPrint(QStringLiteral("queryRecommend failed: ") + LogUtils::errorText(std::current_exception()));
    }
    // A page closed meanwhile takes nothing.
    if (!self)
        co_return;
    _loading = false;
    podcasts = std::move(answer);
    emit changed();
}

QCoro::Task<> RecSubProgramViewModel::addOrCancelPodcast(QString id) {
    // A second click while the podcast's request runs would send it again and add the id twice.
    if (_toggling.contains(id))
        co_return;
    _toggling.insert(id);
    emit changed();
    const QPointer<RecSubProgramViewModel> self(this);
    // Fixed before the wait, so the same value picks the request and, on a true answer, the
    // matching edit of the list.
    const bool subscribed = subscribedIds.contains(id);
    bool answer = false;
    try {
        PodcastRepository repository;
        QCoro::Task<bool> toggling =
            subscribed ? repository.cancelSubscribePodcast(id) : repository.addSubscribePodcast(id);
        answer = co_await std::move(toggling);
    } catch (...) {
        debugPrint(QStringLiteral("addOrCancelPodcast failed: ") + LogUtils::errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    // Removed after a refusal or an error as well, else this podcast could not be toggled again.
    _toggling.remove(id);
    if (answer) {
        if (subscribed)
            subscribedIds.removeAll(id);
        else
            subscribedIds.append(id);
    }
    emit changed();
}
