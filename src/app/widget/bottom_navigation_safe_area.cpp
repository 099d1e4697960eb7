/*
 * Stacks a child over a filler strip as high as the bottom inset, and reads that inset both while
 * it is built and at each show.
 */
#include "bottom_navigation_safe_area.h"

#include "utils/screen_metrics.h"

#include <QPalette>
#include <QVBoxLayout>

#include <cmath>

BottomNavigationSafeArea::BottomNavigationSafeArea(QWidget *child, const QColor &color, QWidget *parent)
    : QWidget(parent), _child(child), _filler(new QWidget(this)) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    setAutoFillBackground(true);
    _filler->setPalette(palette);
    _filler->setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_child);
    column->addWidget(_filler);
    // Maximum keeps the bar from growing past its size hint when the parent has height to spare.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    updateInset();
}

void BottomNavigationSafeArea::updateInset() {
    const double inset = ScreenStatics::bottomInsetHeight();
    const bool show = inset > 0;
    // Rounding up covers a fractional inset whole: 20.3 gives 21 px.
    _filler->setFixedHeight(show ? int(std::ceil(inset)) : 0);
    _filler->setVisible(show);
}

void BottomNavigationSafeArea::showEvent(QShowEvent *event) {
    updateInset();
    QWidget::showEvent(event);
}
