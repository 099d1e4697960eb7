#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

// Stand-in: the navigation facade over the router replaces this. It announces each navigation
// request; no page is opened until the route table exists.
class NavigateUtils : public QObject {
    Q_OBJECT
public:
    static NavigateUtils &instance();
    // The singleton, with the context made the fallback for navigation without a view.
    static NavigateUtils &getInstance(QWidget *context);
    static QWidget *fallbackContext();

    void pushNamed(const QString &routeName, const QVariantMap &arguments = {});

signals:
    void pushRequested(const QString &routeName, const QVariantMap &arguments);

private:
    NavigateUtils() = default;
};
