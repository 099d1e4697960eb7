/*
 * Turns a feedback comment into a row of coloured chips and lays out, measures and paints them.
 * notificationTags and historyTags build the list for two kinds of page: a kind chip first, then a
 * type chip and a small platform chip when their values are known. Measuring and painting share
 * chipPlaces, chipSize and chipFont, so the height reported for a width matches what is drawn
 * there. A Shape carries the insets and corner radius, and the same list and Shape must be used
 * for both steps.
 */
#include "widget/feedback_tag_chips.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

// The text colours are darker than their bases; a base is only used through tint(), as a chip's
// background.
const QColor FeedbackTagChips::purpleText(0x7B, 0x1F, 0xA2);
const QColor FeedbackTagChips::purpleBase(0x9C, 0x27, 0xB0);
const QColor FeedbackTagChips::blueText(0x19, 0x76, 0xD2);
const QColor FeedbackTagChips::blueBase(0x21, 0x96, 0xF3);
const QString FeedbackTagChips::podcastKindText = QStringLiteral("播客反馈");
const QString FeedbackTagChips::historyPodcastKindText = QStringLiteral("播客");
const QString FeedbackTagChips::appKindText = QStringLiteral("APP");

namespace {
const QColor kChipGrey(0x61, 0x61, 0x61);
const QColor kChipGreyBase(0x9E, 0x9E, 0x9E);

int textWidthLimit(bool isSmall) {
    return isSmall ? FeedbackTagChips::kSmallTextWidth : FeedbackTagChips::kTextWidth;
}

// Uses the font and limit that chipSize measures with, so the shortened text fits the chip it was
// sized for.
QString elidedChipText(const FeedbackTag &tag) {
    return QFontMetrics(FeedbackTagChips::chipFont(tag.isSmall))
        .elidedText(tag.text, Qt::ElideRight, textWidthLimit(tag.isSmall));
}

// The type chip and the platform chip, which both pages add after their kind chip.
void appendTypeAndPlatformChips(QList<FeedbackTag> &tags, bool podcastKind, const CommentBean &comment) {
    // The kind decides which of the two type fields is read; the other is ignored. A value that
    // maps to unknown adds no chip.
    if (podcastKind) {
        const PodcastCommentTypeEnumType type = PodcastCommentTypeEnumTypes::fromValue(comment.podcastCommentType);
        if (type != PodcastCommentTypeEnumType::unknown)
            tags << FeedbackTagChips::buildTag(FeedbackTagChips::tint(FeedbackTagChips::purpleBase),
                                               PodcastCommentTypeEnumTypes::label(type), FeedbackTagChips::purpleText);
    } else {
        const AppCommentTypeEnumType type = AppCommentTypeEnumTypes::fromValue(comment.appCommentType);
        if (type != AppCommentTypeEnumType::unknown) {
            // One colour serves both as the text and, tinted, as the background, unlike the
            // podcast chip with its two shades.
            const QColor colour = FeedbackTagChips::appCommentTypeColor(type);
            tags << FeedbackTagChips::buildTag(FeedbackTagChips::tint(colour), AppCommentTypeEnumTypes::label(type),
                                               colour);
        }
    }
    const PlatformEnumType platform = PlatformEnumTypes::fromValue(comment.platformType);
    // Platforms without a text get no chip. The final true makes this the small variety, with a
    // smaller font and its own width limit.
    if (const std::optional<QString> text = FeedbackTagChips::platformText(platform))
        tags << FeedbackTagChips::buildTag(FeedbackTagChips::getPlatformBackgroundColor(platform), *text,
                                           FeedbackTagChips::getPlatformTextColor(platform), true);
}

FeedbackTag kindChip(bool podcastKind, const QString &podcastText) {
    if (podcastKind)
        return FeedbackTagChips::buildTag(FeedbackTagChips::tint(FeedbackTagChips::purpleBase), podcastText,
                                          FeedbackTagChips::purpleText);
    return FeedbackTagChips::buildTag(FeedbackTagChips::tint(FeedbackTagChips::blueBase), FeedbackTagChips::appKindText,
                                      FeedbackTagChips::blueText);
}

// Where each chip goes when the chips wrap at a width: left to right, a new line when the next one does not fit.
QList<QRect> chipPlaces(const QList<FeedbackTag> &tags, int width, const FeedbackTagChips::Shape &shape) {
    // Places are relative to (0, 0) and match tags index by index, which paintTags relies on.
    QList<QRect> places;
    int x = 0;
    int y = 0;
    int lineHeight = 0;
    for (const FeedbackTag &tag : tags) {
        const QSize size = FeedbackTagChips::chipSize(tag, shape);
        // A chip at the start of a line stays there even if it is wider than the area, so no empty
        // line comes before it. At a width of 200, a 90 pixel chip followed by one of 120 wraps,
        // since 90 + 120 already exceeds 200.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            // Moves down by the tallest chip of the finished line, as small and normal chips can
            // share one.
            y += lineHeight + FeedbackTagChips::kSpacing;
            lineHeight = 0;
        }
        places << QRect(QPoint(x, y), size);
        x += size.width() + FeedbackTagChips::kSpacing;
        lineHeight = qMax(lineHeight, size.height());
    }
    return places;
}
} // namespace

FeedbackTagChips::Shape FeedbackTagChips::messageShape() {
    return {QMargins(6, 2, 6, 2), 4};
}

FeedbackTagChips::Shape FeedbackTagChips::historyShape() {
    return {QMargins(8, 3, 8, 3), 6};
}

FeedbackTag FeedbackTagChips::buildTag(const QColor &background, const QString &text, const QColor &textColor,
                                       bool isSmall) {
    return FeedbackTag{background, text, textColor, isSmall};
}

QList<FeedbackTag> FeedbackTagChips::notificationTags(const std::optional<CommentBean> &related) {
    // An entityType of 2 selects the podcast kind. Without a related comment the result is the
    // single "APP" chip.
    const bool podcastKind = related && related->entityType == 2;
    QList<FeedbackTag> tags{kindChip(podcastKind, podcastKindText)};
    if (related)
        appendTypeAndPlatformChips(tags, podcastKind, *related);
    return tags;
}

QList<FeedbackTag> FeedbackTagChips::historyTags(const CommentBean &comment) {
    // Here a podcast attached to the comment decides the kind; entityType is not looked at.
    const bool podcastKind = comment.podcast.has_value();
    QList<FeedbackTag> tags{kindChip(podcastKind, historyPodcastKindText)};
    appendTypeAndPlatformChips(tags, podcastKind, comment);
    return tags;
}

QColor FeedbackTagChips::appCommentTypeColor(AppCommentTypeEnumType type) {
    switch (type) {
    case AppCommentTypeEnumType::bug:
        return QColor(0xE5, 0x39, 0x35);
    case AppCommentTypeEnumType::complaint:
        return QColor(0xF5, 0x7C, 0x00);
    case AppCommentTypeEnumType::suggestion:
        return QColor(0x19, 0x76, 0xD2);
    case AppCommentTypeEnumType::exception:
        return QColor(0x7B, 0x1F, 0xA2);
    case AppCommentTypeEnumType::courseContent:
        return QColor(0x38, 0x8E, 0x3C);
    // Both end in the grey below. The chip builder skips unknown before it asks for a colour.
    case AppCommentTypeEnumType::other:
    case AppCommentTypeEnumType::unknown:
        break;
    }
    return kChipGrey;
}

std::optional<QString> FeedbackTagChips::platformText(PlatformEnumType type) {
    // Old and new variants of a platform share one short name, while two Android variants show
    // their own label from the enum.
    switch (type) {
    case PlatformEnumType::unknown:
        return std::nullopt;
    case PlatformEnumType::dorelAndroid:
    case PlatformEnumType::gruvelAndroid:
        return PlatformEnumTypes::label(type);
    case PlatformEnumType::tavroAndroid:
    case PlatformEnumType::newTavroAndroid:
        return QStringLiteral("Android");
    case PlatformEnumType::tavroIOS:
    case PlatformEnumType::newTavroIOS:
        return QStringLiteral("iOS");
    case PlatformEnumType::tavroWeb:
    case PlatformEnumType::newTavroWeb:
        return QStringLiteral("Web");
    case PlatformEnumType::tavroMac:
        return QStringLiteral("Mac");
    case PlatformEnumType::tavroWindows:
        return QStringLiteral("Windows");
    }
    // Reached only by a value that is none of the enumerators.
    return std::nullopt;
}

QColor FeedbackTagChips::getPlatformTextColor(PlatformEnumType type) {
    switch (type) {
    case PlatformEnumType::tavroAndroid:
    case PlatformEnumType::newTavroAndroid:
        return QColor(0x38, 0x8E, 0x3C);
    case PlatformEnumType::tavroIOS:
    case PlatformEnumType::newTavroIOS:
        return QColor(0x19, 0x76, 0xD2);
    case PlatformEnumType::tavroWeb:
    case PlatformEnumType::newTavroWeb:
        return QColor(0xF5, 0x7C, 0x00);
    case PlatformEnumType::tavroWindows:
        return QColor(0x00, 0x97, 0xA7);
    // Platforms not listed, such as tavroMac, are grey here and in getPlatformBackgroundColor. A
    // platform given its own colour needs a case in both.
    default:
        return kChipGrey;
    }
}

QColor FeedbackTagChips::getPlatformBackgroundColor(PlatformEnumType type) {
    switch (type) {
    case PlatformEnumType::tavroAndroid:
    case PlatformEnumType::newTavroAndroid:
        return tint(QColor(0x4C, 0xAF, 0x50));
    case PlatformEnumType::tavroIOS:
    case PlatformEnumType::newTavroIOS:
        return tint(QColor(0x21, 0x96, 0xF3));
    case PlatformEnumType::tavroWeb:
    case PlatformEnumType::newTavroWeb:
        return tint(QColor(0xFF, 0x98, 0x00));
    case PlatformEnumType::tavroWindows:
        return tint(QColor(0x00, 0xBC, 0xD4));
    default:
        return tint(kChipGreyBase);
    }
}

QColor FeedbackTagChips::tint(const QColor &base) {
    QColor colour = base;
    // One tenth opaque, so the surface behind the chip shows through and the final shade depends
    // on it.
    colour.setAlphaF(0.1f);
    return colour;
}

QFont FeedbackTagChips::chipFont(bool isSmall) {
    QFont font;
    font.setPixelSize(isSmall ? 11 : 12);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize FeedbackTagChips::chipSize(const FeedbackTag &tag, const Shape &shape) {
    const QFontMetrics metrics(chipFont(tag.isSmall));
    // Long text is capped at the limit and later drawn with an ellipsis. Text 40 pixels wide in
    // messageShape gives a chip of 40 + 6 + 6 = 52.
    const int text = qMin(metrics.horizontalAdvance(tag.text), textWidthLimit(tag.isSmall));
    return {text + shape.insets.left() + shape.insets.right(),
            metrics.height() + shape.insets.top() + shape.insets.bottom()};
}

int FeedbackTagChips::heightFor(const QList<FeedbackTag> &tags, int width, const Shape &shape) {
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a chip at y = 0 with a
    // height of 20 has its bottom at 19. No tags give a height of 0.
    int bottom = 0;
    for (const QRect &place : chipPlaces(tags, width, shape))
        bottom = qMax(bottom, place.bottom() + 1);
    return bottom;
}

FeedbackTagChips::FeedbackTagChips(Shape shape, QWidget *parent) : QWidget(parent), _shape(shape) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Makes layouts ask for the height at the width they give, since wrapping makes a narrow
    // widget taller.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FeedbackTagChips::setTags(QList<FeedbackTag> tags) {
    // An equal list causes no new layout and no repaint.
    if (tags == _tags)
        return;
    _tags = std::move(tags);
    // Both calls are needed: the first tells the layout that the size hint changed, the second
    // repaints even when the size stays the same.
    updateGeometry();
    update();
}

QStringList FeedbackTagChips::texts() const {
    QStringList texts;
    for (const FeedbackTag &tag : _tags)
        texts << tag.text;
    return texts;
}

// The texts as painted, with an ellipsis where one is too long; texts() gives them in full.
QStringList FeedbackTagChips::shownTexts() const {
    QStringList texts;
    for (const FeedbackTag &tag : _tags)
        texts << elidedChipText(tag);
    return texts;
}

QSize FeedbackTagChips::sizeHint() const {
    int width = 0;
    // The spacing is added before each chip but the first, so the hint is the exact width of one
    // unbroken line.
    for (const FeedbackTag &tag : _tags)
        width += chipSize(tag, _shape).width() + (width > 0 ? kSpacing : 0);
    // Measured at the greatest widget width, so that nothing wraps and the height is that of one
    // line.
    return {width, heightFor(_tags, QWIDGETSIZE_MAX, _shape)};
}

// Works from its arguments alone, so the chips can be drawn into any area of a painter. They wrap
// at the area's width but are not clipped to its height.
void FeedbackTagChips::paintTags(QPainter &painter, const QList<FeedbackTag> &tags, const QRect &area,
                                 const Shape &shape) {
    const QList<QRect> places = chipPlaces(tags, area.width(), shape);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < tags.size(); ++i) {
        const FeedbackTag &tag = tags[i];
        // Moves the place from the layout's own origin to the corner of the area.
        const QRect place = places[i].translated(area.topLeft());
        painter.setPen(Qt::NoPen);
        painter.setBrush(tag.background);
        painter.drawRoundedRect(QRectF(place), shape.radius, shape.radius);
        painter.setPen(tag.textColor);
        painter.setFont(chipFont(tag.isSmall));
        // Taking the insets off leaves the width chipSize allowed for the text, so the shortened
        // text fits.
        painter.drawText(place.marginsRemoved(shape.insets), Qt::AlignCenter, elidedChipText(tag));
    }
    painter.restore();
}

void FeedbackTagChips::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintTags(painter, _tags, rect(), _shape);
}
