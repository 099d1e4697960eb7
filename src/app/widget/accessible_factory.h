#pragma once

#include <QAccessible>

// Gives every widget of class Target, and of the classes built on it, the accessible node Node (constructed from
// a Target *). The factory behind it is installed once per pair, on the first call; widgets call this from
// their constructors, so the node exists before assistive technology can ask for one.
template <typename Target, typename Node> void installAccessibleNode() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString &, QObject *object) -> QAccessibleInterface * {
            if (auto *target = qobject_cast<Target *>(object))
                return new Node(target);
            return nullptr;
        });
        return true;
    }();
    Q_UNUSED(installed);
}
