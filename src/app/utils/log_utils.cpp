/*
 * Sends diagnostic text through one replaceable function object, which at first writes UTF-8 lines
 * to stderr. The tagged methods put their word in front and end in debugPrint(), so swapping the
 * object redirects them all. The secret helpers decide by a header's name whether its value may be
 * printed, and errorText() turns exceptions into text for such lines.
 */
#include "log_utils.h"

#include <cstdio>

namespace {
void printToConsole(const QString &message, std::optional<int>) {
    const QByteArray line = message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
} // namespace

DebugPrintFunction &debugPrintFunction() {
    // Built on first use, so code that logs during static initialisation already finds it; handed
    // out by reference so that callers can assign to it.
    static DebugPrintFunction function = printToConsole;
    return function;
}

void debugPrint(const QString &message, std::optional<int> wrapWidth) {
    // An empty function drops the message; calling it would throw std::bad_function_call.
    if (const auto &function = debugPrintFunction())
        function(message, wrapWidth);
}

void setupGlobalDebugPrint() {
    // Copied before the assignment: a lambda that looked the function up when called would find
    // itself and recurse without end. Each further call of this setup adds one more layer.
    DebugPrintFunction previous = debugPrintFunction();
    debugPrintFunction() = [previous](const QString &message, std::optional<int> wrapWidth) {
        if (previous)
            previous(message, wrapWidth);
    };
}

void LogUtils::log(const QString &text) {
    debugPrint(text);
}
void LogUtils::network(const QString &text) {
    debugPrint(QStringLiteral("NETWORK: ") + text);
}
void LogUtils::error(const QString &text) {
    debugPrint(QStringLiteral("ERROR: ") + text);
}
void LogUtils::vexo(const QString &text) {
    debugPrint(QStringLiteral("VEXO: ") + text);
}

QString LogUtils::maskSecret(const QString &secret) {
    if (secret.isEmpty())
        return QString();
    return QStringLiteral("<hidden, %1 chars>").arg(secret.size());
}

bool LogUtils::isSecretName(const QString &name) {
    static const char *const kSecretWords[] = {"authorization", "cookie", "token", "password", "pwd", "secret", "key"};
    const QString lower = name.toLower();
    // Matches anywhere in the lowered name: "X-Access-Token" is caught by "token", and so is a
    // harmless name like "Keyboard" by "key".
    for (const char *word : kSecretWords) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

QString LogUtils::loggableHeader(const QString &name, const QString &value) {
    return isSecretName(name) ? maskSecret(value) : value;
}

QString LogUtils::errorText(const std::exception &error) {
    return QString::fromUtf8(error.what());
}

QString LogUtils::errorText(std::exception_ptr error) {
    try {
        // Rethrowing is how the type behind the pointer is found; the pointer must not be null.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
