#pragma once

#include "bean/feedback_bean.h"
#include "widget/feedback_tag_chips.h"
#include "widget/long_press_area.h"

#include <QList>
#include <QString>

// One notification of the messages page: its date above a white card, painted. A click opens it; a held press,
// a right click, the Delete key on the focused row or the accessibility action "删除" asks to delete it. To
// assistive technology it is one button whose label joins its texts with "，".
class MsgRowWidget : public LongPressArea {
    Q_OBJECT
public:
    static const QString deleteActionName; // "删除"
    static constexpr int kMaxCardWidth = 760;
    static constexpr int kHoldMs = 500;

    explicit MsgRowWidget(QWidget *parent = nullptr);

    const FeedbackBean &message() const { return _message; }
    bool showsUnreadBadge() const { return !_message.isRead; }
    // The text above the card, and the line under the card's divider as drawn (before eliding).
    virtual QString dateText() const = 0;
    virtual QString replyLineText() const = 0;
    // The name in the card's last row.
    virtual QString footerText() const = 0;
    virtual QString accessibleLabel() const;
    QList<QWidget *> shownButtons() const { return {}; }
    void tap() { emit tapped(); }

    // The card's rectangle at a row width.
    static QRect cardRect(int width, int rowHeight);

signals:
    void tapped();

protected:
    void bindMessage(const FeedbackBean &message);
    // The header's own part, left of the badge and the arrow, and its height.
    virtual void paintHeader(QPainter &painter, const QRect &area) = 0;
    virtual int headerHeight() const = 0;
    // The picture of the last row, 16 px round.
    virtual QString footerPicture() const = 0;
    virtual void paintReplyLine(QPainter &painter, const QRect &area) = 0;

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

    static constexpr int kCardTop = 36;
    static constexpr int kCardPadding = 14;
    static constexpr int kGap = 10;
    static constexpr int kLineHeight = 20;
    static constexpr int kFooterHeight = 16;
    static constexpr int kTrailWidth = 16 + 6 + 32; // the arrow, a gap and the badge
    // The card's height around a header of this height.
    static int cardHeightFor(int header);

    FeedbackBean _message;

private:
    bool _held = false;
    bool _pressed = false;
    bool _hovered = false;
};

// A reply to one of the listener's episode comments.
class CommentReplyRow : public MsgRowWidget {
    Q_OBJECT
public:
    static const QString headerLabel; // "评论回复"
    static const QString keyword;     // "回复"

    explicit CommentReplyRow(QWidget *parent = nullptr);

    // The listener's name and picture come from the page.
    void bind(const FeedbackBean &message, const QString &userDisplayId, const QString &userAvatar);

    QString dateText() const override;
    QString replyLineText() const override;
    QString footerText() const override { return _userDisplayId; }
    QString accessibleLabel() const override;

    static int rowHeight(const FeedbackBean &message, int width);

protected:
    void paintHeader(QPainter &painter, const QRect &area) override;
    int headerHeight() const override;
    QString footerPicture() const override { return _userAvatar; }
    void paintReplyLine(QPainter &painter, const QRect &area) override;

private:
    QString _userDisplayId;
    QString _userAvatar;
};

// An answer of customer support to the listener's feedback.
class FeedbackReplyRow : public MsgRowWidget {
    Q_OBJECT
public:
    explicit FeedbackReplyRow(QWidget *parent = nullptr);

    void bind(const FeedbackBean &message);

    QString dateText() const override;
    QString replyLineText() const override;
    QString footerText() const override;
    QString accessibleLabel() const override;
    const QList<FeedbackTag> &tags() const { return _tags; }

    static int rowHeight(const FeedbackBean &message, int width);

protected:
    void paintHeader(QPainter &painter, const QRect &area) override;
    int headerHeight() const override;
    QString footerPicture() const override;
    void paintReplyLine(QPainter &painter, const QRect &area) override;

private:
    static int headerHeightFor(const QList<FeedbackTag> &tags, int width);

    QList<FeedbackTag> _tags;
};
