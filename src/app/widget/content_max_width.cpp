#include "content_max_width.h"

#include <algorithm>

ContentMaxWidth::ContentMaxWidth(int maxWidth, QWidget *child, QWidget *parent)
    : QWidget(parent), _maxWidth(maxWidth), _child(child) {
    _child->setParent(this);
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

void ContentMaxWidth::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _place();
}

void ContentMaxWidth::_place() {
    const int width = std::min(this->width(), _maxWidth);
    const int left = (this->width() - width) / 2;
    _child->setGeometry(left, 0, width, height());
}
