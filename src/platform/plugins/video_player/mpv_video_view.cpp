/*
 * Draws mpv's pictures into an OpenGL widget. initializeGL makes the render context and reports it
 * to the controller, whose load waits for that. From then on mpv's callback posts to the widget's
 * thread, where onUpdateRequested asks whether a frame is due and schedules paintGL. The context
 * is freed on the controller's closing signal or in the destructor, whichever comes first.
 */
#include "mpv_video_view.h"

#include "mpv_video_controller.h"

#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <mpv/render_gl.h>

Q_LOGGING_CATEGORY(lcVideoView, "qy.video_view")

namespace {

// Looks the name up in the context current on the calling thread; Qt has made the widget's own
// current before initializeGL runs.
void *procAddress(void *, const char *name) {
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

} // namespace

MpvVideoView::MpvVideoView(MpvVideoController *controller, QWidget *parent)
    : QOpenGLWidget(parent), _controller(controller) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
    if (controller)
        connect(controller, &MpvVideoController::closing, this, &MpvVideoView::freeRenderContext);
}

MpvVideoView::~MpvVideoView() {
    freeRenderContext();
}

void MpvVideoView::initializeGL() {
    if (!_controller || !_controller->drawsThroughRenderApi() || _render)
        return;
    mpv_opengl_init_params glInit{&procAddress, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (const int rc = mpv_render_context_create(&_render, _controller->handle(), params); rc < 0) {
        qCWarning(lcVideoView) << "mpv render context refused:" << rc;
        _render = nullptr;
        return;
    }
    // Called on one of mpv's threads: only post to the widget's.
    mpv_render_context_set_update_callback(
        _render,
        [](void *context) {
            QMetaObject::invokeMethod(static_cast<MpvVideoView *>(context), "onUpdateRequested", Qt::QueuedConnection);
        },
        this);
    _controller->renderContextAttached();
}

void MpvVideoView::paintGL() {
    if (!_render) {
        QOpenGLContext::currentContext()->functions()->glClearColor(0, 0, 0, 1);
        QOpenGLContext::currentContext()->functions()->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // mpv needs device pixels, while width() and height() are logical: a 400 x 300 widget at ratio
    // 1.5 gives 600 x 450.
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio), int(height() * ratio), 0};
    // OpenGL's framebuffer has its origin at the bottom left, so the picture would otherwise stand
    // on its head.
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(_render, params);
    ++_framesDrawn;
    emit frameDrawn();
}

void MpvVideoView::onUpdateRequested() {
    // A queued call can arrive after the context was freed, hence the null test.
    if (_render && (mpv_render_context_update(_render) & MPV_RENDER_UPDATE_FRAME))
        update();
}

void MpvVideoView::freeRenderContext() {
    // The second of the two callers finds null here and does nothing.
    if (!_render)
        return;
    // The context's GL objects belong to this widget's GL context.
    makeCurrent();
    mpv_render_context_free(_render);
    _render = nullptr;
    doneCurrent();
}
