/*
 * Switches the main window in and out of full screen and remembers the orientations last asked
 * for. Each mode method changes the window state first and stores its list second, with no real
 * suspension in between. The main window is looked up at each switch; if there is none, only the
 * stored list changes. The size queries measure the window of the widget they are given instead.
 */
#include "orientation_utils.h"

#include "engine_view.h"

#include <QApplication>
#include <QWidget>

namespace {
QList<DeviceOrientation> g_preferred;

// A null context yields a default QSize, which is -1 by -1, so getScreenInfo() then reports those
// values and isLandscape() answers false.
QSize windowSizeOf(const QWidget *context) {
    if (!context)
        return {};
    const QWidget *window = context->window();
    return window ? window->size() : context->size();
}
} // namespace

QWidget *OrientationUtils::mainWindow() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // The view may be the top-level widget itself or lie at any depth below it; other
        // top-level widgets are passed over.
        if (qobject_cast<EngineView *>(window) || window->findChild<EngineView *>())
            return window;
    }
    return nullptr;
}

void OrientationUtils::_setFullScreen(bool fullScreen) {
    QWidget *window = mainWindow();
    if (!window)
        return;
    // Touches the full-screen bit alone, so a window that was maximised before is maximised again
    // afterwards.
    if (fullScreen)
        window->setWindowState(window->windowState() | Qt::WindowFullScreen);
    else
        window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
}

QCoro::Task<> OrientationUtils::enterLandscapeFullscreen() {
    _setFullScreen(true);
    const QList<DeviceOrientation> landscape{DeviceOrientation::landscapeRight, DeviceOrientation::landscapeLeft};
    co_await setPreferredOrientations(landscape);
}

QCoro::Task<> OrientationUtils::enterPortraitFullscreen() {
    _setFullScreen(true);
    const QList<DeviceOrientation> portrait{DeviceOrientation::portraitUp};
    co_await setPreferredOrientations(portrait);
}

QCoro::Task<> OrientationUtils::exitFullscreen() {
    _setFullScreen(false);
    const QList<DeviceOrientation> portrait{DeviceOrientation::portraitUp};
    co_await setPreferredOrientations(portrait);
}

QCoro::Task<> OrientationUtils::setPreferredOrientations(QList<DeviceOrientation> orientations) {
    g_preferred = std::move(orientations);
    co_return;
}

QList<DeviceOrientation> OrientationUtils::preferredOrientations() {
    return g_preferred;
}

ScreenInfo OrientationUtils::getScreenInfo(const QWidget *context) {
    const QSize size = windowSizeOf(context);
    ScreenInfo info;
    info.width = size.width();
    info.height = size.height();
    info.isLandscape = isLandscape(context);
    return info;
}

bool OrientationUtils::isLandscape(const QWidget *context) {
    const QSize size = windowSizeOf(context);
    // Strictly wider: a square window of 800 by 800 is not landscape.
    return size.width() > size.height();
}
