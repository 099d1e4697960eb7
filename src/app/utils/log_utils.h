#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

// The process-wide debug-print function: every line of diagnostic output goes through it to
// the console. setupGlobalDebugPrint() wraps it once at start-up; tests may swap it to capture.
using DebugPrintFunction = std::function<void(const QString &message, std::optional<int> wrapWidth)>;

void debugPrint(const QString &message, std::optional<int> wrapWidth = std::nullopt);
DebugPrintFunction &debugPrintFunction();

// Replaces the debug-print function by a wrapper that forwards every call unchanged to the
// function it replaced: no prefix, no filtering.
void setupGlobalDebugPrint();

class LogUtils {
public:
    static void log(const QString &text);
    static void network(const QString &text);
    static void error(const QString &text);
    static void vexo(const QString &text);

    // What may stand in a log line instead of a secret: its length only.
    static QString maskSecret(const QString &secret);
    // A header value as it may be logged: secrets (authorization, cookies, tokens) masked.
    static QString loggableHeader(const QString &name, const QString &value);
    static bool isSecretName(const QString &name);

    // An error as a log line shows it: the exception's text, "unknown error" for anything else.
    static QString errorText(std::exception_ptr error);
    static QString errorText(const std::exception &error);
};
