#include "first_screen_gate.h"

#include <QCoroSignal>
#include <QPointer>

FirstScreenGate &FirstScreenGate::instance() {
    static FirstScreenGate *gate = new FirstScreenGate();
    return *gate;
}

void FirstScreenGate::hold() {
    instance()._held = true;
}

void FirstScreenGate::release() {
    FirstScreenGate &gate = instance();
    if (!gate._held)
        return;
    gate._held = false;
    emit gate.released();
}

bool FirstScreenGate::isOpen() {
    return !instance()._held;
}

void FirstScreenGate::whenOpen(QObject *context, std::function<void()> action) {
    if (isOpen()) {
        action();
        return;
    }
    QPointer<QObject> guard(context);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        connect(&instance(), &FirstScreenGate::released, context, [guard, connection, action = std::move(action)] {
            QObject::disconnect(*connection);
            if (guard)
                action();
        });
}

QCoro::Task<> FirstScreenGate::opened() {
    while (!isOpen())
        co_await qCoro(&instance(), &FirstScreenGate::released);
}
