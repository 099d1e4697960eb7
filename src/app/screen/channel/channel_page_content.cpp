/*
 * Builds a channel's widgets once, in the constructor, and works out where they go in _plan(),
 * which changes no widget. heightForWidth() and resizeEvent() both take their numbers from
 * _plan(), so the height promised to the owner and the geometry set later agree as long as the
 * banner is the same. On a resize the banner is renewed first, then the plan is made, then the
 * album cards get their width and name, and last each child is placed. Clicks on cards and buttons
 * go out through the callbacks in _actions, each tested before it is called because it may be
 * unset.
 */
#include "screen/channel/channel_page_content.h"

#include "design/my_theme.h"
#include "utils/guarded_context.h"
#include "widget/accessible_leaf_button.h"
#include "widget/channel_item_cards.h"
#include "widget/channel_state_views.h"
#include "widget/text_label.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
const QColor kContentDescriptionGrey(0x75, 0x75, 0x75);
constexpr int kContentHeaderTop = 16;
constexpr int kContentNameGap = 4;
constexpr int kContentHeaderBottom = 12;
constexpr int kContentBlockGap = 8;
constexpr int kContentEmptyHeight = 320;
// Album cards learn the channel's name from this many columns on.
constexpr int kContentNamedColumns = 4;

using ContentPlaces = std::vector<std::pair<QWidget *, QRect>>;

// A word-wrapped label grows taller as the width shrinks, so it is asked for its height at this
// width; a label whose height does not depend on the width answers with its size hint.
int labelHeight(const QLabel *label, int width) {
    return label->hasHeightForWidth() ? label->heightForWidth(width) : label->sizeHint().height();
}

// Lays cards out row by row at a column count, each row as high as its tallest card; returns the rows' height.
template <class Card, class Height>
int wrapCards(const QList<Card *> &cards, int columns, double cardWidth, int left, int top, Height height,
              ContentPlaces &places) {
    // Returns 0 for an empty list, so a block without cards takes only its header and the gap
    // after it. Seven cards in three columns start rows at 0, 3 and 6, and the last row holds one
    // card.
    int y = top;
    for (qsizetype start = 0; start < cards.size(); start += columns) {
        const qsizetype end = std::min<qsizetype>(cards.size(), start + columns);
        int rowHeight = 0;
        for (qsizetype i = start; i < end; ++i)
            rowHeight = std::max(rowHeight, height(cards[i]));
        for (qsizetype i = start; i < end; ++i) {
            // x is taken from the unrounded card width, so rounding does not add up along the row.
            // With left 16, an inner width of 1000 and five columns a card is 190.4 wide: the
            // cards start at 16, 218, 421, 623 and 826, and the last, floored to 190, ends at
            // 1016, exactly the inner edge.
            const double x = left + double(i - start) * (cardWidth + ChannelPageContent::kSpacing);
            const int cardHeight = height(cards[i]);
            // A card keeps its own height and sits at the top of its row; only the step to the
            // next row uses the tallest one.
            places.emplace_back(cards[i], QRect(int(std::round(x)), y, int(std::floor(cardWidth)), cardHeight));
        }
        y += rowHeight;
        // The spacing goes between rows only, not after the last one, where the caller adds its
        // own gap.
        if (end < cards.size())
            y += ChannelPageContent::kSpacing;
    }
    return y - top;
}
// A block's header row: the title takes the row, the action ("查看全部") keeps its own width at the right.
class ContentBlockHeader : public QWidget {
public:
    explicit ContentBlockHeader(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("channelBlockHeader"));
        setFixedHeight(ChannelPageContent::kBlockHeaderHeight);
    }
    // Must be set before the first resize event, which uses it without a test; more may stay null
    // for a header without an action.
    QLabel *label = nullptr;
    QPushButton *more = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        constexpr int pad = ChannelPageContent::kSidePadding;
        // At a width of 400 with an action 80 wide, the action spans 312 to 392 and the title 16
        // to 304. The 8 px shift matches the button's own side padding.
        const int moreWidth = more ? std::max(48, more->sizeHint().width()) : 0;
        // The action's tap target reaches into the padding, so its text lines up with the cards' right edge.
        if (more)
            more->setGeometry(width() - pad + 8 - moreWidth, 0, moreWidth, height());
        label->setGeometry(pad, 0, std::max(0, width() - 2 * pad - moreWidth), height());
    }
};
} // namespace

const QString ChannelPageContent::emptyTitle = QStringLiteral("这个频道暂时没有内容");
const QString ChannelPageContent::emptySubtitle = QStringLiteral("稍后再来看看");

ChannelPageContent::ChannelPageContent(ChannelPageBean page, BannerBuilder banner, ChannelPageContentActions actions,
                                       QWidget *parent)
    : QWidget(parent), _page(std::move(page)), _bannerBuilder(std::move(banner)), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("ChannelPageContent"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // Marked before its text is set: setting a text makes the label's node, which keeps its role.
    _name = makePlainLabel(this);
    markAsHeading(_name);
    _name->setText(_page.name);
    _name->setObjectName(QStringLiteral("channelName"));
    QFont nameFont = lightTheme().font(TextRole::titleLarge);
    nameFont.setWeight(QFont::Bold);
    _name->setFont(nameFont);
    _name->setWordWrap(true);
    if (_page.description && !_page.description->isEmpty()) {
        _description = makePlainLabel(*_page.description, this);
        _description->setObjectName(QStringLiteral("channelDescription"));
        _description->setFont(lightTheme().font(TextRole::bodyMedium));
        _description->setWordWrap(true);
        _description->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(kContentDescriptionGrey.name()));
    }

    // Without featured items _featured.header stays null, which is how _plan() knows to leave the
    // block out. The action appears only when the channel has more than is shown here: 6 of 10
    // gets it, 6 of 6 does not.
    if (!_page.featured.isEmpty()) {
        _featured = _makeBlockHeader(QStringLiteral("精选"), _page.featured.size() < _page.featuredTotal, this);
        if (_featured.more) {
            connect(_featured.more, &QPushButton::clicked, this, [this] {
                if (_actions.onFeaturedMore)
                    _actions.onFeaturedMore();
            });
        }
        for (const ChannelItemBean &item : std::as_const(_page.featured)) {
            auto *card = new ChannelFeaturedCard(item, this);
            // The item is captured by value, so the tap does not depend on the list this loop
            // walks.
            card->onTap = [this, item] { _tap(item); };
            _featuredCards << card;
        }
    }
    for (const ChannelSectionPreviewBean &section : std::as_const(_page.sections)) {
        SectionBlock block;
        // Sections ask for the action every time, so block.more is never null here and can be
        // connected without the test the featured block needs.
        block.block = _makeBlockHeader(section.title, true, this);
        connect(block.block.more, &QPushButton::clicked, this, [this, section] {
            if (_actions.onSectionTap)
                _actions.onSectionTap(section);
        });
        for (const ChannelItemBean &item : section.albums) {
            auto *card = new ChannelAlbumCard(item, 100, std::nullopt, this);
            card->onTap = [this, item] { _tap(item); };
            block.cards << card;
        }
        _sections << block;
    }
    // A first banner, so that the first height asked for counts it; the first resize builds it for the real width.
    _bannerFor(parent && parent->width() > 0 ? std::min(parent->width(), kMaxWidth) : kMaxWidth);
    if (_page.hasNoContent()) {
        _empty = new ChannelEmptyView(emptyTitle, emptySubtitle, [this] {
            if (_actions.onRetry)
                _actions.onRetry();
        });
        _empty->setParent(this);
    }
}

// Takes the width inside the side padding, not the widget's. A content 592 px wide leaves 560 and
// gets two columns; at 591 it gets one.
int ChannelPageContent::featuredColumns(double width) {
    if (width >= 1080)
        return 3;
    if (width >= 560)
        return 2;
    return 1;
}

// Also measured inside the padding: at kMaxWidth that is 1280 - 32 = 1248, which gives six
// columns. The step at 840 is the one from which kContentNamedColumns takes effect.
int ChannelPageContent::sectionColumns(double width) {
    if (width >= 1160)
        return 6;
    if (width >= 960)
        return 5;
    if (width >= 840)
        return 4;
    if (width >= 560)
        return 3;
    return 2;
}

double ChannelPageContent::cardWidth(double width, int columns) {
    // The gaps are taken off before dividing: 600 px in three columns gives (600 - 24) / 3 = 192.
    // A width smaller than the gaps would go negative and is held at 0. The result is not rounded;
    // callers floor it where they need whole pixels.
    return qMax(0.0, (width - (columns - 1) * double(kSpacing)) / columns);
}

int ChannelPageContent::contentWidth() const {
    return std::min(width(), kMaxWidth);
}

ChannelPageContent::Block ChannelPageContent::_makeBlockHeader(const QString &title, bool withMore, QWidget *parent) {
    Block block;
    auto *header = new ContentBlockHeader(parent);
    block.header = header;
    header->label = makePlainLabel(header);
    // Marked before the text is set, for the same reason as the channel's name in the constructor.
    markAsHeading(header->label);
    header->label->setText(title);
    header->label->setObjectName(QStringLiteral("channelBlockTitle"));
    QFont font = lightTheme().font(TextRole::titleMedium);
    font.setWeight(QFont::Bold);
    header->label->setFont(font);
    if (withMore) {
        block.more = new QPushButton(QStringLiteral("查看全部"), header);
        block.more->setObjectName(QStringLiteral("channelBlockMore"));
        // The visible text is the same in each block, so the title is added to tell the buttons
        // apart when they are read aloud.
        block.more->setAccessibleName(QStringLiteral("查看全部，") + title);
        block.more->setCursor(Qt::PointingHandCursor);
        block.more->setMinimumSize(48, 48);
        block.more->setFont(lightTheme().font(TextRole::labelLarge));
        makeAccessibleLeafButton(block.more);
        block.more->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 0 8px; }"
                           " QPushButton:hover { background: #0F4169E1; border-radius: 8px; }"
                           " QPushButton:focus { border: 2px solid %1; border-radius: 8px; }")
                .arg(lightPrimary().name()));
        // The header needs the button too, since its resizeEvent() places it; without this the
        // action would keep its default position.
        header->more = block.more;
    }
    return block;
}

// onItemTap takes its item by value and returns a coroutine, which is started here without anyone
// waiting for it.
void ChannelPageContent::_tap(const ChannelItemBean &item) {
    if (_actions.onItemTap)
        startDetached(_actions.onItemTap(item));
}

QWidget *ChannelPageContent::_bannerFor(int width) {
    if (!_bannerBuilder)
        return nullptr;
    // The banner is kept while the width stays the same, so a resize that changes only the height
    // does not rebuild it. _banner is a QPointer: if the banner is deleted elsewhere it reads as
    // null and a new one is built.
    if (_banner && _bannerWidth == width)
        return _banner;
    delete _banner;
    _banner = _bannerBuilder(width, this);
    _bannerWidth = width;
    if (_banner) {
        _banner->setParent(this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        _banner->show();
    }
    return _banner;
}

// Where each child goes for one width.
struct ChannelPageContent::Plan {
    ContentPlaces places;
    int height = 0;
    // Stays 0 when there is no featured block; sectionColumns is set even without sections.
    int featuredColumns = 0;
    int sectionColumns = 0;
    double featuredCardWidth = 0;
    double sectionCardWidth = 0;
};

ChannelPageContent::Plan ChannelPageContent::_plan(int width) const {
    Plan plan;
    // At a width of 1400 the content is 1280 wide with 60 px free on each side, and the inner
    // width is 1248. The banner, block headers and empty view use the full w, while labels and
    // cards are inset by kSidePadding.
    const int w = std::min(width, kMaxWidth);
    const int left = (width - w) / 2;
    const int inner = std::max(0, w - 2 * kSidePadding);
    int y = kContentHeaderTop;
    const int nameHeight = labelHeight(_name, inner);
    plan.places.emplace_back(_name, QRect(left + kSidePadding, y, inner, nameHeight));
    y += nameHeight;
    if (_description) {
        y += kContentNameGap;
        const int height = labelHeight(_description, inner);
        plan.places.emplace_back(_description, QRect(left + kSidePadding, y, inner, height));
        y += height;
    }
    y += kContentHeaderBottom;
    if (_banner) {
        // The banner measured is the one built last, even when this is a height query for another
        // width; only resizeEvent() renews it.
        const int height = _banner->hasHeightForWidth()
                               ? _banner->heightForWidth(w)
                               : std::max(_banner->sizeHint().height(), _banner->minimumHeight());
        plan.places.emplace_back(_banner, QRect(left, y, w, height));
        y += height;
    }
    if (_featured.header) {
        plan.places.emplace_back(_featured.header, QRect(left, y, w, kBlockHeaderHeight));
        y += kBlockHeaderHeight;
        plan.featuredColumns = featuredColumns(inner);
        plan.featuredCardWidth = cardWidth(inner, plan.featuredColumns);
        const int cardWidth = int(std::floor(plan.featuredCardWidth));
        y += wrapCards(
            _featuredCards, plan.featuredColumns, plan.featuredCardWidth, left + kSidePadding, y,
            [cardWidth](ChannelFeaturedCard *card) { return card->heightForWidth(cardWidth); }, plan.places);
        y += kContentBlockGap;
    }
    plan.sectionColumns = sectionColumns(inner);
    plan.sectionCardWidth = cardWidth(inner, plan.sectionColumns);
    // A card's height depends on whether it shows the channel's name. resizeEvent() repeats this
    // choice, and the two must stay the same or cards would be placed at a height they were not
    // measured for.
    const std::optional<QString> channelName =
        plan.sectionColumns >= kContentNamedColumns ? std::optional<QString>(_page.name) : std::nullopt;
    for (const SectionBlock &section : _sections) {
        plan.places.emplace_back(section.block.header, QRect(left, y, w, kBlockHeaderHeight));
        y += kBlockHeaderHeight;
        const double cardWidth = plan.sectionCardWidth;
        y += wrapCards(
            section.cards, plan.sectionColumns, cardWidth, left + kSidePadding, y,
            [cardWidth, &channelName](ChannelAlbumCard *card) {
                // Measured from the item alone, so a height query does not alter the card. The
                // width is floored as in setCardWidth().
                return ChannelAlbumCard::cardHeight(card->item(), std::floor(cardWidth), channelName);
            },
            plan.places);
        y += kContentBlockGap;
    }
    if (_empty) {
        const int height = std::max(kContentEmptyHeight, _empty->sizeHint().height());
        plan.places.emplace_back(_empty, QRect(left, y, w, height));
        y += height;
    }
    y += kBottomSpace;
    plan.height = y;
    return plan;
}

int ChannelPageContent::heightForWidth(int width) const {
    return _plan(width).height;
}

QSize ChannelPageContent::sizeHint() const {
    const int w = width() > 0 ? width() : kMaxWidth;
    return {w, heightForWidth(w)};
}

// A zero minimum lets the owner shrink the widget freely; the height it needs is reported through
// heightForWidth().
QSize ChannelPageContent::minimumSizeHint() const {
    return {0, 0};
}

void ChannelPageContent::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The banner lays itself out by the content's width: a new width needs a new banner.
    _bannerFor(contentWidth());
    const Plan plan = _plan(width());
    _featuredColumns = plan.featuredColumns;
    _sectionColumns = plan.sectionColumns;
    const std::optional<QString> channelName =
        plan.sectionColumns >= kContentNamedColumns ? std::optional<QString>(_page.name) : std::nullopt;
    for (const SectionBlock &section : std::as_const(_sections)) {
        for (ChannelAlbumCard *card : section.cards) {
            card->setCardWidth(std::floor(plan.sectionCardWidth));
            card->setChannelName(channelName);
        }
    }
    for (const auto &[widget, rect] : plan.places)
        widget->setGeometry(rect);
    // Asks the owner's layout for the planned height. When the heights already match nothing is
    // requested, so resizing settles instead of going round again.
    if (plan.height != height())
        updateGeometry();
}
