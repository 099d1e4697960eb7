#include "download_storage_service.h"

#include <QFileInfo>
#include <QUrl>

const QString DownloadStorageService::channelName = QStringLiteral("download_storage");

DownloadStorageService &DownloadStorageService::instance() {
    static DownloadStorageService service;
    return service;
}

bool DownloadStorageService::isContent(const QString &location) {
    const QUrl url(location, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(QLatin1String("content"), Qt::CaseInsensitive) == 0;
}

QCoro::Task<bool> DownloadStorageService::exists(QString location) {
    if (location.isEmpty())
        co_return false;
    if (isContent(location)) {
        QVariantMap arguments{{QStringLiteral("location"), location}};
        const QVariant answer = co_await _invoke(QStringLiteral("stat"), std::move(arguments));
        // Anything but a map whose "exists" is exactly true counts as missing.
        const QVariant value = answer.toMap().value(QStringLiteral("exists"));
        const bool found = value.typeId() == QMetaType::Bool && value.toBool();
        _existsCache.insert(location, found);
        co_return found;
    }
    co_return QFileInfo(_filePathOf(location)).isFile();
}

QString DownloadStorageService::_filePathOf(const QString &location) {
    if (location.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(location);
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return location;
}

std::optional<bool> DownloadStorageService::cachedExistence(const QString &location) const {
    const auto it = _existsCache.constFind(location);
    if (it == _existsCache.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<QVariant> DownloadStorageService::_invoke(QString method, QVariantMap) {
    throw MissingPluginError(
        QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channelName).toStdString());
    co_return QVariant();
}
