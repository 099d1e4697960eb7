/*
 * Shows an episode as a row by reducing every style to a flat list of pieces, which one paint loop
 * walks in order. bind() resolves the data into plain values; _relayout() then has Builder place
 * the pieces for the current width, orientation, theme and finished state, and puts the child
 * buttons on theirs. Heights come from heightsOf() and bodyHeight() alone, which the layout and
 * rowHeight() share, so a row can be measured without being built. Texts are shaped at the first
 * paint after a relayout and reused until the next. The tap and row action callbacks may rebind or
 * delete the row, so they run from local copies.
 */
#include "widget/episode_item_widget.h"

#include "widget/accessible_factory.h"
#include "widget/text_lines.h"

#include "widget/accessible_widget_list.h"

#include "design/my_theme.h"
#include "service/finished_episodes_service.h"
#include "utils/app_utils.h"
#include "utils/document_utils.h"
#include "utils/image_utils.h"
#include "utils/media_seconds.h"
#include "widget/episode_icons.h"
#include "widget/finished_badge_widget.h"
#include "widget/keyboard_focus.h"
#include "widget/more_menu_button.h"
#include "widget/rounded_picture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <utility>

using Kind = EpisodeItemPiece::Kind;

const QString EpisodeItemWidget::documentLabel = QStringLiteral("查看文稿");

QString toString(EpisodeItemStyle style) {
    // The names stand in the order of the enum, because the style's number is the index. A style
    // added to the enum needs its name at the same place here.
    static const char *names[] = {"normal", "compact", "list", "search", "chapter", "history", "timeline"};
    return QStringLiteral("EpisodeItemStyle.") + QLatin1String(names[int(style)]);
}

// ---------------------------------------------------------------------------------------------------------------
// Values

namespace {
std::optional<QString> rowExtraText(const QVariantMap &extras, const QString &key) {
    const auto it = extras.constFind(key);
    // A value of another type counts as missing rather than being converted, so the caller's next
    // source gets its turn.
    if (it == extras.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<qint64> extraInteger(const QVariantMap &extras, const QString &key) {
    const auto it = extras.constFind(key);
    // Text that looks like a number is not parsed here: only what MediaItem::isInteger() accepts
    // is read.
    if (it == extras.constEnd() || !MediaItem::isInteger(*it))
        return std::nullopt;
    return it->toLongLong();
}

// The match is exact and case-sensitive. Any other name gives unknown, which has no type pill but
// keeps the default menu.
EpisodeTypeEnum typeNamed(const QString &name) {
    static const std::pair<const char *, EpisodeTypeEnum> names[] = {
        {"unknown", EpisodeTypeEnum::unknown}, {"audio", EpisodeTypeEnum::audio}, {"video", EpisodeTypeEnum::video},
        {"article", EpisodeTypeEnum::article}, {"other", EpisodeTypeEnum::other}, {"image", EpisodeTypeEnum::image},
    };
    for (const auto &[text, type] : names) {
        if (name == QLatin1String(text))
            return type;
    }
    return EpisodeTypeEnum::unknown;
}

// An episode without a podcast and a podcast without a name both read as missing, so the search
// for a name goes on to the next source.
std::optional<QString> rowPodcastName(const AudioBean &episode) {
    return episode.podcast ? episode.podcast->name : std::nullopt;
}
std::optional<QString> podcastLogoOf(const AudioBean &episode) {
    return episode.podcast ? episode.podcast->logoFullUrl : std::nullopt;
}

// The first present value of the chain: episode, history episode, media item; else "".
template <typename Get>
QString firstText(const AudioBean *episode, const AudioBean *historyEpisode, const QVariantMap *extras, Get &&get,
                  const char *extraKey) {
    // Only a missing value falls through to the next source. A present but empty string ends the
    // search: an episode whose id is "" hides the id of the history's episode.
    if (episode) {
        if (auto value = get(*episode))
            return *value;
    }
    if (historyEpisode) {
        if (auto value = get(*historyEpisode))
            return *value;
    }
    if (extras && extraKey) {
        if (auto value = rowExtraText(*extras, QString::fromLatin1(extraKey)))
            return *value;
    }
    return {};
}
} // namespace

EpisodeItemValues EpisodeItemValues::resolve(const EpisodeItemData &data) {
    EpisodeItemValues v;
    // These pointers look into data, with null for a source that is absent. They are used only
    // during this call; whatever v keeps is copied.
    const AudioBean *episode = data.episode ? &*data.episode : nullptr;
    const AudioBean *historyEpisode =
        data.playHistory && data.playHistory->episode ? &*data.playHistory->episode : nullptr;
    const MediaItem *item = data.mediaItem ? &*data.mediaItem : nullptr;
    const QVariantMap *extras = item ? &item->extras : nullptr;

    // Title and podcast name do not go through firstText(), because the media item holds them as
    // fields, title and artist, and not among its extras.
    if (episode && episode->name)
        v.title = *episode->name;
    else if (historyEpisode && historyEpisode->name)
        v.title = *historyEpisode->name;
    else if (item)
        v.title = item->title;

    if (episode && rowPodcastName(*episode))
        v.podcastName = *rowPodcastName(*episode);
    else if (historyEpisode && rowPodcastName(*historyEpisode))
        v.podcastName = *rowPodcastName(*historyEpisode);
    else if (item)
        v.podcastName = item->artist;

    v.episodeId = firstText(
        episode, historyEpisode, extras, [](const AudioBean &e) { return e.id; }, "playingEpisodeId");
    v.playedCount = firstText(
        episode, historyEpisode, extras, [](const AudioBean &e) { return e.playedCountStr; }, "playingPlayCountStr");
    v.publishDate = firstText(
        episode, historyEpisode, extras, [](const AudioBean &e) { return e.publishDate; }, "playingPushTime");
    v.podcastIcon = firstText(episode, historyEpisode, extras, podcastLogoOf, "playingAuthorIcon");
    v.episodeIcon = firstText(
        episode, historyEpisode, extras, [](const AudioBean &e) { return e.logoFullUrl; }, "playingAlbumIcon");

    // A finer duration is cut to whole seconds, so 90.9 s count as 90. An item that is absent or
    // has no duration gives 0.
    const qint64 itemSeconds =
        item && item->duration ? std::chrono::duration_cast<std::chrono::seconds>(*item->duration).count() : 0;
    // The server's seconds count only within the media bound; beyond it the row has no duration or position.
    const auto seconds = [](qint64 served) { return MediaSeconds::plausible(served).value_or(0); };
    // Unlike the texts above, these fields come together from the first source present. An episode
    // with duration 0 keeps the 0 even when the history's episode has a length. The media item
    // sets only duration and size, so type and attachments stay at their defaults.
    if (episode) {
        v.duration = seconds(episode->duration);
        v.fileSize = episode->size;
        v.episodeType = episode->episodeType;
        v.attachments = episode->attachments;
    } else if (historyEpisode) {
        v.duration = seconds(historyEpisode->duration);
        v.fileSize = historyEpisode->size;
        v.episodeType = historyEpisode->episodeType;
        v.attachments = historyEpisode->attachments;
    } else if (item) {
        v.duration = itemSeconds;
        v.fileSize = extraInteger(*extras, QStringLiteral("playingFileSize")).value_or(0);
    }

    // The episode's own album wins, then the history's album record, then the bare album id of the
    // history, then the media item's extras. When none has one, the optional stays as it was
    // created.
    if (episode && episode->albumId)
        v.albumId = episode->albumId;
    else if (data.playHistory && data.playHistory->album && data.playHistory->album->id)
        v.albumId = data.playHistory->album->id;
    else if (data.playHistory && data.playHistory->albumId)
        v.albumId = data.playHistory->albumId;
    else if (extras)
        v.albumId = rowExtraText(*extras, QStringLiteral("playingAlbumId"));

    if (episode) {
        v.episode = data.episode;
    } else if (historyEpisode) {
        v.episode = *historyEpisode;
    } else if (item) {
        const std::optional<QString> id = rowExtraText(*extras, QStringLiteral("playingEpisodeId"));
        // A media item becomes an episode only when it carries a non-empty id. Without one
        // v.episode stays empty, and the row then has neither a default menu nor a place kept for
        // it.
        if (id && !id->isEmpty()) {
            AudioBean rebuilt;
            rebuilt.name = item->title;
            rebuilt.duration = itemSeconds;
            rebuilt.size = extraInteger(*extras, QStringLiteral("playingFileSize")).value_or(0);
            rebuilt.logoFullUrl = rowExtraText(*extras, QStringLiteral("playingAlbumIcon"));
            rebuilt.podcastId = rowExtraText(*extras, QStringLiteral("playingPodcastId"));
            rebuilt.albumId = rowExtraText(*extras, QStringLiteral("playingAlbumId"));
            rebuilt.publishDate = rowExtraText(*extras, QStringLiteral("playingPushTime"));
            rebuilt.playedCountStr = rowExtraText(*extras, QStringLiteral("playingPlayCountStr"));
            rebuilt.id = id;
            rebuilt.url = rowExtraText(*extras, QStringLiteral("url"));
            // Without this extra the rebuilt episode keeps the default type of AudioBean.
            // defaultMenuShown() reads the type from this episode, not from v.episodeType.
            if (auto type = rowExtraText(*extras, QStringLiteral("episodeType")))
                rebuilt.episodeType = typeNamed(*type);
            v.episode = std::move(rebuilt);
        }
    }

    // The chip's text. hasChipFor() tests the same field of the history, so a row that reserves
    // room for the chip also has a name to put in it.
    if (data.playHistory && data.playHistory->album && data.playHistory->album->name)
        v.albumName = *data.playHistory->album->name;
    // A history record decides the position even when it says 0; the episode's own position counts
    // only when there is no record at all.
    if (data.playHistory)
        v.position = seconds(data.playHistory->currentDuration);
    else if (episode)
        v.position = seconds(episode->currentDuration);
    return v;
}

QString episodeDetailDuration(qint64 seconds) {
    // A length outside the media bound is shown as zero, not as a huge time. The row's text and
    // the spoken label both use this function, so they agree.
    return AppUtils::formatDuration(std::chrono::seconds(MediaSeconds::plausible(seconds).value_or(0)));
}

QString episodeDetailSize(qint64 bytes) {
    // Zero and negative sizes mean there is nothing to show, hence no text instead of a size of 0.
    return bytes > 0 ? AppUtils::convertBytesToMB(bytes) : QString();
}

QString episodeDetailDate(const QString &publishDate) {
    // The result can be empty for a non-empty input as well, so callers test what comes back and
    // not publishDate.
    return publishDate.isEmpty() ? QString() : AppUtils::convertTimeStrWithT(publishDate);
}

// Joins the parts in reading order with the full-width comma U+FF0C. A playing, unfinished episode
// titled A with no other values reads "正在播放，剧集，A". Empty values are left out, so no two commas
// meet.
QString episodeItemLabel(const EpisodeItemData &data, const EpisodeItemValues &values, bool finished) {
    QStringList parts;
    if (data.isPlaying)
        parts << QStringLiteral("正在播放");
    parts << QStringLiteral("剧集");
    if (!values.title.isEmpty())
        parts << values.title;
    if (finished)
        parts << FinishedBadgeWidget::text;
    if (!values.podcastName.isEmpty())
        parts << values.podcastName;
    // A duration of 0 is not spoken, although the detail row does show it.
    if (values.duration > 0)
        parts << QStringLiteral("时长 ") + episodeDetailDuration(values.duration);
    if (const QString date = episodeDetailDate(values.publishDate); !date.isEmpty())
        parts << date;
    return parts.join(QChar(0xFF0C));
}

// ---------------------------------------------------------------------------------------------------------------
// Layout

namespace {
constexpr QRgb kDetailGrey = 0xFF666666;
constexpr QRgb kMutedGrey = 0xFF999999;
constexpr QRgb kDividerColour = 0xFFE8E8E8;
constexpr QRgb kPlaceholder = 0xFFF6F6F6;
constexpr QRgb kCardTint = 0xFFF4F6FB;
constexpr double kMenuIconSize = 18;
// The button measures 31 x 27: the 18 px icon, 6 px of room on its left and right and 4 px above
// and below, and 1 px for the two half-pixel borders.
constexpr int kDocumentWidth = 18 + 12 + 1;
constexpr int kDocumentHeight = 18 + 8 + 1;
// The order is left, top, right, bottom. The default row keeps 15 px on the left but only 4 on the
// right, where the 34 px menu area already exceeds its 18 px icon by 16.
const QMargins kDefaultPadding(15, 10, 4, 10);
const QMargins kSearchPadding(15, 10, 15, 10);
const QMargins kChapterPadding(15, 8, 4, 8);
const QMarginsF kSmallBadgePadding(6, 2, 6, 2);

QFont fontOf(double pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    // setPixelSize() takes whole numbers above 0, hence the rounding and the floor of 1. Pixels,
    // not points, keep the text in the same unit as the layout's constants.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

using TextLines::elidedLines;
using TextLines::lineHeight;

// Widths are remembered by font and then by text, because layouts measure the same labels, dates
// and sizes again with each relayout.
double textWidth(const QFont &font, const QString &text) {
    static QHash<QFont, QHash<QString, double>> measured;
    QHash<QString, double> &widths = measured[font];
    if (auto it = widths.constFind(text); it != widths.constEnd())
        return *it;
    // Bounds the memory of one font: when 4096 texts are held, the next new one empties the table
    // and starts it again. Dropped widths are simply measured anew.
    if (widths.size() >= 4096)
        widths.clear();
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    widths.insert(text, width);
    return width;
}

// What one style draws its texts with. The defaults below are shared by the styles; makeFonts()
// fills in the title font, its number of lines and the line heights.
struct Fonts {
    QFont title;
    int titleLines = 2;
    QFont podcast = fontOf(12);
    QFont detail = fontOf(12);
    QFont muted = fontOf(13);
    QFont pill = fontOf(10);
    QFont progress = fontOf(12);
    QFont chip = fontOf(11);
    QFont date = fontOf(13, QFont::DemiBold);
    // Line heights, measured once: every row of a long list is measured through these.
    double titleLine = 0;
    double podcastLine = 0;
    double detailLine = 0;
    double mutedLine = 0;
    double progressLine = 0;
};

Fonts makeFonts(EpisodeItemStyle style) {
    Fonts f;
    switch (style) {
    case EpisodeItemStyle::normal:
    case EpisodeItemStyle::list:
        f.title = fontOf(16, QFont::Bold);
        break;
    case EpisodeItemStyle::compact:
        f.title = fontOf(16, QFont::DemiBold);
        break;
    case EpisodeItemStyle::search:
    case EpisodeItemStyle::history:
        f.title = fontOf(15, QFont::Bold);
        break;
    case EpisodeItemStyle::chapter:
        f.title = fontOf(14, QFont::Bold);
        break;
    case EpisodeItemStyle::timeline:
        f.title = fontOf(15, QFont::Bold);
        f.titleLines = 1;
        break;
    }
    // Measured after the switch, when the title font is final. Taken earlier, titleLine would
    // belong to the default font and every height built on it would be off.
    f.titleLine = lineHeight(f.title);
    f.podcastLine = lineHeight(f.podcast);
    f.detailLine = lineHeight(f.detail);
    f.mutedLine = lineHeight(f.muted);
    f.progressLine = lineHeight(f.progress);
    return f;
}

const Fonts &fontsFor(EpisodeItemStyle style) {
    // One slot for each style, indexed by its number, so the 7 has to grow with the enum. A slot
    // is filled on first use and then kept, which lets Builder hold the returned reference.
    static std::array<std::optional<Fonts>, 7> made;
    std::optional<Fonts> &fonts = made[size_t(style)];
    if (!fonts)
        fonts = makeFonts(style);
    return *fonts;
}

// Search and chapter rows ignore a padding given by the caller, since their minimum heights are
// built around fixed margins. The other styles take the caller's or the default.
QMargins paddingOf(const EpisodeItemData &data) {
    switch (data.style) {
    case EpisodeItemStyle::search:
        return kSearchPadding;
    case EpisodeItemStyle::chapter:
        return kChapterPadding;
    default:
        return data.padding.value_or(kDefaultPadding);
    }
}

// Goes by what the list asked for and not by what the episode has. A row without a podcast
// therefore keeps the line's height and stays as tall as its neighbours.
bool asksPodcastLine(const EpisodeItemData &data) {
    return data.showPodcastIcon || data.showPodcastName;
}

// The divider adds a pixel to the row. A chapter row goes without, as 101 px would break the step
// of 100 its list scrolls by.
bool drawsDivider(const EpisodeItemData &data) {
    return data.style != EpisodeItemStyle::chapter && data.style != EpisodeItemStyle::timeline && data.showDivider &&
           !data.isLast;
}

// The date heading needs a date as well as the flag, while the rail and its dot need only the
// flag. A row with the flag but no date continues the rail without a heading.
bool hasTimelineHeader(const EpisodeItemData &data) {
    return data.showTimelineDate && data.timelineDate && !data.timelineDate->isEmpty();
}

double detailHeight(const QFont &font, double iconSize) {
    return qMax(iconSize, lineHeight(font));
}
// For callers that hold the measured line already. heightsOf() uses this one and detailRow() the
// one above; for the same font both must give the same result, or the row would be drawn at
// another height than was reserved.
double detailHeight(double line, double iconSize) {
    return qMax(iconSize, line);
}

double badgeHeight(double fontSize, double iconSize) {
    return FinishedBadgeWidget::badgeSize(fontSize, iconSize, kSmallBadgePadding).height();
}

constexpr double kChipHeight = 20;
constexpr double kTimelineHeader = 30;
constexpr double kRailWidth = 36;

// Vertical measures of each layout; widths never change them.
struct Heights {
    double title;    // the title row
    double podcast;  // the podcast line, 0 when there is none
    double detail;   // the detail row
    double history2; // the history layout's second line
};

// Looks at the data and fonts only, never at resolved values or the finished state. That is why
// rowHeight() can call it for a row that has not been built, and why finishing an episode does not
// change a row's height.
Heights heightsOf(const EpisodeItemData &data, const Fonts &f, bool hasChip) {
    // Starts from zeros, so a measure that a style does not set, such as the podcast line of the
    // history layout, adds nothing.
    Heights h{};
    h.title = f.titleLines * f.titleLine;
    switch (data.style) {
    case EpisodeItemStyle::normal:
        h.podcast = 20;
        h.detail = detailHeight(f.detailLine, 12);
        break;
    case EpisodeItemStyle::compact:
        // The title row is never lower than the 27 px document button. The floor holds for rows
        // without documents too, so both sorts are equally tall.
        h.title = qMax(h.title, double(kDocumentHeight));
        h.podcast = asksPodcastLine(data) ? 24 : 0;
        h.detail = detailHeight(f.detailLine, 10);
        break;
    case EpisodeItemStyle::list:
        h.title = qMax(h.title, double(kDocumentHeight));
        h.podcast = asksPodcastLine(data) ? 28 : 0;
        h.detail = detailHeight(f.detailLine, 12);
        break;
    case EpisodeItemStyle::search:
        h.podcast = 24;
        h.detail = detailHeight(f.detailLine, 12);
        break;
    case EpisodeItemStyle::chapter:
        h.podcast = asksPodcastLine(data) ? 24 : 0;
        h.detail = detailHeight(f.mutedLine, 12);
        break;
    case EpisodeItemStyle::history: {
        h.detail = detailHeight(f.mutedLine, 12);
        // The badge is counted even for an unfinished episode, so the row keeps its height when
        // the badge replaces the progress text. build() computes the same maximum as firstH, and
        // the two must stay equal.
        const double first = std::max({f.podcastLine, f.progressLine, badgeHeight(11, 13)});
        // The podcast icon stands beside the name and chip, so the taller side counts. With a
        // first line of 18 and a chip the texts need 18 + 4 + 20 = 42, more than the icon's 26.
        h.history2 = qMax(data.showPodcastIcon ? 26.0 : 0.0, first + (hasChip ? 4 + kChipHeight : 0));
        break;
    }
    case EpisodeItemStyle::timeline:
        h.podcast = 16;
        h.detail = detailHeight(f.detailLine, 12);
        break;
    }
    return h;
}

// The height of a row before its divider.
double bodyHeight(const EpisodeItemData &data, const Fonts &f, const Heights &h, bool landscape) {
    const QMargins p = paddingOf(data);
    const double vertical = p.top() + p.bottom();
    switch (data.style) {
    case EpisodeItemStyle::normal:
        // The text column is at least as tall as the 60 px cover. Lines of 38, 20 and 14 make 38 +
        // 4 + 20 + 4 + 14 = 80, and with the default 10 + 10 of padding the row is 100.
        return vertical + qMax(60.0, h.title + 4 + h.podcast + 4 + h.detail);
    case EpisodeItemStyle::compact:
    case EpisodeItemStyle::list:
        return vertical + h.title + (h.podcast > 0 ? 6 + h.podcast : 0) + 6 + h.detail;
    case EpisodeItemStyle::search:
        // The inner floor is the 80 px cover, which with the padding of 10 + 10 already comes to
        // 100.
        return qMax(100.0, vertical + qMax(80.0, h.title + 4 + h.podcast + 4 + h.detail));
    case EpisodeItemStyle::chapter:
        // Rows of 100 px whenever their lines fit, so that a scroll offset of index x 100 lands on a row.
        return qMax(100.0, vertical + h.title + (h.podcast > 0 ? 4 + h.podcast : 0) + 4 + h.detail);
    case EpisodeItemStyle::history:
        // The gaps of 6 here are the ones build() adds up in its column; a change to one side
        // alone would push the texts off centre or out of the row.
        return qMax(88.0, vertical + h.title + 6 + h.history2 + 6 + h.detail);
    case EpisodeItemStyle::timeline:
        // No text height enters here. The card has a fixed height for each orientation, and
        // buildTimeline() spreads its lines over the room inside.
        return (hasTimelineHeader(data) ? kTimelineHeader : 0) + EpisodeItemWidget::timelineRailHeight(landscape);
    }
    Q_UNUSED(f);
    return 0;
}

// Rounds up so that a fraction of a text line is not lost, then gives the divider a whole pixel of
// its own: a body of 99.2 with a divider makes 100 + 1 = 101.
int totalHeight(const EpisodeItemData &data, double body) {
    return int(std::ceil(body)) + (drawsDivider(data) ? 1 : 0);
}

// Reads the history directly instead of the resolved album name, so that a height can be had
// without resolving the values.
bool hasChipFor(const EpisodeItemData &data) {
    return data.style == EpisodeItemStyle::history && data.playHistory && data.playHistory->album &&
           data.playHistory->album->name && !data.playHistory->album->name->isEmpty();
}

// The default trailing menu: none for articles, pictures and other pages.
bool defaultMenuShown(const EpisodeItemValues &values) {
    if (!values.episode)
        return false;
    // An unknown type keeps the menu, as audio and video do.
    const EpisodeTypeEnum type = values.episode->episodeType;
    return type != EpisodeTypeEnum::article && type != EpisodeTypeEnum::image && type != EpisodeTypeEnum::other;
}

struct TypeLook {
    QRgb colour;
    EpisodeIcons::Shape icon;
    const char16_t *label;
};

// No look means no pill, which is the case for audio and unknown types. Both the layout and the
// painting ask here, so they agree on which rows have one.
std::optional<TypeLook> typeLook(EpisodeTypeEnum type) {
    switch (type) {
    case EpisodeTypeEnum::video:
        return TypeLook{0xFFF44336, EpisodeIcons::Shape::videoCamera, u"视频"};
    case EpisodeTypeEnum::article:
        return TypeLook{0xFF2196F3, EpisodeIcons::Shape::article, u"文章"};
    case EpisodeTypeEnum::other:
        return TypeLook{0xFF9E9E9E, EpisodeIcons::Shape::file, u"其他"};
    case EpisodeTypeEnum::image:
        return TypeLook{0xFFFF9800, EpisodeIcons::Shape::picture, u"图片"};
    default:
        return std::nullopt;
    }
}

// Places the pieces of one row. It only borrows the data, values and theme, so it must not outlive
// them, and it serves for a single build(): a second would append to the same list. Pieces are
// painted in the order they are added, so what lies underneath has to be added first.
class Builder {
public:
    Builder(const EpisodeItemData &data, const EpisodeItemValues &values, bool finished, int width,
            const ThemeData &theme)
        : d(data), v(values), finished(finished), width(width), theme(theme), f(fontsFor(data.style)),
          primary(theme.color(ColorRole::primary)) {}

    EpisodeItemLayout layout;
    const EpisodeItemData &d;
    const EpisodeItemValues &v;
    bool finished;
    int width;
    const ThemeData &theme;
    const Fonts &f;
    QColor primary;

    // The reference points into a list that still grows. Fill in the piece before the next add(),
    // since appending may move the elements and leave the reference dangling.
    EpisodeItemPiece &add(Kind kind, QRectF rect) {
        EpisodeItemPiece piece;
        piece.kind = kind;
        piece.rect = rect;
        layout.pieces.append(piece);
        return layout.pieces.last();
    }

    // From left to right: 4 px inset, 12 px icon, 2 px gap, label, 4 px inset, so a label of 20 px
    // makes a pill of 42. A type without a look gives an empty size, which titleRow() takes as no
    // pill.
    QSizeF pillSize() const {
        if (!typeLook(v.episodeType))
            return {};
        const QString label = QString::fromUtf16(typeLook(v.episodeType)->label);
        return {4 + 12 + 2 + textWidth(f.pill, label) + 4, qMax(12.0, lineHeight(f.pill)) + 4};
    }

    void pill(double x, double centreY) {
        const auto look = typeLook(v.episodeType);
        if (!look)
            return;
        const QSizeF size = pillSize();
        auto &p = add(Kind::typePill, QRectF(QPointF(x, centreY - size.height() / 2), size));
        p.text = QString::fromUtf16(look->label);
        p.color = QColor::fromRgba(look->colour);
        p.font = f.pill;
        p.radius = 4;
        // The edge of the icon. _prepareTexts() starts the label at 4 + size + 2, the same parts
        // pillSize() adds up.
        p.size = 12;
        p.type = v.episodeType;
    }

    QSizeF badgeSize(double fontSize, double iconSize) const {
        return FinishedBadgeWidget::badgeSize(fontSize, iconSize, kSmallBadgePadding);
    }

    void badge(QRectF rect, double fontSize, double iconSize) {
        auto &p = add(Kind::finishedBadge, rect);
        p.text = FinishedBadgeWidget::text;
        // Here size is the font size and iconSize the icon, whereas pills and detail icons keep
        // the icon's edge in size.
        p.size = fontSize;
        p.iconSize = iconSize;
    }

    // The title followed by the indicators at the right end of its first line. Returns the row's height.
    double titleRow(double x, double y, double w, bool withPill, bool withBadge, bool withDocument, QColor colour) {
        const double line = lineHeight(f.title);
        // The speaker badge of a playing row sits over the top right corner: the title row keeps clear of it.
        if (d.isPlaying)
            w = qMin(w, width - 28.0 - x);
        // First the room for the indicators is added up, then the title gets the rest, then the
        // indicators are placed. The gaps of 4, 4 and 6 must be the same in both passes. A pill of
        // 42 and the document button take 4 + 42 + 6 + 31 = 83, so 300 px leave 217 for the title.
        double trailing = 0;
        const QSizeF pillS = withPill ? pillSize() : QSizeF();
        const bool showBadge = withBadge && finished;
        const QSizeF badgeS = showBadge ? badgeSize(10, 11) : QSizeF();
        const bool showDocument = withDocument && !v.attachments.isEmpty();
        if (!pillS.isEmpty())
            trailing += 4 + pillS.width();
        if (showBadge)
            trailing += 4 + badgeS.width();
        if (showDocument)
            trailing += 6 + kDocumentWidth;
        auto &title = add(Kind::title, QRectF(x, y, qMax(0.0, w - trailing), f.titleLines * line));
        title.text = v.title;
        title.font = f.title;
        title.lines = f.titleLines;
        title.color = colour;
        // The indicators end at the right edge of the row even when the title is short, because
        // they start from the room reserved and not from the end of the text.
        double at = x + w - trailing;
        const double centre = y + line / 2;
        if (!pillS.isEmpty()) {
            at += 4;
            pill(at, centre);
            at += pillS.width();
        }
        if (showBadge) {
            at += 4;
            badge(QRectF(QPointF(at, centre - badgeS.height() / 2), badgeS), 10, 11);
            at += badgeS.width();
        }
        if (showDocument) {
            at += 6;
            // Centred on the first line, but never above the row. A line of 20 px would put the 27
            // px button 3.5 px too high; qMax holds it at y.
            add(Kind::documentButton,
                QRectF(at, qMax(y, centre - kDocumentHeight / 2.0), kDocumentWidth, kDocumentHeight));
        }
        return f.titleLines * line;
    }

    // icon is both the edge of the picture and the height of the name's rect. With an icon of 20
    // the name starts 26 px in; without one it starts at x.
    void podcastLine(double x, double y, double w, double icon, bool withIcon, bool withName) {
        double at = x;
        if (withIcon) {
            auto &p = add(Kind::podcastIcon, QRectF(x, y, icon, icon));
            p.text = v.podcastIcon;
            p.radius = icon / 2;
            at += icon + 6;
        }
        if (withName) {
            auto &p = add(Kind::podcastName, QRectF(at, y, qMax(0.0, x + w - at), icon));
            p.text = v.podcastName;
            p.font = f.podcast;
            p.color = QColor::fromRgba(kDetailGrey);
        }
    }

    // Duration, play count, size and date spread over the width; the date gives way first.
    void detailRow(double x, double y, double w, bool compact, const QFont &font, double iconSize, QColor colour) {
        // Either an icon or a text. Widths start at 0 and are measured once all groups are known,
        // because the space between groups depends on their sum.
        struct Item {
            bool icon = false;
            QString iconPath;
            QString text;
            double width = 0;
        };
        QList<QList<Item>> groups;
        groups.append({Item{false, {}, episodeDetailDuration(v.duration), 0}});
        groups.append({Item{true, QStringLiteral(":/images/recommend/ic_home_listener.webp"), {}, 0},
                       Item{false, {}, v.playedCount, 0}});
        if (v.fileSize > 0) {
            groups.append({Item{true, QStringLiteral(":/images/recommend/ic_home_save.webp"), {}, 0},
                           Item{false, {}, episodeDetailSize(v.fileSize), 0}});
        }
        // A publish time without a date part shows no date item at all.
        const bool hasDate = !episodeDetailDate(v.publishDate).isEmpty();
        if (hasDate) {
            groups.append({Item{true, QStringLiteral(":/images/recommend/ic_home_timer.webp"), {}, 0},
                           Item{false, {}, episodeDetailDate(v.publishDate), 0}});
        }
        QList<double> widths;
        double total = 0;
        for (auto &group : groups) {
            double gw = 0;
            for (Item &item : group) {
                // An icon brings 3 px of space before its text. Texts are rounded up, as a rect a
                // fraction too narrow would get the text elided in _prepareTexts().
                item.width = item.icon ? iconSize + 3 : std::ceil(textWidth(font, item.text));
                gw += item.width;
            }
            widths << gw;
            total += gw;
        }
        const double minGap = compact ? 3 : 10;
        const double minTotal = total + minGap * (groups.size() - 1);
        // The date is the last group whenever there is one. It gives up at most the width of its
        // text, so its icon stays. With w = 300, four groups of 290 in all and gaps of 10, 320 are
        // needed: the date loses 20 and the total falls to 270.
        if (minTotal > w && hasDate) {
            const double cut = qMin(widths.last() - (iconSize + 3), minTotal - w);
            widths.last() -= cut;
            groups.last().last().width -= cut;
            total -= cut;
        }
        // What is left is shared equally between the groups: (300 - 270) / 3 = 10 in the case
        // above, and 20 if the groups took only 240. The gap does not go below the minimum, so a
        // very narrow row can run past w.
        const double gap = groups.size() > 1 ? qMax(minGap, (w - total) / (groups.size() - 1)) : 0;
        const double h = detailHeight(font, iconSize);
        double at = x;
        for (qsizetype g = 0; g < groups.size(); ++g) {
            for (const Item &item : groups[g]) {
                if (item.icon) {
                    auto &p = add(Kind::detailIcon, QRectF(at, y + (h - iconSize) / 2, iconSize, iconSize));
                    p.text = item.iconPath;
                    p.size = iconSize;
                } else {
                    // A text that would cross the right edge is cut there, and one that starts
                    // beyond it gets a rect of width 0 instead of a negative one.
                    auto &p = add(Kind::detailText, QRectF(at, y, qMax(0.0, qMin(item.width, x + w - at)), h));
                    p.text = item.text;
                    p.font = font;
                    p.color = colour;
                }
                at += item.width;
            }
            at += gap;
        }
    }

    // The icon and 16 px around it, 34 for the default menu. The caller's button follows the same
    // rule with its own icon size.
    double trailingWidth(bool shown) const { return shown ? kMenuIconSize + 16 : 0; }
    double callerWidth() const {
        return d.moreMenuButton ? d.moreMenuButton->iconSize.value_or(EpisodeMoreMenuButton::kDefaultIconSize) + 16 : 0;
    }

    // The trailing area: the caller's menu, else the default one. Returns its width (0 when empty).
    double trailingArea(double right, double top, double height) {
        if (d.moreMenuButton) {
            const double w = callerWidth();
            add(Kind::callerMenuButton, QRectF(right - w, top + (height - w) / 2, w, w));
            return w;
        }
        if (menuSlotKept()) {
            const double w = trailingWidth(true);
            if (defaultMenuShown(v))
                add(Kind::menuButton, QRectF(right - w, top + (height - w) / 2, w, w));
            return w;
        }
        return 0;
    }
    // Has to agree with what trailingArea() returns: the normal layout narrows its texts by this
    // width first and adds the button only after them.
    double trailingAreaWidth() const {
        if (d.moreMenuButton)
            return callerWidth();
        return menuSlotKept() ? trailingWidth(true) : 0;
    }
    // A list that asks for menus keeps the menu's place empty on rows whose type has none (articles, pictures,
    // other pages), so their texts end where their neighbours' do.
    bool menuSlotKept() const { return d.showMoreMenu && v.episode; }

    QColor titleColour() const { return d.isPlaying ? primary : theme.color(ColorRole::onSurface); }

    // Called before the other pieces are added; later, the tint would lie over the cover and the
    // texts. It spans the body without the divider's pixel. The timeline layout does not use it,
    // and marks a playing row by the speaker badge only.
    void playingLook(double height, double radius) {
        if (!d.isPlaying)
            return;
        QColor fill = primary;
        fill.setAlphaF(0.08);
        auto &bg = add(Kind::background, QRectF(0, 0, width, height));
        bg.color = fill;
        bg.radius = radius;
        auto &bar = add(Kind::playingBar, QRectF(0, 0, 4, height));
        bar.color = primary;
        bar.radius = radius > 0 ? 2 : 0;
    }

    EpisodeItemLayout build(bool landscape) {
        const bool hasChip = hasChipFor(d);
        // The same functions that rowHeight() uses, so the layout comes out exactly as tall as the
        // list was told.
        const Heights h = heightsOf(d, f, hasChip);
        const double body = bodyHeight(d, f, h, landscape);
        layout.height = totalHeight(d, body);
        const QMargins p = paddingOf(d);
        const double left = p.left();
        const double right = width - p.right();
        switch (d.style) {
        case EpisodeItemStyle::normal: {
            playingLook(body, 0);
            const double contentH = body - p.top() - p.bottom();
            auto &cover = add(Kind::cover, QRectF(left, p.top(), 60, 60));
            cover.text = v.episodeIcon;
            cover.radius = 6;
            const double trailing = trailingAreaWidth();
            const double textX = left + 60 + 10;
            // The texts end 4 px before the menu area. In a row of 400 with the default padding
            // and a menu, right is 396 and textX is 85, which leaves 396 - 85 - 38 = 273.
            const double textW = right - textX - (trailing > 0 ? trailing + 4 : 0);
            double y = p.top();
            y += titleRow(textX, y, textW, true, true, false, titleColour()) + 4;
            podcastLine(textX, y, textW, 20, true, true);
            y += h.podcast + 4;
            detailRow(textX, y, textW, false, f.detail, 12, QColor::fromRgba(kDetailGrey));
            trailingArea(right, p.top(), contentH);
            break;
        }
        case EpisodeItemStyle::compact:
        case EpisodeItemStyle::list: {
            const bool compact = d.style == EpisodeItemStyle::compact;
            playingLook(body, compact ? 8 : 0);
            const double contentH = body - p.top() - p.bottom();
            double menus = 0;
            if (compact) {
                // The default menu first, then the caller's: both may show.
                const bool showDefault = d.showMoreMenu && defaultMenuShown(v);
                const bool keepSlot = menuSlotKept();
                // Walks leftwards from the right edge, so the caller's button takes the outer
                // place and the default one stands to its left.
                double at = right;
                if (d.moreMenuButton) {
                    const double w = callerWidth();
                    add(Kind::callerMenuButton, QRectF(at - w, p.top() + (contentH - w) / 2, w, w));
                    at -= w;
                    menus += w;
                }
                if (keepSlot) {
                    const double w = trailingWidth(true);
                    if (showDefault)
                        add(Kind::menuButton, QRectF(at - w, p.top() + (contentH - w) / 2, w, w));
                    // Counted even when no button was added, which keeps the empty place on rows
                    // whose type has no menu.
                    menus += w;
                }
            } else {
                menus = trailingArea(right, p.top(), contentH);
            }
            const double colW = right - left - (menus > 0 ? menus + 4 : 0);
            double y = p.top();
            y += titleRow(left, y, colW, true, true, true, titleColour());
            // Set again from h.title, because titleRow() returns the height of the text lines
            // alone and the row may be taller to hold the document button.
            y = p.top() + h.title;
            if (h.podcast > 0) {
                y += 6;
                podcastLine(left, y, colW, h.podcast, d.showPodcastIcon, d.showPodcastName);
                y += h.podcast;
            }
            y += 6;
            detailRow(left, y, colW, compact, f.detail, compact ? 10 : 12, QColor::fromRgba(kDetailGrey));
            break;
        }
        case EpisodeItemStyle::search: {
            const double sepBody = body;
            playingLook(sepBody, 0);
            const double columnH = sepBody - p.top() - p.bottom();
            auto &cover = add(Kind::cover, QRectF(left, p.top() + (columnH - 80) / 2, 80, 80));
            cover.text = v.episodeIcon;
            cover.radius = 6;
            const double textX = left + 80 + 12;
            const double textW = right - textX;
            // The first and last lines sit at the ends of the column and the rest is split into
            // two equal gaps. Lines of 30, 24 and 14 in a column of 80 leave 12, so 6 each;
            // bodyHeight() has counted 4 for each, so they are not smaller than that.
            const double free = qMax(0.0, columnH - h.title - h.podcast - h.detail);
            double y = p.top();
            titleRow(textX, y, textW, true, true, false, titleColour());
            y += h.title + free / 2;
            podcastLine(textX, y, textW, 24, true, true);
            y += h.podcast + free / 2;
            detailRow(textX, y, textW, false, f.detail, 12, QColor::fromRgba(kDetailGrey));
            // Lies within the last pixel of the body and adds no height. The divider added after
            // the switch has its own pixel below the body.
            auto &sep = add(Kind::separator, QRectF(textX, sepBody - 1, width - textX, 1));
            sep.color = QColor(0, 0, 0, 15);
            break;
        }
        case EpisodeItemStyle::chapter: {
            playingLook(body, 0);
            const double contentH = body - p.top() - p.bottom();
            const double trailing = (d.showMoreMenu || d.moreMenuButton) ? trailingArea(right, p.top(), contentH) : 0;
            const double colW = right - left - (trailing > 0 ? trailing + 4 : 0);
            // Must add up the same parts as bodyHeight(). When the 100 px minimum leaves spare
            // room, the lines are centred: 34 + 4 + 14 = 52 in a content height of 84 starts 16 px
            // below the padding.
            const double column = h.title + (h.podcast > 0 ? 4 + h.podcast : 0) + 4 + h.detail;
            double y = p.top() + (contentH - column) / 2;
            titleRow(left, y, colW, false, true, false, titleColour());
            y += h.title;
            if (h.podcast > 0) {
                y += 4;
                podcastLine(left, y, colW, 24, d.showPodcastIcon, d.showPodcastName);
                y += h.podcast;
            }
            y += 4;
            detailRow(left, y, colW, false, f.muted, 12, QColor::fromRgba(kMutedGrey));
            break;
        }
        case EpisodeItemStyle::history: {
            playingLook(body, 0);
            const double contentH = body - p.top() - p.bottom();
            const double trailing = (d.showMoreMenu || d.moreMenuButton) ? trailingArea(right, p.top(), contentH) : 0;
            const double colW = right - left - (trailing > 0 ? trailing + 4 : 0);
            const double column = h.title + 6 + h.history2 + 6 + h.detail;
            // Centred in the same way as a chapter row, for when the minimum of 88 is more than
            // the lines need.
            double y = p.top() + (contentH - column) / 2;
            titleRow(left, y, colW, true, false, false, titleColour());
            y += h.title + 6;
            // The podcast icon, then a column of the name with the badge or progress, and the album chip.
            double x = left;
            if (d.showPodcastIcon) {
                auto &icon = add(Kind::podcastIcon, QRectF(left, y, 26, 26));
                icon.text = v.podcastIcon;
                icon.radius = 13;
                x += 26 + 8;
            }
            const double innerW = left + colW - x;
            // Equal to first in heightsOf(). If this grew alone, the chip below would reach past
            // history2 into the detail row.
            const double firstH = std::max({lineHeight(f.podcast), lineHeight(f.progress), badgeHeight(11, 13)});
            double endW = 0;
            // The badge and the progress text share the right end of the line. Either one sets
            // endW, and the name then stops 8 px before it.
            if (finished) {
                const QSizeF s = FinishedBadgeWidget::badgeSize(11, 13, kSmallBadgePadding);
                endW = s.width();
                badge(QRectF(QPointF(x + innerW - s.width(), y + (firstH - s.height()) / 2), s), 11, 13);
            } else {
                const QString position = episodeDetailDuration(v.position);
                const QString text = QStringLiteral("已播 ") + position;
                endW = std::ceil(textWidth(f.progress, text));
                auto &progress = add(Kind::progressText, QRectF(x + innerW - endW, y, endW, firstH));
                progress.text = text;
                // Splits the text so that the time alone is drawn in the highlight colour, while
                // the words before it stay grey.
                progress.spans = TextHighlight::spans(text, position);
                progress.font = f.progress;
                progress.color = QColor::fromRgba(kMutedGrey);
                progress.highlight = primary;
            }
            if (d.showPodcastName) {
                auto &name = add(Kind::podcastName, QRectF(x, y, qMax(0.0, innerW - endW - 8), firstH));
                name.text = v.podcastName;
                name.font = f.podcast;
                name.color = QColor::fromRgba(kDetailGrey);
            }
            if (hasChip) {
                // The name with 8 px on each side, but no wider than the column: 50.3 px of text
                // give 51 + 16 = 67. _prepareTexts() insets the text by the same 8.
                const double chipW = qMin(innerW, std::ceil(textWidth(f.chip, v.albumName)) + 16);
                auto &chip = add(Kind::albumChip, QRectF(x, y + firstH + 4, chipW, kChipHeight));
                chip.text = v.albumName;
                chip.font = f.chip;
                chip.color = primary;
                chip.radius = 4;
            }
            // Moves on by the reserved height and not by what was drawn, so the detail row stands
            // at the same place whether the icon or the texts are the taller side.
            y += h.history2 + 6;
            detailRow(left, y, colW, false, f.muted, 12, QColor::fromRgba(kMutedGrey));
            break;
        }
        case EpisodeItemStyle::timeline:
            buildTimeline(landscape, h);
            break;
        }
        if (drawsDivider(d)) {
            // Starts 15 px in and sits in the pixel that totalHeight() added below the body.
            auto &divider = add(Kind::divider, QRectF(15, layout.height - 1, width - 15, 0.5));
            divider.color = QColor::fromRgba(kDividerColour);
        }
        if (d.isPlaying) {
            // Added last, so that it is painted over whatever else reaches into the corner. Its
            // left edge is at width - 22, and titleRow() ends the title of a playing row at width
            // - 28, 6 px before it.
            add(Kind::speakerBadge, QRectF(width - 6 - 16, 6, 16, 16));
        }
        return layout;
    }

    // Draws a fixed frame, a rail on the left and a card beside it, and fits the texts into the
    // card. The optional date heading pushes all of it down by its 30 px, the amount bodyHeight()
    // adds under the same condition.
    void buildTimeline(bool landscape, const Heights &h) {
        const QColor accent = primary;
        double top = 0;
        const double railCentre = kRailWidth / 2;
        if (hasTimelineHeader(d)) {
            auto &ring = add(Kind::dateRing, QRectF(railCentre - 5, kTimelineHeader / 2 - 5, 10, 10));
            ring.color = accent;
            auto &date = add(Kind::dateText, QRectF(kRailWidth, 0, width - kRailWidth - 15, kTimelineHeader));
            date.text = AppUtils::convertTimeStrWithT(*d.timelineDate);
            date.font = f.date;
            date.color = accent;
            top = kTimelineHeader;
        }
        const double rail = EpisodeItemWidget::timelineRailHeight(landscape);
        if (d.showTimelineDate) {
            QColor stroke = accent;
            stroke.setAlphaF(0.25);
            auto &line = add(Kind::railStroke, QRectF(railCentre - 1, top, 2, rail));
            // The last row keeps the dot but not the line; the piece is still there, only
            // transparent.
            line.color = d.isLast ? QColor(Qt::transparent) : stroke;
            auto &dot = add(Kind::railDot, QRectF(railCentre - 4, top + rail / 2 - 4, 8, 8));
            dot.color = accent;
        }
        const double margin = landscape ? 6 : 10;
        const double cardX = d.showTimelineDate ? kRailWidth : 15;
        // Without the rail the card moves left from 36 to 15. In a row of 400 with the rail it is
        // 400 - 36 - 15 = 349 wide.
        const QRectF card(cardX, top + margin, width - cardX - 15, rail - 2 * margin);
        auto &box = add(Kind::card, card);
        box.color = QColor::fromRgba(kCardTint);
        box.radius = 6;
        const double padX = landscape ? 10 : 12;
        const double padY = landscape ? 8 : 12;
        const QRectF inner = card.adjusted(padX, padY, -padX, -padY);
        // Spare height goes into the two gaps between the lines. When the lines need more than the
        // card offers, this is 0 and they follow each other without gaps.
        const double free = qMax(0.0, inner.height() - h.title - h.podcast - h.detail);
        double y = inner.top();
        titleRow(inner.left(), y, inner.width(), true, true, false, theme.color(ColorRole::onSurface));
        y += h.title + free / 2;
        podcastLine(inner.left(), y, inner.width(), 16, true, true);
        y += h.podcast + free / 2;
        detailRow(inner.left(), y, inner.width(), false, f.detail, 12, QColor::fromRgba(kDetailGrey));
    }
};
} // namespace

// The width has no say, because each style gives its title a fixed number of lines and reserves
// them even for a short title.
int EpisodeItemWidget::rowHeight(const EpisodeItemData &data, int width, bool landscape) {
    Q_UNUSED(width);
    const Fonts &f = fontsFor(data.style);
    const Heights h = heightsOf(data, f, hasChipFor(data));
    return totalHeight(data, bodyHeight(data, f, h, landscape));
}

EpisodeItemLayout EpisodeItemWidget::computeLayout(const EpisodeItemData &data, const EpisodeItemValues &values,
                                                   bool finished, int width, bool landscape, const ThemeData &theme) {
    Builder builder(data, values, finished, width, theme);
    return builder.build(landscape);
}

// ---------------------------------------------------------------------------------------------------------------
// Widget

namespace {
// The document chip: an 18 px document icon on a pale primary pill.
class DocumentButton : public QAbstractButton {
public:
    explicit DocumentButton(QWidget *parent) : QAbstractButton(parent) {
        setAccessibleName(EpisodeItemWidget::documentLabel);
        setToolTip(EpisodeItemWidget::documentLabel);
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab but not focused by a click, so pressing the button with the mouse
        // leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const QColor primary = MyTheme::getInstance().themeOf(this).color(ColorRole::primary);
        QPainter(this).drawPixmap(0, 0, chip(size(), primary, isDown(), devicePixelRatioF()));
    }

private:
    // The chip as drawn, made once per size, colour, state and pixel ratio: every row with documents shows one.
    static QPixmap chip(QSize size, const QColor &primary, bool down, qreal dpr) {
        static QHash<QString, QPixmap> made;
        // Everything the drawing depends on is in the key. A change of theme colour or a move to
        // another screen therefore makes a new chip instead of reusing a wrong one.
        const QString key = QStringLiteral("%1x%2|%3|%4|%5")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(primary.rgba())
                                .arg(down)
                                .arg(dpr);
        if (auto it = made.constFind(key); it != made.constEnd())
            return *it;
        QPixmap pixmap(size * dpr);
        // Set before the painter starts, so that all the coordinates below are in logical pixels
        // at any ratio.
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = primary;
        fill.setAlphaF(down ? 0.25 : 0.15);
        QColor border = primary;
        border.setAlphaF(0.30);
        painter.setPen(QPen(border, 0.5));
        painter.setBrush(fill);
        // Drawn in by 0.25, half the 0.5 px pen, so that the whole border falls inside the pixmap
        // and is not cut at its edge.
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
        painter.drawPixmap(QPointF((size.width() - 18) / 2.0, (size.height() - 18) / 2.0),
                           EpisodeIcons::pixmap(EpisodeIcons::Shape::document, 18, primary, dpr));
        painter.end();
        made.insert(key, pixmap);
        return pixmap;
    }
};

// A line laid out once, with its text shaped and kept for every later paint.
std::unique_ptr<QTextLayout> laidOutLine(const QString &text, const QFont &font) {
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(0x01000000); // never broken
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

// The row to assistive technology: the pressable row, with the list's row action among its actions.
class EpisodeItemAccessible : public AccessiblePressableRow<EpisodeItemWidget> {
public:
    using AccessiblePressableRow<EpisodeItemWidget>::AccessiblePressableRow;

    QStringList actionNames() const override {
        QStringList names = AccessiblePressableRow<EpisodeItemWidget>::actionNames();
        // Asked of the row at each call, so a row that has been rebound offers the action of its
        // present episode.
        if (const auto &action = row()->data().rowAction)
            names << action->label;
        return names;
    }
    QString localizedActionName(const QString &name) const override { return name; }
    void doAction(const QString &name) override {
        const auto &action = row()->data().rowAction;
        // An action whose label equals the name of the press action is left to the base class, so
        // pressing the row keeps its meaning. Otherwise the row action runs at once, without the
        // menu that a right click shows.
        if (action && name == action->label && name != QAccessibleActionInterface::pressAction())
            row()->runRowAction();
        else
            AccessiblePressableRow<EpisodeItemWidget>::doAction(name);
    }
};
} // namespace

EpisodeItemWidget::EpisodeItemWidget(EpisodeItemData data, QWidget *parent) : LongPressArea(parent) {
    installAccessibleNode<EpisodeItemWidget, EpisodeItemAccessible>();
    setFocusPolicy(Qt::TabFocus);
    setHoldInterval(kRowActionHoldMs);
    _keyboardFocus = new KeyboardFocus(this);
    // Only a row with a row action starts the hold (see mousePressEvent).
    connect(this, &LongPressArea::longPressed, this, [this] {
        // The press may have ended through bind() while the hold was running; then nothing is
        // offered for the new episode.
        if (!_pressed || !_data.rowAction)
            return;
        // Tells the release that follows not to count as a tap, and clearing _pressed takes the
        // pressed tint away. Both are set before the menu opens.
        _held = true;
        _pressed = false;
        update();
        offerRowAction(mapToGlobal(_pressedAt));
    });
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(&FinishedEpisodesService::instance(), &FinishedEpisodesService::revisionChanged, this, [this] {
        // The row compares its own state with the one it last laid out, and rebuilds only when
        // that differs.
        const bool finished =
            !_values.episodeId.isEmpty() && FinishedEpisodesService::instance().isFinished(_values.episodeId);
        if (finished != _finished)
            _relayout();
    });
    ImageUtils &images = ImageUtils::getInstance();
    connect(&images, &ImageUtils::pictureReady, this, [this](const QString &url, QSize) { _onPicture(url); });
    // A failed picture repaints the row as a loaded one does.
    connect(&images, &ImageUtils::pictureFailed, this, [this](const QString &url, QSize) { _onPicture(url); });
    bind(std::move(data));
}

EpisodeItemWidget::~EpisodeItemWidget() = default;

void EpisodeItemWidget::bind(EpisodeItemData data) {
    _data = std::move(data);
    _values = EpisodeItemValues::resolve(_data);
    // Registered before _relayout() asks whether the episode is finished. A row without an id has
    // nothing to register and counts as unfinished.
    if (!_values.episodeId.isEmpty())
        FinishedEpisodesService::instance().register_(_values.episodeId);
    // A press that began on the former episode must not open the new one: the release will find
    // _pressed false, and so will a hold that is still running.
    _pressed = false;
    _relayout();
    // The new episode may ask for another height, for instance through its style or its chip, so
    // the surrounding layout has to ask again.
    updateGeometry();
}

// Measures the whole window and not the row, which is wider than tall in either case. A square
// window counts as portrait.
bool EpisodeItemWidget::landscape() const {
    const QWidget *top = window();
    return top && top->width() > top->height();
}

QString EpisodeItemWidget::accessibleLabel() const {
    return episodeItemLabel(_data, _values, _finished);
}

QSize EpisodeItemWidget::sizeHint() const {
    // A row that has no width yet answers 400. The height beside it is right all the same, as it
    // does not depend on the width.
    const int w = width() > 0 ? width() : 400;
    return {w, rowHeight(_data, w, landscape())};
}

int EpisodeItemWidget::heightForWidth(int width) const {
    return rowHeight(_data, width, landscape());
}

// The one place where the finished flag, the orientation, the layout, the texts and the child
// buttons are renewed together. Anything that affects one of them should come through here, so
// that they keep describing the same episode.
void EpisodeItemWidget::_relayout() {
    _finished = !_values.episodeId.isEmpty() && FinishedEpisodesService::instance().isFinished(_values.episodeId);
    _landscape = landscape();
    _layout =
        computeLayout(_data, _values, _finished, qMax(1, width()), _landscape, MyTheme::getInstance().themeOf(this));
    // The prepared texts are matched to the pieces by index. Without this, the next paint would
    // look up the old texts, or none at all, for the new pieces.
    _textsReady = false;
    _placeChildren();
    update();
    // The label contains the finished state and the episode's texts, so it may have changed. The
    // event is built only when assistive technology is listening.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// Buttons are created when a layout first needs them, then reused: later layouts move them, or
// hide them when their piece is gone. A row that never shows documents or a menu thus never pays
// for those widgets.
void EpisodeItemWidget::_placeChildren() {
    const auto place = [this](QWidget *widget, const EpisodeItemPiece *piece) {
        if (!widget)
            return;
        if (piece) {
            // Widgets need whole pixels. The aligned rect is the smallest one that contains the
            // piece, so it can be up to a pixel larger on a side but does not cut the button.
            widget->setGeometry(piece->rect.toAlignedRect());
            widget->show();
        } else {
            widget->hide();
        }
    };
    const EpisodeItemPiece *document = _layout.find(Kind::documentButton);
    if (document && !_documentButton) {
        _documentButton = new DocumentButton(this);
        // Connected once, when the button is made. It reads _values at the click, so after a
        // rebind the same button opens the documents of the episode now shown.
        connect(_documentButton, &QAbstractButton::clicked, this, [this] {
            if (_values.episode)
                DocumentUtils::instance().openEpisodeDocuments(this, *_values.episode);
        });
    }
    place(_documentButton, document);

    const EpisodeItemPiece *menu = _layout.find(Kind::menuButton);
    // The parameters are filled anew with each relayout, because a reused button would otherwise
    // act on the episode it was made for.
    if (menu && _values.episode) {
        EpisodeMoreMenuButtonParams params;
        params.episode = *_values.episode;
        params.onMenuAction = _data.onMenuAction;
        params.showDeleteOption = _data.showDeleteOption;
        params.deleteLabel = _data.deleteLabel;
        params.iconSize = kMenuIconSize;
        params.albumId = _values.albumId;
        if (!_menuButton)
            _menuButton = new EpisodeMoreMenuButton(std::move(params), this);
        else
            _menuButton->setParams(std::move(params));
    }
    place(_menuButton, menu);

    const EpisodeItemPiece *caller = _layout.find(Kind::callerMenuButton);
    // The same for the caller's button, which takes the parameters as given instead of building
    // them from the values.
    if (caller && _data.moreMenuButton) {
        if (!_callerMenuButton)
            _callerMenuButton = new EpisodeMoreMenuButton(*_data.moreMenuButton, this);
        else
            _callerMenuButton->setParams(*_data.moreMenuButton);
    }
    place(_callerMenuButton, caller);
}

QAbstractButton *EpisodeItemWidget::documentButton() const {
    return _documentButton;
}

// Goes by the layout and not by isVisible(), which is false for every child as long as the row
// itself is not on screen. The pointer alone would not do either, since a hidden button is kept.
QList<QWidget *> EpisodeItemWidget::shownButtons() const {
    QList<QWidget *> shown;
    if (_documentButton && _layout.has(Kind::documentButton))
        shown << _documentButton;
    if (_menuButton && _layout.has(Kind::menuButton))
        shown << _menuButton;
    if (_callerMenuButton && _layout.has(Kind::callerMenuButton))
        shown << _callerMenuButton;
    return shown;
}

void EpisodeItemWidget::tap() {
    // A copy: the callback may rebind or delete this row.
    const auto onTap = _data.onTap;
    if (onTap)
        onTap();
}

void EpisodeItemWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The pieces depend on the width, so they are all placed anew. The height does not, hence no
    // updateGeometry() here.
    _relayout();
}

void EpisodeItemWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The timeline's measures follow the window's orientation.
    if (window() != _watchedWindow) {
        // The row may have been moved to another window since it was last shown; the old one must
        // stop reporting to it.
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        // A row that is itself the window needs no filter, as its own resizeEvent() already lays
        // it out again.
        if (_watchedWindow && _watchedWindow != this)
            _watchedWindow->installEventFilter(this);
    }
    // The orientation may have changed while the row was hidden, or it was first laid out before
    // it had its final window.
    if (_landscape != landscape()) {
        _relayout();
        updateGeometry();
    }
}

bool EpisodeItemWidget::eventFilter(QObject *watched, QEvent *event) {
    // Only a change between portrait and landscape matters here; other resizes of the window reach
    // the row through its own size. The event is not consumed, so the window still handles it.
    if (watched == _watchedWindow && event->type() == QEvent::Resize && _landscape != landscape()) {
        _relayout();
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void EpisodeItemWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        // A hold left over from an earlier press must not swallow the tap of this one.
        _held = false;
        _pressedAt = event->position().toPoint();
        update();
        // A held press offers the row action, when the row has one.
        if (_data.rowAction)
            LongPressArea::mousePressEvent(event);
    }
    // Accepted for the other buttons too, so that a press on the row does not travel on to its
    // parent.
    event->accept();
}

void EpisodeItemWidget::mouseReleaseEvent(QMouseEvent *event) {
    // Both flags are read and cleared before anything else, so each press can lead to one tap at
    // most.
    const bool wasPressed = std::exchange(_pressed, false);
    const bool held = std::exchange(_held, false);
    LongPressArea::mouseReleaseEvent(event); // ends a hold that has not fired
    event->accept();
    update();
    // Comes last, because the callback may delete the row and no member may be touched after it. A
    // press that was held, or let go outside the row, does not count, so dragging off the row
    // cancels it.
    if (wasPressed && !held && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void EpisodeItemWidget::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // After this the row may be gone; only the event is used below.
        tap();
        event->accept();
        return;
    case Qt::Key_Delete:
        // The desktop's way to the list's row action, else to the menu's delete item, of a focused row.
        if (runRowAction()) {
            event->accept();
            return;
        }
        // The button outlives the episode it was made for, so the layout is asked too: a hidden
        // menu must not delete anything. The choice goes through the button, as if its delete item
        // had been picked.
        if (_menuButton && _layout.has(Kind::menuButton) && _menuButton->params().showDeleteOption) {
            _menuButton->choose(EpisodeMenuAction::delete_);
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Opens the default menu when the layout shows it, else the caller's. False means nothing was
// opened, which lets contextMenuEvent() pass the event on. popup() returns at once and does not
// wait for a choice.
bool EpisodeItemWidget::popUpMenu(const QPoint &globalPos) {
    EpisodeMoreMenuButton *button = nullptr;
    if (_menuButton && _layout.has(Kind::menuButton))
        button = _menuButton;
    else if (_callerMenuButton && _layout.has(Kind::callerMenuButton))
        button = _callerMenuButton;
    if (!button || !button->menu())
        return false;
    button->menu()->popup(globalPos);
    return true;
}

bool EpisodeItemWidget::offerRowAction(const QPoint &globalPos) {
    if (!_data.rowAction)
        return false;
    // One menu serves the row for its lifetime. It is emptied and filled at each opening, since a
    // rebind may have changed the label or the action.
    if (!_rowActionMenu)
        _rowActionMenu = MoreMenuButton::makeMenu(this);
    _rowActionMenu->clear();
    // The action of the episode shown now: a row rebound while its menu is open keeps the menu's action.
    const SharedRecord<EpisodeRowAction> action = _data.rowAction;
    MoreMenuButton::addMenuEntry(_rowActionMenu, EpisodeIcons::Shape::deleteOutline, action->label,
                                 MyTheme::getInstance().themeOf(this).color(ColorRole::error), this, [action] {
                                     if (action->run)
                                         action->run();
                                 });
    _rowActionMenu->popup(globalPos);
    return true;
}

// Runs the action directly and tells whether there was one. False, also given for an action
// without a function, lets the Delete key go on to the menu's delete item.
bool EpisodeItemWidget::runRowAction() {
    if (!_data.rowAction || !_data.rowAction->run)
        return false;
    // A copy: the action may rebind this row or delete it.
    const SharedRecord<EpisodeRowAction> action = _data.rowAction;
    action->run();
    return true;
}

void EpisodeItemWidget::contextMenuEvent(QContextMenuEvent *event) {
    // A right click (or the menu key) offers the list's row action, else opens the row's menu, where the pointer
    // is, as a long press would on touch.
    if (offerRowAction(event->globalPos())) {
        event->accept();
        return;
    }
    if (popUpMenu(event->globalPos()))
        event->accept();
    else
        QWidget::contextMenuEvent(event);
}

void EpisodeItemWidget::_onPicture(const QString &url) {
    // Missing icons are kept as empty strings, so an empty address would match every row that
    // lacks one and repaint it for nothing.
    if (url.isEmpty())
        return;
    // The signals come for pictures of other rows too. A repaint is enough, because covers and
    // icons have fixed rects whatever the picture's size.
    if (url == _values.episodeIcon || url == _values.podcastIcon)
        update();
}

void EpisodeItemWidget::_paintPicture(QPainter &painter, const EpisodeItemPiece &piece) {
    // For pictures, the piece's text holds the address. The address may be empty, and the grey is
    // handed over as the placeholder.
    RoundedPicture::drawInto(painter, piece.rect, piece.radius, piece.text, ImageUtils::kSquareBounds,
                             devicePixelRatioF(), QColor::fromRgba(kPlaceholder));
}

void EpisodeItemWidget::_prepareTexts() {
    // Clearing first makes resize() create empty entries; otherwise lines of the former layout
    // would stay in front of the new ones. Every piece gets an entry, even one without text, so
    // that paintEvent() can use the same index for both lists.
    _texts.clear();
    _texts.resize(std::size_t(_layout.pieces.size()));
    for (qsizetype i = 0; i < _layout.pieces.size(); ++i) {
        const EpisodeItemPiece &piece = _layout.pieces[i];
        std::vector<PaintedLine> &lines = _texts[std::size_t(i)];
        // Left-aligned and centred in the height of rect, clipped to rect when taller than it: where
        // QPainter::drawText with Qt::AlignLeft | Qt::AlignVCenter draws a line, to the pixel.
        const auto add = [&](const QString &text, const QRectF &rect, const QColor &color) {
            PaintedLine painted;
            painted.layout = laidOutLine(text, piece.font);
            painted.color = color;
            double width = 0;
            double height = 0;
            if (painted.layout->lineCount() > 0) {
                const QTextLine line = painted.layout->lineAt(0);
                width = line.naturalTextWidth();
                height = line.ascent() + line.descent();
            }
            // Half of the spare height goes above the line: 14 px of text in a rect of 20 start 3
            // px down. A line taller than its rect starts above it by the same rule, and is then
            // clipped.
            painted.at = QPointF(rect.left(), rect.top() + (rect.height() - height) / 2);
            // The clip is stored only when the line really leaves its rect, which spares
            // paintEvent() a save and restore for the many lines that fit.
            if (!rect.contains(QRectF(painted.at, QSizeF(width, height))))
                painted.clip = rect;
            lines.push_back(std::move(painted));
        };
        // Lines of the font's height from the top of rect, cut to its width.
        const auto addLines = [&](const QRectF &rect, int maxLines) {
            const double height = lineHeight(piece.font);
            if (maxLines <= 1 && !piece.text.isEmpty() && rect.width() > 0) {
                // Most single lines fit: laid out once, and cut only when they do not.
                add(piece.text, QRectF(rect.left(), rect.top(), rect.width(), height), piece.color);
                if (lines.back().layout->lineCount() == 0 ||
                    lines.back().layout->lineAt(0).naturalTextWidth() <= rect.width())
                    return;
                // Takes the trial line out again before the shortened one is added, or both would
                // be painted over each other.
                lines.pop_back();
            }
            double y = rect.top();
            for (const QString &text : elidedLines(piece.text, piece.font, rect.width(), maxLines)) {
                add(text, QRectF(rect.left(), y, rect.width(), height), piece.color);
                y += height;
            }
        };
        switch (piece.kind) {
        case Kind::title:
            addLines(piece.rect, piece.lines);
            break;
        case Kind::podcastName:
        case Kind::detailText:
        case Kind::dateText:
            addLines(piece.rect, 1);
            break;
        case Kind::albumChip:
            // Inset by the 8 px the chip's width allows for. addLines() begins at the top of its
            // rect, so the top is moved down to centre the text: 3 px for a line of 14 in the 20
            // px chip.
            addLines(piece.rect.adjusted(8, (piece.rect.height() - lineHeight(piece.font)) / 2, -8, 0), 1);
            break;
        case Kind::typePill:
            // Skips the inset, the icon and the gap, 4 + 12 + 2 = 18 px, and lets add() centre the
            // label in the height of the pill.
            add(piece.text, piece.rect.adjusted(4 + piece.size + 2, 0, 0, 0), piece.color);
            break;
        case Kind::progressText: {
            double x = piece.rect.left();
            for (const TextSpan &span : piece.spans) {
                const double w = textWidth(piece.font, span.text);
                // Each span starts where the one before it ends. The spare pixel keeps a small
                // difference between the measured and the laid-out width from causing a clip that
                // would shave the last glyph.
                add(span.text, QRectF(x, piece.rect.top(), w + 1, piece.rect.height()),
                    span.highlighted ? piece.highlight : piece.color);
                x += w;
            }
            break;
        }
        default:
            break;
        }
    }
    _textsReady = true;
}

void EpisodeItemWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = devicePixelRatioF();
    // Left until a paint needs it, so several relayouts before the next paint shape the texts
    // once, and rows that are never painted do not shape them at all.
    if (!_textsReady)
        _prepareTexts();
    const auto drawTexts = [&](qsizetype index) {
        for (const PaintedLine &line : _texts[std::size_t(index)]) {
            painter.setPen(line.color);
            if (line.clip) {
                painter.save();
                // Narrows the clip already in force instead of replacing it, so the line cannot be
                // drawn outside the region being painted. save() and restore() then keep it from
                // affecting the next piece.
                painter.setClipRect(*line.clip, Qt::IntersectClip);
            }
            line.layout->draw(&painter, line.at);
            if (line.clip)
                painter.restore();
        }
    };
    // The list's order is the stacking order: backgrounds were added first, the speaker badge
    // last.
    for (qsizetype i = 0; i < _layout.pieces.size(); ++i) {
        const EpisodeItemPiece &piece = _layout.pieces[i];
        switch (piece.kind) {
        case Kind::background:
        case Kind::playingBar:
        case Kind::divider:
        case Kind::separator:
        case Kind::card:
            if (piece.radius > 0) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(piece.color);
                painter.drawRoundedRect(piece.rect, piece.radius, piece.radius);
            } else {
                painter.fillRect(piece.rect, piece.color);
            }
            break;
        case Kind::cover:
        case Kind::podcastIcon:
            _paintPicture(painter, piece);
            break;
        case Kind::title:
        case Kind::podcastName:
        case Kind::detailText:
        case Kind::dateText:
        case Kind::progressText:
            drawTexts(i);
            break;
        case Kind::typePill: {
            // A pale tenth of the label's colour, which needs a copy because the icon and text use
            // the full one.
            QColor fill = piece.color;
            fill.setAlphaF(0.10);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(piece.rect, piece.radius, piece.radius);
            // The piece carries the episode type and not the icon, so the shape is looked up again
            // here.
            const auto look = typeLook(piece.type);
            if (look) {
                const int icon = int(piece.size);
                painter.drawPixmap(QPointF(piece.rect.left() + 4, piece.rect.center().y() - icon / 2.0),
                                   EpisodeIcons::pixmap(look->icon, icon, piece.color, dpr));
            }
            drawTexts(i);
            break;
        }
        case Kind::finishedBadge:
            // The padding, font size and icon size must be those the layout measured the badge
            // with, or its content would not fit the rect.
            FinishedBadgeWidget::paint(painter, piece.rect, piece.size, piece.iconSize, kSmallBadgePadding);
            break;
        case Kind::detailIcon:
            painter.drawPixmap(piece.rect.topLeft(), EpisodeIcons::asset(piece.text, int(piece.size), dpr));
            break;
        case Kind::speakerBadge:
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 138));
            painter.drawEllipse(piece.rect);
            // The 12 px speaker is centred on the 16 px disc, hence 2 px from its corner.
            painter.drawPixmap(piece.rect.topLeft() + QPointF(2, 2),
                               EpisodeIcons::pixmap(EpisodeIcons::Shape::speaker, 12, Qt::white, dpr));
            break;
        case Kind::albumChip: {
            QColor fill = piece.color;
            fill.setAlphaF(0.10);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(piece.rect, piece.radius, piece.radius);
            drawTexts(i);
            break;
        }
        case Kind::dateRing:
            painter.setPen(QPen(piece.color, 2));
            painter.setBrush(Qt::white);
            // The 2 px pen runs half outside the outline it follows. Drawing in by 1 keeps the
            // whole ring within its 10 px rect.
            painter.drawEllipse(piece.rect.adjusted(1, 1, -1, -1));
            break;
        case Kind::railStroke:
            painter.fillRect(piece.rect, piece.color);
            break;
        case Kind::railDot:
            painter.setPen(Qt::NoPen);
            painter.setBrush(piece.color);
            painter.drawEllipse(piece.rect);
            break;
        // These are child widgets and paint themselves. Their pieces only hold the place that
        // _placeChildren() gives them.
        case Kind::documentButton:
        case Kind::menuButton:
        case Kind::callerMenuButton:
            break;
        }
    }
    // A faint black over the whole row, painted after the pieces so that it darkens the cover and
    // texts as well.
    if (_pressed)
        painter.fillRect(rect(), QColor(0, 0, 0, 10));
    // Rows take the focus from the keyboard only, so the ring shows where Enter and Space act.
    if (_keyboardFocus->shown())
        paintFocusRing(painter, QRectF(rect()), 4, MyTheme::getInstance().themeOf(this));
}
