#pragma once

#include "bean/comment_bean.h"
#include "utils/login_check_utils.h"
#include "widget/virtual_list_view.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class FeedChatViewModel;
class QTextLayout;

// What one row of the support chat shows.
struct FeedChatRowData {
    CommentBean message;
    bool mine = false;
    QString avatarUrl; // mine: the listener's; support: the commenter's, "" when none
    QString timeText;  // the time line, shown when the message has a creationTime
};

// Where the parts of a row go at a width, from its data alone: the rows are measured without being built.
struct FeedChatRowGeometry {
    int height = 0;
    QRect timeRect; // empty without a time line
    QRect avatarRect;
    QRect bubbleRect;
    QRect textRect; // inside a text bubble
};

// One message: a grey time line over it, then the bubble beside the avatar. The listener's own messages stand at
// the right (blue bubble, white text, square top-right corner, avatar right of it) and keep 100 px free at the left;
// support's are mirrored (white bubble, black text, square top-left corner). A picture message is a 180 × 240
// picture instead of a bubble, a button "查看图片" that opens the picture's preview.
class FeedChatRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopSpace = 10;
    static constexpr int kBottomSpace = 5;
    static constexpr int kNearSide = 15;  // beside the avatar
    static constexpr int kFreeSide = 100; // on the bubble's side
    static constexpr int kAvatarSide = 40;
    static constexpr int kAvatarGap = 10;
    static constexpr int kTimePixels = 12;
    static constexpr int kTimeGap = 5;
    static constexpr int kBubbleMinHeight = 40;
    static constexpr int kBubblePadding = 10;
    static constexpr int kBubbleRadius = 8;
    static constexpr int kTextPixels = 15;
    static constexpr int kPictureWidth = 180;
    static constexpr int kPictureHeight = 240;
    // No row is lower: the spaces above and below a bubble of the least height.
    static constexpr int kLeastHeight = kTopSpace + kBubbleMinHeight + kBottomSpace;
    static inline const QString kPictureLabel = QStringLiteral("查看图片");

    explicit FeedChatRow(QWidget *parent = nullptr);
    ~FeedChatRow() override;

    void bind(const FeedChatRowData &data);
    const FeedChatRowData &data() const { return _data; }

    static FeedChatRowGeometry geometryFor(const CommentBean &message, bool mine, int width);
    static FeedChatRowGeometry geometryFor(const FeedChatRowData &data, int width) {
        return geometryFor(data.message, data.mine, width);
    }
    static int heightFor(const CommentBean &message, bool mine, int width) {
        return geometryFor(message, mine, width).height;
    }
    static QFont textFont();
    static QFont timeFont();

    // The picture button of a picture message, null otherwise.
    QAbstractButton *pictureButton() const;
    // The picture inside it (an ImageUtils banner picture), null without one.
    QWidget *pictureView() const { return _picture; }
    QWidget *avatarView() const { return _avatar; }
    // The bubble's text as painted, one entry per line.
    QStringList paintedLines() const;
    QString accessibleLabel() const;
    QList<QWidget *> shownButtons() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void layOutText(int width);

    FeedChatRowData _data;
    FeedChatRowGeometry _geometry;
    QWidget *_avatar = nullptr;
    QString _avatarShown;
    QAbstractButton *_pictureButton = nullptr;
    QWidget *_picture = nullptr;
    QString _pictureShown;
    std::vector<std::unique_ptr<QTextLayout>> _paragraphs;
    int _laidOutWidth = -1;
};

// The chat's messages, built only in view and recycled as they scroll, with an empty block after them as tall as
// the input bar needs so the last message can scroll clear of it.
class FeedChatListView : public VirtualListView {
    Q_OBJECT
public:
    FeedChatListView(const FeedChatViewModel *model, std::function<QString(const QString &)> timeText,
                     QWidget *parent = nullptr);

    // Shows the view model's messages: new ones at the end are measured and built, those shown stay.
    void syncMessages();
    void setBottomSpace(int height);
    int bottomSpace() const;
    int shownCount() const { return _shownCount; }

    FeedChatRow *builtRow(int index) const { return static_cast<FeedChatRow *>(builtRowWidget(index)); }
    QList<FeedChatRow *> builtRows() const;
    FeedChatRowData dataFor(int index) const;

protected:
    int rowCount() const override { return _shownCount; }
    int measureRow(int index, int width, bool landscape) const override;
    QWidget *createRow(int index) override;
    void bindRow(QWidget *row, int index) override;

private:
    const FeedChatViewModel *_model;
    std::function<QString(const QString &)> _timeText;
    QWidget *_bottomSpace;
    int _shownCount = 0;
};

// The local picture of the send confirmation: within the width it is given and at most 300 high, kept whole,
// corners rounded by 8.
class ChatLocalPicture : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 300;
    static constexpr int kRadius = 8;

    ChatLocalPicture(QImage image, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage _image;
};

// "确认发送图片": the picture, "是否发送这张图片？", "取消" and "发送". A press beside it does not close it.
class ChatImageConfirmDialog : public AlertDialogCard {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("确认发送图片");
    static inline const QString kQuestion = QStringLiteral("是否发送这张图片？");
    static constexpr int kFallbackHeight = 200;
    static constexpr int kWidth = 420;
    static constexpr int kWindowRoom = 40;

    explicit ChatImageConfirmDialog(const QString &path, QWidget *parent = nullptr);

    QAbstractButton *cancelButton() const { return _cancel; }
    QAbstractButton *sendButton() const { return _send; }
    // The local picture, or the fallback banner picture when the file could not be decoded.
    QWidget *pictureView() const { return _picture; }
    bool decoded() const { return _decoded; }

    // Wider than a text-only alert, for the picture: 420 at most, within the window's room.
    QSize sizeHint() const override;

    // Shows the dialog over the context's window; true for "发送", false for "取消" or any other close.
    static QCoro::Task<bool> ask(QWidget *context, QString path);

private:
    void closeWith(bool send);

    QAbstractButton *_cancel;
    QAbstractButton *_send;
    QWidget *_picture = nullptr;
    bool _decoded = false;
};
