#pragma once
// An accessible node whose children are a list of widgets, asked for afresh on every call, so that it follows
// widgets shown, hidden or rebuilt without being told.
#include <QAccessible>
#include <QAccessibleActionInterface>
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

// A painted row or tile to assistive technology: one button named by the row's joined label; pressing it taps
// the row. Its only children are the buttons shown inside it. Row is a widget with accessibleLabel(),
// shownButtons() and tap().
template <typename Row> class AccessiblePressableRow : public AccessibleWidgetList {
public:
    explicit AccessiblePressableRow(Row *row) : AccessibleWidgetList(row, QAccessible::Button) {}

    Row *row() const { return static_cast<Row *>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return row()->accessibleLabel();
        return QAccessibleWidget::text(t);
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        for (QWidget *button : row()->shownButtons()) {
            if (QRect(button->mapToGlobal(QPoint(0, 0)), button->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(button);
        }
        return nullptr;
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString &name) override {
        if (name == QAccessibleActionInterface::pressAction())
            row()->tap();
    }

protected:
    QList<QWidget *> childWidgets() const override { return row()->shownButtons(); }
};
