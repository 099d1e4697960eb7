/*
 * Catches exceptions that escape event delivery, turns them into text and hands that to one
 * process-wide handler, or to stderr while none is set.
 */
#include "engine_application.h"

#include <clocale>
#include <cstdio>
#include <exception>

namespace {
EngineApplication::UncaughtHandler &handlerSlot() {
    static EngineApplication::UncaughtHandler handler;
    return handler;
}
} // namespace

// The base constructor has already run when the body starts, so this call has the last word on
// LC_NUMERIC.
EngineApplication::EngineApplication(int &argc, char **argv) : QApplication(argc, argv) {
    // libmpv parses numbers with the C library; Qt sets the locale from the environment.
    std::setlocale(LC_NUMERIC, "C");
}

bool EngineApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUncaught(describeCurrentException());
        return false;
    }
}

void EngineApplication::setUncaughtHandler(UncaughtHandler handler) {
    handlerSlot() = std::move(handler);
}

void EngineApplication::reportUncaught(const QString &error) {
    if (const auto &handler = handlerSlot()) {
        handler(error);
        return;
    }
    std::fprintf(stderr, "uncaught error: %s\n", error.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Rethrowing recovers the type of the active exception for the handlers below; with no exception
// being handled, the bare throw would end in std::terminate.
QString EngineApplication::describeCurrentException() {
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (const QString &text) {
        return text;
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}
