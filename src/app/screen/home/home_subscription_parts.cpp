/*
 * Draws the pieces of the podcast strip and the views around it: a count badge, a strip entry, the
 * white episode panel and the login button. An entry is built from one subscription and a set of
 * measures, creates its logo, badge and triangle as children, places them itself in resizeEvent
 * and paints the name in paintEvent. Selection and count are fixed at construction, so a change in
 * either needs a new entry. The children let mouse presses through, so a click anywhere on them
 * reaches the entry.
 */
#include "screen/home/home_subscription_parts.h"

#include "design/my_theme.h"
#include "utils/image_utils.h"
#include "widget/accessible_leaf_button.h"
#include "widget/triangle_widget.h"

#include <QPainter>
#include <QPainterPath>

namespace {
const QColor kBadgeRed(0xF4, 0x43, 0x36);
constexpr double kBadgeRadius = 10;
constexpr int kBadgeHeight = 16;

// Shared by sizeHint and paintEvent, so the pill is measured in the same font the count is drawn
// in.
QFont subscriptionBadgeFont() {
    QFont font = lightTheme().font(TextRole::labelSmall);
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subscriptionEntryNameFont(int pixelSize) {
    QFont font = lightTheme().font(TextRole::bodySmall);
    font.setPixelSize(pixelSize);
    return font;
}
} // namespace

// The values fill the fields in declaration order, so reordering the struct would silently move
// them. In the tall layout an entry is 90 - 10 = 80 high, the name starts at 45 + 3 = 48 and the
// triangle covers 70 to 80, which leaves the name 22 pixels. In the wide one it is 67 high with
// the name at 42 and the triangle from 59, which leaves 17.
SubscriptionStripMetrics SubscriptionStripMetrics::forLayout(bool wide) {
    if (wide)
        return {75, 8, 40, 2, 60, 10, 8, 10};
    return {90, 10, 45, 3, 65, 11, 10, 15};
}

// Badge

SubscriptionCountBadge::SubscriptionCountBadge(qint64 count, QWidget *parent)
    : QWidget(parent), _text(QString::number(count)) {
    setObjectName(QStringLiteral("subscriptionBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The entry's accessible name already contains the count, so a visible badge would be
    // announced a second time.
    hideFromAccessibility(this);
    resize(sizeHint());
}

// Five pixels on each side of the digits, but no narrower than high: 6 pixels of text give 16 by
// 16, 18 pixels give 28 by 16.
QSize SubscriptionCountBadge::sizeHint() const {
    const int text = QFontMetrics(subscriptionBadgeFont()).horizontalAdvance(_text);
    return {qMax(kBadgeHeight, text + 10), kBadgeHeight};
}

void SubscriptionCountBadge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the 1-pixel edge, which the pen centres on the outline,
    // inside the widget. The pill is then 15 high, so a radius of 10 is more than half of it and
    // the ends come out fully round.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(kBadgeRed);
    painter.drawRoundedRect(pill, kBadgeRadius, kBadgeRadius);
    painter.setFont(subscriptionBadgeFont());
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, _text);
}

// Entry

SubscriptionStripEntry::SubscriptionStripEntry(const SubPodcastBean &subscription, int index, bool selected,
                                               const SubscriptionStripMetrics &metrics, QWidget *parent)
    : QAbstractButton(parent), _index(index), _selected(selected), _metrics(metrics) {
    setObjectName(QStringLiteral("subscriptionEntry"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The podcast, its name and its logo address can each be missing; an empty string stands in
    // and the entry is still built.
    const std::optional<PodcastBean> &podcast = subscription.podcast;
    _name = podcast ? podcast->name.value_or(QString()) : QString();
    const QString logoUrl = podcast ? podcast->logoFullUrl.value_or(QString()) : QString();
    _logo = ImageUtils::getInstance().normalImageWidget(logoUrl, metrics.logoSide, metrics.logoSide, metrics.logoSide);
    _logo->setParent(this);
    _logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A count below 1 leaves _badge null, which resizeEvent checks for and which keeps the count
    // out of the accessible name.
    if (subscription.episodeRecentUpdatedCount >= 1)
        _badge = new SubscriptionCountBadge(subscription.episodeRecentUpdatedCount, this);
    if (selected) {
        _triangle = new TriangleWidget(lightPrimary(), metrics.triangleSide, this);
        _triangle->setAttribute(Qt::WA_TransparentForMouseEvents);
        hideFromAccessibility(_triangle);
    }
    makeAccessibleLeafButton(this);
    setAccessibleName(_badge ? _name + QStringLiteral("，") + _badge->text() + QStringLiteral("集更新") : _name);
    setAccessibleSelected(this, selected);
    // resizeEvent uses _logo without a null check, so the logo has to exist before the entry takes
    // its size.
    setFixedSize(sizeHint());
}

QSize SubscriptionStripEntry::sizeHint() const {
    return {_metrics.nameWidth, _metrics.stripHeight - _metrics.verticalPadding};
}

void SubscriptionStripEntry::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    const int logoLeft = (width() - _metrics.logoSide) / 2;
    _logo->setGeometry(logoLeft, 0, _metrics.logoSide, _metrics.logoSide);
    if (_badge) {
        // The pill's left part overlaps the logo's top right corner.
        const QSize badge = _badge->sizeHint();
        // The second value hangs the badge on the logo's corner, the first keeps it inside the
        // entry. In the tall layout logoLeft is 10: a 16-wide badge goes to min(49, 45) = 45, a
        // 28-wide one to min(37, 39) = 37.
        const int left = qMin(width() - badge.width(), logoLeft + _metrics.logoSide - badge.width() / 2 - 2);
        _badge->setGeometry(left, 0, badge.width(), badge.height());
        _badge->raise();
    }
    if (_triangle) {
        // On the band's lower edge, pointing up at the selected podcast.
        _triangle->setGeometry((width() - _metrics.triangleSide) / 2, height() - _metrics.triangleSide,
                               _metrics.triangleSide, _metrics.triangleSide);
    }
}

void SubscriptionStripEntry::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    const QFont font = subscriptionEntryNameFont(_metrics.namePixelSize);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(_selected ? lightPrimary() : QColor(0x42, 0x42, 0x42));
    const QRectF line(0, _metrics.logoSide + _metrics.logoGap, width(), metrics.height());
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, metrics.elidedText(_name, Qt::ElideRight, width()));
}

// Panel

void SubscriptionEpisodePanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    const QRectF area = rect();
    const double r = 15;
    // Runs clockwise from the bottom left. Each top corner is a quadratic curve with the corner
    // itself as control point, and the bottom stays square. Nothing is painted outside the path,
    // so the parent shows through at the rounded corners.
    panel.moveTo(area.left(), area.bottom() + 1);
    panel.lineTo(area.left(), area.top() + r);
    panel.quadTo(area.topLeft(), QPointF(area.left() + r, area.top()));
    panel.lineTo(area.right() + 1 - r, area.top());
    panel.quadTo(QPointF(area.right() + 1, area.top()), QPointF(area.right() + 1, area.top() + r));
    panel.lineTo(area.right() + 1, area.bottom() + 1);
    panel.closeSubpath();
    painter.fillPath(panel, Qt::white);
}

// Login pill

SubscriptionLoginPill::SubscriptionLoginPill(const QString &text, QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("subscriptionLoginButton"));
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont font = lightTheme().font(TextRole::bodyLarge);
    font.setPixelSize(15);
    // Set on the widget because sizeHint measures with fontMetrics() and paintEvent draws with the
    // painter's initial font, and both come from here.
    setFont(font);
    makeAccessibleLeafButton(this);
    setAccessibleName(text);
}

QSize SubscriptionLoginPill::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 40, fontMetrics().height() + 20};
}

void SubscriptionLoginPill::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = lightPrimary();
    if (isDown())
        fill = fill.darker(115);
    painter.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight).darker(140), 2) : Qt::NoPen);
    painter.setBrush(fill);
    // The 1-pixel inset leaves room for the outer half of the 2-pixel focus outline.
    const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
