#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// Stand-in: the navigation facade over the router replaces this. It announces each navigation
// request; no page is opened until the route table exists.
class NavigateUtils : public QObject {
    Q_OBJECT
public:
    static NavigateUtils &instance();

    void pushNamed(const QString &routeName, const QVariantMap &arguments = {});

signals:
    void pushRequested(const QString &routeName, const QVariantMap &arguments);

private:
    NavigateUtils() = default;
};
