/*
 * Builds a fixed page from the light theme: a row with the back button at the top, then the
 * message and the home button in the middle of the height left over. Everything is made once in
 * the constructor, and the route state is stored without being shown. Back goes through
 * NavigatorProxy, while home looks up the Router from the page itself.
 */
#include "screen/no_exits_page.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// A plain arrow pointing left, drawn at the icon's size so it stays sharp at any scale.
QIcon backArrowIcon(const QColor &color) {
    // 48 pixels against the icon size of 24 set on the button, so a display scaled by 2 still gets
    // one picture pixel for each screen pixel.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(10, 24), QPointF(38, 24));
    painter.drawPolyline(QPolygonF({QPointF(24, 10), QPointF(10, 24), QPointF(24, 38)}));
    return QIcon(pixmap);
}
} // namespace

NoExitsPage::NoExitsPage(const RouteState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("NoExitsPage"));
    const ThemeData &theme = MyTheme::getInstance().lightTheme;

    auto *back = new QToolButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(backArrowIcon(theme.color(ColorRole::onSurface)));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(48, 48);
    back->setAutoRaise(true);
    // A round ink on hover instead of the style's raised frame.
    back->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 24px; }"
                                       "QToolButton:hover { background: rgba(0, 0, 0, 20); }"
                                       "QToolButton:pressed { background: rgba(0, 0, 0, 36); }"));
    back->setCursor(Qt::PointingHandCursor);
    back->setToolTip(QStringLiteral("返回"));
    back->setAccessibleName(QStringLiteral("返回"));
    connect(back, &QToolButton::clicked, this, [] { NavigatorProxy::instance().back(); });

    auto *message = makePlainLabel(QStringLiteral("页面不存在"), this);
    message->setAlignment(Qt::AlignCenter);
    message->setFont(theme.font(TextRole::bodyLarge));

    auto *home = new QPushButton(QStringLiteral("返回首页"), this);
    home->setObjectName(QStringLiteral("homeButton"));
    home->setFlat(true);
    home->setCursor(Qt::PointingHandCursor);
    home->setFont(theme.font(TextRole::labelLarge));
    QPalette palette = home->palette();
    palette.setColor(QPalette::ButtonText, theme.color(ColorRole::primary));
    home->setPalette(palette);
    // The router is looked up at the click, so the page can be built before it is placed under
    // one; when none is found the click does nothing.
    connect(home, &QPushButton::clicked, this, [this] {
        if (Router *router = Router::of(this))
            router->go(QStringLiteral("/"));
    });

    auto *appBar = new QHBoxLayout();
    appBar->setContentsMargins(4, 4, 4, 4);
    appBar->addWidget(back);
    appBar->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(appBar);
    // This stretch and the equal one after the button centre the text and the button in the space
    // below the app bar row.
    layout->addStretch();
    layout->addWidget(message);
    layout->addSpacing(12);
    layout->addWidget(home, 0, Qt::AlignHCenter);
    layout->addStretch();
}
