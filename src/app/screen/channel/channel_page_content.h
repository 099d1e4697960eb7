#pragma once

#include "bean/channel_bean.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ChannelAlbumCard;
class ChannelEmptyView;
class ChannelFeaturedCard;
class QLabel;
class QPushButton;

// What a channel's content does when it is used; the owner decides where each leads.
struct ChannelPageContentActions {
    std::function<QCoro::Task<>(ChannelItemBean)> onItemTap;
    std::function<void(const ChannelSectionPreviewBean &)> onSectionTap;
    std::function<void()> onFeaturedMore;
    std::function<void()> onRetry;
};

// The body of one channel: the name (a heading) and the description, the banner, the featured block, one block per
// section and, for a channel without either, the empty view; then 24 px. It loads nothing and scrolls nothing:
// its owner places it in a scroll area and builds a new one when the channel's record changes. It is at most 1280
// px wide, centred at the top of the width it is given, and lays itself out again on every resize; its height
// follows its width.
class ChannelPageContent : public QWidget {
    Q_OBJECT
public:
    // Builds the banner for the content's width (the width the banner lays itself out by); the content builds a
    // new one when its width changes.
    using BannerBuilder = std::function<QWidget *(int width, QWidget *parent)>;

    static constexpr int kMaxWidth = 1280;
    static constexpr int kSidePadding = 16;
    static constexpr int kSpacing = 12;
    static constexpr int kBlockHeaderHeight = 48;
    static constexpr int kBottomSpace = 24;
    static const QString emptyTitle;    // "这个频道暂时没有内容"
    static const QString emptySubtitle; // "稍后再来看看"

    ChannelPageContent(ChannelPageBean page, BannerBuilder banner, ChannelPageContentActions actions,
                       QWidget *parent = nullptr);

    // Columns of the featured and the section blocks for the width inside the side padding, and a card's width.
    static int featuredColumns(double width);
    static int sectionColumns(double width);
    static double cardWidth(double width, int columns);

    const ChannelPageBean &page() const { return _page; }
    // The width the content lays itself out at: its own, at most kMaxWidth.
    int contentWidth() const;

    QLabel *nameLabel() const { return _name; }
    QLabel *descriptionLabel() const { return _description; }
    QWidget *banner() const { return _banner; }
    QWidget *featuredHeader() const { return _featured.header; }
    QPushButton *featuredMoreButton() const { return _featured.more; }
    QList<ChannelFeaturedCard *> featuredCards() const { return _featuredCards; }
    int sectionCount() const { return int(_sections.size()); }
    QWidget *sectionHeader(int index) const { return _sections[index].block.header; }
    QPushButton *sectionMoreButton(int index) const { return _sections[index].block.more; }
    QList<ChannelAlbumCard *> sectionCards(int index) const { return _sections[index].cards; }
    ChannelEmptyView *emptyView() const { return _empty; }
    int featuredColumnCount() const { return _featuredColumns; }
    int sectionColumnCount() const { return _sectionColumns; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Block {
        QWidget *header = nullptr;
        QPushButton *more = nullptr;
    };
    struct SectionBlock {
        Block block;
        QList<ChannelAlbumCard *> cards;
    };

    Block _makeBlockHeader(const QString &title, bool withMore, QWidget *parent);
    QWidget *_bannerFor(int width);
    // Where each child goes at a width, and the height they take.
    struct Plan;
    Plan _plan(int width) const;
    void _tap(const ChannelItemBean &item);

    ChannelPageBean _page;
    BannerBuilder _bannerBuilder;
    ChannelPageContentActions _actions;
    QLabel *_name = nullptr;
    QLabel *_description = nullptr;
    QPointer<QWidget> _banner;
    int _bannerWidth = -1;
    Block _featured;
    QList<ChannelFeaturedCard *> _featuredCards;
    QList<SectionBlock> _sections;
    ChannelEmptyView *_empty = nullptr;
    int _featuredColumns = 0;
    int _sectionColumns = 0;
};
