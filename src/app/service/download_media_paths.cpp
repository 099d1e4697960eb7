#include "service/download_media_paths.h"

#include <QCryptographicHash>
#include <QUrl>

namespace {
// Longer encoded ids are replaced by their digest: file names have a length limit.
constexpr qsizetype kMaxEncodedIdLength = 120;
} // namespace

QString mediaStagePath(const QString &documentsPath, const LocalAudioBean &row) {
    const bool video = downloadedVideo(row);
    const QString id = row.episodeId.value_or(QString());
    // URI component encoding: every byte but letters, digits and - _ . ! ~ * ' ( ) is escaped, so "/" and "%"
    // never reach the file system as themselves.
    QString idPart = QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArrayLiteral("!*'()")));
    if (id.isEmpty())
        idPart = QStringLiteral("%");
    else if (idPart.size() > kMaxEncodedIdLength)
        idPart = QStringLiteral("%h") +
                 QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
    return documentsPath + (video ? QStringLiteral("/video/") : QStringLiteral("/audio/")) + idPart +
           (video ? QStringLiteral(".mp4") : QStringLiteral(".mp3"));
}

bool downloadedVideo(const LocalAudioBean &row, const std::optional<QString> &location) {
    if (row.videoUrl && !row.videoUrl->trimmed().isEmpty())
        return true;
    const QString loc = location ? *location : row.filePath.value_or(QString());
    const QUrl parsed(loc);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && parsed.scheme() != QLatin1String("file"))
        return false;
    if (loc.toLower().endsWith(QLatin1String(".mp4")))
        return true;
    return loc.contains(QLatin1String("/video/"));
}
