#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class NavigatorKey;
class PageStack;
class QWidget;

// A navigation the router cannot carry out (nothing to pop, no navigator, a redirect loop).
class RouterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a page is built from: the location after redirects, its decoded path and query
// parameters, and the one arguments object handed over with the navigation.
struct RouteState {
    QString location;
    QString path;
    QString matchedPath; // the pattern that matched; empty on the error page
    QMap<QString, QString> pathParameters;
    QMap<QString, QString> queryParameters;
    QVariant extra;
    QString error; // why the error page is shown

    std::optional<QString> queryParameter(const QString &name) const {
        const auto it = queryParameters.constFind(name);
        return it == queryParameters.cend() ? std::nullopt : std::optional<QString>(*it);
    }
};

using PageBuilder = std::function<QWidget *(const RouteState &state)>;
// Returns the location to go to instead, or nothing to stay.
using RouteRedirect = std::function<std::optional<QString>(const RouteState &state)>;

struct RouteDef {
    // Segments written ":name" match exactly one non-empty segment.
    QString path;
    PageBuilder builder;
    RouteRedirect redirect;
    // The page is identified by its whole location: replacing the stack by the same location keeps the page
    // object that shows it instead of building a new one.
    bool keyedByLocation = false;
    // The page is identified by its path alone: replacing the stack by any location of that path keeps the page
    // object the stack already holds for the path and hands it the new route state (see RouteStateListener).
    bool keyedByPath = false;
};

// A page that a route keeps across locations of its path: it is told the state of each location it is kept for.
class RouteStateListener {
public:
    virtual ~RouteStateListener() = default;
    virtual void didUpdateRouteState(const RouteState &state) = 0;
};

class RouteCompletion;

// Ordered path patterns over one page stack: the first route whose pattern matches the whole
// path builds the page; a location no route matches shows the error page. Dialogs and bottom
// sheets shown through the router sit on the same stack as pages, so pop() closes the top one.
class Router : public QObject {
    Q_OBJECT
public:
    static constexpr int kRedirectLimit = 5;

    Router(NavigatorKey *navigatorKey, QList<RouteDef> routes, PageBuilder errorBuilder,
           QString initialLocation = QStringLiteral("/"), QObject *parent = nullptr);
    ~Router() override;

    // The page stack, shown at the initial location, attached to the navigator key.
    PageStack *createNavigator(QWidget *parent);
    PageStack *navigator() const;

    // The route that would build the location (redirects followed), or the error page's state
    // (empty matchedPath, error set). Throws RouterError on a redirect loop.
    RouteState resolve(const QString &location, const QVariant &extra = {}) const;

    // Pushes the location's page; completes with the value the page is popped with (an invalid
    // QVariant when it is removed without one).
    QCoro::Task<QVariant> push(QString location, QVariant extra = {});
    // The same, in two steps: the page is built and pushed now, and a failure to build it throws now; the
    // returned slot then receives the pop value.
    std::shared_ptr<RouteCompletion> startPush(const QString &location, const QVariant &extra = {});
    // Replaces the top page (and any dialog or sheet over it) by the location's page: what was removed completes
    // with nothing, and back from the new page returns to the page below. The returned slot receives the new
    // page's pop value.
    std::shared_ptr<RouteCompletion> replace(const QString &location, const QVariant &extra = {});
    // Replaces the whole stack by the location's page.
    void go(const QString &location, const QVariant &extra = {});
    void pop(const QVariant &result = {});
    bool canPop() const;
    // Closes the route that shows the widget (a page, a dialog's or sheet's content, or a widget inside one) with
    // the result, wherever it lies in the stack: what was opened over it stays. The bottom page gives way to the
    // page of bottomLocation. False when no route shows the widget any more.
    bool popRouteOf(const QWidget *widget, const QVariant &result, const QString &bottomLocation);

    // Shows content over the current page, centred, behind a barrier that dismisses it; or at
    // the bottom edge. The router takes ownership; completes with the pop result.
    QCoro::Task<QVariant> showDialog(QWidget *content, bool barrierDismissible = true);
    QCoro::Task<QVariant> showBottomSheet(QWidget *content, bool barrierDismissible = true);

    // The location of the top page.
    QString currentLocation() const;

    // The router whose page stack holds the widget, if any.
    static Router *of(const QWidget *context);

private:
    PageStack &requireNavigator() const;
    const RouteDef *_routeOf(const RouteState &state) const;
    QWidget *build(const RouteState &state) const;

    NavigatorKey *_navigatorKey;
    QList<RouteDef> _routes;
    PageBuilder _errorBuilder;
    QString _initialLocation;
    QPointer<PageStack> _navigator;
};
