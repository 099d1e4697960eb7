/*
 * Carries out the message page's requests and keeps its tab and unread numbers. Deletions await
 * the repository, turn an error into false and emit changed() only after a confirmed success,
 * provided the model still exists. Marking as read and the episode lookup catch nothing, so their
 * errors reach whoever awaits them. The two static helpers only filter or count the list they are
 * given.
 */
#include "vm/mine/my_msg_view_model.h"

#include "bean/audio_bean.h"
#include "db/pref_keys.h"
#include "db/user_data.h"
#include "repository/episode_repository.h"
#include "repository/notification_repository.h"
#include "utils/app_utils.h"
#include "utils/log_utils.h"

#include <QPointer>

#include <algorithm>

MyMsgViewModel::MyMsgViewModel(QObject *parent) : QObject(parent) {}

void MyMsgViewModel::loadUserProfile() {
    userDisplayId = UserData::instance().getStringValue(PrefKeys::displayId);
    userAvatar = UserData::instance().getStringValue(PrefKeys::avatar);
}

QCoro::Task<bool> MyMsgViewModel::readMsgComment(QWidget *context, QString id) {
    NotificationRepository repository;
    co_return co_await repository.readCommentNotification(context, std::move(id));
}

QCoro::Task<bool> MyMsgViewModel::_deleteOne(QWidget *context, FeedbackBean message) {
    // The model can be destroyed while the request is pending, and the coroutine still resumes
    // afterwards; this pointer then reads null and the emit is skipped.
    const QPointer<MyMsgViewModel> self(this);
    bool deleted = false;
    try {
        NotificationRepository repository;
        deleted = co_await repository.deleteSingleNotification(context, message.id.value_or(QString()));
    } catch (...) {
        debugPrint(QStringLiteral("删除消息失败: ") + LogUtils::errorText(std::current_exception()));
        co_return false;
    }
    if (!deleted)
        co_return false;
    if (self)
        emit self->changed();
    // True even when the model has gone, since the server did delete the message.
    co_return true;
}

QCoro::Task<bool> MyMsgViewModel::deleteSingleFeedback(QWidget *context, FeedbackBean message) {
    co_return co_await _deleteOne(context, std::move(message));
}

QCoro::Task<bool> MyMsgViewModel::deleteComment(QWidget *context, FeedbackBean message) {
    co_return co_await _deleteOne(context, std::move(message));
}

QCoro::Task<bool> MyMsgViewModel::deleteAllFeedbackComment(QWidget *context) {
    const QPointer<MyMsgViewModel> self(this);
    bool deleted = false;
    try {
        NotificationRepository repository;
        deleted = co_await repository.deleteAllNotification(context);
    } catch (...) {
        debugPrint(QStringLiteral("清空消息失败: ") + LogUtils::errorText(std::current_exception()));
        co_return false;
    }
    // A refusal without an error ends here too, so listeners do not reload a list that has not
    // changed.
    if (!deleted)
        co_return false;
    if (self)
        emit self->changed();
    co_return true;
}

QCoro::Task<> MyMsgViewModel::queryEpisodeInfor(std::optional<QString> episodeId) {
    if (!episodeId)
        co_return;
    const QPointer<MyMsgViewModel> self(this);
    EpisodeRepository repository;
    const AudioBean episode = co_await repository.queryEpisodeByEpisodeId(*episodeId);
    // The page closed meanwhile: nothing opens over whatever is shown now.
    if (!self)
        co_return;
    // A missing id and an empty one both count as no such episode, and the player is left alone.
    if (episode.id.value_or(QString()).isEmpty())
        co_return;
    AppUtils::instance().jumpAndPlayAudio(episode);
}

void MyMsgViewModel::selectTab(int index) {
    // Any index other than the two tabs is dropped here, so selectedTab keeps a valid value
    // through this method.
    if (index == selectedTab || (index != kFeedbackTab && index != kReplyTab))
        return;
    selectedTab = index;
    emit changed();
}

void MyMsgViewModel::setUnreadCounts(int replies, int feedback) {
    // Both numbers are set before the one emit, so a listener never sees a new count beside an old
    // one.
    replyUnreadCount = replies;
    feedbackUnreadCount = feedback;
    emit changed();
}

QList<FeedbackBean> MyMsgViewModel::unreadOnly(const QList<FeedbackBean> &messages) {
    QList<FeedbackBean> unread;
    // copy_if keeps the order of the input; read flags true, false, false give the last two
    // messages.
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(unread),
                 [](const FeedbackBean &message) { return !message.isRead; });
    return unread;
}

int MyMsgViewModel::unreadCount(const QList<FeedbackBean> &messages) {
    return int(std::count_if(messages.begin(), messages.end(), [](const FeedbackBean &m) { return !m.isRead; }));
}
