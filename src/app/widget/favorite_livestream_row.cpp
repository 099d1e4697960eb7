/*
 * Paints one livestream as a clickable row and follows it through rebinding. bind stores the
 * livestream and its mark, renews the accessible name and asks for a repaint; paintEvent then
 * works everything out from those members. Mouse and keyboard activation both arrive as the
 * clicked signal, which leads to tap and the caller's handler. Fonts come from the light theme and
 * text colours are constants, so the text looks the same under any theme.
 */
#include "widget/favorite_livestream_row.h"

#include "design/my_theme.h"
#include "utils/image_utils.h"
#include "widget/accessible_leaf_button.h"
#include "widget/rounded_picture.h"
#include "widget/text_lines.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kRowSidePadding = 16;
constexpr int kRowVerticalPadding = 12;
constexpr int kLogoGap = 12;
constexpr double kLogoRadius = 8;
constexpr int kDotSide = 8;
constexpr int kDotGap = 6;
constexpr int kLiveGap = 8;
constexpr int kTextGap = 4;
const QColor kLiveRed(0xE5, 0x39, 0x35);
const QColor kRowTitle(0x21, 0x21, 0x21);
const QColor kRowDescription(0x75, 0x75, 0x75);
const QString kLiveText = QStringLiteral("LIVE");

QFont rowNameFont() {
    QFont font = lightTheme().font(TextRole::titleMedium);
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont rowDescriptionFont() {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(13);
    return font;
}

QFont rowLiveFont() {
    QFont font = lightTheme().font(TextRole::labelSmall);
    font.setPointSizeF(11);
    font.setWeight(QFont::Bold);
    return font;
}
} // namespace

FavoriteLivestreamRow::FavoriteLivestreamRow(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("favoriteLivestreamRow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kRowHeight);
    makeAccessibleLeafButton(this);
    connect(this, &QAbstractButton::clicked, this, &FavoriteLivestreamRow::tap);
    ImageUtils &images = ImageUtils::getInstance();
    // The image service is shared, so these signals also report pictures of other rows. Only the
    // logo bound at that moment causes a repaint; a late arrival for an earlier livestream is
    // ignored. The empty check matters because a row without a logo would otherwise match an empty
    // url.
    const auto arrived = [this](const QString &url, QSize) {
        if (!url.isEmpty() && url == _livestream.logoFullUrl.value_or(QString()))
            update();
    };
    connect(&images, &ImageUtils::pictureReady, this, arrived);
    connect(&images, &ImageUtils::pictureFailed, this, arrived);
}

void FavoriteLivestreamRow::bind(const LivestreamBean &livestream, bool showsLiveMark) {
    _livestream = livestream;
    _liveMark = showsLiveMark;
    // Must follow the two assignments, since the label is put together from them.
    setAccessibleName(accessibleLabel());
    update();
}

QString FavoriteLivestreamRow::accessibleLabel() const {
    const QString name = _livestream.name.value_or(QString());
    const QString description = _livestream.description.value_or(QString());
    // A missing name or description counts as empty but keeps its separator: a marked row named
    // "A" without description reads "直播,A,".
    if (_liveMark)
        return QStringLiteral("直播,") + name + QLatin1Char(',') + description;
    return name + QStringLiteral("，") + description;
}

void FavoriteLivestreamRow::tap() {
    if (_onTap)
        _onTap(_livestream);
}

QSize FavoriteLivestreamRow::sizeHint() const {
    // The width comes to 16 * 2 + 72 + 12 + 120 = 236, leaving 120 for text. The expanding policy
    // lets a layout go beyond it.
    return {kRowSidePadding * 2 + kLogoSide + kLogoGap + 120, kRowHeight};
}

void FavoriteLivestreamRow::keyPressEvent(QKeyEvent *event) {
    // QAbstractButton handles Space by itself; Return and Enter are added here and go through
    // click(), so they take the same path as the mouse.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void FavoriteLivestreamRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed is tested first because the pointer is usually over the row then too, and the
    // stronger tint should win.
    if (isDown())
        painter.fillRect(rect(), QColor(0, 0, 0, 20));
    else if (underMouse())
        painter.fillRect(rect(), QColor(0, 0, 0, 8));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset of 2 keeps the 1.5 wide outline wholly inside the widget, where it would
        // otherwise be cut at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
    const qreal dpr = devicePixelRatioF();
    const QRectF logo(kRowSidePadding, kRowVerticalPadding, kLogoSide, kLogoSide);
    RoundedPicture::drawInto(painter, logo, kLogoRadius, _livestream.logoFullUrl.value_or(QString()),
                             ImageUtils::kSquareBounds, dpr, QColor::fromRgba(0xFFF6F6F6));

    const double left = logo.right() + kLogoGap;
    // At a width of 400, left is 16 + 72 + 12 = 100 and the text gets 400 - 16 - 100 = 284. Rows
    // narrower than 116 get 0 rather than a negative width.
    const double textWidth = qMax(0.0, width() - kRowSidePadding - left);
    const QFont nameFont = rowNameFont();
    const double nameHeight = TextLines::lineHeight(nameFont);
    const QFont descriptionFont = rowDescriptionFont();
    const QStringList description =
        TextLines::elidedLines(_livestream.description.value_or(QString()), descriptionFont, textWidth, 2);
    // Counts the description lines really present. With a 22 high name and two lines of 18 the
    // block is 22 + 4 + 36 = 62, so it starts at 12 + (72 - 62) / 2 = 17. A block taller than the
    // logo starts level with the logo's top.
    const double blockHeight = nameHeight + kTextGap + description.size() * TextLines::lineHeight(descriptionFont);
    // The text block sits in the middle of the logo's height.
    const double top = logo.top() + qMax(0.0, (logo.height() - blockHeight) / 2);
    double x = left;
    if (_liveMark) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kLiveRed);
        painter.drawEllipse(QRectF(x, top + (nameHeight - kDotSide) / 2, kDotSide, kDotSide));
        x += kDotSide + kDotGap;
        const QFont liveFont = rowLiveFont();
        const QFontMetricsF liveMetrics(liveFont);
        painter.setFont(liveFont);
        painter.setPen(kLiveRed);
        const QRectF liveBox(x, top, liveMetrics.horizontalAdvance(kLiveText) + 1, nameHeight);
        painter.drawText(liveBox, Qt::AlignLeft | Qt::AlignVCenter, kLiveText);
        x = liveBox.right() + kLiveGap;
    }
    // The name gets what the mark leaves. With left 100, a text width of 284 and a "LIVE" box 31
    // wide, x has moved to 100 + 14 + 31 + 8 = 153, leaving 384 - 153 = 231; without the mark it
    // has all 284.
    const double nameWidth = qMax(0.0, left + textWidth - x);
    const QFontMetricsF nameMetrics(nameFont);
    painter.setFont(nameFont);
    painter.setPen(kRowTitle);
    painter.drawText(QRectF(x, top, nameWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(_livestream.name.value_or(QString()), Qt::ElideRight, nameWidth));
    // Starts at left, not x, so the description lines up under the dot instead of under the name.
    TextLines::drawLines(painter, QRectF(left, top + nameHeight + kTextGap, textWidth, blockHeight), description,
                         descriptionFont, kRowDescription);
}
