#include "main_window.h"

#include "after_first_paint.h"

#include "engine_view.h"
#include "first_screen_gate.h"
#include "generated_plugin_registrant.h"
#include "plugin_registry.h"
#include "plugins/app_lifecycle/app_lifecycle_plugin.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "startup_trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace {
bool anyWindowVisible() {
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *window) {
        return window->isVisible() && !window->testAttribute(Qt::WA_DontShowOnScreen) &&
               window->windowType() != Qt::Desktop && window->windowType() != Qt::Popup &&
               window->windowType() != Qt::ToolTip;
    });
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
    // The first screen's text needs the font database, and reading it (fontconfig's configuration and the list of
    // the system's fonts) is the longest step before that screen: a thread reads it while the application's code
    // loads and starts. The database is shared and guarded by Qt; whatever needs it first waits for it. The window
    // starts it rather than the application object: fontconfig reads the environment, which tests change while
    // their application object exists.
    _fontsRead = std::async(std::launch::async, [] {
        QFontDatabase::families();
        StartupTrace::mark("fonts read");
    });
    setWindowTitle(QStringLiteral("青屿听坊"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kInitialWidth, kInitialHeight);
}

MainWindow::~MainWindow() {
    releaseFirstScreen();
}

void MainWindow::awakeFromNib() {
    _engineView = new EngineView();
    const QRect frame = geometry();
    setCentralWidget(_engineView);
    // Installing the content may resize the window to the content's size hint.
    setGeometry(frame);
    RegisterGeneratedPlugins(_engineView->registry());

    // A frame without the root view would be blank, and painting it costs the first screen a few milliseconds: the
    // window paints once the root view is there, or on its own if that takes longer than a blink.
    setUpdatesEnabled(false);
    QTimer::singleShot(kBlankFramePatienceMs, this, [this] { setUpdatesEnabled(true); });

    // What the first screen does not need waits until it has painted: the media player's start, the session bus,
    // the secret service, the connectivity backend. The backend goes first: its look at the system bus must come
    // before any connection to the session bus is under way, or it waits for that one, on this thread.
    FirstScreenGate::hold();
    _holdsFirstScreen = true;
    if (auto *connectivity = qobject_cast<ConnectivityPlugin *>(
            _engineView->registry().plugin(QString::fromLatin1(ConnectivityPlugin::staticMetaObject.className())))) {
        FirstScreenGate::whenOpen(connectivity, [connectivity] { connectivity->loadBackend(); });
    }
    connect(_engineView, &EngineView::rootWidgetChanged, this, [this](QWidget *root) {
        if (root)
            setUpdatesEnabled(true);
        if (!root || !_holdsFirstScreen)
            return;
        AfterFirstPaint::schedule(root, [this] { releaseFirstScreen(); });
        QTimer::singleShot(kFirstScreenPatienceMs, this, &MainWindow::releaseFirstScreen);
    });
}

void MainWindow::releaseFirstScreen() {
    if (!std::exchange(_holdsFirstScreen, false))
        return;
    StartupTrace::mark("first screen released");
    FirstScreenGate::release();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    auto *lifecycle = _engineView ? _engineView->registry().find<AppLifecyclePlugin>() : nullptr;
    if (lifecycle && !lifecycle->isDetached()) {
        lifecycle->detach();
        if (lifecycle->exitPending()) {
            event->ignore();
            hide();
            // A hidden window's close does not count as the last window closing, so the loop is
            // ended here as it would have been.
            connect(
                lifecycle, &AppLifecyclePlugin::exitReady, this,
                [this] {
                    close();
                    if (QGuiApplication::quitOnLastWindowClosed() && !anyWindowVisible())
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
            return;
        }
    }
    QMainWindow::closeEvent(event);
}
