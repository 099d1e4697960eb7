#pragma once

#include "bean/home_category_bean.h"
#include "bean/livestream_bean.h"
#include "widget/channel_item_cards.h"
#include "widget/enter_clicks.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class ResponsiveAlbumGrid;

// The painted pieces of the recommend tab's blocks. They navigate nowhere by themselves: the page connects their
// clicks.

// A picture of the app's resources rendered at the size it is drawn at, so that drawings stay sharp.
QImage recommendAssetPicture(const QString &path, QSize logicalSize, qreal dpr);

// One cell of the shortcut row: the 60 × 60 picture above its label, 4 px apart; one button named by its label.
class RecommendQuickLink : public EnterClicks<QAbstractButton> {
    Q_OBJECT
public:
    static constexpr int kPictureSide = 60;
    static constexpr int kGap = 4;

    RecommendQuickLink(const QString &label, const QString &assetPath, QWidget *parent = nullptr);

    const QString &assetPath() const { return _assetPath; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _assetPath;
};

// The overlapping podcast logos of today's card, placed for one room: the logos that have an address, their side
// and the step between neighbours, and where each sits (logo 0 at the room's right edge, each next one a step
// further left and painted over the ones before).
struct TodayLogoStack {
    QStringList urls;
    double size = 0;
    double step = 0;
    QList<QRectF> rects;

    // imageSize is the card's logo size S; room is the right half of the card.
    static TodayLogoStack place(const QStringList &covers, double imageSize, const QRectF &room);
};

// Today's updates: the card with the date tag, "今日更新", the play-all pill (drawing only) and the stacked logos
// of today's first podcasts, over its own background picture. The whole card is one button.
class TodayUpdateCard : public EnterClicks<QAbstractButton> {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 125;
    static constexpr int kRadius = 12;
    static constexpr int kPadding = 15;

    explicit TodayUpdateCard(QWidget *parent = nullptr);

    // The logo side S for a card width W: 0.13 × W within [55, 75].
    static double logoSizeFor(double cardWidth);
    static QString labelFor(const QString &month, const QString &day);

    void setToday(const QString &month, const QString &day, const QStringList &covers);
    const QStringList &covers() const { return _covers; }
    // The logos as placed at the card's current width.
    TodayLogoStack logoStack() const;
    // The right half that the logos share.
    QRectF logoRoom() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _month;
    QString _day;
    QStringList _covers;
    QImage _backdrop;
};

// A text that acts as a link: one button with its own accessible name.
class RecommendTextLink : public EnterClicks<QAbstractButton> {
    Q_OBJECT
public:
    RecommendTextLink(const QString &text, const QString &accessibleLabel, const QColor &color, int pixelSize,
                      QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont _font;
    QColor _color;
};

// One chip of the recommended tags: a pill showing the tag's name, filled with the primary colour and white text
// when selected, light grey-blue with grey text otherwise. A button that reads as selected or not.
class RecommendTagChip : public EnterClicks<QAbstractButton> {
    Q_OBJECT
public:
    static constexpr int kHeight = 35;

    RecommendTagChip(const QString &name, QWidget *parent = nullptr);

    void setChosen(bool chosen);
    bool isChosen() const { return _chosen; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _chosen = false;
};

// A row of cards or chips that scrolls sideways, by the wheel and by dragging with the mouse, its items spaced
// evenly and 15 px in from both ends. It is exactly as high as it is made.
class RecommendHorizontalRow : public QScrollArea {
    Q_OBJECT
public:
    RecommendHorizontalRow(int height, int spacing, QWidget *parent = nullptr);

    void addItem(QWidget *item);
    QList<QWidget *> items() const { return _items; }

private:
    QWidget *_strip;
    QHBoxLayout *_row;
    QList<QWidget *> _items;
};

// A channel item on the recommend tab: 100 px wide, the square cover with the kind's name in a small dark tag at
// its top-left corner, the title under it and the subtitle when there is one.
class ChannelRecCard : public ChannelCardWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 100;

    explicit ChannelRecCard(ChannelItemBean item, QWidget *parent = nullptr);

protected:
    ChannelCardLayout computeLayout(int width) const override;
    int preferredWidth() const override { return kWidth; }
};

// A recommended livestream: its 100 × 100 logo and its name under it; a button read by its name.
class LivestreamRecCard : public EnterClicks<QAbstractButton> {
    Q_OBJECT
public:
    static constexpr int kWidth = 100;

    explicit LivestreamRecCard(LivestreamBean livestream, QWidget *parent = nullptr);

    const LivestreamBean &livestream() const { return _livestream; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LivestreamBean _livestream;
};

// One category block: the category's name with "查看更多" at the right end, and 10 px lower its albums as a
// responsive grid of at most 6 (fewer than 8 albums) or 8.
class RecommendCategoryBlock : public QWidget {
    Q_OBJECT
public:
    RecommendCategoryBlock(const HomeCategoryBean &block, std::function<void()> onMore, QWidget *parent = nullptr);

    // How many of count albums a block shows.
    static int albumLimit(qsizetype count);

    QAbstractButton *moreLink() const { return _more; }
    ResponsiveAlbumGrid *grid() const { return _grid; }
    const HomeCategoryBean &block() const { return _block; }

private:
    HomeCategoryBean _block;
    QAbstractButton *_more;
    ResponsiveAlbumGrid *_grid;
};

// The centred state of a block: a spinner (read as "正在加载") over a grey text, or the text alone; space above
// and below as the block needs.
QWidget *recommendStateBox(const QString &text, bool spinner, int top, int bottom, QWidget *parent);
