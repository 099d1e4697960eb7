#pragma once

#include "bean/banner_bean.h"

#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class BannerWidget;

// How the banners of the selected top tab are laid out for a width W (the window's, or a channel content's)
// and the window's orientation: one carousel of all banners, a static row of a few, or a carousel whose pages
// are rows of banners.
struct HomeBannerLayout {
    enum class Kind { none, single, staticRow, scrolling };
    Kind kind = Kind::none;
    bool channelHero = false;
    int columns = 1;
    double spacing = 0;   // between items of a row
    double itemWidth = 0; // one banner (the whole page for the single carousel)
    double itemHeight = 0;
    double radius = 0; // of an item; of the whole carousel for the single layout
    double carouselWidth = 0;
    QMargins margins;
    bool centred = true;
    bool showIndicator = false;
    double indicatorWidth = 0;
    double indicatorHeight = 0;
    double indicatorSpacing = 0;
    int intervalSeconds = 0;
    std::chrono::milliseconds pageAnimationDuration{0};
    QList<QList<int>> pages; // banner positions on each page of a carousel, or the one static row

    // The space the box takes.
    QSize boxSize() const;

    static HomeBannerLayout forBanners(int count, double width, bool landscape, bool channelPage);
};

// What a banner is called for assistive technology: its title, else its description, else "轮播图".
QString bannerLabel(const BannerBean &banner);

// The banner box at the top of the recommend, category and channel tabs. It holds no state of its own: the
// owner builds a new one when the banners or the width change. open(i) asks to open the banner at position i.
class HomeBannerBox : public QWidget {
    Q_OBJECT
public:
    HomeBannerBox(const QList<BannerBean> &banners, double width, bool landscape, bool channelPage,
                  std::function<void(int)> open, QWidget *parent = nullptr);

    const HomeBannerLayout &layoutChoice() const { return _layout; }
    BannerWidget *carousel() const { return _carousel; }
    // One accessible button per banner of the static and paged layouts; the single carousel's one button.
    QList<QWidget *> items() const { return _items; }

    QSize sizeHint() const override { return _layout.boxSize(); }
    QSize minimumSizeHint() const override { return _layout.boxSize(); }

private:
    QWidget *_bannerItem(const QList<BannerBean> &banners, int position, QWidget *parent);

    HomeBannerLayout _layout;
    BannerWidget *_carousel = nullptr;
    QList<QWidget *> _items;
    std::function<void(int)> _open;
};
