#include "app_delegate.h"
#include "engine_application.h"
#include "engine_view.h"
#include "main_window.h"

#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    EngineApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qingyu-tingfang"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("青屿听坊"));
    AppDelegate delegate(app);

    MainWindow window;
    window.awakeFromNib();
    window.show();

    // The engine loads the application code once the loop runs, as a real engine starts
    // asynchronously; the plugins are all registered by then.
    QTimer::singleShot(0, &window, [&window] {
        const QString error = window.engineView()->loadApp(QStringLiteral("libApp.so"));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
            QCoreApplication::exit(1);
        }
    });
    return app.exec();
}
