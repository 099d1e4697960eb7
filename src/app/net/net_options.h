#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

// Keys of a request's extra map that the pipeline reads.
namespace NetExtra {
inline const QString cdnControlPlane =
    QStringLiteral("cdnControlPlane"); // never uses or reports a resolver base, never shows errors
inline const QString silentError = QStringLiteral("silentError"); // no error toast, no login redirect
inline const QString offline = QStringLiteral("offline");         // set by the interceptor on a refused request
} // namespace NetExtra

// The per-request options the pipeline carries into a request; nothing else is read.
struct NetOptions {
    QVariantMap extra;
    QList<QPair<QByteArray, QByteArray>> headers; // added to (or replacing) the default headers
    QString contentType;                          // empty: the pipeline's default for the body

    bool flag(const QString &key) const { return extra.value(key).toBool(); }
};
