#pragma once

#include "one_shot.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Runs a call that may block (one that waits for another process, such as connecting to the session bus) on a pool
// thread, so that the event loop goes on meanwhile. Completes on the main thread with the call's result, or with
// none once the limit has passed; a late result is dropped. The call must not touch objects of the main thread.
template <class T>
QCoro::Task<std::optional<T>> offMainThread(std::function<T()> call, std::chrono::milliseconds limit) {
    auto outcome = std::make_shared<OneShot<std::optional<T>>>();
    QThreadPool::globalInstance()->start([outcome, call = std::move(call)] {
        T result = call();
        // Handed to the main thread, which alone touches the one-shot.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [outcome, result = std::move(result)] { outcome->resolve(result); },
            Qt::QueuedConnection);
    });
    QTimer::singleShot(limit, QCoreApplication::instance(), [outcome] { outcome->resolve(std::nullopt); });
    co_return co_await *outcome;
}
