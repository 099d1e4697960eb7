#pragma once
// Texts that may be missing, read with a stand-in.
#include <QString>

#include <optional>

// The text, or "" when there is none.
inline QString orEmpty(const std::optional<QString> &text) {
    return text.value_or(QString());
}

// The text, or "null" when there is none: how a missing text reads in log lines and toasts.
inline QString orNull(const std::optional<QString> &text) {
    return text.value_or(QStringLiteral("null"));
}
