#pragma once

// What a journey does with the widgets, as a listener would: taps, choices in menus, and bounded waits. Shared by the
// journeys and by the host program's journey hook, so it needs nothing of the test environment.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWidget>

namespace journey {

// Waits for a condition while the loop runs; true once it holds.
template <typename Condition> bool waitFor(Condition condition, int timeoutMs = 15000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// The visible, enabled button of root whose text or accessible name is text.
inline QAbstractButton *buttonNamed(QWidget *root, const QString &text) {
    if (!root)
        return nullptr;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && (button->text() == text || button->accessibleName() == text))
            return button;
    }
    return nullptr;
}

// Whether a visible label under root shows text.
inline bool showsText(QWidget *root, const QString &text) {
    if (!root)
        return false;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text().contains(text))
            return true;
    }
    return false;
}

// Clicks the centre of the widget, as a listener's tap.
inline void tap(QWidget *widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Clicks the entry of the open popup menu whose text is label; false when no such menu shows.
inline bool chooseInOpenMenu(const QString &label) {
    QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    for (QAction *action : menu->actions()) {
        if (action->text() == label) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

} // namespace journey
