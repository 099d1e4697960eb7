#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <stdexcept>

class Router;

// Navigation before any view exists: nothing to navigate from.
class NavigationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Navigation by route name for code with or without a view of its own. It maps the name to a router path and
// finds the view to navigate from by itself: the root navigator, else the last context the root view's
// builder handed in. Router failures are printed and retried once; none leaves these operations.
class NavigateUtils : public QObject {
    Q_OBJECT
public:
    static NavigateUtils &instance();
    // The singleton, with the context made the fallback for navigation without a view.
    static NavigateUtils &getInstance(QWidget *context);
    static QWidget *fallbackContext();

    // Completes with the value the pushed page is closed with; nothing for an unknown name or a failed push.
    // Throws NavigationError when there is no context at all.
    QCoro::Task<QVariant> pushNamed(QString routeName, QVariant arguments = {});
    void pop(const QVariant &result = {});
    // Closes the route that shows the widget (its page, dialog or sheet) with the result, wherever that route lies
    // in the stack: what was opened over it stays, and the bottom page gives way to the home. For work that ends
    // after an await or a timer, when the top of the stack may belong to someone else. Nothing happens, and the
    // answer is false, when that route is closed already.
    bool popRouteOf(const QWidget *widget, const QVariant &result = {});
    // Replaces the whole stack by the named page.
    void pushNamedAndRemoveUntil(const QString &routeName);

    static std::optional<QString> _convertRouteNameToPath(const QString &routeName);
    static QWidget *_getCurrentContext();

signals:
    // Every push by name, as asked, before the context is looked for.
    void pushRequested(const QString &routeName, const QVariant &arguments);

private:
    NavigateUtils() = default;
    static QWidget *_requireContext();
    static Router &_routerOf(QWidget *context);
};

// The one shared facade screens and view models navigate through; it forwards to NavigateUtils.
class NavigatorProxy {
public:
    static NavigatorProxy &instance();

    QCoro::Task<QVariant> pushNamed(QString routeName, QVariant arguments = {});
    void pop(const QVariant &result = {});
    bool popRouteOf(const QWidget *widget, const QVariant &result = {});
    // The predicate is not consulted: the whole stack is always replaced.
    QCoro::Task<> pushNamedAndRemoveUntil(QString routeName, std::function<bool(const QString &)> predicate = {});
    // The back action of most close buttons: pop without a result.
    void back() { pop(); }

private:
    NavigatorProxy() = default;
};
