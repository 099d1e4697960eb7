/*
 * Turns route names into router paths and carries out push, pop and replace on a router found from
 * a context widget. The context is the root navigator's when it has one, else the widget last
 * given to getInstance(). Push, pop and replace share one pattern: a first attempt through
 * _routerOf(), then, if that throws, one retry with the router found from the context alone, and a
 * log line if that fails too. NavigatorProxy adds no logic and forwards to the singleton.
 */
#include "navigate_utils.h"

#include "route/app_router.h"
#include "route/navigator_key.h"
#include "route/page_stack.h"
#include "route/router.h"
#include "tavro_app.h"
#include "utils/log_utils.h"

#include <QHash>

#include <exception>

namespace {
// A QPointer, so it turns null when the widget is destroyed instead of dangling.
QPointer<QWidget> g_fallbackContext;

const char *const kNoContext = "NavigateUtils context is null. Cannot navigate.";

// Names that differ from their path; every other known name is its own path.
const QHash<QString, QString> &routeNameToPath() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> names{
            {QStringLiteral("/login"), QStringLiteral("/login/main")},
            {QStringLiteral("/register"), QStringLiteral("/login/register")},
            {QStringLiteral("/home"), QStringLiteral("/")},
            {QStringLiteral("/homeMe"), QStringLiteral("/home/me")},
        };
        // These go in after the aliases, and insert() overwrites: a path added here that equals an
        // alias, such as "/home", would replace it and send the name to itself instead of "/".
        for (const char *path : {"/",
                                 "/login/main",
                                 "/login/register",
                                 "/login/findPwd",
                                 "/login/editPwd",
                                 "/login/favoriteTags",
                                 "/login/finderFirst",
                                 "/login/recSubProgram",
                                 "/home/me",
                                 "/home/updateToday",
                                 "/mine/subscription",
                                 "/mine/msg",
                                 "/mine/collect",
                                 "/mine/recently",
                                 "/mine/downloadManager",
                                 "/mine/setting",
                                 "/mine/service",
                                 "/mine/shareApp",
                                 "/mine/question",
                                 "/mine/feedback",
                                 "/mine/feedbackHistory",
                                 "/mine/editProfile",
                                 "/mine/editEmail",
                                 "/mine/feedChat",
                                 "/program/details",
                                 "/program/collectionRec",
                                 "/program/handouts",
                                 "/collect/recDetails",
                                 "/program/zipCollection",
                                 "/podcast/feedback",
                                 "/program/feedback",
                                 "/play/audio",
                                 "/play/video",
                                 "/search/main",
                                 "/search/result",
                                 "/search/type",
                                 "/search/programCollection",
                                 "/web",
                                 "/scan/qr",
                                 "/images/preview"})
            names.insert(QString::fromLatin1(path), QString::fromLatin1(path));
        return names;
    }();
    return table;
}
} // namespace

NavigateUtils &NavigateUtils::instance() {
    // Allocated once and not deleted, so navigation code that runs late at exit still finds a live
    // object.
    static NavigateUtils *facade = new NavigateUtils();
    return *facade;
}

NavigateUtils &NavigateUtils::getInstance(QWidget *context) {
    // Each call replaces the fallback, even with null; the latest caller wins.
    g_fallbackContext = context;
    return instance();
}

QWidget *NavigateUtils::fallbackContext() {
    return g_fallbackContext;
}

std::optional<QString> NavigateUtils::_convertRouteNameToPath(const QString &routeName) {
    const auto it = routeNameToPath().constFind(routeName);
    if (it != routeNameToPath().cend())
        return *it;
    // A name outside the table still passes when it looks like a path. So "/home" becomes "/" by
    // its alias, "/a/b" stays "/a/b", and "home" gives nothing and is reported as unknown by the
    // callers.
    if (routeName.startsWith(QLatin1Char('/')))
        return routeName;
    return std::nullopt;
}

QWidget *NavigateUtils::_getCurrentContext() {
    // The root navigator is asked on every call, so the fallback stops being used as soon as the
    // navigator has a context.
    if (QWidget *root = TavroApp::navigatorKey().currentContext())
        return root;
    return g_fallbackContext;
}

QWidget *NavigateUtils::_requireContext() {
    QWidget *context = _getCurrentContext();
    if (!context)
        throw NavigationError(kNoContext);
    return context;
}

// The app's router first; a context outside it still reaches the router it lies in.
Router &NavigateUtils::_routerOf(QWidget *context) {
    // The router found from the context wins; the app's router serves a context from which none is
    // found.
    if (Router *router = Router::of(context))
        return *router;
    if (Router *router = AppRouter::router())
        return *router;
    throw RouterError("no router reachable from the context");
}

QCoro::Task<QVariant> NavigateUtils::pushNamed(QString routeName, QVariant arguments) {
    // Listeners also hear of pushes that then come to nothing, unknown names included.
    emit pushRequested(routeName, arguments);
    // Outside the try on purpose of the contract: a missing context is not logged here. As this is
    // a coroutine, the NavigationError is held in the task and reaches whoever awaits it.
    QWidget *context = _requireContext();
    const std::optional<QString> path = _convertRouteNameToPath(routeName);
    if (!path) {
        debugPrint(QStringLiteral("Unknown route: ") + routeName);
        co_return QVariant();
    }
    // Both attempts only start the push. C++ forbids co_await inside a catch handler, so the
    // completion is kept here and awaited once, after either attempt has succeeded.
    std::shared_ptr<RouteCompletion> completion;
    try {
        completion = _routerOf(context).startPush(*path, arguments);
    } catch (const std::exception &first) {
        debugPrint(QStringLiteral("NavigateUtils: router push of ") + *path + QStringLiteral(" failed: ") +
                   LogUtils::errorText(first));
        try {
            // The retry does not turn to the app's router: when the context leads to no router, it
            // fails and the caller gets an empty value.
            Router *router = Router::of(context);
            if (!router)
                throw RouterError("no router reachable from the context");
            completion = router->startPush(*path, arguments);
        } catch (const std::exception &second) {
            debugPrint(QStringLiteral("Fallback navigation also failed: ") + LogUtils::errorText(second));
            co_return QVariant();
        }
    }
    // Suspends until the pushed page is closed, which may take as long as the user stays on it.
    QVariant result = co_await completion;
    co_return result;
}

void NavigateUtils::pop(const QVariant &result) {
    QWidget *context = _requireContext();
    // With nothing left to pop the router goes to the home page, and the result is dropped because
    // no page waits for it. The retry calls this again, so canPop() is asked afresh.
    const auto popOrGoHome = [&result](Router &router) {
        if (router.canPop())
            router.pop(result);
        else
            router.go(QStringLiteral("/"));
    };
    try {
        popOrGoHome(_routerOf(context));
    } catch (const std::exception &first) {
        debugPrint(QStringLiteral("NavigateUtils: router pop failed: ") + LogUtils::errorText(first));
        try {
            Router *router = Router::of(context);
            if (!router)
                throw RouterError("no router reachable from the context");
            popOrGoHome(*router);
        } catch (const std::exception &second) {
            debugPrint(QStringLiteral("Fallback pop also failed: ") + LogUtils::errorText(second));
        }
    }
}

bool NavigateUtils::popRouteOf(const QWidget *widget, const QVariant &result) {
    // Unlike pop(), this uses no fallback context and no app router: the route must be the one
    // showing this widget. A null widget, or one without a router, gives false.
    Router *router = widget ? Router::of(widget) : nullptr;
    if (!router)
        return false;
    try {
        return router->popRouteOf(widget, result, QStringLiteral("/"));
    } catch (const std::exception &error) {
        // A router failure gives the same false as a route already closed; only the log line tells
        // them apart.
        debugPrint(QStringLiteral("NavigateUtils: router pop failed: ") + LogUtils::errorText(error));
        return false;
    }
}

void NavigateUtils::pushNamedAndRemoveUntil(const QString &routeName) {
    QWidget *context = _requireContext();
    const std::optional<QString> path = _convertRouteNameToPath(routeName);
    // An unknown name is rejected before the router is touched, so the present stack stays as it
    // was.
    if (!path) {
        debugPrint(QStringLiteral("Unknown route: ") + routeName);
        return;
    }
    try {
        // go() replaces the stack where startPush() adds to it, so there is no page result to wait
        // for.
        _routerOf(context).go(*path);
    } catch (const std::exception &first) {
        debugPrint(QStringLiteral("NavigateUtils: router go to ") + *path + QStringLiteral(" failed: ") +
                   LogUtils::errorText(first));
        try {
            Router *router = Router::of(context);
            if (!router)
                throw RouterError("no router reachable from the context");
            router->go(*path);
        } catch (const std::exception &second) {
            debugPrint(QStringLiteral("Fallback go navigation also failed: ") + LogUtils::errorText(second));
        }
    }
}

NavigatorProxy &NavigatorProxy::instance() {
    static NavigatorProxy proxy;
    return proxy;
}

QCoro::Task<QVariant> NavigatorProxy::pushNamed(QString routeName, QVariant arguments) {
    // Both arguments are held by value in the coroutine frame, so they can be moved on, and the
    // caller's own objects need not outlive the call.
    QVariant result = co_await NavigateUtils::instance().pushNamed(std::move(routeName), std::move(arguments));
    co_return result;
}

void NavigatorProxy::pop(const QVariant &result) {
    NavigateUtils::instance().pop(result);
}

bool NavigatorProxy::popRouteOf(const QWidget *widget, const QVariant &result) {
    return NavigateUtils::instance().popRouteOf(widget, result);
}

QCoro::Task<> NavigatorProxy::pushNamedAndRemoveUntil(QString routeName, std::function<bool(const QString &)>) {
    // The work is done without suspending, so the returned task is already complete. A
    // NavigationError is stored in that task and not thrown at the call itself.
    NavigateUtils::instance().pushNamedAndRemoveUntil(routeName);
    co_return;
}
