/*
 * Stretches the child over the whole viewport, at construction and again on each resize event.
 */
#include "widget/video_controls_viewport.h"

#include <QResizeEvent>
#include <QScrollArea>

VideoControlsViewport::VideoControlsViewport(QScrollArea *scrollController, double videoHeight, QWidget *child,
                                             QWidget *parent)
    : QWidget(parent), _scrollController(scrollController), _videoHeight(videoHeight), _child(child) {
    if (child) {
        child->setParent(this);
        child->setGeometry(rect());
    }
}

void VideoControlsViewport::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The QPointer turns null once the child is deleted elsewhere, so a later resize skips it.
    if (_child)
        _child->setGeometry(QRect(QPoint(0, 0), event->size()));
}
