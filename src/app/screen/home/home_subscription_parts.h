#pragma once

#include "bean/sub_podcast_bean.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class TriangleWidget;

// The measures of the subscription strip, tall (the window higher than wide) or wide.
struct SubscriptionStripMetrics {
    int stripHeight;
    int verticalPadding;
    int logoSide;
    int logoGap;
    int nameWidth;
    int namePixelSize;
    int triangleSide;
    int listPadding;

    static SubscriptionStripMetrics forLayout(bool wide);
    static constexpr int kHorizontalPadding = 12;
    static constexpr int kEntryMargin = 10;
    // Scroll computations take every entry as this wide, in both layouts.
    static constexpr int kEntryPitch = 75;
};

// The new-episode count at a logo's top right: white 10-point text on a red pill of radius 10 with a white edge.
class SubscriptionCountBadge : public QWidget {
    Q_OBJECT
public:
    explicit SubscriptionCountBadge(qint64 count, QWidget *parent = nullptr);
    QString text() const { return _text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
};

// One podcast of the strip: its round logo, its count badge when it has new episodes, its name on one line and,
// under the selected one, the triangle. To assistive technology it is one button named by the podcast (and its
// count), selected while it is the selection.
class SubscriptionStripEntry : public QAbstractButton {
    Q_OBJECT
public:
    SubscriptionStripEntry(const SubPodcastBean &subscription, int index, bool selected,
                           const SubscriptionStripMetrics &metrics, QWidget *parent = nullptr);

    int index() const { return _index; }
    bool isSelectedEntry() const { return _selected; }
    QString name() const { return _name; }
    // Null when the podcast has no new episodes.
    SubscriptionCountBadge *badge() const { return _badge; }
    TriangleWidget *triangle() const { return _triangle; }
    QWidget *logo() const { return _logo; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int _index;
    bool _selected;
    QString _name;
    SubscriptionStripMetrics _metrics;
    QWidget *_logo = nullptr;
    SubscriptionCountBadge *_badge = nullptr;
    TriangleWidget *_triangle = nullptr;
};

// The white panel under the strip that holds the episode list: top corners of radius 15.
class SubscriptionEpisodePanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The signed-out view's pill: white text on the primary colour, padded 20 by 10.
class SubscriptionLoginPill : public QAbstractButton {
    Q_OBJECT
public:
    explicit SubscriptionLoginPill(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
