/*
 * Saves a picture from a web address or a local path into an album folder under the user's
 * pictures. saveImage() first brings the whole content into memory, through fetch() for web
 * sources, and checks that it is a picture before anything is written. The suffix comes from the
 * content, the base name from the source, and a number is added when the name is taken. Failures
 * come back as false, some with a log line.
 */
#include "photo_gallery_plugin.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <optional>

namespace {
Q_LOGGING_CATEGORY(lcGallery, "qy.gallery")

constexpr int kFetchTimeoutMs = 30000;

bool isWebAddress(const QString &source) {
    return source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
}

// The picture's format by its content, not its name; empty when it is no picture.
QByteArray pictureFormat(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Checks whether a reader recognises the content; the whole picture is not decoded.
    if (!reader.canRead())
        return {};
    return reader.format();
}

QString suffixFor(const QByteArray &format) {
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("jpg");
    return QString::fromLatin1(format);
}

// A file name from the last segment of the source, reduced to characters every file system takes.
QString baseNameFor(const QString &source) {
    QString name = QFileInfo(isWebAddress(source) ? QUrl(source).path() : source).completeBaseName();
    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    // An address ending in "/" gives "image", and ".hidden.png" gives "image.hidden", so no saved
    // picture becomes a hidden file.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("image"));
    return name.left(80);
}
} // namespace

PhotoGalleryPlugin::PhotoGalleryPlugin(QObject *parent)
    : IPhotoGallery(parent), _network(new QNetworkAccessManager(this)) {}

QString PhotoGalleryPlugin::albumFolder(const QString &albumName) {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::home().filePath(QStringLiteral("Pictures"));
    const QString folder = QDir(pictures).filePath(albumName);
    QDir().mkpath(folder);
    return folder;
}

// The address is taken by value because the coroutine outlives the caller's expression while it
// waits.
QCoro::Task<std::optional<QByteArray>> PhotoGalleryPlugin::fetch(QUrl url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(kFetchTimeoutMs);
    QPointer<QNetworkReply> reply = _network->get(request);
    // A reply that has already finished will not emit the signal again, so waiting for it would
    // never end.
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    // Deletion happens back in the event loop, so the reply can still be read below.
    reply->deleteLater();
    // Without an HTTP answer the attribute is missing and the status is 0, which counts as a
    // failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        qCInfo(lcGallery).noquote() << "gallery fetch failed:" << url.toString() << reply->errorString();
        co_return std::nullopt;
    }
    co_return reply->readAll();
}

QCoro::Task<bool> PhotoGalleryPlugin::saveImage(QString source, QString albumName) {
    QByteArray bytes;
    if (isWebAddress(source)) {
        std::optional<QByteArray> fetched = co_await fetch(QUrl(source));
        if (!fetched)
            co_return false;
        bytes = std::move(*fetched);
    } else {
        // A local file only: file: and every other scheme are refused rather than guessed at.
        if (source.isEmpty() || source.contains(QLatin1String(":/")) || source.startsWith(QLatin1String("file:")))
            co_return false;
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            co_return false;
        bytes = file.readAll();
    }
    const QByteArray format = pictureFormat(bytes);
    if (format.isEmpty()) {
        qCInfo(lcGallery).noquote() << "gallery refused a file that is no picture:" << source;
        co_return false;
    }
    const QDir album(albumFolder(albumName));
    const QString base = baseNameFor(source);
    const QString suffix = suffixFor(format);
    // NewOnly fails when the name is taken, so an existing picture is never replaced, even by a racing save.
    for (int n = 1; n < 10000; ++n) {
        // With "cover.jpg" taken, the second round tries "cover (2).jpg"; the last number is 9999.
        const QString name = n == 1 ? QStringLiteral("%1.%2").arg(base, suffix)
                                    : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix);
        QFile out(album.filePath(name));
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a taken name is worth another round; a missing or read-only folder would fail
            // for every number.
            if (out.exists())
                continue;
            co_return false;
        }
        // A short write, on a full disk for instance, must not leave a broken picture in the
        // album. The file was created by this call, so removing it loses nothing older.
        if (out.write(bytes) != bytes.size() || !out.flush()) {
            out.close();
            out.remove();
            co_return false;
        }
        co_return true;
    }
    co_return false;
}
