#pragma once

#include "interfaces/photo_gallery.h"

class QNetworkAccessManager;

// The photo gallery on the desktop: an album is a folder of that name in the user's Pictures folder.
// Web addresses (http and https only) are fetched here; anything that does not decode as a picture is refused,
// and a picture never replaces a file that is already there.
class PhotoGalleryPlugin : public IPhotoGallery {
    Q_OBJECT
public:
    explicit PhotoGalleryPlugin(QObject *parent = nullptr);

    QCoro::Task<bool> saveImage(QString source, QString albumName) override;

    // The folder of the album, made when missing.
    static QString albumFolder(const QString &albumName);

private:
    QCoro::Task<std::optional<QByteArray>> fetch(QUrl url);
    QNetworkAccessManager *_network = nullptr;
};
