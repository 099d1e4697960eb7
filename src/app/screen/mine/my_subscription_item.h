#pragma once

#include "bean/sub_podcast_bean.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class CircularProgressIndicator;

// The subscribe toggle at the end of a subscription row, in one of three looks: a small spinner while its request
// runs (it then takes no taps), a "+" pill outlined in the primary colour while unsubscribed, and a pill filled
// with the primary colour around a white check while subscribed. To assistive technology it is a toggle button
// ("未订阅,点击订阅" not toggled, "已订阅,点击取消" toggled), and a busy indicator "正在处理" while processing.
class SubscriptionToggleButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { processing, unsubscribed, subscribed };
    Q_ENUM(Look)

    static const QString processingLabel;  // "正在处理"
    static const QString subscribeLabel;   // "未订阅,点击订阅"
    static const QString unsubscribeLabel; // "已订阅,点击取消"
    static constexpr int kWidth = 60;
    static constexpr int kHeight = 28;

    explicit SubscriptionToggleButton(QWidget *parent = nullptr);

    Look look() const { return _look; }
    void setLook(Look look);

    QSize sizeHint() const override { return {kWidth, kHeight}; }

signals:
    // A tap while unsubscribed or subscribed; none while processing.
    void tappedInLook(SubscriptionToggleButton::Look look);

protected:
    void paintEvent(QPaintEvent *event) override;
    // The toggled state follows the look alone, never a click.
    void nextCheckState() override {}

private:
    Look _look = Look::subscribed;
    CircularProgressIndicator *_spinner;
};

// One row of the subscriptions list, 80 px high: the podcast's round cover (with a red badge of its new-episode
// count while that is not 0), its name in bold over its one-line intro in grey, and the subscribe toggle at the
// end. A tap outside the toggle opens the podcast. The row is made once and bound to subscription after
// subscription as the list scrolls. To assistive technology it is one button named by accessibleLabel(), whose
// only child is the toggle.
class MySubscriptionItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 80;
    static constexpr int kCoverSide = 56;
    static const QColor badgeColor;   // #EC5555
    static const QColor oneWordColor; // #AAAAAA

    explicit MySubscriptionItem(QWidget *parent = nullptr);

    // Shows the subscription; processing says that its toggle's request runs.
    void bind(const SubPodcastBean &subscription, bool processing);
    const SubPodcastBean &subscription() const { return _subscription; }

    QString name() const;
    QString oneWord() const;
    QString coverUrl() const;
    // The badge's text, or "" when the row has no badge.
    QString badgeText() const;
    QWidget *cover() const { return _cover; }
    QWidget *badge() const { return _badge; }
    SubscriptionToggleButton *toggle() const { return _toggle; }

    // name, ",", oneWord, then "," + count + " 条新更新" when the count is at least 1, then "," and "未订阅" or
    // "已订阅".
    static QString accessibleLabelFor(const SubPodcastBean &subscription);
    QString accessibleLabel() const { return accessibleLabelFor(_subscription); }
    QList<QWidget *> shownButtons() const;
    // Runs what a tap outside the toggle does.
    void tap();

signals:
    // A tap outside the toggle.
    void openRequested(const SubPodcastBean &subscription);
    // A tap on the toggle: subscribe when the toggle showed "+", unsubscribe when it showed the check.
    void subscribeRequested(const SubPodcastBean &subscription);
    void unsubscribeRequested(const SubPodcastBean &subscription);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _placeChildren();

    SubPodcastBean _subscription;
    QWidget *_cover = nullptr;
    QString _coverUrl;
    QWidget *_badge = nullptr;
    SubscriptionToggleButton *_toggle = nullptr;
    bool _pressed = false;
};
