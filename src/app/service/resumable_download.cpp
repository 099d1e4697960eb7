#include "resumable_download.h"

#include <QUrl>

bool isDownloadableUrl(const std::optional<QString> &url) {
    const QUrl parsed(url.value_or(QString()));
    if (!parsed.isValid())
        return false;
    // QUrl keeps the scheme in lower case, so "HTTPS://..." passes too.
    const QString scheme = parsed.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}
