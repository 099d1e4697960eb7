/*
 * Lays out a title bar by hand, with a back button, a row of actions and the title between them.
 * _place() computes all three positions from the contents rectangle, and runs again when the bar
 * is resized or an action is added. It uses _back, _actions and _title, so the constructor creates
 * them before the first call.
 */
#include "widget/page_title_bar.h"

#include "design/my_theme.h"
#include "navigate/navigate_utils.h"
#include "widget/round_ink_button.h"
#include "widget/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int kTitleBarEdge = 4;
constexpr int kTitleBarTitleGap = 8;
} // namespace

PageTitleBar::PageTitleBar(const QString &title, QWidget *action, QWidget *parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    QPalette barPalette = palette();
    barPalette.setColor(QPalette::Window, Qt::white);
    setPalette(barPalette);
    _title = makePlainLabel(this);
    _title->setObjectName(QStringLiteral("pageTitle"));
    _title->setAlignment(Qt::AlignCenter);
    QFont titleFont = lightTheme().font(TextRole::bodyLarge);
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::Bold);
    _title->setFont(titleFont);
    setTitle(title);
    _back = RoundInkButton::createBack(this);
    // _onBack is tested at each click, so setOnBack can be called later, and an empty function
    // restores going back.
    connect(_back, &QToolButton::clicked, this, [this] {
        if (_onBack)
            _onBack();
        else
            NavigatorProxy::instance().back();
    });
    _actions = new QWidget(this);
    auto *row = new QHBoxLayout(_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (action)
        addAction(action);
    _place();
}

void PageTitleBar::setTitle(const QString &title) {
    _title->setText(title);
    _title->setAccessibleName(title);
}

QString PageTitleBar::title() const {
    return _title->text();
}

void PageTitleBar::addAction(QWidget *action) {
    action->setParent(_actions);
    static_cast<QHBoxLayout *>(_actions->layout())->addWidget(action);
    // setParent hides a widget, so the action is shown again before _place measures the row; a
    // layout leaves hidden widgets out of its size.
    action->show();
    _place();
}

void PageTitleBar::setOnBack(std::function<void()> onBack) {
    _onBack = std::move(onBack);
}

void PageTitleBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
}

void PageTitleBar::_place() {
    // Within the contents rectangle: a page whose bar lies over a list keeps its buttons clear of the list's
    // scroll bar with a margin.
    const QRect area = contentsRect();
    _back->move(area.left() + kTitleBarEdge, area.top() + (area.height() - _back->height()) / 2);
    // Polished first: an action's style sheet changes its size hint.
    _actions->ensurePolished();
    _actions->adjustSize();
    // QRect::right() is left plus width minus one, hence the + 1.
    _actions->move(area.right() + 1 - kTitleBarEdge - _actions->width(),
                   area.top() + (area.height() - _actions->height()) / 2);
    // The wider side is reserved on both sides, which keeps the title centred. With a 40 px back
    // button, 96 px of actions and a 360 px area, side is 96 + 4 + 8 = 108 and the title gets 144
    // px.
    const int side = std::max(_back->width(), _actions->width()) + kTitleBarEdge + kTitleBarTitleGap;
    _title->setGeometry(area.left() + side, area.top(), std::max(0, area.width() - 2 * side), area.height());
}
