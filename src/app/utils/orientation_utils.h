#pragma once

#include "utils/screen_metrics.h"

#include <QCoroTask>
#include <QList>

class QWidget;

enum class DeviceOrientation { portraitUp, portraitDown, landscapeLeft, landscapeRight };

// Full-screen and orientation control for the video page. On the desktop the full-screen modes are the main
// window's full-screen state, exitFullscreen brings the window back to its normal state, and the preferred
// orientations are only remembered: a desktop window does not rotate.
class OrientationUtils {
public:
    static QCoro::Task<> enterLandscapeFullscreen();
    static QCoro::Task<> enterPortraitFullscreen();
    static QCoro::Task<> exitFullscreen();
    static QCoro::Task<> setPreferredOrientations(QList<DeviceOrientation> orientations);

    // The size of the window the widget is shown in; isWeb is always false.
    static ScreenInfo getScreenInfo(const QWidget *context);
    // True when that window is wider than high.
    static bool isLandscape(const QWidget *context);

    static QList<DeviceOrientation> preferredOrientations();
    // The window the app's root view lives in; null before it exists.
    static QWidget *mainWindow();

private:
    static void _setFullScreen(bool fullScreen);
};
