#pragma once

#include "bean/comment_bean.h"
#include "widget/feedback_tag_chips.h"

#include <QAbstractButton>
#include <QList>
#include <QString>

// One piece of the listener's own feedback as a white card, painted: the chips and its age, the podcast it is
// about, its text in at most three lines, and how many pictures and replies it has. To assistive technology
// it is one button whose label joins its texts with "，".
class FeedbackHistoryCard : public QAbstractButton {
    Q_OBJECT
public:
    static const QString unknownPodcastName; // "未知播客"
    static constexpr int kMaxCardWidth = 760;
    static constexpr int kMaxTextLines = 3;

    explicit FeedbackHistoryCard(QWidget *parent = nullptr);

    void bind(const CommentBean &comment);
    const CommentBean &comment() const { return _comment; }
    const QList<FeedbackTag> &tags() const { return _tags; }

    QString ageText() const;
    bool showsPodcastBox() const { return _comment.podcast.has_value(); }
    QString podcastName() const;
    // Whether the podcast box shows the default icon instead of the logo (no logo, or it failed or is not in yet).
    bool showsDefaultLogo() const;
    // The counts row's parts as shown ("2 张图片", "3 条回复"); empty when the row is left out.
    QStringList countTexts() const;
    QString accessibleLabel() const;
    QList<QWidget *> shownButtons() const { return {}; }
    void tap() { click(); }

    static int rowHeight(const CommentBean &comment, int width);
    // The lines the text takes at a width, at most three.
    static int textLines(const QString &text, int textWidth);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    static QRect cardIn(int width, int height);
    QString logoUrl() const;

    CommentBean _comment;
    QList<FeedbackTag> _tags;
    bool _hovered = false;
};
