#pragma once

#include "bean/feedback_bean.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QWidget;

// The state of the messages page: the tab on show, the listener's name and picture for the comment-reply rows,
// and the unread counts of the two kinds among the server's first 100 notifications of each. Every change
// notifies once; the page rebuilds.
class MyMsgViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kFeedbackTab = 0;
    static constexpr int kReplyTab = 1;
    // Notifications counted for a tab's number: the first this many the server lists.
    static constexpr int kCountWindow = 100;

    explicit MyMsgViewModel(QObject *parent = nullptr);

    int selectedTab = kFeedbackTab;
    QString userDisplayId;
    QString userAvatar;
    int replyUnreadCount = 0;
    int feedbackUnreadCount = 0;

    // Copies the listener's stored name and picture, without notifying.
    void loadUserProfile();

    // Marks a notification read; the repository's answer unchanged.
    QCoro::Task<bool> readMsgComment(QWidget *context, QString id);
    // Deletes one notification; true notifies. Any other answer, or an error, is false.
    QCoro::Task<bool> deleteSingleFeedback(QWidget *context, FeedbackBean message);
    // The same request, for a comment reply.
    QCoro::Task<bool> deleteComment(QWidget *context, FeedbackBean message);
    // Deletes every notification of the listener, both kinds; true notifies.
    QCoro::Task<bool> deleteAllFeedbackComment(QWidget *context);
    // Looks the episode up and, when it exists and this model still does, plays it and opens the player.
    QCoro::Task<> queryEpisodeInfor(std::optional<QString> episodeId);
    // Ignored for the tab on show and for anything but the two tabs.
    void selectTab(int index);
    // Both counts in one change.
    void setUnreadCounts(int replies, int feedback);

    // The notifications the server has not seen read, in its order.
    static QList<FeedbackBean> unreadOnly(const QList<FeedbackBean> &messages);
    static int unreadCount(const QList<FeedbackBean> &messages);

signals:
    void changed();

private:
    QCoro::Task<bool> _deleteOne(QWidget *context, FeedbackBean message);
};
