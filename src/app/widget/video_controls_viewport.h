#pragma once

#include <QPointer>
#include <QWidget>

class QScrollArea;

// Holds the video page's scrollable content: the child fills the space the viewport is given and is clipped
// to it. It keeps the page's scroll area and the video area's height, as the page computed them.
class VideoControlsViewport : public QWidget {
    Q_OBJECT
public:
    VideoControlsViewport(QScrollArea *scrollController, double videoHeight, QWidget *child, QWidget *parent = nullptr);

    QScrollArea *scrollController() const { return _scrollController; }
    double videoHeight() const { return _videoHeight; }
    void setVideoHeight(double height) { _videoHeight = height; }
    QWidget *child() const { return _child; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QScrollArea> _scrollController;
    double _videoHeight;
    QPointer<QWidget> _child;
};
