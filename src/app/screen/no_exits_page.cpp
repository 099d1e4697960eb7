#include "screen/no_exits_page.h"

#include "design/my_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

NoExitsPage::NoExitsPage(const RouteState &state, QWidget *parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("NoExitsPage"));
    const ThemeData &theme = MyTheme::getInstance().lightTheme;

    auto *back = new QToolButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setArrowType(Qt::LeftArrow);
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("返回"));
    back->setAccessibleName(QStringLiteral("返回"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (Router *router = Router::of(this); router && router->canPop())
            router->pop();
    });

    auto *message = new QLabel(QStringLiteral("页面不存在"), this);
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
    connect(home, &QPushButton::clicked, this, [this] {
        if (Router *router = Router::of(this))
            router->go(QStringLiteral("/"));
    });

    auto *appBar = new QHBoxLayout();
    appBar->addWidget(back);
    appBar->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(appBar);
    layout->addStretch();
    layout->addWidget(message);
    layout->addSpacing(12);
    layout->addWidget(home, 0, Qt::AlignHCenter);
    layout->addStretch();
}
