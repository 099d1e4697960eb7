/*
 * Turns an id into a single URL path segment, rejecting the values that encoding cannot make
 * usable.
 */
#include "utils/path_segment.h"

#include <QUrl>

#include <stdexcept>

QString pathSegment(const QString &id) {
    if (id.isEmpty())
        throw std::invalid_argument("an empty id cannot be a path segment");
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        throw std::invalid_argument("\"" + id.toStdString() + "\" is a dot-segment and cannot name a resource");
    // The encoded bytes are plain ASCII, so fromLatin1() loses nothing: "a/b" becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}
