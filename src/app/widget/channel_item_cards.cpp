/*
 * Turns a channel item into a list of positioned pieces and paints that list in order. Each card
 * class supplies computeLayout, which measures its texts for a width under the current text scale;
 * the base class caches the result and takes both its reported height and its painting from it, so
 * the two agree. The caches are keyed on width and scale alone, so a change to the item, or to
 * anything else a layout reads, has to go through relayout. Cover pictures are announced by the
 * shared ImageUtils instance and lead only to a repaint, because a cover's box never depends on
 * its picture.
 */
#include "widget/channel_item_cards.h"

#include "design/my_theme.h"
#include "utils/accessibility_features.h"
#include "utils/image_utils.h"
#include "widget/accessible_factory.h"
#include "widget/accessible_widget_list.h"
#include "widget/rounded_picture.h"
#include "widget/text_lines.h"

#include <QAccessible>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <climits>
#include <cmath>
#include <utility>

using CardKind = ChannelCardPiece::Kind;

namespace {
const QColor kCardGrey(0x75, 0x75, 0x75);
const QColor kCardBadgeGrey(0x75, 0x75, 0x75);
const QColor kCardLiveRed(0xB7, 0x1C, 0x1C);
const QColor kCardLiveDot(0xE5, 0x39, 0x35);
constexpr QRgb kCardCoverFallback = 0xFFF6F6F6;
constexpr double kCardCoverRadius = 8;
constexpr double kCardBadgeDot = 8;

// The card's fonts follow the reader's text scale.
QFont cardFont(TextRole role, QFont::Weight weight, double scale) {
    QFont font = lightTheme().font(role, scale);
    font.setWeight(weight);
    return font;
}

// A text piece of lines laid out at width from top; returns it with its rect filled in.
ChannelCardPiece cardTextPiece(CardKind kind, const QString &text, const QFont &font, const QColor &color, double left,
                               double top, double width, int maxLines, double scale) {
    ChannelCardPiece piece{kind, {}, text, {}, color, font, 0};
    // From the unlimited text scale on, maxLines has no effect, so a piece can be taller than
    // maxLines lines.
    piece.lines = ChannelAdaptiveText::lines(text, font, width, maxLines, scale);
    // The height follows the lines actually produced, not maxLines. Callers place the next piece
    // from this rect's bottom, so a one-line title leaves no gap for the lines it did not need.
    piece.rect = QRectF(left, top, width, double(piece.lines.size()) * TextLines::lineHeight(font));
    return piece;
}

// A missing address becomes an empty text, which paintEvent draws as the fallback.
ChannelCardPiece cardCoverPiece(const ChannelItemBean &item, const QRectF &rect) {
    return ChannelCardPiece{CardKind::cover, rect, item.coverUrl.value_or(QString()), {}, {}, {}, kCardCoverRadius};
}

// Chooses the picture's bounds by the cover's longer side in device pixels: a 56 px cover at a
// pixel ratio of 2 counts as 112, and it takes the square bounds if that is no more than their
// width.
QSize cardCoverBounds(const QRectF &rect, qreal dpr) {
    return qMax(rect.width(), rect.height()) * dpr <= ImageUtils::kSquareBounds.width() ? ImageUtils::kSquareBounds
                                                                                        : ImageUtils::kBannerBounds;
}

// The grey box with the failure picture that stands for a cover without an address, or one that failed.
void drawCardCoverFallback(QPainter &painter, const QRectF &rect, double radius) {
    // The clip and the render hint set below must not reach the pieces painted after the cover, so
    // the painter's state is saved here and restored at the end.
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    painter.setClipPath(clip);
    painter.fillRect(rect, QColor::fromRgba(kCardCoverFallback));
    // Loaded once, when the first fallback is drawn, and shared by all cards after that. If it
    // cannot be loaded, the grey box shows alone.
    static const QImage failure(QString::fromLatin1(ImageUtils::kImageLoadingFailed));
    if (!failure.isNull()) {
        // A 200 × 100 picture in a 56 × 56 box is drawn 56 × 28, with 14 px of grey above and
        // below it.
        const QSizeF fitted = QSizeF(failure.size()).scaled(rect.size(), Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect.center().x() - fitted.width() / 2, rect.center().y() - fitted.height() / 2,
                                 fitted.width(), fitted.height()),
                          failure);
    }
    painter.restore();
}

// The kind badge: the kind name on one line in a small semi-bold label; a livestream's is dark red after a red dot,
// the others grey. Returns the pieces from (left, top) within width, and the badge's height.
double addTypeBadge(ChannelCardLayout &layout, ChannelItemType type, double left, double top, double width,
                    double scale) {
    const QFont font = cardFont(TextRole::labelSmall, QFont::DemiBold, scale);
    const double line = TextLines::lineHeight(font);
    double x = left;
    const bool live = type == ChannelItemType::livestream;
    if (live) {
        layout.pieces << ChannelCardPiece{CardKind::badgeDot,
                                          QRectF(x, top + (line - kCardBadgeDot) / 2, kCardBadgeDot, kCardBadgeDot),
                                          {},
                                          {},
                                          kCardLiveDot,
                                          {},
                                          kCardBadgeDot / 2};
        // The name moves 12 px to the right, past the dot and a gap of 4. Its width below shrinks
        // by as much, so it still ends at the column's right edge.
        x += kCardBadgeDot + 4;
    }
    const QString name = channelItemKindName(type);
    // Callers let the column shrink to 1 px, where the dot and its gap would leave 1 - 12 = -11;
    // the width stops at 0 instead.
    ChannelCardPiece badge{CardKind::badge,
                           QRectF(x, top, qMax(0.0, left + width - x), line),
                           name,
                           {},
                           live ? kCardLiveRed : kCardBadgeGrey,
                           font,
                           0};
    // Calls TextLines directly rather than ChannelAdaptiveText, so the badge stays on one line at
    // every text scale. The returned height of one line relies on this.
    badge.lines = TextLines::elidedLines(name, font, badge.rect.width(), 1);
    layout.pieces << badge;
    return line;
}

// A card to assistive technology: one button named by its label, described by its kind's hint.
class ChannelCardAccessible : public AccessiblePressableRow<ChannelCardWidget> {
public:
    using AccessiblePressableRow::AccessiblePressableRow;
    // Reads the item at the moment of the question, so a card that was bound to another item
    // describes the new one. Every role but the description is left to the base class.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description)
            return channelItemKindHint(row()->item().type);
        return AccessiblePressableRow::text(t);
    }
};
} // namespace

// With no default case, compilers can warn when a new kind is not handled here. The empty string
// after the switch is reached only by a value outside the listed cases.
QString channelItemKindName(ChannelItemType type) {
    switch (type) {
    case ChannelItemType::podcast:
        return QStringLiteral("节目");
    case ChannelItemType::episode:
        return QStringLiteral("单集");
    case ChannelItemType::album:
        return QStringLiteral("专辑");
    case ChannelItemType::albumCategory:
        return QStringLiteral("专辑分类");
    case ChannelItemType::livestream:
        return QStringLiteral("直播");
    }
    return {};
}

QString channelItemKindHint(ChannelItemType type) {
    switch (type) {
    case ChannelItemType::podcast:
        return QStringLiteral("进入节目，查看全部单集");
    case ChannelItemType::episode:
        return QStringLiteral("打开单集");
    case ChannelItemType::album:
        return QStringLiteral("进入专辑");
    case ChannelItemType::albumCategory:
        return QStringLiteral("查看分类下的全部专辑");
    case ChannelItemType::livestream:
        return QStringLiteral("进入直播间收听");
    }
    return {};
}

QString channelItemSemanticsLabel(const ChannelItemBean &item) {
    QString label = channelItemKindName(item.type) + QStringLiteral("，") + item.title;
    if (item.subtitle && !item.subtitle->isEmpty())
        label += QStringLiteral("，") + *item.subtitle;
    return label;
}

namespace ChannelAdaptiveText {
// The test is the same for every font, whatever its own size: a scale of 1.4 gives 19.6 and keeps
// the line limit, 1.5 gives exactly 21 and lifts it.
bool unlimited(double textScale) {
    return 14 * textScale >= 21;
}

QStringList lines(const QString &text, const QFont &font, double width, int maxLines, double textScale) {
    return TextLines::elidedLines(text, font, width, unlimited(textScale) ? INT_MAX : maxLines);
}
} // namespace ChannelAdaptiveText

// ---------------------------------------------------------------------------------------------------------------
// The shared card

ChannelCardWidget::ChannelCardWidget(ChannelItemBean item, QWidget *parent) : QWidget(parent), _item(std::move(item)) {
    installAccessibleNode<ChannelCardWidget, ChannelCardAccessible>();
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(channelItemKindHint(_item.type));
    ImageUtils &images = ImageUtils::getInstance();
    // Every card hears about every picture, so _onPicture has to pick out its own by address.
    // Passing this as the context ends both connections when the card is destroyed.
    connect(&images, &ImageUtils::pictureReady, this, [this](const QString &url, QSize) { _onPicture(url, false); });
    connect(&images, &ImageUtils::pictureFailed, this, [this](const QString &url, QSize) { _onPicture(url, true); });
}

void ChannelCardWidget::setItem(ChannelItemBean item) {
    _item = std::move(item);
    // A failure belongs to the previous item's cover; if it were kept, the new item would show the
    // fallback in place of its own picture.
    _coverFailed = false;
    // A press begun on the previous item must not open the new one when the button is let go.
    _pressed = false;
    setAccessibleDescription(channelItemKindHint(_item.type));
    // Needed even if the card keeps its width, since the cached layout and height do not record
    // which item they were made for.
    relayout();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QString ChannelCardWidget::accessibleLabel() const {
    return channelItemSemanticsLabel(_item);
}

// Mouse and keyboard both end up here. A card whose owner set no onTap does nothing.
void ChannelCardWidget::tap() {
    if (onTap)
        onTap();
}

void ChannelCardWidget::relayout() {
    // cardLayout never looks for a width below 1, so -1 makes its next call compute again. The
    // remembered height is dropped along with it, as it was measured from the same old content.
    _layoutWidth = -1;
    _askedWidth = -1;
    // Tells the parent's layout that the height may have changed; a repaint alone would leave the
    // new content in the old space.
    updateGeometry();
    update();
}

// Computes only when asked, so several changes before a paint cost one layout. The result refers
// to the cached member: a later call that computes again changes what an earlier caller still
// holds.
const ChannelCardLayout &ChannelCardWidget::cardLayout() const {
    const int w = qMax(1, width());
    const double scale = AccessibilityFeatures::textScale();
    // Comparing the scale as well lets a changed text scale take effect at the next call, without
    // anyone calling relayout.
    if (w != _layoutWidth || scale != _layoutScale) {
        _layout = computeLayout(w);
        _layoutWidth = w;
        _layoutScale = scale;
    }
    return _layout;
}

// Tries the card's own layout first, then the one remembered answer, and lays the texts out only
// if neither fits. It leaves _layout alone, so a question about another width does not throw away
// what is being painted.
int ChannelCardWidget::heightForWidth(int width) const {
    const double scale = AccessibilityFeatures::textScale();
    if (width == _layoutWidth && scale == _layoutScale)
        return _layout.height;
    if (width != _askedWidth || scale != _askedScale) {
        _askedHeight = computeLayout(qMax(1, width)).height;
        _askedWidth = width;
        _askedScale = scale;
    }
    return _askedHeight;
}

QSize ChannelCardWidget::sizeHint() const {
    const int w = preferredWidth();
    return {w, heightForWidth(w)};
}

// Lets a parent squeeze the card below its hint; paintEvent then cuts the pieces off at the
// widget's edge.
QSize ChannelCardWidget::minimumSizeHint() const {
    return {0, 0};
}

void ChannelCardWidget::_onPicture(const QString &url, bool failed) {
    const QString cover = _item.coverUrl.value_or(QString());
    // The empty address is refused on its own because an item without a cover also yields an empty
    // one, and the two would match.
    if (url.isEmpty() || url != cover)
        return;
    // A success after a failure clears the flag, so a picture that arrives late still replaces the
    // fallback.
    _coverFailed = failed;
    update();
}

void ChannelCardWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Nothing is dropped here: cardLayout notices the new width during the paint this asks for.
    update();
}

void ChannelCardWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pieces can reach past the widget, for instance when an album card is given less room than
    // the width it is laid out at.
    painter.setClipRect(rect());
    const qreal dpr = devicePixelRatioF();
    const ChannelCardLayout &layout = cardLayout();
    for (const ChannelCardPiece &piece : layout.pieces) {
        switch (piece.kind) {
        case CardKind::background:
        case CardKind::badgeDot:
            painter.setPen(Qt::NoPen);
            painter.setBrush(piece.color);
            painter.drawRoundedRect(piece.rect, piece.radius, piece.radius);
            break;
        case CardKind::cover:
            if (ImageUtils::isBlank(piece.text) || _coverFailed)
                drawCardCoverFallback(painter, piece.rect, piece.radius);
            else
                RoundedPicture::drawInto(painter, piece.rect, piece.radius, piece.text,
                                         cardCoverBounds(piece.rect, dpr), dpr, QColor::fromRgba(kCardCoverFallback));
            break;
        case CardKind::badge:
        case CardKind::title:
        case CardKind::subtitle:
        case CardKind::hint:
            TextLines::drawLines(painter, piece.rect, piece.lines, piece.font, piece.color);
            break;
        }
    }
    // The press tint and the focus ring come after the loop so that they lie over the pieces.
    if (_pressed)
        painter.fillRect(rect(), QColor(0, 0, 0, 12));
    if (hasFocus()) {
        painter.setPen(QPen(lightPrimary(), 2));
        painter.setBrush(Qt::NoBrush);
        // A 2 px pen draws 1 px to each side of its path, so moving the outline in by 1 keeps the
        // whole ring inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

void ChannelCardWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        update();
    }
    // Accepted for every button, so a press on the card does not travel on to the widget behind
    // it.
    event->accept();
}

void ChannelCardWidget::mouseReleaseEvent(QMouseEvent *event) {
    // Clears the flag before tap runs the owner's code, so the card is already back at rest if
    // onTap binds it to another item.
    const bool wasPressed = std::exchange(_pressed, false);
    update();
    // Letting go outside the card cancels the click.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void ChannelCardWidget::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        tap();
        event->accept();
        return;
    default:
        // Lets keys the card has no use for travel on to the parent.
        QWidget::keyPressEvent(event);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Featured card

ChannelFeaturedCard::ChannelFeaturedCard(ChannelItemBean item, QWidget *parent)
    : ChannelCardWidget(std::move(item), parent) {
    setObjectName(QStringLiteral("channelFeaturedCard"));
}

// Works down the text column, as each piece starts below however many lines the one above it took.
// The card's height is therefore known only after the hint has been laid out.
ChannelCardLayout ChannelFeaturedCard::computeLayout(int width) const {
    constexpr double kPad = 12;
    constexpr double kGap = 12;
    constexpr double kLineGap = 4;
    const double scale = AccessibilityFeatures::textScale();
    const ChannelItemBean &it = item();
    ChannelCardLayout layout;
    // Added first so that it is painted beneath everything else. Its rect stays empty until the
    // height is known.
    layout.pieces << ChannelCardPiece{CardKind::background,
                                      {},
                                      {},
                                      {},
                                      [] {
                                          QColor tint = lightPrimary();
                                          tint.setAlpha(18);
                                          return tint;
                                      }(),
                                      {},
                                      kRadius};
    // The text starts at 12 + 56 + 12 = 80; in a card 360 px wide it has 360 - 80 - 12 = 268 px.
    // The minimum of 1 keeps a very narrow card from asking for lines of negative width.
    const double textLeft = kPad + kCoverSide + kGap;
    const double textWidth = qMax(1.0, width - textLeft - kPad);
    double y = kPad;
    y += addTypeBadge(layout, it.type, textLeft, y, textWidth, scale) + kLineGap;
    const ChannelCardPiece title =
        cardTextPiece(CardKind::title, it.title, cardFont(TextRole::titleSmall, QFont::DemiBold, scale),
                      lightTheme().textStyle(TextRole::titleSmall).color, textLeft, y, textWidth, 3, scale);
    layout.pieces << title;
    y = title.rect.bottom();
    // Without a subtitle y stays at the title's bottom, so the hint moves up and no empty line is
    // left.
    if (it.subtitle && !it.subtitle->isEmpty()) {
        const ChannelCardPiece subtitle =
            cardTextPiece(CardKind::subtitle, *it.subtitle, cardFont(TextRole::bodySmall, QFont::Normal, scale),
                          kCardGrey, textLeft, y + kLineGap, textWidth, 2, scale);
        layout.pieces << subtitle;
        y = subtitle.rect.bottom();
    }
    const ChannelCardPiece hint =
        cardTextPiece(CardKind::hint, channelItemKindHint(it.type), cardFont(TextRole::bodySmall, QFont::Medium, scale),
                      lightPrimary(), textLeft, y + kLineGap, textWidth, 2, scale);
    layout.pieces << hint;
    const double height = std::max<double>(kMinHeight, std::ceil(hint.rect.bottom() + kPad));
    layout.height = int(height);
    // Finds the face by its position, so it has to remain the first piece. The cover then goes in
    // at index 1, over the face and under the texts.
    layout.pieces.first().rect = QRectF(0, 0, width, height);
    // The cover stands at the top of the text column.
    layout.pieces.insert(1, cardCoverPiece(it, QRectF(kPad, kPad, kCoverSide, kCoverSide)));
    return layout;
}

// ---------------------------------------------------------------------------------------------------------------
// Album card

ChannelAlbumCard::ChannelAlbumCard(ChannelItemBean item, double width, std::optional<QString> channelName,
                                   QWidget *parent)
    : ChannelCardWidget(std::move(item), parent), _width(width), _channelName(std::move(channelName)) {
    setObjectName(QStringLiteral("channelAlbumCard"));
}

void ChannelAlbumCard::setCardWidth(double width) {
    if (width == _width)
        return;
    _width = width;
    // The layout reads _width, while the cache knows only the widget's own width, so this change
    // would otherwise go unnoticed.
    relayout();
}

void ChannelAlbumCard::setChannelName(std::optional<QString> channelName) {
    if (channelName == _channelName)
        return;
    _channelName = std::move(channelName);
    relayout();
}

// In a channel named 故事, the title "《故事》 第一集" is shown as "第一集". A title that is nothing but
// "《故事》" stays whole, so that dropping the prefix never leaves the card without a title.
QString ChannelAlbumCard::shownTitle(const ChannelItemBean &item, const std::optional<QString> &channelName) {
    if (!channelName)
        return item.title;
    const QString prefix = QStringLiteral("《") + *channelName + QStringLiteral("》");
    if (!item.title.startsWith(prefix))
        return item.title;
    const QString rest = item.title.mid(prefix.size()).trimmed();
    return rest.isEmpty() ? item.title : rest;
}

// An empty result covers both an item without a subtitle and one whose subtitle repeats the
// channel's name; albumCardLayout then adds no subtitle piece and no gap for it.
QString ChannelAlbumCard::shownSubtitle(const ChannelItemBean &item, const std::optional<QString> &channelName) {
    if (!item.subtitle || (channelName && *item.subtitle == *channelName))
        return {};
    return *item.subtitle;
}

namespace {
// Serves both cardHeight, which measures an album without creating a widget, and the painted card,
// so the two cannot drift apart. With a width of 120, a title 20 px high and a subtitle of 16, the
// title starts at 126, the subtitle at 148, and the card is 164 px high.
ChannelCardLayout albumCardLayout(const ChannelItemBean &item, double width,
                                  const std::optional<QString> &channelName) {
    constexpr double kTitleGap = 6;
    constexpr double kLineGap = 2;
    const double scale = AccessibilityFeatures::textScale();
    const double side = qMax(1.0, width);
    ChannelCardLayout layout;
    layout.pieces << cardCoverPiece(item, QRectF(0, 0, side, side));
    const ChannelCardPiece title =
        cardTextPiece(CardKind::title, ChannelAlbumCard::shownTitle(item, channelName),
                      cardFont(TextRole::bodyMedium, QFont::DemiBold, scale),
                      lightTheme().textStyle(TextRole::bodyMedium).color, 0, side + kTitleGap, side, 2, scale);
    layout.pieces << title;
    double bottom = title.rect.bottom();
    const QString subtitle = ChannelAlbumCard::shownSubtitle(item, channelName);
    if (!subtitle.isEmpty()) {
        const ChannelCardPiece line =
            cardTextPiece(CardKind::subtitle, subtitle, cardFont(TextRole::bodySmall, QFont::Normal, scale), kCardGrey,
                          0, bottom + kLineGap, side, 1, scale);
        layout.pieces << line;
        bottom = line.rect.bottom();
    }
    layout.height = int(std::ceil(bottom));
    return layout;
}
} // namespace

int ChannelAlbumCard::cardHeight(const ChannelItemBean &item, double width, const std::optional<QString> &channelName) {
    return albumCardLayout(item, width, channelName).height;
}

// Ignores the width it is asked about: the album is always laid out at its set width, so
// heightForWidth gives the same height for every width.
ChannelCardLayout ChannelAlbumCard::computeLayout(int) const {
    return albumCardLayout(item(), _width, _channelName);
}

// ---------------------------------------------------------------------------------------------------------------
// Item row

namespace {
constexpr double kItemRowPadH = 16;
constexpr double kItemRowPadV = 8;
constexpr double kItemRowCover = 56;
constexpr double kItemRowGap = 12;

// Lays the texts out from a top of 0 and moves them down once the row's height is known. A title
// of 20 px and a subtitle of 16 make a column of 20 + 4 + 16 = 40; with the padding that is 56, so
// the row takes its minimum of 72, the texts start at 16 and the cover at 8. A column of 80 gives
// a row of 96 with the cover at 20.
ChannelCardLayout itemRowLayout(const ChannelItemBean &item, int width) {
    const double scale = AccessibilityFeatures::textScale();
    const double textLeft = kItemRowPadH + kItemRowCover + kItemRowGap;
    const double textWidth = qMax(1.0, width - textLeft - kItemRowPadH);
    ChannelCardLayout layout;
    ChannelCardPiece title =
        cardTextPiece(CardKind::title, item.title, cardFont(TextRole::titleSmall, QFont::DemiBold, scale),
                      lightTheme().textStyle(TextRole::titleSmall).color, textLeft, 0, textWidth, 3, scale);
    double textHeight = title.rect.height();
    // Held back until its final position is known, and so that it follows the cover and the title
    // in the list.
    std::optional<ChannelCardPiece> subtitle;
    if (item.subtitle && !item.subtitle->isEmpty()) {
        subtitle =
            cardTextPiece(CardKind::subtitle, *item.subtitle, cardFont(TextRole::bodySmall, QFont::Normal, scale),
                          kCardGrey, textLeft, textHeight + 4, textWidth, 2, scale);
        // The bottom equals the column's height only because the column still starts at 0 here.
        textHeight = subtitle->rect.bottom();
    }
    const double height = std::max<double>(ChannelItemRow::kMinHeight, std::ceil(textHeight + 2 * kItemRowPadV));
    // The text column and the cover are centred in the row.
    const double textTop = (height - textHeight) / 2;
    title.rect.translate(0, textTop);
    layout.pieces << cardCoverPiece(item,
                                    QRectF(kItemRowPadH, (height - kItemRowCover) / 2, kItemRowCover, kItemRowCover));
    layout.pieces << title;
    if (subtitle) {
        subtitle->rect.translate(0, textTop);
        layout.pieces << *subtitle;
    }
    layout.height = int(height);
    return layout;
}
} // namespace

ChannelItemRow::ChannelItemRow(ChannelItemBean item, QWidget *parent) : ChannelCardWidget(std::move(item), parent) {
    setObjectName(QStringLiteral("channelItemRow"));
}

// Uses the same layout as the painted row, so a list's measurement matches it at the same width
// and text scale. Nothing is cached: each call lays the texts out again.
int ChannelItemRow::rowHeight(const ChannelItemBean &item, int width) {
    return itemRowLayout(item, width).height;
}

ChannelCardLayout ChannelItemRow::computeLayout(int width) const {
    return itemRowLayout(item(), width);
}
