/*
 * Draws a bar of fixed height with a back button at the left and a title centred on the whole bar.
 * The bar does no navigation: a click only emits backRequested, and the page that owns the bar
 * decides what going back means. Colours and the base font come from the light theme when the bar
 * is built.
 */
#include "screen/scan/scan_app_bar.h"

#include "design/my_theme.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {
// A chevron pointing left, drawn at twice the icon's size so it stays sharp when scaled.
QIcon backIcon(const QColor &color) {
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The tip is at (14, 24), halfway down the 48-pixel square, with the arms ending at x = 30;
    // shown at 24 × 24, the 4-pixel stroke becomes 2.
    painter.drawPolyline(QPolygonF({QPointF(30, 8), QPointF(14, 24), QPointF(30, 40)}));
    return QIcon(pixmap);
}
} // namespace

ScanAppBar::ScanAppBar(const QString &title, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scanAppBar"));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    const ThemeData &theme = MyTheme::getInstance().lightTheme;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.color(ColorRole::surface));
    setPalette(palette);

    _back = new QToolButton(this);
    _back->setObjectName(QStringLiteral("backButton"));
    _back->setIcon(backIcon(theme.color(ColorRole::onSurface)));
    _back->setIconSize(QSize(24, 24));
    // Larger than the 24-pixel icon to give an easy target. The style's radius of 24 is half this
    // side and makes the hover area a circle, and the spacing at the end of the layout repeats
    // this width.
    _back->setFixedSize(48, 48);
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 24px; }"
                                        "QToolButton:hover { background: rgba(0, 0, 0, 20); }"
                                        "QToolButton:pressed { background: rgba(0, 0, 0, 36); }"));
    _back->setToolTip(QStringLiteral("返回"));
    _back->setAccessibleName(QStringLiteral("返回"));
    connect(_back, &QToolButton::clicked, this, &ScanAppBar::backRequested);

    _title = makePlainLabel(title, this);
    _title->setObjectName(QStringLiteral("title"));
    _title->setAlignment(Qt::AlignCenter);
    QFont font = theme.font(TextRole::titleLarge);
    font.setWeight(QFont::Bold);
    // Replaces the theme's size for this role, so only the remaining font settings are taken from
    // the theme.
    font.setPixelSize(18);
    _title->setFont(font);
    _title->setAccessibleName(title);

    // The title is centred on the bar, not on the room beside the back control.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    layout->addWidget(_back);
    layout->addWidget(_title, 1);
    // Balances the back button. On a bar 400 wide the button covers 4 to 52 and this gap 348 to
    // 396, so the title runs from 52 to 348 with its middle at 200. If the button's width changes,
    // this must change with it.
    layout->addSpacing(48);
}
