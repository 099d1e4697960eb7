/*
 * Turns location strings into pages on the page stack. A location is split into path and query,
 * matched against the route patterns in list order and followed through redirects; the resulting
 * RouteState then picks the builder, and the page it makes is handed to the stack. Navigation
 * calls need createNavigator to have run first, and throw RouterError while there is no stack,
 * whereas the queries and popRouteOf answer with an empty value or false. Pushes and overlays
 * report back through a completion slot that the coroutines here await.
 */
#include "route/router.h"

#include "route/navigator_key.h"
#include "route/page_stack.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

namespace {
struct Location {
    QString path;
    QString query;
};

// The fragment is cut first, so a "?" inside it is not taken for a query: "/a?x=1#f?y" gives path
// "/a" and query "x=1". An empty path becomes "/", so "?x=1" addresses the root.
Location splitLocation(const QString &location) {
    QString rest = location;
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question < 0)
        return {rest.isEmpty() ? QStringLiteral("/") : rest, {}};
    const QString path = rest.left(question);
    return {path.isEmpty() ? QStringLiteral("/") : path, rest.mid(question + 1)};
}

// The raw segments of a path: "/" has none, "/a/" has "a" and "".
QStringList segmentsOf(const QString &path) {
    QString trimmed = path;
    if (trimmed.startsWith(QLatin1Char('/')))
        trimmed.remove(0, 1);
    if (trimmed.isEmpty())
        return {};
    return trimmed.split(QLatin1Char('/'));
}

QString decoded(const QString &text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// Each pattern segment against the decoded path segment: literals compare equal, ":name"
// takes any non-empty segment. Decoding per segment keeps "%2F" inside its parameter.
std::optional<QMap<QString, QString>> matchPath(const QString &pattern, const QStringList &segments) {
    const QStringList parts = segmentsOf(pattern);
    // The whole path has to match, so a trailing slash counts: "/a/" has two segments and does not
    // fit the pattern "/a".
    if (parts.size() != segments.size())
        return std::nullopt;
    QMap<QString, QString> parameters;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString value = decoded(segments[i]);
        if (parts[i].startsWith(QLatin1Char(':'))) {
            if (value.isEmpty())
                return std::nullopt;
            // For the pattern "/a/:id", the path "/a/x%2Fy" gives id = "x/y". A name used twice in
            // one pattern keeps the later segment.
            parameters.insert(parts[i].mid(1), value);
        } else if (parts[i] != value) {
            return std::nullopt;
        }
    }
    return parameters;
}

QMap<QString, QString> queryOf(const QString &query) {
    QMap<QString, QString> parameters;
    if (query.isEmpty())
        return parameters;
    // "+" stands for a space in a form-encoded query, which QUrlQuery leaves alone.
    QString text = query;
    // Must happen before parsing: an encoded plus is still "%2B" here and so survives as a real
    // "+", while a bare one decodes to a space.
    text.replace(QLatin1Char('+'), QStringLiteral("%20"));
    const QUrlQuery parsed(text);
    for (const auto &item : parsed.queryItems(QUrl::FullyDecoded)) {
        // The first value of a repeated key wins: "a=1&a=2" gives a = 1.
        if (!parameters.contains(item.first))
            parameters.insert(item.first, item.second);
    }
    return parameters;
}
} // namespace

Router::Router(NavigatorKey *navigatorKey, QList<RouteDef> routes, PageBuilder errorBuilder, QString initialLocation,
               QObject *parent)
    : QObject(parent), _navigatorKey(navigatorKey), _routes(std::move(routes)), _errorBuilder(std::move(errorBuilder)),
      _initialLocation(std::move(initialLocation)) {}

Router::~Router() = default;

// Each round builds a fresh state for the current location, so parameters of a redirecting route
// don't leak into its target; only extra is carried along.
RouteState Router::resolve(const QString &location, const QVariant &extra) const {
    QString current = location;
    for (int hops = 0;; ++hops) {
        const Location parts = splitLocation(current);
        RouteState state;
        state.location = current;
        state.path = parts.path;
        state.queryParameters = queryOf(parts.query);
        state.extra = extra;
        const QStringList segments = segmentsOf(parts.path);
        const RouteDef *matched = nullptr;
        // The first match wins, so a literal route must stand before a ":name" route that would
        // also take its path.
        for (const RouteDef &route : _routes) {
            if (auto parameters = matchPath(route.path, segments)) {
                state.pathParameters = *parameters;
                state.matchedPath = route.path;
                matched = &route;
                break;
            }
        }
        if (!matched) {
            state.error = QStringLiteral("no route for location: ") + current;
            return state;
        }
        if (!matched->redirect)
            return state;
        const std::optional<QString> next = matched->redirect(state);
        // A redirect that names the location it was asked about counts as staying, otherwise it
        // would loop on itself.
        if (!next || *next == current)
            return state;
        // With a limit of 5, hops 0 to 4 are followed and the sixth redirect throws.
        if (hops >= kRedirectLimit)
            throw RouterError(QStringLiteral("too many redirects from %1").arg(location).toStdString());
        current = *next;
    }
}

QWidget *Router::build(const RouteState &state) const {
    if (state.matchedPath.isEmpty())
        return _errorBuilder(state);
    for (const RouteDef &route : _routes) {
        if (route.path == state.matchedPath) {
            // A route may have only a redirect; it ends up here when that redirect chose to stay.
            if (!route.builder)
                throw RouterError(QStringLiteral("route %1 builds no page").arg(route.path).toStdString());
            return route.builder(state);
        }
    }
    return _errorBuilder(state);
}

PageStack *Router::createNavigator(QWidget *parent) {
    auto *navigator = new PageStack(this, parent);
    // The stack is stored and attached to the key before the first page is built, so that page's
    // builder can already reach it.
    _navigator = navigator;
    if (_navigatorKey)
        _navigatorKey->attach(navigator);
    const RouteState state = resolve(_initialLocation);
    navigator->replaceAll(build(state), state);
    return navigator;
}

PageStack *Router::navigator() const {
    return _navigator;
}

PageStack &Router::requireNavigator() const {
    if (!_navigator)
        throw RouterError("the router has no navigator yet");
    return *_navigator;
}

std::shared_ptr<RouteCompletion> Router::startPush(const QString &location, const QVariant &extra) {
    // Checked before building, so no page is created without a stack to own it. A throw from
    // resolve or build likewise comes before the stack is touched.
    PageStack &navigator = requireNavigator();
    const RouteState state = resolve(location, extra);
    return navigator.pushPage(build(state), state);
}

QCoro::Task<QVariant> Router::push(QString location, QVariant extra) {
    // The local shared pointer keeps the slot alive during the wait, as the awaiter holds only a
    // raw pointer to it.
    auto completion = startPush(location, extra);
    QVariant result = co_await completion;
    co_return result;
}

std::shared_ptr<RouteCompletion> Router::replace(const QString &location, const QVariant &extra) {
    PageStack &navigator = requireNavigator();
    const RouteState state = resolve(location, extra);
    return navigator.replaceTopPage(build(state), state);
}

// Looks for a page to keep before building one. The lookup uses the location after redirects, and
// the match by whole location is tried first; a page kept that way gets no didUpdateRouteState
// call.
void Router::go(const QString &location, const QVariant &extra) {
    PageStack &navigator = requireNavigator();
    const RouteState state = resolve(location, extra);
    if (const RouteDef *route = _routeOf(state)) {
        if (route->keyedByLocation) {
            if (QWidget *kept = navigator.pageAt(state.location)) {
                navigator.replaceAll(kept, state);
                return;
            }
        }
        if (route->keyedByPath) {
            if (QWidget *kept = navigator.pageWithPath(state.path)) {
                navigator.replaceAll(kept, state);
                // Told only after the stack holds the new state. Going from "/s?q=a" to "/s?q=b"
                // keeps the page and passes it q = b.
                if (auto *listener = dynamic_cast<RouteStateListener *>(kept))
                    listener->didUpdateRouteState(state);
                return;
            }
        }
    }
    navigator.replaceAll(build(state), state);
}

// The returned pointer points into _routes, so it holds only while that list is unchanged.
const RouteDef *Router::_routeOf(const RouteState &state) const {
    if (state.matchedPath.isEmpty())
        return nullptr;
    for (const RouteDef &route : _routes) {
        if (route.path == state.matchedPath)
            return &route;
    }
    return nullptr;
}

void Router::pop(const QVariant &result) {
    requireNavigator().pop(result);
}

bool Router::canPop() const {
    return _navigator && _navigator->canPop();
}

bool Router::popRouteOf(const QWidget *widget, const QVariant &result, const QString &bottomLocation) {
    if (!_navigator)
        return false;
    QWidget *entry = _navigator->entryOf(widget);
    if (!entry)
        return false;
    // Returns false for a page entry, which then falls through to the page cases below.
    if (_navigator->removeOverlay(entry, result))
        return true;
    if (entry != _navigator->bottomPage())
        return _navigator->removePage(entry, result);
    // Only the bottom page needs a replacement, so bottomLocation is resolved and its page built
    // in this case alone.
    const RouteState state = resolve(bottomLocation);
    return _navigator->removePage(entry, result, build(state), state);
}

QCoro::Task<QVariant> Router::showDialog(QWidget *content, bool barrierDismissible) {
    auto completion = requireNavigator().pushOverlay(content, RouteEntryKind::dialog, barrierDismissible);
    QVariant result = co_await completion;
    co_return result;
}

QCoro::Task<QVariant> Router::showBottomSheet(QWidget *content, bool barrierDismissible) {
    auto completion = requireNavigator().pushOverlay(content, RouteEntryKind::bottomSheet, barrierDismissible);
    QVariant result = co_await completion;
    co_return result;
}

QString Router::currentLocation() const {
    return _navigator ? _navigator->currentLocation() : QString();
}

// Climbs from the widget through its parents and returns the nearest stack's router, or null for a
// null context or when none is found.
Router *Router::of(const QWidget *context) {
    for (const QWidget *widget = context; widget; widget = widget->parentWidget()) {
        if (auto *stack = qobject_cast<const PageStack *>(widget))
            return stack->router();
        // The view right above the page stack (the root's builder) reaches it too.
        if (auto *stack = widget->findChild<PageStack *>(QString(), Qt::FindDirectChildrenOnly))
            return stack->router();
    }
    return nullptr;
}
