#pragma once

#include <QOpenGLWidget>
#include <QPointer>

struct mpv_render_context;
class MpvVideoController;

// Shows a controller's pictures: libmpv's render API draws each new frame into this widget's framebuffer.
// Without the render API (the "null" video output) it stays black.
class MpvVideoView : public QOpenGLWidget {
    Q_OBJECT
public:
    MpvVideoView(MpvVideoController *controller, QWidget *parent = nullptr);
    ~MpvVideoView() override;

    // Frames drawn so far.
    int framesDrawn() const { return _framesDrawn; }

signals:
    void frameDrawn();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    Q_INVOKABLE void onUpdateRequested();
    void freeRenderContext();

    QPointer<MpvVideoController> _controller;
    mpv_render_context *_render = nullptr;
    int _framesDrawn = 0;
};
