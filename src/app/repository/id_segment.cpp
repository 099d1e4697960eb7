/*
 * Turns the exception pathSegment throws for an unusable id into a printed line and an empty
 * optional, so callers can refuse with a plain test instead of a try block.
 */
#include "id_segment.h"

#include "utils/log_utils.h"
#include "utils/path_segment.h"

#include <stdexcept>

std::optional<QString> idSegment(const QString &repository, const QString &method, const QString &id) {
    try {
        return pathSegment(id);
    } catch (const std::invalid_argument &e) {
        debugPrint(repository + QStringLiteral("  ->  ") + method + QStringLiteral(": no request for the id \"") + id +
                   QStringLiteral("\": ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}
