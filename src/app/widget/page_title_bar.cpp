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
    connect(_back, &QToolButton::clicked, this, [this] {
        if (_backAction)
            _backAction();
        else
            NavigatorProxy::instance().back();
    });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    row->addWidget(_back);
    row->addWidget(label, 1);
    if (action) {
        action->setParent(this);
        row->addWidget(action);
    } else {
        row->addSpacing(_back->width());
    }
}

void PageTitleBar::setBackAction(std::function<void()> action) {
    _backAction = std::move(action);
}
