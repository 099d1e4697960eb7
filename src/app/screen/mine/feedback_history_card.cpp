/*
 * Measures and paints one feedback card without child widgets. Data enters through bind, which
 * stores the comment and its tags; paintEvent, the text getters and the accessible label then read
 * from those. The static rowHeight gives the height from a comment alone, so it and paintEvent
 * must add the same blocks in the same order: header, podcast box, text, counts, each block after
 * the header preceded by one gap and left out when it has nothing to show. Both go through cardIn,
 * headerHeightOf, textLines and hasCounts, which keeps them in step. A logo that arrives or fails
 * later costs only a repaint, since the box has a fixed size.
 */
#include "screen/mine/feedback_history_card.h"

#include "design/my_theme.h"
#include "utils/feedback_history_date.h"
#include "utils/image_utils.h"
#include "widget/accessible_widget_list.h"
#include "widget/line_icons.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>

const QString FeedbackHistoryCard::unknownPodcastName = QStringLiteral("未知播客");

namespace {
constexpr int kHistoryOuterX = 16;
// Left free above and below the card inside its row, so two rows set edge to edge show 12 between
// their cards. The shadow is drawn in this space: it reaches 1 above and 3 below, and would be
// clipped by the widget if this were less than 3.
constexpr int kHistoryOuterY = 6;
constexpr int kHistoryPadding = 14;
constexpr int kHistoryGap = 10;
// A fixed line height, not the font's own, so that measuring and painting agree whatever font the
// system supplies.
constexpr int kHistoryLineHeight = 21;
constexpr int kHistoryPodcastBox = 44;
constexpr int kHistoryLogoSide = 28;
constexpr int kHistoryCountsHeight = 18;
// Reserved at the right of the header even when the age is short or empty, so the width left for
// the chips does not depend on the date.
constexpr int kHistoryAgeWidth = 90;
const QColor kHistoryGrey(0x99, 0x99, 0x99);
const QColor kHistoryText(0x33, 0x33, 0x33);

// Sizes are in pixels because the blocks they are drawn in have fixed pixel heights, such as 14 px
// text in lines of 21; a point size would grow with the screen's logical DPI and leave its line.
QFont historyFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Qt asks a factory by class name, so the string must equal the name in the meta-object: moving
// the class into a namespace would change that name and the card would lose its own interface.
// Null leaves the object to other factories. The widget test comes before the static_cast, which
// checks nothing itself.
QAccessibleInterface *historyCardAccessibleFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("FeedbackHistoryCard") && object && object->isWidgetType())
        return new AccessiblePressableRow<FeedbackHistoryCard>(static_cast<FeedbackHistoryCard *>(object));
    return nullptr;
}

// The chips get the inner width less the age column and a gap of 8: 340 leaves 242. The result is
// at least 22, the height of the age line, so a card without chips still has room for its date.
// paintEvent must give the chips the same width, or they could need more height than was measured.
int headerHeightOf(const QList<FeedbackTag> &tags, int innerWidth) {
    return qMax(22,
                FeedbackTagChips::heightFor(tags, innerWidth - kHistoryAgeWidth - 8, FeedbackTagChips::historyShape()));
}

// The card's background: three shadow layers, each a pixel wider a side and lower, then the card in its fill.
void drawHistoryCardLayers(QPainter &painter, const QRectF &card, const QColor &fill) {
    // The layers go from the largest to the smallest. For i = 3 the card grows by 2 at the sides,
    // 1 at the top and 3 at the bottom; for i = 1 it is only moved down by 1. Where they overlap,
    // their faint blacks add up, so the shadow darkens towards the card. The painter is left
    // without a pen and with the fill as its brush.
    painter.setPen(Qt::NoPen);
    for (int i = 3; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawRoundedRect(card.adjusted(-i + 1, -i + 2, i - 1, i), 10 + i, 10 + i);
    }
    painter.setBrush(fill);
    painter.drawRoundedRect(card, 10, 10);
}

// How far the shadow reaches out of the card (left and right, top, bottom), and the size of the corner pieces:
// past them, every row of the background is the same along the card's edge, and the middle is the fill alone.
constexpr int kHistoryShadowSide = 2;
// These reaches are those of the widest layer in drawHistoryCardLayers and have to follow any
// change to it; with smaller values the small picture would cut the shadow off.
constexpr int kHistoryShadowTop = 1;
constexpr int kHistoryShadowBottom = 3;
// Must cover the rounding of every layer. The widest has a radius of 13 from the picture's edge,
// and the card's own radius of 10 starts 3 above the bottom, so it also ends at 13; 16 leaves some
// room.
constexpr int kHistoryCorner = 16;

// Draws the background of a card as nine pieces of a small one drawn once for each fill (kept in the pixmap
// cache), the edges stretched along the card: the card is as wide as the page, and blending its shadow layers
// over their whole area on every repaint costs a fraction of a millisecond for each card. At a fractional pixel
// ratio the pieces could not meet exactly, and a card too small for them has no stretch: both are drawn whole.
void paintHistoryCardBackground(QPainter &painter, const QRect &card, const QColor &fill, qreal dpr) {
    // The nine pieces cover the shadow as well as the card, so the target is the card grown by the
    // shadow's reach.
    const QRect whole =
        card.adjusted(-kHistoryShadowSide, -kHistoryShadowTop, kHistoryShadowSide, kHistoryShadowBottom);
    const int ratio = qRound(dpr);
    // A ratio of 2 passes; 1.5 rounds to 2, differs from it and takes the whole drawing. The size
    // test asks for more than 33 each way, so that the middle pieces are more than one point wide
    // and the corners cannot overlap.
    if (!qFuzzyCompare(dpr, qreal(ratio)) || ratio < 1 || whole.width() <= 2 * kHistoryCorner + 1 ||
        whole.height() <= 2 * kHistoryCorner + 1) {
        drawHistoryCardLayers(painter, QRectF(card), fill);
        return;
    }
    // Two corners and a single point between them, which is the part that gets stretched: 16 + 1 +
    // 16 = 33.
    constexpr int kSide = 2 * kHistoryCorner + 1;
    // The pixel ratio belongs in the key because the picture has 33 × ratio pixels a side, and a
    // window moved to another screen needs a different one. The fill differs between the normal,
    // hovered and pressed card.
    const QString key = QStringLiteral("historyCard|%1|%2").arg(fill.name(QColor::HexArgb)).arg(ratio);
    QPixmap pieces;
    if (!QPixmapCache::find(key, &pieces)) {
        QImage image(kSide * ratio, kSide * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter small(&image);
        small.setRenderHint(QPainter::Antialiasing);
        drawHistoryCardLayers(small,
                              QRectF(kHistoryShadowSide, kHistoryShadowTop, kSide - 2 * kHistoryShadowSide,
                                     kSide - kHistoryShadowTop - kHistoryShadowBottom),
                              fill);
        // The painter has to let go of the image before the image is moved into the pixmap.
        small.end();
        pieces = QPixmap::fromImage(std::move(image));
        // The cache may refuse or later drop the picture. The local copy serves this repaint in
        // either case, and a later one draws it again.
        QPixmapCache::insert(key, pieces);
    }
    // Source pieces in the small picture's pixels, target pieces in the card's points.
    const int c = kHistoryCorner;
    // QRect's right() and bottom() are the last pixel inside, hence the + 1 for an edge. The
    // targets below take 1 off again, because a QRect made from two points includes both.
    const int xs[] = {whole.left(), whole.left() + c, whole.right() + 1 - c, whole.right() + 1};
    const int ys[] = {whole.top(), whole.top() + c, whole.bottom() + 1 - c, whole.bottom() + 1};
    const int sx[] = {0, c, c + 1, kSide};
    const int sy[] = {0, c, c + 1, kSide};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRect target(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1));
            if (row == 1 && column == 1) {
                // The largest piece has one colour only, so a plain fill replaces stretching a
                // picture over it.
                painter.fillRect(target, fill);
                continue;
            }
            // At a ratio of 2 the columns take the pixels 0 to 31, 32 to 33 and 34 to 65.
            const QRect source(QPoint(sx[column] * ratio, sy[row] * ratio),
                               QPoint(sx[column + 1] * ratio - 1, sy[row + 1] * ratio - 1));
            painter.drawPixmap(target, pieces, source);
        }
    }
}

bool hasCounts(const CommentBean &comment) {
    return !comment.attachments.isEmpty() || comment.replyCount > 0;
}

// The text in at most the given number of lines, the last cut with an ellipsis when more would follow.
void paintClampedText(QPainter &painter, const QString &text, const QRect &area, int maxLines) {
    const QFont font = painter.font();
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int y = area.top();
    for (int line = 0; line < maxLines; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(area.width());
        const bool last = line == maxLines - 1;
        const int end = textLine.textStart() + textLine.textLength();
        if (last && end < text.size()) {
            // The last line takes everything from its start, not just what the layout put on it,
            // so that elidedText has more than fits and cuts it. simplified() turns line breaks
            // into spaces, which keeps the remainder on one line.
            const QString rest = text.mid(textLine.textStart()).simplified();
            painter.drawText(QRect(area.left(), y, area.width(), kHistoryLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(rest, Qt::ElideRight, area.width()));
            break;
        }
        painter.drawText(QRect(area.left(), y, area.width(), kHistoryLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         text.mid(textLine.textStart(), textLine.textLength()).trimmed());
        y += kHistoryLineHeight;
    }
    layout.endLayout();
}
} // namespace

FeedbackHistoryCard::FeedbackHistoryCard(QWidget *parent) : QAbstractButton(parent) {
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first card and not again for each one.
    static const bool installed = [] {
        QAccessible::installFactory(historyCardAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    ImageUtils &images = ImageUtils::getInstance();
    // The signals come from a shared object and report every picture, so the address is compared
    // with the logo of the comment bound now; a card bound to another comment since then ignores
    // the old one. A failure repaints too. Passing this as the context ends the connections with
    // the card.
    auto onPicture = [this](const QString &url, QSize) {
        if (url == logoUrl())
            update();
    };
    connect(&images, &ImageUtils::pictureReady, this, onPicture);
    connect(&images, &ImageUtils::pictureFailed, this, onPicture);
}

void FeedbackHistoryCard::bind(const CommentBean &comment) {
    _comment = comment;
    _tags = FeedbackTagChips::historyTags(comment);
    update();
}

QString FeedbackHistoryCard::ageText() const {
    return formatFeedbackHistoryDate(_comment.creationTime.value_or(QString()));
}

// Without a podcast the name is empty and drops out of the accessible label; a podcast whose name
// is missing or empty gets the placeholder.
QString FeedbackHistoryCard::podcastName() const {
    if (!_comment.podcast)
        return {};
    const QString name = _comment.podcast->name.value_or(QString());
    return name.isEmpty() ? unknownPodcastName : name;
}

QString FeedbackHistoryCard::logoUrl() const {
    return _comment.podcast ? _comment.podcast->logoFullUrl.value_or(QString()) : QString();
}

// Asks with the same bounds as paintEvent, so the answer matches what is painted.
bool FeedbackHistoryCard::showsDefaultLogo() const {
    const QString url = logoUrl();
    // ImageUtils fetches through the CDN resolver, falling back to the address itself.
    return ImageUtils::isBlank(url) || ImageUtils::getInstance().cachedPicture(url, ImageUtils::kSquareBounds).isNull();
}

// paintEvent builds the same two labels itself, under the same conditions, so a change of wording
// has to be made in both places.
QStringList FeedbackHistoryCard::countTexts() const {
    QStringList texts;
    if (!_comment.attachments.isEmpty())
        texts << QString::number(_comment.attachments.size()) + QStringLiteral(" 张图片");
    if (_comment.replyCount > 0)
        texts << QString::number(_comment.replyCount) + QStringLiteral(" 条回复");
    return texts;
}

QString FeedbackHistoryCard::accessibleLabel() const {
    QStringList parts;
    for (const FeedbackTag &tag : _tags)
        parts << tag.text;
    // The text is read out in full, although the card shows three lines at most.
    parts << ageText() << podcastName() << _comment.text.value_or(QString()) << countTexts();
    parts.removeAll(QString());
    return parts.join(QStringLiteral("，"));
}

// Works from the advance of each paragraph, rounded up: 700 at a width of 340 gives 3 lines, 680
// gives 2, and an empty paragraph still takes one. paintEvent passes the result to
// paintClampedText as its limit, so the drawing stays inside the height reserved here. Without any
// width a text counts as the full three lines.
int FeedbackHistoryCard::textLines(const QString &text, int textWidth) {
    if (text.isEmpty() || textWidth <= 0)
        return text.isEmpty() ? 0 : kMaxTextLines;
    const QFontMetrics metrics(historyFont(14));
    int lines = 0;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        const int advance = metrics.horizontalAdvance(paragraph);
        lines += qMax(1, (advance + textWidth - 1) / textWidth);
        if (lines >= kMaxTextLines)
            return kMaxTextLines;
    }
    return lines;
}

// A row 400 wide gives a card of 368 at x = 16; a row of 800 reaches the cap, 760 at x = 20, and
// the card is centred.
QRect FeedbackHistoryCard::cardIn(int width, int height) {
    const int cardWidth = qMin(width - 2 * kHistoryOuterX, kMaxCardWidth);
    return {(width - cardWidth) / 2, kHistoryOuterY, cardWidth, height - 2 * kHistoryOuterY};
}

int FeedbackHistoryCard::rowHeight(const CommentBean &comment, int width) {
    // Only the width of the card is used here, so the height of 0 does not matter.
    const int inner = cardIn(width, 0).width() - 2 * kHistoryPadding;
    int height = kHistoryPadding + headerHeightOf(FeedbackTagChips::historyTags(comment), inner);
    if (comment.podcast)
        height += kHistoryGap + kHistoryPodcastBox;
    const int lines = textLines(comment.text.value_or(QString()), inner);
    if (lines > 0)
        height += kHistoryGap + lines * kHistoryLineHeight;
    if (hasCounts(comment))
        height += kHistoryGap + kHistoryCountsHeight;
    // With a row 400 wide, chips within 22, a podcast, two lines of text and counts: 14 + 22 + 54
    // + 52 + 28 + 14 + 12 = 196.
    return height + kHistoryPadding + 2 * kHistoryOuterY;
}

void FeedbackHistoryCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect card = cardIn(width(), height());
    // A light shadow under the card, and the card.
    const QColor fill = isDown() ? QColor(0xF2, 0xF2, 0xF2) : (_hovered ? QColor(0xFB, 0xFB, 0xFB) : QColor(Qt::white));
    paintHistoryCardBackground(painter, card, fill, devicePixelRatioF());
    if (hasFocus()) {
        painter.setPen(QPen(lightPrimary(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Drawn one pixel inside the card, so the 1.5 wide pen stays on it and off the shadow.
        painter.drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 10, 10);
    }
    const QRect inner = card.adjusted(kHistoryPadding, kHistoryPadding, -kHistoryPadding, -kHistoryPadding);
    // Header: the chips, and the age at the right.
    const int header = headerHeightOf(_tags, inner.width());
    FeedbackTagChips::paintTags(painter, _tags,
                                QRect(inner.left(), inner.top(), inner.width() - kHistoryAgeWidth - 8, header),
                                FeedbackTagChips::historyShape());
    painter.setFont(historyFont(12));
    painter.setPen(kHistoryGrey);
    // Keeps to the first 22 of the header, so the age stays at the top when the chips need more
    // height.
    painter.drawText(QRect(inner.right() + 1 - kHistoryAgeWidth, inner.top(), kHistoryAgeWidth, 22),
                     Qt::AlignRight | Qt::AlignVCenter, ageText());
    int y = inner.top() + header;
    // The podcast box.
    if (_comment.podcast) {
        y += kHistoryGap;
        const QRect box(inner.left(), y, inner.width(), kHistoryPodcastBox);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x9C, 0x27, 0xB0, 0x0F));
        painter.drawRoundedRect(QRectF(box), 8, 8);
        const QRect logo(box.left() + 8, box.top() + (kHistoryPodcastBox - kHistoryLogoSide) / 2, kHistoryLogoSide,
                         kHistoryLogoSide);
        const QString url = logoUrl();
        const QImage picture = ImageUtils::isBlank(url)
                                   ? QImage()
                                   : ImageUtils::getInstance().cachedPicture(url, ImageUtils::kSquareBounds);
        if (picture.isNull()) {
            painter.setBrush(FeedbackTagChips::tint(FeedbackTagChips::purpleBase));
            painter.drawRoundedRect(QRectF(logo), 6, 6);
            // The icon is 18 a side, and the tile of 28 less 5 on each side is also 18, so it is
            // drawn without scaling.
            painter.drawPixmap(
                logo.adjusted(5, 5, -5, -5),
                LineIcons::pixmap(LineIcons::Shape::podcast, kHistoryLogoSide - 10, FeedbackTagChips::purpleText));
        } else {
            QPainterPath rounded;
            rounded.addRoundedRect(QRectF(logo), 6, 6);
            painter.save();
            painter.setClipPath(rounded);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const QSizeF size = picture.size();
            // The largest centred square of the picture fills the logo: from 300 × 200 it is 200 a
            // side, starting at x = 50. The clip rounds its corners and is undone by restore(), or
            // it would hide all that is painted after it.
            const double side = qMin(size.width(), size.height());
            painter.drawImage(QRectF(logo), picture,
                              QRectF((size.width() - side) / 2, (size.height() - side) / 2, side, side));
            painter.restore();
        }
        painter.setFont(historyFont(14, QFont::Bold));
        painter.setPen(FeedbackTagChips::purpleText);
        const QRect name(logo.right() + 10, box.top(), box.right() - logo.right() - 18, box.height());
        painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(podcastName(), Qt::ElideRight, name.width()));
        y += kHistoryPodcastBox;
    }
    // The text, at most three lines.
    const QString text = _comment.text.value_or(QString());
    const int lines = textLines(text, inner.width());
    if (lines > 0) {
        y += kHistoryGap;
        painter.setFont(historyFont(14));
        painter.setPen(kHistoryText);
        paintClampedText(painter, text, QRect(inner.left(), y, inner.width(), lines * kHistoryLineHeight), lines);
        y += lines * kHistoryLineHeight;
    }
    // The counts.
    if (hasCounts(_comment)) {
        y += kHistoryGap;
        painter.setFont(historyFont(12));
        int x = inner.left();
        // Each part moves x past its icon, its label and a gap of 16, so the replies start at the
        // left edge when there are no pictures.
        const auto part = [&](LineIcons::Shape shape, const QString &label) {
            painter.drawPixmap(x, y + 1, LineIcons::pixmap(shape, 16, kHistoryGrey));
            x += 20;
            painter.setPen(kHistoryGrey);
            painter.drawText(QRect(x, y, inner.right() - x, kHistoryCountsHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             label);
            x += painter.fontMetrics().horizontalAdvance(label) + 16;
        };
        if (!_comment.attachments.isEmpty())
            part(LineIcons::Shape::image, QString::number(_comment.attachments.size()) + QStringLiteral(" 张图片"));
        if (_comment.replyCount > 0)
            part(LineIcons::Shape::chatBubble, QString::number(_comment.replyCount) + QStringLiteral(" 条回复"));
    }
}

void FeedbackHistoryCard::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    // Only the fill depends on this, and a pressed card keeps its pressed colour.
    _hovered = true;
    update();
}

void FeedbackHistoryCard::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    _hovered = false;
    update();
}
