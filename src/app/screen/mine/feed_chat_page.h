#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class FeedChatListView;
class FeedChatViewModel;
class QPlainTextEdit;
class QPropertyAnimation;
class QPushButton;
class QToolButton;

// The support chat of one feedback ("/mine/feedChat" {"data": the feedback's id}): the feedback and everything said
// on it since, the listener's messages at the right, support's at the left, pictures as pictures; and an input bar
// laid over the bottom of the list for a text or a picture reply. Loaded once per opening.
class FeedChatPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kInputHint = QStringLiteral("发消息");
    static inline const QString kPublishText = QStringLiteral("发布");
    static inline const QString kAddPictureLabel = QStringLiteral("添加图片");
    static constexpr QRgb kPublishBlue = 0xFF406AE1;
    // The publish button's blue while the input is empty.
    static constexpr double kIdlePublishOpacity = 0.24;
    static constexpr int kPublishWidth = 55;
    static constexpr int kPublishHeight = 32;
    static constexpr int kPictureIconSide = 18;
    static constexpr int kInputRadius = 20;
    static constexpr int kBarPadding = 10;
    // Room left under the last message beyond the input box's height.
    static constexpr int kBottomRoom = 40;
    static constexpr int kScrollDelayMs = 100;
    static constexpr int kScrollAnimationMs = 200;

    explicit FeedChatPage(QVariantMap arguments, QWidget *parent = nullptr);
    ~FeedChatPage() override;

    FeedChatViewModel *viewModel() const { return _viewModel; }
    FeedChatListView *list() const { return _list; }
    QToolButton *backButton() const { return _back; }
    QPlainTextEdit *input() const { return _input; }
    QWidget *inputBox() const { return _inputBox; }
    QWidget *inputBar() const { return _inputBar; }
    QToolButton *addPictureButton() const { return _addPicture; }
    QPushButton *publishButton() const { return _publish; }
    // The publish button's current fill.
    QColor publishColor() const;
    // The thread has been loaded and its rows are on the list.
    bool threadDrawn() const;
    // The scroll animation towards the end, started by _scrollToBottom.
    QPropertyAnimation *scrollAnimation() const { return _scrollAnimation; }

    // The time line of a message: hh:mm today (within 24 hours), "昨天 hh:mm", the weekday within a week (and for
    // times ahead), else "M月D日 hh:mm"; "" for a text that is no ISO date-time. Days are whole 24-hour spans to
    // now; a zoned time prints in UTC, an unzoned one as written and counts as local time.
    static QString _formatTime(const QString &creationTime);

    // The picture button's flow: the picture source sheet, then compression under a spinner, then the confirmation.
    QCoro::Task<> showPicSelectorDialog();
    QCoro::Task<> _compressImageAndShowConfirm(QString path);
    QCoro::Task<> _showImageConfirmDialog(QString path);
    // After 100 ms, scrolls to the end over 200 ms, easing out; only while the list has somewhere to scroll.
    void _scrollToBottom();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildInputBar(QWidget *parent);
    void render();
    void placeInputBar();
    void animateToEnd();

    FeedChatViewModel *_viewModel;
    QWidget *_body = nullptr;
    FeedChatListView *_list = nullptr;
    QToolButton *_back = nullptr;
    QWidget *_inputBar = nullptr;
    QWidget *_inputBox = nullptr;
    QPlainTextEdit *_input = nullptr;
    QToolButton *_addPicture = nullptr;
    QPushButton *_publish = nullptr;
    QPropertyAnimation *_scrollAnimation = nullptr;
    bool _started = false;
    bool _publishActive = false;
};
