#include "app_delegate.h"
#include "engine_application.h"
#include "engine_view.h"
#include "main_window.h"
#include "startup_trace.h"
#include "termination_signals.h"

#include <QTimer>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv) {
    StartupTrace::mark("main");
    EngineApplication app(argc, argv);
    StartupTrace::mark("application made");
    QCoreApplication::setApplicationName(QStringLiteral("qingyu-tingfang"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("青屿听坊"));
    AppDelegate delegate(app);

    MainWindow window;
    window.awakeFromNib();
    window.show();
    StartupTrace::mark("window shown");

    // A logout, Ctrl+C or a script stopping the program ends it as closing the window does: the app is told it is
    // detached and gets the same bounded time to stop playback and end a livestream session.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &window, [&window](int number) {
        std::fprintf(stderr, "%s received: closing the window\n", number == SIGINT ? "SIGINT" : "SIGTERM");
        window.close();
    });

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
