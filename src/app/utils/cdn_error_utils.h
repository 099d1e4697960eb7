#pragma once

#include <QString>

#include <exception>
#include <optional>

// What the route and player code need to know of an error: the player's integer code when the error came from
// the audio player, and its text form. Other errors carry only their text.
struct CdnErrorInfo {
    std::optional<int> code;
    QString text;

    static CdnErrorInfo fromText(const QString &text) { return CdnErrorInfo{std::nullopt, text}; }
    static CdnErrorInfo fromException(const std::exception &e) { return fromText(QString::fromUtf8(e.what())); }
};

namespace CdnErrorUtils {
// The error says the resource is missing (HTTP 404): a player error with code 404, or any error whose text holds
// 404 not joined to other digits. Null is no such error.
bool isCdnResourceError(const std::optional<CdnErrorInfo> &error);
// The player error says HTTP 403 or 404, by its code or by its text.
bool isHttpForbiddenOrNotFound(const CdnErrorInfo &playerError);
} // namespace CdnErrorUtils
