// The host program's start-up path, instrumented: it starts exactly as the host does and
// reports the first paint of the root view (first_paint_watcher.h), then quits.
#include "after_first_paint.h"
#include "app_delegate.h"
#include "engine_application.h"
#include "engine_view.h"
#include "first_paint_watcher.h"
#include "main_window.h"

#include <QEvent>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qingyu-tingfang"));
    AppDelegate delegate(app);
    MainWindow window;
    window.awakeFromNib();
    window.show();

    // The root view is covered by its pages: a paint anywhere inside it is its first frame.
    QObject::connect(window.engineView(), &EngineView::rootWidgetChanged, &window, [](QWidget *root) {
        AfterFirstPaint::schedule(root, [] {
            reportFirstPaint();
            QCoreApplication::quit();
        });
    });
    QTimer::singleShot(0, &window, [&window] {
        const QString error = window.engineView()->loadApp(QStringLiteral("libApp.so"));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            QCoreApplication::exit(1);
        }
    });
    return app.exec();
}
