#include "content_max_width.h"

#include <QEvent>

#include <algorithm>

ContentMaxWidth::ContentMaxWidth(int maxWidth, QWidget *child, QWidget *parent)
    : QWidget(parent), _maxWidth(maxWidth), _child(child) {
    _child->setParent(this);
    // Said in the size policy too: a scroll area that resizes its widget asks the policy, not the override.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ContentMaxWidth::_childHeight(int width) const {
    if (_child->hasHeightForWidth())
        return _child->heightForWidth(width);
    return _child->sizeHint().height();
}

QSize ContentMaxWidth::sizeHint() const {
    const int width = std::min(_maxWidth, std::max(0, _child->sizeHint().width()));
    return {width, _childHeight(width)};
}

QSize ContentMaxWidth::minimumSizeHint() const {
    return _child->minimumSizeHint();
}

int ContentMaxWidth::heightForWidth(int width) const {
    return _childHeight(std::min(width, _maxWidth));
}

bool ContentMaxWidth::event(QEvent *event) {
    // The child's size needs changed (rows shown or hidden): with no layout of ours, nothing else tells the
    // parent's layout or scroll area to measure this box again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        _place();
    }
    return QWidget::event(event);
}

void ContentMaxWidth::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
}

void ContentMaxWidth::_place() {
    const int width = std::min(this->width(), _maxWidth);
    const int left = (this->width() - width) / 2;
    _child->setGeometry(left, 0, width, height());
}
