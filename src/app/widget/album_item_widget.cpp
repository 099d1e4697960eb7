/*
 * Shows an album as a list row or a grid tile, laid out as pieces and painted by one widget.
 * bind() resolves the data to plain values, _relayout() has AlbumLayoutBuilder turn them into
 * placed pieces, and paintEvent() draws those in order. The menu buttons are real child widgets
 * set at their pieces' rectangles. Texts are prepared at the first paint after a layout, since
 * many layouts may come before one. itemHeight() gives the same height as the builder without
 * building anything, so the two must change together.
 */
#include "widget/album_item_widget.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "utils/guarded_context.h"
#include "utils/image_utils.h"
#include "widget/accessible_factory.h"
#include "widget/accessible_widget_list.h"
#include "widget/episode_icons.h"
#include "widget/keyboard_focus.h"
#include "widget/rounded_picture.h"
#include "widget/text_lines.h"
#include "widget/view_width.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <utility>

using AlbumKind = AlbumItemPiece::Kind;

const QString AlbumItemWidget::albumRoute = QStringLiteral("/collect/recDetails");

QString toString(AlbumItemStyle style) {
    switch (style) {
    case AlbumItemStyle::grid:
        return QStringLiteral("AlbumItemStyle.grid");
    case AlbumItemStyle::list:
        return QStringLiteral("AlbumItemStyle.list");
    case AlbumItemStyle::responsiveGrid:
        return QStringLiteral("AlbumItemStyle.responsiveGrid");
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// Values

AlbumItemValues AlbumItemValues::resolve(const AlbumItemData &data) {
    AlbumItemValues v;
    // Without an album the values keep their defaults, and the item still lays out and paints.
    if (!data.album)
        return v;
    const AlbumBean &album = *data.album;
    v.id = album.id.value_or(QString());
    v.name = album.name.value_or(QString());
    v.cover = album.logoFullUrl.value_or(QString());
    if (album.podcast) {
        v.podcastName = album.podcast->name.value_or(QString());
        v.podcastIcon = album.podcast->logoFullUrl.value_or(QString());
    }
    // A missing play count reads "0", because its text is drawn in both styles; other missing
    // texts stay empty.
    v.playedCount = album.playedCountStr.value_or(QStringLiteral("0"));
    v.episodeCount = album.episodeCount;
    return v;
}

// Parts that are empty are left out along with their comma. Name "A", podcast "B" and 12 episodes
// give "专辑，A，B，共 12 节"; with no values at all the label is "专辑".
QString albumItemLabel(const AlbumItemValues &values) {
    QStringList parts{QStringLiteral("专辑")};
    if (!values.name.isEmpty())
        parts << values.name;
    if (!values.podcastName.isEmpty())
        parts << values.podcastName;
    if (values.episodeCount > 0)
        parts << QStringLiteral("共 %1 节").arg(values.episodeCount);
    return parts.join(QChar(0xFF0C));
}

// ---------------------------------------------------------------------------------------------------------------
// Layout

namespace {
constexpr QRgb kAlbumPodcastGrey = 0xFF666666;
constexpr QRgb kAlbumDetailGrey = 0xFF999999;
constexpr QRgb kAlbumDividerColour = 0xFFE8E8E8;
constexpr QRgb kAlbumPlaceholder = 0xFFF2F2F2;
constexpr QRgb kAlbumBadgeFill = 0x73000000; // black at 45 %
const QString kAlbumListenerIcon = QStringLiteral(":/images/recommend/ic_home_listener.webp");

// The row: a 64 px cover, then the text column, which the divider starts under.
constexpr double kRowPadLeft = 16;
constexpr double kRowPadRight = 4;
constexpr double kRowPadPlain = 16; // the right padding without a menu
constexpr double kRowPadVertical = 12;
constexpr double kRowCover = 64;
// The left padding of 16, the cover's 64 and a gap of 18.
constexpr double kRowTextX = 98;
constexpr double kRowPodcastLine = 18;
constexpr double kRowPodcastIcon = 16;
constexpr double kRowGap = 6;
constexpr double kRowDetailIcon = 12;
constexpr double kRowMenuIconSize = 20;

// The tile: the cover, then the name in a box as wide as the cover and 36 px high.
constexpr double kTileNameGap = 6;
constexpr double kTileNameBox = 36;
constexpr double kTileBadgeInset = 6;
constexpr double kTileBadgeIcon = 10;
constexpr double kTileMenuIconSize = 20;
constexpr double kTileMenuInset = 2;

QFont albumFont(double pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    // Qt refuses a pixel size of zero or less, so the rounded size is held at 1 or more.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

// Members are initialised in the order they are declared, and the line heights measure the fonts
// above them, so the fonts must stay first.
struct AlbumFonts {
    QFont rowName = albumFont(15, QFont::DemiBold);
    QFont podcast = albumFont(12);
    QFont detail = albumFont(12);
    QFont tileName = albumFont(12, QFont::Bold);
    QFont badge = albumFont(10);
    double rowNameLine = TextLines::lineHeight(rowName);
    double detailLine = qMax(kRowDetailIcon, TextLines::lineHeight(detail));
    double badgeLine = TextLines::lineHeight(badge);
};

const AlbumFonts &albumFonts() {
    // Made on the first call, because the fonts derive from the application's font, and then kept
    // for the whole run.
    static const AlbumFonts fonts;
    return fonts;
}

// Text widths, measured once per font and text: every row of a long list is laid out through these.
double albumTextWidth(const QFont &font, const QString &text) {
    static QHash<QFont, QHash<QString, double>> measured;
    QHash<QString, double> &widths = measured[font];
    if (auto it = widths.constFind(text); it != widths.constEnd())
        return *it;
    // Bounds the memory each font's table takes: at 4096 texts the table is emptied and fills
    // again as texts are measured.
    if (widths.size() >= 4096)
        widths.clear();
    // Rounded up so that a box of this width holds the text without cutting its last fraction of a
    // pixel.
    const double width = std::ceil(QFontMetricsF(font).horizontalAdvance(text));
    widths.insert(text, width);
    return width;
}

bool isTileStyle(AlbumItemStyle style) {
    return style == AlbumItemStyle::grid || style == AlbumItemStyle::responsiveGrid;
}

QString countText(qint64 count) {
    return QStringLiteral("共%1节").arg(count);
}

bool rowHasPodcastLine(const AlbumItemValues &values) {
    return !values.podcastName.isEmpty();
}

// Answers from the raw data what the overload above answers from resolved values, without copying
// strings. Both must agree, or itemHeight() would differ from the height of the built row.
bool rowHasPodcastLine(const AlbumItemData &data) {
    return data.album && data.album->podcast && data.album->podcast->name && !data.album->podcast->name->isEmpty();
}

// Counts two name lines however short the name is, so rows with the same parts are equally high.
// With a name line of 20 and a detail line of 16, the column is 40 + 6 + 16 = 62; the 64 pixel
// cover wins and the body is 88. A podcast line adds 24, so the column is 86 and the body 110.
double rowBodyHeight(bool podcastLine) {
    const AlbumFonts &f = albumFonts();
    const double column = 2 * f.rowNameLine + (podcastLine ? kRowGap + kRowPodcastLine : 0) + kRowGap + f.detailLine;
    return kRowPadVertical + qMax(kRowCover, column) + kRowPadVertical;
}

// Eight pixels of room on each side of the icon: an icon of 20 gives a button of 36.
double menuSide(double iconSize) {
    return std::round(iconSize) + 16;
}

// Builds one layout and hands it out by move, so a builder serves for a single build call. It
// holds references to the data, values and theme, which must outlive it.
class AlbumLayoutBuilder {
public:
    AlbumLayoutBuilder(const AlbumItemData &data, const AlbumItemValues &values, int width, const ThemeData &theme)
        : d(data), v(values), width(width), theme(theme), f(albumFonts()) {}

    // The reference points into the list and holds only until the next add(), which may move the
    // list's storage; fill in a piece before adding another.
    AlbumItemPiece &add(AlbumKind kind, QRectF rect) {
        AlbumItemPiece piece;
        piece.kind = kind;
        piece.rect = rect;
        layout.pieces.append(piece);
        return layout.pieces.last();
    }

    AlbumItemLayout buildRow() {
        const bool podcastLine = rowHasPodcastLine(v);
        const double body = rowBodyHeight(podcastLine);
        // Every row but the last gets one more pixel, where the divider is drawn; the body is
        // centred without it.
        layout.height = int(std::ceil(body)) + (d.isLast ? 0 : 1);

        auto &cover = add(AlbumKind::cover, QRectF(kRowPadLeft, (body - kRowCover) / 2, kRowCover, kRowCover));
        cover.text = v.cover;
        cover.radius = 6;

        double textRight = width - kRowPadPlain;
        // A button given by the caller replaces the standard one and needs no album; the standard
        // one needs both the flag and an album.
        if (d.moreMenuButton || (d.showMoreMenu && d.album)) {
            const double side = d.moreMenuButton
                                    ? menuSide(d.moreMenuButton->iconSize.value_or(MoreMenuButton::kDefaultIconSize))
                                    : menuSide(kRowMenuIconSize);
            // In a row 400 wide, an icon of 20 puts the button at 400 - 4 - 36 = 360 and ends the
            // text at 356, leaving 258 for it. Without a menu the text ends at 384 and has 286.
            const double x = width - kRowPadRight - side;
            add(d.moreMenuButton ? AlbumKind::callerMenuButton : AlbumKind::menuButton,
                QRectF(x, (body - side) / 2, side, side));
            textRight = x - 4;
        }
        const double textW = qMax(0.0, textRight - kRowTextX);

        // The column is centred as drawn: a name that fits on one line takes one.
        const int nameLines = albumTextWidth(f.rowName, v.name) <= textW ? 1 : 2;
        // Unlike rowBodyHeight(), this uses the lines the name really takes. With the line heights
        // of 20 and 16 and no podcast, one line gives 42, so the column starts at (88 - 42) / 2 =
        // 23.
        const double column =
            nameLines * f.rowNameLine + (podcastLine ? kRowGap + kRowPodcastLine : 0) + kRowGap + f.detailLine;
        double y = (body - column) / 2;
        auto &name = add(AlbumKind::name, QRectF(kRowTextX, y, textW, nameLines * f.rowNameLine));
        name.text = v.name;
        name.font = f.rowName;
        name.lines = nameLines;
        name.color = theme.color(ColorRole::onSurface);
        y += nameLines * f.rowNameLine;

        if (podcastLine) {
            y += kRowGap;
            double x = kRowTextX;
            // Without a picture the podcast's name starts at the column's edge; with one it starts
            // 22 pixels further in.
            if (!v.podcastIcon.isEmpty()) {
                auto &icon = add(AlbumKind::podcastIcon, QRectF(x, y + (kRowPodcastLine - kRowPodcastIcon) / 2,
                                                                kRowPodcastIcon, kRowPodcastIcon));
                icon.text = v.podcastIcon;
                icon.radius = kRowPodcastIcon / 2;
                x += kRowPodcastIcon + 6;
            }
            auto &podcast = add(AlbumKind::podcastName, QRectF(x, y, qMax(0.0, textRight - x), kRowPodcastLine));
            podcast.text = v.podcastName;
            podcast.font = f.podcast;
            podcast.color = QColor::fromRgba(kAlbumPodcastGrey);
            y += kRowPodcastLine;
        }

        y += kRowGap;
        const QColor grey = QColor::fromRgba(kAlbumDetailGrey);
        const QString count = countText(v.episodeCount);
        // Capped at the column, so in a very narrow row the count is elided when its text is
        // prepared.
        const double countW = qMin(textW, albumTextWidth(f.detail, count));
        auto &countPiece = add(AlbumKind::countText, QRectF(kRowTextX, y, countW, f.detailLine));
        countPiece.text = count;
        countPiece.font = f.detail;
        countPiece.color = grey;
        double x = kRowTextX + countW + 12;
        add(AlbumKind::listenerIcon,
            QRectF(x, y + (f.detailLine - kRowDetailIcon) / 2, kRowDetailIcon, kRowDetailIcon));
        x += kRowDetailIcon + 3;
        auto &played = add(AlbumKind::playedText, QRectF(x, y, qMax(0.0, textRight - x), f.detailLine));
        played.text = v.playedCount;
        played.font = f.detail;
        played.color = grey;

        if (!d.isLast) {
            auto &divider = add(AlbumKind::divider, QRectF(kRowTextX, layout.height - 1, width - kRowTextX, 0.5));
            divider.color = QColor::fromRgba(kAlbumDividerColour);
        }
        // The layout is a member, so without the move the return would copy it.
        return std::move(layout);
    }

    // The pieces are painted in the order they are added, so the cover comes before the badges
    // that lie on it. A side of 100 in a width of 120 starts at 10 and gives a height of 100 + 6 +
    // 36 = 142.
    AlbumItemLayout buildTile(double side) {
        layout.height = int(std::ceil(side + kTileNameGap + kTileNameBox));
        const double left = qMax(0.0, (width - side) / 2);
        const QRectF coverRect(left, 0, side, side);
        auto &cover = add(AlbumKind::cover, coverRect);
        cover.text = v.cover;
        cover.radius = 8;

        const double badgeH = qMax(kTileBadgeIcon, f.badgeLine) + 4;
        // Both badges share this top edge: with a badge line of 14 their height is 18, so on a
        // cover of 100 they start at 76.
        const double badgeY = coverRect.bottom() - kTileBadgeInset - badgeH;
        if (v.episodeCount > 0) {
            const QString count = countText(v.episodeCount);
            // Five pixels of padding on each side of the text.
            const double w = albumTextWidth(f.badge, count) + 10;
            auto &badge = add(AlbumKind::countBadge, QRectF(left + kTileBadgeInset, badgeY, w, badgeH));
            badge.text = count;
            badge.font = f.badge;
            badge.color = Qt::white;
            badge.radius = 4;
        }
        // Padding, icon, gap, text and padding: a text of 20 gives 5 + 10 + 2 + 20 + 5 = 42.
        // _prepareTexts() and paintEvent() use the same offsets, so all three must change
        // together.
        const double playedW = 5 + kTileBadgeIcon + 2 + albumTextWidth(f.badge, v.playedCount) + 5;
        auto &played =
            add(AlbumKind::playedBadge, QRectF(coverRect.right() - kTileBadgeInset - playedW, badgeY, playedW, badgeH));
        played.text = v.playedCount;
        played.font = f.badge;
        played.color = Qt::white;
        played.radius = 4;

        if (d.showMoreMenu && d.album) {
            const double menu = menuSide(kTileMenuIconSize);
            // Whole pixels: the button is a widget placed at this rect.
            const double x = std::floor(coverRect.right() - kTileMenuInset - menu);
            add(AlbumKind::menuButton, QRectF(x, kTileMenuInset, menu, menu));
        }

        auto &name = add(AlbumKind::name, QRectF(left, side + kTileNameGap, side, kTileNameBox));
        name.text = v.name;
        name.font = f.tileName;
        // The box is always split in two, so a name of one line stands in the upper half and names
        // line up across a grid row.
        name.lines = 2;
        name.centred = true;
        name.color = theme.color(ColorRole::onSurface);
        return std::move(layout);
    }

private:
    AlbumItemLayout layout;
    const AlbumItemData &d;
    const AlbumItemValues &v;
    int width;
    const ThemeData &theme;
    const AlbumFonts &f;
};

// The row's listener picture as drawn on the tiles' dark badges: the same drawing in white.
QPixmap whiteListenerIcon(int size, qreal dpr) {
    static QHash<QString, QPixmap> made;
    // The pixel ratio is part of the key, since a screen with another ratio needs another pixmap.
    const QString key = QStringLiteral("%1/%2").arg(size).arg(dpr);
    if (auto it = made.constFind(key); it != made.constEnd())
        return *it;
    QPixmap pixmap = EpisodeIcons::asset(kAlbumListenerIcon, size, dpr);
    {
        QPainter painter(&pixmap);
        // Keeps the picture's transparency and replaces its colours with the fill. The painter's
        // block ends before the pixmap is stored and returned, as a pixmap should not be copied
        // while it is painted on.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The painter works in logical pixels, so the device size is divided by the ratio.
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(pixmap.size()) / dpr), Qt::white);
    }
    made.insert(key, pixmap);
    return pixmap;
}

// Covers up to the square builders' bounds decode at those; larger tiles at the banners' bounds, so that a
// wide window's tiles stay sharp. Two sizes only: a resized window never fetches a picture again.
QSize coverBounds(const QRectF &rect, qreal dpr) {
    // Measured in device pixels: a cover of 64 at a ratio of 2 counts as 128.
    const double device = qMax(rect.width(), rect.height()) * dpr;
    return device <= ImageUtils::kSquareBounds.width() ? ImageUtils::kSquareBounds : ImageUtils::kBannerBounds;
}
} // namespace

// Each bound belongs to the wider class: 600 gives 4 columns and 599 gives 3.
int AlbumItemWidget::responsiveColumns(int viewWidth) {
    if (viewWidth >= 1200)
        return 7;
    if (viewWidth >= 1000)
        return 6;
    if (viewWidth >= 800)
        return 5;
    if (viewWidth >= 600)
        return 4;
    return 3;
}

double AlbumItemWidget::tileSide(const AlbumItemData &data, int viewWidth) {
    double side = 0;
    if (data.style == AlbumItemStyle::responsiveGrid) {
        const int columns = responsiveColumns(viewWidth);
        // Takes 30 off for the sides and 12 for each gap, then shares out the rest: a view of 600
        // has 4 columns, so (600 - 30 - 36) / 4 = 133.5.
        side = (viewWidth - 30.0 - (columns - 1) * 12.0) / columns;
    } else {
        // A size set by the caller wins; otherwise three tiles share the view, and 390 gives (390
        // - 84) / 3 = 102.
        side = data.imageSize.value_or((viewWidth - 84.0) / 3);
    }
    // A view narrower than its margins and gaps would give a negative side.
    return qMax(0.0, side);
}

int AlbumItemWidget::itemHeight(const AlbumItemData &data, int viewWidth) {
    if (isTileStyle(data.style))
        return int(std::ceil(tileSide(data, viewWidth) + kTileNameGap + kTileNameBox));
    // Needs no width, because a row reserves two name lines whatever its width.
    return int(std::ceil(rowBodyHeight(rowHasPodcastLine(data)))) + (data.isLast ? 0 : 1);
}

// A tile takes its cover's side from viewWidth and is centred in width; a row uses width alone.
AlbumItemLayout AlbumItemWidget::computeLayout(const AlbumItemData &data, const AlbumItemValues &values, int width,
                                               int viewWidth, const ThemeData &theme) {
    AlbumLayoutBuilder builder(data, values, width, theme);
    if (isTileStyle(data.style))
        return builder.buildTile(tileSide(data, viewWidth));
    return builder.buildRow();
}

// ---------------------------------------------------------------------------------------------------------------
// Widget

AlbumItemWidget::AlbumItemWidget(AlbumItemData data, QWidget *parent)
    : QWidget(parent), _viewWidth(new ViewWidth(this, [this] { _followView(); })) {
    // Comes first, before bind() can announce a name and so have the node made.
    installAccessibleNode<AlbumItemWidget, AccessiblePressableRow<AlbumItemWidget>>();
    setFocusPolicy(Qt::TabFocus);
    _keyboardFocus = new KeyboardFocus(this);
    setCursor(Qt::PointingHandCursor);
    ImageUtils &images = ImageUtils::getInstance();
    const auto arrived = [this](const QString &url) {
        // A repaint is enough: the pieces' sizes do not depend on the pictures. A failure repaints
        // too.
        if (!url.isEmpty() && (url == _values.cover || url == _values.podcastIcon))
            update();
    };
    connect(&images, &ImageUtils::pictureReady, this, [arrived](const QString &url, QSize) { arrived(url); });
    connect(&images, &ImageUtils::pictureFailed, this, [arrived](const QString &url, QSize) { arrived(url); });
    bind(std::move(data));
}

AlbumItemWidget::~AlbumItemWidget() = default;

void AlbumItemWidget::bind(AlbumItemData data) {
    _data = std::move(data);
    _values = AlbumItemValues::resolve(_data);
    // A press begun on the old album must not open the new one when the button is let go.
    _pressed = false;
    _relayout();
    // The size hint follows the data, so a parent layout has to ask for it again.
    updateGeometry();
}

bool AlbumItemWidget::_isTile() const {
    return isTileStyle(_data.style);
}

int AlbumItemWidget::viewWidth() const {
    return ViewWidth::of(this);
}

QString AlbumItemWidget::accessibleLabel() const {
    return albumItemLabel(_values);
}

QSize AlbumItemWidget::sizeHint() const {
    // A row has no width of its own: it hints the width it has now, or 400 before it has one.
    const int w = _isTile() ? int(std::ceil(tileSide(_data, viewWidth()))) : (width() > 0 ? width() : 400);
    return {w, itemHeight(_data, viewWidth())};
}

int AlbumItemWidget::heightForWidth(int) const {
    return itemHeight(_data, viewWidth());
}

void AlbumItemWidget::_relayout() {
    // Remembered so that _followView() can tell whether the view's width has changed since this
    // layout.
    _laidOutViewWidth = viewWidth();
    _layout = computeLayout(_data, _values, qMax(1, width()), _laidOutViewWidth, MyTheme::getInstance().themeOf(this));
    // The prepared texts are matched to the pieces by index, so new pieces make the old texts
    // useless.
    _textsReady = false;
    _placeChildren();
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// Creates a button the first time its piece appears and keeps it afterwards, giving it new
// parameters or hiding it, so an item bound again and again does not rebuild its buttons.
void AlbumItemWidget::_placeChildren() {
    const auto place = [](QWidget *widget, const AlbumItemPiece *piece) {
        if (!widget)
            return;
        if (piece) {
            // Widgets sit on whole pixels, so the rectangle grows to the smallest whole one that
            // holds it.
            widget->setGeometry(piece->rect.toAlignedRect());
            widget->show();
        } else {
            widget->hide();
        }
    };
    const AlbumItemPiece *menu = _layout.find(AlbumKind::menuButton);
    if (menu && _data.album) {
        AlbumMoreMenuButtonParams params;
        params.album = *_data.album;
        params.iconSize = _isTile() ? kTileMenuIconSize : kRowMenuIconSize;
        if (_isTile())
            params.iconColor = QColor(Qt::white);
        if (!_menuButton)
            _menuButton = new AlbumMoreMenuButton(std::move(params), this);
        else
            _menuButton->setParams(std::move(params));
    }
    place(_menuButton, menu);

    const AlbumItemPiece *caller = _layout.find(AlbumKind::callerMenuButton);
    // The builder adds this piece only when the data holds the caller's parameters, so the
    // optional has a value here.
    if (caller) {
        if (!_callerMenuButton)
            _callerMenuButton = new AlbumMoreMenuButton(*_data.moreMenuButton, this);
        else
            _callerMenuButton->setParams(*_data.moreMenuButton);
    }
    place(_callerMenuButton, caller);
}

QList<QWidget *> AlbumItemWidget::shownButtons() const {
    QList<QWidget *> shown;
    // Asks the layout and not the widget's visibility, which is false for every child while the
    // item itself is not yet on screen.
    if (_menuButton && _layout.has(AlbumKind::menuButton))
        shown << _menuButton;
    if (_callerMenuButton && _layout.has(AlbumKind::callerMenuButton))
        shown << _callerMenuButton;
    return shown;
}

void AlbumItemWidget::tap() {
    startDetached(
        NavigatorProxy::instance().pushNamed(albumRoute, QVariantMap{{QStringLiteral("albumId"), _values.id}}));
}

void AlbumItemWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _relayout();
}

void AlbumItemWidget::_followView() {
    // Rows are left alone, since their layout does not depend on the view's width. An unchanged
    // width stops here too, which keeps repeated notices cheap.
    if (_isTile() && _laidOutViewWidth != viewWidth()) {
        _relayout();
        updateGeometry();
    }
}

void AlbumItemWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A tile's cover follows the view's width; a row's does not depend on it.
    if (_isTile())
        _viewWidth->follow();
    // The view may have changed width while the item was hidden or had another parent.
    _followView();
}

void AlbumItemWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        update();
    }
    // Accepted for every button, so a press on the item does not go on to the widget behind it.
    event->accept();
}

void AlbumItemWidget::mouseReleaseEvent(QMouseEvent *event) {
    // Letting go of any button ends the press. The tap needs a left press begun here and a release
    // inside the item, so dragging off before letting go cancels it.
    const bool wasPressed = std::exchange(_pressed, false);
    update();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void AlbumItemWidget::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        tap();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void AlbumItemWidget::_prepareTexts() {
    // One entry for each piece, empty for those without text, so paintEvent() can use the same
    // index for both lists.
    _texts.assign(std::size_t(_layout.pieces.size()), {});
    for (qsizetype i = 0; i < _layout.pieces.size(); ++i) {
        const AlbumItemPiece &piece = _layout.pieces[i];
        std::vector<PaintedLine> &lines = _texts[std::size_t(i)];
        const auto add = [&](const QString &text, const QRectF &slot, bool centred) {
            PaintedLine line;
            line.text = QStaticText(text);
            // Without this Qt guesses the format, and a name that looks like markup would be drawn
            // as rich text.
            line.text.setTextFormat(Qt::PlainText);
            line.text.prepare(QTransform(), piece.font);
            const QSizeF size = line.text.size();
            const double x = centred ? slot.left() + (slot.width() - size.width()) / 2 : slot.left();
            // Centred upright in its slot: a text 14 high in a slot of 18 starts 2 pixels down.
            line.at = QPointF(x, slot.top() + (slot.height() - size.height()) / 2);
            lines.push_back(std::move(line));
        };
        switch (piece.kind) {
        case AlbumKind::name: {
            // Shares the height among the lines planned for: a tile's 36 over 2 gives steps of 18,
            // even when the name fills only one.
            const double step = piece.rect.height() / qMax(1, piece.lines);
            double y = piece.rect.top();
            for (const QString &text :
                 TextLines::elidedLines(piece.text, piece.font, piece.rect.width(), piece.lines)) {
                add(text, QRectF(piece.rect.left(), y, piece.rect.width(), step), piece.centred);
                y += step;
            }
            break;
        }
        case AlbumKind::podcastName:
        case AlbumKind::countText:
        case AlbumKind::playedText:
            for (const QString &text : TextLines::elidedLines(piece.text, piece.font, piece.rect.width(), 1))
                add(text, piece.rect, false);
            break;
        case AlbumKind::countBadge:
            // Needs no eliding, because the badge was made as wide as its text.
            add(piece.text, piece.rect, true);
            break;
        case AlbumKind::playedBadge:
            add(piece.text, piece.rect.adjusted(5 + kTileBadgeIcon + 2, 0, -5, 0), false);
            break;
        default:
            break;
        }
    }
    _textsReady = true;
}

void AlbumItemWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = devicePixelRatioF();
    // Done here and not in _relayout(), so several layouts between two paints cost one
    // preparation.
    if (!_textsReady)
        _prepareTexts();
    const auto drawTexts = [&](qsizetype index, const QColor &color, const QFont &font) {
        painter.setPen(color);
        painter.setFont(font);
        for (const PaintedLine &line : _texts[std::size_t(index)])
            painter.drawStaticText(line.at, line.text);
    };
    const QColor placeholder = QColor::fromRgba(kAlbumPlaceholder);
    for (qsizetype i = 0; i < _layout.pieces.size(); ++i) {
        const AlbumItemPiece &piece = _layout.pieces[i];
        switch (piece.kind) {
        case AlbumKind::cover:
        case AlbumKind::podcastIcon:
            // For a picture piece, text holds the picture's address. The placeholder colour goes
            // along for when there is no picture to draw.
            RoundedPicture::drawInto(painter, piece.rect, piece.radius, piece.text, coverBounds(piece.rect, dpr), dpr,
                                     placeholder);
            break;
        case AlbumKind::name:
        case AlbumKind::podcastName:
        case AlbumKind::countText:
        case AlbumKind::playedText:
            drawTexts(i, piece.color, piece.font);
            break;
        case AlbumKind::listenerIcon:
            painter.drawPixmap(piece.rect.topLeft(),
                               EpisodeIcons::asset(kAlbumListenerIcon, int(piece.rect.width()), dpr));
            break;
        case AlbumKind::countBadge:
        case AlbumKind::playedBadge:
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(kAlbumBadgeFill));
            painter.drawRoundedRect(piece.rect, piece.radius, piece.radius);
            if (piece.kind == AlbumKind::playedBadge) {
                painter.drawPixmap(QPointF(piece.rect.left() + 5, piece.rect.center().y() - kTileBadgeIcon / 2),
                                   whiteListenerIcon(int(kTileBadgeIcon), dpr));
            }
            // The text goes on after the fill and the icon, or the badge's ground would cover it.
            drawTexts(i, piece.color, piece.font);
            break;
        case AlbumKind::divider:
            painter.fillRect(piece.rect, piece.color);
            break;
        case AlbumKind::menuButton:
        case AlbumKind::callerMenuButton:
            // Child widgets stand at these pieces and paint themselves.
            break;
        }
    }
    // Drawn after the pieces so that the tint covers the whole item, pictures included.
    if (_pressed)
        painter.fillRect(rect(), QColor(0, 0, 0, 10));
    // Rows take the focus from the keyboard only, so the ring shows where Enter and Space act.
    if (_keyboardFocus->shown())
        paintFocusRing(painter, QRectF(rect()), 4, MyTheme::getInstance().themeOf(this));
}
