#include "cdn_error_utils.h"

#include <QRegularExpression>

namespace {
// Compiled once, on first use; the digits around must not continue the number ("4040" or "1404" are not 404).
const QRegularExpression &notFoundPattern() {
    static const QRegularExpression pattern(QStringLiteral("(^|\\D)404(\\D|$)"));
    return pattern;
}
const QRegularExpression &forbiddenOrNotFoundPattern() {
    static const QRegularExpression pattern(QStringLiteral("(^|\\D)40[34](\\D|$)"));
    return pattern;
}
} // namespace

namespace CdnErrorUtils {
bool isCdnResourceError(const std::optional<CdnErrorInfo> &error) {
    if (!error)
        return false;
    if (error->code == 404)
        return true;
    return notFoundPattern().match(error->text).hasMatch();
}

bool isHttpForbiddenOrNotFound(const CdnErrorInfo &playerError) {
    if (playerError.code == 403 || playerError.code == 404)
        return true;
    return forbiddenOrNotFoundPattern().match(playerError.text).hasMatch();
}
} // namespace CdnErrorUtils
