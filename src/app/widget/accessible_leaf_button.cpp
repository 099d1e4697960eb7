#include "widget/accessible_leaf_button.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace {
const char *const kLeafProperty = "qyAccessibleLeaf";

class LeafButtonAccessible : public QAccessibleWidget {
public:
    explicit LeafButtonAccessible(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const auto *b = button();
        if (b->isCheckable()) {
            state.checkable = true;
            state.checked = b->isChecked();
        }
        state.pressed = b->isDown();
        return state;
    }
    QStringList actionNames() const override {
        return button()->isEnabled() ? QStringList{QAccessibleActionInterface::pressAction()} : QStringList();
    }
    void doAction(const QString &name) override {
        if (name == QAccessibleActionInterface::pressAction() && button()->isEnabled())
            button()->click();
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *leafFactory(const QString &, QObject *object) {
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (button && button->property(kLeafProperty).toBool())
        return new LeafButtonAccessible(button);
    return nullptr;
}
} // namespace

void makeAccessibleLeafButton(QAbstractButton *button) {
    static const bool installed = [] {
        QAccessible::installFactory(leafFactory);
        return true;
    }();
    Q_UNUSED(installed);
    button->setProperty(kLeafProperty, true);
}
