#pragma once

#include "bean/comment_bean.h"

#include <QCoroTask>
#include <QFont>
#include <QList>
#include <QObject>
#include <QString>

class QWidget;

// One feedback thread as a chat between the listener and support: the root feedback, then its replies, each
// picture a message of its own; and the listener's next text or picture reply. Loaded once per opening.
class FeedChatViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr double kInitialInputHeight = 50;
    static constexpr double kMaxInputHeight = 120;
    // The input text is measured in a width of the window's less this.
    static constexpr int kInputWidthInset = 120;
    static constexpr int kInputFontPixels = 16;
    // Room around the measured text inside the input box.
    static constexpr double kInputPadding = 20;
    // The most messages one answer puts in the thread: the thread is asked for whole, and a server that answers
    // with a huge thread must not make the page hold all of it. The newest are kept: the list opens at its end.
    static constexpr qsizetype kMaxThreadMessages = 1000;

    explicit FeedChatViewModel(QObject *parent = nullptr);
    // A picture still pending when the chat closes is deleted: nothing will send it.
    ~FeedChatViewModel() override;

    // The editable text of the input box, written by the page on every edit without a notification.
    QString inputText;
    double inputHeight = kInitialInputHeight;
    double maxInputHeight = kMaxInputHeight;
    QString rootCommentId;
    // The compressed picture the next send uploads; "" when none. The file is this model's: it is deleted when the
    // picture stops being pending (its upload ended, the confirmation was cancelled, the chat closed).
    QString pendingPicturePath;
    // The signed-in listener's id and avatar, read when the page opens.
    QString myUserId;
    QString myAvatar;
    // The thread in display order, top to bottom.
    QList<CommentBean> messages;

    // True once the replies have been asked and the thread is complete (whatever they answered).
    bool threadLoaded() const { return _threadLoaded; }

    // Mine: its commenter's id is the stored id. Without a stored id nothing is mine.
    bool isMine(const CommentBean &message) const;
    // The message that shows one picture of a record: the picture's address as its text, the record's commenter
    // and time, the picture flag; nothing else.
    static CommentBean pictureMessage(const AttachmentsBean &attachment, const CommentBean &carrier);
    // The messages one record shows, in display order: its pictures (last to first when picturesReversed), then
    // the record itself when its text is not blank; a record without pictures shows as it came. Only the last
    // `room` of them.
    static QList<CommentBean> recordMessages(const CommentBean &record, bool picturesReversed, qsizetype room);

    // The root, then (not awaited) the replies; the root shows with the replies.
    QCoro::Task<> queryCommentInfoList(QWidget *context);
    // The replies, walked from the end of the server's list (which lists the newest first) and appended; of a thread
    // longer than kMaxThreadMessages only the newest messages stay. Notifies.
    QCoro::Task<> queryCommentHistoryList(QWidget *context);
    // Drops the pending picture and deletes its file.
    void clearPendingPicture();
    // Sends one reply: the pending picture (uploaded first) and, unless isImageOnly, the typed text.
    QCoro::Task<> replyPlatformFeedback(QWidget *context, bool isImageOnly = false);
    // The input box's height for the text laid out at the window's width less 120: its lines' height + 20, at
    // most 120; notifies.
    void calculateTextHeight(QWidget *context, const QString &text);
    // The height of text laid out left to right in 16 px lines of width; an empty text is one line.
    static double laidOutInputHeight(const QString &text, double width);
    static QFont inputFont();

    // Replaces the input text; the page shows it (inputTextReplaced) when it differs from the box.
    void replaceInputText(const QString &text);

signals:
    void changed();
    void inputTextReplaced(const QString &text);

private:
    bool _threadLoaded = false;
};
