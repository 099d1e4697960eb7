/*
 * Brings errors nobody caught, from the engine's handler and from detached coroutines, together in
 * one report that prints them.
 */
#include "guarded_context.h"

#include "engine_application.h"
#include "log_utils.h"

void GuardedContext::install() {
    EngineApplication::setUncaughtHandler(&GuardedContext::report);
}

void GuardedContext::report(const QString &error) {
    debugPrint(QStringLiteral("mainErr:") + error);
}

void detail::DetachedCoroutine::promise_type::unhandled_exception() noexcept {
    GuardedContext::report(EngineApplication::describeCurrentException());
}
