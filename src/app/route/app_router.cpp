#include "route/app_router.h"

#include "screen/home_placeholder_page.h"
#include "screen/no_exits_page.h"
#include "tavro_app.h"

namespace {
Router *g_router = nullptr;
}

Router *AppRouter::router() {
    return g_router;
}

void AppRouter::initialize() {
    if (g_router)
        throw RouterError("AppRouter.router is already set");
    g_router = new Router(&TavroApp::navigatorKey(), routes(),
                          [](const RouteState &state) -> QWidget * { return new NoExitsPage(state); });
}

QList<RouteDef> AppRouter::routes() {
    return {
        {QStringLiteral("/"), [](const RouteState &) -> QWidget * { return new HomePlaceholderPage(); }, {}},
    };
}

void AppRouter::resetForTests() {
    delete g_router;
    g_router = nullptr;
}
