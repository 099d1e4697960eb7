/*
 * Shows a page with a back bar and one centred card whose button opens the scanner. The
 * constructor builds the bar, the card and the card's contents, but gives the card no place: each
 * resize runs layoutCard, which works out its size and position by hand. A click on the button
 * starts openScanner as a detached coroutine, which pushes a scanner page on the router's stack
 * and waits for it to close. The page may be gone by then, so the coroutine looks at it only
 * through a guarded pointer.
 */
#include "screen/scan/improve_network_stability_page.h"

#include "design/my_theme.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/scan/qr_scanner_page.h"
#include "screen/scan/scan_app_bar.h"
#include "utils/guarded_context.h"
#include "widget/snack_bar.h"
#include "widget/text_label.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QString kTitle = QStringLiteral("提高网络稳定性");
const QString kMessage = QStringLiteral("请扫描给定的二维码，提升你的网络连接稳定性。");
// layoutCard uses both limits in logical pixels: the card stops growing at the first, and on
// narrower windows keeps the second free at its left and right.
constexpr int kCardMaxWidth = 480;
constexpr int kPageMargin = 16;

// Wi-Fi arcs with a check mark: the network check.
QPixmap networkCheckIcon(const QColor &color, int side) {
    // The pixmap holds twice the pixels but is painted in logical units: a side of 64 gives 128 ×
    // 128 pixels, and all coordinates below still run from 0 to 64. The ratio must be set before
    // the painter is opened, or the drawing would fill only a quarter of the pixmap.
    const qreal ratio = 2;
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    painter.setPen(QPen(color, s * 0.08, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre(s * 0.42, s * 0.78);
    // Three arcs share one centre, low and left of the middle, which leaves the lower right free
    // for the check mark. For a side of 64 the radii are about 40, 27 and 14.
    for (qreal radius : {s * 0.62, s * 0.42, s * 0.22}) {
        const QRectF arc(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so this is
        // the upper quarter of the circle, from 45° to 135°.
        painter.drawArc(arc, 45 * 16, 90 * 16);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, s * 0.06, s * 0.06);
    painter.setPen(QPen(color, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(
        QPolygonF({QPointF(s * 0.62, s * 0.70), QPointF(s * 0.74, s * 0.82), QPointF(s * 0.94, s * 0.58)}));
    return pixmap;
}

// A white card with rounded corners.
class Card : public QWidget {
public:
    // Without a system background the corners outside the rounded rectangle are not filled, and
    // the page's grey shows through them.
    explicit Card(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(MyTheme::getInstance().lightTheme.color(ColorRole::surfaceContainer));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};
} // namespace

ImproveNetworkStabilityPage::ImproveNetworkStabilityPage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ImproveNetworkStabilityPage"));
    setAutoFillBackground(true);
    const ThemeData &theme = MyTheme::getInstance().lightTheme;
    QPalette palette = this->palette();
    // The window colour is painted only because autoFillBackground is on; the two settings belong
    // together.
    palette.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xF8));
    setPalette(palette);

    _appBar = new ScanAppBar(kTitle, this);
    connect(_appBar, &ScanAppBar::backRequested, this, [this] {
        // Without a router, or with nothing below this page to go back to, the back control does
        // nothing.
        if (Router *router = Router::of(this); router && router->canPop())
            router->pop();
    });

    _card = new Card(this);
    _card->setObjectName(QStringLiteral("card"));
    auto *shadow = new QGraphicsDropShadowEffect(_card);
    shadow->setColor(QColor(0, 0, 0, 40));
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(6);
    _card->setGraphicsEffect(shadow);

    auto *icon = makePlainLabel(_card);
    icon->setObjectName(QStringLiteral("networkCheckIcon"));
    icon->setPixmap(networkCheckIcon(theme.color(ColorRole::primary), 64));
    icon->setAlignment(Qt::AlignCenter);

    _message = makePlainLabel(kMessage, _card);
    _message->setAlignment(Qt::AlignCenter);
    // Wrapping makes the label's height depend on its width, which is why layoutCard asks the
    // card's layout for a height for the chosen width.
    _message->setWordWrap(true);
    _message->setFont(theme.font(TextRole::bodyLarge));
    _message->setStyleSheet(QStringLiteral("color: %1;").arg(theme.color(ColorRole::onSurface).name()));

    _add = new QPushButton(QStringLiteral("添加二维码"), _card);
    _add->setObjectName(QStringLiteral("addButton"));
    _add->setCursor(Qt::PointingHandCursor);
    _add->setFixedHeight(44);
    _add->setFont(theme.font(TextRole::labelLarge));
    // The radius is half the fixed height of 44, which gives the button fully round ends; change
    // both together. Hover and pressed are the primary colour made lighter and darker by the
    // factor 1.12.
    _add->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 22px; background: %1; color: white; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(theme.color(ColorRole::primary).name(), theme.color(ColorRole::primary).lighter(112).name(),
                 theme.color(ColorRole::primary).darker(112).name()));
    // The click handler cannot wait for the scanner to close, so the coroutine runs detached.
    connect(_add, &QPushButton::clicked, this, [this] { startDetached(openScanner()); });

    auto *column = new QVBoxLayout(_card);
    column->setContentsMargins(24, 28, 24, 24);
    column->setSpacing(0);
    column->addWidget(icon);
    column->addSpacing(16);
    column->addWidget(_message);
    column->addSpacing(24);
    column->addWidget(_add);

    // Only the bar is in the page's layout, with a stretch below it. The card is left out on
    // purpose, as layoutCard sets its geometry and a layout would overwrite it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_appBar);
    layout->addStretch(1);
}

void ImproveNetworkStabilityPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutCard();
}

// A window 400 wide gives a card of 400 - 32 = 368; one 1000 wide is capped at 480, with its left
// edge at (1000 - 480) / 2 = 260. The inner max keeps the width from going negative in a very
// narrow window.
void ImproveNetworkStabilityPage::layoutCard() {
    // Centred in the room below the bar; as wide as the window allows, up to a readable width.
    const int width = std::min(kCardMaxWidth, std::max(0, this->width() - 2 * kPageMargin));
    const int height =
        _card->layout()->hasHeightForWidth() ? _card->layout()->totalHeightForWidth(width) : _card->sizeHint().height();
    // When the card is higher than the room below the bar, the offset is held at 0: the card then
    // starts right under the bar and runs past the bottom edge instead of covering the bar.
    const int top = ScanAppBar::kHeight + std::max(0, (this->height() - ScanAppBar::kHeight - height) / 2);
    _card->setGeometry((this->width() - width) / 2, top, width, height);
}

QCoro::Task<> ImproveNetworkStabilityPage::openScanner() {
    QPointer<ImproveNetworkStabilityPage> self(this);
    Router *router = Router::of(this);
    PageStack *stack = router ? router->navigator() : nullptr;
    if (!stack)
        co_return;
    // The page is pushed as a ready widget, so no route lookup fills in the state; location and
    // path are set by hand to the same value.
    RouteState state;
    state.location = QStringLiteral("/scan/qr");
    state.path = state.location;
    auto completion = stack->pushPage(new QRScannerPage, state);
    const QVariant result = co_await completion;
    // The scanner can stay open for long, so the page is checked again after the wait. An invalid
    // or null result counts as closed without one and shows nothing.
    if (self && result.isValid() && !result.isNull())
        SnackBar::show(self, QStringLiteral("配置成功"));
}

QWidget *ImproveNetworkStabilityPage::snackBar() const {
    return SnackBar::current(this);
}
