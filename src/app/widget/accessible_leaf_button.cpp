/*
 * Marks widgets with dynamic properties and lets one accessibility factory choose their node class
 * from those marks. The marking functions install the factory on first use and set a property;
 * leafFactory() reads the role marks when Qt asks for a node, while the selected and expanded
 * marks are read again on each state query. Qt keeps a node once it is made, so a role mark set
 * later does not change that node.
 */
#include "widget/accessible_leaf_button.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace {
const char *const kLeafProperty = "qyAccessibleLeaf";
const char *const kSelectedProperty = "qyAccessibleSelected";
const char *const kExpandedProperty = "qyAccessibleExpanded";

class LeafButtonAccessible : public QAccessibleWidget {
public:
    explicit LeafButtonAccessible(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    // Builds on the stock widget state. Selected and expanded are reported only once their
    // property exists, so a plain button reads as neither selectable nor expandable.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const auto *b = button();
        if (b->isCheckable()) {
            state.checkable = true;
            state.checked = b->isChecked();
        }
        state.pressed = b->isDown();
        const QVariant selected = b->property(kSelectedProperty);
        if (selected.isValid()) {
            state.selectable = true;
            state.selected = selected.toBool();
        }
        const QVariant expanded = b->property(kExpandedProperty);
        if (expanded.isValid()) {
            state.expandable = true;
            state.expanded = expanded.toBool();
            state.collapsed = !expanded.toBool();
        }
        return state;
    }
    // A disabled button offers no press. doAction() tests the enabled state again, because the
    // button may have been disabled since a client read this list.
    QStringList actionNames() const override {
        return button()->isEnabled() ? QStringList{QAccessibleActionInterface::pressAction()} : QStringList();
    }
    void doAction(const QString &name) override {
        if (name == QAccessibleActionInterface::pressAction() && button()->isEnabled())
            button()->click();
    }

private:
    // The cast holds because the constructor takes nothing but a QAbstractButton.
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

const char *const kHiddenProperty = "qyAccessibleHidden";

class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    // Empty for every kind of text, so a tooltip or description is not read in place of the name.
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

const char *const kHeadingProperty = "qyAccessibleHeading";

// A text that heads a block: read as a heading, named by its text.
class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Heading) {}
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    // An accessible name set on the widget wins over the label's text; a widget that is not a
    // QLabel falls back to the stock text.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto *label = qobject_cast<QLabel *>(widget()))
                return label->text();
        }
        return QAccessibleWidget::text(t);
    }
};

// The order decides for a widget with several marks: hidden beats heading, and heading beats leaf
// button. Returning null passes the object on to Qt's other factories.
QAccessibleInterface *leafFactory(const QString &, QObject *object) {
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (widget->property(kHiddenProperty).toBool())
        return new HiddenAccessible(widget);
    if (widget->property(kHeadingProperty).toBool())
        return new HeadingAccessible(widget);
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (button && button->property(kLeafProperty).toBool())
        return new LeafButtonAccessible(button);
    return nullptr;
}

void installFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(leafFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
} // namespace

void makeAccessibleLeafButton(QAbstractButton *button) {
    installFactoryOnce();
    button->setProperty(kLeafProperty, true);
}

void setAccessibleSelected(QAbstractButton *button, bool selected) {
    // Read before the write to tell a change from a repeat. On the first call it is invalid, so
    // even a first false is announced.
    const QVariant before = button->property(kSelectedProperty);
    button->setProperty(kSelectedProperty, selected);
    if (before.isValid() && before.toBool() == selected)
        return;
    // In this event a set flag means that the state changed, not that it is now true; the client
    // reads the value from the node, which is why the property is written first.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

void setAccessibleExpanded(QAbstractButton *button, bool expanded) {
    const QVariant before = button->property(kExpandedProperty);
    button->setProperty(kExpandedProperty, expanded);
    if (before.isValid() && before.toBool() == expanded)
        return;
    QAccessible::State changed;
    // Expanded and collapsed are opposites, so one change flips both and both are flagged.
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

void hideFromAccessibility(QWidget *widget) {
    installFactoryOnce();
    widget->setProperty(kHiddenProperty, true);
}

void markAsHeading(QWidget *widget) {
    installFactoryOnce();
    widget->setProperty(kHeadingProperty, true);
}
