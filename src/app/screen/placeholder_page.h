#pragma once

#include <QVariant>
#include <QWidget>

// Stands for a page that is not built yet: its object name is the page's class name, and it shows that name
// with the arguments the route built it with, so navigation can be followed and tested end to end.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString &pageName, QVariantMap arguments, QWidget *parent = nullptr);

    QString pageName() const { return objectName(); }

    // Places a widget under the page's content, across its whole width, as the last child of its column (the pages
    // that carry the mini player bar place it so).
    void setBottomWidget(QWidget *widget);
    QWidget *bottomWidget() const { return _bottom; }
    const QVariantMap &arguments() const { return _arguments; }

    // The arguments as one line of text: "{key: value, …}" in key order, records by their type name.
    static QString describe(const QVariantMap &arguments);

private:
    QVariantMap _arguments;
    QWidget *_bottom = nullptr;
};
