/*
 * Decides how a set of banners is arranged for a given width, then builds the widgets for it.
 * HomeBannerLayout::forBanners() does the arithmetic without touching any widget, and
 * HomeBannerBox stores its result once, on construction, and reads sizes, margins and page
 * grouping from it. Depending on the kind, the box holds nothing, one carousel of single banners,
 * a fixed row, or a carousel of pages with several banners. Taps end in the same callback, which
 * receives a position in the banner list.
 */
#include "screen/home/home_banner_box.h"

#include "cw/banner_widget.h"
#include "utils/image_utils.h"
#include "utils/log_utils.h"
#include "utils/responsive_helper.h"
#include "utils/screen_metrics.h"
#include "widget/accessible_leaf_button.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
const QString kCarouselLabel = QStringLiteral("轮播图");

// The order is desktop, mobile, tablet, not ascending by size; swapping two arguments would
// compile without complaint.
double bannerPick(double width, double desktop, double mobile, double tablet) {
    return ResponsiveHelper::valueForWidth(width, desktop, mobile, tablet);
}

QString bannerSizeText(double w, double h) {
    return QString::number(w, 'f', 1) + QStringLiteral(" x ") + QString::number(h, 'f', 1);
}

// A banner picture that is one accessible button, clipped to its corners, pressing darker.
class BannerItemButton : public QAbstractButton {
public:
    // The size has to be fixed first, since the picture's geometry and the mask are both taken
    // from rect().
    BannerItemButton(const QString &label, QSize size, double radius, QWidget *picture, QWidget *parent)
        : QAbstractButton(parent), _radius(radius) {
        setFixedSize(size);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        makeAccessibleLeafButton(this);
        picture->setParent(this);
        picture->setGeometry(rect());
        // Lets presses fall through the picture to the button beneath it, which would otherwise
        // not be clicked.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        // A mask cuts the widget itself, so the corners outside the curve neither show nor take
        // clicks.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!isDown() && !hasFocus())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            p.fillRect(rect(), QColor(0, 0, 0, 30));
        if (hasFocus()) {
            p.setPen(QPen(Qt::white, 2));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), _radius, _radius);
        }
    }

private:
    double _radius;
};
} // namespace

// Never returns an empty text, so a button always has a name. A title of only spaces counts as
// missing: "  " with the description " Sale " gives "Sale".
QString bannerLabel(const BannerBean &banner) {
    const QString title = banner.title.value_or(QString()).trimmed();
    if (!title.isEmpty())
        return title;
    const QString description = banner.description.value_or(QString()).trimmed();
    if (!description.isEmpty())
        return description;
    return kCarouselLabel;
}

// The outer size, margins included. Fractions are rounded up, so the box is never smaller than its
// items, which are rounded to the nearest pixel: a height of 100.3 reserves 101 and draws 100.
QSize HomeBannerLayout::boxSize() const {
    switch (kind) {
    case Kind::none:
        return {0, 0};
    case Kind::single:
        return {int(std::ceil(itemWidth)) + margins.left() + margins.right(),
                int(std::ceil(itemHeight)) + margins.top() + margins.bottom()};
    case Kind::staticRow:
    case Kind::scrolling: {
        // A carousel has its width given; a fixed row adds up its items and the gaps between them,
        // one fewer than the columns.
        const double rowWidth = kind == Kind::scrolling ? carouselWidth : columns * itemWidth + (columns - 1) * spacing;
        return {int(std::ceil(rowWidth)) + margins.left() + margins.right(),
                int(std::ceil(itemHeight)) + margins.top() + margins.bottom()};
    }
    }
    return {0, 0};
}

// Works only from its arguments, so the same input gives the same layout. There are two paths:
// several banners side by side, which returns early, and one banner at a time.
HomeBannerLayout HomeBannerLayout::forBanners(int count, double W, bool landscape, bool channelPage) {
    HomeBannerLayout layout;
    if (count <= 0)
        return layout;
    const ResponsiveBreakpoint breakpoint = breakpointForWidth(W);
    const bool narrowClass =
        breakpoint == ResponsiveBreakpoint::extraSmall || breakpoint == ResponsiveBreakpoint::small;
    bool multiple = false;
    if (count == 1) {
        // Only a lone banner on a wide channel page gets this form; it later fixes the size, drops
        // the indicator and aligns left.
        layout.channelHero = channelPage && W >= 1024;
        debugPrint(QStringLiteral("=== SINGLE BANNER DEBUG ==="));
        debugPrint(QStringLiteral("Breakpoint: ") + toString(breakpoint) + QStringLiteral(", width: ") +
                   QString::number(W) + QStringLiteral(", channel hero: ") +
                   (layout.channelHero ? QStringLiteral("true") : QStringLiteral("false")));
    } else {
        // From medium width upwards two or more banners always take this path. Narrower screens
        // take it only in landscape and above 500; otherwise they show one banner at a time.
        multiple = !narrowClass || (landscape && W > 500);
        debugPrint(QStringLiteral("=== RESPONSIVE BANNER DISPLAY LOGIC ==="));
        debugPrint(QStringLiteral("Breakpoint: ") + toString(breakpoint) + QStringLiteral(", banners: ") +
                   QString::number(count) + QStringLiteral(", width: ") + QString::number(W) +
                   QStringLiteral(", landscape: ") + (landscape ? QStringLiteral("true") : QStringLiteral("false")));
        debugPrint(multiple ? QStringLiteral("Using MULTIPLE banners display")
                            : QStringLiteral("Using SINGLE banner display"));
    }

    if (multiple) {
        // There are at least two banners here, so a single column always ends up scrolling, with
        // one banner per page.
        int c = 1;
        switch (breakpoint) {
        case ResponsiveBreakpoint::extraSmall:
        case ResponsiveBreakpoint::small:
            c = 1;
            break;
        case ResponsiveBreakpoint::medium:
            c = landscape ? 2 : 1;
            break;
        case ResponsiveBreakpoint::large:
            c = 2;
            break;
        case ResponsiveBreakpoint::extraLarge:
            // The limit is exclusive: a width of exactly 1200 still gives two columns.
            c = W > 1200 ? 3 : 2;
            break;
        case ResponsiveBreakpoint::ultraWide:
            c = 3;
            break;
        }
        const double G = bannerPick(W, 15, 10, 15);
        // Counts a gap on both outer sides as well as between the items, hence c + 1. With a gap
        // of 15, a width of 1005 and two columns, each item gets (1005 - 45) / 2 = 480.
        const double w = (W - G * (c + 1)) / c;
        double H = 0;
        if (W >= 600)
            H = bannerPick(W, 160, landscape ? 150 : 170, landscape ? 160 : 180);
        else
            H = landscape ? 160 : 180;
        layout.columns = c;
        layout.spacing = G;
        layout.itemWidth = w;
        // Items keep a 3:1 shape until the cap H applies: 480 wide gives 160 high, while 600 wide
        // under a cap of 160 stays at 160 instead of 200.
        layout.itemHeight = std::min(w / 3, H);
        layout.radius = bannerPick(W, 12, 8, 12);
        layout.margins = QMargins(15, 15, 15, 15);
        layout.centred = true;
        debugPrint(QStringLiteral("=== RESPONSIVE MULTIPLE BANNERS ==="));
        debugPrint(QStringLiteral("Columns: ") + QString::number(c) + QStringLiteral(", banners: ") +
                   QString::number(count) + QStringLiteral(", item: ") +
                   bannerSizeText(layout.itemWidth, layout.itemHeight));
        // Scrolls only when the banners do not all fit in one row; an exact fit stays still.
        if (c < count) {
            debugPrint(QStringLiteral("Using SCROLLING multiple banners"));
            layout.kind = Kind::scrolling;
            // What is left of the width after the left and right margins of 15 each.
            layout.carouselWidth = W - 30;
            layout.showIndicator = true;
            layout.indicatorWidth = 12;
            layout.indicatorHeight = 3;
            layout.indicatorSpacing = 6;
            layout.intervalSeconds = 8;
            layout.pageAnimationDuration = 500ms;
            // Cuts the positions into runs of c, the last one possibly shorter: five banners in
            // two columns give [0, 1], [2, 3], [4].
            for (int start = 0; start < count; start += c) {
                QList<int> page;
                for (int i = start; i < std::min(count, start + c); ++i)
                    page << i;
                layout.pages << page;
            }
        } else {
            debugPrint(QStringLiteral("Using STATIC multiple banners"));
            layout.kind = Kind::staticRow;
            QList<int> row;
            for (int i = 0; i < std::min(count, c); ++i)
                row << i;
            layout.pages << row;
        }
        return layout;
    }

    // The single carousel of all banners.
    double w = 0;
    double H = 0;
    if (layout.channelHero) {
        // Already 3:1, so the height limit further down leaves it at 160.
        w = 480;
        H = 160;
    } else {
        switch (breakpoint) {
        case ResponsiveBreakpoint::extraSmall:
        case ResponsiveBreakpoint::small:
            // In landscape the banner takes four fifths of the available width, which also keeps
            // its height down.
            w = (W - 30) * (landscape ? 0.8 : 1.0);
            H = landscape ? 160 : 180;
            break;
        case ResponsiveBreakpoint::medium:
            w = W - 30;
            H = landscape ? 160 : 180;
            break;
        case ResponsiveBreakpoint::large:
            // From here up, the lone banner is as wide as one column of a row with gaps of 15,
            // rather than stretching across the screen: a width of 1005 gives 480.
            w = (W - 45) / 2;
            H = 180;
            break;
        case ResponsiveBreakpoint::extraLarge:
        case ResponsiveBreakpoint::ultraWide: {
            const int k = W > 1200 ? 3 : 2;
            // For a width of 1260, k is 3 and the banner is (1260 - 60) / 3 = 400 wide. At 1200, k
            // is 2, the width is 577.5 and the height is capped at 160.
            w = (W - 15 * (k + 1)) / k;
            H = 160;
            break;
        }
        }
    }
    layout.kind = Kind::single;
    layout.columns = 1;
    layout.itemWidth = w;
    // The same 3:1 rule as for several banners: a width of 360 gives a height of 120, well below
    // either cap.
    layout.itemHeight = std::min(w / 3, H);
    layout.carouselWidth = w;
    layout.radius = bannerPick(W, 16, 12, 16);
    layout.showIndicator = !layout.channelHero;
    layout.indicatorWidth = bannerPick(W, 16, 12, 16);
    layout.indicatorHeight = 4;
    layout.indicatorSpacing = 4;
    layout.intervalSeconds = 3;
    layout.pageAnimationDuration = 400ms;
    layout.centred = !layout.channelHero;
    layout.margins = layout.channelHero ? QMargins(16, 8, 16, 12) : QMargins(15, 15, 15, 15);
    // One banner per page, so page numbers and banner positions are the same here.
    for (int i = 0; i < count; ++i)
        layout.pages << QList<int>{i};
    debugPrint(QStringLiteral("=== RESPONSIVE SINGLE BANNER ==="));
    debugPrint(QStringLiteral("Breakpoint: ") + toString(breakpoint) + QStringLiteral(", size: ") +
               bannerSizeText(layout.itemWidth, layout.itemHeight));
    return layout;
}

// The layout is computed before the body runs, and everything below reads from it. Only the height
// is fixed; the width is left to the surrounding layout.
HomeBannerBox::HomeBannerBox(const QList<BannerBean> &banners, double width, bool landscape, bool channelPage,
                             std::function<void(int)> open, QWidget *parent)
    : QWidget(parent), _layout(HomeBannerLayout::forBanners(int(banners.size()), width, landscape, channelPage)),
      _open(std::move(open)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(_layout.boxSize().height());
    // With nothing to show the box gets no layout and no children, and _carousel and _items are
    // left untouched.
    if (_layout.kind == HomeBannerLayout::Kind::none)
        return;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(_layout.margins);
    row->setSpacing(0);
    const QSize itemSize(int(std::round(_layout.itemWidth)), int(std::round(_layout.itemHeight)));
    // Does nothing when no callback was given; calling an empty std::function would throw.
    const auto openAt = [this](int position) {
        if (_open)
            _open(position);
    };

    if (_layout.kind == HomeBannerLayout::Kind::single) {
        QList<QWidget *> pages;
        // A banner without an image URL still gets a page. Skipping it would shift the pages after
        // it, and a tap would then open the wrong banner.
        for (const BannerBean &banner : banners)
            pages << ImageUtils::getInstance().bannerImageWidget(banner.imageFullUrl.value_or(QString()),
                                                                 itemSize.height(), itemSize.width());
        BannerWidget::Options options;
        options.showIndicator = _layout.showIndicator;
        options.indicatorWidth = _layout.indicatorWidth;
        options.indicatorHeight = _layout.indicatorHeight;
        options.indicatorSpacing = _layout.indicatorSpacing;
        options.intervalSeconds = _layout.intervalSeconds;
        options.pageAnimationDuration = _layout.pageAnimationDuration;
        _carousel = new BannerWidget(itemSize, pages, openAt, options, this);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(itemSize)), _layout.radius, _layout.radius);
        // The rounding is applied to the carousel as a whole, so the corners stay still while
        // pages slide; the pictures themselves are made without a radius.
        _carousel->setMask(QRegion(path.toFillPolygon().toPolygon()));
        // The whole carousel is one button for assistive technology.
        _carousel->setAccessibleName(kCarouselLabel);
        // Here the carousel is the only item, whereas the other two kinds list a button per
        // banner.
        _items << _carousel;
        // A stretch on the right alone pushes the carousel to the left edge; one on each side
        // centres it.
        if (!_layout.centred) {
            row->addWidget(_carousel);
            row->addStretch();
        } else {
            row->addStretch();
            row->addWidget(_carousel);
            row->addStretch();
        }
        return;
    }

    if (_layout.kind == HomeBannerLayout::Kind::staticRow) {
        row->addStretch();
        for (int position : _layout.pages.first()) {
            QWidget *item = _bannerItem(banners, position, this);
            // The gap goes before each banner except the first, so none is left over at the ends
            // to upset the centring.
            if (position != _layout.pages.first().first())
                row->addSpacing(int(std::round(_layout.spacing)));
            row->addWidget(item);
        }
        row->addStretch();
        return;
    }

    // Pages of a few banners each, in a carousel.
    const QSize carouselSize(int(std::round(_layout.carouselWidth)), itemSize.height());
    QList<QWidget *> pages;
    for (const QList<int> &positions : std::as_const(_layout.pages)) {
        auto *page = new QWidget;
        auto *pageRow = new QHBoxLayout(page);
        pageRow->setContentsMargins(0, 0, 0, 0);
        pageRow->setSpacing(0);
        // The stretches on both sides centre a last page that has fewer banners than the others.
        pageRow->addStretch();
        for (int position : positions) {
            if (position != positions.first())
                pageRow->addSpacing(int(std::round(_layout.spacing)));
            pageRow->addWidget(_bannerItem(banners, position, page));
        }
        pageRow->addStretch();
        pages << page;
    }
    BannerWidget::Options options;
    options.showIndicator = true;
    options.indicatorWidth = _layout.indicatorWidth;
    options.indicatorHeight = _layout.indicatorHeight;
    options.indicatorSpacing = _layout.indicatorSpacing;
    options.intervalSeconds = _layout.intervalSeconds;
    options.pageAnimationDuration = _layout.pageAnimationDuration;
    // A copy for the callback to keep, which turns a page number back into a banner position.
    const QList<QList<int>> grouping = _layout.pages;
    _carousel = new BannerWidget(
        carouselSize, pages,
        [openAt, grouping](int page) {
            // A tap reported by the carousel knows only its page, so it opens that page's first
            // banner: with [0, 1], [2, 3], [4], page 1 opens banner 2. The bounds check drops page
            // numbers outside the grouping.
            if (page >= 0 && page < grouping.size() && !grouping.at(page).isEmpty())
                openAt(grouping.at(page).first());
        },
        options, this);
    row->addWidget(_carousel);
}

// Makes the button for one banner, shared by the fixed row and the scrolling pages. The position
// must be valid for the list, as at() does not tolerate one out of range.
QWidget *HomeBannerBox::_bannerItem(const QList<BannerBean> &banners, int position, QWidget *parent) {
    const QSize size(int(std::round(_layout.itemWidth)), int(std::round(_layout.itemHeight)));
    const BannerBean &banner = banners.at(position);
    QWidget *picture = ImageUtils::getInstance().bannerImageWidget(banner.imageFullUrl.value_or(QString()),
                                                                   size.height(), size.width(), _layout.radius);
    auto *item = new BannerItemButton(bannerLabel(banner), size, _layout.radius, picture, parent);
    // Captures the position rather than the banner, which is only a reference into the caller's
    // list and may be gone by the time of a click.
    connect(item, &QAbstractButton::clicked, this, [this, position] {
        if (_open)
            _open(position);
    });
    // Both callers go through the positions in ascending order, so _items follows the order of the
    // banners.
    _items << item;
    return item;
}
