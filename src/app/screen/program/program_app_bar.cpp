/*
 * Places a back button, a centred title and a group of actions by hand instead of with a layout
 * across the bar. _place() computes all positions from the current sizes, so it has to run after
 * anything that changes them: a resize, an added action or, through updateActions(), one that was
 * shown or hidden.
 */
#include "screen/program/program_app_bar.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "widget/round_ink_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

ProgramAppBar::ProgramAppBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("programAppBar"));
    setFixedHeight(kHeight);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("titleLabel"));
    QFont font = lightTheme().font(TextRole::titleLarge);
    font.setWeight(QFont::Bold);
    _title->setFont(font);
    _title->setAlignment(Qt::AlignCenter);
    _back = RoundInkButton::createBack(this);
    connect(_back, &QToolButton::clicked, this, [] { NavigatorProxy::instance().back(); });
    _actions = new QWidget(this);
    auto *row = new QHBoxLayout(_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _place();
}

void ProgramAppBar::setTitle(const QString &title) {
    _title->setText(title);
    _title->setAccessibleName(title);
}

QString ProgramAppBar::title() const {
    return _title->text();
}

void ProgramAppBar::addAction(QWidget *action) {
    action->setParent(_actions);
    // The cast relies on the constructor having given the group a QHBoxLayout.
    static_cast<QHBoxLayout *>(_actions->layout())->addWidget(action);
    _place();
}

void ProgramAppBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
}

void ProgramAppBar::_place() {
    constexpr int kEdge = 4;
    // Within the contents rectangle: a page whose bar lies over a list keeps its buttons clear of the list's
    // scroll bar with a margin.
    const QRect area = contentsRect();
    _back->move(area.left() + kEdge, area.top() + (area.height() - _back->height()) / 2);
    // No outer layout sizes the group, so it takes its size from its actions here, before its
    // width is used below.
    _actions->adjustSize();
    // QRect::right() is one less than left plus width, hence the + 1: in an area of 400 px from 0,
    // actions 80 px wide start at 399 + 1 - 4 - 80 = 316.
    _actions->move(area.right() + 1 - kEdge - _actions->width(), area.top() + (area.height() - _actions->height()) / 2);
    // The title stays centred on the bar, between whichever side takes more room.
    const int side = qMax(kEdge + _back->width(), kEdge + _actions->width()) + 8;
    // Equal margins keep the title on the bar's centre. A back button of 40 px and actions of 80
    // px give a side of 84 + 8 = 92, which leaves 400 - 184 = 216 px; where nothing is left the
    // width is 0 and not negative.
    _title->setGeometry(area.left() + side, area.top(), qMax(0, area.width() - 2 * side), area.height());
}
