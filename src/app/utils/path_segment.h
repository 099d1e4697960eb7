#pragma once

#include <QString>

// An id as exactly one percent-encoded URL path segment, for repositories that put ids into request paths.
//
// Everything but letters, digits and "-._~" is percent-encoded (UTF-8 for non-ASCII), so "/", "?", "#" and "%"
// in an id can never reach another endpoint; ordinary ids pass through byte for byte.
//
// Throws std::invalid_argument for "", "." and "..": an empty segment and dot-segments would change the path,
// and no encoding saves the dots — QUrl decodes "%2E" back to "." and the request then goes to the parent path.
QString pathSegment(const QString &id);
