#include "widget/page_title_bar.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "widget/round_ink_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

PageTitleBar::PageTitleBar(const QString &title, QWidget *action, QWidget *parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    QPalette barPalette = palette();
    barPalette.setColor(QPalette::Window, Qt::white);
    setPalette(barPalette);
    auto *label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("pageTitle"));
    label->setAlignment(Qt::AlignCenter);
    QFont titleFont = lightTheme().font(TextRole::bodyLarge);
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::Bold);
    label->setFont(titleFont);
    _back = RoundInkButton::createBack(this);
    connect(_back, &QToolButton::clicked, this, [] { NavigatorProxy::instance().back(); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    // Both sides take the room of the wider one, so that a text action wider than the back button leaves the
    // title in the middle.
    // Polished first: a style sheet changes the hint.
    _back->ensurePolished();
    if (action)
        action->ensurePolished();
    const auto laidOutWidth = [](const QWidget *widget) {
        return qBound(widget->minimumWidth(), widget->sizeHint().width(), widget->maximumWidth());
    };
    const int backWidth = laidOutWidth(_back);
    const int actionWidth = action ? laidOutWidth(action) : 0;
    const int side = qMax(backWidth, actionWidth);
    row->addWidget(_back);
    row->addSpacing(side - backWidth);
    row->addWidget(label, 1);
    if (action) {
        action->setParent(this);
        row->addSpacing(side - actionWidth);
        row->addWidget(action);
    } else {
        row->addSpacing(side);
    }
}
