#pragma once

// The app's route table over a page stack of its own in a window, for tests of pages opened through their routes.
// The stack hangs on the root navigator key, so navigation by name (and the shared utilities' pushes) reach it.
// The home, the audio player and the video player are stand-ins named after their routes: a test sees where a
// tap went without starting those pages.
#include "generated/localization_scope.h"
#include "route/app_router.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "screen/no_exits_page.h"
#include "tavro_app.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

struct RouteScreens {
    QWidget window;
    std::unique_ptr<Router> router;

    explicit RouteScreens(QSize size = QSize(1280, 800)) {
        LocalizationScope::install(&window, AppLocale(QStringLiteral("zh")));
        QList<RouteDef> routes = AppRouter::routes();
        for (RouteDef &route : routes) {
            if (route.path == QLatin1String("/") || route.path == QLatin1String("/play/audio") ||
                route.path == QLatin1String("/play/video")) {
                const QString name = route.path;
                route.builder = [name](const RouteState &) -> QWidget * {
                    auto *standIn = new QWidget;
                    standIn->setObjectName(QStringLiteral("standIn:") + name);
                    return standIn;
                };
                route.keyedByPath = false;
                route.keyedByLocation = false;
            }
        }
        router = std::make_unique<Router>(
            &TavroApp::navigatorKey(), routes,
            [](const RouteState &state) -> QWidget * { return new NoExitsPage(state); }, QStringLiteral("/"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(router->createNavigator(&window));
        window.resize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
    }
    ~RouteScreens() { router.reset(); }

    PageStack &stack() const { return *router->navigator(); }
    QString location() const { return router->currentLocation(); }
    template <class Page> Page *page() const { return qobject_cast<Page *>(stack().currentPage()); }
};
