#pragma once

#include <QString>

#include <optional>

// The id as one path segment for a repository method, or none when the id cannot be one ("", ".", ".."):
// the method then sends nothing. The refusal is printed under the repository's and the method's names.
std::optional<QString> idSegment(const QString &repository, const QString &method, const QString &id);
