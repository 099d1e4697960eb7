#include "main_window.h"

#include "engine_view.h"
#include "generated_plugin_registrant.h"

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("青屿听坊"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kInitialWidth, kInitialHeight);
}

void MainWindow::awakeFromNib() {
    _engineView = new EngineView();
    const QRect frame = geometry();
    setCentralWidget(_engineView);
    // Installing the content may resize the window to the content's size hint.
    setGeometry(frame);
    RegisterGeneratedPlugins(_engineView->registry());
}
