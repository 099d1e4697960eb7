// Renders the app's root view at a route into a PNG, for looking at pages without a display:
//   qy_screenshot --route /some/location --size 1280x800 --out page.png
// It starts like the host (the same plugins, the preferences opened in a throw-away home) but
// without the network work of start-up, shows the root view at the given size, goes to the
// route and grabs the window once the first frame has settled.
#include "db/user_data.h"
#include "engine_application.h"
#include "engine_view.h"
#include "generated_plugin_registrant.h"
#include "plugin_registry.h"
#include "route/app_router.h"
#include "route/router.h"
#include "tavro_app.h"
#include "utils/guarded_context.h"

#include <QCommandLineParser>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {
QCoro::Task<> openStore(bool *opened) {
    co_await UserData::getInstance();
    *opened = true;
}
} // namespace

int main(int argc, char **argv) {
    // A fresh home, so the picture never depends on (or touches) the developer's own settings.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    EngineApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qingyu-tingfang"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"route", "The location to show.", "location", "/"});
    parser.addOption({"size", "Window size as WIDTHxHEIGHT.", "size", "1280x800"});
    parser.addOption({"out", "The PNG file to write.", "file", "screenshot.png"});
    parser.addOption({"dialog", "Also show a sample dialog with this text over the page.", "text"});
    parser.addOption({"settle", "Milliseconds to let the page settle before the grab.", "ms", "300"});
    parser.process(app);

    const QStringList size = parser.value("size").split('x');
    const int width = size.value(0).toInt();
    const int height = size.value(1).toInt();
    if (size.size() != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "bad --size: %s\n", qPrintable(parser.value("size")));
        return 2;
    }

    EngineView view;
    RegisterGeneratedPlugins(view.registry());
    PluginRegistry::setGlobal(&view.registry());
    GuardedContext::install();

    bool opened = false;
    auto opening = openStore(&opened);
    while (!opened)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);

    // The pointer rests outside the window, so nothing shows a hover state.
    QCursor::setPos(width * 2, height * 2);
    auto *root = new TavroApp();
    view.setRootWidget(root);
    view.resize(width, height);
    view.show();
    AppRouter::router()->go(parser.value("route"));
    std::optional<QCoro::Task<QVariant>> dialog;
    if (parser.isSet("dialog")) {
        auto *content = new QLabel(parser.value("dialog"));
        content->setAlignment(Qt::AlignCenter);
        content->setMargin(24);
        content->setAutoFillBackground(true);
        content->setMinimumSize(280, 120);
        dialog = AppRouter::router()->showDialog(content);
    }

    int code = 0;
    const QString out = parser.value("out");
    auto grab = [&] {
        const QImage image = view.grab().toImage();
        if (!image.save(out, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
            code = 1;
        } else {
            std::printf("%s %dx%d %s\n", qPrintable(out), image.width(), image.height(),
                        qPrintable(AppRouter::router()->currentLocation()));
        }
        QCoreApplication::quit();
    };
    QObject::connect(root, &TavroApp::localizationReadyChanged, &view,
                     [&] { QTimer::singleShot(parser.value("settle").toInt(), &view, grab); });
    // Should the first frame never report, grab what there is.
    QTimer::singleShot(10000, &view, grab);
    app.exec();
    return code;
}
