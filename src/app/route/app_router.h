#pragma once

#include "route/router.h"

#include <QList>

// The application's one router over its route table, built once by the root view.
class AppRouter {
public:
    // Null until initialize() has run.
    static Router *router();
    // Builds the router with the route table on the root navigator key. Throws RouterError when
    // the router is already set.
    static void initialize();
    static QList<RouteDef> routes();

    // Test seam: forgets the router, so a test can build the root view again.
    static void resetForTests();
};
