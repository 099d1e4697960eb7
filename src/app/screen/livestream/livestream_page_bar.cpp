/*
 * Builds a fixed-height title bar with a back button that asks the navigator to go back, and
 * returns it as a child of the given parent.
 */
#include "screen/livestream/livestream_page_bar.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "widget/round_ink_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
constexpr int kLivestreamBarHeight = 56;
} // namespace

QWidget *livestreamPageBar(const QString &title, QWidget *parent) {
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("pageAppBar"));
    bar->setFixedHeight(kLivestreamBarHeight);
    auto *label = new QLabel(title, bar);
    label->setObjectName(QStringLiteral("pageTitle"));
    label->setAlignment(Qt::AlignCenter);
    QFont font = lightTheme().font(TextRole::bodyLarge);
    font.setPixelSize(17);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    QToolButton *back = RoundInkButton::createBack(bar);
    // The bar is the context object, so the connection ends with it; the lambda captures nothing
    // and needs no page.
    QObject::connect(back, &QToolButton::clicked, bar, [] { NavigatorProxy::instance().back(); });
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    row->addWidget(back);
    // The stretch gives the title all the width that the button and the spacing after it leave
    // over.
    row->addWidget(label, 1);
    // As wide as the back button, so the title sits in the middle of the bar.
    row->addSpacing(back->sizeHint().width());
    return bar;
}
