#pragma once
// An accessible node whose children are a list of widgets, asked for afresh on every call, so that it follows
// widgets shown, hidden or rebuilt without being told.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <QWidget>

class AccessibleWidgetList : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return int(childWidgets().size()); }
    QAccessibleInterface *child(int index) const override {
        const QList<QWidget *> widgets = childWidgets();
        if (index < 0 || index >= widgets.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(widgets[index]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        if (!child)
            return -1;
        return int(childWidgets().indexOf(qobject_cast<QWidget *>(child->object())));
    }

protected:
    // The children, in order.
    virtual QList<QWidget *> childWidgets() const = 0;
};
