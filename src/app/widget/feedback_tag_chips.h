#pragma once

#include "bean/comment_bean.h"
#include "bean/update_version_bean.h"
#include "constant/comment_enums.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <optional>

// One chip of a piece of feedback: a line of text on a tinted background.
struct FeedbackTag {
    QColor background;
    QString text;
    QColor textColor;
    bool isSmall = false;

    bool operator==(const FeedbackTag &) const = default;
};

// The chips that say what a piece of feedback is: its kind (podcast or app), its type and the client it came
// from, side by side and wrapping, 6 px apart. Both the messages page and the feedback history draw them; each
// decides the kind by its own rule and picks its chip shape.
class FeedbackTagChips : public QWidget {
    Q_OBJECT
public:
    // A chip's shape: the room around its text and its corner radius.
    struct Shape {
        QMargins insets;
        double radius = 4;
    };
    static Shape messageShape();
    static Shape historyShape();

    static constexpr int kSpacing = 6;
    static constexpr int kTextWidth = 100;
    static constexpr int kSmallTextWidth = 60;

    static const QColor purpleText;              // #7B1FA2
    static const QColor purpleBase;              // #9C27B0, shown at 10 %
    static const QColor blueText;                // #1976D2
    static const QColor blueBase;                // #2196F3, shown at 10 %
    static const QString podcastKindText;        // "播客反馈"
    static const QString historyPodcastKindText; // "播客"
    static const QString appKindText;            // "APP"

    // A chip of the given colours; small chips take a smaller font and a narrower text.
    static FeedbackTag buildTag(const QColor &background, const QString &text, const QColor &textColor,
                                bool isSmall = false);
    // The chips of a notification's comment: podcast feedback when its entity type is 2.
    static QList<FeedbackTag> notificationTags(const std::optional<CommentBean> &related);
    // The chips of one's own feedback: podcast feedback when it names a podcast.
    static QList<FeedbackTag> historyTags(const CommentBean &comment);

    // The colour of an app feedback type's chip (text; its background is the colour at 10 %).
    static QColor appCommentTypeColor(AppCommentTypeEnumType type);
    // The platform chip's text; none for an unknown platform.
    static std::optional<QString> platformText(PlatformEnumType type);
    static QColor getPlatformTextColor(PlatformEnumType type);
    static QColor getPlatformBackgroundColor(PlatformEnumType type);
    // A colour at 10 % opacity.
    static QColor tint(const QColor &base);

    static QFont chipFont(bool isSmall);
    static QSize chipSize(const FeedbackTag &tag, const Shape &shape);
    // The height the chips take at a width, wrapping as they are drawn.
    static int heightFor(const QList<FeedbackTag> &tags, int width, const Shape &shape);

    explicit FeedbackTagChips(Shape shape, QWidget *parent = nullptr);

    void setTags(QList<FeedbackTag> tags);
    const QList<FeedbackTag> &tags() const { return _tags; }
    QStringList texts() const;
    // The text each chip shows, elided as drawn.
    QStringList shownTexts() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(_tags, width, _shape); }
    QSize sizeHint() const override;

    // Draws the chips into the rectangle, wrapping at its width.
    static void paintTags(QPainter &painter, const QList<FeedbackTag> &tags, const QRect &area, const Shape &shape);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shape _shape;
    QList<FeedbackTag> _tags;
};
