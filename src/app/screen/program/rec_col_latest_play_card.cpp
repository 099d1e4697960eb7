/*
 * Measures, paints and handles input for one tappable card that hides itself when there is nothing
 * to continue. Data enters through setState, which stores the state and refreshes the accessible
 * name, the visibility and the picture. Measuring and painting are separate passes over that
 * state, sharing the fonts, the margins and the column width, so a change to the layout has to be
 * made in both. Mouse and keyboard input both end in tap, which emits the signal.
 */
#include "screen/program/rec_col_latest_play_card.h"

#include "design/my_theme.h"
#include "widget/accessible_factory.h"
#include "widget/accessible_widget_list.h"
#include "widget/text_lines.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr int kCardMarginX = 15;
constexpr int kCardMarginTop = 4;
constexpr int kCardMarginBottom = 10;
constexpr int kCardPadding = 12;
constexpr int kCardDisc = 40;
constexpr int kCardGap = 12;
constexpr int kCardNameLines = 2;
const QColor kCardTimeGrey(0x75, 0x75, 0x75);
const QColor kCardTrack(0xE0, 0xE0, 0xE0);

QFont latestPlayCardFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = lightTheme().font(TextRole::bodyMedium);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Width left for the text beside the disc: both margins, both paddings, the disc and the gap take
// 106, so a 360 px card leaves 254. The floor of 1 keeps the width positive while the widget is
// still very narrow.
int cardColumnWidth(int width) {
    return qMax(1, width - 2 * kCardMarginX - 2 * kCardPadding - kCardDisc - kCardGap);
}
} // namespace

const QString RecColLatestPlayCard::hint = QStringLiteral("轻点继续播放");

RecColLatestPlayCard::RecColLatestPlayCard(QWidget *parent) : QWidget(parent) {
    installAccessibleNode<RecColLatestPlayCard, AccessiblePressableRow<RecColLatestPlayCard>>();
    setObjectName(QStringLiteral("latestPlayCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setState({});
}

// Does not resize the widget: a longer name or a dropped third row changes heightFor, so the owner
// has to ask for the height again.
void RecColLatestPlayCard::setState(const RecColLatestPlayState &state) {
    _state = state;
    setAccessibleName(accessibleLabel());
    setVisible(state.shown);
    update();
}

QString RecColLatestPlayCard::accessibleLabel() const {
    if (!_state.shown)
        return {};
    return QStringLiteral("继续播放,") + _state.name + QStringLiteral(",已播放 ") + QString::number(_state.percentage) +
           QStringLiteral("%");
}

int RecColLatestPlayCard::heightFor(int width) const {
    if (!_state.shown)
        return 0;
    const QFont name = latestPlayCardFont(15, QFont::Medium);
    // One line is reserved even when the name yields none, so the column keeps its height for an
    // empty name.
    const int nameLines =
        qMax(1, int(TextLines::elidedLines(_state.name, name, cardColumnWidth(width), kCardNameLines).size()));
    int column = int(nameLines * TextLines::lineHeight(name)) + 4 + int(TextLines::lineHeight(latestPlayCardFont(12)));
    // The third row holds the bar or the hint, which together cover every progress below 1. A
    // finished episode has neither, so the row and its 6 px gap are left out.
    if (_state.progress < 1)
        column += 6 + int(TextLines::lineHeight(latestPlayCardFont(12)));
    return kCardMarginTop + 2 * kCardPadding + qMax(kCardDisc, column) + kCardMarginBottom;
}

void RecColLatestPlayCard::tap() {
    if (_state.shown)
        emit tapped();
}

void RecColLatestPlayCard::mouseReleaseEvent(QMouseEvent *event) {
    // Qt sends the release to the widget that took the press, even with the pointer outside it, so
    // dragging off the card before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void RecColLatestPlayCard::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    // Other keys go to the base class, which ignores them so that the parent can still use them.
    QWidget::keyPressEvent(event);
}

void RecColLatestPlayCard::paintEvent(QPaintEvent *) {
    if (!_state.shown)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = lightPrimary();
    const QRectF card(kCardMarginX, kCardMarginTop, width() - 2 * kCardMarginX,
                      height() - kCardMarginTop - kCardMarginBottom);
    QColor tint = primary;
    // The stronger tint is the only sign of keyboard focus the card paints.
    tint.setAlpha(hasFocus() ? 34 : 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(card, 12, 12);

    // The play disc.
    const QRectF disc(card.left() + kCardPadding, card.center().y() - kCardDisc / 2.0, kCardDisc, kCardDisc);
    painter.setBrush(primary);
    painter.drawEllipse(disc);
    const QPointF c = disc.center();
    const double s = kCardDisc * 0.18;
    QPainterPath triangle;
    // With s = 7.2 the left edge lies 5.04 before the centre and the tip 7.2 after it, which keeps
    // the triangle's visual weight near the middle of the disc.
    triangle.moveTo(c.x() - s * 0.7, c.y() - s);
    triangle.lineTo(c.x() + s, c.y());
    triangle.lineTo(c.x() - s * 0.7, c.y() + s);
    triangle.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(triangle);

    const double x = disc.right() + kCardGap;
    const double columnWidth = cardColumnWidth(width());
    double y = card.top() + kCardPadding;
    const QFont nameFont = latestPlayCardFont(15, QFont::Medium);
    y += TextLines::drawLines(painter, QRectF(x, y, columnWidth, card.height()),
                              TextLines::elidedLines(_state.name, nameFont, columnWidth, kCardNameLines), nameFont,
                              QColor(0x21, 0x21, 0x21));
    // This 4 and the 6 before the third row repeat the gaps added up in heightFor.
    y += 4;
    const QFont small = latestPlayCardFont(12);
    const double line = TextLines::lineHeight(small);
    painter.setFont(small);
    painter.setPen(kCardTimeGrey);
    const int timeWidth = QFontMetrics(small).horizontalAdvance(_state.timeText);
    painter.drawText(QRectF(x, y, timeWidth + 1, line), Qt::AlignLeft | Qt::AlignVCenter, _state.timeText);
    if (!_state.playedText.isEmpty()) {
        // With a time text 80 wide the divider stands at x + 88 and the played text starts at x +
        // 96.
        const double dividerX = x + timeWidth + 8;
        painter.setPen(QPen(kCardTrack, 1));
        painter.drawLine(QPointF(dividerX, y + line * 0.25), QPointF(dividerX, y + line * 0.75));
        painter.setPen(kCardTimeGrey);
        painter.drawText(QRectF(dividerX + 8, y, qMax(1.0, x + columnWidth - dividerX - 8), line),
                         Qt::AlignLeft | Qt::AlignVCenter, _state.playedText);
    }
    y += line + 6;
    if (showsBar()) {
        const QString percent = QString::number(_state.percentage) + QStringLiteral("%");
        const int percentWidth = QFontMetrics(small).horizontalAdvance(percent);
        // In a 254 px column a percentage 24 wide leaves a track of 222, and progress 0.25 fills
        // 55.5 of it. showsBar admits only progress between 0 and 1, so the fill cannot run past
        // the track.
        const double trackWidth = qMax(1.0, columnWidth - percentWidth - 8);
        const QRectF track(x, y + line / 2 - 1.5, trackWidth, 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kCardTrack);
        painter.drawRoundedRect(track, 1.5, 1.5);
        painter.setBrush(primary);
        painter.drawRoundedRect(QRectF(track.left(), track.top(), trackWidth * _state.progress, 3), 1.5, 1.5);
        painter.setPen(primary);
        painter.drawText(QRectF(track.right() + 8, y, percentWidth + 1, line), Qt::AlignLeft | Qt::AlignVCenter,
                         percent);
    } else if (showsHint()) {
        painter.setPen(primary);
        painter.drawText(QRectF(x, y, columnWidth, line), Qt::AlignLeft | Qt::AlignVCenter, hint);
    }
}
