/*
 * Draws and sizes the pieces of the recommend column: buttons that paint themselves, a sideways
 * row that holds them, and a category block and a state box put together from child widgets. The
 * painted buttons store their data and redraw from it, so a change is a new value followed by
 * update(). Sizes come from font metrics in sizeHint and are measured again in paintEvent, so both
 * have to ask recFont for the same role and size. Resource drawings go through one shared cache,
 * while remote pictures are drawn by RoundedPicture and repainted when ImageUtils reports their
 * address as ready.
 */
#include "screen/home/home_recommend_parts.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "utils/image_utils.h"
#include "utils/intl_utils.h"
#include "widget/accessible_leaf_button.h"
#include "widget/circular_progress_indicator.h"
#include "widget/drag_scroll.h"
#include "widget/responsive_album_grid.h"
#include "widget/rounded_picture.h"
#include "widget/text_label.h"
#include "widget/text_lines.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using RecCardKind = ChannelCardPiece::Kind;

namespace {
const QColor kRecTextDark(0x22, 0x22, 0x22);
const QColor kRecTextGrey(0x99, 0x99, 0x99);
const QColor kRecChipFill(0xEE, 0xF2, 0xFA);
const QColor kRecChipText(0x66, 0x66, 0x66);
const QColor kRecPlaceholder(0xF0, 0xF1, 0xF5);
const QColor kTodayTagStart(0xFF, 0x9A, 0x5A);
const QColor kTodayTagEnd(0xFF, 0x5E, 0x62);
// Shared by the covers, the livestream card's press shade and its focus ring, so that their
// corners coincide.
constexpr double kRecCoverRadius = 8;
const QString kTodayBackdropPath = QStringLiteral(":/images/recommend/bg_home_rec_update.webp");
const QString kTodayPlayPath = QStringLiteral(":/images/recommend/ic_home_rec_play.webp");

// Starts from the theme's font for the role and overrides its size and weight. Text is both
// measured and painted with fonts from here; changing the arguments in one place but not the other
// makes text overrun its box.
QFont recFont(TextRole role, int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = lightTheme().font(role);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The ring drawn round a control that has the keyboard focus.
void drawRecFocusRing(QPainter &painter, const QRectF &rect, double radius) {
    // The caller's pen and brush are put back afterwards, so the ring can be drawn at any point of
    // a paint.
    painter.save();
    painter.setPen(QPen(lightPrimary(), 2));
    painter.setBrush(Qt::NoBrush);
    // A 2 px pen is centred on its path, so the path is moved in by 1 px: on a widget 100 px wide
    // the left stroke covers 0 to 2 and is not cut off at the edge.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

// Redraws the widget when one of the pictures it shows arrives.
void repaintOnPicture(QWidget *widget, std::function<bool(const QString &)> shows) {
    // The widget is the connection's context object, so the connection ends with the widget and
    // the captured pointer is not used after its deletion.
    QObject::connect(&ImageUtils::getInstance(), &ImageUtils::pictureReady, widget,
                     [widget, shows = std::move(shows)](const QString &url, QSize) {
                         // The signal reports pictures for the whole app; the test keeps a widget
                         // from repainting for addresses it does not show.
                         if (shows(url))
                             widget->update();
                     });
}
} // namespace

// Looks the drawing up by path and pixel size, and decodes it on a miss. The cache is a plain
// static without a lock, so calls belong on the GUI thread.
QImage recommendAssetPicture(const QString &path, QSize logicalSize, qreal dpr) {
    // A handful of drawings at a handful of sizes: kept for the process.
    static QHash<QString, QImage> rendered;
    // Converts to device pixels: a side of 60 at a ratio of 1.5 becomes 90. The lower bound of 1
    // keeps a widget with no width or height yet from asking for an empty picture.
    const QSize pixels(qMax(1, qRound(logicalSize.width() * dpr)), qMax(1, qRound(logicalSize.height() * dpr)));
    // The key holds device pixels, so the same drawing at 60 and at 90 pixels takes two entries.
    const QString key =
        path + QLatin1Char('@') + QString::number(pixels.width()) + QLatin1Char('x') + QString::number(pixels.height());
    auto found = rendered.constFind(key);
    if (found != rendered.cend())
        return *found;
    QImageReader reader(path);
    // Scaling is asked of the reader before it decodes, and it takes exactly this size without
    // keeping the proportions; the caller's logical size has to have the wanted ones.
    reader.setScaledSize(pixels);
    QImage image = reader.read();
    image.setDevicePixelRatio(dpr);
    // The today card asks for its backdrop at every new size, so resizing the window fills the
    // cache. Emptying it once it exceeds 64 keeps it at 65 entries at most. Pictures already
    // handed out stay valid, because QImage shares its pixels by reference count.
    if (rendered.size() > 64)
        rendered.clear();
    // A failed read is stored as well: a null image comes back on later calls without another try
    // until the cache is emptied, so callers test isNull before drawing.
    rendered.insert(key, image);
    return image;
}

// ---------------------------------------------------------------------------------------------------------------
// Shortcut cell

RecommendQuickLink::RecommendQuickLink(const QString &label, const QString &assetPath, QWidget *parent)
    : EnterClicks<QAbstractButton>(parent), _assetPath(assetPath) {
    makeAccessibleLeafButton(this);
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Cells share the row's width between them, while their height stays at that of sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize RecommendQuickLink::sizeHint() const {
    const QFont font = recFont(TextRole::bodyMedium, 13);
    // With a line height of 18.2 the cell is 60 + 16 = 76 wide and 60 + 4 + 19 + 4 = 87 high;
    // rounding the line up keeps the descenders inside.
    return {kPictureSide + 16, kPictureSide + kGap + int(std::ceil(TextLines::lineHeight(font))) + 4};
}

QSize RecommendQuickLink::minimumSizeHint() const {
    // Under pressure the cell may lose its side margins but not cut into the picture; the label is
    // elided to whatever width is left.
    return {kPictureSide, sizeHint().height()};
}

void RecommendQuickLink::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centred across the cell: at a width of 76 the picture starts at 8.
    const QRectF picture((width() - kPictureSide) / 2.0, 0, kPictureSide, kPictureSide);
    const QImage image = recommendAssetPicture(_assetPath, QSize(kPictureSide, kPictureSide), devicePixelRatioF());
    if (!image.isNull())
        painter.drawImage(picture, image);
    // The shade goes over the picture alone and before the label, so the text keeps its colour
    // while pressed.
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 24));
        painter.drawRoundedRect(picture, 16, 16);
    }
    const QFont font = recFont(TextRole::bodyMedium, 13);
    painter.setFont(font);
    painter.setPen(kRecTextDark);
    const QRectF label(0, kPictureSide + kGap, width(), TextLines::lineHeight(font));
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, width()));
    if (hasFocus())
        drawRecFocusRing(painter, QRectF(rect()), 8);
}

// ---------------------------------------------------------------------------------------------------------------
// Today's card

TodayLogoStack TodayLogoStack::place(const QStringList &covers, double imageSize, const QRectF &room) {
    // Works from the room's right edge to the left, with a step that shrinks as logos are added.
    // For a room 165 wide and logos of 55, three logos would have 55 px between them but are held
    // to 0.65 × 55 = 35.75, so they overlap; five get (165 - 55) / 4 = 27.5, and the last one
    // starts exactly at the room's left edge.
    TodayLogoStack stack;
    for (const QString &cover : covers) {
        // Empty addresses are dropped before counting, so they leave no gap and urls[i] belongs to
        // rects[i].
        if (!cover.isEmpty())
            stack.urls << cover;
    }
    const double available = room.width();
    // A room without width has to leave here: std::clamp below needs an upper bound that is not
    // under the lower one, and a negative width would break that.
    if (stack.urls.isEmpty() || available <= 0) {
        // Both lists have to end up equally long, so the addresses go too when there is no place
        // for them.
        stack.urls.clear();
        return stack;
    }
    const qsizetype n = stack.urls.size();
    // A logo is never wider than the room, which keeps the remainder shared out in the next line
    // from going negative.
    stack.size = std::clamp(imageSize, 0.0, available);
    // A single logo has no neighbour, and dividing by n - 1 would be a division by zero.
    stack.step = n == 1 ? 0.0 : std::clamp((available - stack.size) / double(n - 1), 0.0, 0.65 * stack.size);
    const double top = room.center().y() - stack.size / 2;
    for (qsizetype i = 0; i < n; ++i)
        stack.rects << QRectF(room.right() - stack.size - double(i) * stack.step, top, stack.size, stack.size);
    return stack;
}

TodayUpdateCard::TodayUpdateCard(QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
    makeAccessibleLeafButton(this);
    setObjectName(QStringLiteral("todayUpdateCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Gives the button a name before setToday has supplied a date; the date's numbers are simply
    // absent from it.
    setAccessibleName(labelFor(QString(), QString()));
    // The list is read when the signal comes, not when connecting, so covers set later are matched
    // without a new connection.
    repaintOnPicture(this, [this](const QString &url) { return _covers.contains(url); });
}

double TodayUpdateCard::logoSizeFor(double cardWidth) {
    // A card 500 wide gets logos of 65; below about 423 the lower bound of 55 holds, and above
    // about 577 the upper one of 75.
    return std::clamp(0.13 * cardWidth, 55.0, 75.0);
}

QString TodayUpdateCard::labelFor(const QString &month, const QString &day) {
    return QStringLiteral("今日更新，") + month + QStringLiteral("月") + day + QStringLiteral("日，播放全部");
}

void TodayUpdateCard::setToday(const QString &month, const QString &day, const QStringList &covers) {
    // Setting the same values again costs no repaint. The covers are compared in order, so a mere
    // reordering counts as a change.
    if (month == _month && day == _day && covers == _covers)
        return;
    _month = month;
    _day = day;
    _covers = covers;
    setAccessibleName(labelFor(month, day));
    // A repaint is enough: the size hints do not depend on the date or the covers.
    update();
}

QRectF TodayUpdateCard::logoRoom() const {
    const double half = width() / 2.0;
    // On a card of 360 × 125 this is 165 × 95 starting at (180, 15). At a card width of 30 or less
    // the room has no width, which TodayLogoStack::place answers with an empty stack.
    return QRectF(half, kPadding, half - kPadding, height() - 2.0 * kPadding);
}

TodayLogoStack TodayUpdateCard::logoStack() const {
    // Worked out anew on each call, so a resize leaves no outdated positions behind.
    return TodayLogoStack::place(_covers, logoSizeFor(width()), logoRoom());
}

QSize TodayUpdateCard::sizeHint() const {
    return {360, kMinHeight};
}

QSize TodayUpdateCard::minimumSizeHint() const {
    // A width of 0 lets the layout make the card narrower than the 360 of its hint.
    return {0, kMinHeight};
}

void TodayUpdateCard::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    // The backdrop was rendered for the old size; a null image makes the next paint fetch one for
    // the new size.
    _backdrop = QImage();
}

void TodayUpdateCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal dpr = devicePixelRatioF();
    const QRectF card(rect());
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    painter.save();
    // The clip rounds the corners of the rectangular picture. It has to be lifted by the restore
    // below, before the text and logos are drawn.
    painter.setClipPath(shape);
    if (_backdrop.isNull())
        _backdrop = recommendAssetPicture(kTodayBackdropPath, size(), dpr);
    // Without a readable backdrop the card gets a plain light fill, so its text still has a
    // surface to stand on.
    if (_backdrop.isNull())
        painter.fillRect(card, QColor(0xEE, 0xF2, 0xFF));
    else
        painter.drawImage(card, _backdrop);
    painter.restore();

    // The left half: date tag, title and the play-all pill, one under the other, centred as a group.
    const QFont monthFont = recFont(TextRole::titleMedium, 16, QFont::Bold);
    const QFont dayFont = recFont(TextRole::bodySmall, 12);
    const QFont titleFont = recFont(TextRole::titleMedium, 16, QFont::Bold);
    const QFont pillFont = recFont(TextRole::labelSmall, 10, QFont::DemiBold);
    const QFontMetricsF monthMetrics(monthFont);
    const QFontMetricsF dayMetrics(dayFont);
    const QFontMetricsF pillMetrics(pillFont);
    const QString dayText = QStringLiteral("/") + _day;
    // The 4 px are 2 above and 2 below the text; the baseline further down counts on the upper 2.
    const double tagHeight = monthMetrics.height() + 4;
    const double tagWidth = monthMetrics.horizontalAdvance(_month) + dayMetrics.horizontalAdvance(dayText) + 16;
    const double titleHeight = QFontMetricsF(titleFont).height();
    // The pill has to hold the 12 px play drawing as well as its text, whichever is higher, plus 4
    // px above and below.
    const double pillHeight = std::max(12.0, pillMetrics.height()) + 8;
    // The gaps of 8 and 10 must match the steps by which y advances below, or the group is off
    // centre. With a tag of 25, a title of 21 and a pill of 22 the group is 86 high, and on a card
    // of 125 it starts at 19.5.
    const double group = tagHeight + 8 + titleHeight + 10 + pillHeight;
    double y = (height() - group) / 2;
    const double x = kPadding;

    const QRectF tag(x, y, tagWidth, tagHeight);
    QLinearGradient tagFill(tag.topLeft(), tag.topRight());
    tagFill.setColorAt(0, kTodayTagStart);
    tagFill.setColorAt(1, kTodayTagEnd);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tagFill);
    painter.drawRoundedRect(tag, 6, 6);
    // Month and day differ in size, so they are placed by one common baseline and not by their
    // boxes.
    const double baseline = tag.top() + 2 + monthMetrics.ascent();
    painter.setPen(Qt::white);
    painter.setFont(monthFont);
    painter.drawText(QPointF(tag.left() + 8, baseline), _month);
    painter.setFont(dayFont);
    painter.drawText(QPointF(tag.left() + 8 + monthMetrics.horizontalAdvance(_month), baseline), dayText);
    y += tagHeight + 8;

    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    painter.setFont(titleFont);
    painter.setPen(lightPrimary());
    // The title's box ends at the card's middle, where the logos' half begins.
    painter.drawText(QRectF(x, y, width() / 2.0 - x, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     texts->homeTodayUpdate());
    y += titleHeight + 10;

    const QString playAll = texts->playAll();
    // From left to right: 8 px of margin, the 12 px drawing, a gap of 4, the text and 10 px of
    // margin. A text 40 wide makes a pill of 74.
    const QRectF pill(x, y, 8 + 12 + 4 + pillMetrics.horizontalAdvance(playAll) + 10, pillHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(pill, pillHeight / 2, pillHeight / 2);
    const QImage play = recommendAssetPicture(kTodayPlayPath, QSize(12, 12), dpr);
    if (!play.isNull())
        painter.drawImage(QRectF(pill.left() + 8, pill.center().y() - 6, 12, 12), play);
    painter.setFont(pillFont);
    painter.setPen(lightPrimary());
    // The text starts at the fixed offset of 24, so it stays in place even when the play drawing
    // cannot be read.
    painter.drawText(QRectF(pill.left() + 8 + 12 + 4, pill.top(), pill.width() - 24, pill.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, playAll);

    // The right half: the logos, the later ones over the earlier.
    const TodayLogoStack stack = logoStack();
    for (qsizetype i = 0; i < stack.rects.size(); ++i) {
        const QRectF logo = stack.rects[i];
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 28));
        // A faint shadow: a disc 1 px larger on all sides and 2 px lower than the logo, painted
        // first so that only its rim shows.
        painter.drawEllipse(logo.translated(0, 2).adjusted(-1, -1, 1, 1));
        painter.setBrush(Qt::white);
        painter.drawEllipse(logo);
        // Leaving 2 px of the white disc uncovered gives each logo a ring that sets it off from
        // the one it overlaps. A logo of 55 has a picture of 51, and half of that as the corner
        // radius makes it round.
        const QRectF picture = logo.adjusted(2, 2, -2, -2);
        RoundedPicture::drawInto(painter, picture, picture.width() / 2, stack.urls[i], ImageUtils::kSquareBounds, dpr,
                                 kRecPlaceholder);
    }

    // The shade comes after everything else, since the whole card is the button.
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 14));
        painter.drawRoundedRect(card, kRadius, kRadius);
    }
    if (hasFocus())
        drawRecFocusRing(painter, card, kRadius);
}

// ---------------------------------------------------------------------------------------------------------------
// Links and chips

RecommendTextLink::RecommendTextLink(const QString &text, const QString &accessibleLabel, const QColor &color,
                                     int pixelSize, QWidget *parent)
    : EnterClicks<QAbstractButton>(parent), _color(color) {
    makeAccessibleLeafButton(this);
    setText(text);
    setAccessibleName(accessibleLabel);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Kept as a member because the pixel size is known only here, while sizeHint and paintEvent
    // both need the font.
    _font = recFont(TextRole::bodyMedium, pixelSize);
}

QSize RecommendTextLink::sizeHint() const {
    const QFontMetricsF metrics(_font);
    // Adds 4 px on either side and keeps the link at least 28 high, so small text still leaves an
    // area to hit: a text of 55.3 × 17 gives 64 × 28.
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 8, std::max(28, int(std::ceil(metrics.height())) + 8)};
}

void RecommendTextLink::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = _color;
    // Fades a copy of the colour; the stored one is untouched for the next paint.
    if (isDown())
        color.setAlphaF(0.6);
    painter.setFont(_font);
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus())
        drawRecFocusRing(painter, QRectF(rect()), 6);
}

RecommendTagChip::RecommendTagChip(const QString &name, QWidget *parent) : EnterClicks<QAbstractButton>(parent) {
    makeAccessibleLeafButton(this);
    setText(name);
    setAccessibleName(name);
    // Stated here because setChosen(false) on a new chip returns early and would leave the state
    // unset.
    setAccessibleSelected(this, false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Has to follow setText, as the hint measures the text. The size is then fixed for the chip's
    // life.
    setFixedSize(sizeHint());
}

// Changes the look and the accessible state of this chip alone; clearing the previously chosen one
// is up to the caller.
void RecommendTagChip::setChosen(bool chosen) {
    if (_chosen == chosen)
        return;
    _chosen = chosen;
    setAccessibleSelected(this, chosen);
    update();
}

QSize RecommendTagChip::sizeHint() const {
    // Measured in normal weight whether chosen or not, so choosing a chip does not shift its
    // neighbours; the DemiBold text takes its extra width from the 32 px of padding.
    const QFontMetricsF metrics(recFont(TextRole::bodyMedium, 14));
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 32, kHeight};
}

void RecommendTagChip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill(rect());
    // At the height of 35 the radius is 17.5, which makes the ends half circles; the limit of 50
    // would matter only above a height of 100.
    const double radius = std::min(50.0, pill.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_chosen ? lightPrimary() : kRecChipFill);
    painter.drawRoundedRect(pill, radius, radius);
    if (isDown()) {
        painter.setBrush(QColor(0, 0, 0, 24));
        painter.drawRoundedRect(pill, radius, radius);
    }
    painter.setFont(recFont(TextRole::bodyMedium, 14, _chosen ? QFont::DemiBold : QFont::Normal));
    painter.setPen(_chosen ? QColor(Qt::white) : kRecChipText);
    painter.drawText(pill, Qt::AlignCenter, text());
    if (hasFocus())
        drawRecFocusRing(painter, pill, radius);
}

// ---------------------------------------------------------------------------------------------------------------
// Horizontal row

RecommendHorizontalRow::RecommendHorizontalRow(int height, int spacing, QWidget *parent) : QScrollArea(parent) {
    setFixedHeight(height);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip fills the viewport when the items are few and grows past it, and so scrolls, when
    // their widths add up to more.
    setWidgetResizable(true);
    _strip = new QWidget;
    _row = new QHBoxLayout(_strip);
    _row->setContentsMargins(15, 0, 15, 0);
    _row->setSpacing(spacing);
    // This stretch stays last in the layout and takes up the spare width, so that a few items
    // stand together at the left.
    _row->addStretch(1);
    // The strip was made without a parent; from here on the scroll area owns it and deletes it.
    setWidget(_strip);
    // The row lies on the column's surface: neither the viewport nor the strip paints a background (setWidget
    // turned the strip's filling on).
    viewport()->setAutoFillBackground(false);
    _strip->setAutoFillBackground(false);
    DragScroll::install(this);
}

void RecommendHorizontalRow::addItem(QWidget *item) {
    // The hint is taken once, at this moment, so an item has to have its content before it is
    // added.
    item->setFixedSize(item->sizeHint());
    // Before the closing stretch.
    _row->insertWidget(_row->count() - 1, item, 0, Qt::AlignTop);
    // The strip becomes the item's parent through the layout, so items go with the row. This list
    // keeps plain pointers in display order.
    _items << item;
}

// ---------------------------------------------------------------------------------------------------------------
// Cards

ChannelRecCard::ChannelRecCard(ChannelItemBean item, QWidget *parent) : ChannelCardWidget(std::move(item), parent) {
    setObjectName(QStringLiteral("channelRecCard"));
}

// Stacks the pieces from the top, with y as the running lower edge. For a width of 100, a title
// line of 16.8 and a subtitle line of 14, it ends at 100 + 4 + 16.8 + 14 = 134.8, rounded up to
// 135.
ChannelCardLayout ChannelRecCard::computeLayout(int width) const {
    const ChannelItemBean &it = item();
    const double side = width;
    ChannelCardLayout layout;
    layout.pieces << ChannelCardPiece{
        RecCardKind::cover, QRectF(0, 0, side, side), it.coverUrl.value_or(QString()), {}, {}, {}, kRecCoverRadius};
    // The kind's name in a small dark tag at the cover's top-left corner.
    const QFont tagFont = recFont(TextRole::labelSmall, 9);
    const QString kind = channelItemKindName(it.type);
    // Leaves 4 px outside and 4 px inside the tag on both sides: on a cover of 100 the text gets
    // at most 84, so the tag spans 4 to 96.
    const double tagTextWidth = std::min(QFontMetricsF(tagFont).horizontalAdvance(kind), side - 16);
    const double tagLine = TextLines::lineHeight(tagFont);
    const QRectF tag(4, 4, tagTextWidth + 8, tagLine + 2);
    layout.pieces << ChannelCardPiece{RecCardKind::background, tag, {}, {}, QColor(0, 0, 0, 140), {}, 4};
    ChannelCardPiece badge{RecCardKind::badge, tag.adjusted(4, 1, -4, -1), kind, {}, Qt::white, tagFont, 0};
    // The box is exactly as wide as the measured text; half a pixel of slack keeps rounding from
    // eliding a name that fits.
    badge.lines = TextLines::elidedLines(kind, tagFont, badge.rect.width() + 0.5, 1);
    layout.pieces << badge;

    double y = side + 4;
    const QFont titleFont = recFont(TextRole::bodySmall, 12);
    ChannelCardPiece title{RecCardKind::title, {}, it.title, {}, kRecTextDark, titleFont, 0};
    title.lines = TextLines::elidedLines(it.title, titleFont, side, 1);
    title.rect = QRectF(0, y, side, TextLines::lineHeight(titleFont));
    layout.pieces << title;
    y += title.rect.height();
    const QString subtitle = it.subtitle.value_or(QString());
    // Without a subtitle no piece is added and the card is shorter. Cards in one row may thus
    // differ in height, which RecommendHorizontalRow::addItem meets by aligning them at the top.
    if (!subtitle.isEmpty()) {
        const QFont subtitleFont = recFont(TextRole::labelSmall, 10);
        ChannelCardPiece sub{RecCardKind::subtitle, {}, subtitle, {}, kRecTextGrey, subtitleFont, 0};
        sub.lines = TextLines::elidedLines(subtitle, subtitleFont, side, 1);
        sub.rect = QRectF(0, y, side, TextLines::lineHeight(subtitleFont));
        layout.pieces << sub;
        y += sub.rect.height();
    }
    layout.height = int(std::ceil(y));
    return layout;
}

LivestreamRecCard::LivestreamRecCard(LivestreamBean livestream, QWidget *parent)
    : EnterClicks<QAbstractButton>(parent), _livestream(std::move(livestream)) {
    makeAccessibleLeafButton(this);
    setObjectName(QStringLiteral("livestreamRecCard"));
    // Reads the member, because the constructor's parameter has already been moved from.
    const QString name = _livestream.name.value_or(QString());
    setText(name);
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const QString logo = _livestream.logoFullUrl.value_or(QString());
    // A copy of the address is enough, as the card's livestream does not change after
    // construction. An empty address matches no signal.
    repaintOnPicture(this, [logo](const QString &url) { return !logo.isEmpty() && url == logo; });
}

QSize LivestreamRecCard::sizeHint() const {
    // With a name line of 16.8 the card is 100 × 121: the logo, a gap of 4 and the line rounded up
    // to 17.
    return {kWidth, kWidth + 4 + int(std::ceil(TextLines::lineHeight(recFont(TextRole::bodySmall, 12))))};
}

void LivestreamRecCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Placed by kWidth and not by the actual width, in keeping with the hint to which
    // RecommendHorizontalRow::addItem fixes the card.
    const QRectF logo(0, 0, kWidth, kWidth);
    RoundedPicture::drawInto(painter, logo, kRecCoverRadius, _livestream.logoFullUrl.value_or(QString()),
                             ImageUtils::kSquareBounds, devicePixelRatioF(), kRecPlaceholder);
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 24));
        painter.drawRoundedRect(logo, kRecCoverRadius, kRecCoverRadius);
    }
    const QFont font = recFont(TextRole::bodySmall, 12);
    const QStringList lines = TextLines::elidedLines(text(), font, kWidth, 1);
    TextLines::drawLines(painter, QRectF(0, kWidth + 4, kWidth, TextLines::lineHeight(font)), lines, font,
                         kRecTextDark);
    if (hasFocus())
        drawRecFocusRing(painter, QRectF(rect()), kRecCoverRadius);
}

// ---------------------------------------------------------------------------------------------------------------
// Category block

RecommendCategoryBlock::RecommendCategoryBlock(const HomeCategoryBean &block, std::function<void()> onMore,
                                               QWidget *parent)
    : QWidget(parent), _block(block) {
    setObjectName(QStringLiteral("recommendCategoryBlock"));
    // A block may come without a category, or the category without a name; the title is then empty
    // and the rest is built as usual.
    const QString name = block.category ? block.category->name.value_or(QString()) : QString();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(15, 12, 15, 8);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto *title = makePlainLabel(this);
    markAsHeading(title);
    title->setText(name);
    title->setObjectName(QStringLiteral("categoryBlockName"));
    title->setFont(recFont(TextRole::titleMedium, 17, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: #1F1F1F;"));
    title->setMinimumWidth(0);
    // Ignoring the label's own width lets a long name give way, so it cannot push the link off the
    // block's right end.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    const QString more = IntlUtils::localizations()->homeLookMore();
    // The links of several blocks look alike, so the accessible name adds the category's name to
    // tell them apart.
    auto *link = new RecommendTextLink(more, more + QStringLiteral("，") + name, lightPrimary(), 14, this);
    link->setObjectName(QStringLiteral("categoryBlockMore"));
    connect(link, &QAbstractButton::clicked, this, [onMore = std::move(onMore)] {
        // An empty std::function throws when called, so a block made without a handler has a link
        // that does nothing.
        if (onMore)
            onMore();
    });
    _more = link;
    header->addWidget(link, 0, Qt::AlignVCenter);
    column->addLayout(header);
    // The grid is given the full list along with the limit; the cut is not made here.
    _grid = new ResponsiveAlbumGrid(block.albums, albumLimit(block.albums.size()), this);
    column->addWidget(_grid);
}

int RecommendCategoryBlock::albumLimit(qsizetype count) {
    // An upper bound, not a count to fill: 5 albums get a limit of 6, 7 are cut to 6, and from 8
    // on the limit is 8.
    return count < 8 ? 6 : 8;
}

// Builds a fresh box on each call. The ring and the label are its children, so deleting the box
// removes them; placing it in a layout is left to the caller.
QWidget *recommendStateBox(const QString &text, bool spinner, int top, int bottom, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, top, 0, bottom);
    column->setSpacing(16);
    if (spinner) {
        auto *ring = new CircularProgressIndicator(lightPrimary(), 3, box);
        // The ring has no text of its own, so it needs a name to be read out.
        ring->setAccessibleName(QStringLiteral("正在加载"));
        column->addWidget(ring, 0, Qt::AlignHCenter);
    }
    auto *label = makePlainLabel(text, box);
    label->setObjectName(QStringLiteral("recommendStateText"));
    label->setStyleSheet(QStringLiteral("color: #999999;"));
    column->addWidget(label, 0, Qt::AlignHCenter);
    return box;
}
