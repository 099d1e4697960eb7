#pragma once

// A location for each route of the table, for tests and benches that open every page: the route's ":name"
// segments filled in (percent-encoded, one segment each).
#include "route/router.h"

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

// The pattern with each ":name" segment replaced by values[name], or by "1" where values has no such name.
inline QString filledLocation(const QString &pattern, const QMap<QString, QString> &values = {}) {
    static const QRegularExpression parameter(QStringLiteral(":([A-Za-z]+)"));
    QString location;
    qsizetype from = 0;
    for (auto it = parameter.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        location += pattern.mid(from, match.capturedStart() - from);
        const QString value = values.value(match.captured(1), QStringLiteral("1"));
        location += QString::fromLatin1(QUrl::toPercentEncoding(value));
        from = match.capturedEnd();
    }
    return location + pattern.mid(from);
}
