#pragma once

#include "bean/channel_bean.h"
#include "widget/painted_item_layout.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// The cards that show one item of an editorial channel, and the texts they share. A card never navigates by
// itself: its owner sets onTap (in practice ChannelNavigationUtils::navigateToItem).

// What a kind of item is called, and what opening one does, as assistive technology reads them.
QString channelItemKindName(ChannelItemType type);
QString channelItemKindHint(ChannelItemType type);
// Kind name + "，" + title, then "，" + subtitle when there is a subtitle.
QString channelItemSemanticsLabel(const ChannelItemBean &item);

// How a card lays out a text under the reader's text scale: from a scale of 1.5 on (a 14 px font drawn 21 px or
// larger) the whole text shows, every line; below it at most maxLines lines, the last cut with an ellipsis.
namespace ChannelAdaptiveText {
bool unlimited(double textScale);
QStringList lines(const QString &text, const QFont &font, double width, int maxLines, double textScale);
} // namespace ChannelAdaptiveText

// One painted piece of a card, in the card's coordinates.
struct ChannelCardPiece {
    enum class Kind {
        background, // the featured card's tinted face
        cover,      // text: the picture's address ("" draws the placeholder)
        badgeDot,   // the livestream badge's red dot
        badge,      // the kind name
        title,
        subtitle,
        hint, // the featured card's call to action
    };
    Kind kind;
    QRectF rect;
    QString text;      // the whole text, before it is broken into lines
    QStringList lines; // as painted
    QColor color;
    QFont font;
    double radius = 0;
};
using ChannelCardLayout = PaintedItemLayout<ChannelCardPiece>;

// What every channel card shares: it paints itself from one computed layout, follows its cover's arrival, and is
// one accessible button named by its label, with the kind's hint as its description; the texts and pictures in
// it are not read on their own. A click, Enter or Space runs onTap. A row of a virtual list is bound to item
// after item with setItem.
class ChannelCardWidget : public QWidget {
    Q_OBJECT
public:
    std::function<void()> onTap;

    void setItem(ChannelItemBean item);
    const ChannelItemBean &item() const { return _item; }

    virtual QString accessibleLabel() const;
    QList<QWidget *> shownButtons() const { return {}; }
    // Runs onTap, as a click does.
    void tap();

    // The layout as painted at the card's width.
    const ChannelCardLayout &cardLayout() const;
    // The layout at any width, under the current text scale.
    ChannelCardLayout layoutAt(int width) const { return computeLayout(width); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    explicit ChannelCardWidget(ChannelItemBean item, QWidget *parent);

    virtual ChannelCardLayout computeLayout(int width) const = 0;
    // The width the card asks for when it is not told one.
    virtual int preferredWidth() const { return 360; }
    // Lays the card out again, after something its layout reads changed.
    void relayout();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _onPicture(const QString &url, bool failed);

    ChannelItemBean _item;
    mutable ChannelCardLayout _layout;
    mutable int _layoutWidth = -1;
    mutable double _layoutScale = 0;
    // The last height asked for at a width other than the card's own: layouts ask again and again for the same
    // widths while they settle, and each answer lays the texts out.
    mutable int _askedWidth = -1;
    mutable double _askedScale = 0;
    mutable int _askedHeight = 0;
    bool _pressed = false;
    bool _coverFailed = false;
};

// A card of a channel's featured block: a tinted face with rounded corners, at least 72 px high; the 56 px cover
// at the left; at the right the kind badge, the title (at most 3 lines), the subtitle (at most 2) and the kind's
// hint in the primary colour (at most 2). Its width is the one its block gives it.
class ChannelFeaturedCard : public ChannelCardWidget {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 72;
    static constexpr int kCoverSide = 56;
    static constexpr int kRadius = 12;

    explicit ChannelFeaturedCard(ChannelItemBean item, QWidget *parent = nullptr);

protected:
    ChannelCardLayout computeLayout(int width) const override;
};

// An album of a section preview: exactly width wide; the cover width × width, the title (at most 2 lines) and
// the subtitle (1 line). Given the channel it is shown in, it drops "《" + name + "》" from the start of the
// title and hides a subtitle that is just the channel's name; what assistive technology reads keeps both whole.
class ChannelAlbumCard : public ChannelCardWidget {
    Q_OBJECT
public:
    ChannelAlbumCard(ChannelItemBean item, double width, std::optional<QString> channelName = std::nullopt,
                     QWidget *parent = nullptr);

    double cardWidth() const { return _width; }
    const std::optional<QString> &channelName() const { return _channelName; }
    void setCardWidth(double width);
    void setChannelName(std::optional<QString> channelName);

    // The title and subtitle shown for an item in a channel of this name (none: no channel given).
    static QString shownTitle(const ChannelItemBean &item, const std::optional<QString> &channelName);
    static QString shownSubtitle(const ChannelItemBean &item, const std::optional<QString> &channelName);
    // The card's height at a width, in a channel of this name.
    static int cardHeight(const ChannelItemBean &item, double width, const std::optional<QString> &channelName);

protected:
    ChannelCardLayout computeLayout(int width) const override;
    int preferredWidth() const override { return qRound(_width); }

private:
    double _width;
    std::optional<QString> _channelName;
};

// A row of the section page's list: at least 72 px high, the 56 px cover, the title (at most 3 lines) and the
// subtitle (at most 2).
class ChannelItemRow : public ChannelCardWidget {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 72;

    explicit ChannelItemRow(ChannelItemBean item = {}, QWidget *parent = nullptr);

    // The row's height at a width, as a list measures it.
    static int rowHeight(const ChannelItemBean &item, int width);

protected:
    ChannelCardLayout computeLayout(int width) const override;
};
