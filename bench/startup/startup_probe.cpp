// The host program's start-up path, instrumented: it starts exactly as the host does and
// reports the first paint of the root view (first_paint_watcher.h), then quits. With --home-ready it
// waits instead for the home "/" to be painted with its first data (the first card it makes from the
// server's answers), and prints "home-ready" in the turn after that paint.
#include "after_first_paint.h"
#include "app_delegate.h"
#include "engine_application.h"
#include "engine_view.h"
#include "first_paint_watcher.h"
#include "main_window.h"
#include "startup_trace.h"
#include "termination_signals.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
// Whether widget is, or lies inside, a widget of the class className.
bool inside(const QWidget *widget, const char *className) {
    for (; widget; widget = widget->parentWidget()) {
        if (qstrcmp(widget->metaObject()->className(), className) == 0)
            return true;
    }
    return false;
}

// Sees every paint of the process: the home is ready once a card it made from the server's answers has painted.
class HomeReadyWatcher : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (_reported || event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        const auto *widget = static_cast<const QWidget *>(watched);
        if (!inside(widget, "HomeRecommendPage"))
            return false;
        // The first cards the home makes from the server's answers that show in a 1280 x 800 window: its
        // channels' and livestreams' cards (the blocks of albums lie below the fold).
        if (inside(widget, "ChannelRecCard") || inside(widget, "LivestreamRecCard") ||
            inside(widget, "AlbumItemWidget")) {
            _reported = true;
            StartupTrace::mark("home first data painting");
            QTimer::singleShot(0, qApp, [] {
                StartupTrace::mark("home ready");
                std::printf("home-ready\n");
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool _reported = false;
};
} // namespace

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
    // As the host: a signal closes the window.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &window,
                     [&window](int) { window.close(); });

    HomeReadyWatcher homeReady;
    if (app.arguments().contains(QStringLiteral("--home-ready")))
        app.installEventFilter(&homeReady);
    // The root view is covered by its pages: a paint anywhere inside it is its first frame.
    else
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
