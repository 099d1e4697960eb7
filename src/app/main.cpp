#include "main.h"

#include "engine_view.h"
#include "plugin_registry.h"
#include "tavro_app.h"
#include "utils/guarded_context.h"
#include "utils/log_utils.h"

#include <QApplication>
#include <QPointer>

#include <stdexcept>

QCoro::Task<> appMain(EngineView *view) {
    QPointer<EngineView> host(view);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("the application object is missing");
    setupGlobalDebugPrint();

    if (!host)
        co_return;
    host->setRootWidget(new TavroApp());
}

// The entry point the engine resolves after loading this library.
extern "C" Q_DECL_EXPORT void qy_app_main(PluginRegistry *registry, EngineView *view) {
    PluginRegistry::setGlobal(registry);
    GuardedContext::install();
    startDetached(appMain(view));
}
